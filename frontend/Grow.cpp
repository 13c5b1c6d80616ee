#include "Grow.h"

#include "Checkpoint.h"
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

#include <sys/stat.h>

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

// When and where a run's checkpoints go, and what a write that fails says. The run stops between
// two walkers for each (as for a limit), has its state written, and goes on from that state.
class TCheckpoints {
public:
    // The run holds ACount particles now.
    TCheckpoints(
        const TGrowOptions& AOptions, const TGrowHooks& AHooks, const TRunProgress& AProgress, std::int64_t ACount)
        : FOptions(AOptions), FHooks(AHooks), FProgress(AProgress)
    {
        Plan(ACount);
    }
    bool On() const { return !FOptions.CheckpointFile.empty(); }
    // Whether one is due, by the clock or by the particles stuck.
    bool Due(std::int64_t ACount) const
    {
        return On() && (TClock::now() >= FNextTime || (FNextCount != 0 && ACount >= FNextCount));
    }
    // The particle limit of the next part of a run that ends at AParticleLimit (0: none).
    std::int64_t PartLimit(std::int64_t AParticleLimit) const
    {
        return FNextCount == 0    ? AParticleLimit
            : AParticleLimit == 0 ? FNextCount
                                  : std::min(FNextCount, AParticleLimit);
    }
    // Writes one through AWrite, the run holding ACount particles having grown ASeconds in all.
    // AFinal, for the one written as the run ends: a failure goes into its Failure rather than
    // to the hooks.
    template <class TWrite>
    void Write(const TWrite& AWrite, std::int64_t ACount, double ASeconds, TGrowSummary* AFinal = nullptr)
    {
        if (!On())
            return;
        FProgress.Seconds = ASeconds;
        std::string Failure;
        try {
            AWrite(FOptions.CheckpointFile, FProgress);
        } catch (const std::bad_alloc&) {
            Failure = EOutOfMemory().what();
        } catch (const Exception& Error) {
            Failure = Error.what();
        }
        Plan(ACount);
        if (Failure.empty()) {
            if (FHooks.Checkpointed)
                FHooks.Checkpointed(ACount);
            return;
        }
        struct stat Status {};
        const std::string Text = "the checkpoint could not be written (" + Failure + "): "
            + (::stat(FOptions.CheckpointFile.c_str(), &Status) == 0 ? FOptions.CheckpointFile + " keeps the one before"
                                                                     : "there is none yet");
        if (AFinal)
            AFinal->Failure += (AFinal->Failure.empty() ? "" : "; ") + Text;
        else if (FHooks.Warn)
            FHooks.Warn(Text);
    }

private:
    void Plan(std::int64_t ACount)
    {
        const double Every = FOptions.Every.value_or(0);
        FNextTime = Every > 0 && Every < 1e9
            ? TClock::now() + std::chrono::ceil<TClock::duration>(std::chrono::duration<double>(Every))
            : TClock::time_point::max();
        FNextCount = On() && FHooks.CheckpointParticles > 0 ? ACount + FHooks.CheckpointParticles : 0;
    }

    const TGrowOptions& FOptions;
    const TGrowHooks& FHooks;
    TRunProgress FProgress;
    TClock::time_point FNextTime;
    std::int64_t FNextCount = 0;
};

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

// When the run ends by the clock: its seconds after ABegan, less the ABefore it grew before, or
// never.
TClock::time_point DeadlineOf(const TGrowOptions& AOptions, TClock::time_point ABegan, double ABefore = 0)
{
    const double Seconds = AOptions.Seconds ? std::max(*AOptions.Seconds - ABefore, 1e-9) : 0;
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

// A limit of the run was reached: which one; or for a full canvas a larger canvas, for a
// checkpoint's count the checkpoint (ACheckpoint), and the run going on (null); or why it could
// not go on.
template <class TCheckpointStep>
const char* OnLimit(TDLAFractal& AFractal, const TGrowOptions& AOptions, std::int64_t AParticleLimit,
    TIndexedPicture& AColoured, TGrowSummary& ASummary, std::uint64_t ARunSeed, const TCheckpointStep& ACheckpoint)
{
    if (AParticleLimit != 0 && AFractal.ParticleCount() >= AParticleLimit)
        return "particles";
    if (AOptions.Radius && AFractal.Radius() >= *AOptions.Radius)
        return "radius";
    AFractal.Stop();
    if (!AFractal.CanvasFull())
        return ACheckpoint();
    const char* StoppedBy = MakeRoom(AFractal, AOptions, AColoured, ASummary);
    return StoppedBy ? StoppedBy : Restart(AFractal, ASummary, ARunSeed);
}

// Where a run starts: the particles and the time it has grown before (in earlier parts,
// when it goes on from a checkpoint), and on the lattice the seed of its first part.
struct TRunStart {
    std::int64_t Count = 0;
    double Seconds = 0;
    std::uint64_t RunSeed = 0;
};

// Runs the workers, from ARunSeed, until a stop condition is met; fills in the summary's counts
// and times. A growing canvas grows each time the run stops for it, and the run goes on; so it
// does after each checkpoint. The caller's thread looks at the limits, the interrupt, the clock,
// the checkpoints and the progress once a tick.
void GrowUntilStopped(TDLAFractal& AFractal, const TGrowOptions& AOptions, const TGrowHooks& AHooks,
    TGrowSummary& ASummary, TIndexedPicture& AColoured, const TRunStart& AStart, TCheckpoints& ACheckpoints)
{
    const std::int64_t ParticleLimit = ParticleLimitOf(AOptions, AStart.Count);
    const double RadiusLimit = AOptions.Radius.value_or(0);
    AFractal.SetGrowthLimits(ACheckpoints.PartLimit(ParticleLimit), RadiusLimit);
    const TClock::time_point Began = TClock::now();
    const TClock::time_point Deadline = DeadlineOf(AOptions, Began, AStart.Seconds);
    const auto Measure = [&] {
        ASummary.Particles = AFractal.ParticleCount();
        ASummary.NewParticles = ASummary.Particles - AStart.Count;
        ASummary.Radius = AFractal.Radius();
        ASummary.Seconds = AStart.Seconds + std::chrono::duration<double>(TClock::now() - Began).count();
    };
    // Between two walkers of every worker: the checkpoint, and the run going on from where it
    // stood, to the next checkpoint's count.
    const auto Checkpoint = [&]() -> const char* {
        if (AFractal.Running())
            AFractal.Stop();
        const TLatticeRunState State = AFractal.RunState();
        Measure();
        ACheckpoints.Write(
            [&](const std::string& AFile, const TRunProgress& AProgress) {
                WriteLatticeCheckpoint(AFile, AOptions, AProgress, AFractal, AColoured, AStart.RunSeed);
            },
            ASummary.Particles, ASummary.Seconds);
        AFractal.SetRunState(State);
        AFractal.SetGrowthLimits(ACheckpoints.PartLimit(ParticleLimit), RadiusLimit);
        return Restart(AFractal, ASummary, AStart.RunSeed);
    };
    TRunGuard Guard(AFractal);
    const char* StoppedBy = StartFirstRun(AFractal, AOptions, AColoured, ASummary, AStart.RunSeed);
    while (!StoppedBy) {
        const TClock::duration Left = Deadline - TClock::now();
        const auto Wait = std::chrono::ceil<std::chrono::milliseconds>(std::clamp<TClock::duration>(Left, {}, Tick));
        if (AFractal.WaitForLimit(Wait))
            StoppedBy = OnLimit(AFractal, AOptions, ParticleLimit, AColoured, ASummary, AStart.RunSeed, Checkpoint);
        else if (AHooks.Interrupted && AHooks.Interrupted())
            StoppedBy = "interrupt";
        else if (TClock::now() >= Deadline)
            StoppedBy = "seconds";
        else if (ACheckpoints.Due(AFractal.ParticleCount())) {
            // A limit or a full canvas may have stopped the run meanwhile: it goes first, and
            // the checkpoint follows at the next look.
            AFractal.Stop();
            StoppedBy = OnLimit(AFractal, AOptions, ParticleLimit, AColoured, ASummary, AStart.RunSeed, Checkpoint);
        } else if (AHooks.Progress) {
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

TGrowResult GrowAggregate(
    const TGrowOptions& AOptions, const TGrowHooks& AHooks, std::unique_ptr<TDLAFractal> AStart, TCheckpoint* AResume)
{
    CheckRunOptions(AOptions);
    TGrowResult Result;
    TGrowSummary& Summary = Result.Summary;
    const bool GivenPicture = AStart != nullptr;
    TRunStart Start;
    if (AResume) {
        Result.Fractal = std::move(AResume->Fractal);
        Result.Coloured = std::move(AResume->Coloured);
        Summary.RngSeed = AResume->Progress.RngSeed;
        Start = {AResume->Progress.StartCount, AResume->Progress.Seconds, AResume->FirstRunSeed};
    } else {
        Result.Fractal = GivenPicture ? std::move(AStart) : StartingPicture(AOptions);
        Summary.RngSeed = AOptions.RngSeed ? *AOptions.RngSeed : FreshRngSeed();
        // The run's own generator: the random seed figures draw from it, then the run's seed. One
        // worker and a fixed seed repeat a run, whatever other threads grow meanwhile.
        TRandom Random(Summary.RngSeed);
        DrawSeeds(*Result.Fractal, AOptions, Result.Coloured, Random);
        Start.RunSeed = Random.Next();
    }
    TDLAFractal& Fractal = *Result.Fractal;
    Fractal.SetMode(AOptions.Mode);
    Fractal.SetCircularCompensator(AOptions.Compensator);
    Fractal.SetThreadCount(AOptions.Threads);
    Fractal.SetStickiness(AOptions.Stickiness);
    Fractal.SetNeighbours(AOptions.Neighbours);
    Fractal.SetWalkMethod(AOptions.Walk);
    Fractal.SetRecordArrivals(NeedsArrivals(AOptions));
    // A run that goes on keeps its canvas as it was: Python's picture, for one, is in no option.
    Fractal.SetGrowingCanvas(AResume ? AResume->GrowingCanvas : GrowsCanvas(AOptions, GivenPicture));
    // Building the walk map and growing the canvas pass over the whole grid: they too listen.
    Fractal.SetStopCheck(AHooks.Interrupted);
    // A growing canvas is black and white and may grow large: one bit a pixel.
    if (Fractal.GrowingCanvas())
        Fractal.Pack();
    if (AResume)
        OnFile(AOptions.ResumeFile, [&] {
            try {
                Fractal.SetRunState(AResume->Run);
            } catch (const ERangeError&) {
                throw Exception("the checkpoint is damaged: its workers do not fit its run");
            }
        });

    // A run that goes on counts its particles as it left them, those that landed on occupied
    // pixels too.
    Summary.Particles = AResume ? Fractal.ParticleCount() : Fractal.CountParticles();
    Summary.Radius = Fractal.ComputeRadius();
    Summary.Seconds = Start.Seconds;
    Summary.StoppedBy = "particles";
    if (!AResume)
        Start.Count = Summary.Particles;
    Summary.NewParticles = Summary.Particles - Start.Count;
    TCheckpoints Checkpoints(AOptions, AHooks, {Summary.RngSeed, Start.Count, Start.Seconds}, Summary.Particles);
    const bool Grows = !AOptions.Particles || Summary.Particles < ParticleLimitOf(AOptions, Start.Count);
    if (Grows && Summary.Particles == 0)
        throw Exception("nothing to grow from: the picture has no occupied pixel");
    if (Grows && AOptions.Radius && *AOptions.Radius > Summary.Radius && !Fractal.GrowingCanvas())
        CheckRadiusReachable(Fractal, AOptions, *AOptions.Radius);
    if (Grows && AOptions.Radius && Summary.Radius >= *AOptions.Radius)
        Summary.StoppedBy = "radius";
    else if (Grows)
        GrowUntilStopped(Fractal, AOptions, AHooks, Summary, Result.Coloured, Start, Checkpoints);

    Fractal.SetStopCheck(nullptr);
    // The last checkpoint, before the colours of the run's end are laid on its picture.
    Checkpoints.Write(
        [&](const std::string& AFile, const TRunProgress& AProgress) {
            WriteLatticeCheckpoint(AFile, AOptions, AProgress, Fractal, Result.Coloured, Start.RunSeed);
        },
        Summary.Particles, Summary.Seconds, &Summary);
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

// The state of a cluster's run written as a checkpoint: its particles, and its workers'
// generators where the last part left them.
template <class TCluster>
auto ClusterWriter(const TGrowOptions& AOptions, const TCluster& ACluster, const std::vector<TRandom>& AGenerators)
{
    return [&AOptions, &ACluster, &AGenerators](const std::string& AFile, const TRunProgress& AProgress) {
        WriteClusterCheckpoint(AFile, AOptions, AProgress, ACluster, AGenerators);
    };
}

// Grows ACluster by the options until a stop condition, the hooks or a lack of memory ends the
// run, and fills ASummary. The run grows in parts, one Grow call each, between which the
// checkpoints are written; each part's workers go on from the generators where the last left them
// (AGenerators for the first, when the run goes on from a checkpoint), so that the parts grow
// what one call would have grown. AStart holds the particles and the time grown before.
template <class TCluster>
void GrowCluster(TCluster& ACluster, const TGrowOptions& AOptions, const TGrowHooks& AHooks, TGrowSummary& ASummary,
    const TRunStart& AStart, std::vector<TRandom> AGenerators)
{
    TCluster& Cluster = ACluster;
    TGrowSummary& Summary = ASummary;
    const std::int64_t Target = ParticleLimitOf(AOptions, AStart.Count);
    TCheckpoints Checkpoints(AOptions, AHooks, {Summary.RngSeed, AStart.Count, AStart.Seconds}, Cluster.Count());
    Summary.StoppedBy = AOptions.Radius && Cluster.Radius() >= *AOptions.Radius ? "radius" : "particles";
    const TClock::time_point Began = TClock::now();
    const auto Measure = [&] {
        Summary.Particles = Cluster.Count();
        Summary.NewParticles = Summary.Particles - AStart.Count;
        Summary.Radius = Cluster.Radius();
        Summary.Seconds = AStart.Seconds + std::chrono::duration<double>(TClock::now() - Began).count();
    };
    Measure();
    bool Grows = (!AOptions.Particles || Cluster.Count() < Target)
        && !(AOptions.Radius && Cluster.Radius() >= *AOptions.Radius);
    while (Grows) {
        TOffLatticeSettings Settings = OffLatticeSettings(AOptions, Summary.RngSeed);
        Settings.Generators = AGenerators;
        const std::int64_t PartLimit = Checkpoints.PartLimit(Target);
        Settings.Particles = PartLimit == 0 ? 0 : std::max<std::int64_t>(PartLimit - Cluster.Count(), 1);
        if (AOptions.Seconds)
            Settings.Seconds = std::max(*AOptions.Seconds - Summary.Seconds, 1e-9);
        // The workers grow on a thread of their own while this one watches the interrupt and
        // shows the progress.
        std::future<TOffLatticeStop> Run;
        try {
            Run = std::async(std::launch::async, [&Cluster, &Settings] { return Cluster.Grow(Settings); });
        } catch (const std::system_error&) {
            // No thread to grow on (its stack could not be had): the run ends as memory that ran out.
        }
        TOffLatticeRunGuard<TCluster> Guard(Cluster, Run);
        bool Interrupted = false;
        bool Paused = false;
        while (Run.valid() && Run.wait_for(Tick) != std::future_status::ready) {
            if (Interrupted || Paused) {
                // A stop asked for before the run began is asked again.
            } else if (AHooks.Interrupted && AHooks.Interrupted())
                Interrupted = true;
            else if (Checkpoints.Due(Cluster.Count()))
                Paused = true;
            else if (AHooks.Progress) {
                Measure();
                AHooks.Progress(Summary);
            }
            if (Interrupted || Paused)
                Cluster.Stop();
        }
        // Memory that runs out ends the run with the particles landed so far, whole: a particle is
        // counted only once every part of the index holds it.
        Grows = false;
        try {
            if (!Run.valid())
                throw EOutOfMemory();
            const TOffLatticeStop Stopped = Run.get();
            Summary.StoppedBy = Interrupted ? "interrupt" : StopName(Stopped);
            // A stop for a checkpoint, by the clock or by its count: the run goes on after it.
            const bool TargetReached = AOptions.Particles && Cluster.Count() >= Target;
            Grows = !Interrupted && !TargetReached
                && (Stopped == TOffLatticeStop::Request ? Paused : Stopped == TOffLatticeStop::Particles);
        } catch (const std::bad_alloc&) {
            Summary.StoppedBy = "memory";
        } catch (const EOutOfMemory&) {
            Summary.StoppedBy = "memory";
        }
        if (std::string_view(Summary.StoppedBy) == "memory")
            Summary.Failure = std::string(EOutOfMemory().what()) + ": the cluster could not grow beyond "
                + std::to_string(Cluster.Count()) + " particles";
        Measure();
        AGenerators = Cluster.Generators();
        if (Grows)
            Checkpoints.Write(ClusterWriter(AOptions, Cluster, AGenerators), Summary.Particles, Summary.Seconds);
    }
    Checkpoints.Write(ClusterWriter(AOptions, Cluster, AGenerators), Summary.Particles, Summary.Seconds, &Summary);
}

// Where an off-lattice run starts: anew, from the seed or the log it opens, or from a checkpoint.
template <class TCluster, class TParticle>
std::unique_ptr<TCluster> StartingCluster(const TGrowOptions& AOptions, TCheckpoint* AResume,
    std::vector<TParticle> TCheckpoint::*AParticles, TRunStart& AStart, TGrowSummary& ASummary,
    const std::function<std::unique_ptr<TCluster>()>& AOpen)
{
    std::unique_ptr<TCluster> Cluster;
    if (AResume) {
        OnFile(AOptions.ResumeFile, [&] {
            try {
                Cluster = std::make_unique<TCluster>(AResume->*AParticles);
            } catch (const ERangeError&) {
                throw Exception("the checkpoint is damaged: its particles make no cluster");
            }
        });
        ASummary.RngSeed = AResume->Progress.RngSeed;
        AStart = {AResume->Progress.StartCount, AResume->Progress.Seconds, 0};
        return Cluster;
    }
    Cluster = AOptions.OpenFile.empty() ? std::make_unique<TCluster>() : AOpen();
    ASummary.RngSeed = AOptions.RngSeed ? *AOptions.RngSeed : FreshRngSeed();
    AStart.Count = Cluster->Count();
    return Cluster;
}

} // namespace

TOffLatticeResult GrowOffLattice(const TGrowOptions& AOptions, const TGrowHooks& AHooks, TCheckpoint* AResume)
{
    CheckRunOptions(AOptions);
    TOffLatticeResult Result;
    TRunStart Start;
    Result.Cluster = StartingCluster<TOffLatticeCluster>(
        AOptions, AResume, &TCheckpoint::Discs, Start, Result.Summary, [&] {
            std::unique_ptr<TOffLatticeCluster> Cluster;
            OnFile(AOptions.OpenFile, [&] {
                RequireLogDimensions(AOptions.OpenFile, 2);
                Cluster = ReadDiscCluster(AOptions.OpenFile);
            });
            return Cluster;
        });
    GrowCluster(*Result.Cluster, AOptions, AHooks, Result.Summary, Start,
        AResume ? std::move(AResume->Generators) : std::vector<TRandom>());
    return Result;
}

TSphereResult GrowSpheres(const TGrowOptions& AOptions, const TGrowHooks& AHooks, TCheckpoint* AResume)
{
    CheckRunOptions(AOptions);
    TSphereResult Result;
    TRunStart Start;
    Result.Cluster = StartingCluster<TSphereCluster>(
        AOptions, AResume, &TCheckpoint::Spheres, Start, Result.Summary, [&] {
            std::unique_ptr<TSphereCluster> Cluster;
            OnFile(AOptions.OpenFile, [&] {
                RequireLogDimensions(AOptions.OpenFile, 3);
                Cluster = ReadSphereCluster(AOptions.OpenFile);
            });
            return Cluster;
        });
    GrowCluster(*Result.Cluster, AOptions, AHooks, Result.Summary, Start,
        AResume ? std::move(AResume->Generators) : std::vector<TRandom>());
    return Result;
}

TGrowSummary GrowForSummary(const TGrowOptions& AOptions, TCheckpoint* AResume)
{
    if (AOptions.Model == TGrowModel::Lattice)
        return GrowAggregate(AOptions, {}, nullptr, AResume).Summary;
    if (AOptions.Dimensions == 2)
        return GrowOffLattice(AOptions, {}, AResume).Summary;
    return GrowSpheres(AOptions, {}, AResume).Summary;
}
