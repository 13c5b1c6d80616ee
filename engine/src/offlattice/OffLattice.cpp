#include "frostmoss/OffLattice.h"

#include "base/Random.h"
#include "Exceptions.h"
#include "offlattice/DiscIndex.h"
#include "offlattice/OffLatticeWalker.h"

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

namespace {

// A contact found closer than this to a centre overlaps the disc: another worker's particle
// landed where the walker had jumped.
constexpr double OverlapSlack = 1e-9;
// A logged particle this far from distance 1 to its parent is not one of ours (a contact is at 1
// within rounding; the slack leaves room for logs written in decimal).
constexpr double ParentSlack = 1e-6;

// What the workers of one Grow call share.
struct TGrowth {
    TGrowth(const TOffLatticeSettings& ASettings, TDiscIndex& AIndex, std::atomic<bool>& AStop,
        std::atomic<std::int64_t>& ARaces, std::int64_t ATarget, std::chrono::steady_clock::time_point ADeadline)
        : Settings(ASettings), Index(AIndex), Stop(AStop), Races(ARaces), Target(ATarget), Deadline(ADeadline)
    {
    }

    const TOffLatticeSettings& Settings;
    TDiscIndex& Index;
    std::atomic<bool>& Stop;
    std::atomic<std::int64_t>& Races;
    std::int64_t Target;
    std::chrono::steady_clock::time_point Deadline;
    std::mutex Lock;
    bool Done = false;
    TOffLatticeStop Reason = TOffLatticeStop::Request;
    std::exception_ptr Error;

    // Under the lock: whether a limit is reached, and if so, which.
    bool Finished()
    {
        if (Done)
            return true;
        if (Index.Count() >= Target)
            Reason = TOffLatticeStop::Particles;
        else if (Settings.Radius > 0 && Index.Radius() >= Settings.Radius)
            Reason = TOffLatticeStop::Radius;
        else if (Settings.Seconds > 0 && std::chrono::steady_clock::now() >= Deadline)
            Reason = TOffLatticeStop::Time;
        else if (Stop.load(std::memory_order_relaxed))
            Reason = TOffLatticeStop::Request;
        else
            return false;
        Done = true;
        Stop.store(true, std::memory_order_relaxed);
        return true;
    }

    // Sticks a contact under the lock. The walker decided on what it had read; a disc that has
    // landed since may now be nearer (then the walker touches that one, if it does not overlap
    // it) or overlap it (then the walker is given up and the race counted). False when the
    // workers are done.
    bool Stick(const TOffLatticeWalker& AWalker, TOffLatticeContact AContact)
    {
        const std::lock_guard<std::mutex> Guard(Lock);
        if (Finished())
            return false;
        const TFreeCircle Now = Index.Scan(AContact.X, AContact.Y);
        if (Now.Free < -OverlapSlack) {
            Races.fetch_add(1, std::memory_order_relaxed);
            return true;
        }
        if (Now.Disc != AContact.Disc) {
            AWalker.Touch(AContact.X, AContact.Y, Now.Disc);
            AContact.Disc = Now.Disc;
        }
        Index.Add(AContact.X, AContact.Y, AContact.Disc);
        Finished();
        return true;
    }

    void Work(std::uint64_t ASeed)
    {
        try {
            TOffLatticeWalker Walker(Index, ASeed, Settings.Stickiness, Settings.Rebound, Settings.ContactTolerance);
            TOffLatticeContact Contact{};
            while (Walker.Walk(Contact, Stop) && Stick(Walker, Contact)) {
            }
        } catch (...) {
            const std::lock_guard<std::mutex> Guard(Lock);
            if (!Error)
                Error = std::current_exception();
            Stop.store(true, std::memory_order_relaxed);
        }
    }
};

} // namespace

TOffLatticeCluster::TOffLatticeCluster() : FIndex(std::make_unique<TDiscIndex>()) {}

TOffLatticeCluster::TOffLatticeCluster(const std::vector<TOffLatticeParticle>& AParticles) : TOffLatticeCluster()
{
    if (AParticles.empty() || AParticles[0].Parent != -1 || AParticles[0].X != 0 || AParticles[0].Y != 0)
        throw ERangeError();
    for (std::size_t Index = 1; Index < AParticles.size(); ++Index) {
        const TOffLatticeParticle& Particle = AParticles[Index];
        if (Particle.Parent < 0 || Particle.Parent >= static_cast<std::int64_t>(Index))
            throw ERangeError();
        // Touching its parent, so within the index's square, where the overlap test may look.
        const TOffLatticeParticle& Parent = AParticles[static_cast<std::size_t>(Particle.Parent)];
        if (!(std::abs(std::hypot(Particle.X - Parent.X, Particle.Y - Parent.Y) - 1) <= ParentSlack)
            || FIndex->Scan(Particle.X, Particle.Y).Free < -OverlapSlack)
            throw ERangeError();
        FIndex->Add(Particle.X, Particle.Y, static_cast<std::int32_t>(Particle.Parent));
    }
}

TOffLatticeCluster::~TOffLatticeCluster() = default;

TOffLatticeStop TOffLatticeCluster::Grow(const TOffLatticeSettings& ASettings)
{
    if (ASettings.Threads < 1 || !(ASettings.Stickiness > 0 && ASettings.Stickiness <= 1) || !(ASettings.Rebound > 0)
        || !(ASettings.ContactTolerance > 0 && ASettings.ContactTolerance < 0.25) || ASettings.Particles < 0)
        throw ERangeError();
    FStop.store(false, std::memory_order_relaxed);
    const auto Start = std::chrono::steady_clock::now();
    TGrowth Growth(ASettings, *FIndex, FStop, FRaces,
        ASettings.Particles > 0 ? Count() + ASettings.Particles : TDiscIndex::MaxDiscs,
        Start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(ASettings.Seconds)));
    {
        const std::lock_guard<std::mutex> Guard(Growth.Lock);
        if (Growth.Finished())
            return Growth.Reason;
    }
    std::uint64_t SeedState = ASettings.Seed;
    std::vector<std::uint64_t> Seeds;
    for (std::int32_t Worker = 0; Worker < ASettings.Threads; ++Worker)
        Seeds.push_back(TRandom::SplitMix64(SeedState));
    {
        std::vector<std::jthread> Others;
        for (std::int32_t Worker = 1; Worker < ASettings.Threads; ++Worker)
            Others.emplace_back([&Growth, Seed = Seeds[Worker]] { Growth.Work(Seed); });
        Growth.Work(Seeds[0]);
    }
    if (Growth.Error)
        std::rethrow_exception(Growth.Error);
    return Growth.Reason;
}

void TOffLatticeCluster::Stop()
{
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
    const TDiscRecord& Disc = FIndex->Disc(AIndex);
    return {Disc.X, Disc.Y, Disc.Parent};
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
