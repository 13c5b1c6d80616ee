/*
 * Draws spheres as sprites into a buffer of packed 32-bit words and then turns those words into
 * colours. Render runs the steps in a fixed order: it empties FNearest, gets the sprite for the
 * scale, finds the depth levels of the frame, and combines the two in FRaise. Splat then keeps the
 * largest word at each pixel, and Shade reads the words back as depth, colour index and facing.
 * The sprite outlives a frame and is made anew when the scale changes, while FRaise and FNearest
 * are filled afresh for every picture. OrderForDrawing stands apart and merely rearranges the
 * input for speed.
 */
#include "SphereSplat.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr std::uint32_t Opaque = 0xff000000u;
constexpr std::uint32_t White = 0xffffffffu;
constexpr int LevelShift = 16;
constexpr double LevelsAcross = 65534; // levels 1 .. 65535 from the farthest surface to the nearest

TSphereColours GreyColours()
{
    TSphereColours Colours;
    // The multiplication repeats one byte in all three channels, as 0x80 would give 0x808080. All
    // 256 entries are equal, so the colour index does not matter for grey.
    Colours.fill(SphereGrey * 0x10101u);
    return Colours;
}

// The bits of AValue's low 21 spread to every third bit.
std::uint64_t Spread(std::uint64_t AValue)
{
    // Each step halves the groups of bits and moves the upper half up, until two zero bits follow
    // each bit. For example 5 (bits 0 and 2) becomes 65 (bits 0 and 6). More than 21 bits would
    // not fit, since three spread values share one 64-bit key.
    AValue &= 0x1fffff;
    AValue = (AValue | AValue << 32) & 0x1f00000000ffffULL;
    AValue = (AValue | AValue << 16) & 0x1f0000ff0000ffULL;
    AValue = (AValue | AValue << 8) & 0x100f00f00f00f00fULL;
    AValue = (AValue | AValue << 4) & 0x10c30c30c30c30c3ULL;
    AValue = (AValue | AValue << 2) & 0x1249249249249249ULL;
    return AValue;
}

} // namespace

void OrderForDrawing(std::vector<TSplatSphere>& ASpheres)
{
    constexpr double Side = 4;                        // of the cubes that the curve goes through
    constexpr double Offset = double(1 << 20) * Side; // puts every centre at a positive cube
    const auto Cube = [](float AValue) {
        // The offset makes cube numbers positive before the cast cuts off the fraction: 10 gives
        // 1048578 and -1 gives 1048575. Coordinates too far out are clamped to the first or last
        // cube, which costs locality but not correctness.
        return static_cast<std::uint64_t>(std::clamp((AValue + Offset) / Side, 0.0, double((1 << 21) - 1)));
    };
    struct TKeyed {
        std::uint64_t Key;
        std::uint32_t At;
    };
    std::vector<TKeyed> Keys(ASpheres.size());
    for (std::size_t I = 0; I < ASpheres.size(); ++I) {
        const TSplatSphere& Sphere = ASpheres[I];
        // X takes bits 0, 3, 6 and so on, Y the bits one higher and Z those two higher, so cubes
        // that share their high bits in all three directions sort together.
        Keys[I] = {Spread(Cube(Sphere.X)) | Spread(Cube(Sphere.Y)) << 1 | Spread(Cube(Sphere.Z)) << 2,
            static_cast<std::uint32_t>(I)};
    }
    // Small keys are sorted instead of the spheres themselves. Spheres of the same cube may end in
    // any order; each keeps its Age, so its colour survives the move.
    std::sort(Keys.begin(), Keys.end(), [](const TKeyed& A, const TKeyed& B) { return A.Key < B.Key; });
    std::vector<TSplatSphere> Ordered(ASpheres.size());
    for (std::size_t I = 0; I < Keys.size(); ++I)
        Ordered[I] = ASpheres[Keys[I].At];
    ASpheres.swap(Ordered);
}

void TSphereSplat::MakeSprite(double APixelsPerDiameter)
{
    // The sprite depends on the scale alone, so turning or moving the view reuses it.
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
            // The squared distance from the centre in squared diameters, so the rim lies at 0.25.
            // At 4 pixels a diameter the pixel at (1, 1) has 2 / 16 = 0.125, hence a height of
            // 0.354 and a facing of 180.
            const double Across = (DX * DX + DY * DY) / (APixelsPerDiameter * APixelsPerDiameter);
            if (Across > 0.25 && (DX != 0 || DY != 0))
                continue;
            // A row cuts the disc in one unbroken run, so its first pixel and its count describe
            // it fully.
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

void TSphereSplat::Render(const TSplatSphere* ASpheres, std::size_t ACount, const TSphereFrame& AFrame,
    const TSphereColours* AColours, std::uint32_t* APixels, std::ptrdiff_t AStride)
{
    if (AFrame.Width <= 0 || AFrame.Height <= 0)
        return;
    // Zero means that no surface has been drawn, so the words must be cleared before every frame
    // for the maximum to start afresh.
    FNearest.assign(static_cast<std::size_t>(AFrame.Width) * static_cast<std::size_t>(AFrame.Height), 0);
    MakeSprite(AFrame.View.PixelsPerDiameter);
    const TDepthLevels DepthLevels = Levels(ASpheres, ACount, AFrame);
    FRaise.resize(FHeights.size());
    // Height goes into the depth half and facing into the lowest byte, laid out so that one
    // addition to a sphere's base word sets both. The base leaves that byte zero, so the facing
    // cannot carry into the colour index.
    for (std::size_t K = 0; K < FHeights.size(); ++K)
        FRaise[K] = static_cast<std::uint32_t>(std::lround(FHeights[K] * DepthLevels.PerDiameter)) << LevelShift
            | FFacings[K];
    Splat(ASpheres, ACount, AFrame, DepthLevels, AColours != nullptr);
    static const TSphereColours Grey = GreyColours();
    Shade(AFrame, AColours ? *AColours : Grey, APixels, AStride);
}

// The farthest surface (half a diameter behind the farthest centre) is level 1, the nearest
// (half a diameter before the nearest centre) level 65535.
TSphereSplat::TDepthLevels TSphereSplat::Levels(
    const TSplatSphere* ASpheres, std::size_t ACount, const TSphereFrame& AFrame) const
{
    const TViewAxes Axes = ViewAxes(AFrame.View);
    const auto TX = static_cast<float>(Axes.Toward[0]), TY = static_cast<float>(Axes.Toward[1]),
               TZ = static_cast<float>(Axes.Toward[2]);
    float Near = -std::numeric_limits<float>::infinity(), Far = std::numeric_limits<float>::infinity();
    // Spheres outside the picture count too, so moving the view sideways does not change the
    // shades of those inside it.
    for (std::size_t I = 0; I < ACount; ++I) {
        const float D = ASpheres[I].X * TX + ASpheres[I].Y * TY + ASpheres[I].Z * TZ;
        Near = std::max(Near, D);
        Far = std::min(Far, D);
    }
    // Without spheres the infinities would reach the divisions below.
    if (ACount == 0)
        Near = Far = 0;
    // A little room for the rounding of floats, so that no level leaves 1 .. 65535.
    const double Span = static_cast<double>(Near) - Far + 1;
    return {Far - 0.5 - Along(Axes.Toward, AFrame.Centre[0], AFrame.Centre[1], AFrame.Centre[2]) - 1e-3 * Span,
        LevelsAcross / (Span * (1 + 2e-3))};
}

void TSphereSplat::Splat(
    const TSplatSphere* ASpheres, std::size_t ACount, const TSphereFrame& AFrame, TDepthLevels ALevels, bool AByAge)
{
    const TViewAxes Axes = ViewAxes(AFrame.View);
    const double Scale = AFrame.View.PixelsPerDiameter;
    const double* C = AFrame.Centre;
    // A centre's pixel coordinates and depth level, each one plane through its coordinates.
    const auto Plane = [&](const double AAxis[3], double AFactor, double AOffset, float* AOut) {
        for (int K = 0; K < 3; ++K)
            AOut[K] = static_cast<float>(AAxis[K] * AFactor);
        AOut[3] = static_cast<float>(AOffset - Along(AAxis, C[0], C[1], C[2]) * AFactor);
    };
    float PX[4], PY[4], PD[4];
    Plane(Axes.Right, Scale, AFrame.Width / 2.0, PX);
    // The factor is negative because picture rows count downwards while the Up axis points
    // upwards.
    Plane(Axes.Up, -Scale, AFrame.Height / 2.0, PY);
    Plane(Axes.Toward, ALevels.PerDiameter, 1 - ALevels.Behind * ALevels.PerDiameter, PD);
    const int Width = AFrame.Width, Height = AFrame.Height;
    // Centres this far off the picture draw nothing; a whole number added before truncation
    // makes it the floor for every centre that is not.
    const auto Margin = static_cast<float>(FSpriteReach + 1);
    const int Bias = FSpriteReach + 2;
    const bool Point = FSpans.size() == 1 && FSpans[0].Count == 1;
    const std::uint32_t PointRaise = FRaise[0];
    const TSpan* const Spans = FSpans.data();
    const std::size_t SpanCount = FSpans.size();
    const std::uint32_t* const Raise = FRaise.data();
    std::uint32_t* const Nearest = FNearest.data();
    // Colour index by age: the first sphere the map's first colour, the last its last.
    const double AgeStep = AByAge && ACount > 1 ? 255.0 / static_cast<double>(ACount - 1) : 0;
    for (std::size_t I = 0; I < ACount; ++I) {
        const float X = ASpheres[I].X, Y = ASpheres[I].Y, Z = ASpheres[I].Z;
        const float SX = X * PX[0] + Y * PX[1] + Z * PX[2] + PX[3];
        const float SY = X * PY[0] + Y * PY[1] + Z * PY[2] + PY[3];
        // Written as a negated test so that a coordinate that is not a number is skipped as well,
        // before it reaches the casts to integers.
        if (!(SX > -Margin && SX < Width + Margin && SY > -Margin && SY < Height + Margin))
            continue;
        // A bare cast would round -0.5 to 0. With a reach of 2 the bias is 4, and 3.5 becomes 3,
        // then -1, the correct column.
        const int CX = static_cast<int>(SX + static_cast<float>(Bias)) - Bias;
        const int CY = static_cast<int>(SY + static_cast<float>(Bias)) - Bias;
        const auto Level = static_cast<std::uint32_t>(X * PD[0] + Y * PD[1] + Z * PD[2] + PD[3]);
        // An age of ACount - 1 gives index 255. A greater age could spill into the depth bits, so
        // ages must stay below ACount. With 511 spheres the step is 0.5, and age 101 gets index
        // 51.
        const std::uint32_t Base = Level << LevelShift
            | (AByAge ? static_cast<std::uint32_t>(ASpheres[I].Age * AgeStep + 0.5) << 8 : 0);
        if (Point) {
            if (CX >= 0 && CX < Width && CY >= 0 && CY < Height) {
                std::uint32_t& Pixel = Nearest[static_cast<std::ptrdiff_t>(CY) * Width + CX];
                // The depth half decides the maximum first, and equal depths fall to the higher
                // colour index, then the facing. This makes the result independent of the order of
                // drawing.
                Pixel = std::max(Pixel, Base + PointRaise);
            }
            continue;
        }
        for (std::size_t S = 0; S < SpanCount; ++S) {
            const TSpan& Span = Spans[S];
            const int Row = CY + Span.DY;
            if (Row < 0 || Row >= Height)
                continue;
            const int Left = CX + Span.X0;
            // Cuts the row at the picture's sides. With Left at -2 and five pixels, K runs from 2
            // to 4 and fills columns 0 to 2. A row wholly outside leaves To no greater than From,
            // and nothing is drawn.
            const int From = std::max(0, -Left);
            const int To = std::min(Span.Count, Width - Left);
            std::uint32_t* const Pixels = Nearest + static_cast<std::ptrdiff_t>(Row) * Width + Left;
            const std::uint32_t* const SpanRaise = Raise + Span.First;
            for (int K = From; K < To; ++K)
                Pixels[K] = std::max(Pixels[K], Base + SpanRaise[K]);
        }
    }
}

void TSphereSplat::Shade(
    const TSphereFrame& AFrame, const TSphereColours& AColours, std::uint32_t* APixels, std::ptrdiff_t AStride) const
{
    // The shade is the product of a depth's and a facing's (as SurfaceShade's factors).
    std::array<float, 256> Facing;
    // Dividing by the shade of full facing leaves the facing's factor alone, so the pixel loop
    // needs one SurfaceShade call for the depth and a table lookup.
    for (int F = 0; F < 256; ++F)
        Facing[static_cast<std::size_t>(F)] = static_cast<float>(SurfaceShade(1, F / 255.0) / SurfaceShade(1, 1));
    for (int Y = 0; Y < AFrame.Height; ++Y) {
        const std::uint32_t* const In = FNearest.data() + static_cast<std::ptrdiff_t>(Y) * AFrame.Width;
        std::uint32_t* const Out = APixels + Y * AStride;
        for (int X = 0; X < AFrame.Width; ++X) {
            const std::uint32_t Surface = In[X];
            if (Surface == 0) {
                Out[X] = White;
                continue;
            }
            // Undoes the level numbering: level 1 gives 0, level 32768 gives 0.5 and level 65535
            // gives 1.
            const double Share = static_cast<double>((Surface >> LevelShift) - 1) / LevelsAcross;
            const float Shade = static_cast<float>(SurfaceShade(Share, 1)) * Facing[Surface & 255u];
            const std::uint32_t Colour = AColours[(Surface >> 8) & 255u];
            const auto Channel = [Shade](std::uint32_t AValue) {
                // Adding 0.5 rounds to the nearest value, and the cap keeps a bright channel from
                // spilling into its neighbour.
                return static_cast<std::uint32_t>(std::min(255.0f, static_cast<float>(AValue & 255u) * Shade + 0.5f));
            };
            Out[X] = Opaque | Channel(Colour >> 16) << 16 | Channel(Colour >> 8) << 8 | Channel(Colour);
        }
    }
}
