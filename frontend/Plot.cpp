/*
 * Renders dimension fits as one SVG document of log-log panels set side by side. StatisticsPanels
 * and LogPanels pair each fit with its title and axis labels, LogLogPlot has a TPanelDrawer append
 * each panel to a shared stream, and WritePlot saves the finished text. The panels only point at
 * their fits, so the fits must outlive every use of the panel list. FitText gives the same result
 * as a line of plain text.
 */
#include "Plot.h"

#include "GrowOptions.h"
#include "Exceptions.h"
#include "SafeFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <sstream>

namespace {

// All sizes are in SVG units. The margins leave a plotting area of 340 by 258 in each panel, and
// hold the title and the axis labels.
constexpr double PanelWidth = 420;
constexpr double PanelHeight = 340;
constexpr double MarginLeft = 64;
constexpr double MarginRight = 16;
constexpr double MarginTop = 34;
constexpr double MarginBottom = 48;
constexpr double AreaWidth = PanelWidth - MarginLeft - MarginRight;
constexpr double AreaHeight = PanelHeight - MarginTop - MarginBottom;

// A point outside the fitted range carries both classes, and the more specific .point.outside rule
// takes its fill away, leaving a hollow circle.
const char* const Style = R"(<style>
text { font-family: sans-serif; font-size: 12px; fill: #222; }
.frame { fill: none; stroke: #444; }
.grid { stroke: #ddd; }
.point { fill: #1f77b4; stroke: #1f77b4; }
.point.outside { fill: none; }
.fit { stroke: #d62728; stroke-width: 2; }
.legend { fill: white; stroke: #aaa; }
</style>
)";

// The panels' titles, in the text's own style attribute: Qt SVG leaves a class's font out, and
// a browser lets a style sheet's rule for all text win over presentation attributes.
const char* const TitleStyle = "font-size:17px;font-weight:bold";

// Whole decades that hold every positive value.
struct TDecades {
    // The defaults give an axis from 1 to 10 when there is no positive value to show.
    int Low = 0;
    int High = 1;
};

// Rounds the least exponent down and the greatest up: values from 3 to 250 give Low 0 and High 3,
// an axis from 1 to 1000. Zero, negative and NaN values fail the comparison and are passed over,
// as they have no place on a logarithmic axis.
TDecades DecadesOf(const std::vector<double>& AValues)
{
    double Least = INFINITY;
    double Most = 0;
    for (const double Value : AValues)
        if (Value > 0) {
            Least = std::min(Least, Value);
            Most = std::max(Most, Value);
        }
    if (Most == 0)
        return {};
    TDecades Decades{static_cast<int>(std::floor(std::log10(Least))), static_cast<int>(std::ceil(std::log10(Most)))};
    // When all values are the same power of ten, say 100, both ends come out as 2. Widening to 3
    // keeps X and Y from dividing by zero.
    if (Decades.High == Decades.Low)
        ++Decades.High;
    return Decades;
}

// An axis labels its decades in one form: plain numbers while every one of them lies from 1 to
// 10000, powers of ten ("1e6") for all of them once one does not.
constexpr int PlainExponentMax = 4;

std::string DecadeLabel(int AExponent, const TDecades& AAxis)
{
    if (AAxis.Low >= 0 && AAxis.High <= PlainExponentMax)
        return Fixed(std::pow(10.0, AExponent), 0);
    return "1e" + std::to_string(AExponent);
}

// Draws one panel whose left edge lies at ALeft. It keeps references to the stream and the panel,
// so it must not outlive either; the axis ranges are fixed once, at construction.
class TPanelDrawer {
public:
    TPanelDrawer(std::ostringstream& AOut, double ALeft, const TPlotPanel& APanel)
        : FOut(AOut), FLeft(ALeft), FPanel(APanel), FX(DecadesOf(APanel.Fit->Scales)), FY(DecadesOf(APanel.Fit->Values))
    {
    }

    void Draw()
    {
        // SVG paints later elements over earlier ones, so the order matters: grid and frame lie
        // beneath the points, the fitted line crosses them, and the legend covers whatever is
        // under it.
        FOut << "<g class=\"panel\">\n";
        FOut << "<text class=\"title\" style=\"" << TitleStyle << "\" x=\"" << FLeft + PanelWidth / 2
             << "\" y=\"22\" text-anchor=\"middle\">" << FPanel.Title << "</text>\n";
        Axes();
        Points();
        Line();
        Legend();
        FOut << "</g>\n";
    }

private:
    // Maps a positive value to its place across the panel. In the first panel, with decades 0 to
    // 3, the value 10 lands at 64 + 1/3 * 340, about 177.3.
    double X(double AValue) const
    {
        return FLeft + MarginLeft + (std::log10(AValue) - FX.Low) / (FX.High - FX.Low) * AreaWidth;
    }
    double Y(double AValue) const
    {
        // SVG's y grows downwards, hence the subtraction: the lowest decade sits at 292, the
        // highest at 34.
        return MarginTop + AreaHeight - (std::log10(AValue) - FY.Low) / (FY.High - FY.Low) * AreaHeight;
    }

    void Axes()
    {
        const double Left = FLeft + MarginLeft;
        const double Bottom = MarginTop + AreaHeight;
        for (int E = FX.Low; E <= FX.High; ++E) {
            const double At = X(std::pow(10.0, E));
            FOut << "<line class=\"grid\" x1=\"" << At << "\" y1=\"" << MarginTop << "\" x2=\"" << At << "\" y2=\""
                 << Bottom << "\"/>\n<text x=\"" << At << "\" y=\"" << Bottom + 16 << "\" text-anchor=\"middle\">"
                 << DecadeLabel(E, FX) << "</text>\n";
        }
        for (int E = FY.Low; E <= FY.High; ++E) {
            const double At = Y(std::pow(10.0, E));
            FOut << "<line class=\"grid\" x1=\"" << Left << "\" y1=\"" << At << "\" x2=\"" << Left + AreaWidth
                 << "\" y2=\"" << At << "\"/>\n<text x=\"" << Left - 6 << "\" y=\"" << At + 4
                 << "\" text-anchor=\"end\">" << DecadeLabel(E, FY) << "</text>\n";
        }
        FOut << "<rect class=\"frame\" x=\"" << Left << "\" y=\"" << MarginTop << "\" width=\"" << AreaWidth
             << "\" height=\"" << AreaHeight << "\"/>\n";
        FOut << "<text x=\"" << Left + AreaWidth / 2 << "\" y=\"" << PanelHeight - 10 << "\" text-anchor=\"middle\">"
             << FPanel.XLabel << "</text>\n";
        // The text has no x or y of its own: it is turned about the origin first and then moved
        // into place, so the rotation cannot swing it away.
        FOut << "<text transform=\"translate(" << FLeft + 16 << " " << MarginTop + AreaHeight / 2
             << ") rotate(-90)\" text-anchor=\"middle\">" << FPanel.YLabel << "</text>\n";
    }

    void Points()
    {
        const TDimensionFit& Fit = *FPanel.Fit;
        for (std::size_t I = 0; I < Fit.Scales.size(); ++I) {
            // Keeps the logarithms in X and Y finite, with the same test by which DecadesOf chose
            // the range. Values must be at least as long as Scales.
            if (!(Fit.Scales[I] > 0 && Fit.Values[I] > 0))
                continue;
            // Both ends of the fitted range count as inside. Without a valid fit every point is
            // drawn hollow.
            const bool Fitted = Fit.Valid && Fit.Scales[I] >= Fit.RMin && Fit.Scales[I] <= Fit.RMax;
            FOut << "<circle class=\"point" << (Fitted ? "" : " outside") << "\" cx=\"" << X(Fit.Scales[I])
                 << "\" cy=\"" << Y(Fit.Values[I]) << "\" r=\"3\"/>\n";
        }
    }

    void Line()
    {
        const TDimensionFit& Fit = *FPanel.Fit;
        if (!Fit.Valid)
            return;
        // The fit is linear in natural logarithms, so exp turns it back into a plain value before
        // Y takes log10. A power law is straight on these axes, so the two end points are enough.
        const auto LineY = [&](double AScale) { return Y(std::exp(Fit.Intercept + Fit.Slope * std::log(AScale))); };
        FOut << "<line class=\"fit\" x1=\"" << X(Fit.RMin) << "\" y1=\"" << LineY(Fit.RMin) << "\" x2=\"" << X(Fit.RMax)
             << "\" y2=\"" << LineY(Fit.RMax) << "\"/>\n";
    }

    void Legend()
    {
        const TDimensionFit& Fit = *FPanel.Fit;
        const std::string Text = Fit.Valid ? "D = " + Fixed(Fit.Value, 3) + " \u00b1 " + Fixed(Fit.StdErr, 3)
                                           : std::string("not measurable");
        // In the corner the points leave free: top left over a rising line, top right over a
        // falling one.
        constexpr double LegendWidth = 150;
        // In the first panel the box starts at 72 for a rising line and at 246 for a falling one,
        // 8 units inside the frame either way.
        const double Left = Fit.Slope < 0 ? FLeft + MarginLeft + AreaWidth - 8 - LegendWidth : FLeft + MarginLeft + 8;
        FOut << "<rect class=\"legend\" x=\"" << Left << "\" y=\"" << MarginTop + 8 << "\" width=\"" << LegendWidth
             << "\" height=\"22\"/>\n<text class=\"legend-text\" x=\"" << Left + 6 << "\" y=\"" << MarginTop + 23
             << "\">" << Text << "</text>\n";
    }

    std::ostringstream& FOut;
    double FLeft;
    const TPlotPanel& FPanel;
    TDecades FX;
    TDecades FY;
};

} // namespace

// AGrowth may be null, which leaves the growth panel out.
std::vector<TPlotPanel> StatisticsPanels(const TStatistics& AStatistics, const TDimensionFit* AGrowth)
{
    std::vector<TPlotPanel> Panels = {
        {"Mass against radius", "radius (pixels)", "particles within the radius", &AStatistics.MassRadius},
        {"Box counting", "box size (pixels)", "boxes holding particles", &AStatistics.BoxCounting}};
    if (AGrowth)
        Panels.push_back({"Growth", "particles", "radius of gyration (pixels)", AGrowth});
    return Panels;
}

std::vector<TPlotPanel> LogPanels(const TDimensionFit& AMassRadius, const TDimensionFit& AGrowth)
{
    return {{"Mass against radius", "radius (diameters)", "particles within the radius", &AMassRadius},
        {"Growth", "particles", "radius of gyration (diameters)", &AGrowth}};
}

// AScale names the quantity the range is given in. With "radius", a value of 1.712, an error of
// 0.004 and a range from 8 to 120, the text is "1.712 +/- 0.004 (radius 8 to 120)".
std::string FitText(const TDimensionFit& AFit, const char* AScale)
{
    if (!AFit.Valid)
        return "not measurable (fewer than three scales hold particles)";
    return Fixed(AFit.Value, 3) + " +/- " + Fixed(AFit.StdErr, 3) + " (" + AScale + " " + Fixed(AFit.RMin, 0) + " to "
        + Fixed(AFit.RMax, 0) + ")";
}

std::string LogLogPlot(const std::vector<TPlotPanel>& APanels)
{
    std::ostringstream Out;
    // Six significant digits, so a coordinate is written as 177.333.
    Out.precision(6);
    const double Width = PanelWidth * static_cast<double>(APanels.size());
    Out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << Width << "\" height=\"" << PanelHeight
        << "\" viewBox=\"0 0 " << Width << " " << PanelHeight
        << "\">\n"
        // The background by its size in numbers: Qt SVG takes a width of "100%" for 100 units.
        << Style << "<rect x=\"0\" y=\"0\" width=\"" << Width << "\" height=\"" << PanelHeight
        << "\" fill=\"white\"/>\n";
    for (std::size_t I = 0; I < APanels.size(); ++I)
        TPanelDrawer(Out, PanelWidth * static_cast<double>(I), APanels[I]).Draw();
    Out << "</svg>\n";
    return Out.str();
}

void WritePlot(const std::vector<TPlotPanel>& APanels, const std::string& AFileName)
{
    // The whole text is made before the file is opened, so a failure while drawing never touches
    // the file.
    const std::string Text = LogLogPlot(APanels);
    TSafeFile File(AFileName);
    // errno is read straight after the failed write, before another call can change it. The throw
    // also skips Commit, which is reached only once all the text has been written.
    if (!File.Write(Text.data(), Text.size()))
        throw WriteFailure(errno);
    File.Commit();
}
