/*
 * Answers whether a walker may go on or sticks by asking the fractal directly at the time of the
 * call. The two circle rules share Distance, measured from the fractal's centre, and Sticks
 * applies InCompensatorCircle before it looks at pixels.
 */
#include "ReferenceRules.h"

#include "grid/PixelCopy.h"

#include <cmath>

namespace {

double Distance(TDLAFractal& AFractal, const TWalker& AWalker)
{
    const double Dx = static_cast<double>(AWalker.P.X) - AFractal.GetCentreX();
    const double Dy = static_cast<double>(AWalker.P.Y) - AFractal.GetCentreY();
    return std::sqrt(Dx * Dx + Dy * Dy);
}

} // namespace

bool InRange(TDLAFractal& AFractal, const TWalker& AWalker)
{
    switch (AFractal.Mode()) {
    case smCircularTrue: return Distance(AFractal, AWalker) < AFractal.InscribedRadius() + 6;
    case smCircularFast: return Distance(AFractal, AWalker) < AWalker.R + 6.0;
    case smUnbounded: return true;
    case smUniform:
    case smBoundary: break;
    }
    // The uniform and boundary modes break out of the switch to reach this grid test.
    return AFractal.IsValidPoint(AWalker.P);
}

bool Sticks(TDLAFractal& AFractal, const TWalker& AWalker)
{
    const TPoint P = AWalker.P;
    if (!AFractal.IsValid(P.X, P.Y))
        return false;
    if (AFractal.CircularCompensator() && !InCompensatorCircle(AFractal, AWalker))
        return false;
    for (std::int32_t Dx = -1; Dx <= 1; ++Dx)
        for (std::int32_t Dy = -1; Dy <= 1; ++Dy) {
            if (AFractal.Neighbours() == 4 && Dx != 0 && Dy != 0)
                continue;
            // The bounds test comes first, so a walker on the border reads no pixel outside the
            // grid. Offset (0, 0) is included, so standing on an occupied pixel counts too.
            if (AFractal.IsValid(P.X + Dx, P.Y + Dy) && AFractal.Pixels(P.X + Dx, P.Y + Dy) != White)
                return true;
        }
    return false;
}

bool InCompensatorCircle(TDLAFractal& AFractal, const TWalker& AWalker)
{
    return Distance(AFractal, AWalker) < AFractal.InscribedRadius();
}
