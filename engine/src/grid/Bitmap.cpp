#include "frostmoss/Frostmoss.h"

#include "Memory.h"
#include "grid/PixelCopy.h"

#include <algorithm>
#include <cstring>
#include <limits>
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

void TBitmap::AddBorder(std::int32_t ABorder)
{
    const std::int64_t Border = ABorder;
    const std::int64_t OldWidth = Width();
    const std::int64_t NewWidth = OldWidth + 2 * Border;
    const std::int64_t NewHeight = std::int64_t{Height()} + 2 * Border;
    if (NewWidth > std::numeric_limits<std::int32_t>::max() || NewHeight > std::numeric_limits<std::int32_t>::max())
        throw EOutOfMemory();
    // The old rows go as the new ones come: the canvas takes only the difference more.
    const std::uint64_t NewBytes = static_cast<std::uint64_t>(NewWidth * NewHeight) * sizeof(TPixel);
    const std::uint64_t OldBytes = static_cast<std::uint64_t>(OldWidth * Height()) * sizeof(TPixel);
    if (NewBytes - OldBytes > AvailableMemoryBytes())
        throw EOutOfMemory();
    // Row by row, each old row freed as soon as its wider copy holds it: the peak is the new
    // canvas and one old row, not both canvases. Should memory run out half-way, erasing the
    // borders again takes the widened rows back without allocating.
    const auto WhiteRow = [&] { return std::vector<TPixel>(static_cast<std::size_t>(NewWidth), White); };
    std::vector<std::vector<TPixel>> Rows;
    std::size_t Widened = 0;
    try {
        Rows.reserve(static_cast<std::size_t>(NewHeight));
        for (std::int64_t Y = 0; Y < Border; ++Y)
            Rows.push_back(WhiteRow());
        for (; Widened < FPixels.size(); ++Widened) {
            std::vector<TPixel> Wide = WhiteRow();
            std::copy(FPixels[Widened].begin(), FPixels[Widened].end(), Wide.begin() + Border);
            FPixels[Widened].swap(Wide);
        }
        for (std::int64_t Y = 0; Y < Border; ++Y)
            FPixels.push_back(WhiteRow());
    } catch (const std::bad_alloc&) {
        FPixels.resize(std::min(FPixels.size(), static_cast<std::size_t>(NewHeight - 2 * Border)));
        for (std::size_t Y = 0; Y < Widened; ++Y) {
            std::vector<TPixel>& Row = FPixels[Y];
            Row.erase(Row.begin() + Border + OldWidth, Row.end());
            Row.erase(Row.begin(), Row.begin() + Border);
        }
        throw EOutOfMemory();
    }
    for (std::vector<TPixel>& Row : FPixels)
        Rows.push_back(std::move(Row));
    FPixels.swap(Rows);
}
