#include "frostmoss/Arrivals.h"

#include "frostmoss/Frostmoss.h"

#include <new>

void TDLAFractal::SetRecordArrivals(bool AValue)
{
    if (!AValue)
        FArrivals.reset();
    else if (!FArrivals)
        FArrivals = std::make_unique<TArrivals>();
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
    FOffset = 0;
    FCount = 0;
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
    if (FChunks[static_cast<std::size_t>(AChunk)].compare_exchange_strong(Expected, Made, std::memory_order_acq_rel,
            std::memory_order_acquire))
        return Made;
    delete[] Made;
    return Expected;
}
