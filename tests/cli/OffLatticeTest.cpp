// grow --model off-lattice: its logs, pictures and drawings, and a run continued from its log.
#include "CliTestSupport.h"
#include "Commands.h"
#include "ImageFiles.h"
#include "ParticleLog.h"
#include "Sha256.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class OffLattice : public testing::Test {
protected:
    void SetUp() override { ClearInterrupt(); }

    // Grows off the lattice with the given options and returns the --json summary.
    std::string Grow(std::vector<std::string> AArgs)
    {
        std::vector<std::string> Args = {"grow", "--model", "off-lattice", "--json"};
        Args.insert(Args.end(), AArgs.begin(), AArgs.end());
        const TRunResult Result = RunTool(Args);
        EXPECT_EQ(Result.Status, ExitSuccess) << Result.Err;
        return Result.Out;
    }

    static std::size_t Count(const std::string& AText, const std::string& AWhat)
    {
        std::size_t Found = 0;
        for (std::size_t At = AText.find(AWhat); At != std::string::npos; At = AText.find(AWhat, At + 1))
            ++Found;
        return Found;
    }

    TScratchFolder FFolder;
};

// Every particle stuck to an earlier one, touching it; the log reads back as written, and the
// .npy holds the same particles as the .csv.
TEST_F(OffLattice, LogsATreeOfTouchingDiscs)
{
    for (const char* Log : {"tree.csv", "tree.npy"})
        Grow(
            {"--particles", "400", "--rng-seed", "9", "--out", FFolder / "tree.png", "--particles-out", FFolder / Log});
    const std::vector<TOffLatticeParticle> Particles = ReadDiscLog(FFolder / "tree.csv");
    ASSERT_EQ(Particles.size(), 401u);
    EXPECT_EQ(Particles[0].X, 0.0);
    EXPECT_EQ(Particles[0].Parent, -1);
    for (std::size_t I = 1; I < Particles.size(); ++I) {
        const TOffLatticeParticle& Parent = Particles[static_cast<std::size_t>(Particles[I].Parent)];
        ASSERT_LT(Particles[I].Parent, static_cast<std::int64_t>(I));
        EXPECT_NEAR(std::hypot(Particles[I].X - Parent.X, Particles[I].Y - Parent.Y), 1.0, 1e-9) << I;
    }
    const std::vector<TOffLatticeParticle> FromNpy = ReadDiscLog(FFolder / "tree.npy");
    ASSERT_EQ(FromNpy.size(), Particles.size());
    for (std::size_t I = 0; I < Particles.size(); ++I)
        EXPECT_TRUE(FromNpy[I].X == Particles[I].X && FromNpy[I].Y == Particles[I].Y
            && FromNpy[I].Parent == Particles[I].Parent)
            << I;
}

// A run continued from its log keeps every particle it had, in order, and adds the new ones.
TEST_F(OffLattice, ContinuesFromItsLog)
{
    Grow({"--particles", "200", "--rng-seed", "1", "--out", FFolder / "a.svg", "--particles-out", FFolder / "a.csv"});
    const std::string Json = Grow({"--open", FFolder / "a.csv", "--particles", "100", "--rng-seed", "2", "--out",
        FFolder / "b.svg", "--particles-out", FFolder / "b.csv"});
    EXPECT_EQ(JsonMember(Json, "particles"), "301");
    EXPECT_EQ(JsonMember(Json, "new_particles"), "100");
    const std::vector<TOffLatticeParticle> Before = ReadDiscLog(FFolder / "a.csv");
    const std::vector<TOffLatticeParticle> After = ReadDiscLog(FFolder / "b.csv");
    ASSERT_EQ(After.size(), 301u);
    for (std::size_t I = 0; I < Before.size(); ++I)
        EXPECT_TRUE(After[I].X == Before[I].X && After[I].Y == Before[I].Y && After[I].Parent == Before[I].Parent) << I;
}

// With one worker and one seed the run is the same, byte for byte, and another seed differs.
TEST_F(OffLattice, OneWorkerAndOneSeedRepeatTheRun)
{
    for (const char* Name : {"1.csv", "2.csv"})
        Grow({"--particles", "300", "--rng-seed", "77", "--out", FFolder / "x.svg", "--particles-out", FFolder / Name});
    Grow({"--particles", "300", "--rng-seed", "78", "--out", FFolder / "x.svg", "--particles-out", FFolder / "3.csv"});
    EXPECT_EQ(ReadBytes(FFolder / "1.csv"), ReadBytes(FFolder / "2.csv"));
    EXPECT_NE(ReadBytes(FFolder / "1.csv"), ReadBytes(FFolder / "3.csv"));
}

// Pinned: a change here changes every file grown from a seed, the particles or their formats.
TEST_F(OffLattice, OneWorkerRunIsPinned)
{
    for (const char* Out : {"pin.svg", "pin.png"})
        Grow(
            {"--particles", "300", "--rng-seed", "77", "--out", FFolder / Out, "--particles-out", FFolder / "pin.npy"});
    Grow({"--particles", "300", "--rng-seed", "77", "--out", FFolder / "discs.svg", "--svg", "discs", "--particles-out",
        FFolder / "pin.csv"});
    const struct {
        const char* Name;
        const char* Sha256;
    } Pins[] = {
        // SHA-256
        {"pin.csv", "d74c14030bc30fba775e8d1c89498a599c6c8f8f8c2f929de1579b195ee5b3df"},
        {"pin.npy", "a51e341e61176316ee277af455e4b71319fc095b7f313f87f0e8cc9b53afa9d1"},
        {"pin.svg", "0079590a42492a674880f1a29fbd625888e0e1dd4daa2ba646da9f1f4f6e67ee"},
        {"discs.svg", "4d9a2a05a74f721b96a8b389de6c724bf7c95fe75bde5417ba6d51ad977101ed"},
        {"pin.png", "e20fae51f691c3bc4d6ecac52696efcc91e9b001d32c4cdc67d86b062d46c21d"},
    };
    for (const auto& Pin : Pins) {
        const std::vector<std::uint8_t> Bytes = ReadBytes(FFolder / Pin.Name);
        EXPECT_EQ(Sha256Hex(Bytes.data(), Bytes.size()), Pin.Sha256) << Pin.Name;
    }
}

// The drawing holds a line for every particle but the seed, or a disc for every particle.
TEST_F(OffLattice, DrawsEveryParticle)
{
    Grow({"--particles", "250", "--rng-seed", "4", "--out", FFolder / "tree.svg"});
    Grow({"--particles", "250", "--rng-seed", "4", "--out", FFolder / "discs.svg", "--svg", "discs"});
    const std::vector<std::uint8_t> Tree = ReadBytes(FFolder / "tree.svg");
    const std::vector<std::uint8_t> Discs = ReadBytes(FFolder / "discs.svg");
    EXPECT_EQ(Count({Tree.begin(), Tree.end()}, "<line "), 250u);
    EXPECT_EQ(Count({Discs.begin(), Discs.end()}, "<circle "), 251u);
    // About 60 bytes a particle, as the help says.
    EXPECT_LT(Tree.size(), 251u * 64 + 400);
}

// At one pixel a diameter a pixel is black exactly where a disc covers its centre (about pi/4 of
// a pixel a disc); above it the edges are grey.
TEST_F(OffLattice, PicturesTheDiscs)
{
    Grow({"--particles", "300", "--rng-seed", "5", "--out", FFolder / "one.png", "--particles-out",
        FFolder / "log.csv"});
    Grow({"--particles", "300", "--rng-seed", "5", "--out", FFolder / "four.png", "--scale", "4"});
    const std::vector<TOffLatticeParticle> Particles = ReadDiscLog(FFolder / "log.csv");
    const auto Picture = ReadPngFile(FFolder / "one.png");
    const auto Scaled = ReadPngFile(FFolder / "four.png");
    double Left = 0, Top = 0;
    for (const TOffLatticeParticle& P : Particles) {
        Left = std::min(Left, P.X - 2.5);
        Top = std::min(Top, P.Y - 2.5);
    }
    int Black = 0;
    for (std::int32_t Y = 0; Y < Picture->Height(); ++Y)
        for (std::int32_t X = 0; X < Picture->Width(); ++X) {
            bool Covered = false;
            for (const TOffLatticeParticle& P : Particles)
                Covered = Covered || std::hypot(Left + X + 0.5 - P.X, Top + Y + 0.5 - P.Y) <= 0.5;
            const std::uint8_t Level = Picture->ScanLine(Y)[4 * X];
            ASSERT_EQ(Level, Covered ? 0 : 255) << X << "," << Y;
            Black += Covered;
        }
    const double Expected = 301 * M_PI / 4;
    EXPECT_NEAR(Black, Expected, 5 * std::sqrt(Expected * (1 - M_PI / 4)));
    int Grey = 0;
    for (std::int32_t Y = 0; Y < Scaled->Height(); ++Y)
        for (std::int32_t X = 0; X < Scaled->Width(); ++X) {
            const std::uint8_t Level = Scaled->ScanLine(Y)[4 * X];
            Grey += Level != 0 && Level != 255;
        }
    EXPECT_GT(Grey, 300);
    EXPECT_NEAR(Scaled->Width(), 4 * Picture->Width(), 4);
}

// stats measures a log from its centres; the dimension of a small cluster is already near 1.7.
TEST_F(OffLattice, StatsMeasuresALog)
{
    Grow({"--particles", "6000", "--rng-seed", "8", "--out", FFolder / "c.svg", "--particles-out", FFolder / "c.npy"});
    const TRunResult Result = RunTool({"stats", "--json", "--plot", FFolder / "fit.svg", FFolder / "c.npy"});
    ASSERT_EQ(Result.Status, ExitSuccess) << Result.Err;
    EXPECT_EQ(JsonMember(Result.Out, "particles"), "6001");
    for (const char* Fit : {"dimension_mass_radius", "dimension_growth"}) {
        const double D = std::stod(JsonMember(JsonMember(Result.Out, Fit), "value"));
        EXPECT_GT(D, 1.5) << Fit;
        EXPECT_LT(D, 1.9) << Fit;
    }
    EXPECT_FALSE(ReadBytes(FFolder / "fit.svg").empty());
    const TRunResult Refused = RunTool({"stats", "--particles", FFolder / "c.npy", FFolder / "c.npy"});
    EXPECT_EQ(Refused.Status, ExitUsage);
}

// A log that is no cluster fails as one line that names the file once and says why, whether stats
// measures it or grow continues from it.
TEST_F(OffLattice, RefusesALogThatIsNoCluster)
{
    const std::string NoCluster = "its discs make no cluster: the seed lies at the origin, and every other disc "
                                  "touches its parent and overlaps none";
    const std::pair<std::string, std::string> Logs[] = {
        {"index,x,y\n0,0,0\n", "its first line is not index,x,y,parent"},
        {"index,x,y,parent\n0,0,0,-1\n1,0.5,0,0\n", NoCluster},            // apart from its parent
        {"index,x,y,parent\n0,0,0,-1\n1,1,0,0\n2,0.8,0.6,0\n", NoCluster}, // over the first disc
        {"index,x,y,parent\n0,1,0,-1\n", NoCluster},                       // the seed away from the origin
    };
    for (const auto& [Text, Why] : Logs) {
        const std::string Log = FFolder / "bad.csv";
        WriteBytes(Log, {Text.begin(), Text.end()});
        const TRunResult Stats = RunTool({"stats", Log});
        EXPECT_EQ(Stats.Err, "frostmoss-cli stats: " + Log + ": not a particle log (" + Why + ")\n") << Text;
        const TRunResult Continued = RunTool(
            {"grow", "--model", "off-lattice", "--open", Log, "--particles", "1", "--out", FFolder / "x.svg"});
        EXPECT_EQ(Continued.Err, "frostmoss-cli grow: " + Log + ": not a particle log (" + Why + ")\n") << Text;
        EXPECT_EQ(Continued.Status, ExitFailure);
    }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Memory runs out while the cluster grows, of discs or of spheres, or before its worker's thread
// can start: the particles landed so far are written (the log at least, which needs no picture),
// the message says how many, and the status is 1. The child process's address space is capped
// (the sanitizers reserve more than any cap leaves).
struct TMemoryCase {
    const char* Name;
    const char* Dimensions;
    std::uint64_t Room;  // bytes beyond what the process holds when it starts to grow
    std::size_t AtLeast; // particles the log holds
};

class OutOfMemory : public OffLattice, public testing::WithParamInterface<TMemoryCase> {
protected:
    std::size_t Landed(const std::string& ALog) const
    {
        return GetParam().Dimensions[0] == '2' ? ReadDiscLog(ALog).size() : ReadSphereLog(ALog).size();
    }
};

TEST_P(OutOfMemory, WritesWhatGrew)
{
    const pid_t Child = fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        std::uint64_t Pages = 0;
        std::ifstream("/proc/self/statm") >> Pages;
        const rlimit Cap{Pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) + GetParam().Room, RLIM_INFINITY};
        setrlimit(RLIMIT_AS, &Cap);
        const TRunResult Run = RunTool(
            {"grow", "--model", "off-lattice", "--dimensions", GetParam().Dimensions, "--particles", "100000000",
                "--rng-seed", "1", "--out", FFolder / "y.png", "--particles-out", FFolder / "y.npy"});
        std::ofstream(FFolder / "err.txt") << Run.Err;
        _exit(Run.Status);
    }
    int Status = 0;
    ASSERT_EQ(waitpid(Child, &Status, 0), Child);
    ASSERT_TRUE(WIFEXITED(Status));
    EXPECT_EQ(WEXITSTATUS(Status), 1);
    std::stringstream Err;
    Err << std::ifstream(FFolder / "err.txt").rdbuf();
    ASSERT_TRUE(std::filesystem::exists(FFolder / "y.npy")) << Err.str();
    const std::size_t Count = Landed(FFolder / "y.npy");
    EXPECT_GE(Count, GetParam().AtLeast);
    EXPECT_EQ(Err.str().rfind("frostmoss-cli grow: Out of memory: the cluster could not grow beyond "
                      + std::to_string(Count) + " particles; ",
                  0),
        0u)
        << Err.str();
    EXPECT_NE(Err.str().find("; " + std::to_string(Count - 1) + " particles grew, written to " + FFolder / "y.npy"),
        std::string::npos)
        << Err.str();
}

// Some 400 000 discs or 100 000 spheres (slower to grow) fit in the room; 6 MB holds the seed but
// not the 8 MB stack of a thread to grow on.
INSTANTIATE_TEST_SUITE_P(Cluster, OutOfMemory,
    testing::Values(TMemoryCase{"Discs", "2", 24u << 20, 10000}, TMemoryCase{"Spheres", "3", 20u << 20, 10000},
        TMemoryCase{"NoThreadForDiscs", "2", 6u << 20, 1}, TMemoryCase{"NoThreadForSpheres", "3", 6u << 20, 1}),
    [](const testing::TestParamInfo<TMemoryCase>& AInfo) { return std::string(AInfo.param.Name); });
#endif

} // namespace
