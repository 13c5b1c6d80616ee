// Where a walk first meets a line: the law against closed forms, high-precision values and the
// identities the exact law obeys (harmonic off the line, total mass one, x h_d(x) = d h_x(d)),
// its table against its expansion, the envelope of the draws, and the draws against the law and
// against plain walks with G-tests at fixed seeds.
#include "Exceptions.h"
#include "base/Random.h"
#include "laws/BigExits.h"
#include "laws/ExitTables.h"
#include "laws/LineLaw.h"
#include "Statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

constexpr long double Pi = std::numbers::pi_v<long double>;

const TLineLaw& Law()
{
    static const TLineLaw Instance;
    return Instance;
}

long double Cauchy(std::int64_t ADistance, std::int64_t AOffset)
{
    const long double D = static_cast<long double>(ADistance);
    const long double X = static_cast<long double>(AOffset);
    return D / (Pi * (D * D + X * X));
}

long double RelativeDifference(long double AValue, long double AReference)
{
    return std::fabs(AValue / AReference - 1);
}

TEST(LineLawTest, RefusesDistancesOutOfRange)
{
    TRandom Random(1);
    for (const std::int64_t Distance : {std::int64_t{0}, std::int64_t{-3}, TLineLaw::MaxDistance + 1}) {
        EXPECT_THROW((void)Law().Probability(Distance, 0), Exception) << Distance;
        EXPECT_THROW((void)Law().Draw(Distance, Random), Exception) << Distance;
    }
}

// Closed forms from the walk's generating function, and values of the integral to 25 digits
// (mpmath, 40-digit quadrature): in the table, at its rim, and in the expansion at every angle.
TEST(LineLawTest, MatchesClosedFormsAndReferenceValues)
{
    struct TCase {
        std::int64_t Distance;
        std::int64_t Offset;
        long double Value;
    };
    const TCase Cases[] = {
        {1, 0, 1 - 2 / Pi},
        {1, 1, 2 / Pi - 0.5L},
        {1, -1, 2 / Pi - 0.5L},
        {2, 0, 4 - 12 / Pi},
        {1, 2, 10 / (3 * Pi) - 1},
        {7, 3, 0.0383867613343833847253272L},
        {40, 70, 0.001958757034491473450958921L},
        {95, 1, 0.003350444637184064731571041L},
        {1, 95, 0.00003526783828614804980601096L},
        {63, -63, 0.002526109863015511829608006L},
        {64, 0, 0.004974199470826876614193069L},
        {96, 0, 0.003315907919677191321271343L},
        {100, 250, 0.000439048266385782569125463L},
        {1, 1000, 0.0000003183097270279722219247205L},
        {3, 96, 0.0001035209784596136352216862L},
        {1000, 1, 0.0003183097270279722219247205L},
        {1000, -3000, 0.00003183098906401257231222396L},
        {5000, 5000, 0.00003183098830006919688547845L},
        {2, 100000, 6.366197721447644227293745e-11L},
    };
    for (const TCase& Case : Cases)
        EXPECT_LT(RelativeDifference(Law().Probability(Case.Distance, Case.Offset), Case.Value), 1e-17L)
            << "d = " << Case.Distance << ", x = " << Case.Offset;
}

// A step from distance d lands at distance d - 1 or d + 1 or one cell aside, so
// h_d(x) = (h_(d-1)(x) + h_(d+1)(x) + h_d(x - 1) + h_d(x + 1)) / 4, with h_0 the point mass at
// 0: over the table, across its rim and out in the expansion.
TEST(LineLawTest, IsHarmonicOffTheLine)
{
    const auto H = [](std::int64_t ADistance, std::int64_t AOffset) {
        return ADistance == 0 ? (AOffset == 0 ? 1.0L : 0.0L) : Law().Probability(ADistance, AOffset);
    };
    const auto Check = [&](std::int64_t ADistance, std::int64_t AOffset) {
        const long double Mean = (H(ADistance - 1, AOffset) + H(ADistance + 1, AOffset) + H(ADistance, AOffset - 1)
                                     + H(ADistance, AOffset + 1))
            / 4;
        ASSERT_LT(RelativeDifference(Mean, H(ADistance, AOffset)), 2e-17L)
            << "d = " << ADistance << ", x = " << AOffset;
    };
    for (std::int64_t D = 1; D <= 130; ++D)
        for (std::int64_t X = -130; X <= 130; ++X)
            Check(D, X);
    for (const std::int64_t D : {std::int64_t{1}, std::int64_t{5000}, std::int64_t{1} << 30})
        for (const std::int64_t X : {std::int64_t{0}, std::int64_t{777}, std::int64_t{1} << 31})
            Check(D, X);
}

// The mass beyond x = AEdge: the Cauchy law's from AEdge + 1/2 on, with the lattice's first
// correction d / (6 pi x^4) and the sum's against the integral, -d / (12 pi x^3); the rest is
// of order d / x^5.
long double TailBeyond(std::int64_t ADistance, std::int64_t AEdge)
{
    const long double D = static_cast<long double>(ADistance);
    const long double X = static_cast<long double>(AEdge);
    return std::atan(D / (X + 0.5L)) / Pi + D / (12 * Pi * X * X * X);
}

TEST(LineLawTest, SumsToOne)
{
    constexpr std::int64_t Edge = std::int64_t{1} << 16;
    for (const std::int64_t D : {1, 2, 7, 63, 64, 95, 96, 200, 1000}) {
        long double Sum = Law().Probability(D, 0);
        for (std::int64_t X = 1; X <= Edge; ++X)
            Sum += 2 * Law().Probability(D, X);
        EXPECT_NEAR(Sum + 2 * TailBeyond(D, Edge), 1.0L, 1e-15L) << "d = " << D;
    }
}

// A walk from distance a + b meets the line at distance b first: h_(a+b) = h_a * h_b. Summed
// over |y| <= Y = 2^16, and beyond by the tails' leading term, 2 a b / (3 pi^2 (Y + 1/2)^3);
// small distances, and larger ones whose sums run from the table into the expansion.
TEST(LineLawTest, IsItsOwnConvolution)
{
    constexpr std::int64_t Edge = std::int64_t{1} << 16;
    struct TCase {
        std::int64_t First;
        std::int64_t Second;
        std::int64_t Offset;
    };
    const TCase Cases[] = {{1, 1, 0}, {1, 2, 3}, {3, 5, -4}, {40, 60, 10}, {1, 120, 200}};
    for (const TCase& Case : Cases) {
        long double Sum = 0.0L;
        for (std::int64_t Y = -Edge; Y <= Edge; ++Y)
            Sum += Law().Probability(Case.First, Y) * Law().Probability(Case.Second, Case.Offset - Y);
        const long double Beyond = Edge + 0.5L;
        const long double Tail = 2.0L * Case.First * Case.Second / (3 * Pi * Pi * Beyond * Beyond * Beyond);
        EXPECT_LT(RelativeDifference(Sum + Tail, Law().Probability(Case.First + Case.Second, Case.Offset)), 1e-15L)
            << Case.First << " + " << Case.Second << ", x = " << Case.Offset;
    }
}

// Integrating by parts turns one integral for h into the other: x h_d(x) = d h_x(d). The
// table, its rim and the expansion with the roles of d and x exchanged must keep it.
TEST(LineLawTest, OffsetAndDistanceAreReciprocal)
{
    const std::pair<std::int64_t, std::int64_t> Pairs[] = {{1, 2}, {3, 7}, {50, 80}, {95, 97}, {60, 100}, {1, 1000},
        {7, (std::int64_t{1} << 33) + 5}, {1, std::int64_t{1} << 40}, {std::int64_t{1} << 20, 3 << 19},
        {123456, 654321}};
    for (const auto& [D, X] : Pairs) {
        const long double Forward = static_cast<long double>(X) * Law().Probability(D, X);
        const long double Backward = static_cast<long double>(D) * Law().Probability(X, D);
        EXPECT_LT(RelativeDifference(Forward, Backward), 1e-17L) << "d = " << D << ", x = " << X;
    }
}

// Two independent computations where both exist: the table's quadrature and the expansion, for
// 64 <= r < 96; and the bound that the draws' envelopes take from them, |h/Cauchy - 1| <=
// RatioBound for r >= 64, over the table and on the expansion's first ring.
TEST(LineLawTest, TableMeetsTheExpansion)
{
    constexpr std::int64_t Inner = TLineLaw::SmallDistance;
    constexpr std::int64_t Rim = TLineLaw::TableRadius;
    long double Largest = 0.0L;
    for (std::int64_t D = 1; D < Rim + 40; ++D)
        for (std::int64_t X = 0; X * X + D * D < (Rim + 40) * (Rim + 40); ++X) {
            if (X * X + D * D < Inner * Inner)
                continue;
            const long double Ratio = Law().Probability(D, X) / Cauchy(D, X);
            Largest = std::max(Largest, std::fabs(Ratio - 1));
            if (X * X + D * D < Rim * Rim) {
                ASSERT_LT(RelativeDifference(Ratio, TLineLaw::ExpansionRatio(D, X)), 1e-17L)
                    << "d = " << D << ", x = " << X;
            }
        }
    EXPECT_LE(Largest, TLineLaw::RatioBound);
    EXPECT_GT(Largest, TLineLaw::RatioBound / 2); // the bound is not slack
}

// The offsets where the chance to keep a proposal is largest: within a bin the law falls with
// |x|, so at the bins' first offsets, which lie at sixteenths of octaves; all offsets up to 2^12,
// then 64 places an octave with their predecessors, up to FarOffset.
std::vector<std::int64_t> ProbedOffsets()
{
    std::vector<std::int64_t> Offsets;
    for (std::int64_t X = 0; X <= 4096; ++X)
        Offsets.push_back(X);
    for (int Octave = 12; Octave < 62; ++Octave)
        for (std::int64_t Part = 0; Part < 64; ++Part) {
            const std::int64_t X = (std::int64_t{1} << Octave) + (Part << (Octave - 6));
            Offsets.push_back(X - 1);
            Offsets.push_back(X);
        }
    Offsets.push_back(TLineLaw::FarOffset);
    return Offsets;
}

// The draw follows h only if no proposal is kept with a chance above one; and the envelopes are
// close, so that few proposals are refused. Every small distance, and the ends of each
// sixteenth of [s, 2s) for several s.
TEST(LineLawTest, ProposalsAreNeverKeptWithAChanceAboveOne)
{
    std::vector<std::int64_t> Distances;
    for (std::int64_t D = 1; D < TLineLaw::SmallDistance; ++D)
        Distances.push_back(D);
    for (const int Octave : {6, 7, 13, 30, 48, 60})
        for (std::int64_t Part = 16; Part < 32 && (Part << (Octave - 4)) <= TLineLaw::MaxDistance; ++Part) {
            Distances.push_back(Part << (Octave - 4));
            Distances.push_back(std::min(((Part + 1) << (Octave - 4)) - 1, TLineLaw::MaxDistance));
        }
    const std::vector<std::int64_t> Offsets = ProbedOffsets();
    for (const std::int64_t D : Distances) {
        double Largest = 0.0;
        for (const std::int64_t X : Offsets)
            Largest = std::max(Largest, Law().Acceptance(D, X));
        ASSERT_LE(Largest, 1.0) << "d = " << D;
        EXPECT_GT(Largest, 0.99) << "d = " << D;
        EXPECT_LT(Law().ProposalsPerDraw(D), 1.2) << "d = " << D;
    }
}

// Bins of the offsets for the G-tests: each offset alone where the law is wide, else 64 bins of
// equal Cauchy mass, the two outermost reaching to infinity. A key is the bin's first offset.
std::vector<std::int64_t> BinStarts(std::int64_t ADistance)
{
    std::vector<std::int64_t> Starts{INT64_MIN};
    constexpr int Count = 64;
    for (int K = 1; K < Count; ++K) {
        const long double Edge = static_cast<long double>(ADistance)
            * std::tan(Pi * (static_cast<long double>(K) / Count - 0.5L));
        const auto Start = static_cast<std::int64_t>(std::llround(Edge));
        if (Start > Starts.back())
            Starts.push_back(Start);
    }
    return Starts;
}

std::int64_t BinOf(const std::vector<std::int64_t>& AStarts, std::int64_t AOffset)
{
    return *(std::upper_bound(AStarts.begin(), AStarts.end(), AOffset) - 1);
}

// The law's mass on each bin: summed offset by offset up to 64 d (the rest by TailBeyond), or
// the Cauchy law's with half an offset at either end for d beyond 4096, which differs from h by
// 1e-8 of it or less; offsets of FarOffset and beyond count at +-FarOffset, as they are drawn.
std::map<std::int64_t, double> BinLaw(std::int64_t ADistance, const std::vector<std::int64_t>& AStarts)
{
    std::map<std::int64_t, double> Result;
    const long double D = static_cast<long double>(ADistance);
    if (ADistance > 4096) {
        // The chance that the offset drawn is below AStart.
        const auto Below = [&](std::int64_t AStart) {
            if (AStart <= -TLineLaw::FarOffset)
                return 0.0L;
            if (AStart > TLineLaw::FarOffset)
                return 1.0L;
            return 0.5L + std::atan((AStart - 0.5L) / D) / Pi;
        };
        for (std::size_t I = 0; I < AStarts.size(); ++I) {
            const long double To = I + 1 == AStarts.size() ? 1.0L : Below(AStarts[I + 1]);
            Result[AStarts[I]] = static_cast<double>(To - Below(AStarts[I]));
        }
        return Result;
    }
    const std::int64_t Edge = 64 * ADistance;
    std::map<std::int64_t, long double> Sums;
    for (std::int64_t X = -Edge; X <= Edge; ++X)
        Sums[BinOf(AStarts, X)] += Law().Probability(ADistance, X);
    Sums[AStarts.front()] += TailBeyond(ADistance, Edge);
    Sums[AStarts.back()] += TailBeyond(ADistance, Edge);
    for (const auto& [Start, Mass] : Sums)
        Result[Start] = static_cast<double>(Mass);
    return Result;
}

template <typename TSample>
std::map<std::int64_t, std::int64_t> Histogram(
    const std::vector<std::int64_t>& AStarts, std::int64_t ACount, TSample ASample)
{
    std::map<std::int64_t, std::int64_t> Counts;
    for (std::int64_t I = 0; I < ACount; ++I)
        ++Counts[BinOf(AStarts, ASample())];
    return Counts;
}

// Draws against the law at a fixed seed: each small distance's tables, both sides of the switch
// to the scaled bins, the table's rim, and the scaled bins from 100 to the largest distance. The
// same test must reject the continuous Cauchy law rounded to the lattice where the two differ.
TEST(LineLawTest, DrawsFollowTheLaw)
{
    constexpr std::int64_t Samples = 1'000'000;
    const std::int64_t Distances[] = {1, 2, 5, 17, 63, 64, 65, 95, 96, 300, 1000, 40000, (1 << 20) + 12345,
        (std::int64_t{1} << 40) + 3, TLineLaw::MaxDistance};
    for (const std::int64_t D : Distances) {
        const auto Starts = BinStarts(D);
        TRandom Random(0x11e0000u + static_cast<std::uint64_t>(D));
        const auto Draws = Histogram(Starts, Samples, [&] { return Law().Draw(D, Random); });
        EXPECT_LT(GoodnessOfFitZ(Draws, BinLaw(D, Starts)), 4.5) << "d = " << D;
    }
    for (const std::int64_t D : {1, 5}) {
        const auto Starts = BinStarts(D);
        TRandom Random(0xca0c5);
        const auto Rounded = Histogram(Starts, Samples, [&] {
            return static_cast<std::int64_t>(
                std::llround(D * std::tan(std::numbers::pi * (Random.NextDouble() - 0.5))));
        });
        EXPECT_GT(GoodnessOfFitZ(Rounded, BinLaw(D, Starts)), 4.5) << "d = " << D;
    }
}

// Where a plain walk from ADistance above the line first meets it. Far from the line the walker
// jumps across the largest square of half-side 2^k <= y around it to where the unit-step walk
// first leaves that square (the exit tables' exact law), which never passes the line; near it
// the squares shrink to single steps.
std::int64_t WalkToTheLine(std::int64_t ADistance, TRandom& ARandom)
{
    std::int64_t X = 0;
    std::int64_t Y = ADistance;
    while (Y > 0) {
        const int Level = std::min(
            static_cast<int>(std::bit_width(static_cast<std::uint64_t>(Y))) - 1, BigExits::MaxLevel);
        if (Level <= ExitTables::MaxLevel) {
            const TPoint Step = ExitTables::Exit(Level, ARandom.Next());
            X += Step.X;
            Y += Step.Y;
        } else {
            const BigExits::TOffset Step = BigExits::Exit(Level, ARandom);
            X += Step.Dx;
            Y += Step.Dy;
        }
    }
    return X;
}

// Walks against the law and against the draws, at a fixed seed: the law's values and the
// sampler each face the walk itself.
TEST(LineLawTest, DrawsAgreeWithWalks)
{
    constexpr std::int64_t Samples = 400'000;
    for (const std::int64_t D : {1, 3, 17, 64, 100, 1000}) {
        const auto Starts = BinStarts(D);
        TRandom Random(0xa1c0000u + static_cast<std::uint64_t>(D));
        const auto Walks = Histogram(Starts, Samples, [&] { return WalkToTheLine(D, Random); });
        const auto Draws = Histogram(Starts, Samples, [&] { return Law().Draw(D, Random); });
        EXPECT_LT(GoodnessOfFitZ(Walks, BinLaw(D, Starts)), 4.5) << "d = " << D;
        EXPECT_LT(std::fabs(TwoSampleGTestZ(Walks, Draws)), 4.5) << "d = " << D;
    }
}

// Offsets of FarOffset and beyond come as +-FarOffset, as often as the law puts them there,
// (2/pi) atan(d / (FarOffset - 1/2)): 3.9e-5 at d = 2^48, 0.16 at the largest distance; no
// other offset is that large.
TEST(LineLawTest, FarOffsetsComeAsOneOutcome)
{
    constexpr std::int64_t Samples = 2'000'000;
    for (const std::int64_t D : {std::int64_t{1} << 48, TLineLaw::MaxDistance}) {
        TRandom Random(0xfa7);
        std::int64_t Far[2] = {0, 0};
        for (std::int64_t I = 0; I < Samples; ++I) {
            const std::int64_t X = Law().Draw(D, Random);
            if (X == TLineLaw::FarOffset || X == -TLineLaw::FarOffset)
                ++Far[X > 0];
            else
                ASSERT_LT(X < 0 ? -X : X, TLineLaw::FarOffset) << X;
        }
        const long double Expected = Samples * std::atan(static_cast<long double>(D) / (TLineLaw::FarOffset - 0.5L))
            / Pi;
        for (const std::int64_t Count : Far)
            EXPECT_NEAR(
                static_cast<double>(Count), static_cast<double>(Expected), 5 * std::sqrt(static_cast<double>(Expected)))
                << "d = " << D;
    }
}

} // namespace
