// Pictures coloured by the particles' age (their arrival order) or their distance from the
// centre, as one byte a pixel and a palette of 256 colours: white for empty pixels, black for
// the seed figures, and 254 colours of a colour map for the aggregate.
#pragma once

#include "ColourMaps.h"
#include "frostmoss/Arrivals.h"
#include "frostmoss/Frostmoss.h"

#include <array>
#include <cstdint>
#include <vector>

enum class TColouring { None, Age, Distance };

constexpr std::uint8_t WhiteIndex = 0;
constexpr std::uint8_t BlackIndex = 1;
constexpr std::uint8_t FirstMapIndex = 2;
constexpr int MapIndexCount = 256 - FirstMapIndex;

// The 256 colours: white, black, then the colour map sampled evenly from its first to its last
// entry.
std::array<TRgb, 256> MakePalette(TPaletteName AName);

class TIndexedPicture {
public:
    TIndexedPicture() = default;
    // All white. Raises EOutOfMemory when the pixels would not fit.
    TIndexedPicture(std::int32_t AWidth, std::int32_t AHeight, TPaletteName APalette);

    std::int32_t Width() const { return FWidth; }
    std::int32_t Height() const { return FHeight; }
    const std::array<TRgb, 256>& Palette() const { return FPalette; }
    std::uint8_t* Row(std::int32_t Y)
    {
        return FIndices.data() + static_cast<std::size_t>(Y) * static_cast<std::size_t>(FWidth);
    }
    const std::uint8_t* Row(std::int32_t Y) const
    {
        return FIndices.data() + static_cast<std::size_t>(Y) * static_cast<std::size_t>(FWidth);
    }
    std::uint8_t At(std::int32_t X, std::int32_t Y) const { return Row(Y)[X]; }

    // Before growth: every pixel occupied on AGrid that is still white here becomes AIndex.
    // Called with FirstMapIndex for an opened aggregate, older than every new particle, and then
    // with BlackIndex once the seed figures are drawn.
    void MarkOccupied(const TBitmap& AGrid, std::uint8_t AIndex);
    // This picture with ABorderX white columns more on the left and the right and ABorderY rows
    // above and below, for a grid that grows so (an empty picture stays empty). Raises
    // EOutOfMemory.
    TIndexedPicture WithBorder(std::int32_t ABorderX, std::int32_t ABorderY) const;
    // After growth: each particle that made a white pixel occupied takes the colour of its place
    // in the arrival order, cut into 254 equal shares: the first share the map's first colour,
    // the last share its last.
    void ColourByAge(const TArrivals& AArrivals);
    // After growth: every occupied pixel but the seed's takes the colour of its distance from
    // (ACentreX, ACentreY), the farthest the map's last colour.
    void ColourByDistance(const TBitmap& AGrid, std::int32_t ACentreX, std::int32_t ACentreY);
    // Sets index AIndex to AColour (a picture with colours of its own, such as greys).
    void SetColour(std::uint8_t AIndex, TRgb AColour) { FPalette[AIndex] = AColour; }
    std::uint8_t* Indices() { return FIndices.data(); }
    // Writes the colours into AGrid, white as the empty value -1, for the bitmap writer.
    void PaintInto(TBitmap& AGrid) const;

private:
    std::int32_t FWidth = 0;
    std::int32_t FHeight = 0;
    std::vector<std::uint8_t> FIndices;
    std::array<TRgb, 256> FPalette{};
};
