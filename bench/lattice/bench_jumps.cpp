// The exact jumps: nanoseconds per exit drawn, by the level of the jump, from the tables and
// from the bins of the very large squares.
#include "base/Random.h"
#include "laws/BigExits.h"
#include "laws/ExitTables.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// The levels timed: the smallest tables, those that fit the first caches, and the largest.
constexpr int Levels[] = {0, 4, 8, 12, 14, 15};

constexpr int ExitsPerIteration = 1024;

// Items: exits drawn at half-side 2^ALevel, each from a fresh random word as a walker draws it,
// so the largest tables are read at random places as they will be. With ALevel = -1 only the
// words are drawn: the generator's share of the other figures.
void ExitSample(benchmark::State& AState, int ALevel)
{
    TRandom Random(4711);
    std::int64_t Sum = 0;
    for (auto _ : AState) {
        for (int I = 0; I < ExitsPerIteration; ++I) {
            const std::uint64_t Bits = Random.Next();
            if (ALevel < 0) {
                Sum += static_cast<std::int64_t>(Bits >> 40);
            } else {
                const TPoint P = ExitTables::Exit(ALevel, Bits);
                Sum += P.X + 3 * P.Y;
            }
        }
        benchmark::DoNotOptimize(Sum);
    }
    const auto Exits = static_cast<double>(AState.iterations()) * ExitsPerIteration;
    AState.SetItemsProcessed(static_cast<std::int64_t>(Exits));
    AState.counters["ns/exit"] = benchmark::Counter(Exits, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The very large levels timed: the smallest, some between and the largest.
constexpr int BigLevels[] = {BigExits::MinLevel, 20, 26, 32, 38, BigExits::MaxLevel};

// Items: exits drawn at half-side 2^ALevel from the generated bins, the random words included
// (three for most exits); "words/exit" counts them.
void BigExitSample(benchmark::State& AState, int ALevel)
{
    TRandom Random(4711);
    std::int64_t Sum = 0;
    std::int64_t Words = 0;
    auto NextWord = [&] {
        ++Words;
        return Random.Next();
    };
    for (auto _ : AState) {
        for (int I = 0; I < ExitsPerIteration; ++I) {
            const BigExits::TOffset P = BigExits::Exit(BigExits::Level(ALevel), NextWord);
            Sum += P.Dx + 3 * P.Dy;
        }
        benchmark::DoNotOptimize(Sum);
    }
    const auto Exits = static_cast<double>(AState.iterations()) * ExitsPerIteration;
    AState.SetItemsProcessed(static_cast<std::int64_t>(Exits));
    AState.counters["ns/exit"] = benchmark::Counter(Exits, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    AState.counters["words/exit"] = static_cast<double>(Words) / Exits;
}

const bool Registered = [] {
    benchmark::RegisterBenchmark("BM_ExitSample/words_only", ExitSample, -1);
    for (const int Level : Levels)
        benchmark::RegisterBenchmark(("BM_ExitSample/level:" + std::to_string(Level)).c_str(), ExitSample, Level);
    for (const int Level : BigLevels)
        benchmark::RegisterBenchmark(("BM_BigExitSample/level:" + std::to_string(Level)).c_str(), BigExitSample, Level);
    return true;
}();

} // namespace
