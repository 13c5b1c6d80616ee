// Pictures of clusters drawn a band of rows at a time, so that a picture much larger than memory
// can be written: which particles reach each band, and the band's own pixels.
#pragma once

#include "Exceptions.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

// The bytes of one band a picture's painter aims for: small beside the cluster that it draws,
// large enough that a band holds many particles.
constexpr std::size_t BandBytes = std::size_t{64} << 20;

// The rows of a band of a picture AWidth pixels wide at APixelBytes a pixel: as many as
// ABandBytes holds, at least one and at most the picture's height.
std::int32_t BandRowsFor(
    std::int32_t AWidth, std::int32_t AHeight, std::size_t APixelBytes, std::size_t ABandBytes = BandBytes);

// ABytes of a band, or EOutOfMemory when they would not fit.
std::vector<std::uint8_t> BandPixels(std::size_t ABytes);

// Which particles reach each band of ABandRows rows of a picture AHeight rows high. The
// particles are sorted once by the band of their first row (a counting sort: four bytes a
// particle, and one word a band), so that no band looks at every particle: a band gathers those
// of its own bucket and of the buckets above it from which a particle reaches down to it.
class TBandIndex {
public:
    TBandIndex() = default;
    // ARowsOf(I) gives the first and the last row that particle I reaches; rows beyond the
    // picture count as its first or last. Raises EOutOfMemory.
    template <class TRowsOf>
    TBandIndex(std::size_t ACount, std::int32_t AHeight, std::int32_t ABandRows, TRowsOf ARowsOf);

    std::int32_t BandRows() const { return FBandRows; }
    std::int32_t Bands() const { return FBands; }
    // Rows of band ABand: its first, and how many (the last band may have fewer).
    std::int32_t FirstRow(std::int32_t ABand) const { return ABand * FBandRows; }
    std::int32_t RowsOf(std::int32_t ABand) const { return std::min(FBandRows, FHeight - FirstRow(ABand)); }
    // The particles that may reach band ABand, in arrival order (a particle that reaches the same
    // pixel as an older one is drawn after it, as in a picture drawn whole), into AParticles.
    void Gather(std::int32_t ABand, std::vector<std::uint32_t>& AParticles) const;

private:
    std::int32_t FHeight = 0;
    std::int32_t FBandRows = 1;
    std::int32_t FBands = 0;
    std::int32_t FReach = 0; // how many bands below its first one a particle may reach
    std::vector<std::uint32_t> FOrder;
    std::vector<std::size_t> FStart; // band B's particles: FOrder[FStart[B]] to FOrder[FStart[B + 1] - 1]
};

template <class TRowsOf>
TBandIndex::TBandIndex(std::size_t ACount, std::int32_t AHeight, std::int32_t ABandRows, TRowsOf ARowsOf)
    : FHeight(AHeight), FBandRows(std::clamp(ABandRows, 1, std::max(1, AHeight))),
      FBands(static_cast<std::int32_t>((std::int64_t{AHeight} + FBandRows - 1) / FBandRows))
{
    if (FBands == 0)
        return;
    if (ACount > std::numeric_limits<std::uint32_t>::max())
        throw EOutOfMemory("a picture of more than " + std::to_string(std::numeric_limits<std::uint32_t>::max())
            + " particles, more than its index of bands can number");
    const auto BandsOf = [&](std::size_t I) {
        const auto [First, Last] = ARowsOf(I);
        return std::pair{std::clamp(First, 0, FHeight - 1) / FBandRows, std::clamp(Last, 0, FHeight - 1) / FBandRows};
    };
    try {
        FStart.assign(static_cast<std::size_t>(FBands) + 1, 0);
        for (std::size_t I = 0; I < ACount; ++I) {
            const auto [First, Last] = BandsOf(I);
            ++FStart[static_cast<std::size_t>(First) + 1];
            FReach = std::max(FReach, Last - First);
        }
        for (std::size_t B = 1; B < FStart.size(); ++B)
            FStart[B] += FStart[B - 1];
        FOrder.resize(ACount);
        std::vector<std::size_t> Next(FStart.begin(), FStart.end() - 1);
        for (std::size_t I = 0; I < ACount; ++I)
            FOrder[Next[static_cast<std::size_t>(BandsOf(I).first)]++] = static_cast<std::uint32_t>(I);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
}
