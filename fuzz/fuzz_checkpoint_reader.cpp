// Feeds mutated checkpoints to grow's resume: the reader must refuse what it cannot go on from
// with one of the program's errors, and what it accepts must be taken up as a resume takes it up
// (its options made, its grid or cluster made ready to grow on) without a fault and without
// memory for more than the file holds. Nothing grows: the run stops where the checkpoint stands.
// A checkpoint carries the CRC-32 of its payload, which a byte-wise change nearly always breaks,
// so the mutator below changes the payload and then writes its length and checksum again: it puts
// awkward numbers in its fields (NaN, infinities, extremes, counts one off), shifts, cuts and
// doubles bytes, joins the header of one model to the payload of another, and now and then leaves
// a lie in the header for the checks of the header itself. It seeds itself with checkpoints of
// small runs that the program writes: the lattice in three modes, discs and spheres.
#include "Checkpoint.h"
#include "Exceptions.h"
#include "FuzzFiles.h"
#include "Grow.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* AData, std::size_t ASize, std::size_t AMaxSize);

namespace {

using FuzzFiles::TBytes;
using TRandomBits = std::minstd_rand;

// The header as Checkpoint.cpp writes it: magic, version, model, payload length, CRC-32, spare.
constexpr std::size_t HeaderSize = 32;
constexpr std::size_t ModelAt = 12;
constexpr std::size_t LengthAt = 16;
constexpr std::size_t CrcAt = 24;

char GFolder[] = "/tmp/fuzz-checkpoint-XXXXXX";

const std::string& Folder()
{
    return FuzzFiles::Folder(GFolder, {"/in.ckpt", "/seed.ckpt"});
}

using FuzzFiles::ReadInput;

// ---------------------------------------------------------------------------------------------
// Seeds: checkpoints of small runs, as grow writes them when a run ends.

struct TSeedRun {
    TGrowModel Model;
    std::int32_t Dimensions;
    TSimulationMode Mode;
    std::int32_t Side;
    TColouring Colour;
    bool KeepArrivals;
    std::int64_t Particles;
};

const TSeedRun SeedRuns[] = {
    {TGrowModel::Lattice, 2, smUnbounded, 16, TColouring::None, false, 40},    // a growing canvas, packed
    {TGrowModel::Lattice, 2, smUnbounded, 12, TColouring::Age, true, 30},      // with arrivals and colours
    {TGrowModel::Lattice, 2, smCircularTrue, 16, TColouring::None, false, 20}, // a grid of 32-bit pixels
    {TGrowModel::Lattice, 2, smUniform, 12, TColouring::Age, true, 15},
    {TGrowModel::OffLattice, 2, smCircularTrue, 0, TColouring::None, false, 25},
    {TGrowModel::OffLattice, 3, smCircularTrue, 0, TColouring::None, false, 20},
};

TBytes MakeSeed(const TSeedRun& ARun)
{
    TGrowOptions Options;
    Options.Model = ARun.Model;
    Options.Dimensions = ARun.Dimensions;
    Options.Mode = ARun.Mode;
    if (ARun.Side > 0) {
        Options.Width = Options.Height = ARun.Side;
        Options.Seeds = {{TSeedKind::Point, 0}};
    }
    Options.Colour = ARun.Colour;
    Options.KeepArrivals = ARun.KeepArrivals;
    Options.Particles = ARun.Particles;
    Options.RngSeed = 7;
    Options.CheckpointFile = Folder() + "/seed.ckpt";
    GrowForSummary(Options);
    TBytes Bytes = ReadInput(Options.CheckpointFile);
    if (Bytes.size() < HeaderSize)
        std::abort();
    return Bytes;
}

const TBytes& Seed(std::size_t AIndex)
{
    static const std::vector<TBytes> Seeds = [] {
        std::vector<TBytes> Made;
        for (const TSeedRun& Run : SeedRuns)
            Made.push_back(MakeSeed(Run));
        return Made;
    }();
    return Seeds[AIndex % Seeds.size()];
}

// ---------------------------------------------------------------------------------------------
// The mutator.

template <class T>
void PutAt(TBytes& ABytes, std::size_t AAt, T AValue)
{
    if (AAt + sizeof AValue <= ABytes.size())
        std::memcpy(ABytes.data() + AAt, &AValue, sizeof AValue);
}

template <class T>
T GetAt(const TBytes& ABytes, std::size_t AAt)
{
    T Value{};
    if (AAt + sizeof Value <= ABytes.size())
        std::memcpy(&Value, ABytes.data() + AAt, sizeof Value);
    return Value;
}

// An awkward number of the field's width at AAt: an extreme, a sign, a value one off the old.
void PutAwkward(TBytes& APayload, std::size_t AAt, TRandomBits& ARandom)
{
    switch (ARandom() % 5) {
    case 0: { // a byte: a flag or an enumeration beyond its last value
        static const std::uint8_t Bytes[] = {0, 1, 2, 3, 5, 6, 7, 0x7F, 0x80, 0xFF};
        PutAt(APayload, AAt, Bytes[ARandom() % std::size(Bytes)]);
        break;
    }
    case 1: { // 32 bits: a size, a count of workers, a pixel
        static const std::int32_t Words[] = {0, 1, -1, 2, 3, 5, 64, 65, 1 << 16, 1 << 20, INT32_MAX, INT32_MIN};
        PutAt(APayload, AAt, Words[ARandom() % std::size(Words)]);
        break;
    }
    case 2: { // 64 bits: a count, a seed, a parent
        static const std::int64_t Counts[] = {0, 1, -1, 2, 1 << 20, INT32_MAX, INT64_MAX, INT64_MIN, INT64_MAX / 8};
        PutAt(APayload, AAt, Counts[ARandom() % std::size(Counts)]);
        break;
    }
    case 3: { // a real: not a number, infinite, huge, tiny, negative
        static const double Reals[] = {std::numeric_limits<double>::quiet_NaN(),
            std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), 1e308, -1e308, 1e-320,
            -1, 0, 0.5, 1, 1e9, 2.5e9};
        PutAt(APayload, AAt, Reals[ARandom() % std::size(Reals)]);
        break;
    }
    default: { // an integer one off, of either width (wrapping around)
        const bool Up = ARandom() % 2 != 0;
        if (ARandom() % 2)
            PutAt(APayload, AAt, GetAt<std::uint64_t>(APayload, AAt) + (Up ? 1 : UINT64_MAX));
        else
            PutAt(APayload, AAt, GetAt<std::uint32_t>(APayload, AAt) + (Up ? 1u : UINT32_MAX));
        break;
    }
    }
}

void MutatePayload(TBytes& APayload, TRandomBits& ARandom, std::size_t AMaxSize)
{
    if (APayload.empty())
        APayload.push_back(0);
    const std::size_t At = ARandom() % APayload.size();
    switch (ARandom() % 6) {
    case 0:
    case 1: { // byte-wise changes of libFuzzer's own, a stretch of the payload at a time
        const std::size_t Length = std::min<std::size_t>(APayload.size() - At, 1 + ARandom() % 64);
        TBytes Part(APayload.begin() + At, APayload.begin() + At + Length);
        Part.resize(Length + 16);
        Part.resize(LLVMFuzzerMutate(Part.data(), Length, Part.size()));
        APayload.erase(APayload.begin() + At, APayload.begin() + At + Length);
        APayload.insert(APayload.begin() + At, Part.begin(), Part.end());
        break;
    }
    case 2: // a field made awkward
        PutAwkward(APayload, At, ARandom);
        break;
    case 3: // the payload cut short
        APayload.resize(At);
        break;
    case 4: { // bytes dropped or doubled, so that what follows is read as another field
        const std::size_t Length = std::min<std::size_t>(APayload.size() - At, 1 + ARandom() % 16);
        if (ARandom() % 2)
            APayload.erase(APayload.begin() + At, APayload.begin() + At + Length);
        else
            APayload.insert(APayload.begin() + At, APayload.begin() + At, APayload.begin() + At + Length);
        break;
    }
    default: // zeros or ones appended
        APayload.insert(APayload.end(), 1 + ARandom() % 24, ARandom() % 2 ? 0 : 0xFF);
        break;
    }
    if (APayload.size() + HeaderSize > AMaxSize)
        APayload.resize(AMaxSize > HeaderSize ? AMaxSize - HeaderSize : 0);
}

// The file with AHeader's magic, version and model, APayload, and the length and checksum that
// fit it.
TBytes Join(const TBytes& AHeader, const TBytes& APayload)
{
    TBytes File(AHeader.begin(), AHeader.begin() + std::min(AHeader.size(), HeaderSize));
    File.resize(HeaderSize);
    File.insert(File.end(), APayload.begin(), APayload.end());
    PutAt(File, LengthAt, static_cast<std::uint64_t>(APayload.size()));
    PutAt(File, CrcAt, static_cast<std::uint32_t>(crc32_z(0, APayload.data(), APayload.size())));
    return File;
}

// A lie in the header: its model, length or checksum, or the file cut inside it.
void SpoilHeader(TBytes& AFile, TRandomBits& ARandom)
{
    switch (ARandom() % 4) {
    case 0: PutAt(AFile, ModelAt, static_cast<std::uint32_t>(ARandom() % 5)); break;
    case 1:
        PutAt(
            AFile, LengthAt, GetAt<std::uint64_t>(AFile, LengthAt) + (ARandom() % 2 ? 1 : UINT64_MAX - ARandom() % 3));
        break;
    case 2: PutAt(AFile, CrcAt, static_cast<std::uint32_t>(ARandom())); break;
    default: AFile.resize(ARandom() % HeaderSize); break;
    }
}

// ---------------------------------------------------------------------------------------------
// The resume, as the tool and the Python module take one up, stopped where the checkpoint stands.

void Resume(const std::string& AFileName)
{
    std::unique_ptr<TCheckpoint> Checkpoint = ReadCheckpoint(AFileName);
    TGrowOptions Given;
    Given.ResumeFile = AFileName;
    Given.Particles = 0;
    TGrowOptions Options = ResumedOptions(*Checkpoint, Given);
    // No checkpoint is written again: the fuzzer writes in its folder alone.
    Options.CheckpointFile.clear();
    Options.Every.reset();
    // A run stopped where it stands grows nothing.
    if (GrowForSummary(Options, Checkpoint.get()).NewParticles != *Options.Particles)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    const std::string Name = Folder() + "/in.ckpt";
    std::FILE* File = std::fopen(Name.c_str(), "wb");
    if (!File || (ASize > 0 && std::fwrite(AData, 1, ASize, File) != ASize) || std::fclose(File) != 0)
        std::abort();
    try {
        Resume(Name);
    } catch (const Exception&) {
    }
    return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(
    std::uint8_t* AData, std::size_t ASize, std::size_t AMaxSize, unsigned ASeed)
{
    TRandomBits Random(ASeed);
    TBytes Input(AData, AData + ASize);
    if (Input.size() < HeaderSize || Random() % 64 == 0) {
        Input = Seed(Random());
    } else if (Random() % 8 == 0) {
        return LLVMFuzzerMutate(AData, ASize, AMaxSize);
    } else {
        TBytes Header(Input.begin(), Input.begin() + HeaderSize);
        TBytes Payload(Input.begin() + HeaderSize, Input.end());
        if (Random() % 16 == 0) {
            // The header of one model and the payload of another, or the payload of a seed.
            const TBytes& Other = Seed(Random());
            if (Random() % 2)
                Header.assign(Other.begin(), Other.begin() + HeaderSize);
            else
                Payload.assign(Other.begin() + HeaderSize, Other.end());
            if (Payload.size() + HeaderSize > AMaxSize)
                Payload.resize(AMaxSize > HeaderSize ? AMaxSize - HeaderSize : 0);
        } else {
            for (unsigned Changes = 1 + Random() % 3; Changes > 0; --Changes)
                MutatePayload(Payload, Random, AMaxSize);
        }
        Input = Join(Header, Payload);
        if (Random() % 32 == 0)
            SpoilHeader(Input, Random);
    }
    if (Input.size() > AMaxSize)
        Input.resize(AMaxSize);
    std::copy(Input.begin(), Input.end(), AData);
    return Input.size();
}
