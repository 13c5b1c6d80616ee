#include "CodecSupport.h"
#include "frostmoss/BmpCodec.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

using Save = TScratchTest;

TEST_F(Save, TwoByTwoExampleIsSeventyBytes)
{
    TDLAFractal Fractal;
    Fractal.SetSize(2, 2);
    Fractal.Clear();
    Fractal.SetPixels(0, 0, 0);
    Fractal.SaveToFile(Path("a.bmp"));

    TBytes Expected{66, 77, 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 32, 0, 0,
        0, 0, 0, 16, 0, 0, 0};
    Expected.resize(54, 0);
    Expected.insert(Expected.end(), 8, 255);
    Expected.insert(Expected.end(), 4, 0);
    Expected.insert(Expected.end(), 4, 255);
    EXPECT_EQ(ReadFileBytes(Path("a.bmp")), Expected);
}

TEST_F(Save, RoundTripKeepsSizeAndPixels)
{
    for (const auto& [Width, Height] : {std::pair{1, 1}, {3, 2}, {2, 3}, {37, 19}}) {
        TDLAFractal Saved;
        // White, black and scattered values whose blue byte is 0, so that none reads as white.
        FillGrid(Saved, Width, Height, [&](std::int32_t X, std::int32_t Y) {
            const std::uint32_t N = static_cast<std::uint32_t>(Y * Width + X);
            return N % 5 == 0 ? -1 : N % 5 == 1 ? 0 : static_cast<std::int32_t>(N * 0x9E3779B9u) & ~0xFF;
        });
        Saved.SaveToFile(Path("r.bmp"));
        EXPECT_EQ(ReadFileBytes(Path("r.bmp")).size(), 54u + 4u * Width * Height);

        TDLAFractal Loaded;
        Loaded.LoadFromFile(Path("r.bmp"));
        EXPECT_EQ(Loaded.Width(), Width);
        EXPECT_EQ(Loaded.Height(), Height);
        EXPECT_EQ(GridPixels(Loaded), GridPixels(Saved)) << Width << " x " << Height;
    }
}

TEST_F(Save, WhiteWithAnyFourthByteOpensAsEmpty)
{
    TDLAFractal Saved;
    FillGrid(Saved, 3, 1, [](std::int32_t X, std::int32_t) {
        return X == 0 ? 0x00FFFFFF : X == 1 ? 0x7FFFFFFF : 0x00FFFFFE;
    });
    Saved.SaveToFile(Path("w.bmp"));
    TDLAFractal Loaded;
    Loaded.LoadFromFile(Path("w.bmp"));
    EXPECT_EQ(GridPixels(Loaded), (std::vector<std::int32_t>{-1, -1, 0x00FFFFFE}));
}

TEST_F(Save, GridWithoutRowsWritesAnEmptyFileThatOpensWithoutRows)
{
    WriteFileBytes(Path("e.bmp"), TBytes(100, 1));
    TDLAFractal Empty;
    Empty.SaveToFile(Path("e.bmp"));
    EXPECT_TRUE(ReadFileBytes(Path("e.bmp")).empty());

    TDLAFractal Loaded;
    Loaded.SetSize(4, 4);
    Loaded.LoadFromFile(Path("e.bmp"));
    EXPECT_EQ(Loaded.Width(), 0);
    EXPECT_EQ(Loaded.Height(), 0);
}

TEST_F(Save, PictureIsWrittenLikeTheGrid)
{
    TDLAFractal Fractal;
    FillGrid(Fractal, 5, 3, [](std::int32_t X, std::int32_t Y) { return X * 1000 + Y; });
    Fractal.SaveToFile(Path("grid.bmp"));
    WriteBmpFile(*Fractal.ToGraphicsBitmap(), Path("picture.bmp"));
    EXPECT_EQ(ReadFileBytes(Path("grid.bmp")), ReadFileBytes(Path("picture.bmp")));
}

TEST_F(Save, ReplacingKeepsTheModeAndLeavesNoTemporaryFile)
{
    WriteFileBytes(Path("old.bmp"), TBytes(10, 7));
    ASSERT_EQ(::chmod(Path("old.bmp").c_str(), 0640), 0);
    TDLAFractal Fractal;
    Fractal.SetSize(2, 2);
    Fractal.Clear();
    Fractal.SaveToFile(Path("old.bmp"));

    struct stat Status {};
    ASSERT_EQ(::stat(Path("old.bmp").c_str(), &Status), 0);
    EXPECT_EQ(Status.st_mode & 07777, 0640u);
    EXPECT_EQ(Status.st_size, 70);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder()), {}), 1);
}

TEST_F(Save, SavingThroughALinkReplacesTheFileItPointsTo)
{
    WriteFileBytes(Path("real.bmp"), TBytes(10, 7));
    std::filesystem::create_symlink(Path("real.bmp"), Path("link.bmp"));
    TDLAFractal Fractal;
    Fractal.SetSize(1, 1);
    Fractal.Clear();
    Fractal.SaveToFile(Path("link.bmp"));
    EXPECT_TRUE(std::filesystem::is_symlink(Path("link.bmp")));
    EXPECT_EQ(ReadFileBytes(Path("real.bmp")).size(), 58u);
}

TEST_F(Save, FileThatCannotBeCreated)
{
    const std::string FileName = Path("missing/a.bmp");
    TDLAFractal Fractal;
    Fractal.SetSize(2, 2);
    Fractal.Clear();
    try {
        Fractal.SaveToFile(FileName);
        FAIL() << "no error";
    } catch (const EFCreateError& Error) {
        EXPECT_EQ(std::string(Error.what()), "Cannot create file \"" + FileName + "\". No such file or directory");
    }
}

// Saves a grid of ABytes pixel bytes under a file size limit smaller than the file, in a child
// process so that the limit stays there; exits 0 after reporting the error.
[[noreturn]] void SaveBeyondSizeLimit(const std::string& AFileName)
{
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit Limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &Limit);
    TDLAFractal Fractal;
    Fractal.SetSize(64, 64);
    Fractal.Clear();
    try {
        Fractal.SaveToFile(AFileName);
    } catch (const Exception& Error) {
        std::fprintf(stderr, "[%s]\n", Error.what());
        std::exit(0);
    }
    std::exit(1);
}

TEST_F(Save, WriteErrorKeepsTheOldFile)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const TBytes Old(1000, 42);
    WriteFileBytes(Path("keep.bmp"), Old);
    EXPECT_EXIT(
        SaveBeyondSizeLimit(Path("keep.bmp")), testing::ExitedWithCode(0), "\\[Stream write error: File too large\\]");
    EXPECT_EQ(ReadFileBytes(Path("keep.bmp")), Old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder()), {}), 1);
}

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif

TEST_F(Save, PictureBeyondTheFileSizeFieldsIsRefused)
{
    if (Sanitized)
        GTEST_SKIP() << "the sanitizers' allocators take many seconds over a block of 4 GiB";
    // 65536 x 16384 pixels are 4 GiB: one header byte too many. The pixels are never touched.
    std::unique_ptr<TPicture> Picture;
    try {
        Picture = std::make_unique<TPicture>(65536, 16384);
    } catch (const EOutOfMemory&) {
        GTEST_SKIP() << "this machine cannot reserve a picture of 4 GiB";
    }
    try {
        WriteBmpFile(*Picture, Path("big.bmp"));
        FAIL() << "no error";
    } catch (const Exception& Error) {
        EXPECT_STREQ(Error.what(), "The picture is too large for a bitmap file");
    }
    EXPECT_FALSE(std::filesystem::exists(Path("big.bmp")));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder()), {}), 0);
}

} // namespace

// The file's size field holds 54 bytes of headers and 4 bytes a pixel in 32 bits.
TEST(BmpFits, TheLimitIsTheSizeField)
{
    struct TCase {
        std::int64_t Width, Height;
        bool Fits;
    };
    const TCase Cases[] = {
        {32767, 32767, true},
        {32768, 32768, false},
        {65536, 16383, true},
        {65536, 16384, false},
        {1, 1073741810, true},
        {1, 1073741811, false},
        {0, 1 << 30, true},
        {std::int64_t{1} << 40, std::int64_t{1} << 40, false},
    };
    for (const TCase& Case : Cases)
        EXPECT_EQ(FitsBmpFile(Case.Width, Case.Height), Case.Fits) << Case.Width << " x " << Case.Height;
}
