// Bitmap files and the preview copy of a 4096 x 4096 grid, each beside the floor it is held to:
// one plain write or read of the same bytes, one memcpy of the same bytes; the preview tick that
// copies only the tiles that changed; PNG files of the tool, of 4096 x 4096 and 16384 x 16384
// grids, in each of the three forms it writes; the picture of a million discs, written a band of
// rows at a time or drawn whole first, with the memory it added; checkpoints of grown runs (the
// unbounded lattice, discs, spheres) written, read, and taken up as a resume takes them up.
//
// The files go to FROSTMOSS_BENCH_DIR, else /dev/shm, else the temporary folder. On a memory
// file system the disk drops out and the figures compare the code paths alone.
#include "Checkpoint.h"
#include "Colouring.h"
#include "Discs.h"
#include "Grow.h"
#include "frostmoss/BmpCodec.h"
#include "frostmoss/Frostmoss.h"
#include "ImageFiles.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t Side = 4096;
constexpr std::size_t PixelBytes = std::size_t{4} * Side * Side;
constexpr std::size_t FileBytes = 54 + PixelBytes;

std::string BenchFile(const char* AName)
{
    namespace fs = std::filesystem;
    fs::path Folder = fs::temp_directory_path();
    if (const char* Chosen = std::getenv("FROSTMOSS_BENCH_DIR"))
        Folder = Chosen;
    else if (fs::is_directory("/dev/shm"))
        Folder = "/dev/shm";
    return (Folder / (std::string("frostmoss-bench-") + std::to_string(::getpid()) + "-" + AName)).string();
}

// A grown-looking grid: white with a scatter of black and (unless ABlackOnly) coloured pixels.
void MakeGrid(TDLAFractal& AFractal, std::int32_t ASide = Side, bool ABlackOnly = false)
{
    AFractal.SetSize(ASide, ASide);
    AFractal.Clear();
    for (std::int32_t Y = 0; Y < ASide; ++Y)
        for (std::int32_t X = (Y * 7) % 13; X < ASide; X += 13)
            AFractal.SetPixels(X, Y, (X ^ Y) & 1 || ABlackOnly ? 0 : 0x00336699);
}

void Done(benchmark::State& AState, std::size_t ABytes)
{
    AState.SetBytesProcessed(static_cast<std::int64_t>(AState.iterations() * ABytes));
}

void BM_SaveBmp(benchmark::State& AState)
{
    TDLAFractal Fractal;
    MakeGrid(Fractal);
    const std::string FileName = BenchFile("save.bmp");
    for (auto _ : AState)
        Fractal.SaveToFile(FileName);
    std::filesystem::remove(FileName);
    Done(AState, FileBytes);
}

// Items: pixels. Argument 0: the side; argument 1: 0 black and white (1-bit grey), 1 coloured
// by age (8-bit indexed, as grow --colour writes it), 2 any colours (8-bit RGB).
void BM_SavePng(benchmark::State& AState)
{
    const auto Side = static_cast<std::int32_t>(AState.range(0));
    const auto Form = AState.range(1);
    TDLAFractal Fractal;
    MakeGrid(Fractal, Side, Form != 2);
    TIndexedPicture Coloured;
    if (Form == 1) {
        Coloured = TIndexedPicture(Side, Side, TPaletteName::Viridis);
        for (std::int32_t Y = 0; Y < Side; ++Y)
            for (std::int32_t X = 0; X < Side; ++X)
                if (Fractal.Pixels(X, Y) != -1)
                    Coloured.Row(Y)[X] = static_cast<std::uint8_t>(FirstMapIndex + (X + Y) % MapIndexCount);
    }
    const std::string FileName = BenchFile("save.png");
    for (auto _ : AState) {
        if (Form == 1)
            WriteIndexedPngFile(Coloured, FileName);
        else
            SaveImage(Fractal, FileName);
    }
    AState.counters["MB"] = static_cast<double>(std::filesystem::file_size(FileName)) / 1e6;
    std::filesystem::remove(FileName);
    AState.SetItemsProcessed(AState.iterations() * Side * Side);
}

// A field of the process's status in /proc/self/status, in MB.
double StatusMegabytes(const char* AKey)
{
    std::ifstream Status("/proc/self/status");
    std::string Key;
    while (Status >> Key) {
        if (Key == AKey) {
            double KiB = 0;
            Status >> KiB;
            return KiB / 1024;
        }
        Status.ignore(1 << 12, '\n');
    }
    return 0;
}

// Items: discs. A million discs, a square of them 16 diameters apart: 15 989 x 15 989 pixels at one
// pixel a diameter, four bands. Argument 0: 0 black and white (1-bit grey), 1 coloured by age
// (8-bit indexed), 2 greys at two pixels a diameter (31 978 x 31 978 pixels); argument 1: 1 written
// a band at a time, 0 drawn whole first and then written (the old way). Counter peak_MB: the most
// resident memory that the last write added to what the process held (its peak is reset through
// /proc/self/clear_refs, and the allocator hands freed memory back first).
void BM_WriteDiscPicture(benchmark::State& AState)
{
    const auto Form = AState.range(0);
    const bool Banded = AState.range(1) != 0;
    std::vector<TOffLatticeParticle> Discs;
    for (int I = 0; I < 1000000; ++I)
        Discs.push_back({16.0 * (I % 1000), 16.0 * (I / 1000), I - 1});
    const double Scale = Form == 2 ? 2 : 1;
    const TColouring Colouring = Form == 1 ? TColouring::Age : TColouring::None;
    const std::string FileName = BenchFile("discs.png");
    double Peak = 0;
    for (auto _ : AState) {
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        const double Before = StatusMegabytes("VmRSS:");
        if (Banded)
            WriteDiscPicture(Discs, Scale, Colouring, TPaletteName::Viridis, FileName);
        else
            WriteIndexedPngFile(DrawDiscs(Discs, Scale, Colouring, TPaletteName::Viridis), FileName);
        Peak = StatusMegabytes("VmHWM:") - Before;
    }
    AState.counters["peak_MB"] = Peak;
    AState.counters["MB"] = static_cast<double>(std::filesystem::file_size(FileName)) / 1e6;
    std::filesystem::remove(FileName);
    AState.SetItemsProcessed(AState.iterations() * static_cast<std::int64_t>(Discs.size()));
}

void BM_WriteFloor(benchmark::State& AState)
{
    const std::vector<std::uint8_t> Bytes(FileBytes, 0xFF);
    const std::string FileName = BenchFile("floor.bmp");
    for (auto _ : AState) {
        const int Handle = ::open(FileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (Handle < 0 || ::write(Handle, Bytes.data(), Bytes.size()) != static_cast<ssize_t>(Bytes.size()))
            AState.SkipWithError("write failed");
        ::close(Handle);
    }
    std::filesystem::remove(FileName);
    Done(AState, FileBytes);
}

void BM_LoadBmp(benchmark::State& AState)
{
    TDLAFractal Fractal;
    MakeGrid(Fractal);
    const std::string FileName = BenchFile("load.bmp");
    Fractal.SaveToFile(FileName);
    for (auto _ : AState)
        Fractal.LoadFromFile(FileName);
    std::filesystem::remove(FileName);
    Done(AState, FileBytes);
}

void BM_ReadFloor(benchmark::State& AState)
{
    TDLAFractal Fractal;
    MakeGrid(Fractal);
    const std::string FileName = BenchFile("read.bmp");
    Fractal.SaveToFile(FileName);
    std::vector<std::uint8_t> Bytes(FileBytes);
    for (auto _ : AState) {
        const int Handle = ::open(FileName.c_str(), O_RDONLY);
        if (Handle < 0 || ::read(Handle, Bytes.data(), Bytes.size()) != static_cast<ssize_t>(Bytes.size()))
            AState.SkipWithError("read failed");
        ::close(Handle);
        benchmark::DoNotOptimize(Bytes.data());
    }
    std::filesystem::remove(FileName);
    Done(AState, FileBytes);
}

void BM_PreviewCopy(benchmark::State& AState)
{
    TDLAFractal Fractal;
    MakeGrid(Fractal);
    for (auto _ : AState)
        benchmark::DoNotOptimize(Fractal.ToGraphicsBitmap());
    Done(AState, PixelBytes);
}

// What a preview tick copies instead of the whole grid: the tiles that Arg particles, stuck at
// scattered places since the last tick, have marked. Marking is the workers' part and is left
// out of the time; taking the marks and copying the tiles into the picture kept is measured.
void BM_PreviewTiles(benchmark::State& AState)
{
    TDLAFractal Fractal;
    MakeGrid(Fractal);
    Fractal.RecordChanges();
    const std::unique_ptr<TPicture> Kept = Fractal.ToGraphicsBitmap();
    std::vector<std::int32_t> Tiles;
    std::uint64_t Scatter = 0x9E3779B97F4A7C15ull;
    const auto Particles = static_cast<std::int32_t>(AState.range(0));
    for (auto _ : AState) {
        AState.PauseTiming();
        for (std::int32_t I = 0; I < Particles; ++I) {
            Scatter = Scatter * 6364136223846793005ull + 1442695040888963407ull;
            const auto X = static_cast<std::int32_t>((Scatter >> 20) % Side);
            const auto Y = static_cast<std::int32_t>((Scatter >> 40) % Side);
            Fractal.SetPixels(X, Y, 0);
            Fractal.NoteChanged(X, Y);
        }
        AState.ResumeTiming();
        Fractal.TakeChanges(Tiles);
        Fractal.CopyTiles(Tiles, *Kept);
    }
    AState.SetItemsProcessed(static_cast<std::int64_t>(AState.iterations()) * Particles);
}

void BM_Memcpy(benchmark::State& AState)
{
    const std::vector<std::uint8_t> Source(PixelBytes, 0xFF);
    std::vector<std::uint8_t> Target(PixelBytes);
    for (auto _ : AState) {
        std::memcpy(Target.data(), Source.data(), PixelBytes);
        benchmark::DoNotOptimize(Target.data());
    }
    Done(AState, PixelBytes);
}

// Checkpoints of runs grown once (one worker, a fixed seed) as the tool grows them; the growth
// is left out of the time.
struct TCheckpointScenario {
    const char* Name;
    TGrowModel Model;
    std::int32_t Dimensions;
    std::int64_t Particles;
    bool KeepArrivals; // the lattice's places of arrival, as a run with a particle log keeps them
};

constexpr TCheckpointScenario CheckpointScenarios[] = {
    {"lattice_unbounded_1e6", TGrowModel::Lattice, 2, 1000000, false},
    {"lattice_unbounded_1e6_arrivals", TGrowModel::Lattice, 2, 1000000, true},
    {"discs_1e6", TGrowModel::OffLattice, 2, 1000000, false},
    {"spheres_1e6", TGrowModel::OffLattice, 3, 1000000, false},
};

// A grown run and the checkpoint it wrote as it ended.
struct TGrownRun {
    TGrowOptions Options;
    TGrowResult Lattice;
    TOffLatticeResult Discs;
    TSphereResult Spheres;
    std::int64_t Particles = 0;
    ~TGrownRun() { std::filesystem::remove(Options.CheckpointFile); }
};

// The run of AScenario, grown once for all its rows (they are registered one after another).
const TGrownRun& GrownRun(const TCheckpointScenario& AScenario)
{
    static const char* Name = nullptr;
    static std::unique_ptr<TGrownRun> Run;
    if (Name != AScenario.Name) {
        Run.reset();
        Run = std::make_unique<TGrownRun>();
        TGrowOptions& Options = Run->Options;
        Options.Model = AScenario.Model;
        Options.Dimensions = AScenario.Dimensions;
        Options.Particles = AScenario.Particles;
        Options.RngSeed = 2024;
        Options.KeepArrivals = AScenario.KeepArrivals;
        Options.CheckpointFile = BenchFile("run.ckpt");
        if (AScenario.Model == TGrowModel::Lattice) {
            Options.Mode = smUnbounded;
            Options.Seeds = {{TSeedKind::Point, 0}};
            Run->Lattice = GrowAggregate(Options);
            Run->Particles = Run->Lattice.Summary.Particles;
        } else if (AScenario.Dimensions == 2) {
            Run->Discs = GrowOffLattice(Options);
            Run->Particles = Run->Discs.Summary.Particles;
        } else {
            Run->Spheres = GrowSpheres(Options);
            Run->Particles = Run->Spheres.Summary.Particles;
        }
        Name = AScenario.Name;
    }
    return *Run;
}

void CheckpointCounters(benchmark::State& AState, const TGrownRun& ARun, const std::string& AFileName)
{
    const auto Bytes = static_cast<std::int64_t>(std::filesystem::file_size(AFileName));
    AState.counters["MB"] = static_cast<double>(Bytes) / 1e6;
    AState.counters["particles"] = static_cast<double>(ARun.Particles);
    AState.SetBytesProcessed(static_cast<std::int64_t>(AState.iterations()) * Bytes);
}

// Bytes: the checkpoint's. The whole state written through the safe file writer, flushed to disk.
void WriteCheckpoint(benchmark::State& AState, TCheckpointScenario AScenario)
{
    const TGrownRun& Run = GrownRun(AScenario);
    const std::string FileName = BenchFile("write.ckpt");
    const TRunProgress Progress{2024, 1, 60};
    for (auto _ : AState) {
        if (Run.Lattice.Fractal)
            WriteLatticeCheckpoint(FileName, Run.Options, Progress, *Run.Lattice.Fractal, Run.Lattice.Coloured, 1);
        else if (Run.Discs.Cluster)
            WriteClusterCheckpoint(
                FileName, Run.Options, Progress, *Run.Discs.Cluster, Run.Discs.Cluster->Generators());
        else
            WriteClusterCheckpoint(
                FileName, Run.Options, Progress, *Run.Spheres.Cluster, Run.Spheres.Cluster->Generators());
    }
    CheckpointCounters(AState, Run, FileName);
    std::filesystem::remove(FileName);
}

// Bytes: the checkpoint's. Read and checked into the state a resume goes on from.
void ReadCheckpointFile(benchmark::State& AState, TCheckpointScenario AScenario)
{
    const TGrownRun& Run = GrownRun(AScenario);
    for (auto _ : AState)
        benchmark::DoNotOptimize(ReadCheckpoint(Run.Options.CheckpointFile));
    CheckpointCounters(AState, Run, Run.Options.CheckpointFile);
}

// Bytes: the checkpoint's. What `grow --resume` does before its first walker: the file read, the
// options made, and the grid or the cluster with its index made ready to grow on (the lattice's
// walk map is made as the growth starts, and is left out).
void ResumeFromCheckpoint(benchmark::State& AState, TCheckpointScenario AScenario)
{
    const TGrownRun& Run = GrownRun(AScenario);
    TGrowOptions Given;
    Given.ResumeFile = Run.Options.CheckpointFile;
    Given.Particles = 0;
    for (auto _ : AState) {
        const std::unique_ptr<TCheckpoint> Checkpoint = ReadCheckpoint(Given.ResumeFile);
        TGrowOptions Options = ResumedOptions(*Checkpoint, Given);
        Options.CheckpointFile.clear();
        if (GrowForSummary(Options, Checkpoint.get()).Particles != Run.Particles)
            AState.SkipWithError("the resumed run is not the run");
    }
    CheckpointCounters(AState, Run, Run.Options.CheckpointFile);
}

const bool CheckpointsRegistered = [] {
    for (const TCheckpointScenario& Scenario : CheckpointScenarios)
        for (const auto& [Row, Measure] : {std::pair{"write", &WriteCheckpoint}, std::pair{"read", &ReadCheckpointFile},
                 std::pair{"resume", &ResumeFromCheckpoint}})
            benchmark::RegisterBenchmark(
                (std::string("BM_Checkpoint/") + Scenario.Name + "/" + Row).c_str(), Measure, Scenario)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
    return true;
}();

} // namespace

BENCHMARK(BM_SaveBmp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SavePng)
    ->ArgsProduct({{4096, 16384}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(BM_WriteDiscPicture)
    ->ArgsProduct({{0, 1, 2}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(BM_WriteFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadBmp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PreviewCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PreviewTiles)->Arg(0)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
