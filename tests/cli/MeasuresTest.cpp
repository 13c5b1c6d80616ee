#include "CliTestSupport.h"
#include "Commands.h"
#include "ImageFiles.h"
#include "Measures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A white square grid of ASide pixels on which the tests draw their figures.
class Figure : public testing::Test {
protected:
    void Blank(std::int32_t ASide)
    {
        FGrid.SetSize(ASide, ASide);
        FGrid.Clear();
    }
    void Occupy(std::int32_t X, std::int32_t Y) { FGrid.SetPixels(X, Y, 0); }

    TDLAFractal FGrid;
};

TEST_F(Figure, FilledDiscHasDimensionTwo)
{
    Blank(512);
    constexpr int R = 200;
    for (int Y = -R; Y <= R; ++Y)
        for (int X = -R; X <= R; ++X)
            if (X * X + Y * Y <= R * R)
                Occupy(256 + X, 256 + Y);
    const TStatistics Statistics = ComputeStatistics(FGrid);
    ASSERT_TRUE(Statistics.MassRadius.Valid);
    ASSERT_TRUE(Statistics.BoxCounting.Valid);
    EXPECT_NEAR(Statistics.MassRadius.Value, 2.0, 0.03);
    // Boxes across the rim count whole: at 64 pixels they add a third to the count, which pulls
    // the slope below 2. A square laid on the boxes' lattice shows none of that (below).
    EXPECT_NEAR(Statistics.BoxCounting.Value, 2.0, 0.15);
    EXPECT_EQ(Statistics.MassRadius.RMin, 2);
    EXPECT_EQ(Statistics.MassRadius.RMax, 91); // the last quarter-octave radius within 100
    EXPECT_EQ(Statistics.BoxCounting.RMin, 4);
    EXPECT_EQ(Statistics.BoxCounting.RMax, 64); // a quarter of 401 pixels, rounded down to a power of 2
    EXPECT_NEAR(Statistics.RadiusOfGyration, R / std::sqrt(2.0), 0.5);
    EXPECT_DOUBLE_EQ(Statistics.Radius, 200.0);
}

TEST_F(Figure, FilledSquareHasBoxDimensionTwoExactly)
{
    Blank(300);
    for (int Y = 10; Y < 266; ++Y)
        for (int X = 20; X < 276; ++X)
            Occupy(X, Y);
    const TDimensionFit Fit = BoxCountingDimension(FGrid);
    ASSERT_TRUE(Fit.Valid);
    EXPECT_NEAR(Fit.Value, 2.0, 1e-9);
    EXPECT_EQ(Fit.RMin, 4);
    EXPECT_EQ(Fit.RMax, 64);
}

TEST_F(Figure, StraightLineHasDimensionOne)
{
    Blank(1024);
    for (int X = 0; X < 1024; ++X)
        Occupy(X, 512);
    const TStatistics Statistics = ComputeStatistics(FGrid);
    ASSERT_TRUE(Statistics.MassRadius.Valid);
    ASSERT_TRUE(Statistics.BoxCounting.Valid);
    EXPECT_NEAR(Statistics.MassRadius.Value, 1.0, 0.06);
    EXPECT_NEAR(Statistics.BoxCounting.Value, 1.0, 1e-9);
    EXPECT_NEAR(Statistics.BoxCounting.StdErr, 0.0, 1e-9);
    EXPECT_NEAR(Statistics.RadiusOfGyration, 1024 / std::sqrt(12.0), 0.5);
}

TEST_F(Figure, SierpinskiCarpetHasItsDimension)
{
    constexpr int Side = 729; // 3^6
    Blank(Side);
    for (int Y = 0; Y < Side; ++Y)
        for (int X = 0; X < Side; ++X) {
            bool Hole = false;
            for (int A = X, B = Y; A > 0 || B > 0; A /= 3, B /= 3)
                Hole = Hole || (A % 3 == 1 && B % 3 == 1);
            if (!Hole)
                Occupy(X, Y);
        }
    const TDimensionFit Fit = BoxCountingDimension(FGrid);
    ASSERT_TRUE(Fit.Valid);
    EXPECT_NEAR(Fit.Value, std::log(8.0) / std::log(3.0), 0.03);
    EXPECT_LT(Fit.StdErr, 0.03);
}

TEST_F(Figure, RadiusOfGyrationIsAboutTheCentreOfMass)
{
    Blank(64);
    Occupy(3, 10);
    Occupy(9, 18); // 10 pixels from the first
    EXPECT_DOUBLE_EQ(RadiusOfGyration(FGrid), 5.0);
}

TEST_F(Figure, NothingToFitOnAWhiteGridOrASinglePoint)
{
    Blank(512);
    TStatistics Statistics = ComputeStatistics(FGrid);
    EXPECT_FALSE(Statistics.MassRadius.Valid);
    EXPECT_FALSE(Statistics.BoxCounting.Valid);
    EXPECT_EQ(Statistics.RadiusOfGyration, 0.0);
    EXPECT_EQ(Statistics.Particles, 0);

    Occupy(256, 256);
    Statistics = ComputeStatistics(FGrid);
    EXPECT_EQ(Statistics.Width, 512);
    EXPECT_EQ(Statistics.Height, 512);
    EXPECT_EQ(Statistics.Radius, 6.0);
    EXPECT_EQ(Statistics.Particles, 1);
    EXPECT_FALSE(Statistics.MassRadius.Valid); // radii 2 and 3 only
    EXPECT_FALSE(Statistics.BoxCounting.Valid);
}

TEST_F(Figure, GridWithoutRows)
{
    const TStatistics Statistics = ComputeStatistics(FGrid);
    EXPECT_EQ(Statistics.Width, 0);
    EXPECT_EQ(Statistics.Particles, 0);
    EXPECT_FALSE(Statistics.MassRadius.Valid);
    EXPECT_FALSE(Statistics.BoxCounting.Valid);
}

TEST(FitPowerLaw, RecoversAnExactExponentAndSkipsEmptyScales)
{
    std::vector<double> Scales = {1, 2, 4, 8, 16};
    std::vector<double> Mass;
    for (const double S : Scales)
        Mass.push_back(3 * std::pow(S, 1.5));
    Mass[0] = 0;
    const TDimensionFit Fit = FitPowerLaw(Scales, Mass);
    ASSERT_TRUE(Fit.Valid);
    EXPECT_NEAR(Fit.Value, 1.5, 1e-12);
    EXPECT_NEAR(Fit.StdErr, 0, 1e-9);
    EXPECT_EQ(Fit.RMin, 2);
    EXPECT_EQ(Fit.RMax, 16);
}

TEST(FitPowerLaw, StandardErrorGrowsWithScatter)
{
    const TDimensionFit Fit = FitPowerLaw({1, 2, 4, 8}, {1, 4, 8, 64});
    ASSERT_TRUE(Fit.Valid);
    // log2 masses 0, 2, 3, 6 against 0, 1, 2, 3: slope 1.9, residual sum 0.7 (in log2 units).
    EXPECT_NEAR(Fit.Value, 1.9, 1e-12);
    EXPECT_NEAR(Fit.StdErr, std::sqrt(0.7 / 2 / 5), 1e-12);
}

TEST(FitPowerLaw, NeedsThreeScalesWithMass)
{
    EXPECT_FALSE(FitPowerLaw({1, 2, 4}, {0, 5, 9}).Valid);
    EXPECT_FALSE(FitPowerLaw({}, {}).Valid);
}

} // namespace

namespace {

TEST(StatsCommand, PrintsTheProgramsStatisticsFirst)
{
    TScratchFolder Folder;
    TDLAFractal Start;
    Start.SetSize(512, 512);
    Start.Clear();
    Start.SetPixels(256, 256, 0);
    SaveImage(Start, Folder / "start.png");

    const TRunResult Result = RunTool({"stats", Folder / "start.png"});
    EXPECT_EQ(Result.Status, ExitSuccess);
    EXPECT_EQ(Result.Err, "");
    EXPECT_EQ(Result.Out,
        "Width: 512\n"
        "Height: 512\n"
        "Radius: 6.00\n"
        "Number of particles: 1\n"
        "Radius of gyration: 0.00\n"
        "Dimension by mass-radius: not measurable (fewer than three scales hold particles)\n"
        "Dimension by box counting: not measurable (fewer than three scales hold particles)\n");
}

TEST(StatsCommand, JsonHasTheDocumentedKeys)
{
    TScratchFolder Folder;
    TDLAFractal Line;
    Line.SetSize(300, 200);
    Line.Clear();
    for (int X = 0; X < 300; ++X)
        Line.SetPixels(X, 100, 0);
    SaveImage(Line, Folder / "line.bmp");

    const TRunResult Result = RunTool({"stats", "--json", Folder / "line.bmp"});
    EXPECT_EQ(Result.Status, ExitSuccess);
    const std::string& Json = Result.Out;
    EXPECT_EQ(Json.front(), '{');
    EXPECT_EQ(Json.substr(Json.size() - 2), "}\n");
    EXPECT_EQ(Json.find('\n'), Json.size() - 1);
    EXPECT_EQ(JsonMember(Json, "width"), "300");
    EXPECT_EQ(JsonMember(Json, "height"), "200");
    EXPECT_EQ(JsonMember(Json, "radius"), "150");
    EXPECT_EQ(JsonMember(Json, "particles"), "300");
    EXPECT_NEAR(std::stod(JsonMember(Json, "radius_of_gyration")), std::sqrt((300.0 * 300 - 1) / 12), 1e-9);
    for (const char* Key : {"dimension_mass_radius", "dimension_box_counting"}) {
        const std::string Fit = JsonMember(Json, Key);
        ASSERT_FALSE(Fit.empty()) << Key;
        EXPECT_NEAR(std::stod(JsonMember(Fit, "value")), 1.0, 0.06) << Key;
        for (const char* Member : {"stderr", "r_min", "r_max"})
            EXPECT_NE(JsonMember(Fit, Member), "") << Key << "." << Member;
    }
    EXPECT_EQ(JsonMember(JsonMember(Json, "dimension_box_counting"), "r_min"), "4");
    EXPECT_EQ(JsonMember(JsonMember(Json, "dimension_box_counting"), "r_max"), "64");
}

} // namespace
