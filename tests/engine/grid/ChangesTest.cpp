// The change record: which tile a particle marks, what a take hands over, what a tile copy
// writes, and that a picture kept up by tile copies during a run ends as the grid itself.
#include "frostmoss/Frostmoss.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

using namespace std::chrono_literals;
using TTiles = std::vector<std::int32_t>;

// 200 x 130 pixels: the last column and row of tiles are cut short.
constexpr std::int32_t GridWidth = 200;
constexpr std::int32_t GridHeight = 130;
constexpr std::int32_t W = TDLAFractal::TileWidth;
constexpr std::int32_t H = TDLAFractal::TileHeight;
constexpr std::int32_t TilesAcross = (GridWidth + W - 1) / W;

// The number of the tile that holds (X, Y): tiles count row by row.
std::int32_t TileOf(std::int32_t X, std::int32_t Y)
{
    return Y / H * TilesAcross + X / W;
}

void FillNumbered(TDLAFractal& AFractal)
{
    AFractal.SetSize(GridWidth, GridHeight);
    for (std::int32_t Y = 0; Y < GridHeight; ++Y)
        for (std::int32_t X = 0; X < GridWidth; ++X)
            AFractal.SetPixels(X, Y, Y * 1000 + X);
}

TBitmap::TPixel PictureAt(const TPicture& APicture, std::int32_t X, std::int32_t Y)
{
    TBitmap::TPixel Pixel;
    std::memcpy(&Pixel, APicture.ScanLine(Y) + 4 * X, sizeof Pixel);
    return Pixel;
}

TEST(ChangeRecord, ParticlesMarkTheirTilesUntilTaken)
{
    TDLAFractal Fractal;
    FillNumbered(Fractal);
    TTiles Taken{99};
    Fractal.NoteChanged(10, 10); // before the record: nothing to mark
    Fractal.TakeChanges(Taken);
    EXPECT_TRUE(Taken.empty());

    Fractal.RecordChanges();
    struct TCase {
        std::int32_t X, Y;
    };
    // Both ends of the first tile, the next tile, one inside, the cut-short corner tile, and
    // points beyond the grid, which mark nothing.
    for (const TCase& Point : {TCase{W - 1, 0}, {0, 0}, {W, 0}, {130, 70}, {199, 129}, {256, 5}, {5, 192}})
        Fractal.NoteChanged(Point.X, Point.Y);
    Fractal.TakeChanges(Taken);
    EXPECT_EQ(Taken, (TTiles{0, 1, TileOf(130, 70), TileOf(199, 129)}));
    Fractal.TakeChanges(Taken);
    EXPECT_TRUE(Taken.empty());

    Fractal.NoteChanged(190, 5);
    Fractal.RecordChanges(); // a new record starts clear
    Fractal.TakeChanges(Taken);
    EXPECT_TRUE(Taken.empty());
}

TEST(ChangeRecord, CopyTilesWritesThoseTilesOnly)
{
    TDLAFractal Fractal;
    FillNumbered(Fractal);
    TPicture Picture(GridWidth, GridHeight);
    const std::int32_t Corner = TileOf(GridWidth - 1, GridHeight - 1);
    Fractal.CopyTiles({1, Corner}, Picture);

    int Copied = 0;
    for (std::int32_t Y = 0; Y < GridHeight; ++Y)
        for (std::int32_t X = 0; X < GridWidth; ++X) {
            const bool InTiles = TileOf(X, Y) == 1 || TileOf(X, Y) == Corner;
            ASSERT_EQ(PictureAt(Picture, X, Y), InTiles ? Y * 1000 + X : 0) << X << ", " << Y;
            Copied += InTiles;
        }
    // The first tile whole, the corner tile as far as the grid reaches.
    EXPECT_EQ(Copied, W * H + (GridWidth - (GridWidth - 1) / W * W) * (GridHeight - (GridHeight - 1) / H * H));

    TPicture Other(GridWidth, GridHeight + 1);
    EXPECT_THROW(Fractal.CopyTiles({0}, Other), ERangeError);
}

// A picture made at Start and brought up to date only by the marked tiles, while two workers
// grow the aggregate, ends as the grid: no particle goes unmarked or is copied too early.
TEST(ChangeRecord, PictureKeptByTilesDuringARunEndsAsTheGrid)
{
    SetRandSeed(20);
    TDLAFractal Fractal;
    Fractal.SetSize(300, 200);
    Fractal.Clear();
    Fractal.DrawPointInCentre();
    Fractal.SetMode(smCircularFast);
    Fractal.SetThreadCount(2);

    Fractal.RecordChanges();
    const std::unique_ptr<TPicture> Kept = Fractal.ToGraphicsBitmap();
    TTiles Tiles;
    Fractal.Start();
    // Some copies while the workers write, however the machine shares its time.
    const auto GiveUp = std::chrono::steady_clock::now() + 60s;
    for (int Copies = 0; Copies < 20 && std::chrono::steady_clock::now() < GiveUp;) {
        Fractal.TakeChanges(Tiles);
        Fractal.CopyTiles(Tiles, *Kept);
        Copies += !Tiles.empty();
    }
    Fractal.Stop();
    Fractal.TakeChanges(Tiles);
    Fractal.CopyTiles(Tiles, *Kept);

    const std::unique_ptr<TPicture> Grid = Fractal.ToGraphicsBitmap();
    // Each of the 20 copies took at least one new particle's mark. (Two workers may put two
    // particles on one pixel, so the occupied pixels may be fewer.)
    EXPECT_GE(Fractal.ParticleCount(), 20);
    EXPECT_EQ(std::memcmp(Kept->Bits(), Grid->Bits(), Grid->BytesPerLine() * 200), 0);
}

} // namespace
