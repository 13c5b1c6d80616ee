// Walkers from infinity: the cost of solving the launch and return laws of the diamond of radius
// L, and of one draw from each. Setup runs on two threads (the factorisation, the fill and the
// residuals); run the large radii alone, e.g. --benchmark_filter='LaunchLawSetup/11585'.
#include "base/Random.h"
#include "laws/LaunchLaw.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>

namespace {

// Counters: the peak of the blocks' matrices, 4 L^2 bytes, in MiB.
void LaunchLawSetup(benchmark::State& AState)
{
    const auto Radius = static_cast<std::int32_t>(AState.range(0));
    for (auto _ : AState)
        benchmark::DoNotOptimize(TLaunchLaw(Radius).FromInfinity().data());
    AState.counters["matrix_MiB"] = 4.0 * Radius * Radius / (1 << 20);
}
BENCHMARK(LaunchLawSetup)->Arg(64)->Arg(256)->Arg(1024)->Arg(3000)->Unit(benchmark::kMillisecond);
BENCHMARK(LaunchLawSetup)->Arg(4096)->Arg(8192)->Arg(11585)->Arg(16384)->Arg(23170)->Iterations(1)->Unit(benchmark::kMillisecond);

// One law per radius for the draws, solved before the first measurement.
const TLaunchLaw& LawOf(std::int32_t ARadius)
{
    static std::map<std::int32_t, std::unique_ptr<TLaunchLaw>> Laws;
    auto& Law = Laws[ARadius];
    if (!Law)
        Law = std::make_unique<TLaunchLaw>(ARadius);
    return *Law;
}

// Items: launches, each from one random word.
void Launch(benchmark::State& AState)
{
    const TLaunchLaw& Law = LawOf(static_cast<std::int32_t>(AState.range(0)));
    TRandom Random(1);
    for (auto _ : AState)
        benchmark::DoNotOptimize(Law.Launch(Random.Next()));
    AState.SetItemsProcessed(AState.iterations());
}
BENCHMARK(Launch)->Arg(64)->Arg(1024)->Arg(4096);

// Items: returns from the nearest allowed distance, 2^13 L, where the correction is largest, in
// a direction with no symmetry; each takes two words, and the correction is summed about once in
// 1/(2 bound) draws.
void Return(benchmark::State& AState)
{
    const auto Radius = static_cast<std::int32_t>(AState.range(0));
    const TLaunchLaw& Law = LawOf(Radius);
    const std::int64_t Far = std::int64_t{Radius} << TLaunchLaw::ReturnDistanceBits;
    TRandom Random(2);
    for (auto _ : AState)
        benchmark::DoNotOptimize(Law.Return(Far, -Far / 3, Random));
    AState.SetItemsProcessed(AState.iterations());
}
BENCHMARK(Return)->Arg(64)->Arg(1024)->Arg(4096);

} // namespace
