// The fractal dimension of the picture: the mass-radius and box-counting fits on log-log axes,
// drawn by the same code as `frostmoss-cli stats --plot`, and D with its standard error as the
// tool prints it. Made for one look at the picture as it is when the window opens.
#pragma once

#include <QDialog>

#include <string>

class TDLAFractal;
struct TStatistics;

class TdimensionFrm : public QDialog {
    Q_OBJECT

public:
    // Measures AFractal (which refreshes its radius and particle count, as the statistics do).
    explicit TdimensionFrm(TDLAFractal& AFractal, QWidget* AOwner = nullptr);

    // The two lines of figures under the plot, as the window shows them.
    static QString FitLines(const TStatistics& AStatistics);
    // The plot of AStatistics' fits as the text of an SVG document.
    static std::string PlotSvg(const TStatistics& AStatistics);
};
