// Clusters of spheres in files: logs that read back as written and refuse what is no cluster,
// with the file named; PLY read by a strict reader; OBJ trees; the rendered picture; measures.
#include "CliTestSupport.h"
#include "ImageFiles.h"
#include "Measures.h"
#include "ParticleLog.h"
#include "Spheres.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<TSphereParticle> Grown(std::int64_t AParticles)
{
    TSphereCluster Cluster;
    TOffLatticeSettings Settings;
    Settings.Particles = AParticles;
    Settings.Seed = 5;
    Cluster.Grow(Settings);
    return Cluster.Particles();
}

std::string ReadFile(const std::string& AFileName)
{
    std::ifstream File(AFileName, std::ios::binary);
    return {std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& AFileName, const std::string& AText)
{
    std::ofstream(AFileName, std::ios::binary) << AText;
}

// The message of what AAction raises, empty when it raises nothing.
template <class TAction>
std::string ErrorOf(TAction AAction)
{
    try {
        AAction();
    } catch (const std::exception& AError) {
        return AError.what();
    }
    return {};
}

class Spheres : public testing::Test {
protected:
    TScratchFolder FFolder;
};

TEST_F(Spheres, LogsReadBackAsWritten)
{
    const std::vector<TSphereParticle> Particles = Grown(300);
    for (const char* Name : {"log.csv", "log.npy"}) {
        SCOPED_TRACE(Name);
        WriteSphereLog(Particles, FFolder / Name);
        const std::vector<TSphereParticle> Read = ReadSphereLog(FFolder / Name);
        ASSERT_EQ(Read.size(), Particles.size());
        for (std::size_t I = 0; I < Read.size(); ++I) {
            EXPECT_EQ(Read[I].X, Particles[I].X);
            EXPECT_EQ(Read[I].Y, Particles[I].Y);
            EXPECT_EQ(Read[I].Z, Particles[I].Z);
            EXPECT_EQ(Read[I].Parent, Particles[I].Parent);
        }
        EXPECT_EQ(ReadSphereCluster(FFolder / Name)->Count(), 301);
    }
    // numpy's own header for (N, 4) float64.
    EXPECT_NE(ReadFile(FFolder / "log.npy").find("'shape': (301, 4)"), std::string::npos);
}

// Logs that make no cluster of spheres are refused with the file named and the fault said.
TEST_F(Spheres, RefusesWhatIsNoClusterOfSpheres)
{
    struct TCase {
        const char* Name;
        const char* Text;
        const char* Says;
    };
    const TCase Cases[] = {
        {"overlap.csv", "index,x,y,z,parent\n0,0,0,0,-1\n1,1,0,0,0\n2,0.8775825618903728,0,0.479425538604203,0\n",
            "overlaps none"},
        {"apart.csv", "index,x,y,z,parent\n0,0,0,0,-1\n1,1,0,0,0\n2,3,0,0,1\n", "touches its parent"},
        {"later.csv", "index,x,y,z,parent\n0,0,0,0,-1\n1,1,0,0,2\n2,2,0,0,1\n", "not an earlier particle"},
        {"discs.csv", "index,x,y,parent\n0,0,0,-1\n1,1,0,0\n", "its first line is not index,x,y,z,parent"},
        {"short.csv", "index,x,y,z,parent\n0,0,0,0,-1\n1,1,0,0\n", "line 3 is not"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        WriteFile(FFolder / Case.Name, Case.Text);
        const std::string Error = ErrorOf([&] { ReadSphereCluster(FFolder / Case.Name); });
        EXPECT_NE(Error.find(FFolder / Case.Name), std::string::npos) << Error;
        EXPECT_NE(Error.find(Case.Says), std::string::npos) << Error;
    }
    // A log of discs as .npy: shape (N, 3), not (N, 4).
    WriteDiscLog({{0, 0, -1}, {1, 0, 0}}, FFolder / "discs.npy");
    EXPECT_NE(ErrorOf([&] { ReadSphereLog(FFolder / "discs.npy"); }).find("not of shape (N, 4)"), std::string::npos);
}

// A strict reader of what WriteSpherePly writes: the header line by line, then exactly the
// vertices and edges it announces.
struct TPly {
    std::vector<std::string> Header;
    std::string Body;
};

TPly SplitPly(const std::string& AData)
{
    TPly Ply;
    std::size_t At = 0;
    for (;;) {
        const std::size_t End = AData.find('\n', At);
        if (End == std::string::npos)
            return Ply;
        Ply.Header.push_back(AData.substr(At, End - At));
        At = End + 1;
        if (Ply.Header.back() == "end_header")
            break;
    }
    Ply.Body = AData.substr(At);
    return Ply;
}

std::uint32_t Word(const std::string& AData, std::size_t AAt)
{
    std::uint32_t Value = 0;
    for (int I = 3; I >= 0; --I)
        Value = Value << 8 | static_cast<unsigned char>(AData[AAt + static_cast<std::size_t>(I)]);
    return Value;
}

TEST_F(Spheres, PlyHoldsTheCentresColoursAndEdges)
{
    const std::vector<TSphereParticle> Particles = Grown(200);
    WriteSpherePly(Particles, TColouring::Age, TPaletteName::Viridis, true, FFolder / "c.ply");
    const TPly Ply = SplitPly(ReadFile(FFolder / "c.ply"));
    const std::vector<std::string> Expected = {"ply", "format binary_little_endian 1.0",
        "comment frostmoss: spheres of diameter 1", "element vertex 201", "property float x", "property float y",
        "property float z", "property uchar red", "property uchar green", "property uchar blue", "element edge 200",
        "property int vertex1", "property int vertex2", "end_header"};
    ASSERT_EQ(Ply.Header, Expected);
    ASSERT_EQ(Ply.Body.size(), 201u * 15 + 200u * 8);
    const TColourMap& Map = ColourMap(TPaletteName::Viridis);
    for (std::size_t I = 0; I < Particles.size(); ++I) {
        const std::size_t At = I * 15;
        EXPECT_EQ(std::bit_cast<float>(Word(Ply.Body, At)), static_cast<float>(Particles[I].X));
        EXPECT_EQ(std::bit_cast<float>(Word(Ply.Body, At + 4)), static_cast<float>(Particles[I].Y));
        EXPECT_EQ(std::bit_cast<float>(Word(Ply.Body, At + 8)), static_cast<float>(Particles[I].Z));
        if (I == 0 || I + 1 == Particles.size()) {
            const TRgb Colour = Map[I == 0 ? 0 : 255];
            EXPECT_EQ(static_cast<unsigned char>(Ply.Body[At + 12]), Colour.Red);
            EXPECT_EQ(static_cast<unsigned char>(Ply.Body[At + 14]), Colour.Blue);
        }
    }
    for (std::size_t I = 1; I < Particles.size(); ++I) {
        const std::size_t At = 201 * 15 + (I - 1) * 8;
        EXPECT_EQ(Word(Ply.Body, At), I);
        EXPECT_EQ(Word(Ply.Body, At + 4), static_cast<std::uint32_t>(Particles[I].Parent));
    }
    // Plain: centres alone.
    WriteSpherePly(Particles, TColouring::None, TPaletteName::Viridis, false, FFolder / "p.ply");
    const TPly Plain = SplitPly(ReadFile(FFolder / "p.ply"));
    EXPECT_EQ(Plain.Header.size(), 8u);
    EXPECT_EQ(Plain.Body.size(), 201u * 12);
}

// Blender, where it is installed, imports the PLY with every vertex and edge.
TEST_F(Spheres, BlenderImportsThePly)
{
    if (std::system("blender --version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "no blender";
    WriteSpherePly(Grown(50), TColouring::Distance, TPaletteName::Magma, true, FFolder / "b.ply");
    // Blender 4 imports PLY itself; before, an add-on does.
    WriteFile(FFolder / "check.py",
        "import addon_utils, bpy, sys\n"
        "ply = sys.argv[sys.argv.index('--') + 1]\n"
        "bpy.ops.wm.read_factory_settings(use_empty=True)\n"
        "try:\n"
        "    bpy.ops.wm.ply_import(filepath=ply)\n"
        "except AttributeError:\n"
        "    addon_utils.enable('io_mesh_ply')\n"
        "    bpy.ops.import_mesh.ply(filepath=ply)\n"
        "mesh = bpy.context.selected_objects[0].data\n"
        "open(ply + '.txt', 'w').write('%d %d' % (len(mesh.vertices), len(mesh.edges)))\n");
    const std::string Command = "blender --background --factory-startup --python " + (FFolder / "check.py") + " -- "
        + (FFolder / "b.ply") + " > /dev/null 2>&1";
    ASSERT_EQ(std::system(Command.c_str()), 0);
    EXPECT_EQ(ReadFile(FFolder / "b.ply.txt"), "51 50");
}

TEST_F(Spheres, ObjJoinsEachSphereToItsParent)
{
    const std::vector<TSphereParticle> Particles = Grown(100);
    WriteSphereObj(Particles, FFolder / "t.obj");
    std::istringstream Text(ReadFile(FFolder / "t.obj"));
    std::string Line;
    std::size_t Vertices = 0;
    std::size_t Lines = 0;
    while (std::getline(Text, Line)) {
        std::istringstream Fields(Line);
        std::string Kind;
        Fields >> Kind;
        if (Kind == "v") {
            double X, Y, Z;
            Fields >> X >> Y >> Z;
            EXPECT_EQ(X, Particles[Vertices].X);
            EXPECT_EQ(Z, Particles[Vertices].Z);
            ++Vertices;
        } else if (Kind == "l") {
            std::int64_t From, To;
            Fields >> From >> To;
            ++Lines;
            EXPECT_EQ(To, static_cast<std::int64_t>(Lines) + 1);
            EXPECT_EQ(From, Particles[static_cast<std::size_t>(To - 1)].Parent + 1);
        }
    }
    EXPECT_EQ(Vertices, 101u);
    EXPECT_EQ(Lines, 100u);
}

// Two spheres side by side seen from +x, the second one nearer: its middle is lighter. Seen from
// above, both lie at one depth and look alike.
TEST_F(Spheres, RenderShadesNearerSpheresLighter)
{
    const std::vector<TSphereParticle> Pair = {{0, 0, 0, -1}, {3, 2, 0, 0}};
    const auto Middle = [](const TPicture& APicture, double AU, double AV, double AMinU, double AMaxV) {
        const auto X = static_cast<std::int32_t>((AU - AMinU + 2) * 10);
        const auto Y = static_cast<std::int32_t>((AMaxV - AV + 2) * 10);
        return APicture.ScanLine(Y)[4 * X];
    };
    const TPicture Side = RenderSpheres(Pair, {0, 0, 10}, TColouring::None, TPaletteName::Grey);
    EXPECT_EQ(Side.Width(), 60); // y from 0 to 2, a margin of 2 each side, 10 pixels a diameter
    EXPECT_EQ(Side.Height(), 40);
    EXPECT_EQ(Side.ScanLine(0)[0], 255); // white behind
    EXPECT_GT(Middle(Side, 2, 0, 0, 0), Middle(Side, 0, 0, 0, 0) + 20);
    const TPicture Above = RenderSpheres(Pair, {0, 90, 10}, TColouring::None, TPaletteName::Grey);
    // From above, the picture's right is +y and its up is -x.
    EXPECT_EQ(Middle(Above, 2, -3, 0, 0), Middle(Above, 0, 0, 0, 0));
    WriteSpherePicture(Grown(100), {30, 20, 6}, TColouring::Age, TPaletteName::Magma, FFolder / "r.png");
    EXPECT_GT(ReadPngFile(FFolder / "r.png")->Width(), 24);
}

// The dimensions of shapes that have one: a line of spheres 1, a block of them 3; and a DLA
// cluster between.
TEST_F(Spheres, MeasuresKnowALineFromABlock)
{
    std::vector<TSphereParticle> Line;
    for (int I = 0; I < 400; ++I)
        Line.push_back({static_cast<double>(I), 0, 0, I - 1});
    EXPECT_NEAR(MassRadiusDimension(Line).Value, 1, 0.05); // N(r) = r + 1 from the seed at one end
    EXPECT_NEAR(GrowthDimension(Line).Value, 1, 0.02);
    EXPECT_NEAR(RadiusOfGyration(Line), 400 / std::sqrt(12.0), 0.1);
    std::vector<TSphereParticle> Block = {{0, 0, 0, -1}};
    for (int X = -20; X <= 20; ++X)
        for (int Y = -20; Y <= 20; ++Y)
            for (int Z = -20; Z <= 20; ++Z)
                if (X != 0 || Y != 0 || Z != 0)
                    Block.push_back({static_cast<double>(X), static_cast<double>(Y), static_cast<double>(Z), 0});
    EXPECT_NEAR(MassRadiusDimension(Block).Value, 3, 0.1);
    const std::vector<TSphereParticle> Cluster = Grown(4000);
    TSphereCluster Grown(Cluster);
    const TSphereStatistics Statistics = ComputeStatistics(Grown, Cluster);
    EXPECT_EQ(Statistics.Particles, 4001);
    EXPECT_GT(Statistics.Growth.Value, 2.1);
    EXPECT_LT(Statistics.Growth.Value, 2.9);
}

} // namespace
