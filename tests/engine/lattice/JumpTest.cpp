// Jumps against steps: on a frozen aggregate, walkers that jump across free squares must stick
// where walkers that only step stick, and be dropped as often, in every mode.
#include "base/Random.h"
#include "frostmoss/Frostmoss.h"
#include "lattice/Walker.h"
#include "Sha256.h"
#include "Statistics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <utility>

namespace {

using TOutcome = std::pair<std::int32_t, std::int32_t>; // where a walker stuck; (-1, -1) when dropped
constexpr TOutcome Dropped{-1, -1};

struct TScene {
    const char* Name;
    std::int32_t Width;
    std::int32_t Height;
    TSimulationMode Mode;
    bool Compensator;
    // Draws the frozen aggregate.
    void (*Draw)(TDLAFractal&);
    int Neighbours = 8; // the sticking rule
};

// A seed in the centre, a bar along the bottom edge and a few scattered pixels: the aggregate
// touches the grid's edge and, in the circular modes, reaches across the drop ring.
void DrawScatter(TDLAFractal& AFractal)
{
    AFractal.DrawPointInCentre();
    AFractal.DrawLineAtBottom();
    TRandom Random(77);
    for (int I = 0; I < 6; ++I)
        AFractal.SetPixels(static_cast<std::int32_t>(Random.Below(static_cast<std::uint32_t>(AFractal.Width()))),
            static_cast<std::int32_t>(Random.Below(static_cast<std::uint32_t>(AFractal.Height()))), 0);
}

// A line through the middle, from edge to edge: in circular-true mode it runs out of the disc.
void DrawMiddleLine(TDLAFractal& AFractal)
{
    AFractal.DrawLineInMiddle();
}

void DrawPoint(TDLAFractal& AFractal)
{
    AFractal.DrawPointInCentre();
}

// A circle well inside the launch circle of an 160-pixel grid: circular-true walkers with jumps
// then launch in one draw to where they leave the band by the drop ring.
void DrawInnerCircle(TDLAFractal& AFractal)
{
    AFractal.DrawCircle(36);
}

// Releases AWalkers walkers on the frozen aggregate with the given walk and counts where they end.
std::map<TOutcome, std::int64_t> Release(TDLAFractal& AFractal, TWalkMethod AMethod, std::uint64_t ASeed,
    std::int64_t AWalkers, std::uint64_t* AJumps = nullptr)
{
    AFractal.SetWalkMethod(AMethod);
    TWalkMap Map(AFractal);
    TWalker Walker(AFractal, Map, ASeed);
    std::map<TOutcome, std::int64_t> Counts;
    for (std::int64_t I = 0; I < AWalkers; ++I) {
        Walker.Launch();
        ++Counts[Walker.Walk() ? TOutcome{Walker.P.X, Walker.P.Y} : Dropped];
    }
    if (AJumps)
        *AJumps = Walker.JumpCount();
    return Counts;
}

class JumpLawTest : public testing::TestWithParam<TScene> {};

TEST_P(JumpLawTest, StickingCellsAndDropsHaveTheStepWalksLaw)
{
    const TScene& Scene = GetParam();
    TDLAFractal Fractal;
    Fractal.SetSize(Scene.Width, Scene.Height);
    Fractal.Clear();
    Scene.Draw(Fractal);
    Fractal.SetMode(Scene.Mode);
    Fractal.SetCircularCompensator(Scene.Compensator);
    Fractal.SetNeighbours(Scene.Neighbours);
    Fractal.ComputeInscribedRadius();
    Fractal.ComputeRadius();
    Fractal.GetCentreX();
    Fractal.GetCentreY();

    constexpr std::int64_t Walkers = 60000;
    std::uint64_t Jumps = 0;
    const auto Stepped = Release(Fractal, wmSteps, 11, Walkers);
    const auto Jumped = Release(Fractal, wmJumps, 12, Walkers, &Jumps);
    // The scene gives the jumps something to do, and the outcomes spread over many cells.
    EXPECT_GT(Jumps, static_cast<std::uint64_t>(Walkers) / 4) << Scene.Name;
    EXPECT_GE(Stepped.size(), 9u) << Scene.Name;
    const double Z = TwoSampleGTestZ(Stepped, Jumped);
    EXPECT_LT(Z, 4.5) << Scene.Name << ": the jump walk's outcomes differ from the step walk's (" << Stepped.size()
                      << " outcomes, " << Jumps << " jumps)";
}

INSTANTIATE_TEST_SUITE_P(Modes, JumpLawTest,
    testing::Values(TScene{"circular_true", 96, 96, smCircularTrue, false, DrawMiddleLine},
        TScene{"circular_true_wide", 120, 72, smCircularTrue, false, DrawScatter},
        TScene{"circular_true_ring", 160, 160, smCircularTrue, false, DrawInnerCircle},
        TScene{"circular_true_ring_compensated", 176, 160, smCircularTrue, true, DrawInnerCircle},
        TScene{"circular_fast", 96, 96, smCircularFast, false, DrawScatter},
        TScene{"circular_fast_compensated", 96, 96, smCircularFast, true, DrawMiddleLine},
        TScene{"uniform", 96, 80, smUniform, false, DrawScatter},
        TScene{"uniform_compensated", 96, 96, smUniform, true, DrawMiddleLine},
        TScene{"boundary", 96, 96, smBoundary, false, DrawScatter},
        TScene{"boundary_compensated", 88, 96, smBoundary, true, DrawPoint},
        TScene{"unbounded", 96, 80, smUnbounded, false, DrawScatter},
        TScene{"circular_true_ring_four", 160, 160, smCircularTrue, false, DrawInnerCircle, 4},
        TScene{"uniform_four", 96, 80, smUniform, false, DrawScatter, 4},
        TScene{"unbounded_four", 96, 80, smUnbounded, false, DrawScatter, 4}),
    [](const testing::TestParamInfo<TScene>& AInfo) { return std::string(AInfo.param.Name); });

} // namespace

namespace {

// The level search against the map cell by cell: the square it certifies holds no Stick cell, and
// the next larger one meets a Stick cell or lies within the finer blocks' reach of one (a block a
// quarter of its half-side across, or the lowest). Cells off the map count too: an unbounded
// walker there may jump across the map's edge. The answer must not depend on where the search
// starts.
TEST(FreeLevelTest, CertifiesTheLargestFreeSquareUpToTheBlocks)
{
    for (const TSimulationMode Mode : {smUniform, smUnbounded}) {
        TDLAFractal Fractal;
        Fractal.SetSize(120, 88);
        Fractal.Clear();
        DrawScatter(Fractal);
        Fractal.SetMode(Mode);
        Fractal.SetWalkMethod(wmJumps);
        Fractal.ComputeInscribedRadius();
        TWalkMap Map(Fractal);
        // The Chebyshev distance from (AX, AY) to the nearest Stick cell, in grid coordinates.
        const auto Nearest = [&](std::int64_t AX, std::int64_t AY) {
            std::int64_t Best = std::numeric_limits<std::int64_t>::max();
            for (std::int32_t Y = 0; Y < Fractal.Height(); ++Y)
                for (std::int32_t X = 0; X < Fractal.Width(); ++X)
                    if (Map.State(X, Y) & csStick)
                        Best = std::min(Best, std::max(std::abs(X - AX), std::abs(Y - AY)));
            return Best;
        };
        TRandom Random(3);
        for (int Probe = 0; Probe < 300; ++Probe) {
            const std::int64_t X = static_cast<std::int64_t>(Random.Below(400)) - 140;
            const std::int64_t Y = static_cast<std::int64_t>(Random.Below(360)) - 136;
            if (Mode != smUnbounded && !Map.Contains(static_cast<std::int32_t>(X), static_cast<std::int32_t>(Y)))
                continue;
            const std::int64_t Distance = Nearest(X, Y);
            const int Level = Map.FreeLevel(X - Map.Left(), Y - Map.Top(), 8, 15);
            for (int Guess = 0; Guess <= 15; ++Guess) {
                ASSERT_EQ(Map.FreeLevel(X - Map.Left(), Y - Map.Top(), Guess, 15), Level) << X << ", " << Y;
            }
            if (Level >= JumpLevelMin) {
                EXPECT_GT(Distance, std::int64_t{1} << Level)
                    << "a Stick cell in the square of (" << X << ", " << Y << ")";
            }
            if (Level < 15) {
                const int Next = Level < JumpLevelMin ? JumpLevelMin : Level + 1;
                const std::int64_t Reach = (std::int64_t{1} << Next)
                    + (std::int64_t{1} << std::max(Next - 2, JumpLevelMin));
                EXPECT_LE(Distance, Reach) << "the square of half-side 2^" << Next << " about (" << X << ", " << Y
                                           << ") is free well beyond the blocks";
            }
        }
    }
}

} // namespace

namespace {

// Real growth with every jump's square checked cell by cell (the check aborts the test program
// on a square that holds a cell where the walk stops). One worker: with several, a square may
// rightly meet a particle that another worker stuck after the levels were read.
TEST(JumpCheckTest, EverySquareJumpedAcrossIsFree)
{
    TWalker::CheckJumps = true;
    for (const TSimulationMode Mode : {smCircularTrue, smCircularFast, smUniform, smBoundary, smUnbounded})
        for (const bool Compensator : {false, true}) {
            if (Mode == smUnbounded && Compensator)
                continue;
            TDLAFractal Fractal;
            Fractal.SetSize(160, 144);
            Fractal.Clear();
            DrawScatter(Fractal);
            Fractal.SetMode(Mode);
            Fractal.SetCircularCompensator(Compensator);
            SetRandSeed(5);
            Fractal.SetGrowthLimits(Fractal.CountParticles() + 400, 0.0);
            Fractal.Start();
            EXPECT_TRUE(Fractal.WaitForLimit(std::chrono::minutes(2)));
            Fractal.Stop();
        }
#ifdef NDEBUG
    TWalker::CheckJumps = false;
#endif
}

} // namespace

namespace {

// One small one-worker run per mode and walk, pinned by the SHA-256 of its picture: a change that
// alters every cluster (the random stream, the launch rounding, the tables) shows here. The
// engine is built without fused multiply-add, so the circular launches round alike everywhere.
// (In circular-fast mode a cluster this small leaves no free square inside a walker's disc, so
// both walks draw the same numbers and give the same picture.)
struct TPinnedRun {
    const char* Name;
    TSimulationMode Mode;
    TWalkMethod Walk;
    const char* Sha256;
};

class PinnedRunTest : public testing::TestWithParam<TPinnedRun> {};

TEST_P(PinnedRunTest, PictureIsTheSameBitForBit)
{
    const TPinnedRun& Run = GetParam();
    TDLAFractal Fractal;
    Fractal.SetSize(160, 128);
    Fractal.Clear();
    Fractal.DrawPointInCentre();
    Fractal.SetMode(Run.Mode);
    Fractal.SetWalkMethod(Run.Walk);
    SetRandSeed(20261216);
    Fractal.SetGrowthLimits(1 + 1000, 0.0);
    Fractal.Start();
    ASSERT_TRUE(Fractal.WaitForLimit(std::chrono::minutes(2)));
    Fractal.Stop();
    const std::unique_ptr<TPicture> Picture = Fractal.ToGraphicsBitmap();
    EXPECT_EQ(
        Sha256Hex(Picture->Bits(), static_cast<std::size_t>(Picture->BytesPerLine()) * Picture->Height()), Run.Sha256)
        << Run.Name;
}

INSTANTIATE_TEST_SUITE_P(Runs, PinnedRunTest,
    testing::Values(TPinnedRun{"circular_true_steps", smCircularTrue, wmSteps,
                        "46efee2af8b3a6b1d1fb59785e240427c4b9e3e1fd3e4ffac9f6298a80cde2dc"},
        TPinnedRun{"circular_true_jumps", smCircularTrue, wmJumps,
            "fa6870db110fb5642fc5e63dbf3e51d02169a8fa10bdb659b3e0fdfc84c70b77"},
        TPinnedRun{"circular_fast_steps", smCircularFast, wmSteps,
            "30d3a03e5d6ff23a64f30f3217137170e0fdd22c9b6bda9b2ba258ed560e4714"},
        TPinnedRun{"circular_fast_jumps", smCircularFast, wmJumps,
            "30d3a03e5d6ff23a64f30f3217137170e0fdd22c9b6bda9b2ba258ed560e4714"},
        TPinnedRun{
            "uniform_steps", smUniform, wmSteps, "32780ad419c68d5736feccae232ebfe9d9fa8683cedf9d67cfd47fff3641ef67"},
        TPinnedRun{
            "uniform_jumps", smUniform, wmJumps, "cc00135f0f07b8665b97cf70cbe128e12359a9c292386b267068e52c2802342c"},
        TPinnedRun{
            "boundary_steps", smBoundary, wmSteps, "3d85b2351f63ea4ade237713cfb827a70320c37e2141f67ad43b756989afc079"},
        TPinnedRun{
            "boundary_jumps", smBoundary, wmJumps, "da84597a885f06ef3701d270a3197721767766b33cc16f260b70ecf5d6ae5282"},
        TPinnedRun{"unbounded_steps", smUnbounded, wmSteps,
            "8955221666011e8cf90451bcbec4c7fff35585730351be23f4620d226402daf3"},
        TPinnedRun{"unbounded_jumps", smUnbounded, wmJumps,
            "39101fe2c4d1f013cffcd64c4ad1e1e97a28fe1ceffe1c8335027708f461f303"}),
    [](const testing::TestParamInfo<TPinnedRun>& AInfo) { return std::string(AInfo.param.Name); });

} // namespace
