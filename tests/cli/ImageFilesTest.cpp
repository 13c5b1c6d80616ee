#include "CliTestSupport.h"
#include "Commands.h"
#include "ImageFiles.h"

#include "ParticleLog.h"

#include <gtest/gtest.h>
#include <png.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include <sys/resource.h>
#include <zlib.h>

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
void WriteOneRowPng(
    const std::string& AFileName, int AColourType, const std::vector<png_byte>& ARow, png_uint_32 AWidth)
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

// A PNG built chunk by chunk, to say what libpng's writer would not: a size the data cannot
// fill, a palette shorter than its indices.
class TPngBuilder {
public:
    TPngBuilder& Header(std::uint32_t AWidth, std::uint32_t AHeight, std::uint8_t ABitDepth, std::uint8_t AColourType)
    {
        std::string Data;
        Put32(Data, AWidth);
        Put32(Data, AHeight);
        Data += {static_cast<char>(ABitDepth), static_cast<char>(AColourType), 0, 0, 0};
        return Chunk("IHDR", Data);
    }
    // AColours entries of grey levels 0, 255, 0, 255, ...
    TPngBuilder& Palette(int AColours)
    {
        std::string Data;
        for (int I = 0; I < AColours; ++I)
            Data.append(3, static_cast<char>(I % 2 ? 255 : 0));
        return Chunk("PLTE", Data);
    }
    // The rows, each with its filter byte, deflated.
    TPngBuilder& Rows(const std::string& ARaw)
    {
        std::vector<Bytef> Packed(compressBound(static_cast<uLong>(ARaw.size())));
        uLongf Size = static_cast<uLongf>(Packed.size());
        compress(Packed.data(), &Size, reinterpret_cast<const Bytef*>(ARaw.data()), static_cast<uLong>(ARaw.size()));
        return Chunk("IDAT", std::string(Packed.begin(), Packed.begin() + static_cast<std::ptrdiff_t>(Size)));
    }
    void Write(const std::string& AFileName)
    {
        Chunk("IEND", "");
        WriteBytes(AFileName, {FBytes.begin(), FBytes.end()});
    }

private:
    static void Put32(std::string& AOut, std::uint32_t AValue)
    {
        for (int Shift = 24; Shift >= 0; Shift -= 8)
            AOut += static_cast<char>(AValue >> Shift);
    }
    TPngBuilder& Chunk(const char* AType, const std::string& AData)
    {
        Put32(FBytes, static_cast<std::uint32_t>(AData.size()));
        const std::string Body = AType + AData;
        FBytes += Body;
        Put32(FBytes,
            static_cast<std::uint32_t>(
                crc32(0, reinterpret_cast<const Bytef*>(Body.data()), static_cast<uInt>(Body.size()))));
        return *this;
    }
    std::string FBytes{"\x89PNG\r\n\x1a\n", 8};
};

// A header that declares more rows than the file can hold is refused before anything is
// allocated for them, by both readers, with what the file holds: no gigabytes taken for a
// file of a hundred bytes.
TEST_F(PictureFiles, PngThatDeclaresMoreThanItHoldsIsRefusedAtOnce)
{
    struct TCase {
        std::uint32_t Width, Height;
        std::uint8_t Depth, Colour;
    };
    for (const TCase Case : {TCase{100000, 100000, 1, 0}, TCase{1073741824, 4, 1, 0}, TCase{30000, 30000, 8, 2}}) {
        const std::string Size = std::to_string(Case.Width) + " x " + std::to_string(Case.Height);
        SCOPED_TRACE(Size);
        const std::string Name = FFolder / "big.png";
        TPngBuilder().Header(Case.Width, Case.Height, Case.Depth, Case.Colour).Rows(std::string(100, '\0')).Write(Name);
        const std::string Expected = "Stream read error: the file ends after " + std::to_string(ReadBytes(Name).size())
            + " bytes, too few for the " + Size + " pixels it declares";
        for (const TPixelStorage Storage : {TPixelStorage::PackTwoTone, TPixelStorage::Full}) {
            TDLAFractal Grid;
            try {
                LoadImage(Grid, Name, Storage);
                ADD_FAILURE() << "read";
            } catch (const EReadError& E) {
                EXPECT_EQ(E.what(), Expected);
            }
            EXPECT_EQ(Grid.Width(), 0);
        }
    }
}

// A pixel whose index lies beyond the palette has no colour: the file is refused, named.
TEST_F(PictureFiles, PngIndexBeyondThePaletteIsRefused)
{
    const std::string Name = FFolder / "indexed.png";
    TPngBuilder().Header(3, 1, 8, 3).Palette(2).Rows(std::string{0, 0, 1, 5}).Write(Name);
    const TRunResult Run = RunTool({"convert", Name, FFolder / "out.bmp"});
    EXPECT_EQ(Run.Status, 1);
    EXPECT_EQ(Run.Err,
        "frostmoss-cli convert: " + Name
            + ": PNG image is not valid (a pixel's palette index lies "
              "beyond its 2 colours)\n");
    // Within the palette the same file reads.
    TPngBuilder().Header(3, 1, 8, 3).Palette(2).Rows(std::string{0, 0, 1, 1}).Write(Name);
    EXPECT_EQ(Pixels(*ReadPngFile(Name)), (std::vector<std::uint32_t>{0, 0x00FFFFFF, 0x00FFFFFF}));
}

// A failed write says why, as the system tells it; a file cut short says where it ends.
TEST_F(PictureFiles, ErrorsCarryTheSystemsCause)
{
    TDLAFractal Grid;
    Grid.SetSize(300, 300);
    Grid.Clear();
    Grid.DrawPointInCentre();
    for (const TImageFormat Format : {TImageFormat::Png, TImageFormat::Bmp}) {
        try {
            SaveImage(Grid, "/dev/full", Format);
            ADD_FAILURE() << "written";
        } catch (const EWriteError& E) {
            EXPECT_STREQ(E.what(), "Stream write error: No space left on device");
        }
    }
    const std::string Good = FFolder / "good.png";
    SaveImage(Grid, Good);
    const std::vector<std::uint8_t> Bytes = ReadBytes(Good);
    WriteBytes(FFolder / "short.png", {Bytes.begin(), Bytes.end() - 20});
    const TRunResult Run = RunTool({"stats", FFolder / "short.png"});
    EXPECT_EQ(Run.Err,
        "frostmoss-cli stats: " + FFolder / "short.png" + ": Stream read error: the file ends after "
            + std::to_string(Bytes.size() - 20) + " bytes, inside a chunk of its PNG stream\n");
}

TEST_F(PictureFiles, PngKeepsColoursAndIsOpaqueRgb)
{
    const TPicture Picture = MakePicture({{0xFFFFFFFF, 0x00000000, 0x12345678}, {0x00FF0000, 0xFF00FF00, 0x800000FF}});
    const std::string Name = FFolder / "p.png";
    WritePngFile(Picture, Name);
    EXPECT_EQ(FFolder.Names(), std::vector<std::string>{"p.png"});

    const std::vector<std::uint8_t> Bytes = ReadBytes(Name);
    ASSERT_GT(Bytes.size(), 26u);
    EXPECT_EQ(Bytes[24], 8);                  // bit depth
    EXPECT_EQ(Bytes[25], PNG_COLOR_TYPE_RGB); // no alpha channel

    const auto Read = ReadPngFile(Name);
    ASSERT_EQ(Read->Width(), 3);
    ASSERT_EQ(Read->Height(), 2);
    // The colours come back; the fourth byte, which PNG does not carry, reads 0.
    EXPECT_EQ(Pixels(*Read),
        (std::vector<std::uint32_t>{0x00FFFFFF, 0x00000000, 0x00345678, 0x00FF0000, 0x0000FF00, 0x000000FF}));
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
    WriteBytes(FFolder / "short.png", {Bytes.begin(), Bytes.begin() + 20});
    try {
        ReadPngFile(FFolder / "short.png");
        FAIL() << "a cut header was read";
    } catch (const EReadError& E) {
        EXPECT_STREQ(E.what(), "Stream read error: the file ends after 20 bytes, inside a chunk of its PNG stream");
    }

    Bytes[20] ^= 0xFF; // inside the header chunk, whose checksum no longer fits
    WriteBytes(FFolder / "crc.png", Bytes);
    try {
        ReadPngFile(FFolder / "crc.png");
        FAIL() << "a corrupt header was read";
    } catch (const Exception& E) {
        EXPECT_EQ(std::string(E.what()).rfind("PNG image is not valid (", 0), 0u) << E.what();
    }
}

// A 1-bit grey PNG, as grow writes a black-and-white picture, opens packed for the tool with the
// same pixels as in full and writes the same bitmap and PNG files: widths around the bytes and
// words of both layouts.
TEST_F(PictureFiles, TwoTonePngOpensPackedWithEveryPixel)
{
    for (const std::int32_t Width : {1, 7, 8, 63, 64, 65, 203}) {
        SCOPED_TRACE(Width);
        TDLAFractal Drawn;
        Drawn.SetSize(Width, 3);
        Drawn.Clear();
        for (std::int32_t Y = 0; Y < 3; ++Y)
            for (std::int32_t X = 0; X < Width; ++X)
                if ((X * 5 + Y * 3) % 7 < 3 || X == Width - 1)
                    Drawn.SetPixels(X, Y, 0);
        const std::string File = FFolder / "two-tone.png";
        SaveImage(Drawn, File);
        TDLAFractal Full;
        TDLAFractal Packed;
        LoadImage(Full, File);
        LoadImage(Packed, File, TPixelStorage::PackTwoTone);
        ASSERT_FALSE(Full.Packed());
        ASSERT_TRUE(Packed.Packed());
        ASSERT_EQ(Packed.Width(), Width);
        ASSERT_EQ(Packed.Height(), 3);
        for (std::int32_t Y = 0; Y < 3; ++Y)
            for (std::int32_t X = 0; X < Width; ++X)
                ASSERT_EQ(Packed.Pixels(X, Y), Full.Pixels(X, Y)) << X << ", " << Y;
        EXPECT_EQ(Packed.CountParticles(), Full.CountParticles());
        for (const char* Type : {".bmp", ".png"}) {
            SaveImage(Packed, FFolder / (std::string("packed") + Type));
            SaveImage(Full, FFolder / (std::string("full") + Type));
            EXPECT_EQ(ReadBytes(FFolder / (std::string("packed") + Type)), ReadBytes(FFolder / (std::string("full") + Type)))
                << Type;
        }
    }
    // A colour picture stays in full; a broken two-tone one fails as any PNG does.
    WritePngFile(MakePicture({{0x00FFFFFF, 0x00336699}}), FFolder / "colour.png");
    TDLAFractal Colour;
    LoadImage(Colour, FFolder / "colour.png", TPixelStorage::PackTwoTone);
    EXPECT_FALSE(Colour.Packed());
    const std::vector<std::uint8_t> Bytes = ReadBytes(FFolder / "two-tone.png");
    WriteBytes(FFolder / "short.png", {Bytes.begin(), Bytes.end() - 20});
    TDLAFractal Short;
    EXPECT_THROW(LoadImage(Short, FFolder / "short.png", TPixelStorage::PackTwoTone), EReadError);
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
    if (!std::filesystem::exists(Suite + "/g/rgb24.bmp"))
        GTEST_SKIP() << "the bmpsuite files are not at " << Suite;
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

// Runs a shell command and returns what it printed; nullopt when it could not run or failed.
std::optional<std::vector<std::uint8_t>> Output(const std::string& ACommand)
{
    std::unique_ptr<FILE, int (*)(FILE*)> Pipe(::popen(ACommand.c_str(), "r"), ::pclose);
    if (!Pipe)
        return std::nullopt;
    std::vector<std::uint8_t> Bytes;
    std::uint8_t Buffer[4096];
    while (const std::size_t Count = std::fread(Buffer, 1, sizeof Buffer, Pipe.get()))
        Bytes.insert(Bytes.end(), Buffer, Buffer + Count);
    if (::pclose(Pipe.release()) != 0)
        return std::nullopt;
    return Bytes;
}

struct TReader {
    const char* Name;
    const char* Probe;   // succeeds where the reader is installed
    const char* Command; // prints the red, green and blue bytes of the file named by FILE
};

void PrintTo(const TReader& ACase, std::ostream* AStream)
{
    *AStream << ACase.Name;
}

class ForeignReader : public testing::TestWithParam<TReader> {};

// The black-and-white grid goes out as 1-bit grey and the coloured picture as 8-bit indexed; each
// reader sees the colours we meant. Odd widths leave part of the last byte of a 1-bit row unused.
TEST_P(ForeignReader, ReadsOurSmallPngsWithTheSamePixels)
{
    if (!Output(std::string(GetParam().Probe) + " >/dev/null 2>&1"))
        GTEST_SKIP() << GetParam().Name << " is not installed";
    TScratchFolder Folder;
    constexpr std::int32_t W = 11;
    constexpr std::int32_t H = 3;
    TDLAFractal Grid;
    Grid.SetSize(W, H);
    Grid.Clear();
    TIndexedPicture Coloured(W, H, TPaletteName::Inferno);
    std::vector<std::uint8_t> BlackAndWhite;
    std::vector<std::uint8_t> Colours;
    const std::array<TRgb, 256> Palette = MakePalette(TPaletteName::Inferno);
    for (std::int32_t Y = 0; Y < H; ++Y)
        for (std::int32_t X = 0; X < W; ++X) {
            // Black pixels of either fourth byte, white ones of either.
            const bool Black = (X * 7 + Y * 3) % 5 < 2;
            Grid.SetPixels(
                X, Y, Black ? (X % 2 ? 0 : static_cast<std::int32_t>(0xFF000000)) : (Y % 2 ? -1 : 0x00FFFFFF));
            BlackAndWhite.insert(BlackAndWhite.end(), 3, Black ? 0 : 255);
            const auto Index = static_cast<std::uint8_t>((X * 23 + Y * 71) % 256);
            Coloured.Row(Y)[X] = Index;
            Colours.insert(Colours.end(), {Palette[Index].Red, Palette[Index].Green, Palette[Index].Blue});
        }
    SaveImage(Grid, Folder / "bw.png");
    WriteIndexedPngFile(Coloured, Folder / "indexed.png");
    EXPECT_EQ(ReadBytes(Folder / "bw.png")[24], 1);
    EXPECT_EQ(ReadBytes(Folder / "indexed.png")[25], PNG_COLOR_TYPE_PALETTE);

    for (const auto& [Name, Expected] : {std::pair{"bw.png", BlackAndWhite}, std::pair{"indexed.png", Colours}}) {
        const auto Rgb = Output("FILE='" + Folder / Name + "'; " + GetParam().Command);
        ASSERT_TRUE(Rgb) << GetParam().Name << " could not read " << Name;
        EXPECT_EQ(*Rgb, Expected) << Name;
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, ForeignReader,
    testing::Values(TReader{"Pillow", "/usr/bin/python3 -c 'import PIL'",
                        "/usr/bin/python3 -c 'import sys; from PIL import Image; "
                        "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert(\"RGB\").tobytes())' \"$FILE\""},
        TReader{"ImageMagick", "/usr/bin/convert -version", "/usr/bin/convert \"$FILE\" -depth 8 rgb:-"}),
    [](const testing::TestParamInfo<TReader>& AInfo) { return AInfo.param.Name; });

// Writes AFileName under a file size limit smaller than the file, in a child process so that the
// limit stays there; exits 0 after reporting the error.
[[noreturn]] void WriteBeyondSizeLimit(const std::string& AFileName)
{
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit Limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &Limit);
    try {
        if (AFileName.ends_with(".png")) {
            // Noise does not compress: 64 x 64 RGB pixels need some 12 KiB.
            TDLAFractal Noise;
            Noise.SetSize(64, 64);
            std::uint32_t State = 1;
            for (std::int32_t I = 0; I < 64 * 64; ++I) {
                State ^= State << 13;
                State ^= State >> 17;
                State ^= State << 5;
                Noise.SetPixels(I % 64, I / 64, static_cast<std::int32_t>(State));
            }
            SaveImage(Noise, AFileName);
        } else {
            TArrivals Arrivals;
            for (std::int32_t I = 0; I < 2000; ++I)
                Arrivals.Record({I, -I});
            WriteParticleLog(Arrivals, AFileName);
        }
    } catch (const Exception& Error) {
        std::fprintf(stderr, "[%s]\n", Error.what());
        std::exit(0);
    }
    std::exit(1);
}

TEST(SafeOutput, WriteErrorKeepsTheOldFile)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char* Name : {"keep.png", "keep.csv", "keep.npy"}) {
        TScratchFolder Folder;
        const std::vector<std::uint8_t> Old(1000, 42);
        WriteBytes(Folder / Name, Old);
        EXPECT_EXIT(
            WriteBeyondSizeLimit(Folder / Name), testing::ExitedWithCode(0), "\\[Stream write error: File too large\\]")
            << Name;
        EXPECT_EQ(ReadBytes(Folder / Name), Old) << Name;
        EXPECT_EQ(Folder.Names(), std::vector<std::string>{Name});
    }
}

struct TFailure {
    const char* Name;
    std::string In; // under the scratch folder unless it starts with '/'
    std::string Out;
    std::string Error; // %F stands for the scratch folder
};

void PrintTo(const TFailure& ACase, std::ostream* AStream)
{
    *AStream << ACase.Name;
}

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
    if (GetParam().In.starts_with(Suite) && !std::filesystem::exists(GetParam().In))
        GTEST_SKIP() << "the bmpsuite files are not at " << Suite;

    const TRunResult Result = RunTool({"convert", Place(GetParam().In), Place(GetParam().Out)});
    std::string Expected = GetParam().Error;
    for (std::size_t At; (At = Expected.find("%F")) != std::string::npos;)
        Expected.replace(At, 2, Folder / "");
    EXPECT_EQ(Result.Status, ExitFailure);
    EXPECT_EQ(Result.Err, "frostmoss-cli convert: " + Expected + "\n");
    EXPECT_EQ(Folder.Names(), Before);
}

INSTANTIATE_TEST_SUITE_P(Table, ConvertFailure,
    testing::Values(
        TFailure{"MissingInput", "none.bmp", "x.png", "Cannot open file \"%Fnone.bmp\". No such file or directory"},
        TFailure{"NotABitmap", "text.bmp", "x.png", "%Ftext.bmp: Bitmap image is not valid"},
        TFailure{
            "BrokenBitmap", Suite + "/b/badplanes.bmp", "x.bmp", Suite + "/b/badplanes.bmp: Bitmap image is not valid"},
        TFailure{"MissingFolder", "dot.png", "no/such/x.png",
            "Cannot create file \"%Fno/such/x.png\". No such file or directory"},
        TFailure{"MissingFolderForBitmap", "dot.png", "no/such/x.bmp",
            "Cannot create file \"%Fno/such/x.bmp\". No such file or directory"},
        TFailure{
            "PngWithoutPixels", "empty.bmp", "x.png", "%Fx.png: A picture without pixels cannot be written as PNG"}));

} // namespace
