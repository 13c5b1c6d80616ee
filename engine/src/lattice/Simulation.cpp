// The growth simulation: Start measures the grid, builds the walk map and launches the workers;
// each worker releases one walker after another until Stop asks it to end.
#include "frostmoss/Frostmoss.h"

#include "frostmoss/Arrivals.h"
#include "base/Random.h"
#include "lattice/Walker.h"
#include "lattice/Workers.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>
#include <system_error>

void TDLAFractal::Start()
{
    StartRun(nullptr);
}

void TDLAFractal::Start(std::uint64_t ARunSeed)
{
    StartRun(&ARunSeed);
}

void TDLAFractal::StartRun(const std::uint64_t* ARunSeed)
{
    if (FThreadCount < 1)
        throw ERangeError();
    if (FMode == smUnbounded && FCircularCompensator)
        throw Exception("The compensator does not apply to the unbounded mode");
    ComputeInscribedRadius();
    GetCentreX();
    GetCentreY();
    // Circular-fast walls its walkers in at the radius; in the other modes the map finds it as it
    // marks the aggregate, and a pass over the grid is saved.
    if (FMode == smCircularFast)
        ComputeRadius();
    FRunError = nullptr;
    FStopRequested = false;
    FDroppedCount.store(0, std::memory_order_relaxed);
    FOutsideCount.store(0, std::memory_order_relaxed);
    FCanvasFull.store(false, std::memory_order_relaxed);
    {
        std::lock_guard Lock(FLimitLock);
        FLimitReached = false;
    }
    FNextStopCheck = {}; // the first row asks at once
    FWalkMap = std::make_unique<TWalkMap>(*this, FThreadCount);
    if (FMode != smCircularFast)
        SetRadiusFrom(FWalkMap->FarthestSquared());

    // The caller's seed, or one draw of the process generator per run: a fixed process seed
    // repeats a run, and successive runs do not replay each other. Each worker's seed mixes it
    // with its index. A run that goes on after its canvas grew takes the next seed of its own
    // sequence instead, so that no other run's draws come between its parts.
    // A run given back its state (SetRunState) keeps its seed, and its workers their generators.
    const bool NextPart = std::exchange(FContinueRun, false);
    const bool Resume = std::exchange(FResumeWorkers, false) && !NextPart;
    FRunSeed = NextPart ? TRandom::SplitMix64(FRunSeed)
        : Resume        ? FRunSeed
        : ARunSeed      ? *ARunSeed
                        : ProcessRandom().Next();
    const std::uint64_t RunSeed = FRunSeed;
    FResumeWorkers = Resume;
    if (!Resume)
        FWorkerRandom.assign(static_cast<std::size_t>(FThreadCount), TRandom());
    FThreads.resize(static_cast<std::size_t>(FThreadCount));
    try {
        for (std::int32_t I = 0; I < FThreadCount; ++I) {
            std::uint64_t SeedState = RunSeed + static_cast<std::uint64_t>(I);
            FThreads[static_cast<std::size_t>(I)] = StartWorker(
                SimulationThread, this, I, TRandom::SplitMix64(SeedState));
        }
    } catch (const std::system_error& Error) {
        // Leave the fractal idle: end the workers that did start.
        JoinWorkers();
        FThreads.clear();
        FWalkMap.reset();
        FStopRequested = false;
        throw EOSError(Error.code().value());
    }
    FRunning = true;
}

TLatticeRunState TDLAFractal::RunState() const
{
    return {FRunSeed, FContinueRun, CanvasFull(), FWorkerRandom};
}

void TDLAFractal::SetRunState(const TLatticeRunState& AState)
{
    const bool Blank = std::any_of(AState.Workers.begin(), AState.Workers.end(),
        [](const TRandom& AWorker) { return AWorker.State() == TRandom::TState{}; });
    if (Blank || (!AState.Workers.empty() && AState.Workers.size() != static_cast<std::size_t>(FThreadCount)))
        throw ERangeError();
    FRunSeed = AState.RunSeed;
    FContinueRun = AState.NextPart;
    FCanvasFull.store(AState.CanvasFull, std::memory_order_relaxed);
    FWorkerRandom = AState.Workers;
    FResumeWorkers = !AState.Workers.empty();
}

void TDLAFractal::Stop()
{
    // A failed wait leaves the stop request and Running set: a later Stop waits again.
    JoinWorkers();
    FThreads.clear();
    FWalkMap.reset();
    FStopRequested = false;
    FRunning = false;
    // What ended a run from within (a walker that could not go on, as when memory ran out).
    if (const std::exception_ptr Error = std::exchange(FRunError, nullptr))
        std::rethrow_exception(Error);
}

void TDLAFractal::JoinWorkers()
{
    RequestStop();
    for (std::size_t I = 0; I < FThreads.size(); ++I) {
        std::thread& Worker = FThreads[I];
        if (!Worker.joinable())
            continue;
        try {
            JoinWorker(Worker, I);
        } catch (const std::system_error& Error) {
            throw EOSError(Error.code().value());
        }
    }
}

bool TDLAFractal::CanGrow() const
{
    // Stick cells lie only next to occupied pixels: look there, and stop at the first. Every
    // occupied pixel lies within the radius of the centre, so only those rows are read: a large
    // picture with a small aggregate, or none, is answered at once.
    const std::int32_t W = Width();
    const std::int32_t H = Height();
    const double Reach = std::ceil(Radius()) + 1;
    const auto RowAt = [&](double AY) { return static_cast<std::int32_t>(std::clamp<double>(AY, 0, H)); };
    for (std::int32_t Y = RowAt(FCentreY - Reach); Y < RowAt(FCentreY + Reach + 1); ++Y) {
        PollStopCheck();
        for (std::int32_t X = 0; X < W; ++X) {
            if (Pixels(X, Y) == -1)
                continue;
            for (std::int32_t NY = Y - 1; NY <= Y + 1; ++NY)
                for (std::int32_t NX = X - 1; NX <= X + 1; ++NX)
                    if (FWalkMap->State(NX, NY) & csStick)
                        return true;
        }
    }
    return false;
}

void TDLAFractal::SimulationThread(TDLAFractal* AFractal, std::int32_t AWorker, std::uint64_t ASeed)
{
    TWalker Walker(*AFractal, *AFractal->FWalkMap, ASeed, AWorker);
    TRandom& Generator = AFractal->FWorkerRandom[static_cast<std::size_t>(AWorker)];
    if (AFractal->FResumeWorkers)
        Walker.Random() = Generator;
    // Most walkers are dropped: each worker counts its own and adds them to the shared count
    // now and then, so that workers do not pass the count's cache line to and fro.
    constexpr std::int64_t DropsPerAdd = 1024;
    std::int64_t Dropped = 0;
    const auto AddDropped = [&] {
        if (Dropped)
            AFractal->FDroppedCount.fetch_add(std::exchange(Dropped, 0), std::memory_order_relaxed);
    };
    try {
        while (!AFractal->StopRequested()) {
            Walker.Launch();
            if (Walker.Walk()) {
                AddDropped();
                if (Walker.Stick())
                    AFractal->LimitReached();
            } else if (Walker.Outside())
                AFractal->FOutsideCount.fetch_add(1, std::memory_order_relaxed);
            else if (++Dropped == DropsPerAdd)
                AddDropped();
        }
    } catch (...) {
        // No walk is expected to fail (the unbounded mode's far field is built by Start); should
        // one raise all the same, the run ends, and Stop reports why.
        {
            std::lock_guard Lock(AFractal->FLimitLock);
            if (!AFractal->FRunError)
                AFractal->FRunError = std::current_exception();
        }
        AFractal->LimitReached();
    }
    AddDropped();
    // Between two walkers: where a later run may go on from.
    Generator = Walker.Random();
}

bool TDLAFractal::StopRequested()
{
    return FStopRequested.load(std::memory_order_relaxed);
}

void TDLAFractal::RequestStop()
{
    FStopRequested.store(true, std::memory_order_relaxed);
}

void TDLAFractal::SetGrowthLimits(std::int64_t AParticleLimit, double ARadiusLimit)
{
    FParticleLimit = AParticleLimit;
    FRadiusLimit = ARadiusLimit;
}

void TDLAFractal::LimitReached()
{
    RequestStop();
    {
        std::lock_guard Lock(FLimitLock);
        FLimitReached = true;
    }
    FLimitSignal.notify_all();
}

bool TDLAFractal::WaitForLimit(std::chrono::milliseconds ATimeout)
{
    std::unique_lock Lock(FLimitLock);
    return FLimitSignal.wait_for(Lock, ATimeout, [this] { return FLimitReached; });
}
