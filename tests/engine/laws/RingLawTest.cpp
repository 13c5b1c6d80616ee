// The launch of circular-true walkers in one draw: the first cell out of the band by the drop
// ring against walkers launched on the circle and stepped literally, and the map that offers the
// law only while nothing in the band can stop a walker.
#include "base/Random.h"
#include "frostmoss/Frostmoss.h"
#include "lattice/Walker.h"
#include "laws/RingLaw.h"
#include "Statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <utility>
#include <vector>

namespace {

using TCellKey = std::pair<std::int32_t, std::int32_t>;
constexpr TCellKey DroppedKey{INT32_MIN, INT32_MIN};

// The band that the map uses for a launch circle of radius ARadius.
struct TBand {
    std::int64_t Inner;
    std::int64_t Outer;
};
TBand BandFor(std::int32_t ARadius)
{
    const std::int64_t Depth = ARadius - TWalkMap::RingDepth;
    return {Depth * Depth, SquaredBound(ARadius + 6.0)};
}

// The same law the plain way, on the whole band: the launch law from every angle where a rounding
// changes around the circle, the expected visits by Gauss-Seidel sweeps over all of the band's
// cells, and each visit's steps out of the band.
std::map<TCellKey, long double> ReferenceLaw(std::int32_t ARadius, TBand ABand)
{
    const long double R = ARadius;
    constexpr long double Pi = std::numbers::pi_v<long double>;
    std::vector<long double> Angles{0.0L, 2 * Pi};
    for (long double Edge = 0.5L - ARadius; Edge < R; Edge += 1.0L) {
        const long double Across = std::acos(Edge / R); // where x crosses Edge
        const long double Up = std::asin(Edge / R);     // where y crosses Edge
        for (const long double Angle : {Across, 2 * Pi - Across, Up < 0 ? Up + 2 * Pi : Up, Pi - Up})
            Angles.push_back(Angle);
    }
    std::sort(Angles.begin(), Angles.end());
    std::map<TCellKey, long double> Launch;
    for (std::size_t I = 0; I + 1 < Angles.size(); ++I) {
        const long double Middle = (Angles[I] + Angles[I + 1]) / 2;
        Launch[{static_cast<std::int32_t>(std::nearbyint(R * std::cos(Middle))),
            static_cast<std::int32_t>(std::nearbyint(R * std::sin(Middle)))}] += (Angles[I + 1] - Angles[I]) / (2 * Pi);
    }
    const auto InBand = [&](std::int64_t X, std::int64_t Y) {
        return X * X + Y * Y >= ABand.Inner && X * X + Y * Y < ABand.Outer;
    };
    // The band's square, a cell wider on each side so that every step out of the band lands on it.
    const std::int32_t Reach = ARadius + 8;
    const std::int32_t Side = 2 * Reach + 1;
    const auto Index = [&](std::int32_t X, std::int32_t Y) {
        return static_cast<std::size_t>((Y + Reach) * Side + X + Reach);
    };
    std::vector<long double> Start(static_cast<std::size_t>(Side) * Side, 0.0L);
    for (const auto& [Cell, Share] : Launch)
        Start[Index(Cell.first, Cell.second)] = Share;
    std::vector<long double> Visits(Start.size(), 0.0L);
    const TCellKey Steps[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (long double Change = 1.0L; Change > 1e-17L;) {
        Change = 0.0L;
        for (std::int32_t Y = 1 - Reach; Y < Reach; ++Y)
            for (std::int32_t X = 1 - Reach; X < Reach; ++X) {
                if (!InBand(X, Y))
                    continue;
                long double Sum = Start[Index(X, Y)];
                for (const TCellKey& Step : Steps)
                    Sum += Visits[Index(X + Step.first, Y + Step.second)] / 4; // 0 out of the band
                Change = std::max(Change, std::abs(Sum - Visits[Index(X, Y)]));
                Visits[Index(X, Y)] = Sum;
            }
    }
    std::map<TCellKey, long double> Law;
    for (std::int32_t Y = 1 - Reach; Y < Reach; ++Y)
        for (std::int32_t X = 1 - Reach; X < Reach; ++X)
            for (const TCellKey& Step : Steps) {
                const std::int32_t NX = X + Step.first;
                const std::int32_t NY = Y + Step.second;
                if (!InBand(X, Y) || InBand(NX, NY))
                    continue;
                const long double Share = Visits[Index(X, Y)] / 4;
                if (std::int64_t{NX} * NX + std::int64_t{NY} * NY >= ABand.Outer)
                    Law[DroppedKey] += Share;
                else
                    Law[{NX, NY}] += Share;
            }
    return Law;
}

TEST(RingLawTest, LawAgreesWithThePlainSolveOfTheWholeBand)
{
    for (const std::int32_t Radius : {20, 33}) {
        const TBand Band{std::int64_t{Radius - 12} * (Radius - 12), SquaredBound(Radius + 6.0)};
        const TRingLaw Law(Radius, Band.Inner, Band.Outer);
        const std::map<TCellKey, long double> Reference = ReferenceLaw(Radius, Band);
        ASSERT_EQ(Reference.size(), Law.Entries().size() + 1) << "radius " << Radius;
        EXPECT_NEAR(static_cast<double>(Law.DropShare()), static_cast<double>(Reference.at(DroppedKey)), 1e-12);
        for (std::size_t I = 0; I < Law.Entries().size(); ++I) {
            const TCellKey Cell{Law.Entries()[I].X, Law.Entries()[I].Y};
            ASSERT_TRUE(Reference.contains(Cell)) << Cell.first << "," << Cell.second;
            EXPECT_NEAR(static_cast<double>(Law.EntryShares()[I] / Reference.at(Cell)), 1.0, 1e-10)
                << Cell.first << "," << Cell.second;
        }
    }
}

TEST(RingLawTest, FirstCellOutOfTheBandHasTheLiteralWalksLaw)
{
    for (const std::int32_t Radius : {64, 101}) {
        const TBand Band = BandFor(Radius);
        const TRingLaw Law(Radius, Band.Inner, Band.Outer);
        std::map<TCellKey, double> Expected{{DroppedKey, static_cast<double>(Law.DropShare())}};
        for (std::size_t I = 0; I < Law.Entries().size(); ++I)
            Expected[{Law.Entries()[I].X, Law.Entries()[I].Y}] = static_cast<double>(Law.EntryShares()[I]);

        TRandom Random(2024 + static_cast<std::uint64_t>(Radius));
        std::map<TCellKey, std::int64_t> Counts;
        for (int Walker = 0; Walker < 300000; ++Walker) {
            TPoint P = TWalker::CirclePoint(0, 0, Radius, Random.NextDouble() * (2 * std::numbers::pi));
            for (;;) {
                const std::int64_t Squared = std::int64_t{P.X} * P.X + std::int64_t{P.Y} * P.Y;
                if (Squared >= Band.Outer) {
                    ++Counts[DroppedKey];
                    break;
                }
                if (Squared < Band.Inner) {
                    ++Counts[{P.X, P.Y}];
                    break;
                }
                const std::uint32_t Step = Random.Below(4);
                (Step < 2 ? P.X : P.Y) += Step % 2 == 0 ? 1 : -1;
            }
        }
        EXPECT_LT(GoodnessOfFitZ(Counts, Expected), 4.5)
            << "radius " << Radius << ", " << Expected.size() << " outcomes";
    }
}

TEST(RingLawTest, LawSumsToOneWithTheLatticesSymmetries)
{
    const TBand Band = BandFor(90);
    const TRingLaw Law(90, Band.Inner, Band.Outer);
    std::map<TCellKey, long double> Shares;
    long double Total = Law.DropShare();
    for (std::size_t I = 0; I < Law.Entries().size(); ++I) {
        const TPoint Cell = Law.Entries()[I];
        // Every entry lies inside the inner circle, next to the band.
        EXPECT_LT(std::int64_t{Cell.X} * Cell.X + std::int64_t{Cell.Y} * Cell.Y, Band.Inner);
        Shares[{Cell.X, Cell.Y}] = Law.EntryShares()[I];
        Total += Law.EntryShares()[I];
    }
    EXPECT_NEAR(static_cast<double>(Total), 1.0, 1e-15);
    EXPECT_GT(Law.DropShare(), 0.5L);
    for (const auto& [Cell, Share] : Shares)
        for (const TCellKey& Image : {TCellKey{-Cell.first, Cell.second}, TCellKey{Cell.second, Cell.first}}) {
            ASSERT_TRUE(Shares.contains(Image));
            EXPECT_NEAR(static_cast<double>(Shares[Image] / Share), 1.0, 1e-12);
        }
}

// Whether a map of the scene offers the ring law, at its start and after a particle sticks at a
// given pixel (offsets from the centre).
TEST(RingLawTest, MapOffersTheLawOnlyWhileTheBandIsClear)
{
    const struct {
        const char* Name;
        std::int32_t Side;
        TWalkMethod Walk;
        std::int32_t SeedCircle; // 0: a point seed
        bool AtStart;
        TPoint Stuck; // then a particle here
        bool After;
    } Cases[] = {
        {"point", 160, wmJumps, 0, true, {40, 40}, true},
        {"particle on the diagonal, next to the band", 160, wmJumps, 0, true, {45, 45}, false},
        {"particle on the axis, next to the band", 160, wmJumps, 0, true, {0, 63}, false},
        {"particle on the axis, one pixel further in", 160, wmJumps, 0, true, {0, 62}, true},
        {"steps", 160, wmSteps, 0, false, {0, 0}, false},
        {"small grid", 126, wmJumps, 0, false, {0, 0}, false},
        {"circle inside", 160, wmJumps, 60, true, {0, 0}, true},
        {"circle next to the band", 160, wmJumps, 63, false, {0, 0}, false},
    };
    for (const auto& Case : Cases) {
        TDLAFractal Fractal;
        Fractal.SetSize(Case.Side, Case.Side);
        Fractal.Clear();
        if (Case.SeedCircle > 0)
            Fractal.DrawCircle(Case.SeedCircle);
        else
            Fractal.DrawPointInCentre();
        Fractal.SetMode(smCircularTrue);
        Fractal.SetWalkMethod(Case.Walk);
        Fractal.ComputeInscribedRadius();
        Fractal.ComputeRadius();
        TWalkMap Map(Fractal);
        EXPECT_EQ(Map.RingLaw() != nullptr, Case.AtStart) << Case.Name;
        Map.MarkNeighbours(Case.Side / 2 + Case.Stuck.X, Case.Side / 2 + Case.Stuck.Y);
        EXPECT_EQ(Map.RingLaw() != nullptr, Case.After) << Case.Name;
    }
}

} // namespace
