// grow's growth history: colour by age or distance, particle logs, stickiness, and runs that
// cannot grow.
#include "CliTestSupport.h"
#include "ColourMaps.h"
#include "Colouring.h"
#include "Commands.h"
#include "ImageFiles.h"
#include "ParticleLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

namespace {

class GrowHistory : public testing::Test {
protected:
    void SetUp() override { ClearInterrupt(); }

    // Runs grow with --json and the given options; returns the summary.
    std::string Grow(std::vector<std::string> AArgs)
    {
        AArgs.insert(AArgs.begin(), {"grow", "--json"});
        for (std::string& Arg : AArgs)
            if (Arg.rfind("%F", 0) == 0)
                Arg = FFolder / Arg.substr(2);
        const TRunResult Result = RunTool(AArgs);
        EXPECT_EQ(Result.Status, ExitSuccess) << Result.Err;
        return Result.Out;
    }

    // The picture's pixels as 0xRRGGBB, white included, read through the tool.
    std::vector<std::uint32_t> Colours(const std::string& AName)
    {
        TDLAFractal Fractal;
        LoadImage(Fractal, FFolder / AName);
        std::vector<std::uint32_t> Result;
        for (std::int32_t Y = 0; Y < Fractal.Height(); ++Y)
            for (std::int32_t X = 0; X < Fractal.Width(); ++X)
                Result.push_back(static_cast<std::uint32_t>(Fractal.Pixels(X, Y)) & 0xFFFFFF);
        return Result;
    }

    TScratchFolder FFolder;
};

std::uint32_t Rgb(const TRgb& AColour)
{
    return std::uint32_t{AColour.Red} << 16 | AColour.Green << 8 | AColour.Blue;
}

// Colour by age on a small fixed-seed run, written both as PNG and as BMP: the seed is black, and
// each pixel has the colour of the first particle that landed on it, the first particles the
// map's first colours and the last its last.
TEST_F(GrowHistory, AgeColoursFollowTheArrivalOrder)
{
    const std::vector<std::string> Run = {"--size", "96x80", "--mode", "circular-fast", "--particles", "600",
        "--rng-seed", "11", "--colour", "age", "--palette", "plasma", "--particles-out", "%Flog.csv"};
    std::vector<std::string> AsPng = Run;
    AsPng.insert(AsPng.end(), {"--out", "%Fage.png"});
    std::vector<std::string> AsBmp = Run;
    AsBmp.insert(AsBmp.end(), {"--out", "%Fage.bmp"});
    Grow(AsBmp);
    Grow(AsPng);
    const std::vector<std::uint8_t> Png = ReadBytes(FFolder / "age.png");
    ASSERT_GT(Png.size(), 26u);
    EXPECT_EQ(Png[24], 8); // bits a pixel
    EXPECT_EQ(Png[25], 3); // indexed

    const std::vector<TPoint> Log = ReadParticleLog(FFolder / "log.csv");
    ASSERT_EQ(Log.size(), 600u);
    const TColourMap& Map = ColourMap(TPaletteName::Plasma);
    std::vector<std::uint32_t> Expected(96 * 80, 0xFFFFFF);
    Expected[40 * 96 + 48] = 0; // the seed
    for (std::size_t I = 0; I < Log.size(); ++I) {
        std::uint32_t& Pixel = Expected[static_cast<std::size_t>(Log[I].Y) * 96 + static_cast<std::size_t>(Log[I].X)];
        if (Pixel == 0xFFFFFF)
            Pixel = Rgb(MakePalette(TPaletteName::Plasma)[FirstMapIndex + I * MapIndexCount / Log.size()]);
    }
    EXPECT_EQ(Colours("age.png"), Expected);
    EXPECT_EQ(Colours("age.bmp"), Expected);
    EXPECT_EQ(Expected[static_cast<std::size_t>(Log[0].Y) * 96 + static_cast<std::size_t>(Log[0].X)], Rgb(Map[0]));
    EXPECT_EQ(
        Expected[static_cast<std::size_t>(Log.back().Y) * 96 + static_cast<std::size_t>(Log.back().X)], Rgb(Map[255]));
}

// An opened aggregate is older than every new particle: its pixels take the map's first colour,
// while a seed figure drawn on it stays black.
TEST_F(GrowHistory, OpenedPixelsAreOlderThanNewParticles)
{
    Grow({"--size", "64x64", "--particles", "40", "--rng-seed", "2", "--out", "%Fstart.png"});
    const std::vector<std::uint32_t> Start = Colours("start.png");
    Grow({"--open", "%Fstart.png", "--seed", "line-bottom", "--mode", "uniform", "--particles", "300", "--rng-seed",
        "3", "--colour", "age", "--out", "%Fmore.png"});
    const std::vector<std::uint32_t> More = Colours("more.png");
    const std::uint32_t Oldest = Rgb(ColourMap(TPaletteName::Viridis)[0]);
    std::set<std::uint32_t> NewColours;
    for (std::size_t I = 0; I < More.size(); ++I) {
        if (I >= 63 * 64)
            EXPECT_EQ(More[I], 0u) << I; // the bottom line
        else if (Start[I] == 0)
            EXPECT_EQ(More[I], Oldest) << I;
        else if (More[I] != 0xFFFFFF)
            NewColours.insert(More[I]);
    }
    EXPECT_GT(NewColours.size(), 100u);
}

// Colour by distance: the seed black, the colour never falls back as the distance grows, and the
// farthest pixel has the map's last colour.
TEST_F(GrowHistory, DistanceColoursGrowOutwards)
{
    Grow({"--size", "101x101", "--mode", "circular-fast", "--particles", "800", "--rng-seed", "4", "--colour",
        "distance", "--palette", "grey", "--out", "%Fd.png"});
    const std::vector<std::uint32_t> Picture = Colours("d.png");
    EXPECT_EQ(Picture[50 * 101 + 50], 0u);
    std::vector<std::pair<std::int64_t, int>> ByDistance; // squared distance, grey level
    for (std::int32_t Y = 0; Y < 101; ++Y)
        for (std::int32_t X = 0; X < 101; ++X) {
            const std::uint32_t Colour = Picture[static_cast<std::size_t>(Y * 101 + X)];
            if (Colour != 0xFFFFFF && !(X == 50 && Y == 50))
                ByDistance.push_back({(X - 50) * (X - 50) + (Y - 50) * (Y - 50), static_cast<int>(Colour & 0xFF)});
        }
    std::sort(ByDistance.begin(), ByDistance.end());
    for (std::size_t I = 1; I < ByDistance.size(); ++I)
        ASSERT_GE(ByDistance[I].second, ByDistance[I - 1].second) << I;
    EXPECT_EQ(ByDistance.back().second, GreyLightest);
}

TEST_F(GrowHistory, LogsReplayToThePictureAndBothFormatsAgree)
{
    // Several workers: the log holds every counted particle, and replaying it on the seed gives
    // the picture.
    const std::string Summary = Grow({"--size", "120x120", "--mode", "circular-fast", "--threads", "3", "--particles",
        "1500", "--particles-out", "%Fmany.npy", "--out", "%Fmany.bmp"});
    const std::vector<TPoint> Log = ReadParticleLog(FFolder / "many.npy");
    EXPECT_EQ(static_cast<std::int64_t>(Log.size()), std::stoll(JsonMember(Summary, "new_particles")));
    TDLAFractal Replay;
    Replay.SetSize(120, 120);
    Replay.Clear();
    Replay.DrawPointInCentre();
    for (const TPoint P : Log)
        Replay.SetPixels(P.X, P.Y, 0);
    TDLAFractal Grown;
    LoadImage(Grown, FFolder / "many.bmp");
    for (std::int32_t Y = 0; Y < 120; ++Y)
        for (std::int32_t X = 0; X < 120; ++X)
            ASSERT_EQ(Replay.Pixels(X, Y), Grown.Pixels(X, Y)) << X << "," << Y;

    // One worker and one seed: the same run logged as .csv and as .npy.
    for (const char* Log : {"%Fone.csv", "%Fone.npy"})
        Grow(
            {"--size", "64x64", "--particles", "200", "--rng-seed", "9", "--particles-out", Log, "--out", "%Fone.png"});
    const std::vector<TPoint> FromCsv = ReadParticleLog(FFolder / "one.csv");
    ASSERT_EQ(FromCsv.size(), 200u);
    EXPECT_EQ(ReadParticleLog(FFolder / "one.npy"), FromCsv);

    const std::vector<std::uint8_t> Csv = ReadBytes(FFolder / "one.csv");
    const std::string Text(Csv.begin(), Csv.end());
    EXPECT_EQ(Text.substr(0, Text.find('\n', 10) + 1),
        "index,x,y\n0," + std::to_string(FromCsv[0].X) + "," + std::to_string(FromCsv[0].Y) + "\n");
    // numpy's own layout: version 1.0, the header dictionary, the data 64-byte aligned.
    const std::vector<std::uint8_t> Npy = ReadBytes(FFolder / "one.npy");
    const std::string Header(Npy.begin() + 10, Npy.begin() + 10 + (Npy[8] | Npy[9] << 8));
    EXPECT_EQ(std::string(Npy.begin(), Npy.begin() + 8), std::string("\x93NUMPY\x01\x00", 8));
    EXPECT_EQ(Header.substr(0, Header.find('}') + 1), "{'descr': '<i4', 'fortran_order': False, 'shape': (200, 3), }");
    EXPECT_EQ((10 + Header.size()) % 64, 0u);
    EXPECT_EQ(Header.back(), '\n');
    ASSERT_EQ(Npy.size(), 10 + Header.size() + 200 * 12);
    std::int32_t Last[3];
    std::memcpy(Last, Npy.data() + Npy.size() - 12, 12);
    EXPECT_EQ(Last[0], 199);
    EXPECT_EQ((TPoint{Last[1], Last[2]}), FromCsv.back());
}

// A stickiness of 1 is the plain rule, bit for bit; 0.05 grows denser aggregates, whose box
// counting dimension is larger by some 0.07 on average (its spread between seeds is about 0.03).
TEST_F(GrowHistory, StickinessOneChangesNothingAndLowStickinessThickens)
{
    const std::vector<std::string> Plain = {
        "--size", "128x96", "--mode", "uniform", "--particles", "300", "--rng-seed", "6", "--out", "%Fplain.bmp"};
    std::vector<std::string> Explicit = Plain;
    Explicit.back() = "%Fexplicit.bmp";
    Explicit.insert(Explicit.end(), {"--stickiness", "1"});
    Grow(Plain);
    Grow(Explicit);
    EXPECT_EQ(ReadBytes(FFolder / "explicit.bmp"), ReadBytes(FFolder / "plain.bmp"));

    double Dimension[2] = {0, 0};
    const char* const Chances[2] = {"1", "0.05"};
    for (int I = 0; I < 2; ++I)
        for (const char* Seed : {"1", "2", "3"}) {
            Grow({"--size", "300x300", "--mode", "circular-fast", "--particles", "5000", "--stickiness", Chances[I],
                "--rng-seed", Seed, "--out", "%Fs.bmp"});
            const TRunResult Stats = RunTool({"stats", "--json", FFolder / "s.bmp"});
            Dimension[I] += std::stod(JsonMember(JsonMember(Stats.Out, "dimension_box_counting"), "value")) / 3;
        }
    EXPECT_GT(Dimension[1], Dimension[0] + 0.03) << Dimension[0] << " against " << Dimension[1];
}

TEST_F(GrowHistory, NoParticlesWritesTheStartingPicture)
{
    const std::string Summary = Grow(
        {"--size", "80x60", "--seed", "circle:20", "--particles", "0", "--out", "%Fc.png"});
    EXPECT_EQ(JsonMember(Summary, "new_particles"), "0");
    const std::vector<std::uint8_t> Png = ReadBytes(FFolder / "c.png");
    EXPECT_EQ(Png[24], 1); // black and white: one bit a pixel, grey
    EXPECT_EQ(Png[25], 0);
    TDLAFractal Circle;
    Circle.SetSize(80, 60);
    Circle.Clear();
    Circle.DrawCircle(20);
    TDLAFractal Written;
    LoadImage(Written, FFolder / "c.png");
    for (std::int32_t Y = 0; Y < 60; ++Y)
        for (std::int32_t X = 0; X < 80; ++X)
            ASSERT_EQ(Written.Pixels(X, Y), Circle.Pixels(X, Y)) << X << "," << Y;

    // Nothing to grow from is no fault when nothing is to grow.
    Grow({"--seed", "random:0", "--particles", "0", "--out", "%Fwhite.bmp"});
    EXPECT_EQ(Colours("white.bmp"), std::vector<std::uint32_t>(512 * 512, 0xFFFFFF));
}

} // namespace
