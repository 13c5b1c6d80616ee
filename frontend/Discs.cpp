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

namespace {

// Room around the cluster in the picture and the drawing, in diameters.
constexpr double Margin = 2;
// Above one pixel a diameter, each pixel is sampled Samples x Samples times.
constexpr int Samples = 4;

// The cluster's extent: every disc lies within [Left, Right] x [Top, Bottom].
struct TExtent {
    double Left = std::numeric_limits<double>::infinity();
    double Top = std::numeric_limits<double>::infinity();
    double Right = -std::numeric_limits<double>::infinity();
    double Bottom = -std::numeric_limits<double>::infinity();
};

TExtent ExtentOf(const std::vector<TOffLatticeParticle>& AParticles)
{
    TExtent Extent;
    for (const TOffLatticeParticle& P : AParticles) {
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
    if (AIndex == 0 || AColouring == TColouring::None)
        return BlackIndex;
    const double Share = AColouring == TColouring::Age
        ? static_cast<double>(AIndex - 1) / static_cast<double>(ACount - 1)
        : ADistance / AFarthest;
    return static_cast<std::uint8_t>(
        FirstMapIndex + std::min(MapIndexCount - 1, static_cast<int>(Share * MapIndexCount)));
}

// Calls AVisit(pixel index, samples inside the disc) for every pixel that a disc centred at
// (AX, AY), in pixels, reaches; ASamples sample points a side per pixel (1: the pixel's centre).
template <class TVisit>
void ForEachCoveredPixel(
    const TIndexedPicture& APicture, double AX, double AY, double ARadius, int ASamples, TVisit AVisit)
{
    const auto First = [](double A) { return std::max(0, static_cast<int>(std::floor(A))); };
    const std::int32_t X0 = First(AX - ARadius);
    const std::int32_t Y0 = First(AY - ARadius);
    const std::int32_t X1 = std::min(APicture.Width() - 1, static_cast<std::int32_t>(std::floor(AX + ARadius)));
    const std::int32_t Y1 = std::min(APicture.Height() - 1, static_cast<std::int32_t>(std::floor(AY + ARadius)));
    const double R2 = ARadius * ARadius;
    for (std::int32_t Y = Y0; Y <= Y1; ++Y)
        for (std::int32_t X = X0; X <= X1; ++X) {
            int Inside = 0;
            for (int SY = 0; SY < ASamples; ++SY)
                for (int SX = 0; SX < ASamples; ++SX) {
                    const double Dx = X + (SX + 0.5) / ASamples - AX;
                    const double Dy = Y + (SY + 0.5) / ASamples - AY;
                    Inside += Dx * Dx + Dy * Dy <= R2;
                }
            if (Inside)
                AVisit(static_cast<std::size_t>(Y) * static_cast<std::size_t>(APicture.Width())
                        + static_cast<std::size_t>(X),
                    Inside);
        }
}

// Writes AValue with three decimals, the drawing's resolution (a thousandth of a diameter).
void AddNumber(TBlockWriter& AWriter, double AValue)
{
    char Text[32];
    const auto Result = std::to_chars(Text, Text + sizeof Text, AValue, std::chars_format::fixed, 3);
    AWriter.Add(Text, static_cast<std::size_t>(Result.ptr - Text));
}

void AddAttribute(TBlockWriter& AWriter, const char* AName, double AValue)
{
    AWriter.Add(AName);
    AddNumber(AWriter, AValue);
    AWriter.Add("\"");
}

} // namespace

TIndexedPicture DrawDiscs(const std::vector<TOffLatticeParticle>& AParticles, double APixelsPerDiameter,
    TColouring AColouring, TPaletteName APalette)
{
    const TExtent Extent = ExtentOf(AParticles);
    const double Width = std::ceil((Extent.Right - Extent.Left) * APixelsPerDiameter);
    const double Height = std::ceil((Extent.Bottom - Extent.Top) * APixelsPerDiameter);
    // What could not be had, in the message: the picture's size, or how far it goes beyond a side.
    const auto Size = [&] { return "a picture of " + Fixed(Width, 0) + " x " + Fixed(Height, 0) + " pixels"; };
    if (!(Width <= INT32_MAX && Height <= INT32_MAX))
        throw EOutOfMemory(Size() + ", whose sides may hold " + std::to_string(INT32_MAX) + " pixels at most");
    TIndexedPicture Picture = [&] {
        try {
            return TIndexedPicture(static_cast<std::int32_t>(Width), static_cast<std::int32_t>(Height), APalette);
        } catch (const EOutOfMemory&) {
            throw EOutOfMemory(Size());
        }
    }();
    // Black on white above a pixel a diameter: the index counts the samples covered, each a
    // grey of its own.
    const bool Grey = AColouring == TColouring::None && APixelsPerDiameter > 1;
    if (Grey)
        for (int Covered = 0; Covered <= Samples * Samples; ++Covered) {
            const auto Level = static_cast<std::uint8_t>(
                255 - (Covered * 255 + Samples * Samples / 2) / (Samples * Samples));
            Picture.SetColour(static_cast<std::uint8_t>(Covered), {Level, Level, Level});
        }
    double Farthest = 0;
    for (const TOffLatticeParticle& P : AParticles)
        Farthest = std::max(Farthest, std::hypot(P.X - AParticles[0].X, P.Y - AParticles[0].Y));
    std::uint8_t* const Indices = Picture.Indices();
    for (std::size_t I = 0; I < AParticles.size(); ++I) {
        const TOffLatticeParticle& P = AParticles[I];
        const double X = (P.X - Extent.Left) * APixelsPerDiameter;
        const double Y = (P.Y - Extent.Top) * APixelsPerDiameter;
        if (Grey) {
            // Discs never overlap, so the samples they cover add up.
            ForEachCoveredPixel(Picture, X, Y, APixelsPerDiameter / 2, Samples, [&](std::size_t APixel, int AInside) {
                Indices[APixel] = static_cast<std::uint8_t>(Indices[APixel] + AInside);
            });
        } else {
            const std::uint8_t Colour = ColourIndex(
                AColouring, I, AParticles.size(), std::hypot(P.X - AParticles[0].X, P.Y - AParticles[0].Y), Farthest);
            ForEachCoveredPixel(
                Picture, X, Y, APixelsPerDiameter / 2, 1, [&](std::size_t APixel, int) { Indices[APixel] = Colour; });
        }
    }
    return Picture;
}

void WriteDiscPicture(const std::vector<TOffLatticeParticle>& AParticles, double APixelsPerDiameter,
    TColouring AColouring, TPaletteName APalette, const std::string& AFileName)
{
    WriteIndexedPngFile(DrawDiscs(AParticles, APixelsPerDiameter, AColouring, APalette), AFileName);
}

void WriteDiscSvg(
    const std::vector<TOffLatticeParticle>& AParticles, TSvgStyle AStyle, double AStroke, const std::string& AFileName)
{
    const TExtent Extent = ExtentOf(AParticles);
    TSafeFile File(AFileName);
    TBlockWriter Writer(File);
    Writer.Add("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"");
    for (const double Value : {Extent.Left, Extent.Top, Extent.Right - Extent.Left, Extent.Bottom - Extent.Top}) {
        AddNumber(Writer, Value);
        Writer.Add(" ");
    }
    Writer.Add("\">\n<rect x=\"-50%\" y=\"-50%\" width=\"200%\" height=\"200%\" fill=\"white\"/>\n");
    if (AStyle == TSvgStyle::Tree) {
        Writer.Add("<g stroke=\"black\" stroke-linecap=\"round\" stroke-width=\"");
        AddNumber(Writer, AStroke);
        Writer.Add("\">\n");
        for (const TOffLatticeParticle& P : AParticles) {
            if (P.Parent < 0)
                continue;
            const TOffLatticeParticle& Parent = AParticles[static_cast<std::size_t>(P.Parent)];
            Writer.Add("<line");
            AddAttribute(Writer, " x1=\"", Parent.X);
            AddAttribute(Writer, " y1=\"", Parent.Y);
            AddAttribute(Writer, " x2=\"", P.X);
            AddAttribute(Writer, " y2=\"", P.Y);
            Writer.Add("/>\n");
        }
        Writer.Add("</g>\n<circle fill=\"black\"");
        AddAttribute(Writer, " cx=\"", AParticles[0].X);
        AddAttribute(Writer, " cy=\"", AParticles[0].Y);
        AddAttribute(Writer, " r=\"", std::max(AStroke, 0.5));
        Writer.Add("/>\n");
    } else {
        Writer.Add("<g fill=\"black\">\n");
        for (const TOffLatticeParticle& P : AParticles) {
            Writer.Add("<circle");
            AddAttribute(Writer, " cx=\"", P.X);
            AddAttribute(Writer, " cy=\"", P.Y);
            Writer.Add(" r=\"0.5\"/>\n");
        }
        Writer.Add("</g>\n");
    }
    Writer.Add("</svg>\n");
    Writer.Finish();
    File.Commit();
}

void RequireDiscFileFormat(const std::string& ACommand, const std::string& AFileName)
{
    RequireOffLatticeFileFormat(ACommand, AFileName, 2);
}

void WriteDiscFile(
    const std::vector<TOffLatticeParticle>& AParticles, const TGrowOptions& AOptions, const std::string& AFileName)
{
    if (ExtensionOf(AFileName) == "svg")
        WriteDiscSvg(AParticles, AOptions.Svg, AOptions.Stroke, AFileName);
    else if (LogFormatOf(AFileName))
        WriteDiscLog(AParticles, AFileName);
    else
        WriteDiscPicture(
            AParticles, AOptions.Scale, AOptions.Colour, AOptions.Palette.value_or(TPaletteName::Viridis), AFileName);
}
