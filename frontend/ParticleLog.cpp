#include "ParticleLog.h"

#include "GrowOptions.h"
#include "Exceptions.h"
#include "SafeFile.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

namespace {

constexpr char CsvHeader[] = "index,x,y";
constexpr char NpyMagic[] = "\x93NUMPY";
constexpr std::size_t NpyMagicSize = 6;
// numpy aligns the data that follows the header to 64 bytes.
constexpr std::size_t NpyAlignment = 64;

// Collects the file in blocks and hands each to the safe file; the first failed write sticks.
class TBlockWriter {
public:
    explicit TBlockWriter(TSafeFile& AFile) : FFile(AFile) { FBlock.reserve(BlockSize); }
    void Add(const void* AData, std::size_t ASize)
    {
        const auto* Bytes = static_cast<const char*>(AData);
        FBlock.insert(FBlock.end(), Bytes, Bytes + ASize);
        if (FBlock.size() >= BlockSize)
            Flush();
    }
    // Writes what is left; raises EWriteError when any write failed.
    void Finish()
    {
        Flush();
        if (FFailed)
            throw EWriteError();
    }

private:
    static constexpr std::size_t BlockSize = std::size_t{1} << 20;
    void Flush()
    {
        FFailed = FFailed || !FFile.Write(FBlock.data(), FBlock.size());
        FBlock.clear();
    }

    TSafeFile& FFile;
    std::vector<char> FBlock;
    bool FFailed = false;
};

void WriteCsv(const TArrivals& AArrivals, TBlockWriter& AWriter)
{
    AWriter.Add(CsvHeader, std::strlen(CsvHeader));
    AWriter.Add("\n", 1);
    // Three numbers of at most 20 characters each, and their separators.
    char Line[64];
    char* const Last = Line + sizeof Line - 1;
    for (std::int64_t I = 0; I < AArrivals.Count(); ++I) {
        const TPoint P = AArrivals.At(I);
        char* End = std::to_chars(Line, Last, I).ptr;
        *End++ = ',';
        End = std::to_chars(End, Last, P.X).ptr;
        *End++ = ',';
        End = std::to_chars(End, Last, P.Y).ptr;
        *End++ = '\n';
        AWriter.Add(Line, static_cast<std::size_t>(End - Line));
    }
}

void PutLittleEndian(std::int32_t AValue, char* AOut)
{
    const auto Value = static_cast<std::uint32_t>(AValue);
    for (int I = 0; I < 4; ++I)
        AOut[I] = static_cast<char>(Value >> (8 * I));
}

void WriteNpy(const TArrivals& AArrivals, TBlockWriter& AWriter)
{
    std::string Header = "{'descr': '<i4', 'fortran_order': False, 'shape': (" + std::to_string(AArrivals.Count())
        + ", 3), }";
    // Magic, version 1.0, the header's length in two bytes, then the header padded with spaces
    // and ended by a newline.
    const std::size_t Before = NpyMagicSize + 2 + 2;
    Header.append(NpyAlignment - (Before + Header.size() + 1) % NpyAlignment, ' ');
    Header += '\n';
    const char Version[2] = {1, 0};
    const char Length[2] = {static_cast<char>(Header.size() & 0xFF), static_cast<char>(Header.size() >> 8)};
    AWriter.Add(NpyMagic, NpyMagicSize);
    AWriter.Add(Version, 2);
    AWriter.Add(Length, 2);
    AWriter.Add(Header.data(), Header.size());
    char Row[12];
    for (std::int64_t I = 0; I < AArrivals.Count(); ++I) {
        const TPoint P = AArrivals.At(I);
        PutLittleEndian(static_cast<std::int32_t>(I), Row);
        PutLittleEndian(P.X, Row + 4);
        PutLittleEndian(P.Y, Row + 8);
        AWriter.Add(Row, sizeof Row);
    }
}

[[noreturn]] void NotALog(const std::string& AFileName, const std::string& AWhy)
{
    throw Exception(AFileName + ": not a particle log (" + AWhy + ")");
}

std::vector<TPoint> ParseCsv(const std::string& AText, const std::string& AFileName)
{
    std::vector<TPoint> Points;
    std::size_t At = 0;
    std::int64_t Line = 0;
    while (At < AText.size()) {
        std::size_t End = AText.find('\n', At);
        if (End == std::string::npos)
            End = AText.size();
        std::string_view Row(AText.data() + At, End - At);
        if (!Row.empty() && Row.back() == '\r')
            Row.remove_suffix(1);
        At = End + 1;
        if (++Line == 1) {
            if (Row != CsvHeader)
                NotALog(AFileName, std::string("its first line is not ") + CsvHeader);
            continue;
        }
        if (Row.empty())
            continue;
        std::int64_t Values[3] = {};
        const char* Field = Row.data();
        const char* const RowEnd = Row.data() + Row.size();
        for (int I = 0; I < 3; ++I) {
            const auto [Stop, Error] = std::from_chars(Field, RowEnd, Values[I]);
            const char Expected = I < 2 ? ',' : '\0';
            if (Error != std::errc() || (I < 2 ? Stop == RowEnd || *Stop != Expected : Stop != RowEnd))
                NotALog(AFileName, "line " + std::to_string(Line) + " is not three whole numbers index,x,y");
            Field = Stop + 1;
        }
        if (Values[1] < INT32_MIN || Values[1] > INT32_MAX || Values[2] < INT32_MIN || Values[2] > INT32_MAX)
            NotALog(AFileName, "line " + std::to_string(Line) + " lies beyond any grid");
        Points.push_back({static_cast<std::int32_t>(Values[1]), static_cast<std::int32_t>(Values[2])});
    }
    if (Line == 0)
        NotALog(AFileName, "it is empty");
    return Points;
}

// The value of AKey in a numpy header dictionary, up to the next comma outside brackets.
std::string NpyField(const std::string& AHeader, const std::string& AKey)
{
    const std::size_t Key = AHeader.find("'" + AKey + "':");
    if (Key == std::string::npos)
        return {};
    std::size_t At = AHeader.find_first_not_of(' ', Key + AKey.size() + 3);
    std::size_t End = At;
    for (int Depth = 0; End < AHeader.size(); ++End) {
        const char C = AHeader[End];
        if (C == '(')
            ++Depth;
        else if (C == ')')
            --Depth;
        else if ((C == ',' || C == '}') && Depth == 0)
            break;
    }
    return At == std::string::npos ? std::string() : AHeader.substr(At, End - At);
}

std::int64_t LittleEndian(const std::string& AData, std::size_t AAt, int ABytes)
{
    std::uint64_t Value = 0;
    for (int I = ABytes - 1; I >= 0; --I)
        Value = Value << 8 | static_cast<unsigned char>(AData[AAt + static_cast<std::size_t>(I)]);
    if (ABytes < 8 && (Value >> (8 * ABytes - 1)) != 0)
        Value |= ~std::uint64_t{0} << (8 * ABytes);
    return static_cast<std::int64_t>(Value);
}

std::vector<TPoint> ParseNpy(const std::string& AData, const std::string& AFileName)
{
    if (AData.size() < NpyMagicSize + 4 || AData.compare(0, NpyMagicSize, NpyMagic) != 0)
        NotALog(AFileName, "no .npy signature");
    const int Major = static_cast<unsigned char>(AData[NpyMagicSize]);
    const int LengthBytes = Major == 1 ? 2 : 4;
    const std::size_t LengthAt = NpyMagicSize + 2;
    if (Major < 1 || Major > 3 || AData.size() < LengthAt + static_cast<std::size_t>(LengthBytes))
        throw EReadError();
    const auto HeaderSize = static_cast<std::size_t>(LittleEndian(AData, LengthAt, LengthBytes) & 0xFFFFFFFF);
    const std::size_t DataAt = LengthAt + static_cast<std::size_t>(LengthBytes) + HeaderSize;
    if (AData.size() < DataAt)
        throw EReadError();
    const std::string Header = AData.substr(LengthAt + static_cast<std::size_t>(LengthBytes), HeaderSize);
    const std::string Type = NpyField(Header, "descr");
    const int Bytes = Type == "'<i4'" ? 4 : Type == "'<i8'" ? 8 : 0;
    if (Bytes == 0)
        NotALog(AFileName, "its numbers are not little-endian int32 or int64");
    if (NpyField(Header, "fortran_order") != "False")
        NotALog(AFileName, "its array is stored by columns");
    const std::string Shape = NpyField(Header, "shape");
    std::int64_t Rows = -1;
    const auto [Stop, Error] = std::from_chars(Shape.data() + std::min<std::size_t>(1, Shape.size()),
        Shape.data() + Shape.size(), Rows);
    if (Shape.empty() || Shape[0] != '(' || Error != std::errc() || Rows < 0
        || std::string_view(Stop, static_cast<std::size_t>(Shape.data() + Shape.size() - Stop)) != ", 3)")
        NotALog(AFileName, "its array is not of shape (N, 3)");
    const std::size_t RowBytes = 3 * static_cast<std::size_t>(Bytes);
    if (static_cast<std::uint64_t>(Rows) > (AData.size() - DataAt) / RowBytes)
        throw EReadError();
    std::vector<TPoint> Points(static_cast<std::size_t>(Rows));
    for (std::size_t I = 0; I < Points.size(); ++I) {
        const std::size_t At = DataAt + I * RowBytes;
        const std::int64_t X = LittleEndian(AData, At + static_cast<std::size_t>(Bytes), Bytes);
        const std::int64_t Y = LittleEndian(AData, At + 2 * static_cast<std::size_t>(Bytes), Bytes);
        if (X < INT32_MIN || X > INT32_MAX || Y < INT32_MIN || Y > INT32_MAX)
            NotALog(AFileName, "row " + std::to_string(I) + " lies beyond any grid");
        Points[I] = {static_cast<std::int32_t>(X), static_cast<std::int32_t>(Y)};
    }
    return Points;
}

} // namespace

void WriteParticleLog(const TArrivals& AArrivals, const std::string& AFileName)
{
    const TLogFormat Format = LogFormatOf(AFileName).value_or(TLogFormat::Csv);
    if (Format == TLogFormat::Npy && AArrivals.Count() - 1 > std::numeric_limits<std::int32_t>::max())
        throw Exception(AFileName + ": more particles than int32 can number; write a .csv log instead");
    TSafeFile File(AFileName);
    TBlockWriter Writer(File);
    if (Format == TLogFormat::Npy)
        WriteNpy(AArrivals, Writer);
    else
        WriteCsv(AArrivals, Writer);
    Writer.Finish();
    File.Commit();
}

std::vector<TPoint> ReadParticleLog(const std::string& AFileName)
{
    std::ifstream File(AFileName, std::ios::binary);
    if (!File)
        throw EFOpenError(AFileName, std::strerror(errno));
    const std::string Data{std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>()};
    if (File.bad())
        throw EReadError();
    if (LogFormatOf(AFileName) == TLogFormat::Npy)
        return ParseNpy(Data, AFileName);
    return ParseCsv(Data, AFileName);
}
