// Growing clusters of spheres: the index's free distance never exceeds the true one; a valid tree
// for any number of workers and any stickiness; the first particle touches the seed at a uniform
// point; the same cluster bit for bit from the same seed with one worker; every stop; resuming;
// reading the spheres while they grow.
#include "Exceptions.h"
#include "base/Random.h"
#include "frostmoss/OffLattice3D.h"
#include "offlattice/SphereIndex.h"
#include "Sha256.h"
#include "Statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace {

double Distance(const TSphereParticle& A, const TSphereParticle& B)
{
    return std::sqrt((A.X - B.X) * (A.X - B.X) + (A.Y - B.Y) * (A.Y - B.Y) + (A.Z - B.Z) * (A.Z - B.Z));
}

// Every parent is an earlier particle 1 away; no two spheres overlap (sorted by x, each sphere is
// held against those less than 1 further along).
void ExpectValidTree(const std::vector<TSphereParticle>& AParticles)
{
    ASSERT_FALSE(AParticles.empty());
    EXPECT_EQ(AParticles[0].X, 0);
    EXPECT_EQ(AParticles[0].Y, 0);
    EXPECT_EQ(AParticles[0].Z, 0);
    EXPECT_EQ(AParticles[0].Parent, -1);
    for (std::size_t Index = 1; Index < AParticles.size(); ++Index) {
        const TSphereParticle& Particle = AParticles[Index];
        ASSERT_GE(Particle.Parent, 0);
        ASSERT_LT(Particle.Parent, static_cast<std::int64_t>(Index));
        ASSERT_NEAR(Distance(Particle, AParticles[Particle.Parent]), 1, 1e-9) << "particle " << Index;
    }
    std::vector<TSphereParticle> Sorted = AParticles;
    std::sort(Sorted.begin(), Sorted.end(), [](const auto& A, const auto& B) { return A.X < B.X; });
    for (std::size_t First = 0; First < Sorted.size(); ++First)
        for (std::size_t Second = First + 1; Second < Sorted.size() && Sorted[Second].X - Sorted[First].X < 1; ++Second)
            ASSERT_GE(Distance(Sorted[First], Sorted[Second]), 1 - 1e-9);
}

std::string Fingerprint(const std::vector<TSphereParticle>& AParticles)
{
    std::vector<std::uint8_t> Bytes;
    for (const TSphereParticle& Particle : AParticles) {
        std::uint8_t Record[32];
        std::memcpy(Record, &Particle.X, 8);
        std::memcpy(Record + 8, &Particle.Y, 8);
        std::memcpy(Record + 16, &Particle.Z, 8);
        std::memcpy(Record + 24, &Particle.Parent, 8);
        Bytes.insert(Bytes.end(), Record, Record + 32);
    }
    return Sha256Hex(Bytes.data(), Bytes.size());
}

std::vector<TSphereParticle> GrowOne(const TOffLatticeSettings& ASettings)
{
    TSphereCluster Cluster;
    Cluster.Grow(ASettings);
    return Cluster.Particles();
}

// At random points around a grown cluster, the free distance is a lower bound of the distance to
// contact, and exact when it names a sphere (brute force over all spheres).
TEST(SphereGrowth, FreeDistanceNeverOvershoots)
{
    TOffLatticeSettings Settings;
    Settings.Particles = 3000;
    Settings.Seed = 3;
    const std::vector<TSphereParticle> Particles = GrowOne(Settings);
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

TEST(SphereGrowth, GrowsAValidTree)
{
    struct TCase {
        std::int32_t Threads;
        double Stickiness;
    };
    const TCase Cases[] = {{1, 1}, {1, 0.2}, {3, 1}, {4, 0.5}};
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(testing::Message() << Case.Threads << " workers, stickiness " << Case.Stickiness);
        TSphereCluster Cluster;
        TOffLatticeSettings Settings;
        Settings.Threads = Case.Threads;
        Settings.Stickiness = Case.Stickiness;
        Settings.Seed = 17;
        Settings.Particles = 2500;
        EXPECT_EQ(Cluster.Grow(Settings), TOffLatticeStop::Particles);
        EXPECT_EQ(Cluster.Count(), 2501);
        const std::vector<TSphereParticle> Particles = Cluster.Particles();
        ExpectValidTree(Particles);
        double Farthest = 0;
        for (const TSphereParticle& Particle : Particles)
            Farthest = std::max(Farthest, Distance(Particle, {}));
        EXPECT_DOUBLE_EQ(Cluster.Radius(), Farthest);
    }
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

TEST(SphereGrowth, OneWorkerIsDeterministic)
{
    TOffLatticeSettings Settings;
    Settings.Particles = 400;
    Settings.Stickiness = 0.7;
    Settings.Seed = 42;
    const std::string First = Fingerprint(GrowOne(Settings));
    EXPECT_EQ(First, Fingerprint(GrowOne(Settings)));
    Settings.Seed = 43;
    EXPECT_NE(First, Fingerprint(GrowOne(Settings)));
    // Pinned: a change here changes every cluster grown from a seed.
    EXPECT_EQ(First, "8ad0ebbd1f00ebf2de65b8339358bc53a068d511f2888f9e25c98f62d33dfccc");
}

TEST(SphereGrowth, StopsAtEachLimit)
{
    {
        TSphereCluster Cluster;
        TOffLatticeSettings Settings;
        Settings.Radius = 12;
        EXPECT_EQ(Cluster.Grow(Settings), TOffLatticeStop::Radius);
        EXPECT_GE(Cluster.Radius(), 12);
        EXPECT_LT(Cluster.Radius(), 13); // one worker: it stops at the first particle past the radius
    }
    {
        TSphereCluster Cluster;
        TOffLatticeSettings Settings;
        Settings.Seconds = 0.05;
        Settings.Threads = 2;
        EXPECT_EQ(Cluster.Grow(Settings), TOffLatticeStop::Time);
        EXPECT_GT(Cluster.Count(), 1);
    }
    {
        TSphereCluster Cluster;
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

TEST(SphereGrowth, ResumesFromItsParticles)
{
    TSphereCluster First;
    TOffLatticeSettings Settings;
    Settings.Particles = 300;
    First.Grow(Settings);
    const std::vector<TSphereParticle> Log = First.Particles();
    TSphereCluster Resumed(Log);
    EXPECT_EQ(Resumed.Count(), 301);
    EXPECT_EQ(Resumed.Radius(), First.Radius());
    Settings.Seed = 9;
    EXPECT_EQ(Resumed.Grow(Settings), TOffLatticeStop::Particles);
    const std::vector<TSphereParticle> Particles = Resumed.Particles();
    ASSERT_EQ(Particles.size(), 601u);
    EXPECT_EQ(Fingerprint({Particles.begin(), Particles.begin() + 301}), Fingerprint(Log));
    ExpectValidTree(Particles);

    std::vector<TSphereParticle> Bad = Log;
    Bad[5].Parent = 7; // a later particle
    EXPECT_THROW(TSphereCluster{Bad}, ERangeError);
    Bad = Log;
    Bad[7].Z += 1e5; // far from its parent, and from the index's reach
    EXPECT_THROW(TSphereCluster{Bad}, ERangeError);
    // Two children of the seed half a diameter apart: each 1 from its parent, but overlapping.
    Bad = {{0, 0, 0, -1}, {1, 0, 0, 0}, {std::cos(0.5), 0, std::sin(0.5), 0}};
    EXPECT_THROW(TSphereCluster{Bad}, ERangeError);
    Bad = {{0.5, 0, 0, -1}};
    EXPECT_THROW(TSphereCluster{Bad}, ERangeError);
}

// A reader that follows the count while two workers grow (as the desktop program's view does)
// reads every sphere as it ends up: each is in place before it is counted, and never moves.
TEST(SphereGrowth, ParticlesCanBeReadWhileGrowing)
{
    TSphereCluster Cluster;
    TOffLatticeSettings Settings;
    Settings.Threads = 2;
    Settings.Seed = 3;
    Settings.Particles = 2000;
    std::vector<TSphereParticle> Read;
    std::atomic<bool> Done{false};
    std::thread Grower([&] {
        Cluster.Grow(Settings);
        Done = true;
    });
    while (!Done.load())
        for (std::int64_t Index = static_cast<std::int64_t>(Read.size()); Index < Cluster.Count(); ++Index)
            Read.push_back(Cluster.Particle(Index));
    Grower.join();
    const std::vector<TSphereParticle> Final = Cluster.Particles();
    ASSERT_LE(Read.size(), Final.size());
    for (std::size_t Index = 0; Index < Read.size(); ++Index) {
        EXPECT_EQ(Read[Index].X, Final[Index].X);
        EXPECT_EQ(Read[Index].Y, Final[Index].Y);
        EXPECT_EQ(Read[Index].Z, Final[Index].Z);
        EXPECT_EQ(Read[Index].Parent, Final[Index].Parent);
    }
}

TEST(SphereGrowth, RejectsSettingsOutOfRange)
{
    TSphereCluster Cluster;
    const auto With = [](auto AChange) {
        TOffLatticeSettings Settings;
        Settings.Particles = 1;
        AChange(Settings);
        return Settings;
    };
    EXPECT_THROW(Cluster.Grow(With([](auto& S) { S.Threads = 0; })), ERangeError);
    EXPECT_THROW(Cluster.Grow(With([](auto& S) { S.Stickiness = 0; })), ERangeError);
    EXPECT_THROW(Cluster.Grow(With([](auto& S) { S.Rebound = 0; })), ERangeError);
    EXPECT_THROW(Cluster.Grow(With([](auto& S) { S.ContactTolerance = 0.25; })), ERangeError);
    EXPECT_EQ(Cluster.Count(), 1);
}

} // namespace
