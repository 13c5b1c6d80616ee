// Feeds mutated PNG files and particle logs to the readers of the tool and the Python module:
// each must refuse what it cannot read with one of the program's errors, read the rest, and never
// take memory for more than the file can hold. The input's first byte says which reader, the rest
// is the file. Besides libFuzzer's byte-wise changes, the mutator below knows the formats: it
// lies about a PNG's size, cuts, doubles and drops chunks, shortens the palette and keeps the
// checksums right so that libpng looks past them; it swaps a log's numbers for the awkward ones
// (NaN, infinities, huge and negative indices, gaps) and bends a .npy's header.
#include "Exceptions.h"
#include "FuzzFiles.h"
#include "ImageFiles.h"
#include "ParticleLog.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* AData, std::size_t ASize, std::size_t AMaxSize);

namespace {

enum TKind : std::uint8_t { Png, LatticeCsv, LatticeNpy, DiscCsv, DiscNpy, Kinds };

const char* const Extensions[Kinds] = {".png", ".csv", ".npy", ".csv", ".npy"};

using FuzzFiles::TBytes;
using TRandomBits = std::minstd_rand;

char GFolder[] = "/tmp/fuzz-picture-XXXXXX";

const std::string& Folder()
{
    return FuzzFiles::Folder(GFolder, {"/in.png", "/in.csv", "/in.npy", "/seed.png", "/seed.csv", "/seed.npy"});
}

std::string WriteInput(TKind AKind, const std::uint8_t* AData, std::size_t ASize)
{
    const std::string Name = Folder() + "/in" + Extensions[AKind];
    std::FILE* File = std::fopen(Name.c_str(), "wb");
    if (!File || (ASize > 0 && std::fwrite(AData, 1, ASize, File) != ASize) || std::fclose(File) != 0)
        std::abort();
    return Name;
}

using FuzzFiles::ReadInput;

// ---------------------------------------------------------------------------------------------
// Seeds: small files as the program writes them, so that the fuzzer starts from what it reads.

TBytes Seed(TKind AKind, bool AColour)
{
    const std::string Name = Folder() + "/seed" + Extensions[AKind];
    if (AKind == Png) {
        TDLAFractal Grid;
        Grid.SetSize(19, 7);
        Grid.Clear();
        Grid.DrawLineInMiddle();
        if (AColour)
            Grid.SetPixels(3, 2, 0x00FF0000); // a colour: the RGB file, not the 1-bit one
        SaveImage(Grid, Name);
    } else if (AKind == LatticeCsv || AKind == LatticeNpy) {
        TArrivals Arrivals;
        for (std::int32_t I = 0; I < 5; ++I)
            Arrivals.Record({I, 2 * I - 3});
        WriteParticleLog(Arrivals, Name);
    } else {
        WriteDiscLog(std::vector<TOffLatticeParticle>{{0, 0, -1}, {1, 0, 0}, {1, 1, 1}, {-1, 0, 0}}, Name);
    }
    TBytes Bytes = ReadInput(Name);
    Bytes.insert(Bytes.begin(), AKind);
    return Bytes;
}

// ---------------------------------------------------------------------------------------------
// PNG: chunks of length, type, data and checksum after an 8-byte signature.

struct TChunk {
    std::string Type;
    TBytes Data;
    std::uint32_t Length; // as the file declares it
};

std::uint32_t Get32(const std::uint8_t* AAt)
{
    return std::uint32_t{AAt[0]} << 24 | AAt[1] << 16 | AAt[2] << 8 | AAt[3];
}

void Put32(TBytes& AOut, std::uint32_t AValue)
{
    for (int Shift = 24; Shift >= 0; Shift -= 8)
        AOut.push_back(static_cast<std::uint8_t>(AValue >> Shift));
}

std::vector<TChunk> SplitChunks(const TBytes& AFile)
{
    std::vector<TChunk> Chunks;
    std::size_t At = 8;
    while (At + 8 <= AFile.size()) {
        const std::uint32_t Length = Get32(&AFile[At]);
        const std::size_t Have = std::min<std::size_t>(Length, AFile.size() - At - 8);
        Chunks.push_back({std::string(AFile.begin() + At + 4, AFile.begin() + At + 8),
            TBytes(AFile.begin() + At + 8, AFile.begin() + At + 8 + Have), Length});
        At += 12 + Have;
    }
    return Chunks;
}

// The file again, every checksum right, each chunk's length as declared (a lie stays a lie).
TBytes JoinChunks(const std::vector<TChunk>& AChunks)
{
    TBytes File{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const TChunk& Chunk : AChunks) {
        Put32(File, Chunk.Length);
        const std::size_t Body = File.size();
        File.insert(File.end(), Chunk.Type.begin(), Chunk.Type.end());
        File.insert(File.end(), Chunk.Data.begin(), Chunk.Data.end());
        Put32(File, static_cast<std::uint32_t>(crc32(0, File.data() + Body, static_cast<uInt>(File.size() - Body))));
    }
    return File;
}

std::uint32_t AwkwardSize(TRandomBits& ARandom)
{
    static const std::uint32_t Sizes[] = {
        0, 1, 2, 7, 8, 63, 64, 65, 255, 4096, 100000, 1u << 20, 1u << 30, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    return ARandom() % 4 == 0 ? static_cast<std::uint32_t>(ARandom()) : Sizes[ARandom() % std::size(Sizes)];
}

void MutatePng(TBytes& AFile, TRandomBits& ARandom)
{
    std::vector<TChunk> Chunks = SplitChunks(AFile);
    if (Chunks.empty())
        return;
    TChunk& Some = Chunks[ARandom() % Chunks.size()];
    switch (ARandom() % 8) {
    case 0: // a size that the data cannot fill, or that nothing can hold
        for (TChunk& Chunk : Chunks)
            if (Chunk.Type == "IHDR" && Chunk.Data.size() >= 8) {
                TBytes Size;
                Put32(Size, AwkwardSize(ARandom));
                std::copy(Size.begin(), Size.end(), Chunk.Data.begin() + (ARandom() % 2 ? 0 : 4));
            }
        break;
    case 1: // another depth and colour type, legal or not
        for (TChunk& Chunk : Chunks)
            if (Chunk.Type == "IHDR" && Chunk.Data.size() >= 10) {
                static const std::uint8_t Depths[] = {1, 2, 4, 8, 16, 3};
                static const std::uint8_t Colours[] = {0, 2, 3, 4, 6, 1};
                Chunk.Data[8] = Depths[ARandom() % std::size(Depths)];
                Chunk.Data[9] = Colours[ARandom() % std::size(Colours)];
            }
        break;
    case 2: // a palette of fewer colours than the indices reach
        Chunks.insert(Chunks.begin() + 1, TChunk{"PLTE", TBytes(3 * (1 + ARandom() % 4), 0x80), 0});
        Chunks[1].Length = static_cast<std::uint32_t>(Chunks[1].Data.size());
        break;
    case 3: // a chunk twice
        Chunks.insert(Chunks.begin() + static_cast<std::ptrdiff_t>(ARandom() % Chunks.size()), Some);
        break;
    case 4: // a chunk less
        Chunks.erase(Chunks.begin() + static_cast<std::ptrdiff_t>(ARandom() % Chunks.size()));
        break;
    case 5: // a length that lies
        Some.Length = AwkwardSize(ARandom);
        break;
    case 6: { // the chunk's data changed byte-wise, its checksum made right
        Some.Data.resize(Some.Data.size() + 64);
        Some.Data.resize(LLVMFuzzerMutate(Some.Data.data(), Some.Data.size() - 64, Some.Data.size()));
        Some.Length = static_cast<std::uint32_t>(Some.Data.size());
        break;
    }
    default: // rows that inflate to something else
        for (TChunk& Chunk : Chunks)
            if (Chunk.Type == "IDAT") {
                TBytes Raw(1 + ARandom() % 5000, static_cast<std::uint8_t>(ARandom() % 3 == 0 ? ARandom() : 0));
                uLongf Packed = compressBound(static_cast<uLong>(Raw.size()));
                Chunk.Data.resize(Packed);
                compress(Chunk.Data.data(), &Packed, Raw.data(), static_cast<uLong>(Raw.size()));
                Chunk.Data.resize(Packed);
                Chunk.Length = static_cast<std::uint32_t>(Packed);
                break;
            }
        break;
    }
    AFile = JoinChunks(Chunks);
    if (ARandom() % 8 == 0) // the file cut short
        AFile.resize(8 + ARandom() % std::max<std::size_t>(AFile.size() - 7, 1));
}

// ---------------------------------------------------------------------------------------------
// Logs: text of numbers, or a .npy header dictionary and its data.

void MutateLog(TBytes& AFile, TRandomBits& ARandom)
{
    static const char* const Numbers[] = {"nan", "-nan", "inf", "-inf", "1e308", "1e309", "-1", "0", "-0",
        "9223372036854775807", "9223372036854775808", "-9223372036854775809", "2147483648", "4294967296", "0x10",
        "1e-320", "", " 1", "1,", "+1"};
    std::string Text(AFile.begin(), AFile.end());
    switch (ARandom() % 5) {
    case 0: { // a number swapped for an awkward one
        std::vector<std::size_t> Starts;
        for (std::size_t I = 0; I < Text.size(); ++I)
            if ((std::isdigit(static_cast<unsigned char>(Text[I])) || Text[I] == '-')
                && (I == 0 || !std::isalnum(static_cast<unsigned char>(Text[I - 1]))))
                Starts.push_back(I);
        if (Starts.empty())
            return;
        const std::size_t Start = Starts[ARandom() % Starts.size()];
        std::size_t End = Start + 1;
        while (End < Text.size()
            && (std::isalnum(static_cast<unsigned char>(Text[End])) || Text[End] == '.' || Text[End] == '-'))
            ++End;
        Text.replace(Start, End - Start, Numbers[ARandom() % std::size(Numbers)]);
        break;
    }
    case 1: { // a line doubled or dropped
        std::vector<std::size_t> Lines{0};
        for (std::size_t I = 0; I < Text.size(); ++I)
            if (Text[I] == '\n')
                Lines.push_back(I + 1);
        const std::size_t Pick = ARandom() % Lines.size();
        const std::size_t End = Pick + 1 < Lines.size() ? Lines[Pick + 1] : Text.size();
        const std::string Line = Text.substr(Lines[Pick], End - Lines[Pick]);
        if (ARandom() % 2)
            Text.insert(Lines[Pick], Line);
        else
            Text.erase(Lines[Pick], End - Lines[Pick]);
        break;
    }
    case 2: { // a .npy header's shape, type or order bent
        static const char* const Words[] = {"'shape': (", "'descr': '", "'fortran_order': "};
        static const char* const Values[] = {
            "0, 2)", "3,)", "-1, 2)", "99999999999, 3)", "2, 3, 1)", "<i8'", ">f8'", "<f4'", "|b1'", "True", "None"};
        const char* Word = Words[ARandom() % std::size(Words)];
        const std::size_t At = Text.find(Word);
        if (At != std::string::npos)
            Text.insert(At + std::strlen(Word), Values[ARandom() % std::size(Values)]);
        break;
    }
    case 3: // the header's length field of a .npy
        if (Text.size() > 9) {
            Text[8] = static_cast<char>(ARandom());
            Text[9] = static_cast<char>(ARandom() % 4);
        }
        break;
    default: // the file cut short
        Text.resize(ARandom() % (Text.size() + 1));
        break;
    }
    AFile.assign(Text.begin(), Text.end());
}

// The readers, with a picture held both ways a front end holds one.
void Read(TKind AKind, const std::string& AName)
{
    switch (AKind) {
    case Png:
        for (const TPixelStorage Storage : {TPixelStorage::PackTwoTone, TPixelStorage::Full}) {
            try {
                TDLAFractal Grid;
                LoadImage(Grid, AName, Storage);
                if (Grid.Height() > 0 && Grid.Pixels(Grid.Width() - 1, Grid.Height() - 1) == 0x12345678)
                    std::abort(); // touches the last pixel: a grid smaller than it says is caught
            } catch (const Exception&) {
            }
        }
        break;
    case LatticeCsv:
    case LatticeNpy: try { ReadParticleLog(AName);
        } catch (const Exception&) {
        }
        break;
    default: try { ReadDiscCluster(AName);
        } catch (const Exception&) {
        }
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    if (ASize == 0)
        return 0;
    const auto Kind = static_cast<TKind>(AData[0] % Kinds);
    Read(Kind, WriteInput(Kind, AData + 1, ASize - 1));
    return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(
    std::uint8_t* AData, std::size_t ASize, std::size_t AMaxSize, unsigned ASeed)
{
    TRandomBits Random(ASeed);
    TBytes Input(AData, AData + ASize);
    if (Input.size() < 2 || Random() % 64 == 0) {
        Input = Seed(static_cast<TKind>(Random() % Kinds), Random() % 2 == 0);
    } else if (Random() % 3 == 0) {
        return LLVMFuzzerMutate(AData, ASize, AMaxSize);
    } else {
        const auto Kind = static_cast<TKind>(Input[0] % Kinds);
        TBytes File(Input.begin() + 1, Input.end());
        if (Kind == Png)
            MutatePng(File, Random);
        else
            MutateLog(File, Random);
        Input.resize(1);
        Input.insert(Input.end(), File.begin(), File.end());
    }
    if (Input.size() > AMaxSize)
        Input.resize(AMaxSize);
    std::copy(Input.begin(), Input.end(), AData);
    return Input.size();
}
