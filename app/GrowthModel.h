// The growth models the window offers beside the lattice, and what the main window asks of one.
// The lattice is the window's own (the fractal, its picture and the image viewer); every other
// model brings its cluster, the run that grows it and a view of its own, and the main window
// reaches them through TGrowthModel alone: start and pause, the timed refresh, the View menu's
// zoom and colours, Save, Open, Statistics and Fractal dimension.
#pragma once

#include <QFile>
#include <QImage>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QDialog;
class QWidget;
class TAgeColours;

// The settings dialog's Model choice, in the order it lists them; Lattice first, the default.
enum class TModelChoice { Lattice, OffLattice, Spheres };

// A type of file a model saves: its filter in the file dialog, the extension given to a name
// typed without one, and the question for the pixels a diameter when the file is a picture at a
// scale (empty: none asked).
struct TSaveType {
    QString Filter;
    QString Extension;
    QString ScalePrompt;
};

// What a run takes from the settings dialog.
struct TRunSettings {
    std::int32_t Threads = 1;
    double Stickiness = 1;
};

class TGrowthModel {
public:
    virtual ~TGrowthModel() = default;

    // The widget that shows the cluster, the window's central widget while the model is chosen,
    // and where the errors go that arise in its own event handlers (the mouse, a new size).
    virtual QWidget& View() = 0;
    virtual void SetErrorHandler(std::function<void(const std::exception&)> AHandler) = 0;

    // Starts growing on another thread; Pause (Stop) ends the run and raises the error that ended
    // it from within, if one did. Ended: the run has stopped by itself and waits for Stop.
    virtual void Start(const TRunSettings& ASettings) = 0;
    virtual void Stop() = 0;
    virtual bool Running() const = 0;
    virtual bool Ended() const = 0;
    // Draws what grew since the last refresh.
    virtual void Refresh() = 0;
    // A new cluster, as the model starts.
    virtual void New() = 0;

    virtual std::vector<TSaveType> SaveTypes() const = 0;
    // Writes the cluster as AType says, a picture at AScale pixels a diameter where it asks one.
    virtual void Save(const QString& AFileName, const TSaveType& AType, std::int32_t AScale) = 0;
    // The filter of the files Open reads, and reading one: the cluster grows on from it.
    virtual QString OpenFilter() const = 0;
    virtual void Open(const QString& AFileName) = 0;

    // The Statistics box's text, and the Fractal dimension window, measured now.
    virtual QString StatisticsText() const = 0;
    virtual std::unique_ptr<QDialog> DimensionWindow(QWidget* AOwner) const = 0;

    // The View menu.
    virtual void ZoomToFit() = 0;
    virtual void ActualPixels() = 0;
    virtual void ZoomBy(int ASteps) = 0;
    virtual bool CanZoomIn() const = 0;
    virtual bool CanZoomOut() const = 0;
    virtual void CentreOnAggregate() = 0;
    // Colouring by age with the palette of AColours, or none; the view is painted anew.
    virtual void SetColours(const TAgeColours* AColours) = 0;
    // The view as shown, opaque, for the clipboard.
    virtual QImage Image() const = 0;
};

// A file name as the system's calls take it.
inline std::string LocalFileName(const QString& AFileName)
{
    return QFile::encodeName(AFileName).toStdString();
}
