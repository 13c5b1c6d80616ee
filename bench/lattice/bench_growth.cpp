// The walk and the growth: steps per second of one walker, particles per second of a run.
#include "Grow.h"
#include "base/Random.h"
#include "frostmoss/Frostmoss.h"
#include "lattice/Walker.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <string>
#include <utility>

namespace {

struct TScenario {
    const char* Name;
    TSimulationMode Mode;
};

constexpr TScenario Modes[] = {
    {"circular_true", smCircularTrue},
    {"circular_fast", smCircularFast},
    {"uniform", smUniform},
    {"boundary", smBoundary},
};

// A white ASide x ASide fractal with one black pixel in the centre, measured as Start does.
void PreparePointSeed(TDLAFractal& AFractal, std::int32_t ASide, TSimulationMode AMode)
{
    AFractal.SetSize(ASide, ASide);
    AFractal.Clear();
    AFractal.DrawPointInCentre();
    AFractal.SetMode(AMode);
    AFractal.ComputeInscribedRadius();
    AFractal.ComputeRadius();
}

// Items: walker steps of one worker. The walkers are launched and walked but never stick, so
// the scene stays a point seed on 1024 x 1024 for the whole measurement.
void WalkSteps(benchmark::State& AState, TSimulationMode AMode)
{
    TDLAFractal Fractal;
    PreparePointSeed(Fractal, 1024, AMode);
    Fractal.SetWalkMethod(wmSteps);
    TWalkMap Map(Fractal);
    TWalker Walker(Fractal, Map, 12345);
    for (auto _ : AState) {
        Walker.Launch();
        benchmark::DoNotOptimize(Walker.Walk());
    }
    AState.SetItemsProcessed(static_cast<std::int64_t>(Walker.StepCount()));
    AState.counters["ns/step"] = benchmark::Counter(
        static_cast<double>(Walker.StepCount()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// CPU time of the whole process, all threads together.
double ProcessSeconds()
{
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

// How far a growth benchmark grows: until the run has Particles particles or reaches Radius.
struct TGrowth {
    std::int64_t Particles;
    double Radius;
};

// Items: particles grown from a point seed until the growth is reached. Beside the wall-clock
// rate, cpu_us/particle is the CPU time that all workers together spent per particle: equal
// figures for 1 and 2 workers mean the work divides without loss, whatever else the machine runs.
void Grow(benchmark::State& AState, TSimulationMode AMode, std::int32_t ASide, std::int32_t AThreads,
    TWalkMethod AMethod, TGrowth AGrowth)
{
    SetRandSeed(2024);
    std::int64_t Grown = 0;
    double CpuSeconds = 0.0;
    for (auto _ : AState) {
        AState.PauseTiming();
        TDLAFractal Fractal;
        PreparePointSeed(Fractal, ASide, AMode);
        const std::int64_t Before = Fractal.CountParticles();
        Fractal.SetThreadCount(AThreads);
        Fractal.SetWalkMethod(AMethod);
        Fractal.SetGrowthLimits(AGrowth.Particles, AGrowth.Radius);
        AState.ResumeTiming();
        const double CpuBefore = ProcessSeconds();
        Fractal.Start();
        while (!Fractal.WaitForLimit(std::chrono::seconds(1))) {
        }
        Fractal.Stop();
        CpuSeconds += ProcessSeconds() - CpuBefore;
        Grown += Fractal.ParticleCount() - Before;
    }
    AState.SetItemsProcessed(Grown);
    AState.counters["cpu_us/particle"] = CpuSeconds * 1e6 / static_cast<double>(Grown);
}

// An aggregate of AParticles grown as the tool grows one in unbounded mode, from a point seed.
TGrowResult GrowUnbounded(std::int64_t AParticles)
{
    TGrowOptions Options;
    Options.Mode = smUnbounded;
    Options.Seeds = {{TSeedKind::Point, 0}};
    Options.Particles = AParticles;
    Options.RngSeed = 2024;
    return GrowAggregate(Options);
}

// Items: particles of the unbounded mode as the tool grows them, from a 512 x 512 canvas that
// grows with the aggregate, one bit a pixel: beside BM_GrowUnbounded/100000 on a fixed grid, what
// the growths cost (each stops the run and builds the walk map again). canvas_side is the side
// the canvas grew to, canvas_MB the memory of its bits (their pages near the aggregate) against
// canvas_spanned_MB, its bits all in memory; map_MB the memory that the walk map of the grown
// aggregate takes (its pages near the aggregate) against map_spanned_MB, the map at one byte a cell.
void GrowOnGrowingCanvas(benchmark::State& AState, std::int64_t AParticles)
{
    std::int64_t Grown = 0;
    std::int32_t Side = 0;
    double MapBytes = 0.0;
    double SpannedBytes = 0.0;
    double CanvasBytes = 0.0;
    for (auto _ : AState) {
        const TGrowResult Result = GrowUnbounded(AParticles);
        Grown += Result.Summary.NewParticles;
        Side = Result.Fractal->Width();
        CanvasBytes = static_cast<double>(Result.Fractal->PackedBytes());
        AState.PauseTiming();
        const TWalkMap Map(*Result.Fractal);
        MapBytes = static_cast<double>(Map.ResidentBytes());
        SpannedBytes = static_cast<double>(Map.Width() * Map.Height());
        AState.ResumeTiming();
    }
    AState.SetItemsProcessed(Grown);
    AState.counters["canvas_side"] = Side;
    AState.counters["canvas_MB"] = CanvasBytes / 1e6;
    AState.counters["canvas_spanned_MB"] = static_cast<double>(Side) * Side / 8 / 1e6;
    AState.counters["map_MB"] = MapBytes / 1e6;
    AState.counters["map_spanned_MB"] = SpannedBytes / 1e6;
}

// Items: the particles of an aggregate grown on a growing canvas (as GrowOnGrowingCanvas grows
// it, once, untimed) whose walk map is made from the grid again and again: what each growth of
// the canvas and each restart after a checkpoint costs before the walkers go on. ns/particle is
// the time of one map over the particles it holds.
void MakeMapOfAggregate(benchmark::State& AState, std::int64_t AParticles)
{
    const TGrowResult Result = GrowUnbounded(AParticles);
    for (auto _ : AState) {
        const TWalkMap Map(*Result.Fractal);
        benchmark::DoNotOptimize(Map.Cells());
    }
    const std::int64_t Particles = Result.Fractal->ParticleCount();
    AState.SetItemsProcessed(static_cast<std::int64_t>(AState.iterations()) * Particles);
    AState.counters["canvas_side"] = Result.Fractal->Width();
    AState.counters["ns/particle"] = benchmark::Counter(static_cast<double>(AState.iterations() * Particles),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The growth of BM_Grow, which follows the step walk and its workers.
constexpr TGrowth StepGrowth{20000, 0.0};

// Jumps beside steps: the same growth both ways, one worker. Compare particles per second.
struct TJumpScenario {
    const char* Name;
    TSimulationMode Mode;
    std::int32_t Side;
    TGrowth Growth;
};

constexpr TJumpScenario JumpScenarios[] = {
    {"circular_true_4096", smCircularTrue, 4096, {1000, 0.0}},
    {"uniform_4096", smUniform, 4096, {2000, 0.0}},
    {"boundary_4096", smBoundary, 4096, {2000, 0.0}},
    {"circular_true_1024_r500", smCircularTrue, 1024, {0, 500.0}},
    {"circular_fast_1024", smCircularFast, 1024, {20000, 0.0}},
};

const bool Registered = [] {
    for (const TScenario& Scenario : Modes)
        benchmark::RegisterBenchmark((std::string("BM_WalkSteps/") + Scenario.Name).c_str(), WalkSteps, Scenario.Mode);
    for (const TScenario& Scenario : Modes)
        for (std::int32_t Threads : {1, 2})
            benchmark::RegisterBenchmark(
                (std::string("BM_Grow/") + Scenario.Name + "/threads:" + std::to_string(Threads)).c_str(), Grow,
                Scenario.Mode, 1024, Threads, wmSteps, StepGrowth)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
    for (std::int32_t Threads : {1, 2})
        benchmark::RegisterBenchmark(("BM_Grow/uniform_2048/threads:" + std::to_string(Threads)).c_str(), Grow,
            smUniform, 2048, Threads, wmSteps, StepGrowth)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    for (const TJumpScenario& Scenario : JumpScenarios)
        for (const auto& [Walk, Method] : {std::pair{"steps", wmSteps}, std::pair{"jumps", wmJumps}})
            benchmark::RegisterBenchmark((std::string("BM_GrowJumps/") + Scenario.Name + "/" + Walk).c_str(),
                [Scenario, Method](benchmark::State& AState) {
                    Grow(AState, Scenario.Mode, Scenario.Side, 1, Method, Scenario.Growth);
                })
                ->Iterations(1)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
    // Walkers from infinity, one worker, on a grid the aggregate does not reach: launched into the
    // stop box and brought back to it by the far field.
    benchmark::RegisterBenchmark("BM_GrowUnbounded/100000", Grow, smUnbounded, 4096, 1, wmJumps, TGrowth{100001, 0.0})
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    for (const std::int64_t Particles : {100000, 1000000})
        benchmark::RegisterBenchmark(("BM_GrowUnbounded/" + std::to_string(Particles) + "/growing_canvas").c_str(),
            GrowOnGrowingCanvas, Particles)
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    for (const std::int64_t Particles : {100000, 1000000})
        benchmark::RegisterBenchmark(
            ("BM_WalkMapFromGrid/" + std::to_string(Particles)).c_str(), MakeMapOfAggregate, Particles)
            ->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
