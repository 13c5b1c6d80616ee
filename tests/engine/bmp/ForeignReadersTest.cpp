// Files we write open in Pillow and ImageMagick with the same pixels.
#include "CodecSupport.h"

#include <cstdio>
#include <memory>
#include <optional>

namespace {

// Runs a shell command and returns what it printed; nullopt when it could not run or failed.
std::optional<TBytes> Output(const std::string& ACommand)
{
    std::unique_ptr<FILE, int (*)(FILE*)> Pipe(::popen(ACommand.c_str(), "r"), ::pclose);
    if (!Pipe)
        return std::nullopt;
    TBytes Bytes;
    std::uint8_t Buffer[4096];
    while (const std::size_t Count = std::fread(Buffer, 1, sizeof Buffer, Pipe.get()))
        Bytes.insert(Bytes.end(), Buffer, Buffer + Count);
    if (::pclose(Pipe.release()) != 0)
        return std::nullopt;
    return Bytes;
}

// Red, green and blue of every pixel, row by row from the top: what both readers print.
TBytes ExpectedRgb(const TBitmap& AGrid)
{
    TBytes Rgb;
    for (const std::int32_t Pixel : GridPixels(AGrid)) {
        const auto Value = static_cast<std::uint32_t>(Pixel);
        Rgb.insert(Rgb.end(),
            {static_cast<std::uint8_t>(Value >> 16), static_cast<std::uint8_t>(Value >> 8),
                static_cast<std::uint8_t>(Value)});
    }
    return Rgb;
}

struct TReader {
    const char* Name;
    const char* Probe;   // succeeds where the reader is installed
    const char* Command; // prints the red, green and blue bytes of the file named by FILE
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const TReader& ACase, std::ostream* AStream)
{
    *AStream << ACase.Name;
}

class ForeignReader : public TScratchTest, public testing::WithParamInterface<TReader> {};

TEST_P(ForeignReader, ReadsOurFileWithTheSamePixels)
{
    if (!Output(std::string(GetParam().Probe) + " >/dev/null 2>&1"))
        GTEST_SKIP() << GetParam().Name << " is not installed";
    // An odd size, bottom-up rows told apart, the program's white and black, and colours; the
    // fourth bytes are those the program leaves: 255 for white, 0 for the rest.
    TDLAFractal Fractal;
    FillGrid(Fractal, 7, 5, [](std::int32_t X, std::int32_t Y) {
        return (X + Y) % 3 == 0 ? -1 : (X + Y) % 3 == 1 ? 0 : (X * 36) << 16 | (Y * 50) << 8 | (X * Y * 7);
    });
    Fractal.SaveToFile(Path("ours.bmp"));

    const std::optional<TBytes> Rgb = Output("FILE='" + Path("ours.bmp") + "'; " + GetParam().Command);
    ASSERT_TRUE(Rgb) << GetParam().Name << " could not read the file";
    EXPECT_EQ(*Rgb, ExpectedRgb(Fractal));
}

INSTANTIATE_TEST_SUITE_P(Readers, ForeignReader,
    testing::Values(TReader{"Pillow", "/usr/bin/python3 -c 'import PIL'",
                        "/usr/bin/python3 -c 'import sys; from PIL import Image; "
                        "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert(\"RGB\").tobytes())' \"$FILE\""},
        TReader{"ImageMagick", "/usr/bin/convert -version", "/usr/bin/convert \"$FILE\" -depth 8 rgb:-"}),
    [](const testing::TestParamInfo<TReader>& AInfo) { return AInfo.param.Name; });

} // namespace
