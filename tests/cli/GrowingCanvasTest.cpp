// The unbounded mode's canvas grows with the aggregate: every particle is counted and drawn
// however far it goes, the picture and the log agree on where each one is, a run repeats
// through its growths, fixed canvases stay fixed, and memory running out ends the run with the
// picture that grew.
#include "CliTestSupport.h"
#include "Grow.h"
#include "ImageFiles.h"
#include "ParticleLog.h"
#include "frostmoss/Arrivals.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <tuple>

namespace {

TGrowOptions Unbounded(std::int32_t ASide, std::int64_t AParticles, std::uint64_t ASeed)
{
    TGrowOptions Options;
    Options.Mode = smUnbounded;
    Options.Width = Options.Height = ASide;
    Options.Seeds = {{TSeedKind::Point, 0}};
    Options.Particles = AParticles;
    Options.RngSeed = ASeed;
    Options.KeepArrivals = true;
    return Options;
}

// From a 16 x 16 canvas the aggregate crosses the first edges within a few dozen particles and
// several more after: a canvas that did not grow would leave particles stuck outside, uncounted
// and undrawn, and the run would never reach its count.
TEST(GrowingCanvas, CountsAndDrawsEveryParticle)
{
    for (const auto& [Threads, Neighbours] : {std::tuple{1, 8}, {1, 4}, {2, 8}}) {
        SCOPED_TRACE(testing::Message() << Threads << " threads, " << Neighbours << " neighbours");
        TGrowOptions Options = Unbounded(16, 3000, 11);
        Options.Threads = Threads;
        Options.Neighbours = Neighbours;
        const TGrowResult Result = GrowAggregate(Options);
        TDLAFractal& Grown = *Result.Fractal;
        const TArrivals& Arrivals = *Grown.Arrivals();
        EXPECT_GT(Grown.Width(), 100);
        EXPECT_EQ(Grown.Width(), Grown.Height());
        EXPECT_STREQ(Result.Summary.StoppedBy, "particles");
        ASSERT_GE(Result.Summary.Particles, 3001);
        ASSERT_EQ(Arrivals.Count(), Result.Summary.Particles - 1);
        // Every pixel but the seed, still in the centre, is a particle's; two workers may put
        // two particles on one pixel.
        std::set<std::pair<std::int32_t, std::int32_t>> Places{{Grown.GetCentreX(), Grown.GetCentreY()}};
        for (std::int64_t I = 0; I < Arrivals.Count(); ++I) {
            const TPoint P = Arrivals.At(I);
            ASSERT_TRUE(Grown.IsValidPoint(P)) << I;
            EXPECT_EQ(Grown.Pixels(P.X, P.Y), 0) << I;
            Places.insert({P.X, P.Y});
        }
        EXPECT_EQ(Grown.CountParticles(), static_cast<std::int64_t>(Places.size()));
        if (Threads == 1) {
            EXPECT_EQ(Grown.CountParticles(), Result.Summary.Particles);
        }
    }
}

// Seed pixels at the starting canvas's very edge: the canvas grows before the run, or walkers
// from infinity would find no place to stick beside those seeds off the canvas, and be lost
// where they met the seeds there. One particle ends each run before any growth it could ask for.
TEST(GrowingCanvas, GrowsBeforeTheRunWhenSeedsReachItsEdges)
{
    std::int64_t Lost = 0;
    for (std::uint64_t Seed = 1; Seed <= 10; ++Seed) {
        TGrowOptions Options = Unbounded(16, 1, Seed);
        Options.Seeds = {{TSeedKind::RandomPoints, 40}};
        const TGrowResult Result = GrowAggregate(Options);
        EXPECT_GT(Result.Fractal->Width(), 16);
        EXPECT_STREQ(Result.Summary.StoppedBy, "particles");
        Lost += Result.Fractal->OutsideCount();
    }
    EXPECT_EQ(Lost, 0);
}

// The picture written covers the grown canvas, and the log's coordinates are its pixels.
TEST(GrowingCanvas, PictureAndLogAgree)
{
    TScratchFolder Folder;
    const TRunResult Run = RunTool({"grow", "--mode", "unbounded", "--size", "20x20", "--particles", "2000",
        "--rng-seed", "4", "--out", Folder / "a.png", "--particles-out", Folder / "a.csv", "--json"});
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    TDLAFractal Picture;
    LoadImage(Picture, Folder / "a.png");
    EXPECT_EQ(JsonMember(Run.Out, "width"), std::to_string(Picture.Width()));
    EXPECT_GT(Picture.Width(), 20);
    EXPECT_EQ(Picture.CountParticles(), 2001);
    const std::vector<TPoint> Log = ReadParticleLog(Folder / "a.csv");
    ASSERT_EQ(Log.size(), 2000u);
    for (const TPoint P : Log)
        ASSERT_EQ(Picture.Pixels(P.X, P.Y), 0) << P.X << ", " << P.Y;
    EXPECT_EQ(Picture.Pixels(Picture.GetCentreX(), Picture.GetCentreY()), 0) << "the seed stays in the centre";
}

// One worker and a fixed seed repeat a run through its growths, even with other runs drawing
// from the process's generator in between.
TEST(GrowingCanvas, RepeatsWithItsSeed)
{
    const auto Grow = [](std::uint64_t ASeed) { return GrowAggregate(Unbounded(16, 1500, ASeed)).Fractal; };
    const auto First = Grow(8);
    Grow(9);
    const auto Again = Grow(8);
    ASSERT_EQ(First->Width(), Again->Width());
    for (std::int32_t Y = 0; Y < First->Height(); ++Y)
        for (std::int32_t X = 0; X < First->Width(); ++X)
            ASSERT_EQ(First->Pixels(X, Y), Again->Pixels(X, Y)) << X << ", " << Y;
}

// Seed figures tied to the edges, and a given picture, keep the canvas's size. (Walkers from
// infinity meet the boundary figure only from outside, off the canvas: that run grows nothing
// and ends by the clock.)
TEST(GrowingCanvas, EdgeFiguresAndGivenPicturesKeepTheCanvas)
{
    for (const TSeedKind Kind : {TSeedKind::LineAtBottom, TSeedKind::Boundary}) {
        TGrowOptions Options = Unbounded(40, 0, 2);
        Options.Particles.reset();
        Options.Seconds = 0.3;
        Options.Seeds = {{Kind, 0}};
        EXPECT_EQ(GrowAggregate(Options).Fractal->Width(), 40);
    }
    auto Start = std::make_unique<TDLAFractal>();
    Start->SetSize(60, 60);
    Start->Clear();
    Start->DrawPointInCentre();
    TGrowOptions Options = Unbounded(60, 50, 2);
    Options.Seeds.clear();
    EXPECT_EQ(GrowAggregate(Options, {}, std::move(Start)).Fractal->Width(), 60);
}

// A thin canvas grows each side by its own share: it stays thin and its run ends, where growing
// the short side by a share of the long one made a canvas of 6 x 20000 one of 5006 x 25000 and
// one of 6 x 1048576 too large for memory.
TEST(GrowingCanvas, ThinCanvasStaysThin)
{
    for (const std::int32_t Length : {20000, 1048576}) {
        SCOPED_TRACE(Length);
        TGrowOptions Options = Unbounded(6, 100, 3);
        Options.Height = Length;
        const TGrowResult Result = GrowAggregate(Options);
        EXPECT_STREQ(Result.Summary.StoppedBy, "particles") << Result.Summary.Failure;
        EXPECT_GE(Result.Summary.NewParticles, 100);
        EXPECT_LT(Result.Fractal->Width(), 200);
        EXPECT_LT(Result.Fractal->Height(), Length * 4);
    }
}

// The caller's interrupt is heard while Start builds the walk map, not only once the workers
// run: an interrupt that stands from the outset ends the run before a particle grows.
TEST(GrowingCanvas, InterruptIsHeardWhileTheRunStarts)
{
    TGrowOptions Options = Unbounded(6, 100, 3);
    Options.Height = 20000;
    TGrowHooks Hooks;
    int Asked = 0;
    Hooks.Interrupted = [&] { return ++Asked > 0; };
    const TGrowResult Result = GrowAggregate(Options, Hooks);
    EXPECT_STREQ(Result.Summary.StoppedBy, "interrupt");
    EXPECT_EQ(Result.Summary.NewParticles, 0);
    EXPECT_EQ(Asked, 1);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Memory runs out as the canvas grows: the picture that grew is written, the message says so and
// names the canvas's size, and the status is 1. The child process's address space is capped
// (the sanitizers reserve more than any cap leaves).
TEST(GrowingCanvas, OutOfMemoryWritesWhatGrew)
{
    TScratchFolder Folder;
    const pid_t Child = fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        // 40 MB beyond what the process holds now: a canvas of some 4000 x 4000 pixels.
        std::uint64_t Pages = 0;
        std::ifstream("/proc/self/statm") >> Pages;
        const rlimit Cap{Pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) + (40u << 20), RLIM_INFINITY};
        setrlimit(RLIMIT_AS, &Cap);
        const TRunResult Run = RunTool(
            {"grow", "--mode", "unbounded", "--particles", "100000000", "--rng-seed", "1", "--out", Folder / "a.png"});
        std::ofstream(Folder / "err.txt") << Run.Err;
        _exit(Run.Status);
    }
    int Status = 0;
    ASSERT_EQ(waitpid(Child, &Status, 0), Child);
    ASSERT_TRUE(WIFEXITED(Status));
    EXPECT_EQ(WEXITSTATUS(Status), 1);
    std::stringstream Err;
    Err << std::ifstream(Folder / "err.txt").rdbuf();
    EXPECT_NE(Err.str().find("Out of memory"), std::string::npos) << Err.str();
    TDLAFractal Picture;
    LoadImage(Picture, Folder / "a.png");
    EXPECT_NE(Err.str().find(std::to_string(Picture.Width()) + " x " + std::to_string(Picture.Height()) + " pixels"),
        std::string::npos)
        << Err.str();
    EXPECT_GT(Picture.CountParticles(), 10000);
}
#endif

} // namespace
