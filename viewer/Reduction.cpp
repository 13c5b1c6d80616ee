#include "Reduction.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr quint32 WhiteColour = 0xFFFFFF;

// How dark a block is, channel by channel (255 minus the channel): the largest darkness met
// under rdDarkest, the sum of them under rdShare. White adds nothing under either rule, so it
// is passed over, and a block that met only white is all 0.
struct TDarkness {
    std::uint64_t Blue = 0, Green = 0, Red = 0;
    bool None() const { return (Blue | Green | Red) == 0; }
};

// The blocks of one row of reduced pixels, and which of them met anything but white: only those
// need finishing and clearing, so a row of mostly white blocks costs little beyond its reading.
struct TBlockRow {
    std::vector<TDarkness> Blocks;
    std::vector<int> Met;
};

template <TReduction ARule>
void Add(TDarkness& ADark, quint32 APixel)
{
    const std::uint64_t Blue = 255 - (APixel & 0xFF);
    const std::uint64_t Green = 255 - ((APixel >> 8) & 0xFF);
    const std::uint64_t Red = 255 - ((APixel >> 16) & 0xFF);
    if constexpr (ARule == TReduction::rdDarkest) {
        ADark.Blue = std::max(ADark.Blue, Blue);
        ADark.Green = std::max(ADark.Green, Green);
        ADark.Red = std::max(ADark.Red, Red);
    } else {
        ADark.Blue += Blue;
        ADark.Green += Green;
        ADark.Red += Red;
    }
}

// Under rdShare, a block with any dark in it is at least this dark, and the share adds the rest
// by its square root: a plain mean leaves a branch one pixel thin at 1/2^shift of black, grey
// 250 at 1:64 and white further out, where it would vanish. So a thin branch stays a mid grey
// at every zoom, a full block is black, and more black under a screen pixel still shows darker.
constexpr double ShareFloor = 96;

// The opaque reduced pixel of a block of APixels pixels.
QRgb Finish(const TDarkness& ADark, TReduction ARule, std::uint64_t APixels)
{
    const auto Channel = [&](std::uint64_t ADarkness) {
        if (ARule == TReduction::rdDarkest || ADarkness == 0)
            return static_cast<int>(255 - ADarkness);
        const double Share = static_cast<double>(ADarkness) / (255.0 * static_cast<double>(APixels));
        return 255 - static_cast<int>(std::lround(ShareFloor + (255 - ShareFloor) * std::sqrt(Share)));
    };
    return qRgb(Channel(ADark.Red), Channel(ADark.Green), Channel(ADark.Blue));
}

// The 32-bit formats share one byte layout, whose fourth byte the reduction never reads.
bool Is32Bit(const QImage& APicture)
{
    switch (APicture.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied: return true;
    default: return false;
    }
}

// Adds the columns AFrom to ATo - 1 of row AY, each to the block of its column. Runs of white
// are passed eight pixels at a time.
template <TReduction ARule>
void AddRow(const QImage& APicture, int AY, int AFrom, int ATo, int AShift, TBlockRow& ARow)
{
    constexpr int Run = 8;
    const auto* Pixels = reinterpret_cast<const quint32*>(APicture.constScanLine(AY));
    int X = AFrom;
    while (X < ATo) {
        if (X + Run <= ATo) {
            quint32 All = WhiteColour;
            for (int I = 0; I < Run; ++I)
                All &= Pixels[X + I];
            if ((All & WhiteColour) == WhiteColour) {
                X += Run;
                continue;
            }
        }
        for (const int End = std::min(ATo, X + Run); X < End; ++X) {
            if ((Pixels[X] & WhiteColour) == WhiteColour)
                continue;
            const int Block = (X - AFrom) >> AShift;
            TDarkness& Dark = ARow.Blocks[static_cast<std::size_t>(Block)];
            if (Dark.None())
                ARow.Met.push_back(Block);
            Add<ARule>(Dark, Pixels[X]);
        }
    }
}

template <TReduction ARule>
QImage ReduceAll(const QImage& APicture, int AShift)
{
    const QSize Size = ReducedSize(APicture.size(), AShift);
    const int Side = 1 << AShift;
    QImage Result(Size, QImage::Format_RGB32);
    TBlockRow Row{std::vector<TDarkness>(static_cast<std::size_t>(Size.width())), {}};
    for (int RY = 0; RY < Size.height(); ++RY) {
        const int Top = RY << AShift;
        const int Bottom = std::min(APicture.height(), Top + Side);
        for (int Y = Top; Y < Bottom; ++Y)
            AddRow<ARule>(APicture, Y, 0, APicture.width(), AShift, Row);
        auto* Target = reinterpret_cast<QRgb*>(Result.scanLine(RY));
        std::fill_n(Target, Size.width(), qRgb(255, 255, 255));
        for (const int RX : Row.Met) {
            // Blocks are cut short only at the right and bottom edges.
            const int Columns = std::min(Side, APicture.width() - (RX << AShift));
            TDarkness& Dark = Row.Blocks[static_cast<std::size_t>(RX)];
            Target[RX] = Finish(
                Dark, ARule, static_cast<std::uint64_t>(Columns) * static_cast<std::uint64_t>(Bottom - Top));
            Dark = TDarkness{};
        }
        Row.Met.clear();
    }
    return Result;
}

// Whether nothing further can make the block darker.
template <TReduction ARule>
bool Settled(const TDarkness& ADark)
{
    return ARule == TReduction::rdDarkest && ADark.Blue == 255 && ADark.Green == 255 && ADark.Red == 255;
}

// Adds the block's stretch of row AY to it.
template <TReduction ARule>
void AddStretch(const QImage& APicture, int AY, const QRect& ABlock, TDarkness& ADark)
{
    const auto* Pixels = reinterpret_cast<const quint32*>(APicture.constScanLine(AY));
    for (int X = ABlock.left(); X <= ABlock.right(); ++X)
        if ((Pixels[X] & WhiteColour) != WhiteColour)
            Add<ARule>(ADark, Pixels[X]);
}

template <TReduction ARule>
QRgb ReduceOne(const QImage& APicture, const QRect& ABlock, int AFirstRow)
{
    TDarkness Dark;
    const bool First = AFirstRow >= ABlock.top() && AFirstRow <= ABlock.bottom();
    if (First)
        AddStretch<ARule>(APicture, AFirstRow, ABlock, Dark);
    for (int Y = ABlock.top(); Y <= ABlock.bottom() && !Settled<ARule>(Dark); ++Y)
        if (!First || Y != AFirstRow)
            AddStretch<ARule>(APicture, Y, ABlock, Dark);
    return Finish(
        Dark, ARule, static_cast<std::uint64_t>(ABlock.width()) * static_cast<std::uint64_t>(ABlock.height()));
}

// The block's pixel of the highest rank, opaque; white for a block of white alone.
QRgb ReduceYoungest(const QImage& APicture, const QRect& ABlock)
{
    constexpr int Highest = 255;
    QRgb Best = qRgb(255, 255, 255);
    int BestRank = 0;
    for (int Y = ABlock.top(); Y <= ABlock.bottom() && BestRank < Highest; ++Y) {
        const auto* Pixels = reinterpret_cast<const quint32*>(APicture.constScanLine(Y));
        for (int X = ABlock.left(); X <= ABlock.right(); ++X)
            if (const int Rank = YoungestRank(Pixels[X]); Rank > BestRank) {
                BestRank = Rank;
                Best = Pixels[X] | 0xFF000000u;
            }
    }
    return Best;
}

QImage ReduceAllYoungest(const QImage& APicture, int AShift)
{
    QImage Result(ReducedSize(APicture.size(), AShift), QImage::Format_RGB32);
    for (int RY = 0; RY < Result.height(); ++RY) {
        auto* Target = reinterpret_cast<QRgb*>(Result.scanLine(RY));
        for (int RX = 0; RX < Result.width(); ++RX)
            Target[RX] = ReduceYoungest(APicture, BlockOf(QPoint(RX, RY), AShift, APicture.size()));
    }
    return Result;
}

} // namespace

QSize ReducedSize(QSize APicture, int AShift)
{
    const int Side = 1 << AShift;
    return {(APicture.width() + Side - 1) >> AShift, (APicture.height() + Side - 1) >> AShift};
}

QRect BlockOf(QPoint AReduced, int AShift, QSize APicture)
{
    const int Side = 1 << AShift;
    return QRect(AReduced.x() << AShift, AReduced.y() << AShift, Side, Side) & QRect(QPoint(0, 0), APicture);
}

QImage ReducePicture(const QImage& APicture, int AShift, TReduction ARule)
{
    if (!Is32Bit(APicture))
        return ReducePicture(APicture.convertToFormat(QImage::Format_RGB32), AShift, ARule);
    if (ARule == TReduction::rdYoungest)
        return ReduceAllYoungest(APicture, AShift);
    return ARule == TReduction::rdDarkest ? ReduceAll<TReduction::rdDarkest>(APicture, AShift)
                                          : ReduceAll<TReduction::rdShare>(APicture, AShift);
}

QRgb ReduceBlock(const QImage& APicture, int AShift, TReduction ARule, QPoint AReduced, int AFirstRow)
{
    const QRect Block = BlockOf(AReduced, AShift, APicture.size());
    if (!Is32Bit(APicture))
        return ReduceBlock(APicture.copy(Block).convertToFormat(QImage::Format_RGB32), AShift, ARule, QPoint(0, 0));
    if (ARule == TReduction::rdYoungest)
        return ReduceYoungest(APicture, Block);
    return ARule == TReduction::rdDarkest ? ReduceOne<TReduction::rdDarkest>(APicture, Block, AFirstRow)
                                          : ReduceOne<TReduction::rdShare>(APicture, Block, AFirstRow);
}
