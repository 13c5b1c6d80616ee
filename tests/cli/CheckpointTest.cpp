// Checkpoints: a run stopped at any point and resumed, any number of times, writes the files of
// the run that never stopped, byte for byte (one worker), in every model and mode; checkpoints
// written as a run goes change nothing in it; a checkpoint that is damaged, cut short or foreign
// is refused before anything runs or is written; a write that fails keeps the last checkpoint;
// and a run killed outright goes on from its last checkpoint.
#include "Checkpoint.h"
#include "CliTestSupport.h"
#include "CommandLine.h"
#include "Discs.h"
#include "Grow.h"
#include "ImageFiles.h"
#include "ParticleLog.h"
#include "Spheres.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using TArgs = std::vector<std::string>;

// A run of the tool's, each of its files named with APrefix, stopping after AParticles.
struct TRunCase {
    const char* Name;
    TArgs Options; // without --out, --particles-out and the stop
    const char* Picture;
    const char* Log;
};

const TRunCase RunCases[] = {
    {"Unbounded", {"--mode", "unbounded", "--size", "32x32"}, "png", "csv"},
    {"UnboundedColouredByAge", {"--mode", "unbounded", "--size", "48x24", "--colour", "age"}, "png", "npy"},
    {"CircularTrue", {"--size", "160x160"}, "bmp", "npy"},
    {"CircularFastFourNeighbours", {"--size", "128x128", "--mode", "circular-fast", "--neighbours", "4"}, "bmp", "csv"},
    {"UniformSticky", {"--size", "96x96", "--mode", "uniform", "--stickiness", "0.3"}, "png", "csv"},
    {"BoundaryByDistance", {"--size", "96x96", "--seed", "boundary", "--mode", "boundary", "--colour", "distance"},
        "png", "npy"},
    {"StepsRandomSeeds", {"--size", "96x96", "--walk", "steps", "--seed", "random:5"}, "png", "csv"},
    {"Discs", {"--model", "off-lattice", "--stickiness", "0.5"}, "png", "npy"},
    {"DiscsAsSvg", {"--model", "off-lattice"}, "svg", "csv"},
    {"Spheres", {"--model", "off-lattice", "--dimensions", "3"}, "ply", "npy"},
};

TArgs RunArgs(const TRunCase& ACase, const TScratchFolder& AFolder, const std::string& APrefix)
{
    TArgs Args = {"grow", "--rng-seed", "17"};
    Args.insert(Args.end(), ACase.Options.begin(), ACase.Options.end());
    Args.insert(Args.end(),
        {"--out", AFolder / (APrefix + "." + ACase.Picture), "--particles-out", AFolder / (APrefix + "." + ACase.Log)});
    return Args;
}

TArgs With(TArgs AArgs, const TArgs& AMore)
{
    AArgs.insert(AArgs.end(), AMore.begin(), AMore.end());
    return AArgs;
}

void ExpectSameFiles(const TRunCase& ACase, const TScratchFolder& AFolder, const std::string& APrefix)
{
    for (const char* Extension : {ACase.Picture, ACase.Log}) {
        SCOPED_TRACE(Extension);
        const std::vector<std::uint8_t> Whole = ReadBytes(AFolder / (std::string("whole.") + Extension));
        ASSERT_FALSE(Whole.empty());
        EXPECT_TRUE(ReadBytes(AFolder / (APrefix + "." + Extension)) == Whole);
    }
}

class ResumedRun : public testing::TestWithParam<TRunCase> {};

// Stopped by its particles three times, and once before anything grew, then resumed: new stops
// count from where the run stands, and a resume without stops goes on to the run's own.
TEST_P(ResumedRun, WritesTheFilesOfTheRunThatNeverStopped)
{
    const TRunCase& Case = GetParam();
    TScratchFolder Folder;
    const std::string Checkpoint = Folder / "run.ckpt";
    ASSERT_EQ(RunTool(With(RunArgs(Case, Folder, "whole"), {"--particles", "1200"})).Status, 0);
    const TRunResult First = RunTool(
        With(RunArgs(Case, Folder, "parts"), {"--particles", "300", "--checkpoint", Checkpoint}));
    ASSERT_EQ(First.Status, 0) << First.Err;
    const TRunResult Nothing = RunTool({"grow", "--resume", Checkpoint, "--particles", "0", "--json"});
    ASSERT_EQ(Nothing.Status, 0) << Nothing.Err;
    EXPECT_EQ(JsonMember(Nothing.Out, "new_particles"), "300");
    for (const char* More : {"1", "450"})
        ASSERT_EQ(RunTool({"grow", "--resume", Checkpoint, "--particles", More}).Status, 0);
    // The run's own stop was 300: a resume without stops ends at once.
    ASSERT_EQ(RunTool({"grow", "--resume", Checkpoint}).Status, 0);
    const TRunResult Last = RunTool({"grow", "--resume", Checkpoint, "--particles", "449", "--json"});
    ASSERT_EQ(Last.Status, 0) << Last.Err;
    EXPECT_EQ(JsonMember(Last.Out, "new_particles"), "1200");
    EXPECT_EQ(JsonMember(Last.Out, "rng_seed"), "17");
    ExpectSameFiles(Case, Folder, "parts");
}

INSTANTIATE_TEST_SUITE_P(
    Checkpoint, ResumedRun, testing::ValuesIn(RunCases), [](const auto& AInfo) { return AInfo.param.Name; });

// Checkpoints taken every 170 particles leave the run as it was, and the run resumed from each of
// them writes the same files again.
TEST(Checkpoint, EveryCheckpointOfARunResumesToTheSameFiles)
{
    for (const TRunCase& Case : {RunCases[0], RunCases[1], RunCases[7], RunCases[9]}) {
        SCOPED_TRACE(Case.Name);
        TScratchFolder Folder;
        ASSERT_EQ(RunTool(With(RunArgs(Case, Folder, "whole"), {"--particles", "1000"})).Status, 0);
        const TRunResult Run = RunTool(With(RunArgs(Case, Folder, "parts"), {"--particles", "1000"}));
        ASSERT_EQ(Run.Status, 0);
        // The same run through the library, with the hook that writes a checkpoint every 170
        // particles and keeps a copy of each.
        TGrowOptions Options = std::get<TGrowOptions>(ParseCommandLine(
            With(RunArgs(Case, Folder, "hooked"), {"--particles", "1000", "--checkpoint", Folder / "run.ckpt"})));
        std::vector<std::string> Copies;
        TGrowHooks Hooks;
        Hooks.CheckpointParticles = 170;
        Hooks.Checkpointed = [&](std::int64_t ACount) {
            Copies.push_back(Folder / ("at-" + std::to_string(ACount) + ".ckpt"));
            std::filesystem::copy_file(Folder / "run.ckpt", Copies.back());
        };
        if (Options.Model == TGrowModel::Lattice) {
            const TGrowResult Result = GrowAggregate(Options, Hooks);
            WriteParticleLog(*Result.Fractal->Arrivals(), Options.ParticlesOut);
        } else if (Options.Dimensions == 2)
            WriteDiscLog(*GrowOffLattice(Options, Hooks).Cluster, Options.ParticlesOut);
        else
            WriteSphereFile(GrowSpheres(Options, Hooks).Cluster->Particles(), Options, Options.ParticlesOut);
        // Five on the way, every 170 particles, and one as the run ends.
        ASSERT_EQ(Copies.size(), 6u);
        EXPECT_TRUE(ReadBytes(Options.ParticlesOut) == ReadBytes(Folder / ("whole." + std::string(Case.Log))));
        for (const std::string& Copy : Copies) {
            SCOPED_TRACE(Copy);
            ASSERT_EQ(RunTool({"grow", "--resume", Copy}).Status, 0);
            ExpectSameFiles(Case, Folder, "hooked");
        }
    }
}

// A checkpoint whose file was written and then spoiled: what the tool says of it.
struct TSpoiled {
    const char* Name;
    std::function<void(std::vector<std::uint8_t>&)> Spoil;
    const char* Says;
};

// A damaged, cut short or foreign checkpoint is refused naming the file; nothing runs, and no
// file is written or overwritten.
TEST(Checkpoint, RefusesDamagedShortAndForeignFiles)
{
    TScratchFolder Folder;
    const TRunCase& Case = RunCases[1];
    const std::string Checkpoint = Folder / "run.ckpt";
    ASSERT_EQ(
        RunTool(With(RunArgs(Case, Folder, "run"), {"--particles", "200", "--checkpoint", Checkpoint})).Status, 0);
    const std::vector<std::uint8_t> Good = ReadBytes(Checkpoint);
    const std::vector<std::uint8_t> Picture = ReadBytes(Folder / "run.png");
    ASSERT_GT(Good.size(), 2000u);
    const auto Flip = [](std::size_t AAt) {
        return [AAt](std::vector<std::uint8_t>& ABytes) { ABytes[AAt < ABytes.size() ? AAt : ABytes.size() - 1] ^= 4; };
    };
    // The payload's length in the header, changed by ABy.
    const auto Lengthen = [](std::int64_t ABy) {
        return [ABy](std::vector<std::uint8_t>& ABytes) {
            std::uint64_t Length = 0;
            std::memcpy(&Length, ABytes.data() + 16, 8);
            Length += static_cast<std::uint64_t>(ABy);
            std::memcpy(ABytes.data() + 16, &Length, 8);
        };
    };
    const auto Cut = [](std::size_t AKeep) {
        return [AKeep](std::vector<std::uint8_t>& ABytes) { ABytes.resize(std::min(AKeep, ABytes.size() - 1)); };
    };
    // A field of the payload set to AValue, and the header's checksum made right again: damage
    // that only the reader's own checks can tell.
    const auto Resealed = [](std::size_t AAt, auto AValue) {
        return [AAt, AValue](std::vector<std::uint8_t>& ABytes) {
            std::memcpy(ABytes.data() + AAt, &AValue, sizeof AValue);
            const auto Crc = static_cast<std::uint32_t>(crc32_z(0, ABytes.data() + 32, ABytes.size() - 32));
            std::memcpy(ABytes.data() + 24, &Crc, 4);
        };
    };
    // Where the fields are: the options end with the flags of --ply-edges and --json, the
    // checkpoint's name and --every (none); the run's seed, start count and seconds follow. The
    // state ends with the grid's bits, the places of arrival and the colours, each behind a count.
    const std::unique_ptr<TCheckpoint> State = ReadCheckpoint(Checkpoint);
    ASSERT_TRUE(State->Fractal->Packed() && State->Fractal->Arrivals() && State->Coloured.Width() > 0);
    const std::size_t NameAt = static_cast<std::size_t>(
        std::search(Good.begin(), Good.end(), Checkpoint.begin(), Checkpoint.end()) - Good.begin());
    const std::size_t PlyEdgesAt = NameAt - 10;
    const std::size_t JsonAt = NameAt - 9;
    const std::size_t StartCountAt = NameAt + Checkpoint.size() + 1 + 8;
    const std::size_t SecondsAt = StartCountAt + 8;
    const std::size_t ColouredAt = Good.size() - State->Coloured.Width() * State->Coloured.Height() - 9;
    const std::size_t LastArrivalAt = ColouredAt - 8;
    std::size_t GridWords = 0;
    State->Fractal->ForEachPackedWord([&](std::int32_t, std::int32_t, std::uint64_t) { ++GridWords; }, [] {});
    const std::size_t FirstWordAt = ColouredAt - 9 - 8 * State->Fractal->Arrivals()->Count() - 16 * GridWords;
    const TSpoiled Cases[] = {
        {"Magic", Flip(0), "not a checkpoint of frostmoss-cli grow"},
        {"Version", Flip(8), "a checkpoint of format version 6, which this frostmoss-cli does not read"},
        {"Model", Flip(12), "a checkpoint of a model that this frostmoss-cli does not know (5)"},
        {"LongerPayload", Lengthen(1), "Stream read error: the file ends after"},
        {"ShorterPayload", Lengthen(-1), "the checkpoint is damaged: bytes follow its end"},
        {"Checksum", Flip(24), "the checkpoint is damaged: its checksum does not match its contents"},
        {"Options", Flip(40), "the checkpoint is damaged: its checksum does not match its contents"},
        {"Grid", Flip(1500), "the checkpoint is damaged: its checksum does not match its contents"},
        {"LastByte", Flip(SIZE_MAX), "the checkpoint is damaged: its checksum does not match its contents"},
        {"CutInHeader", Cut(20), "Stream read error: the file ends after 20 bytes"},
        {"CutInPayload", Cut(1000), "Stream read error: the file ends after 1 000 of "},
        {"CutByOne", Cut(SIZE_MAX), "Stream read error: the file ends after"},
        {"TrailingByte", [](std::vector<std::uint8_t>& ABytes) { ABytes.push_back(0); },
            "the checkpoint is damaged: bytes follow its end"},
        {"Empty", Cut(0), "not a checkpoint of frostmoss-cli grow"},
        {"APicture", [&](std::vector<std::uint8_t>& ABytes) { ABytes = Picture; },
            "not a checkpoint of frostmoss-cli grow"},
        {"FlagNeitherOnNorOff", Resealed(JsonAt, std::uint8_t{2}),
            "the checkpoint is damaged: a flag that is neither on nor off"},
        {"OptionOfAnotherModel", Resealed(PlyEdgesAt, std::uint8_t{1}),
            "the checkpoint is damaged: its options break a rule of grow: --ply-edges applies only with --model "
            "off-lattice"},
        {"StartBeyondItsParticles", Resealed(StartCountAt, State->Fractal->ParticleCount() + 1),
            "the checkpoint is damaged: its run's progress is not its state's"},
        {"SecondsNotANumber", Resealed(SecondsAt, std::nan("")),
            "the checkpoint is damaged: its run's progress is not its state's"},
        {"GridWordOffItsGrid", Resealed(FirstWordAt, (State->Fractal->Width() + 63) & ~63),
            "the checkpoint is damaged: its grid's bits do not fit its size"},
        {"GridWordsBeyondItsData", Resealed(FirstWordAt - 8, std::uint64_t{1} << 40),
            "the checkpoint is damaged: a count of 1099511627776 that its data cannot hold"},
        // Width and height side by side, 2^23 each: a grid no run grows, refused before its pages are made.
        {"GridBeyondAnyRun", Resealed(FirstWordAt - 8 - 1 - 8, std::uint64_t{1} << 23 | std::uint64_t{1} << 55),
            "the checkpoint is damaged: a grid of 8388608 x 8388608 pixels"},
        {"ArrivalOutsideItsGrid", Resealed(LastArrivalAt, State->Fractal->Width()),
            "the checkpoint is damaged: a particle arrived outside its grid"},
        {"NoColoursForItsColouring", Resealed(ColouredAt, std::uint8_t{0}),
            "the checkpoint is damaged: its colours are not its options'"},
    };
    for (const TSpoiled& Spoiled : Cases) {
        SCOPED_TRACE(Spoiled.Name);
        std::vector<std::uint8_t> Bytes = Good;
        Spoiled.Spoil(Bytes);
        WriteBytes(Checkpoint, Bytes);
        const TRunResult Run = RunTool({"grow", "--resume", Checkpoint, "--particles", "100"});
        EXPECT_EQ(Run.Status, 1);
        EXPECT_NE(Run.Err.find("frostmoss-cli grow: " + Checkpoint + ": " + Spoiled.Says), std::string::npos)
            << Run.Err;
        EXPECT_TRUE(ReadBytes(Checkpoint) == Bytes);
        EXPECT_TRUE(ReadBytes(Folder / "run.png") == Picture);
        EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"run.ckpt", "run.npy", "run.png"}));
    }
    const TRunResult Missing = RunTool({"grow", "--resume", Folder / "none.ckpt"});
    EXPECT_EQ(Missing.Status, 1);
    EXPECT_NE(Missing.Err.find("Cannot open file \"" + Folder / "none.ckpt" + "\""), std::string::npos);
}

TEST(Checkpoint, OptionsThatDoNotGoTogether)
{
    TScratchFolder Folder;
    const std::string Out = Folder / "a.png";
    const struct {
        TArgs Args;
        const char* Says;
    } Cases[] = {
        {{"grow", "--out", Out, "--particles", "5", "--every", "10m"}, "--every applies only with --checkpoint FILE"},
        {{"grow", "--out", Out, "--particles", "5", "--checkpoint", "c", "--every", "10 m"},
            "invalid duration '10 m' for --every (expected a time above 0 in seconds, minutes or hours, such as 30s, "
            "10m or 1h)"},
        {{"grow", "--out", Out, "--particles", "5", "--checkpoint", "c", "--every", "0s"}, "invalid duration '0s'"},
        {{"grow", "--resume", "c", "--mode", "uniform"}, "--mode cannot be given with --resume"},
        {{"grow", "--resume", "c", "--out", Out}, "--out cannot be given with --resume"},
        {{"grow", "--resume", "c", "--threads", "2"}, "--threads cannot be given with --resume"},
    };
    for (const auto& Case : Cases) {
        const TRunResult Run = RunTool(Case.Args);
        EXPECT_EQ(Run.Status, 2);
        EXPECT_NE(Run.Err.find(Case.Says), std::string::npos) << Run.Err;
    }
    EXPECT_TRUE(Folder.Names().empty());
    // Durations in seconds, minutes and hours, bare numbers in seconds.
    for (const auto& [Text, Seconds] : {std::pair{"30s", 30.0}, {"1.5m", 90.0}, {"2h", 7200.0}, {"0.25", 0.25}}) {
        TGrowOptions Options;
        SetGrowOption(Options, "--every", Text);
        EXPECT_EQ(Options.Every, Seconds) << Text;
    }
}

// Every option a run was given comes back from its checkpoint.
TEST(Checkpoint, KeepsEveryOption)
{
    TScratchFolder Folder;
    TGrowOptions Options;
    Options.Width = 40;
    Options.Height = 30;
    Options.OpenFile = "start.png";
    Options.Seeds = {{TSeedKind::Circle, 9}, {TSeedKind::RandomPoints, 3}, {TSeedKind::LineInMiddle, 0}};
    Options.Mode = smBoundary;
    Options.Compensator = true;
    Options.Threads = 3;
    Options.Walk = wmSteps;
    Options.Stickiness = 0.25;
    Options.Neighbours = 4;
    Options.Particles = 77;
    Options.Radius = 12.5;
    Options.Seconds = 99;
    Options.RngSeed = UINT64_MAX;
    Options.LawCache = "";
    Options.OutFile = "out.bmp";
    Options.Colour = TColouring::Distance;
    Options.Palette = TPaletteName::Grey;
    Options.ParticlesOut = "log.csv";
    Options.KeepArrivals = true;
    Options.Rebound = 0.5;
    Options.ContactTolerance = 1e-4;
    Options.Scale = 3;
    Options.Svg = TSvgStyle::Discs;
    Options.Stroke = 2;
    Options.Dimensions = 3;
    Options.ViewAzimuth = 10;
    Options.ViewElevation = -5;
    Options.PlyEdges = true;
    Options.Json = true;
    Options.CheckpointFile = Folder / "run.ckpt";
    Options.Every = 600;
    TDLAFractal Grid;
    Grid.SetSize(40, 30);
    Grid.Clear();
    Grid.DrawPointInCentre();
    Grid.CountParticles(); // the run started from it
    // A run coloured by distance keeps its colours.
    const TIndexedPicture Coloured(40, 30, TPaletteName::Grey);
    WriteLatticeCheckpoint(Options.CheckpointFile, Options, {5, 1, 2.5}, Grid, Coloured, 9);
    const std::unique_ptr<TCheckpoint> Back = ReadCheckpoint(Options.CheckpointFile);
    EXPECT_TRUE(Back->Options == Options);
    EXPECT_EQ(Back->Progress.RngSeed, 5u);
    EXPECT_EQ(Back->Progress.StartCount, 1);
    EXPECT_EQ(Back->Progress.Seconds, 2.5);
    EXPECT_EQ(Back->FirstRunSeed, 9u);
    EXPECT_EQ(Back->Fractal->CountParticles(), 1);
}

// Starts the tool with AArgs, its output into AOutput.
pid_t StartTool(TArgs AArgs, const std::string& AOutput)
{
    AArgs.insert(AArgs.begin(), FROSTMOSS_CLI_PATH);
    std::vector<char*> Argv;
    for (std::string& Arg : AArgs)
        Argv.push_back(Arg.data());
    Argv.push_back(nullptr);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, AOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&Actions, STDERR_FILENO, AOutput.c_str(), O_WRONLY | O_APPEND, 0644);
    pid_t Child = 0;
    EXPECT_EQ(posix_spawn(&Child, Argv[0], &Actions, nullptr, Argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&Actions);
    return Child;
}

// The time the file was last replaced, or 0 while there is none.
std::int64_t ChangedAt(const std::string& AFileName)
{
    struct stat Status {};
    return ::stat(AFileName.c_str(), &Status) == 0
        ? std::int64_t{Status.st_mtim.tv_sec} * 1000000000 + Status.st_mtim.tv_nsec + Status.st_ino
        : 0;
}

// Waits until the checkpoint has been written twice more (or the run has ended), then signals the
// run with ASignal and waits for it to end.
void StopAfterTwoCheckpoints(pid_t AChild, const std::string& ACheckpoint, int ASignal)
{
    int Status = 0;
    for (int Written = 0; Written < 2;) {
        const std::int64_t Before = ChangedAt(ACheckpoint);
        while (ChangedAt(ACheckpoint) == Before)
            if (::waitpid(AChild, &Status, WNOHANG) == AChild)
                return;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ++Written;
    }
    ASSERT_EQ(::kill(AChild, ASignal), 0);
    ASSERT_EQ(::waitpid(AChild, &Status, 0), AChild);
}

// A run that checkpoints five times a second is killed outright twice, then stopped by SIGTERM
// (which writes a checkpoint as it ends), and resumed: its files are the whole run's. A kill may
// come at any point of a checkpoint's write, which leaves the last whole one.
TEST(Checkpoint, KilledTwiceAndResumedWritesTheWholeRunsFiles)
{
    TScratchFolder Folder;
    const TArgs Run = {"grow", "--mode", "unbounded", "--size", "64x64", "--rng-seed", "23", "--particles", "40000",
        "--particles-out"};
    ASSERT_EQ(RunTool(With(Run, {Folder / "whole.npy", "--out", Folder / "whole.png"})).Status, 0);
    const std::string Checkpoint = Folder / "run.ckpt";
    const std::string Output = Folder / "output.txt";
    StopAfterTwoCheckpoints(
        StartTool(
            With(Run, {Folder / "run.npy", "--out", Folder / "run.png", "--checkpoint", Checkpoint, "--every", "0.2s"}),
            Output),
        Checkpoint, SIGKILL);
    ASSERT_NE(ChangedAt(Checkpoint), 0);
    StopAfterTwoCheckpoints(StartTool({"grow", "--resume", Checkpoint}, Output), Checkpoint, SIGKILL);
    StopAfterTwoCheckpoints(StartTool({"grow", "--resume", Checkpoint}, Output), Checkpoint, SIGTERM);
    const TRunResult Last = RunTool({"grow", "--resume", Checkpoint});
    ASSERT_EQ(Last.Status, 0) << Last.Err;
    EXPECT_TRUE(ReadBytes(Folder / "run.png") == ReadBytes(Folder / "whole.png"));
    EXPECT_TRUE(ReadBytes(Folder / "run.npy") == ReadBytes(Folder / "whole.npy"));
    // A write that a kill cut short left its hidden temporary file, which the next write of the
    // same checkpoint removed: only the files of the runs are left.
    for (const std::string& Name : Folder.Names())
        EXPECT_TRUE(Name.starts_with("run.") || Name.starts_with("whole.") || Name == "output.txt") << Name;
}

// A checkpoint that cannot be written (here beyond the file size a shell allows) keeps the last
// one and says so; the run goes on to write its files, and ends with status 1, for its last
// checkpoint is not kept. The one kept goes on to the same files.
TEST(Checkpoint, AFailedWriteKeepsTheLastOne)
{
    TScratchFolder Folder;
    const std::string Checkpoint = Folder / "run.ckpt";
    const TArgs Run = {"grow", "--mode", "unbounded", "--size", "32x32", "--rng-seed", "3", "--out"};
    ASSERT_EQ(RunTool(With(Run, {Folder / "whole.png", "--particles", "3000"})).Status, 0);
    ASSERT_EQ(RunTool(With(Run, {Folder / "run.png", "--particles", "300", "--checkpoint", Checkpoint})).Status, 0);
    const std::vector<std::uint8_t> Kept = ReadBytes(Checkpoint);
    // The limit holds the picture of 3000 particles (1 bit a pixel, compressed) but not their
    // grid's bits in a checkpoint.
    const std::size_t Limit = 8192;
    ASSERT_LT(Kept.size(), Limit);
    ASSERT_LT(ReadBytes(Folder / "whole.png").size(), Limit);
    const std::string Output = Folder / "output.txt";
    TArgs Limited = {"/bin/bash", "-c",
        "trap '' XFSZ; ulimit -f " + std::to_string(Limit / 1024) + "; exec \"$0\" \"$@\"", FROSTMOSS_CLI_PATH, "grow",
        "--resume", Checkpoint, "--particles", "2700"};
    std::vector<char*> Argv;
    for (std::string& Arg : Limited)
        Argv.push_back(Arg.data());
    Argv.push_back(nullptr);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, Output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&Actions, STDERR_FILENO, Output.c_str(), O_WRONLY | O_APPEND, 0644);
    pid_t Child = 0;
    ASSERT_EQ(posix_spawn(&Child, Argv[0], &Actions, nullptr, Argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&Actions);
    int Status = 0;
    ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
    ASSERT_TRUE(WIFEXITED(Status));
    EXPECT_EQ(WEXITSTATUS(Status), 1);
    const std::vector<std::uint8_t> Said = ReadBytes(Output);
    EXPECT_NE(std::string(Said.begin(), Said.end())
                  .find("the checkpoint could not be written (Stream write error: File too large): " + Checkpoint
                      + " keeps the one before; 3000 particles grew, written to " + Folder / "run.png"),
        std::string::npos)
        << std::string(Said.begin(), Said.end());
    EXPECT_TRUE(ReadBytes(Checkpoint) == Kept);
    EXPECT_TRUE(ReadBytes(Folder / "run.png") == ReadBytes(Folder / "whole.png"));
    std::filesystem::remove(Folder / "run.png");
    ASSERT_EQ(RunTool({"grow", "--resume", Checkpoint, "--particles", "2700"}).Status, 0);
    EXPECT_TRUE(ReadBytes(Folder / "run.png") == ReadBytes(Folder / "whole.png"));
}

// A checkpoint that cannot be written while the run goes on is told, and the run goes on.
TEST(Checkpoint, AFailedWriteOnTheWayIsToldAndTheRunGoesOn)
{
    TScratchFolder Folder;
    const TRunCase& Case = RunCases[7];
    TGrowOptions Options = std::get<TGrowOptions>(
        ParseCommandLine(With(RunArgs(Case, Folder, "run"), {"--particles", "400", "--checkpoint", "/dev/full"})));
    std::vector<std::string> Told;
    TGrowHooks Hooks;
    Hooks.CheckpointParticles = 150;
    Hooks.Warn = [&](const std::string& AText) { Told.push_back(AText); };
    const TOffLatticeResult Result = GrowOffLattice(Options, Hooks);
    EXPECT_EQ(Result.Summary.NewParticles, 400);
    ASSERT_EQ(Told.size(), 2u);
    EXPECT_EQ(Told[0],
        "the checkpoint could not be written (Stream write error: No space left on device): /dev/full keeps the one "
        "before");
    EXPECT_NE(Result.Summary.Failure.find("the checkpoint could not be written"), std::string::npos);
}

} // namespace
