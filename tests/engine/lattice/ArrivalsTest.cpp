// The options for batch use: the record of arrivals, stickiness, and the test for a run that
// can never grow.
#include "frostmoss/Arrivals.h"
#include "frostmoss/Frostmoss.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

void Prepare(TDLAFractal& AFractal, std::int32_t ASide, TSimulationMode AMode, std::int32_t AThreads)
{
    AFractal.SetSize(ASide, ASide);
    AFractal.Clear();
    AFractal.DrawPointInCentre();
    AFractal.SetMode(AMode);
    AFractal.SetThreadCount(AThreads);
    AFractal.CountParticles();
}

void GrowTo(TDLAFractal& AFractal, std::int64_t AParticles)
{
    AFractal.SetGrowthLimits(AParticles, 0.0);
    AFractal.Start();
    ASSERT_TRUE(AFractal.WaitForLimit(120s));
    AFractal.Stop();
}

std::vector<TPoint> Positions(const TArrivals& AArrivals)
{
    std::vector<TPoint> Points;
    for (std::int64_t I = 0; I < AArrivals.Count(); ++I)
        Points.push_back(AArrivals.At(I));
    return Points;
}

bool TouchesOccupied(const TBitmap& AGrid, TPoint APoint)
{
    for (std::int32_t Y = APoint.Y - 1; Y <= APoint.Y + 1; ++Y)
        for (std::int32_t X = APoint.X - 1; X <= APoint.X + 1; ++X)
            if (AGrid.IsValid(X, Y) && AGrid.Pixels(X, Y) != -1)
                return true;
    return false;
}

TEST(Arrivals, OffUnlessAskedFor)
{
    TDLAFractal Fractal;
    EXPECT_EQ(Fractal.Arrivals(), nullptr);
    Fractal.SetRecordArrivals(true);
    ASSERT_NE(Fractal.Arrivals(), nullptr);
    EXPECT_EQ(Fractal.Arrivals()->Count(), 0);
    Fractal.SetRecordArrivals(false);
    EXPECT_EQ(Fractal.Arrivals(), nullptr);
}

// One worker: replaying the positions in their order onto the seed rebuilds the aggregate, and
// every particle touched the seed or an earlier one when it stuck, so the order is the growth's.
// Several thousand particles fill more than the first chunk of the store.
TEST(Arrivals, OneWorkerKeepsTheGrowthOrder)
{
    SetRandSeed(99);
    TDLAFractal Fractal;
    Prepare(Fractal, 160, smCircularFast, 1);
    Fractal.SetRecordArrivals(true);
    GrowTo(Fractal, 1 + 6000);
    const TArrivals& Arrivals = *Fractal.Arrivals();
    ASSERT_TRUE(Arrivals.Complete());
    ASSERT_EQ(Arrivals.Count(), 6000);

    TDLAFractal Replay;
    Prepare(Replay, 160, smCircularFast, 1);
    for (const TPoint P : Positions(Arrivals)) {
        ASSERT_TRUE(TouchesOccupied(Replay, P)) << P.X << "," << P.Y;
        Replay.SetPixels(P.X, P.Y, 0);
    }
    for (std::int32_t Y = 0; Y < 160; ++Y)
        for (std::int32_t X = 0; X < 160; ++X)
            ASSERT_EQ(Replay.Pixels(X, Y), Fractal.Pixels(X, Y)) << X << "," << Y;
}

// Several workers and several runs, with a recount between them that leaves the particle count
// below what the runs counted (uniform walkers land on the aggregate): every particle counted has
// its place, earlier runs are kept as they were, and the places cover the new pixels exactly.
TEST(Arrivals, EveryCountedParticleOfEveryRunHasItsPlace)
{
    TDLAFractal Fractal;
    Prepare(Fractal, 40, smUniform, 3);
    Fractal.SetRecordArrivals(true);
    GrowTo(Fractal, 1 + 2500);
    const std::int64_t FirstRun = Fractal.ParticleCount() - 1;
    const std::vector<TPoint> Before = Positions(*Fractal.Arrivals());
    ASSERT_EQ(static_cast<std::int64_t>(Before.size()), FirstRun);

    const std::int64_t Recounted = Fractal.CountParticles();
    ASSERT_LT(Recounted, FirstRun + 1);
    GrowTo(Fractal, Recounted + 6000);
    const std::int64_t SecondRun = Fractal.ParticleCount() - Recounted;
    const std::vector<TPoint> After = Positions(*Fractal.Arrivals());
    ASSERT_EQ(static_cast<std::int64_t>(After.size()), FirstRun + SecondRun);
    EXPECT_EQ(std::vector<TPoint>(After.begin(), After.begin() + FirstRun), Before);

    std::set<std::pair<std::int32_t, std::int32_t>> Recorded;
    for (const TPoint P : After) {
        ASSERT_TRUE(Fractal.IsValid(P.X, P.Y));
        ASSERT_EQ(Fractal.Pixels(P.X, P.Y), 0);
        Recorded.insert({P.X, P.Y});
    }
    std::set<std::pair<std::int32_t, std::int32_t>> Occupied;
    for (std::int32_t Y = 0; Y < 40; ++Y)
        for (std::int32_t X = 0; X < 40; ++X)
            if (Fractal.Pixels(X, Y) != -1 && !(X == 20 && Y == 20))
                Occupied.insert({X, Y});
    Recorded.erase({20, 20}); // a uniform walker may land on the seed
    EXPECT_EQ(Recorded, Occupied);
}

// Kept for the pixels alone, on a grid that uniform walkers of several workers keep landing on,
// over several runs with a recount between them: the record keeps each pixel a particle turned
// black, once, and earlier runs as they were; the particles that landed on occupied pixels are
// counted but not kept, so that the record stays as large as the aggregate however long a run
// goes on.
TEST(Arrivals, NewPixelsOnlyKeepsEachPixelTurnedBlackOnce)
{
    TDLAFractal Fractal;
    Prepare(Fractal, 40, smUniform, 3);
    Fractal.SetRecordArrivals(true, true);
    ASSERT_TRUE(Fractal.Arrivals()->NewPixelsOnly());
    GrowTo(Fractal, 1 + 2500);
    const std::vector<TPoint> Before = Positions(*Fractal.Arrivals());
    EXPECT_LT(static_cast<std::int64_t>(Before.size()), Fractal.ParticleCount() - 1);

    const std::int64_t Recounted = Fractal.CountParticles();
    GrowTo(Fractal, Recounted + 6000);
    const std::vector<TPoint> After = Positions(*Fractal.Arrivals());
    ASSERT_GE(After.size(), Before.size());
    EXPECT_EQ(std::vector<TPoint>(After.begin(), After.begin() + static_cast<std::ptrdiff_t>(Before.size())), Before);

    std::set<std::pair<std::int32_t, std::int32_t>> Recorded;
    for (const TPoint P : After) {
        ASSERT_TRUE(Fractal.IsValid(P.X, P.Y));
        ASSERT_EQ(Fractal.Pixels(P.X, P.Y), 0);
        EXPECT_TRUE(Recorded.insert({P.X, P.Y}).second) << "kept twice: " << P.X << "," << P.Y;
    }
    std::set<std::pair<std::int32_t, std::int32_t>> Occupied;
    for (std::int32_t Y = 0; Y < 40; ++Y)
        for (std::int32_t X = 0; X < 40; ++X)
            if (Fractal.Pixels(X, Y) != -1 && !(X == 20 && Y == 20))
                Occupied.insert({X, Y});
    EXPECT_EQ(Recorded, Occupied);
    EXPECT_LT(static_cast<std::int64_t>(After.size()) * 2, Fractal.ParticleCount() - Recounted);

    // Switched to the other kind, the record starts afresh.
    Fractal.SetRecordArrivals(true);
    EXPECT_FALSE(Fractal.Arrivals()->NewPixelsOnly());
    EXPECT_EQ(Fractal.Arrivals()->Count(), 0);
}

TEST(Stickiness, AcceptsOnlyAChance)
{
    TDLAFractal Fractal;
    EXPECT_EQ(Fractal.Stickiness(), 1.0);
    for (const double Bad : {0.0, -0.5, 1.0000001, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_THROW(Fractal.SetStickiness(Bad), ERangeError) << Bad;
    Fractal.SetStickiness(0.25);
    EXPECT_EQ(Fractal.Stickiness(), 0.25);
}

TEST(Neighbours, AcceptsFourOrEight)
{
    TDLAFractal Fractal;
    EXPECT_EQ(Fractal.Neighbours(), 8);
    for (const int Bad : {0, 1, 3, 5, 6, 9, -4})
        EXPECT_THROW(Fractal.SetNeighbours(Bad), ERangeError) << Bad;
    Fractal.SetNeighbours(4);
    EXPECT_EQ(Fractal.Neighbours(), 4);
}

// Less sticky walkers get deeper into the aggregate before they stick: the same number of
// particles fills a smaller disc.
TEST(Stickiness, LowStickinessGrowsADenserAggregate)
{
    double Radius[2];
    const double Chances[2] = {1.0, 0.05};
    for (int I = 0; I < 2; ++I) {
        SetRandSeed(5);
        TDLAFractal Fractal;
        Prepare(Fractal, 200, smCircularFast, 1);
        Fractal.SetStickiness(Chances[I]);
        GrowTo(Fractal, 1 + 1500);
        Radius[I] = Fractal.Radius();
    }
    // 64 to 72 pixels at full stickiness over several seeds, 37 to 52 at 0.05.
    EXPECT_LT(Radius[1], 0.85 * Radius[0]);
}

struct TReachCase {
    const char* Name;
    std::int32_t Side;
    TSimulationMode Mode;
    bool Compensator;
    void (*Seed)(TDLAFractal&);
    bool CanGrow;
};

void PrintTo(const TReachCase& ACase, std::ostream* AStream)
{
    *AStream << ACase.Name;
}

class Reach : public testing::TestWithParam<TReachCase> {};

TEST_P(Reach, CanGrowTellsWhetherAWalkerCanEverStick)
{
    TDLAFractal Fractal;
    Fractal.SetSize(GetParam().Side, GetParam().Side);
    Fractal.Clear();
    GetParam().Seed(Fractal);
    Fractal.SetMode(GetParam().Mode);
    Fractal.SetCircularCompensator(GetParam().Compensator);
    Fractal.Start();
    EXPECT_EQ(Fractal.CanGrow(), GetParam().CanGrow);
    Fractal.Stop();
}

INSTANTIATE_TEST_SUITE_P(Table, Reach,
    testing::Values(
        TReachCase{"PointSeed", 64, smCircularTrue, false, [](TDLAFractal& F) { F.DrawPointInCentre(); }, true},
        TReachCase{"CircleBeyondTheCircularTrueRange", 512, smCircularTrue, false,
            [](TDLAFractal& F) { F.DrawCircle(300); }, false},
        TReachCase{
            "CircleJustWithinTheRange", 128, smCircularTrue, false, [](TDLAFractal& F) { F.DrawCircle(69); }, true},
        TReachCase{"CircleOutsideTheCompensator", 64, smUniform, true, [](TDLAFractal& F) { F.DrawCircle(40); }, false},
        TReachCase{"CircleWithoutTheCompensator", 64, smUniform, false, [](TDLAFractal& F) { F.DrawCircle(40); }, true},
        TReachCase{"WhiteGrid", 32, smBoundary, false, [](TDLAFractal&) {}, false}));

} // namespace
