#include "Spheres.h"

#include "BlockWriter.h"
#include "Exceptions.h"
#include "ImageFiles.h"
#include "ParticleLog.h"
#include "SafeFile.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

double Distance(const TSphereParticle& AParticle, const TSphereParticle& AFrom)
{
    return std::sqrt((AParticle.X - AFrom.X) * (AParticle.X - AFrom.X)
        + (AParticle.Y - AFrom.Y) * (AParticle.Y - AFrom.Y) + (AParticle.Z - AFrom.Z) * (AParticle.Z - AFrom.Z));
}

void PutLittleEndian(std::uint32_t AValue, char* AOut)
{
    for (int I = 0; I < 4; ++I)
        AOut[I] = static_cast<char>(AValue >> (8 * I));
}

} // namespace

std::vector<TRgb> SphereColours(
    const std::vector<TSphereParticle>& AParticles, TColouring AColouring, TPaletteName APalette)
{
    if (AColouring == TColouring::None || AParticles.empty())
        return {};
    const TColourMap& Map = ColourMap(APalette);
    std::vector<double> Shares(AParticles.size());
    double Largest = 0;
    for (std::size_t I = 0; I < AParticles.size(); ++I) {
        Shares[I] = AColouring == TColouring::Age ? static_cast<double>(I) : Distance(AParticles[I], AParticles[0]);
        Largest = std::max(Largest, Shares[I]);
    }
    std::vector<TRgb> Colours(AParticles.size());
    for (std::size_t I = 0; I < AParticles.size(); ++I)
        Colours[I] = Map[Largest > 0 ? static_cast<std::size_t>(std::lround(Shares[I] / Largest * 255)) : 0];
    return Colours;
}

void WriteSpherePly(const std::vector<TSphereParticle>& AParticles, TColouring AColouring, TPaletteName APalette,
    bool AEdges, const std::string& AFileName)
{
    if (AEdges && AParticles.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw Exception(AFileName + ": more particles than a PLY's int32 edges can number");
    const std::vector<TRgb> Colours = SphereColours(AParticles, AColouring, APalette);
    std::string Header = "ply\nformat binary_little_endian 1.0\ncomment frostmoss: spheres of diameter 1\n"
                         "element vertex "
        + std::to_string(AParticles.size()) + "\nproperty float x\nproperty float y\nproperty float z\n";
    if (!Colours.empty())
        Header += "property uchar red\nproperty uchar green\nproperty uchar blue\n";
    if (AEdges)
        Header += "element edge " + std::to_string(AParticles.empty() ? 0 : AParticles.size() - 1)
            + "\nproperty int vertex1\nproperty int vertex2\n";
    Header += "end_header\n";
    TSafeFile File(AFileName);
    TBlockWriter Writer(File);
    Writer.Add(Header);
    for (std::size_t I = 0; I < AParticles.size(); ++I) {
        char Vertex[15];
        const TSphereParticle& P = AParticles[I];
        PutLittleEndian(std::bit_cast<std::uint32_t>(static_cast<float>(P.X)), Vertex);
        PutLittleEndian(std::bit_cast<std::uint32_t>(static_cast<float>(P.Y)), Vertex + 4);
        PutLittleEndian(std::bit_cast<std::uint32_t>(static_cast<float>(P.Z)), Vertex + 8);
        std::size_t Size = 12;
        if (!Colours.empty()) {
            Vertex[12] = static_cast<char>(Colours[I].Red);
            Vertex[13] = static_cast<char>(Colours[I].Green);
            Vertex[14] = static_cast<char>(Colours[I].Blue);
            Size = 15;
        }
        Writer.Add(Vertex, Size);
    }
    if (AEdges) {
        for (std::size_t I = 1; I < AParticles.size(); ++I) {
            char Edge[8];
            PutLittleEndian(static_cast<std::uint32_t>(I), Edge);
            PutLittleEndian(static_cast<std::uint32_t>(AParticles[I].Parent), Edge + 4);
            Writer.Add(Edge, sizeof Edge);
        }
    }
    Writer.Finish();
    File.Commit();
}

void WriteSphereObj(const std::vector<TSphereParticle>& AParticles, const std::string& AFileName)
{
    TSafeFile File(AFileName);
    TBlockWriter Writer(File);
    Writer.Add("# frostmoss: centres of spheres of diameter 1, each joined to the sphere it stuck to\n");
    char Line[128];
    char* const Last = Line + sizeof Line - 1;
    for (const TSphereParticle& P : AParticles) {
        char* End = Line;
        *End++ = 'v';
        for (const double Coordinate : {P.X, P.Y, P.Z}) {
            *End++ = ' ';
            End = std::to_chars(End, Last, Coordinate).ptr;
        }
        *End++ = '\n';
        Writer.Add(Line, static_cast<std::size_t>(End - Line));
    }
    // OBJ counts vertices from 1.
    for (std::size_t I = 1; I < AParticles.size(); ++I) {
        char* End = Line;
        *End++ = 'l';
        *End++ = ' ';
        End = std::to_chars(End, Last, AParticles[I].Parent + 1).ptr;
        *End++ = ' ';
        End = std::to_chars(End, Last, I + 1).ptr;
        *End++ = '\n';
        Writer.Add(Line, static_cast<std::size_t>(End - Line));
    }
    Writer.Finish();
    File.Commit();
}

namespace {

constexpr double ViewMargin = 2; // room around the cluster, in diameters

double Dot(const TSphereParticle& AP, const double AAxis[3])
{
    return Along(AAxis, AP.X, AP.Y, AP.Z);
}

} // namespace

TSpherePainter::TSpherePainter(const std::vector<TSphereParticle>& AParticles, const TSphereView& AView,
    TColouring AColouring, TPaletteName APalette, std::int32_t ABandRows)
    : FParticles(AParticles), FScale(AView.PixelsPerDiameter)
{
    FAxes = ViewAxes(AView);
    double MaxU = 0, MinV = 0, Near = 0;
    for (std::size_t I = 0; I < AParticles.size(); ++I) {
        const double U = Dot(AParticles[I], FAxes.Right);
        const double V = Dot(AParticles[I], FAxes.Up);
        const double D = Dot(AParticles[I], FAxes.Toward);
        if (I == 0) {
            FMinU = MaxU = U;
            MinV = FMaxV = V;
            Near = FFar = D;
        }
        FMinU = std::min(FMinU, U), MaxU = std::max(MaxU, U), MinV = std::min(MinV, V), FMaxV = std::max(FMaxV, V);
        Near = std::max(Near, D), FFar = std::min(FFar, D);
    }
    FSpan = std::max(Near - FFar + 1, 1e-9);
    const double Width = std::ceil((MaxU - FMinU + 2 * ViewMargin) * FScale);
    const double Height = std::ceil((FMaxV - MinV + 2 * ViewMargin) * FScale);
    if (!(Width < std::numeric_limits<std::int32_t>::max() && Height < std::numeric_limits<std::int32_t>::max()))
        throw EOutOfMemory();
    FWidth = static_cast<std::int32_t>(Width);
    FHeight = static_cast<std::int32_t>(Height);
    FColours = SphereColours(AParticles, AColouring, APalette);
    const double Radius = 0.5 * FScale;
    FIndex = TBandIndex(AParticles.size(), FHeight, ABandRows > 0 ? ABandRows : BandRowsFor(FWidth, FHeight, 8),
        [&](std::size_t I) {
            const double Y = PlaceOf(I).Y;
            return std::pair{static_cast<std::int32_t>(std::max(0.0, std::floor(Y - Radius))),
                static_cast<std::int32_t>(std::min(Height - 1, std::ceil(Y + Radius)))};
        });
    try {
        FDepth.resize(static_cast<std::size_t>(FWidth) * static_cast<std::size_t>(FIndex.BandRows()));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
}

TSpherePainter::TPlace TSpherePainter::PlaceOf(std::size_t AI) const
{
    const TSphereParticle& P = FParticles[AI];
    return {(Dot(P, FAxes.Right) - FMinU + ViewMargin) * FScale, (FMaxV - Dot(P, FAxes.Up) + ViewMargin) * FScale,
        Dot(P, FAxes.Toward)};
}

void TSpherePainter::DrawBand(std::int32_t ABand, std::uint8_t* APixels)
{
    const std::int32_t FirstRow = FIndex.FirstRow(ABand);
    const std::int32_t LastRow = FirstRow + FIndex.RowsOf(ABand) - 1;
    const std::size_t Width = static_cast<std::size_t>(FWidth);
    std::fill_n(APixels, 4 * Width * static_cast<std::size_t>(FIndex.RowsOf(ABand)), std::uint8_t{255});
    std::fill(FDepth.begin(), FDepth.end(), -std::numeric_limits<float>::infinity());
    FIndex.Gather(ABand, FGathered);
    const double Radius = 0.5 * FScale;
    for (const std::uint32_t I : FGathered) {
        const auto [CX, CY, CD] = PlaceOf(I);
        const TRgb Base = FColours.empty() ? TRgb{SphereGrey, SphereGrey, SphereGrey} : FColours[I];
        const auto X0 = static_cast<std::int32_t>(std::max(0.0, std::floor(CX - Radius)));
        const auto X1 = static_cast<std::int32_t>(std::min(FWidth - 1.0, std::ceil(CX + Radius)));
        const auto Y0 = std::max(FirstRow, static_cast<std::int32_t>(std::max(0.0, std::floor(CY - Radius))));
        const auto Y1 = std::min(LastRow, static_cast<std::int32_t>(std::min(FHeight - 1.0, std::ceil(CY + Radius))));
        for (std::int32_t Y = Y0; Y <= Y1; ++Y) {
            const std::size_t Row = static_cast<std::size_t>(Y - FirstRow) * Width;
            for (std::int32_t X = X0; X <= X1; ++X) {
                const double DU = (X + 0.5 - CX) / FScale;
                const double DV = (Y + 0.5 - CY) / FScale;
                const double Rest = 0.25 - DU * DU - DV * DV;
                if (Rest < 0)
                    continue;
                // The surface's height towards the viewer, and the cosine of its normal with the view.
                const double Surface = CD + std::sqrt(Rest);
                float& Nearest = FDepth[Row + static_cast<std::size_t>(X)];
                if (Surface <= Nearest)
                    continue;
                Nearest = static_cast<float>(Surface);
                const double Facing = 2 * std::sqrt(Rest);
                const double Shade = SurfaceShade((Surface - FFar + 0.5) / FSpan, Facing);
                const auto Channel = [Shade](std::uint8_t AValue) {
                    return static_cast<std::uint8_t>(std::clamp(std::lround(AValue * Shade), 0L, 255L));
                };
                std::uint8_t* Pixel = APixels + 4 * (Row + static_cast<std::size_t>(X));
                Pixel[0] = Channel(Base.Blue);
                Pixel[1] = Channel(Base.Green);
                Pixel[2] = Channel(Base.Red);
                Pixel[3] = 0;
            }
        }
    }
}

TPicture RenderSpheres(const std::vector<TSphereParticle>& AParticles, const TSphereView& AView, TColouring AColouring,
    TPaletteName APalette)
{
    TSpherePainter Painter(AParticles, AView, AColouring, APalette, INT32_MAX);
    TPicture Picture(Painter.Width(), Painter.Height(), TPicture::TUninitialised{});
    if (Painter.Height() > 0)
        Painter.DrawBand(0, Picture.Bits());
    return Picture;
}

void WriteSpherePicture(const std::vector<TSphereParticle>& AParticles, const TSphereView& AView, TColouring AColouring,
    TPaletteName APalette, const std::string& AFileName, std::int32_t ABandRows)
{
    TSpherePainter Painter(AParticles, AView, AColouring, APalette, ABandRows);
    std::vector<std::uint8_t> Band = BandPixels(4 * static_cast<std::size_t>(Painter.BandRows()) * Painter.Width());
    WritePngFile(TPictureBands{Painter.Width(), Painter.Height(), Painter.BandRows(),
                     [&](std::int32_t ABand) {
                         Painter.DrawBand(ABand, Band.data());
                         return static_cast<const std::uint8_t*>(Band.data());
                     }},
        AFileName);
}

void WriteSphereFile(
    const std::vector<TSphereParticle>& AParticles, const TGrowOptions& AOptions, const std::string& AFileName)
{
    const std::string Extension = ExtensionOf(AFileName);
    const TPaletteName Palette = AOptions.Palette.value_or(TPaletteName::Viridis);
    if (Extension == "ply")
        WriteSpherePly(AParticles, AOptions.Colour, Palette, AOptions.PlyEdges, AFileName);
    else if (Extension == "obj")
        WriteSphereObj(AParticles, AFileName);
    else if (LogFormatOf(AFileName))
        WriteSphereLog(AParticles, AFileName);
    else
        WriteSpherePicture(AParticles, {AOptions.ViewAzimuth, AOptions.ViewElevation, AOptions.Scale}, AOptions.Colour,
            Palette, AFileName);
}
