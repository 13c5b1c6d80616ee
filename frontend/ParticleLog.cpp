/*
 * Writes the particles of a cluster to a log and reads them back, as CSV text or as a numpy array,
 * whichever LogFormatOf tells from the file's name. Writers pass fixed-size rows through a block
 * writer into a file that is committed at the end. Readers load the whole file, check its header
 * and then every row, and end in NotALog with the place at fault when something does not fit.
 * Lattice points have parsers and writers of their own, while discs and spheres share templates
 * that take their differences from TLogOf. In every kind of log a particle's index equals its row
 * number from 0, which is what lets a parent be named by index.
 */
#include "ParticleLog.h"

#include "GrowOptions.h"
#include "Exceptions.h"
#include "BlockWriter.h"
#include "SafeFile.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <fstream>
#include <iterator>
#include <limits>

namespace {

// The CSV headers are both written and compared whole on reading, and LogDimensions tells discs
// from spheres by them, so a changed header makes existing logs unreadable.
constexpr char CsvHeader[] = "index,x,y";
constexpr char DiscCsvHeader[] = "index,x,y,parent";
constexpr char SphereCsvHeader[] = "index,x,y,z,parent";
constexpr char NpyMagic[] = "\x93NUMPY";
// Given by hand because sizeof NpyMagic would be 7, counting the literal's closing zero byte.
constexpr std::size_t NpyMagicSize = 6;
// numpy aligns the data that follows the header to 64 bytes.
constexpr std::size_t NpyAlignment = 64;

void WriteCsv(const TArrivals& AArrivals, TBlockWriter& AWriter)
{
    AWriter.Add(CsvHeader, std::strlen(CsvHeader));
    AWriter.Add("\n", 1);
    // Three numbers of at most 20 characters each, and their separators.
    char Line[64];
    // The digits stop one byte short of the buffer's end, which leaves room for the separator
    // written after them. The longest line takes 3 * 20 + 3 = 63 of the 64 bytes, so the error
    // code of to_chars is not looked at.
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

// Writes the four bytes lowest first by shifting, so the file is the same whatever the machine's
// own byte order: 258 becomes 02 01 00 00, and -1 becomes FF FF FF FF.
void PutLittleEndian(std::int32_t AValue, char* AOut)
{
    const auto Value = static_cast<std::uint32_t>(AValue);
    for (int I = 0; I < 4; ++I)
        AOut[I] = static_cast<char>(Value >> (8 * I));
}

// The .npy header of an array of ARows x AColumns numbers of type ADescr ('<i4', '<f8'): magic,
// version 1.0, the header's length in two bytes, then the header padded with spaces and ended by
// a newline so that the data begins on a multiple of 64 bytes, as numpy aligns it.
void WriteNpyHeader(const char* ADescr, std::int64_t ARows, TBlockWriter& AWriter, int AColumns = 3)
{
    std::string Header = std::string("{'descr': '") + ADescr + "', 'fortran_order': False, 'shape': ("
        + std::to_string(ARows) + ", " + std::to_string(AColumns) + "), }";
    // The magic, two bytes of version and two bytes of length come before the dictionary: 10
    // bytes.
    const std::size_t Before = NpyMagicSize + 2 + 2;
    // The 1 is the closing newline. For 1000 rows of three '<i4' the dictionary has 62 characters:
    // (10 + 62 + 1) % 64 = 9, so 55 spaces follow, the header is 118 long and the data begins at
    // 128. Where the remainder is 0, a full 64 spaces are added, which keeps the alignment too.
    Header.append(NpyAlignment - (Before + Header.size() + 1) % NpyAlignment, ' ');
    Header += '\n';
    const char Version[2] = {1, 0};
    // Low byte first, and taken only after the padding and the newline are in, since the length
    // counts both. The dictionary is far shorter than the 65535 that two bytes can tell.
    const char Length[2] = {static_cast<char>(Header.size() & 0xFF), static_cast<char>(Header.size() >> 8)};
    AWriter.Add(NpyMagic, NpyMagicSize);
    AWriter.Add(Version, 2);
    AWriter.Add(Length, 2);
    AWriter.Add(Header.data(), Header.size());
}

void WriteNpy(const TArrivals& AArrivals, TBlockWriter& AWriter)
{
    WriteNpyHeader("<i4", AArrivals.Count(), AWriter);
    char Row[12];
    for (std::int64_t I = 0; I < AArrivals.Count(); ++I) {
        const TPoint P = AArrivals.At(I);
        // The index is narrowed to 32 bits here; WriteParticleLog has already turned away logs
        // whose last index would not fit.
        PutLittleEndian(static_cast<std::int32_t>(I), Row);
        PutLittleEndian(P.X, Row + 4);
        PutLittleEndian(P.Y, Row + 8);
        AWriter.Add(Row, sizeof Row);
    }
}

// Ends every refusal of a file's contents with one form of message. Being noreturn, it lets
// callers go on as if the check had passed, and lets a function that returns a value end in it.
[[noreturn]] void NotALog(const std::string& AFileName, const std::string& AWhy)
{
    throw Exception(AFileName + ": not a particle log (" + AWhy + ")");
}

// The whole field AText as a number; false for anything else (a finite number, for doubles).
template <class T>
bool ReadNumber(std::string_view AText, T& AValue)
{
    // from_chars skips no blanks and takes no plus sign, and it stops at the first character that
    // does not belong. Stop must therefore be the field's end: "12" is read, while "12x" and " 12"
    // are refused.
    const auto [Stop, Error] = std::from_chars(AText.data(), AText.data() + AText.size(), AValue);
    // from_chars reads "inf" and "nan" as doubles without an error, so they have to be refused by
    // value.
    if constexpr (std::is_floating_point_v<T>)
        if (!std::isfinite(AValue))
            return false;
    return !AText.empty() && Error == std::errc() && Stop == AText.data() + AText.size();
}

// The rows of a .csv log below its header AHeader, each cut at its commas into AColumns fields.
// ARow(Line, Index, Fields) reads one row, whose index field must be its number from 0, and
// returns false for a row it cannot read: the file is no log then, a row of ARowForm.
template <int AColumns, class TRow>
void ReadCsvRows(
    const std::string& AText, const std::string& AFileName, const char* AHeader, const char* ARowForm, TRow ARow)
{
    std::size_t At = 0;
    std::int64_t Line = 0;
    std::int64_t Rows = 0;
    while (At < AText.size()) {
        std::size_t End = AText.find('\n', At);
        // A last line without a newline still counts: it runs to the end of the text, and At then
        // passes the size and ends the loop.
        if (End == std::string::npos)
            End = AText.size();
        std::string_view Row(AText.data() + At, End - At);
        // Lines may end in CR LF; without this the header would not match and the last field would
        // not be a number.
        if (!Row.empty() && Row.back() == '\r')
            Row.remove_suffix(1);
        At = End + 1;
        if (++Line == 1) {
            if (Row != AHeader)
                NotALog(AFileName, std::string("its first line is not ") + AHeader);
            continue;
        }
        // Blank lines hold no particle but were counted in Line, so messages still name the line
        // as an editor shows it.
        if (Row.empty())
            continue;
        std::array<std::string_view, AColumns> Fields;
        std::size_t Field = 0;
        for (int I = 0; I < AColumns; ++I) {
            // The last field takes the rest of the row, further commas included. With three
            // columns "0,1,2,3" gives "2,3" as its last field, which ReadNumber then refuses, so
            // rows with too many fields fail as those with too few do.
            const std::size_t Comma = I + 1 < AColumns ? Row.find(',', Field) : Row.size();
            if (Comma == std::string_view::npos)
                NotALog(AFileName, "line " + std::to_string(Line) + " is not " + ARowForm);
            Fields[static_cast<std::size_t>(I)] = Row.substr(Field, Comma - Field);
            Field = Comma + 1;
        }
        std::int64_t Index = -1;
        // ARow gets the line's number and all the fields; the index is read and checked here. ARow
        // may have stored its particle before the index is compared below, which does no harm
        // because a wrong index throws and the list is dropped with it.
        if (!ReadNumber(Fields[0], Index) || !ARow(Line, Fields))
            NotALog(AFileName, "line " + std::to_string(Line) + " is not " + ARowForm);
        // Indices must run without a gap, a repeat or a change of order, since callers take a
        // particle's place in the list for its index.
        if (Index != Rows)
            NotALog(AFileName,
                "its indices do not count 0, 1, 2, ... (line " + std::to_string(Line) + " holds "
                    + std::to_string(Index) + ")");
        ++Rows;
    }
    if (Line == 0)
        NotALog(AFileName, "it is empty");
    if (Rows == 0)
        NotALog(AFileName, "it holds no particle");
}

std::vector<TPoint> ParseCsv(const std::string& AText, const std::string& AFileName)
{
    std::vector<TPoint> Points;
    ReadCsvRows<3>(AText, AFileName, CsvHeader, "three whole numbers index,x,y",
        [&](std::int64_t ALine, const std::array<std::string_view, 3>& AFields) {
            // Read in 64 bits so that a whole number too large for a coordinate, such as
            // 3000000000, gets the message about the grid below and not the one about the row's
            // form.
            std::int64_t X = 0;
            std::int64_t Y = 0;
            if (!ReadNumber(AFields[1], X) || !ReadNumber(AFields[2], Y))
                return false;
            if (X < INT32_MIN || X > INT32_MAX || Y < INT32_MIN || Y > INT32_MAX)
                NotALog(AFileName, "line " + std::to_string(ALine) + " lies beyond any grid");
            Points.push_back({static_cast<std::int32_t>(X), static_cast<std::int32_t>(Y)});
            return true;
        });
    return Points;
}

// The value of AKey in a numpy header dictionary, up to the next comma outside brackets.
std::string NpyField(const std::string& AHeader, const std::string& AKey)
{
    const std::size_t Key = AHeader.find("'" + AKey + "':");
    if (Key == std::string::npos)
        return {};
    // The 3 skips the two quotes and the colon around the key. The value keeps its own quotes, so
    // descr gives '<i4' with them, and the types compared with it carry them as well.
    std::size_t At = AHeader.find_first_not_of(' ', Key + AKey.size() + 3);
    std::size_t End = At;
    // Commas within brackets belong to the value: a shape comes back whole as (5, 3), and the
    // comma after it ends it. If nothing but spaces follows the key, At and End are npos, the loop
    // does not run and the result is empty.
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

// Puts ABytes bytes together from the highest down, so 02 01 gives 258. The caller must know that
// they lie within AData. The cast to unsigned char keeps a byte of 0x80 or more from spreading its
// sign over the bits above.
std::uint64_t LittleEndian(const std::string& AData, std::size_t AAt, int ABytes)
{
    std::uint64_t Value = 0;
    for (int I = ABytes - 1; I >= 0; --I)
        Value = Value << 8 | static_cast<unsigned char>(AData[AAt + static_cast<std::size_t>(I)]);
    return Value;
}

std::int64_t SignedLittleEndian(const std::string& AData, std::size_t AAt, int ABytes)
{
    std::uint64_t Value = LittleEndian(AData, AAt, ABytes);
    // Copies the sign bit into the bytes above a shorter number: FE FF FF FF reads as 0xFFFFFFFE,
    // has bit 31 set and becomes -2. Eight bytes have nothing above them, and shifting by 64 would
    // be undefined, hence the test on ABytes.
    if (ABytes < 8 && (Value >> (8 * ABytes - 1)) != 0)
        Value |= ~std::uint64_t{0} << (8 * ABytes);
    return static_cast<std::int64_t>(Value);
}

// An array of N x columns numbers in a .npy file: the type numpy named, its rows, where they begin.
struct TNpyArray {
    // As it stands in the header, with its quotes.
    std::string Type;
    std::size_t Rows = 0;
    // Counted in bytes from the start of the file.
    std::size_t DataAt = 0;
};

// Reads the header of a .npy log whose numbers are of a type AAccepts takes (AExpected names them
// in the message otherwise); its data must hold the rows exactly.
template <class TAccepts>
TNpyArray ReadNpyHeader(
    const std::string& AData, const std::string& AFileName, TAccepts AAccepts, const char* AExpected, int AColumns = 3)
{
    const std::string Columns = ", " + std::to_string(AColumns) + ")";
    // Ten bytes cover the magic, the version and a two-byte length, so the version can be read
    // next without a further check.
    if (AData.size() < NpyMagicSize + 4 || AData.compare(0, NpyMagicSize, NpyMagic) != 0)
        NotALog(AFileName, "no .npy signature");
    const int Major = static_cast<unsigned char>(AData[NpyMagicSize]);
    // Version 1 tells the header's length in two bytes, versions 2 and 3 in four; the longer
    // length needs the second check of the size.
    const int LengthBytes = Major == 1 ? 2 : 4;
    const std::size_t LengthAt = NpyMagicSize + 2;
    if (Major < 1 || Major > 3 || AData.size() < LengthAt + static_cast<std::size_t>(LengthBytes))
        NotALog(AFileName, "its .npy header is cut short");
    const auto HeaderSize = static_cast<std::size_t>(LittleEndian(AData, LengthAt, LengthBytes));
    TNpyArray Array;
    Array.DataAt = LengthAt + static_cast<std::size_t>(LengthBytes) + HeaderSize;
    // The length comes from the file, so it is held against the file's size before the header is
    // cut out.
    if (AData.size() < Array.DataAt)
        NotALog(AFileName, "its .npy header is cut short");
    const std::string Header = AData.substr(LengthAt + static_cast<std::size_t>(LengthBytes), HeaderSize);
    Array.Type = NpyField(Header, "descr");
    // AAccepts returns the bytes of one number, or 0 for a type it does not take. Past this check
    // Bytes is positive, which the divisions by RowBytes below rely on.
    const int Bytes = AAccepts(Array.Type);
    if (Bytes == 0)
        NotALog(AFileName, std::string("its numbers are not ") + AExpected);
    if (NpyField(Header, "fortran_order") != "False")
        NotALog(AFileName, "its array is stored by columns");
    const std::string Shape = NpyField(Header, "shape");
    std::int64_t Rows = -1;
    // Reading starts after the opening bracket; the min keeps the start within an empty shape.
    // What follows the row count must be exactly the columns' text, so for three columns (5, 3)
    // passes, while (5,) and (5, 3, 1) do not.
    const auto [Stop, Error] = std::from_chars(
        Shape.data() + std::min<std::size_t>(1, Shape.size()), Shape.data() + Shape.size(), Rows);
    if (Shape.empty() || Shape[0] != '(' || Error != std::errc() || Rows < 0
        || std::string_view(Stop, static_cast<std::size_t>(Shape.data() + Shape.size() - Stop)) != Columns)
        NotALog(AFileName, "its array is not of shape (N" + Columns);
    const std::size_t RowBytes = static_cast<std::size_t>(AColumns) * static_cast<std::size_t>(Bytes);
    // The file's bytes are divided into rows instead of the rows being multiplied into bytes, so a
    // huge row count in the header cannot overflow. With rows of 12 bytes, 30 bytes of data hold 2
    // rows and spare 6. As the count must match, what the parsers then allocate is bounded by the
    // file's size.
    const std::size_t Held = (AData.size() - Array.DataAt) / RowBytes;
    const std::size_t Spare = (AData.size() - Array.DataAt) % RowBytes;
    if (static_cast<std::uint64_t>(Rows) > Held)
        NotALog(
            AFileName, "it ends within its " + std::to_string(Rows) + " rows (it holds " + std::to_string(Held) + ")");
    if (static_cast<std::uint64_t>(Rows) < Held || Spare != 0)
        NotALog(AFileName, "it holds more bytes than its " + std::to_string(Rows) + " rows");
    if (Rows == 0)
        NotALog(AFileName, "it holds no particle");
    Array.Rows = static_cast<std::size_t>(Rows);
    return Array;
}

std::vector<TPoint> ParseNpy(const std::string& AData, const std::string& AFileName)
{
    int Bytes = 0;
    // The callable also stores the width it accepts in Bytes. ReadNpyHeader returns only for an
    // accepted type, so Bytes is 4 or 8 from here on.
    const TNpyArray Array = ReadNpyHeader(
        AData, AFileName,
        [&](const std::string& AType) { return Bytes = AType == "'<i4'" ? 4
                                            : AType == "'<i8'"          ? 8
                                                                        : 0; },
        "little-endian int32 or int64");
    const std::size_t RowBytes = 3 * static_cast<std::size_t>(Bytes);
    std::vector<TPoint> Points(Array.Rows);
    for (std::size_t I = 0; I < Points.size(); ++I) {
        // The header check has shown that the data holds exactly Rows rows, so no read below needs
        // a check of its own.
        const std::size_t At = Array.DataAt + I * RowBytes;
        const std::int64_t Index = SignedLittleEndian(AData, At, Bytes);
        const std::int64_t X = SignedLittleEndian(AData, At + static_cast<std::size_t>(Bytes), Bytes);
        const std::int64_t Y = SignedLittleEndian(AData, At + 2 * static_cast<std::size_t>(Bytes), Bytes);
        if (Index != static_cast<std::int64_t>(I))
            NotALog(AFileName,
                "its indices do not count 0, 1, 2, ... (row " + std::to_string(I) + " holds " + std::to_string(Index)
                    + ")");
        // Only 8-byte numbers can fail this, as 4-byte ones fit by their width.
        if (X < INT32_MIN || X > INT32_MAX || Y < INT32_MIN || Y > INT32_MAX)
            NotALog(AFileName, "row " + std::to_string(I) + " lies beyond any grid");
        Points[I] = {static_cast<std::int32_t>(X), static_cast<std::int32_t>(Y)};
    }
    return Points;
}

// Off the lattice: every parent an earlier particle, the seed's -1; ALine names the row.
void CheckParent(std::int64_t AParent, std::int64_t AIndex, const std::string& AFileName, const std::string& ARow)
{
    // Particle 3 may have parent 0, 1 or 2. Following parents thus lowers the index at each step
    // and ends at the seed, so no chain can run in a circle.
    if (AIndex == 0 ? AParent != -1 : AParent < 0 || AParent >= AIndex)
        NotALog(AFileName,
            ARow + " has parent " + std::to_string(AParent) + ", not "
                + (AIndex == 0 ? std::string("-1 for the seed") : "an earlier particle"));
}

// What a log of discs and a log of spheres differ by: the coordinates of a particle, the header
// and the words that describe a row.
template <class TParticle>
struct TLogOf;

// Coordinates gives pointers in the order of the columns, through which the parsers store and the
// writers read. Its order must agree with Header and NpyRow, and its length with Dimensions.
template <>
struct TLogOf<TOffLatticeParticle> {
    static constexpr int Dimensions = 2;
    static constexpr const char* Header = DiscCsvHeader;
    static constexpr const char* CsvRow = "index,x,y,parent: a whole number, two numbers and a whole number";
    static constexpr const char* NpyRow = "x, y and a whole parent index";
    static std::array<double*, 2> Coordinates(TOffLatticeParticle& AParticle) { return {&AParticle.X, &AParticle.Y}; }
};

template <>
struct TLogOf<TSphereParticle> {
    static constexpr int Dimensions = 3;
    static constexpr const char* Header = SphereCsvHeader;
    static constexpr const char* CsvRow = "index,x,y,z,parent: a whole number, three numbers and a whole number";
    static constexpr const char* NpyRow = "x, y, z and a whole parent index";
    static std::array<double*, 3> Coordinates(TSphereParticle& AParticle)
    {
        return {&AParticle.X, &AParticle.Y, &AParticle.Z};
    }
};

// Takes the particle by value because Coordinates needs one that is not const; the pointers lead
// into this copy and are followed before it goes.
template <class TParticle>
std::array<double, TLogOf<TParticle>::Dimensions> CoordinatesOf(TParticle AParticle)
{
    std::array<double, TLogOf<TParticle>::Dimensions> Values;
    std::ranges::transform(TLogOf<TParticle>::Coordinates(AParticle), Values.begin(), [](double* A) { return *A; });
    return Values;
}

template <class TParticle>
std::vector<TParticle> ParseClusterCsv(const std::string& AText, const std::string& AFileName)
{
    using TLog = TLogOf<TParticle>;
    // The index comes before the coordinates and the parent after them: 4 columns for discs, 5 for
    // spheres.
    constexpr int Columns = TLog::Dimensions + 2;
    std::vector<TParticle> Particles;
    ReadCsvRows<Columns>(AText, AFileName, TLog::Header, TLog::CsvRow,
        [&](std::int64_t ALine, const std::array<std::string_view, Columns>& AFields) {
            TParticle Particle;
            const auto Coordinates = TLog::Coordinates(Particle);
            for (int Axis = 0; Axis < TLog::Dimensions; ++Axis)
                if (!ReadNumber(AFields[Axis + 1], *Coordinates[Axis]))
                    return false;
            if (!ReadNumber(AFields[Columns - 1], Particle.Parent))
                return false;
            // The particles stored so far number the same as the rows read, so the list's size is
            // this row's index. The check has to come before push_back.
            CheckParent(Particle.Parent, static_cast<std::int64_t>(Particles.size()), AFileName,
                "line " + std::to_string(ALine));
            Particles.push_back(Particle);
            return true;
        });
    return Particles;
}

double LittleEndianDouble(const std::string& AData, std::size_t AAt)
{
    return std::bit_cast<double>(LittleEndian(AData, AAt, 8));
}

template <class TParticle>
std::vector<TParticle> ParseClusterNpy(const std::string& AData, const std::string& AFileName)
{
    using TLog = TLogOf<TParticle>;
    // The array has no index column, unlike the CSV; the row's place is the index. Discs have 3
    // columns and spheres 4.
    constexpr int Columns = TLog::Dimensions + 1;
    const TNpyArray Array = ReadNpyHeader(
        AData, AFileName, [](const std::string& AType) { return AType == "'<f8'" ? 8 : 0; }, "little-endian float64",
        Columns);
    std::vector<TParticle> Particles(Array.Rows);
    for (std::size_t I = 0; I < Particles.size(); ++I) {
        const std::size_t At = Array.DataAt + I * 8 * Columns;
        TParticle& Particle = Particles[I];
        bool Finite = true;
        const auto Coordinates = TLog::Coordinates(Particle);
        for (int Axis = 0; Axis < TLog::Dimensions; ++Axis) {
            *Coordinates[Axis] = LittleEndianDouble(AData, At + 8 * Axis);
            Finite = Finite && std::isfinite(*Coordinates[Axis]);
        }
        const double Parent = LittleEndianDouble(AData, At + 8 * TLog::Dimensions);
        // The parent is stored as a double like the rest of the row. Below 2^53 a double holds
        // every whole number exactly, and the cast that follows is defined; 2.5 differs from its
        // trunc and is refused. The comparison is negated so that NaN, for which it is false, is
        // refused too.
        if (!Finite || !(std::abs(Parent) < 0x1p53) || Parent != std::trunc(Parent))
            NotALog(AFileName, "row " + std::to_string(I) + " is not " + TLog::NpyRow);
        Particle.Parent = static_cast<std::int64_t>(Parent);
        CheckParent(Particle.Parent, static_cast<std::int64_t>(I), AFileName, "row " + std::to_string(I));
    }
    return Particles;
}

// The particles of a cluster, read one at a time where a log is written straight from it: it
// then needs no copy of them.
template <class TCluster>
class TClusterParticles {
public:
    explicit TClusterParticles(const TCluster& ACluster) : FCluster(ACluster) {}
    // Named as in std::vector, so that the writers below take either a list or a cluster.
    std::size_t size() const { return static_cast<std::size_t>(FCluster.Count()); }
    auto operator[](std::size_t AIndex) const { return FCluster.Particle(static_cast<std::int64_t>(AIndex)); }

private:
    // Not a copy: the cluster must outlive this object, which the log writers make for the length
    // of one call.
    const TCluster& FCluster;
};

// AParticles: a list with size() and [] of TParticle.
template <class TParticle, class TParticles>
void WriteClusterCsv(const TParticles& AParticles, TBlockWriter& AWriter)
{
    AWriter.Add(TLogOf<TParticle>::Header, std::strlen(TLogOf<TParticle>::Header));
    AWriter.Add("\n", 1);
    // Two whole numbers of at most 20 characters, up to three doubles of at most 24, and separators.
    char Line[160];
    char* const Last = Line + sizeof Line - 1;
    for (std::size_t I = 0; I < AParticles.size(); ++I) {
        const TParticle P = AParticles[I];
        char* End = std::to_chars(Line, Last, I).ptr;
        for (const double Coordinate : CoordinatesOf(P)) {
            *End++ = ',';
            // Without a precision to_chars gives the shortest text that reads back as the same
            // double, so a CSV log loses nothing of a coordinate.
            End = std::to_chars(End, Last, Coordinate).ptr;
        }
        *End++ = ',';
        End = std::to_chars(End, Last, P.Parent).ptr;
        *End++ = '\n';
        AWriter.Add(Line, static_cast<std::size_t>(End - Line));
    }
}

void PutLittleEndianDouble(double AValue, char* AOut)
{
    // The double's bits are taken as a whole number and written lowest byte first, the reverse of
    // LittleEndianDouble.
    const auto Bits = std::bit_cast<std::uint64_t>(AValue);
    for (int I = 0; I < 8; ++I)
        AOut[I] = static_cast<char>(Bits >> (8 * I));
}

template <class TParticle, class TParticles>
void WriteClusterNpy(const TParticles& AParticles, TBlockWriter& AWriter)
{
    constexpr int Columns = TLogOf<TParticle>::Dimensions + 1;
    WriteNpyHeader("<f8", static_cast<std::int64_t>(AParticles.size()), AWriter, Columns);
    // 24 bytes a row for discs, 32 for spheres.
    char Row[8 * Columns];
    for (std::size_t I = 0; I < AParticles.size(); ++I) {
        const TParticle P = AParticles[I];
        char* Out = Row;
        for (const double Coordinate : CoordinatesOf(P)) {
            PutLittleEndianDouble(Coordinate, Out);
            Out += 8;
        }
        PutLittleEndianDouble(static_cast<double>(P.Parent), Out);
        AWriter.Add(Row, sizeof Row);
    }
}

// The whole file, or EFOpenError and EReadError.
std::string ReadWhole(const std::string& AFileName)
{
    // Binary, since translated line ends would damage a .npy file; the CSV reader drops a CR by
    // itself.
    std::ifstream File(AFileName, std::ios::binary);
    if (!File)
        throw EFOpenError(AFileName, std::strerror(errno));
    std::string Data{std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>()};
    if (File.bad())
        throw EReadError();
    return Data;
}

// Writes a log through the safe file writer: the writing callable fills the blocks, and the file
// takes the place of any old one only once every block is written.
template <class TWrite>
void WriteLogFile(const std::string& AFileName, TWrite AWrite)
{
    TSafeFile File(AFileName);
    TBlockWriter Writer(File);
    AWrite(Writer);
    // The blocks must be finished before the commit, or the file could take its place without its
    // last rows. If AWrite or Finish throws, Commit is not reached.
    Writer.Finish();
    File.Commit();
}

} // namespace

void WriteParticleLog(const TArrivals& AArrivals, const std::string& AFileName)
{
    // A name that tells no format is written as CSV, and the readers take such a name for CSV as
    // well.
    const TLogFormat Format = LogFormatOf(AFileName).value_or(TLogFormat::Csv);
    // The last index is Count() - 1, so 2147483648 particles still fit and one more does not. The
    // test comes before WriteLogFile, so a refused log touches no file.
    if (Format == TLogFormat::Npy && AArrivals.Count() - 1 > std::numeric_limits<std::int32_t>::max())
        throw Exception(AFileName + ": more particles than int32 can number; write a .csv log instead");
    WriteLogFile(AFileName, [&](TBlockWriter& AWriter) {
        if (Format == TLogFormat::Npy)
            WriteNpy(AArrivals, AWriter);
        else
            WriteCsv(AArrivals, AWriter);
    });
}

std::vector<TPoint> ReadParticleLog(const std::string& AFileName)
{
    const std::string Data = ReadWhole(AFileName);
    // An empty result of LogFormatOf equals no format, so it falls through to CSV.
    if (LogFormatOf(AFileName) == TLogFormat::Npy)
        return ParseNpy(Data, AFileName);
    return ParseCsv(Data, AFileName);
}

namespace {

// A log of discs or spheres from a list with size() and [] of TParticle.
template <class TParticle, class TParticles>
void WriteClusterLog(const TParticles& AParticles, const std::string& AFileName)
{
    WriteLogFile(AFileName, [&](TBlockWriter& AWriter) {
        if (LogFormatOf(AFileName) == TLogFormat::Npy)
            WriteClusterNpy<TParticle>(AParticles, AWriter);
        else
            WriteClusterCsv<TParticle>(AParticles, AWriter);
    });
}

template <class TParticle>
std::vector<TParticle> ReadClusterLog(const std::string& AFileName)
{
    const std::string Data = ReadWhole(AFileName);
    if (LogFormatOf(AFileName) == TLogFormat::Npy)
        return ParseClusterNpy<TParticle>(Data, AFileName);
    return ParseClusterCsv<TParticle>(Data, AFileName);
}

} // namespace

void WriteDiscLog(const std::vector<TOffLatticeParticle>& AParticles, const std::string& AFileName)
{
    WriteClusterLog<TOffLatticeParticle>(AParticles, AFileName);
}

void WriteDiscLog(const TOffLatticeCluster& ACluster, const std::string& AFileName)
{
    WriteClusterLog<TOffLatticeParticle>(TClusterParticles(ACluster), AFileName);
}

std::vector<TOffLatticeParticle> ReadDiscLog(const std::string& AFileName)
{
    return ReadClusterLog<TOffLatticeParticle>(AFileName);
}

std::unique_ptr<TOffLatticeCluster> ReadDiscCluster(const std::string& AFileName)
{
    const std::vector<TOffLatticeParticle> Particles = ReadDiscLog(AFileName);
    // The reader has checked the rows and the parents' order, but not the geometry; that is left
    // to the cluster's constructor. Its ERangeError is turned into a message that names the file,
    // and other exceptions pass through.
    try {
        return std::make_unique<TOffLatticeCluster>(Particles);
    } catch (const ERangeError&) {
        NotALog(AFileName,
            "its discs make no cluster: the seed lies at the origin, and every other disc touches its "
            "parent and overlaps none");
    }
}

void WriteSphereLog(const std::vector<TSphereParticle>& AParticles, const std::string& AFileName)
{
    WriteClusterLog<TSphereParticle>(AParticles, AFileName);
}

void WriteSphereLog(const TSphereCluster& ACluster, const std::string& AFileName)
{
    WriteClusterLog<TSphereParticle>(TClusterParticles(ACluster), AFileName);
}

std::vector<TSphereParticle> ReadSphereLog(const std::string& AFileName)
{
    return ReadClusterLog<TSphereParticle>(AFileName);
}

// Tells 2 for a log of discs, 3 for one of spheres and 0 for anything else, from the first bytes
// alone and without checking any row. A lattice log in CSV gives 0, as its header is neither of
// the two.
int LogDimensions(const std::string& AFileName)
{
    std::ifstream File(AFileName, std::ios::binary);
    if (!File)
        throw EFOpenError(AFileName, std::strerror(errno));
    // A log's header line, or a .npy's signature and header dictionary, fits in the first bytes.
    std::string Data(4096, '\0');
    File.read(Data.data(), static_cast<std::streamsize>(Data.size()));
    if (File.bad())
        throw EReadError();
    // A file shorter than the buffer sets eof and fail but not bad, so it is no error; the rest of
    // the buffer is cut off.
    Data.resize(static_cast<std::size_t>(File.gcount()));
    if (LogFormatOf(AFileName) == TLogFormat::Npy) {
        const std::string Shape = NpyField(Data, "shape");
        // The columns include the parent, so 3 mean two dimensions and 4 mean three. Only the
        // shape is looked at, not the type of the numbers.
        return Shape.ends_with(", 3)") ? 2 : Shape.ends_with(", 4)") ? 3 : 0;
    }
    // Without a newline find gives npos, and min then takes all that was read.
    std::string_view Header(Data.data(), std::min(Data.find('\n'), Data.size()));
    if (!Header.empty() && Header.back() == '\r')
        Header.remove_suffix(1);
    return Header == DiscCsvHeader ? 2 : Header == SphereCsvHeader ? 3 : 0;
}

void RequireLogDimensions(const std::string& AFileName, int ADimensions)
{
    // A result of 0 passes here, so that the reader itself can refuse the file and say what is
    // wrong with it.
    const int Held = LogDimensions(AFileName);
    if (Held == 2 && ADimensions == 3)
        throw Exception(AFileName + ": a log of discs in the plane, not of spheres (open it without --dimensions 3)");
    if (Held == 3 && ADimensions == 2)
        throw Exception(AFileName + ": a log of spheres in space, not of discs (open it with --dimensions 3)");
}

std::unique_ptr<TSphereCluster> ReadSphereCluster(const std::string& AFileName)
{
    const std::vector<TSphereParticle> Particles = ReadSphereLog(AFileName);
    // As for discs, only the constructor checks that the spheres touch their parents and do not
    // overlap.
    try {
        return std::make_unique<TSphereCluster>(Particles);
    } catch (const ERangeError&) {
        NotALog(AFileName,
            "its spheres make no cluster: the seed lies at the origin, and every other sphere touches "
            "its parent and overlaps none");
    }
}
