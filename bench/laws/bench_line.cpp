// Walkers far from the aggregate: the cost of building the law of where a walk first meets a
// line, of one draw from it, by the walker's distance from the line, and of a launch from
// infinity into the aggregate's box by such draws, by the box's size.
#include "base/Random.h"
#include "laws/FarField.h"
#include "laws/LineLaw.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

// The distances timed: the small ones' own tables (one of them next to the switch), the scaled
// bins from the switch up to the farthest walkers of unbounded growth and the largest distance.
constexpr std::int64_t Distances[] = {
    1, 10, 63, 64, 1000, std::int64_t{1} << 20, (std::int64_t{1} << 40) + 3, TLineLaw::MaxDistance};

constexpr int DrawsPerIteration = 1024;

// Counters: the tables' setup, once per iteration.
void LineLawSetup(benchmark::State& AState)
{
    for (auto _ : AState) {
        const TLineLaw Law;
        benchmark::DoNotOptimize(&Law);
    }
}

// Items: offsets drawn at distance ADistance, the random words included; "proposals/draw" is the
// expected number of proposals the envelope makes per draw.
void LineDraw(benchmark::State& AState, std::int64_t ADistance)
{
    static const TLineLaw Law;
    TRandom Random(4711);
    std::int64_t Sum = 0;
    for (auto _ : AState) {
        for (int I = 0; I < DrawsPerIteration; ++I)
            Sum += Law.Draw(ADistance, Random);
        benchmark::DoNotOptimize(Sum);
    }
    const auto Draws = static_cast<double>(AState.iterations()) * DrawsPerIteration;
    AState.SetItemsProcessed(static_cast<std::int64_t>(Draws));
    AState.counters["ns/draw"] = benchmark::Counter(Draws, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    AState.counters["proposals/draw"] = Law.ProposalsPerDraw(ADistance);
}

// The boxes timed: the first particles' (a point's stop set), and square boxes of side 2^10 and
// 2^16 (clusters of about 10^5 and 10^8 particles).
constexpr std::int64_t BoxSides[] = {3, 1 << 10, 1 << 16};

// Items: launches into a square box of side ASide, the random words included.
void FarFieldLaunch(benchmark::State& AState, std::int64_t ASide)
{
    static const TLineLaw Law;
    const TFarField Field(Law);
    const TFarField::TBox Box{-ASide / 2, -ASide / 2, ASide - 1 - ASide / 2, ASide - 1 - ASide / 2};
    TRandom Random(4712);
    std::int64_t Sum = 0;
    for (auto _ : AState) {
        const TFarField::TCell Cell = Field.Launch(Box, Random);
        Sum += Cell.X + 3 * Cell.Y;
        benchmark::DoNotOptimize(Sum);
    }
    AState.SetItemsProcessed(AState.iterations());
}

const bool Registered = [] {
    benchmark::RegisterBenchmark("BM_LineLawSetup", LineLawSetup)->Unit(benchmark::kMillisecond);
    for (const std::int64_t Distance : Distances)
        benchmark::RegisterBenchmark(("BM_LineDraw/distance:" + std::to_string(Distance)).c_str(), LineDraw, Distance);
    for (const std::int64_t Side : BoxSides)
        benchmark::RegisterBenchmark(("BM_FarFieldLaunch/box:" + std::to_string(Side)).c_str(), FarFieldLaunch, Side);
    return true;
}();

} // namespace
