#include "CodecSupport.h"
#include "frostmoss/BmpCodec.h"

namespace {

constexpr std::uint32_t BI_RGB = 0;
constexpr std::uint32_t BI_RLE8 = 1;
constexpr std::uint32_t BI_RLE4 = 2;
constexpr std::uint32_t BI_BITFIELDS = 3;

using Open = TScratchTest;

// Opens AFile into a grid and returns its pixels.
std::vector<std::int32_t> OpenPixels(
    const std::string& AFileName, const TBytes& AFile, std::int32_t AWidth, std::int32_t AHeight)
{
    WriteFileBytes(AFileName, AFile);
    TDLAFractal Fractal;
    Fractal.LoadFromFile(AFileName);
    EXPECT_EQ(Fractal.Width(), AWidth);
    EXPECT_EQ(Fractal.Height(), AHeight);
    return GridPixels(Fractal);
}

TBytes Palette(std::initializer_list<std::uint32_t> AColours)
{
    TBytes Table;
    for (const std::uint32_t Colour : AColours)
        Append32(Table, Colour);
    return Table;
}

TEST_F(Open, TwentyFourBitsGiveWhiteBlackAndRed)
{
    // One row: white, black, red; padded to 12 bytes.
    const TBytes File = InfoBmp(3, 1, 24, BI_RGB, {}, {255, 255, 255, 0, 0, 0, 0, 0, 255, 0, 0, 0});
    EXPECT_EQ(OpenPixels(Path("a.bmp"), File, 3, 1), (std::vector<std::int32_t>{-1, 0, 16711680}));
}

TEST_F(Open, ThirtyTwoBitsKeepTheirFourthByte)
{
    TBytes Pixels;
    for (const std::uint32_t Value : {0xFFFFFFFFu, 0xFF000000u, 0x00FFFFFFu, 0x12345678u})
        Append32(Pixels, Value);
    const TBytes File = InfoBmp(4, 1, 32, BI_RGB, {}, Pixels);
    EXPECT_EQ(OpenPixels(Path("a.bmp"), File, 4, 1), (std::vector<std::int32_t>{-1, -16777216, -1, 0x12345678}));
}

TEST_F(Open, TopDownAndBottomUpGiveTheSameGrid)
{
    // Rows of 3 pixels at 24 bits: 9 bytes, padded to 12.
    const TBytes Top{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0};
    const TBytes Bottom{11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0};
    TBytes BottomUp = Bottom;
    BottomUp.insert(BottomUp.end(), Top.begin(), Top.end());
    TBytes TopDown = Top;
    TopDown.insert(TopDown.end(), Bottom.begin(), Bottom.end());
    const std::vector<std::int32_t> Expected{0x030201, 0x060504, 0x090807, 0x0D0C0B, 0x100F0E, 0x131211};
    EXPECT_EQ(OpenPixels(Path("up.bmp"), InfoBmp(3, 2, 24, BI_RGB, {}, BottomUp), 3, 2), Expected);
    EXPECT_EQ(OpenPixels(Path("down.bmp"), InfoBmp(3, -2, 24, BI_RGB, {}, TopDown), 3, 2), Expected);
}

TEST_F(Open, IndexedPixelsTakeTheirTableColours)
{
    // 1 bit: 10 pixels 1011000001 in a 4-byte row; entries beyond a short table are black.
    const TBytes One = InfoBmp(10, 1, 1, BI_RGB, Palette({0x00FFFFFF, 0x00112233}), {0b10110000, 0b01000000, 0, 0});
    const std::int32_t C = 0x112233;
    EXPECT_EQ(OpenPixels(Path("1.bmp"), One, 10, 1), (std::vector<std::int32_t>{C, -1, C, C, -1, -1, -1, -1, -1, C}));
    const TBytes Four = InfoBmp(3, 1, 4, BI_RGB, Palette({0x000000AA, 0x000000BB, 0x000000CC}), {0x21, 0x70, 0, 0}, 3);
    EXPECT_EQ(OpenPixels(Path("4.bmp"), Four, 3, 1), (std::vector<std::int32_t>{0xCC, 0xBB, 0}));
}

TEST_F(Open, CoreHeaderWithThreeByteTable)
{
    TBytes File{'B', 'M'};
    Append32(File, 26 + 6 + 4);
    Append32(File, 0);
    Append32(File, 26 + 6);
    Append32(File, 12);
    Append16(File, 2);
    Append16(File, 1);
    Append16(File, 1);
    Append16(File, 1);
    File.insert(File.end(), {0, 0, 255, 255, 0, 0}); // red, blue
    File.insert(File.end(), {0b01000000, 0, 0, 0});
    EXPECT_EQ(OpenPixels(Path("core.bmp"), File, 2, 1), (std::vector<std::int32_t>{0xFF0000, 0x0000FF}));
}

TEST_F(Open, BitFieldsOfAnyWidthScaleToEightBits)
{
    // 5-6-5: full red, half green (32 of 63), full blue; masks after the 40-byte header.
    const TBytes Masks16 = Palette({0xF800, 0x07E0, 0x001F});
    TBytes Pixels16;
    Append16(Pixels16, 0xF800);
    Append16(Pixels16, 32 << 5);
    Append16(Pixels16, 0x001F);
    Append16(Pixels16, 0);
    const std::int32_t HalfGreen = 130 << 8; // 32 * 255 / 63 = 129.5, rounded up
    EXPECT_EQ(OpenPixels(Path("16.bmp"), InfoBmp(3, 1, 16, BI_BITFIELDS, Masks16, Pixels16), 3, 1),
        (std::vector<std::int32_t>{0xFF0000, HalfGreen, 0x0000FF}));

    // 32 bits with a 3-bit red, a 12-bit green and no blue: the fourth byte becomes 0.
    TBytes Pixels32;
    Append32(Pixels32, 0xE0000000u | 0x00FFF000u);
    EXPECT_EQ(OpenPixels(Path("32.bmp"),
                  InfoBmp(1, 1, 32, BI_BITFIELDS, Palette({0xE0000000u, 0x00FFF000u, 0}), Pixels32), 1, 1),
        (std::vector<std::int32_t>{0xFFFF00}));
}

TEST_F(Open, SixteenBitsWithoutMasksAreFiveFiveFive)
{
    TBytes Pixels;
    Append16(Pixels, 0x7C00);
    Append16(Pixels, 0x7FFF);
    EXPECT_EQ(OpenPixels(Path("555.bmp"), InfoBmp(2, 1, 16, BI_RGB, {}, Pixels), 2, 1),
        (std::vector<std::int32_t>{0xFF0000, -1}));
}

TEST_F(Open, RunLengthCodes)
{
    const TBytes Table = Palette({0x000000, 0x0000FF, 0x00FF00});
    // 4 x 3, bottom row first: a run of two 1s, end of line; a run of nine 2s clipped to the
    // row, end of line; a delta of one pixel, an absolute run 2, 1, 2 (padded), end of bitmap.
    // Pixels no code reaches take colour 0 of the table.
    const TBytes Rle8{2, 1, 0, 0, 9, 2, 0, 0, 0, 2, 1, 0, 0, 3, 2, 1, 2, 0, 0, 1};
    const std::int32_t B = 0xFF;
    const std::int32_t G = 0xFF00;
    EXPECT_EQ(OpenPixels(Path("8.bmp"), InfoBmp(4, 3, 8, BI_RLE8, Table, Rle8, 3), 4, 3),
        (std::vector<std::int32_t>{0, G, B, G, G, G, G, G, B, B, 0, 0}));

    // RLE4: a run alternating 1 and 2 over three pixels, then an odd absolute run 2, 1, 1.
    const TBytes Rle4{3, 0x12, 0, 3, 0x21, 0x10, 0, 1};
    EXPECT_EQ(OpenPixels(Path("4.bmp"), InfoBmp(6, 1, 4, BI_RLE4, Table, Rle4, 3), 6, 1),
        (std::vector<std::int32_t>{B, G, B, G, B, B}));
}

TEST_F(Open, PixelDataIsFoundThroughTheFileHeader)
{
    // 24 bits with an unused table between the headers and the pixels.
    TBytes File = InfoBmp(1, 1, 24, BI_RGB, TBytes(16, 0x55), {1, 2, 3, 0});
    EXPECT_EQ(OpenPixels(Path("gap.bmp"), File, 1, 1), (std::vector<std::int32_t>{0x030201}));
    // A file header that leaves the offset 0 puts the pixels right behind the headers.
    File = InfoBmp(1, 1, 24, BI_RGB, {}, {1, 2, 3, 0});
    Put32(File, 10, 0);
    EXPECT_EQ(OpenPixels(Path("zero.bmp"), File, 1, 1), (std::vector<std::int32_t>{0x030201}));
}

TEST_F(Open, LastRowMayLackItsPadding)
{
    const TBytes File = InfoBmp(1, 2, 24, BI_RGB, {}, {1, 2, 3, 0, 4, 5, 6});
    EXPECT_EQ(OpenPixels(Path("a.bmp"), File, 1, 2), (std::vector<std::int32_t>{0x060504, 0x030201}));
}

// A damaged file, the error it must raise, and nothing else changed.
struct TDamageCase {
    const char* Name;
    TBytes File;
    const char* Error;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const TDamageCase& ACase, std::ostream* AStream)
{
    *AStream << ACase.Name;
}

TBytes Valid()
{
    return InfoBmp(2, 2, 24, BI_RGB, {}, TBytes(16, 9));
}
TBytes With16(std::size_t AAt, std::uint32_t AValue)
{
    TBytes File = Valid();
    Put16(File, AAt, AValue);
    return File;
}
TBytes With32(std::size_t AAt, std::uint32_t AValue)
{
    TBytes File = Valid();
    Put32(File, AAt, AValue);
    return File;
}
TBytes Cut(TBytes AFile, std::size_t ASize)
{
    AFile.resize(ASize);
    return AFile;
}

const char* const Invalid = "Bitmap image is not valid";

std::vector<TDamageCase> DamageCases()
{
    TBytes Png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Png.resize(64, 0);
    return {
        {"OtherFormat", Png, Invalid},
        {"InsideFileHeader", Cut(Valid(), 9), "Stream read error: the file ends after 9 of 14 bytes"},
        {"NoInfoHeader", Cut(Valid(), 14), Invalid},
        {"InsideInfoHeader", Cut(Valid(), 40), Invalid},
        {"HeaderOf20Bytes", With32(14, 20), Invalid},
        {"HeaderBeyondFile", With32(14, 1000), Invalid},
        {"TwoPlanes", With16(26, 2), Invalid},
        {"NoWidth", With32(18, 0), Invalid},
        {"NegativeWidth", With32(18, static_cast<std::uint32_t>(-2)), Invalid},
        {"NoHeight", With32(22, 0), Invalid},
        {"LowestHeight", With32(22, 0x80000000u), Invalid},
        {"BitCount30000", With16(28, 30000), Invalid},
        {"BitCount2", With16(28, 2), Invalid},
        {"UnknownCompression", With32(30, 7), Invalid},
        {"RunLengthOf24Bits", With32(30, BI_RLE8), Invalid},
        {"RunLengthTopDown", InfoBmp(2, -2, 8, BI_RLE8, TBytes(1024, 0), {0, 1}), Invalid},
        {"BitFieldsOf8Bits", InfoBmp(2, 2, 8, BI_BITFIELDS, TBytes(1024, 0), TBytes(8, 0)), Invalid},
        {"InsideColourMasks", Cut(InfoBmp(1, 1, 16, BI_BITFIELDS, TBytes(12, 0), {}), 60),
            "Stream read error: the file ends after 60 of 66 bytes"},
        {"InsideColourTable", Cut(InfoBmp(1, 1, 8, BI_RGB, TBytes(1024, 0), {0, 0, 0, 0}), 500),
            "Stream read error: the file ends after 500 of 1 078 bytes"},
        {"InsidePixels", Cut(Valid(), 60), "Stream read error: the file ends after 60 of 68 bytes"},
        {"OffsetBeyondFile", With32(10, 5000), "Stream read error: the file ends after 70 of 5 000 bytes"},
        {"RunLengthWithoutEnd", InfoBmp(4, 2, 8, BI_RLE8, TBytes(1024, 0), {4, 1, 0, 0, 2, 1}),
            "Stream read error: the file ends after 1 084 of 1 086 bytes"},
        {"RunLengthCutInsideRun", InfoBmp(4, 2, 8, BI_RLE8, TBytes(1024, 0), {0, 4, 1, 2}),
            "Stream read error: the file ends after 1 082 of 1 084 bytes"},
    };
}

class DamagedFile : public TScratchTest, public testing::WithParamInterface<TDamageCase> {};

TEST_P(DamagedFile, FailsWithItsErrorAndLeavesTheGridAlone)
{
    WriteFileBytes(Path("d.bmp"), GetParam().File);
    TDLAFractal Fractal;
    FillGrid(Fractal, 5, 3, [](std::int32_t X, std::int32_t Y) { return X - Y; });
    const std::vector<std::int32_t> Before = GridPixels(Fractal);
    try {
        Fractal.LoadFromFile(Path("d.bmp"));
        FAIL() << "no error";
    } catch (const Exception& Error) {
        EXPECT_STREQ(Error.what(), GetParam().Error);
    }
    EXPECT_EQ(Fractal.Width(), 5);
    EXPECT_EQ(Fractal.Height(), 3);
    EXPECT_EQ(GridPixels(Fractal), Before);
    // The reader in memory says the same.
    try {
        ReadBmp(GetParam().File.data(), GetParam().File.size());
        FAIL() << "no error in memory";
    } catch (const Exception& Error) {
        EXPECT_STREQ(Error.what(), GetParam().Error);
    }
}

INSTANTIATE_TEST_SUITE_P(Reader, DamagedFile, testing::ValuesIn(DamageCases()),
    [](const testing::TestParamInfo<TDamageCase>& AInfo) { return AInfo.param.Name; });

TEST_F(Open, LargeFileIsJudgedWhole)
{
    // Files beyond the first read take both roads: 32-bit rows go straight into the picture,
    // everything else is decoded from memory; damage past the head is still found.
    TDLAFractal Saved;
    FillGrid(Saved, 300, 200, [](std::int32_t X, std::int32_t Y) { return (X * 7 + Y * 13) & 0x00FF00FF; });
    Saved.SaveToFile(Path("big.bmp"));
    TDLAFractal Loaded;
    Loaded.LoadFromFile(Path("big.bmp"));
    EXPECT_EQ(GridPixels(Loaded), GridPixels(Saved));

    TBytes File = ReadFileBytes(Path("big.bmp"));
    Put32(File, 22, static_cast<std::uint32_t>(-200));
    WriteFileBytes(Path("down.bmp"), File);
    Loaded.LoadFromFile(Path("down.bmp"));
    EXPECT_EQ(Loaded.Pixels(0, 0), Saved.Pixels(0, 199));

    WriteFileBytes(Path("short.bmp"), Cut(File, File.size() - 1));
    EXPECT_THROW(Loaded.LoadFromFile(Path("short.bmp")), EReadError);

    TBytes Pixels24(static_cast<std::size_t>(300) * 3 * 200, 0x40);
    const TBytes Big24 = InfoBmp(300, 200, 24, BI_RGB, {}, Pixels24);
    EXPECT_EQ(OpenPixels(Path("24.bmp"), Big24, 300, 200), std::vector<std::int32_t>(60000, 0x404040));
    WriteFileBytes(Path("short24.bmp"), Cut(Big24, Big24.size() - 1));
    EXPECT_THROW(Loaded.LoadFromFile(Path("short24.bmp")), EReadError);

    // A header longer than the first read; a large file of another kind.
    TBytes LongHeader = InfoBmp(2, 1, 32, BI_RGB, {}, {1, 2, 3, 4, 5, 6, 7, 8});
    Put32(LongHeader, 14, 100000);
    Put32(LongHeader, 10, 14 + 100000);
    LongHeader.insert(LongHeader.begin() + 54, 100000 - 40, 0);
    EXPECT_EQ(OpenPixels(Path("long.bmp"), LongHeader, 2, 1), (std::vector<std::int32_t>{0x04030201, 0x08070605}));
    WriteFileBytes(Path("other.bmp"), TBytes(200000, 'P'));
    EXPECT_THROW(Loaded.LoadFromFile(Path("other.bmp")), EInvalidGraphic);
}

TEST(Reader, DeclaredPictureBeyondTheMemoryIsRefusedBeforeAllocating)
{
    // 2000 x 2000 run-length pixels, 16 000 000 bytes, declared in a few bytes of data.
    const TBytes File = InfoBmp(2000, 2000, 8, BI_RLE8, TBytes(1024, 0), {0, 1});
    try {
        ReadBmp(File.data(), File.size(), 15'999'999);
        FAIL() << "no error";
    } catch (const EOutOfMemory& Error) {
        EXPECT_STREQ(Error.what(), "Out of memory");
    }
    EXPECT_EQ(ReadBmp(File.data(), File.size(), 16'000'000)->Width(), 2000);
}

TEST_F(Open, FileThatCannotBeOpened)
{
    TDLAFractal Fractal;
    const std::string Missing = Path("none.bmp");
    try {
        Fractal.LoadFromFile(Missing);
        FAIL() << "no error";
    } catch (const EFOpenError& Error) {
        EXPECT_EQ(std::string(Error.what()), "Cannot open file \"" + Missing + "\". No such file or directory");
    }
    try {
        Fractal.LoadFromFile(Folder().string());
        FAIL() << "no error";
    } catch (const EFOpenError& Error) {
        EXPECT_EQ(std::string(Error.what()), "Cannot open file \"" + Folder().string() + "\". Is a directory");
    }
}

} // namespace
