// The unbounded mode: walkers from infinity, never dropped. Where they stick on a frozen
// aggregate must follow the harmonic measure from infinity of the cells where walkers stop,
// computed independently from the potential kernel.
#include "frostmoss/Frostmoss.h"
#include "grid/PixelCopy.h"
#include "HarmonicMeasure.h"
#include "lattice/Walker.h"
#include "laws/ExitTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct TShape {
    const char* Name;
    TCells Occupied;    // offsets from the grid's centre
    int Neighbours = 8; // the sticking rule
};

// A grid whose middle column is the first of the map's second band: walkers around an aggregate
// in the middle cross from band to band all the time.
constexpr std::int32_t BandEdgeSide = 2 * static_cast<std::int32_t>(TWalkMap::BandCells - UnboundedRing);

// A frozen aggregate in the middle of a grid, measured as Start measures it.
void Prepare(TDLAFractal& AFractal, const TCells& AOccupied, std::int32_t ASide = BandEdgeSide, int ANeighbours = 8)
{
    AFractal.SetSize(ASide, ASide);
    AFractal.Clear();
    AFractal.SetMode(smUnbounded);
    AFractal.SetNeighbours(ANeighbours);
    const std::int32_t Cx = AFractal.GetCentreX();
    const std::int32_t Cy = AFractal.GetCentreY();
    for (const TPoint& Cell : AOccupied)
        AFractal.SetPixels(Cx + Cell.X, Cy + Cell.Y, 0);
    AFractal.ComputeInscribedRadius();
    AFractal.ComputeRadius();
}

// Where AWalkers walkers from infinity stick on the frozen aggregate, counted over the stop set.
std::vector<std::uint64_t> Release(
    TDLAFractal& AFractal, const TCells& AStopSet, std::int64_t AWalkers, std::uint64_t ASeed)
{
    TWalkMap Map(AFractal);
    TWalker Walker(AFractal, Map, ASeed);
    std::vector<std::uint64_t> Counts(AStopSet.size());
    for (std::int64_t I = 0; I < AWalkers; ++I) {
        Walker.Launch();
        EXPECT_TRUE(Walker.Walk()) << "an unbounded walker was dropped";
        const TPoint At{Walker.P.X - AFractal.CentreX(), Walker.P.Y - AFractal.CentreY()};
        std::size_t Index = 0;
        while (Index < AStopSet.size() && !(AStopSet[Index] == At))
            ++Index;
        EXPECT_LT(Index, AStopSet.size()) << "stuck off the stop set at " << At.X << "," << At.Y;
        if (Index < AStopSet.size())
            ++Counts[Index];
    }
    return Counts;
}

class UnboundedLawTest : public testing::TestWithParam<TShape> {};

TEST_P(UnboundedLawTest, WalkersStickByTheHarmonicMeasureFromInfinity)
{
    const TShape& Shape = GetParam();
    TDLAFractal Fractal;
    Prepare(Fractal, Shape.Occupied, BandEdgeSide, Shape.Neighbours);
    const TCells Stops = StopSet(Shape.Occupied, Shape.Neighbours);
    const TLaw Exact = HarmonicMeasureFromInfinity(Stops);
    const std::vector<std::uint64_t> Counts = Release(Fractal, Stops, 200000, 31);
    EXPECT_LT(GStatistic(Counts, Exact), GTestBound(Exact)) << Shape.Name;
    // The test can tell the right law from a near one: the harmonic measure seen from a start
    // 12 cells away, which a launch too close to the aggregate would give.
    const TLaw Near = HittingDistribution(Stops, {12, 5});
    EXPECT_GT(GStatistic(Counts, Near), GTestBound(Near)) << Shape.Name;
}

INSTANTIATE_TEST_SUITE_P(Shapes, UnboundedLawTest,
    testing::Values(TShape{"point", {{0, 0}}}, TShape{"bar", {{-1, 0}, {0, 0}, {1, 0}}},
        TShape{"el", {{0, 0}, {1, 0}, {0, 1}}}, TShape{"bar_four", {{-1, 0}, {0, 0}, {1, 0}}, 4},
        TShape{"el_four", {{0, 0}, {1, 0}, {0, 1}}, 4}),
    [](const testing::TestParamInfo<TShape>& AInfo) { return std::string(AInfo.param.Name); });

// The first particle on a point seed: the four edge cells alike, the four corner cells alike,
// and edge against corner in the proportion of the harmonic measure.
TEST(UnboundedTest, FirstParticleOnAPointSeed)
{
    TDLAFractal Fractal;
    Prepare(Fractal, {{0, 0}});
    const TCells Stops = StopSet({{0, 0}});
    const TLaw Exact = HarmonicMeasureFromInfinity(Stops);
    constexpr std::int64_t Walkers = 400000;
    const std::vector<std::uint64_t> Counts = Release(Fractal, Stops, Walkers, 77);
    double Edges = 0;
    double Corners = 0;
    double ExactEdges = 0;
    std::vector<std::uint64_t> Edge;
    std::vector<std::uint64_t> Corner;
    for (std::size_t I = 0; I < Stops.size(); ++I) {
        const int Kind = std::abs(Stops[I].X) + std::abs(Stops[I].Y);
        if (Kind == 1) {
            Edge.push_back(Counts[I]);
            Edges += static_cast<double>(Counts[I]);
            ExactEdges += static_cast<double>(Exact[I]);
        } else if (Kind == 2) {
            Corner.push_back(Counts[I]);
            Corners += static_cast<double>(Counts[I]);
        } else {
            EXPECT_EQ(Counts[I], 0u) << "the seed's own cell cannot be reached first";
        }
    }
    ASSERT_EQ(Edge.size(), 4u);
    ASSERT_EQ(Corner.size(), 4u);
    // Each group is uniform within binomial noise (5 standard deviations).
    for (const std::vector<std::uint64_t>* Group : {&Edge, &Corner}) {
        const double Total = static_cast<double>((*Group)[0] + (*Group)[1] + (*Group)[2] + (*Group)[3]);
        for (const std::uint64_t Count : *Group)
            EXPECT_NEAR(static_cast<double>(Count), Total / 4, 5 * std::sqrt(Total * 3 / 16));
    }
    // Edges against corners: the exact share is 0.309; its standard deviation here is 0.0007.
    EXPECT_NEAR(Edges / (Edges + Corners), ExactEdges, 5 * std::sqrt(ExactEdges * (1 - ExactEdges) / Walkers));
}

// With the four-neighbour rule the first particle on a point seed lands on the four edge cells
// alone, each a quarter of the time.
TEST(UnboundedTest, FirstParticleOnAPointSeedWithFourNeighbours)
{
    TDLAFractal Fractal;
    Prepare(Fractal, {{0, 0}}, 96, 4);
    const TCells Stops = StopSet({{0, 0}}, 8); // corners too: walkers must never stop there
    constexpr std::int64_t Walkers = 100000;
    const std::vector<std::uint64_t> Counts = Release(Fractal, Stops, Walkers, 78);
    std::vector<double> Edges;
    for (std::size_t I = 0; I < Stops.size(); ++I) {
        if (std::abs(Stops[I].X) + std::abs(Stops[I].Y) == 1) {
            Edges.push_back(static_cast<double>(Counts[I]));
        } else {
            EXPECT_EQ(Counts[I], 0u) << "stuck at " << Stops[I].X << "," << Stops[I].Y;
        }
    }
    ASSERT_EQ(Edges.size(), 4u);
    const double Quarter = static_cast<double>(Walkers) / 4;
    for (const double Count : Edges)
        EXPECT_NEAR(Count, Quarter, 5 * std::sqrt(Quarter * 3 / 4));
}

// Growth with one and two workers: nothing is dropped, particles stick on the grid only, and
// the stop box keeps up with the aggregate as it grows.
TEST(UnboundedTest, GrowthDropsNoWalker)
{
    for (const std::int32_t Threads : {1, 2}) {
        TDLAFractal Fractal;
        Fractal.SetSize(120, 90);
        Fractal.Clear();
        Fractal.DrawPointInCentre();
        Fractal.SetMode(smUnbounded);
        Fractal.SetThreadCount(Threads);
        SetRandSeed(9);
        // Enough particles that the aggregate reaches well past the edge: with two workers the
        // run is not reproducible, and 900 sometimes left no walker meeting it from outside.
        Fractal.SetGrowthLimits(1 + 1500, 0.0);
        Fractal.Start();
        EXPECT_TRUE(Fractal.WaitForLimit(std::chrono::minutes(2)));
        Fractal.Stop();
        EXPECT_EQ(Fractal.DroppedCount(), 0) << Threads;
        EXPECT_GE(Fractal.ParticleCount(), 1501) << Threads;
        // The aggregate reaches the grid's edge, where walkers from outside may step onto it:
        // they stick out there and count as no particle, so every particle counted is a pixel
        // (two workers may rarely stick on one pixel at once).
        EXPECT_GT(Fractal.OutsideCount(), 0) << Threads;
        EXPECT_GE(Fractal.CountParticles(), Fractal.ParticleCount() - (Threads - 1) * 3) << Threads;
    }
}

// A cell marked Stick keeps the Far hint of the empty space it was part of until a walker takes
// it off: even the first walker to reach it stops there. No walker with stickiness 1 ever steps
// past the cells around the aggregate onto one of its pixels, by unit steps or by jumps.
TEST(UnboundedTest, EveryWalkerStopsOnTheFirstStickCellItMeets)
{
    for (const TWalkMethod Walk : {wmSteps, wmJumps}) {
        TDLAFractal Fractal;
        TCells Blob;
        for (std::int32_t Y = -2; Y <= 2; ++Y)
            for (std::int32_t X = -6; X <= 6; ++X)
                Blob.push_back({X, Y});
        Prepare(Fractal, Blob, 512);
        Fractal.SetWalkMethod(Walk);
        TWalkMap Map(Fractal);
        TWalker Walker(Fractal, Map, 23);
        for (int I = 0; I < 3000; ++I) {
            Walker.Launch();
            ASSERT_TRUE(Walker.Walk());
            ASSERT_EQ(Fractal.Pixels(Walker.P.X, Walker.P.Y), White)
                << static_cast<int>(Walk) << ": walker " << I << " stopped inside the aggregate at " << Walker.P.X
                << "," << Walker.P.Y;
        }
    }
}

// Far from every edge no walker meets the aggregate from outside: a walker that declines to
// stick (stickiness below 1) may step onto an occupied pixel and stick there, and with unit steps
// or several workers one may step onto a particle that another just made. Such a walker sticks on
// the grid, as in every mode, and is no sign of an aggregate at the edge.
TEST(UnboundedTest, NoWalkerOutsideWhileTheAggregateIsFarFromTheEdge)
{
    struct TCase {
        TWalkMethod Walk;
        double Stickiness;
        std::int32_t Threads;
    };
    for (const TCase& Case : {TCase{wmSteps, 1.0, 1}, TCase{wmSteps, 1.0, 2}, TCase{wmJumps, 0.3, 1},
             TCase{wmJumps, 0.3, 2}, TCase{wmSteps, 0.3, 2}}) {
        TDLAFractal Fractal;
        Fractal.SetSize(512, 512);
        Fractal.Clear();
        Fractal.DrawPointInCentre();
        Fractal.SetMode(smUnbounded);
        Fractal.SetWalkMethod(Case.Walk);
        Fractal.SetStickiness(Case.Stickiness);
        Fractal.SetThreadCount(Case.Threads);
        SetRandSeed(17);
        Fractal.SetGrowthLimits(1 + 1500, 0.0);
        Fractal.Start();
        EXPECT_TRUE(Fractal.WaitForLimit(std::chrono::minutes(2)));
        Fractal.Stop();
        const std::string Name = std::to_string(static_cast<int>(Case.Walk)) + ", " + std::to_string(Case.Stickiness)
            + ", " + std::to_string(Case.Threads);
        ASSERT_LT(Fractal.ComputeRadius(), 200.0) << Name;
        EXPECT_EQ(Fractal.OutsideCount(), 0) << Name;
        EXPECT_GE(Fractal.ParticleCount(), 1501) << Name;
    }
}

// The stop box while the aggregate grows: every walker stops inside the box as it stood before
// the particle stuck, and after each particle the box is the occupied pixels' bounding box grown
// by one cell each way, for either sticking rule.
TEST(UnboundedTest, StopBoxFollowsTheAggregate)
{
    for (const int Neighbours : {8, 4}) {
        TDLAFractal Fractal;
        Prepare(Fractal, {{0, 0}, {5, 2}}, 128, Neighbours);
        TWalkMap Map(Fractal);
        TWalker Walker(Fractal, Map, 5);
        const auto Bounds = [&] {
            TFarField::TBox Box{Fractal.Width(), Fractal.Height(), -1, -1};
            for (std::int32_t Y = 0; Y < Fractal.Height(); ++Y)
                for (std::int32_t X = 0; X < Fractal.Width(); ++X)
                    if (Fractal.Pixels(X, Y) != White)
                        Box = {std::min<std::int64_t>(Box.Left, X - 1), std::min<std::int64_t>(Box.Bottom, Y - 1),
                            std::max<std::int64_t>(Box.Right, X + 1), std::max<std::int64_t>(Box.Top, Y + 1)};
            return Box;
        };
        const auto Same = [](const TFarField::TBox& A, const TFarField::TBox& B) {
            return A.Left == B.Left && A.Bottom == B.Bottom && A.Right == B.Right && A.Top == B.Top;
        };
        ASSERT_TRUE(Same(Map.StopBox(), Bounds())) << Neighbours;
        for (int Particle = 0; Particle < 400; ++Particle) {
            Walker.Launch();
            ASSERT_TRUE(Walker.Walk()) << Neighbours;
            const TFarField::TBox Box = Map.StopBox();
            ASSERT_TRUE(
                Walker.P.X >= Box.Left && Walker.P.X <= Box.Right && Walker.P.Y >= Box.Bottom && Walker.P.Y <= Box.Top)
                << "stopped at " << Walker.P.X << "," << Walker.P.Y << " outside the stop box";
            Walker.Stick();
            ASSERT_TRUE(Same(Map.StopBox(), Bounds())) << Neighbours << ", particle " << Particle;
        }
        EXPECT_GT(Walker.ReturnCount(), 0u) << Neighbours;
    }
}

// A wide canvas costs memory only near its aggregate: the map of a point seed takes a few pages
// (its edges, its middle) of the many it spans, and a few thousand particles add few more.
TEST(UnboundedTest, MapTakesMemoryOnlyNearTheAggregate)
{
    TDLAFractal Fractal;
    Prepare(Fractal, {{0, 0}}, 8192);
    TWalkMap Map(Fractal);
    const auto Spanned = static_cast<std::size_t>(Map.Width() * Map.Height() / 2); // two cells a byte
    const std::size_t Before = Map.ResidentBytes();
    EXPECT_LT(Before, Spanned / 16);
    TWalker Walker(Fractal, Map, 9);
    for (int Particle = 0; Particle < 3000; ++Particle) {
        Walker.Launch();
        ASSERT_TRUE(Walker.Walk());
        Walker.Stick();
    }
    EXPECT_LT(Map.ResidentBytes(), Before + Spanned / 32);
}

// A map made from a grid holds what its pixels' marks, made one by one on an empty map, hold: the
// same bytes of cells (Stick and the Far hints), the same stop box, and levels that certify the
// same square at every cell, on the map and beyond its edge, under every cap. Pixels are strewn
// at random and on the grid's edges and corners, over several bands, on grids of odd sides.
struct TMadeMap {
    const char* Name;
    std::int32_t Width;
    std::int32_t Height;
    int Neighbours;
    TWalkMethod Walk;
    bool Packed;
};

class MapFromGridTest : public testing::TestWithParam<TMadeMap> {};

TEST_P(MapFromGridTest, IsTheMapItsParticlesMake)
{
    const TMadeMap& Case = GetParam();
    TDLAFractal Fractal;
    Fractal.SetSize(Case.Width, Case.Height);
    Fractal.Clear();
    Fractal.SetMode(smUnbounded);
    Fractal.SetNeighbours(Case.Neighbours);
    Fractal.SetWalkMethod(Case.Walk);
    TRandom Random(Case.Width);
    std::vector<TPoint> Pixels{{0, 0}, {Case.Width - 1, 0}, {0, Case.Height - 1}, {Case.Width - 1, Case.Height - 1},
        {Case.Width / 2, 0}, {0, Case.Height / 2}};
    for (int I = 0; I < 300; ++I) // a clump, which fills blocks of every level
        Pixels.push_back({Case.Width / 3 + static_cast<std::int32_t>(Random.Below(40)),
            Case.Height / 3 + static_cast<std::int32_t>(Random.Below(std::min(40, Case.Height / 2)))});
    for (int I = 0; I < 60; ++I)
        Pixels.push_back({static_cast<std::int32_t>(Random.Below(static_cast<std::uint64_t>(Case.Width))),
            static_cast<std::int32_t>(Random.Below(static_cast<std::uint64_t>(Case.Height)))});
    for (std::int32_t X = 5; X < Case.Width; X += 61) // a pixel in every stretch of 64 columns
        Pixels.push_back({X, X % Case.Height});
    const TWalkMap Empty(Fractal);
    TWalkMap OneByOne(Fractal);
    for (const TPoint& Pixel : Pixels) {
        Fractal.SetPixels(Pixel.X, Pixel.Y, 0);
        OneByOne.MarkNeighbours(Pixel.X, Pixel.Y);
    }
    if (Case.Packed)
        Fractal.Pack();
    const TWalkMap Made(Fractal);

    const TFarField::TBox Box = Made.StopBox();
    const TFarField::TBox Expected = OneByOne.StopBox();
    EXPECT_EQ(std::vector<std::int64_t>({Box.Left, Box.Bottom, Box.Right, Box.Top}),
        std::vector<std::int64_t>({Expected.Left, Expected.Bottom, Expected.Right, Expected.Top}));
    const std::int64_t Bands = (Made.Width() + TWalkMap::BandCells - 1) / TWalkMap::BandCells;
    const auto Bytes = static_cast<std::size_t>((Bands * TWalkMap::BandStride * Made.Height() + 3) / 4);
    EXPECT_TRUE(std::equal(Made.Cells(), Made.Cells() + Bytes, OneByOne.Cells()));
    EXPECT_FALSE(std::equal(Made.Cells(), Made.Cells() + Bytes, Empty.Cells()));
    std::int64_t Differences = 0;
    for (std::int64_t MY = -20; MY < Made.Height() + 20; ++MY)
        for (std::int64_t MX = -20; MX < Made.Width() + 20; ++MX)
            for (int Cap = JumpLevelMin; Cap <= ExitTables::MaxLevel; ++Cap)
                Differences += Made.FreeLevel(MX, MY, JumpLevelMin, Cap) != OneByOne.FreeLevel(MX, MY, Cap, Cap);
    EXPECT_EQ(Differences, 0);
}

INSTANTIATE_TEST_SUITE_P(Grids, MapFromGridTest,
    testing::Values(TMadeMap{"jumps", 301, 517, 8, wmJumps, true},
        TMadeMap{"jumps_unpacked", 263, 131, 8, wmJumps, false},
        TMadeMap{"jumps_four_neighbours", 390, 97, 4, wmJumps, true},
        TMadeMap{"jumps_wide", 1100, 53, 8, wmJumps, true}, TMadeMap{"steps", 301, 77, 8, wmSteps, true}),
    [](const testing::TestParamInfo<TMadeMap>& AInfo) { return std::string(AInfo.param.Name); });

// A pixel far out widens the stop box at once: two runs in a row on the same grid each grow
// their particles without dropping a walker.
TEST(UnboundedTest, GrowsAroundAFarPixelRunAfterRun)
{
    TDLAFractal Fractal;
    Fractal.SetSize(1200, 1200);
    Fractal.Clear();
    Fractal.DrawPointInCentre();
    Fractal.SetPixels(Fractal.Width() / 2 + 560, Fractal.Height() / 2 + 560, 0);
    Fractal.SetMode(smUnbounded);
    for (int Run = 0; Run < 2; ++Run) {
        const std::int64_t Before = Fractal.CountParticles();
        Fractal.SetGrowthLimits(Before + 20, 0.0);
        Fractal.Start();
        EXPECT_TRUE(Fractal.WaitForLimit(std::chrono::minutes(2)));
        EXPECT_NO_THROW(Fractal.Stop());
        EXPECT_GE(Fractal.CountParticles(), Before + 20) << Run;
        EXPECT_EQ(Fractal.DroppedCount(), 0) << Run;
    }
}

TEST(UnboundedTest, CompensatorIsRefused)
{
    TDLAFractal Fractal;
    Prepare(Fractal, {{0, 0}});
    Fractal.SetCircularCompensator(true);
    EXPECT_THROW(Fractal.Start(), Exception);
    EXPECT_FALSE(Fractal.Running());
}

} // namespace
