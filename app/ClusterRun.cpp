#include "ClusterRun.h"

#include "frostmoss/Random.h"

#include <random>
#include <utility>

namespace {

// A run grows in slices of this many seconds until Pause: a Pause that comes while one slice
// ends and the next begins is heard by the next slice's end at the latest.
constexpr double SliceSeconds = 1;

} // namespace

TClusterRun::~TClusterRun()
{
    try {
        Stop();
    } catch (...) {
        // The window closes: the error of a run that ended from within has no one to tell.
    }
}

void TClusterRun::Start(const TRunSettings& ASettings, std::function<void(const TOffLatticeSettings&)> AGrow,
    std::function<void()> AHalt)
{
    TOffLatticeSettings Settings;
    Settings.Threads = ASettings.Threads;
    Settings.Stickiness = ASettings.Stickiness;
    Settings.Seconds = SliceSeconds;
    FHalt = std::move(AHalt);
    FError = nullptr;
    FEnded.store(false, std::memory_order_relaxed);
    FStopRequested.store(false, std::memory_order_relaxed);
    const std::uint64_t Seed = std::random_device{}() * (std::uint64_t{1} << 32) + std::random_device{}();
    FGrower = std::thread([this, Settings, Seed, Grow = std::move(AGrow)]() mutable {
        try {
            std::uint64_t State = Seed;
            while (!FStopRequested.load(std::memory_order_acquire)) {
                Settings.Seed = TRandom::SplitMix64(State);
                Grow(Settings);
            }
        } catch (...) {
            FError = std::current_exception();
            FEnded.store(true, std::memory_order_release);
        }
    });
}

void TClusterRun::Stop()
{
    if (!FGrower.joinable())
        return;
    FStopRequested.store(true, std::memory_order_release);
    FHalt();
    FGrower.join();
    FEnded.store(false, std::memory_order_relaxed);
    if (FError)
        std::rethrow_exception(std::exchange(FError, nullptr));
}
