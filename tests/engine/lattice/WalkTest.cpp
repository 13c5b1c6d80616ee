// The walker: its launch rules, and the walk map's agreement with the literal range and stick tests.
#include "base/Random.h"
#include "frostmoss/Frostmoss.h"
#include "lattice/Walker.h"
#include "ReferenceRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <utility>
#include <cmath>
#include <numbers>

namespace {

// Takes the measures that Start takes before it builds the map.
void Measure(TDLAFractal& AFractal)
{
    AFractal.ComputeInscribedRadius();
    AFractal.ComputeRadius();
    AFractal.GetCentreX();
    AFractal.GetCentreY();
}

// A white fractal of the given size and mode with a point seed in the centre, measured.
void PreparePointSeed(TDLAFractal& AFractal, std::int32_t AWidth, std::int32_t AHeight, TSimulationMode AMode)
{
    AFractal.SetSize(AWidth, AHeight);
    AFractal.Clear();
    AFractal.DrawPointInCentre();
    AFractal.SetMode(AMode);
    Measure(AFractal);
}

// The walk as the rules state it: range test, stick test, step, with the walker's own stream of
// step draws (2 bits each, lowest first: right, left, down, up). Below a stickiness of 1 a
// walker that would stick draws once more from the same stream and sticks only below it.
bool WalkLiterally(TDLAFractal& AFractal, TWalker& AWalker, double AStickiness)
{
    for (;;) {
        std::uint64_t Bits = AWalker.Random().Next();
        for (int Step = 0; Step < TWalker::StepsPerDraw; ++Step, Bits >>= TWalker::StepBits) {
            if (!InRange(AFractal, AWalker))
                return false;
            if (Sticks(AFractal, AWalker) && (AStickiness == 1.0 || AWalker.Random().NextDouble() < AStickiness))
                return true;
            switch (Bits & 3) {
            case 0: ++AWalker.P.X; break;
            case 1: --AWalker.P.X; break;
            case 2: ++AWalker.P.Y; break;
            default: --AWalker.P.Y; break;
            }
        }
    }
}

TEST(SquaredBoundTest, IsTheExactEdgeOfTheDoubleComparison)
{
    for (const double Limit : {0.0, 0.5, 1.0, 6.0, 12.0, 262.0, 6.0 + std::sqrt(2.0), 724.0773439350247 + 6.0,
             std::sqrt(1e12) + 6.0, 1048576.0 * 1.5}) {
        const std::int64_t S = SquaredBound(Limit);
        EXPECT_GE(std::sqrt(static_cast<double>(S)), Limit) << Limit;
        if (S > 0) {
            EXPECT_LT(std::sqrt(static_cast<double>(S - 1)), Limit) << Limit;
        }
    }
    EXPECT_EQ(SquaredBound(262.0), 262 * 262);
    EXPECT_EQ(SquaredBound(-3.0), 0);
}

// Random grids, modes, stickiness and positions: the fast walk ends where the literal one ends,
// in the same way, from the same random stream. Particles that stick are recorded, so the map's updates
// are checked against the grid as it grows.
TEST(WalkMapTest, FastWalkAgreesWithTheLiteralRules)
{
    TRandom Random(20240601);
    int Stuck = 0;
    int Dropped = 0;
    for (int Grid = 0; Grid < 400; ++Grid) {
        TDLAFractal Fractal;
        Fractal.SetSize(static_cast<std::int32_t>(Random.Below(36)), static_cast<std::int32_t>(Random.Below(36)));
        const std::int32_t W = Fractal.Width(); // a height of 0 leaves no width either
        const std::int32_t H = Fractal.Height();
        Fractal.Clear();
        const std::uint32_t Density = 1 + Random.Below(40);
        for (std::int32_t Y = 0; Y < H; ++Y)
            for (std::int32_t X = 0; X < W; ++X)
                if (Random.Below(1000) < Density)
                    Fractal.SetPixels(X, Y, Random.Below(2) ? 0 : static_cast<std::int32_t>(Random.Next()) | 1);
        Fractal.SetMode(static_cast<TSimulationMode>(Random.Below(4)));
        Fractal.SetCircularCompensator(Random.Below(3) == 0);
        Fractal.SetWalkMethod(wmSteps);
        // Half the grids stick by the four edge neighbours alone.
        Fractal.SetNeighbours(Grid % 2 ? 4 : 8);
        // A third of the grids with walkers that do not always stick.
        if (Grid % 3 == 2)
            Fractal.SetStickiness(0.05 + 0.9 * (Grid % 7) / 6.0);
        Measure(Fractal);
        TWalkMap Map(Fractal);
        // Circular-fast: walkers have radii from the smallest of those out, at first the
        // aggregate's radius, up to the farthest pixel's distance; the Rim may have moved out.
        const double Farthest = std::hypot(std::max(Fractal.CentreX(), W - 1 - Fractal.CentreX()),
            std::max(Fractal.CentreY(), H - 1 - Fractal.CentreY()));
        double Lowest = Fractal.Radius();
        if (Fractal.Mode() == smCircularFast && Random.Below(2) == 0) {
            Lowest += Random.NextDouble() * std::max(0.0, Farthest - Lowest);
            Map.AdvanceRim(Lowest);
        }

        for (int Start = 0; Start < 60; ++Start) {
            const std::uint64_t Seed = Random.Next();
            TWalker Fast(Fractal, Map, Seed);
            TWalker Literal(Fractal, Map, Seed);
            // Anywhere on the grid, around it, and beyond every range.
            const TPoint P{static_cast<std::int32_t>(Random.Below(static_cast<std::uint32_t>(W) + 40)) - 20,
                static_cast<std::int32_t>(Random.Below(static_cast<std::uint32_t>(H) + 40)) - 20};
            Fast.P = Literal.P = P;
            if (Fractal.Mode() == smCircularFast) {
                const double R = Lowest + Random.NextDouble() * std::max(0.0, Farthest - Lowest);
                Fast.SetOwnRadius(R);
                Literal.SetOwnRadius(R);
            }
            const bool FastSticks = Fast.Walk();
            ASSERT_EQ(FastSticks, WalkLiterally(Fractal, Literal, Fractal.Stickiness()))
                << "grid " << Grid << " from " << P.X << "," << P.Y;
            ASSERT_EQ(Fast.P, Literal.P) << "grid " << Grid << " from " << P.X << "," << P.Y;
            if (FastSticks) {
                Fast.Stick();
                ++Stuck;
            } else {
                ++Dropped;
            }
        }
    }
    // Both outcomes were met often.
    EXPECT_GT(Stuck, 1000);
    EXPECT_GT(Dropped, 10000);
}

// Every cell of the map against the literal tests, on grids with the edges that matter.
TEST(WalkMapTest, CellStatesAgreeWithTheLiteralRules)
{
    const struct {
        std::int32_t W, H;
        TSimulationMode Mode;
        bool Compensator;
        int Neighbours = 8;
    } Cases[] = {{512, 512, smCircularTrue, false}, {64, 64, smCircularTrue, true}, {6, 600, smCircularTrue, false},
        {31, 17, smUniform, true}, {6, 6, smBoundary, false}, {0, 0, smUniform, false}, {1, 1, smCircularTrue, true},
        {0, 5, smBoundary, false}, {64, 48, smCircularTrue, true, 4}, {31, 17, smUniform, false, 4},
        {7, 6, smBoundary, false, 4}};
    for (const auto& Case : Cases) {
        TDLAFractal Fractal;
        PreparePointSeed(Fractal, Case.W, Case.H, Case.Mode);
        Fractal.SetNeighbours(Case.Neighbours);
        for (std::int32_t X = 0; X < Case.W; X += 3)
            Fractal.SetPixels(X, Case.H / 3, 0);
        Fractal.SetCircularCompensator(Case.Compensator);
        Measure(Fractal);
        TWalkMap Map(Fractal);
        TWalker Walker(Fractal, Map, 1);
        // The map finds the aggregate's radius on its way (Start takes it from there).
        std::int64_t Farthest = -1;
        for (std::int32_t Y = 0; Y < Case.H; ++Y)
            for (std::int32_t X = 0; X < Case.W; ++X)
                if (Fractal.Pixels(X, Y) != -1)
                    Farthest = std::max<std::int64_t>(Farthest,
                        std::int64_t{X - Case.W / 2} * (X - Case.W / 2)
                            + std::int64_t{Y - Case.H / 2} * (Y - Case.H / 2));
        EXPECT_EQ(Map.FarthestSquared(), Farthest) << Case.W << " x " << Case.H;
        for (std::int32_t Y = -10; Y < Case.H + 10; ++Y)
            for (std::int32_t X = -10; X < Case.W + 10; ++X) {
                Walker.P = {X, Y};
                const TCellState Expected = !InRange(Fractal, Walker) ? csDrop
                    : Sticks(Fractal, Walker)                         ? csStick
                                                                      : csWalk;
                ASSERT_EQ(Map.State(X, Y), Expected) << Case.W << " x " << Case.H << " at " << X << "," << Y;
                if (Map.Contains(X, Y)) {
                    const TPoint Back = Map.Point(Map.Index(X, Y));
                    ASSERT_TRUE(Back.X == X && Back.Y == Y) << Case.W << " x " << Case.H << " at " << X << "," << Y;
                }
            }
    }
}

TEST(WalkMapTest, CircularTrueRangeEndsAtInscribedRadiusPlusSix)
{
    TDLAFractal Fractal;
    PreparePointSeed(Fractal, 512, 512, smCircularTrue);
    TWalkMap Map(Fractal);
    const struct {
        std::int32_t X, Y;
        TCellState State;
    } Cases[] = {{518, 256, csDrop}, {517, 256, csWalk}, {256, -6, csDrop}, {256, -5, csWalk}, {-6, 256, csDrop},
        {0, 0, csDrop}, {257, 256, csStick}, {255, 255, csStick}, {258, 256, csWalk}};
    for (const auto& Case : Cases)
        EXPECT_EQ(Map.State(Case.X, Case.Y), Case.State) << Case.X << "," << Case.Y;
}

TEST(WalkMapTest, CompensatorStopsSticksAtTheInscribedCircle)
{
    // A ring of occupied pixels around the inscribed circle: only cells strictly inside it stick.
    TDLAFractal Fractal;
    Fractal.SetSize(41, 41);
    Fractal.Clear();
    for (std::int32_t X = 0; X < 41; ++X)
        for (std::int32_t Y = 0; Y < 41; ++Y)
            if (std::abs(std::hypot(X - 20, Y - 20) - 20.0) < 1.5)
                Fractal.SetPixels(X, Y, 0);
    Fractal.SetMode(smUniform);
    Fractal.SetCircularCompensator(true);
    Measure(Fractal);
    TWalkMap Map(Fractal);
    EXPECT_EQ(Map.State(40, 20), csWalk); // exactly at the inscribed radius, on an occupied pixel
    EXPECT_EQ(Map.State(20, 0), csWalk);
    EXPECT_EQ(Map.State(39, 20), csStick);
    EXPECT_EQ(Map.State(35, 35), csWalk); // outside the circle, beside occupied pixels
}

TEST(LaunchTest, HalvesGoToTheEvenPixel)
{
    const struct {
        std::int32_t Cx, Cy;
        double R, Theta;
        TPoint Expected;
    } Cases[] = {
        {10, 10, 2.5, 0.0, {12, 10}},
        {10, 10, 3.5, 0.0, {14, 10}},
        {10, 10, 2.5, std::numbers::pi, {8, 10}},  // 7.5
        {0, 0, 2.5, std::numbers::pi, {-2, 0}},    // -2.5
        {0, 0, 1.5, std::numbers::pi, {-2, 0}},    // -1.5
        {5, 5, 0.5, std::numbers::pi / 2, {5, 6}}, // cos is not exactly 0: 5 + 3e-17 rounds to 5
        {256, 256, 256.0, 0.0, {512, 256}},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(TWalker::CirclePoint(Case.Cx, Case.Cy, Case.R, Case.Theta), Case.Expected)
            << Case.R << " at " << Case.Theta;
}

// The four boundary lines: row 6, column W - 7, row H - 6, column 6, each the whole side long;
// every launch lies on one of them and every point of them is met.
TEST(LaunchTest, BoundaryLinesAreAsymmetric)
{
    const struct {
        std::int32_t W, H;
        std::int32_t Top, Right, Bottom, Left;
    } Cases[] = {{512, 512, 6, 505, 506, 6}, {40, 40, 6, 33, 34, 6}, {20, 6, 6, 13, 0, 6}, {6, 20, 6, -1, 14, 6}};
    for (const auto& Case : Cases) {
        TDLAFractal Fractal;
        PreparePointSeed(Fractal, Case.W, Case.H, smBoundary);
        TWalkMap Map(Fractal);
        TWalker Walker(Fractal, Map, 99);
        std::set<std::pair<std::int32_t, std::int32_t>> Lines;
        for (std::int32_t X = 0; X < Case.W; ++X) {
            Lines.insert({X, Case.Top});
            Lines.insert({X, Case.Bottom});
        }
        for (std::int32_t Y = 0; Y < Case.H; ++Y) {
            Lines.insert({Case.Left, Y});
            Lines.insert({Case.Right, Y});
        }
        std::set<std::pair<std::int32_t, std::int32_t>> Launched;
        for (int I = 0; I < 10000; ++I) {
            Walker.Launch();
            ASSERT_TRUE(Lines.contains({Walker.P.X, Walker.P.Y})) << Walker.P.X << "," << Walker.P.Y;
            Launched.insert({Walker.P.X, Walker.P.Y});
        }
        if (Case.W <= 40) {
            EXPECT_EQ(Launched, Lines) << Case.W << " x " << Case.H;
        }
        // On a grid 6 high the top line lies off the grid, and so do both side lines on a grid
        // 6 wide: their walkers are dropped at once.
        EXPECT_EQ(Map.State(Case.Left, Case.H / 2) == csDrop, Case.W <= 6);
        EXPECT_EQ(Map.State(Case.Right, Case.H / 2) == csDrop, Case.W <= 6);
        EXPECT_EQ(Map.State(Case.W / 2, Case.Top) == csDrop, Case.H <= 6);
    }
}

TEST(LaunchTest, UniformLaunchesOnTheGrid)
{
    TDLAFractal Fractal;
    PreparePointSeed(Fractal, 7, 3, smUniform);
    TWalkMap Map(Fractal);
    TWalker Walker(Fractal, Map, 5);
    std::array<int, 21> Seen{};
    for (int I = 0; I < 4200; ++I) {
        Walker.Launch();
        ASSERT_TRUE(Fractal.IsValidPoint(Walker.P));
        ++Seen[static_cast<std::size_t>(Walker.P.Y * 7 + Walker.P.X)];
    }
    for (const int Count : Seen)
        EXPECT_NEAR(Count, 200, 60);
}

// Circular launches lie on their circle, with uniform angles: a chi-square test over 16 sectors.
TEST(LaunchTest, CircularLaunchAnglesAreUniform)
{
    const struct {
        TSimulationMode Mode;
        double Radius;
    } Cases[] = {{smCircularTrue, 256.0}, {smCircularFast, 6.0}};
    for (const auto& Case : Cases) {
        TDLAFractal Fractal;
        PreparePointSeed(Fractal, 512, 512, Case.Mode);
        // The launch rule itself: with jumps, circular-true walkers launch by the ring law instead.
        Fractal.SetWalkMethod(wmSteps);
        TWalkMap Map(Fractal);
        TWalker Walker(Fractal, Map, 31337);
        constexpr int Sectors = 16;
        constexpr int Launches = 16000;
        std::array<int, Sectors> Counts{};
        for (int I = 0; I < Launches; ++I) {
            Walker.Launch();
            ASSERT_GE(Walker.Theta, 0.0);
            ASSERT_LT(Walker.Theta, 2 * std::numbers::pi);
            ASSERT_EQ(Walker.P, TWalker::CirclePoint(256, 256, Case.Radius, Walker.Theta));
            ++Counts[static_cast<std::size_t>(Walker.Theta / (2 * std::numbers::pi) * Sectors)];
        }
        double ChiSquare = 0.0;
        for (const int Count : Counts)
            ChiSquare += std::pow(Count - Launches / Sectors, 2) / (Launches / Sectors);
        EXPECT_LT(ChiSquare, 37.7) << "15 degrees of freedom, p = 0.001";
    }
}

// The step draws: every walk starts with a fresh draw, so a walker on a 1 x 1 grid shows the
// first step's direction; on a one-row strip it walks until its first vertical step, which
// exercises the later steps of each draw.
TEST(StepTest, DirectionsAreUniform)
{
    TDLAFractal Fractal;
    PreparePointSeed(Fractal, 1, 1, smUniform);
    Fractal.SetPixels(0, 0, -1);
    TWalkMap Single(Fractal);
    TWalker Walker(Fractal, Single, 8);
    std::array<int, 4> Counts{};
    constexpr int Walks = 8000;
    for (int I = 0; I < Walks; ++I) {
        Walker.P = {0, 0};
        ASSERT_FALSE(Walker.Walk());
        const TPoint Ends[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        const auto Direction = std::find(std::begin(Ends), std::end(Ends), Walker.P) - std::begin(Ends);
        ASSERT_LT(Direction, 4);
        ++Counts[static_cast<std::size_t>(Direction)];
    }
    double ChiSquare = 0.0;
    for (const int Count : Counts)
        ChiSquare += std::pow(Count - Walks / 4, 2) / (Walks / 4);
    EXPECT_LT(ChiSquare, 16.3) << "3 degrees of freedom, p = 0.001";

    TDLAFractal Strip;
    PreparePointSeed(Strip, 4001, 1, smUniform);
    Strip.SetPixels(2000, 0, -1);
    TWalkMap StripMap(Strip);
    TWalker Strider(Strip, StripMap, 9);
    int Up = 0;
    std::int64_t Drift = 0;
    for (int I = 0; I < Walks; ++I) {
        Strider.P = {2000, 0};
        ASSERT_FALSE(Strider.Walk());
        Up += Strider.P.Y == -1;
        Drift += Strider.P.X - 2000;
    }
    // Steps until the first vertical one: geometric with mean 2.
    EXPECT_NEAR(static_cast<double>(Strider.StepCount()) / Walks, 2.0, 0.05);
    EXPECT_NEAR(Up, Walks / 2, 180);
    EXPECT_NEAR(static_cast<double>(Drift) / Walks, 0.0, 0.05);
}

} // namespace
