// Growing clusters of discs and of spheres: a valid tree for any number of workers and any
// stickiness, the same cluster bit for bit from the same seed with one worker, every stop,
// resuming from a log and from the workers' generators, reading the particles while they grow.
// What both models promise is one typed suite; what only one of them promises follows it.
#include "Exceptions.h"
#include "base/Random.h"
#include "frostmoss/OffLattice.h"
#include "frostmoss/OffLattice3D.h"
#include "offlattice/SphereIndex.h"
#include "Sha256.h"
#include "Statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the suite needs to know of a model: its particle, how to make one, and the
// figures pinned for it.
template <class TCluster>
struct TModel;

template <>
struct TModel<TOffLatticeCluster> {
    using TParticle = TOffLatticeParticle;
    static constexpr int Dimensions = 2;
    static TParticle Make(const std::array<double, 2>& AAt, std::int64_t AParent) { return {AAt[0], AAt[1], AParent}; }
    static constexpr double StopRadius = 25;
    // Pinned: a change here changes every cluster grown from a seed.
    static constexpr const char* Pinned = "ca78a1b040da442d735ebad8dfde9530a11125d2b98bc3e54aaade2ef642492b";
};

template <>
struct TModel<TSphereCluster> {
    using TParticle = TSphereParticle;
    static constexpr int Dimensions = 3;
    static TParticle Make(const std::array<double, 3>& AAt, std::int64_t AParent)
    {
        return {AAt[0], AAt[1], AAt[2], AParent};
    }
    static constexpr double StopRadius = 12;
    static constexpr const char* Pinned = "ee0f3b07eb7e5f036b16e23ab6d2aed9865ce49a188217f4eca82ead6eb37f6a";
};

std::array<double, 2> At(const TOffLatticeParticle& AParticle) { return {AParticle.X, AParticle.Y}; }
std::array<double, 3> At(const TSphereParticle& AParticle) { return {AParticle.X, AParticle.Y, AParticle.Z}; }

template <class TParticle>
double Distance(const TParticle& A, const TParticle& B)
{
    const auto PA = At(A);
    const auto PB = At(B);
    double Squared = 0;
    for (std::size_t Axis = 0; Axis < PA.size(); ++Axis)
        Squared += (PA[Axis] - PB[Axis]) * (PA[Axis] - PB[Axis]);
    return std::sqrt(Squared);
}

// Every parent is an earlier particle 1 away; no two particles overlap (sorted by x, each is
// held against those less than 1 further along).
template <class TParticle>
void ExpectValidTree(const std::vector<TParticle>& AParticles)
{
    ASSERT_FALSE(AParticles.empty());
    EXPECT_EQ(Distance(AParticles[0], TParticle{}), 0);
    EXPECT_EQ(AParticles[0].Parent, -1);
    for (std::size_t Index = 1; Index < AParticles.size(); ++Index) {
        const TParticle& Particle = AParticles[Index];
        ASSERT_GE(Particle.Parent, 0);
        ASSERT_LT(Particle.Parent, static_cast<std::int64_t>(Index));
        ASSERT_NEAR(Distance(Particle, AParticles[Particle.Parent]), 1, 1e-9) << "particle " << Index;
    }
    std::vector<TParticle> Sorted = AParticles;
    std::sort(Sorted.begin(), Sorted.end(), [](const auto& A, const auto& B) { return A.X < B.X; });
    for (std::size_t First = 0; First < Sorted.size(); ++First)
        for (std::size_t Second = First + 1; Second < Sorted.size() && Sorted[Second].X - Sorted[First].X < 1; ++Second)
            ASSERT_GE(Distance(Sorted[First], Sorted[Second]), 1 - 1e-9);
}

// SHA-256 over each particle's coordinates and parent, 8 bytes each.
template <class TParticle>
std::string Fingerprint(const std::vector<TParticle>& AParticles)
{
    std::vector<std::uint8_t> Bytes;
    for (const TParticle& Particle : AParticles) {
        for (const double Coordinate : At(Particle)) {
            const auto* Raw = reinterpret_cast<const std::uint8_t*>(&Coordinate);
            Bytes.insert(Bytes.end(), Raw, Raw + 8);
        }
        const auto* Raw = reinterpret_cast<const std::uint8_t*>(&Particle.Parent);
        Bytes.insert(Bytes.end(), Raw, Raw + 8);
    }
    return Sha256Hex(Bytes.data(), Bytes.size());
}

template <class TCluster>
auto GrowOne(const TOffLatticeSettings& ASettings)
{
    TCluster Cluster;
    Cluster.Grow(ASettings);
    return Cluster.Particles();
}

template <class TCluster>
class ClusterGrowth : public testing::Test {
protected:
    using TSelf = TModel<TCluster>;
    using TParticle = typename TSelf::TParticle;
};

struct TModelNames {
    template <class TCluster>
    static std::string GetName(int)
    {
        return TModel<TCluster>::Dimensions == 2 ? "Discs" : "Spheres";
    }
};
using TModels = testing::Types<TOffLatticeCluster, TSphereCluster>;
TYPED_TEST_SUITE(ClusterGrowth, TModels, TModelNames);

TYPED_TEST(ClusterGrowth, GrowsAValidTree)
{
    struct TCase {
        std::int32_t Threads;
        double Stickiness;
    };
    const TCase Cases[] = {{1, 1}, {1, 0.2}, {3, 1}, {4, 0.5}};
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(testing::Message() << Case.Threads << " workers, stickiness " << Case.Stickiness);
        TypeParam Cluster;
        TOffLatticeSettings Settings;
        Settings.Threads = Case.Threads;
        Settings.Stickiness = Case.Stickiness;
        Settings.Seed = 17;
        Settings.Particles = 2500;
        EXPECT_EQ(Cluster.Grow(Settings), TOffLatticeStop::Particles);
        EXPECT_EQ(Cluster.Count(), 2501);
        const auto Particles = Cluster.Particles();
        ExpectValidTree(Particles);
        double Farthest = 0;
        for (const auto& Particle : Particles)
            Farthest = std::max(Farthest, Distance(Particle, {}));
        EXPECT_DOUBLE_EQ(Cluster.Radius(), Farthest);
    }
}

TYPED_TEST(ClusterGrowth, OneWorkerIsDeterministic)
{
    TOffLatticeSettings Settings;
    Settings.Particles = 400;
    Settings.Stickiness = 0.7;
    Settings.Seed = 42;
    const std::string First = Fingerprint(GrowOne<TypeParam>(Settings));
    EXPECT_EQ(First, Fingerprint(GrowOne<TypeParam>(Settings)));
    EXPECT_EQ(First, TModel<TypeParam>::Pinned);
    Settings.Seed = 43;
    EXPECT_NE(First, Fingerprint(GrowOne<TypeParam>(Settings)));
}

TYPED_TEST(ClusterGrowth, StopsAtEachLimit)
{
    {
        TypeParam Cluster;
        TOffLatticeSettings Settings;
        Settings.Radius = TModel<TypeParam>::StopRadius;
        EXPECT_EQ(Cluster.Grow(Settings), TOffLatticeStop::Radius);
        EXPECT_GE(Cluster.Radius(), Settings.Radius);
        EXPECT_LT(Cluster.Radius(), Settings.Radius + 1); // one worker: the first particle past it stops
    }
    {
        TypeParam Cluster;
        TOffLatticeSettings Settings;
        Settings.Seconds = 0.05;
        Settings.Threads = 2;
        EXPECT_EQ(Cluster.Grow(Settings), TOffLatticeStop::Time);
        EXPECT_GT(Cluster.Count(), 1);
    }
    {
        TypeParam Cluster;
        TOffLatticeSettings Settings;
        Settings.Threads = 2;
        std::jthread Stopper([&Cluster] {
            while (Cluster.Count() < 200)
                std::this_thread::yield();
            Cluster.Stop();
        });
        EXPECT_EQ(Cluster.Grow(Settings), TOffLatticeStop::Request);
        EXPECT_GE(Cluster.Count(), 200);
        ExpectValidTree(Cluster.Particles());
    }
}

// A reader that follows the count while the workers grow (as the desktop program's view does)
// reads every particle as it ends up, its parent too: each is in place before it is counted, and
// never moves, while the index grows its square (and with one worker frees at once what the
// walkers no longer read).
TYPED_TEST(ClusterGrowth, ParticlesCanBeReadWhileGrowing)
{
    for (const std::int32_t Threads : {1, 2}) {
        TypeParam Cluster;
        TOffLatticeSettings Settings;
        Settings.Threads = Threads;
        Settings.Seed = 3;
        Settings.Particles = 2000;
        std::vector<typename TestFixture::TParticle> Read;
        std::atomic<bool> Done{false};
        std::thread Grower([&] {
            Cluster.Grow(Settings);
            Done = true;
        });
        while (!Done.load())
            for (auto Index = static_cast<std::int64_t>(Read.size()); Index < Cluster.Count(); ++Index)
                Read.push_back(Cluster.Particle(Index));
        Grower.join();
        const auto Final = Cluster.Particles();
        ASSERT_LE(Read.size(), Final.size());
        EXPECT_EQ(Fingerprint(Read), Fingerprint(decltype(Read)(Final.begin(), Final.begin() + Read.size())))
            << Threads;
    }
}

TYPED_TEST(ClusterGrowth, ResumesFromItsParticles)
{
    using TSelf = TModel<TypeParam>;
    using TLog = std::vector<typename TestFixture::TParticle>;
    TypeParam First;
    TOffLatticeSettings Settings;
    Settings.Particles = 300;
    First.Grow(Settings);
    const TLog Log = First.Particles();
    TypeParam Resumed(Log);
    EXPECT_EQ(Resumed.Count(), 301);
    EXPECT_EQ(Resumed.Radius(), First.Radius());
    Settings.Seed = 9;
    EXPECT_EQ(Resumed.Grow(Settings), TOffLatticeStop::Particles);
    const auto Particles = Resumed.Particles();
    ASSERT_EQ(Particles.size(), 601u);
    EXPECT_EQ(Fingerprint(TLog(Particles.begin(), Particles.begin() + 301)), Fingerprint(Log));
    ExpectValidTree(Particles);

    using TAt = decltype(At(Log[0]));
    const auto Along = [](double AFirst, double ASecond) {
        TAt At{};
        At[0] = AFirst;
        At.back() = ASecond;
        return At;
    };
    std::vector<TLog> Bad(5, Log);
    Bad[0][5].Parent = 7; // a later particle
    Bad[1][7] = TSelf::Make(Along(Log[7].X, Log[7].Y + 1e5), Log[7].Parent); // far from its parent and the index
    // Two children of the seed half a diameter apart: each 1 from its parent, but overlapping.
    Bad[2] = {TSelf::Make({}, -1), TSelf::Make(Along(1, 0), 0), TSelf::Make(Along(std::cos(0.5), std::sin(0.5)), 0)};
    Bad[3] = {TSelf::Make(Along(0.5, 0), -1)}; // a seed off the origin
    Bad[4] = {};
    for (std::size_t Case = 0; Case < Bad.size(); ++Case)
        EXPECT_THROW(TypeParam{Bad[Case]}, ERangeError) << "bad log " << Case;
}

// Grow calls that go on from the generators where the last left them grow what one call grows,
// also when a stop cut a walker short (it is drawn again), and from a cluster rebuilt from the
// particles, as a checkpoint keeps them.
TYPED_TEST(ClusterGrowth, GoesOnFromItsGenerators)
{
    TOffLatticeSettings Settings;
    Settings.Seed = 4;
    Settings.Stickiness = 0.5;
    TypeParam Parts;
    Settings.Particles = 250;
    EXPECT_EQ(Parts.Grow(Settings), TOffLatticeStop::Particles);
    Settings.Generators = Parts.Generators();
    Settings.Particles = 0;
    {
        // Stopped by request, most likely in the middle of a walk; however late the stopper
        // thread runs, the run that never stopped is grown to the same count below.
        std::jthread Stopper([&Parts] {
            while (Parts.Count() < 400)
                std::this_thread::yield();
            Parts.Stop();
        });
        EXPECT_EQ(Parts.Grow(Settings), TOffLatticeStop::Request);
    }
    TypeParam Rebuilt(Parts.Particles());
    Settings.Generators = Parts.Generators();
    Settings.Seed = 5; // goes for nothing beside the generators
    Settings.Particles = 250;
    EXPECT_EQ(Rebuilt.Grow(Settings), TOffLatticeStop::Particles);

    TOffLatticeSettings Once;
    Once.Seed = 4;
    Once.Stickiness = 0.5;
    Once.Particles = Rebuilt.Count() - 1;
    EXPECT_EQ(Fingerprint(Rebuilt.Particles()), Fingerprint(GrowOne<TypeParam>(Once)));

    Settings.Generators = {TRandom(1), TRandom(2)};
    EXPECT_THROW(Rebuilt.Grow(Settings), ERangeError); // one a worker
}

TYPED_TEST(ClusterGrowth, RejectsSettingsOutOfRange)
{
    using TChange = void (*)(TOffLatticeSettings&);
    const TChange Changes[] = {
        [](TOffLatticeSettings& S) { S.Threads = 0; },
        [](TOffLatticeSettings& S) { S.Stickiness = 0; },
        [](TOffLatticeSettings& S) { S.Stickiness = 1.5; },
        [](TOffLatticeSettings& S) { S.Rebound = 0; },
        [](TOffLatticeSettings& S) { S.ContactTolerance = 0; },
        [](TOffLatticeSettings& S) { S.ContactTolerance = 0.25; },
    };
    TypeParam Cluster;
    for (std::size_t Case = 0; Case < std::size(Changes); ++Case) {
        TOffLatticeSettings Settings;
        Settings.Particles = 1;
        Changes[Case](Settings);
        EXPECT_THROW(Cluster.Grow(Settings), ERangeError) << "change " << Case;
    }
    EXPECT_EQ(Cluster.Count(), 1);
}

// Stickiness lets walkers past the tips into the fjords: the cluster is denser, its radius of
// gyration smaller for its mass (by 13 to 29 % over eight seeds at 1 500 discs; two seeds
// together are held to 8 %).
TEST(DiscGrowth, LowStickinessGrowsDenserClusters)
{
    const auto Gyration = [](double AStickiness) {
        double Sum = 0;
        double Count = 0;
        for (std::uint64_t Seed = 1; Seed <= 2; ++Seed) {
            TOffLatticeSettings Settings;
            Settings.Stickiness = AStickiness;
            Settings.Seed = Seed;
            Settings.Particles = 1500;
            const auto Particles = GrowOne<TOffLatticeCluster>(Settings);
            for (const TOffLatticeParticle& Particle : Particles)
                Sum += Particle.X * Particle.X + Particle.Y * Particle.Y;
            Count += static_cast<double>(Particles.size());
        }
        return std::sqrt(Sum / Count);
    };
    EXPECT_LT(Gyration(0.05), 0.92 * Gyration(1));
}

// At random points around a grown cluster, the free distance is a lower bound of the distance to
// contact, and exact when it names a sphere (brute force over all spheres).
TEST(SphereGrowth, FreeDistanceNeverOvershoots)
{
    TOffLatticeSettings Settings;
    Settings.Particles = 3000;
    Settings.Seed = 3;
    const std::vector<TSphereParticle> Particles = GrowOne<TSphereCluster>(Settings);
    TSphereIndex Index;
    for (std::size_t Sphere = 1; Sphere < Particles.size(); ++Sphere)
        Index.Add(Particles[Sphere].X, Particles[Sphere].Y, Particles[Sphere].Z,
            static_cast<std::int32_t>(Particles[Sphere].Parent));
    TRandom Random(8);
    const double Reach = Index.LaunchRadius();
    int Exact = 0;
    for (int Point = 0; Point < 20000; ++Point) {
        TSphereParticle P;
        P.X = (2 * Random.NextDouble() - 1) * Reach;
        P.Y = (2 * Random.NextDouble() - 1) * Reach;
        P.Z = (2 * Random.NextDouble() - 1) * Reach;
        const double Squared = P.X * P.X + P.Y * P.Y + P.Z * P.Z;
        if (Squared > Reach * Reach)
            continue;
        double Nearest = std::numeric_limits<double>::infinity();
        std::int64_t Which = -1;
        for (std::size_t Sphere = 0; Sphere < Particles.size(); ++Sphere)
            if (Distance(P, Particles[Sphere]) < Nearest) {
                Nearest = Distance(P, Particles[Sphere]);
                Which = static_cast<std::int64_t>(Sphere);
            }
        TNearSpheres Near;
        const TFreeSphere Free = Index.Free(P.X, P.Y, P.Z, Squared, Near);
        ASSERT_LE(Free.Free, Nearest - 1 + 1e-12);
        if (Free.Sphere >= 0) {
            ++Exact;
            ASSERT_EQ(Free.Sphere, Which);
            ASSERT_NEAR(Free.Free, Nearest - 1, 1e-12);
            // The list holds the nearest centres; every other lies at least Beyond away.
            ASSERT_GT(Near.Count, 0);
            ASSERT_EQ(Near.Sphere[0], Which);
            for (std::size_t Sphere = 0; Sphere < Particles.size(); ++Sphere) {
                if (std::find(Near.Sphere, Near.Sphere + Near.Count, static_cast<std::int32_t>(Sphere))
                    == Near.Sphere + Near.Count) {
                    ASSERT_GE(Distance(P, Particles[Sphere]), Near.Beyond - 1e-12);
                }
            }
        }
    }
    EXPECT_GT(Exact, 100);
}

// The first particle around the seed touches it at a uniform point: 4 bands of equal height by
// 4 sectors, equal areas (G-test at the one-in-a-million bound). Each seed grows a cluster of its
// own, which ThreadSanitizer makes slow: 2 000 of them.
TEST(SphereGrowth, FirstParticleTouchesTheSeedUniformly)
{
    constexpr int Bins = 16;
    std::vector<std::uint64_t> Counts(Bins);
    TOffLatticeSettings Settings;
    Settings.Particles = 1;
    for (std::uint64_t Seed = 0; Seed < 2000; ++Seed) {
        Settings.Seed = Seed;
        TSphereCluster Cluster;
        Cluster.Grow(Settings);
        const TSphereParticle First = Cluster.Particle(1);
        ASSERT_NEAR(Distance(First, {}), 1, 1e-12);
        const int Band = std::min(3, static_cast<int>((First.Z + 1) / 2 * 4));
        const int Sector = std::min(
            3, static_cast<int>((std::atan2(First.Y, First.X) + std::numbers::pi) / (2 * std::numbers::pi) * 4));
        ++Counts[Band * 4 + Sector];
    }
    const TLaw Uniform(Bins, 1.0L / Bins);
    const double G = GStatistic(Counts, Uniform);
    const double Df = Bins - 1;
    const double Z = (std::cbrt(G / Df) - (1 - 2 / (9 * Df))) / std::sqrt(2 / (9 * Df));
    testing::Test::RecordProperty("first_contact_p", std::to_string(0.5 * std::erfc(Z / std::sqrt(2.0))));
    EXPECT_LT(G, GTestBound(Uniform));
}

} // namespace
