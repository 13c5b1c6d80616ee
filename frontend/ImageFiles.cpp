#include "ImageFiles.h"

#include "GrowOptions.h"
#include "Memory.h"
#include "SafeFile.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string SystemReason(int AErrorNumber)
{
    return std::strerror(AErrorNumber);
}

// What libpng's callbacks leave behind for the C++ side: libpng reports by longjmp, so the
// functions that call it keep nothing with a destructor on their frames and hand back a flag.
struct TPngContext {
    std::FILE* File = nullptr;   // reading
    std::uint64_t FileSize = 0;  // reading: the file's size when it was opened
    std::uint64_t Position = 0;  // reading: the bytes read so far
    TSafeFile* Output = nullptr; // writing
    bool StreamFailed = false;   // a short read or a failed write, as opposed to bad content
    int StreamError = 0;         // the system's error number of a failed read or write, if any
    bool Overstated = false;     // the header declares more rows than the file can hold
    char Message[200] = "";
};

// What a failed read or write raises, with its cause.
[[noreturn]] void ThrowStreamFailure(const TPngContext& AContext)
{
    if (AContext.Output)
        throw WriteFailure(AContext.StreamError);
    if (AContext.StreamError != 0)
        throw EReadError(SystemReason(AContext.StreamError));
    throw EReadError(
        FileEndsText(static_cast<std::int64_t>(AContext.Position), -1) + ", inside a chunk of its PNG stream");
}

// Deflate packs at most 258 bytes into one code of a bit or two, so no zlib stream inflates
// more than about 1032-fold: a file of N bytes holds at most 1032 N bytes of rows (each with
// its filter byte). A header that declares more is refused before anything is allocated.
constexpr std::uint64_t MostInflation = 1032;

// Right after png_read_info: refuses rows that the file cannot hold, and bounds what libpng may
// allocate for ancillary chunks.
void CheckDeclaredSize(png_structp APng, png_infop AInfo)
{
    auto* Context = static_cast<TPngContext*>(png_get_error_ptr(APng));
    const std::uint64_t StoredRow = png_get_rowbytes(APng, AInfo) + 1; // as stored, before any transform
    if (StoredRow * png_get_image_height(APng, AInfo) > MostInflation * Context->FileSize) {
        Context->Overstated = true;
        png_error(APng, "more rows declared than the file holds");
    }
}

// Every reader: the user limits of libpng, the sides a grid can have, a bounded cache of
// ancillary chunks and at most 8 MiB for any one of them.
void SetReadLimits(png_structp APng)
{
    png_set_user_limits(APng, 0x7fffffff, 0x7fffffff);
    png_set_chunk_cache_max(APng, 1000);
    png_set_chunk_malloc_max(APng, 8u << 20);
}

// libpng ran out of memory (it says so in its message).
bool OutOfMemory(const TPngContext& AContext)
{
    return strcasestr(AContext.Message, "out of memory") != nullptr;
}

// What a decode that failed raises: the stream's failure, a header that overstates the file,
// an index beyond the palette, or what libpng found.
[[noreturn]] void ThrowDecodeFailure(const TPngContext& AContext, png_uint_32 AWidth, png_uint_32 AHeight)
{
    if (AContext.Overstated)
        throw EReadError(FileEndsText(static_cast<std::int64_t>(AContext.FileSize), -1) + ", too few for the "
            + std::to_string(AWidth) + " x " + std::to_string(AHeight) + " pixels it declares");
    if (AContext.StreamFailed)
        ThrowStreamFailure(AContext);
    if (OutOfMemory(AContext))
        throw EOutOfMemory();
    throw Exception(std::string("PNG image is not valid (") + AContext.Message + ")");
}

[[noreturn]] void OnPngError(png_structp APng, png_const_charp AMessage)
{
    auto* Context = static_cast<TPngContext*>(png_get_error_ptr(APng));
    std::snprintf(Context->Message, sizeof Context->Message, "%s", AMessage);
    png_longjmp(APng, 1);
}

void OnPngWarning(png_structp, png_const_charp)
{
}

void ReadData(png_structp APng, png_bytep AData, png_size_t ALength)
{
    auto* Context = static_cast<TPngContext*>(png_get_io_ptr(APng));
    const std::size_t Read = std::fread(AData, 1, ALength, Context->File);
    Context->Position += Read;
    if (Read != ALength) {
        Context->StreamFailed = true;
        Context->StreamError = std::ferror(Context->File) ? errno : 0;
        png_error(APng, "the file ends early");
    }
}

void WriteData(png_structp APng, png_bytep AData, png_size_t ALength)
{
    auto* Context = static_cast<TPngContext*>(png_get_io_ptr(APng));
    if (!Context->Output->Write(AData, ALength)) {
        Context->StreamFailed = true;
        Context->StreamError = errno;
        png_error(APng, "write failed");
    }
}

void FlushData(png_structp)
{
}

// The colours of an indexed PNG as four bytes each (blue, green, red, and its opacity where the
// file gives some, else 0), and how many the file gives: an index at or beyond that has none.
struct TPngPalette {
    bool Indexed = false;
    int Colours = 0;
    std::array<std::uint32_t, 256> Pixel{};
};

// Reads the header and sets the transforms that turn every PNG into four bytes per pixel in
// the order blue, green, red and alpha (or a filler of 0 where the file has no alpha); an
// indexed PNG keeps its indices, one byte each, for ExpandIndices, which checks them (libpng
// would give an index beyond the palette black without a word).
bool DecodeHeader(png_structp APng, png_infop AInfo, png_uint_32& AWidth, png_uint_32& AHeight, bool& AHasAlpha,
    TPngPalette& APalette)
{
    if (setjmp(png_jmpbuf(APng)))
        return false;
    SetReadLimits(APng);
    png_read_info(APng, AInfo);
    AWidth = png_get_image_width(APng, AInfo);
    AHeight = png_get_image_height(APng, AInfo);
    CheckDeclaredSize(APng, AInfo);
    APalette.Indexed = png_get_color_type(APng, AInfo) == PNG_COLOR_TYPE_PALETTE;
    if (APalette.Indexed) {
        png_colorp Colours = nullptr;
        png_get_PLTE(APng, AInfo, &Colours, &APalette.Colours);
        png_bytep Alpha = nullptr;
        int Opacities = 0;
        AHasAlpha = png_get_tRNS(APng, AInfo, &Alpha, &Opacities, nullptr) != 0;
        for (int I = 0; I < APalette.Colours && I < 256; ++I)
            APalette.Pixel[static_cast<std::size_t>(I)] = Colours[I].blue | Colours[I].green << 8
                | static_cast<std::uint32_t>(Colours[I].red) << 16
                | static_cast<std::uint32_t>(!AHasAlpha ? 0
                          : I < Opacities               ? Alpha[I]
                                                        : 255)
                    << 24;
        png_set_packing(APng);
    } else {
        png_set_expand(APng);
        png_set_strip_16(APng);
        png_set_gray_to_rgb(APng);
        png_set_bgr(APng);
        png_set_filler(APng, 0, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(APng);
    png_read_update_info(APng, AInfo);
    AWidth = png_get_image_width(APng, AInfo);
    AHeight = png_get_image_height(APng, AInfo);
    if (!APalette.Indexed)
        AHasAlpha = (png_get_color_type(APng, AInfo) & PNG_COLOR_MASK_ALPHA) != 0;
    if (png_get_rowbytes(APng, AInfo) != static_cast<png_size_t>(AWidth) * (APalette.Indexed ? 1 : 4))
        png_error(APng, "unexpected row layout");
    return true;
}

// Each row of indices, one byte a pixel at the row's start, becomes its colours, from the right
// so that no index is overwritten before it is read. Refuses an index beyond the palette.
void ExpandIndices(TPicture& APicture, const TPngPalette& APalette)
{
    const std::int32_t Width = APicture.Width();
    for (std::int32_t Y = 0; Y < APicture.Height(); ++Y) {
        std::uint8_t* Row = APicture.ScanLine(Y);
        for (std::int32_t X = Width - 1; X >= 0; --X) {
            const std::uint8_t Index = Row[X];
            if (Index >= APalette.Colours)
                throw Exception("PNG image is not valid (a pixel's palette index lies beyond its "
                    + std::to_string(APalette.Colours) + " colours)");
            const std::uint32_t Pixel = APalette.Pixel[Index];
            std::memcpy(Row + 4 * static_cast<std::size_t>(X), &Pixel, 4);
        }
    }
}

bool DecodeRows(png_structp APng, png_infop AInfo, png_bytepp ARows)
{
    if (setjmp(png_jmpbuf(APng)))
        return false;
    png_read_image(APng, ARows);
    png_read_end(APng, AInfo);
    return true;
}

// Reads the header; true when the PNG is 1-bit grey, not interlaced and without transparency:
// black and white at one bit a pixel, as a packed grid holds it.
bool DecodeTwoToneHeader(png_structp APng, png_infop AInfo, png_uint_32& AWidth, png_uint_32& AHeight, bool& ATwoTone)
{
    if (setjmp(png_jmpbuf(APng)))
        return false;
    SetReadLimits(APng);
    png_read_info(APng, AInfo);
    AWidth = png_get_image_width(APng, AInfo);
    AHeight = png_get_image_height(APng, AInfo);
    CheckDeclaredSize(APng, AInfo);
    ATwoTone = png_get_bit_depth(APng, AInfo) == 1 && png_get_color_type(APng, AInfo) == PNG_COLOR_TYPE_GRAY
        && png_get_interlace_type(APng, AInfo) == PNG_INTERLACE_NONE && !png_get_valid(APng, AInfo, PNG_INFO_tRNS);
    return true;
}

// Each byte with its bits in the opposite order: a PNG's first pixel is its byte's highest bit,
// a packed row's its word's lowest.
constexpr std::array<std::uint8_t, 256> Reversed = [] {
    std::array<std::uint8_t, 256> Table{};
    for (unsigned Byte = 0; Byte < 256; ++Byte)
        for (unsigned Bit = 0; Bit < 8; ++Bit)
            Table[Byte] |= static_cast<std::uint8_t>((Byte >> Bit & 1) << (7 - Bit));
    return Table;
}();

// The rows of a 1-bit grey PNG into the packed grid AGrid of their size, a row at a time through
// ARow (its PackedRowWords): a 0 in the file, black, sets the pixel's bit. The eight pixels of a
// byte lie in one word, the first in the byte's highest bit. Only the words that hold a pixel are
// stored, so a huge picture of a cluster takes memory only near the cluster; should it come near
// the memory left, EOutOfMemory.
bool DecodeTwoToneRows(png_structp APng, png_infop AInfo, png_uint_32 AWidth, png_uint_32 AHeight, png_bytep AScratch,
    std::uint64_t* ARow, TBitmap& AGrid)
{
    if (setjmp(png_jmpbuf(APng)))
        return false;
    const std::size_t Bytes = (AWidth + 7) / 8;
    const std::size_t RowWords = TBitmap::PackedRowWords(static_cast<std::int32_t>(AWidth));
    const std::uint64_t Beyond = AWidth % 64 == 0 ? 0 : ~std::uint64_t{0} << (AWidth % 64);
    // A page of every band is the most that a page's rows can add.
    const std::uint64_t PageRowBytes = (std::uint64_t{AWidth} + TBitmap::PackedBandColumns - 1)
        / TBitmap::PackedBandColumns * TBitmap::PackedPageRows * TBitmap::PackedBandColumns / 8;
    for (png_uint_32 Y = 0; Y < AHeight; ++Y) {
        if (Y % TBitmap::PackedPageRows == 0 && PageRowBytes > AvailableMemoryBytes())
            throw EOutOfMemory();
        png_read_row(APng, AScratch, nullptr);
        std::fill(ARow, ARow + RowWords, 0);
        for (std::size_t I = 0; I < Bytes; ++I) {
            const std::uint8_t Black = Reversed[static_cast<std::uint8_t>(~AScratch[I])];
            ARow[I / 8] |= std::uint64_t{Black} << (8 * (I % 8));
        }
        ARow[RowWords - 1] &= ~Beyond; // the padding of the last byte is no pixel
        for (std::size_t I = 0; I < RowWords; ++I)
            AGrid.OccupyPackedWord(static_cast<std::int32_t>(I * 64), static_cast<std::int32_t>(Y), ARow[I]);
    }
    png_read_end(APng, AInfo);
    return true;
}

// The file's rows: their pixel format, and the bytes of row Y (0 = top) in that format, either
// written into AScratch (RowBytes long) or pointed to where they already lie.
struct TPngRows {
    int BitDepth;
    int ColourType;
    std::size_t RowBytes;
    std::function<const png_byte*(std::int32_t AY, png_byte* AScratch)> Row;
};

bool Encode(png_structp APng, png_infop AInfo, std::int32_t AWidth, std::int32_t AHeight, const TPngRows& ARows,
    png_colorp APalette, png_bytep AScratch)
{
    if (setjmp(png_jmpbuf(APng)))
        return false;
    png_set_user_limits(APng, 0x7fffffff, 0x7fffffff);
    png_set_IHDR(APng, AInfo, static_cast<png_uint_32>(AWidth), static_cast<png_uint_32>(AHeight), ARows.BitDepth,
        ARows.ColourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (APalette)
        png_set_PLTE(APng, AInfo, APalette, 256);
    png_write_info(APng, AInfo);
    for (std::int32_t Y = 0; Y < AHeight; ++Y)
        png_write_row(APng, ARows.Row(Y, AScratch));
    png_write_end(APng, nullptr);
    return true;
}

// A transparent pixel shows what lies behind it: white, the empty value.
void LayOverWhite(TPicture& APicture)
{
    std::uint8_t* Byte = APicture.Bits();
    const std::size_t Count = static_cast<std::size_t>(APicture.Width()) * APicture.Height();
    for (std::size_t I = 0; I < Count; ++I, Byte += 4) {
        const unsigned Alpha = Byte[3];
        for (int C = 0; C < 3; ++C)
            Byte[C] = static_cast<std::uint8_t>((Byte[C] * Alpha + 255 * (255 - Alpha) + 127) / 255);
        Byte[3] = 0;
    }
}

struct TFileCloser {
    void operator()(std::FILE* AFile) const { std::fclose(AFile); }
};
using TFilePtr = std::unique_ptr<std::FILE, TFileCloser>;

TFilePtr OpenForReading(const std::string& AFileName)
{
    TFilePtr File(std::fopen(AFileName.c_str(), "rb"));
    if (!File)
        throw EFOpenError(AFileName, SystemReason(errno));
    return File;
}

// A libpng reader of AContext's file, and its info in AInfo; EOutOfMemory when libpng cannot
// make them. The caller destroys both.
png_structp MakePngReader(TPngContext& AContext, png_infop& AInfo)
{
    struct stat Status {};
    AContext.FileSize = ::fstat(::fileno(AContext.File), &Status) == 0 ? static_cast<std::uint64_t>(Status.st_size) : 0;
    png_structp Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &AContext, OnPngError, OnPngWarning);
    AInfo = Png ? png_create_info_struct(Png) : nullptr;
    if (!AInfo) {
        png_destroy_read_struct(&Png, nullptr, nullptr);
        throw EOutOfMemory();
    }
    png_set_read_fn(Png, &AContext, ReadData);
    return Png;
}

// A 1-bit grey PNG straight into a packed grid; false, with the grid untouched, for any other PNG.
bool ReadTwoTonePng(TBitmap& AGrid, const std::string& AFileName)
{
    TFilePtr File = OpenForReading(AFileName);
    TPngContext Context;
    Context.File = File.get();
    png_infop Info = nullptr;
    png_structp Png = MakePngReader(Context, Info);
    png_uint_32 Width = 0;
    png_uint_32 Height = 0;
    bool TwoTone = false;
    bool Decoded = false;
    TBitmap Grid;
    try {
        if (DecodeTwoToneHeader(Png, Info, Width, Height, TwoTone) && TwoTone) {
            Grid.SetPacked(static_cast<std::int32_t>(Width), static_cast<std::int32_t>(Height));
            std::vector<png_byte> Scratch((Width + 7) / 8 + 1);
            std::vector<std::uint64_t> Row(TBitmap::PackedRowWords(static_cast<std::int32_t>(Width)));
            Decoded = DecodeTwoToneRows(Png, Info, Width, Height, Scratch.data(), Row.data(), Grid);
        }
    } catch (const std::bad_alloc&) {
        png_destroy_read_struct(&Png, &Info, nullptr);
        throw EOutOfMemory();
    } catch (...) {
        png_destroy_read_struct(&Png, &Info, nullptr);
        throw;
    }
    png_destroy_read_struct(&Png, &Info, nullptr);
    if (!TwoTone && Context.Message[0] == 0)
        return false;
    if (!Decoded)
        ThrowDecodeFailure(Context, Width, Height);
    AGrid.Swap(Grid);
    return true;
}

// Writes the PNG beside the target and puts it in place once complete.
void WritePng(std::int32_t AWidth, std::int32_t AHeight, const TPngRows& ARows, const std::array<TRgb, 256>* APalette,
    const std::string& AFileName)
{
    if (AWidth == 0 || AHeight == 0)
        throw Exception("A picture without pixels cannot be written as PNG");
    std::vector<png_byte> Scratch(ARows.RowBytes);
    std::array<png_color, 256> Palette{};
    if (APalette)
        for (std::size_t I = 0; I < Palette.size(); ++I)
            Palette[I] = {(*APalette)[I].Red, (*APalette)[I].Green, (*APalette)[I].Blue};
    TSafeFile File(AFileName);
    TPngContext Context;
    Context.Output = &File;
    png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &Context, OnPngError, OnPngWarning);
    png_infop Info = Png ? png_create_info_struct(Png) : nullptr;
    const bool Made = Info != nullptr;
    bool Written = false;
    if (Made) {
        png_set_write_fn(Png, &Context, WriteData, FlushData);
        try {
            Written = Encode(Png, Info, AWidth, AHeight, ARows, APalette ? Palette.data() : nullptr, Scratch.data());
        } catch (...) { // from the rows' source, outside libpng
            png_destroy_write_struct(&Png, &Info);
            throw;
        }
    }
    // This clears both pointers.
    png_destroy_write_struct(&Png, &Info);
    if (!Written) {
        if (!Made || OutOfMemory(Context))
            throw EOutOfMemory();
        if (Context.StreamFailed)
            ThrowStreamFailure(Context);
        throw Exception(std::string("PNG cannot hold this picture (") + Context.Message + ")");
    }
    File.Commit();
}

// Rows of four bytes a pixel (blue, green, red, fourth) as 8-bit RGB.
TPngRows RgbRows(std::int32_t AWidth, std::function<const std::uint8_t*(std::int32_t)> ASource)
{
    return {8, PNG_COLOR_TYPE_RGB, static_cast<std::size_t>(AWidth) * 3,
        [AWidth, Source = std::move(ASource)](std::int32_t AY, png_byte* AScratch) -> const png_byte* {
            const std::uint8_t* Pixel = Source(AY);
            png_byte* Out = AScratch;
            for (std::int32_t X = 0; X < AWidth; ++X, Pixel += 4, Out += 3) {
                Out[0] = Pixel[2];
                Out[1] = Pixel[1];
                Out[2] = Pixel[0];
            }
            return AScratch;
        }};
}

constexpr std::uint32_t ColourBits = 0x00FFFFFF;

// Every pixel black or white, whatever its fourth byte.
bool IsBlackAndWhite(const TBitmap& AGrid)
{
    if (AGrid.Packed())
        return true;
    for (std::int32_t Y = 0; Y < AGrid.Height(); ++Y) {
        const TBitmap::TPixel* Row = AGrid.Row(Y);
        for (std::int32_t X = 0; X < AGrid.Width(); ++X) {
            const std::uint32_t Colour = static_cast<std::uint32_t>(Row[X]) & ColourBits;
            if (Colour != 0 && Colour != ColourBits)
                return false;
        }
    }
    return true;
}

// One row of 1-bit grey: eight pixels a byte, the leftmost in the highest bit, 1 where AWhite(X).
template <class TWhite>
void PackGreyBits(std::int32_t AWidth, TWhite AWhite, png_byte* AOut)
{
    for (std::int32_t X = 0; X < AWidth; X += 8) {
        unsigned Byte = 0;
        const std::int32_t End = std::min(X + 8, AWidth);
        for (std::int32_t I = X; I < End; ++I)
            Byte |= unsigned{AWhite(I)} << (7 - (I - X));
        AOut[X / 8] = static_cast<png_byte>(Byte);
    }
}

// A packed grid's rows as 1-bit grey, eight pixels at a time from its words.
TPngRows PackedGreyBitRows(const TBitmap& AGrid)
{
    const std::int32_t Width = AGrid.Width();
    const std::size_t RowBytes = static_cast<std::size_t>(Width + 7) / 8;
    return {1, PNG_COLOR_TYPE_GRAY, RowBytes,
        [&AGrid, RowBytes, Padding = static_cast<png_byte>(0xFF00 >> (Width % 8 == 0 ? 8 : Width % 8)),
            Words = std::vector<std::uint64_t>(TBitmap::PackedRowWords(Width))](
            std::int32_t AY, png_byte* AScratch) mutable -> const png_byte* {
            AGrid.ReadPackedRow(AY, Words.data());
            for (std::size_t I = 0; I < RowBytes; ++I)
                AScratch[I] = Reversed[static_cast<std::uint8_t>(~(Words[I / 8] >> (I % 8 * 8)))]; // white is 1
            if (RowBytes != 0)
                AScratch[RowBytes - 1] &= Padding; // the bits beyond the width are 0, as libpng writes them
            return AScratch;
        }};
}

// A black-and-white grid as 1-bit grey, white 1 and black 0.
TPngRows GreyBitRows(const TBitmap& AGrid)
{
    if (AGrid.Packed())
        return PackedGreyBitRows(AGrid);
    const std::int32_t Width = AGrid.Width();
    return {1, PNG_COLOR_TYPE_GRAY, static_cast<std::size_t>(Width + 7) / 8,
        [&AGrid, Width, Pixels = std::vector<TBitmap::TPixel>()](
            std::int32_t AY, png_byte* AScratch) mutable -> const png_byte* {
            const TBitmap::TPixel* Row = AGrid.ReadRow(AY, Pixels);
            PackGreyBits(
                Width, [Row](std::int32_t AX) { return (static_cast<std::uint32_t>(Row[AX]) & ColourBits) != 0; },
                AScratch);
            return AScratch;
        }};
}

// Row Y of a picture drawn in bands, asked for from the top down: a band is drawn when its first
// row is asked for.
std::function<const std::uint8_t*(std::int32_t)> BandRow(const TPictureBands& APicture, std::size_t APixelBytes)
{
    return [&APicture, RowBytes = static_cast<std::size_t>(APicture.Width) * APixelBytes,
               Band = static_cast<const std::uint8_t*>(nullptr)](std::int32_t AY) mutable {
        if (AY % APicture.BandRows == 0)
            Band = APicture.Draw(AY / APicture.BandRows);
        return Band + static_cast<std::size_t>(AY % APicture.BandRows) * RowBytes;
    };
}

} // namespace

std::unique_ptr<TPicture> ReadPngFile(const std::string& AFileName)
{
    TFilePtr File = OpenForReading(AFileName);
    TPngContext Context;
    Context.File = File.get();
    png_infop Info = nullptr;
    png_structp Png = MakePngReader(Context, Info);

    std::unique_ptr<TPicture> Picture;
    png_uint_32 Width = 0;
    png_uint_32 Height = 0;
    bool HasAlpha = false;
    bool Decoded = false;
    TPngPalette Palette;
    try {
        if (DecodeHeader(Png, Info, Width, Height, HasAlpha, Palette)) {
            Picture = std::make_unique<TPicture>(static_cast<std::int32_t>(Width), static_cast<std::int32_t>(Height));
            std::vector<png_bytep> Rows(Height);
            for (png_uint_32 Y = 0; Y < Height; ++Y)
                Rows[Y] = Picture->ScanLine(static_cast<std::int32_t>(Y));
            Decoded = DecodeRows(Png, Info, Rows.data());
        }
        if (Decoded && Palette.Indexed)
            ExpandIndices(*Picture, Palette);
    } catch (...) {
        png_destroy_read_struct(&Png, &Info, nullptr);
        throw;
    }
    png_destroy_read_struct(&Png, &Info, nullptr);
    if (!Decoded)
        ThrowDecodeFailure(Context, Width, Height);
    if (HasAlpha)
        LayOverWhite(*Picture);
    return Picture;
}

void WritePngFile(const TPicture& APicture, const std::string& AFileName)
{
    WritePng(APicture.Width(), APicture.Height(),
        RgbRows(APicture.Width(), [&](std::int32_t AY) { return APicture.ScanLine(AY); }), nullptr, AFileName);
}

void WriteIndexedPngFile(const TIndexedPicture& APicture, const std::string& AFileName)
{
    const TPngRows Rows{8, PNG_COLOR_TYPE_PALETTE, static_cast<std::size_t>(APicture.Width()),
        [&](std::int32_t AY, png_byte*) -> const png_byte* { return APicture.Row(AY); }};
    WritePng(APicture.Width(), APicture.Height(), Rows, &APicture.Palette(), AFileName);
}

void WritePngFile(const TPictureBands& APicture, const std::string& AFileName)
{
    WritePng(APicture.Width, APicture.Height, RgbRows(APicture.Width, BandRow(APicture, 4)), nullptr, AFileName);
}

void WriteIndexedPngFile(
    const TPictureBands& APicture, const std::array<TRgb, 256>& APalette, bool ATwoTone, const std::string& AFileName)
{
    const std::int32_t Width = APicture.Width;
    if (ATwoTone) {
        const TPngRows Rows{1, PNG_COLOR_TYPE_GRAY, static_cast<std::size_t>(Width + 7) / 8,
            [Width, Row = BandRow(APicture, 1)](std::int32_t AY, png_byte* AScratch) -> const png_byte* {
                const std::uint8_t* Indices = Row(AY);
                PackGreyBits(Width, [Indices](std::int32_t AX) { return Indices[AX] == WhiteIndex; }, AScratch);
                return AScratch;
            }};
        WritePng(Width, APicture.Height, Rows, nullptr, AFileName);
    } else {
        const TPngRows Rows{8, PNG_COLOR_TYPE_PALETTE, static_cast<std::size_t>(Width),
            [Row = BandRow(APicture, 1)](std::int32_t AY, png_byte*) -> const png_byte* { return Row(AY); }};
        WritePng(Width, APicture.Height, Rows, &APalette, AFileName);
    }
}

void LoadImage(TDLAFractal& AFractal, const std::string& AFileName, TPixelStorage AStorage)
{
    bool IsPng = false;
    {
        TFilePtr File = OpenForReading(AFileName);
        png_byte Signature[8] = {};
        IsPng = std::fread(Signature, 1, sizeof Signature, File.get()) == sizeof Signature
            && png_sig_cmp(Signature, 0, sizeof Signature) == 0;
    }
    if (!IsPng) {
        AFractal.LoadFromFile(AFileName);
        return;
    }
    if (AStorage == TPixelStorage::PackTwoTone && ReadTwoTonePng(AFractal, AFileName))
        return;
    const std::unique_ptr<TPicture> Picture = ReadPngFile(AFileName);
    AFractal.CopyFromPicture(*Picture);
    AFractal.NormaliseWhite();
}

void SaveImage(const TDLAFractal& AFractal, const std::string& AFileName)
{
    SaveImage(AFractal, AFileName, ImageFormatOf(AFileName).value_or(TImageFormat::Bmp));
}

void SaveImage(const TDLAFractal& AFractal, const std::string& AFileName, TImageFormat AFormat)
{
    if (AFormat != TImageFormat::Png) {
        AFractal.SaveToFile(AFileName);
        return;
    }
    // Straight from the grid's rows: a large grid need not fit in memory twice.
    const std::int32_t Width = AFractal.Width();
    if (IsBlackAndWhite(AFractal))
        WritePng(Width, AFractal.Height(), GreyBitRows(AFractal), nullptr, AFileName);
    else
        WritePng(Width, AFractal.Height(),
            RgbRows(Width, [&](std::int32_t AY) { return reinterpret_cast<const std::uint8_t*>(AFractal.Row(AY)); }),
            nullptr, AFileName);
}

void SaveColouredImage(const TIndexedPicture& APicture, TDLAFractal& AGrid, const std::string& AFileName)
{
    if (ImageFormatOf(AFileName) == TImageFormat::Png) {
        WriteIndexedPngFile(APicture, AFileName);
    } else {
        APicture.PaintInto(AGrid);
        AGrid.SaveToFile(AFileName);
    }
}

void OnFile(const std::string& AFileName, const std::function<void()>& AOperation)
{
    try {
        AOperation();
    } catch (const EFOpenError&) {
        throw;
    } catch (const EFCreateError&) {
        throw;
    } catch (const Exception& E) {
        const std::string Named = AFileName + ": ";
        const std::string Text = E.what();
        std::throw_with_nested(Exception(Text.starts_with(Named) ? Text : Named + Text));
    }
}
