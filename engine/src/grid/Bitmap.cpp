#include "frostmoss/Frostmoss.h"

#include "Memory.h"

#include <cstring>
#include <new>

void TBitmap::SetSize(std::int32_t ANewWidth, std::int32_t ANewHeight)
{
    if (ANewHeight < 0 || (ANewWidth < 0 && ANewHeight > 0))
        throw ERangeError();
    const std::size_t NewHeight = static_cast<std::size_t>(ANewHeight);
    const std::size_t NewWidth = NewHeight == 0 ? 0 : static_cast<std::size_t>(ANewWidth);
    const std::size_t OldHeight = FPixels.size();
    const std::size_t OldWidth = OldHeight == 0 ? 0 : FPixels[0].size();

    // Refuse what cannot fit before touching anything: with overcommit a huge reservation looks
    // fine until its pages are touched, and then the process is killed.
    const std::uint64_t NewBytes = static_cast<std::uint64_t>(NewWidth) * NewHeight * sizeof(TPixel)
        + static_cast<std::uint64_t>(NewHeight) * sizeof(std::vector<TPixel>);
    const std::uint64_t OldBytes = static_cast<std::uint64_t>(OldWidth) * OldHeight * sizeof(TPixel);
    if (NewBytes > OldBytes && NewBytes - OldBytes > AvailableMemoryBytes())
        throw EOutOfMemory();

    try {
        FPixels.resize(NewHeight);
        for (std::vector<TPixel>& Row : FPixels)
            Row.resize(NewWidth);
    } catch (const std::bad_alloc&) {
        // Take the rows back to their old shape, so that every row has one length again.
        FPixels.resize(std::min(OldHeight, FPixels.size()));
        for (std::vector<TPixel>& Row : FPixels)
            Row.resize(OldWidth);
        throw EOutOfMemory();
    }
    if (NewHeight == 0)
        FPixels.shrink_to_fit();
}

void TBitmap::Clear()
{
    const std::size_t RowBytes = static_cast<std::size_t>(Width()) * sizeof(TPixel);
    if (RowBytes == 0)
        return; // rows without pixels have no storage to fill
    for (std::vector<TPixel>& Row : FPixels)
        std::memset(Row.data(), 0xFF, RowBytes);
}
