/*
 * Turns a list of discs, or a cluster read in place, into a PNG picture, an SVG drawing or a
 * particle log, with WriteDiscFile choosing by extension. For a picture, TDiscPainter's
 * constructor fixes all that concerns the whole cluster: the origin, the size, the palette, the
 * farthest distance and the division into bands. DrawBand then gathers the discs near one band and
 * paints them by these shared figures, so neighbouring bands agree on position and colour.
 * DrawDiscs asks for a single band, while WriteDiscPicture reuses one buffer for band after band.
 * Arrival order matters throughout: particle 0 is the seed, and later discs paint over earlier
 * ones.
 */
#include "Discs.h"

#include "BlockWriter.h"
#include "Exceptions.h"
#include "ImageFiles.h"
#include "ParticleLog.h"
#include "SafeFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <new>

namespace {

// Room around the cluster in the picture and the drawing, in diameters.
constexpr double Margin = 2;
// Above one pixel a diameter, each pixel is sampled Samples x Samples times.
constexpr int Samples = 4;

// The cluster's extent: every disc lies within [Left, Right] x [Top, Bottom].
struct TExtent {
    // The bounds start inside out, so that the first disc replaces all four. Without discs they
    // stay infinite, which is why the painter returns before it asks for an extent.
    double Left = std::numeric_limits<double>::infinity();
    double Top = std::numeric_limits<double>::infinity();
    double Right = -std::numeric_limits<double>::infinity();
    double Bottom = -std::numeric_limits<double>::infinity();
};

TExtent ExtentOf(const TDiscList& ADiscs)
{
    // A single disc centred at (0, 0) gives -2.5 to 2.5 both ways: half a diameter for the disc
    // and two for the margin.
    TExtent Extent;
    for (std::size_t I = 0; I < ADiscs.Count(); ++I) {
        const TOffLatticeCentre P = ADiscs.Centre(I);
        Extent.Left = std::min(Extent.Left, P.X - 0.5 - Margin);
        Extent.Right = std::max(Extent.Right, P.X + 0.5 + Margin);
        Extent.Top = std::min(Extent.Top, P.Y - 0.5 - Margin);
        Extent.Bottom = std::max(Extent.Bottom, P.Y + 0.5 + Margin);
    }
    return Extent;
}

// The colour index of particle AIndex of ACount: the seed black, the others by age or distance.
std::uint8_t ColourIndex(
    TColouring AColouring, std::size_t AIndex, std::size_t ACount, double ADistance, double AFarthest)
{
    // The seed leaves here, so the age share below is reached only with AIndex of 1 or more.
    // ACount is then at least 2 and the divisor at least 1.
    if (AIndex == 0 || AColouring == TColouring::None)
        return BlackIndex;
    // Of 101 particles, number 1 has the age share 0 and index 2, and number 100 has 0.99, which
    // gives 2 + 251. The farthest particle by distance has the share 1, whose step of 254 is held
    // to 253 so that the index still fits a byte.
    const double Share = AColouring == TColouring::Age
        ? static_cast<double>(AIndex - 1) / static_cast<double>(ACount - 1)
        : ADistance / AFarthest;
    return static_cast<std::uint8_t>(
        FirstMapIndex + std::min(MapIndexCount - 1, static_cast<int>(Share * MapIndexCount)));
}

// Calls AVisit(pixel index in the band, samples inside the disc) for every pixel of the band of
// ARows rows from AFirstRow, AWidth pixels wide, that a disc centred at (AX, AY), in pixels of the
// picture, reaches; ASamples sample points a side per pixel (1: the pixel's centre).
template <class TVisit>
void ForEachCoveredPixel(std::int32_t AWidth, std::int32_t AFirstRow, std::int32_t ARows, double AX, double AY,
    double ARadius, int ASamples, TVisit AVisit)
{
    // The square around the disc is cut to the picture's width and the band's rows. A disc that
    // crosses the edge between two bands is therefore drawn in part by each, and no index falls
    // outside the band's buffer. When the cut leaves nothing, the loops below do not run.
    const auto First = [](double A) { return std::max(0, static_cast<int>(std::floor(A))); };
    const std::int32_t X0 = First(AX - ARadius);
    const std::int32_t Y0 = std::max(AFirstRow, First(AY - ARadius));
    const std::int32_t X1 = std::min(AWidth - 1, static_cast<std::int32_t>(std::floor(AX + ARadius)));
    const std::int32_t Y1 = std::min(AFirstRow + ARows - 1, static_cast<std::int32_t>(std::floor(AY + ARadius)));
    const double R2 = ARadius * ARadius;
    for (std::int32_t Y = Y0; Y <= Y1; ++Y)
        for (std::int32_t X = X0; X <= X1; ++X) {
            int Inside = 0;
            for (int SY = 0; SY < ASamples; ++SY)
                for (int SX = 0; SX < ASamples; ++SX) {
                    // Sample points sit in the middle of equal cells: with 4 a side they lie at
                    // 0.125, 0.375, 0.625 and 0.875 of the pixel, and with 1 at its centre, 0.5.
                    const double Dx = X + (SX + 0.5) / ASamples - AX;
                    const double Dy = Y + (SY + 0.5) / ASamples - AY;
                    Inside += Dx * Dx + Dy * Dy <= R2;
                }
            // The corners of the square lie outside the disc, so their pixels are not visited and
            // keep what they hold.
            if (Inside)
                AVisit(static_cast<std::size_t>(Y - AFirstRow) * static_cast<std::size_t>(AWidth)
                        + static_cast<std::size_t>(X),
                    Inside);
        }
}

// Writes AValue with three decimals, the drawing's resolution (a thousandth of a diameter).
void AddNumber(TBlockWriter& AWriter, double AValue)
{
    // to_chars writes no terminating null, so the length is taken from the end pointer. It also
    // ignores the locale, so the decimal sign is a point, as SVG requires.
    char Text[32];
    const auto Result = std::to_chars(Text, Text + sizeof Text, AValue, std::chars_format::fixed, 3);
    AWriter.Add(Text, static_cast<std::size_t>(Result.ptr - Text));
}

void AddAttribute(TBlockWriter& AWriter, const char* AName, double AValue)
{
    // AName brings the leading space, the equals sign and the opening quote with it, as in "
    // cx=\""; only the closing quote is added here.
    AWriter.Add(AName);
    AddNumber(AWriter, AValue);
    AWriter.Add("\"");
}

// The bytes of a band of a cluster's picture drawn in place: the discs of a band are found
// anew for each, by rows of the cluster's own index, so that many small bands cost little.
constexpr std::size_t InPlaceBandBytes = std::size_t{1} << 20;

} // namespace

TOffLatticeParticle TDiscList::Particle(std::size_t AIndex) const
{
    return FList ? (*FList)[AIndex] : FCluster->Particle(static_cast<std::int64_t>(AIndex));
}

TOffLatticeCentre TDiscList::Centre(std::size_t AIndex) const
{
    // Each constructor of TDiscList sets just one of the two pointers, so a null FList means that
    // FCluster is there to be read.
    if (FList)
        return {(*FList)[AIndex].X, (*FList)[AIndex].Y};
    return FCluster->Centre(static_cast<std::int64_t>(AIndex));
}

TDiscPainter::TDiscPainter(
    TDiscList ADiscs, double APixelsPerDiameter, TColouring AColouring, TPaletteName APalette, std::int32_t ABandRows)
    : FDiscs(ADiscs), FScale(APixelsPerDiameter), FColouring(AColouring),
      FGrey(AColouring == TColouring::None && APixelsPerDiameter > 1), FPalette(MakePalette(APalette))
{
    // An empty cluster keeps its width and height of 0. Going on would compute a size from
    // infinite bounds and read a seed that does not exist.
    if (ADiscs.Count() == 0)
        return;
    const TExtent Extent = ExtentOf(ADiscs);
    FLeft = Extent.Left;
    FTop = Extent.Top;
    const double Width = std::ceil((Extent.Right - Extent.Left) * FScale);
    const double Height = std::ceil((Extent.Bottom - Extent.Top) * FScale);
    // Checked while still doubles, because converting a double that is out of range to an integer
    // is undefined. The negated test also catches a NaN, for which every comparison is false.
    if (!(Width <= INT32_MAX && Height <= INT32_MAX))
        throw EOutOfMemory("a picture of " + Fixed(Width, 0) + " x " + Fixed(Height, 0)
            + " pixels, whose sides may hold " + std::to_string(INT32_MAX) + " pixels at most");
    FWidth = static_cast<std::int32_t>(Width);
    FHeight = static_cast<std::int32_t>(Height);
    // Black on white above a pixel a diameter: the index counts the samples covered, each a
    // grey of its own.
    if (FGrey)
        for (int Covered = 0; Covered <= Samples * Samples; ++Covered) {
            // Of 16 samples, 0 covered gives level 255, 8 give 127 and 16 give 0. Index 0 stays
            // white, as WhiteIndex requires, but index 1 is now a light grey of 239 and not
            // BlackIndex's black.
            const auto Level = static_cast<std::uint8_t>(
                255 - (Covered * 255 + Samples * Samples / 2) / (Samples * Samples));
            FPalette[static_cast<std::size_t>(Covered)] = {Level, Level, Level};
        }
    const TOffLatticeCentre Seed = ADiscs.Centre(0);
    for (std::size_t I = 0; I < ADiscs.Count(); ++I) {
        const TOffLatticeCentre P = ADiscs.Centre(I);
        // Taken over all discs and not band by band, so that a distance has the same colour in
        // every band.
        FFarthest = std::max(FFarthest, std::hypot(P.X - Seed.X, P.Y - Seed.Y));
    }
    const double Radius = FScale / 2;
    const bool InPlace = ADiscs.Cluster() != nullptr;
    // A cluster read in place is indexed with no discs, since Gather asks the cluster itself; only
    // the division into bands is used. For a list, the function gives the first and last row each
    // disc reaches. It needs FTop and FScale, so this step comes after they are set.
    FIndex = TBandIndex(InPlace ? 0 : ADiscs.Count(), FHeight,
        ABandRows > 0 ? ABandRows : BandRowsFor(FWidth, FHeight, 1, InPlace ? InPlaceBandBytes : BandBytes),
        [&](std::size_t I) {
            const double Y = (ADiscs.Centre(I).Y - FTop) * FScale;
            return std::pair{
                static_cast<std::int32_t>(std::floor(Y - Radius)), static_cast<std::int32_t>(std::floor(Y + Radius))};
        });
}

// The discs that may reach band ABand, in arrival order, into FGathered: a cluster's are those
// whose centre lies within a disc's radius and a pixel of the band's rows (the pixel more
// absorbs rounding; a disc that reaches no row of the band draws nothing in it).
void TDiscPainter::Gather(std::int32_t ABand)
{
    if (!FDiscs.Cluster()) {
        FIndex.Gather(ABand, FGathered);
        return;
    }
    // Rows are turned back into the cluster's units. At 10 pixels a diameter the reach is 6
    // pixels, so a band of rows 100 to 199 asks for centres from 9.4 to 20.6 diameters below FTop.
    const double Reach = FScale / 2 + 1;
    try {
        FDiscs.Cluster()->Between(FTop + (FIndex.FirstRow(ABand) - Reach) / FScale,
            FTop + (FIndex.FirstRow(ABand) + FIndex.RowsOf(ABand) + Reach) / FScale, FGathered);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
}

std::string TDiscPainter::SizeText() const
{
    return "a picture of " + std::to_string(FWidth) + " x " + std::to_string(FHeight) + " pixels";
}

void TDiscPainter::DrawBand(std::int32_t ABand, std::uint8_t* AIndices)
{
    const std::int32_t FirstRow = FIndex.FirstRow(ABand);
    const std::int32_t Rows = FIndex.RowsOf(ABand);
    // White is index 0, which in the grey case is also the count of no samples covered, the start
    // of the sums below.
    std::fill_n(AIndices, static_cast<std::size_t>(Rows) * static_cast<std::size_t>(FWidth), WhiteIndex);
    Gather(ABand);
    const double Radius = FScale / 2;
    // This needs at least one disc, which is why DrawDiscs asks for Bands() before it draws.
    const TOffLatticeCentre Seed = FDiscs.Centre(0);
    for (const std::uint32_t I : FGathered) {
        const TOffLatticeCentre P = FDiscs.Centre(I);
        const double X = (P.X - FLeft) * FScale;
        const double Y = (P.Y - FTop) * FScale;
        if (FGrey) {
            // Discs never overlap, so the samples they cover add up.
            ForEachCoveredPixel(FWidth, FirstRow, Rows, X, Y, Radius, Samples, [&](std::size_t APixel, int AInside) {
                AIndices[APixel] = static_cast<std::uint8_t>(AIndices[APixel] + AInside);
            });
        } else {
            // One colour serves the whole disc. It overwrites what is there, so the arrival order
            // of FGathered is what lets the youngest disc win a pixel that two discs touch.
            const std::uint8_t Colour = ColourIndex(
                FColouring, I, FDiscs.Count(), std::hypot(P.X - Seed.X, P.Y - Seed.Y), FFarthest);
            ForEachCoveredPixel(
                FWidth, FirstRow, Rows, X, Y, Radius, 1, [&](std::size_t APixel, int) { AIndices[APixel] = Colour; });
        }
    }
}

TIndexedPicture DrawDiscs(const std::vector<TOffLatticeParticle>& AParticles, double APixelsPerDiameter,
    TColouring AColouring, TPaletteName APalette)
{
    // A band height of INT32_MAX asks for the whole picture as one band, so that drawing band 0
    // below fills it all.
    TDiscPainter Painter(AParticles, APixelsPerDiameter, AColouring, APalette, INT32_MAX);
    TIndexedPicture Picture = [&] {
        try {
            return TIndexedPicture(Painter.Width(), Painter.Height(), APalette);
        } catch (const EOutOfMemory&) {
            throw EOutOfMemory(Painter.SizeText());
        }
    }();
    // The painter's palette replaces the one the picture was built with, because in the grey case
    // its first 17 entries are levels of grey.
    for (std::size_t I = 0; I < Painter.Palette().size(); ++I)
        Picture.SetColour(static_cast<std::uint8_t>(I), Painter.Palette()[I]);
    if (Painter.Bands() > 0)
        Painter.DrawBand(0, Picture.Indices());
    return Picture;
}

void WriteDiscPicture(const TDiscList& ADiscs, double APixelsPerDiameter, TColouring AColouring, TPaletteName APalette,
    const std::string& AFileName, std::int32_t ABandRows)
{
    TDiscPainter Painter(ADiscs, APixelsPerDiameter, AColouring, APalette, ABandRows);
    // One buffer of full band height serves all bands, the last and perhaps shorter one too.
    // Running out of memory is raised again with the picture's size in the message.
    std::vector<std::uint8_t> Band = [&] {
        try {
            return BandPixels(static_cast<std::size_t>(Painter.BandRows()) * static_cast<std::size_t>(Painter.Width()));
        } catch (const EOutOfMemory&) {
            throw EOutOfMemory(Painter.SizeText());
        }
    }();
    // The function draws into Band and returns its start, so the pixels hold only until the next
    // call. It refers to Painter and Band by reference, and both must outlive the writing.
    const TPictureBands Bands{Painter.Width(), Painter.Height(), Painter.BandRows(), [&](std::int32_t ABand) {
                                  Painter.DrawBand(ABand, Band.data());
                                  return static_cast<const std::uint8_t*>(Band.data());
                              }};
    WriteIndexedPngFile(Bands, Painter.Palette(), Painter.TwoTone(), AFileName);
}

void WriteDiscSvg(const TDiscList& ADiscs, TSvgStyle AStyle, double AStroke, const std::string& AFileName)
{
    const TExtent Extent = ExtentOf(ADiscs);
    TSafeFile File(AFileName);
    TBlockWriter Writer(File);
    Writer.Add("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"");
    // The view box is the left, the top, the width and the height: for one disc at the origin
    // -2.500 -2.500 5.000 5.000.
    for (const double Value : {Extent.Left, Extent.Top, Extent.Right - Extent.Left, Extent.Bottom - Extent.Top}) {
        AddNumber(Writer, Value);
        Writer.Add(" ");
    }
    Writer.Add("\">\n<rect x=\"-50%\" y=\"-50%\" width=\"200%\" height=\"200%\" fill=\"white\"/>\n");
    if (AStyle == TSvgStyle::Tree) {
        Writer.Add("<g stroke=\"black\" stroke-linecap=\"round\" stroke-width=\"");
        AddNumber(Writer, AStroke);
        Writer.Add("\">\n");
        for (std::size_t I = 0; I < ADiscs.Count(); ++I) {
            const TOffLatticeParticle P = ADiscs.Particle(I);
            // A particle without a parent, such as the seed, has no line to draw.
            if (P.Parent < 0)
                continue;
            const TOffLatticeCentre Parent = ADiscs.Centre(static_cast<std::size_t>(P.Parent));
            Writer.Add("<line");
            AddAttribute(Writer, " x1=\"", Parent.X);
            AddAttribute(Writer, " y1=\"", Parent.Y);
            AddAttribute(Writer, " x2=\"", P.X);
            AddAttribute(Writer, " y2=\"", P.Y);
            Writer.Add("/>\n");
        }
        // Drawn after the lines, so that the dot lies on top of them. Its radius is at least half
        // a diameter and grows with wide strokes: 0.5 for a stroke of 0.2, but 1 for a stroke of
        // 1, twice the line's half width.
        const TOffLatticeCentre Seed = ADiscs.Centre(0);
        Writer.Add("</g>\n<circle fill=\"black\"");
        AddAttribute(Writer, " cx=\"", Seed.X);
        AddAttribute(Writer, " cy=\"", Seed.Y);
        AddAttribute(Writer, " r=\"", std::max(AStroke, 0.5));
        Writer.Add("/>\n");
    } else {
        Writer.Add("<g fill=\"black\">\n");
        for (std::size_t I = 0; I < ADiscs.Count(); ++I) {
            const TOffLatticeCentre P = ADiscs.Centre(I);
            Writer.Add("<circle");
            AddAttribute(Writer, " cx=\"", P.X);
            AddAttribute(Writer, " cy=\"", P.Y);
            Writer.Add(" r=\"0.5\"/>\n");
        }
        Writer.Add("</g>\n");
    }
    Writer.Add("</svg>\n");
    // Commit comes last, so an exception anywhere before it leaves an older drawing in place.
    Writer.Finish();
    File.Commit();
}

void RequireDiscFileFormat(const std::string& ACommand, const std::string& AFileName)
{
    RequireOffLatticeFileFormat(ACommand, AFileName, 2);
}

void WriteDiscFile(const TDiscList& ADiscs, const TGrowOptions& AOptions, const std::string& AFileName)
{
    // A log is written from the cluster when there is one; otherwise the list is set and can be
    // dereferenced. An extension that is neither svg nor a log's ends in the PNG branch, so names
    // to be refused must go through RequireDiscFileFormat first.
    if (ExtensionOf(AFileName) == "svg")
        WriteDiscSvg(ADiscs, AOptions.Svg, AOptions.Stroke, AFileName);
    else if (LogFormatOf(AFileName) && ADiscs.Cluster())
        WriteDiscLog(*ADiscs.Cluster(), AFileName);
    else if (LogFormatOf(AFileName))
        WriteDiscLog(*ADiscs.List(), AFileName);
    else
        WriteDiscPicture(
            ADiscs, AOptions.Scale, AOptions.Colour, AOptions.Palette.value_or(TPaletteName::Viridis), AFileName);
}
