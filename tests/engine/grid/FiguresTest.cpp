/*
 * Draws figures on white grids and compares the set of pixels that are no longer -1 with an
 * expected set, so an extra pixel fails a test as surely as a missing one. Tests size and whiten a
 * grid with WhiteGrid, call the drawing methods and read the result back with Occupied. Random
 * points come from the process-wide generator, so tests that watch it seed it first and compare
 * its next number with that of a separate TRandom of the same seed, which shows whether the
 * expected count of numbers was drawn.
 */
#include "base/Random.h"
#include "frostmoss/Frostmoss.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <utility>

namespace {

using TPixelSet = std::set<std::pair<std::int32_t, std::int32_t>>;

// The occupied pixels of a grid as (X, Y) pairs.
TPixelSet Occupied(const TBitmap& AGrid)
{
    // The set sorts its pairs and merges duplicates, so comparisons depend neither on drawing
    // order nor on a pixel being hit twice.
    TPixelSet Result;
    for (std::int32_t Y = 0; Y < AGrid.Height(); ++Y)
        for (std::int32_t X = 0; X < AGrid.Width(); ++X)
            if (AGrid.Pixels(X, Y) != -1)
                Result.emplace(X, Y);
    return Result;
}

void WhiteGrid(TDLAFractal& AFractal, std::int32_t AWidth, std::int32_t AHeight)
{
    // SetSize fills new pixels with 0, which counts as occupied, so Clear must follow to turn them
    // into -1.
    AFractal.SetSize(AWidth, AHeight);
    AFractal.Clear();
}

struct TCircleCase {
    std::int32_t Radius;
    TPixelSet Pixels;
};

class CircleTest : public testing::TestWithParam<TCircleCase> {};

TEST_P(CircleTest, SetsExactlyThePixelsOfTheCircle)
{
    TDLAFractal Fractal;
    WhiteGrid(Fractal, 512, 512);
    Fractal.DrawCircle(GetParam().Radius);
    EXPECT_EQ(Occupied(Fractal), GetParam().Pixels);
    // Occupied accepts any value but -1, so the value 0 needs its own check.
    for (const auto& [X, Y] : GetParam().Pixels)
        EXPECT_EQ(Fractal.Pixels(X, Y), 0);
}

// A radius of zero or less draws nothing. The set for radius 2 is not symmetric: it holds (257,
// 255) but not (255, 255), so a change in how points become pixels shows here.
INSTANTIATE_TEST_SUITE_P(SmallRadii, CircleTest,
    testing::Values(TCircleCase{-5, {}}, TCircleCase{0, {}},
        // Seven points, six pixels: the centre and the corners (257, 255) and (255, 257) stay.
        TCircleCase{1, {{257, 256}, {257, 257}, {256, 257}, {255, 256}, {255, 255}, {256, 255}}},
        TCircleCase{2,
            {{258, 256}, {258, 257}, {257, 258}, {256, 258}, {255, 258}, {254, 257}, {254, 256}, {254, 255}, {255, 254},
                {256, 254}, {257, 254}, {257, 255}, {258, 255}}}));

TEST(Figures, CircleLargerThanTheGridKeepsToTheGrid)
{
    TDLAFractal Fractal;
    WhiteGrid(Fractal, 512, 512);
    Fractal.DrawCircle(300);
    const TPixelSet Pixels = Occupied(Fractal);
    // An empty result would pass the loop below unnoticed. The grid's edges lie about 256 from the
    // centre and its corners about 362, so radius 300 leaves arcs near the corners.
    EXPECT_GT(Pixels.size(), 100u);
    for (const auto& [X, Y] : Pixels)
        EXPECT_NEAR(std::hypot(X - 256, Y - 256), 300.0, 1.0) << X << ", " << Y;
    // The arc crosses the grid's edge: the left and right ends of row 256 are out of reach.
    EXPECT_EQ(Fractal.Pixels(0, 256), -1);
}

TEST(Figures, CircleBeyondTheGridSetsNothing)
{
    TDLAFractal Fractal;
    WhiteGrid(Fractal, 16, 9);
    Fractal.DrawCircle(1048576);
    // The farthest pixels, (0, 0) and (0, 8), lie 8.94 from the centre (8, 4).
    Fractal.DrawCircle(10);
    Fractal.DrawCircle(11);
    EXPECT_TRUE(Occupied(Fractal).empty());
    // Radius 9 exceeds 8.94, yet bringing points to whole pixels still puts three on the grid; (0,
    // 7) lies 8.54 from the centre.
    Fractal.DrawCircle(9);
    EXPECT_EQ(Occupied(Fractal), (TPixelSet{{0, 0}, {0, 7}, {0, 8}}));
}

TEST(Figures, CircleWhosePointCountOverflowsIsOutOfRange)
{
    TDLAFractal Fractal;
    WhiteGrid(Fractal, 8, 8);
    try {
        // The circumference, 2 pi times 400,000,000, is about 2.51 billion, more than the
        // 2,147,483,647 a signed 32-bit count can hold. The error must come before any pixel is
        // set.
        Fractal.DrawCircle(400'000'000);
        FAIL() << "no error";
    } catch (const ERangeError& Error) {
        EXPECT_STREQ(Error.what(), "Range check error");
    }
    EXPECT_TRUE(Occupied(Fractal).empty());
}

struct TFigureCase {
    const char* Name;
    std::int32_t Width;
    std::int32_t Height;
    // Pointers to member functions without parameters fit here, because std::function calls them
    // on the fractal it is given.
    std::function<void(TDLAFractal&)> Draw;
    TPixelSet Pixels;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const TFigureCase& ACase, std::ostream* AStream)
{
    *AStream << ACase.Name;
}

TPixelSet Row(std::int32_t AWidth, std::int32_t AY)
{
    TPixelSet Result;
    for (std::int32_t X = 0; X < AWidth; ++X)
        Result.emplace(X, AY);
    return Result;
}

// A pixel belongs to the frame when it touches any edge, so 7 x 3 gives 21 pixels less the 5
// inside, 16.
TPixelSet Frame(std::int32_t AWidth, std::int32_t AHeight)
{
    TPixelSet Result;
    for (std::int32_t Y = 0; Y < AHeight; ++Y)
        for (std::int32_t X = 0; X < AWidth; ++X)
            if (X == 0 || Y == 0 || X == AWidth - 1 || Y == AHeight - 1)
                Result.emplace(X, Y);
    return Result;
}

class FigureTest : public testing::TestWithParam<TFigureCase> {};

TEST_P(FigureTest, SetsItsPixelsAndNoOthers)
{
    TDLAFractal Fractal;
    WhiteGrid(Fractal, GetParam().Width, GetParam().Height);
    GetParam().Draw(Fractal);
    EXPECT_EQ(Occupied(Fractal), GetParam().Pixels);
}

// Middles are half the size rounded down: 7 x 5 gives (3, 2), and 512 rows give row 256. The names
// become part of the test names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Figures, FigureTest,
    testing::Values(TFigureCase{"PointIn512", 512, 512, &TDLAFractal::DrawPointInCentre, {{256, 256}}},
        TFigureCase{"PointIn7x5", 7, 5, &TDLAFractal::DrawPointInCentre, {{3, 2}}},
        TFigureCase{"MiddleOf5Rows", 9, 5, &TDLAFractal::DrawLineInMiddle, Row(9, 2)},
        TFigureCase{"MiddleOf512Rows", 40, 512, &TDLAFractal::DrawLineInMiddle, Row(40, 256)},
        TFigureCase{"Bottom", 9, 5, &TDLAFractal::DrawLineAtBottom, Row(9, 4)},
        TFigureCase{"Boundary1x1", 1, 1, &TDLAFractal::DrawBoundary, {{0, 0}}},
        TFigureCase{"Boundary6x6", 6, 6, &TDLAFractal::DrawBoundary, Frame(6, 6)},
        TFigureCase{"Boundary1Row", 4, 1, &TDLAFractal::DrawBoundary, Row(4, 0)},
        TFigureCase{"Boundary7x3", 7, 3, &TDLAFractal::DrawBoundary, Frame(7, 3)}),
    [](const testing::TestParamInfo<TFigureCase>& AInfo) { return AInfo.param.Name; });

TEST(Figures, DrawNothingOnAGridWithoutPixels)
{
    TDLAFractal Fractal;
    SetRandSeed(7);
    Fractal.DrawPointInCentre();
    Fractal.DrawRandomPoints(10);
    Fractal.DrawCircle(3);
    Fractal.DrawLineAtBottom();
    Fractal.DrawLineInMiddle();
    Fractal.DrawBoundary();
    EXPECT_EQ(Fractal.Width(), 0);
    EXPECT_EQ(Fractal.Height(), 0);
    // No points were drawn, so the generator was not touched.
    EXPECT_EQ(ProcessRandom().Next(), TRandom(7).Next());
}

TEST(Figures, FigureReplacesAColouredPixel)
{
    TDLAFractal Fractal;
    WhiteGrid(Fractal, 7, 5);
    // A figure must overwrite a pixel that is already occupied, and leave coloured pixels outside
    // it alone.
    Fractal.SetPixels(3, 2, 16711680);
    Fractal.SetPixels(0, 0, 16711680);
    Fractal.DrawPointInCentre();
    EXPECT_EQ(Fractal.Pixels(3, 2), 0);
    EXPECT_EQ(Fractal.Pixels(0, 0), 16711680);
}

TEST(Figures, RandomPointsDrawRowThenColumn)
{
    // A grid far wider than tall tells rows from columns.
    constexpr std::int32_t Width = 1000;
    constexpr std::int32_t Height = 3;
    TDLAFractal Fractal;
    WhiteGrid(Fractal, Width, Height);
    SetRandSeed(12345);
    Fractal.DrawRandomPoints(5);

    TRandom Expected(12345);
    TPixelSet Pixels;
    for (int I = 0; I < 5; ++I) {
        // Below advances the generator, so taking the column before the row would give other
        // points from the same seed.
        const auto Y = static_cast<std::int32_t>(Expected.Below(Height));
        const auto X = static_cast<std::int32_t>(Expected.Below(Width));
        Pixels.emplace(X, Y);
    }
    EXPECT_EQ(Occupied(Fractal), Pixels);
    // Ten numbers were drawn, no more.
    EXPECT_EQ(ProcessRandom().Next(), Expected.Next());
}

TEST(Figures, NoRandomPointsDrawNothing)
{
    // A negative count behaves like zero: no error, no pixel and no number drawn.
    for (const std::int32_t Count : {0, -3}) {
        TDLAFractal Fractal;
        WhiteGrid(Fractal, 16, 16);
        SetRandSeed(99);
        Fractal.DrawRandomPoints(Count);
        EXPECT_TRUE(Occupied(Fractal).empty());
        EXPECT_EQ(ProcessRandom().Next(), TRandom(99).Next());
    }
}

TEST(Figures, FiguresRefreshTheCentre)
{
    TDLAFractal Fractal;
    WhiteGrid(Fractal, 7, 5);
    Fractal.DrawCircle(1);
    EXPECT_EQ(Fractal.CentreX(), 3);
    EXPECT_EQ(Fractal.CentreY(), 2);
}

} // namespace
