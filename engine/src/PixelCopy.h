// Copying grid pixels that workers may be writing at the same moment: each pixel arrives whole,
// from before or from after a particle stuck there. Internal to the engine.
#pragma once

#include "frostmoss/Frostmoss.h"

#include <atomic>
#include <cstdint>
#include <cstring>

// Two neighbouring pixels of a row as one 8-byte word. A row begins on an 8-byte boundary, so
// each pair from an even column on is one aligned word, and one relaxed load of it takes both of
// its pixels whole.
typedef std::uint64_t __attribute__((may_alias)) TPixelPair;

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
        const TBitmap::TPixel Last = std::atomic_ref(const_cast<TBitmap::TPixel&>(ASource[X])).load(std::memory_order_relaxed);
        std::memcpy(ATarget + 4 * static_cast<std::size_t>(X), &Last, sizeof Last);
    }
}
