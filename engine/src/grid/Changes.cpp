// The record of what a run changes: one mark per tile of the grid, set by the worker whose
// particle sticks there and taken by the display, which then copies just those tiles into the
// picture it keeps. A worker pays one atomic store per particle; the display a pass over the
// marks (one byte per tile) and the copy of what changed.
#include "frostmoss/Frostmoss.h"

#include "grid/PixelCopy.h"

#include <algorithm>

namespace {

// Eight marks side by side, for passing over the clear part of the record a word at a time.
typedef std::uint64_t __attribute__((may_alias)) TMarkWord;

// The tiles that cover APixels pixels, ASide to a tile.
std::int64_t TilesFor(std::int64_t APixels, std::int64_t ASide)
{
    return (APixels + ASide - 1) / ASide;
}

// Takes the marks AFrom to ATo - 1 that are set, clearing them. The exchange acquires what the
// worker released with its mark: the pixel it wrote before.
void TakeMarks(std::uint8_t* AMarks, std::size_t AFrom, std::size_t ATo, std::vector<std::int32_t>& ATiles)
{
    for (std::size_t I = AFrom; I < ATo; ++I)
        if (std::atomic_ref<std::uint8_t>(AMarks[I]).exchange(0, std::memory_order_acquire) != 0)
            ATiles.push_back(static_cast<std::int32_t>(I));
}

} // namespace

void TDLAFractal::RecordChanges()
{
    const std::int64_t Across = TilesFor(Width(), TileWidth);
    const std::int64_t Down = TilesFor(Height(), TileHeight);
    FChanged = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(Across * Down));
    FTilesAcross = static_cast<std::uint32_t>(Across);
    FTilesDown = static_cast<std::uint32_t>(Down);
}

void TDLAFractal::TakeChanges(std::vector<std::int32_t>& ATiles)
{
    ATiles.clear();
    const std::size_t Count = std::size_t{FTilesAcross} * FTilesDown;
    std::uint8_t* Marks = FChanged.get();
    std::size_t I = 0;
    for (; I + sizeof(TMarkWord) <= Count; I += sizeof(TMarkWord))
        if (__atomic_load_n(reinterpret_cast<const TMarkWord*>(Marks + I), __ATOMIC_RELAXED) != 0)
            TakeMarks(Marks, I, I + sizeof(TMarkWord), ATiles);
    TakeMarks(Marks, I, Count, ATiles);
}

TPoint TDLAFractal::TileOrigin(std::int32_t ATile) const
{
    const std::int64_t Across = std::max<std::int64_t>(TilesFor(Width(), TileWidth), 1);
    return {
        static_cast<std::int32_t>(ATile % Across * TileWidth), static_cast<std::int32_t>(ATile / Across * TileHeight)};
}

void TDLAFractal::CopyTiles(const std::vector<std::int32_t>& ATiles, TPicture& APicture) const
{
    const std::int32_t W = Width();
    const std::int32_t H = Height();
    if (APicture.Width() != W || APicture.Height() != H)
        throw ERangeError();
    for (const std::int32_t Tile : ATiles) {
        if (Tile < 0)
            continue;
        const TPoint Origin = TileOrigin(Tile);
        const std::int32_t Columns = std::min(TileWidth, W - Origin.X);
        const std::int32_t YEnd = static_cast<std::int32_t>(
            std::min<std::int64_t>(std::int64_t{Origin.Y} + TileHeight, H));
        for (std::int32_t Y = Origin.Y; Y < YEnd && Columns > 0; ++Y)
            CopyPixelsWhole(Row(Y) + Origin.X, APicture.ScanLine(Y) + 4 * static_cast<std::size_t>(Origin.X), Columns);
    }
}
