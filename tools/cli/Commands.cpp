#include "Commands.h"

#include "CommandLine.h"
#include "Checkpoint.h"
#include "Grow.h"
#include "Discs.h"
#include "ImageFiles.h"
#include "Json.h"
#include "Measures.h"
#include "ParticleLog.h"
#include "Spheres.h"
#include "Plot.h"
#include "SafeFile.h"
#include "frostmoss/Arrivals.h"
#include "frostmoss/Frostmoss.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <variant>

namespace {

std::atomic<bool> GInterrupt{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the interrupt flag is set from a signal handler");

// New particles a second.
double RateOf(const TGrowSummary& AGrowth)
{
    return AGrowth.Seconds > 0 ? static_cast<double>(AGrowth.NewParticles) / AGrowth.Seconds : 0;
}

// The progress line on standard error, redrawn in place.
void ShowProgress(const TGrowSummary& ASoFar, std::ostream& AErr)
{
    AErr << "\r" << ASoFar.Particles << " particles, radius " << Fixed(ASoFar.Radius, 1) << ", "
         << Fixed(RateOf(ASoFar), 0) << " particles/s, " << Fixed(ASoFar.Seconds, 1) << " s\033[K" << std::flush;
}

// The summary line of a run, for the file AFileName.
void PrintSummary(const std::string& AFileName, const TGrowSummary& AGrowth, const TConsole& AConsole)
{
    AConsole.Out << AFileName << ": " << AGrowth.Particles << " particles (" << AGrowth.NewParticles << " new) in "
                 << Fixed(AGrowth.Seconds, 2) << " s, " << Fixed(RateOf(AGrowth), 0) << " particles/s, radius "
                 << Fixed(AGrowth.Radius, 2) << ", stopped by " << AGrowth.StoppedBy << ", rng seed " << AGrowth.RngSeed
                 << "\n";
}

// After a run: the progress line gives way to the summary.
void EndProgress(const TConsole& AConsole)
{
    if (AConsole.ShowProgress)
        AConsole.Err << "\r\033[K" << std::flush;
}

// Before a run: the files it will write can be made, and the hooks that watch it from the console
// (which must outlive them).
TGrowHooks ConsoleHooks(const TGrowOptions& AOptions, const TConsole& AConsole)
{
    CheckCreatable(AOptions.OutFile);
    if (!AOptions.ParticlesOut.empty())
        CheckCreatable(AOptions.ParticlesOut);
    if (!AOptions.CheckpointFile.empty())
        CheckCreatable(AOptions.CheckpointFile);
    TGrowHooks Hooks;
    Hooks.Interrupted = InterruptRequested;
    if (AConsole.ShowProgress)
        Hooks.Progress = [&AConsole](const TGrowSummary& ASoFar) { ShowProgress(ASoFar, AConsole.Err); };
    Hooks.Warn = [&AConsole](const std::string& AText) {
        EndProgress(AConsole);
        AConsole.Err << "frostmoss-cli grow: " << AText << std::endl;
    };
    return Hooks;
}

// The summary of an off-lattice run as --json prints it.
template <class TResult>
std::string OffLatticeJson(const TGrowOptions& AOptions, const TResult& AResult)
{
    const TGrowSummary& Growth = AResult.Summary;
    TJsonObject Summary;
    Summary.AddString("file", AOptions.OutFile).AddString("model", ModelName(AOptions.Model));
    if (AOptions.Dimensions != 2)
        Summary.AddInteger("dimensions", AOptions.Dimensions);
    EchoGrowOptions(Summary, AOptions);
    Summary.AddUnsigned("rng_seed", Growth.RngSeed)
        .AddInteger("particles", Growth.Particles)
        .AddInteger("new_particles", Growth.NewParticles)
        .AddNumber("radius", Growth.Radius)
        .AddNumber("seconds", Growth.Seconds)
        .AddNumber("particles_per_second", RateOf(Growth))
        .AddInteger("races", AResult.Cluster->Races())
        .AddString("stopped_by", Growth.StoppedBy);
    return Summary.Text();
}

// Whether an error is memory that could not be had, or a file's error (OnFile) that holds one.
bool IsOutOfMemory(const std::exception& AError)
{
    if (dynamic_cast<const EOutOfMemory*>(&AError) || dynamic_cast<const std::bad_alloc*>(&AError))
        return true;
    if (const auto* Nested = dynamic_cast<const std::nested_exception*>(&AError)) {
        try {
            Nested->rethrow_nested();
        } catch (const std::exception& Inner) {
            return IsOutOfMemory(Inner);
        } catch (...) {
        }
    }
    return false;
}

// The files of a run as they are written, and what memory could not hold: a failure of one
// file leaves the others to be written, so that what grew is kept as far as memory allows.
class TRunFiles {
public:
    explicit TRunFiles(const std::string& AFailure)
    {
        if (!AFailure.empty())
            FFailures.push_back(AFailure);
    }
    // Writes one file. Memory that runs out is noted; any other error ends the command as ever.
    void Write(const std::string& AFileName, const std::function<void()>& AWrite)
    {
        try {
            OnFile(AFileName, AWrite);
            FWritten.push_back(AFileName);
        } catch (const std::exception& E) {
            if (!IsOutOfMemory(E))
                throw;
            const std::string Text = dynamic_cast<const std::bad_alloc*>(&E) ? EOutOfMemory().what() : E.what();
            FFailures.push_back(Text.starts_with(AFileName + ": ") ? Text : AFileName + ": " + Text);
        }
    }
    void Lost(const std::string& AFailure) { FFailures.push_back(AFailure); }
    // After the summary: what could not be had, how many particles grew and where they are; the
    // exit status.
    int Report(std::int64_t ANewParticles, const TConsole& AConsole) const
    {
        if (FFailures.empty())
            return ExitSuccess;
        std::string Text;
        for (const std::string& Failure : FFailures)
            Text += (Text.empty() ? "" : "; ") + Failure;
        Text += "; " + std::to_string(ANewParticles) + " particles grew";
        for (std::size_t I = 0; I < FWritten.size(); ++I)
            Text += (I == 0 ? ", written to " : " and ") + FWritten[I];
        if (FWritten.empty())
            Text += ", and no file could be written";
        AConsole.Err << "frostmoss-cli grow: " << Text << std::endl;
        return ExitFailure;
    }

private:
    std::vector<std::string> FFailures;
    std::vector<std::string> FWritten;
};

// Memory held back while a run grows and given back before its files are written: should the run
// take all there is, the log and the picture still have room for their buffers. It takes address
// space only, no page of memory, as long as nothing is written to it.
class TWritingReserve {
public:
    TWritingReserve() : FBlock(new (std::nothrow) char[ReserveBytes]) {}
    void Release() { FBlock.reset(); }

private:
    static constexpr std::size_t ReserveBytes = std::size_t{8} << 20;
    std::unique_ptr<char[]> FBlock;
};

// What differs between a run of discs and one of spheres: how it grows and how its files are
// written.
void WriteLogOf(const TOffLatticeCluster& ACluster, const std::string& AFileName)
{
    WriteDiscLog(ACluster, AFileName);
}
void WriteLogOf(const TSphereCluster& ACluster, const std::string& AFileName)
{
    WriteSphereLog(ACluster, AFileName);
}
// The discs are drawn straight from the cluster; the spheres' files need a copy of every particle.
void WriteFileOf(const TOffLatticeCluster& ACluster, const TGrowOptions& AOptions, const std::string& AFileName)
{
    WriteDiscFile(ACluster, AOptions, AFileName);
}
void WriteFileOf(const TSphereCluster& ACluster, const TGrowOptions& AOptions, const std::string& AFileName)
{
    std::vector<TSphereParticle> Particles;
    try {
        Particles = ACluster.Particles();
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory("a copy of the " + std::to_string(ACluster.Count()) + " particles to draw");
    }
    WriteSphereFile(Particles, AOptions, AFileName);
}

// A run off the lattice, of discs or spheres, and its files.
template <class TResult>
int RunGrowCluster(TResult (*AGrow)(const TGrowOptions&, const TGrowHooks&, TCheckpoint*), const TGrowOptions& AOptions,
    const TConsole& AConsole, TCheckpoint* AResume)
{
    TWritingReserve Reserve;
    const TResult Result = AGrow(AOptions, ConsoleHooks(AOptions, AConsole), AResume);
    Reserve.Release();
    EndProgress(AConsole);
    const auto& Cluster = *Result.Cluster;
    TRunFiles Files(Result.Summary.Failure);
    // The log first: it takes no more memory than a block to write, straight from the cluster,
    // while the files of spheres need a copy of every particle.
    if (!AOptions.ParticlesOut.empty())
        Files.Write(AOptions.ParticlesOut, [&] { WriteLogOf(Cluster, AOptions.ParticlesOut); });
    if (LogFormatOf(AOptions.OutFile))
        Files.Write(AOptions.OutFile, [&] { WriteLogOf(Cluster, AOptions.OutFile); });
    else
        Files.Write(AOptions.OutFile, [&] { WriteFileOf(Cluster, AOptions, AOptions.OutFile); });
    if (AOptions.Json)
        AConsole.Out << OffLatticeJson(AOptions, Result) << "\n";
    else
        PrintSummary(AOptions.OutFile, Result.Summary, AConsole);
    return Files.Report(Result.Summary.NewParticles, AConsole);
}

int RunGrowOffLattice(const TGrowOptions& AOptions, const TConsole& AConsole, TCheckpoint* AResume)
{
    if (AOptions.Dimensions == 3)
        return RunGrowCluster(&GrowSpheres, AOptions, AConsole, AResume);
    return RunGrowCluster(&GrowOffLattice, AOptions, AConsole, AResume);
}

int RunGrowFrom(const TGrowOptions& AOptions, const TConsole& AConsole, TCheckpoint* AResume)
{
    if (AOptions.Model == TGrowModel::OffLattice)
        return RunGrowOffLattice(AOptions, AConsole, AResume);
    TWritingReserve Reserve;
    const TGrowResult Result = GrowAggregate(AOptions, ConsoleHooks(AOptions, AConsole), nullptr, AResume);
    Reserve.Release();
    EndProgress(AConsole);
    const TGrowSummary& Growth = Result.Summary;
    TDLAFractal& Fractal = *Result.Fractal;
    const std::int64_t Occupied = Fractal.CountParticles();

    TRunFiles Files(Growth.Failure);
    if (AOptions.Colour == TColouring::None)
        Files.Write(AOptions.OutFile, [&] { SaveImage(Fractal, AOptions.OutFile); });
    else
        Files.Write(AOptions.OutFile, [&] { SaveColouredImage(Result.Coloured, Fractal, AOptions.OutFile); });
    // A log whose places could not all be kept is not written (the failure says so).
    if (!AOptions.ParticlesOut.empty() && Fractal.Arrivals()->Complete())
        Files.Write(AOptions.ParticlesOut, [&] { WriteParticleLog(*Fractal.Arrivals(), AOptions.ParticlesOut); });

    if (AOptions.Json) {
        TJsonObject Summary;
        Summary.AddString("file", AOptions.OutFile)
            .AddInteger("width", Fractal.Width())
            .AddInteger("height", Fractal.Height());
        EchoGrowOptions(Summary, AOptions);
        Summary.AddUnsigned("rng_seed", Growth.RngSeed)
            .AddInteger("particles", Growth.Particles)
            .AddInteger("new_particles", Growth.NewParticles)
            .AddInteger("occupied_pixels", Occupied)
            .AddNumber("radius", Growth.Radius)
            .AddNumber("seconds", Growth.Seconds)
            .AddNumber("particles_per_second", RateOf(Growth))
            .AddString("stopped_by", Growth.StoppedBy);
        AConsole.Out << Summary.Text() << "\n";
    } else {
        PrintSummary(AOptions.OutFile, Growth, AConsole);
    }
    return Files.Report(Growth.NewParticles, AConsole);
}

// A run anew, or one that goes on from its checkpoint with the options kept there.
int RunGrow(const TGrowOptions& AOptions, const TConsole& AConsole)
{
    if (AOptions.ResumeFile.empty())
        return RunGrowFrom(AOptions, AConsole, nullptr);
    const std::unique_ptr<TCheckpoint> Checkpoint = ReadCheckpoint(AOptions.ResumeFile);
    const TGrowOptions Options = ResumedOptions(*Checkpoint, AOptions);
    if (Options.OutFile.empty())
        throw EUsageError("grow",
            AOptions.ResumeFile + " holds a run that Python grows, which has no files to write: go on with it there");
    return RunGrowFrom(Options, AConsole, Checkpoint.get());
}

// The particle log of the picture AFractal: every particle on it.
std::vector<TPoint> ReadLogOf(const TDLAFractal& AFractal, const std::string& AFileName)
{
    std::vector<TPoint> Particles = ReadParticleLog(AFileName);
    for (std::size_t I = 0; I < Particles.size(); ++I)
        if (!AFractal.IsValidPoint(Particles[I]))
            throw Exception(AFileName + ": particle " + std::to_string(I) + " at (" + std::to_string(Particles[I].X)
                + ", " + std::to_string(Particles[I].Y) + ") lies outside the picture ("
                + std::to_string(AFractal.Width()) + " x " + std::to_string(AFractal.Height()) + ")");
    return Particles;
}

// stats of a log of discs or spheres: the measures from the centres alone, in diameters, and for
// spheres their dimension and radius of gyration.
template <class TStatisticsOf>
int ReportLogStatistics(const TStatsOptions& AOptions, const TConsole& AConsole, const TStatisticsOf& AStatistics)
{
    constexpr bool Spheres = std::is_same_v<TStatisticsOf, TSphereStatistics>;
    if (!AOptions.PlotFile.empty()) {
        const std::vector<TPlotPanel> Panels = LogPanels(AStatistics.MassRadius, AStatistics.Growth);
        OnFile(AOptions.PlotFile, [&] { WritePlot(Panels, AOptions.PlotFile); });
    }
    if (AOptions.Json) {
        AConsole.Out << StatisticsJson(AStatistics) << "\n";
        return ExitSuccess;
    }
    AConsole.Out << "Number of particles: " << AStatistics.Particles << "\n";
    if constexpr (Spheres)
        AConsole.Out << "Dimensions: 3\n";
    AConsole.Out << "Radius: " << Fixed(AStatistics.Radius, 2) << "\n";
    if constexpr (Spheres)
        AConsole.Out << "Radius of gyration: " << Fixed(AStatistics.RadiusOfGyration, 2) << "\n";
    AConsole.Out << "Dimension by mass-radius: " << FitText(AStatistics.MassRadius, "radius") << "\n"
                 << "Dimension by growth: " << FitText(AStatistics.Growth, "particles") << "\n";
    return ExitSuccess;
}

// stats of an off-lattice particle log, of discs or of spheres.
int RunStatsOfLog(const TStatsOptions& AOptions, const TConsole& AConsole)
{
    if (!AOptions.ParticlesFile.empty())
        throw EUsageError("stats", "--particles applies to a picture; an off-lattice log is its own history");
    int Dimensions = 0;
    OnFile(AOptions.File, [&] { Dimensions = LogDimensions(AOptions.File); });
    if (Dimensions == 3) {
        std::unique_ptr<TSphereCluster> Cluster;
        OnFile(AOptions.File, [&] { Cluster = ReadSphereCluster(AOptions.File); });
        return ReportLogStatistics(AOptions, AConsole, ComputeStatistics(*Cluster, Cluster->Particles()));
    }
    std::unique_ptr<TOffLatticeCluster> Cluster;
    OnFile(AOptions.File, [&] { Cluster = ReadDiscCluster(AOptions.File); });
    return ReportLogStatistics(AOptions, AConsole, ComputeStatistics(*Cluster, Cluster->Particles()));
}

int RunStats(const TStatsOptions& AOptions, const TConsole& AConsole)
{
    if (LogFormatOf(AOptions.File))
        return RunStatsOfLog(AOptions, AConsole);
    TDLAFractal Fractal;
    OnFile(AOptions.File, [&] { LoadImage(Fractal, AOptions.File, TPixelStorage::PackTwoTone); });
    const TStatistics Statistics = ComputeStatistics(Fractal);
    std::optional<TDimensionFit> Growth;
    if (!AOptions.ParticlesFile.empty())
        Growth = GrowthDimension(ReadLogOf(Fractal, AOptions.ParticlesFile));
    if (!AOptions.PlotFile.empty()) {
        const std::vector<TPlotPanel> Panels = StatisticsPanels(Statistics, Growth ? &*Growth : nullptr);
        OnFile(AOptions.PlotFile, [&] { WritePlot(Panels, AOptions.PlotFile); });
    }
    if (AOptions.Json) {
        AConsole.Out << StatisticsJson(Statistics, Growth ? &*Growth : nullptr) << "\n";
    } else {
        AConsole.Out << "Width: " << Statistics.Width << "\n"
                     << "Height: " << Statistics.Height << "\n"
                     << "Radius: " << Fixed(Statistics.Radius, 2) << "\n"
                     << "Number of particles: " << Statistics.Particles << "\n"
                     << "Radius of gyration: " << Fixed(Statistics.RadiusOfGyration, 2) << "\n"
                     << "Dimension by mass-radius: " << FitText(Statistics.MassRadius, "radius") << "\n"
                     << "Dimension by box counting: " << FitText(Statistics.BoxCounting, "box size") << "\n";
        if (Growth)
            AConsole.Out << "Dimension by growth: " << FitText(*Growth, "particles") << "\n";
    }
    return ExitSuccess;
}

int RunConvert(const TConvertOptions& AOptions, const TConsole&)
{
    TDLAFractal Fractal;
    OnFile(AOptions.InFile, [&] { LoadImage(Fractal, AOptions.InFile, TPixelStorage::PackTwoTone); });
    OnFile(AOptions.OutFile, [&] { SaveImage(Fractal, AOptions.OutFile); });
    return ExitSuccess;
}

int Inform(const TInformation& AInformation, const TConsole& AConsole)
{
    AConsole.Out << AInformation.Text;
    return ExitSuccess;
}

} // namespace

int RunCli(const std::vector<std::string>& AArgs, const TConsole& AConsole)
{
    const bool KnownCommand = !AArgs.empty() && (AArgs[0] == "grow" || AArgs[0] == "stats" || AArgs[0] == "convert");
    const std::string Program = KnownCommand ? "frostmoss-cli " + AArgs[0] : "frostmoss-cli";
    try {
        const TCommand Command = ParseCommandLine(AArgs);
        return std::visit(
            [&](const auto& AOptions) {
                using T = std::decay_t<decltype(AOptions)>;
                if constexpr (std::is_same_v<T, TInformation>)
                    return Inform(AOptions, AConsole);
                else if constexpr (std::is_same_v<T, TGrowOptions>)
                    return RunGrow(AOptions, AConsole);
                else if constexpr (std::is_same_v<T, TStatsOptions>)
                    return RunStats(AOptions, AConsole);
                else
                    return RunConvert(AOptions, AConsole);
            },
            Command);
    } catch (const EUsageError& E) {
        const std::string Help = E.Command().empty() ? "frostmoss-cli --help"
                                                     : "frostmoss-cli " + E.Command() + " --help";
        AConsole.Err << Program << ": " << E.what() << " (try '" << Help << "')" << std::endl;
        return ExitUsage;
    } catch (const std::bad_alloc&) {
        AConsole.Err << Program << ": " << EOutOfMemory().what() << std::endl;
        return ExitFailure;
    } catch (const std::exception& E) {
        AConsole.Err << Program << ": " << E.what() << std::endl;
        return ExitFailure;
    }
}

void RequestInterrupt()
{
    GInterrupt.store(true, std::memory_order_relaxed);
}

bool InterruptRequested()
{
    return GInterrupt.load(std::memory_order_relaxed);
}

void ClearInterrupt()
{
    GInterrupt.store(false, std::memory_order_relaxed);
}
