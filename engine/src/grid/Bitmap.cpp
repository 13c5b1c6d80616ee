/*
 * Holds a pixel grid in one of two forms and converts between them: a vector of pixel rows, or
 * packed bits where a set bit stands for a pixel of value 0. FPacked tells which form is live. A
 * new packed grid is built aside by MakePacked, filled through OrBits where pixels are carried
 * over, and taken over by InstallPacked, so an exception before that last step leaves the bitmap
 * as it was. Packed words lie in bands of 128 columns, two words to a row, with one bit per page
 * recording which pages were written.
 */
#include "frostmoss/Frostmoss.h"

#include "Memory.h"
#include "base/HugeArray.h"
#include "grid/PixelCopy.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

// Always ends in the row form, since a packed bitmap is unpacked first. Pixels added here are
// value-initialised, not filled with White.
void TBitmap::SetSize(std::int32_t ANewWidth, std::int32_t ANewHeight)
{
    if (FPacked)
        Unpack();
    // A negative width passes when the height is 0, because the width is then taken as 0.
    if (ANewHeight < 0 || (ANewWidth < 0 && ANewHeight > 0))
        throw ERangeError();
    const std::size_t NewHeight = static_cast<std::size_t>(ANewHeight);
    const std::size_t NewWidth = NewHeight == 0 ? 0 : static_cast<std::size_t>(ANewWidth);
    const std::size_t OldHeight = FPixels.size();
    // All rows share one length, so the first stands for the rest.
    const std::size_t OldWidth = OldHeight == 0 ? 0 : FPixels[0].size();

    // Refuse what cannot fit before touching anything: with overcommit a huge reservation looks
    // fine until its pages are touched, and then the process is killed.
    const std::uint64_t NewBytes = static_cast<std::uint64_t>(NewWidth) * NewHeight * sizeof(TPixel)
        + static_cast<std::uint64_t>(NewHeight) * sizeof(std::vector<TPixel>);
    const std::uint64_t OldBytes = static_cast<std::uint64_t>(OldWidth) * OldHeight * sizeof(TPixel);
    // The first test keeps the unsigned subtraction from wrapping when the canvas shrinks.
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

// The top border collects in Rows while the old rows are widened in place and the bottom border is
// appended to FPixels; the two parts are joined only when nothing can fail any more.
void TBitmap::AddBorder(std::int32_t ABorderX, std::int32_t ABorderY, const std::function<void()>& AEachStep)
{
    if (FPacked) {
        AddPackedBorder(ABorderX, ABorderY, AEachStep);
        return;
    }
    const std::int64_t BorderX = ABorderX;
    const std::int64_t BorderY = ABorderY;
    const std::int64_t OldWidth = Width();
    const std::int64_t NewWidth = OldWidth + 2 * BorderX;
    const std::int64_t NewHeight = std::int64_t{Height()} + 2 * BorderY;
    // The sums are made in 64 bits, so they cannot overflow before this test, and the product of
    // two sizes that pass it fits in 64 bits too.
    if (NewWidth > std::numeric_limits<std::int32_t>::max() || NewHeight > std::numeric_limits<std::int32_t>::max())
        throw EOutOfMemory();
    // The old rows go as the new ones come: the canvas takes only the difference more.
    const std::uint64_t NewBytes = static_cast<std::uint64_t>(NewWidth * NewHeight) * sizeof(TPixel);
    const std::uint64_t OldBytes = static_cast<std::uint64_t>(OldWidth * Height()) * sizeof(TPixel);
    // For a 1000 by 1000 canvas with borders of 10, this asks for 1020 * 1020 - 1000 * 1000 =
    // 40400 pixels more.
    if (NewBytes - OldBytes > AvailableMemoryBytes())
        throw EOutOfMemory();
    // Row by row, each old row freed as soon as its wider copy holds it: the peak is the new
    // canvas and one old row, not both canvases. Should memory run out half-way, or the caller
    // stop it, erasing the borders again takes the widened rows back without allocating.
    const auto WhiteRow = [&] { return std::vector<TPixel>(static_cast<std::size_t>(NewWidth), White); };
    std::vector<std::vector<TPixel>> Rows;
    std::size_t Widened = 0;
    const auto Narrow = [&] {
        // NewHeight - 2 * BorderY is the old height, so this drops the bottom border rows already
        // appended.
        FPixels.resize(std::min(FPixels.size(), static_cast<std::size_t>(NewHeight - 2 * BorderY)));
        for (std::size_t Y = 0; Y < Widened; ++Y) {
            std::vector<TPixel>& Row = FPixels[Y];
            // The right border goes first, while offsets from the row's start still hold. With a
            // width of 5 and a border of 2, a row of 9 loses columns 7 and 8, then the first two.
            Row.erase(Row.begin() + BorderX + OldWidth, Row.end());
            Row.erase(Row.begin(), Row.begin() + BorderX);
        }
    };
    try {
        // Room for the full height is reserved here, inside the try, so the push_back calls after
        // it never reallocate.
        Rows.reserve(static_cast<std::size_t>(NewHeight));
        for (std::int64_t Y = 0; Y < BorderY; ++Y)
            Rows.push_back(WhiteRow());
        for (; Widened < FPixels.size(); ++Widened) {
            if (AEachStep)
                AEachStep();
            // The new row is complete before the swap, and Widened grows only after it, so Narrow
            // touches just the rows that are really wide.
            std::vector<TPixel> Wide = WhiteRow();
            std::copy(FPixels[Widened].begin(), FPixels[Widened].end(), Wide.begin() + BorderX);
            FPixels[Widened].swap(Wide);
        }
        for (std::int64_t Y = 0; Y < BorderY; ++Y)
            FPixels.push_back(WhiteRow());
    } catch (const std::bad_alloc&) {
        Narrow();
        throw EOutOfMemory();
    } catch (...) {
        // Whatever AEachStep throws to stop the work reaches the caller unchanged, after the rows
        // are narrowed.
        Narrow();
        throw;
    }
    for (std::vector<TPixel>& Row : FPixels)
        Rows.push_back(std::move(Row));
    FPixels.swap(Rows);
}

namespace {

// The bits of a row's last word that lie beyond AWidth.
std::uint64_t BeyondRow(std::int64_t AWidth)
{
    // With 6 columns used in the last word, bits 6 to 63 are returned. A multiple of 64 fills its
    // last word, so nothing lies beyond.
    return AWidth % 64 == 0 ? 0 : ~std::uint64_t{0} << (AWidth % 64);
}

} // namespace

void TBitmap::TPagesFree::operator()(std::uint64_t* AWords) const
{
    // The mapped length travels in the deleter, because the bare word pointer does not carry it.
    THugeFree{MappedBytes}(AWords);
}

// Returns a blank grid and touches no member, so callers can still fail after it without losing
// the old contents.
TBitmap::TPackedGrid TBitmap::MakePacked(std::int64_t AWidth, std::int64_t AHeight)
{
    if (AWidth < 0 || AHeight < 0)
        throw ERangeError();
    if (AWidth > std::numeric_limits<std::int32_t>::max() || AHeight > std::numeric_limits<std::int32_t>::max())
        throw EOutOfMemory();
    TPackedGrid Grid;
    // Both divisions round up: a width of 300 at 128 columns a band gives (300 + 127) / 128 = 3
    // bands. Each band takes whole pages, so no page is shared by two bands.
    const std::uint64_t Bands = (static_cast<std::uint64_t>(AWidth) + PackedBandColumns - 1) / PackedBandColumns;
    const std::uint64_t PagesOfBand = (static_cast<std::uint64_t>(AHeight) + PackedPageRows - 1) / PackedPageRows;
    Grid.BandWords = static_cast<std::size_t>(PagesOfBand * PageWords);
    const std::uint64_t Pages = Bands * PagesOfBand;
    // Only the record of written pages is committed at once; the pages come as bits are set.
    if ((Pages + 63) / 64 * sizeof(std::uint64_t) > AvailableMemoryBytes())
        throw EOutOfMemory();
    THugeArray<std::uint8_t> Zeros = MakeZeroPages(static_cast<std::size_t>(Pages * PageWords * sizeof(std::uint64_t)));
    const std::size_t Mapped = Zeros.get_deleter().MappedBytes;
    // Ownership passes from the byte array to the word array together with the mapped size, which
    // has to be read before the release.
    Grid.Bits = TPackedBits(reinterpret_cast<std::uint64_t*>(Zeros.release()), TPagesFree{Mapped});
    try {
        Grid.WrittenPages.assign(static_cast<std::size_t>((Pages + 63) / 64), 0);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
    return Grid;
}

// Takes over a finished grid and frees the old one. The width and height must be those the grid
// was made with, since word positions depend on them.
void TBitmap::InstallPacked(TPackedGrid AGrid, std::int32_t AWidth, std::int32_t AHeight)
{
    FBits = std::move(AGrid.Bits);
    FBandWords = AGrid.BandWords;
    FWrittenPages = std::move(AGrid.WrittenPages);
    FPackedWidth = AWidth;
    FPackedHeight = AHeight;
    FPacked = true;
    // Swapping with an empty vector gives the storage back, which clear() would not do.
    std::vector<std::vector<TPixel>>().swap(FPixels);
}

void TBitmap::Pack()
{
    if (FPacked)
        return;
    const std::int32_t W = Width();
    const std::int32_t H = Height();
    TPackedGrid Grid = MakePacked(W, H);
    for (std::int32_t Y = 0; Y < H; ++Y) {
        const TPixel* Pixel = FPixels[static_cast<std::size_t>(Y)].data();
        // Only pixels reported as occupied set a bit, so blank areas leave their pages unwritten.
        for (std::int32_t X = NextOccupied(Pixel, 0, W); X < W; X = NextOccupied(Pixel, X + 1, W))
            OrBits(Grid, X, Y, 1);
    }
    InstallPacked(std::move(Grid), W, H);
}

// Earlier contents in either form are dropped; the result is blank.
void TBitmap::SetPacked(std::int32_t AWidth, std::int32_t AHeight)
{
    InstallPacked(MakePacked(AWidth, AHeight), AWidth, AHeight);
}

// Sets bits only and never clears them. X must be the first column of a word, and bits past the
// right edge are refused: at width 100 and X = 64, only bits 0 to 35 may be set.
void TBitmap::OccupyPackedWord(std::int32_t X, std::int32_t Y, std::uint64_t ABits)
{
    if (!FPacked || X < 0 || Y < 0 || X % 64 != 0 || X >= FPackedWidth || Y >= FPackedHeight
        || (FPackedWidth - X < 64 && (ABits & BeyondRow(FPackedWidth - X)) != 0))
        throw ERangeError();
    if (ABits == 0)
        return;
    const std::size_t Index = PackedIndex(X, Y);
    // The exchange yields the old word, so the page is marked just when a word turns from zero to
    // non-zero; later bits in that word find it marked already.
    if (std::exchange(FBits[Index], FBits[Index] | ABits) == 0)
        MarkWritten(Index);
}

// The caller must keep the pixels inside the grid, as nothing is checked here.
void TBitmap::OrBits(TPackedGrid& AGrid, std::int64_t X, std::int64_t Y, std::uint64_t ABits)
{
    // Bit I of ABits is pixel X + I: within one word when X is a multiple of 64, else across two.
    const auto Put = [&](std::int64_t AX, std::uint64_t AWord) {
        // An empty half must not be stored: it would touch a page for nothing, and its word may
        // lie past the last band.
        if (AWord == 0)
            return;
        // Pixel (200, 5) is in band 1, second word of its row: BandWords + 5 * 2 + 1, at bit 200 &
        // 63 = 8.
        const std::size_t Index = static_cast<std::size_t>(AX >> 7) * AGrid.BandWords + static_cast<std::size_t>(Y) * 2
            + static_cast<std::size_t>(AX >> 6 & 1);
        if (std::exchange(AGrid.Bits[Index], AGrid.Bits[Index] | AWord) == 0) {
            const std::size_t Page = Index / PageWords;
            AGrid.WrittenPages[Page >> 6] |= std::uint64_t{1} << (Page & 63);
        }
    };
    const unsigned Shift = static_cast<unsigned>(X & 63);
    Put(X - Shift, ABits << Shift);
    // At X = 70 the shift is 6: the low 58 bits go to the word at column 64, the top 6 to the one
    // at 128. A shift of 0 is skipped because shifting a 64-bit value by 64 is undefined.
    if (Shift != 0)
        Put(X - Shift + 64, ABits >> (64 - Shift));
}

void TBitmap::Clear()
{
    if (FPacked) {
        // A fresh zero grid replaces the old one instead of every word being overwritten; if it
        // cannot be made, the old contents stay.
        InstallPacked(MakePacked(FPackedWidth, FPackedHeight), FPackedWidth, FPackedHeight);
        return;
    }
    const std::size_t RowBytes = static_cast<std::size_t>(Width()) * sizeof(TPixel);
    if (RowBytes == 0)
        return; // rows without pixels have no storage to fill
    for (std::vector<TPixel>& Row : FPixels)
        std::memset(Row.data(), 0xFF, RowBytes);
}

// Must be called only while FPacked is set, as SetSize does. Both forms exist until the rows are
// complete, and the packed fields are reset only then.
void TBitmap::Unpack()
{
    if (static_cast<std::uint64_t>(FPackedWidth) * static_cast<std::uint64_t>(FPackedHeight) * sizeof(TPixel)
        > AvailableMemoryBytes())
        throw EOutOfMemory();
    std::vector<std::vector<TPixel>> Rows;
    try {
        Rows.assign(static_cast<std::size_t>(FPackedHeight), std::vector<TPixel>(static_cast<std::size_t>(FPackedWidth), White));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
    ForEachPackedWord(
        [&](std::int32_t X, std::int32_t Y, std::uint64_t ABits) {
            // Each round clears the lowest set bit: binary 10100 at X = 64 gives columns 66 and
            // 68, then stops.
            for (; ABits != 0; ABits &= ABits - 1)
                Rows[static_cast<std::size_t>(Y)][static_cast<std::size_t>(X + std::countr_zero(ABits))] = 0;
        },
        [] {});
    FPixels.swap(Rows);
    FPacked = false;
    FBits.reset();
    FWrittenPages = {};
    FPackedWidth = FPackedHeight = 0;
    FBandWords = 0;
}

// Swaps both forms with their flag, so bitmaps in different forms can be exchanged. A field added
// to either form must be swapped here too.
void TBitmap::Swap(TBitmap& AOther) noexcept
{
    FPixels.swap(AOther.FPixels);
    std::swap(FPacked, AOther.FPacked);
    std::swap(FPackedWidth, AOther.FPackedWidth);
    std::swap(FPackedHeight, AOther.FPackedHeight);
    FBits.swap(AOther.FBits);
    std::swap(FBandWords, AOther.FBandWords);
    FWrittenPages.swap(AOther.FWrittenPages);
}

// Counts written pages plus the record of them, not the whole mapped range.
std::uint64_t TBitmap::PackedBytes() const
{
    std::uint64_t Pages = 0;
    for (const std::uint64_t Word : FWrittenPages)
        Pages += static_cast<std::uint64_t>(std::popcount(Word));
    return Pages * PageWords * sizeof(std::uint64_t) + FWrittenPages.size() * sizeof(std::uint64_t);
}

void TBitmap::ReadPackedRow(std::int32_t Y, std::uint64_t* AWords) const
{
    for (std::int32_t X = 0; X < FPackedWidth; X += 64)
        AWords[X >> 6] = std::atomic_ref<const std::uint64_t>(FBits[PackedIndex(X, Y)]).load(std::memory_order_relaxed);
}

// The result points either into the bitmap or into AScratch, so it lasts only until that storage
// changes. Passing the same AScratch for many rows saves allocations.
const TBitmap::TPixel* TBitmap::ReadRow(std::int32_t Y, std::vector<TPixel>& AScratch) const
{
    if (!FPacked)
        return Row(Y);
    AScratch.resize(static_cast<std::size_t>(FPackedWidth));
    for (std::int32_t X = 0; X < FPackedWidth; X += 64) {
        const std::uint64_t Word =
            std::atomic_ref<const std::uint64_t>(FBits[PackedIndex(X, Y)]).load(std::memory_order_relaxed);
        // The last word may be only partly used, so the scratch row ends at the width.
        const std::int32_t End = std::min(X + 64, FPackedWidth);
        for (std::int32_t I = X; I < End; ++I)
            AScratch[static_cast<std::size_t>(I)] = (Word >> (I - X) & 1) ? 0 : White;
    }
    return AScratch.data();
}

void TBitmap::AddPackedBorder(std::int32_t ABorderX, std::int32_t ABorderY, const std::function<void()>& AEachPage)
{
    const std::int64_t NewWidth = std::int64_t{FPackedWidth} + 2 * std::int64_t{ABorderX};
    const std::int64_t NewHeight = std::int64_t{FPackedHeight} + 2 * std::int64_t{ABorderY};
    // Negative sizes and sizes beyond 32 bits are refused here, which keeps the casts at the end
    // exact.
    TPackedGrid Grid = MakePacked(NewWidth, NewHeight);
    // Only the written pages are copied, each word ABorderX bits further on; the copy takes as
    // many pages again as the old grid has written, at most twice as many.
    if (2 * PackedBytes() > AvailableMemoryBytes())
        throw EOutOfMemory();
    ForEachPackedWord(
        [&](std::int32_t X, std::int32_t Y, std::uint64_t ABits) {
            OrBits(Grid, std::int64_t{X} + ABorderX, std::int64_t{Y} + ABorderY, ABits);
        },
        [&] {
            // An exception from the callback discards the new grid and leaves the bitmap
            // unchanged.
            if (AEachPage)
                AEachPage();
        });
    InstallPacked(std::move(Grid), static_cast<std::int32_t>(NewWidth), static_cast<std::int32_t>(NewHeight));
}
