#include "offlattice/SphereWalker.h"

#include <cmath>
#include <limits>

bool TSphereWalker::Walk(TSphereContact& AContact, const std::atomic<bool>& AStop)
{
    // The hot loop keeps what it needs in locals.
    const TSphereIndex& Index = FIndex;
    TRandom Random = FRandom;
    const double Tolerance = FTolerance;
    std::int64_t Jumps = 0;
    std::int64_t Returns = 0;
    std::int64_t Escapes = 0;
    std::int64_t Scans = 0;
    bool Stuck = false;
    double X;
    double Y;
    double Z;
    const auto LaunchAt = [&](double ARadius) {
        UniformOnSphere(Random, X, Y, Z);
        X *= ARadius;
        Y *= ARadius;
        Z *= ARadius;
    };
    LaunchAt(FReach * Index.LaunchRadius());
    while (!AStop.load(std::memory_order_relaxed)) {
        const double Squared = X * X + Y * Y + Z * Z;
        const double Launch = FReach * Index.LaunchRadius();
        // A walker that the last draw left on the sphere within rounding is not sent back again.
        if (Squared > Launch * Launch * (1 + 0x1.0p-40)) {
            if (ReturnToSphere(Random, Launch, X, Y, Z)) {
                ++Returns;
            } else {
                ++Escapes;
                LaunchAt(Launch);
            }
            continue;
        }
        TFreeSphere Ball = Near(X, Y, Z);
        if (Ball.Sphere < 0) {
            Ball = Index.Free(X, Y, Z, Squared, FNear);
            FNearCount = Ball.Sphere >= 0 && FNear.Count > 0 ? Index.Count() : -1;
        }
        if (Ball.Free < Tolerance) {
            if (FStickiness >= 1 || Random.NextDouble() < FStickiness) {
                Touch(X, Y, Z, Ball.Sphere);
                AContact = {X, Y, Z, Ball.Sphere};
                Stuck = true;
                break;
            }
            FRandom = Random;
            Rebound(X, Y, Z, Ball.Sphere);
            Random = FRandom;
            continue;
        }
        double DX;
        double DY;
        double DZ;
        UniformOnSphere(Random, DX, DY, DZ);
        X += Ball.Free * DX;
        Y += Ball.Free * DY;
        Z += Ball.Free * DZ;
        ++Jumps;
        Scans += Ball.Sphere >= 0;
    }
    FRandom = Random;
    FJumps += Jumps;
    FReturns += Returns;
    FEscapes += Escapes;
    FScans += Scans;
    return Stuck;
}

// The nearest sphere from the last scan's list, while no sphere has landed since and the walker
// has not moved so far that an unlisted one could be nearer; Sphere -1 otherwise.
TFreeSphere TSphereWalker::Near(double AX, double AY, double AZ) const
{
    if (FNearCount < 0 || FNearCount != FIndex.Count())
        return {0, -1};
    const double Moved = std::sqrt(
        (AX - FNear.X) * (AX - FNear.X) + (AY - FNear.Y) * (AY - FNear.Y) + (AZ - FNear.Z) * (AZ - FNear.Z));
    double Best = std::numeric_limits<double>::infinity();
    std::int32_t BestSphere = -1;
    for (int Listed = 0; Listed < FNear.Count; ++Listed) {
        const TSphereRecord& Sphere = FIndex.Sphere(FNear.Sphere[Listed]);
        const double Squared = (Sphere.X - AX) * (Sphere.X - AX) + (Sphere.Y - AY) * (Sphere.Y - AY)
            + (Sphere.Z - AZ) * (Sphere.Z - AZ);
        if (Squared < Best) {
            Best = Squared;
            BestSphere = FNear.Sphere[Listed];
        }
    }
    const double Nearest = std::sqrt(Best);
    if (Nearest <= FNear.Beyond - Moved)
        return {Nearest - 1, BestSphere};
    return {0, -1};
}

void TSphereWalker::Touch(double& AX, double& AY, double& AZ, std::int32_t ASphere) const
{
    const TSphereRecord& Sphere = FIndex.Sphere(ASphere);
    const double DX = AX - Sphere.X;
    const double DY = AY - Sphere.Y;
    const double DZ = AZ - Sphere.Z;
    const double Distance = std::sqrt(DX * DX + DY * DY + DZ * DZ);
    AX = Sphere.X + DX / Distance;
    AY = Sphere.Y + DY / Distance;
    AZ = Sphere.Z + DZ / Distance;
}

// A contact that does not stick: back to 1 + h from the sphere's centre, along the line of
// centres, or nearer where that point lies inside another sphere; where even eps does not clear
// the pocket, the walker stays and draws again.
void TSphereWalker::Rebound(double& AX, double& AY, double& AZ, std::int32_t ASphere)
{
    const TSphereRecord& Sphere = FIndex.Sphere(ASphere);
    const double DX = AX - Sphere.X;
    const double DY = AY - Sphere.Y;
    const double DZ = AZ - Sphere.Z;
    const double Distance = std::sqrt(DX * DX + DY * DY + DZ * DZ);
    for (double Gap = FRebound; Gap >= FTolerance; Gap /= 2) {
        const double Scale = (1 + Gap) / Distance;
        const double X = Sphere.X + DX * Scale;
        const double Y = Sphere.Y + DY * Scale;
        const double Z = Sphere.Z + DZ * Scale;
        if (FIndex.Scan(X, Y, Z).Free >= 0) {
            AX = X;
            AY = Y;
            AZ = Z;
            return;
        }
    }
}
