/*
 * Fills pictures of one index byte a pixel, which PaintInto turns back into the colours of a grid.
 * White doubles as the mark of a pixel not yet claimed: MarkOccupied and ColourByAge change only
 * white pixels, so the first to reach a pixel decides its colour. ColourByDistance goes by the
 * grid instead and recolours every occupied pixel that is not black, so the seed figures must be
 * marked before it runs.
 */
#include "Colouring.h"

#include "Memory.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr TBitmap::TPixel Empty = -1;

} // namespace

std::array<TRgb, 256> MakePalette(TPaletteName AName)
{
    const TColourMap& Map = ColourMap(AName);
    std::array<TRgb, 256> Palette{};
    Palette[WhiteIndex] = {255, 255, 255};
    Palette[BlackIndex] = {0, 0, 0};
    // Rounding to the nearest entry hits both ends of the map and passes over two entries between:
    // K = 0 takes entry 0, K = 63 entry 63, K = 64 entry 65 and K = 253 entry 255.
    for (int K = 0; K < MapIndexCount; ++K)
        Palette[static_cast<std::size_t>(FirstMapIndex + K)] =
            Map[static_cast<std::size_t>((K * 255 + (MapIndexCount - 1) / 2) / (MapIndexCount - 1))];
    return Palette;
}

TIndexedPicture::TIndexedPicture(std::int32_t AWidth, std::int32_t AHeight, TPaletteName APalette)
    : FWidth(AWidth), FHeight(AHeight), FPalette(MakePalette(APalette))
{
    // Widened before the product, which can exceed 32 bits.
    const std::uint64_t Bytes = static_cast<std::uint64_t>(AWidth) * static_cast<std::uint64_t>(AHeight);
    if (Bytes > AvailableMemoryBytes())
        throw EOutOfMemory();
    try {
        FIndices.assign(Bytes, WhiteIndex);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
}

TIndexedPicture TIndexedPicture::WithBorder(std::int32_t ABorderX, std::int32_t ABorderY) const
{
    if (FIndices.empty())
        return {};
    // This palette is only a placeholder, replaced at once. The border needs no painting, since
    // the constructor fills with white.
    TIndexedPicture Wider(FWidth + 2 * ABorderX, FHeight + 2 * ABorderY, TPaletteName::Viridis);
    Wider.FPalette = FPalette;
    for (std::int32_t Y = 0; Y < FHeight; ++Y)
        std::copy(Row(Y), Row(Y) + FWidth, Wider.Row(Y + ABorderY) + ABorderX);
    return Wider;
}

void TIndexedPicture::MarkOccupied(const TBitmap& AGrid, std::uint8_t AIndex)
{
    std::vector<TBitmap::TPixel> Scratch;
    for (std::int32_t Y = 0; Y < FHeight; ++Y) {
        const TBitmap::TPixel* Source = AGrid.ReadRow(Y, Scratch);
        std::uint8_t* Target = Row(Y);
        for (std::int32_t X = 0; X < FWidth; ++X)
            if (Source[X] != Empty && Target[X] == WhiteIndex)
                Target[X] = AIndex;
    }
}

void TIndexedPicture::ColourByAge(const TArrivals& AArrivals)
{
    const std::int64_t Count = AArrivals.Count();
    for (std::int64_t I = 0; I < Count; ++I) {
        const TPoint P = AArrivals.At(I);
        std::uint8_t& Index = Row(P.Y)[P.X];
        // A second particle on a pixel (two workers at once, or a walker launched onto the
        // aggregate) leaves it the age it got when it became occupied.
        if (Index == WhiteIndex)
            Index = static_cast<std::uint8_t>(FirstMapIndex + I * MapIndexCount / Count);
    }
}

void TIndexedPicture::ColourByDistance(const TBitmap& AGrid, std::int32_t ACentreX, std::int32_t ACentreY)
{
    const auto SquaredDistance = [&](std::int32_t X, std::int32_t Y) {
        const std::int64_t Dx = X - ACentreX;
        const std::int64_t Dy = Y - ACentreY;
        return Dx * Dx + Dy * Dy;
    };
    std::int64_t Farthest = 0;
    for (std::int32_t Y = 0; Y < FHeight; ++Y)
        for (std::int32_t X = 0; X < FWidth; ++X)
            if (AGrid.Pixels(X, Y) != Empty && Row(Y)[X] != BlackIndex)
                Farthest = std::max(Farthest, SquaredDistance(X, Y));
    // With the farthest pixel at distance 10 the scale is 25.4: distance 5 gives index 2 + 127,
    // and the farthest gives step 254, held to 253 below. When Farthest is 0, the scale of 0
    // avoids dividing by zero.
    const double Scale = Farthest > 0 ? MapIndexCount / std::sqrt(static_cast<double>(Farthest)) : 0.0;
    for (std::int32_t Y = 0; Y < FHeight; ++Y) {
        std::uint8_t* Target = Row(Y);
        for (std::int32_t X = 0; X < FWidth; ++X)
            if (AGrid.Pixels(X, Y) != Empty && Target[X] != BlackIndex) {
                const auto Step = static_cast<int>(std::sqrt(static_cast<double>(SquaredDistance(X, Y))) * Scale);
                Target[X] = static_cast<std::uint8_t>(FirstMapIndex + std::min(Step, MapIndexCount - 1));
            }
    }
}

void TIndexedPicture::PaintInto(TBitmap& AGrid) const
{
    std::array<TBitmap::TPixel, 256> Pixels{};
    for (std::size_t I = 0; I < Pixels.size(); ++I)
        Pixels[I] = static_cast<TBitmap::TPixel>(FPalette[I].Red << 16 | FPalette[I].Green << 8 | FPalette[I].Blue);
    // White as 0xFFFFFF would differ from -1 and so count as occupied.
    Pixels[WhiteIndex] = Empty;
    if (AGrid.Packed())
        AGrid.SetSize(AGrid.Width(), AGrid.Height()); // colours need the 32-bit rows back
    for (std::int32_t Y = 0; Y < FHeight; ++Y) {
        const std::uint8_t* Source = Row(Y);
        for (std::int32_t X = 0; X < FWidth; ++X)
            AGrid.SetPixels(X, Y, Pixels[Source[X]]);
    }
}
