// The very large jumps: built at the levels of the exit tables they take the tables' law, bin by
// bin to the unit and cell by cell in samples; their decisions near a threshold are exact; at
// the large levels the law's closed forms agree with plain sums and the boundary is covered.
#include "base/Random.h"
#include "laws/BigExitLaw.h"
#include "laws/BigExits.h"
#include "laws/ExitLaw.h"
#include "laws/ExitTables.h"
#include "Statistics.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace {

using BigExits::TOffset;
using ExitLaw::TDoubleDouble;

constexpr std::uint64_t Units = std::uint64_t{1} << ExitTables::WeightBits;

std::vector<TDoubleDouble> Factors(const BigExits::TLevel& ALevel)
{
    return {ALevel.Series->Factors, ALevel.Series->Factors + ALevel.Series->Count};
}

// Where an offset lies on the boundary of half-side AHalf: the side (0 right, 1 below, 2 left,
// 3 above) and the cell along it, 1 .. N - 1; nothing for a corner or a cell off the boundary.
std::optional<std::pair<int, std::int64_t>> Place(TOffset AOffset, std::int64_t AHalf)
{
    const std::int64_t Across[4] = {AOffset.Dx, AOffset.Dy, -AOffset.Dx, -AOffset.Dy};
    const std::int64_t Along[4] = {AOffset.Dy, -AOffset.Dx, -AOffset.Dy, AOffset.Dx};
    for (int Side = 0; Side < 4; ++Side)
        if (Across[Side] == AHalf && std::abs(Along[Side]) < AHalf)
            return std::pair{Side, Along[Side] + AHalf};
    return std::nullopt;
}

// The weights of the bins as the first word picks them, read off PickBin's answers alone: within
// a column the answer for U = 0 holds up to a threshold, which a binary search finds.
std::vector<std::uint64_t> PickedBinWeights(const BigExits::TLevel& ALevel)
{
    const std::uint64_t Columns = std::uint64_t{1} << ALevel.BinBits;
    const std::uint64_t Us = Units / Columns;
    std::vector<std::uint64_t> Result(Columns);
    for (std::uint64_t Column = 0; Column < Columns; ++Column) {
        auto Bin = [&](std::uint64_t U) { return BigExits::PickBin(ALevel, U << ALevel.BinBits | Column).Bin; };
        std::uint64_t Low = 0;   // answers Bin(0)
        std::uint64_t High = Us; // the first U that answers otherwise, or Us
        while (High - Low > 1) {
            const std::uint64_t Middle = Low + (High - Low) / 2;
            (Bin(Middle) == Bin(0) ? Low : High) = Middle;
        }
        Result[Bin(0)] += High;
        if (High < Us)
            Result[Bin(Us - 1)] += Us - High;
    }
    return Result;
}

// The tables' weights of one side folded onto its first half and summed over the bins of ALevel:
// cells j and N - j together, the middle cell once.
std::vector<std::uint64_t> FoldedTableBins(const BigExits::TLevel& ALevel, const std::vector<std::uint64_t>& AWeights)
{
    const std::int64_t Half = std::int64_t{1} << ALevel.Level;
    const int WidthBits = ALevel.Level - ALevel.BinBits;
    std::vector<std::uint64_t> Result(std::size_t{1} << ALevel.BinBits);
    for (std::int64_t J = 1; J <= Half; ++J)
        Result[static_cast<std::size_t>((J - 1) >> WidthBits)] += J == Half ? AWeights[static_cast<std::size_t>(J)]
                                                                            : 2 * AWeights[static_cast<std::size_t>(J)];
    return Result;
}

// A cell's law on its own is the tables' law to the last bit: the same terms, in the same order.
TEST(BigExitsTest, CellLawIsTheTablesLaw)
{
    for (const int Level : {10, ExitTables::MaxLevel}) {
        const std::int64_t Half = std::int64_t{1} << Level;
        const auto Law = ExitLaw::SideLaw(static_cast<std::int32_t>(Half));
        const auto Series = ExitLaw::SeriesFactors(Half);
        const TDoubleDouble N{static_cast<double>(2 * Half), 0.0};
        for (std::int64_t J = 1; J < 2 * Half; J += Level == 10 ? 1 : 97) {
            const TDoubleDouble Cell = ExitLaw::ScaledCellLaw(Series.data(), static_cast<int>(Series.size()), Half, J)
                / N;
            const TDoubleDouble Table = Law[static_cast<std::size_t>(J)];
            ASSERT_TRUE(Cell.Hi == Table.Hi && Cell.Lo == Table.Lo) << "level " << Level << ", j = " << J;
        }
    }
}

// At the levels of the tables, the bins that the first word picks carry the tables' weights
// summed over the bin, to the rounding of each: half a unit per table cell and per bin.
TEST(BigExitsTest, BinsCarryTheTablesWeights)
{
    for (int Level = 10; Level <= ExitTables::MaxLevel; ++Level) {
        const BigExits::TBuiltLevel Built = ExitLaw::BuildBigLevel(Level);
        const BigExits::TLevel View = Built.View();
        const auto Weights = ExitLaw::Weights(ExitLaw::SideLaw(std::int32_t{1} << Level));
        const auto Table = FoldedTableBins(View, Weights);
        const auto Picked = PickedBinWeights(View);
        const std::uint64_t Width = std::uint64_t{1} << (Level - View.BinBits);
        // The last bin takes up the rounding of the others, on both sides.
        for (std::size_t B = 0; B + 1 < Picked.size(); ++B) {
            const std::uint64_t Apart = Picked[B] > Table[B] ? Picked[B] - Table[B] : Table[B] - Picked[B];
            ASSERT_LE(Apart, Width + 1) << "level " << Level << ", bin " << B;
        }
    }
}

// Counts of the cells where ASamples jumps of ALevel end, each drawn by AJump(ARandom).
template <typename TJump>
std::map<std::pair<int, std::int64_t>, std::int64_t> CountExits(int ALevel, std::int64_t ASamples, TJump AJump)
{
    const std::int64_t Half = std::int64_t{1} << ALevel;
    std::vector<std::int64_t> Counts(static_cast<std::size_t>(8 * Half));
    TRandom Random(0xb16e0000u + static_cast<std::uint64_t>(ALevel));
    std::map<std::pair<int, std::int64_t>, std::int64_t> Result;
    for (std::int64_t I = 0; I < ASamples; ++I) {
        const TOffset Exit = AJump(Random);
        const auto At = Place(Exit, Half);
        if (!At) {
            ADD_FAILURE() << "a jump of level " << ALevel << " ended at " << Exit.Dx << "," << Exit.Dy;
            return Result;
        }
        ++Counts[static_cast<std::size_t>(At->first * 2 * Half + At->second)];
    }
    for (int Side = 0; Side < 4; ++Side)
        for (std::int64_t J = 1; J < 2 * Half; ++J)
            if (const std::int64_t Count = Counts[static_cast<std::size_t>(Side * 2 * Half + J)])
                Result[{Side, J}] = Count;
    return Result;
}

// Samples of the jumps against the tables' law, at a fixed seed; and samples of a law right bin
// by bin but wrong within them, the bin drawn as the jumps draw it and the cell uniformly within,
// which the same test must reject. Beyond level 10 the bins are too narrow for a few million
// samples to tell that law apart.
TEST(BigExitsTest, SamplesFollowTheTablesLaw)
{
    constexpr std::int64_t Samples = 4'000'000;
    for (const int Level : {9, 10}) {
        const BigExits::TBuiltLevel Built = ExitLaw::BuildBigLevel(Level);
        const BigExits::TLevel View = Built.View();
        const std::int64_t Half = std::int64_t{1} << Level;
        const auto Weights = ExitLaw::Weights(ExitLaw::SideLaw(static_cast<std::int32_t>(Half)));
        std::map<std::pair<int, std::int64_t>, double> Law;
        for (int Side = 0; Side < 4; ++Side)
            for (std::int64_t J = 1; J < 2 * Half; ++J)
                Law[{Side, J}] = static_cast<double>(Weights[static_cast<std::size_t>(J)]) / static_cast<double>(Units)
                    / 4;

        const auto Jumps = CountExits(
            Level, Samples, [&](TRandom& ARandom) { return BigExits::Exit(View, [&] { return ARandom.Next(); }); });
        EXPECT_LT(GoodnessOfFitZ(Jumps, Law), 4.5) << "level " << Level;

        const int WidthBits = Level - View.BinBits;
        const auto Flat = CountExits(Level, Samples, [&](TRandom& ARandom) {
            const BigExits::TBinPick Pick = BigExits::PickBin(View, ARandom.Next());
            for (;;) {
                const std::uint64_t Proposal = ARandom.Next();
                const std::int64_t J = static_cast<std::int64_t>(
                    (Pick.Bin << WidthBits) + (Proposal & ((std::uint64_t{1} << WidthBits) - 1)) + 1);
                const bool Mirrored = (Proposal >> WidthBits) & 1;
                if (!(Mirrored && J == Half))
                    return BigExits::Cell(Level, Pick.Side, Mirrored ? 2 * Half - J : J);
            }
        });
        EXPECT_GT(GoodnessOfFitZ(Flat, Law), 4.5) << "level " << Level << ": cells uniform within their bins";
    }
}

// Every decision is U < T(j), the exact threshold, whether the estimate settles it or T is
// computed: at every kind of level, for cells at the corners, the bins' ends, the middle and
// anywhere, and U right at the threshold, at the edge of the estimate's band and beyond it.
TEST(BigExitsTest, DecisionsAreTheExactThresholds)
{
    std::vector<BigExits::TBuiltLevel> Built;
    Built.push_back(ExitLaw::BuildBigLevel(10));
    std::vector<BigExits::TLevel> Views{Built[0].View()};
    for (const int Level : {BigExits::MinLevel, 29, BigExits::MaxLevel})
        Views.push_back(BigExits::Level(Level));
    TRandom Random(0xdec1de);
    for (const BigExits::TLevel& View : Views) {
        const std::int64_t Half = std::int64_t{1} << View.Level;
        const int WidthBits = View.Level - View.BinBits;
        std::vector<std::int64_t> Cells{
            1, 2, std::int64_t{1} << WidthBits, (std::int64_t{1} << WidthBits) + 1, Half - 1, Half};
        for (int I = 0; I < 200; ++I)
            Cells.push_back(1 + static_cast<std::int64_t>(Random.Next() % static_cast<std::uint64_t>(Half)));
        for (const std::int64_t J : Cells) {
            const double Scale = View.Bins[(J - 1) >> WidthBits].Scale;
            const std::uint64_t T = ExitLaw::AcceptanceThreshold(
                View.Series->Factors, View.Series->Count, Half, J, Scale);
            const double Guess = BigExits::Estimate(*View.Series, Scale, J);
            // The estimate's promise, 1e-14 relative (and T's rounding down), leaves the band
            // 2^14 times wider than needed.
            ASSERT_LT(std::fabs(Guess - static_cast<double>(T)), 1e-14 * static_cast<double>(T) + 1)
                << "level " << View.Level << ", j = " << J;
            ASSERT_GT(T, 0u) << "level " << View.Level << ", j = " << J;
            for (const std::int64_t Shift : {-(std::int64_t{1} << 34), -(std::int64_t{1} << 31), std::int64_t{-1},
                     std::int64_t{0}, std::int64_t{1}, std::int64_t{1} << 31, std::int64_t{1} << 34}) {
                const std::uint64_t U = T + static_cast<std::uint64_t>(Shift);
                if ((Shift < 0 && U > T) || (Shift > 0 && U < T))
                    continue; // beyond 0 or 2^64 - 1
                ASSERT_EQ(BigExits::Accepts(View, Scale, J, U), U < T)
                    << "level " << View.Level << ", j = " << J << ", U = T + " << Shift;
            }
        }
    }
}

// The law's closed forms at the largest level against plain double-double sums of its cells:
// the cumulative sum from the corner and over windows at a bin's edge and at the middle; and
// the folded half side, H(1) + ... + H(r) - H(r)/2, is the eighth of the boundary it must be.
TEST(BigExitsTest, CumulativeLawAgreesWithPlainSums)
{
    const BigExits::TLevel View = BigExits::Level(BigExits::MaxLevel);
    const std::int64_t Half = std::int64_t{1} << BigExits::MaxLevel;
    const auto Law = Factors(View);
    const TDoubleDouble N{static_cast<double>(2 * Half), 0.0};
    const std::int64_t Edge = 7 * (Half >> View.BinBits);
    const std::pair<std::int64_t, std::int64_t> Windows[] = {{0, 600}, {Edge - 300, Edge + 300}, {Half - 600, Half}};
    for (const auto& [From, To] : Windows) {
        TDoubleDouble Plain;
        for (std::int64_t J = From + 1; J <= To; ++J)
            Plain = Plain + ExitLaw::ScaledCellLaw(Law.data(), static_cast<int>(Law.size()), Half, J) / N;
        const TDoubleDouble Closed = ExitLaw::CumulativeLaw(Law, Half, To) - ExitLaw::CumulativeLaw(Law, Half, From);
        // Double-double keeps about 1e-32 of the cumulative sum, 1e-21 of the middle's windows.
        EXPECT_LT(std::fabs((Closed - Plain).Hi / Plain.Hi), 1e-20) << "cells " << From + 1 << " .. " << To;
    }
    const TDoubleDouble Middle = ExitLaw::ScaledCellLaw(Law.data(), static_cast<int>(Law.size()), Half, Half) / N;
    const TDoubleDouble Folded = ExitLaw::CumulativeLaw(Law, Half, Half) - Middle * TDoubleDouble{0.5, 0.0};
    EXPECT_LT(std::fabs((Folded - TDoubleDouble{0.125, 0.0}).Hi), 1e-28);
}

// The generated levels: each is what the law builds, the same bits on every machine; its bins'
// weights are positive and sum to exactly 2^62, and the first word picks them exactly.
TEST(BigExitsTest, GeneratedLevelsAreTheLawsBins)
{
    std::uint64_t Hash = 0xcbf29ce484222325u; // FNV-1a over every level's columns and scales
    auto Mix = [&Hash](std::uint64_t AWord) {
        for (int Byte = 0; Byte < 8; ++Byte) {
            Hash ^= (AWord >> (8 * Byte)) & 0xff;
            Hash *= 0x100000001b3u;
        }
    };
    for (int Level = BigExits::MinLevel; Level <= BigExits::MaxLevel; ++Level) {
        const BigExits::TLevel View = BigExits::Level(Level);
        for (std::size_t B = 0; B < std::size_t{1} << View.BinBits; ++B) {
            Mix(View.Bins[B].Column);
            Mix(std::bit_cast<std::uint64_t>(View.Bins[B].Scale));
        }
        for (int I = 0; I < View.Series->Count; ++I) {
            Mix(std::bit_cast<std::uint64_t>(View.Series->Factors[I].Hi));
            Mix(std::bit_cast<std::uint64_t>(View.Series->Factors[I].Lo));
        }
    }
    EXPECT_EQ(Hash, 0x701f3fdf38ccc410u);

    for (const int Level : {BigExits::MinLevel, BigExits::MaxLevel}) {
        const BigExits::TBuiltLevel Built = ExitLaw::BuildBigLevel(Level);
        const BigExits::TLevel View = BigExits::Level(Level);
        ASSERT_EQ(View.Series->Count, Built.Series.Count);
        EXPECT_EQ(View.Series->AngleStep, Built.Series.AngleStep);
        for (int I = 0; I < View.Series->Count; ++I)
            ASSERT_TRUE(View.Series->Factors[I].Hi == Built.Series.Factors[I].Hi
                && View.Series->Factors[I].Lo == Built.Series.Factors[I].Lo)
                << "level " << Level << ", factor " << I;
        for (std::size_t B = 0; B < Built.Bins.size(); ++B)
            ASSERT_TRUE(View.Bins[B].Column == Built.Bins[B].Column && View.Bins[B].Scale == Built.Bins[B].Scale)
                << "level " << Level << ", bin " << B;

        const auto Weights = PickedBinWeights(View);
        std::uint64_t Total = 0;
        for (std::size_t B = 0; B < Weights.size(); ++B) {
            EXPECT_GT(Weights[B], 0u) << "level " << Level << ", bin " << B;
            Total += Weights[B];
        }
        EXPECT_EQ(Total, Units) << "level " << Level;
        EXPECT_EQ(Weights, ExitLaw::HalfSideBins(Factors(View), std::int64_t{1} << Level, View.BinBits).Weights)
            << "level " << Level;
    }
}

// The words of a jump as a script, to set the side, the bin, the cell and its mirror bit.
struct TScript {
    std::vector<std::uint64_t> Words;
    std::size_t Next = 0;
    std::uint64_t operator()() { return Words.at(Next++); }
};

// The boundary, word by word: the side bits turn the exit a quarter each, the mirror bit
// reflects it across the side's middle, the middle cell's mirrored draw is refused, and every
// exit lies on the boundary, off the corners, one cell for each side and place.
TEST(BigExitsTest, WordsMapOntoTheBoundary)
{
    TRandom Random(0x51de);
    for (const int Level : {BigExits::MinLevel, 33, BigExits::MaxLevel}) {
        const BigExits::TLevel View = BigExits::Level(Level);
        const std::int64_t Half = std::int64_t{1} << Level;
        const int WidthBits = Level - View.BinBits;
        const std::uint64_t Mirror = std::uint64_t{1} << WidthBits;
        for (int I = 0; I < 1000; ++I) {
            // U = 0 takes every proposal: T(j) > 0 on every cell. The first round takes the
            // middle cell: the last column keeps its own bin, the largest, below its threshold.
            const std::uint64_t Low = I == 0 ? (std::uint64_t{1} << View.BinBits) - 1 : Random.Next() >> 2;
            const std::uint64_t Offset = I == 0 ? Mirror - 1 : Random.Next() & (Mirror - 1);
            const std::uint64_t Bin = BigExits::PickBin(View, Low).Bin;
            const std::int64_t J = static_cast<std::int64_t>(Bin << WidthBits | Offset) + 1;
            std::array<TOffset, 4> Turns;
            for (std::uint64_t Side = 0; Side < 4; ++Side) {
                TScript Plain{{Side << ExitTables::WeightBits | Low, Offset, 0}};
                TScript Mirrored{{Side << ExitTables::WeightBits | Low, Offset | Mirror, 0, Offset, 0}};
                const TOffset Exit = BigExits::Exit(View, Plain);
                const TOffset Reflected = BigExits::Exit(View, Mirrored);
                Turns[Side] = Exit;
                const auto At = Place(Exit, Half);
                ASSERT_TRUE(At) << "level " << Level << ": " << Exit.Dx << "," << Exit.Dy;
                EXPECT_EQ(*At, std::pair(static_cast<int>(Side), J));
                if (J == Half) {
                    EXPECT_EQ(Mirrored.Next, 5u) << "level " << Level << ": the middle's mirrored draw was taken";
                    EXPECT_EQ(Reflected, Exit);
                } else {
                    EXPECT_EQ(Mirrored.Next, 3u);
                    EXPECT_EQ(Place(Reflected, Half), std::pair(static_cast<int>(Side), 2 * Half - J));
                }
                if (Side > 0) {
                    EXPECT_EQ(Exit, (TOffset{-Turns[Side - 1].Dy, Turns[Side - 1].Dx})) << "level " << Level;
                }
            }
        }
    }
}

} // namespace
