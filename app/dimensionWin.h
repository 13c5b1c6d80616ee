// The fractal dimension of the picture: the mass-radius and box-counting fits on log-log axes,
// drawn by the same code as `frostmoss-cli stats --plot`, and D with its standard error as the
// tool prints it; of discs off the lattice, the mass-radius and growth-curve fits, as the tool's
// `stats LOG --plot` draws them, and the same of spheres in space. Made for one look at the cluster as it is when the window opens.
#pragma once

#include <QDialog>

#include <string>

class TDLAFractal;
class TOffLatticeCluster;
class TSphereCluster;
struct TDimensionFit;
struct TOffLatticeStatistics;
struct TStatistics;

class TdimensionFrm : public QDialog {
    Q_OBJECT

public:
    // Measures AFractal (which refreshes its radius and particle count, as the statistics do).
    explicit TdimensionFrm(TDLAFractal& AFractal, QWidget* AOwner = nullptr);
    // Measures the discs of ACluster, which no run grows meanwhile.
    explicit TdimensionFrm(const TOffLatticeCluster& ACluster, QWidget* AOwner = nullptr);
    // Measures the spheres of ACluster, which no run grows meanwhile.
    explicit TdimensionFrm(const TSphereCluster& ACluster, QWidget* AOwner = nullptr);

    // The two lines of figures under the plot, as the window shows them.
    static QString FitLines(const TStatistics& AStatistics);
    // The plot of AStatistics' fits as the text of an SVG document.
    static std::string PlotSvg(const TStatistics& AStatistics);
    static QString FitLines(const TOffLatticeStatistics& AStatistics);
    // Off the lattice, in the plane or in space.
    static QString FitLines(const TDimensionFit& AMassRadius, const TDimensionFit& AGrowth);

private:
    void Build(const std::string& APlotSvg, const QString& AFigures);
};
