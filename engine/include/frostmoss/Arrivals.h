// Where each particle stuck, in the order of the particle count: the growth history that a
// picture alone cannot tell. The fractal keeps one when asked to (SetRecordArrivals): the
// command-line tool and Python for colourings and logs, the desktop program while it colours by
// age.
#pragma once

#include "common/Types.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>

class TArrivals {
public:
    // ANewPixelsOnly: only particles that turn a white pixel black are kept (see Record).
    explicit TArrivals(bool ANewPixelsOnly = false) : FNewPixelsOnly(ANewPixelsOnly) {}
    TArrivals(const TArrivals&) = delete;
    TArrivals& operator=(const TArrivals&) = delete;
    ~TArrivals();

    // Read while no worker runs. Count is the number of particles recorded over all runs since
    // the store was made or cleared; At(I) is where the I-th of them (from 0) stuck.
    std::int64_t Count() const { return FCount.load(std::memory_order_relaxed); }
    TPoint At(std::int64_t AIndex) const
    {
        const TSlot Slot = Locate(static_cast<std::uint64_t>(AIndex));
        const TArrival& Arrival = FChunks[Slot.Chunk].load(std::memory_order_relaxed)[Slot.Offset];
        return {Arrival.X, Arrival.Y};
    }
    // False when memory ran out during a run and some positions could not be kept.
    bool Complete() const { return !FLost.load(std::memory_order_relaxed); }
    // Forgets every position and frees the memory.
    void Clear();
    // Moves every position kept by (ADx, ADy): the picture grew around them.
    void Shift(std::int32_t ADx, std::int32_t ADy);

    // Whether only the particles that turned a white pixel black are kept. A particle that lands
    // on an occupied pixel (as walkers do in every mode once the aggregate fills their launch
    // circle, and in circular-fast mode now and then) changes no pixel: a record that colours
    // pixels needs none of them, and without them it stays as large as the aggregate however
    // long a run goes on. Otherwise every particle counted is kept, as the particle logs list.
    bool NewPixelsOnly() const { return FNewPixelsOnly; }

    // The engine's side: a worker records its particle, without a lock, in the order of the
    // record's own count. During a run Count() tells, roughly, how many were recorded so far.
    void Record(TPoint AWhere)
    {
        const TSlot Slot = Locate(static_cast<std::uint64_t>(FCount.fetch_add(1, std::memory_order_relaxed)));
        TArrival* Chunk = FChunks[Slot.Chunk].load(std::memory_order_acquire);
        if (!Chunk) [[unlikely]] {
            Chunk = AddChunk(Slot.Chunk);
            if (!Chunk)
                return;
        }
        Chunk[Slot.Offset] = {AWhere.X, AWhere.Y};
    }

private:
    // Eight bytes a particle, written once and never moved.
    struct TArrival {
        std::int32_t X;
        std::int32_t Y;
    };
    // Chunk K holds FirstChunk << K positions, so the chunks double as the run grows, a chunk's
    // place is one bit scan away and the chunk pointers need no lock. Chunks are allocated
    // uninitialised: the system provides their pages only as positions are written.
    static constexpr int FirstChunkBits = 12;
    static constexpr int ChunkCount = 64 - FirstChunkBits;
    struct TSlot {
        int Chunk;
        std::uint64_t Offset;
    };
    static TSlot Locate(std::uint64_t AIndex)
    {
        const std::uint64_t Scaled = (AIndex >> FirstChunkBits) + 1;
        const int Chunk = std::bit_width(Scaled) - 1;
        return {Chunk, AIndex - (((std::uint64_t{1} << Chunk) - 1) << FirstChunkBits)};
    }
    // Makes chunk AChunk, or takes the one another worker made first; nullptr without memory.
    TArrival* AddChunk(int AChunk);

    std::array<std::atomic<TArrival*>, ChunkCount> FChunks{};
    std::atomic<bool> FLost{false};
    std::atomic<std::int64_t> FCount{0};
    bool FNewPixelsOnly = false;
};
