// Runs of the simulation: workers, stopping, counts, reproducibility, limits and failures.
// The grids are small, so that the suite stays quick under ThreadSanitizer.
#include "base/Random.h"
#include "frostmoss/Frostmoss.h"
#include "lattice/Walker.h"
#include "WorkerFaults.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A generous bound for a limit to be reached, also under sanitizers on a busy machine.
constexpr auto LimitTimeout = 120s;

void PreparePointSeed(TDLAFractal& AFractal, std::int32_t ASide, TSimulationMode AMode, std::int32_t AThreads)
{
    AFractal.SetSize(ASide, ASide);
    AFractal.Clear();
    AFractal.DrawPointInCentre();
    AFractal.SetMode(AMode);
    AFractal.SetThreadCount(AThreads);
}

std::vector<TBitmap::TPixel> Snapshot(const TDLAFractal& AFractal)
{
    std::vector<TBitmap::TPixel> Pixels;
    for (std::int32_t Y = 0; Y < AFractal.Height(); ++Y)
        for (std::int32_t X = 0; X < AFractal.Width(); ++X)
            Pixels.push_back(AFractal.Pixels(X, Y));
    return Pixels;
}

// Grows until the run has AParticles particles, then stops.
void GrowTo(TDLAFractal& AFractal, std::int64_t AParticles)
{
    AFractal.SetGrowthLimits(AParticles, 0.0);
    AFractal.Start();
    EXPECT_TRUE(AFractal.Running());
    EXPECT_TRUE(AFractal.WaitForLimit(LimitTimeout));
    AFractal.Stop();
    EXPECT_FALSE(AFractal.Running());
}

// After Stop every particle is fully recorded: the radius is the farthest pixel's, and the count
// holds every new pixel (two walkers that stick on one cell at once count twice, so it may hold
// more, and a walker launched onto the aggregate counts without a new pixel).
class SimulationModeTest : public testing::TestWithParam<std::tuple<TSimulationMode, int>> {};

TEST_P(SimulationModeTest, StopLeavesEveryParticleRecorded)
{
    const auto [Mode, Threads] = GetParam();
    TDLAFractal Fractal;
    PreparePointSeed(Fractal, 96, Mode, Threads);
    Fractal.SetCircularCompensator(Mode == smCircularFast);
    Fractal.CountParticles();
    for (const std::int64_t Target : {150, 300}) {
        GrowTo(Fractal, Target);
        const std::int64_t Counted = Fractal.ParticleCount();
        const double Radius = Fractal.Radius();
        EXPECT_GE(Counted, Target);
        EXPECT_LE(Counted, Target + Threads - 1);
        EXPECT_EQ(Radius, Fractal.ComputeRadius());
        const std::int64_t Pixels = Fractal.CountParticles();
        EXPECT_GE(Counted, Pixels);
        if (Threads == 1 && (Mode == smCircularTrue || Mode == smBoundary)) {
            EXPECT_EQ(Counted, Pixels);
        }
        // CountParticles set the count to the pixels; the next run goes on from there.
    }
}

std::string ModeTestName(const testing::TestParamInfo<SimulationModeTest::ParamType>& AInfo)
{
    static const char* const Modes[] = {"CircularTrue", "CircularFast", "Uniform", "Boundary", "Unbounded"};
    return std::string(Modes[static_cast<int>(std::get<0>(AInfo.param))]) + "_"
        + std::to_string(std::get<1>(AInfo.param)) + "Workers";
}

INSTANTIATE_TEST_SUITE_P(Modes, SimulationModeTest,
    testing::Combine(
        testing::Values(smCircularTrue, smCircularFast, smUniform, smBoundary, smUnbounded), testing::Values(1, 2, 3)),
    ModeTestName);

// With the four-neighbour rule the aggregate is connected by edges: every pixel that grew shares
// an edge with an older one, in every mode, with one worker and with two.
TEST(SimulationTest, FourNeighboursGrowAnEdgeConnectedAggregate)
{
    for (const TSimulationMode Mode : {smCircularTrue, smCircularFast, smUniform, smBoundary, smUnbounded})
        for (const std::int32_t Threads : {1, 2}) {
            TDLAFractal Fractal;
            PreparePointSeed(Fractal, 64, Mode, Threads);
            Fractal.SetNeighbours(4);
            GrowTo(Fractal, 250);
            const auto Occupied = [&](std::int32_t X, std::int32_t Y) {
                return Fractal.IsValid(X, Y) && Fractal.Pixels(X, Y) != -1;
            };
            std::int64_t Lonely = 0;
            for (std::int32_t Y = 0; Y < Fractal.Height(); ++Y)
                for (std::int32_t X = 0; X < Fractal.Width(); ++X)
                    if (Occupied(X, Y) && !Occupied(X - 1, Y) && !Occupied(X + 1, Y) && !Occupied(X, Y - 1)
                        && !Occupied(X, Y + 1))
                        ++Lonely;
            EXPECT_EQ(Lonely, 0) << "mode " << static_cast<int>(Mode) << ", " << Threads << " workers";
            EXPECT_GT(Fractal.CountParticles(), 200) << "mode " << static_cast<int>(Mode);
        }
}

TEST(SimulationTest, OneWorkerRunIsReproducible)
{
    std::vector<TBitmap::TPixel> First;
    for (int Run = 0; Run < 2; ++Run) {
        SetRandSeed(424242);
        TDLAFractal Fractal;
        PreparePointSeed(Fractal, 64, smCircularTrue, 1);
        GrowTo(Fractal, 250);
        EXPECT_EQ(Fractal.ParticleCount(), 250);
        if (Run == 0)
            First = Snapshot(Fractal);
        else
            EXPECT_EQ(Snapshot(Fractal), First);
    }
}

// A run stopped between walkers and given its state back, on the same fractal or on a copy of its
// grid and count (as a checkpoint restores it), goes on as if it had never stopped; Start's own
// seed then counts for nothing.
TEST(SimulationTest, RunStateGoesOnAsIfTheRunNeverStopped)
{
    for (const TSimulationMode Mode : {smCircularTrue, smCircularFast, smUniform, smUnbounded}) {
        SCOPED_TRACE(static_cast<int>(Mode));
        TDLAFractal Whole;
        PreparePointSeed(Whole, 64, Mode, 1);
        Whole.SetGrowthLimits(300, 0.0);
        Whole.Start(5);
        ASSERT_TRUE(Whole.WaitForLimit(LimitTimeout));
        Whole.Stop();

        TDLAFractal Parts;
        PreparePointSeed(Parts, 64, Mode, 1);
        Parts.SetGrowthLimits(100, 0.0);
        Parts.Start(5);
        ASSERT_TRUE(Parts.WaitForLimit(LimitTimeout));
        Parts.Stop();
        Parts.SetRunState(Parts.RunState());
        Parts.SetGrowthLimits(180, 0.0);
        Parts.Start(99);
        ASSERT_TRUE(Parts.WaitForLimit(LimitTimeout));
        Parts.Stop();
        const TLatticeRunState State = Parts.RunState();
        ASSERT_EQ(State.Workers.size(), 1u);
        TDLAFractal Copy;
        PreparePointSeed(Copy, 64, Mode, 1);
        for (std::int32_t Y = 0; Y < 64; ++Y)
            for (std::int32_t X = 0; X < 64; ++X)
                Copy.SetPixels(X, Y, Parts.Pixels(X, Y));
        Copy.SetParticleCount(Parts.ParticleCount());
        Copy.SetRunState(State);
        Copy.SetGrowthLimits(300, 0.0);
        Copy.Start(123);
        ASSERT_TRUE(Copy.WaitForLimit(LimitTimeout));
        Copy.Stop();
        EXPECT_EQ(Copy.ParticleCount(), 300);
        EXPECT_EQ(Snapshot(Copy), Snapshot(Whole));
    }
    // A state of no generator, or of another number of workers, is none.
    TDLAFractal Fractal;
    PreparePointSeed(Fractal, 64, smUniform, 2);
    EXPECT_THROW(Fractal.SetRunState({1, false, false, {TRandom(1)}}), ERangeError);
    TRandom Blank;
    Blank.SetState({});
    EXPECT_THROW(Fractal.SetRunState({1, false, false, {TRandom(1), Blank}}), ERangeError);
}

TEST(SimulationTest, SuccessiveRunsDrawFreshSequences)
{
    SetRandSeed(7);
    TDLAFractal A;
    PreparePointSeed(A, 64, smCircularTrue, 1);
    GrowTo(A, 100);
    TDLAFractal B;
    PreparePointSeed(B, 64, smCircularTrue, 1);
    GrowTo(B, 100);
    EXPECT_NE(Snapshot(A), Snapshot(B));
}

TEST(SimulationTest, ParticleCountCarriesOverAndMeasuresAreRetaken)
{
    TDLAFractal Fractal;
    PreparePointSeed(Fractal, 64, smCircularTrue, 2);
    GrowTo(Fractal, 120);
    const std::int64_t Before = Fractal.ParticleCount();
    EXPECT_GT(Fractal.Radius(), 6.0);

    // A cleared grid: Start measures the radius afresh, nothing sticks, the count stays.
    Fractal.Clear();
    Fractal.SetGrowthLimits(0, 0.0);
    Fractal.Start();
    std::this_thread::sleep_for(20ms);
    Fractal.Stop();
    EXPECT_EQ(Fractal.Radius(), 6.0);
    EXPECT_EQ(Fractal.ParticleCount(), Before);
    EXPECT_EQ(Fractal.CountParticles(), 0);
}

// A walker launched onto an occupied pixel sticks at once: the count rises, no pixel changes
// from white, and a coloured pixel turns black.
TEST(SimulationTest, LaunchOntoTheAggregateSticksAtOnce)
{
    TDLAFractal Fractal;
    Fractal.SetSize(4, 4);
    for (std::int32_t Y = 0; Y < 4; ++Y)
        for (std::int32_t X = 0; X < 4; ++X)
            Fractal.SetPixels(X, Y, 0x0000FF);
    Fractal.SetMode(smUniform);
    Fractal.SetThreadCount(2);
    Fractal.CountParticles();
    GrowTo(Fractal, 16 + 200);
    EXPECT_GE(Fractal.ParticleCount(), 216);
    EXPECT_EQ(Fractal.CountParticles(), 16);
    // 200 launches on 16 pixels miss one of them with a chance of about 1 in 25000.
    for (std::int32_t Y = 0; Y < 4; ++Y)
        for (std::int32_t X = 0; X < 4; ++X)
            EXPECT_EQ(Fractal.Pixels(X, Y), 0) << X << "," << Y;
}

// Degenerate grids in every mode: walkers are released and dropped until Stop, nothing breaks.
TEST(SimulationTest, RunsOnDegenerateGrids)
{
    const std::pair<std::int32_t, std::int32_t> Sizes[] = {{0, 0}, {1, 1}, {6, 6}, {7, 5}, {1, 40}};
    for (const auto& [W, H] : Sizes)
        for (const TSimulationMode Mode : {smCircularTrue, smCircularFast, smUniform, smBoundary}) {
            TDLAFractal Fractal;
            Fractal.SetSize(W, H);
            Fractal.Clear();
            Fractal.SetMode(Mode);
            Fractal.SetThreadCount(2);
            Fractal.Start();
            std::this_thread::sleep_for(2ms);
            Fractal.Stop();
            EXPECT_EQ(Fractal.Radius(), 6.0);
            EXPECT_EQ(Fractal.CountParticles(), 0);
        }
}

TEST(SimulationTest, MoreWorkersThanSixtyFour)
{
    TDLAFractal Fractal;
    PreparePointSeed(Fractal, 48, smCircularTrue, 70);
    Fractal.Start();
    std::this_thread::sleep_for(10ms);
    Fractal.Stop();
    EXPECT_FALSE(Fractal.Running());
    EXPECT_EQ(Fractal.Radius(), Fractal.ComputeRadius());
}

TEST(SimulationTest, ThreadCountBelowOneIsRefused)
{
    TDLAFractal Fractal;
    PreparePointSeed(Fractal, 16, smUniform, 0);
    try {
        Fractal.Start();
        FAIL() << "no error";
    } catch (const ERangeError& E) {
        EXPECT_STREQ(E.what(), "Range check error");
    }
    EXPECT_FALSE(Fractal.Running());
}

TEST(GrowthLimitTest, RadiusLimitStopsTheRun)
{
    TDLAFractal Fractal;
    PreparePointSeed(Fractal, 80, smCircularTrue, 2);
    Fractal.SetGrowthLimits(0, 15.0);
    Fractal.Start();
    EXPECT_TRUE(Fractal.WaitForLimit(LimitTimeout));
    Fractal.Stop();
    EXPECT_GE(Fractal.Radius(), 15.0);
    EXPECT_EQ(Fractal.Radius(), Fractal.ComputeRadius());
}

TEST(GrowthLimitTest, WithoutLimitsTheWaitTimesOut)
{
    TDLAFractal Fractal;
    PreparePointSeed(Fractal, 32, smCircularTrue, 1);
    Fractal.Start();
    EXPECT_FALSE(Fractal.WaitForLimit(20ms));
    EXPECT_TRUE(Fractal.Running());
    Fractal.Stop();
}

// The worker faults are process-wide: each test puts them back.
class WorkerFaultTest : public testing::Test {
protected:
    void TearDown() override { WorkerFaults = {}; }
};

TEST_F(WorkerFaultTest, WorkerThatCannotStartLeavesTheFractalIdle)
{
    TDLAFractal Fractal;
    PreparePointSeed(Fractal, 32, smCircularTrue, 4);
    WorkerFaults.CreateFailsAt = 2;
    try {
        Fractal.Start();
        FAIL() << "no error";
    } catch (const EOSError& E) {
        EXPECT_EQ(E.ErrorCode(), EAGAIN);
        EXPECT_STREQ(E.what(), "Resource temporarily unavailable");
    }
    EXPECT_FALSE(Fractal.Running());
    // The two workers that started have ended: a new run starts and stops as usual.
    WorkerFaults = {};
    GrowTo(Fractal, 50);
}

TEST_F(WorkerFaultTest, FailedWaitKeepsTheRunStoppingUntilAWaitSucceeds)
{
    TDLAFractal Fractal;
    PreparePointSeed(Fractal, 32, smCircularTrue, 3);
    Fractal.Start();
    WorkerFaults.WaitFailsAt = 1;
    try {
        Fractal.Stop();
        FAIL() << "no error";
    } catch (const EOSError& E) {
        EXPECT_EQ(E.ErrorCode(), EDEADLK);
        EXPECT_STREQ(E.what(), "Resource deadlock avoided");
    }
    EXPECT_TRUE(Fractal.Running());
    Fractal.Stop();
    EXPECT_FALSE(Fractal.Running());
    EXPECT_EQ(Fractal.Radius(), Fractal.ComputeRadius());
}

} // namespace
