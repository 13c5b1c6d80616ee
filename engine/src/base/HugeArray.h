// Large arrays that are touched once each and then read at random (the walk map and its levels):
// from 2 MiB on they are aligned to 2 MiB and advised onto transparent huge pages where the
// system has them, so a first touch faults once per 2 MiB rather than once per 4 KiB, and random
// reads miss the TLB far less. Smaller arrays come from the usual heap.
// Internal to the engine and its tests and benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

// Frees from the heap, or unmaps the MappedBytes of zero pages.
struct THugeFree {
    std::size_t MappedBytes = 0;
    void operator()(void* AMemory) const;
};

template <class T>
using THugeArray = std::unique_ptr<T[], THugeFree>;

// Uninitialised memory for ABytes bytes. Raises EOutOfMemory.
void* AllocateHuge(std::size_t ABytes);

// ABytes of zeros that take memory only as their pages are written: address space reserved
// without committing memory for it, on small pages (a huge page would commit 2 MiB for the
// first byte written in it). Reading an untouched page costs nothing either. Raises
// EOutOfMemory when the address space is not there.
THugeArray<std::uint8_t> MakeZeroPages(std::size_t ABytes);

// ACount uninitialised elements of a trivial type.
template <class T>
THugeArray<T> MakeHugeArray(std::size_t ACount)
{
    return THugeArray<T>(static_cast<T*>(AllocateHuge(ACount * sizeof(T))));
}
