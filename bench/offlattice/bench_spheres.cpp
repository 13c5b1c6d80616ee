// Off-lattice growth in space: particles per second of whole runs, and what one walker costs on a
// frozen cluster, split into level jumps, scanned jumps, returns and escapes.
#include "frostmoss/OffLattice3D.h"
#include "offlattice/SphereIndex.h"
#include "offlattice/SphereWalker.h"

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

// Items: particles added, wall-clock time (the workers run at once).
void Grow(benchmark::State& AState, TScenario AScenario)
{
    std::int64_t Added = 0;
    std::int64_t Races = 0;
    for (auto _ : AState) {
        TSphereCluster Cluster;
        TOffLatticeSettings Settings;
        Settings.Particles = AScenario.Particles;
        Settings.Threads = AScenario.Threads;
        Settings.Seed = 1;
        Cluster.Grow(Settings);
        Added += Cluster.Count() - 1;
        Races += Cluster.Races();
        AState.counters["radius"] = Cluster.Radius();
        AState.counters["bytes/sphere"] = static_cast<double>(Cluster.Bytes()) / static_cast<double>(Cluster.Count());
    }
    AState.SetItemsProcessed(Added);
    AState.counters["races/1e6"] = 1e6 * static_cast<double>(Races) / static_cast<double>(Added);
}

// A frozen cluster of AParticles spheres, grown once per size.
const TSphereIndex& Frozen(std::int64_t AParticles)
{
    static std::int64_t Size = 0;
    static std::unique_ptr<TSphereIndex> Index;
    if (Size != AParticles) {
        TSphereCluster Cluster;
        TOffLatticeSettings Settings;
        Settings.Particles = AParticles;
        Cluster.Grow(Settings);
        Index = std::make_unique<TSphereIndex>();
        for (std::int64_t Sphere = 1; Sphere < Cluster.Count(); ++Sphere) {
            const TSphereParticle Particle = Cluster.Particle(Sphere);
            Index->Add(Particle.X, Particle.Y, Particle.Z, static_cast<std::int32_t>(Particle.Parent));
        }
        Size = AParticles;
    }
    return *Index;
}

// Items: walkers from infinity to contact on a frozen cluster (nothing sticks). The counters
// split a walker's moves: jumps decided by the levels, by a scan, returns and escapes.
void WalkToContact(benchmark::State& AState)
{
    const TSphereIndex& Index = Frozen(AState.range(0));
    TSphereWalker Walker(Index, 7, 1, 0.1, 1e-6);
    const std::atomic<bool> Never{false};
    TSphereContact Contact{};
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
    AState.counters["scan_jumps"] = PerWalk(Walker.Scans());
    AState.counters["returns"] = PerWalk(Walker.Returns());
    AState.counters["escapes"] = PerWalk(Walker.Escapes());
    AState.counters["index_bytes/sphere"] = static_cast<double>(Index.Bytes()) / static_cast<double>(Index.Count());
    AState.counters["ns/move"] = benchmark::Counter(
        static_cast<double>(Walker.Jumps() + Walker.Returns() + Walker.Escapes()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

const bool Registered = [] {
    for (const TScenario& Scenario : Runs)
        benchmark::RegisterBenchmark((std::string("SpheresGrow/") + Scenario.Name).c_str(), Grow, Scenario)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->UseRealTime();
    benchmark::RegisterBenchmark("SpheresWalkToContact", WalkToContact)->Arg(10000)->Arg(100000);
    return true;
}();

} // namespace
