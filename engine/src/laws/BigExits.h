// Exact jumps across very large empty squares, half-sides 2^16 .. 2^MaxLevel, where alias
// columns for every cell (ExitTables) would be far too large. The law is the same: where a
// plain unit-step walk from the centre first reaches the square's boundary, the series H(j) of
// ExitLaw.h in double-double. No walker jumps this far: the unbounded mode brings walkers back by
// the far field. The jumps stay as an exact reference: the line law's tests walk by them, exactly
// and fast, where a walk strays far from the line.
// The law and the bins' layout are here, for the generator (BigExitLaw, tools/exit-tables); the
// bins and the exact draw are compiled into the tests' reference alone
// (tests/engine/support/BigExits.cpp), and the product carries none of them.
//
// A side is folded onto its first half, the cells j = 1 .. r: a fair mirror bit sends j to
// N - j, and the middle cell r, its own mirror image, keeps only the draws whose bit is 0. The
// half is cut into 2^BinBits bins of w = r / 2^BinBits cells; bin b holds b w + 1 .. (b + 1) w.
// A jump draws:
//   one word       the side from bits 62..63 (ExitTables' convention), and the bin from the
//                  other 62 bits through alias columns of the bins' integer weights, which sum
//                  to 2^62: each weight is the bin's share of the law, from the closed form of
//                  the law's cumulative sum, rounded once (tools/exit-tables, at build time);
//   two words      per proposal within that bin: the cell (low bits) and its mirror bit, then
//                  a uniform U of 64 bits. The proposal is taken when U < T(j) =
//                  floor(N H(j) s_b), s_b the bin's scale, which keeps T below 2^64 on the
//                  bin; otherwise a new proposal is drawn in the same bin.
// Within its bin, cell j and its mirror image N - j therefore each have a probability
// proportional to T(j), exactly (the middle cell once). T(j) is N H(j) s_b less under one unit,
// and T averages 2^63 or more on a bin: the cells' shares of their bin differ from H's by less
// than 2^-62 all told, where the tables round each cell by up to 2^-63.
//
// Most decisions never compute T: a double estimate of N H(j) s_b (twelve terms of the series
// by Clenshaw's recurrence, within 1e-14 of it relative) decides whenever U lies farther than
// AcceptMargin from it, which settles U < T without error; only inside that band, one proposal
// in 2^31, is T computed in double-double, by the generator's own code (about 0.1 ms).
#pragma once

#include "base/Random.h"
#include "laws/ExitLaw.h"
#include "laws/ExitTables.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace BigExits {

// Half-sides 2^MinLevel .. 2^MaxLevel, from where ExitTables' levels end. 2^42 reaches past
// the farthest walkers of unbounded growth (about 2^40 cells out) with room to spare; the law's
// integers (l j, up to 2^49 here) stay exact in doubles up to half-sides of 2^46.
constexpr int MinLevel = ExitTables::MaxLevel + 1;
constexpr int MaxLevel = 42;
constexpr int LevelCount = MaxLevel - MinLevel + 1;

// 2^10 bins per half side: a proposal is refused about once in 1200, and a level's bins take
// 16 KB. Smaller levels (the tests' seam) keep at least 2^MinWidthBits cells per bin.
constexpr int BinBits = 10;
constexpr int MinWidthBits = 4;
constexpr int LevelBinBits(int ALevel)
{
    return std::min(BinBits, ALevel - MinWidthBits);
}

// Terms of the series in the double estimate (l = 1 .. 23): the rest weigh below 1e-14 of it.
constexpr int FastTerms = 12;
// Room for the factors of the series down to the negligible ones (about 30).
constexpr int MaxFactors = 32;
// Half the width, in units of U, of the band around the estimate where T is computed: 2^-32 of
// the largest T, far beyond the estimate's error (below 2^18 units) and U's rounding to a
// double (2^11).
constexpr double AcceptMargin = 0x1p32;

// An offset from the square's centre: max(|Dx|, |Dy|) is the half-side, never a corner.
struct TOffset {
    std::int64_t Dx = 0;
    std::int64_t Dy = 0;
    friend bool operator==(const TOffset&, const TOffset&) = default;
};

// One bin: its alias column in ExitTables' packing (threshold shifted left by the bin bits,
// alias bin below) and its scale s_b.
struct TBin {
    std::uint64_t Column;
    double Scale;
};

// A level's series: pi / N for the estimate's angle, and the factors c_l, l = 1, 3, ...
struct TSeries {
    double AngleStep;
    std::int32_t Count;
    ExitLaw::TDoubleDouble Factors[MaxFactors];
};

// What a jump of one level reads.
struct TLevel {
    int Level;
    int BinBits;
    const TBin* Bins;
    const TSeries* Series;
};

// A level built at run time, for the tests' seam (any level from MinWidthBits on).
struct TBuiltLevel {
    int Level = 0;
    std::vector<TBin> Bins;
    TSeries Series{};
    TLevel View() const { return {Level, LevelBinBits(Level), Bins.data(), &Series}; }
};

// The generated levels MinLevel .. MaxLevel.
extern const TBin Bins[LevelCount][std::size_t{1} << BinBits];
extern const TSeries Series[LevelCount];

inline TLevel Level(int ALevel)
{
    const auto Index = static_cast<std::size_t>(ALevel - MinLevel);
    return {ALevel, BinBits, Bins[Index], &Series[Index]};
}

// Cell AIndex (1 .. N - 1) of side ASide (0 .. 3), as ExitTables::Cell places it.
constexpr TOffset Cell(int ALevel, std::uint64_t ASide, std::int64_t AIndex)
{
    const std::int64_t Half = std::int64_t{1} << ALevel;
    const std::int64_t Along = AIndex - Half;
    return {ExitTables::SideCos[ASide] * Half - ExitTables::SideSin[ASide] * Along,
        ExitTables::SideSin[ASide] * Half + ExitTables::SideCos[ASide] * Along};
}

// The side (bits 62..63) and the bin that the first word of a jump picks.
struct TBinPick {
    std::uint64_t Side;
    std::uint64_t Bin;
};
inline TBinPick PickBin(const TLevel& ALevel, std::uint64_t AWord)
{
    const std::uint64_t Mask = (std::uint64_t{1} << ALevel.BinBits) - 1;
    const std::uint64_t Low = AWord & ((std::uint64_t{1} << ExitTables::WeightBits) - 1);
    return {AWord >> ExitTables::WeightBits, ExitTables::AliasPick(Low, Mask, ALevel.Bins[Low & Mask].Column)};
}

// N H(j) s_b as a double, within 1e-14 of it relative: the first FastTerms terms of the series
// by Clenshaw's recurrence, sin((l + 2) t) = 2 cos(2t) sin(l t) - sin((l - 2) t), whose sum
// comes out as sin t (b_0 + b_1). Needs j <= r, so that t = pi j / N <= pi/2.
inline double Estimate(const TSeries& ASeries, double AScale, std::int64_t AJ)
{
    const double Sine = std::sin(static_cast<double>(AJ) * ASeries.AngleStep);
    const double TwoCos = 2.0 - 4.0 * Sine * Sine;
    double B1 = 0.0;
    double B2 = 0.0;
    for (int M = FastTerms - 1; M >= 0; --M) {
        const double B0 = (ASeries.Factors[M].Hi - B2) + TwoCos * B1;
        B2 = B1;
        B1 = B0;
    }
    return Sine * (B1 + B2) * AScale;
}

// U < T(j) for the cell j (1 .. r) of a bin with scale AScale.
bool AcceptsExactly(const TLevel& ALevel, double AScale, std::int64_t AJ, std::uint64_t AU);
inline bool Accepts(const TLevel& ALevel, double AScale, std::int64_t AJ, std::uint64_t AU)
{
    const double Guess = Estimate(*ALevel.Series, AScale, AJ);
    const double Drawn = static_cast<double>(AU);
    if (Drawn < Guess - AcceptMargin) [[likely]]
        return true;
    if (Drawn > Guess + AcceptMargin) [[likely]]
        return false;
    return AcceptsExactly(ALevel, AScale, AJ, AU);
}

// Where a jump of ALevel ends, as an offset from the centre; ANextWord() gives uniform 64-bit
// words, three for most jumps, two more for each refused proposal.
template <typename TNextWord>
TOffset Exit(const TLevel& ALevel, TNextWord&& ANextWord)
{
    const TBinPick Pick = PickBin(ALevel, ANextWord());
    const double Scale = ALevel.Bins[Pick.Bin].Scale;
    const int WidthBits = ALevel.Level - ALevel.BinBits;
    const std::int64_t Half = std::int64_t{1} << ALevel.Level;
    const std::int64_t First = static_cast<std::int64_t>(Pick.Bin << WidthBits) + 1;
    for (;;) {
        const std::uint64_t Proposal = ANextWord();
        const std::int64_t J = First + static_cast<std::int64_t>(Proposal & ((std::uint64_t{1} << WidthBits) - 1));
        const bool Mirrored = (Proposal >> WidthBits) & 1;
        const std::uint64_t U = ANextWord();
        if (Mirrored && J == Half)
            continue; // the middle cell's second half, which its unmirrored draw already holds
        if (Accepts(ALevel, Scale, J, U))
            return Cell(ALevel.Level, Pick.Side, Mirrored ? 2 * Half - J : J);
    }
}

// A jump of half-side 2^ALevel, MinLevel .. MaxLevel, from the generated levels.
inline TOffset Exit(int ALevel, TRandom& ARandom)
{
    return Exit(Level(ALevel), [&ARandom] { return ARandom.Next(); });
}

} // namespace BigExits
