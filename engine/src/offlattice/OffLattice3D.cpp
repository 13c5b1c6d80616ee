/*
 * Keeps a cluster of touching spheres in space, loaded from a list or grown by worker threads. A
 * load tests and adds one sphere at a time; in Grow, walkers search the index while contacts are
 * added to it under one lock. Grow therefore brackets the run with SetShared before and Settle
 * after.
 */
#include "frostmoss/OffLattice3D.h"

#include "Exceptions.h"
#include "offlattice/Growth.h"
#include "offlattice/SphereIndex.h"
#include "offlattice/SphereWalker.h"

#include <cmath>

using OffLatticeGrowth::OverlapSlack;
using OffLatticeGrowth::ParentSlack;

TSphereCluster::TSphereCluster() : FIndex(std::make_unique<TSphereIndex>())
{
}

TSphereCluster::TSphereCluster(const std::vector<TSphereParticle>& AParticles) : TSphereCluster()
{
    if (AParticles.empty() || AParticles[0].Parent != -1 || AParticles[0].X != 0 || AParticles[0].Y != 0
        || AParticles[0].Z != 0)
        throw ERangeError();
    for (std::size_t Index = 1; Index < AParticles.size(); ++Index) {
        const TSphereParticle& Particle = AParticles[Index];
        if (Particle.Parent < 0 || Particle.Parent >= static_cast<std::int64_t>(Index))
            throw ERangeError();
        const TSphereParticle& Parent = AParticles[static_cast<std::size_t>(Particle.Parent)];
        const double Distance = std::sqrt((Particle.X - Parent.X) * (Particle.X - Parent.X)
            + (Particle.Y - Parent.Y) * (Particle.Y - Parent.Y) + (Particle.Z - Parent.Z) * (Particle.Z - Parent.Z));
        // Free is the distance to the nearest centre less 1: a centre 0.9 away gives -0.1 and is
        // refused, one at exactly 1 gives 0 and passes.
        if (!(std::abs(Distance - 1) <= ParentSlack)
            || FIndex->Scan(Particle.X, Particle.Y, Particle.Z).Free < -OverlapSlack)
            throw ERangeError();
        FIndex->Add(Particle.X, Particle.Y, Particle.Z, static_cast<std::int32_t>(Particle.Parent));
    }
}

TSphereCluster::~TSphereCluster() = default;

TOffLatticeStop TSphereCluster::Grow(const TOffLatticeSettings& ASettings)
{
    // This must precede the workers: a shared index keeps the tables and cubes it outgrows until
    // Settle, since a walker may still be reading them.
    FIndex->SetShared(ASettings.Threads > 1);
    struct TSettle {
        TSphereIndex& Index;
        ~TSettle() { Index.Settle(); }
    } Settle{*FIndex};
    // MaxSpheres is the target when Settings.Particles is 0, so such a run ends before Add would
    // throw at that count.
    return OffLatticeGrowth::Run<TSphereIndex, TSphereWalker>(
        ASettings, *FIndex, FStop, FRaces, TSphereIndex::MaxSpheres, FGenerators);
}

void TSphereCluster::Stop()
{
    FStop.store(true, std::memory_order_relaxed);
}

std::int64_t TSphereCluster::Count() const
{
    return FIndex->Count();
}

TSphereParticle TSphereCluster::Particle(std::int64_t AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        throw ERangeError();
    const TSphereRecord& Sphere = FIndex->Sphere(AIndex);
    return {Sphere.X, Sphere.Y, Sphere.Z, Sphere.Parent};
}

std::vector<TSphereParticle> TSphereCluster::Particles() const
{
    std::vector<TSphereParticle> Result(static_cast<std::size_t>(Count()));
    for (std::size_t Index = 0; Index < Result.size(); ++Index)
        Result[Index] = Particle(static_cast<std::int64_t>(Index));
    return Result;
}

double TSphereCluster::Radius() const
{
    // This is the distance from the origin to the farthest centre, not to the outer surface.
    return FIndex->Radius();
}

std::int64_t TSphereCluster::Bytes() const
{
    return FIndex->Bytes();
}
