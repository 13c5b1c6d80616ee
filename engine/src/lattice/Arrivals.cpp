/*
 * Stores positions in chunks, each twice the size of the one before, so the record grows without
 * moving what it holds. Threads may race to add a chunk; Clear and Shift need them idle.
 */
#include "frostmoss/Arrivals.h"

#include "frostmoss/Frostmoss.h"

#include <algorithm>
#include <new>

void TDLAFractal::SetRecordArrivals(bool AValue, bool ANewPixelsOnly)
{
    // Asking again for the mode in force keeps the positions recorded so far; a change of mode
    // starts an empty record.
    if (!AValue)
        FArrivals.reset();
    else if (!FArrivals || FArrivals->NewPixelsOnly() != ANewPixelsOnly)
        FArrivals = std::make_unique<TArrivals>(ANewPixelsOnly);
}

TArrivals::~TArrivals()
{
    Clear();
}

void TArrivals::Clear()
{
    for (std::atomic<TArrival*>& Chunk : FChunks)
        delete[] Chunk.exchange(nullptr, std::memory_order_relaxed);
    FLost.store(false, std::memory_order_relaxed);
    FCount.store(0, std::memory_order_relaxed);
}

void TArrivals::Shift(std::int32_t ADx, std::int32_t ADy)
{
    std::uint64_t First = 0; // the index of the chunk's first position
    for (int K = 0; K < ChunkCount && First < static_cast<std::uint64_t>(Count()); ++K) {
        const std::uint64_t Size = std::uint64_t{1} << (FirstChunkBits + K);
        // A chunk that was never allocated is skipped, but First still passes its range, so later
        // chunks keep their indices.
        if (TArrival* Chunk = FChunks[static_cast<std::size_t>(K)].load(std::memory_order_relaxed))
            for (std::uint64_t I = 0; I < std::min(Size, static_cast<std::uint64_t>(Count()) - First); ++I) {
                Chunk[I].X += ADx;
                Chunk[I].Y += ADy;
            }
        First += Size;
    }
}

TArrivals::TArrival* TArrivals::AddChunk(int AChunk)
{
    // Plain new of a trivial type leaves the positions uninitialised.
    TArrival* Made = new (std::nothrow) TArrival[std::size_t{1} << (FirstChunkBits + AChunk)];
    if (!Made) {
        FLost.store(true, std::memory_order_relaxed);
        return nullptr;
    }
    TArrival* Expected = nullptr;
    // When another thread installed its chunk first, the failed exchange puts that pointer in
    // Expected, and this thread's array is freed.
    if (FChunks[static_cast<std::size_t>(AChunk)].compare_exchange_strong(
            Expected, Made, std::memory_order_acq_rel, std::memory_order_acquire))
        return Made;
    delete[] Made;
    return Expected;
}
