#include "laws/LawLadder.h"

#include "Exceptions.h"

#include <cmath>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#endif

namespace {

// The laws of the diamond of radius ARadius: read from the cache folder where they were solved
// before, else solved now and kept there for the next run (a folder that cannot be written is
// passed by: the run goes on with the law in memory).
std::shared_ptr<const TLaunchLaw> LawFor(std::int32_t ARadius, const std::string& ACache, std::stop_token AStop = {})
{
    if (ACache.empty())
        return std::make_shared<const TLaunchLaw>(ARadius, AStop);
    const std::string Path = ACache + "/diamond-" + std::to_string(ARadius) + ".law";
    if (std::shared_ptr<const TLaunchLaw> Kept = TLaunchLaw::Load(Path, ARadius))
        return Kept;
    auto Law = std::make_shared<const TLaunchLaw>(ARadius, AStop);
    try {
        std::error_code Error;
        std::filesystem::create_directories(ACache, Error);
        Law->Save(Path);
    } catch (const std::exception&) {
    }
    return Law;
}

// The background solve takes only the time the workers leave: the lowest priority for this
// thread and the threads it starts (they inherit it). Nothing changes where it cannot be set.
void YieldToWorkers()
{
#ifdef __linux__
    sched_param Parameter{};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &Parameter);
#endif
}

} // namespace

std::int32_t TLawLadder::DiamondRadiusFor(std::int64_t AExtent)
{
    // Every cell where a walker stops lies within AExtent + 2 of the centre; an eighth more
    // keeps the next solve some way off.
    const std::int64_t Wanted = (AExtent + 3) * 9 / 8;
    for (int Step = 0;; ++Step) {
        const auto Radius = static_cast<std::int64_t>(std::lround(16.0 * std::exp2(Step / 4.0)));
        if (Radius >= Wanted || Radius >= TLaunchLaw::MaxRadius)
            return static_cast<std::int32_t>(std::min<std::int64_t>(std::max(Radius, Wanted), TLaunchLaw::MaxRadius));
    }
}

void TLawLadder::SetCache(std::string AFolder)
{
    std::lock_guard Lock(FLock);
    FCache = std::move(AFolder);
}

std::shared_ptr<const TLaunchLaw> TLawLadder::Enclosing(std::int64_t AExtent)
{
    std::lock_guard Lock(FLock);
    if (FLaw && FLaw->Radius() >= AExtent + 3)
        return FLaw;
    if (AExtent + 3 > TLaunchLaw::MaxRadius)
        throw Exception("The aggregate has outgrown the largest launch diamond (radius "
            + std::to_string(TLaunchLaw::MaxRadius) + ")");
    // The next law, solved ahead of need, if it came in time and is large enough; else now.
    if (FNext.valid()) {
        std::shared_ptr<const TLaunchLaw> Next = FNext.get();
        if (Next->Radius() >= AExtent + 3)
            return FLaw = std::move(Next);
    }
    return FLaw = LawFor(DiamondRadiusFor(AExtent), FCache);
}

void TLawLadder::PrepareNext()
{
    std::lock_guard Lock(FLock);
    if (FNext.valid() || !FLaw || FLaw->Radius() >= TLaunchLaw::MaxRadius)
        return;
    // The law the aggregate will want once it reaches the present diamond, on a thread of its own
    // (a law takes about L^2.5 operations: seconds, and minutes for the largest), while the
    // workers go on with the present one.
    const std::int32_t Radius = DiamondRadiusFor(FLaw->Radius());
    FNext = std::async(std::launch::async,
        [Radius, Cache = FCache, Stop = FNextStop.get_token()] {
            YieldToWorkers();
            return LawFor(Radius, Cache, Stop);
        });
}

void TLawLadder::Fit(std::int64_t AExtent)
{
    std::lock_guard Lock(FLock);
    if (FLaw && FLaw->Radius() != DiamondRadiusFor(AExtent))
        FLaw.reset();
}

void TLawLadder::CancelNext()
{
    FNextStop.request_stop();
}

void TLawLadder::Settle()
{
    std::lock_guard Lock(FLock);
    if (FNext.valid()) {
        std::shared_ptr<const TLaunchLaw> Next;
        try {
            Next = FNext.get();
        } catch (...) { // cancelled, or failed: the next run solves it again if it needs it
        }
        if (Next) {
            std::promise<std::shared_ptr<const TLaunchLaw>> Kept;
            Kept.set_value(std::move(Next));
            FNext = Kept.get_future();
        }
    }
    FNextStop = std::stop_source();
}
