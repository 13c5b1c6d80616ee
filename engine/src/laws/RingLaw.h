// The launch of circular-true walkers, in one draw. A walker starts on the inscribed circle of
// radius R, six pixels from the drop ring, and most walkers are dropped after a few dozen steps
// that the jumps cannot shorten (no square of half-side 8 fits there). While no cell of the band
//   A = { cells with I <= d^2 < D },  d the distance from the centre,
// between an inner circle (d^2 < I) and the drop ring (d^2 >= D) can stop a walker, where a
// walker launched on the circle first leaves the band does not depend on the aggregate: it is
// dropped, or it steps onto a cell inside the inner circle. With mu the law of the launch cell
// and P the unit step,
//   g = mu + g P_A        (g(x): the expected visits to band cell x before leaving the band),
//   h(y) = sum over x in A of g(x) P(x, y)   for y outside the band,
// and h is the law of the first cell out of the band. A launch may draw from h directly: the
// walker is dropped, or the walk goes on from the entry cell as usual. By the strong Markov
// property at the first exit from the band, the law of where each walker ends is unchanged.
//
// mu is the law of the pixel (round(R cos t), round(R sin t)) for t uniform on [0, 2 pi): the
// measure of the angles between the exact angles where a rounding changes (long double; the
// launch's own double angles follow this law to about 1e-11). The band, mu and so g have the
// eight symmetries of the lattice about the centre: g is solved on one eighth of the band, the
// cells (a, b) with a >= b >= 0, by red-black successive over-relaxation until a sweep changes
// no value by more than the rounding of double. Internal to the engine and its tests.
#pragma once

#include "laws/AliasTable.h"
#include "Types.h"

#include <cstdint>
#include <vector>

class TRingLaw {
public:
    // The band between the inner circle (squared distance below AInnerBound) and the drop ring
    // (squared distance AOuterBound and beyond), for walkers launched on the circle of radius
    // ARadius, which must lie in the band.
    TRingLaw(std::int32_t ARadius, std::int64_t AInnerBound, std::int64_t AOuterBound);

    // With one random word: true and the first cell inside the inner circle (an offset from the
    // centre), or false when the walker leaves the band across the drop ring.
    bool Draw(std::uint64_t ABits, TPoint& AEntry) const
    {
        const std::size_t Item = FLaw.Pick(ABits);
        if (Item == FEntries.size())
            return false;
        AEntry = FEntries[Item];
        return true;
    }

    std::int64_t InnerBound() const { return FInnerBound; }
    // The law itself, for the tests: the entry cells, their probabilities, and the drop's.
    const std::vector<TPoint>& Entries() const { return FEntries; }
    const std::vector<long double>& EntryShares() const { return FEntryShares; }
    long double DropShare() const { return FDropShare; }
    // Cells of the band's eighth that the solve went over, and its sweeps.
    std::size_t CellCount() const { return FCellCount; }
    int Sweeps() const { return FSweeps; }

private:
    std::int64_t FInnerBound;
    std::vector<TPoint> FEntries;
    std::vector<long double> FEntryShares;
    long double FDropShare = 0.0L;
    std::size_t FCellCount = 0;
    int FSweeps = 0;
    TAliasTable FLaw; // the entries, then the drop
};
