/*
 * Grows, loads and reads a planar cluster of touching discs, in which each disc but the first
 * names an earlier one as its parent. The discs live in one owned index: the loading constructor
 * refills it disc by disc, and Grow hands it to worker threads together with the stop flag and the
 * race counter. Stop only raises that flag, which the workers poll, so Grow returns a little
 * later.
 */
#include "frostmoss/OffLattice.h"

#include "Exceptions.h"
#include "offlattice/DiscIndex.h"
#include "offlattice/Growth.h"
#include "offlattice/OffLatticeWalker.h"

#include <algorithm>
#include <cmath>

using OffLatticeGrowth::OverlapSlack;
using OffLatticeGrowth::ParentSlack;

TOffLatticeCluster::TOffLatticeCluster() : FIndex(std::make_unique<TDiscIndex>())
{
}

TOffLatticeCluster::TOffLatticeCluster(const std::vector<TOffLatticeParticle>& AParticles) : TOffLatticeCluster()
{
    // The first particle is checked but not added, so the index from the delegated constructor
    // must already hold the seed.
    if (AParticles.empty() || AParticles[0].Parent != -1 || AParticles[0].X != 0 || AParticles[0].Y != 0)
        throw ERangeError();
    for (std::size_t Index = 1; Index < AParticles.size(); ++Index) {
        const TOffLatticeParticle& Particle = AParticles[Index];
        // A parent has to come earlier, so it has passed these checks itself and the read below
        // stays in range.
        if (Particle.Parent < 0 || Particle.Parent >= static_cast<std::int64_t>(Index))
            throw ERangeError();
        // Touching its parent, so within the index's square, where the overlap test may look.
        const TOffLatticeParticle& Parent = AParticles[static_cast<std::size_t>(Particle.Parent)];
        // The negated comparison refuses NaN coordinates too. A distance of 1.0000005 passes,
        // 1.000002 does not.
        if (!(std::abs(std::hypot(Particle.X - Parent.X, Particle.Y - Parent.Y) - 1) <= ParentSlack)
            || FIndex->Scan(Particle.X, Particle.Y).Free < -OverlapSlack)
            throw ERangeError();
        FIndex->Add(Particle.X, Particle.Y, static_cast<std::int32_t>(Particle.Parent));
    }
}

TOffLatticeCluster::~TOffLatticeCluster() = default;

TOffLatticeStop TOffLatticeCluster::Grow(const TOffLatticeSettings& ASettings)
{
    FIndex->SetShared(ASettings.Threads > 1);
    // Run joins its workers before it returns or throws, so this destructor settles the index when
    // no walker reads it any more.
    struct TSettle {
        TDiscIndex& Index;
        ~TSettle() { Index.Settle(); }
    } Settle{*FIndex};
    return OffLatticeGrowth::Run<TDiscIndex, TOffLatticeWalker>(
        ASettings, *FIndex, FStop, FRaces, TDiscIndex::MaxDiscs, FGenerators);
}

void TOffLatticeCluster::Stop()
{
    // Run clears the flag as it starts, so a request counts only while Grow is running.
    FStop.store(true, std::memory_order_relaxed);
}

std::int64_t TOffLatticeCluster::Count() const
{
    return FIndex->Count();
}

TOffLatticeParticle TOffLatticeCluster::Particle(std::int64_t AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        throw ERangeError();
    const TDiscCentre Disc = FIndex->Disc(AIndex);
    return {Disc.X, Disc.Y, FIndex->Parent(AIndex)};
}

TOffLatticeCentre TOffLatticeCluster::Centre(std::int64_t AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        throw ERangeError();
    const TDiscCentre Disc = FIndex->Disc(AIndex);
    return {Disc.X, Disc.Y};
}

void TOffLatticeCluster::Between(double ALow, double AHigh, std::vector<std::uint32_t>& AIndices) const
{
    AIndices.clear();
    FIndex->Between(ALow, AHigh, AIndices);
    // Ascending indices follow the order of landing, so a parent comes before its children.
    std::sort(AIndices.begin(), AIndices.end());
}

std::vector<TOffLatticeParticle> TOffLatticeCluster::Particles() const
{
    std::vector<TOffLatticeParticle> Result(static_cast<std::size_t>(Count()));
    for (std::size_t Index = 0; Index < Result.size(); ++Index)
        Result[Index] = Particle(static_cast<std::int64_t>(Index));
    return Result;
}

double TOffLatticeCluster::Radius() const
{
    return FIndex->Radius();
}

std::int64_t TOffLatticeCluster::Bytes() const
{
    return FIndex->Bytes();
}
