/*
 * Checks the pixel buffer behind TPicture: its layout, the reuse and release of its memory, the
 * sizes it refuses, and copies between it and a TBitmap in both directions. A large block outlives
 * its picture as a spare for the next one of that size, and this state is shared across pictures,
 * so the memory test empties it before measuring. The last test covers NormaliseWhite, which works
 * on the grid itself.
 */
#include "CodecSupport.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>

#include <unistd.h>

namespace {

TEST(Picture, NewPictureIsBlackAndContiguous)
{
    const TPicture Picture(3, 2);
    // Three pixels of 4 bytes make 12, so rows follow each other without padding.
    EXPECT_EQ(Picture.BytesPerLine(), 12u);
    EXPECT_EQ(Picture.ScanLine(1), Picture.Bits() + 12);
    for (int I = 0; I < 24; ++I)
        EXPECT_EQ(Picture.Bits()[I], 0);
}

TEST(Picture, LargeBlockServesTheNextPictureOfItsSizeCleared)
{
    constexpr std::size_t Bytes = std::size_t{4} * 1024 * 512;
    const std::uint8_t* First = nullptr;
    {
        TPicture Picture(1024, 512);
        // Dirty bytes make a block that is handed out again without clearing show up in the count
        // of zeros below.
        std::memset(Picture.Bits(), 0xAB, Bytes);
        First = Picture.Bits();
    }
    const TPicture Again(1024, 512);
    // The old address is only compared, never read through, since its picture is gone.
    EXPECT_EQ(Again.Bits(), First);
    EXPECT_EQ(std::count(Again.Bits(), Again.Bits() + Bytes, 0), static_cast<std::ptrdiff_t>(Bytes));
}

// Resident memory of the process, from the kernel's own count.
std::size_t ResidentBytes()
{
    std::ifstream Statm("/proc/self/statm");
    std::size_t Pages = 0;
    std::size_t Resident = 0;
    // The first two fields are total and resident size, both in pages, hence the multiplication by
    // the page size.
    Statm >> Pages >> Resident;
    return Resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// The block kept for the next picture of its size holds its memory until ReleaseSpare gives it
// back (a sanitizer's allocator keeps freed memory for itself: nothing to see there).
TEST(Picture, ReleaseSpareGivesTheKeptBlockBack)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator keeps freed blocks";
#endif
    constexpr std::size_t Bytes = std::size_t{4} * 4096 * 4096;
    TPicture::ReleaseSpare();
    {
        TPicture Picture(4096, 4096, TPicture::TUninitialised{});
        // The constructor leaves the 64 MiB unwritten; writing them makes the kernel count the
        // pages as resident.
        std::memset(Picture.Bits(), 0xAB, Bytes);
    }
    const std::size_t Kept = ResidentBytes();
    TPicture::ReleaseSpare();
    // Half the block, 32 MiB, is margin enough for unrelated changes in the process's memory.
    EXPECT_GT(Kept, ResidentBytes() + Bytes / 2);
}

TEST(Picture, SizesThatCannotBeMadeAreRefused)
{
    EXPECT_THROW(TPicture(-1, 5), ERangeError);
    EXPECT_THROW(TPicture(5, -1), ERangeError);
    try {
        // At 4 bytes a pixel this is 1.6e19 bytes, beyond a signed 64-bit size, though each side
        // alone fits 32 bits.
        TPicture(2'000'000'000, 2'000'000'000);
        FAIL() << "no error";
    } catch (const EOutOfMemory& Error) {
        EXPECT_STREQ(Error.what(), "Out of memory");
    }
    EXPECT_EQ(TPicture(0, 0).Bits(), nullptr);
}

TEST(Picture, GridCopiesByteForByte)
{
    for (const std::int32_t Width : {512, 511}) {
        TBitmap Grid;
        // Y * 31 stays below 65599, at most 15841, so no two pixels share a value and a shifted or
        // swapped row shows.
        FillGrid(Grid, Width, 512, [](std::int32_t X, std::int32_t Y) { return X * 65599 + Y * 31; });
        const std::unique_ptr<TPicture> Picture = Grid.ToGraphicsBitmap();
        ASSERT_EQ(Picture->Width(), Width);
        ASSERT_EQ(Picture->Height(), 512);
        for (std::int32_t Y : {0, 1, 511})
            EXPECT_EQ(std::memcmp(Picture->ScanLine(Y), Grid.Row(Y), 4 * static_cast<std::size_t>(Width)), 0) << Y;

        TBitmap Copy;
        Copy.CopyFromPicture(*Picture);
        EXPECT_EQ(GridPixels(Copy), GridPixels(Grid));
    }
}

TEST(Picture, PreviewWhileAWorkerWritesSeesEachPixelWhole)
{
    // A writer flips pixels between two values whose halves differ; every copied pixel must be
    // one of the two, never a mixture. ThreadSanitizer watches the same run.
    constexpr std::int32_t Side = 63; // odd: rows end on a single pixel
    constexpr std::int32_t A = 0x0000FFFF;
    // Mixing halves of the two values would give 0 or 0x7FFFFFFF, and neither is accepted.
    constexpr std::int32_t B = 0x7FFF0000;
    TBitmap Grid;
    FillGrid(Grid, Side, Side, [](std::int32_t, std::int32_t) { return A; });
    std::atomic<bool> Done{false};
    std::thread Writer([&] {
        for (std::int32_t Round = 0; !Done.load(); ++Round)
            for (std::int32_t I = 0; I < Side * Side; ++I)
                Grid.SetPixels(I % Side, I / Side, Round % 2 == 0 ? B : A);
    });
    for (int Copy = 0; Copy < 20; ++Copy) {
        const std::unique_ptr<TPicture> Picture = Grid.ToGraphicsBitmap();
        for (std::int32_t Y = 0; Y < Side; ++Y)
            for (std::int32_t X = 0; X < Side; ++X) {
                std::int32_t Value;
                std::memcpy(&Value, Picture->ScanLine(Y) + 4 * X, 4);
                ASSERT_TRUE(Value == A || Value == B) << Value;
            }
    }
    // The writer loops until it sees this flag, so it must be set before join, which would
    // otherwise wait forever.
    Done = true;
    Writer.join();
}

TEST(Picture, GridWithoutRowsGivesAPictureWithoutPixels)
{
    const TBitmap Grid;
    const std::unique_ptr<TPicture> Picture = Grid.ToGraphicsBitmap();
    EXPECT_EQ(Picture->Width(), 0);
    EXPECT_EQ(Picture->Height(), 0);
    TBitmap Copy;
    // Starting from 3 x 3 shows that copying an empty picture really shrinks the grid.
    Copy.SetSize(3, 3);
    Copy.CopyFromPicture(*Picture);
    EXPECT_EQ(Copy.Height(), 0);
    // Rows of no pixels copy as nothing.
    Copy.CopyFromPicture(TPicture(0, 3));
    EXPECT_EQ(Copy.Height(), 3);
    EXPECT_EQ(Copy.ToGraphicsBitmap()->Height(), 3);
}

TEST(Picture, NormaliseWhiteLooksOnlyAtBlueGreenAndRed)
{
    TDLAFractal Fractal;
    // 0x12FFFFFF becomes -1 because its low three bytes are all 255. 0x00FFFFFE and 0x7FFEFFFF
    // each have one colour byte at 254 and stay, as does -16777216, which is black with a fourth
    // byte of 255.
    const std::vector<std::int32_t> Values{0x00FFFFFF, 0x12FFFFFF, -1, 0, 0x00FFFFFE, 0x7FFEFFFF, -16777216};
    FillGrid(Fractal, 7, 1, [&](std::int32_t X, std::int32_t) { return Values[static_cast<std::size_t>(X)]; });
    Fractal.NormaliseWhite();
    EXPECT_EQ(GridPixels(Fractal), (std::vector<std::int32_t>{-1, -1, -1, 0, 0x00FFFFFE, 0x7FFEFFFF, -16777216}));
}

} // namespace
