// The exact reference that growth tests compare sticking histograms with: one kernel value, the
// harmonic measure of a cluster's stop set, and the laws from many starts that bring walkers back.
#include "base/Random.h"
#include "HarmonicMeasure.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// A connected cluster of AParticles cells grown from the origin, each new cell beside a random
// earlier one: the shape a short growth run leaves, the same on every run.
TCells SmallCluster(int AParticles)
{
    TRandom Random(7);
    TCells Cells{{0, 0}};
    while (static_cast<int>(Cells.size()) < AParticles) {
        TPoint Cell = Cells[Random.Below(static_cast<std::uint32_t>(Cells.size()))];
        switch (Random.Below(4)) {
        case 0: ++Cell.X; break;
        case 1: --Cell.X; break;
        case 2: ++Cell.Y; break;
        default: --Cell.Y; break;
        }
        if (std::find(Cells.begin(), Cells.end(), Cell) == Cells.end())
            Cells.push_back(Cell);
    }
    return Cells;
}

// Items: kernel values at distance range(0), the quadrature below 128 and the expansion beyond.
void PotentialKernelAt(benchmark::State& AState)
{
    const auto Distance = static_cast<std::int64_t>(AState.range(0));
    for (auto _ : AState)
        benchmark::DoNotOptimize(PotentialKernel(Distance, Distance / 3));
    AState.SetItemsProcessed(AState.iterations());
}
BENCHMARK(PotentialKernelAt)->Arg(3)->Arg(30)->Arg(120)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Items: harmonic measures of the stop set of a cluster of range(0) particles (counter: its cells).
void HarmonicMeasureOfAStopSet(benchmark::State& AState)
{
    const TCells Cells = StopSet(SmallCluster(static_cast<int>(AState.range(0))));
    for (auto _ : AState)
        benchmark::DoNotOptimize(HarmonicMeasureFromInfinity(Cells));
    AState.SetItemsProcessed(AState.iterations());
    AState.counters["cells"] = static_cast<double>(Cells.size());
}
BENCHMARK(HarmonicMeasureOfAStopSet)->Arg(4)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);

// Items: laws from starts on a circle of radius 40 about a 16-particle cluster's stop set, the
// way a test brings stray walkers back; every start is new, the kernel values mostly are not.
void HittingLawsFromACircle(benchmark::State& AState)
{
    const TCells Cells = StopSet(SmallCluster(16));
    std::int64_t Laws = 0;
    for (auto _ : AState) {
        THittingLaws Hitting(Cells);
        for (std::int32_t X = -40; X <= 40; ++X)
            for (const std::int32_t Sign : {-1, 1}) {
                const auto Y = static_cast<std::int32_t>(Sign * std::lround(std::sqrt(1600.0 - X * X)));
                benchmark::DoNotOptimize(Hitting.From({X, Y}));
                ++Laws;
            }
    }
    AState.SetItemsProcessed(Laws);
}
BENCHMARK(HittingLawsFromACircle)->Unit(benchmark::kMillisecond);

} // namespace
