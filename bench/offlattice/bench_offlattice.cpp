// Off-lattice growth: particles per second of whole runs, and what one walker costs on a frozen
// cluster, split into level jumps, unit-cell jumps and returns.
#include "frostmoss/OffLattice.h"
#include "offlattice/DiscIndex.h"
#include "offlattice/OffLatticeWalker.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>

namespace {

struct TScenario {
    const char* Name;
    std::int64_t Particles;
    std::int32_t Threads;
};

constexpr TScenario Runs[] = {
    {"1e4/1_worker", 10000, 1},
    {"1e5/1_worker", 100000, 1},
    {"1e6/1_worker", 1000000, 1},
    {"1e5/2_workers", 100000, 2},
    {"1e6/2_workers", 1000000, 2},
};

// Items: particles added, wall-clock time (the workers run at once). bytes/disc: what the discs
// and their index hold at the end, the growth's peak (the old levels are freed as it goes).
void Grow(benchmark::State& AState, TScenario AScenario)
{
    std::int64_t Added = 0;
    std::int64_t Races = 0;
    for (auto _ : AState) {
        TOffLatticeCluster Cluster;
        TOffLatticeSettings Settings;
        Settings.Particles = AScenario.Particles;
        Settings.Threads = AScenario.Threads;
        Settings.Seed = 1;
        Cluster.Grow(Settings);
        Added += Cluster.Count() - 1;
        Races += Cluster.Races();
        AState.counters["radius"] = Cluster.Radius();
        AState.counters["bytes/disc"] = static_cast<double>(Cluster.Bytes()) / static_cast<double>(Cluster.Count());
    }
    AState.SetItemsProcessed(Added);
    AState.counters["races/1e6"] = 1e6 * static_cast<double>(Races) / static_cast<double>(Added);
}

// A frozen cluster of AState.range(0) particles, grown once per size.
const TDiscIndex& Frozen(std::int64_t AParticles)
{
    static std::int64_t Size = 0;
    static std::unique_ptr<TDiscIndex> Index;
    if (Size != AParticles) {
        TOffLatticeCluster Cluster;
        TOffLatticeSettings Settings;
        Settings.Particles = AParticles;
        Cluster.Grow(Settings);
        Index = std::make_unique<TDiscIndex>();
        for (std::int64_t Disc = 1; Disc < Cluster.Count(); ++Disc) {
            const TOffLatticeParticle Particle = Cluster.Particle(Disc);
            Index->Add(Particle.X, Particle.Y, static_cast<std::int32_t>(Particle.Parent));
        }
        Size = AParticles;
    }
    return *Index;
}

// Items: walkers from infinity to contact on a frozen cluster (nothing sticks). The counters
// split a walker's moves: jumps decided by the levels, by the unit cells, and returns.
void WalkToContact(benchmark::State& AState)
{
    const TDiscIndex& Index = Frozen(AState.range(0));
    TOffLatticeWalker Walker(Index, 7, 1, 0.1, 1e-6);
    const std::atomic<bool> Never{false};
    TOffLatticeContact Contact{};
    std::int64_t Walks = 0;
    for (auto _ : AState) {
        Walker.Walk(Contact, Never);
        benchmark::DoNotOptimize(Contact);
        ++Walks;
    }
    const auto PerWalk = [Walks](
                             std::int64_t ACount) { return static_cast<double>(ACount) / static_cast<double>(Walks); };
    AState.SetItemsProcessed(Walks);
    AState.counters["level_jumps"] = PerWalk(Walker.Jumps() - Walker.Scans());
    AState.counters["cell_jumps"] = PerWalk(Walker.Scans());
    AState.counters["returns"] = PerWalk(Walker.Returns());
    AState.counters["index_bytes/disc"] = static_cast<double>(Index.Bytes()) / static_cast<double>(Index.Count());
    AState.counters["ns/move"] = benchmark::Counter(static_cast<double>(Walker.Jumps() + Walker.Returns()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

const bool Registered = [] {
    for (const TScenario& Scenario : Runs)
        benchmark::RegisterBenchmark((std::string("OffLatticeGrow/") + Scenario.Name).c_str(), Grow, Scenario)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->UseRealTime();
    benchmark::RegisterBenchmark("OffLatticeWalkToContact", WalkToContact)->Arg(10000)->Arg(100000);
    return true;
}();

} // namespace
