// grow's library as other front ends call it: options set by their names, a starting grid of
// their own, the arrival order kept on request, several runs at once, and file errors that keep
// their kind.
#include "CommandLine.h"
#include "Grow.h"
#include "ImageFiles.h"
#include "frostmoss/Arrivals.h"

#include <gtest/gtest.h>

#include <array>
#include <exception>
#include <thread>

namespace {

// The options that the command line gives with AName AValue among the arguments.
TGrowOptions Parsed(const std::string& AName, const std::string& AValue)
{
    return std::get<TGrowOptions>(ParseCommandLine({"grow", "--out", "o.png", "--particles", "1", AName, AValue}));
}

TEST(SetGrowOption, MeansWhatTheCommandLineMeans)
{
    const std::pair<std::string, std::string> Cases[] = {{"--size", "300x200"}, {"--seed", "circle:5"},
        {"--mode", "uniform"}, {"--walk", "steps"}, {"--threads", "3"}, {"--stickiness", "0.25"}, {"--radius", "12.5"},
        {"--seconds", "2e1"}, {"--rng-seed", "18446744073709551615"}, {"--colour", "age"},
        {"--particles-out", "log.npy"}, {"--open", "start.png"}};
    for (const auto& [Name, Value] : Cases) {
        TGrowOptions Options;
        SetGrowOption(Options, "--out", "o.png");
        SetGrowOption(Options, "--particles", "1");
        SetGrowOption(Options, Name, Value);
        if (Options.Seeds.empty() && Options.OpenFile.empty())
            Options.Seeds.push_back({TSeedKind::Point, 0});
        EXPECT_EQ(Options, Parsed(Name, Value)) << Name << " " << Value;
    }
}

TEST(SetGrowOption, FailsWithTheCommandLinesTexts)
{
    const std::pair<std::string, std::string> Cases[] = {
        {"--threads", "0"}, {"--size", "5x512"}, {"--rng-seed", "-1"}, {"--mode", "spiral"}, {"--radius", "nan"}};
    for (const auto& [Name, Value] : Cases) {
        std::string CommandLine;
        try {
            Parsed(Name, Value);
        } catch (const EUsageError& E) {
            CommandLine = E.what();
        }
        TGrowOptions Options;
        try {
            SetGrowOption(Options, Name, Value);
            ADD_FAILURE() << "accepted: " << Name << " " << Value;
        } catch (const EUsageError& E) {
            EXPECT_EQ(E.what(), CommandLine);
            EXPECT_EQ(E.Command(), "grow");
        }
    }
    TGrowOptions Options;
    EXPECT_THROW(SetGrowOption(Options, "--compensator", ""), EUsageError); // a flag, not a value
    EXPECT_THROW(SetGrowOption(Options, "threads", "2"), EUsageError);
}

TEST(EUsageError, NamesTheOptionsAsEachFrontEndDoes)
{
    const struct {
        const char* CommandLine;
        const char* Python;
    } Cases[] = {
        {"the width of --size must be from 6 to 1048576, not 0", "the width of size must be from 6 to 1048576, not 0"},
        {"missing a stop condition: --particles, --radius or --seconds",
            "missing a stop condition: particles, radius or seconds"},
        // --particles-out is a name of its own, not --particles and a tail; the tool's own stay.
        {"--particles-out and --rng-seed", "--particles-out and rng_seed"},
        {"--seed circle (its radius)", "seeds circle (its radius)"},
        {"unknown --frobnicate, a--size, --", "unknown --frobnicate, a--size, --"},
        {"'--law-cache'", "'law_cache'"},
    };
    for (const auto& Case : Cases) {
        const EUsageError Error("grow", Case.CommandLine);
        EXPECT_EQ(Error.Text(TFrontEnd::CommandLine), Case.CommandLine);
        EXPECT_EQ(Error.Text(TFrontEnd::Python), Case.Python);
    }
}

TEST(CheckRunOptions, LeavesTheFilesToTheCaller)
{
    TGrowOptions Options;
    Options.Particles = 1;
    Options.Palette = TPaletteName::Grey;
    Options.ParticlesOut = "log";
    EXPECT_NO_THROW(CheckRunOptions(Options));
    Options.Threads = 0;
    EXPECT_THROW(CheckRunOptions(Options), EUsageError);
}

TEST(GrowAggregate, GrowsOnTheGivenGridAndKeepsTheArrivalsWhenAsked)
{
    for (const bool Keep : {false, true}) {
        auto Start = std::make_unique<TDLAFractal>();
        Start->SetSize(70, 50);
        Start->Clear();
        Start->SetPixels(10, 40, 0);
        const TDLAFractal* Given = Start.get();
        TGrowOptions Options;
        Options.Width = 300; // the given grid's size stands
        Options.Seeds = {{TSeedKind::Point, 0}};
        Options.Particles = 50;
        Options.RngSeed = 3;
        Options.KeepArrivals = Keep;
        const TGrowResult Result = GrowAggregate(Options, {}, std::move(Start));
        const TDLAFractal& Grown = *Result.Fractal;
        ASSERT_EQ(&Grown, Given);
        EXPECT_EQ(Grown.Width(), 70);
        EXPECT_EQ(Grown.Pixels(10, 40), 0);
        EXPECT_EQ(Grown.Pixels(35, 25), 0); // the point in the centre
        EXPECT_EQ(Result.Summary.Particles, 2 + 50);
        ASSERT_EQ(Grown.Arrivals() != nullptr, Keep);
        if (!Keep)
            continue;
        ASSERT_EQ(Grown.Arrivals()->Count(), 50);
        for (std::int64_t I = 0; I < 50; ++I) {
            const TPoint Where = Grown.Arrivals()->At(I);
            EXPECT_NE(Grown.Pixels(Where.X, Where.Y), -1) << I;
        }
    }
}

// Thousands of random points make the stretch from seeding to the workers' start long: runs that
// went through it together would race on the process's generator and take each other's numbers.
TEST(GrowAggregate, RunsOnSeveralThreadsAtOnceEachAsAlone)
{
    const auto Run = [](std::uint64_t ASeed) {
        TGrowOptions Options;
        Options.Width = Options.Height = 600;
        Options.Seeds = {{TSeedKind::RandomPoints, 3000}};
        Options.Mode = smUniform;
        Options.Particles = 200;
        Options.RngSeed = ASeed;
        return GrowAggregate(Options).Fractal;
    };
    const auto Same = [](const TDLAFractal& A, const TDLAFractal& B) {
        for (std::int32_t Y = 0; Y < A.Height(); ++Y)
            for (std::int32_t X = 0; X < A.Width(); ++X)
                if (A.Pixels(X, Y) != B.Pixels(X, Y))
                    return false;
        return true;
    };
    constexpr std::size_t Runs = 3;
    std::array<std::unique_ptr<TDLAFractal>, Runs> Alone;
    std::array<std::unique_ptr<TDLAFractal>, Runs> Together;
    for (std::size_t I = 0; I < Runs; ++I)
        Alone[I] = Run(I + 1);
    std::vector<std::thread> Threads;
    for (std::size_t I = 0; I < Runs; ++I)
        Threads.emplace_back([&, I] { Together[I] = Run(I + 1); });
    for (std::thread& Thread : Threads)
        Thread.join();
    for (std::size_t I = 0; I < Runs; ++I)
        EXPECT_TRUE(Same(*Alone[I], *Together[I])) << "seed " << I + 1;
}

TEST(OnFile, NamesTheFileAndKeepsTheErrorInside)
{
    try {
        OnFile("big.bmp", [] { throw EOutOfMemory(); });
        ADD_FAILURE();
    } catch (const Exception& E) {
        EXPECT_STREQ(E.what(), "big.bmp: Out of memory");
        EXPECT_THROW(std::rethrow_if_nested(E), EOutOfMemory);
    }
    // An error that names its file already passes as it is, or with its text as it is.
    EXPECT_THROW(OnFile("x.png", [] { throw EFOpenError("x.png", "No such file or directory"); }), EFOpenError);
    try {
        OnFile("log.csv", [] { throw Exception("log.csv: not a particle log (it is empty)"); });
        ADD_FAILURE();
    } catch (const Exception& E) {
        EXPECT_STREQ(E.what(), "log.csv: not a particle log (it is empty)");
        EXPECT_THROW(std::rethrow_if_nested(E), Exception);
    }
}

} // namespace
