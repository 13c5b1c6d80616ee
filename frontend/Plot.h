// Log-log plots of the dimension fits as an SVG file: per panel the points measured, the fitted
// line over the range fitted, and D with its standard error in the legend.
#pragma once

#include "Measures.h"

#include <string>
#include <vector>

struct TPlotPanel {
    std::string Title;
    std::string XLabel;
    std::string YLabel;
    const TDimensionFit* Fit;
};

// The panels of the measures' fits: mass against radius, box counting and, when AGrowth is given,
// the growth curve of a particle log. AStatistics and AGrowth must outlive the panels.
std::vector<TPlotPanel> StatisticsPanels(const TStatistics& AStatistics, const TDimensionFit* AGrowth);

// The panels of a particle log's fits off the lattice: mass against radius and the growth curve,
// in diameters. The fits must outlive the panels.
std::vector<TPlotPanel> LogPanels(const TDimensionFit& AMassRadius, const TDimensionFit& AGrowth);

// A fit as the front ends print it: "1.652 +/- 0.012 (radius 10 to 250)", AScale naming the
// scale ("radius", "box size", "particles"), or why it could not be measured.
std::string FitText(const TDimensionFit& AFit, const char* AScale);

// The panels side by side, as the text of an SVG document.
std::string LogLogPlot(const std::vector<TPlotPanel>& APanels);

// Writes the plot, complete or not at all (EFCreateError, EWriteError).
void WritePlot(const std::vector<TPlotPanel>& APanels, const std::string& AFileName);
