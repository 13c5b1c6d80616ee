// Conformance with the public bmpsuite collection: the good files open to the reference colours,
// the broken ones fail cleanly or open to their declared size.
#include "CodecSupport.h"
#include "frostmoss/BmpCodec.h"

#include <cstdlib>

namespace {

namespace fs = std::filesystem;

const fs::path SuiteFolder = FROSTMOSS_BMPSUITE_DIR;

std::vector<std::string> SuiteFiles(const char* ASubfolder)
{
    std::vector<std::string> Names;
    std::error_code Error;
    for (const fs::directory_entry& Entry : fs::directory_iterator(SuiteFolder / ASubfolder, Error))
        if (Entry.path().extension() == ".bmp")
            Names.push_back(Entry.path().stem().string());
    std::sort(Names.begin(), Names.end());
    // An absent suite still gives one case, which says so.
    if (Names.empty())
        Names.push_back("absent");
    return Names;
}

#define SKIP_WITHOUT_SUITE(AFile)                                                                                      \
    if (!fs::exists(AFile))                                                                                            \
    GTEST_SKIP() << "the bmpsuite files are not at " << SuiteFolder << " (set FROSTMOSS_BMPSUITE_DIR when configuring)"

std::int32_t Get32(const TBytes& ABytes, std::size_t AAt)
{
    return static_cast<std::int32_t>(
        ABytes[AAt] | ABytes[AAt + 1] << 8 | ABytes[AAt + 2] << 16 | ABytes[AAt + 3] << 24);
}

class GoodFile : public testing::TestWithParam<std::string> {};

TEST_P(GoodFile, OpensToTheReferenceColours)
{
    const fs::path File = SuiteFolder / "g" / (GetParam() + ".bmp");
    SKIP_WITHOUT_SUITE(File);
    const TBytes Reference = ReadFileBytes((SuiteFolder / "g-ref" / (GetParam() + ".raw")).string());
    ASSERT_GE(Reference.size(), 8u);
    const std::int32_t Width = Get32(Reference, 0);
    const std::int32_t Height = Get32(Reference, 4);
    ASSERT_EQ(Reference.size(), 8u + 4u * Width * Height);

    const std::unique_ptr<TPicture> Picture = ReadBmpFile(File.string());
    ASSERT_EQ(Picture->Width(), Width);
    ASSERT_EQ(Picture->Height(), Height);
    // 5- and 6-bit channels may be widened in more than one reasonable way.
    const int Tolerance = GetParam().starts_with("rgb16") ? 1 : 0;
    int Mismatches = 0;
    for (std::int32_t Y = 0; Y < Height; ++Y)
        for (std::int32_t X = 0; X < Width; ++X)
            for (int Channel = 0; Channel < 3; ++Channel) {
                const int Ours = Picture->ScanLine(Y)[4 * X + Channel];
                const int Theirs = Reference[8 + 4 * (static_cast<std::size_t>(Y) * Width + X) + Channel];
                if (std::abs(Ours - Theirs) > Tolerance && ++Mismatches <= 5)
                    ADD_FAILURE() << "pixel (" << X << ", " << Y << ") channel " << Channel << ": " << Ours
                                  << " instead of " << Theirs;
            }
    EXPECT_EQ(Mismatches, 0);
}

std::string TestName(const testing::TestParamInfo<std::string>& AInfo)
{
    std::string Name = AInfo.param;
    std::replace(Name.begin(), Name.end(), '-', '_');
    return Name;
}

INSTANTIATE_TEST_SUITE_P(Bmpsuite, GoodFile, testing::ValuesIn(SuiteFiles("g")), TestName);

class BrokenFile : public testing::TestWithParam<std::string> {};

TEST_P(BrokenFile, FailsCleanlyOrOpensToItsDeclaredSize)
{
    const fs::path File = SuiteFolder / "b" / (GetParam() + ".bmp");
    SKIP_WITHOUT_SUITE(File);
    TDLAFractal Fractal;
    FillGrid(Fractal, 4, 3, [](std::int32_t X, std::int32_t Y) { return X * Y; });
    const std::vector<std::int32_t> Before = GridPixels(Fractal);
    try {
        Fractal.LoadFromFile(File.string());
    } catch (const Exception& Error) {
        const std::string Text = Error.what();
        EXPECT_TRUE(Text == "Bitmap image is not valid" || Text.starts_with("Stream read error: the file ends after ")
            || Text == "Out of memory")
            << Text;
        EXPECT_EQ(Fractal.Width(), 4);
        EXPECT_EQ(Fractal.Height(), 3);
        EXPECT_EQ(GridPixels(Fractal), Before);
        return;
    }
    const TBytes Bytes = ReadFileBytes(File.string());
    const bool Core = Get32(Bytes, 14) == 12;
    const std::int32_t Width = Core ? (Bytes[18] | Bytes[19] << 8) : Get32(Bytes, 18);
    const std::int32_t Height = Core ? (Bytes[20] | Bytes[21] << 8) : std::abs(Get32(Bytes, 22));
    EXPECT_EQ(Fractal.Width(), Width);
    EXPECT_EQ(Fractal.Height(), Height);
}

INSTANTIATE_TEST_SUITE_P(Bmpsuite, BrokenFile, testing::ValuesIn(SuiteFiles("b")), TestName);

} // namespace
