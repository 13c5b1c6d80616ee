// The off-lattice model in the window: discs of diameter 1 from infinity, grown from one seed
// disc (or an opened particle log) by the engine's TOffLatticeCluster on a thread of its own, and
// shown live in a TDiscView. Files are written as frostmoss-cli writes them: a PNG at a scale,
// SVG of the tree or of the discs, the particle log.
#pragma once

#include "ClusterRun.h"
#include "GrowthModel.h"

#include <memory>

class TDiscView;
class TOffLatticeCluster;

class TDiscModel final : public TGrowthModel {
public:
    TDiscModel();
    ~TDiscModel() override;
    TDiscModel(const TDiscModel&) = delete;
    TDiscModel& operator=(const TDiscModel&) = delete;

    const TOffLatticeCluster& Cluster() const { return *FCluster; }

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
    void Show(std::unique_ptr<TOffLatticeCluster> ACluster);

    std::unique_ptr<TOffLatticeCluster> FCluster;
    // Also while the window shows it: the model goes before the window's children do.
    std::unique_ptr<TDiscView> FView;
    const TAgeColours* FColours = nullptr;
    // Last: the run ends before the cluster it grows goes.
    TClusterRun FRun;
};
