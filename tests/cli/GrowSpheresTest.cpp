// grow --model off-lattice --dimensions 3: its files by extension, a run continued from its log,
// one worker repeating its run, Ctrl+C, stats of a log of spheres, and the input it refuses.
#include "CliTestSupport.h"
#include "Commands.h"
#include "ImageFiles.h"
#include "ParticleLog.h"
#include "Sha256.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

// Grows clusters of spheres by running the command line in-process, then reads the written files
// back and checks them against each other, the JSON summary or pinned digests. Grow puts the
// options for spheres in front of a test's own, expects success and hands back the summary, from
// which JsonMember picks the values. Commands that should fail, grow discs or measure a log go to
// RunTool directly. Every test has a fixture object of its own, hence a fresh scratch folder, and
// the interrupt request is cleared around it.
class GrowSpheres : public testing::Test {
protected:
    void SetUp() override { ClearInterrupt(); }
    // One test raises the interrupt on purpose; cleared here as well, the request cannot end the
    // runs of a later test in the same process.
    void TearDown() override { ClearInterrupt(); }

    // Grows spheres with the given options and returns the --json summary.
    std::string Grow(std::vector<std::string> AArgs)
    {
        std::vector<std::string> Args = {"grow", "--model", "off-lattice", "--dimensions", "3", "--json"};
        Args.insert(Args.end(), AArgs.begin(), AArgs.end());
        const TRunResult Result = RunTool(Args);
        // EXPECT, because ASSERT cannot be used in a function that returns a value. After a failed
        // run the caller goes on with whatever was printed, so its own checks may fail too.
        EXPECT_EQ(Result.Status, ExitSuccess) << Result.Err;
        return Result.Out;
    }

    // Copies the bytes unchanged, so the text header of a binary PLY can be searched although zero
    // bytes may follow it.
    std::string Text(const std::string& AName)
    {
        const std::vector<std::uint8_t> Bytes = ReadBytes(FFolder / AName);
        return {Bytes.begin(), Bytes.end()};
    }

    TScratchFolder FFolder;
};

// Each extension writes its file: the logs read back as the same spheres, a tree of touching
// spheres; the PLY and OBJ hold a vertex a sphere (and an edge or line a child); the PNG opens.
TEST_F(GrowSpheres, WritesEachFileByItsExtension)
{
    // Every run here has the same count and seed, so files from separate runs describe one cluster
    // and can be compared below.
    for (const char* Out : {"s.csv", "s.npy", "s.obj", "s.png"})
        Grow({"--particles", "300", "--rng-seed", "3", "--out", FFolder / Out});
    Grow({"--particles", "300", "--rng-seed", "3", "--out", FFolder / "s.ply", "--ply-edges", "--colour", "distance",
        "--palette", "magma"});
    // The picture and the log come from one run. Its log must equal s.csv byte for byte, which
    // shows that view, scale and colouring leave the growth alone.
    Grow({"--particles", "300", "--rng-seed", "3", "--out", FFolder / "v.png", "--view", "90,-45", "--scale", "3",
        "--colour", "age", "--particles-out", FFolder / "p.csv"});
    const std::vector<TSphereParticle> Csv = ReadSphereLog(FFolder / "s.csv");
    const std::vector<TSphereParticle> Npy = ReadSphereLog(FFolder / "s.npy");
    // 300 grown particles and the sphere they started from, which is entry 0.
    ASSERT_EQ(Csv.size(), 301u);
    ASSERT_EQ(Npy.size(), Csv.size());
    EXPECT_EQ(ReadBytes(FFolder / "p.csv"), ReadBytes(FFolder / "s.csv"));
    // Starts at 1 because the first sphere has no parent to touch. Centres one unit apart mean
    // touching spheres of diameter 1; the tolerance is for rounding.
    for (std::size_t I = 1; I < Csv.size(); ++I) {
        const TSphereParticle& P = Csv[I];
        const TSphereParticle& Parent = Csv[static_cast<std::size_t>(P.Parent)];
        EXPECT_NEAR(std::hypot(P.X - Parent.X, P.Y - Parent.Y, P.Z - Parent.Z), 1.0, 1e-9) << I;
        // Compared exactly, without a tolerance: the text log must carry enough digits to give the
        // same numbers as the binary one.
        EXPECT_TRUE(Npy[I].X == P.X && Npy[I].Y == P.Y && Npy[I].Z == P.Z && Npy[I].Parent == P.Parent) << I;
    }
    const std::string Ply = Text("s.ply");
    // rfind from position 0 can match only at the very start, so this is a test for a prefix.
    EXPECT_EQ(Ply.rfind("ply\nformat binary_little_endian 1.0\n", 0), 0u);
    EXPECT_NE(Ply.find("element vertex 301\n"), std::string::npos);
    EXPECT_NE(Ply.find("property uchar red\n"), std::string::npos);
    // Each sphere except the first has one edge to its parent: 301 - 1 = 300.
    EXPECT_NE(Ply.find("element edge 300\n"), std::string::npos);
    const std::string Obj = Text("s.obj");
    std::size_t Vertices = 0, Lines = 0;
    // At is the first character of a line. The newline that ends the file takes it to Obj.size(),
    // which ends the loop. The space in the compared text keeps other records that begin with the
    // same letter out of the count.
    for (std::size_t At = 0; At < Obj.size(); At = Obj.find('\n', At) + 1) {
        Vertices += Obj.compare(At, 2, "v ") == 0;
        Lines += Obj.compare(At, 2, "l ") == 0;
    }
    EXPECT_EQ(Vertices, 301u);
    EXPECT_EQ(Lines, 300u);
    const auto Plain = ReadPngFile(FFolder / "s.png");
    const auto Viewed = ReadPngFile(FFolder / "v.png");
    // Grey without a colouring, coloured with one.
    const auto Coloured = [](const auto& APicture) {
        for (std::int32_t Y = 0; Y < APicture->Height(); ++Y)
            for (std::int32_t X = 0; X < APicture->Width(); ++X) {
                // Four bytes a pixel. A pixel is grey when its first three are equal; the fourth
                // is left out of the comparison.
                const auto* Pixel = APicture->ScanLine(Y) + 4 * X;
                if (Pixel[0] != Pixel[1] || Pixel[1] != Pixel[2])
                    return true;
            }
        return false;
    };
    EXPECT_FALSE(Coloured(Plain));
    EXPECT_TRUE(Coloured(Viewed));
    // Turning the cluster changes its outline, so the width is not exactly proportional to the
    // scale and the bound is a loose one.
    EXPECT_GT(Viewed->Width(), 2 * Plain->Width());
}

// A run continued from its log keeps every sphere it had, in order, and adds the new ones.
TEST_F(GrowSpheres, ContinuesFromItsLog)
{
    Grow({"--particles", "200", "--rng-seed", "1", "--out", FFolder / "a.npy"});
    const std::string Json = Grow(
        {"--open", FFolder / "a.npy", "--particles", "100", "--rng-seed", "2", "--out", FFolder / "b.csv"});
    // particles counts the whole cluster, 201 opened and 100 new; new_particles counts this run's
    // alone.
    EXPECT_EQ(JsonMember(Json, "particles"), "301");
    EXPECT_EQ(JsonMember(Json, "new_particles"), "100");
    EXPECT_EQ(JsonMember(Json, "dimensions"), "3");
    const std::vector<TSphereParticle> Before = ReadSphereLog(FFolder / "a.npy");
    const std::vector<TSphereParticle> After = ReadSphereLog(FFolder / "b.csv");
    ASSERT_EQ(After.size(), 301u);
    // The old spheres must be the first 201 entries of the new log. Parents are indices into the
    // log, so a changed order would make them point at other spheres.
    for (std::size_t I = 0; I < Before.size(); ++I)
        EXPECT_TRUE(After[I].X == Before[I].X && After[I].Y == Before[I].Y && After[I].Z == Before[I].Z
            && After[I].Parent == Before[I].Parent)
            << I;
}

// One worker and one seed give the same files byte for byte, another seed others. Pinned: a
// change here changes every cluster of spheres grown from a seed, or its files.
TEST_F(GrowSpheres, OneWorkerRunIsRepeatedAndPinned)
{
    for (const char* Name : {"1.npy", "2.npy"})
        Grow({"--particles", "300", "--rng-seed", "77", "--threads", "1", "--out", FFolder / Name});
    Grow({"--particles", "300", "--rng-seed", "78", "--out", FFolder / "3.npy"});
    EXPECT_EQ(ReadBytes(FFolder / "1.npy"), ReadBytes(FFolder / "2.npy"));
    EXPECT_NE(ReadBytes(FFolder / "1.npy"), ReadBytes(FFolder / "3.npy"));
    // Both runs write pin.csv, the second over the first; the pinned log is therefore the one
    // written beside pin.png.
    for (const char* Out : {"pin.ply", "pin.png"})
        Grow(
            {"--particles", "300", "--rng-seed", "77", "--out", FFolder / Out, "--particles-out", FFolder / "pin.csv"});
    const struct {
        const char* Name;
        const char* Sha256;
    } Pins[] = {
        // SHA-256
        {"1.npy", "7be0b292f2d74b3a87b0cd966fc7964401deab556118a7316a69ae62faba5092"},
        {"pin.csv", "828086564306e9e6c5ecce95e3bbba561273b4667f4c5e586a71aa4c42d9da45"},
        {"pin.ply", "dbe5a9154cf7dbad596b0c78000724d5e5c6a2b5f1498f037e2e3a288af4ff13"},
        {"pin.png", "65e384631766f83839efa755afed4a5eb2b0bee2b1720cc7dae746e0ed83d238"},
    };
    // The digest covers the whole file, so a change in the header, the printed digits or the PNG
    // compression fails here even when the spheres are the same.
    for (const auto& Pin : Pins) {
        const std::vector<std::uint8_t> Bytes = ReadBytes(FFolder / Pin.Name);
        EXPECT_EQ(Sha256Hex(Bytes.data(), Bytes.size()), Pin.Sha256) << Pin.Name;
    }
}

// Ctrl+C ends the run, and what grew is written.
TEST_F(GrowSpheres, InterruptStillWritesWhatGrew)
{
    // The delay lets the run get going, as Grow blocks this thread until the run has ended.
    std::thread Interrupter([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        RequestInterrupt();
    });
    // The time limit is only there as a stop condition, far too long to be reached before the
    // interrupt.
    const std::string Json = Grow({"--seconds", "600", "--threads", "2", "--out", FFolder / "i.npy"});
    Interrupter.join();
    EXPECT_EQ(JsonMember(Json, "stopped_by"), "\"interrupt\"");
    // How many spheres grow in that time differs between runs, so the log is held against the
    // summary and not against a fixed number.
    EXPECT_EQ(ReadSphereLog(FFolder / "i.npy").size(), std::stoul(JsonMember(Json, "particles")));
}

// stats measures a log of spheres in three dimensions: a small cluster's dimensions lie near 2.5.
TEST_F(GrowSpheres, StatsMeasuresALogOfSpheres)
{
    Grow({"--particles", "6000", "--rng-seed", "8", "--out", FFolder / "c.npy"});
    const TRunResult Result = RunTool({"stats", "--json", "--plot", FFolder / "fit.svg", FFolder / "c.npy"});
    ASSERT_EQ(Result.Status, ExitSuccess) << Result.Err;
    EXPECT_EQ(JsonMember(Result.Out, "particles"), "6001");
    EXPECT_EQ(JsonMember(Result.Out, "dimensions"), "3");
    // A loose floor: even 6001 spheres of diameter 1 melted into a solid ball would give a radius
    // of about 9.1 and a radius of gyration of about 7.0.
    EXPECT_GT(std::stod(JsonMember(Result.Out, "radius_of_gyration")), 5.0);
    for (const char* Fit : {"dimension_mass_radius", "dimension_growth"}) {
        // The fit is an object within the summary: the inner call returns its raw text, from which
        // the outer call takes the value.
        const double D = std::stod(JsonMember(JsonMember(Result.Out, Fit), "value"));
        EXPECT_GT(D, 2.0) << Fit;
        EXPECT_LT(D, 3.0) << Fit;
    }
    EXPECT_FALSE(ReadBytes(FFolder / "fit.svg").empty());
    const TRunResult Plain = RunTool({"stats", FFolder / "c.npy"});
    EXPECT_NE(Plain.Out.find("Radius of gyration: "), std::string::npos) << Plain.Out;
}

// What grow and stats refuse, with the status and the words of the message; nothing is written.
TEST_F(GrowSpheres, RefusesBadInput)
{
    const std::string Discs = FFolder / "discs.csv";
    const std::string Spheres = FFolder / "spheres.npy";
    // Run directly, since Grow would add --dimensions 3 and this log has to hold discs.
    ASSERT_EQ(RunTool({"grow", "--model", "off-lattice", "--particles", "5", "--out", FFolder / "d.png",
                          "--particles-out", Discs})
                  .Status,
        ExitSuccess);
    Grow({"--particles", "5", "--out", Spheres});
    const std::string Out = FFolder / "out.png";
    const std::vector<std::string> Space = {"grow", "--model", "off-lattice", "--dimensions", "3", "--particles", "5"};
    const std::vector<std::string> Plane = {"grow", "--model", "off-lattice", "--particles", "5"};
    // ABase is taken by value, so Space and Plane stay unchanged for the next case.
    const auto With = [](std::vector<std::string> ABase, const std::vector<std::string>& AMore) {
        ABase.insert(ABase.end(), AMore.begin(), AMore.end());
        return ABase;
    };
    // Says is a part of the message, not all of it. ExitUsage goes with a command line that is
    // wrong in itself, ExitFailure with a log that turns out to be of the other kind once it is
    // opened.
    const struct {
        std::vector<std::string> Args;
        int Status;
        std::string Says;
    } Cases[] = {
        {With(Space, {"--open", Discs, "--out", Out}), ExitFailure,
            Discs + ": a log of discs in the plane, not of spheres (open it without --dimensions 3)"},
        {With(Plane, {"--open", Spheres, "--out", Out}), ExitFailure,
            Spheres + ": a log of spheres in space, not of discs (open it with --dimensions 3)"},
        {{"grow", "--model", "off-lattice", "--dimensions", "4", "--particles", "5", "--out", Out}, ExitUsage,
            "--dimensions must be from 2 to 3, not 4"},
        {{"grow", "--dimensions", "3", "--particles", "5", "--out", Out}, ExitUsage,
            "--dimensions applies only with --model off-lattice"},
        {With(Space, {"--mode", "uniform", "--out", Out}), ExitUsage, "--mode means nothing off the lattice"},
        {With(Space, {"--size", "64x64", "--out", Out}), ExitUsage, "--size means nothing off the lattice"},
        {With(Space, {"--svg", "discs", "--out", Out}), ExitUsage, "--svg draws discs in the plane"},
        {With(Space, {"--out", FFolder / "s.svg"}), ExitUsage, "a .svg draws discs in the plane, not spheres"},
        {With(Space, {"--out", FFolder / "s.stl"}), ExitUsage, "(use .png, .ply, .obj, .csv or .npy)"},
        {With(Plane, {"--out", FFolder / "d.ply"}), ExitUsage, "PLY and OBJ files hold clusters of spheres"},
        {With(Plane, {"--out", FFolder / "d.obj"}), ExitUsage, "PLY and OBJ files hold clusters of spheres"},
        {With(Plane, {"--out", Out, "--view", "10,10"}), ExitUsage, "--view applies only with --dimensions 3"},
        {With(Plane, {"--out", Out, "--ply-edges"}), ExitUsage, "--ply-edges applies only with --dimensions 3"},
        {With(Space, {"--out", Out, "--view", "10"}), ExitUsage, "expected AZIMUTH,ELEVATION"},
        {With(Space, {"--out", Out, "--view", "10,91"}), ExitUsage, "the elevation of --view must be from -90 to 90"},
        {With(Space, {"--out", Out, "--particles-out", FFolder / "p.ply"}), ExitUsage, "(use .csv or .npy)"},
    };
    for (const auto& Case : Cases) {
        const TRunResult Result = RunTool(Case.Args);
        EXPECT_EQ(Result.Status, Case.Status) << Case.Says;
        EXPECT_NE(Result.Err.find(Case.Says), std::string::npos) << Result.Err;
    }
    // Checked once after the loop: the cases that name Out share it, so output from one of them
    // would show here.
    EXPECT_FALSE(ReadBytes(Out).size());
}

} // namespace
