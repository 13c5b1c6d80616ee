// Seed figures: each stores 0 (occupied black) into its pixels and leaves every other pixel alone.
#include "frostmoss/Frostmoss.h"

#include "base/Random.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// 2 pi with the 64-bit significand of the x87 extended format.
constexpr long double TwoPi = 6.283185307179586477L;

} // namespace

void TDLAFractal::DrawPointInCentre()
{
    if (Width() > 0 && Height() > 0)
        SetPixels(GetCentreX(), GetCentreY(), 0);
}

void TDLAFractal::DrawRandomPoints(std::int32_t ACount)
{
    DrawRandomPoints(ACount, ProcessRandom());
}

void TDLAFractal::DrawRandomPoints(std::int32_t ACount, TRandom& ARandom)
{
    const std::int32_t W = Width();
    const std::int32_t H = Height();
    if (W <= 0 || H <= 0)
        return;
    for (std::int32_t I = 0; I < ACount; ++I) {
        // The row is drawn before the column.
        const auto Y = static_cast<std::int32_t>(ARandom.Below(static_cast<std::uint32_t>(H)));
        const auto X = static_cast<std::int32_t>(ARandom.Below(static_cast<std::uint32_t>(W)));
        SetPixels(X, Y, 0);
    }
}

void TDLAFractal::DrawCircle(std::int32_t ARadius)
{
    const std::int32_t CentreX = GetCentreX();
    const std::int32_t CentreY = GetCentreY();
    const long double R = ARadius;
    // One point per pixel of arc, the last one less than a step short of a full turn.
    const long double Last = std::ceil(R * TwoPi - 1);
    if (Last < 0)
        return;
    if (Last > INT32_MAX)
        throw ERangeError();
    // A circle that passes wholly beyond the grid's farthest pixel sets nothing: rounding moves
    // a point by less than a pixel. This spares millions of sines on small grids.
    const long double FarX = std::max(CentreX, Width() - 1 - CentreX);
    const long double FarY = std::max(CentreY, Height() - 1 - CentreY);
    if (Width() == 0 || R > std::sqrt(FarX * FarX + FarY * FarY) + 2)
        return;
    const auto M = static_cast<std::int64_t>(Last);
    for (std::int64_t I = 0; I <= M; ++I) {
        const long double Theta = static_cast<long double>(I) / R;
        // nearbyint rounds to nearest with halves to even in the default rounding mode.
        const long double X = std::nearbyint(CentreX + R * std::cos(Theta));
        const long double Y = std::nearbyint(CentreY + R * std::sin(Theta));
        const auto PX = static_cast<std::int32_t>(X);
        const auto PY = static_cast<std::int32_t>(Y);
        if (IsValid(PX, PY))
            SetPixels(PX, PY, 0);
    }
}

void TDLAFractal::DrawLineAtBottom()
{
    const std::int32_t W = Width();
    const std::int32_t Bottom = Height() - 1;
    for (std::int32_t X = 0; X < W; ++X)
        SetPixels(X, Bottom, 0);
}

void TDLAFractal::DrawLineInMiddle()
{
    const std::int32_t W = Width();
    const std::int32_t CentreY = GetCentreY();
    for (std::int32_t X = 0; X < W; ++X)
        SetPixels(X, CentreY, 0);
}

void TDLAFractal::DrawBoundary()
{
    const std::int32_t W = Width();
    const std::int32_t H = Height();
    if (W <= 0 || H <= 0)
        return;
    for (std::int32_t X = 0; X < W; ++X) {
        SetPixels(X, 0, 0);
        SetPixels(X, H - 1, 0);
    }
    for (std::int32_t Y = 0; Y < H; ++Y) {
        SetPixels(0, Y, 0);
        SetPixels(W - 1, Y, 0);
    }
}
