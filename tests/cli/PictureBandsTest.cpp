// Pictures of discs and spheres drawn a band of rows at a time: every band as the picture drawn
// whole has it, whatever the band's height; the files decode to the whole picture, black and
// white discs as 1-bit grey; a failed write says why.
#include "CliTestSupport.h"
#include "Discs.h"
#include "ImageFiles.h"
#include "Memory.h"
#include "Spheres.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Discs that overlap (a real cluster's never do), so that the order in which a band draws them
// shows: with a colouring the youngest must win, as in the picture drawn whole. Rows of them at
// 0.55 diameters, so that at any scale discs straddle the edges of bands.
std::vector<TOffLatticeParticle> OverlappingDiscs()
{
    std::vector<TOffLatticeParticle> Discs;
    for (int K = 0; K < 150; ++K)
        Discs.push_back({(K % 15) * 0.6 + 0.05 * (K / 15), (K / 15) * 0.55 + 0.13 * (K % 3), K - 1});
    return Discs;
}

// Spheres that overlap, some at one depth seen from above, where the older one must stay in front.
std::vector<TSphereParticle> OverlappingSpheres()
{
    std::vector<TSphereParticle> Spheres;
    for (int K = 0; K < 120; ++K)
        Spheres.push_back({(K % 12) * 0.45, (K / 12) * 0.5, (K % 4 == 0) ? 0.0 : 0.3 * std::sin(K), K - 1});
    return Spheres;
}

// The bands of the painter, one after the other.
template <class TPainter>
std::vector<std::uint8_t> AllBands(TPainter& APainter, std::size_t APixelBytes)
{
    const std::size_t RowBytes = static_cast<std::size_t>(APainter.Width()) * APixelBytes;
    std::vector<std::uint8_t> Pixels(RowBytes * static_cast<std::size_t>(APainter.Height()));
    for (std::int32_t Band = 0; Band * APainter.BandRows() < APainter.Height(); ++Band)
        APainter.DrawBand(Band, Pixels.data() + static_cast<std::size_t>(Band * APainter.BandRows()) * RowBytes);
    return Pixels;
}

struct TDiscCase {
    double Scale;
    TColouring Colouring;
    std::int32_t BandRows;
};

const TDiscCase DiscCases[] = {
    {1, TColouring::None, 1},                          // black and white, a band a row
    {1, TColouring::Age, 2}, {4, TColouring::None, 3}, // greys; every disc straddles a band's edge
    {4, TColouring::Age, 1}, {2.5, TColouring::Distance, 7}, {10, TColouring::Age, 4}, // a disc spans several bands
};

TEST(PictureBands, DiscBandsAreThePictureDrawnWhole)
{
    const std::vector<TOffLatticeParticle> Discs = OverlappingDiscs();
    for (const TDiscCase& Case : DiscCases) {
        const std::string Name = std::to_string(Case.Scale) + " " + std::to_string(static_cast<int>(Case.Colouring))
            + " " + std::to_string(Case.BandRows);
        const TIndexedPicture Whole = DrawDiscs(Discs, Case.Scale, Case.Colouring, TPaletteName::Magma);
        TDiscPainter Painter(Discs, Case.Scale, Case.Colouring, TPaletteName::Magma, Case.BandRows);
        ASSERT_EQ(Painter.Width(), Whole.Width()) << Name;
        ASSERT_EQ(Painter.Height(), Whole.Height()) << Name;
        ASSERT_GT(Painter.Height(), 2 * Case.BandRows) << Name;
        EXPECT_EQ(Painter.Palette(), Whole.Palette()) << Name;
        EXPECT_EQ(Painter.TwoTone(), Case.Colouring == TColouring::None && Case.Scale <= 1) << Name;
        const std::vector<std::uint8_t> Banded = AllBands(Painter, 1);
        const std::vector<std::uint8_t> Drawn(Whole.Row(0), Whole.Row(0) + Banded.size());
        EXPECT_EQ(Banded, Drawn) << Name;
        EXPECT_GT(std::count(Drawn.begin(), Drawn.end(), WhiteIndex), 0) << Name;
        EXPECT_GT(std::count_if(Drawn.begin(), Drawn.end(), [](std::uint8_t I) { return I != WhiteIndex; }), 40)
            << Name;
    }
}

// A cluster read in place finds the discs of each band itself: bands of any height, and of the
// painter's own, draw the picture of its copy drawn whole.
TEST(PictureBands, ClusterInPlaceIsItsCopyDrawnWhole)
{
    TOffLatticeCluster Cluster;
    TOffLatticeSettings Settings;
    Settings.Particles = 3000;
    Settings.Seed = 5;
    Cluster.Grow(Settings);
    const std::vector<TOffLatticeParticle> Discs = Cluster.Particles();
    for (const TDiscCase& Case : DiscCases) {
        const TIndexedPicture Whole = DrawDiscs(Discs, Case.Scale, Case.Colouring, TPaletteName::Magma);
        for (const std::int32_t BandRows : {Case.BandRows, 0}) {
            TDiscPainter Painter(Cluster, Case.Scale, Case.Colouring, TPaletteName::Magma, BandRows);
            ASSERT_EQ(Painter.Width(), Whole.Width());
            ASSERT_EQ(Painter.Height(), Whole.Height());
            const std::vector<std::uint8_t> Banded = AllBands(Painter, 1);
            EXPECT_TRUE(std::equal(Banded.begin(), Banded.end(), Whole.Row(0))) << Case.Scale << " " << BandRows;
        }
    }
}

// The bit depth and colour type of a PNG, as libpng reads them.
std::pair<int, int> PngFormat(const std::string& AFileName)
{
    std::FILE* File = std::fopen(AFileName.c_str(), "rb");
    png_structp Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop Info = png_create_info_struct(Png);
    std::pair<int, int> Format{-1, -1};
    if (!setjmp(png_jmpbuf(Png))) {
        png_init_io(Png, File);
        png_read_info(Png, Info);
        Format = {png_get_bit_depth(Png, Info), png_get_color_type(Png, Info)};
    }
    png_destroy_read_struct(&Png, &Info, nullptr);
    std::fclose(File);
    return Format;
}

// Each pixel's colour, blue, green and red, from the palette or the picture (its fourth byte left out).
std::vector<std::uint8_t> Colours(const TIndexedPicture& APicture)
{
    std::vector<std::uint8_t> Out;
    for (std::int32_t Y = 0; Y < APicture.Height(); ++Y)
        for (std::int32_t X = 0; X < APicture.Width(); ++X) {
            const TRgb Colour = APicture.Palette()[APicture.At(X, Y)];
            Out.insert(Out.end(), {Colour.Blue, Colour.Green, Colour.Red});
        }
    return Out;
}

std::vector<std::uint8_t> Colours(const TPicture& APicture)
{
    std::vector<std::uint8_t> Out;
    for (std::int32_t Y = 0; Y < APicture.Height(); ++Y)
        for (std::int32_t X = 0; X < APicture.Width(); ++X)
            Out.insert(Out.end(), APicture.ScanLine(Y) + 4 * X, APicture.ScanLine(Y) + 4 * X + 3);
    return Out;
}

// Written in bands of one row or of the painter's own height, the file decodes to the picture
// drawn whole: black and white as 1-bit grey, greys and colours as 8-bit indexed.
TEST(PictureBands, DiscFilesDecodeToThePictureDrawnWhole)
{
    TScratchFolder Folder;
    const std::vector<TOffLatticeParticle> Discs = OverlappingDiscs();
    for (const TDiscCase& Case : DiscCases) {
        const std::vector<std::uint8_t> Whole = Colours(
            DrawDiscs(Discs, Case.Scale, Case.Colouring, TPaletteName::Viridis));
        const std::pair<int, int> Format = Case.Colouring == TColouring::None && Case.Scale <= 1
            ? std::pair{1, PNG_COLOR_TYPE_GRAY}
            : std::pair{8, PNG_COLOR_TYPE_PALETTE};
        for (const std::int32_t BandRows : {Case.BandRows, 0}) {
            const std::string Name = Folder / "discs.png";
            WriteDiscPicture(Discs, Case.Scale, Case.Colouring, TPaletteName::Viridis, Name, BandRows);
            EXPECT_EQ(Colours(*ReadPngFile(Name)), Whole) << Case.Scale << " " << BandRows;
            EXPECT_EQ(PngFormat(Name), Format) << Case.Scale << " " << BandRows;
        }
    }
}

TEST(PictureBands, SphereBandsAreThePictureRenderedWhole)
{
    const std::vector<TSphereParticle> Spheres = OverlappingSpheres();
    const struct {
        std::vector<TSphereParticle> Spheres;
        TSphereView View;
        TColouring Colouring;
    } Cases[] = {
        {Spheres, {30, 20, 6}, TColouring::Age},
        {Spheres, {0, 90, 5}, TColouring::None}, // from above: spheres at one depth overlap
        {Spheres, {200, -40, 9}, TColouring::Distance}, {{}, {30, 20, 4}, TColouring::None}, // no spheres: white
    };
    TScratchFolder Folder;
    for (const auto& Case : Cases) {
        const TPicture Whole = RenderSpheres(Case.Spheres, Case.View, Case.Colouring, TPaletteName::Inferno);
        for (const std::int32_t BandRows : {1, 3, 17}) {
            TSpherePainter Painter(Case.Spheres, Case.View, Case.Colouring, TPaletteName::Inferno, BandRows);
            const std::vector<std::uint8_t> Banded = AllBands(Painter, 4);
            ASSERT_EQ(Painter.Height(), Whole.Height());
            EXPECT_TRUE(std::equal(Banded.begin(), Banded.end(), Whole.Bits()))
                << Case.View.Elevation << " " << BandRows;
        }
        WriteSpherePicture(Case.Spheres, Case.View, Case.Colouring, TPaletteName::Inferno, Folder / "s.png", 2);
        EXPECT_EQ(Colours(*ReadPngFile(Folder / "s.png")), Colours(Whole));
        EXPECT_EQ(PngFormat(Folder / "s.png"), std::pair(8, PNG_COLOR_TYPE_RGB));
    }
}

// An empty cluster has a picture without pixels, which is no PNG; nothing is written.
TEST(PictureBands, EmptyClusterHasNoPicture)
{
    const TIndexedPicture Drawn = DrawDiscs({}, 4, TColouring::Age, TPaletteName::Viridis);
    EXPECT_EQ(Drawn.Width(), 0);
    EXPECT_EQ(Drawn.Height(), 0);
    TScratchFolder Folder;
    for (const TColouring Colouring : {TColouring::None, TColouring::Age}) {
        try {
            WriteDiscPicture(
                std::vector<TOffLatticeParticle>(), 1, Colouring, TPaletteName::Viridis, Folder / "empty.png", 1);
            ADD_FAILURE() << "written";
        } catch (const Exception& E) {
            EXPECT_STREQ(E.what(), "A picture without pixels cannot be written as PNG");
        }
    }
    EXPECT_TRUE(Folder.Names().empty());
}

// A picture wider than a PNG's side may be is refused before anything is drawn or written, with
// its size: two discs 215 000 diameters apart at 10 000 pixels a diameter.
TEST(PictureBands, RefusesSidesBeyondPng)
{
    TScratchFolder Folder;
    try {
        WriteDiscPicture(std::vector<TOffLatticeParticle>{{0, 0, -1}, {215000, 0, 0}}, 10000, TColouring::None,
            TPaletteName::Viridis, Folder / "w.png");
        ADD_FAILURE() << "written";
    } catch (const EOutOfMemory& E) {
        EXPECT_STREQ(E.what(),
            "Out of memory: a picture of 2150050000 x 50000 pixels, whose sides may hold "
            "2147483647 pixels at most");
    }
    EXPECT_TRUE(Folder.Names().empty());
    // A band is refused, before anything is allocated, when memory cannot hold it.
    EXPECT_THROW(BandPixels(AvailableMemoryBytes() + (std::uint64_t{1} << 40)), EOutOfMemory);
}

// A write that fails raises the stream's error with the system's cause.
TEST(PictureBands, FailedWriteSaysWhy)
{
    const std::vector<TOffLatticeParticle> Discs = OverlappingDiscs();
    const std::function<void()> Writes[] = {
        [&] { WriteDiscPicture(Discs, 1, TColouring::None, TPaletteName::Viridis, "/dev/full", 1); },
        [&] { WriteDiscPicture(Discs, 3, TColouring::Age, TPaletteName::Viridis, "/dev/full", 1); },
        [] { WriteSpherePicture(OverlappingSpheres(), {}, TColouring::Age, TPaletteName::Viridis, "/dev/full", 1); },
    };
    for (const auto& Write : Writes) {
        try {
            Write();
            ADD_FAILURE() << "written";
        } catch (const EWriteError& E) {
            EXPECT_STREQ(E.what(), "Stream write error: No space left on device");
        }
    }
}

} // namespace
