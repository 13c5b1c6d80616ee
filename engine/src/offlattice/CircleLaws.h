// The two exact draws of the off-lattice walker on circles (frostmoss/OffLattice.h says why each
// is exact). Internal to the engine and its tests and benchmarks.
#pragma once

#include "base/Random.h"

// A uniform point (ACos, ASin) of the unit circle, without trigonometry: (U, V) uniform in the
// unit disc by rejection (accepted with probability pi / 4), whose angle is uniform; squaring
// U + iV doubles the angle, which keeps it uniform, and divides out the radius.
inline void UniformOnCircle(TRandom& ARandom, double& ACos, double& ASin)
{
    for (;;) {
        const double U = 2 * ARandom.NextDouble() - 1;
        const double V = 2 * ARandom.NextDouble() - 1;
        const double Squared = U * U + V * V;
        if (Squared < 1 && Squared > 0x1.0p-60) {
            ACos = (U * U - V * V) / Squared;
            ASin = 2 * U * V / Squared;
            return;
        }
    }
}

// Moves a walker at (AX, AY), outside the circle of radius ARadius about the origin, to the point
// where Brownian motion from it first meets the circle. With Zeta = ARadius / conj(z), inside the
// unit disc, the point is ARadius (W + Zeta) / (1 + conj(Zeta) W) for W uniform on the unit
// circle: the Moebius map of the disc that takes 0 to Zeta carries the uniform exit law from 0
// to the Poisson kernel at Zeta, which inversion in the circle carries to the exterior kernel at z.
inline void ReturnToCircle(TRandom& ARandom, double ARadius, double& AX, double& AY)
{
    const double Scale = ARadius / (AX * AX + AY * AY);
    const double ZX = AX * Scale; // Zeta = ARadius z / |z|^2 = ARadius / conj(z)
    const double ZY = AY * Scale;
    double WX;
    double WY;
    UniformOnCircle(ARandom, WX, WY);
    // (W + Zeta) / (1 + conj(Zeta) W)
    const double NumX = WX + ZX;
    const double NumY = WY + ZY;
    const double DenX = 1 + ZX * WX + ZY * WY;
    const double DenY = ZX * WY - ZY * WX;
    const double Norm = ARadius / (DenX * DenX + DenY * DenY);
    AX = (NumX * DenX + NumY * DenY) * Norm;
    AY = (NumY * DenX - NumX * DenY) * Norm;
}
