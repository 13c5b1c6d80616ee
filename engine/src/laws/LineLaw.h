// Where a walker far from the aggregate first meets a line. A plain unit-step walk started d >= 1
// cells above the line y = 0 meets it first at the offset x with probability
//   h_d(x) = (1/pi) * integral over [0, pi] of cos(x t) f(t)^d dt,   f(t) = e^(-g(t)),
//   g(t) = 2 asinh(sin(t/2)),  so that cosh g(t) = 2 - cos t
// (f(t) is the characteristic function of the offset from distance 1: after one step the walk is
// on the line, or at distance 2, or at distance 1 one cell aside, so f = (1 + f^2 + 2 f cos t)/4).
// Integrating by parts turns it into the reciprocal form x h_d(x) = d h_x(d), that is
//   h_d(x) = (1/pi) * integral over [0, pi] of sin(d t) e^(-x g(t)) g'(t) dt   (x >= 1).
// Internal to the engine and its tests and benchmarks. The constructor builds everything (about
// 10 ms and 1 MB); a draw only reads, so workers may share one law.
//
// The values. Inside r = sqrt(x^2 + d^2) < TableRadius, h is tabulated at construction by
// composite Gauss-Legendre quadrature in long double (the first integral for x <= d, the second
// beyond: each a Laplace integral there, without cancellation), within 3e-18 of h. Outside, with
// delta = d/r and T_k the Chebyshev polynomials (T_k(delta) = Re((d + ix)/r)^k),
//   h_d(x) = d / (pi r^2) * (1 + sum over n = 1 .. 8 of r^(-2n) sum over j = 1 .. n of
//            c_nj delta^(j-1) T_(2n+j+1)(delta)) + remainder,
// with c_nj = (2n + j)! times the coefficient of d^j t^(2n+j) in exp(-d (g(t) - t)), dyadic
// rationals exact in double: the Laplace transform of that series, term by term. The order
// r^(-2n) gathers the terms d^j t^(2n+j), since g(t) - t = t^3 psi(t), psi even; the second
// integral's expansion in x gives the same terms. The remainder's bound: for x <= d, take the
// first integral as cos(x t) e^(-dt) E(t), E = exp(-d t^3 psi(t)); split it at t = 1.2; below,
// E(t) is F(1) for F(e) = exp(-d t^3 e psi(t sqrt(e))), whose Taylor terms in e are the orders
// n, and Cauchy's estimate on |e| = (1.5/t)^2 bounds F's Taylor remainder by
// exp(0.3 d t) (t/1.5)^18 / (1 - (t/1.5)^2), since |psi| <= 0.13 on |u| <= 1.5 (g's nearest
// singularities are at |u| = 2 asinh 1 = 1.76); above t = 1.2 both the integrand and the
// truncated series fall like e^(-1.07 d). For x > d the same with the second integral, its
// factor g' (|g'(u) - 1| <= 0.57 |u|^2 there) and |sin(dt)| <= dt. Summed, the truncated
// expansion is within 4.5e-16 of h, relative, at r = 96, and the bound falls like r^-18 beyond.
// The tests hold the two against each other over 64 <= r < 96, where they agree to 3e-18.
//
// The draw: rejection from proposals that dominate h everywhere, so that it draws h's law up to
// the rounding of its decisions. The proposals fold x onto |x| and take the sign from a free bit
// (x = 0 takes both signs); a bin of 2^w consecutive offsets is picked from alias columns of
// 62-bit integer weights (AliasTable.h), an offset uniformly within it from the low bits of a
// word, and the proposal kept when a uniform double U is below h(x)/q(x), q the bin's share
// per offset; a refused proposal starts the draw again. The bins:
//   d < SmallDistance: the offsets 0 .. SmallDistance - 1, one bin each with h's own weight
//     (kept at once), and a tail: the offsets beyond, in 16 bins an octave, under the envelope
//     (1 + RatioBound) d / (pi x^2) taken at each bin's first offset;
//   d >= SmallDistance: with s = 2^m <= d < 2^(m+1), bins of width s/16 in t = x/s, 16 up to
//     t = 1 and 16 an octave beyond, under the envelope (1 + RatioBound) l / (pi (t^2 + l^2))
//     maximised over the bin and over the sixteenth of [1, 2) that holds l = d/s: one table
//     for each sixteenth serves every m, since the bins scale with s.
// U settles most proposals against the Cauchy weight alone, since |h/Cauchy - 1| <= RatioBound
// wherever the envelopes apply (r >= 64; the expansion's first term is T_4(delta)/(2 r^2)); h
// itself is computed for the rest, below one proposal in 2500. Offsets at FarOffset or beyond
// are drawn as one outcome, +-FarOffset, kept with the chance that gives it the law's weight
// there, the Cauchy law's (2/pi) atan(d / (FarOffset - 1/2)) within 1e-30 of it, relative.
// Error: the decisions compare U with h/q in double, within 2e-15 of it relative, and the alias
// weights are rounded once each (below 1e-16 all told): the law drawn is within 1e-14 of h's in
// total variation.
#pragma once

#include "base/Random.h"
#include "laws/AliasTable.h"

#include <array>
#include <cstdint>
#include <numbers>
#include <vector>

class TLineLaw {
public:
    // Distances 1 .. MaxDistance: far beyond the unbounded mode's farthest walkers (2^40), and
    // small enough that a coordinate within MaxDistance of the aggregate's box, plus an offset
    // below FarOffset, stays below 2^63.
    static constexpr std::int64_t MaxDistance = std::int64_t{1} << 60;
    // Offsets of this size or more are reported as +-FarOffset.
    static constexpr std::int64_t FarOffset = std::int64_t{1} << 62;
    // h is tabulated for x^2 + d^2 < TableRadius^2 and expanded beyond.
    static constexpr std::int64_t TableRadius = 96;
    // Distances below this draw from tables of their own; larger ones from the scaled bins.
    static constexpr std::int64_t SmallDistance = 64;
    // |h/Cauchy - 1| <= RatioBound wherever x^2 + d^2 >= SmallDistance^2.
    static constexpr double RatioBound = 2e-4;

    // Tabulates h and builds the proposals' tables.
    TLineLaw();

    // h_d(x) for 1 <= ADistance <= MaxDistance and any AOffset, within 5e-16 relative. Raises
    // Exception for a distance out of range.
    long double Probability(std::int64_t ADistance, std::int64_t AOffset) const;
    // The expansion beyond the table alone, h / Cauchy = 1 + O(r^-2), for any d >= 1 (the tests
    // hold it against the table where both exist).
    static long double ExpansionRatio(std::int64_t ADistance, std::int64_t AOffset);
    // The Cauchy weight d / (pi (x^2 + d^2)).
    static double CauchyWeight(double ADistance, double AOffset)
    {
        return ADistance / (std::numbers::pi * (AOffset * AOffset + ADistance * ADistance));
    }

    // An offset drawn from h_d (x at FarOffset or beyond reported as +-FarOffset), three random
    // words for most draws of d >= SmallDistance, one for most of the others. Raises
    // Exception for a distance out of range.
    std::int64_t Draw(std::int64_t ADistance, TRandom& ARandom) const;

    // For the tests: the probability that a proposal of the offset AOffset (>= 0) is kept, which
    // must not exceed 1 for the draw to follow h; and the expected proposals per draw.
    double Acceptance(std::int64_t ADistance, std::int64_t AOffset) const;
    double ProposalsPerDraw(std::int64_t ADistance) const;

private:
    // Sixteenths of [1, 2) for d / s, and bins per octave.
    static constexpr int ClassBits = 4;
    static constexpr int OctaveBits = 4;

    // Offsets [Low << shift, (Low + 2^WidthBits) << shift), the shift 0 for the small distances'
    // tail and m - 4 for the scaled bins; Spread is 2^WidthBits over the bin's envelope weight.
    struct TBin {
        std::uint64_t Low;
        double Spread;
        int WidthBits;
    };
    // Bins under one envelope, picked by their envelope weights; the weights' sum, and their
    // sums over the bins from Low = 2^k on.
    struct TBinTable {
        TAliasTable Alias;
        std::vector<TBin> Bins;
        double Total;
        std::array<double, 64> Beyond;
    };
    // Where the bin picked lies, for a proposal: its table, its shift, and the scale that turns
    // the Cauchy weight over the bin's envelope into the chance to keep the proposal.
    struct TPlacement {
        const TBinTable* Table;
        int Shift;
        double Scale;
        double Unit; // 2^Shift, which scales a bin's Spread exactly
    };

    static void CheckDistance(std::int64_t ADistance);
    void Tabulate();
    void AddNode(long double AT, long double AWeight);
    void BuildSmallTables();
    void BuildScaledTables();
    static TBinTable MakeBinTable(std::vector<TBin> ABins, const std::vector<long double>& AWeights);
    TPlacement Placement(std::int64_t ADistance) const;
    // One proposal from APlace's bins: true and the offset when kept.
    bool Propose(const TPlacement& APlace, std::int64_t ADistance, TRandom& ARandom, std::int64_t& AOffset) const;
    // The chance to keep the proposal "FarOffset or beyond".
    double FarAcceptance(const TPlacement& APlace, std::int64_t ADistance) const;
    const TBin& BinOf(const TPlacement& APlace, std::uint64_t AOffset) const;

    // h_d(x) for r < TableRadius: row d starts at FRowStart[d] and holds x = 0 .. FRowStart[d + 1]
    // - FRowStart[d] - 1.
    std::vector<long double> FTable;
    std::vector<std::size_t> FRowStart;
    // Small distances: the offsets 0 .. SmallDistance - 1 and the tail, for each d; the tail's
    // bins, shared (their envelope is d times the same function).
    std::vector<TAliasTable> FSmall;
    TBinTable FSmallTail;
    // Large distances: one table for each sixteenth of [1, 2).
    std::array<TBinTable, 1 << ClassBits> FScaled;
};
