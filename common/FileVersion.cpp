/*
 * Finds the version note in an ELF file by walking its section headers, and gives it as numbers or
 * as text. ReadVersion takes the word size and byte order from the first 16 bytes; they choose the
 * layout table and the decoder for every later field. Note sections of acceptable size go to
 * FindVersionNote, and the first match ends the search. All bytes come through TFileReader, which
 * refuses a range beyond the file's end, and GetFileVersion turns a search without result into
 * ZeroFileVersion.
 */
#include "FileVersion.h"

#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

namespace {

constexpr std::uint32_t SHT_NOTE = 7;
// Note sections beyond this size are not ours; they are skipped unread.
constexpr std::uint64_t MaxNoteSectionSize = 1 << 20;
// Section header tables beyond this many entries mark a broken file.
constexpr std::uint64_t MaxSectionCount = 1 << 20;

// Reads pieces of one file, each checked against the file's end.
class TFileReader {
public:
    explicit TFileReader(const std::string& AFileName) : FStream(AFileName, std::ios::binary)
    {
        // For a file that cannot be opened the size stays 0, so Read refuses every range that is
        // not empty.
        if (FStream && FStream.seekg(0, std::ios::end))
            FSize = static_cast<std::uint64_t>(FStream.tellg());
    }

    std::optional<std::vector<std::uint8_t>> Read(std::uint64_t AOffset, std::uint64_t ACount)
    {
        // Compares by subtraction because AOffset + ACount, both taken from the file, could wrap
        // past 64 bits. It also keeps the buffer below from growing larger than the file.
        if (AOffset > FSize || ACount > FSize - AOffset)
            return std::nullopt;
        std::vector<std::uint8_t> Bytes(ACount);
        // A failed read leaves its error state on the stream, which would make the next seek fail
        // too.
        FStream.clear();
        if (!FStream.seekg(static_cast<std::streamoff>(AOffset))
            || !FStream.read(reinterpret_cast<char*>(Bytes.data()), static_cast<std::streamsize>(ACount)))
            return std::nullopt;
        return Bytes;
    }

private:
    std::ifstream FStream;
    std::uint64_t FSize = 0;
};

// Unsigned numbers of 1 to 8 bytes in the byte order the file declares.
class TDecoder {
public:
    explicit TDecoder(bool ABigEndian) : FBigEndian(ABigEndian) {}

    std::uint64_t Get(const std::vector<std::uint8_t>& ABytes, std::size_t AOffset, std::size_t ASize) const
    {
        std::uint64_t Value = 0;
        for (std::size_t I = 0; I < ASize; ++I) {
            // Starts at the most significant byte in either order: the bytes 34 12 give 0x1234 in
            // a little-endian file, read from the last to the first, and 0x3412 in a big-endian
            // one.
            const std::size_t Index = FBigEndian ? AOffset + I : AOffset + ASize - 1 - I;
            Value = (Value << 8) | ABytes[Index];
        }
        return Value;
    }

private:
    bool FBigEndian;
};

// Where the fields of the ELF header and of a section header lie, for 32- or 64-bit files.
struct TElfLayout {
    std::size_t HeaderSize, ShOff, ShOffSize, ShEntSize, ShNum;
    std::size_t SectionSize, ShType, ShOffset, ShSize, ShAlign, WordSize;
};
constexpr TElfLayout Elf32{52, 0x20, 4, 0x2E, 0x30, 40, 4, 16, 20, 32, 4};
constexpr TElfLayout Elf64{64, 0x28, 8, 0x3A, 0x3C, 64, 4, 24, 32, 48, 8};

constexpr std::uint64_t AlignUp(std::uint64_t AValue, std::uint64_t AAlign)
{
    // Rounds up to a multiple of AAlign, which must not be 0: the 10 bytes of the owner name with
    // its closing null take 12 at alignment 4 and 16 at alignment 8.
    return (AValue + AAlign - 1) / AAlign * AAlign;
}

// Looks for our version note among the notes of one note section.
std::optional<TFileVersion> FindVersionNote(
    const std::vector<std::uint8_t>& ANotes, std::uint64_t AAlign, const TDecoder& ADecoder)
{
    constexpr std::uint64_t OwnerSize = sizeof(FileVersionNoteOwner);
    std::uint64_t Pos = 0;
    // The size is tested first because the unsigned subtraction would wrap for fewer than 12
    // bytes, the length of a note's three leading words.
    while (ANotes.size() >= 12 && Pos <= ANotes.size() - 12) {
        const std::uint64_t NameSize = ADecoder.Get(ANotes, Pos, 4);
        const std::uint64_t DescSize = ADecoder.Get(ANotes, Pos + 4, 4);
        const std::uint64_t Type = ADecoder.Get(ANotes, Pos + 8, 4);
        const std::uint64_t NamePos = Pos + 12;
        const std::uint64_t DescPos = NamePos + AlignUp(NameSize, AAlign);
        const std::uint64_t Next = DescPos + AlignUp(DescSize, AAlign);
        // Both sizes are 32-bit values held in 64 bits, so the sums cannot wrap, and this one test
        // covers the name and the descriptor read below.
        if (Next > ANotes.size())
            return std::nullopt;
        if (Type == FileVersionNoteType && NameSize == OwnerSize && DescSize >= 8
            && std::memcmp(ANotes.data() + NamePos, FileVersionNoteOwner, OwnerSize) == 0) {
            const std::uint64_t MostSignificant = ADecoder.Get(ANotes, DescPos, 4);
            const std::uint64_t LeastSignificant = ADecoder.Get(ANotes, DescPos + 4, 4);
            // The casts keep the low 16 bits: a first word of 0x0002000A gives major 2 and minor
            // 10.
            return TFileVersion{static_cast<std::uint16_t>(MostSignificant >> 16),
                static_cast<std::uint16_t>(MostSignificant), static_cast<std::uint16_t>(LeastSignificant >> 16),
                static_cast<std::uint16_t>(LeastSignificant)};
        }
        Pos = Next;
    }
    return std::nullopt;
}

std::optional<TFileVersion> ReadVersion(const std::string& AFileName)
{
    TFileReader File(AFileName);
    const auto Ident = File.Read(0, 16);
    // The literal is split because E is a hex digit and would otherwise be taken into the \x7F
    // escape.
    if (!Ident
        || std::memcmp(Ident->data(),
               "\x7F"
               "ELF",
               4)
            != 0)
        return std::nullopt;
    const std::uint8_t Class = (*Ident)[4];
    const std::uint8_t Data = (*Ident)[5];
    if ((Class != 1 && Class != 2) || (Data != 1 && Data != 2))
        return std::nullopt;
    const TElfLayout& L = Class == 1 ? Elf32 : Elf64;
    const TDecoder Decoder(Data == 2);

    const auto Header = File.Read(0, L.HeaderSize);
    if (!Header)
        return std::nullopt;
    const std::uint64_t ShOff = Decoder.Get(*Header, L.ShOff, L.ShOffSize);
    const std::uint64_t ShEntSize = Decoder.Get(*Header, L.ShEntSize, 2);
    std::uint64_t ShNum = Decoder.Get(*Header, L.ShNum, 2);
    // Entries may be longer than the layout needs; Section steps by the file's own entry size but
    // reads only the known part.
    if (ShOff == 0 || ShEntSize < L.SectionSize)
        return std::nullopt;

    auto Section = [&](std::uint64_t AIndex) { return File.Read(ShOff + AIndex * ShEntSize, L.SectionSize); };
    if (ShNum == 0) {
        // Files with very many sections keep the count in the first section header.
        const auto First = Section(0);
        if (!First)
            return std::nullopt;
        ShNum = Decoder.Get(*First, L.ShSize, L.WordSize);
    }
    if (ShNum > MaxSectionCount)
        return std::nullopt;

    for (std::uint64_t Index = 0; Index < ShNum; ++Index) {
        const auto Entry = Section(Index);
        // An unreadable header ends the search, while a note section that is too large or cannot
        // be read is merely passed over.
        if (!Entry)
            return std::nullopt;
        if (Decoder.Get(*Entry, L.ShType, 4) != SHT_NOTE)
            continue;
        const std::uint64_t Size = Decoder.Get(*Entry, L.ShSize, L.WordSize);
        if (Size > MaxNoteSectionSize)
            continue;
        const auto Notes = File.Read(Decoder.Get(*Entry, L.ShOffset, L.WordSize), Size);
        if (!Notes)
            continue;
        // Any alignment but 8 counts as 4, also 0 or 1, so AlignUp never divides by zero.
        const std::uint64_t Align = Decoder.Get(*Entry, L.ShAlign, L.WordSize) == 8 ? 8 : 4;
        if (const auto Version = FindVersionNote(*Notes, Align, Decoder))
            return Version;
    }
    return std::nullopt;
}

} // namespace

TFileVersion GetFileVersion(const std::string& AFileName)
{
    return ReadVersion(AFileName).value_or(ZeroFileVersion);
}

std::string FileVersionToStr(const TFileVersion& AVersion)
{
    return std::to_string(AVersion.Major) + '.' + std::to_string(AVersion.Minor) + '.'
        + std::to_string(AVersion.Release) + '.' + std::to_string(AVersion.Build);
}

std::string GetFileVersionStr(const std::string& AFileName)
{
    return FileVersionToStr(GetFileVersion(AFileName));
}
