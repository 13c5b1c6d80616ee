// The exact jumps: the exit law against exact values and independent computations, the jumps
// against the law to the last unit, and against plain walks.
#include "base/Random.h"
#include "laws/ExitLaw.h"
#include "laws/ExitTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

namespace {

using ExitLaw::TDoubleDouble;
using ExitTables::MaxLevel;
using ExitTables::WeightBits;

constexpr std::uint64_t SideUnits = std::uint64_t{1} << WeightBits;
const long double Unit = std::ldexp(1.0L, -WeightBits);

long double Value(TDoubleDouble A)
{
    return static_cast<long double>(A.Hi) + A.Lo;
}

// The law of every level and its weights, computed once for all tests.
struct TLevelLaw {
    std::vector<TDoubleDouble> Law;
    std::vector<std::uint64_t> Weights;
};
const std::vector<TLevelLaw>& Levels()
{
    static const std::vector<TLevelLaw> Laws = [] {
        std::vector<TLevelLaw> Result;
        for (int Level = 0; Level <= MaxLevel; ++Level) {
            auto Law = ExitLaw::SideLaw(std::int32_t{1} << Level);
            auto Weights = ExitLaw::Weights(Law);
            Result.push_back({std::move(Law), std::move(Weights)});
        }
        return Result;
    }();
    return Laws;
}

// A boundary cell by its place: the side X = r, Y = r, X = -r or Y = -r, and J, the other
// coordinate + r, 1 .. N - 1.
struct TPlace {
    int Side;
    std::int32_t J;
};
std::optional<TPlace> Place(TPoint AOffset, std::int32_t AHalf)
{
    const std::int32_t Across[4] = {AOffset.X, AOffset.Y, -AOffset.X, -AOffset.Y};
    const std::int32_t Along[4] = {AOffset.Y, AOffset.X, AOffset.Y, AOffset.X};
    for (int Side = 0; Side < 4; ++Side)
        if (Across[Side] == AHalf && std::abs(Along[Side]) < AHalf)
            return TPlace{Side, Along[Side] + AHalf};
    return std::nullopt; // a corner, or not on the boundary
}

// Something per boundary cell, [Side][J]; J = 0 stands for the corners and stays empty.
template <typename T>
using TBoundary = std::array<std::vector<T>, 4>;

template <typename T>
TBoundary<T> EmptyBoundary(std::int32_t AHalf)
{
    TBoundary<T> Result;
    for (auto& Side : Result)
        Side.assign(static_cast<std::size_t>(2 * AHalf), T{});
    return Result;
}

// The law that Exit samples at ALevel, read off its answers alone, in units of 2^-62 per side.
// Within a column the answer for U = 0 holds for every U below a threshold, which a binary
// search finds, and the answer for the largest U holds from there on.
TBoundary<std::uint64_t> SampledLaw(int ALevel)
{
    const std::int32_t Half = std::int32_t{1} << ALevel;
    const std::uint64_t Columns = ExitTables::ColumnCount(ALevel);
    const std::uint64_t Us = SideUnits / Columns;
    auto Result = EmptyBoundary<std::uint64_t>(Half);
    for (std::uint64_t Side = 0; Side < 4; ++Side)
        for (std::uint64_t Column = 0; Column < Columns; ++Column) {
            auto Jump = [&](std::uint64_t U) {
                return ExitTables::Exit(ALevel, Side << WeightBits | U << (ALevel + 1) | Column);
            };
            const TPoint First = Jump(0);
            const TPoint Last = Jump(Us - 1);
            std::uint64_t Low = 0;                            // answers First
            std::uint64_t High = First == Last ? Us : Us - 1; // answers Last, or Us
            while (High - Low > 1) {
                const std::uint64_t Middle = Low + (High - Low) / 2;
                const TPoint Answer = Jump(Middle);
                if (Answer != First && Answer != Last) {
                    ADD_FAILURE() << "level " << ALevel << ", column " << Column << " has a third answer";
                    return Result;
                }
                (Answer == First ? Low : High) = Middle;
            }
            for (const auto& [Cell, Units] : {std::pair{First, High}, std::pair{Last, Us - High}}) {
                const auto At = Place(Cell, Half);
                if (At)
                    Result[static_cast<std::size_t>(At->Side)][static_cast<std::size_t>(At->J)] += Units;
                else if (Units > 0)
                    ADD_FAILURE() << "level " << ALevel << " jumps to " << Cell.X << "," << Cell.Y;
            }
        }
    return Result;
}

// Exact values for the smallest squares, from solving the walk's linear equations in fractions:
// the law of one side, j = 1 .. N - 1, as numerators over a denominator.
TEST(ExitLawTest, SmallSquaresHaveTheExactLaw)
{
    const struct {
        std::int32_t Half;
        long double Denominator;
        std::vector<int> Numerators;
    } Cases[] = {
        {1, 4, {1}},
        {2, 16, {1, 2, 1}},
        {3, 104, {3, 6, 8, 6, 3}},
        {4, 544, {9, 18, 26, 30, 26, 18, 9}},
    };
    for (const auto& Case : Cases) {
        const auto Law = ExitLaw::SideLaw(Case.Half);
        const auto Weights = ExitLaw::Weights(Law);
        ASSERT_EQ(Law.size(), Case.Numerators.size() + 2);
        EXPECT_EQ(Value(Law.front()), 0.0L);
        EXPECT_EQ(Value(Law.back()), 0.0L);
        for (std::size_t J = 1; J <= Case.Numerators.size(); ++J) {
            const long double Exact = Case.Numerators[J - 1] / Case.Denominator;
            EXPECT_LE(std::fabs(Value(Law[J]) - Exact), 1e-19L) << "r = " << Case.Half << ", j = " << J;
            // Each side is renormalised to 1: four times the exact value, to a few units.
            EXPECT_LE(std::fabs(Weights[J] * Unit - 4 * Exact), 1e-18L) << "r = " << Case.Half << ", j = " << J;
        }
    }
}

// Every level: the four sides as computed sum to 1; the weights are positive, symmetric and
// sum to exactly 2^62; the sides are quarter turns of each other and cover the boundary once.
TEST(ExitLawTest, EveryLevelIsALawOnTheWholeBoundary)
{
    for (int Level = 0; Level <= MaxLevel; ++Level) {
        const auto& [Law, Weights] = Levels()[static_cast<std::size_t>(Level)];
        const std::int32_t Half = std::int32_t{1} << Level;
        const std::size_t N = static_cast<std::size_t>(2 * Half);
        // In double-double, the sum is 1 to about 1e-31 on every level.
        TDoubleDouble Sum;
        for (const TDoubleDouble H : Law)
            Sum = Sum + H;
        const TDoubleDouble Excess = TDoubleDouble{4.0, 0.0} * Sum - TDoubleDouble{1.0, 0.0};
        EXPECT_LT(std::fabs(Excess.Hi), 1e-28) << "level " << Level;

        ASSERT_EQ(Weights.size(), N);
        EXPECT_EQ(Weights[0], 0u);
        std::uint64_t Total = 0;
        for (std::size_t J = 1; J < N; ++J) {
            EXPECT_GT(Weights[J], 0u) << "level " << Level << ", j = " << J;
            EXPECT_EQ(Weights[J], Weights[N - J]) << "level " << Level << ", j = " << J;
            Total += Weights[J];
        }
        EXPECT_EQ(Total, SideUnits) << "level " << Level;

        auto Seen = EmptyBoundary<int>(Half);
        for (std::uint64_t Side = 0; Side < 4; ++Side)
            for (std::uint64_t J = 1; J < N; ++J) {
                const TPoint Cell = ExitTables::Cell(Level, Side, J);
                const auto At = Place(Cell, Half);
                ASSERT_TRUE(At) << "level " << Level << ": " << Cell.X << "," << Cell.Y;
                ++Seen[static_cast<std::size_t>(At->Side)][static_cast<std::size_t>(At->J)];
                const TPoint Before = ExitTables::Cell(Level, (Side + 3) % 4, J);
                EXPECT_EQ(Cell, (TPoint{-Before.Y, Before.X})) << "level " << Level << ", side " << Side;
            }
        for (const auto& Side : Seen)
            for (std::size_t J = 1; J < N; ++J)
                ASSERT_EQ(Side[J], 1) << "level " << Level << ", j = " << J;
    }
}

// The weights are the same bits on every machine: a machine whose arithmetic rounded otherwise
// would build other tables, and its build would differ from everyone else's.
TEST(ExitLawTest, WeightsAreTheSameOnEveryMachine)
{
    std::uint64_t Hash = 0xcbf29ce484222325u; // FNV-1a over the weights, level after level
    for (const auto& Level : Levels())
        for (const std::uint64_t W : Level.Weights)
            for (int Byte = 0; Byte < 8; ++Byte) {
                Hash ^= (W >> (8 * Byte)) & 0xff;
                Hash *= 0x100000001b3u;
            }
    EXPECT_EQ(Hash, 0x2df5b15b2924aa4du);
    EXPECT_EQ(Levels()[MaxLevel].Weights[1], 4699638286u);
    EXPECT_EQ(Levels()[MaxLevel].Weights[std::size_t{1} << MaxLevel], 117463285492468u);
}

// The law of a side for any half-side, computed in long double with the library's functions
// in a form that loses nothing to cancellation: cosh(a) - 1 = 2 sin^2(x/2) = D gives
// a = log1p(D + sqrt(D (D + 2))).
std::vector<long double> SeriesInLongDouble(std::int32_t AHalf)
{
    const std::int32_t N = 2 * AHalf;
    std::vector<long double> Law(static_cast<std::size_t>(N + 1));
    for (std::int32_t L = 1; L < N; L += 2) {
        const long double S = std::sin(std::numbers::pi_v<long double> * L / (2 * N));
        const long double D = 2 * S * S;
        const long double Factor = 1 / std::cosh(std::log1p(D + std::sqrt(D * (D + 2))) * AHalf);
        if (Factor < 1e-30L)
            break;
        for (std::int32_t J = 1; J < N; ++J)
            Law[static_cast<std::size_t>(J)] += (L % 4 == 1 ? Factor : -Factor)
                * std::sin(std::numbers::pi_v<long double> * L * J / N) / N;
    }
    return Law;
}

// The walk's law by pushing its mass: from the centre, every interior cell passes its mass on
// to its four neighbours, a quarter each, until less than 1e-24 is left inside.
std::vector<long double> PushedInLongDouble(std::int32_t AHalf)
{
    const std::int32_t Side = 2 * AHalf + 1;
    std::vector<long double> Mass(static_cast<std::size_t>(Side * Side));
    auto At = [&](std::int32_t X, std::int32_t Y) -> long double& {
        return Mass[static_cast<std::size_t>((Y + AHalf) * Side + X + AHalf)];
    };
    At(0, 0) = 1;
    for (long double Inside = 1; Inside > 1e-24L;) {
        Inside = 0;
        for (std::int32_t Y = 1 - AHalf; Y < AHalf; ++Y)
            for (std::int32_t X = 1 - AHalf; X < AHalf; ++X) {
                const long double Quarter = At(X, Y) / 4;
                At(X, Y) = 0;
                At(X + 1, Y) += Quarter;
                At(X - 1, Y) += Quarter;
                At(X, Y + 1) += Quarter;
                At(X, Y - 1) += Quarter;
            }
        for (std::int32_t Y = 1 - AHalf; Y < AHalf; ++Y)
            for (std::int32_t X = 1 - AHalf; X < AHalf; ++X)
                Inside += At(X, Y);
    }
    std::vector<long double> Law(static_cast<std::size_t>(2 * AHalf + 1));
    for (std::int32_t J = 1; J < 2 * AHalf; ++J)
        Law[static_cast<std::size_t>(J)] = At(AHalf, J - AHalf);
    return Law;
}

// Beyond the exact values: the mass of the walk itself for small squares, and the series in
// long double for a large one, each within what long double can tell.
TEST(ExitLawTest, AgreesWithIndependentComputations)
{
    const struct {
        const char* Name;
        std::int32_t Half;
        std::vector<long double> (*Reference)(std::int32_t);
        long double Tolerance;
    } Cases[] = {
        {"pushed mass", 7, PushedInLongDouble, 1e-18L},
        {"pushed mass", 16, PushedInLongDouble, 1e-18L},
        {"long double series", 4096, SeriesInLongDouble, 1e-21L},
    };
    for (const auto& Case : Cases) {
        const auto Law = ExitLaw::SideLaw(Case.Half);
        const auto Reference = Case.Reference(Case.Half);
        ASSERT_EQ(Law.size(), Reference.size());
        for (std::size_t J = 1; J + 1 < Law.size(); ++J)
            ASSERT_LE(std::fabs(Value(Law[J]) - Reference[J]), Case.Tolerance)
                << Case.Name << ", r = " << Case.Half << ", j = " << J;
    }
}

// The jumps take exactly the weights: for every level, side and cell, the law read off Exit's
// answers is w_j units of 2^-62 in every one of the four sides, nothing on the corners.
TEST(ExitTablesTest, JumpsSampleTheWeightsExactly)
{
    for (int Level = 0; Level <= MaxLevel; ++Level) {
        const auto Sampled = SampledLaw(Level);
        for (int Side = 0; Side < 4; ++Side)
            ASSERT_EQ(Sampled[static_cast<std::size_t>(Side)], Levels()[static_cast<std::size_t>(Level)].Weights)
                << "level " << Level << ", side " << Side;
    }
}

// Pearson's chi-square of the counts against a law of the boundary cells; infinite when a cell
// of zero probability was met.
double ChiSquare(const TBoundary<std::int64_t>& ACounts, const TBoundary<double>& ALaw, std::int64_t AWalks)
{
    double Sum = 0.0;
    for (std::size_t Side = 0; Side < 4; ++Side)
        for (std::size_t J = 1; J < ALaw[Side].size(); ++J) {
            const double Expected = ALaw[Side][J] * static_cast<double>(AWalks);
            const double Met = static_cast<double>(ACounts[Side][J]);
            if (Expected == 0.0 && Met > 0.0)
                return std::numeric_limits<double>::infinity();
            if (Expected > 0.0)
                Sum += (Met - Expected) * (Met - Expected) / Expected;
        }
    return Sum;
}

// The same law on every side, from one side's shape: cell j gets AShape(j) / 4, normalised.
template <typename TShape>
TBoundary<double> OnEverySide(std::int32_t AHalf, TShape AShape)
{
    auto Result = EmptyBoundary<double>(AHalf);
    double Total = 0.0;
    for (std::int32_t J = 1; J < 2 * AHalf; ++J)
        Total += AShape(J);
    for (auto& Side : Result)
        for (std::int32_t J = 1; J < 2 * AHalf; ++J)
            Side[static_cast<std::size_t>(J)] = AShape(J) / Total / 4;
    return Result;
}

// AWalks plain unit-step walks from the centre to the boundary of half-side AHalf, counted by
// the cell where each ends.
TBoundary<std::int64_t> Walk(std::int32_t AHalf, std::int64_t AWalks, std::uint64_t ASeed)
{
    constexpr std::int32_t StepX[4] = {1, -1, 0, 0};
    constexpr std::int32_t StepY[4] = {0, 0, 1, -1};
    auto Counts = EmptyBoundary<std::int64_t>(AHalf);
    TRandom Random(ASeed);
    for (std::int64_t I = 0; I < AWalks; ++I) {
        std::int32_t X = 0;
        std::int32_t Y = 0;
        std::uint64_t Bits = 0;
        int Steps = 0; // left in Bits
        do {
            if (Steps == 0) {
                Bits = Random.Next();
                Steps = 32;
            }
            X += StepX[Bits & 3];
            Y += StepY[Bits & 3];
            Bits >>= 2;
            --Steps;
        } while (std::abs(X) < AHalf && std::abs(Y) < AHalf);
        const auto At = Place({X, Y}, AHalf);
        if (!At) {
            ADD_FAILURE() << "a walk ended on the corner " << X << "," << Y;
            return Counts;
        }
        ++Counts[static_cast<std::size_t>(At->Side)][static_cast<std::size_t>(At->J)];
    }
    return Counts;
}

// The continuum's law of the square read at the cells, a wrong law for the lattice: the same
// series with cosh(l pi / 2) in place of cosh(a_l r).
auto ContinuumShape(std::int32_t AHalf)
{
    return [AHalf](std::int32_t J) {
        double H = 0.0;
        for (int L = 1; L < 99; L += 2)
            H += (L % 4 == 1 ? 1 : -1) * std::sin(std::numbers::pi * L * J / (2 * AHalf))
                / std::cosh(std::numbers::pi * L / 2);
        return H;
    };
}

// Walks against the law that the jumps sample, at a fixed seed; and against wrong laws, which
// the same counts must tell apart: the continuum's, the neighbouring level's shape, one side
// moved a cell along.
TEST(ExitTablesTest, JumpsAgreeWithPlainWalks)
{
    const auto Weights16 = ExitLaw::Weights(ExitLaw::SideLaw(16));
    auto Shape16 = [&](std::int32_t J) { return static_cast<double>(Weights16[static_cast<std::size_t>(J)]); };
    auto OneSideMoved = OnEverySide(16, Shape16);
    std::rotate(OneSideMoved[0].begin() + 1, OneSideMoved[0].end() - 1, OneSideMoved[0].end());
    const struct {
        int Level;
        std::int64_t Walks;
        double Critical; // chi-square with 4 (N - 1) - 1 degrees of freedom at p = 1e-4
        std::vector<std::pair<const char*, TBoundary<double>>> Wrong;
    } Cases[] = {
        {3, 6'000'000, 108.2,
            {{"continuum law", OnEverySide(8, ContinuumShape(8))},
                {"shape of r = 16", OnEverySide(8, [&](std::int32_t J) { return Shape16(2 * J); })}}},
        {4, 500'000, 190.0,
            {{"uniform sides", OnEverySide(16, [](std::int32_t) { return 1.0; })},
                {"one side moved a cell along", OneSideMoved}}},
    };
    for (const auto& Case : Cases) {
        const std::int32_t Half = std::int32_t{1} << Case.Level;
        const auto Counts = Walk(Half, Case.Walks, 0x5eed0000u + static_cast<std::uint64_t>(Case.Level));
        const auto Sampled = SampledLaw(Case.Level);
        auto Jumps = EmptyBoundary<double>(Half);
        for (std::size_t Side = 0; Side < 4; ++Side)
            for (std::size_t J = 1; J < Jumps[Side].size(); ++J)
                Jumps[Side][J] = static_cast<double>(Sampled[Side][J] * Unit / 4);
        EXPECT_LT(ChiSquare(Counts, Jumps, Case.Walks), Case.Critical) << "r = " << Half;
        for (const auto& [Name, Law] : Case.Wrong)
            EXPECT_GT(ChiSquare(Counts, Law, Case.Walks), Case.Critical) << "r = " << Half << ", " << Name;
    }
}

} // namespace
