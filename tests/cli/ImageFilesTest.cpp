#include "CliTestSupport.h"
#include "Commands.h"
#include "ImageFiles.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>

namespace {

const std::string Suite = FROSTMOSS_BMPSUITE_DIR;

// A picture from rows of 0xAARRGGBB values, so the bytes in memory are blue, green, red, fourth.
TPicture MakePicture(const std::vector<std::vector<std::uint32_t>>& ARows)
{
    TPicture Picture(static_cast<std::int32_t>(ARows[0].size()), static_cast<std::int32_t>(ARows.size()));
    for (std::size_t Y = 0; Y < ARows.size(); ++Y)
        std::memcpy(Picture.ScanLine(static_cast<std::int32_t>(Y)), ARows[Y].data(), ARows[Y].size() * 4);
    return Picture;
}

std::vector<std::uint32_t> Pixels(const TPicture& APicture)
{
    std::vector<std::uint32_t> Result(static_cast<std::size_t>(APicture.Width()) * APicture.Height());
    if (!Result.empty())
        std::memcpy(Result.data(), APicture.Bits(), Result.size() * 4);
    return Result;
}

// Writes a PNG of one row with libpng directly, in a colour type the tool does not write.
void WriteOneRowPng(const std::string& AFileName, int AColourType, const std::vector<png_byte>& ARow, png_uint_32 AWidth)
{
    std::FILE* File = std::fopen(AFileName.c_str(), "wb");
    ASSERT_NE(File, nullptr);
    png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop Info = png_create_info_struct(Png);
    png_init_io(Png, File);
    png_set_IHDR(Png, Info, AWidth, 1, 8, AColourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
        PNG_FILTER_TYPE_DEFAULT);
    png_write_info(Png, Info);
    png_write_row(Png, ARow.data());
    png_write_end(Png, nullptr);
    png_destroy_write_struct(&Png, &Info);
    std::fclose(File);
}

class PictureFiles : public testing::Test {
protected:
    TScratchFolder FFolder;
};

TEST_F(PictureFiles, PngKeepsColoursAndIsOpaqueRgb)
{
    const TPicture Picture = MakePicture({{0xFFFFFFFF, 0x00000000, 0x12345678}, {0x00FF0000, 0xFF00FF00, 0x800000FF}});
    const std::string Name = FFolder / "p.png";
    WritePngFile(Picture, Name);
    EXPECT_EQ(FFolder.Names(), std::vector<std::string>{"p.png"});

    const std::vector<std::uint8_t> Bytes = ReadBytes(Name);
    ASSERT_GT(Bytes.size(), 26u);
    EXPECT_EQ(Bytes[24], 8);                    // bit depth
    EXPECT_EQ(Bytes[25], PNG_COLOR_TYPE_RGB);   // no alpha channel

    const auto Read = ReadPngFile(Name);
    ASSERT_EQ(Read->Width(), 3);
    ASSERT_EQ(Read->Height(), 2);
    // The colours come back; the fourth byte, which PNG does not carry, reads 0.
    EXPECT_EQ(Pixels(*Read), (std::vector<std::uint32_t>{0x00FFFFFF, 0x00000000, 0x00345678, 0x00FF0000, 0x0000FF00, 0x000000FF}));
}

TEST_F(PictureFiles, TransparentPngPixelsLieOverWhite)
{
    const std::string Name = FFolder / "alpha.png";
    // Opaque black, transparent black, red at half cover.
    WriteOneRowPng(Name, PNG_COLOR_TYPE_RGBA, {0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 128}, 3);
    const auto Read = ReadPngFile(Name);
    EXPECT_EQ(Pixels(*Read), (std::vector<std::uint32_t>{0x00000000, 0x00FFFFFF, 0x00FF7F7F}));

    TDLAFractal Fractal;
    LoadImage(Fractal, Name);
    EXPECT_EQ(Fractal.Pixels(0, 0), 0);
    EXPECT_EQ(Fractal.Pixels(1, 0), -1); // white is empty
}

TEST_F(PictureFiles, GreyPngOpensAsGrey)
{
    const std::string Name = FFolder / "grey.png";
    WriteOneRowPng(Name, PNG_COLOR_TYPE_GRAY, {0, 0x80, 255}, 3);
    EXPECT_EQ(Pixels(*ReadPngFile(Name)), (std::vector<std::uint32_t>{0x00000000, 0x00808080, 0x00FFFFFF}));
}

TEST_F(PictureFiles, BrokenPngsAreRefused)
{
    const std::string Good = FFolder / "good.png";
    WritePngFile(MakePicture({{0xFFFFFFFF, 0}}), Good);
    std::vector<std::uint8_t> Bytes = ReadBytes(Good);

    WriteBytes(FFolder / "short.png", {Bytes.begin(), Bytes.begin() + 40});
    EXPECT_THROW(ReadPngFile(FFolder / "short.png"), EReadError);

    Bytes[20] ^= 0xFF; // inside the header chunk, whose checksum no longer fits
    WriteBytes(FFolder / "crc.png", Bytes);
    try {
        ReadPngFile(FFolder / "crc.png");
        FAIL() << "a corrupt header was read";
    } catch (const Exception& E) {
        EXPECT_EQ(std::string(E.what()).rfind("PNG image is not valid (", 0), 0u) << E.what();
    }
}

TEST_F(PictureFiles, ConvertRoundTripIsExact)
{
    // White, black and a colour; after opening, white is -1 and the rest keep their colours.
    WritePngFile(MakePicture({{0x00FFFFFF, 0x00000000}, {0x00336699, 0x00FFFFFF}}), FFolder / "a.png");
    ASSERT_EQ(RunTool({"convert", FFolder / "a.png", FFolder / "b.bmp"}).Status, ExitSuccess);
    ASSERT_EQ(RunTool({"convert", FFolder / "b.bmp", FFolder / "c.png"}).Status, ExitSuccess);
    ASSERT_EQ(RunTool({"convert", FFolder / "c.png", FFolder / "d.bmp"}).Status, ExitSuccess);

    const std::vector<std::uint8_t> Bmp = ReadBytes(FFolder / "b.bmp");
    EXPECT_EQ(ReadBytes(FFolder / "d.bmp"), Bmp);
    EXPECT_EQ(ReadBytes(FFolder / "c.png"), ReadBytes(FFolder / "a.png"));
    ASSERT_EQ(Bmp.size(), 54u + 16u);
    // Rows bottom-up: (0,1) the colour, (1,1) white; then (0,0) white, (1,0) black.
    EXPECT_EQ(std::vector<std::uint8_t>(Bmp.begin() + 54, Bmp.end()),
        (std::vector<std::uint8_t>{0x99, 0x66, 0x33, 0, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 0}));
}

TEST_F(PictureFiles, ConvertedBitmapMatchesTheReference)
{
    ASSERT_EQ(RunTool({"convert", Suite + "/g/rgb24.bmp", FFolder / "rgb24.png"}).Status, ExitSuccess);
    const std::vector<std::uint8_t> Reference = ReadBytes(Suite + "/g-ref/rgb24.raw");
    ASSERT_GT(Reference.size(), 8u);
    const auto Read = ReadPngFile(FFolder / "rgb24.png");
    std::int32_t Width = 0, Height = 0;
    std::memcpy(&Width, Reference.data(), 4);
    std::memcpy(&Height, Reference.data() + 4, 4);
    ASSERT_EQ(Read->Width(), Width);
    ASSERT_EQ(Read->Height(), Height);
    for (std::size_t I = 0; I < static_cast<std::size_t>(Width) * Height; ++I)
        for (std::size_t C = 0; C < 3; ++C)
            ASSERT_EQ(Read->Bits()[4 * I + C], Reference[8 + 4 * I + C]) << "pixel " << I;
}

struct TFailure {
    const char* Name;
    std::string In;     // under the scratch folder unless it starts with '/'
    std::string Out;
    std::string Error;  // %F stands for the scratch folder
};

void PrintTo(const TFailure& ACase, std::ostream* AStream) { *AStream << ACase.Name; }

class ConvertFailure : public testing::TestWithParam<TFailure> {};

TEST_P(ConvertFailure, ReportsOneLineAndLeavesNoFile)
{
    TScratchFolder Folder;
    const std::string Text = "this text is no picture, whatever its name says";
    WriteBytes(Folder / "text.bmp", {Text.begin(), Text.end()});
    WritePngFile(MakePicture({{0}}), Folder / "dot.png");
    WriteBytes(Folder / "empty.bmp", {});
    const auto Place = [&](const std::string& AName) { return AName[0] == '/' ? AName : Folder / AName; };
    const std::vector<std::string> Before = Folder.Names();

    const TRunResult Result = RunTool({"convert", Place(GetParam().In), Place(GetParam().Out)});
    std::string Expected = GetParam().Error;
    for (std::size_t At; (At = Expected.find("%F")) != std::string::npos;)
        Expected.replace(At, 2, Folder / "");
    EXPECT_EQ(Result.Status, ExitFailure);
    EXPECT_EQ(Result.Err, "frostmoss-cli convert: " + Expected + "\n");
    EXPECT_EQ(Folder.Names(), Before);
}

INSTANTIATE_TEST_SUITE_P(Table, ConvertFailure, testing::Values(
    TFailure{"MissingInput", "none.bmp", "x.png", "Cannot open file \"%Fnone.bmp\". No such file or directory"},
    TFailure{"NotABitmap", "text.bmp", "x.png", "%Ftext.bmp: Bitmap image is not valid"},
    TFailure{"BrokenBitmap", Suite + "/b/badplanes.bmp", "x.bmp", Suite + "/b/badplanes.bmp: Bitmap image is not valid"},
    TFailure{"MissingFolder", "dot.png", "no/such/x.png", "Cannot create file \"%Fno/such/x.png\". No such file or directory"},
    TFailure{"MissingFolderForBitmap", "dot.png", "no/such/x.bmp",
        "Cannot create file \"%Fno/such/x.bmp\". No such file or directory"},
    TFailure{"PngWithoutPixels", "empty.bmp", "x.png", "%Fx.png: A picture without pixels cannot be written as PNG"}));

} // namespace
