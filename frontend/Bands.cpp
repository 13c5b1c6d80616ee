/*
 * Works out how many rows one band of a large picture may have, allocates the band's pixels and
 * lists the particles to paint on it. Failed allocations leave here as EOutOfMemory. Gather only
 * reads the buckets that the constructor in the header sorted, so bands can be asked for in any
 * order.
 */
#include "Bands.h"

#include "Memory.h"

std::int32_t BandRowsFor(std::int32_t AWidth, std::int32_t AHeight, std::size_t APixelBytes, std::size_t ABandBytes)
{
    // At least one byte a row, so that a width of 0 cannot divide by zero; 10000 pixels of 3 bytes
    // in 64 MiB give 2236 rows.
    const std::size_t RowBytes = std::max<std::size_t>(1, static_cast<std::size_t>(AWidth) * APixelBytes);
    return static_cast<std::int32_t>(
        std::clamp<std::size_t>(ABandBytes / RowBytes, 1, static_cast<std::size_t>(std::max(1, AHeight))));
}

std::vector<std::uint8_t> BandPixels(std::size_t ABytes)
{
    if (ABytes > AvailableMemoryBytes())
        throw EOutOfMemory();
    try {
        return std::vector<std::uint8_t>(ABytes);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
}

void TBandIndex::Gather(std::int32_t ABand, std::vector<std::uint32_t>& AParticles) const
{
    AParticles.clear();
    if (FBands == 0)
        return;
    // Each bucket is in arrival order; merging them one by one keeps the whole so.
    for (std::int32_t B = std::max(0, ABand - FReach); B <= ABand; ++B) {
        const auto Begin = FOrder.begin() + static_cast<std::ptrdiff_t>(FStart[static_cast<std::size_t>(B)]);
        const auto End = FOrder.begin() + static_cast<std::ptrdiff_t>(FStart[static_cast<std::size_t>(B) + 1]);
        const auto Middle = static_cast<std::ptrdiff_t>(AParticles.size());
        try {
            AParticles.insert(AParticles.end(), Begin, End);
        } catch (const std::bad_alloc&) {
            throw EOutOfMemory();
        }
        std::inplace_merge(AParticles.begin(), AParticles.begin() + Middle, AParticles.end());
    }
}
