/*
 * Saves a growing run to a file and brings it back, so that it can go on from where it stood.
 * Writing streams the options, the progress and the model's state behind a provisional header,
 * which is filled in once the length and checksum are known. Reading loads the whole file, checks
 * the header and checksum, and only then takes the fields in the order they were put. The payload
 * carries no field names, so a writer and its reader here must change together, and FormatVersion
 * with them. ResumedOptions finally joins the saved options with those given beside the resume.
 */
#include "Checkpoint.h"

#include "BlockWriter.h"
#include "ImageFiles.h"
#include "SafeFile.h"
#include "frostmoss/Arrivals.h"

#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <new>
#include <type_traits>

namespace {

// The header: the magic, the format's version, the model, the payload's length and CRC-32 (of the
// payload alone), four bytes to spare. Then the payload.
constexpr char Magic[8] = {'F', 'R', 'O', 'S', 'T', 'C', 'K', 'P'};
constexpr std::uint32_t FormatVersion = 2; // 2: a packed grid keeps only its words that hold a pixel
// The most pixels a packed grid of a checkpoint may span: a canvas 4 million pixels a side, ten
// times the side that 10^9 particles grow. A file cannot tell a larger one from damage, and its
// record of written pages alone would take more than 64 MB before a word is read.
constexpr std::uint64_t MaxPackedPixels = std::uint64_t{1} << 44;
// A word of a packed grid in a checkpoint: its column and row, then its 64 pixels.
constexpr std::size_t PackedWordBytes = 2 * sizeof(std::int32_t) + sizeof(std::uint64_t);
constexpr std::size_t HeaderSize = 32;

// Goes on from the checksum ACrc of the bytes before; 0 starts a new one. The checksum of blocks
// fed in turn equals that of the whole, which is why the writer can sum piecemeal and CheckHeader
// in one call. crc32_z takes a size_t, so a payload over 4 GB needs no splitting.
std::uint32_t Crc32(std::uint32_t ACrc, const void* AData, std::size_t ASize)
{
    return static_cast<std::uint32_t>(crc32_z(ACrc, static_cast<const Bytef*>(AData), ASize));
}

// ---- Writing ------------------------------------------------------------------------------------

// The payload as it goes to the file, in blocks, with its length and checksum; numbers in the
// machine's own order (little-endian on every machine the tool is built for).
class TPayloadWriter {
public:
    explicit TPayloadWriter(TSafeFile& AFile) : FWriter(AFile) {}
    void Bytes(const void* AData, std::size_t ASize)
    {
        FWriter.Add(AData, ASize);
        // Summed here as the bytes come in, not when a block reaches the file, so Size and Crc
        // cover the payload even while its tail is still in the block writer.
        FCrc = Crc32(FCrc, AData, ASize);
        FSize += ASize;
    }
    // Writes the raw bytes of AValue, so the type of the argument fixes the width in the file.
    // Changing the type of a field that is put this way changes the format.
    template <class T>
    void Put(const T& AValue)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        Bytes(&AValue, sizeof AValue);
    }
    // The length as 64 bits, then the characters without a terminator; the reader's Count(1)
    // expects just this.
    void Put(const std::string& AText)
    {
        Put(static_cast<std::uint64_t>(AText.size()));
        Bytes(AText.data(), AText.size());
    }
    // An optional of a plain number can itself be trivially copyable, so without this overload the
    // general Put would take it and write its padding too. One flag byte goes first, and the value
    // follows only when there is one.
    template <class T>
    void Put(const std::optional<T>& AValue)
    {
        Put(static_cast<std::uint8_t>(AValue.has_value()));
        if (AValue)
            Put(*AValue);
    }
    // Has to be called after the last Put: the block writer does not flush when destroyed, so up
    // to a megabyte would be lost, and a failed write is reported only here.
    void Finish() { FWriter.Finish(); }
    std::uint64_t Size() const { return FSize; }
    std::uint32_t Crc() const { return FCrc; }

private:
    TBlockWriter FWriter;
    std::uint32_t FCrc = 0;
    std::uint64_t FSize = 0;
};

// GetOptions reads these in the same order. Enumerations go as one byte whatever their underlying
// type, so that Choice can check them against a limit.
void PutOptions(TPayloadWriter& AOut, const TGrowOptions& O)
{
    AOut.Put(static_cast<std::uint8_t>(O.Model));
    AOut.Put(O.Width);
    AOut.Put(O.Height);
    AOut.Put(O.OpenFile);
    AOut.Put(static_cast<std::uint64_t>(O.Seeds.size()));
    for (const TSeedFigure& Figure : O.Seeds) {
        AOut.Put(static_cast<std::uint8_t>(Figure.Kind));
        AOut.Put(Figure.Value);
    }
    AOut.Put(static_cast<std::uint8_t>(O.Mode));
    AOut.Put(O.Compensator);
    AOut.Put(O.Threads);
    AOut.Put(static_cast<std::uint8_t>(O.Walk));
    AOut.Put(O.Stickiness);
    AOut.Put(O.Neighbours);
    AOut.Put(O.Particles);
    AOut.Put(O.Radius);
    AOut.Put(O.Seconds);
    AOut.Put(O.RngSeed);
    AOut.Put(O.LawCache);
    AOut.Put(O.OutFile);
    AOut.Put(static_cast<std::uint8_t>(O.Colour));
    // Written by hand rather than through the optional overload, which would put the enumeration
    // at its own width instead of as one byte.
    AOut.Put(static_cast<std::uint8_t>(O.Palette.has_value()));
    if (O.Palette)
        AOut.Put(static_cast<std::uint8_t>(*O.Palette));
    AOut.Put(O.ParticlesOut);
    AOut.Put(O.KeepArrivals);
    AOut.Put(O.Rebound);
    AOut.Put(O.ContactTolerance);
    AOut.Put(O.Scale);
    AOut.Put(static_cast<std::uint8_t>(O.Svg));
    AOut.Put(O.Stroke);
    AOut.Put(O.Dimensions);
    AOut.Put(O.ViewAzimuth);
    AOut.Put(O.ViewElevation);
    AOut.Put(O.PlyEdges);
    AOut.Put(O.Json);
    AOut.Put(O.CheckpointFile);
    AOut.Put(O.Every);
    // A run that went on from a checkpoint is one run: no file of its own to resume from.
}

// The count is 32 bits here, unlike the 64-bit counts elsewhere, so it is read with a plain Get
// and not with Count.
void PutGenerators(TPayloadWriter& AOut, const std::vector<TRandom>& AGenerators)
{
    AOut.Put(static_cast<std::uint32_t>(AGenerators.size()));
    for (const TRandom& Generator : AGenerators)
        AOut.Put(Generator.State());
}

// Writes the header and the payload that AWritePayload puts, then the header again with the
// payload's length and checksum, and only then replaces the file.
template <class TWritePayload>
void WriteCheckpointFile(const std::string& AFileName, TCheckpointModel AModel, const TGrowOptions& AOptions,
    const TRunProgress& AProgress, const TWritePayload& AWritePayload)
{
    TSafeFile File(AFileName);
    std::array<char, HeaderSize> Header{};
    // The offsets are magic 0, version 8, model 12, length 16 and checksum 24; bytes 28 to 31 stay
    // zero. CheckHeader reads from the same offsets.
    const auto MakeHeader = [&](std::uint64_t ASize, std::uint32_t ACrc) {
        std::memcpy(Header.data(), Magic, sizeof Magic);
        const auto Model = static_cast<std::uint32_t>(AModel);
        std::memcpy(Header.data() + 8, &FormatVersion, 4);
        std::memcpy(Header.data() + 12, &Model, 4);
        std::memcpy(Header.data() + 16, &ASize, 8);
        std::memcpy(Header.data() + 24, &ACrc, 4);
    };
    // Holds the first 32 bytes for the real header, since the length and checksum are known only
    // after the payload. It goes straight to the file, past TPayloadWriter, and so is counted in
    // neither.
    MakeHeader(0, 0);
    if (!File.Write(Header.data(), Header.size()))
        throw WriteFailure(errno);
    TPayloadWriter Out(File);
    PutOptions(Out, AOptions);
    Out.Put(AProgress.RngSeed);
    Out.Put(AProgress.StartCount);
    Out.Put(AProgress.Seconds);
    AWritePayload(Out);
    // The last block must be in the file before the header vouches for it; a write that failed
    // earlier raises here and the commit is not reached.
    Out.Finish();
    MakeHeader(Out.Size(), Out.Crc());
    // Writes at offset 0 without moving the file's position. Fewer than 32 bytes written counts as
    // failure too.
    if (::pwrite(File.Handle(), Header.data(), Header.size(), 0) != static_cast<ssize_t>(Header.size()))
        throw WriteFailure(errno);
    File.Commit();
}

// Shared by discs and spheres. GetParticles reckons with 24 bytes a disc and 32 a sphere, so the
// coordinates and the parent must stay eight bytes each, and the count as well.
template <class TCluster>
void PutParticles(TPayloadWriter& AOut, const TCluster& ACluster, const std::vector<TRandom>& AGenerators)
{
    PutGenerators(AOut, AGenerators);
    AOut.Put(ACluster.Count());
    for (std::int64_t Index = 0; Index < ACluster.Count(); ++Index) {
        const auto Particle = ACluster.Particle(Index);
        AOut.Put(Particle.X);
        AOut.Put(Particle.Y);
        if constexpr (std::is_same_v<TCluster, TSphereCluster>)
            AOut.Put(Particle.Z);
        AOut.Put(Particle.Parent);
    }
}

// ---- Reading ------------------------------------------------------------------------------------

Exception Damaged(const std::string& AWhat)
{
    return Exception("the checkpoint is damaged: " + AWhat);
}

// The payload as it is read back; anything beyond its end, or a count that its bytes cannot
// hold, is damage that the checksum did not catch.
class TPayloadReader {
public:
    // Only points into AData, which must outlive the reader. FAt never passes FEnd, because Bytes
    // checks what is left before it moves on.
    TPayloadReader(const char* AData, std::size_t ASize) : FAt(AData), FEnd(AData + ASize) {}
    void Bytes(void* AData, std::size_t ASize)
    {
        if (ASize > Left())
            throw Damaged("it ends inside its data");
        if (ASize == 0)
            return; // AData may be the null of an empty vector
        std::memcpy(AData, FAt, ASize);
        FAt += ASize;
    }
    template <class T>
    T Get()
    {
        static_assert(std::is_trivially_copyable_v<T>);
        if constexpr (std::is_same_v<T, bool>) {
            // A flag is one byte, 0 or 1: any other byte is no value of bool at all.
            const auto Byte = Get<std::uint8_t>();
            if (Byte > 1)
                throw Damaged("a flag that is neither on nor off");
            return Byte == 1;
        } else {
            T Value;
            Bytes(&Value, sizeof Value);
            return Value;
        }
    }
    // Takes the type from the variable, so the declared type of a field decides how many bytes are
    // read. It must be the type that was put.
    template <class T>
    void Get(T& AValue)
    {
        AValue = Get<T>();
    }
    void Get(std::string& AText)
    {
        // Count limits the length to what is left of the payload before the string grows, so a
        // false length is reported as damage and not met by a huge allocation.
        AText.resize(Count(1));
        Bytes(AText.data(), AText.size());
    }
    template <class T>
    void Get(std::optional<T>& AValue)
    {
        AValue.reset();
        if (Get<std::uint8_t>()) {
            T Value{};
            Get(Value);
            AValue = Value;
        }
    }
    // A count of items of AItemSize bytes each that the rest of the payload can hold.
    std::size_t Count(std::size_t AItemSize)
    {
        // Left is taken after the count itself has been read. Dividing avoids the overflow that N
        // * AItemSize could have: with 100 bytes left and 16 an item, 6 passes and 7 is damage.
        const auto N = Get<std::uint64_t>();
        if (N > Left() / AItemSize)
            throw Damaged("a count of " + std::to_string(N) + " that its data cannot hold");
        return static_cast<std::size_t>(N);
    }
    // An enumeration's value, no larger than ALast.
    template <class TEnum>
    TEnum Choice(unsigned ALast)
    {
        // Checked as a number before the cast. This fits enumerations whose values run from 0 to
        // ALast without gaps; a gap would pass unnoticed.
        const auto Value = Get<std::uint8_t>();
        if (Value > ALast)
            throw Damaged("an unknown setting");
        return static_cast<TEnum>(Value);
    }
    std::size_t Left() const { return static_cast<std::size_t>(FEnd - FAt); }

private:
    const char* FAt;
    const char* FEnd;
};

// The mirror of PutOptions, field by field. ResumeFile is not in the file and keeps its default
// until ResumedOptions sets it.
TGrowOptions GetOptions(TPayloadReader& AIn)
{
    TGrowOptions O;
    // The argument of each Choice is the largest value accepted, so an enumerator added beyond it
    // is refused as damage until the limit here is raised.
    O.Model = AIn.Choice<TGrowModel>(1);
    AIn.Get(O.Width);
    AIn.Get(O.Height);
    AIn.Get(O.OpenFile);
    // A figure counts as five bytes, one of them its kind, so the list is sized only when the
    // payload can hold that many figures.
    O.Seeds.resize(AIn.Count(5));
    for (TSeedFigure& Figure : O.Seeds) {
        Figure.Kind = AIn.Choice<TSeedKind>(5);
        AIn.Get(Figure.Value);
    }
    O.Mode = AIn.Choice<TSimulationMode>(smUnbounded);
    AIn.Get(O.Compensator);
    AIn.Get(O.Threads);
    O.Walk = AIn.Choice<TWalkMethod>(wmJumps);
    AIn.Get(O.Stickiness);
    AIn.Get(O.Neighbours);
    AIn.Get(O.Particles);
    AIn.Get(O.Radius);
    AIn.Get(O.Seconds);
    AIn.Get(O.RngSeed);
    AIn.Get(O.LawCache);
    AIn.Get(O.OutFile);
    O.Colour = AIn.Choice<TColouring>(2);
    if (AIn.Get<std::uint8_t>())
        O.Palette = AIn.Choice<TPaletteName>(static_cast<unsigned>(TPaletteName::Grey));
    AIn.Get(O.ParticlesOut);
    AIn.Get(O.KeepArrivals);
    AIn.Get(O.Rebound);
    AIn.Get(O.ContactTolerance);
    AIn.Get(O.Scale);
    O.Svg = AIn.Choice<TSvgStyle>(1);
    AIn.Get(O.Stroke);
    AIn.Get(O.Dimensions);
    AIn.Get(O.ViewAzimuth);
    AIn.Get(O.ViewElevation);
    AIn.Get(O.PlyEdges);
    AIn.Get(O.Json);
    AIn.Get(O.CheckpointFile);
    AIn.Get(O.Every);
    return O;
}

std::vector<TRandom> GetGenerators(TPayloadReader& AIn)
{
    // Limited before the vector is made, so that a false count cannot ask for more generators than
    // a run has threads. None at all is accepted, here and in ReadCheckpoint.
    const auto Count = AIn.Get<std::uint32_t>();
    if (Count > MaxThreads)
        throw Damaged("more workers than a run can have");
    std::vector<TRandom> Generators(Count);
    for (TRandom& Generator : Generators) {
        const auto State = AIn.Get<TRandom::TState>();
        if (State == TRandom::TState{})
            throw Damaged("a worker's generator has no state");
        Generator.SetState(State);
    }
    return Generators;
}

// The grid, its particle count and arrival record, the colours and the run's state.
void GetLattice(TPayloadReader& AIn, TCheckpoint& ACheckpoint)
{
    // Reads what WriteLatticeCheckpoint put, in its order. ACheckpoint.Options must have been read
    // before, because the colours further down are checked against them and take their palette
    // from them.
    ACheckpoint.FirstRunSeed = AIn.Get<std::uint64_t>();
    TLatticeRunState& Run = ACheckpoint.Run;
    Run.RunSeed = AIn.Get<std::uint64_t>();
    Run.NextPart = AIn.Get<bool>();
    Run.CanvasFull = AIn.Get<bool>();
    Run.Workers = GetGenerators(AIn);
    ACheckpoint.GrowingCanvas = AIn.Get<bool>();
    const auto Count = AIn.Get<std::int64_t>();
    const auto Width = AIn.Get<std::int32_t>();
    const auto Height = AIn.Get<std::int32_t>();
    // Positive sides are needed before the casts to unsigned below: a negative width would turn
    // into one of billions of pixels.
    if (Width < 1 || Height < 1 || Count < 0)
        throw Damaged("a grid of " + std::to_string(Width) + " x " + std::to_string(Height) + " pixels");
    auto Fractal = std::make_unique<TDLAFractal>();
    if (AIn.Get<bool>()) {
        // Only the words that hold an occupied pixel, each with its place.
        if (std::uint64_t{static_cast<std::uint32_t>(Width)} * static_cast<std::uint32_t>(Height) > MaxPackedPixels)
            throw Damaged("a grid of " + std::to_string(Width) + " x " + std::to_string(Height) + " pixels");
        // Sixteen bytes a word, 4 for the column, 4 for the row and 8 for the pixels. The count is
        // checked before the grid is set up.
        const std::size_t Words = AIn.Count(PackedWordBytes);
        Fractal->SetPacked(Width, Height);
        for (std::size_t I = 0; I < Words; ++I) {
            const auto X = AIn.Get<std::int32_t>();
            const auto Y = AIn.Get<std::int32_t>();
            const auto Bits = AIn.Get<std::uint64_t>();
            // A word that lies outside the grid is the file's fault, so the range error is turned
            // into damage and not passed on as a programming error.
            try {
                Fractal->OccupyPackedWord(X, Y, Bits);
            } catch (const ERangeError&) {
                throw Damaged("its grid's bits do not fit its size");
            }
        }
    } else {
        // The whole grid must still be in the payload before SetSize allocates it. The product is
        // taken in 64 bits, where two 31-bit sides cannot overflow, and the bytes left are divided
        // rather than the pixels multiplied.
        if (std::uint64_t{static_cast<std::uint32_t>(Width)} * static_cast<std::uint32_t>(Height)
            > AIn.Left() / sizeof(TBitmap::TPixel))
            throw Damaged("it ends inside its grid");
        Fractal->SetSize(Width, Height);
        for (std::int32_t Y = 0; Y < Height; ++Y)
            AIn.Bytes(Fractal->Row(Y), static_cast<std::size_t>(Width) * sizeof(TBitmap::TPixel));
    }
    // The count comes from the file; it is not worked out again from the occupied pixels.
    Fractal->SetParticleCount(Count);
    // The flag tells a run without a record of arrivals from one whose record is empty. Recording
    // is switched on first because Arrivals() may be null, as the writer's own test shows.
    if (AIn.Get<bool>()) {
        Fractal->SetRecordArrivals(true);
        const std::size_t Arrivals = AIn.Count(2 * sizeof(std::int32_t));
        for (std::size_t I = 0; I < Arrivals; ++I) {
            const auto X = AIn.Get<std::int32_t>();
            const auto Y = AIn.Get<std::int32_t>();
            // Every place of arrival is a pixel of the grid: the colours by age are laid there.
            if (X < 0 || X >= Width || Y < 0 || Y >= Height)
                throw Damaged("a particle arrived outside its grid");
            Fractal->Arrivals()->Record({X, Y});
        }
    }
    // A run with a colouring keeps its colours from its start, one without has none.
    if (AIn.Get<bool>() != (ACheckpoint.Options.Colour != TColouring::None))
        throw Damaged("its colours are not its options'");
    // One byte a pixel, and exactly as many as the grid has: a grid of 300 x 200 needs 60000. The
    // file holds only indices, so the picture is made anew with the palette of the options,
    // Viridis when they name none.
    if (ACheckpoint.Options.Colour != TColouring::None) {
        const std::size_t Pixels = AIn.Count(1);
        if (Pixels != static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height))
            throw Damaged("its colours do not fit its grid");
        const TPaletteName Palette = ACheckpoint.Options.Palette.value_or(TPaletteName::Viridis);
        ACheckpoint.Coloured = TIndexedPicture(Width, Height, Palette);
        AIn.Bytes(ACheckpoint.Coloured.Indices(), Pixels);
    }
    // Handed over only when complete. ParticlesOf takes a Fractal that is set as the sign of a
    // lattice run.
    ACheckpoint.Fractal = std::move(Fractal);
}

template <class TParticle>
std::vector<TParticle> GetParticles(TPayloadReader& AIn)
{
    constexpr bool Spheres = std::is_same_v<TParticle, TSphereParticle>;
    // Four numbers of eight bytes for a sphere, x, y, z and the parent, and three for a disc.
    // Count compares this with the payload before the vector is allocated.
    std::vector<TParticle> Particles(AIn.Count((Spheres ? 4 : 3) * 8));
    for (TParticle& Particle : Particles) {
        AIn.Get(Particle.X);
        AIn.Get(Particle.Y);
        if constexpr (Spheres)
            AIn.Get(Particle.Z);
        AIn.Get(Particle.Parent);
    }
    return Particles;
}

std::vector<char> ReadWholeFile(const std::string& AFileName)
{
    std::ifstream In(AFileName, std::ios::binary);
    if (!In)
        throw EFOpenError(AFileName, SystemErrorText(errno));
    std::vector<char> Bytes;
    try {
        In.seekg(0, std::ios::end);
        const std::streamoff Size = In.tellg();
        In.seekg(0);
        // If seeking failed, Size is -1 and nothing is allocated; the stream is then in a failed
        // state, so the read below raises EReadError. An empty file reads without error and is
        // turned away by CheckHeader.
        Bytes.resize(Size > 0 ? static_cast<std::size_t>(Size) : 0);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory("the checkpoint's " + std::to_string(In.tellg()) + " bytes");
    }
    // A file that became shorter after its size was taken ends here, with gcount telling how far
    // the read came.
    if (!In.read(Bytes.data(), static_cast<std::streamsize>(Bytes.size())))
        throw EReadError(FileEndsText(In.gcount(), static_cast<std::int64_t>(Bytes.size())));
    return Bytes;
}

// The particles of the run where it stands.
std::int64_t ParticlesOf(const TCheckpoint& ACheckpoint)
{
    // Either a lattice's own count or the length of the list that belongs to the model. It relies
    // on Fractal being null for discs and spheres.
    return ACheckpoint.Fractal                         ? ACheckpoint.Fractal->ParticleCount()
        : ACheckpoint.Model == TCheckpointModel::Discs ? static_cast<std::int64_t>(ACheckpoint.Discs.size())
                                                       : static_cast<std::int64_t>(ACheckpoint.Spheres.size());
}

// The file's header, checked: its model and payload.
TCheckpointModel CheckHeader(const std::vector<char>& ABytes)
{
    // Sixteen bytes cover the magic, the version and the model. These are judged before the full
    // header is asked for, so a file of another version is named as such even when it is shorter
    // than this header.
    if (ABytes.size() < 16 || std::memcmp(ABytes.data(), Magic, sizeof Magic) != 0)
        throw Exception("not a checkpoint of frostmoss-cli grow");
    std::uint32_t Version = 0;
    std::memcpy(&Version, ABytes.data() + 8, 4);
    // Older versions are refused as well as newer ones: there is one reader, for the layout
    // written now.
    if (Version != FormatVersion)
        throw Exception("a checkpoint of format version " + std::to_string(Version)
            + ", which this frostmoss-cli does not read (it reads version " + std::to_string(FormatVersion) + ")");
    std::uint32_t Model = 0;
    std::memcpy(&Model, ABytes.data() + 12, 4);
    if (Model < static_cast<std::uint32_t>(TCheckpointModel::Lattice)
        || Model > static_cast<std::uint32_t>(TCheckpointModel::Spheres))
        throw Exception(
            "a checkpoint of a model that this frostmoss-cli does not know (" + std::to_string(Model) + ")");
    if (ABytes.size() < HeaderSize)
        throw EReadError(FileEndsText(static_cast<std::int64_t>(ABytes.size()), -1));
    std::uint64_t Size = 0;
    std::uint32_t Crc = 0;
    std::memcpy(&Size, ABytes.data() + 16, 8);
    std::memcpy(&Crc, ABytes.data() + 24, 4);
    // Cannot wrap below zero, since the header was found whole just above. With 100 bytes in the
    // file and a stated length of 200, Have is 68 and the error speaks of 100 bytes out of 232.
    const std::uint64_t Have = ABytes.size() - HeaderSize;
    if (Have < Size)
        throw EReadError(FileEndsText(static_cast<std::int64_t>(ABytes.size()),
            Size > INT64_MAX - HeaderSize ? -1 : static_cast<std::int64_t>(Size + HeaderSize)));
    if (Have > Size)
        throw Damaged("bytes follow its end");
    // The checksum covers the payload alone, which is why the header's fields each have a check of
    // their own; the model is compared with the options later, in ReadCheckpoint.
    if (Crc32(0, ABytes.data() + HeaderSize, Size) != Crc)
        throw Damaged("its checksum does not match its contents");
    return static_cast<TCheckpointModel>(Model);
}

} // namespace

void WriteLatticeCheckpoint(const std::string& AFileName, const TGrowOptions& AOptions, const TRunProgress& AProgress,
    const TDLAFractal& AFractal, const TIndexedPicture& AColoured, std::uint64_t AFirstRunSeed)
{
    WriteCheckpointFile(AFileName, TCheckpointModel::Lattice, AOptions, AProgress, [&](TPayloadWriter& AOut) {
        // Taken once, so that the seed, the flags and the workers come from the same state.
        const TLatticeRunState Run = AFractal.RunState();
        AOut.Put(AFirstRunSeed);
        AOut.Put(Run.RunSeed);
        AOut.Put(Run.NextPart);
        AOut.Put(Run.CanvasFull);
        PutGenerators(AOut, Run.Workers);
        AOut.Put(AFractal.GrowingCanvas());
        AOut.Put(AFractal.ParticleCount());
        AOut.Put(AFractal.Width());
        AOut.Put(AFractal.Height());
        AOut.Put(AFractal.Packed());
        if (AFractal.Packed()) {
            // The number of words goes before them, so the grid is walked twice, first to count
            // and then to write. It must not change in between, or the count would not match what
            // follows.
            std::uint64_t Words = 0;
            AFractal.ForEachPackedWord([&](std::int32_t, std::int32_t, std::uint64_t) { ++Words; }, [] {});
            AOut.Put(Words);
            AFractal.ForEachPackedWord(
                [&](std::int32_t X, std::int32_t Y, std::uint64_t ABits) {
                    AOut.Put(X);
                    AOut.Put(Y);
                    AOut.Put(ABits);
                },
                [] {});
        } else {
            // No count goes with an unpacked grid: the reader works out the length from the width
            // and height put above.
            for (std::int32_t Y = 0; Y < AFractal.Height(); ++Y)
                AOut.Bytes(AFractal.Row(Y), static_cast<std::size_t>(AFractal.Width()) * sizeof(TBitmap::TPixel));
        }
        const TArrivals* Arrivals = AFractal.Arrivals();
        AOut.Put(Arrivals != nullptr);
        if (Arrivals) {
            AOut.Put(static_cast<std::uint64_t>(Arrivals->Count()));
            for (std::int64_t I = 0; I < Arrivals->Count(); ++I) {
                const TPoint At = Arrivals->At(I);
                AOut.Put(At.X);
                AOut.Put(At.Y);
            }
        }
        // A picture of width 0 stands for a run without colours. The flag must agree with the
        // Colour of the options, or reading calls the file damaged.
        const bool Coloured = AColoured.Width() > 0;
        AOut.Put(Coloured);
        if (Coloured) {
            // Written in one piece from row 0, which needs rows that adjoin at one byte a pixel.
            // The picture must be as large as the grid, since GetLattice compares the two.
            const std::size_t Pixels = static_cast<std::size_t>(AColoured.Width()) * AColoured.Height();
            AOut.Put(static_cast<std::uint64_t>(Pixels));
            AOut.Bytes(AColoured.Row(0), Pixels);
        }
    });
}

// The model named by each of these two must be the one that ReadCheckpoint derives from the
// options: spheres for an off-lattice run in 3 dimensions, discs for any other off-lattice run.
void WriteClusterCheckpoint(const std::string& AFileName, const TGrowOptions& AOptions, const TRunProgress& AProgress,
    const TOffLatticeCluster& ACluster, const std::vector<TRandom>& AGenerators)
{
    WriteCheckpointFile(AFileName, TCheckpointModel::Discs, AOptions, AProgress,
        [&](TPayloadWriter& AOut) { PutParticles(AOut, ACluster, AGenerators); });
}

void WriteClusterCheckpoint(const std::string& AFileName, const TGrowOptions& AOptions, const TRunProgress& AProgress,
    const TSphereCluster& ACluster, const std::vector<TRandom>& AGenerators)
{
    WriteCheckpointFile(AFileName, TCheckpointModel::Spheres, AOptions, AProgress,
        [&](TPayloadWriter& AOut) { PutParticles(AOut, ACluster, AGenerators); });
}

std::unique_ptr<TCheckpoint> ReadCheckpoint(const std::string& AFileName)
{
    auto Checkpoint = std::make_unique<TCheckpoint>();
    OnFile(AFileName, [&] {
        const std::vector<char> Bytes = ReadWholeFile(AFileName);
        Checkpoint->Model = CheckHeader(Bytes);
        // Reads out of Bytes, which lives to the end of this lambda; what the checkpoint keeps is
        // copied out of it.
        TPayloadReader In(Bytes.data() + HeaderSize, Bytes.size() - HeaderSize);
        Checkpoint->Options = GetOptions(In);
        Checkpoint->Progress.RngSeed = In.Get<std::uint64_t>();
        Checkpoint->Progress.StartCount = In.Get<std::int64_t>();
        Checkpoint->Progress.Seconds = In.Get<double>();
        // The model stands in the file twice, in the header and through the options. They must
        // agree before the state is read, because the model chooses how its bytes are taken.
        const bool OffLattice = Checkpoint->Options.Model == TGrowModel::OffLattice;
        const bool Spheres = OffLattice && Checkpoint->Options.Dimensions == 3;
        const TCheckpointModel Expected = !OffLattice ? TCheckpointModel::Lattice
            : Spheres                                 ? TCheckpointModel::Spheres
                                                      : TCheckpointModel::Discs;
        if (Checkpoint->Model != Expected)
            throw Damaged("its options are of another model than its state");
        switch (Checkpoint->Model) {
        case TCheckpointModel::Lattice: GetLattice(In, *Checkpoint); break;
        case TCheckpointModel::Discs:
            Checkpoint->Generators = GetGenerators(In);
            Checkpoint->Discs = GetParticles<TOffLatticeParticle>(In);
            break;
        case TCheckpointModel::Spheres:
            Checkpoint->Generators = GetGenerators(In);
            Checkpoint->Spheres = GetParticles<TSphereParticle>(In);
            break;
        }
        if (In.Left() != 0)
            throw Damaged("bytes follow its data");
        const TRunProgress& Progress = Checkpoint->Progress;
        // A start count no larger than the particles keeps the number grown in ResumedOptions from
        // being negative. The negated comparison also catches a NaN, for which >= is false, and
        // isfinite catches infinity.
        if (Progress.StartCount < 0 || Progress.StartCount > ParticlesOf(*Checkpoint) || !(Progress.Seconds >= 0)
            || !std::isfinite(Progress.Seconds))
            throw Damaged("its run's progress is not its state's");
        const std::size_t Workers = Checkpoint->Model == TCheckpointModel::Lattice ? Checkpoint->Run.Workers.size()
                                                                                   : Checkpoint->Generators.size();
        // Either no generators were saved, or one for each thread of the options.
        if (Workers != 0 && Workers != static_cast<std::size_t>(Checkpoint->Options.Threads))
            throw Damaged("its workers are not the run's");
    });
    return Checkpoint;
}

// Lists what is allowed and not what is forbidden, so a new option of grow is refused beside
// --resume until it is added here. The message repeats the list in words and must be kept in step.
void RefuseBesideResume(const std::vector<std::string>& AGiven)
{
    static const char* const Takes[] = {
        "--resume", "--particles", "--radius", "--seconds", "--checkpoint", "--every", "--json"};
    for (const std::string& Name : AGiven)
        if (std::none_of(std::begin(Takes), std::end(Takes), [&](const char* ATaken) { return Name == ATaken; }))
            throw EUsageError("grow",
                Name
                    + " cannot be given with --resume: the run goes on with its own options "
                      "(only --particles, --radius, --seconds, --checkpoint, --every and --json go with it)");
}

TGrowOptions ResumedOptions(const TCheckpoint& ACheckpoint, const TGrowOptions& AGiven)
{
    RefuseBesideResume(GrowOptionsSet(AGiven));
    // The run checked its own options before it wrote them: any rule they break is damage.
    OnFile(AGiven.ResumeFile, [&] {
        // A broken rule in the saved options is no mistake of the command line, so the usage error
        // is reworded as damage to the file.
        try {
            CheckRunOptions(ACheckpoint.Options);
        } catch (const EUsageError& Error) {
            throw Damaged(std::string("its options break a rule of grow: ") + Error.what());
        }
    });
    TGrowOptions Options = ACheckpoint.Options;
    // One stop given replaces the saved three together: a run saved with 1000 particles and 60
    // seconds, resumed with only a radius, stops at that radius alone. With none given, the saved
    // stops stay as they are.
    if (AGiven.Particles || AGiven.Radius || AGiven.Seconds) {
        // The given stops count from where the run stands; the run's own count from its start.
        const std::int64_t Grown = ParticlesOf(ACheckpoint) - ACheckpoint.Progress.StartCount;
        // With 5 particles at the start and 1005 now, 1000 have grown, and a given 500 becomes
        // 1500. A sum beyond the 64-bit range is held at INT64_MAX; the test subtracts, so it
        // cannot overflow itself.
        Options.Particles = !AGiven.Particles       ? std::nullopt
            : *AGiven.Particles > INT64_MAX - Grown ? std::optional<std::int64_t>(INT64_MAX)
                                                    : std::optional<std::int64_t>(Grown + *AGiven.Particles);
        // The radius is taken as given, with nothing added, unlike the particles and the seconds.
        Options.Radius = AGiven.Radius;
        Options.Seconds = AGiven.Seconds ? std::optional<double>(ACheckpoint.Progress.Seconds + *AGiven.Seconds)
                                         : std::nullopt;
    }
    if (!AGiven.CheckpointFile.empty())
        Options.CheckpointFile = AGiven.CheckpointFile;
    if (AGiven.Every)
        Options.Every = AGiven.Every;
    // Can be switched on when resuming but not off: a run saved with it keeps it.
    Options.Json = Options.Json || AGiven.Json;
    Options.ResumeFile = AGiven.ResumeFile;
    // The joined options are checked again, since a saved and a given one may break a rule only
    // together. This time the usage error goes out unchanged, as the saved ones passed on their
    // own.
    CheckRunOptions(Options);
    return Options;
}
