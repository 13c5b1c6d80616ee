/*
 * Keeps an age for the pixels of a grid picture and turns ages into palette colours. Rebuild sets
 * the ages from the whole arrivals record; during a run Grow ages pixels that are no longer white,
 * going only by the record's count. BeginRun has to come between the two, as it ties that count to
 * FArrived. Colours depend on FScale, so painted pixels stay as they are until CutAnew or a new
 * palette has the aged ones painted again.
 */
#include "AgeColours.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr auto WhiteValue = static_cast<std::uint32_t>(TBitmap::White);

std::uint32_t* PixelRow(TPicture& APicture, int AY)
{
    return reinterpret_cast<std::uint32_t*>(APicture.ScanLine(AY));
}

} // namespace

void TAgeColours::SetPalette(TPaletteName AName)
{
    FPaletteName = AName;
    FPalette = MakePalette(AName);
    // Pixels painted before still show the old palette, so the flag makes the next Grow paint all
    // aged pixels even if the count has hardly moved.
    FPaletteNew = true;
}

void TAgeColours::Rebuild(const TArrivals* AArrivals, TPicture& APicture)
{
    Restart(APicture);
    FArrived = AArrivals ? AArrivals->Count() : 0;
    for (std::int64_t I = 0; I < FArrived; ++I) {
        const TPoint P = AArrivals->At(I);
        // A second particle on a pixel leaves it the age it got when it became occupied.
        const std::size_t At = static_cast<std::size_t>(P.Y) * static_cast<std::size_t>(FWidth)
            + static_cast<std::size_t>(P.X);
        if (FAges[At] == Unaged)
            SetAge(At, QPoint(P.X, P.Y), I);
    }
    // What is occupied but not in the record has to be marked now: left Unaged, it would pass for
    // a new arrival at the next Grow that covers it.
    for (int Y = 0; Y < APicture.Height(); ++Y) {
        const std::uint32_t* Row = PixelRow(APicture, Y);
        TAge* Ages = FAges.data() + static_cast<std::size_t>(Y) * static_cast<std::size_t>(FWidth);
        for (int X = 0; X < FWidth; ++X)
            if (Ages[X] == Unaged && Row[X] != WhiteValue)
                Ages[X] = Seed;
    }
    FScale = FArrived;
    FPaletteNew = false;
    PaintAged(APicture);
}

void TAgeColours::Restart(const TPicture& APicture)
{
    FWidth = APicture.Width();
    FAges.assign(static_cast<std::size_t>(FWidth) * static_cast<std::size_t>(APicture.Height()), Unaged);
    FAged.clear();
    FAgedBounds = QRect();
}

// Callers check for Unaged first, so a pixel enters FAged once and keeps its first age.
void TAgeColours::SetAge(std::size_t AAt, QPoint AWhere, std::int64_t AIndex)
{
    FAges[AAt] = static_cast<TAge>(std::min<std::int64_t>(AIndex, std::numeric_limits<TAge>::max()));
    FAged.push_back(AAt);
    FAgedBounds |= QRect(AWhere, QSize(1, 1));
}

void TAgeColours::BeginRun(std::int64_t AArrivedCount)
{
    // With 500 particles aged and the record at 480 the base is 20; when the record reaches 530,
    // Grow counts 550.
    FRunBase = FArrived - AArrivedCount;
}

bool TAgeColours::Grow(TPicture& APicture, const std::vector<QRect>& AParts, std::int64_t AArrivedCount)
{
    const QRect Whole(0, 0, APicture.Width(), APicture.Height());
    // A picture of another size than the last one rebuilt: no pixel of it has an age yet.
    const std::size_t Pixels = static_cast<std::size_t>(APicture.Width()) * static_cast<std::size_t>(APicture.Height());
    if (FWidth != APicture.Width() || FAges.size() != Pixels)
        Restart(APicture);
    // The picture does not tell which particle took which pixel, so all newcomers of one call
    // share the last index, 549 for a count of 550. The maximum keeps the count from going back.
    const std::int64_t Youngest = std::max(FArrived, FRunBase + AArrivedCount) - 1;
    for (const QRect& Part : AParts) {
        const QRect Inside = Part & Whole;
        for (int Y = Inside.top(); Y <= Inside.bottom(); ++Y) {
            const std::uint32_t* Row = PixelRow(APicture, Y);
            const std::size_t RowStart = static_cast<std::size_t>(Y) * static_cast<std::size_t>(FWidth);
            for (int X = Inside.left(); X <= Inside.right(); ++X)
                if (FAges[RowStart + static_cast<std::size_t>(X)] == Unaged && Row[X] != WhiteValue)
                    SetAge(RowStart + static_cast<std::size_t>(X), QPoint(X, Y), Youngest);
        }
    }
    FArrived = Youngest + 1;
    // For a cut of 2540 a share is 10 particles: the colours hold up to 2550 and are cut anew at
    // 2551.
    if (FPaletteNew || CutAnew(FScale, FArrived)) {
        FScale = FArrived;
        FPaletteNew = false;
        PaintAged(APicture);
        return true;
    }
    // The fresh copy of the grid has overwritten the colours in the parts, so older aged pixels
    // there need painting too.
    for (const QRect& Part : AParts)
        Paint(APicture, Part & Whole);
    return false;
}

bool TAgeColours::SeedsDrawn(TPicture& APicture, const std::vector<QRect>& AParts)
{
    const std::size_t Pixels = static_cast<std::size_t>(APicture.Width()) * static_cast<std::size_t>(APicture.Height());
    if (FWidth != APicture.Width() || FAges.size() != Pixels)
        return false;
    // Parts are not clipped here as they are in Grow, so they must lie inside the picture.
    for (const QRect& Part : AParts) {
        for (int Y = Part.top(); Y <= Part.bottom(); ++Y) {
            const std::uint32_t* Row = PixelRow(APicture, Y);
            TAge* Ages = FAges.data() + static_cast<std::size_t>(Y) * static_cast<std::size_t>(FWidth);
            for (int X = Part.left(); X <= Part.right(); ++X)
                if (Ages[X] == Unaged && Row[X] != WhiteValue)
                    Ages[X] = Seed;
        }
        Paint(APicture, Part);
    }
    return true;
}

void TAgeColours::Paint(TPicture& APicture, const QRect& APart) const
{
    for (int Y = APart.top(); Y <= APart.bottom(); ++Y) {
        std::uint32_t* Row = PixelRow(APicture, Y);
        const TAge* Ages = FAges.data() + static_cast<std::size_t>(Y) * static_cast<std::size_t>(FWidth);
        for (int X = APart.left(); X <= APart.right(); ++X)
            if (Ages[X] >= 0)
                Row[X] = ColourOf(Ages[X]);
    }
}

void TAgeColours::PaintAged(TPicture& APicture) const
{
    // The indices in FAged count pixels without row padding, so the picture's rows must follow one
    // another at exactly FWidth pixels apiece.
    auto* Pixels = reinterpret_cast<std::uint32_t*>(APicture.Bits());
    for (const std::size_t At : FAged)
        Pixels[At] = ColourOf(FAges[At]);
}

std::uint32_t TAgeColours::ColourOf(TAge AAge) const
{
    return ColourOf(AAge, FScale);
}

std::uint32_t TAgeColours::ColourOf(std::int64_t AIndex, std::int64_t ACount) const
{
    // Index 1000 of 2540 gives share 100 and a fourth byte of 101. Between two cuts an index can
    // reach or pass the count; it then takes the last share.
    const std::int64_t Cut = AIndex * MapIndexCount / std::max<std::int64_t>(ACount, 1);
    const std::int64_t Share = std::min<std::int64_t>(Cut, MapIndexCount - 1);
    const TRgb& Colour = FPalette[static_cast<std::size_t>(FirstMapIndex + Share)];
    return static_cast<std::uint32_t>(Share + 1) << 24 | std::uint32_t{Colour.Red} << 16
        | std::uint32_t{Colour.Green} << 8 | Colour.Blue;
}

TPicture TAgeColours::Opaque(const TPicture& APicture)
{
    TPicture Copy(APicture.Width(), APicture.Height(), TPicture::TUninitialised{});
    for (int Y = 0; Y < APicture.Height(); ++Y) {
        std::memcpy(Copy.ScanLine(Y), APicture.ScanLine(Y), APicture.BytesPerLine());
        std::uint32_t* Row = PixelRow(Copy, Y);
        for (int X = 0; X < APicture.Width(); ++X)
            Row[X] |= 0xFF000000u;
    }
    return Copy;
}
