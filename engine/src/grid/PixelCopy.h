// The room grid/: the picture that walkers grow on. The grid's pixels and their whole-pixel
// copies, the change record of the live preview, the exchange picture and the seed figures.
// It may use base/ and the public headers; nothing here knows of walkers or laws.
//
// Reading grid pixels that workers may be writing at the same moment: each pixel arrives whole,
// from before or from after a particle stuck there. Internal to the engine.
#pragma once

#include "frostmoss/Frostmoss.h"

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>

// Two neighbouring pixels of a row as one 8-byte word. A row begins on an 8-byte boundary, so
// each pair from an even column on is one aligned word, and one relaxed load of it takes both of
// its pixels whole.
typedef std::uint64_t __attribute__((may_alias)) TPixelPair;

// One pixel, whole.
inline TBitmap::TPixel LoadPixel(const TBitmap::TPixel* APixel)
{
    return std::atomic_ref(const_cast<TBitmap::TPixel&>(*APixel)).load(std::memory_order_relaxed);
}

// Copies ACount pixels from ASource, which starts at an even column, a pair at a time.
inline void CopyPixelsWhole(const TBitmap::TPixel* ASource, std::uint8_t* ATarget, std::int32_t ACount)
{
    const auto* Pairs = reinterpret_cast<const TPixelPair*>(ASource);
    std::int32_t X = 0;
    for (; X + 1 < ACount; X += 2) {
        const TPixelPair Pair = __atomic_load_n(Pairs + X / 2, __ATOMIC_RELAXED);
        std::memcpy(ATarget + 4 * static_cast<std::size_t>(X), &Pair, sizeof Pair);
    }
    if (X < ACount) {
        const TBitmap::TPixel Last = LoadPixel(ASource + X);
        std::memcpy(ATarget + 4 * static_cast<std::size_t>(X), &Last, sizeof Last);
    }
}

// An empty pixel, for the engine's code outside TBitmap.
inline constexpr TBitmap::TPixel White = TBitmap::White;

// Eight pixels from a column that is a multiple of eight: all white when their AND is.
inline bool AllWhite8(const TBitmap::TPixel* APixels)
{
    const auto* Pairs = reinterpret_cast<const TPixelPair*>(APixels);
    const TPixelPair And = __atomic_load_n(Pairs, __ATOMIC_RELAXED) & __atomic_load_n(Pairs + 1, __ATOMIC_RELAXED)
        & __atomic_load_n(Pairs + 2, __ATOMIC_RELAXED) & __atomic_load_n(Pairs + 3, __ATOMIC_RELAXED);
    return And == ~TPixelPair{0};
}

// The first occupied pixel of ARow in [AFrom, ATo), or ATo when there is none. Runs of white are
// passed eight pixels at a time, so an empty row costs little more than reading it.
inline std::int32_t NextOccupied(const TBitmap::TPixel* ARow, std::int32_t AFrom, std::int32_t ATo)
{
    std::int32_t X = AFrom;
    for (; X < ATo && X % 8 != 0; ++X)
        if (LoadPixel(ARow + X) != White)
            return X;
    while (X + 8 <= ATo && AllWhite8(ARow + X))
        X += 8;
    for (; X < ATo; ++X)
        if (LoadPixel(ARow + X) != White)
            return X;
    return ATo;
}

// The last occupied pixel of ARow in [AFrom, ATo), or AFrom - 1 when there is none.
inline std::int32_t LastOccupied(const TBitmap::TPixel* ARow, std::int32_t AFrom, std::int32_t ATo)
{
    std::int32_t X = ATo;
    for (; X > AFrom && X % 8 != 0; --X)
        if (LoadPixel(ARow + X - 1) != White)
            return X - 1;
    while (X - 8 >= AFrom && AllWhite8(ARow + X - 8))
        X -= 8;
    for (; X > AFrom; --X)
        if (LoadPixel(ARow + X - 1) != White)
            return X - 1;
    return AFrom - 1;
}

// AVisit(X, Y) for every occupied pixel of AGrid, in no promised order, and APoll() before each
// row (each page of a packed grid, which reads only the pages that ever held a set bit).
template <class TVisit, class TPoll>
void ForEachOccupied(const TBitmap& AGrid, TVisit AVisit, TPoll APoll)
{
    if (AGrid.Packed()) {
        AGrid.ForEachPackedWord(
            [&](std::int32_t X, std::int32_t Y, std::uint64_t ABits) {
                for (; ABits != 0; ABits &= ABits - 1)
                    AVisit(X + std::countr_zero(ABits), Y);
            },
            APoll);
        return;
    }
    const std::int32_t W = AGrid.Width();
    for (std::int32_t Y = 0; Y < AGrid.Height(); ++Y) {
        APoll();
        const TBitmap::TPixel* Pixel = AGrid.Row(Y);
        for (std::int32_t X = NextOccupied(Pixel, 0, W); X < W; X = NextOccupied(Pixel, X + 1, W))
            AVisit(X, Y);
    }
}
