// Growing clusters: a valid tree for any number of workers and any stickiness, the same cluster
// bit for bit from the same seed with one worker, every stop condition, and resuming from a log.
#include "Exceptions.h"
#include "frostmoss/OffLattice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Every parent is an earlier particle 1 away; no two discs overlap (sorted by x, each disc is
// held against those less than 1 further along).
void ExpectValidTree(const std::vector<TOffLatticeParticle>& AParticles)
{
    ASSERT_FALSE(AParticles.empty());
    EXPECT_EQ(AParticles[0].X, 0);
    EXPECT_EQ(AParticles[0].Y, 0);
    EXPECT_EQ(AParticles[0].Parent, -1);
    for (std::size_t Index = 1; Index < AParticles.size(); ++Index) {
        const TOffLatticeParticle& Particle = AParticles[Index];
        ASSERT_GE(Particle.Parent, 0);
        ASSERT_LT(Particle.Parent, static_cast<std::int64_t>(Index));
        const TOffLatticeParticle& Parent = AParticles[Particle.Parent];
        ASSERT_NEAR(std::hypot(Particle.X - Parent.X, Particle.Y - Parent.Y), 1, 1e-9) << "particle " << Index;
    }
    std::vector<TOffLatticeParticle> Sorted = AParticles;
    std::sort(Sorted.begin(), Sorted.end(), [](const auto& A, const auto& B) { return A.X < B.X; });
    for (std::size_t First = 0; First < Sorted.size(); ++First)
        for (std::size_t Second = First + 1; Second < Sorted.size() && Sorted[Second].X - Sorted[First].X < 1; ++Second)
            ASSERT_GE(std::hypot(Sorted[Second].X - Sorted[First].X, Sorted[Second].Y - Sorted[First].Y), 1 - 1e-9);
}

std::uint64_t Fingerprint(const std::vector<TOffLatticeParticle>& AParticles)
{
    std::uint64_t Hash = 14695981039346656037ull; // FNV-1a over the coordinates' bits and the parents
    const auto Mix = [&Hash](std::uint64_t AWord) {
        for (int Byte = 0; Byte < 8; ++Byte) {
            Hash ^= (AWord >> (8 * Byte)) & 0xff;
            Hash *= 1099511628211ull;
        }
    };
    for (const TOffLatticeParticle& Particle : AParticles) {
        std::uint64_t Bits;
        std::memcpy(&Bits, &Particle.X, 8);
        Mix(Bits);
        std::memcpy(&Bits, &Particle.Y, 8);
        Mix(Bits);
        Mix(static_cast<std::uint64_t>(Particle.Parent));
    }
    return Hash;
}

TEST(OffLatticeGrowth, GrowsAValidTree)
{
    struct TCase {
        std::int32_t Threads;
        double Stickiness;
    };
    const TCase Cases[] = {{1, 1}, {1, 0.2}, {3, 1}, {4, 0.5}};
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(testing::Message() << Case.Threads << " workers, stickiness " << Case.Stickiness);
        TOffLatticeCluster Cluster;
        TOffLatticeSettings Settings;
        Settings.Threads = Case.Threads;
        Settings.Stickiness = Case.Stickiness;
        Settings.Seed = 17;
        Settings.Particles = 2500;
        EXPECT_EQ(Cluster.Grow(Settings), TOffLatticeStop::Particles);
        EXPECT_EQ(Cluster.Count(), 2501);
        const std::vector<TOffLatticeParticle> Particles = Cluster.Particles();
        ExpectValidTree(Particles);
        double Farthest = 0;
        for (const TOffLatticeParticle& Particle : Particles)
            Farthest = std::max(Farthest, std::hypot(Particle.X, Particle.Y));
        EXPECT_DOUBLE_EQ(Cluster.Radius(), Farthest);
    }
}

// Stickiness lets walkers past the tips into the fjords: the cluster is denser, its radius of
// gyration smaller for its mass (by 13 to 29 % over eight seeds at 1 500 particles; two seeds
// together are held to 8 %).
TEST(OffLatticeGrowth, LowStickinessGrowsDenserClusters)
{
    const auto Gyration = [](double AStickiness) {
        double Sum = 0;
        double Count = 0;
        for (std::uint64_t Seed = 1; Seed <= 2; ++Seed) {
            TOffLatticeCluster Cluster;
            TOffLatticeSettings Settings;
            Settings.Stickiness = AStickiness;
            Settings.Seed = Seed;
            Settings.Particles = 1500;
            Cluster.Grow(Settings);
            for (const TOffLatticeParticle& Particle : Cluster.Particles())
                Sum += Particle.X * Particle.X + Particle.Y * Particle.Y;
            Count += static_cast<double>(Cluster.Count());
        }
        return std::sqrt(Sum / Count);
    };
    EXPECT_LT(Gyration(0.05), 0.92 * Gyration(1));
}

TEST(OffLatticeGrowth, OneWorkerIsDeterministic)
{
    const auto Grow = [](std::uint64_t ASeed) {
        TOffLatticeCluster Cluster;
        TOffLatticeSettings Settings;
        Settings.Seed = ASeed;
        Settings.Particles = 400;
        Settings.Stickiness = 0.7;
        Cluster.Grow(Settings);
        return Cluster.Particles();
    };
    const std::uint64_t First = Fingerprint(Grow(42));
    EXPECT_EQ(First, Fingerprint(Grow(42)));
    EXPECT_NE(First, Fingerprint(Grow(43)));
    // Pinned: a change here changes every cluster grown from a seed.
    EXPECT_EQ(First, 6759000749517752110u);
}

TEST(OffLatticeGrowth, StopsAtEachLimit)
{
    {
        TOffLatticeCluster Cluster;
        TOffLatticeSettings Settings;
        Settings.Radius = 25;
        EXPECT_EQ(Cluster.Grow(Settings), TOffLatticeStop::Radius);
        EXPECT_GE(Cluster.Radius(), 25);
        EXPECT_LT(Cluster.Radius(), 26); // one worker: it stops at the first particle past the radius
    }
    {
        TOffLatticeCluster Cluster;
        TOffLatticeSettings Settings;
        Settings.Seconds = 0.05;
        Settings.Threads = 2;
        EXPECT_EQ(Cluster.Grow(Settings), TOffLatticeStop::Time);
        EXPECT_GT(Cluster.Count(), 1);
    }
    {
        TOffLatticeCluster Cluster;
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

// A live view reads the particles as they arrive: each one counted reads the same during the run
// as after it, its parent too, while the index grows its square (and with one worker frees what
// the walkers no longer read).
TEST(OffLatticeGrowth, ParticlesReadDuringARunStay)
{
    for (const std::int32_t Threads : {1, 2}) {
        TOffLatticeCluster Cluster;
        TOffLatticeSettings Settings;
        Settings.Threads = Threads;
        Settings.Particles = 3000;
        std::vector<TOffLatticeParticle> Seen;
        {
            std::jthread Grower([&] { Cluster.Grow(Settings); });
            while (static_cast<std::int64_t>(Seen.size()) < 3001) {
                const std::int64_t Count = Cluster.Count();
                for (auto Index = static_cast<std::int64_t>(Seen.size()); Index < Count; ++Index)
                    Seen.push_back(Cluster.Particle(Index));
            }
        }
        const std::vector<TOffLatticeParticle> After = Cluster.Particles();
        ASSERT_EQ(Seen.size(), After.size());
        for (std::size_t Index = 0; Index < After.size(); ++Index) {
            EXPECT_EQ(Seen[Index].X, After[Index].X);
            EXPECT_EQ(Seen[Index].Y, After[Index].Y);
            EXPECT_EQ(Seen[Index].Parent, After[Index].Parent);
        }
    }
}

TEST(OffLatticeGrowth, ResumesFromItsParticles)
{
    TOffLatticeCluster First;
    TOffLatticeSettings Settings;
    Settings.Particles = 300;
    First.Grow(Settings);
    const std::vector<TOffLatticeParticle> Log = First.Particles();
    TOffLatticeCluster Resumed(Log);
    EXPECT_EQ(Resumed.Count(), 301);
    EXPECT_EQ(Resumed.Radius(), First.Radius());
    Settings.Seed = 9;
    EXPECT_EQ(Resumed.Grow(Settings), TOffLatticeStop::Particles);
    const std::vector<TOffLatticeParticle> Particles = Resumed.Particles();
    ASSERT_EQ(Particles.size(), 601u);
    EXPECT_EQ(Fingerprint({Particles.begin(), Particles.begin() + 301}), Fingerprint(Log));
    ExpectValidTree(Particles);

    std::vector<TOffLatticeParticle> Bad = Log;
    Bad[5].Parent = 7; // a later particle
    EXPECT_THROW(TOffLatticeCluster{Bad}, ERangeError);
    Bad = Log;
    Bad[7].X += 1e5; // far from its parent, and from the index's square
    EXPECT_THROW(TOffLatticeCluster{Bad}, ERangeError);
    // Two children of the seed half a diameter apart: each 1 from its parent, but overlapping.
    Bad = {{0, 0, -1}, {1, 0, 0}, {std::cos(0.5), std::sin(0.5), 0}};
    EXPECT_THROW(TOffLatticeCluster{Bad}, ERangeError);
}

// Grow calls that go on from the generators where the last left them grow what one call grows,
// also when a stop cut a walker short (it is drawn again), and from a cluster rebuilt from the
// particles, as a checkpoint keeps them.
TEST(OffLatticeGrowth, GoesOnFromItsGenerators)
{
    TOffLatticeSettings Settings;
    Settings.Seed = 4;
    Settings.Stickiness = 0.5;
    TOffLatticeCluster Parts;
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
    TOffLatticeCluster Rebuilt(Parts.Particles());
    Settings.Generators = Parts.Generators();
    Settings.Seed = 5; // goes for nothing beside the generators
    Settings.Particles = 250;
    EXPECT_EQ(Rebuilt.Grow(Settings), TOffLatticeStop::Particles);

    TOffLatticeSettings Once;
    Once.Seed = 4;
    Once.Stickiness = 0.5;
    Once.Particles = Rebuilt.Count() - 1;
    TOffLatticeCluster Whole;
    Whole.Grow(Once);
    EXPECT_EQ(Fingerprint(Rebuilt.Particles()), Fingerprint(Whole.Particles()));

    Settings.Generators = {TRandom(1), TRandom(2)};
    EXPECT_THROW(Rebuilt.Grow(Settings), ERangeError); // one a worker
}

TEST(OffLatticeGrowth, RejectsSettingsOutOfRange)
{
    TOffLatticeCluster Cluster;
    const auto With = [](auto AChange) {
        TOffLatticeSettings Settings;
        Settings.Particles = 1;
        AChange(Settings);
        return Settings;
    };
    EXPECT_THROW(Cluster.Grow(With([](auto& S) { S.Threads = 0; })), ERangeError);
    EXPECT_THROW(Cluster.Grow(With([](auto& S) { S.Stickiness = 0; })), ERangeError);
    EXPECT_THROW(Cluster.Grow(With([](auto& S) { S.Stickiness = 1.5; })), ERangeError);
    EXPECT_THROW(Cluster.Grow(With([](auto& S) { S.Rebound = 0; })), ERangeError);
    EXPECT_THROW(Cluster.Grow(With([](auto& S) { S.ContactTolerance = 0; })), ERangeError);
    EXPECT_EQ(Cluster.Count(), 1);
}

} // namespace
