// The exact draws of the walker in space (frostmoss/OffLattice3D.h says why each is exact):
// a uniform point of the unit sphere, and the return from outside a sphere or the escape.
// Internal to the engine and its tests and benchmarks.
#pragma once

#include "base/Random.h"
#include "offlattice/CircleLaws.h"

#include <algorithm>
#include <cmath>

// A uniform point (AX, AY, AZ) of the unit sphere by Marsaglia's method: (U, V) uniform in the
// unit disc by rejection, S = U^2 + V^2; the height 1 - 2S is uniform and the azimuth is (U, V)'s.
inline void UniformOnSphere(TRandom& ARandom, double& AX, double& AY, double& AZ)
{
    for (;;) {
        const double U = 2 * ARandom.NextDouble() - 1;
        const double V = 2 * ARandom.NextDouble() - 1;
        const double S = U * U + V * V;
        if (S < 1) {
            const double Scale = 2 * std::sqrt(1 - S);
            AX = U * Scale;
            AY = V * Scale;
            AZ = 1 - 2 * S;
            return;
        }
    }
}

// Two unit vectors (AU, AV) that make an orthonormal frame with the unit vector AE (Duff et al.,
// "Building an orthonormal basis, revisited", 2017: no division by a small number).
inline void FrameAround(const double AE[3], double AU[3], double AV[3])
{
    const double Sign = std::copysign(1.0, AE[2]);
    const double A = -1 / (Sign + AE[2]);
    const double B = AE[0] * AE[1] * A;
    AU[0] = 1 + Sign * AE[0] * AE[0] * A;
    AU[1] = Sign * B;
    AU[2] = -Sign * AE[0];
    AV[0] = B;
    AV[1] = Sign + AE[1] * AE[1] * A;
    AV[2] = -AE[1];
}

// The cosine's complement 1 - cos(theta) of the polar angle, about the walker's direction, of
// the point where Brownian motion from radius AR first meets the sphere of radius ARadius < AR,
// given that it does: 1 / rho uniform between 1 / (r + a) and 1 / (r - a), and
// 1 - cos(theta) = (rho^2 - (r - a)^2) / (2 a r), written as a product so that it keeps its
// digits near the pole.
inline double PoissonKernelComplement(double AUniform, double AR, double ARadius)
{
    const double Near = AR - ARadius;
    const double InverseRho = 1 / (AR + ARadius) + AUniform * (1 / Near - 1 / (AR + ARadius));
    const double Rho = std::min(1 / InverseRho, AR + ARadius);
    return std::clamp((Rho - Near) * (Rho + Near) / (2 * ARadius * AR), 0.0, 2.0);
}

// A walker at (AX, AY, AZ) outside the sphere of radius ARadius about the origin: with
// probability ARadius / r it is moved to where Brownian motion from it first meets the sphere and
// true is returned; otherwise it escapes for ever, nothing moves and false is returned.
inline bool ReturnToSphere(TRandom& ARandom, double ARadius, double& AX, double& AY, double& AZ)
{
    const double R = std::sqrt(AX * AX + AY * AY + AZ * AZ);
    if (ARandom.NextDouble() * R >= ARadius)
        return false;
    const double E[3] = {AX / R, AY / R, AZ / R};
    double U[3];
    double V[3];
    FrameAround(E, U, V);
    const double Complement = PoissonKernelComplement(ARandom.NextDouble(), R, ARadius);
    const double Cos = 1 - Complement;
    const double Sin = std::sqrt(Complement * (2 - Complement));
    double AzCos;
    double AzSin;
    UniformOnCircle(ARandom, AzCos, AzSin);
    const double A = ARadius * Sin * AzCos;
    const double B = ARadius * Sin * AzSin;
    const double C = ARadius * Cos;
    AX = C * E[0] + A * U[0] + B * V[0];
    AY = C * E[1] + A * U[1] + B * V[1];
    AZ = C * E[2] + A * U[2] + B * V[2];
    return true;
}
