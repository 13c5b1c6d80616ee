#include "offlattice/OffLatticeWalker.h"

#include <cmath>

bool TOffLatticeWalker::Walk(TOffLatticeContact& AContact, const std::atomic<bool>& AStop)
{
    // The hot loop keeps what it needs in locals.
    const TDiscIndex& Index = FIndex;
    TRandom Random = FRandom;
    const double Tolerance = FTolerance;
    std::int64_t Jumps = 0;
    std::int64_t Returns = 0;
    std::int64_t Scans = 0;
    bool Stuck = false;
    double X;
    double Y;
    UniformOnCircle(Random, X, Y);
    double Launch = FReach * Index.LaunchRadius();
    X *= Launch;
    Y *= Launch;
    while (!AStop.load(std::memory_order_relaxed)) {
        const double Squared = X * X + Y * Y;
        Launch = FReach * Index.LaunchRadius();
        // A walker that the last draw left on the circle within rounding is not sent back again.
        if (Squared > Launch * Launch * (1 + 0x1.0p-40)) {
            ReturnToCircle(Random, Launch, X, Y);
            ++Returns;
            continue;
        }
        const TFreeCircle Circle = Index.Free(X, Y, Squared);
        if (Circle.Free < Tolerance) {
            if (FStickiness >= 1 || Random.NextDouble() < FStickiness) {
                Touch(X, Y, Circle.Disc);
                AContact = {X, Y, Circle.Disc};
                Stuck = true;
                break;
            }
            FRandom = Random;
            Rebound(X, Y, Circle.Disc);
            Random = FRandom;
            continue;
        }
        double Cos;
        double Sin;
        UniformOnCircle(Random, Cos, Sin);
        X += Circle.Free * Cos;
        Y += Circle.Free * Sin;
        ++Jumps;
        Scans += Circle.Disc >= 0;
    }
    FRandom = Random;
    FJumps += Jumps;
    FReturns += Returns;
    FScans += Scans;
    return Stuck;
}

void TOffLatticeWalker::Touch(double& AX, double& AY, std::int32_t ADisc) const
{
    const TDiscCentre Disc = FIndex.Disc(ADisc);
    const double DX = AX - Disc.X;
    const double DY = AY - Disc.Y;
    const double Distance = std::sqrt(DX * DX + DY * DY);
    AX = Disc.X + DX / Distance;
    AY = Disc.Y + DY / Distance;
}

// A contact that does not stick: back to 1 + h from the disc's centre, along the line of
// centres, or nearer where that point lies inside another disc; where even eps does not clear
// the pocket, the walker stays and draws again.
void TOffLatticeWalker::Rebound(double& AX, double& AY, std::int32_t ADisc)
{
    const TDiscCentre Disc = FIndex.Disc(ADisc);
    const double DX = AX - Disc.X;
    const double DY = AY - Disc.Y;
    const double Distance = std::sqrt(DX * DX + DY * DY);
    for (double Gap = FRebound; Gap >= FTolerance; Gap /= 2) {
        const double X = Disc.X + DX / Distance * (1 + Gap);
        const double Y = Disc.Y + DY / Distance * (1 + Gap);
        if (FIndex.Scan(X, Y).Free >= 0) {
            AX = X;
            AY = Y;
            return;
        }
    }
}
