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

TPicture RenderSpheres(const std::vector<TSphereParticle>& AParticles, const TSphereView& AView, TColouring AColouring,
    TPaletteName APalette)
{
    constexpr double Margin = 2;
    const TViewAxes Axes = ViewAxes(AView);
    const auto Dot = [](const TSphereParticle& AP, const double AAxis[3]) { return Along(AAxis, AP.X, AP.Y, AP.Z); };
    double MinU = 0, MaxU = 0, MinV = 0, MaxV = 0, Near = 0, Far = 0;
    for (std::size_t I = 0; I < AParticles.size(); ++I) {
        const double U = Dot(AParticles[I], Axes.Right);
        const double V = Dot(AParticles[I], Axes.Up);
        const double D = Dot(AParticles[I], Axes.Toward);
        if (I == 0) {
            MinU = MaxU = U;
            MinV = MaxV = V;
            Near = Far = D;
        }
        MinU = std::min(MinU, U), MaxU = std::max(MaxU, U), MinV = std::min(MinV, V), MaxV = std::max(MaxV, V);
        Near = std::max(Near, D), Far = std::min(Far, D);
    }
    const double Scale = AView.PixelsPerDiameter;
    const double Width = std::ceil((MaxU - MinU + 2 * Margin) * Scale);
    const double Height = std::ceil((MaxV - MinV + 2 * Margin) * Scale);
    if (!(Width < std::numeric_limits<std::int32_t>::max() && Height < std::numeric_limits<std::int32_t>::max()))
        throw EOutOfMemory();
    TPicture Picture(static_cast<std::int32_t>(Width), static_cast<std::int32_t>(Height));
    std::memset(Picture.Bits(), 255, Picture.BytesPerLine() * static_cast<std::size_t>(Picture.Height()));
    std::vector<float> Depth;
    try {
        Depth.assign(static_cast<std::size_t>(Picture.Width()) * static_cast<std::size_t>(Picture.Height()),
            -std::numeric_limits<float>::infinity());
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
    const std::vector<TRgb> Colours = SphereColours(AParticles, AColouring, APalette);
    const double Span = std::max(Near - Far + 1, 1e-9);
    const double Radius = 0.5 * Scale;
    for (std::size_t I = 0; I < AParticles.size(); ++I) {
        const double CX = (Dot(AParticles[I], Axes.Right) - MinU + Margin) * Scale;
        const double CY = (MaxV - Dot(AParticles[I], Axes.Up) + Margin) * Scale;
        const double CD = Dot(AParticles[I], Axes.Toward);
        const TRgb Base = Colours.empty() ? TRgb{SphereGrey, SphereGrey, SphereGrey} : Colours[I];
        const auto X0 = static_cast<std::int32_t>(std::max(0.0, std::floor(CX - Radius)));
        const auto X1 = static_cast<std::int32_t>(std::min(Width - 1, std::ceil(CX + Radius)));
        const auto Y0 = static_cast<std::int32_t>(std::max(0.0, std::floor(CY - Radius)));
        const auto Y1 = static_cast<std::int32_t>(std::min(Height - 1, std::ceil(CY + Radius)));
        for (std::int32_t Y = Y0; Y <= Y1; ++Y) {
            std::uint8_t* Row = Picture.ScanLine(Y);
            for (std::int32_t X = X0; X <= X1; ++X) {
                const double DU = (X + 0.5 - CX) / Scale;
                const double DV = (Y + 0.5 - CY) / Scale;
                const double Rest = 0.25 - DU * DU - DV * DV;
                if (Rest < 0)
                    continue;
                // The surface's height towards the viewer, and the cosine of its normal with the view.
                const double Surface = CD + std::sqrt(Rest);
                float& Nearest = Depth[static_cast<std::size_t>(Y) * static_cast<std::size_t>(Picture.Width())
                    + static_cast<std::size_t>(X)];
                if (Surface <= Nearest)
                    continue;
                Nearest = static_cast<float>(Surface);
                const double Facing = 2 * std::sqrt(Rest);
                const double Shade = SurfaceShade((Surface - Far + 0.5) / Span, Facing);
                const auto Channel = [Shade](std::uint8_t AValue) {
                    return static_cast<std::uint8_t>(std::clamp(std::lround(AValue * Shade), 0L, 255L));
                };
                Row[4 * X] = Channel(Base.Blue);
                Row[4 * X + 1] = Channel(Base.Green);
                Row[4 * X + 2] = Channel(Base.Red);
                Row[4 * X + 3] = 0;
            }
        }
    }
    return Picture;
}

void WriteSpherePicture(const std::vector<TSphereParticle>& AParticles, const TSphereView& AView, TColouring AColouring,
    TPaletteName APalette, const std::string& AFileName)
{
    WritePngFile(RenderSpheres(AParticles, AView, AColouring, APalette), AFileName);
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
