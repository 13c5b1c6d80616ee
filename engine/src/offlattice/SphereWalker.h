// One walker in space: launched from infinity, it jumps by free balls, comes back from beyond the
// launch sphere by the Poisson kernel or escapes and is launched anew, and ends on a contact that
// sticks (frostmoss/OffLattice3D.h states the laws). Internal to the engine and its tests and
// benchmarks.
#pragma once

#include "base/Random.h"
#include "offlattice/SphereIndex.h"
#include "offlattice/SphereLaws.h"

#include <atomic>
#include <cstdint>

class TSphereWalker {
public:
    using TContact = TSphereContact;

    TSphereWalker(
        const TSphereIndex& AIndex, std::uint64_t ASeed, double AStickiness, double ARebound, double ATolerance)
        : FIndex(AIndex), FRandom(ASeed), FStickiness(AStickiness), FRebound(ARebound), FTolerance(ATolerance)
    {
    }

    // Walks walkers from infinity until one sticks; false, with no contact, when AStop was set (it
    // is read at each launch and return).
    bool Walk(TSphereContact& AContact, const std::atomic<bool>& AStop);

    // The walker's contact position: moved along its line of centres with ASphere to distance 1.
    void Touch(double& AX, double& AY, double& AZ, std::int32_t ASphere) const;
    // Under the cluster's lock: a contact whose nearest sphere is now another is moved onto it.
    void Retarget(TSphereContact& AContact, const TFreeSphere& ANow) const
    {
        if (ANow.Sphere != AContact.Sphere) {
            Touch(AContact.X, AContact.Y, AContact.Z, ANow.Sphere);
            AContact.Sphere = ANow.Sphere;
        }
    }

    // Launch and return on a sphere AFactor times the launch sphere (tests: the contact law may
    // not depend on it).
    void SetReach(double AFactor) { FReach = AFactor; }

    // Counts since construction, for the tests and benchmarks.
    std::int64_t Jumps() const { return FJumps; }
    std::int64_t Returns() const { return FReturns; }
    std::int64_t Escapes() const { return FEscapes; }
    std::int64_t Scans() const { return FScans; }

    // The walker's generator: a run that goes on from a checkpoint gives it back.
    TRandom& Random() { return FRandom; }

private:
    TFreeSphere Near(double AX, double AY, double AZ) const;
    void Rebound(double& AX, double& AY, double& AZ, std::int32_t ASphere);

    const TSphereIndex& FIndex;
    TRandom FRandom;
    double FStickiness;
    double FRebound;
    double FTolerance;
    double FReach = 1;
    std::int64_t FJumps = 0;
    std::int64_t FReturns = 0;
    std::int64_t FEscapes = 0;
    std::int64_t FScans = 0;
    TNearSpheres FNear{};
    std::int64_t FNearCount = -1; // the spheres when FNear was listed, -1 when it is not to be used
};
