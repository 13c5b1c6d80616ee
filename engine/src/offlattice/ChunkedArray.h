// An array that grows in fixed chunks and never moves what it holds, so that workers may read
// its items while one writer appends: an item is written before its index is published (by a
// release store that the readers acquire), and nothing already there is touched again. The chunk
// table is allocated once, MaxChunks pointers, which caps the size; only the pointers of the
// chunks made are written (and read), so the rest take address space but no memory. Internal to
// the engine.
#pragma once

#include "Exceptions.h"

#include <cstddef>
#include <cstdint>
#include <memory>

template <class T, int ChunkBits, int TableBits>
class TChunkedArray {
public:
    static constexpr std::int64_t ChunkSize = std::int64_t{1} << ChunkBits;
    static constexpr std::int64_t MaxChunks = std::int64_t{1} << TableBits;
    static constexpr std::int64_t MaxSize = ChunkSize * MaxChunks;

    TChunkedArray() : FTable(new T*[MaxChunks]) {}
    ~TChunkedArray()
    {
        for (std::int64_t Chunk = 0; Chunk < FChunks; ++Chunk)
            delete[] FTable[Chunk];
    }
    TChunkedArray(const TChunkedArray&) = delete;
    TChunkedArray& operator=(const TChunkedArray&) = delete;

    T& operator[](std::int64_t AIndex) { return FTable[AIndex >> ChunkBits][AIndex & (ChunkSize - 1)]; }
    const T& operator[](std::int64_t AIndex) const { return FTable[AIndex >> ChunkBits][AIndex & (ChunkSize - 1)]; }

    // Makes room for items 0 .. ASize - 1 (the writer only). New items hold no particular value
    // (the writer writes each before it publishes it): a chunk takes memory only as its pages
    // are written, and a small cluster does not pay for clearing a whole chunk. Raises
    // ERangeError past MaxSize.
    void Reserve(std::int64_t ASize)
    {
        if (ASize > MaxSize)
            throw ERangeError();
        while (FChunks * ChunkSize < ASize)
            FTable[FChunks++] = new T[ChunkSize];
    }
    // Bytes held by the chunks and their pointers; and of them, those that the first AItems items
    // use (the rest of a chunk takes memory only once it is written).
    std::int64_t Bytes() const { return FChunks * (ChunkSize * static_cast<std::int64_t>(sizeof(T)) + sizeof(T*)); }
    std::int64_t UsedBytes(std::int64_t AItems) const
    {
        return AItems * static_cast<std::int64_t>(sizeof(T)) + FChunks * static_cast<std::int64_t>(sizeof(T*));
    }

private:
    std::unique_ptr<T*[]> FTable;
    std::int64_t FChunks = 0;
};
