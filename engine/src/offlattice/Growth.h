// One Grow call of an off-lattice cluster, in the plane or in space: the workers, the lock under
// which they stick, the limits and the stop. The index and the walker differ by dimension; what
// they share is written once here, as a template on them. Internal to the engine.
//
// TIndex provides Count, Radius, Scan(contact) (the free distance and nearest particle now) and
// Add(contact); TWalker is built from (index, seed, P, h, eps) and provides Walk(contact, stop),
// Retarget(contact, scan) and the contact type TContact.
#pragma once

#include "Exceptions.h"
#include "base/Random.h"
#include "frostmoss/OffLattice.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace OffLatticeGrowth {

// A contact found closer than this to a centre overlaps the particle: another worker's particle
// landed where the walker had jumped.
constexpr double OverlapSlack = 1e-9;
// A logged particle this far from distance 1 to its parent is not one of ours (a contact is at 1
// within rounding; the slack leaves room for logs written in decimal).
constexpr double ParentSlack = 1e-6;

// What the workers of one Grow call share.
template <class TIndex, class TWalker>
struct TGrowth {
    TGrowth(const TOffLatticeSettings& ASettings, TIndex& AIndex, std::atomic<bool>& AStop,
        std::atomic<std::int64_t>& ARaces, std::int64_t ATarget, std::chrono::steady_clock::time_point ADeadline)
        : Settings(ASettings), Index(AIndex), Stop(AStop), Races(ARaces), Target(ATarget), Deadline(ADeadline)
    {
    }

    const TOffLatticeSettings& Settings;
    TIndex& Index;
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

    // Sticks a contact under the lock. The walker decided on what it had read; a particle that
    // has landed since may now be nearer (then the walker touches that one, if it does not
    // overlap it) or overlap it (then the walker is given up and the race counted). False when
    // the workers are done.
    bool Stick(const TWalker& AWalker, typename TWalker::TContact AContact)
    {
        const std::lock_guard<std::mutex> Guard(Lock);
        if (Finished())
            return false;
        const auto Now = Index.Scan(AContact);
        if (Now.Free < -OverlapSlack) {
            Races.fetch_add(1, std::memory_order_relaxed);
            return true;
        }
        AWalker.Retarget(AContact, Now);
        Index.Add(AContact);
        Finished();
        return true;
    }

    void Work(std::uint64_t ASeed)
    {
        try {
            TWalker Walker(Index, ASeed, Settings.Stickiness, Settings.Rebound, Settings.ContactTolerance);
            typename TWalker::TContact Contact{};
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

// Checks the settings, runs the workers until a limit or a stop request and says which.
template <class TIndex, class TWalker>
TOffLatticeStop Run(const TOffLatticeSettings& ASettings, TIndex& AIndex, std::atomic<bool>& AStop,
    std::atomic<std::int64_t>& ARaces, std::int64_t AMaxParticles)
{
    if (ASettings.Threads < 1 || !(ASettings.Stickiness > 0 && ASettings.Stickiness <= 1) || !(ASettings.Rebound > 0)
        || !(ASettings.ContactTolerance > 0 && ASettings.ContactTolerance < 0.25) || ASettings.Particles < 0)
        throw ERangeError();
    AStop.store(false, std::memory_order_relaxed);
    const auto Start = std::chrono::steady_clock::now();
    TGrowth<TIndex, TWalker> Growth(ASettings, AIndex, AStop, ARaces,
        ASettings.Particles > 0 ? AIndex.Count() + ASettings.Particles : AMaxParticles,
        Start
            + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(ASettings.Seconds)));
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
        try {
            for (std::int32_t Worker = 1; Worker < ASettings.Threads; ++Worker)
                Others.emplace_back([&Growth, Seed = Seeds[Worker]] { Growth.Work(Seed); });
        } catch (const std::system_error&) {
            // A worker that cannot start (no room for its stack): those started stop before they
            // are joined, and the run ends as memory that ran out, with every particle whole.
            AStop.store(true, std::memory_order_relaxed);
            Others.clear();
            throw EOutOfMemory();
        }
        Growth.Work(Seeds[0]);
    }
    if (Growth.Error)
        std::rethrow_exception(Growth.Error);
    return Growth.Reason;
}

} // namespace OffLatticeGrowth
