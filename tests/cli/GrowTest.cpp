/*
 * Drives the grow command from its arguments to its results: exit status, output and error text,
 * and the picture it leaves on disk. Successful runs mostly go through a fixture helper that
 * returns the JSON summary, which the tests compare with their limits and, in several cases, with
 * the picture loaded back from the file. Refused runs come from a table of arguments and exact
 * error messages. These tests call the tool inside the test process, where an interrupt request is
 * shared state that must be cleared between tests; the last test spawns the executable instead,
 * because it must die by a signal.
 */
#include "CliTestSupport.h"
#include "Commands.h"
#include "ImageFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. The spawned tool gets it so that it runs in the
// same environment as the tests.
extern char** environ;

namespace {

// An interrupt request outlives the run it stops, so it is cleared on both sides of each test: a
// request left standing would end the next run early with the wrong stopped_by.
class Grow : public testing::Test {
protected:
    void SetUp() override { ClearInterrupt(); }
    void TearDown() override { ClearInterrupt(); }

    // Runs grow with --json on a small grid (unless AArgs sets another start) and returns the
    // summary; the picture goes to the scratch folder under AOut.
    std::string GrowJson(std::vector<std::string> AArgs, const std::string& AOut = "out.bmp")
    {
        // The helper returns a value, so it can use only EXPECT checks; gtest's ASSERT macros
        // return void. After a failed run the caller still gets whatever was printed, and its own
        // checks go on from there.
        std::vector<std::string> Args = {"grow", "--json", "--out", FFolder / AOut};
        Args.insert(Args.end(), AArgs.begin(), AArgs.end());
        const TRunResult Result = RunTool(Args);
        EXPECT_EQ(Result.Status, ExitSuccess) << Result.Err;
        EXPECT_EQ(Result.Err, "");
        return Result.Out;
    }

    static std::int64_t Integer(const std::string& AJson, const std::string& AKey)
    {
        // stoll throws on text that does not start with a number, such as a quoted member, and
        // drops a fraction; members like radius and seconds are therefore read with stod.
        return std::stoll(JsonMember(AJson, AKey));
    }

    TScratchFolder FFolder;
};

// The law cache is accepted for old scripts and read by nothing: a run given a folder grows the
// picture a run without one grows, bit for bit, and makes no folder.
TEST_F(Grow, LawCacheIsAcceptedAndUnused)
{
    // Only the path is made here, not the folder, so finding it after the run would mean that grow
    // created it.
    const std::string Cache = FFolder / "laws";
    const std::vector<std::string> Options = {
        "--size", "96x96", "--mode", "unbounded", "--particles", "300", "--rng-seed", "31"};
    GrowJson(Options, "plain.bmp");
    std::vector<std::string> WithCache = Options;
    WithCache.insert(WithCache.end(), {"--law-cache", Cache});
    GrowJson(WithCache, "cached.bmp");
    EXPECT_EQ(ReadBytes(FFolder / "cached.bmp"), ReadBytes(FFolder / "plain.bmp"));
    EXPECT_FALSE(std::filesystem::exists(Cache));
}

TEST_F(Grow, SameSeedGivesTheSameFileWithOneWorker)
{
    // Each walk repeats itself; the two walks draw different numbers, so their pictures differ.
    std::vector<std::uint8_t> Previous;
    // Previous is empty in the first pass, so the comparison with it says something only in the
    // second, where the picture from steps is held against the one from jumps.
    for (const std::string Walk : {"jumps", "steps"}) {
        const std::vector<std::string> Options = {"--size", "128x96", "--mode", "circular-fast", "--seed", "random:4",
            "--seed", "circle:10", "--particles", "400", "--walk", Walk, "--rng-seed", "42"};
        GrowJson(Options, "a.bmp");
        GrowJson(Options, "b.bmp");
        std::vector<std::string> OtherSeed = Options;
        // Relies on the value of --rng-seed being the last element of Options; an option appended
        // after it would be overwritten instead.
        OtherSeed.back() = "43";
        GrowJson(OtherSeed, "c.bmp");
        const std::vector<std::uint8_t> First = ReadBytes(FFolder / "a.bmp");
        // A 54-byte header and four bytes a pixel, so rows need no padding: 54 + 4 * 128 * 96 =
        // 49206 bytes.
        EXPECT_EQ(First.size(), 54u + 4u * 128 * 96);
        EXPECT_EQ(ReadBytes(FFolder / "b.bmp"), First) << Walk;
        EXPECT_NE(ReadBytes(FFolder / "c.bmp"), First) << Walk;
        EXPECT_NE(First, Previous) << Walk;
        Previous = First;
    }
}

TEST_F(Grow, ParticleLimitCountsNewParticlesExactlyWithOneWorker)
{
    const std::string Summary = GrowJson({"--size", "128x128", "--particles", "250", "--rng-seed", "7"});
    EXPECT_EQ(Integer(Summary, "new_particles"), 250);
    // The default seed is a single pixel, which counts as a particle but not as a new one: 251 in
    // all, 250 new.
    EXPECT_EQ(Integer(Summary, "particles"), 1 + 250);
    EXPECT_EQ(Integer(Summary, "occupied_pixels"), 1 + 250);
    EXPECT_EQ(JsonMember(Summary, "stopped_by"), "\"particles\"");
    EXPECT_EQ(JsonMember(Summary, "rng_seed"), "7");
    EXPECT_EQ(JsonMember(Summary, "neighbours"), "8");
    // JsonMember hands back the raw JSON text, so strings keep their quotes. The / binds tighter
    // than the +, so the path is joined before the quotes go round it.
    EXPECT_EQ(JsonMember(Summary, "file"), "\"" + FFolder / "out.bmp" + "\"");
    // Far from the launch circle one worker's particles never land on a cell twice: the file
    // holds them all.
    TDLAFractal Fractal;
    LoadImage(Fractal, FFolder / "out.bmp");
    EXPECT_EQ(Fractal.CountParticles(), 1 + 250);
}

TEST_F(Grow, ParticleLimitWithSeveralWorkersOvershootsByLessThanTheirNumber)
{
    const std::string Summary = GrowJson(
        {"--size", "128x128", "--mode", "circular-fast", "--threads", "4", "--particles", "500"});
    const std::int64_t Grown = Integer(Summary, "new_particles");
    EXPECT_GE(Grown, 500);
    // 503 is the limit plus the other three workers: each may add one particle beyond the 500th.
    EXPECT_LE(Grown, 503);
    EXPECT_EQ(JsonMember(Summary, "threads"), "4");
}

TEST_F(Grow, RadiusLimitStopsOnceReached)
{
    const std::string Summary = GrowJson({"--size", "200x200", "--mode", "circular-fast", "--radius", "40"}, "r.png");
    EXPECT_EQ(JsonMember(Summary, "stopped_by"), "\"radius\"");
    // The limit is checked twice, in the summary and in the radius computed afresh from the saved
    // picture.
    EXPECT_GE(std::stod(JsonMember(Summary, "radius")), 40.0);
    TDLAFractal Fractal;
    LoadImage(Fractal, FFolder / "r.png");
    EXPECT_GE(Fractal.ComputeRadius(), 40.0);
}

TEST_F(Grow, RadiusAlreadyReachedGrowsNothing)
{
    // The edge pixels of a 64x64 grid lie more than 30 from its centre, so a radius of 20 is met
    // before the first particle.
    const std::string Summary = GrowJson({"--size", "64x64", "--seed", "boundary", "--radius", "20"});
    EXPECT_EQ(Integer(Summary, "new_particles"), 0);
    EXPECT_EQ(JsonMember(Summary, "stopped_by"), "\"radius\"");
}

TEST_F(Grow, SecondsLimitEndsAnEndlessRun)
{
    const auto Began = std::chrono::steady_clock::now();
    // The particle limit is far out of reach, which leaves the clock as the limit that ends the
    // run.
    const std::string Summary = GrowJson({"--size", "64x64", "--seconds", "0.3", "--particles", "1000000000"});
    const double Elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - Began).count();
    EXPECT_EQ(JsonMember(Summary, "stopped_by"), "\"seconds\"");
    EXPECT_GE(std::stod(JsonMember(Summary, "seconds")), 0.3);
    EXPECT_LT(Elapsed, 10.0);
}

TEST_F(Grow, InterruptStopsAndStillWritesThePicture)
{
    // The request has to come from another thread because GrowJson blocks this one until the run
    // ends. The 600 seconds are only a backstop; the check for less than 60 shows that the
    // interrupt ended the run.
    std::thread Interrupter([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        RequestInterrupt();
    });
    const std::string Summary = GrowJson({"--size", "256x256", "--seconds", "600"}, "i.png");
    Interrupter.join();
    EXPECT_EQ(JsonMember(Summary, "stopped_by"), "\"interrupt\"");
    EXPECT_LT(std::stod(JsonMember(Summary, "seconds")), 60.0);
    TDLAFractal Fractal;
    LoadImage(Fractal, FFolder / "i.png");
    EXPECT_EQ(Fractal.Width(), 256);
    EXPECT_EQ(Fractal.CountParticles(), Integer(Summary, "occupied_pixels"));
}

TEST_F(Grow, PlainSummaryIsOneLine)
{
    const TRunResult Result = RunTool({"grow", "--size", "64x64", "--particles", "20", "--mode", "circular-fast",
        "--rng-seed", "5", "--out", FFolder / "s.bmp"});
    EXPECT_EQ(Result.Status, ExitSuccess);
    EXPECT_EQ(Result.Err, "");
    // One seed pixel and 20 new particles make 21. Searching backwards from position 0 can match
    // only at the start, so this is a prefix test.
    const std::string Start = FFolder / "s.bmp" + ": 21 particles (20 new) in ";
    EXPECT_EQ(Result.Out.rfind(Start, 0), 0u) << Result.Out;
    EXPECT_NE(Result.Out.find(", stopped by particles, rng seed 5\n"), std::string::npos) << Result.Out;
    EXPECT_EQ(Result.Out.find('\n'), Result.Out.size() - 1);
}

struct TGrowFailure {
    const char* Name;
    std::vector<std::string> Args;
    int Status;
    std::string Error; // %F stands for the scratch folder
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of TGrowFailure.
// Failures then show the case's name.
void PrintTo(const TGrowFailure& ACase, std::ostream* AStream)
{
    *AStream << ACase.Name;
}

class GrowFailure : public testing::TestWithParam<TGrowFailure> {};

TEST_P(GrowFailure, ReportsOneLineAndWritesNothing)
{
    TScratchFolder Folder;
    // A file of zero bytes serves as the picture without pixels. It is present in every case, so
    // it is also the one name expected in the folder at the end.
    WriteBytes(Folder / "empty.bmp", {});
    std::vector<std::string> Args = {"grow", "--out", Folder / "out.png"};
    for (std::string Arg : GetParam().Args) {
        // In arguments the mark counts only at the start: %Flog.csv becomes log.csv in the scratch
        // folder.
        if (Arg.rfind("%F", 0) == 0)
            Arg = Folder / Arg.substr(2);
        Args.push_back(Arg);
    }
    const TRunResult Result = RunTool(Args);
    std::string Expected = GetParam().Error;
    // An error may hold the mark anywhere, so each occurrence is replaced. Folder / "" must end in
    // a separator for %Fnone.png to give the same path as the argument did.
    for (std::size_t At; (At = Expected.find("%F")) != std::string::npos;)
        Expected.replace(At, 2, Folder / "");
    EXPECT_EQ(Result.Status, GetParam().Status);
    EXPECT_EQ(Result.Err, "frostmoss-cli grow: " + Expected + "\n");
    EXPECT_EQ(Result.Out, "");
    // Neither the picture, nor the log that one case asks for, nor a temporary file may remain
    // after a failure.
    EXPECT_EQ(Folder.Names(), std::vector<std::string>{"empty.bmp"});
}

// The three radius cases meet different bounds. On 512x512 the corners lie sqrt(256² + 256²) =
// 362.04 from the centre, so 400 is refused for any mode. On 100x80 the corners are 64.03 away, so
// 46 passes that test and is refused by the mode's own range; as the message names 46 too, the
// bound itself is excluded, and likewise 256 with the compensator. These are usage errors, while
// trouble found with the picture, the files or memory gives ExitFailure. The last case asks for
// 2^40 pixels.
INSTANTIATE_TEST_SUITE_P(Table, GrowFailure,
    testing::Values(
        TGrowFailure{"RadiusBeyondTheCorners", {"--radius", "400"}, ExitUsage,
            "--radius 400.00 cannot be reached on this 512x512 grid: no pixel lies farther than 362.04 from the centre "
            "(try 'frostmoss-cli grow --help')"},
        TGrowFailure{"RadiusBeyondTheCircularTrueRange", {"--size", "100x80", "--radius", "46"}, ExitUsage,
            "--radius 46.00 cannot be reached on this 100x80 grid in circular-true mode: particles stick only within "
            "radius 46 (try 'frostmoss-cli grow --help')"},
        TGrowFailure{"RadiusBeyondTheCompensator", {"--mode", "uniform", "--compensator", "--radius", "256"}, ExitUsage,
            "--radius 256.00 cannot be reached on this 512x512 grid with --compensator: particles stick only within "
            "radius 256 (try 'frostmoss-cli grow --help')"},
        TGrowFailure{"NothingToGrowFrom", {"--seed", "random:0", "--seconds", "1"}, ExitFailure,
            "nothing to grow from: the picture has no occupied pixel"},
        TGrowFailure{"PictureWithoutPixels", {"--open", "%Fempty.bmp", "--seconds", "1"}, ExitFailure,
            "nothing to grow from: the picture has no occupied pixel"},
        TGrowFailure{"MissingPicture", {"--open", "%Fnone.png", "--seconds", "1"}, ExitFailure,
            "Cannot open file \"%Fnone.png\". No such file or directory"},
        TGrowFailure{"NoWalkerCanReachTheSeed",
            {"--seed", "circle:300", "--particles", "10", "--particles-out", "%Flog.csv"}, ExitFailure,
            "nothing can grow: no walker can reach a pixel next to the aggregate (it lies beyond the walkers' "
            "range, or outside the compensator's circle)"},
        TGrowFailure{"GridTooLarge", {"--size", "1048576x1048576", "--seconds", "1"}, ExitFailure, "Out of memory"}));

TEST(GrowOutput, UnwritableFolderFailsBeforeGrowing)
{
    // With 600 seconds to grow, a tool that tried the output only afterwards would hold this test
    // up for ten minutes.
    const TRunResult Result = RunTool({"grow", "--seconds", "600", "--out", "/nonexistent-folder/x.png"});
    EXPECT_EQ(Result.Status, ExitFailure);
    EXPECT_EQ(Result.Err,
        "frostmoss-cli grow: Cannot create file \"/nonexistent-folder/x.png\". No such file or directory\n");
}

// The real executable: Ctrl+C ends the run, the picture is written, and the tool then ends by
// the signal so that a calling shell sees the interruption.
TEST(GrowSignal, InterruptWritesThePictureAndEndsBySigint)
{
    TScratchFolder Folder;
    const std::string Out = Folder / "sig.bmp";
    const std::string Summary = Folder / "summary.txt";
    std::vector<std::string> Args = {FROSTMOSS_CLI_PATH, "grow", "--size", "200x200", "--seconds", "600", "--out", Out};
    std::vector<char*> Argv;
    // Argv points into the strings of Args, so Args must not change or go away before the spawn.
    // The null pointer added after the loop ends the list, as posix_spawn requires.
    for (std::string& Arg : Args)
        Argv.push_back(Arg.data());
    Argv.push_back(nullptr);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, Summary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t Child = 0;
    // posix_spawn returns the error number itself, so 0 is success.
    ASSERT_EQ(posix_spawn(&Child, Argv[0], &Actions, nullptr, Argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&Actions);

    // Wait until the tool catches SIGINT, however slowly it starts on a loaded machine.
    const auto CatchesSigint = [Child] {
        // SigCgt is a hexadecimal mask in which signal n has bit n - 1. SIGINT is 2, so a mask
        // ending in 2 shifted right by 1 leaves 1: caught. A signal sent before the handler stands
        // would kill the tool with no picture written. If the file or the line is missing the
        // answer is false, and the loop below asks again.
        std::ifstream Status("/proc/" + std::to_string(Child) + "/status");
        for (std::string Line; std::getline(Status, Line);)
            if (Line.rfind("SigCgt:", 0) == 0)
                return (std::stoull(Line.substr(7), nullptr, 16) >> (SIGINT - 1) & 1) != 0;
        return false;
    };
    // Waits about ten seconds at most, then goes on even if no handler was seen.
    for (int Attempt = 0; Attempt < 1000 && !CatchesSigint(); ++Attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(::kill(Child, SIGINT), 0);
    int Status = 0;
    ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
    // True only if the signal itself ended the process; a tool that caught SIGINT and exited with
    // a status of its own would fail here.
    ASSERT_TRUE(WIFSIGNALED(Status)) << "exit status " << WEXITSTATUS(Status);
    EXPECT_EQ(WTERMSIG(Status), SIGINT);

    const std::vector<std::uint8_t> Text = ReadBytes(Summary);
    // Death by a signal does not flush stdio buffers, so finding the text also shows that the
    // summary was out before the tool ended itself.
    EXPECT_NE(std::string(Text.begin(), Text.end()).find("stopped by interrupt"), std::string::npos);
    TDLAFractal Fractal;
    LoadImage(Fractal, Out);
    EXPECT_EQ(Fractal.Width(), 200);
    // The seed alone satisfies this, since how much grows before the signal depends on the
    // machine.
    EXPECT_GE(Fractal.CountParticles(), 1);
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"sig.bmp", "summary.txt"}));
}

} // namespace
