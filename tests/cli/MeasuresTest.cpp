/*
 * Draws figures whose fractal dimension is known from geometry and checks what the measures report
 * for them. The first tests call the measuring functions directly on a grid held in memory, then
 * feed the power-law fit hand-made numbers. The later ones go through the stats command: they save
 * a picture, and where needed a particle log, in a scratch folder, run the tool on those files and
 * compare its text, JSON or SVG. The last group hands malformed logs to the log reader and
 * compares the message it throws.
 */
#include "CommandLine.h"
#include "CliTestSupport.h"
#include "Commands.h"
#include "ImageFiles.h"
#include "Measures.h"
#include "ParticleLog.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    // Pixel value 0 is what the measures count as a particle. The coordinates go through
    // unchecked, so a test must call Blank with a large enough side first.
    void Occupy(std::int32_t X, std::int32_t Y) { FGrid.SetPixels(X, Y, 0); }

    // GoogleTest builds a new fixture for each test, so the grid has no size until the test calls
    // Blank.
    TDLAFractal FGrid;
};

TEST_F(Figure, FilledDiscHasDimensionTwo)
{
    // The disc spans 256 - 200 = 56 to 456 on both axes, so the grid's edge cuts nothing off.
    Blank(512);
    constexpr int R = 200;
    for (int Y = -R; Y <= R; ++Y)
        for (int X = -R; X <= R; ++X)
            if (X * X + Y * Y <= R * R)
                Occupy(256 + X, 256 + Y);
    const TStatistics Statistics = ComputeStatistics(FGrid);
    // The fits must be valid before their values mean anything, so these stop the test instead of
    // letting the later checks run.
    ASSERT_TRUE(Statistics.MassRadius.Valid);
    ASSERT_TRUE(Statistics.BoxCounting.Valid);
    EXPECT_NEAR(Statistics.MassRadius.Value, 2.0, 0.03);
    // Boxes across the rim count whole: at 64 pixels they add a third to the count, which pulls
    // the slope below 2. A square laid on the boxes' lattice shows none of that (below).
    EXPECT_NEAR(Statistics.BoxCounting.Value, 2.0, 0.15);
    EXPECT_EQ(Statistics.MassRadius.RMin, 10); // from 10 pixels out in a cluster this large
    // Quarter-octave radii are powers of 2^(1/4): 2^6.5 = 90.5 rounds to 91, and the next, 2^6.75
    // = 107.6, is past 100, half the disc's radius.
    EXPECT_EQ(Statistics.MassRadius.RMax, 91); // the last quarter-octave radius within 100
    EXPECT_EQ(Statistics.BoxCounting.RMin, 4);
    EXPECT_EQ(Statistics.BoxCounting.RMax, 64); // a quarter of 401 pixels, rounded down to a power of 2
    // A uniform disc has a mean squared distance of R^2 / 2 from its centre, here 141.4 pixels
    // after the root; the half pixel of slack covers the jagged rim.
    EXPECT_NEAR(Statistics.RadiusOfGyration, R / std::sqrt(2.0), 0.5);
    EXPECT_DOUBLE_EQ(Statistics.Radius, 200.0);
}

TEST_F(Figure, FilledSquareHasBoxDimensionTwoExactly)
{
    // The square is 256 pixels wide but starts at (20, 10), off the multiples of 64. The exact
    // result therefore depends on boxes that line up with the figure and not with the grid: 64 x
    // 64 boxes of size 4, down to 4 x 4 boxes of size 64.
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
    // A radius r about a pixel of the line takes in 2r + 1 pixels, not 2r. The extra one weighs
    // more at small radii and pulls the slope a little below 1, hence the wider tolerance than for
    // box counting.
    EXPECT_NEAR(Statistics.MassRadius.Value, 1.0, 0.06);
    // 1024 is a power of 2, so doubling the box size exactly halves the count (256 boxes at 4, 128
    // at 8) and the points lie on a straight line without scatter.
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
            // A pixel is a hole if its two coordinates have the base-3 digit 1 at the same place.
            // For (3, 5), digits 10 and 12, the low digits 0 and 2 pass but the next are both 1: a
            // hole. For (1, 3), digits 01 and 10, no place has 1 in both, so it is filled. The
            // loop runs until both numbers are used up, as the longer one may still hold digits.
            bool Hole = false;
            for (int A = X, B = Y; A > 0 || B > 0; A /= 3, B /= 3)
                Hole = Hole || (A % 3 == 1 && B % 3 == 1);
            if (!Hole)
                Occupy(X, Y);
        }
    const TDimensionFit Fit = BoxCountingDimension(FGrid);
    ASSERT_TRUE(Fit.Valid);
    // Box sizes are powers of 2 while the carpet repeats in powers of 3, so the counts wobble
    // around the true slope of about 1.893 and only a near match can be asked for.
    EXPECT_NEAR(Fit.Value, std::log(8.0) / std::log(3.0), 0.03);
    EXPECT_LT(Fit.StdErr, 0.03);
}

TEST_F(Figure, RadiusOfGyrationIsAboutTheCentreOfMass)
{
    Blank(64);
    Occupy(3, 10);
    Occupy(9, 18); // 10 pixels from the first
    // The centre of mass is (6, 14), 5 pixels from both particles. Measured about one of the
    // particles instead, the result would be sqrt(100 / 2), about 7.07.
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
    // A lone particle is expected to give a radius of 6, not 0; the stats command prints the same
    // number below.
    EXPECT_EQ(Statistics.Radius, 6.0);
    EXPECT_EQ(Statistics.Particles, 1);
    EXPECT_FALSE(Statistics.MassRadius.Valid); // radii 2 and 3 only
    EXPECT_FALSE(Statistics.BoxCounting.Valid);
}

TEST_F(Figure, GridWithoutRows)
{
    // Blank is left out on purpose here: the grid has neither rows nor columns, and measuring it
    // must still return zeros and invalid fits.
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
    // A mass of 0 has no logarithm, so that scale must drop out of the fit. Four scales remain,
    // and RMin moves from 1 to 2. The factor 3 only shifts the line in log-log terms and leaves
    // the slope at 1.5.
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
    // The standard error of a slope is sqrt(residual sum / (n - 2) / spread of the scales). With n
    // = 4 the divisor is 2, and the spread is 2.25 + 0.25 + 0.25 + 2.25 = 5, which gives about
    // 0.265.
    EXPECT_NEAR(Fit.StdErr, std::sqrt(0.7 / 2 / 5), 1e-12);
}

TEST(FitPowerLaw, NeedsThreeScalesWithMass)
{
    // Dropping the empty scale leaves two points. A line passes through any two exactly, so n - 2
    // is 0 and no error could be estimated.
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
    // The whole output is compared, so the order of the lines, their wording and the two decimals
    // are all fixed by this test.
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
    // Width and height differ so that swapping them would show.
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
    // The first newline is also the last character, so the JSON stays on a single line.
    EXPECT_EQ(Json.find('\n'), Json.size() - 1);
    EXPECT_EQ(JsonMember(Json, "width"), "300");
    EXPECT_EQ(JsonMember(Json, "height"), "200");
    EXPECT_EQ(JsonMember(Json, "radius"), "150");
    EXPECT_EQ(JsonMember(Json, "particles"), "300");
    // For n pixels in a row the exact value is sqrt((n^2 - 1) / 12), about 86.6 for 300.
    EXPECT_NEAR(std::stod(JsonMember(Json, "radius_of_gyration")), std::sqrt((300.0 * 300 - 1) / 12), 1e-9);
    for (const char* Key : {"dimension_mass_radius", "dimension_box_counting"}) {
        const std::string Fit = JsonMember(Json, Key);
        // std::stod throws on an empty string, so a missing key has to stop the test here, with
        // its name in the message.
        ASSERT_FALSE(Fit.empty()) << Key;
        EXPECT_NEAR(std::stod(JsonMember(Fit, "value")), 1.0, 0.06) << Key;
        for (const char* Member : {"stderr", "r_min", "r_max"})
            EXPECT_NE(JsonMember(Fit, Member), "") << Key << "." << Member;
    }
    EXPECT_EQ(JsonMember(JsonMember(Json, "dimension_box_counting"), "r_min"), "4");
    EXPECT_EQ(JsonMember(JsonMember(Json, "dimension_box_counting"), "r_max"), "64");
}

} // namespace

namespace {

// A particle log written as a .csv, in the given order.
void WriteCsvLog(const std::string& AFileName, const std::vector<TPoint>& APoints)
{
    // The index is the position in APoints, so the order of the points is the order of growth. The
    // reader accepts no other header line, as the OtherHeader case below shows.
    std::string Text = "index,x,y\n";
    for (std::size_t I = 0; I < APoints.size(); ++I)
        Text += std::to_string(I) + "," + std::to_string(APoints[I].X) + "," + std::to_string(APoints[I].Y) + "\n";
    WriteBytes(AFileName, {Text.begin(), Text.end()});
}

// Growth curves of known shapes: a line grown from one end (Rg ~ N, D = 1) and a disc grown ring
// by ring (Rg ~ N^(1/2), D = 2), read back through stats --particles.
TEST(GrowthCurve, KnownShapesGiveTheirDimensions)
{
    TScratchFolder Folder;
    std::vector<TPoint> Line;
    for (std::int32_t X = 0; X < 3000; ++X)
        Line.push_back({X, 7});
    std::vector<TPoint> Disc;
    for (std::int32_t Y = -60; Y <= 60; ++Y)
        for (std::int32_t X = -60; X <= 60; ++X)
            if (X * X + Y * Y <= 3600)
                Disc.push_back({100 + X, 100 + Y});
    // Sorting by squared distance from (100, 100) makes the disc grow outwards. The sort is
    // stable, so points at equal distance keep their scan order and the log comes out the same
    // with any standard library.
    std::stable_sort(Disc.begin(), Disc.end(), [](TPoint A, TPoint B) {
        return (A.X - 100) * (A.X - 100) + (A.Y - 100) * (A.Y - 100)
            < (B.X - 100) * (B.X - 100) + (B.Y - 100) * (B.Y - 100);
    });
    WriteCsvLog(Folder / "line.csv", Line);
    WriteCsvLog(Folder / "disc.csv", Disc);
    // The picture that both logs lie on.
    TDLAFractal Picture;
    // Just large enough for both logs: the line reaches x = 2999 and the disc y = 160. A smaller
    // picture would have the log refused, as the next test shows. It stays white, so the growth
    // dimension can only come from the log.
    Picture.SetSize(3000, 161);
    Picture.Clear();
    SaveImage(Picture, Folder / "any.bmp");

    for (const auto& [Log, Dimension] : {std::pair{"line.csv", 1.0}, std::pair{"disc.csv", 2.0}}) {
        const TRunResult Result = RunTool({"stats", "--json", "--particles", Folder / Log, Folder / "any.bmp"});
        ASSERT_EQ(Result.Status, ExitSuccess) << Result.Err;
        const std::string Fit = JsonMember(Result.Out, "dimension_growth");
        EXPECT_NEAR(std::stod(JsonMember(Fit, "value")), Dimension, 0.03) << Log;
        EXPECT_EQ(JsonMember(Fit, "r_min"), "64") << Log;
    }
    const TDimensionFit Line1 = GrowthDimension(Line);
    // 2^11.5 = 2896.3, and the next quarter octave, 2^11.75 = 3444, is past the 3000 particles.
    EXPECT_EQ(Line1.RMax, 2896); // the last quarter octave within 3000
    // Scales also keeps the sizes that were measured but not fitted: it starts at 1 although the
    // fit starts at 64.
    EXPECT_EQ(Line1.Scales.front(), 1);
}

// A log is the history of its picture: a particle beyond the picture's edge belongs to another.
TEST(GrowthCurve, RefusesALogThatLeavesThePicture)
{
    TScratchFolder Folder;
    // 1000000000 still fits in 32 bits, so the log itself can be read and the refusal comes from
    // comparing it with the picture. The particle in the message is counted from 0.
    WriteCsvLog(Folder / "log.csv", {{3, 4}, {5, 1000000000}});
    TDLAFractal Picture;
    Picture.SetSize(16, 16);
    Picture.Clear();
    SaveImage(Picture, Folder / "small.bmp");
    const TRunResult Result = RunTool({"stats", "--particles", Folder / "log.csv", Folder / "small.bmp"});
    EXPECT_EQ(Result.Status, ExitFailure);
    EXPECT_NE(
        Result.Err.find(Folder / "log.csv" + ": particle 1 at (5, 1000000000) lies outside the picture (16 x 16)"),
        std::string::npos)
        << Result.Err;
    EXPECT_TRUE(Result.Out.empty());
}

TEST(Plot, ShowsEveryFitWithItsLegend)
{
    TScratchFolder Folder;
    TDLAFractal Line;
    Line.SetSize(300, 200);
    Line.Clear();
    std::vector<TPoint> Log;
    for (int X = 150; X < 300; ++X) {
        Line.SetPixels(X, 100, 0);
        Log.push_back({X, 100});
    }
    SaveImage(Line, Folder / "line.png");
    WriteCsvLog(Folder / "log.csv", Log);
    const TRunResult Result = RunTool(
        {"stats", "--json", "--plot", Folder / "fit.svg", "--particles", Folder / "log.csv", Folder / "line.png"});
    ASSERT_EQ(Result.Status, ExitSuccess) << Result.Err;
    const std::vector<std::uint8_t> Bytes = ReadBytes(Folder / "fit.svg");
    const std::string Svg(Bytes.begin(), Bytes.end());
    const auto Count = [&](const std::string& AWhat) {
        std::size_t N = 0;
        for (std::size_t At = Svg.find(AWhat); At != std::string::npos; At = Svg.find(AWhat, At + 1))
            ++N;
        return N;
    };
    // rfind with position 0 can only match at the very start, so this asks whether the text begins
    // with the declaration.
    EXPECT_EQ(Svg.rfind("<?xml", 0), 0u);
    EXPECT_EQ(Svg.substr(Svg.size() - 7), "</svg>\n");
    EXPECT_EQ(Count("<g class=\"panel\">"), 3u);
    EXPECT_EQ(Count("<line class=\"fit\""), 3u);
    for (const char* Key : {"dimension_mass_radius", "dimension_box_counting", "dimension_growth"}) {
        const std::string Fit = JsonMember(Result.Out, Key);
        // The legend is rebuilt from the JSON values at three decimals, so the drawing and the
        // JSON have to agree. The > and < around it make it the whole text of an element.
        const std::string Legend = "D = " + Fixed(std::stod(JsonMember(Fit, "value")), 3) + " \u00b1 "
            + Fixed(std::stod(JsonMember(Fit, "stderr")), 3);
        EXPECT_NE(Svg.find(">" + Legend + "<"), std::string::npos) << Legend;
    }
    // Mass-radius measures radii 1 to 150 (24 points) and fits 9 to 75 (12); box counting measures
    // sizes 1 to 128 (8) and fits 4 to 32; growth measures 1 to 150 particles (24) and fits 64 up.
    EXPECT_EQ(Count("<circle class=\"point\""), 12u + 4u + 5u);
    EXPECT_EQ(Count("<circle"), 24u + 8u + 23u); // a radius of gyration of 0 has no place on log axes
}

struct TBadLog {
    const char* Name;
    std::string File;
    std::string Content;
    std::string Error; // after the file's name
};

// GoogleTest finds this function through the argument's type, so it must stay in the same
// namespace as TBadLog. Without it a failing case would be shown as raw bytes.
void PrintTo(const TBadLog& ACase, std::ostream* AStream)
{
    *AStream << ACase.Name;
}

class BadParticleLog : public testing::TestWithParam<TBadLog> {};

TEST_P(BadParticleLog, IsRefusedWithItsFault)
{
    TScratchFolder Folder;
    WriteBytes(Folder / GetParam().File, {GetParam().Content.begin(), GetParam().Content.end()});
    // The exception is caught by hand because its exact text is under test, not just its type.
    try {
        ReadParticleLog(Folder / GetParam().File);
        FAIL() << "read";
    } catch (const Exception& E) {
        EXPECT_EQ(std::string(E.what()),
            GetParam().Error.empty() ? std::string("Stream read error")
                                     : Folder / GetParam().File + ": " + GetParam().Error);
    }
}

// A version 1.0 .npy file with the header dictionary AHeader and the data bytes AData.
std::string NpyFile(const std::string& AHeader, const std::string& AData = "")
{
    const std::string Header = AHeader + "\n";
    // The explicit length 8 keeps the zero byte that ends the version; without it the literal
    // would stop there. The header's length follows as two bytes, low one first, with the high one
    // fixed at 0, so the header and its newline must stay under 256 bytes. The int32 header with
    // shape (1, 3) takes 60.
    return std::string("\x93NUMPY\x01\x00", 8) + static_cast<char>(Header.size()) + '\0' + Header + AData;
}

INSTANTIATE_TEST_SUITE_P(Table, BadParticleLog,
    testing::Values(
        TBadLog{"OtherHeader", "a.csv", "x,y\n1,2\n", "not a particle log (its first line is not index,x,y)"},
        TBadLog{"ShortRow", "a.csv", "index,x,y\r\n0,1,2\r\n1,2\r\n",
            "not a particle log (line 3 is not three whole numbers index,x,y)"},
        TBadLog{"Empty", "a.csv", "", "not a particle log (it is empty)"},
        TBadLog{"NoSignature", "a.npy", "index,x,y\n", "not a particle log (no .npy signature)"},
        TBadLog{"Floats", "a.npy", NpyFile("{'descr': '<f8', 'fortran_order': False, 'shape': (1, 3), }"),
            "not a particle log (its numbers are not little-endian int32 or int64)"},
        TBadLog{"TwoColumns", "a.npy", NpyFile("{'descr': '<i4', 'fortran_order': False, 'shape': (1, 2), }"),
            "not a particle log (its array is not of shape (N, 3))"},
        TBadLog{"RowsMissing", "a.npy",
            NpyFile("{'descr': '<i4', 'fortran_order': False, 'shape': (2, 3), }", std::string(12, '\0')),
            "not a particle log (it ends within its 2 rows (it holds 1))"},
        TBadLog{"RowsToSpare", "a.npy",
            NpyFile("{'descr': '<i4', 'fortran_order': False, 'shape': (1, 3), }", std::string(14, '\0')),
            "not a particle log (it holds more bytes than its 1 rows)"},
        TBadLog{"NpyIndexSkips", "a.npy",
            NpyFile("{'descr': '<i4', 'fortran_order': False, 'shape': (2, 3), }",
                std::string(12, '\0') + std::string("\x02\0\0\0", 4) + std::string(8, '\0')),
            "not a particle log (its indices do not count 0, 1, 2, ... (row 1 holds 2))"},
        TBadLog{"NpyNoRows", "a.npy", NpyFile("{'descr': '<i8', 'fortran_order': False, 'shape': (0, 3), }"),
            "not a particle log (it holds no particle)"},
        TBadLog{"HeaderAlone", "a.csv", "index,x,y\n", "not a particle log (it holds no particle)"},
        TBadLog{"IndicesOutOfOrder", "a.csv", "index,x,y\n0,1,2\n2,1,3\n1,1,4\n",
            "not a particle log (its indices do not count 0, 1, 2, ... (line 3 holds 2))"},
        TBadLog{"FarBeyondAnyGrid", "a.csv", "index,x,y\n0,1,1000000000000\n",
            "not a particle log (line 2 lies beyond any grid)"}));

} // namespace
