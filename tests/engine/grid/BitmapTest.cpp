#include "frostmoss/Frostmoss.h"
#include "grid/PixelCopy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// Fills every pixel with a value made of its coordinates, so retained pixels can be recognised.
void FillWithCoordinates(TBitmap& ABitmap)
{
    for (std::int32_t Y = 0; Y < ABitmap.Height(); ++Y)
        for (std::int32_t X = 0; X < ABitmap.Width(); ++X)
            ABitmap.SetPixels(X, Y, 1000 * Y + X + 1);
}

TEST(BitmapTest, NewGridHasNoPixels)
{
    TBitmap Bitmap;
    EXPECT_EQ(Bitmap.Width(), 0);
    EXPECT_EQ(Bitmap.Height(), 0);
    EXPECT_FALSE(Bitmap.IsValid(0, 0));
    Bitmap.Clear();
    EXPECT_EQ(Bitmap.Width(), 0);
}

TEST(BitmapTest, ClearMakesEveryPixelWhite)
{
    TBitmap Bitmap;
    Bitmap.SetSize(512, 512);
    Bitmap.Clear();
    ASSERT_EQ(Bitmap.Width(), 512);
    ASSERT_EQ(Bitmap.Height(), 512);
    for (std::int32_t Y = 0; Y < 512; ++Y)
        for (std::int32_t X = 0; X < 512; ++X)
            ASSERT_EQ(Bitmap.Pixels(X, Y), -1) << X << "," << Y;
}

// Resizing keeps the pixels inside both sizes and fills the others with 0.
class BitmapResizeTest : public testing::TestWithParam<std::tuple<int, int, int, int>> {};

TEST_P(BitmapResizeTest, KeepsCommonPixelsAndZeroFillsNewOnes)
{
    const auto [OldW, OldH, NewW, NewH] = GetParam();
    TBitmap Bitmap;
    Bitmap.SetSize(OldW, OldH);
    FillWithCoordinates(Bitmap);
    Bitmap.SetSize(NewW, NewH);
    ASSERT_EQ(Bitmap.Width(), NewH == 0 ? 0 : NewW);
    ASSERT_EQ(Bitmap.Height(), NewH);
    for (std::int32_t Y = 0; Y < Bitmap.Height(); ++Y)
        for (std::int32_t X = 0; X < Bitmap.Width(); ++X) {
            const bool Kept = X < OldW && Y < OldH;
            EXPECT_EQ(Bitmap.Pixels(X, Y), Kept ? 1000 * Y + X + 1 : 0) << X << "," << Y;
        }
}

INSTANTIATE_TEST_SUITE_P(Sizes, BitmapResizeTest,
    testing::Values(std::make_tuple(4, 3, 6, 5), // grows: 12 kept, 18 new
        std::make_tuple(6, 5, 4, 3),             // shrinks
        std::make_tuple(6, 5, 8, 2),             // wider and lower
        std::make_tuple(5, 5, 100, 0),           // no rows, whatever the width
        std::make_tuple(5, 5, -1, 0),            // a negative width is no error without rows
        std::make_tuple(0, 0, 3, 7),             // from nothing
        std::make_tuple(5, 5, 0, 4)));           // rows without pixels

TEST(BitmapTest, ValidPointsAreExactlyTheGrid)
{
    TBitmap Bitmap;
    Bitmap.SetSize(7, 5);
    const struct {
        std::int32_t X, Y;
        bool Valid;
    } Cases[] = {{0, 0, true}, {6, 4, true}, {-1, 0, false}, {0, -1, false}, {7, 0, false}, {0, 5, false},
        {INT32_MIN, 0, false}, {0, INT32_MAX, false}};
    for (const auto& Case : Cases) {
        EXPECT_EQ(Bitmap.IsValid(Case.X, Case.Y), Case.Valid) << Case.X << "," << Case.Y;
        EXPECT_EQ(Bitmap.IsValidPoint(TPoint{Case.X, Case.Y}), Case.Valid) << Case.X << "," << Case.Y;
    }
    Bitmap.SetSize(0, 4);
    Bitmap.Clear(); // rows without pixels: nothing to fill
    EXPECT_EQ(Bitmap.Height(), 4);
    EXPECT_FALSE(Bitmap.IsValid(0, 0));
}

TEST(BitmapTest, AnyValueButMinusOneIsKept)
{
    TBitmap Bitmap;
    Bitmap.SetSize(2, 2);
    Bitmap.Clear();
    Bitmap.SetPixels(1, 0, 16777215);
    Bitmap.SetPixels(0, 1, INT32_MIN);
    EXPECT_EQ(Bitmap.Pixels(1, 0), 16777215);
    EXPECT_EQ(Bitmap.Pixels(0, 1), INT32_MIN);
    EXPECT_EQ(Bitmap.Pixels(0, 0), -1);
}

class BitmapRefusedSizeTest : public testing::TestWithParam<std::tuple<int, int, const char*>> {};

TEST_P(BitmapRefusedSizeTest, RaisesAndLeavesTheGridIntact)
{
    const auto [W, H, Message] = GetParam();
    TBitmap Bitmap;
    Bitmap.SetSize(3, 2);
    FillWithCoordinates(Bitmap);
    try {
        Bitmap.SetSize(W, H);
        FAIL() << "no error for " << W << " x " << H;
    } catch (const Exception& E) {
        EXPECT_STREQ(E.what(), Message);
    }
    ASSERT_EQ(Bitmap.Width(), 3);
    ASSERT_EQ(Bitmap.Height(), 2);
    for (std::int32_t Y = 0; Y < 2; ++Y)
        for (std::int32_t X = 0; X < 3; ++X)
            EXPECT_EQ(Bitmap.Pixels(X, Y), 1000 * Y + X + 1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, BitmapRefusedSizeTest,
    testing::Values(std::make_tuple(5, -1, "Range check error"), std::make_tuple(-1, 5, "Range check error"),
        std::make_tuple(-5, -5, "Range check error"),
        // 4 TiB: refused before anything is allocated, never a kill by the system.
        std::make_tuple(1048576, 1048576, "Out of memory"), std::make_tuple(INT32_MAX, INT32_MAX, "Out of memory")));

// A pattern with no period of 64: a word boundary or a shift by the wrong amount shows.
bool PatternAt(std::int32_t X, std::int32_t Y)
{
    return (X * 7 + Y * 13) % 5 == 0 || X == 0;
}

// Packed, a grid keeps one bit a pixel: borders of every shift against the 64-bit words keep
// each pixel, the row read back is the grid's, and SetSize gives the 32-bit rows back.
TEST(BitmapTest, PackedGridGrowsBordersAndUnpacksWithEveryPixel)
{
    // The last case spans bands of columns and pages of rows, and its border moves rows across them.
    for (const auto& [W, H, Border] :
        {std::tuple{5, 3, 1}, {64, 2, 64}, {70, 4, 9}, {130, 3, 63}, {200, 5, 65}, {300, 600, 77}}) {
        SCOPED_TRACE(testing::Message() << W << " x " << H << ", border " << Border);
        TBitmap Bitmap;
        Bitmap.SetSize(W, H);
        Bitmap.Clear();
        for (std::int32_t Y = 0; Y < H; ++Y)
            for (std::int32_t X = 0; X < W; ++X)
                if (PatternAt(X, Y))
                    Bitmap.SetPixels(X, Y, 0x123456); // any colour packs to black
        Bitmap.Pack();
        ASSERT_TRUE(Bitmap.Packed());
        Bitmap.AddBorder(Border);
        ASSERT_EQ(Bitmap.Width(), W + 2 * Border);
        ASSERT_EQ(Bitmap.Height(), H + 2 * Border);
        const auto Expected = [&](std::int32_t X, std::int32_t Y) {
            const std::int32_t OX = X - Border;
            const std::int32_t OY = Y - Border;
            return OX >= 0 && OY >= 0 && OX < W && OY < H && PatternAt(OX, OY) ? 0 : -1;
        };
        std::vector<TBitmap::TPixel> Scratch;
        for (std::int32_t Y = 0; Y < Bitmap.Height(); ++Y) {
            const TBitmap::TPixel* Row = Bitmap.ReadRow(Y, Scratch);
            for (std::int32_t X = 0; X < Bitmap.Width(); ++X) {
                ASSERT_EQ(Bitmap.Pixels(X, Y), Expected(X, Y)) << X << ", " << Y;
                ASSERT_EQ(Row[X], Expected(X, Y)) << X << ", " << Y;
            }
        }
        std::int64_t Visited = 0;
        ForEachOccupied(
            Bitmap,
            [&](std::int32_t X, std::int32_t Y) {
                ++Visited;
                ASSERT_EQ(Expected(X, Y), 0) << X << ", " << Y;
            },
            [] {});
        std::int64_t Pattern = 0;
        for (std::int32_t Y = 0; Y < H; ++Y)
            for (std::int32_t X = 0; X < W; ++X)
                Pattern += PatternAt(X, Y);
        EXPECT_EQ(Visited, Pattern);
        Bitmap.SetSize(Bitmap.Width(), Bitmap.Height());
        ASSERT_FALSE(Bitmap.Packed());
        for (std::int32_t Y = 0; Y < Bitmap.Height(); ++Y)
            for (std::int32_t X = 0; X < Bitmap.Width(); ++X)
                ASSERT_EQ(Bitmap.Row(Y)[X], Expected(X, Y)) << X << ", " << Y;
    }
}

// A packed canvas of 10^12 pixels, 125 GB were its bits dense, takes memory only for the pages
// where pixels are set: it is made, grown and read, and a pass over it meets exactly its pixels.
TEST(BitmapTest, PackedGridOfATrillionPixelsHoldsAFewParticles)
{
    constexpr std::int32_t Side = 1'000'000;
    const std::vector<std::pair<std::int32_t, std::int32_t>> Particles = {
        {0, 0}, {Side - 1, Side - 1}, {Side / 2, Side / 2}, {Side / 2 + 1, Side / 2}, {127, 255}, {128, 256}};
    TBitmap Bitmap;
    Bitmap.SetPacked(Side, Side);
    for (const auto& [X, Y] : Particles)
        EXPECT_TRUE(Bitmap.Occupy(X, Y));
    EXPECT_FALSE(Bitmap.Occupy(Side / 2, Side / 2));
    constexpr std::int32_t Border = 100'001;
    Bitmap.AddBorder(Border);
    std::vector<std::pair<std::int32_t, std::int32_t>> Met;
    ForEachOccupied(Bitmap, [&](std::int32_t X, std::int32_t Y) { Met.emplace_back(X - Border, Y - Border); }, [] {});
    std::sort(Met.begin(), Met.end());
    std::vector<std::pair<std::int32_t, std::int32_t>> Expected = Particles;
    std::sort(Expected.begin(), Expected.end());
    EXPECT_EQ(Met, Expected);
    EXPECT_EQ(Bitmap.Pixels(Side - 1 + Border, Side - 1 + Border), 0);
    EXPECT_EQ(Bitmap.Pixels(Side + Border, Side - 1 + Border), -1);
}

} // namespace
