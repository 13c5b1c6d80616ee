// The room laws/: the exact laws that walkers draw from, and the mathematics that makes them:
// the exit law of a square and its tables (ExitLaw, ExitTables), where a walk first meets a line
// (LineLaw) and the far field's launches and returns by such lines (FarField), the circular-true
// launch's band law (RingLaw) and the alias table they sample with; and the law of the jumps
// across very large squares (BigExitLaw, BigExits), which no walker draws from: the generator
// writes their bins, and the tests' reference (tests/engine/support) draws them. It may use base/
// only: a law knows nothing of grids or walkers, which is why tools/exit-tables can build its
// tables from it.
//
// Exact jumps across empty squares. When the closed square of half-side r = 2^k around a walker
// holds no cell where its walk could stop, the walker may move straight to the cell where a
// plain unit-step walk from the centre would first reach the square's boundary, drawn from
// that cell's exact probability. Internal to the engine and its tests and benchmarks.
//
// Corners are never reached first, and each of the four sides is reached with probability
// 1/4. Along one side the cells j = 1 .. N - 1 (N = 2r) carry integer weights w_j that sum to
// exactly 2^62 and are symmetric, w_j = w_{N-j}: the walk's law, computed at build time by
// tools/exit-tables and rounded once. A jump takes one 64-bit random word:
//   bits 62..63    the side: 0 right (+X), 1 below (+Y), 2 left, 3 above; each the one before
//                  turned a quarter, (X, Y) -> (-Y, X);
//   bits 0..k      the alias column c, 0 .. N - 1 (column 0 is a padding column of weight 0);
//   bits k+1..61   a uniform U in 0 .. 2^(61-k) - 1: the jump ends on cell c when U is below
//                  the column's threshold, on the column's alias cell otherwise.
// Each column holds 2^(61-k) of the side's 2^62 units, so the sampled law is the weights
// exactly.
#pragma once

#include "Types.h"

#include <cstddef>
#include <cstdint>

namespace ExitTables {

// Half-sides 2^0 .. 2^MaxLevel.
constexpr int MaxLevel = 15;
// Each side's weights sum to 2^WeightBits; the bits above pick the side.
constexpr int WeightBits = 62;

// Alias columns of level k: N = 2^(k+1), one word each: the threshold shifted left by k + 1
// bits, the alias cell in the low k + 1 bits.
constexpr std::size_t ColumnCount(int ALevel)
{
    return std::size_t{2} << ALevel;
}
constexpr std::uint64_t PackColumn(int ALevel, std::uint64_t AThreshold, std::uint64_t AAlias)
{
    return AThreshold << (ALevel + 1) | AAlias;
}
// The columns of every level, level after level: level k begins at ColumnCount(k) - 2.
constexpr std::size_t TotalColumns = ColumnCount(MaxLevel + 1) - 2;
extern const std::uint64_t Columns[TotalColumns];

// The cosine and sine of side S's turn, S quarter turns.
inline constexpr std::int32_t SideCos[4] = {1, 0, -1, 0};
inline constexpr std::int32_t SideSin[4] = {0, 1, 0, -1};

// Cell AIndex (1 .. N - 1) of side ASide (0 .. 3) of level ALevel, as an offset from the centre:
// side 0's cell (r, AIndex - r) turned ASide quarter turns.
constexpr TPoint Cell(int ALevel, std::uint64_t ASide, std::uint64_t AIndex)
{
    const std::int32_t Half = std::int32_t{1} << ALevel;
    const std::int32_t Along = static_cast<std::int32_t>(AIndex) - Half;
    return {SideCos[ASide] * Half - SideSin[ASide] * Along, SideSin[ASide] * Half + SideCos[ASide] * Along};
}

// What the alias column AEntry, column ALow & AMask of a table of AMask + 1 columns, gives for
// the 62 low bits ALow of a word: its own index when U = ALow >> (bits of AMask) is below its
// threshold, its alias otherwise. ALow is U * (AMask + 1) + the column, so it is below the
// threshold times AMask + 1, AEntry's high bits, exactly when U is below the threshold.
constexpr std::uint64_t AliasPick(std::uint64_t ALow, std::uint64_t AMask, std::uint64_t AEntry)
{
    return ALow < (AEntry & ~AMask) ? ALow & AMask : AEntry & AMask;
}

// Where a jump of half-side 2^ALevel (0 .. MaxLevel) ends, as an offset from the centre, drawn
// from the exact exit law with the random word ABits.
inline TPoint Exit(int ALevel, std::uint64_t ABits)
{
    const std::uint64_t ColumnMask = ColumnCount(ALevel) - 1;
    const std::uint64_t Low = ABits & ((std::uint64_t{1} << WeightBits) - 1);
    const std::uint64_t Entry = Columns[ColumnMask - 1 + (Low & ColumnMask)];
    return Cell(ALevel, ABits >> WeightBits, AliasPick(Low, ColumnMask, Entry));
}

} // namespace ExitTables
