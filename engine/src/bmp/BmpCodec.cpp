// The room bmp/: the Windows bitmap codec, this file alone. It may use grid/ (whole-pixel copies)
// and common's safe file writer; the front ends' PNG files live in frontend/.
//
// Our own Windows bitmap codec and the grid's exchange with pictures and files.
//
// The reader trusts nothing in a file: every offset is checked against the bytes that are there,
// the picture is allocated only once the file has shown that it holds the pixels its headers
// announce (or, for run-length data, that the picture fits in memory), and a failure leaves the
// caller's grid as it was. The writer puts a file in place only once all of it is on disk.
#include "frostmoss/BmpCodec.h"

#include "Exceptions.h"
#include "frostmoss/Frostmoss.h"
#include "grid/PixelCopy.h"
#include "Memory.h"
#include "SafeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace {

constexpr std::uint32_t BI_RGB = 0;
constexpr std::uint32_t BI_RLE8 = 1;
constexpr std::uint32_t BI_RLE4 = 2;
constexpr std::uint32_t BI_BITFIELDS = 3;

constexpr std::uint64_t FileHeaderSize = 14;
constexpr std::uint64_t CoreHeaderSize = 12;
constexpr std::uint64_t InfoHeaderSize = 40;
// From this size on an information header holds the three colour masks itself.
constexpr std::uint64_t HeaderWithMasksSize = 52;
constexpr std::uint64_t WrittenHeadersSize = FileHeaderSize + InfoHeaderSize;

std::uint16_t U16(const std::uint8_t* AAt)
{
    return static_cast<std::uint16_t>(AAt[0] | AAt[1] << 8);
}
std::uint32_t U32(const std::uint8_t* AAt)
{
    return static_cast<std::uint32_t>(AAt[0]) | static_cast<std::uint32_t>(AAt[1]) << 8
        | static_cast<std::uint32_t>(AAt[2]) << 16 | static_cast<std::uint32_t>(AAt[3]) << 24;
}

// One colour channel of a bit-field pixel: the bits under its mask, scaled to 0..255.
class TChannel {
public:
    explicit TChannel(std::uint32_t AMask = 0)
        : FMask(AMask), FShift(AMask == 0 ? 0 : std::countr_zero(AMask)), FMax(AMask >> FShift)
    {
    }

    std::uint32_t operator()(std::uint32_t APixel) const
    {
        if (FMax == 0)
            return 0;
        const std::uint64_t Value = (APixel & FMask) >> FShift;
        return static_cast<std::uint32_t>((Value * 510 + FMax) / (2 * FMax));
    }

private:
    std::uint32_t FMask;
    int FShift;
    std::uint64_t FMax;
};

// Blue, green and red of a bit-field pixel, in the picture's byte order with a fourth byte of 0.
struct TBitFields {
    TChannel Red, Green, Blue;
    std::uint32_t operator()(std::uint32_t APixel) const
    {
        return Blue(APixel) | Green(APixel) << 8 | Red(APixel) << 16;
    }
};

// What the headers say about a file, checked against the file's size.
struct TBmpLayout {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    bool TopDown = false;
    unsigned BitCount = 0;
    std::uint32_t Compression = BI_RGB;
    std::uint64_t PixelOffset = 0;
    std::uint64_t Stride = 0;                 // bytes per stored row, padding included
    TBitFields Fields;                        // for 16 and 32 bits
    std::array<std::uint32_t, 256> Palette{}; // entries the table lacks stay black
};

// Raised when the headers reach beyond the part of the file at hand but not beyond the file.
struct TNeedWholeFile {};

// The first Available bytes of a file of FileSize bytes (FileSize >= 1), as far as they are read.
struct TBmpBytes {
    const std::uint8_t* Data;
    std::uint64_t Available;
    std::uint64_t FileSize;

    // The error of a file that ends before byte AEnd.
    EReadError Short(std::uint64_t AEnd) const
    {
        return EReadError(FileEndsText(static_cast<std::int64_t>(FileSize), static_cast<std::int64_t>(AEnd)));
    }
    // The first AEnd bytes must be at hand; when the file itself is shorter, AError says why not.
    template <class TError>
    void Require(std::uint64_t AEnd, TError AError) const
    {
        if (AEnd <= Available)
            return;
        if (AEnd <= FileSize)
            throw TNeedWholeFile();
        throw AError;
    }
};

// The file header: the signature, where the pixels begin (AOffBits) and the size of the
// information header, which it returns once that header is at hand.
std::uint64_t ReadFileHeader(const TBmpBytes& ABytes, std::uint32_t& AOffBits)
{
    ABytes.Require(FileHeaderSize, ABytes.Short(FileHeaderSize));
    if (ABytes.Data[0] != 'B' || ABytes.Data[1] != 'M')
        throw EInvalidGraphic();
    AOffBits = U32(ABytes.Data + 10);
    ABytes.Require(FileHeaderSize + 4, EInvalidGraphic());
    const std::uint64_t HeaderSize = U32(ABytes.Data + FileHeaderSize);
    if (HeaderSize != CoreHeaderSize && HeaderSize < InfoHeaderSize)
        throw EInvalidGraphic();
    ABytes.Require(FileHeaderSize + HeaderSize, EInvalidGraphic());
    return HeaderSize;
}

// The size, the orientation, the bits per pixel and the compression from a core header (ACore) or
// an information header; returns the colours the table holds (0: as many as the bits address).
std::uint32_t ReadInfoHeader(const std::uint8_t* AHeader, bool ACore, TBmpLayout& ALayout)
{
    std::int64_t Width = 0;
    std::int64_t Height = 0;
    std::uint16_t Planes = 0;
    std::uint32_t ColoursUsed = 0;
    if (ACore) {
        Width = U16(AHeader + 4);
        Height = U16(AHeader + 6);
        Planes = U16(AHeader + 8);
        ALayout.BitCount = U16(AHeader + 10);
    } else {
        Width = static_cast<std::int32_t>(U32(AHeader + 4));
        Height = static_cast<std::int32_t>(U32(AHeader + 8));
        Planes = U16(AHeader + 12);
        ALayout.BitCount = U16(AHeader + 14);
        ALayout.Compression = U32(AHeader + 16);
        ColoursUsed = U32(AHeader + 32);
    }
    if (Planes != 1 || Width <= 0 || Height == 0)
        throw EInvalidGraphic();
    ALayout.TopDown = Height < 0;
    Height = ALayout.TopDown ? -Height : Height;
    if (Height > INT32_MAX)
        throw EInvalidGraphic();
    ALayout.Width = static_cast<std::int32_t>(Width);
    ALayout.Height = static_cast<std::int32_t>(Height);
    return ColoursUsed;
}

// Whether the reader takes the compression with that many bits per pixel.
bool EncodingKnown(const TBmpLayout& ALayout)
{
    const unsigned Bits = ALayout.BitCount;
    switch (ALayout.Compression) {
    case BI_RGB: return Bits == 1 || Bits == 4 || Bits == 8 || Bits == 16 || Bits == 24 || Bits == 32;
    case BI_RLE8: return Bits == 8 && !ALayout.TopDown;
    case BI_RLE4: return Bits == 4 && !ALayout.TopDown;
    case BI_BITFIELDS: return Bits == 16 || Bits == 32;
    }
    return false;
}

// The colour masks of bit-field pixels, in the header or behind it, and the fixed 5-5-5 masks of
// plain 16-bit pixels; returns where the colour table begins.
std::uint64_t ReadMasks(const TBmpBytes& ABytes, std::uint64_t AHeaderSize, TBmpLayout& ALayout)
{
    std::uint64_t TableAt = FileHeaderSize + AHeaderSize;
    if (ALayout.Compression == BI_BITFIELDS) {
        std::uint64_t MasksAt = FileHeaderSize + InfoHeaderSize;
        if (AHeaderSize < HeaderWithMasksSize) {
            MasksAt = TableAt;
            TableAt += 12;
        }
        ABytes.Require(TableAt, ABytes.Short(TableAt));
        const std::uint8_t* Masks = ABytes.Data + MasksAt;
        ALayout.Fields = {TChannel(U32(Masks)), TChannel(U32(Masks + 4)), TChannel(U32(Masks + 8))};
    } else if (ALayout.BitCount == 16) {
        ALayout.Fields = {TChannel(0x7C00), TChannel(0x03E0), TChannel(0x001F)};
    }
    return TableAt;
}

// The colour table of a picture of up to 8 bits per pixel, of three-byte entries after a core
// header and four-byte ones otherwise; returns where it ends.
std::uint64_t ReadColourTable(
    const TBmpBytes& ABytes, std::uint64_t ATableAt, std::uint32_t AColoursUsed, bool ACore, TBmpLayout& ALayout)
{
    if (ALayout.BitCount > 8)
        return ATableAt;
    const std::uint64_t Addressable = std::uint64_t{1} << ALayout.BitCount;
    const std::uint64_t Entries = AColoursUsed == 0 ? Addressable : std::min<std::uint64_t>(AColoursUsed, Addressable);
    const std::uint64_t EntrySize = ACore ? 3 : 4;
    const std::uint64_t TableEnd = ATableAt + Entries * EntrySize;
    ABytes.Require(TableEnd, ABytes.Short(TableEnd));
    for (std::uint64_t I = 0; I < Entries; ++I) {
        const std::uint8_t* Entry = ABytes.Data + ATableAt + I * EntrySize;
        ALayout.Palette[I] = Entry[0] | Entry[1] << 8 | static_cast<std::uint32_t>(Entry[2]) << 16;
    }
    return TableEnd;
}

// The pixel data from APixelOffset on: its rows' stride, and for uncompressed pixels every row
// within the file (the last one may lack its padding).
void PlacePixels(const TBmpBytes& ABytes, std::uint64_t APixelOffset, TBmpLayout& ALayout)
{
    const std::uint64_t AFileSize = ABytes.FileSize;
    ALayout.PixelOffset = APixelOffset;
    if (ALayout.PixelOffset > AFileSize)
        throw ABytes.Short(ALayout.PixelOffset);
    const std::uint64_t RowBits = static_cast<std::uint64_t>(ALayout.Width) * ALayout.BitCount;
    ALayout.Stride = (RowBits + 31) / 32 * 4;
    if (ALayout.Compression == BI_RGB || ALayout.Compression == BI_BITFIELDS) {
        const std::uint64_t LastRow = (RowBits + 7) / 8;
        const std::uint64_t Present = AFileSize - ALayout.PixelOffset;
        if (Present < LastRow || static_cast<std::uint64_t>(ALayout.Height - 1) > (Present - LastRow) / ALayout.Stride)
            throw ABytes.Short(
                ALayout.PixelOffset + static_cast<std::uint64_t>(ALayout.Height - 1) * ALayout.Stride + LastRow);
    }
}

// Reads the headers, the colour masks and the colour table from the first AAvailable bytes of
// a file of AFileSize bytes (AFileSize >= 1).
TBmpLayout ParseBmp(const std::uint8_t* AData, std::uint64_t AAvailable, std::uint64_t AFileSize)
{
    const TBmpBytes Bytes{AData, AAvailable, AFileSize};
    std::uint32_t OffBits = 0;
    const std::uint64_t HeaderSize = ReadFileHeader(Bytes, OffBits);
    const bool Core = HeaderSize == CoreHeaderSize;
    TBmpLayout Layout;
    const std::uint32_t ColoursUsed = ReadInfoHeader(AData + FileHeaderSize, Core, Layout);
    if (!EncodingKnown(Layout))
        throw EInvalidGraphic();
    const std::uint64_t TableAt = ReadMasks(Bytes, HeaderSize, Layout);
    const std::uint64_t TableEnd = ReadColourTable(Bytes, TableAt, ColoursUsed, Core, Layout);
    // The pixel data begins where the file header says; writers that leave that field 0 put it
    // right behind the colour table.
    PlacePixels(Bytes, OffBits >= TableAt ? OffBits : TableEnd, Layout);
    return Layout;
}

// Refuses a picture that would not fit in AMemoryLimit bytes before anything is allocated.
std::unique_ptr<TPicture> NewPicture(const TBmpLayout& ALayout, std::uint64_t AMemoryLimit)
{
    if (std::uint64_t{4} * static_cast<std::uint64_t>(ALayout.Width) * static_cast<std::uint64_t>(ALayout.Height)
        > AMemoryLimit)
        throw EOutOfMemory();
    // Every pixel is written by the decoder, run-length files included.
    return std::make_unique<TPicture>(ALayout.Width, ALayout.Height, TPicture::TUninitialised());
}

std::uint32_t* PictureRow(TPicture& APicture, std::int32_t AY)
{
    return reinterpret_cast<std::uint32_t*>(APicture.ScanLine(AY));
}

// Converts one stored row of an uncompressed or bit-field file.
void DecodeRow(const TBmpLayout& ALayout, const std::uint8_t* ASource, std::uint32_t* ATarget)
{
    const std::int32_t Width = ALayout.Width;
    switch (ALayout.BitCount) {
    case 1:
    case 4:
    case 8: {
        const unsigned Bits = ALayout.BitCount;
        const unsigned PerByte = 8 / Bits;
        const unsigned IndexMask = (1u << Bits) - 1;
        for (std::int32_t X = 0; X < Width; ++X) {
            const unsigned Shift = 8 - Bits * (X % PerByte + 1);
            ATarget[X] = ALayout.Palette[(ASource[X / PerByte] >> Shift) & IndexMask];
        }
        break;
    }
    case 16:
        for (std::int32_t X = 0; X < Width; ++X)
            ATarget[X] = ALayout.Fields(U16(ASource + 2 * X));
        break;
    case 24:
        for (std::int32_t X = 0; X < Width; ++X) {
            const std::uint8_t* Pixel = ASource + 3 * static_cast<std::size_t>(X);
            ATarget[X] = Pixel[0] | Pixel[1] << 8 | static_cast<std::uint32_t>(Pixel[2]) << 16;
        }
        break;
    case 32:
        if (ALayout.Compression == BI_RGB) {
            // The file's four bytes per pixel are kept exactly.
            std::memcpy(ATarget, ASource, static_cast<std::size_t>(Width) * 4);
        } else {
            for (std::int32_t X = 0; X < Width; ++X)
                ATarget[X] = ALayout.Fields(U32(ASource + 4 * static_cast<std::size_t>(X)));
        }
        break;
    }
}

void DecodeUncompressed(const TBmpLayout& ALayout, const std::uint8_t* AData, TPicture& APicture)
{
    for (std::int32_t Stored = 0; Stored < ALayout.Height; ++Stored) {
        const std::int32_t Y = ALayout.TopDown ? Stored : ALayout.Height - 1 - Stored;
        DecodeRow(ALayout, AData + ALayout.PixelOffset + Stored * ALayout.Stride, PictureRow(APicture, Y));
    }
}

// Run-length data (always bottom-up). Pixels that runs or deltas would put outside the picture
// are dropped; pixels the data never reaches keep colour 0 of the table. Data that ends before
// the end-of-bitmap code while rows are still to come is a short file.
void DecodeRunLength(const TBmpLayout& ALayout, const std::uint8_t* AData, std::uint64_t ASize, TPicture& APicture)
{
    const std::int64_t Width = ALayout.Width;
    const std::int64_t Height = ALayout.Height;
    for (std::int32_t Y = 0; Y < ALayout.Height; ++Y)
        std::fill_n(PictureRow(APicture, Y), Width, ALayout.Palette[0]);

    const bool Nibbles = ALayout.Compression == BI_RLE4;
    std::uint64_t At = ALayout.PixelOffset;
    std::int64_t X = 0;
    std::int64_t Row = 0; // counted from the bottom
    auto Put = [&](unsigned AIndex) {
        if (X < Width)
            PictureRow(APicture, static_cast<std::int32_t>(Height - 1 - Row))[X] = ALayout.Palette[AIndex];
        ++X;
    };
    auto Need = [&](std::uint64_t ABytes) {
        if (ASize - At < ABytes)
            throw EReadError(FileEndsText(static_cast<std::int64_t>(ASize), static_cast<std::int64_t>(At + ABytes)));
    };

    while (Row < Height) {
        Need(2);
        const unsigned Count = AData[At];
        const unsigned Value = AData[At + 1];
        At += 2;
        if (Count > 0) {
            for (unsigned I = 0; I < Count; ++I)
                Put(Nibbles ? (I % 2 == 0 ? Value >> 4 : Value & 15) : Value);
        } else if (Value == 0) {
            X = 0;
            ++Row;
        } else if (Value == 1) {
            break;
        } else if (Value == 2) {
            Need(2);
            X += AData[At];
            Row += AData[At + 1];
            At += 2;
        } else {
            const std::uint64_t Bytes = Nibbles ? (Value + 1) / 2 : Value;
            const std::uint64_t Padded = Bytes + Bytes % 2;
            Need(Padded);
            for (unsigned I = 0; I < Value; ++I)
                Put(Nibbles ? (I % 2 == 0 ? AData[At + I / 2] >> 4 : AData[At + I / 2] & 15) : AData[At + I]);
            At += Padded;
        }
    }
}

std::unique_ptr<TPicture> Decode(
    const TBmpLayout& ALayout, const std::uint8_t* AData, std::uint64_t ASize, std::uint64_t AMemoryLimit)
{
    std::unique_ptr<TPicture> Picture = NewPicture(ALayout, AMemoryLimit);
    if (ALayout.Compression == BI_RLE4 || ALayout.Compression == BI_RLE8)
        DecodeRunLength(ALayout, AData, ASize, *Picture);
    else
        DecodeUncompressed(ALayout, AData, *Picture);
    return Picture;
}

// ---------------------------------------------------------------------------------------------
// Files

std::string SystemText(int AError)
{
    return std::strerror(AError);
}

class TFileHandle {
public:
    explicit TFileHandle(int AHandle) : FHandle(AHandle) {}
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;
    ~TFileHandle()
    {
        if (FHandle >= 0)
            ::close(FHandle);
    }
    int Get() const { return FHandle; }

private:
    int FHandle;
};

// Reads or writes AParts in full at AOffset with as few calls as the system allows; false when
// the system fails or the file ends first.
template <ssize_t (*Transfer)(int, const iovec*, int, off_t)>
bool TransferAll(int AHandle, std::vector<iovec> AParts, std::uint64_t AOffset)
{
    std::size_t First = 0;
    while (First < AParts.size()) {
        const int Count = static_cast<int>(std::min<std::size_t>(AParts.size() - First, IOV_MAX));
        const ssize_t Done = Transfer(AHandle, AParts.data() + First, Count, static_cast<off_t>(AOffset));
        if (Done < 0 && errno == EINTR)
            continue;
        if (Done == 0)
            errno = 0; // the end of the file, or a write that took nothing: no system error
        if (Done <= 0)
            return false;
        AOffset += static_cast<std::uint64_t>(Done);
        std::size_t Left = static_cast<std::size_t>(Done);
        while (First < AParts.size() && Left >= AParts[First].iov_len)
            Left -= AParts[First++].iov_len;
        if (Left > 0) {
            AParts[First].iov_base = static_cast<std::uint8_t*>(AParts[First].iov_base) + Left;
            AParts[First].iov_len -= Left;
        }
    }
    return true;
}

bool ReadAll(int AHandle, void* ATarget, std::uint64_t ABytes, std::uint64_t AOffset)
{
    return TransferAll<::preadv>(AHandle, {iovec{ATarget, ABytes}}, AOffset);
}

// A read that failed after its size was checked: the file shrank meanwhile (errno 0) or the
// system could not read it.
EReadError ReadFailure(int AErrorNumber)
{
    return EReadError(AErrorNumber != 0 ? SystemErrorText(AErrorNumber) : "the file became shorter while it was read");
}

// How much of a file is read to judge its headers before the pixels are read.
constexpr std::uint64_t HeadBytes = 64 * 1024;

// The program's own files, uncompressed 32-bit, go from the file straight into the picture rows.
std::unique_ptr<TPicture> ReadRowsDirectly(int AHandle, const TBmpLayout& ALayout)
{
    std::unique_ptr<TPicture> Picture = NewPicture(ALayout, AvailableMemoryBytes());
    std::vector<iovec> Rows(static_cast<std::size_t>(ALayout.Height));
    for (std::int32_t Stored = 0; Stored < ALayout.Height; ++Stored) {
        const std::int32_t Y = ALayout.TopDown ? Stored : ALayout.Height - 1 - Stored;
        Rows[static_cast<std::size_t>(Stored)] = {Picture->ScanLine(Y), Picture->BytesPerLine()};
    }
    if (!TransferAll<::preadv>(AHandle, std::move(Rows), ALayout.PixelOffset))
        throw ReadFailure(errno);
    return Picture;
}

// ---------------------------------------------------------------------------------------------
// Writing

constexpr char TooLargeForBmp[] = "The picture is too large for a bitmap file";

// Writes a W x H picture, handed over row by row (top row = 0), as an uncompressed 32-bit
// bottom-up file. A picture without pixels gives an empty file.
template <class TRowAt>
void WriteBmp(std::int32_t AWidth, std::int32_t AHeight, TRowAt ARowAt, const std::string& AFileName)
{
    const bool Empty = AWidth <= 0 || AHeight <= 0;
    if (!FitsBmpFile(AWidth, AHeight))
        throw Exception(TooLargeForBmp);
    const std::uint64_t PixelBytes = Empty
        ? 0
        : std::uint64_t{4} * static_cast<std::uint64_t>(AWidth) * static_cast<std::uint64_t>(AHeight);

    TSafeFile File(AFileName);
    if (!Empty) {
        std::array<std::uint8_t, WrittenHeadersSize> Headers{};
        auto Put16 = [&](std::size_t AAt, std::uint32_t AValue) {
            Headers[AAt] = static_cast<std::uint8_t>(AValue);
            Headers[AAt + 1] = static_cast<std::uint8_t>(AValue >> 8);
        };
        auto Put32 = [&](std::size_t AAt, std::uint32_t AValue) {
            Put16(AAt, AValue);
            Put16(AAt + 2, AValue >> 16);
        };
        Headers[0] = 'B';
        Headers[1] = 'M';
        Put32(2, static_cast<std::uint32_t>(WrittenHeadersSize + PixelBytes));
        Put32(10, WrittenHeadersSize);
        Put32(14, InfoHeaderSize);
        Put32(18, static_cast<std::uint32_t>(AWidth));
        Put32(22, static_cast<std::uint32_t>(AHeight));
        Put16(26, 1);
        Put16(28, 32);
        Put32(34, static_cast<std::uint32_t>(PixelBytes));

        std::vector<iovec> Parts;
        Parts.reserve(static_cast<std::size_t>(AHeight) + 1);
        Parts.push_back({Headers.data(), Headers.size()});
        const std::size_t RowBytes = static_cast<std::size_t>(AWidth) * 4;
        for (std::int32_t Y = AHeight - 1; Y >= 0; --Y)
            Parts.push_back({const_cast<void*>(static_cast<const void*>(ARowAt(Y))), RowBytes});
        if (!TransferAll<::pwritev>(File.Handle(), std::move(Parts), 0))
            throw WriteFailure(errno);
    }
    File.Commit();
}

} // namespace

std::unique_ptr<TPicture> ReadBmp(const std::uint8_t* AData, std::size_t ASize, std::uint64_t AMemoryLimit)
{
    if (ASize == 0)
        return std::make_unique<TPicture>();
    return Decode(ParseBmp(AData, ASize, ASize), AData, ASize, AMemoryLimit);
}

std::unique_ptr<TPicture> ReadBmp(const std::uint8_t* AData, std::size_t ASize)
{
    return ReadBmp(AData, ASize, AvailableMemoryBytes());
}

std::unique_ptr<TPicture> ReadBmpFile(const std::string& AFileName)
{
    TFileHandle File(::open(AFileName.c_str(), O_RDONLY | O_CLOEXEC));
    if (File.Get() < 0)
        throw EFOpenError(AFileName, SystemText(errno));
    struct stat Status {};
    if (::fstat(File.Get(), &Status) != 0)
        throw EFOpenError(AFileName, SystemText(errno));
    if (S_ISDIR(Status.st_mode))
        throw EFOpenError(AFileName, SystemText(EISDIR));
    const auto Size = static_cast<std::uint64_t>(Status.st_size);
    if (Size == 0)
        return std::make_unique<TPicture>();

    std::vector<std::uint8_t> Head(std::min(Size, HeadBytes));
    if (!ReadAll(File.Get(), Head.data(), Head.size(), 0))
        throw ReadFailure(errno);
    if (Head.size() < Size) {
        std::optional<TBmpLayout> Layout;
        try {
            Layout = ParseBmp(Head.data(), Head.size(), Size);
        } catch (const TNeedWholeFile&) {
        }
        if (Layout && Layout->Compression == BI_RGB && Layout->BitCount == 32)
            return ReadRowsDirectly(File.Get(), *Layout);
        if (Size > AvailableMemoryBytes())
            throw EOutOfMemory();
        Head.resize(Size);
        if (!ReadAll(File.Get(), Head.data() + HeadBytes, Size - HeadBytes, HeadBytes))
            throw ReadFailure(errno);
    }
    return ReadBmp(Head.data(), Head.size());
}

bool FitsBmpFile(std::int64_t AWidth, std::int64_t AHeight)
{
    if (AWidth <= 0 || AHeight <= 0)
        return true;
    // W * H <= Most exactly when W <= floor(Most / H), with no product that could overflow.
    constexpr std::uint64_t Most = (UINT32_MAX - WrittenHeadersSize) / 4;
    return static_cast<std::uint64_t>(AWidth) <= Most / static_cast<std::uint64_t>(AHeight);
}

void WriteBmpFile(const TPicture& APicture, const std::string& AFileName)
{
    WriteBmp(
        APicture.Width(), APicture.Height(), [&](std::int32_t AY) { return APicture.ScanLine(AY); }, AFileName);
}

// ---------------------------------------------------------------------------------------------
// The grid's side

std::unique_ptr<TPicture> TBitmap::ToGraphicsBitmap() const
{
    const std::int32_t W = Width();
    const std::int32_t H = Height();
    auto Picture = std::make_unique<TPicture>(W, H, TPicture::TUninitialised());
    std::vector<TPixel> Scratch;
    for (std::int32_t Y = 0; Y < H; ++Y)
        CopyPixelsWhole(ReadRow(Y, Scratch), Picture->ScanLine(Y), W);
    return Picture;
}

void TBitmap::CopyFromPicture(const TPicture& APicture)
{
    SetSize(APicture.Width(), APicture.Height());
    if (APicture.BytesPerLine() == 0)
        return;
    for (std::int32_t Y = 0; Y < APicture.Height(); ++Y)
        std::memcpy(Row(Y), APicture.ScanLine(Y), APicture.BytesPerLine());
}

namespace {

// Four pixels side by side, for the pass that turns white into -1 after a file is opened.
typedef TBitmap::TPixel TFourPixels __attribute__((vector_size(16)));

// Copies a row of AWidth pixels from ASource to ATarget (the same row or another), turning every
// pixel whose blue, green and red are all 255 into -1, whatever its fourth byte.
void NormaliseRow(const void* ASource, TBitmap::TPixel* ATarget, std::int32_t AWidth)
{
    // Pure white in the picture's three colour bytes; the fourth byte is no transparency.
    constexpr TBitmap::TPixel WhiteRgb = 0xFFFFFF;
    const auto* Source = static_cast<const std::uint8_t*>(ASource);
    std::int32_t X = 0;
    for (; X + 4 <= AWidth; X += 4) {
        TFourPixels Four;
        std::memcpy(&Four, Source + 4 * static_cast<std::size_t>(X), sizeof Four);
        // A comparison gives -1 where it holds.
        Four |= (Four & WhiteRgb) == WhiteRgb;
        std::memcpy(ATarget + X, &Four, sizeof Four);
    }
    for (; X < AWidth; ++X) {
        TBitmap::TPixel Pixel;
        std::memcpy(&Pixel, Source + 4 * static_cast<std::size_t>(X), sizeof Pixel);
        ATarget[X] = (Pixel & WhiteRgb) == WhiteRgb ? TBitmap::White : Pixel;
    }
}

} // namespace

void TDLAFractal::NormaliseWhite()
{
    if (Packed())
        return; // its pixels are black or white already
    for (std::int32_t Y = 0; Y < Height(); ++Y)
        NormaliseRow(Row(Y), Row(Y), Width());
}

void TDLAFractal::LoadFromFile(const std::string& AFileName)
{
    const std::unique_ptr<TPicture> Picture = ReadBmpFile(AFileName);
    // CopyFromPicture and NormaliseWhite in one pass over the pixels.
    SetSize(Picture->Width(), Picture->Height());
    for (std::int32_t Y = 0; Y < Picture->Height(); ++Y)
        NormaliseRow(Picture->ScanLine(Y), Row(Y), Picture->Width());
}

void TDLAFractal::SaveToFile(const std::string& AFileName) const
{
    if (!Packed()) {
        WriteBmp(
            Width(), Height(), [this](std::int32_t AY) { return Row(AY); }, AFileName);
        return;
    }
    // The writer hands every row to the system at once: a packed grid's rows are unpacked, all
    // of them, for as long as the file takes (a bitmap file is 32 bits a pixel anyway).
    const std::size_t W = static_cast<std::size_t>(Width());
    const std::uint64_t Bytes = std::uint64_t{W} * static_cast<std::uint64_t>(Height()) * sizeof(TPixel);
    if (!FitsBmpFile(Width(), Height()))
        throw Exception(TooLargeForBmp);
    if (Bytes > AvailableMemoryBytes())
        throw EOutOfMemory();
    std::vector<TPixel> Pixels(W * static_cast<std::size_t>(Height()));
    std::vector<TPixel> Scratch;
    for (std::int32_t Y = 0; Y < Height(); ++Y)
        std::copy_n(
            ReadRow(Y, Scratch), W, Pixels.begin() + static_cast<std::ptrdiff_t>(W * static_cast<std::size_t>(Y)));
    WriteBmp(
        Width(), Height(), [&](std::int32_t AY) { return Pixels.data() + W * static_cast<std::size_t>(AY); },
        AFileName);
}
