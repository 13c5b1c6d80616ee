// The version read back from program files: this test binary's own note, crafted ELF files of
// both classes and byte orders, and files that carry no version.
#include "FileVersion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using TBytes = std::vector<std::uint8_t>;

// Appends unsigned numbers in one byte order.
struct TWriter {
    bool BigEndian;
    TBytes Bytes;

    // Takes the bytes of AValue from the top down for big-endian and from the bottom up for
    // little-endian: 0x0102 in two bytes gives shifts 8, 0 (01 02) or 0, 8 (02 01). Bits above
    // ASize bytes are dropped, and ASize must not exceed 8, the width of the value.
    void Put(std::uint64_t AValue, int ASize)
    {
        for (int I = 0; I < ASize; ++I) {
            const int Shift = 8 * (BigEndian ? ASize - 1 - I : I);
            Bytes.push_back(static_cast<std::uint8_t>(AValue >> Shift));
        }
    }
    // APaddedSize must be at least the length of AText, since the copy is not bounded by it. The
    // zeros left over serve as terminator and padding.
    void PutText(const std::string& AText, std::size_t APaddedSize)
    {
        TBytes Padded(APaddedSize, 0);
        std::copy(AText.begin(), AText.end(), Padded.begin());
        Bytes.insert(Bytes.end(), Padded.begin(), Padded.end());
    }
};

// Words packs four 16-bit version parts, two to a word with the high half first.
struct TNote {
    std::string Owner;
    std::uint32_t Type;
    std::uint32_t Words[2];
};

// A minimal relocatable ELF file: header, one note section holding ANotes, then the section
// header table (a null entry and the note section) at the very end.
TBytes MakeElf(bool A64Bit, bool ABigEndian, const std::vector<TNote>& ANotes)
{
    TWriter Notes{ABigEndian, {}};
    for (const TNote& Note : ANotes) {
        // The owner's size in a note counts its terminating zero but not the padding: "Frostmoss"
        // is announced as 10 and then stored in 12 bytes.
        const std::size_t OwnerSize = Note.Owner.size() + 1;
        Notes.Put(OwnerSize, 4);
        Notes.Put(8, 4);
        Notes.Put(Note.Type, 4);
        Notes.PutText(Note.Owner, (OwnerSize + 3) / 4 * 4);
        Notes.Put(Note.Words[0], 4);
        Notes.Put(Note.Words[1], 4);
    }
    const int Word = A64Bit ? 8 : 4;
    // Must equal the bytes put below: 16 of identification, then fields that come to 48 more in
    // the 64-bit class and 36 in the 32-bit one.
    const std::size_t HeaderSize = A64Bit ? 64 : 52;
    const std::size_t SectionSize = A64Bit ? 64 : 40;
    const std::size_t NotesOffset = HeaderSize;
    // The notes are built first because their size decides where the table starts: one "Frostmoss"
    // note takes 12 + 12 + 8 = 32 bytes, so in a 64-bit file the table is at 96.
    const std::size_t ShOff = NotesOffset + Notes.Bytes.size();

    TWriter Elf{ABigEndian, {0x7F, 'E', 'L', 'F', std::uint8_t(A64Bit ? 2 : 1), std::uint8_t(ABigEndian ? 2 : 1), 1}};
    Elf.Bytes.resize(16, 0);
    Elf.Put(1, 2);          // e_type: relocatable
    Elf.Put(62, 2);         // e_machine
    Elf.Put(1, 4);          // e_version
    Elf.Put(0, Word);       // e_entry
    Elf.Put(0, Word);       // e_phoff
    Elf.Put(ShOff, Word);   // e_shoff
    Elf.Put(0, 4);          // e_flags
    Elf.Put(HeaderSize, 2); // e_ehsize
    Elf.Put(0, 2);          // e_phentsize
    Elf.Put(0, 2);          // e_phnum
    Elf.Put(SectionSize, 2);
    Elf.Put(2, 2); // e_shnum
    // No section name table, so the note section can be found only by its type.
    Elf.Put(0, 2); // e_shstrndx
    Elf.Bytes.insert(Elf.Bytes.end(), Notes.Bytes.begin(), Notes.Bytes.end());

    // Four fields of 4 bytes and six of Word bytes make up SectionSize: 16 + 48 = 64, or 16 + 24 =
    // 40.
    auto PutSection = [&](std::uint32_t AType, std::uint64_t AOffset, std::uint64_t ASize) {
        Elf.Put(0, 4);                 // sh_name
        Elf.Put(AType, 4);             // sh_type
        Elf.Put(A64Bit ? 2 : 0, Word); // sh_flags
        Elf.Put(0, Word);              // sh_addr
        Elf.Put(AOffset, Word);
        Elf.Put(ASize, Word);
        Elf.Put(0, 4);    // sh_link
        Elf.Put(0, 4);    // sh_info
        Elf.Put(4, Word); // sh_addralign
        Elf.Put(0, Word); // sh_entsize
    };
    PutSection(0, 0, 0);
    PutSection(7, NotesOffset, Notes.Bytes.size());
    return Elf.Bytes;
}

class FileVersionFiles : public ::testing::Test {
protected:
    std::string Write(const TBytes& ABytes)
    {
        const auto Name = FDir / ("file" + std::to_string(FCount++));
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its name is returned.
        std::ofstream(Name, std::ios::binary).write(reinterpret_cast<const char*>(ABytes.data()), ABytes.size());
        return Name.string();
    }
    void TearDown() override { std::filesystem::remove_all(FDir); }

    // mkdtemp replaces the X's in place, hence the mutable string. Each test has its own fixture
    // object and so its own folder.
    std::filesystem::path FDir = [] {
        std::string Template = (std::filesystem::temp_directory_path() / "frostmoss-fileversion-XXXXXX").string();
        return std::filesystem::path(mkdtemp(Template.data()));
    }();
    int FCount = 0;
};

TEST_F(FileVersionFiles, ThisProgramFileCarriesTheProjectVersion)
{
    EXPECT_EQ(GetFileVersionStr("/proc/self/exe"), FROSTMOSS_PROJECT_VERSION);
}

// Name also becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct TElfCase {
    const char* Name;
    bool Is64Bit;
    bool BigEndian;
    std::vector<TNote> Notes;
    const char* Expected;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const TElfCase& ACase, std::ostream* AStream)
{
    *AStream << ACase.Name;
}

class CraftedElf : public FileVersionFiles, public ::testing::WithParamInterface<TElfCase> {};

TEST_P(CraftedElf, ReadsTheVersionNote)
{
    const TElfCase& Case = GetParam();
    EXPECT_EQ(GetFileVersionStr(Write(MakeElf(Case.Is64Bit, Case.BigEndian, Case.Notes))), Case.Expected);
}

INSTANTIATE_TEST_SUITE_P(Files, CraftedElf,
    ::testing::Values(
        TElfCase{"Elf64Little", true, false, {{"Frostmoss", 1, {0x0002000A, 0x012C0FA0}}}, "2.10.300.4000"},
        TElfCase{"Elf32Big", false, true, {{"Frostmoss", 1, {0xFFFFFFFF, 0xFFFFFFFF}}}, "65535.65535.65535.65535"},
        TElfCase{"Elf32Little", false, false, {{"Frostmoss", 1, {0x00010000, 0x00000007}}}, "1.0.0.7"},
        TElfCase{"Elf64Big", true, true, {{"Frostmoss", 1, {0x00030004, 0x00050006}}}, "3.4.5.6"},
        TElfCase{"AfterOtherNotes", true, false,
            {{"GNU", 1, {0x00090009, 0}}, {"Frostmoss", 1, {0x00010002, 0x00030004}}}, "1.2.3.4"},
        TElfCase{"OtherOwnerOnly", true, false, {{"Frostmos", 1, {0x00010002, 0x00030004}}}, "0.0.0.0"},
        TElfCase{"OtherTypeOnly", true, false, {{"Frostmoss", 2, {0x00010002, 0x00030004}}}, "0.0.0.0"},
        TElfCase{"NoNotes", true, false, {}, "0.0.0.0"}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST_F(FileVersionFiles, EveryTruncationOfAVersionedFileGivesTheZeroVersion)
{
    const TBytes Full = MakeElf(true, false, {{"Frostmoss", 1, {0x00010002, 0x00030004}}});
    ASSERT_EQ(GetFileVersion(Write(Full)), (TFileVersion{1, 2, 3, 4}));
    // The section table ends the file, so even a cut of one byte leaves the note's own entry
    // incomplete, although the note is whole.
    for (std::size_t Size = 0; Size < Full.size(); ++Size)
        EXPECT_EQ(GetFileVersion(Write(TBytes(Full.begin(), Full.begin() + Size))), ZeroFileVersion) << Size;
}

TEST_F(FileVersionFiles, FilesWithoutVersionGiveTheZeroVersion)
{
    // The owner's name alone, without an ELF header, must not count as a version.
    const std::string Text = Write(TBytes{'F', 'r', 'o', 's', 't', 'm', 'o', 's', 's'});
    for (const std::string& Name : {Text, FDir.string(), (FDir / "missing").string(), std::string("/bin/sh")})
        EXPECT_EQ(GetFileVersionStr(Name), "0.0.0.0") << Name;
}

TEST(FileVersionText, WritesEveryDigitOfEachPart)
{
    EXPECT_EQ(FileVersionToStr({2, 10, 300, 4000}), "2.10.300.4000");
    EXPECT_EQ(FileVersionToStr({65535, 0, 9, 10}), "65535.0.9.10");
}

} // namespace
