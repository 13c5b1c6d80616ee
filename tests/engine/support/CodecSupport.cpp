/*
 * Gives each codec test its own temporary folder and assembles test files in memory, least
 * significant byte first whatever the machine's byte order. The Append functions grow the buffer
 * and store through the Put functions, and InfoBmp calls them in the order the header fields lie
 * in the file.
 */
#include "CodecSupport.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

void TScratchTest::SetUp()
{
    // mkdtemp writes the folder's name over the six X, so it needs this writable string.
    std::string Pattern = (std::filesystem::temp_directory_path() / "frostmoss-codec-XXXXXX").string();
    ASSERT_NE(::mkdtemp(Pattern.data()), nullptr);
    FFolder = Pattern;
}

void TScratchTest::TearDown()
{
    // With an error code, remove_all doesn't throw, so a folder that can't be removed doesn't fail
    // the test.
    std::error_code Ignored;
    std::filesystem::remove_all(FFolder, Ignored);
}

TBytes ReadFileBytes(const std::string& AFileName)
{
    // A file that can't be opened reads as an empty vector, not as an error.
    std::ifstream File(AFileName, std::ios::binary);
    return TBytes(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& AFileName, const TBytes& ABytes)
{
    std::ofstream File(AFileName, std::ios::binary | std::ios::trunc);
    File.write(reinterpret_cast<const char*>(ABytes.data()), static_cast<std::streamsize>(ABytes.size()));
}

// Overwrites two bytes that must already exist; bits above the low 16 are dropped, so 0x51234 is
// stored as 34 12.
void Put16(TBytes& ABytes, std::size_t AAt, std::uint32_t AValue)
{
    ABytes[AAt] = static_cast<std::uint8_t>(AValue);
    ABytes[AAt + 1] = static_cast<std::uint8_t>(AValue >> 8);
}

void Put32(TBytes& ABytes, std::size_t AAt, std::uint32_t AValue)
{
    Put16(ABytes, AAt, AValue);
    Put16(ABytes, AAt + 2, AValue >> 16);
}

void Append16(TBytes& ABytes, std::uint32_t AValue)
{
    ABytes.resize(ABytes.size() + 2);
    Put16(ABytes, ABytes.size() - 2, AValue);
}

void Append32(TBytes& ABytes, std::uint32_t AValue)
{
    ABytes.resize(ABytes.size() + 4);
    Put32(ABytes, ABytes.size() - 4, AValue);
}

TBytes InfoBmp(std::int32_t AWidth, std::int32_t AHeight, std::uint16_t ABitCount, std::uint32_t ACompression,
    const TBytes& AExtra, const TBytes& APixels, std::uint32_t AColoursUsed)
{
    // 14 bytes of file header and 40 of information header; 8 bytes of AExtra put the pixels at
    // 62.
    const auto OffBits = static_cast<std::uint32_t>(54 + AExtra.size());
    TBytes File{'B', 'M'};
    Append32(File, OffBits + static_cast<std::uint32_t>(APixels.size()));
    Append32(File, 0);
    Append32(File, OffBits);
    Append32(File, 40);
    Append32(File, static_cast<std::uint32_t>(AWidth));
    // The cast keeps the bits of a negative height: -2 is stored as FE FF FF FF.
    Append32(File, static_cast<std::uint32_t>(AHeight));
    Append16(File, 1);
    Append16(File, ABitCount);
    Append32(File, ACompression);
    Append32(File, static_cast<std::uint32_t>(APixels.size()));
    Append32(File, 0);
    Append32(File, 0);
    Append32(File, AColoursUsed);
    Append32(File, 0);
    File.insert(File.end(), AExtra.begin(), AExtra.end());
    File.insert(File.end(), APixels.begin(), APixels.end());
    return File;
}

std::vector<std::int32_t> GridPixels(const TBitmap& AGrid)
{
    std::vector<std::int32_t> Pixels;
    for (std::int32_t Y = 0; Y < AGrid.Height(); ++Y)
        for (std::int32_t X = 0; X < AGrid.Width(); ++X)
            Pixels.push_back(AGrid.Pixels(X, Y));
    return Pixels;
}
