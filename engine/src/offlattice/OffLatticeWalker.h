// One off-lattice walker: launched from infinity, it jumps by free circles, comes back from beyond
// the launch circle by the Poisson kernel, and ends on a contact that sticks (frostmoss/
// OffLattice.h states the laws). Internal to the engine and its tests and benchmarks.
#pragma once

#include "base/Random.h"
#include "offlattice/CircleLaws.h"
#include "offlattice/DiscIndex.h"

#include <atomic>
#include <cstdint>

class TOffLatticeWalker {
public:
    using TContact = TOffLatticeContact;

    TOffLatticeWalker(
        const TDiscIndex& AIndex, std::uint64_t ASeed, double AStickiness, double ARebound, double ATolerance)
        : FIndex(AIndex), FRandom(ASeed), FStickiness(AStickiness), FRebound(ARebound), FTolerance(ATolerance)
    {
    }

    // Walks a walker from infinity until it sticks; false, with no contact, when AStop was set
    // (it is read at each launch and return).
    bool Walk(TOffLatticeContact& AContact, const std::atomic<bool>& AStop);

    // The walker's contact position: (AX, AY) moved along its line of centres with ADisc to
    // distance exactly 1.
    void Touch(double& AX, double& AY, std::int32_t ADisc) const;
    // Under the cluster's lock: a contact whose nearest disc is now another (landed since the
    // walker looked) is moved onto that one.
    void Retarget(TOffLatticeContact& AContact, const TFreeCircle& ANow) const
    {
        if (ANow.Disc != AContact.Disc) {
            Touch(AContact.X, AContact.Y, ANow.Disc);
            AContact.Disc = ANow.Disc;
        }
    }

    // Launch and return on a circle AFactor times the launch circle (tests: the contact law may
    // not depend on it).
    void SetReach(double AFactor) { FReach = AFactor; }

    // Counts since construction, for the benchmarks.
    std::int64_t Jumps() const { return FJumps; }
    std::int64_t Returns() const { return FReturns; }
    std::int64_t Scans() const { return FScans; }

    // The walker's generator: a run that goes on from a checkpoint gives it back.
    TRandom& Random() { return FRandom; }

private:
    void Rebound(double& AX, double& AY, std::int32_t ADisc);

    const TDiscIndex& FIndex;
    TRandom FRandom;
    double FStickiness;
    double FRebound;
    double FTolerance;
    double FReach = 1;
    std::int64_t FJumps = 0;
    std::int64_t FReturns = 0;
    std::int64_t FScans = 0;
};
