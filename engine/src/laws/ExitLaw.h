// The law of where a plain unit-step walk on the square lattice, started at the centre of the
// square of half-side r, first reaches the square's boundary, its integer tables, and the bins
// of the squares too large for tables.
//
// Take the side X = r with the cells Y = -r + j, j = 1 .. N - 1, N = 2r. A sine series in j
// that vanishes at both corners, times cosh(a X) in X with cosh(a) = 2 - cos(l pi / N), is
// harmonic for the walk; matching the boundary values gives the chance of ending on cell j:
//   H(j) = (1/N) * sum over odd l < N of (-1)^((l-1)/2) * sin(l pi j / N) / cosh(a_l r).
// Every side has the same law by symmetry, so each sums to 1/4.
//
// Everything here is computed in double-double arithmetic (about 106 bits) from correctly
// rounded additions, subtractions, multiplications and divisions alone: no library sine or
// cosh, no fused multiply-add. IEEE double arithmetic gives those the same bits on every
// machine, so every machine builds the same tables.
#pragma once

#include <cstdint>
#include <vector>

namespace ExitLaw {

// The unevaluated sum Hi + Lo, |Lo| at most half an ulp of Hi.
struct TDoubleDouble {
    double Hi = 0.0;
    double Lo = 0.0;
};

TDoubleDouble operator+(TDoubleDouble A, TDoubleDouble B);
TDoubleDouble operator-(TDoubleDouble A, TDoubleDouble B);
TDoubleDouble operator*(TDoubleDouble A, TDoubleDouble B);
TDoubleDouble operator/(TDoubleDouble A, TDoubleDouble B);

// sin(pi * ANum / ADen) for ADen > 0, the angle reduced exactly in integers.
TDoubleDouble SinPi(std::int64_t ANum, std::int64_t ADen);

// The series' factors c_l = (-1)^((l-1)/2) / cosh(a_l r) for l = 1, 3, 5, ... below N, up to
// the first that is negligible, far under a unit of the weights: about 30 of them for large r,
// where they fall like 2 exp(-l pi / 2).
std::vector<TDoubleDouble> SeriesFactors(std::int64_t AHalfSide);

// H(j) for j = 0 .. N of one side of the square of half-side AHalfSide >= 1; the corners,
// j = 0 and j = N, hold 0.
std::vector<TDoubleDouble> SideLaw(std::int32_t AHalfSide);

// N H(j) for one cell j from the first ACount factors, each sine reduced in integers: the same
// bits as N times SideLaw's entry, for any half-side up to 2^46.
TDoubleDouble ScaledCellLaw(const TDoubleDouble* AFactors, int ACount, std::int64_t AHalfSide, std::int64_t AJ);

// H(1) + ... + H(e) for 0 <= e <= N, in closed form: the sum over j = 1 .. e of sin(j x) is
// sin(e x / 2) sin((e + 1) x / 2) / sin(x / 2), so each term of the series costs three sines.
TDoubleDouble CumulativeLaw(const std::vector<TDoubleDouble>& AFactors, std::int64_t AHalfSide, std::int64_t AE);

// One side folded onto its first half, the cells j = 1 .. r, the middle cell r with half its
// weight (the other half is its own mirror image), cut into 2^ABinBits bins of equal width:
// bin b holds the cells b w + 1 .. (b + 1) w. Each bin's integer weight, all summing to exactly
// 2^62, the last bin taking up the rounding; and each bin's scale, a double that keeps
// N H(j) * scale below 2^64 (1 - 2^-20) on the whole bin.
struct THalfSideBins {
    std::vector<std::uint64_t> Weights;
    std::vector<double> Scales;
};
THalfSideBins HalfSideBins(const std::vector<TDoubleDouble>& AFactors, std::int64_t AHalfSide, int ABinBits);

// floor(N H(j) * AScale), from the first ACount factors: the integer against which a uniform
// 64-bit word decides whether cell j, proposed uniformly within its bin, is taken.
std::uint64_t AcceptanceThreshold(
    const TDoubleDouble* AFactors, int ACount, std::int64_t AHalfSide, std::int64_t AJ, double AScale);

// The side's law renormalised and rounded to integer weights for j = 0 .. N - 1: entry 0 is 0,
// the rest sum to exactly 2^62 and are symmetric, the middle cell taking up the rounding.
std::vector<std::uint64_t> Weights(const std::vector<TDoubleDouble>& ASideLaw);

// The alias columns of level ALevel (ExitTables' layout) for the weights of half-side
// 2^ALevel, built in integers in a fixed order: column c keeps its cell for U below its
// threshold and passes the rest of its 2^(61 - ALevel) units to its alias.
std::vector<std::uint64_t> AliasColumns(int ALevel, const std::vector<std::uint64_t>& AWeights);

} // namespace ExitLaw
