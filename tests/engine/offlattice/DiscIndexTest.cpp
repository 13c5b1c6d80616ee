// The nearest-disc index against brute force: every free circle it gives is free, it is exact
// wherever a centre lies within reach, and it stays so as the dense square doubles under a
// growing cluster that reaches into negative coordinates (where cells round down).
#include "base/Random.h"
#include "frostmoss/OffLattice.h"
#include "offlattice/DiscIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

struct TNearest {
    double Distance = std::numeric_limits<double>::infinity();
    std::int64_t Disc = -1;
};

TNearest BruteNearest(const std::vector<TOffLatticeParticle>& AParticles, double AX, double AY)
{
    TNearest Nearest;
    for (std::size_t Index = 0; Index < AParticles.size(); ++Index) {
        const double Distance = std::hypot(AParticles[Index].X - AX, AParticles[Index].Y - AY);
        if (Distance < Nearest.Distance)
            Nearest = {Distance, static_cast<std::int64_t>(Index)};
    }
    return Nearest;
}

TEST(OffLatticeDiscIndex, FreeCirclesAreFreeAndExactNearTheDiscs)
{
    TOffLatticeCluster Cluster;
    TOffLatticeSettings Settings;
    Settings.Particles = 1500;
    Settings.Seed = 3;
    Cluster.Grow(Settings);
    const std::vector<TOffLatticeParticle> Particles = Cluster.Particles();
    TDiscIndex Index;
    for (std::size_t Disc = 1; Disc < Particles.size(); ++Disc)
        Index.Add(Particles[Disc].X, Particles[Disc].Y, static_cast<std::int32_t>(Particles[Disc].Parent));
    ASSERT_EQ(Index.Count(), Cluster.Count());

    TRandom Random(8);
    const double Launch = Index.LaunchRadius();
    for (int Point = 0; Point < 8000; ++Point) {
        // Every other point 1 to 4 from a random disc (the unit cells decide there); the others
        // anywhere in the launch circle, and a few far outside the dense square.
        double X;
        double Y;
        if (Point % 2 == 0) {
            const TOffLatticeParticle& Near = Particles[Random.Below(static_cast<std::uint32_t>(Particles.size()))];
            const double Angle = 2 * M_PI * Random.NextDouble();
            const double Distance = 1 + 3 * Random.NextDouble();
            X = Near.X + Distance * std::cos(Angle);
            Y = Near.Y + Distance * std::sin(Angle);
        } else {
            const double Scale = Point % 101 == 1 ? 40 * Launch : Launch;
            X = Scale * (2 * Random.NextDouble() - 1);
            Y = Scale * (2 * Random.NextDouble() - 1);
            if (Scale == Launch && X * X + Y * Y > Launch * Launch)
                continue;
        }
        const TNearest Truth = BruteNearest(Particles, X, Y);
        const TFreeCircle Circle = Index.Free(X, Y, X * X + Y * Y);
        SCOPED_TRACE(testing::Message() << "at " << X << ", " << Y);
        ASSERT_LE(Circle.Free, Truth.Distance - 1 + 1e-12);
        if (Truth.Distance <= TDiscIndex::Reach) {
            ASSERT_EQ(Circle.Disc, Truth.Disc);
            ASSERT_NEAR(Circle.Free, Truth.Distance - 1, 1e-12);
        } else {
            ASSERT_GE(Circle.Free, TDiscIndex::Reach - 1);
        }
    }
}

// Each disc's parent is found again from its byte, and a band of rows gives exactly the discs
// whose centre lies in it: rows across the origin, where cells round down, rows of one disc's
// width, rows beyond the cluster.
TEST(OffLatticeDiscIndex, KeepsParentsAndFindsTheDiscsOfRows)
{
    TOffLatticeCluster Cluster;
    TOffLatticeSettings Settings;
    Settings.Particles = 3000;
    Settings.Seed = 11;
    Settings.Stickiness = 0.2; // denser: blocks hold more discs
    Cluster.Grow(Settings);
    const std::vector<TOffLatticeParticle> Particles = Cluster.Particles();
    TDiscIndex Index;
    for (std::size_t Disc = 1; Disc < Particles.size(); ++Disc)
        Index.Add(Particles[Disc].X, Particles[Disc].Y, static_cast<std::int32_t>(Particles[Disc].Parent));
    for (std::size_t Disc = 0; Disc < Particles.size(); ++Disc)
        ASSERT_EQ(Index.Parent(static_cast<std::int64_t>(Disc)), Particles[Disc].Parent) << Disc;

    const double R = Index.Radius();
    const std::pair<double, double> Rows[] = {{-R, R + 1}, {-3.5, 0}, {0, 0.5}, {-0.25, 0.75}, {R / 3, R / 3 + 1},
        {-R / 2 - 4, -R / 2 + 9}, {R + 5, 2 * R + 5}, {1, 1}};
    for (const auto& [Low, High] : Rows) {
        std::vector<std::uint32_t> Found;
        Index.Between(Low, High, Found);
        std::sort(Found.begin(), Found.end());
        std::vector<std::uint32_t> Truth;
        for (std::size_t Disc = 0; Disc < Particles.size(); ++Disc)
            if (Particles[Disc].Y >= Low && Particles[Disc].Y < High)
                Truth.push_back(static_cast<std::uint32_t>(Disc));
        EXPECT_EQ(Found, Truth) << Low << " " << High;
    }
}

// Several workers keep the levels that a doubling replaced until the run ends, one frees them at
// once: after the run, either holds what an index of the same discs holds.
TEST(OffLatticeDiscIndex, KeepsNothingThatARunReplaced)
{
    for (const std::int32_t Threads : {1, 3}) {
        TOffLatticeCluster Cluster;
        TOffLatticeSettings Settings;
        Settings.Particles = 4000;
        Settings.Threads = Threads;
        Cluster.Grow(Settings);
        const std::vector<TOffLatticeParticle> Particles = Cluster.Particles();
        TDiscIndex Index;
        for (std::size_t Disc = 1; Disc < Particles.size(); ++Disc)
            Index.Add(Particles[Disc].X, Particles[Disc].Y, static_cast<std::int32_t>(Particles[Disc].Parent));
        ASSERT_GT(Index.Radius(), 64); // the square has doubled
        EXPECT_EQ(Cluster.Bytes(), Index.Bytes()) << Threads;
    }
}

// A parent that the discs around a disc do not tell is kept: a disc touching two older discs at
// once, or given a parent it does not touch (as a log may give it).
TEST(OffLatticeDiscIndex, KeepsParentsTheDiscsDoNotTell)
{
    TDiscIndex Index;
    Index.Add(1, 0, 0);
    Index.Add(0.5, std::sqrt(0.75), 1);  // touches 0 and 1
    Index.Add(0.5, -std::sqrt(0.75), 0); // touches 0 and 1
    Index.Add(9, 0, 0);                  // a block away
    Index.Add(-1, 0, 2);                 // touches 0 alone
    Index.Add(-2, 0, 5);                 // touches 5 alone: the rule gives it
    const std::int64_t Parents[] = {-1, 0, 1, 0, 0, 2, 5};
    for (std::int64_t Disc = 0; Disc < Index.Count(); ++Disc)
        EXPECT_EQ(Index.Parent(Disc), Parents[Disc]) << Disc;
}

} // namespace
