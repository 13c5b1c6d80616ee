#include "SphereSplat.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr float Nothing = -std::numeric_limits<float>::infinity();
constexpr std::uint32_t Opaque = 0xff000000u;
constexpr std::uint32_t White = 0xffffffffu;

TSphereColours GreyColours()
{
    TSphereColours Colours;
    Colours.fill(SphereGrey * 0x10101u);
    return Colours;
}

} // namespace

void TSphereSplat::MakeSprite(double APixelsPerDiameter)
{
    if (APixelsPerDiameter == FSpriteScale)
        return;
    FSpriteScale = APixelsPerDiameter;
    FSpans.clear();
    FHeights.clear();
    FFacings.clear();
    // Pixel centres within the projected radius of the centre's pixel centre; the centre's pixel
    // always, however small the sphere.
    const double Radius = APixelsPerDiameter / 2;
    FSpriteReach = static_cast<int>(std::ceil(Radius));
    for (int DY = -FSpriteReach; DY <= FSpriteReach; ++DY) {
        TSpan Span{DY, 0, 0, static_cast<int>(FHeights.size())};
        for (int DX = -FSpriteReach; DX <= FSpriteReach; ++DX) {
            const double Across = (DX * DX + DY * DY) / (APixelsPerDiameter * APixelsPerDiameter);
            if (Across > 0.25 && (DX != 0 || DY != 0))
                continue;
            if (Span.Count == 0)
                Span.X0 = DX;
            const double Height = std::sqrt(std::max(0.0, 0.25 - Across));
            FHeights.push_back(static_cast<float>(Height));
            FFacings.push_back(static_cast<std::uint8_t>(std::lround(2 * Height * 255)));
            ++Span.Count;
        }
        if (Span.Count > 0)
            FSpans.push_back(Span);
    }
}

void TSphereSplat::Render(const float* ACentres, std::size_t ACount, const TSphereFrame& AFrame,
    const TSphereColours* AColours, std::uint32_t* APixels, std::ptrdiff_t AStride)
{
    if (AFrame.Width <= 0 || AFrame.Height <= 0)
        return;
    const std::size_t Pixels = static_cast<std::size_t>(AFrame.Width) * static_cast<std::size_t>(AFrame.Height);
    FDepth.assign(Pixels, Nothing);
    FSurface.resize(Pixels);
    MakeSprite(AFrame.View.PixelsPerDiameter);
    const std::array<float, 2> Depths = Splat(ACentres, ACount, AFrame, AColours != nullptr);
    static const TSphereColours Grey = GreyColours();
    Shade(Depths, AFrame, AColours ? *AColours : Grey, APixels, AStride);
}

std::array<float, 2> TSphereSplat::Splat(
    const float* ACentres, std::size_t ACount, const TSphereFrame& AFrame, bool AByAge)
{
    const TViewAxes Axes = ViewAxes(AFrame.View);
    const double Scale = AFrame.View.PixelsPerDiameter;
    const double* C = AFrame.Centre;
    // A centre's pixel coordinates and depth, each one plane through the centres' coordinates.
    const float RX = static_cast<float>(Axes.Right[0] * Scale), RY = static_cast<float>(Axes.Right[1] * Scale),
                RZ = static_cast<float>(Axes.Right[2] * Scale);
    const float UX = static_cast<float>(-Axes.Up[0] * Scale), UY = static_cast<float>(-Axes.Up[1] * Scale),
                UZ = static_cast<float>(-Axes.Up[2] * Scale);
    const float TX = static_cast<float>(Axes.Toward[0]), TY = static_cast<float>(Axes.Toward[1]),
                TZ = static_cast<float>(Axes.Toward[2]);
    const float OX = static_cast<float>(AFrame.Width / 2.0 - Along(Axes.Right, C[0], C[1], C[2]) * Scale);
    const float OY = static_cast<float>(AFrame.Height / 2.0 + Along(Axes.Up, C[0], C[1], C[2]) * Scale);
    const float OD = static_cast<float>(-Along(Axes.Toward, C[0], C[1], C[2]));
    const int Width = AFrame.Width, Height = AFrame.Height;
    const int Reach = FSpriteReach;
    // Centres this far off the picture draw nothing; a whole number added before truncation
    // makes it the floor for every centre that is not.
    const auto Margin = static_cast<float>(Reach + 1);
    const int Bias = Reach + 2;
    const bool Point = FSpans.size() == 1 && FSpans[0].Count == 1;
    const TSpan* const Spans = FSpans.data();
    const std::size_t SpanCount = FSpans.size();
    const float* const Heights = FHeights.data();
    const std::uint8_t* const Facings = FFacings.data();
    float* const Depth = FDepth.data();
    std::uint16_t* const Surface = FSurface.data();
    // Colour index by age: the first sphere the map's first colour, the last its last.
    const double AgeStep = AByAge && ACount > 1 ? 255.0 / static_cast<double>(ACount - 1) : 0;
    float Near = Nothing, Far = -Nothing;
    for (std::size_t I = 0; I < ACount; ++I) {
        const float X = ACentres[3 * I], Y = ACentres[3 * I + 1], Z = ACentres[3 * I + 2];
        const float D = X * TX + Y * TY + Z * TZ + OD;
        Near = std::max(Near, D);
        Far = std::min(Far, D);
        const float SX = X * RX + Y * RY + Z * RZ + OX;
        const float SY = X * UX + Y * UY + Z * UZ + OY;
        if (!(SX > -Margin && SX < Width + Margin && SY > -Margin && SY < Height + Margin))
            continue;
        const int PX = static_cast<int>(SX + static_cast<float>(Bias)) - Bias;
        const int PY = static_cast<int>(SY + static_cast<float>(Bias)) - Bias;
        const auto Colour = static_cast<std::uint16_t>(
            AByAge ? static_cast<unsigned>(static_cast<double>(I) * AgeStep + 0.5) << 8 : 0);
        if (Point) {
            if (PX < 0 || PX >= Width || PY < 0 || PY >= Height)
                continue;
            const std::size_t At = static_cast<std::size_t>(PY) * static_cast<std::size_t>(Width)
                + static_cast<std::size_t>(PX);
            const float Top = D + 0.5f;
            if (Top > Depth[At]) {
                Depth[At] = Top;
                Surface[At] = static_cast<std::uint16_t>(Colour | 255);
            }
            continue;
        }
        for (std::size_t S = 0; S < SpanCount; ++S) {
            const TSpan& Span = Spans[S];
            const int Row = PY + Span.DY;
            if (Row < 0 || Row >= Height)
                continue;
            const int From = std::max(0, -(PX + Span.X0));
            const int To = std::min(Span.Count, Width - (PX + Span.X0));
            float* const DepthRow = Depth + static_cast<std::ptrdiff_t>(Row) * Width + PX + Span.X0;
            std::uint16_t* const SurfaceRow = Surface + static_cast<std::ptrdiff_t>(Row) * Width + PX + Span.X0;
            const float* const SpanHeights = Heights + Span.First;
            const std::uint8_t* const SpanFacings = Facings + Span.First;
            for (int K = From; K < To; ++K) {
                const float Top = D + SpanHeights[K];
                if (Top > DepthRow[K]) {
                    DepthRow[K] = Top;
                    SurfaceRow[K] = static_cast<std::uint16_t>(Colour | SpanFacings[K]);
                }
            }
        }
    }
    return {Near, Far};
}

void TSphereSplat::Shade(std::array<float, 2> ADepths, const TSphereFrame& AFrame, const TSphereColours& AColours,
    std::uint32_t* APixels, std::ptrdiff_t AStride) const
{
    // Depth shares run from the farthest surface (a diameter's half behind the farthest centre)
    // to the nearest.
    const double Behind = static_cast<double>(ADepths[1]) - 0.5;
    const double Span = std::max(static_cast<double>(ADepths[0] - ADepths[1]) + 1, 1e-9);
    std::array<float, 256> Facing;
    for (int F = 0; F < 256; ++F)
        Facing[static_cast<std::size_t>(F)] = static_cast<float>(SurfaceShade(1, F / 255.0) / SurfaceShade(1, 1));
    for (int Y = 0; Y < AFrame.Height; ++Y) {
        const std::size_t Row = static_cast<std::size_t>(Y) * static_cast<std::size_t>(AFrame.Width);
        std::uint32_t* const Out = APixels + Y * AStride;
        for (int X = 0; X < AFrame.Width; ++X) {
            const float Top = FDepth[Row + static_cast<std::size_t>(X)];
            if (Top == Nothing) {
                Out[X] = White;
                continue;
            }
            const std::uint16_t What = FSurface[Row + static_cast<std::size_t>(X)];
            const auto Share = static_cast<float>((Top - Behind) / Span);
            const float Shade = static_cast<float>(SurfaceShade(Share, 1)) * Facing[What & 255u];
            const std::uint32_t Colour = AColours[What >> 8];
            const auto Channel = [Shade](std::uint32_t AValue) {
                return static_cast<std::uint32_t>(std::min(255.0f, static_cast<float>(AValue & 255u) * Shade + 0.5f));
            };
            Out[X] = Opaque | Channel(Colour >> 16) << 16 | Channel(Colour >> 8) << 8 | Channel(Colour);
        }
    }
}
