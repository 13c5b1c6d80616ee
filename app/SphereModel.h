// The 3-D model in the window: spheres of diameter 1 from infinity, grown from one seed sphere
// (or an opened particle log) by the engine's TSphereCluster on a thread of its own, and shown
// live in a TSphereViewer that the mouse turns. Save writes the view as shown (PNG), the point
// cloud (PLY), the tree (OBJ) and the particle log, the last three as frostmoss-cli writes them.
#pragma once

#include "ClusterRun.h"
#include "GrowthModel.h"

#include <QSize>

#include <memory>
#include <vector>

struct TSphereParticle;
class TSphereCluster;
class TSphereViewer;

class TSphereModel final : public TGrowthModel {
public:
    TSphereModel();
    ~TSphereModel() override;
    TSphereModel(const TSphereModel&) = delete;
    TSphereModel& operator=(const TSphereModel&) = delete;

    const TSphereCluster& Cluster() const { return *FCluster; }

    QWidget& View() override;
    void SetErrorHandler(std::function<void(const std::exception&)> AHandler) override;
    void Start(const TRunSettings& ASettings) override;
    void Stop() override;
    bool Running() const override { return FRun.Running(); }
    bool Ended() const override { return FRun.Ended(); }
    void Refresh() override;
    void New() override;

    std::vector<TSaveType> SaveTypes() const override;
    void Save(const QString& AFileName, const TSaveType& AType, std::int32_t AScale) override;
    QString OpenFilter() const override;
    void Open(const QString& AFileName) override;

    QString StatisticsText() const override;
    std::unique_ptr<QDialog> DimensionWindow(QWidget* AOwner) const override;

    void ZoomToFit() override;
    void ActualPixels() override;
    void ZoomBy(int ASteps) override;
    bool CanZoomIn() const override;
    bool CanZoomOut() const override;
    void CentreOnAggregate() override;
    void SetColours(const TAgeColours* AColours) override;
    QImage Image() const override;

private:
    void Show(std::unique_ptr<TSphereCluster> ACluster);
    // The spheres that have arrived, also while the cluster grows.
    std::vector<TSphereParticle> Arrived() const;
    // The widget's size in device pixels: the view's picture as shown.
    QSize ShownSize() const;

    std::unique_ptr<TSphereCluster> FCluster;
    // Also while the window shows it: the model goes before the window's children do.
    std::unique_ptr<TSphereViewer> FView;
    const TAgeColours* FColours = nullptr;
    // Last: the run ends before the cluster it grows goes.
    TClusterRun FRun;
};
