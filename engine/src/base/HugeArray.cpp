#include "base/HugeArray.h"

#include "Exceptions.h"

#include <algorithm>

#ifdef __linux__
#include <sys/mman.h>
#endif

void* AllocateHuge(std::size_t ABytes)
{
    constexpr std::size_t Huge = std::size_t{1} << 21;
    void* Memory = nullptr;
    if (ABytes < Huge)
        Memory = std::malloc(std::max<std::size_t>(ABytes, 1));
    else {
        const std::size_t Bytes = (ABytes + Huge - 1) / Huge * Huge;
        Memory = std::aligned_alloc(Huge, Bytes);
#ifdef __linux__
        if (Memory != nullptr)
            madvise(Memory, Bytes, MADV_HUGEPAGE);
#endif
    }
    if (Memory == nullptr)
        throw EOutOfMemory();
    return Memory;
}
