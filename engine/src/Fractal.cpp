#include "frostmoss/Frostmoss.h"

#include "frostmoss/Arrivals.h"
#include "PixelCopy.h"
#include "Walk.h"

#include <cmath>

TDLAFractal::TDLAFractal() = default;

TDLAFractal::~TDLAFractal()
{
    // Owners stop a run before they let go of the fractal; should one not, end the workers
    // rather than leave them walking on a freed grid.
    if (FRunning) {
        try {
            Stop();
        } catch (const EOSError&) {
        }
    }
}

void TDLAFractal::SetStickiness(double AValue)
{
    if (!(AValue > 0.0 && AValue <= 1.0))
        throw ERangeError();
    FStickiness = AValue;
}

std::int32_t TDLAFractal::GetCentreX()
{
    FCentreX = Width() / 2;
    return FCentreX;
}

std::int32_t TDLAFractal::GetCentreY()
{
    FCentreY = Height() / 2;
    return FCentreY;
}

void TDLAFractal::ComputeInscribedRadius()
{
    FInscribedRadius = std::min(Width(), Height()) / 2;
}

double TDLAFractal::ComputeRadius()
{
    const std::int32_t Cx = GetCentreX();
    const std::int32_t Cy = GetCentreY();
    const std::int32_t W = Width();
    const std::int32_t H = Height();
    // Compare squared integer distances and take one square root at the end: the largest
    // distance belongs to the largest square, and 6.0 is the floor. In a row the farthest pixel
    // from the centre is its first or its last occupied one.
    std::int64_t Largest = -1;
    for (std::int32_t Y = 0; Y < H; ++Y) {
        const TPixel* Pixel = Row(Y);
        const std::int32_t First = NextOccupied(Pixel, 0, W);
        if (First == W)
            continue;
        const std::int32_t Last = LastOccupied(Pixel, First, W);
        const std::int64_t Dy = static_cast<std::int64_t>(Y) - Cy;
        const std::int64_t Dx = std::max(static_cast<std::int64_t>(Cx) - First, static_cast<std::int64_t>(Last) - Cx);
        Largest = std::max(Largest, Dx * Dx + Dy * Dy);
    }
    return SetRadiusFrom(Largest);
}

double TDLAFractal::SetRadiusFrom(std::int64_t ALargestSquared)
{
    double R = 6.0;
    if (ALargestSquared >= 0)
        R = std::max(R, std::sqrt(static_cast<double>(ALargestSquared)));
    FRadius = R;
    return R;
}

std::int64_t TDLAFractal::ComputeExtent()
{
    std::int64_t Extent = 0;
    for (std::int32_t Y = 0; Y < Height(); ++Y) {
        const TPixel* Pixel = Row(Y);
        const std::int32_t First = NextOccupied(Pixel, 0, Width());
        if (First == Width())
            continue;
        const std::int32_t Last = LastOccupied(Pixel, First, Width());
        const std::int64_t Dx = std::max(std::int64_t{FCentreX} - First, std::int64_t{Last} - FCentreX);
        Extent = std::max(Extent, Dx + std::abs(std::int64_t{Y} - FCentreY));
    }
    std::lock_guard Lock(FRadiusLock);
    FExtent.store(Extent, std::memory_order_relaxed);
    return Extent;
}

std::int64_t TDLAFractal::CountParticles()
{
    std::int64_t Count = 0;
    const std::int32_t W = Width();
    for (std::int32_t Y = 0; Y < Height(); ++Y) {
        const TPixel* Pixel = Row(Y);
        for (std::int32_t X = NextOccupied(Pixel, 0, W); X < W; X = NextOccupied(Pixel, X + 1, W))
            ++Count;
    }
    FParticleCount.store(Count, std::memory_order_relaxed);
    return Count;
}

double TDLAFractal::Radius() const
{
    std::lock_guard Lock(FRadiusLock);
    return FRadius;
}
