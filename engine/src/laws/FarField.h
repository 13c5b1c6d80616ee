// Walkers outside the box that holds the aggregate, brought to it by lines. Every cell where a
// walker may stop lies in an axis-aligned box B; a walker outside B meets the line through one of
// B's sides before it can stop, so it may go straight to where its walk first meets that line
// (TLineLaw). Internal to the engine and its tests and benchmarks; the unbounded walker launches
// and returns by it (lattice/Walker.cpp).
//
// Return, from a cell outside B: of the sides whose lines separate the walker from B, the one
// farthest from it; a draw of the line law at that distance moves the walker onto the line.
// Landing on B's side ends the return there; landing beside it, the walker is outside B again
// and the next line is drawn. By the strong Markov property at each line, the cell where the
// return ends is where the walk first enters B, exactly as the line law is (within 1e-14 a draw).
// The walk is recurrent, so the returns end; most take a few draws, since the distance's
// logarithm moves without drift (the median of |x| for the law at distance d is about d).
//
// A walker more than TLineLaw::MaxDistance (2^60) from B, or whose draw comes back as "FarOffset
// or beyond", is launched again from infinity. Its true law of entry into B is that from where
// it is, the harmonic measure from infinity plus a dipole term of relative size at most about
// 4 R / D (R the half-diagonal of B, D the walker's distance): below 4e-12 for boxes of up to
// 2^20 cells across; and few walkers get there: about one in ln(2^60 / R) of those that get R
// away from B.
//
// Launch: a start at radius r from B's centre, r drawn from the smooth bump
// exp(1 - 1 / (1 - u^2)), u = 2 (r - rho) / rho - 1 on [rho, 2 rho], at an angle uniform in
// [0, 2 pi), rounded to the nearest cell; then a return from there. The cell where a walker from
// x first enters B is a bounded function of x, harmonic outside B: far out, the constant (the
// harmonic measure from infinity) plus multipoles, the continuum's Re(c_k / z^k) and the
// lattice's anisotropic corrections, whose means over a circle about B's centre vanish but for
// isotropic parts of relative size (R/rho)^4 / rho^2 at most. The uniform angle averages out
// the rest; the rounding to a cell, against a start law smooth over rho cells, leaves aliasing
// terms of the window's Fourier transform at the lattice's wave numbers, of order
// exp(-sqrt(2 pi rho)). With rho = max(LaunchFactor R, MinLaunchRadius), the launch's bias is
// below (1/8)^4 / 2^28 < 1e-12 in total variation: an estimate of orders, not a proof with
// constants; the tests hold launches to the harmonic measure from infinity at their G-tests'
// resolution. A launch takes about 1 us (some 30 draws), more for the smallest boxes.
#pragma once

#include "base/Random.h"
#include "laws/LineLaw.h"

#include <cstdint>

class TFarField {
public:
    // Cells, corners included: Left <= Right, Bottom <= Top, each coordinate within
    // +-MaxCoordinate.
    struct TBox {
        std::int64_t Left;
        std::int64_t Bottom;
        std::int64_t Right;
        std::int64_t Top;
    };
    struct TCell {
        std::int64_t X;
        std::int64_t Y;
        friend bool operator==(const TCell&, const TCell&) = default;
    };

    static constexpr std::int64_t MaxCoordinate = std::int64_t{1} << 40;
    // The launch radius: LaunchFactor times B's half-diagonal, and at least MinLaunchRadius.
    static constexpr double LaunchFactor = 8.0;
    static constexpr double MinLaunchRadius = 16384.0;

    // ALaw must outlive the far field.
    explicit TFarField(const TLineLaw& ALaw) : FLaw(&ALaw) {}

    // Where the walk from AFrom first enters ABox: a cell on its rim (AFrom itself when it lies
    // in ABox). AFrom's coordinates within +-2^62. Raises Exception for a box that
    // is empty or too large.
    TCell Return(const TBox& ABox, TCell AFrom, TRandom& ARandom) const;
    // The first cell of ABox that a walker from infinity meets, on its rim.
    TCell Launch(const TBox& ABox, TRandom& ARandom) const;

private:
    static void CheckBox(const TBox& ABox);
    // A cell from the launch window around ABox: outside it, at about rho from its centre.
    static TCell LaunchStart(const TBox& ABox, TRandom& ARandom);
    // Return's draws from AFrom; false when the walker goes too far and must be launched anew.
    bool Approach(const TBox& ABox, TCell& AAt, TRandom& ARandom) const;

    const TLineLaw* FLaw;
};
