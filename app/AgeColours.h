// The picture of the grid coloured by the particles' age: each particle that made a pixel
// occupied since the arrivals record began takes the colour of its place in the arrival order,
// cut into the palette's 254 shares of the count, as the command line colours its pictures;
// every other occupied pixel (seed figures, an opened aggregate) keeps its grid value. A
// coloured pixel carries its share plus one in its fourth byte, so that the viewer's
// rdYoungest reduction can pick the youngest particle of a block; white and the grid's black
// rank below every share.
#pragma once

#include "Colouring.h"
#include "frostmoss/Arrivals.h"
#include "frostmoss/Picture.h"

#include <QRect>

#include <array>
#include <cstdint>
#include <vector>

class TAgeColours {
public:
    TPaletteName Palette() const { return FPaletteName; }
    // Takes effect at the next Rebuild or Grow, which paints the whole picture.
    void SetPalette(TPaletteName AName);

    // While no worker runs: every pixel's age from AArrivals (nullptr: no particle has one),
    // then all of APicture, the grid's copy, painted.
    void Rebuild(const TArrivals* AArrivals, TPicture& APicture);
    // A run starts with the arrival record's count at AArrivedCount.
    void BeginRun(std::int64_t AArrivedCount);
    // During a run, the parts of APicture just copied from the grid: each pixel that became
    // occupied since the last call arrived as the youngest by the record's count AArrivedCount.
    // The parts are painted; once the count has grown by a share of the one the colours are cut
    // for, the colours are cut anew and all of the picture is painted: then true.
    bool Grow(TPicture& APicture, const std::vector<QRect>& AParts, std::int64_t AArrivedCount);
    // While no worker runs: the parts of APicture just copied from the grid after seed figures
    // were drawn there. Their new occupied pixels are seeds, without an age; the pixels with an
    // age take their colours again. False, with nothing done, when APicture is not the size the
    // ages are kept for: it is then to be rebuilt.
    bool SeedsDrawn(TPicture& APicture, const std::vector<QRect>& AParts);
    // The colour of the place AIndex in the arrival order when the colours are cut for ACount
    // particles, with the share plus one in its fourth byte; and whether colours cut for ACut
    // are to be cut anew once ACount particles have arrived. Pictures of other models than the
    // grid colour by these.
    std::uint32_t ColourOf(std::int64_t AIndex, std::int64_t ACount) const;
    static bool CutAnew(std::int64_t ACut, std::int64_t ACount) { return ACount - ACut > ACut / MapIndexCount; }
    // An opaque copy of APicture (every fourth byte 255), for a file.
    static TPicture Opaque(const TPicture& APicture);
    // The smallest rectangle that holds every pixel with an age: all that a Grow that returns
    // true repaints beyond its parts.
    QRect AgedBounds() const { return FAgedBounds; }

private:
    // A pixel's age: its place in the arrival order, held to TAge's range (a picture holds far
    // fewer particles), or one of these.
    using TAge = std::int32_t;
    static constexpr TAge Unaged = -1; // white, or occupied since the last look
    static constexpr TAge Seed = -2;   // occupied, but by no recorded particle

    // Every pixel of APicture's size without an age.
    void Restart(const TPicture& APicture);
    // Gives the pixel at AAt (index in rows), at AWhere, the place AIndex in the arrival order.
    void SetAge(std::size_t AAt, QPoint AWhere, std::int64_t AIndex);
    // Paints every pixel with an age: the picture's other pixels keep their grid values.
    void PaintAged(TPicture& APicture) const;

    void Paint(TPicture& APicture, const QRect& APart) const;
    std::uint32_t ColourOf(TAge AAge) const;

    TPaletteName FPaletteName = TPaletteName::Viridis;
    std::array<TRgb, 256> FPalette = MakePalette(TPaletteName::Viridis);
    bool FPaletteNew = false; // set since the picture was last painted whole
    std::int32_t FWidth = 0;
    std::vector<TAge> FAges;
    std::vector<std::size_t> FAged; // the pixels with an age, as indices in rows
    QRect FAgedBounds;
    std::int64_t FArrived = 0; // particles given an age so far
    std::int64_t FScale = 0;   // the count that the colours are cut for
    std::int64_t FRunBase = 0; // during a run: FArrived less the record's count
};
