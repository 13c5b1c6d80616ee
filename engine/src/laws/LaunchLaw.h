// Walkers from infinity. Every 4-connected path from far away to the aggregate crosses the
// diamond C_L = { (x, y) : |x| + |y| = L } around the aggregate's centre (each step changes
// |x| + |y| by exactly 1), so a walker from infinity may start where a walk from infinity first
// meets the diamond, and a walker that strays far away may be brought back to where its walk
// would first meet the diamond again. Both laws are exact lattice laws:
//   H_L(y), the harmonic measure of C_L from infinity, and
//   K_L(x, y) = P_x(the walk first meets C_L at y), for x far outside.
// Internal to the engine and its tests and benchmarks.
//
// For a finite set C and x outside it, w = K(x, .) solves, with the potential kernel a,
//   sum over z in C of a(y - z) w(z) + d = a(x - y) for every y in C,   sum w = 1,
// and H solves the same system with a constant right-hand side. For |x| >> L, the smooth form of
// a(x - y) is a polynomial in y plus a remainder: with complex y and x,
//   a(x - y) = const + sum over k = 1..4 of Re(c_k(x) (y/L)^k) + s(x) |y/L|^2 + O(|y/x|^5),
// where c_k = -(2/(pi k)) (L/x)^k from (2/pi) log|x - y| and the lattice term
// -cos(4 phi)/(6 pi r^2) adds to c_1, c_2 and s. The system is linear, so
//   K(x, y) = H(y) (1 + sum_k Re(c_k(x) Q_k(y)) + s(x) Q_0(y)),
// with Q_k = W_k / H and W_k the solution for the right-hand side (y/L)^k (complex: its real
// and imaginary parts) with sum 0, and Q_0 the same for |y/L|^2. The neglected remainder is of
// relative size about 2 (sqrt(2) L/|x|)^5, below 1e-18 where Return is allowed (|x| >= 2^13 L).
//
// The kernel matrix of the diamond commutes with its eight lattice symmetries, so the system
// splits into five blocks: the four one-dimensional characters of the symmetry group (each
// about L/2 cells) and the functions odd under (x, y) -> (-x, y) and even under (x, y) ->
// (x, -y) (L cells), which carry the two-dimensional representation. Off the fully symmetric
// block every function sums to 0, where the kernel is negative definite, so the blocks are
// factorised by Cholesky; the fully symmetric one too, after a constant is taken from the
// kernel, which changes no solution. Each group of blocks is filled in single precision and
// factorised on two threads (see Cholesky.h), then its solutions for all right-hand sides are
// refined against residuals of the exact blocks, computed from the kernel on the fly (in double,
// then in long double: the system magnifies the residual's rounding about 3L times), until the
// corrections reach that rounding; then the group is freed. Setup, on two idle cores: about 12 s
// at L = 8192, 20 s at 11585 and 43 s and 1.1 GB at 16384 (4 L^2 bytes at the peak), with about
// 1.5 times that in CPU time.
#pragma once

#include "base/Random.h"
#include "laws/AliasTable.h"
#include "Types.h"

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

class TLaunchLaw {
public:
    // Return needs the walker at least 2^ReturnDistanceBits * L away on some axis.
    static constexpr int ReturnDistanceBits = 13;
    // Diamonds up to this radius; a factorisation takes 4 L^2 bytes at its peak.
    static constexpr std::int32_t MaxRadius = 1 << 15;
    // The powers of y/L in the return law's expansion.
    static constexpr int Orders = 4;

    // What a solve that was asked to stop raises.
    struct ECancelled : std::exception {
        const char* what() const noexcept override { return "the launch law's solve was cancelled"; }
    };

    // Solves the laws of the diamond of radius ARadius (1 .. MaxRadius): the whole cost is here.
    // Raises std::invalid_argument for a radius out of range, EOutOfMemory when the largest
    // block does not fit in the memory left, and ECancelled within a few seconds of AStop's
    // request (it looks between the stages of the solve).
    explicit TLaunchLaw(std::int32_t ARadius, std::stop_token AStop = {});

    // The laws as a file, so that a law is solved once on a machine rather than once a run.
    // Save writes every bit of them through a safe file (a failed write leaves what was there)
    // and raises as TSafeFile does; Load reads what Save wrote for this radius, and gives null
    // for a file that is missing, damaged, of another radius or another version.
    void Save(const std::string& APath) const;
    static std::unique_ptr<const TLaunchLaw> Load(const std::string& APath, std::int32_t ARadius);

    std::int32_t Radius() const { return FRadius; }

    // The diamond's 4L cells as offsets from the centre: side S (0 .. 3) holds the cells
    // (L - T, T), T = 0 .. L - 1, turned S quarter turns, (x, y) -> (-y, x).
    std::size_t CellCount() const { return FFromInfinity.size(); }
    TPoint Cell(std::size_t AIndex) const;
    // The index of a cell of the diamond.
    std::size_t IndexOf(TPoint ACell) const;

    // H_L on the cells, in index order.
    const std::vector<double>& FromInfinity() const { return FFromInfinity; }
    // K_L(x, .) on the cells, in index order, from the expansion: good to about 2 (sqrt(2) L/|x|)^5
    // relative, for any x outside the diamond with |AX| and |AY| at most 2^62.
    std::vector<long double> ReturnLaw(std::int64_t AX, std::int64_t AY) const;
    // A bound on |K(x, y)/H(y) - 1| over the cells, rounding included: Return proposes from H and
    // accepts with probability K/((1 + bound) H).
    long double ReturnBound(std::int64_t AX, std::int64_t AY) const;

    // A cell of the diamond drawn from H_L with one 64-bit random word:
    //   bits 62..63  the side, each 1/4 by symmetry;
    //   bits 0..m-1  the alias column c of the side's 2^m >= L columns;
    //   bits m..61   a uniform U below 2^(62-m): the draw is cell c when U is below the column's
    //                threshold, the column's alias cell otherwise.
    // Each side's weights are integers summing to 2^62, so the sampled law is the weights exactly.
    TPoint Launch(std::uint64_t ABits) const;
    // A cell of the diamond drawn from K_L(x, .) for a walker at x (offsets from the centre; x at
    // least 2^ReturnDistanceBits L away on some axis, |AX| and |AY| at most 2^62): proposals from
    // H_L, each accepted with probability K/((1 + bound) H). Raises std::invalid_argument for an
    // x too near.
    TPoint Return(std::int64_t AX, std::int64_t AY, TRandom& ARandom) const;
    // The same draw from ReturnLaw(AX, AY) without the distance check, for the tests of the
    // sampler nearer in, where the law differs clearly from H; ReturnBound must stay below 1.
    TPoint ReturnUnchecked(std::int64_t AX, std::int64_t AY, TRandom& ARandom) const;

private:
    TLaunchLaw() = default;
    // The coefficients of the return law's expansion at x: c_1 .. c_Orders, then s in the real part.
    using TCoefficients = std::array<std::complex<long double>, Orders + 1>;
    TCoefficients Coefficients(std::int64_t AX, std::int64_t AY) const;
    // sum_k Re(c_k Q_k(y)) + s Q_0(y) at cell AIndex.
    long double Correction(const TCoefficients& ACoefficients, std::size_t AIndex) const;
    void CheckFar(std::int64_t AX, std::int64_t AY) const;
    // H and the responses from the solutions on the cells: the moments' slots, then the one for 1.
    void SetLaws(std::vector<std::vector<double>> ASolutions);
    void BuildAliasTable();
    // Cell AAlong of side ASide: (L - AAlong, AAlong) turned ASide quarter turns.
    TPoint SideCell(std::size_t ASide, std::size_t AAlong) const;

    std::int32_t FRadius = 0;
    std::vector<double> FFromInfinity;
    // Per cell: Q_1 .. Q_Orders (real, imaginary), then Q_0.
    std::vector<double> FResponses;
    // The largest |Q_k| over the cells, k = 0 .. Orders.
    std::array<double, Orders + 1> FLargestResponse{};
    // A cell's place along side 0.
    TAliasTable FAlong;
};
