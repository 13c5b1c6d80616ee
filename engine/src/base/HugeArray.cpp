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

void THugeFree::operator()(void* AMemory) const
{
#ifdef __linux__
    if (MappedBytes > 0) {
        munmap(AMemory, MappedBytes);
        return;
    }
#endif
    std::free(AMemory);
}

THugeArray<std::uint8_t> MakeZeroPages(std::size_t ABytes)
{
    const std::size_t Bytes = std::max<std::size_t>(ABytes, 1);
#ifdef __linux__
    void* Memory = mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (Memory == MAP_FAILED)
        throw EOutOfMemory();
    madvise(Memory, Bytes, MADV_NOHUGEPAGE);
    return THugeArray<std::uint8_t>(static_cast<std::uint8_t*>(Memory), THugeFree{Bytes});
#else
    void* Memory = std::calloc(Bytes, 1);
    if (Memory == nullptr)
        throw EOutOfMemory();
    return THugeArray<std::uint8_t>(static_cast<std::uint8_t*>(Memory));
#endif
}
