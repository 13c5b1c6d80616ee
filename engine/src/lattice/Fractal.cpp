#include "frostmoss/Frostmoss.h"

#include "frostmoss/Arrivals.h"
#include "grid/PixelCopy.h"
#include "lattice/Walker.h"

#include <algorithm>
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

void TDLAFractal::SetNeighbours(std::int32_t AValue)
{
    if (AValue != 4 && AValue != 8)
        throw ERangeError();
    FNeighbours = AValue;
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
    // Compare squared integer distances and take one square root at the end: the largest
    // distance belongs to the largest square, and 6.0 is the floor.
    std::int64_t Largest = -1;
    ForEachOccupied(
        *this,
        [&](std::int32_t X, std::int32_t Y) {
            const std::int64_t Dx = std::int64_t{X} - Cx;
            const std::int64_t Dy = std::int64_t{Y} - Cy;
            Largest = std::max(Largest, Dx * Dx + Dy * Dy);
        },
        [] {});
    return SetRadiusFrom(Largest);
}

double TDLAFractal::SetRadiusFrom(std::int64_t ALargestSquared)
{
    double R = 6.0;
    if (ALargestSquared >= 0)
        R = std::max(R, std::sqrt(static_cast<double>(ALargestSquared)));
    FRadius.store(R, std::memory_order_relaxed);
    return R;
}

std::int64_t TDLAFractal::CountParticles()
{
    std::int64_t Count = 0;
    ForEachOccupied(*this, [&](std::int32_t, std::int32_t) { ++Count; }, [] {});
    FParticleCount.store(Count, std::memory_order_relaxed);
    return Count;
}

double TDLAFractal::Radius() const
{
    return FRadius.load(std::memory_order_relaxed);
}

bool TDLAFractal::AggregateNearEdge() const
{
    const std::int32_t Margin = CanvasMargin();
    const std::int32_t W = Width();
    const std::int32_t H = Height();
    bool Near = false;
    ForEachOccupied(
        *this,
        [&](std::int32_t X, std::int32_t Y) {
            Near = Near || X < Margin || Y < Margin || X >= W - Margin || Y >= H - Margin;
        },
        [] {});
    return Near;
}

TPoint TDLAFractal::CanvasBorder() const
{
    return {std::max(Width() / 8, CanvasMargin()), std::max(Height() / 8, CanvasMargin())};
}

void TDLAFractal::GrowCanvas()
{
    const TPoint Border = CanvasBorder();
    FNextStopCheck = {};
    AddBorder(Border.X, Border.Y, [this] { PollStopCheck(); });
    if (FArrivals)
        FArrivals->Shift(Border.X, Border.Y);
    FChanged.reset();
    FTilesAcross = FTilesDown = 0;
    FContinueRun = CanvasFull();
    GetCentreX();
    GetCentreY();
}

void TDLAFractal::PollStopCheck() const
{
    // A clock read costs little beside a row; the check itself may take a lock or a GIL.
    constexpr auto Every = std::chrono::milliseconds(100);
    if (!FStopCheck)
        return;
    const auto Now = std::chrono::steady_clock::now();
    if (Now < FNextStopCheck)
        return;
    FNextStopCheck = Now + Every;
    if (FStopCheck())
        throw EInterrupted();
}
