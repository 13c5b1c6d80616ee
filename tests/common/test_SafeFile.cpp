// The safe writer at its edges: it must take every target a plain write in place takes and
// refuse every target that refuses, and it must leave no temporary file behind either way.
#include "Exceptions.h"
#include "SafeFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

// The ordinary user that a test running as root becomes where root would be let through.
constexpr uid_t OrdinaryUser = 65534;
constexpr gid_t OrdinaryGroup = 65534;

std::string ReadText(const std::string& AFileName)
{
    std::ifstream File(AFileName, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}

void WriteText(const std::string& AFileName, const std::string& AText)
{
    std::ofstream(AFileName, std::ios::binary | std::ios::trunc) << AText;
}

// Writes AText through a safe file and commits it.
void SafeWrite(const std::string& AFileName, const std::string& AText)
{
    TSafeFile File(AFileName);
    ASSERT_TRUE(File.Write(AText.data(), AText.size()));
    File.Commit();
}

class SafeFile : public testing::Test {
protected:
    void SetUp() override
    {
        std::string Pattern = (fs::temp_directory_path() / "frostmoss-safe-XXXXXX").string();
        ASSERT_NE(::mkdtemp(Pattern.data()), nullptr);
        FFolder = Pattern;
    }
    void TearDown() override
    {
        std::error_code Ignored;
        fs::remove_all(FFolder, Ignored);
    }
    std::string Path(const std::string& AName) const { return (FFolder / AName).string(); }
    // The names in the folder: a leftover temporary file shows here.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> Result;
        for (const fs::directory_entry& Entry : fs::directory_iterator(FFolder))
            Result.push_back(Entry.path().filename().string());
        std::sort(Result.begin(), Result.end());
        return Result;
    }

    fs::path FFolder;
};

TEST_F(SafeFile, NamesUpToTheLongestLegalOneAreWritten)
{
    for (const std::size_t Length : {250u, 251u, 254u, 255u})
        for (const bool Existing : {false, true}) {
            const std::string Name = std::string(Length - 4, 'n') + ".bmp";
            if (Existing)
                WriteText(Path(Name), "old contents");
            SafeWrite(Path(Name), "new");
            EXPECT_EQ(ReadText(Path(Name)), "new") << Length << (Existing ? " replacing" : " new");
            EXPECT_EQ(Names(), std::vector<std::string>{Name}) << Length;
            fs::remove(Path(Name));
        }
}

// Saves over AFileName as an ordinary user and exits 0 when the save is refused with AExpected.
// A child of a test that runs as root drops to that user first: root may write any file.
[[noreturn]] void RefusedToOrdinaryUser(const std::string& AFileName, const std::string& AExpected)
{
    if (::geteuid() == 0
        && (::setgroups(0, nullptr) != 0 || ::setresgid(OrdinaryGroup, OrdinaryGroup, OrdinaryGroup) != 0
            || ::setresuid(OrdinaryUser, OrdinaryUser, OrdinaryUser) != 0)) {
        std::perror("[cannot become an ordinary user]");
        std::_Exit(2);
    }
    // Changing users makes a process undumpable, which keeps the leak checker out.
    ::prctl(PR_SET_DUMPABLE, 1);
    try {
        SafeWrite(AFileName, "new");
    } catch (const Exception& Error) {
        std::fprintf(stderr, "[%s]\n", Error.what());
        std::_Exit(Error.what() == AExpected ? 0 : 3);
    }
    std::fprintf(stderr, "[saved]\n");
    std::_Exit(1);
}

TEST_F(SafeFile, TargetTheUserMayNotWriteIsRefusedAndKept)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string Target = Path("locked.bmp");
    WriteText(Target, "old contents");
    ASSERT_EQ(::chmod(Target.c_str(), 0444), 0);
    // The folder is the user's: the file itself is all that stands in the way.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(FFolder.c_str(), OrdinaryUser, OrdinaryGroup), 0);
        ASSERT_EQ(::chown(Target.c_str(), OrdinaryUser, OrdinaryGroup), 0);
    }

    EXPECT_EXIT(RefusedToOrdinaryUser(Target, "Cannot create file \"" + Target + "\". Permission denied"),
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadText(Target), "old contents");
    struct stat Status {};
    ASSERT_EQ(::stat(Target.c_str(), &Status), 0);
    EXPECT_EQ(Status.st_mode & 07777, 0444u);
    EXPECT_EQ(Names(), std::vector<std::string>{"locked.bmp"});
}

TEST_F(SafeFile, ReplacingKeepsModeAndOwner)
{
    const std::string Target = Path("shared.bmp");
    WriteText(Target, "old contents");
    ASSERT_EQ(::chmod(Target.c_str(), 0604), 0);
    const bool Root = ::geteuid() == 0;
    if (Root) {
        ASSERT_EQ(::chown(Target.c_str(), OrdinaryUser, OrdinaryGroup), 0);
    }

    SafeWrite(Target, "new");
    struct stat Status {};
    ASSERT_EQ(::stat(Target.c_str(), &Status), 0);
    EXPECT_EQ(Status.st_mode & 07777, 0604u);
    EXPECT_EQ(Status.st_uid, Root ? OrdinaryUser : ::geteuid());
    EXPECT_EQ(ReadText(Target), "new");
}

TEST_F(SafeFile, LinkToAFileNotYetThereCreatesItAndStaysALink)
{
    fs::create_symlink("drawn.bmp", Path("link.bmp"));
    SafeWrite(Path("link.bmp"), "new");
    EXPECT_TRUE(fs::is_symlink(Path("link.bmp")));
    EXPECT_EQ(ReadText(Path("drawn.bmp")), "new");
    EXPECT_EQ(Names(), (std::vector<std::string>{"drawn.bmp", "link.bmp"}));
}

// A pipe (or a device such as /dev/null) cannot be replaced by a file: it is written in place.
TEST_F(SafeFile, PipeIsWrittenInPlace)
{
    const std::string Pipe = Path("pipe");
    ASSERT_EQ(::mkfifo(Pipe.c_str(), 0600), 0);
    // Open for reading first, without waiting for a writer, so that the writer need not wait
    // either; a pipe that nobody ever writes reads as empty rather than blocking the test.
    const int Reader = ::open(Pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(Reader, 0);
    ASSERT_EQ(::fcntl(Reader, F_SETFL, 0), 0);
    SafeWrite(Pipe, "through the pipe");
    char Received[64] = {};
    const ssize_t Length = ::read(Reader, Received, sizeof Received);
    ::close(Reader);
    EXPECT_EQ(std::string(Received, static_cast<std::size_t>(std::max<ssize_t>(Length, 0))), "through the pipe");
    EXPECT_TRUE(fs::is_fifo(Pipe));
    EXPECT_EQ(Names(), std::vector<std::string>{"pipe"});
}

// Writes ATarget in a child that is killed before it commits, as a job's time limit kills a run:
// its temporary file stays.
void KilledWhileWriting(const std::string& ATarget)
{
    EXPECT_EXIT(
        {
            TSafeFile File(ATarget);
            (void)File.Write("partial", 7);
            std::raise(SIGKILL);
        },
        testing::KilledBySignal(SIGKILL), "");
}

// The next write of the same target removes what a killed write left; another target's stays
// until that target is written.
TEST_F(SafeFile, KilledWriteLeavesNothingOnceItsTargetIsWrittenAgain)
{
    WriteText(Path("a.bmp"), "old contents");
    KilledWhileWriting(Path("a.bmp"));
    KilledWhileWriting(Path("b.bmp"));
    ASSERT_EQ(Names().size(), 3u);
    EXPECT_EQ(ReadText(Path("a.bmp")), "old contents");

    SafeWrite(Path("a.bmp"), "new");
    EXPECT_EQ(ReadText(Path("a.bmp")), "new");
    const std::vector<std::string> Left = Names();
    ASSERT_EQ(Left.size(), 2u);
    EXPECT_TRUE(Left[0].starts_with(".frostmoss-") && Left[1] == "a.bmp") << Left[0] << " " << Left[1];
    SafeWrite(Path("b.bmp"), "new");
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.bmp", "b.bmp"}));
}

// A write that goes on while another writes the same target keeps its temporary file: each
// replaces the target with its own whole contents when it commits.
TEST_F(SafeFile, TwoWritesOfOneTargetAtOnceKeepTheirOwnFiles)
{
    const std::string Target = Path("shared.bmp");
    TSafeFile First(Target);
    ASSERT_TRUE(First.Write("first", 5));
    SafeWrite(Target, "second");
    EXPECT_EQ(ReadText(Target), "second");
    EXPECT_EQ(Names().size(), 2u);
    First.Commit();
    EXPECT_EQ(ReadText(Target), "first");
    EXPECT_EQ(Names(), std::vector<std::string>{"shared.bmp"});
}

TEST_F(SafeFile, FolderIsRefusedAsInPlace)
{
    fs::create_directory(Path("folder.bmp"));
    try {
        TSafeFile File(Path("folder.bmp"));
        FAIL() << "no error";
    } catch (const EFCreateError& Error) {
        EXPECT_EQ(std::string(Error.what()), "Cannot create file \"" + Path("folder.bmp") + "\". Is a directory");
    }
    EXPECT_EQ(Names(), std::vector<std::string>{"folder.bmp"});
}

} // namespace
