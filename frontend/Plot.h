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

// The panels side by side, as the text of an SVG document.
std::string LogLogPlot(const std::vector<TPlotPanel>& APanels);

// Writes the plot, complete or not at all (EFCreateError, EWriteError).
void WritePlot(const std::vector<TPlotPanel>& APanels, const std::string& AFileName);
