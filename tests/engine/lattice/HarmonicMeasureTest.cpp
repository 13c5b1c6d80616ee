// The exact reference for where walkers stop: the potential kernel against its known values, its
// defining harmonicity and its two independent forms, the harmonic measure and the hitting laws
// against closed forms, their own invariants and plain random walks.
#include "base/Random.h"
#include "HarmonicMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace {

constexpr long double Pi = std::numbers::pi_v<long double>;
// What the reference is held to: its values are good to a few 1e-17.
constexpr long double Exact = 1e-15L;

// The mean of a function over the four neighbours of (AX, AY).
long double NeighbourMean(
    const std::function<long double(std::int64_t, std::int64_t)>& AValue, std::int64_t AX, std::int64_t AY)
{
    return (AValue(AX + 1, AY) + AValue(AX - 1, AY) + AValue(AX, AY + 1) + AValue(AX, AY - 1)) / 4;
}

// The cells of ACells whose four neighbours all belong to it: a walker cannot meet them first.
std::vector<bool> Interior(const TCells& ACells)
{
    const auto Has = [&](std::int32_t AX, std::int32_t AY) {
        return std::find(ACells.begin(), ACells.end(), TPoint{AX, AY}) != ACells.end();
    };
    std::vector<bool> Inside;
    for (const TPoint& Cell : ACells)
        Inside.push_back(
            Has(Cell.X + 1, Cell.Y) && Has(Cell.X - 1, Cell.Y) && Has(Cell.X, Cell.Y + 1) && Has(Cell.X, Cell.Y - 1));
    return Inside;
}

long double LawAt(const TCells& ACells, const TLaw& ALaw, TPoint ACell)
{
    return ALaw[static_cast<std::size_t>(std::find(ACells.begin(), ACells.end(), ACell) - ACells.begin())];
}

// ---------------------------------------------------------------------------------------------
// The potential kernel

TEST(PotentialKernelTest, KnownValues)
{
    const struct {
        std::int64_t X, Y;
        long double A;
    } Cases[] = {
        {0, 0, 0.0L},
        {1, 0, 1.0L},
        {0, -1, 1.0L},
        {1, 1, 4 / Pi},
        {2, 0, 4 - 8 / Pi},
        {2, 1, 8 / Pi - 1},
        {2, 2, 16 / (3 * Pi)},
        {3, 0, 17 - 48 / Pi},
    };
    for (const auto& Case : Cases)
        EXPECT_NEAR(PotentialKernel(Case.X, Case.Y), Case.A, Exact) << Case.X << "," << Case.Y;
}

// a(n, n) = (4/pi) (1 + 1/3 + ... + 1/(2n - 1)), across the hand-over to the expansion.
TEST(PotentialKernelTest, DiagonalIsTheOddHarmonicSum)
{
    long double OddSum = 0.0L;
    for (std::int64_t N = 1; N <= 400; ++N) {
        OddSum += 1.0L / (2 * N - 1);
        ASSERT_NEAR(PotentialKernel(N, N), 4 / Pi * OddSum, Exact) << N;
        ASSERT_NEAR(PotentialKernel(-N, N), 4 / Pi * OddSum, Exact) << N;
    }
}

// The mean of the four neighbours, everywhere but at the origin, where it is a(0) + 1: near the
// origin, along the axes and diagonals, on both sides of the hand-over and far out.
TEST(PotentialKernelTest, IsHarmonicOffTheOrigin)
{
    const std::pair<std::int64_t, std::int64_t> Points[] = {{1, 0}, {1, 1}, {2, 1}, {0, 5}, {-7, 3}, {12, -12}, {40, 1},
        {-63, 77}, {90, 90}, {127, 0}, {128, 0}, {0, -128}, {126, 23}, {90, 91}, {-200, 3}, {1000, 999}, {-3000, 17},
        {123456, -654321}};
    for (const auto& [X, Y] : Points)
        EXPECT_NEAR(NeighbourMean(PotentialKernel, X, Y), PotentialKernel(X, Y), Exact) << X << "," << Y;
    EXPECT_NEAR(NeighbourMean(PotentialKernel, 0, 0), 1.0L, Exact);
}

// The integral treats its two coordinates differently and the expansion works with the angle, so
// swapping and mirroring check the formulas themselves.
TEST(PotentialKernelTest, HasTheSymmetriesOfTheLattice)
{
    const std::pair<std::int64_t, std::int64_t> Points[] = {{1, 0}, {3, 2}, {17, 5}, {0, 41}, {100, 7}, {60, 110}};
    for (const auto& [X, Y] : Points)
        EXPECT_NEAR(PotentialKernelByQuadrature(Y, X), PotentialKernelByQuadrature(X, Y), Exact) << X << "," << Y;
    const std::pair<std::int64_t, std::int64_t> FarPoints[] = {{200, 0}, {150, 97}, {-3, 4000}};
    for (const auto& [X, Y] : FarPoints) {
        const long double A = PotentialKernelExpansion(X, Y);
        for (const auto& [U, V] : {std::pair(Y, X), std::pair(-X, Y), std::pair(X, -Y), std::pair(-Y, -X)})
            EXPECT_NEAR(PotentialKernelExpansion(U, V), A, Exact) << U << "," << V;
    }
}

// The automatic panel count has converged: four times as many panels change nothing.
TEST(PotentialKernelTest, QuadratureHasConverged)
{
    const std::pair<std::int64_t, std::int64_t> Points[] = {{0, 1}, {5, 0}, {1, 9}, {30, 29}, {2, 120}, {127, 3}};
    for (const auto& [X, Y] : Points) {
        const int Panels = 4 * (4 + static_cast<int>(std::max(X, Y)));
        EXPECT_NEAR(PotentialKernelByQuadrature(X, Y), PotentialKernelByQuadrature(X, Y, Panels), 1e-16L)
            << X << "," << Y;
    }
}

// Two independent computations agree where both are good, around the radius where the kernel
// hands over from one to the other, in every direction.
TEST(PotentialKernelTest, ExpansionMatchesTheQuadratureAroundTheHandOver)
{
    for (const double Radius : {100.0, 128.0, 180.0, 400.0, 1000.0})
        for (int Step = 0; Step <= 12; ++Step) {
            const double Angle = Step * std::numbers::pi / 24;
            const auto X = static_cast<std::int64_t>(std::lround(Radius * std::cos(Angle)));
            const auto Y = static_cast<std::int64_t>(std::lround(Radius * std::sin(Angle)));
            EXPECT_NEAR(PotentialKernelExpansion(X, Y), PotentialKernelByQuadrature(X, Y), Exact) << X << "," << Y;
        }
}

// The table below the far radius is filled by one batched quadrature for every cell: each cell
// against the quadrature at that point alone, in every quadrant.
TEST(PotentialKernelTest, TableIsThePointQuadrature)
{
    const std::pair<std::int64_t, std::int64_t> Points[] = {{0, 1}, {1, 1}, {7, 3}, {0, 127}, {90, 89}, {120, 40}};
    for (const auto& [X, Y] : Points)
        for (const auto& [U, V] : {std::pair(X, Y), std::pair(-X, Y), std::pair(X, -Y), std::pair(-Y, -X)})
            EXPECT_NEAR(PotentialKernel(U, V), PotentialKernelByQuadrature(X, Y), 2e-17L) << U << "," << V;
}

// ---------------------------------------------------------------------------------------------
// The harmonic measure from infinity

TEST(HarmonicMeasureTest, SingleCellTakesEverything)
{
    for (const TPoint Cell : {TPoint{0, 0}, TPoint{-5, 1000}})
        EXPECT_EQ(HarmonicMeasureFromInfinity({Cell}), TLaw{1.0L});
}

// Two cells, any distance apart, are each other's mirror image.
TEST(HarmonicMeasureTest, TwoCellsShareEvenly)
{
    const TCells Pairs[] = {{{0, 0}, {1, 0}}, {{4, 7}, {4, 8}}, {{0, 0}, {5, -3}}, {{-20, 1}, {20, 1}}};
    for (const TCells& Pair : Pairs) {
        const TLaw H = HarmonicMeasureFromInfinity(Pair);
        EXPECT_NEAR(H[0], 0.5L, Exact) << Pair[1].X << "," << Pair[1].Y;
        EXPECT_NEAR(H[1], 0.5L, Exact) << Pair[1].X << "," << Pair[1].Y;
    }
}

// The stop block of a point, anywhere on the lattice. By symmetry every edge cell has e, every
// corner c, and the centre 0, so the system reduces by hand, with a(1, 0) = 1, a(1, 1) = 4/pi,
// a(2, 0) = 4 - 8/pi, a(2, 1) = 8/pi - 1, a(2, 2) = 16/(3 pi), to
// 4e + (16/pi) c = (16/pi) e + (8 - 32/(3 pi)) c and 4e + 4c = 1: e/c = 2 (10 - 3 pi) / (3 (4 - pi)).
TEST(HarmonicMeasureTest, StopBlockOfAPointInClosedForm)
{
    const long double Ratio = 2 * (10 - 3 * Pi) / (3 * (4 - Pi));
    const long double Corner = 1 / (4 * (1 + Ratio));
    for (const TPoint Seed : {TPoint{0, 0}, TPoint{100, -7}}) {
        const TCells Block = StopSet({Seed});
        const TLaw H = HarmonicMeasureFromInfinity(Block);
        ASSERT_EQ(H.size(), 9u);
        for (std::size_t I = 0; I < Block.size(); ++I) {
            const int Off = std::abs(Block[I].X - Seed.X) + std::abs(Block[I].Y - Seed.Y);
            const long double Expected = Off == 0 ? 0.0L : Off == 1 ? Ratio * Corner : Corner;
            EXPECT_NEAR(H[I], Expected, Exact) << Block[I].X << "," << Block[I].Y;
        }
    }
}

// Sets of every kind: the law sums to 1, is never negative, and leaves the cells that cannot be
// met first at 0; a symmetry of the set is one of the law.
TEST(HarmonicMeasureTest, IsAProbabilityThatRespectsTheSet)
{
    const TCells Cluster{{0, 0}, {1, 0}, {2, 1}, {2, 2}, {3, 3}, {-1, -1}, {-2, -1}, {-3, 0}, {0, 1}, {0, 2}, {-1, 3},
        {4, 3}, {5, 2}, {6, 2}, {2, -1}, {2, -2}, {-3, 1}, {-4, 2}};
    const struct {
        const char* Name;
        TCells Cells;
        std::function<TPoint(TPoint)> Symmetry; // the identity where the set has none
    } Cases[] = {
        {"stop set of a 1 x 3 bar", StopSet({{-1, 0}, {0, 0}, {1, 0}}),
            [](TPoint P) {
                return TPoint{-P.X, P.Y};
            }},
        {"same, other mirror", StopSet({{-1, 0}, {0, 0}, {1, 0}}),
            [](TPoint P) {
                return TPoint{P.X, -P.Y};
            }},
        {"stop set of an L-tromino", StopSet({{0, 0}, {1, 0}, {0, 1}}),
            [](TPoint P) {
                return TPoint{P.Y, P.X};
            }},
        {"plus sign", {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}},
            [](TPoint P) {
                return TPoint{-P.Y, P.X};
            }},
        {"scattered cells", {{0, 0}, {9, 2}, {-4, 6}, {3, -11}, {1, 1}}, [](TPoint P) { return P; }},
        {"stop set of a small cluster", StopSet(Cluster), [](TPoint P) { return P; }},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const TLaw H = HarmonicMeasureFromInfinity(Case.Cells);
        const std::vector<bool> Inside = Interior(Case.Cells);
        long double Sum = 0.0L;
        for (std::size_t I = 0; I < H.size(); ++I) {
            const TPoint Cell = Case.Cells[I];
            Sum += H[I];
            if (Inside[I])
                EXPECT_NEAR(H[I], 0.0L, 1e-12L) << Cell.X << "," << Cell.Y;
            else
                EXPECT_GT(H[I], 1e-6L) << Cell.X << "," << Cell.Y;
            EXPECT_NEAR(LawAt(Case.Cells, H, Case.Symmetry(Cell)), H[I], Exact) << Cell.X << "," << Cell.Y;
        }
        EXPECT_NEAR(Sum, 1.0L, Exact);
    }
}

TEST(HarmonicMeasureTest, RefusesAnEmptySetAndRepeatedCells)
{
    EXPECT_THROW(HarmonicMeasureFromInfinity({}), std::invalid_argument);
    EXPECT_THROW(HarmonicMeasureFromInfinity({{1, 2}, {3, 4}, {1, 2}}), std::invalid_argument);
    EXPECT_THROW(HittingDistribution({}, {0, 0}), std::invalid_argument);
    EXPECT_THROW(HittingDistribution({{0, 0}, {0, 0}}, {5, 5}), std::invalid_argument);
}

TEST(StopSetTest, IsTheCellsWithinOneStepDiagonalsIncluded)
{
    EXPECT_EQ(StopSet({{0, 0}, {1, 0}, {0, 1}}),
        (TCells{{-1, -1}, {0, -1}, {1, -1}, {2, -1}, {-1, 0}, {0, 0}, {1, 0}, {2, 0}, {-1, 1}, {0, 1}, {1, 1}, {2, 1},
            {-1, 2}, {0, 2}, {1, 2}}));
    EXPECT_EQ(StopSet({{5, 5}, {5, 5}}).size(), 9u);
    EXPECT_EQ(StopSet({{-1, 0}, {0, 0}, {1, 0}}).size(), 15u);
}

// ---------------------------------------------------------------------------------------------
// Hitting laws from a start

// Two cells 0 and (1, 0): from x, 0 is met first with probability 1/2 + (a(x - (1, 0)) - a(x))/2,
// which the known kernel values turn into these numbers.
TEST(HittingDistributionTest, TwoCellsInClosedForm)
{
    const TCells Pair{{0, 0}, {1, 0}};
    const struct {
        TPoint Start;
        long double First;
    } Cases[] = {
        {{-1, 0}, 2 - 4 / Pi}, {{0, 1}, 2 / Pi}, {{-1, 1}, 2 / Pi}, {{0, 2}, 8 / Pi - 2}, {{2, 0}, 4 / Pi - 1}};
    for (const auto& Case : Cases) {
        const TLaw Law = HittingDistribution(Pair, Case.Start);
        EXPECT_NEAR(Law[0], Case.First, Exact) << Case.Start.X << "," << Case.Start.Y;
        EXPECT_NEAR(Law[1], 1 - Case.First, Exact) << Case.Start.X << "," << Case.Start.Y;
    }
}

TEST(HittingDistributionTest, StartInsideIsMetAtOnce)
{
    const TCells Block = StopSet({{0, 0}});
    THittingLaws Laws(Block);
    for (std::size_t I = 0; I < Block.size(); ++I) {
        TLaw Expected(Block.size(), 0.0L);
        Expected[I] = 1.0L;
        EXPECT_EQ(Laws.From(Block[I]), Expected);
    }
}

// The law from x is, cell by cell, the mean of the laws from x's neighbours (a neighbour in the
// set meets itself), and tends to the harmonic measure from infinity. Bounded, harmonic off the
// set and right on it: nothing else has these properties.
TEST(HittingDistributionTest, IsHarmonicOffTheSetAndTendsToTheMeasureFromInfinity)
{
    const TCells Cells = StopSet({{0, 0}, {1, 0}, {0, 1}});
    THittingLaws Laws(Cells);
    for (const TPoint Start :
        {TPoint{2, 2}, TPoint{3, 0}, TPoint{-2, 1}, TPoint{0, 3}, TPoint{7, -5}, TPoint{130, 4}}) {
        const TLaw Law = Laws.From(Start);
        for (std::size_t I = 0; I < Cells.size(); ++I) {
            const auto Value = [&](std::int64_t AX, std::int64_t AY) {
                return Laws.From({static_cast<std::int32_t>(AX), static_cast<std::int32_t>(AY)})[I];
            };
            EXPECT_NEAR(NeighbourMean(Value, Start.X, Start.Y), Law[I], Exact) << Start.X << "," << Start.Y;
        }
    }
    const TLaw& H = Laws.FromInfinity();
    long double Previous = 1.0L;
    for (const std::int32_t Distance : {10, 100, 1000, 10000, 100000, 1000000}) {
        const TLaw Law = Laws.From({Distance, -Distance / 3});
        long double Largest = 0.0L;
        for (std::size_t I = 0; I < Cells.size(); ++I)
            Largest = std::max(Largest, std::fabs(Law[I] - H[I]));
        EXPECT_LT(Largest, Previous / 5) << Distance;
        EXPECT_LT(Largest, 1.0L / Distance) << Distance;
        Previous = Largest;
    }
}

// Plain walks from a start near the set, each until it first meets the set. A walk that strays
// ReturnRadius from the origin is finished by a draw from the law from where it strayed, which,
// by the strong Markov property, is the same as walking on; few do, and from far the law is
// close to the measure from infinity, checked above.
std::vector<std::uint64_t> WalkCounts(THittingLaws& ALaws, TPoint AStart, int AWalkers, std::uint64_t ASeed)
{
    constexpr std::int32_t ReturnRadius = 16;
    constexpr std::int32_t Side = 2 * ReturnRadius + 1;
    const TCells& Cells = ALaws.Cells();
    // The index of the cell at (X, Y) + ReturnRadius in the box the walks stay in, or -1.
    std::vector<int> Index(Side * Side, -1);
    const auto At = [&](std::int32_t AX, std::int32_t AY) -> int& {
        return Index[(AY + ReturnRadius) * Side + AX + ReturnRadius];
    };
    for (std::size_t I = 0; I < Cells.size(); ++I) {
        EXPECT_LT(Cells[I].X * Cells[I].X + Cells[I].Y * Cells[I].Y, ReturnRadius * ReturnRadius);
        At(Cells[I].X, Cells[I].Y) = static_cast<int>(I);
    }
    std::map<std::pair<std::int32_t, std::int32_t>, TLaw> Returns;
    std::vector<std::uint64_t> Counts(Cells.size(), 0);
    TRandom Random(ASeed);
    for (int Walker = 0; Walker < AWalkers; ++Walker) {
        std::int32_t X = AStart.X;
        std::int32_t Y = AStart.Y;
        std::uint64_t Bits = 0;
        for (int Step = 0;; ++Step) {
            if (X * X + Y * Y >= ReturnRadius * ReturnRadius) {
                auto Found = Returns.find({X, Y});
                if (Found == Returns.end())
                    Found = Returns.emplace(std::pair(X, Y), ALaws.From({X, Y})).first;
                long double Draw = Random.NextDouble();
                std::size_t Cell = 0;
                while (Cell + 1 < Cells.size() && (Draw -= Found->second[Cell]) >= 0)
                    ++Cell;
                ++Counts[Cell];
                break;
            }
            if (const int Met = At(X, Y); Met >= 0) {
                ++Counts[static_cast<std::size_t>(Met)];
                break;
            }
            if (Step % 32 == 0)
                Bits = Random.Next();
            switch (Bits & 3) {
            case 0: ++X; break;
            case 1: --X; break;
            case 2: ++Y; break;
            default: --Y; break;
            }
            Bits >>= 2;
        }
    }
    return Counts;
}

// Plain walks from starts next to the set meet it as the law from the start says, and clearly
// not as the measure from infinity says: the same counts tell the two apart.
TEST(HittingDistributionTest, AgreesWithPlainWalks)
{
    const struct {
        const char* Name;
        TCells Cells;
        TPoint Start;
    } Cases[] = {
        {"stop block of a point", StopSet({{0, 0}}), {3, 1}},
        {"notch of an L-tromino's stop set", StopSet({{0, 0}, {1, 0}, {0, 1}}), {2, 2}},
        {"between two cells", {{-2, 0}, {2, 1}}, {0, 0}},
    };
    std::uint64_t Seed = 20240611;
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        THittingLaws Laws(Case.Cells);
        const TLaw Law = Laws.From(Case.Start);
        const std::vector<std::uint64_t> Counts = WalkCounts(Laws, Case.Start, 50000, ++Seed);
        EXPECT_LT(GStatistic(Counts, Law), GTestBound(Law));
        EXPECT_GT(GStatistic(Counts, Laws.FromInfinity()), GTestBound(Laws.FromInfinity()));
    }
}

// ---------------------------------------------------------------------------------------------
// The G-test

// P(chi-square with an even number of degrees of freedom > X) = exp(-X/2) sum over k < d/2 of
// (X/2)^k / k!.
double ChiSquareTail(int ADegrees, double AX)
{
    double Term = 1.0;
    double Sum = 0.0;
    for (int K = 0; K < ADegrees / 2; ++K) {
        Sum += Term;
        Term *= AX / 2 / (K + 1);
    }
    return std::exp(-AX / 2) * Sum;
}

TEST(GTestTest, BoundIsExceededByChanceAboutOnceInAMillion)
{
    for (const int Degrees : {2, 4, 8, 14, 30, 60}) {
        TLaw Law(Degrees + 1, 1.0L / (Degrees + 1));
        Law.push_back(0.0L); // an unreachable cell adds no degree of freedom
        const double Tail = ChiSquareTail(Degrees, GTestBound(Law));
        EXPECT_GT(Tail, 1e-7) << Degrees;
        EXPECT_LT(Tail, 1e-5) << Degrees;
    }
}

TEST(GTestTest, StatisticOfCountsAgainstALaw)
{
    const TLaw Law{0.5L, 0.25L, 0.25L, 0.0L};
    EXPECT_EQ(GStatistic({200, 100, 100, 0}, Law), 0.0);
    // 2 (60 ln(60/50) + 40 ln(40/50)) for 100 draws against one half each.
    EXPECT_NEAR(GStatistic({60, 40}, {0.5L, 0.5L}), 2 * (60 * std::log(1.2) + 40 * std::log(0.8)), 1e-12);
    EXPECT_EQ(GStatistic({200, 100, 99, 1}, Law), std::numeric_limits<double>::infinity());
    EXPECT_THROW(GStatistic({1, 2}, Law), std::invalid_argument);
}

} // namespace
