// Off-lattice growth, discs in the plane and spheres in space, as one table: particles per second
// of whole runs, and what one walker costs on a frozen cluster, split into level jumps, scanned
// jumps, returns and (in space, where walkers may leave for ever) escapes.
#include "frostmoss/OffLattice.h"
#include "frostmoss/OffLattice3D.h"
#include "offlattice/DiscIndex.h"
#include "offlattice/OffLatticeWalker.h"
#include "offlattice/SphereIndex.h"
#include "offlattice/SphereWalker.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>

namespace {

// What differs between the two models: their types, names and how a particle joins an index.
template <class TCluster>
struct TModel;

template <>
struct TModel<TOffLatticeCluster> {
    using TIndex = TDiscIndex;
    using TWalker = TOffLatticeWalker;
    using TContact = TOffLatticeContact;
    static constexpr const char* Name = "OffLattice";
    static constexpr const char* Particle = "disc";
    static void Add(TIndex& AIndex, const TOffLatticeParticle& AParticle)
    {
        AIndex.Add(AParticle.X, AParticle.Y, static_cast<std::int32_t>(AParticle.Parent));
    }
    static std::int64_t Escapes(const TWalker&) { return 0; } // in the plane every walker comes back
};

template <>
struct TModel<TSphereCluster> {
    using TIndex = TSphereIndex;
    using TWalker = TSphereWalker;
    using TContact = TSphereContact;
    static constexpr const char* Name = "Spheres";
    static constexpr const char* Particle = "sphere";
    static void Add(TIndex& AIndex, const TSphereParticle& AParticle)
    {
        AIndex.Add(AParticle.X, AParticle.Y, AParticle.Z, static_cast<std::int32_t>(AParticle.Parent));
    }
    static std::int64_t Escapes(const TWalker& AWalker) { return AWalker.Escapes(); }
};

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

// Items: particles added, wall-clock time (the workers run at once). bytes/particle: what the
// particles and their index hold at the end, the growth's peak (old levels are freed as it goes).
template <class TCluster>
void Grow(benchmark::State& AState, TScenario AScenario)
{
    std::int64_t Added = 0;
    std::int64_t Races = 0;
    for (auto _ : AState) {
        TCluster Cluster;
        TOffLatticeSettings Settings;
        Settings.Particles = AScenario.Particles;
        Settings.Threads = AScenario.Threads;
        Settings.Seed = 1;
        Cluster.Grow(Settings);
        Added += Cluster.Count() - 1;
        Races += Cluster.Races();
        AState.counters["radius"] = Cluster.Radius();
        AState.counters[std::string("bytes/") + TModel<TCluster>::Particle] =
            static_cast<double>(Cluster.Bytes()) / static_cast<double>(Cluster.Count());
    }
    AState.SetItemsProcessed(Added);
    AState.counters["races/1e6"] = 1e6 * static_cast<double>(Races) / static_cast<double>(Added);
}

// The index of a frozen cluster of AParticles, grown once per size.
template <class TCluster>
const typename TModel<TCluster>::TIndex& Frozen(std::int64_t AParticles)
{
    using TIndex = typename TModel<TCluster>::TIndex;
    static std::int64_t Size = 0;
    static std::unique_ptr<TIndex> Index;
    if (Size != AParticles) {
        TCluster Cluster;
        TOffLatticeSettings Settings;
        Settings.Particles = AParticles;
        Cluster.Grow(Settings);
        Index = std::make_unique<TIndex>();
        for (std::int64_t Particle = 1; Particle < Cluster.Count(); ++Particle)
            TModel<TCluster>::Add(*Index, Cluster.Particle(Particle));
        Size = AParticles;
    }
    return *Index;
}

// Items: walkers from infinity to contact on a frozen cluster (nothing sticks). The counters
// split a walker's moves: jumps decided by the levels, by a scan of the nearest particles,
// returns and escapes.
template <class TCluster>
void WalkToContact(benchmark::State& AState)
{
    using TModelOf = TModel<TCluster>;
    const auto& Index = Frozen<TCluster>(AState.range(0));
    typename TModelOf::TWalker Walker(Index, 7, 1, 0.1, 1e-6);
    const std::atomic<bool> Never{false};
    typename TModelOf::TContact Contact{};
    std::int64_t Walks = 0;
    for (auto _ : AState) {
        Walker.Walk(Contact, Never);
        benchmark::DoNotOptimize(Contact);
        ++Walks;
    }
    const auto PerWalk = [Walks](
                             std::int64_t ACount) { return static_cast<double>(ACount) / static_cast<double>(Walks); };
    const std::int64_t Escapes = TModelOf::Escapes(Walker);
    AState.SetItemsProcessed(Walks);
    AState.counters["level_jumps"] = PerWalk(Walker.Jumps() - Walker.Scans());
    AState.counters["scan_jumps"] = PerWalk(Walker.Scans());
    AState.counters["returns"] = PerWalk(Walker.Returns());
    AState.counters["escapes"] = PerWalk(Escapes);
    AState.counters[std::string("index_bytes/") + TModelOf::Particle] =
        static_cast<double>(Index.Bytes()) / static_cast<double>(Index.Count());
    AState.counters["ns/move"] = benchmark::Counter(static_cast<double>(Walker.Jumps() + Walker.Returns() + Escapes),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <class TCluster>
void Register()
{
    const std::string Name = TModel<TCluster>::Name;
    for (const TScenario& Scenario : Runs)
        benchmark::RegisterBenchmark((Name + "Grow/" + Scenario.Name).c_str(), Grow<TCluster>, Scenario)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->UseRealTime();
    benchmark::RegisterBenchmark((Name + "WalkToContact").c_str(), WalkToContact<TCluster>)->Arg(10000)->Arg(100000);
}

const bool Registered = [] {
    Register<TOffLatticeCluster>();
    Register<TSphereCluster>();
    return true;
}();

} // namespace
