// Helpers of the codec tests: a scratch folder, whole-file reads and writes, grids filled with
// known values, and bitmap files assembled field by field.
#pragma once

#include "frostmoss/Frostmoss.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using TBytes = std::vector<std::uint8_t>;

// A fresh folder per test, removed afterwards.
class TScratchTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string Path(const std::string& AName) const { return (FFolder / AName).string(); }
    const std::filesystem::path& Folder() const { return FFolder; }

private:
    std::filesystem::path FFolder;
};

TBytes ReadFileBytes(const std::string& AFileName);
void WriteFileBytes(const std::string& AFileName, const TBytes& ABytes);

void Put16(TBytes& ABytes, std::size_t AAt, std::uint32_t AValue);
void Put32(TBytes& ABytes, std::size_t AAt, std::uint32_t AValue);
void Append16(TBytes& ABytes, std::uint32_t AValue);
void Append32(TBytes& ABytes, std::uint32_t AValue);

// A file with a 40-byte information header. AExtra (masks, colour table) sits between the
// headers and APixels; bfOffBits points right behind it.
TBytes InfoBmp(std::int32_t AWidth, std::int32_t AHeight, std::uint16_t ABitCount, std::uint32_t ACompression,
    const TBytes& AExtra, const TBytes& APixels, std::uint32_t AColoursUsed = 0);

// All pixels of a grid, row by row from the top.
std::vector<std::int32_t> GridPixels(const TBitmap& AGrid);
// A W x H grid whose pixel (X, Y) is AValue(X, Y).
template <class TValue>
void FillGrid(TBitmap& AGrid, std::int32_t AWidth, std::int32_t AHeight, TValue AValue)
{
    AGrid.SetSize(AWidth, AHeight);
    for (std::int32_t Y = 0; Y < AHeight; ++Y)
        for (std::int32_t X = 0; X < AWidth; ++X)
            AGrid.SetPixels(X, Y, AValue(X, Y));
}
