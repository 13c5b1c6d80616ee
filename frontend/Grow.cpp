#include "Grow.h"

#include "ImageFiles.h"
#include "ParticleLog.h"
#include "frostmoss/Arrivals.h"
#include "frostmoss/BmpCodec.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>
#include <future>
#include <system_error>
#include <new>
#include <string_view>

namespace {

using TClock = std::chrono::steady_clock;

// How often the waiting caller's thread looks at the interrupt, the clock and the progress. It
// sleeps in between; the workers never wait for it.
constexpr auto Tick = std::chrono::milliseconds(100);

// Draws one seed figure; the random points draw from ARandom, the run's own generator.
void DrawSeed(TDLAFractal& AFractal, const TSeedFigure& AFigure, TRandom& ARandom)
{
    switch (AFigure.Kind) {
    case TSeedKind::Point: AFractal.DrawPointInCentre(); break;
    case TSeedKind::RandomPoints: AFractal.DrawRandomPoints(AFigure.Value, ARandom); break;
    case TSeedKind::Circle: AFractal.DrawCircle(AFigure.Value); break;
    case TSeedKind::LineAtBottom: AFractal.DrawLineAtBottom(); break;
    case TSeedKind::LineInMiddle: AFractal.DrawLineInMiddle(); break;
    case TSeedKind::Boundary: AFractal.DrawBoundary(); break;
    }
}

std::uint64_t FreshRngSeed()
{
    std::random_device Device;
    return (static_cast<std::uint64_t>(Device()) << 32) ^ Device()
        ^ static_cast<std::uint64_t>(TClock::now().time_since_epoch().count());
}

// Refuses a --radius that no particle can reach, which would otherwise never end the run: no
// particle sticks off the grid, none at or beyond the inscribed radius + 6 in circular-true
// mode, and none at or beyond the inscribed radius with the compensator.
void CheckRadiusReachable(TDLAFractal& AFractal, const TGrowOptions& AOptions, double ARadius)
{
    const std::int32_t Cx = AFractal.GetCentreX();
    const std::int32_t Cy = AFractal.GetCentreY();
    const double Farthest = std::hypot(
        std::max(Cx, AFractal.Width() - 1 - Cx), std::max(Cy, AFractal.Height() - 1 - Cy));
    AFractal.ComputeInscribedRadius();
    const std::string Where = "--radius " + Fixed(ARadius, 2) + " cannot be reached on this "
        + std::to_string(AFractal.Width()) + "x" + std::to_string(AFractal.Height()) + " grid";
    if (ARadius > Farthest)
        throw EUsageError("grow", Where + ": no pixel lies farther than " + Fixed(Farthest, 2) + " from the centre");
    if (AOptions.Compensator && ARadius >= AFractal.InscribedRadius())
        throw EUsageError("grow",
            Where + " with --compensator: particles stick only within radius "
                + std::to_string(AFractal.InscribedRadius()));
    if (AOptions.Mode == smCircularTrue && ARadius >= AFractal.InscribedRadius() + 6)
        throw EUsageError("grow",
            Where + " in circular-true mode: particles stick only within radius "
                + std::to_string(AFractal.InscribedRadius() + 6));
}

// Stops the workers on every way out, so that no exception leaves them running.
class TRunGuard {
public:
    explicit TRunGuard(TDLAFractal& AFractal) : FFractal(AFractal) {}
    ~TRunGuard()
    {
        if (FFractal.Running())
            FFractal.Stop();
    }
    TRunGuard(const TRunGuard&) = delete;
    TRunGuard& operator=(const TRunGuard&) = delete;

private:
    TDLAFractal& FFractal;
};

// Whether the run grows its canvas with the aggregate: unbounded, on a white canvas that no seed
// figure ties to its edges. An opened picture, or one given by the caller, keeps its size.
bool GrowsCanvas(const TGrowOptions& AOptions, bool AGivenPicture)
{
    return AOptions.Mode == smUnbounded && AOptions.OpenFile.empty() && !AGivenPicture
        && std::none_of(AOptions.Seeds.begin(), AOptions.Seeds.end(), [](const TSeedFigure& AFigure) {
               return AFigure.Kind == TSeedKind::LineAtBottom || AFigure.Kind == TSeedKind::Boundary;
           });
}

// The aggregate of a run came near the canvas's edge: the canvas and the coloured picture grow
// by a border, both or neither. Null when they did; else why the run ends there, with the
// summary's Failure saying so (what grew so far stays whole).
const char* MakeRoom(
    TDLAFractal& AFractal, const TGrowOptions& AOptions, TIndexedPicture& AColoured, TGrowSummary& ASummary)
{
    const TPoint Border = AFractal.CanvasBorder();
    const std::int64_t NewWidth = std::int64_t{AFractal.Width()} + 2 * std::int64_t{Border.X};
    const std::int64_t NewHeight = std::int64_t{AFractal.Height()} + 2 * std::int64_t{Border.Y};
    const std::string Size = std::to_string(AFractal.Width()) + " x " + std::to_string(AFractal.Height()) + " pixels";
    if (NewWidth > TDLAFractal::MaxCanvasSide || NewHeight > TDLAFractal::MaxCanvasSide) {
        ASummary.Failure = "the canvas cannot grow beyond " + Size + ": a side holds at most "
            + std::to_string(TDLAFractal::MaxCanvasSide) + " pixels";
        return "canvas";
    }
    if (ImageFormatOf(AOptions.OutFile) == TImageFormat::Bmp && !FitsBmpFile(NewWidth, NewHeight)) {
        ASummary.Failure = "the canvas cannot grow beyond " + Size
            + " in a BMP file, which holds at most 4 GiB; write PNG for a larger picture";
        return "canvas";
    }
    try {
        TIndexedPicture Wider = AColoured.WithBorder(Border.X, Border.Y);
        AFractal.GrowCanvas();
        AColoured = std::move(Wider);
    } catch (const EOutOfMemory& Error) {
        ASummary.Failure = std::string(Error.what()) + ": the canvas could not grow beyond " + Size;
        return "memory";
    } catch (const EInterrupted&) {
        return "interrupt";
    }
    return nullptr;
}

// Starts the run from ARunSeed, or starts it again on the grown canvas (where the run goes on with
// the seeds of its own sequence): null when it goes on, "interrupt" when the caller stopped it
// while the walk map was built, "memory" with the summary's Failure when the walk map does not fit.
const char* Restart(TDLAFractal& AFractal, TGrowSummary& ASummary, std::uint64_t ARunSeed)
{
    try {
        AFractal.Start(ARunSeed);
        return nullptr;
    } catch (const EInterrupted&) {
        return "interrupt";
    } catch (const EOutOfMemory& Error) {
        ASummary.Failure = std::string(Error.what()) + ": no room to walk on a canvas of "
            + std::to_string(AFractal.Width()) + " x " + std::to_string(AFractal.Height()) + " pixels";
        return "memory";
    }
}

// The particle count at which the run ends: AStartCount and the new particles wanted (0: no such
// limit).
std::int64_t ParticleLimitOf(const TGrowOptions& AOptions, std::int64_t AStartCount)
{
    const std::int64_t Wanted = AOptions.Particles.value_or(0);
    return !AOptions.Particles ? 0 : AStartCount > INT64_MAX - Wanted ? INT64_MAX : AStartCount + Wanted;
}

// When the run ends by the clock: ASeconds after ABegan, or never.
TClock::time_point DeadlineOf(const TGrowOptions& AOptions, TClock::time_point ABegan)
{
    const double Seconds = AOptions.Seconds.value_or(0);
    return Seconds > 0 && Seconds < 1e9
        ? ABegan + std::chrono::ceil<TClock::duration>(std::chrono::duration<double>(Seconds))
        : TClock::time_point::max();
}

// Starts the first run with ARunSeed, once a growing canvas has made room for seed figures that
// reach into its margin. Null when the run goes on; else why it ends at once ("interrupt" when
// the caller stopped it meanwhile).
const char* StartFirstRun(TDLAFractal& AFractal, const TGrowOptions& AOptions, TIndexedPicture& AColoured,
    TGrowSummary& ASummary, std::uint64_t ARunSeed)
{
    if (AFractal.GrowingCanvas() && AFractal.AggregateNearEdge())
        if (const char* StoppedBy = MakeRoom(AFractal, AOptions, AColoured, ASummary))
            return StoppedBy;
    if (const char* StoppedBy = Restart(AFractal, ASummary, ARunSeed))
        return StoppedBy;
    try {
        if (!AFractal.CanGrow())
            throw Exception("nothing can grow: no walker can reach a pixel next to the aggregate "
                            "(it lies beyond the walkers' range, or outside the compensator's circle)");
    } catch (const EInterrupted&) {
        return "interrupt";
    }
    return nullptr;
}

// A limit of the run was reached: which one, or for a full canvas a larger canvas and the run
// going on there (null), or why it could not.
const char* OnLimit(TDLAFractal& AFractal, const TGrowOptions& AOptions, std::int64_t AParticleLimit,
    TIndexedPicture& AColoured, TGrowSummary& ASummary, std::uint64_t ARunSeed)
{
    if (AParticleLimit != 0 && AFractal.ParticleCount() >= AParticleLimit)
        return "particles";
    if (AOptions.Radius && AFractal.Radius() >= *AOptions.Radius)
        return "radius";
    AFractal.Stop();
    const char* StoppedBy = MakeRoom(AFractal, AOptions, AColoured, ASummary);
    return StoppedBy ? StoppedBy : Restart(AFractal, ASummary, ARunSeed);
}

// Runs the workers, from ARunSeed, until a stop condition is met; fills in the summary's counts
// and times. A growing canvas grows each time the run stops for it, and the run goes on. The
// caller's thread looks at the limits, the interrupt, the clock and the progress once a tick.
void GrowUntilStopped(TDLAFractal& AFractal, const TGrowOptions& AOptions, const TGrowHooks& AHooks,
    TGrowSummary& ASummary, TIndexedPicture& AColoured, std::uint64_t ARunSeed)
{
    const std::int64_t StartCount = ASummary.Particles;
    const std::int64_t ParticleLimit = ParticleLimitOf(AOptions, StartCount);
    AFractal.SetGrowthLimits(ParticleLimit, AOptions.Radius.value_or(0));
    const TClock::time_point Began = TClock::now();
    const TClock::time_point Deadline = DeadlineOf(AOptions, Began);
    const auto Measure = [&] {
        ASummary.Particles = AFractal.ParticleCount();
        ASummary.NewParticles = ASummary.Particles - StartCount;
        ASummary.Radius = AFractal.Radius();
        ASummary.Seconds = std::chrono::duration<double>(TClock::now() - Began).count();
    };
    TRunGuard Guard(AFractal);
    const char* StoppedBy = StartFirstRun(AFractal, AOptions, AColoured, ASummary, ARunSeed);
    while (!StoppedBy) {
        const TClock::duration Left = Deadline - TClock::now();
        const auto Wait = std::chrono::ceil<std::chrono::milliseconds>(std::clamp<TClock::duration>(Left, {}, Tick));
        if (AFractal.WaitForLimit(Wait))
            StoppedBy = OnLimit(AFractal, AOptions, ParticleLimit, AColoured, ASummary, ARunSeed);
        else if (AHooks.Interrupted && AHooks.Interrupted())
            StoppedBy = "interrupt";
        else if (TClock::now() >= Deadline)
            StoppedBy = "seconds";
        else if (AHooks.Progress) {
            Measure();
            AHooks.Progress(ASummary);
        }
    }
    if (AFractal.Running())
        AFractal.Stop();
    Measure();
    ASummary.StoppedBy = StoppedBy;
}

// A white grid of the options' size, or the picture they open.
std::unique_ptr<TDLAFractal> StartingPicture(const TGrowOptions& AOptions)
{
    auto Fractal = std::make_unique<TDLAFractal>();
    if (AOptions.OpenFile.empty()) {
        Fractal->SetSize(AOptions.Width, AOptions.Height);
        Fractal->Clear();
    } else {
        OnFile(AOptions.OpenFile, [&] { LoadImage(*Fractal, AOptions.OpenFile, TPixelStorage::PackTwoTone); });
        RequireBmpFits(AOptions, Fractal->Width(), Fractal->Height());
    }
    return Fractal;
}

// Draws the seed figures on the starting picture. With a colouring, AColoured learns which
// pixels were there before.
void DrawSeeds(TDLAFractal& AFractal, const TGrowOptions& AOptions, TIndexedPicture& AColoured, TRandom& ARandom)
{
    const bool Colouring = AOptions.Colour != TColouring::None;
    if (Colouring) {
        AColoured = TIndexedPicture(
            AFractal.Width(), AFractal.Height(), AOptions.Palette.value_or(TPaletteName::Viridis));
        AColoured.MarkOccupied(AFractal, FirstMapIndex);
    }
    for (const TSeedFigure& Figure : AOptions.Seeds)
        DrawSeed(AFractal, Figure, ARandom);
    if (Colouring)
        AColoured.MarkOccupied(AFractal, BlackIndex);
}

} // namespace

std::string ArrivalsLostText(const TArrivals& AArrivals)
{
    return std::string(EOutOfMemory().what()) + ": the order of arrival could be kept for "
        + std::to_string(AArrivals.Count())
        + " particles only, so the particle log and the colours by age are not to be had";
}

bool NeedsArrivals(const TGrowOptions& AOptions)
{
    return AOptions.KeepArrivals || AOptions.Colour == TColouring::Age || !AOptions.ParticlesOut.empty();
}

TGrowResult GrowAggregate(const TGrowOptions& AOptions, const TGrowHooks& AHooks, std::unique_ptr<TDLAFractal> AStart)
{
    CheckRunOptions(AOptions);
    TGrowResult Result;
    const bool GivenPicture = AStart != nullptr;
    Result.Fractal = GivenPicture ? std::move(AStart) : StartingPicture(AOptions);
    TDLAFractal& Fractal = *Result.Fractal;
    TGrowSummary& Summary = Result.Summary;
    Summary.RngSeed = AOptions.RngSeed ? *AOptions.RngSeed : FreshRngSeed();
    // The run's own generator: the random seed figures draw from it, then the run's seed. One
    // worker and a fixed seed repeat a run, whatever other threads grow meanwhile.
    TRandom Random(Summary.RngSeed);
    DrawSeeds(Fractal, AOptions, Result.Coloured, Random);
    const std::uint64_t RunSeed = Random.Next();
    Fractal.SetMode(AOptions.Mode);
    Fractal.SetCircularCompensator(AOptions.Compensator);
    Fractal.SetThreadCount(AOptions.Threads);
    Fractal.SetStickiness(AOptions.Stickiness);
    Fractal.SetNeighbours(AOptions.Neighbours);
    Fractal.SetWalkMethod(AOptions.Walk);
    Fractal.SetRecordArrivals(NeedsArrivals(AOptions));
    Fractal.SetGrowingCanvas(GrowsCanvas(AOptions, GivenPicture));
    // Building the walk map and growing the canvas pass over the whole grid: they too listen.
    Fractal.SetStopCheck(AHooks.Interrupted);
    // A growing canvas is black and white and may grow large: one bit a pixel.
    if (Fractal.GrowingCanvas())
        Fractal.Pack();

    Summary.Particles = Fractal.CountParticles();
    Summary.Radius = Fractal.ComputeRadius();
    Summary.StoppedBy = "particles";
    const bool Grows = AOptions.Particles != 0;
    if (Grows && Summary.Particles == 0)
        throw Exception("nothing to grow from: the picture has no occupied pixel");
    if (Grows && AOptions.Radius && *AOptions.Radius > Summary.Radius && !Fractal.GrowingCanvas())
        CheckRadiusReachable(Fractal, AOptions, *AOptions.Radius);
    if (Grows && AOptions.Radius && Summary.Radius >= *AOptions.Radius)
        Summary.StoppedBy = "radius";
    else if (Grows)
        GrowUntilStopped(Fractal, AOptions, AHooks, Summary, Result.Coloured, RunSeed);

    Fractal.SetStopCheck(nullptr);
    const TArrivals* Arrivals = Fractal.Arrivals();
    const bool ArrivalsLost = Arrivals && !Arrivals->Complete();
    if (ArrivalsLost) {
        // The picture holds every particle all the same; only their order is lost.
        Summary.Failure += (Summary.Failure.empty() ? "" : "; ") + ArrivalsLostText(*Arrivals);
    }
    if (AOptions.Colour == TColouring::Age && ArrivalsLost)
        Result.Coloured.MarkOccupied(Fractal, BlackIndex);
    else if (AOptions.Colour == TColouring::Age)
        Result.Coloured.ColourByAge(*Arrivals);
    else if (AOptions.Colour == TColouring::Distance)
        Result.Coloured.ColourByDistance(Fractal, Fractal.GetCentreX(), Fractal.GetCentreY());
    return Result;
}

namespace {

// The engine's settings for the options.
TOffLatticeSettings OffLatticeSettings(const TGrowOptions& AOptions, std::uint64_t ASeed)
{
    TOffLatticeSettings Settings;
    Settings.Threads = AOptions.Threads;
    Settings.Seed = ASeed;
    Settings.Stickiness = AOptions.Stickiness;
    Settings.Rebound = AOptions.Rebound;
    Settings.ContactTolerance = AOptions.ContactTolerance;
    Settings.Particles = AOptions.Particles.value_or(0);
    Settings.Radius = AOptions.Radius.value_or(0);
    Settings.Seconds = AOptions.Seconds.value_or(0);
    return Settings;
}

// Stops the workers of an off-lattice run on every way out and waits for them, so that no
// exception leaves them running. A stop asked for before the run began is asked again.
template <class TCluster>
class TOffLatticeRunGuard {
public:
    TOffLatticeRunGuard(TCluster& ACluster, std::future<TOffLatticeStop>& ARun) : FCluster(ACluster), FRun(ARun) {}
    ~TOffLatticeRunGuard()
    {
        while (FRun.valid() && FRun.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            FCluster.Stop();
            FRun.wait_for(Tick);
        }
    }
    TOffLatticeRunGuard(const TOffLatticeRunGuard&) = delete;
    TOffLatticeRunGuard& operator=(const TOffLatticeRunGuard&) = delete;

private:
    TCluster& FCluster;
    std::future<TOffLatticeStop>& FRun;
};

const char* StopName(TOffLatticeStop AStop)
{
    switch (AStop) {
    case TOffLatticeStop::Particles: return "particles";
    case TOffLatticeStop::Radius: return "radius";
    case TOffLatticeStop::Time: return "seconds";
    case TOffLatticeStop::Request: break;
    }
    return "interrupt";
}

// Grows ACluster by the options until a stop condition, the hooks or a lack of memory ends the
// run, and fills ASummary.
template <class TCluster>
void GrowCluster(TCluster& ACluster, const TGrowOptions& AOptions, const TGrowHooks& AHooks, TGrowSummary& ASummary)
{
    TCluster& Cluster = ACluster;
    TGrowSummary& Summary = ASummary;
    Summary.RngSeed = AOptions.RngSeed ? *AOptions.RngSeed : FreshRngSeed();
    const std::int64_t StartCount = Cluster.Count();
    Summary.StoppedBy = AOptions.Radius && Cluster.Radius() >= *AOptions.Radius ? "radius" : "particles";
    const TClock::time_point Began = TClock::now();
    const auto Measure = [&] {
        Summary.Particles = Cluster.Count();
        Summary.NewParticles = Summary.Particles - StartCount;
        Summary.Radius = Cluster.Radius();
        Summary.Seconds = std::chrono::duration<double>(TClock::now() - Began).count();
    };
    if (AOptions.Particles != 0 && !(AOptions.Radius && Cluster.Radius() >= *AOptions.Radius)) {
        // The workers grow on a thread of their own while this one watches the interrupt and
        // shows the progress.
        std::future<TOffLatticeStop> Run;
        try {
            Run = std::async(std::launch::async, [&Cluster, Settings = OffLatticeSettings(AOptions, Summary.RngSeed)] {
                return Cluster.Grow(Settings);
            });
        } catch (const std::system_error&) {
            // No thread to grow on (its stack could not be had): the run ends as memory that ran out.
        }
        TOffLatticeRunGuard<TCluster> Guard(Cluster, Run);
        bool Interrupted = false;
        while (Run.valid() && Run.wait_for(Tick) != std::future_status::ready) {
            if (Interrupted || (AHooks.Interrupted && AHooks.Interrupted())) {
                Interrupted = true;
                Cluster.Stop();
            } else if (AHooks.Progress) {
                Measure();
                AHooks.Progress(Summary);
            }
        }
        // Memory that runs out ends the run with the particles landed so far, whole: a particle is
        // counted only once every part of the index holds it.
        try {
            if (!Run.valid())
                throw EOutOfMemory();
            const TOffLatticeStop Stopped = Run.get();
            Summary.StoppedBy = Interrupted ? "interrupt" : StopName(Stopped);
        } catch (const std::bad_alloc&) {
            Summary.StoppedBy = "memory";
        } catch (const EOutOfMemory&) {
            Summary.StoppedBy = "memory";
        }
        if (std::string_view(Summary.StoppedBy) == "memory")
            Summary.Failure = std::string(EOutOfMemory().what()) + ": the cluster could not grow beyond "
                + std::to_string(Cluster.Count()) + " particles";
    }
    Measure();
}

} // namespace

TOffLatticeResult GrowOffLattice(const TGrowOptions& AOptions, const TGrowHooks& AHooks)
{
    CheckRunOptions(AOptions);
    TOffLatticeResult Result;
    if (AOptions.OpenFile.empty()) {
        Result.Cluster = std::make_unique<TOffLatticeCluster>();
    } else {
        OnFile(AOptions.OpenFile, [&] {
            RequireLogDimensions(AOptions.OpenFile, 2);
            Result.Cluster = ReadDiscCluster(AOptions.OpenFile);
        });
    }
    GrowCluster(*Result.Cluster, AOptions, AHooks, Result.Summary);
    return Result;
}

TSphereResult GrowSpheres(const TGrowOptions& AOptions, const TGrowHooks& AHooks)
{
    CheckRunOptions(AOptions);
    TSphereResult Result;
    if (AOptions.OpenFile.empty()) {
        Result.Cluster = std::make_unique<TSphereCluster>();
    } else {
        OnFile(AOptions.OpenFile, [&] {
            RequireLogDimensions(AOptions.OpenFile, 3);
            Result.Cluster = ReadSphereCluster(AOptions.OpenFile);
        });
    }
    GrowCluster(*Result.Cluster, AOptions, AHooks, Result.Summary);
    return Result;
}
