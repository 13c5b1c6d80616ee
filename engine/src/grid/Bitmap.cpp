#include "frostmoss/Frostmoss.h"

#include "Memory.h"
#include "grid/PixelCopy.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

void TBitmap::SetSize(std::int32_t ANewWidth, std::int32_t ANewHeight)
{
    if (FPacked)
        Unpack();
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
    if (FPacked) {
        std::fill(FBits.begin(), FBits.end(), 0);
        return;
    }
    const std::size_t RowBytes = static_cast<std::size_t>(Width()) * sizeof(TPixel);
    if (RowBytes == 0)
        return; // rows without pixels have no storage to fill
    for (std::vector<TPixel>& Row : FPixels)
        std::memset(Row.data(), 0xFF, RowBytes);
}

void TBitmap::AddBorder(std::int32_t ABorderX, std::int32_t ABorderY, const std::function<void()>& AEachRow)
{
    if (FPacked) {
        AddPackedBorder(ABorderX, ABorderY, AEachRow);
        return;
    }
    const std::int64_t BorderX = ABorderX;
    const std::int64_t BorderY = ABorderY;
    const std::int64_t OldWidth = Width();
    const std::int64_t NewWidth = OldWidth + 2 * BorderX;
    const std::int64_t NewHeight = std::int64_t{Height()} + 2 * BorderY;
    if (NewWidth > std::numeric_limits<std::int32_t>::max() || NewHeight > std::numeric_limits<std::int32_t>::max())
        throw EOutOfMemory();
    // The old rows go as the new ones come: the canvas takes only the difference more.
    const std::uint64_t NewBytes = static_cast<std::uint64_t>(NewWidth * NewHeight) * sizeof(TPixel);
    const std::uint64_t OldBytes = static_cast<std::uint64_t>(OldWidth * Height()) * sizeof(TPixel);
    if (NewBytes - OldBytes > AvailableMemoryBytes())
        throw EOutOfMemory();
    // Row by row, each old row freed as soon as its wider copy holds it: the peak is the new
    // canvas and one old row, not both canvases. Should memory run out half-way, or the caller
    // stop it, erasing the borders again takes the widened rows back without allocating.
    const auto WhiteRow = [&] { return std::vector<TPixel>(static_cast<std::size_t>(NewWidth), White); };
    std::vector<std::vector<TPixel>> Rows;
    std::size_t Widened = 0;
    const auto Narrow = [&] {
        FPixels.resize(std::min(FPixels.size(), static_cast<std::size_t>(NewHeight - 2 * BorderY)));
        for (std::size_t Y = 0; Y < Widened; ++Y) {
            std::vector<TPixel>& Row = FPixels[Y];
            Row.erase(Row.begin() + BorderX + OldWidth, Row.end());
            Row.erase(Row.begin(), Row.begin() + BorderX);
        }
    };
    try {
        Rows.reserve(static_cast<std::size_t>(NewHeight));
        for (std::int64_t Y = 0; Y < BorderY; ++Y)
            Rows.push_back(WhiteRow());
        for (; Widened < FPixels.size(); ++Widened) {
            if (AEachRow)
                AEachRow();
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
    return AWidth % 64 == 0 ? 0 : ~std::uint64_t{0} << (AWidth % 64);
}

// AWords words of bits, all clear; EOutOfMemory when they do not fit.
std::vector<std::uint64_t> ClearBits(std::uint64_t AWords)
{
    if (AWords * sizeof(std::uint64_t) > AvailableMemoryBytes())
        throw EOutOfMemory();
    try {
        return std::vector<std::uint64_t>(static_cast<std::size_t>(AWords), 0);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
}

} // namespace

void TBitmap::Pack()
{
    if (FPacked)
        return;
    const std::int32_t W = Width();
    const std::int32_t H = Height();
    const std::size_t RowWords = PackedRowWords(W);
    std::vector<std::uint64_t> Bits = ClearBits(std::uint64_t{RowWords} * static_cast<std::uint64_t>(H));
    for (std::int32_t Y = 0; Y < H; ++Y) {
        const TPixel* Pixel = FPixels[static_cast<std::size_t>(Y)].data();
        std::uint64_t* Words = Bits.data() + static_cast<std::size_t>(Y) * RowWords;
        for (std::int32_t X = NextOccupied(Pixel, 0, W); X < W; X = NextOccupied(Pixel, X + 1, W))
            Words[X >> 6] |= std::uint64_t{1} << (X & 63);
    }
    SetPacked(W, H, std::move(Bits));
}

void TBitmap::SetPacked(std::int32_t AWidth, std::int32_t AHeight, std::vector<std::uint64_t> ABits)
{
    const std::size_t RowWords = PackedRowWords(AWidth);
    if (AWidth < 0 || AHeight < 0 || ABits.size() != RowWords * static_cast<std::size_t>(AHeight))
        throw ERangeError();
    for (std::size_t Y = 0; RowWords != 0 && Y < static_cast<std::size_t>(AHeight); ++Y)
        if (ABits[(Y + 1) * RowWords - 1] & BeyondRow(AWidth))
            throw ERangeError();
    FBits = std::move(ABits);
    FPackedWidth = AWidth;
    FPackedHeight = AHeight;
    FPackedRowWords = RowWords;
    FPacked = true;
    std::vector<std::vector<TPixel>>().swap(FPixels);
}

void TBitmap::Unpack()
{
    if (static_cast<std::uint64_t>(FPackedWidth) * static_cast<std::uint64_t>(FPackedHeight) * sizeof(TPixel)
        > AvailableMemoryBytes())
        throw EOutOfMemory();
    std::vector<std::vector<TPixel>> Rows;
    std::vector<TPixel> Scratch;
    try {
        Rows.reserve(static_cast<std::size_t>(FPackedHeight));
        for (std::int32_t Y = 0; Y < FPackedHeight; ++Y) {
            const TPixel* Pixel = ReadRow(Y, Scratch);
            Rows.emplace_back(Pixel, Pixel + FPackedWidth);
        }
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
    FPixels.swap(Rows);
    FPacked = false;
    std::vector<std::uint64_t>().swap(FBits);
    FPackedWidth = FPackedHeight = 0;
    FPackedRowWords = 0;
}

const TBitmap::TPixel* TBitmap::ReadRow(std::int32_t Y, std::vector<TPixel>& AScratch) const
{
    if (!FPacked)
        return Row(Y);
    AScratch.resize(static_cast<std::size_t>(FPackedWidth));
    const std::uint64_t* Words = &PackedWord(0, Y);
    for (std::int32_t X = 0; X < FPackedWidth; ++X) {
        const std::uint64_t Word = std::atomic_ref<const std::uint64_t>(Words[X >> 6]).load(std::memory_order_relaxed);
        AScratch[static_cast<std::size_t>(X)] = (Word >> (X & 63) & 1) ? 0 : White;
    }
    return AScratch.data();
}

void TBitmap::AddPackedBorder(std::int32_t ABorderX, std::int32_t ABorderY, const std::function<void()>& AEachRow)
{
    const std::int64_t NewWidth = std::int64_t{FPackedWidth} + 2 * std::int64_t{ABorderX};
    const std::int64_t NewHeight = std::int64_t{FPackedHeight} + 2 * std::int64_t{ABorderY};
    if (NewWidth > std::numeric_limits<std::int32_t>::max() || NewHeight > std::numeric_limits<std::int32_t>::max())
        throw EOutOfMemory();
    const std::size_t RowWords = PackedRowWords(static_cast<std::int32_t>(NewWidth));
    std::vector<std::uint64_t> Bits = ClearBits(std::uint64_t{RowWords} * static_cast<std::uint64_t>(NewHeight));
    // Each old word lands ABorderX bits further on: across two new words unless the shift is whole.
    const std::size_t WordShift = static_cast<std::size_t>(ABorderX) >> 6;
    const unsigned BitShift = static_cast<unsigned>(ABorderX) & 63;
    for (std::int32_t Y = 0; Y < FPackedHeight; ++Y) {
        if (AEachRow)
            AEachRow();
        const std::uint64_t* From = FBits.data() + static_cast<std::size_t>(Y) * FPackedRowWords;
        std::uint64_t* To = Bits.data() + static_cast<std::size_t>(Y + ABorderY) * RowWords + WordShift;
        for (std::size_t I = 0; I < FPackedRowWords; ++I) {
            To[I] |= From[I] << BitShift;
            if (BitShift != 0 && (From[I] >> (64 - BitShift)) != 0)
                To[I + 1] |= From[I] >> (64 - BitShift);
        }
    }
    FBits = std::move(Bits);
    FPackedWidth = static_cast<std::int32_t>(NewWidth);
    FPackedHeight = static_cast<std::int32_t>(NewHeight);
    FPackedRowWords = RowWords;
}
