#include "lattice/WalkMap.h"

#include "base/IntMath.h"
#include "frostmoss/Arrivals.h"
#include "grid/PixelCopy.h"
#include "laws/ExitTables.h"
#include "laws/LineLaw.h"
#include "Memory.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <numbers>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

// The stop box's fences pair a walker's reading of the box with the Stick marks it has seen. GCC
// warns that ThreadSanitizer cannot follow fences: every access they order is atomic, so it has
// no race to report either way.
#ifdef __SANITIZE_THREAD__
#pragma GCC diagnostic ignored "-Wtsan"
#endif

namespace {

// A square of half-side 2^L is checked against the blocks of level L - CheckFiner (or the lowest):
// 2^(CheckFiner + 1) + 2 blocks across at most.
constexpr int CheckFiner = 2;
constexpr int MaxJumpLevel = ExitTables::MaxLevel;

// The far field of every unbounded walker of the process: its line law is built on first use
// (about 10 ms and 1 MB) and only read after, by any number of workers.
const TFarField& SharedFarField()
{
    static const TLineLaw Law;
    static const TFarField Field(Law);
    return Field;
}

// Moves ASide out to AValue when that lies beyond it, as AFarther tells; other workers may move
// it at the same time.
template <class TFarther>
void WidenTo(std::atomic<std::int64_t>& ASide, std::int64_t AValue, TFarther AFarther)
{
    std::int64_t Old = ASide.load(std::memory_order_relaxed);
    while (AFarther(AValue, Old) && !ASide.compare_exchange_weak(Old, AValue, std::memory_order_relaxed)) {
    }
}

std::uint64_t LoadWord(const std::uint64_t& AWord)
{
    return std::atomic_ref<const std::uint64_t>(AWord).load(std::memory_order_relaxed);
}

// Smallest N >= 0 with N * N >= ABound: the half side of the square that holds every point of
// squared distance below ABound.
std::int64_t HalfSideFor(std::int64_t ABound)
{
    auto N = static_cast<std::int64_t>(std::sqrt(static_cast<double>(ABound)));
    while (N > 0 && (N - 1) * (N - 1) >= ABound)
        --N;
    while (N * N < ABound)
        ++N;
    return N;
}

} // namespace

std::int64_t SquaredBound(double ALimit)
{
    if (!(ALimit > 0.0))
        return 0;
    // Start near ALimit squared, then settle on the exact edge of the double comparison.
    auto S = static_cast<std::int64_t>(ALimit * ALimit);
    while (S > 0 && std::sqrt(static_cast<double>(S - 1)) >= ALimit)
        --S;
    while (std::sqrt(static_cast<double>(S)) < ALimit)
        ++S;
    return S;
}

// ---------------------------------------------------------------------------------------------

TWalkMap::TWalkMap(const TDLAFractal& AFractal, std::int32_t AWorkers)
    : FGridWidth(AFractal.Width()), FGridHeight(AFractal.Height()), FCentreX(AFractal.FCentreX),
      FCentreY(AFractal.FCentreY),
      FStickBound(AFractal.FCircularCompensator ? SquaredBound(AFractal.FInscribedRadius) : NoBound),
      FEdgesOnly(AFractal.FNeighbours == 4)
{
    const TRangeBounds Range = MeasureRange(AFractal, AWorkers);
    Place(AFractal, Range.Drop);
    LayOut(AFractal.FMode == smUnbounded);
    MakeCells(Range.Drop, Range.Rim);
    FRimBound.store(Range.Rim, std::memory_order_relaxed);
    FRangeBound = Range.Drop;
    if (AFractal.FMode == smUnbounded)
        FFarField = &SharedFarField();
    LearnAggregate(AFractal, std::min(Range.Rim, Range.Drop));
    // A banded map and a packed canvas take memory page by page as particles stick near them:
    // a run needs room for about half again what they hold already, as much as one growth of a
    // canvas adds.
    if (FBanded && (ResidentBytes() + AFractal.PackedBytes()) / 2 > AvailableMemoryBytes())
        throw EOutOfMemory();
}

TWalkMap::TRangeBounds TWalkMap::MeasureRange(const TDLAFractal& AFractal, std::int32_t AWorkers)
{
    // The range as one squared distance in the circular modes; the grid itself otherwise.
    TRangeBounds Range;
    switch (AFractal.FMode) {
    case smCircularTrue: Range.Drop = SquaredBound(AFractal.FInscribedRadius + 6); break;
    case smCircularFast: {
        // A walker's r is the aggregate's radius at its launch, and particles only stick on
        // the grid: no r exceeds both the radius now and the distance of the farthest pixel.
        const std::int64_t FarX = std::max<std::int64_t>(FCentreX, FGridWidth - 1 - FCentreX);
        const std::int64_t FarY = std::max<std::int64_t>(FCentreY, FGridHeight - 1 - FCentreY);
        const double Farthest = std::max(AFractal.Radius(), std::sqrt(static_cast<double>(FarX * FarX + FarY * FarY)));
        Range.Drop = SquaredBound(Farthest + 6.0);
        Range.Rim = SquaredBound(AFractal.Radius() + 6.0);
        FLaunchRadii.assign(static_cast<std::size_t>(std::max(AWorkers, 1)), AFractal.Radius());
        break;
    }
    case smUniform:
    case smBoundary:
    case smUnbounded: break;
    }
    return Range;
}

void TWalkMap::Place(const TDLAFractal& AFractal, std::int64_t ADropBound)
{
    if (ADropBound != NoBound) {
        // Every cell on the square's edge lies at or beyond the range, so it is Drop.
        const std::int64_t HalfSide = HalfSideFor(ADropBound);
        FLeft = FCentreX - HalfSide;
        FTop = FCentreY - HalfSide;
        FWidth = FHeight = 2 * HalfSide + 1;
    } else {
        // The grid and a ring around it: one Drop cell wide, or, for unbounded walkers, a ring
        // they walk on whose outer edge hands them over to the walk off the map.
        const std::int64_t Ring = AFractal.FMode == smUnbounded ? UnboundedRing : 1;
        FLeft = FTop = -Ring;
        FWidth = std::int64_t{FGridWidth} + 2 * Ring;
        FHeight = std::int64_t{FGridHeight} + 2 * Ring;
    }
    // Where the squares of jumps must lie when no disc bounds them: the grid, or for unbounded
    // walkers the map within its edge.
    FBoxLeft = FLeft + 1;
    FBoxTop = FTop + 1;
    FBoxRight = FLeft + FWidth - 2;
    FBoxBottom = FTop + FHeight - 2;
}

void TWalkMap::MakeCells(std::int64_t ADropBound, std::int64_t ARimBound)
{
    if (FBanded) {
        FCells = MakeZeroPages(FCellBytes); // free cells with the Far hint
        return;
    }
    if (FCellBytes > AvailableMemoryBytes())
        throw EOutOfMemory();
    FCells = MakeHugeArray<std::uint8_t>(FCellBytes);
    FillCells(ADropBound != NoBound, ADropBound, ARimBound);
}

TWalkMap::~TWalkMap() = default;

void TWalkMap::LayOut(bool ABanded)
{
    FBanded = ABanded;
    FBandCells = ABanded ? BandCells : FWidth;
    FStride = ABanded ? BandStride : FWidth + 2;
    FBandSize = FStride * FHeight;
    const std::int64_t Bands = (FWidth + FBandCells - 1) / FBandCells;
    FCellBytes = static_cast<std::size_t>(ABanded ? (Bands * FBandSize + 3) / 4 : Bands * FBandSize);
    FSteps[0] = 1;
    FSteps[1] = -1;
    FSteps[2] = static_cast<std::ptrdiff_t>(FStride);
    FSteps[3] = -static_cast<std::ptrdiff_t>(FStride);
    const auto Magic = [](std::int64_t ADivisor) {
        return ~std::uint64_t{0} / static_cast<std::uint64_t>(ADivisor) + 1;
    };
    FRowMagic = Magic(FStride); // both divisors are 2 or more
    FBandsMagic = Magic(FBandSize);
}

std::size_t TWalkMap::ResidentBytes() const
{
#ifdef __linux__
    if (FBanded) {
        const auto Page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        std::vector<unsigned char> InCore((FCellBytes + Page - 1) / Page);
        if (mincore(FCells.get(), FCellBytes, InCore.data()) == 0)
            return Page * static_cast<std::size_t>(std::count_if(InCore.begin(), InCore.end(), [](unsigned char A) {
                return A & 1;
            }));
    }
#endif
    return FCellBytes;
}

template <class TVisit>
void TWalkMap::ForEachOccupied(const TDLAFractal& AFractal, TVisit AVisit)
{
    // No worker runs while a map is made.
    ::ForEachOccupied(AFractal, AVisit, [&] { AFractal.PollStopCheck(); });
}

void TWalkMap::LearnAggregate(const TDLAFractal& AFractal, std::int64_t AHintBound)
{
    if (FBanded) {
        LearnInBulk(AFractal);
        return;
    }
    const bool Ring = AFractal.FMode == smCircularTrue && AFractal.FWalkMethod == wmJumps
        && AFractal.FInscribedRadius >= RingMinRadius;
    if (Ring) {
        FRingBound = std::int64_t{AFractal.FInscribedRadius - RingDepth} * (AFractal.FInscribedRadius - RingDepth);
        FRingClear.store(true, std::memory_order_relaxed);
    }
    if (AFractal.FWalkMethod == wmJumps)
        AllocateLevels();
    // Every occupied pixel marks its neighbourhood (and the levels learn of it as they would in
    // a run); then the Far hint goes where the smallest jump is certified.
    ForEachOccupied(AFractal, [&](std::int32_t X, std::int32_t Y) {
        MarkNeighbours(X, Y);
        FFarthest = std::max(FFarthest, SquaredDistance(X, Y));
    });
    if (Jumps())
        HintFreeCells(AHintBound);
    if (Ring && FRingClear.load(std::memory_order_relaxed))
        FRingLaw = std::make_unique<const TRingLaw>(AFractal.FInscribedRadius, FRingBound, FRangeBound);
}

void TWalkMap::LearnInBulk(const TDLAFractal& AFractal)
{
    // The map that MarkNeighbours would leave, pixel after pixel, made in passes: the stop box,
    // the Stick cells and the blocks of the lowest level they lie in while the grid is read; then
    // each level above from the one below (a block is occupied when one of its four quarters is),
    // the neighbourhood bits of each level from its own blocks, and the Far hints off the cells
    // of the lowest level's blocks that have an occupied neighbour. Nothing else writes the map
    // yet: plain writes.
    if (AFractal.FWalkMethod == wmJumps)
        AllocateLevels();
    std::int64_t Left = std::numeric_limits<std::int64_t>::max();
    std::int64_t Bottom = Left;
    std::int64_t Right = std::numeric_limits<std::int64_t>::min();
    std::int64_t Top = Right;
    ForEachOccupied(AFractal, [&](std::int32_t X, std::int32_t Y) {
        Left = std::min<std::int64_t>(Left, X);
        Right = std::max<std::int64_t>(Right, X);
        Bottom = std::min<std::int64_t>(Bottom, Y);
        Top = std::max<std::int64_t>(Top, Y);
        FFarthest = std::max(FFarthest, SquaredDistance(X, Y));
        ForStickCells(X, Y, [&](std::ptrdiff_t AIndex) {
            FCells[AIndex >> 2] |= static_cast<std::uint8_t>(PackedBits(csStick) << ((AIndex & 3) << 1));
        });
        if (Jumps()) {
            const TLevel& Lowest = FLevels[0];
            const std::int64_t MX0 = std::max<std::int64_t>(X - 1 - FLeft, 0) >> Lowest.Shift;
            const std::int64_t MY0 = std::max<std::int64_t>(Y - 1 - FTop, 0) >> Lowest.Shift;
            const std::int64_t MX1 = std::min<std::int64_t>(X + 1 - FLeft, FWidth - 1) >> Lowest.Shift;
            const std::int64_t MY1 = std::min<std::int64_t>(Y + 1 - FTop, FHeight - 1) >> Lowest.Shift;
            for (std::int64_t BY = MY0; BY <= MY1; ++BY)
                for (std::int64_t BX = MX0; BX <= MX1; ++BX)
                    Lowest.Occupied[Lowest.WordOf(BX, BY)] |= TLevel::BitOf(BX, BY);
        }
    });
    if (Left <= Right) {
        FStopLeft.store(Left - 1, std::memory_order_relaxed);
        FStopBottom.store(Bottom - 1, std::memory_order_relaxed);
        FStopRight.store(Right + 1, std::memory_order_relaxed);
        FStopTop.store(Top + 1, std::memory_order_relaxed);
    }
    if (!Jumps())
        return;
    for (std::size_t L = 1; L < FLevels.size(); ++L)
        FLevels[L].GatherFrom(FLevels[L - 1]);
    for (TLevel& Level : FLevels)
        Level.DilateNear();
    DropHintsOfNearBlocks();
}

void TWalkMap::FillCells(bool ACircular, std::int64_t ADropBound, std::int64_t ARimBound)
{
    // Row by row: Drop outside the range, the Rim beyond its bound, Walk within.
    for (std::int64_t Y = FTop; Y < FTop + FHeight; ++Y) {
        std::uint8_t* Row = FCells.get() + MapIndex(0, Y - FTop);                    // one band: a row is contiguous
        const auto Fill = [&](std::int64_t AX0, std::int64_t AX1, unsigned AState) { // grid columns, inclusive
            if (AX0 <= AX1)
                std::memset(Row + (AX0 - FLeft), CellBits(AState), static_cast<std::size_t>(AX1 - AX0 + 1));
        };
        if (!ACircular) {
            // The ring's cells Drop, the rest Walk: each cell written once.
            if (Y < FBoxTop || Y > FBoxBottom) {
                Fill(FLeft, FLeft + FWidth - 1, csDrop);
                continue;
            }
            Fill(FLeft, FBoxLeft - 1, csDrop);
            Fill(FBoxLeft, FBoxRight, csWalk);
            Fill(FBoxRight + 1, FLeft + FWidth - 1, csDrop);
            continue;
        }
        Fill(FLeft, FLeft + FWidth - 1, csDrop);
        const std::int64_t Dy2 = (Y - FCentreY) * (Y - FCentreY);
        if (Dy2 >= ADropBound)
            continue;
        const std::int64_t Reach = FloorSqrt(ADropBound - 1 - Dy2); // |dx| of the cells in range
        if (ARimBound == NoBound) {
            Fill(FCentreX - Reach, FCentreX + Reach, csWalk);
            continue;
        }
        Fill(FCentreX - Reach, FCentreX + Reach, csRim);
        if (Dy2 < ARimBound) {
            const std::int64_t Inner = std::min(Reach, FloorSqrt(ARimBound - 1 - Dy2));
            Fill(FCentreX - Inner, FCentreX + Inner, csWalk);
        }
    }
}

void TWalkMap::AllocateLevels()
{
    // Too small a map for the smallest jump's square to fit anywhere.
    const std::int64_t Side = std::max(FWidth, FHeight);
    if (Side < 3 * (std::int64_t{1} << JumpLevelMin))
        return;
    for (int Shift = JumpLevelMin; Shift <= MaxJumpLevel; ++Shift) {
        const std::int64_t Size = std::int64_t{1} << Shift;
        TLevel Level{Shift, (FWidth + Size - 1) / Size, (FHeight + Size - 1) / Size, 0, nullptr, nullptr};
        Level.TilesX = (Level.BlocksX + 7) >> TLevel::TileShift;
        const std::size_t Words = Level.Words();
        for (THugeArray<std::uint64_t>* Bits : {&Level.Occupied, &Level.Near}) {
            *Bits = MakeHugeArray<std::uint64_t>(Words);
            std::memset(Bits->get(), 0, Words * sizeof(std::uint64_t));
        }
        FLevels.push_back(std::move(Level));
    }
}

bool TWalkMap::TLevel::Mark(const THugeArray<std::uint64_t>& AWords, std::int64_t ABX, std::int64_t ABY) const
{
    const std::uint64_t Bit = BitOf(ABX, ABY);
    std::atomic_ref<std::uint64_t> Word(AWords[WordOf(ABX, ABY)]);
    return !(Word.load(std::memory_order_relaxed) & Bit) && !(Word.fetch_or(Bit, std::memory_order_release) & Bit);
}

bool TWalkMap::TLevel::IsOccupied(std::int64_t ABX, std::int64_t ABY) const
{
    return std::atomic_ref<const std::uint64_t>(Occupied[WordOf(ABX, ABY)]).load(std::memory_order_acquire)
        & BitOf(ABX, ABY);
}

namespace {

// Calls AVisit(BX, BY) for each block set in AWords, a level's tiles of TilesX to a row.
template <class TVisit>
void ForEachSet(const std::uint64_t* AWords, std::size_t ACount, std::int64_t ATilesX, TVisit AVisit)
{
    for (std::size_t W = 0; W < ACount; ++W)
        for (std::uint64_t Bits = AWords[W]; Bits != 0; Bits &= Bits - 1) {
            const int Bit = std::countr_zero(Bits);
            const auto Tile = static_cast<std::int64_t>(W);
            AVisit((Tile % ATilesX) << 3 | (Bit & 7), (Tile / ATilesX) << 3 | Bit >> 3);
        }
}

} // namespace

void TWalkMap::TLevel::GatherFrom(const TLevel& AFiner)
{
    // Block (BX, BY) holds the finer blocks 2 BX .. 2 BX + 1 across and 2 BY .. 2 BY + 1 down.
    ForEachSet(AFiner.Occupied.get(), AFiner.Words(), AFiner.TilesX,
        [&](std::int64_t ABX, std::int64_t ABY) { Occupied[WordOf(ABX >> 1, ABY >> 1)] |= BitOf(ABX >> 1, ABY >> 1); });
}

void TWalkMap::TLevel::DilateNear()
{
    // Near is Occupied spread by one block each way, within the level.
    ForEachSet(Occupied.get(), Words(), TilesX, [&](std::int64_t ABX, std::int64_t ABY) {
        for (std::int64_t BY = std::max<std::int64_t>(ABY - 1, 0); BY <= std::min(ABY + 1, BlocksY - 1); ++BY)
            for (std::int64_t BX = std::max<std::int64_t>(ABX - 1, 0); BX <= std::min(ABX + 1, BlocksX - 1); ++BX)
                Near[WordOf(BX, BY)] |= BitOf(BX, BY);
    });
}

void TWalkMap::DropHintsOfNearBlocks()
{
    // The cells of each lowest block with an occupied neighbour, as BlockLevels takes the hint off
    // them (the map's outermost cells keep it): runs of such blocks along a block row, cut at the
    // bands' edges, each row of a run one stretch of a band row.
    const TLevel& Lowest = FLevels[0];
    constexpr std::int64_t BlocksPerBand = BandCells >> JumpLevelMin;
    for (std::int64_t BY = 0; BY < Lowest.BlocksY; ++BY) {
        const auto IsNear = [&](std::int64_t ABX) {
            return (Lowest.Near[Lowest.WordOf(ABX, BY)] & TLevel::BitOf(ABX, BY)) != 0;
        };
        const std::int64_t MY0 = std::max<std::int64_t>(BY << JumpLevelMin, 1);
        const std::int64_t MY1 = std::min((BY + 1) << JumpLevelMin, FHeight - 1);
        for (std::int64_t BX = 0; BX < Lowest.BlocksX;) {
            if (BX % 8 == 0 && (Lowest.Near[Lowest.WordOf(BX, BY)] >> ((BY & 7) << 3) & 0xFF) == 0) {
                BX += 8; // no block of this row of the tile
                continue;
            }
            if (!IsNear(BX)) {
                ++BX;
                continue;
            }
            std::int64_t End = BX + 1;
            while (End < Lowest.BlocksX && End % BlocksPerBand != 0 && IsNear(End))
                ++End;
            const std::int64_t X0 = std::max<std::int64_t>(BX << JumpLevelMin, 1);
            const std::int64_t X1 = std::min(End << JumpLevelMin, FWidth - 1);
            for (std::int64_t MY = MY0; MY < MY1; ++MY)
                OrStretch(MapIndex(X0, MY), X1 - X0, PackedBits(csFar));
            BX = End;
        }
    }
}

void TWalkMap::OrStretch(std::ptrdiff_t AFirst, std::ptrdiff_t ACount, unsigned APacked)
{
    // A banded map's cells AFirst .. AFirst + ACount - 1 take the two bits APacked, a byte (four
    // cells) at a time where the stretch covers it. Plain writes: no walker is out.
    const auto Pattern = static_cast<std::uint8_t>(APacked * 0x55);
    std::ptrdiff_t I = AFirst;
    const std::ptrdiff_t End = AFirst + ACount;
    for (; I < End && (I & 3) != 0; ++I)
        FCells[I >> 2] |= static_cast<std::uint8_t>(APacked << ((I & 3) << 1));
    for (; I + 4 <= End; I += 4)
        FCells[I >> 2] |= Pattern;
    for (; I < End; ++I)
        FCells[I >> 2] |= static_cast<std::uint8_t>(APacked << ((I & 3) << 1));
}

bool TWalkMap::TLevel::Any(std::int64_t ABX0, std::int64_t ABY0, std::int64_t ABX1, std::int64_t ABY1) const
{
    // Tile by tile, the blocks of the range as a mask of its rows and its columns in the tile.
    constexpr std::uint64_t Columns = 0x0101010101010101; // column 0 of each row
    const std::int64_t TX0 = ABX0 >> TileShift;
    const std::int64_t TX1 = ABX1 >> TileShift;
    const std::uint64_t FirstColumns = (0xFF << (ABX0 & 7) & 0xFF) * Columns;
    const std::uint64_t LastColumns = (0xFF >> (7 - (ABX1 & 7))) * Columns;
    for (std::int64_t TY = ABY0 >> TileShift; TY <= ABY1 >> TileShift; ++TY) {
        const std::int64_t Top = std::max(ABY0 - (TY << TileShift), std::int64_t{0});
        const std::int64_t Bottom = std::min(ABY1 - (TY << TileShift), std::int64_t{7});
        const std::uint64_t Rows = (~std::uint64_t{0} << (Top << 3)) & (~std::uint64_t{0} >> ((7 - Bottom) << 3));
        const std::uint64_t* Row = Occupied.get() + TY * TilesX;
        if (TX0 == TX1) {
            if (LoadWord(Row[TX0]) & Rows & FirstColumns & LastColumns)
                return true;
            continue;
        }
        std::uint64_t Seen = (LoadWord(Row[TX0]) & FirstColumns) | (LoadWord(Row[TX1]) & LastColumns);
        for (std::int64_t TX = TX0 + 1; TX < TX1; ++TX)
            Seen |= LoadWord(Row[TX]);
        if (Seen & Rows)
            return true;
    }
    return false;
}

bool TWalkMap::TLevel::IsNear(std::int64_t ABX, std::int64_t ABY) const
{
    return (LoadWord(Near[WordOf(ABX, ABY)]) & BitOf(ABX, ABY)) != 0;
}

bool TWalkMap::TLevel::NearFree(std::int64_t AMX, std::int64_t AMY) const
{
    const std::int64_t BX = AMX >> Shift;
    const std::int64_t BY = AMY >> Shift;
    if (BX >= 0 && BY >= 0 && BX < BlocksX && BY < BlocksY)
        return !IsNear(BX, BY);
    // Off the map: the neighbours that lie on it, if any.
    const std::int64_t X0 = std::max<std::int64_t>(BX - 1, 0);
    const std::int64_t Y0 = std::max<std::int64_t>(BY - 1, 0);
    const std::int64_t X1 = std::min(BX + 1, BlocksX - 1);
    const std::int64_t Y1 = std::min(BY + 1, BlocksY - 1);
    return X0 > X1 || Y0 > Y1 || !Any(X0, Y0, X1, Y1);
}

bool TWalkMap::SquareFree(int ALevel, std::int64_t AMX, std::int64_t AMY) const
{
    const std::int64_t R = std::int64_t{1} << ALevel;
    const std::int64_t X0 = std::max<std::int64_t>(AMX - R, 0);
    const std::int64_t Y0 = std::max<std::int64_t>(AMY - R, 0);
    const std::int64_t X1 = std::min(AMX + R, FWidth - 1);
    const std::int64_t Y1 = std::min(AMY + R, FHeight - 1);
    if (X0 > X1 || Y0 > Y1)
        return true;
    const TLevel& Level = FLevels[static_cast<std::size_t>(std::max(ALevel - CheckFiner - JumpLevelMin, 0))];
    return !Level.Any(X0 >> Level.Shift, Y0 >> Level.Shift, X1 >> Level.Shift, Y1 >> Level.Shift);
}

bool TWalkMap::NeighbourhoodFree(std::int64_t ABX, std::int64_t ABY) const
{
    return !FLevels[0].IsNear(ABX, ABY);
}

void TWalkMap::FreeNeighbourhoods(std::int64_t ABY, std::vector<std::uint64_t>& AFree) const
{
    const TLevel& Lowest = FLevels[0];
    // The row's byte of each tile, eight tiles to a word.
    AFree.assign(static_cast<std::size_t>((Lowest.TilesX + 7) / 8), ~std::uint64_t{0});
    for (std::int64_t TX = 0; TX < Lowest.TilesX; ++TX) {
        const std::uint64_t Row = LoadWord(Lowest.Near[Lowest.WordOf(TX << TLevel::TileShift, ABY)]) >> ((ABY & 7) << 3)
            & 0xFF;
        AFree[static_cast<std::size_t>(TX >> 3)] &= ~(Row << ((TX & 7) << 3));
    }
}

void TWalkMap::HintFreeCells(std::int64_t AHintBound)
{
    // Row by row, the stretch where the smallest jump's square fits every walker's range, and in
    // it the blocks of the lowest level that are free. Those cells are plain Walk.
    constexpr std::int64_t R = std::int64_t{1} << JumpLevelMin;
    std::vector<std::uint64_t> Free;
    const auto IsFree = [&](std::int64_t AMX) {
        return Free[AMX >> (JumpLevelMin + 6)] >> ((AMX >> JumpLevelMin) & 63) & 1;
    };
    for (std::int64_t MY = 0; MY < FHeight; ++MY) {
        if (MY % R == 0)
            FreeNeighbourhoods(MY >> JumpLevelMin, Free);
        const std::int64_t Y = MY + FTop;
        std::int64_t X0 = FBoxLeft + R;
        std::int64_t X1 = FBoxRight - R;
        if (AHintBound == NoBound) {
            if (Y < FBoxTop + R || Y > FBoxBottom - R)
                continue;
        } else {
            const std::int64_t Dy = std::abs(Y - FCentreY) + R;
            if (Dy * Dy >= AHintBound)
                continue;
            const std::int64_t Reach = FloorSqrt(AHintBound - 1 - Dy * Dy) - R;
            X0 = FCentreX - Reach;
            X1 = FCentreX + Reach;
        }
        std::uint8_t* Row = FCells.get() + MapIndex(0, MY); // one band: a row is contiguous
        // Runs of free blocks, one fill each.
        const std::int64_t Last = std::min(X1 - FLeft, FWidth - 1);
        for (std::int64_t MX = std::max<std::int64_t>(X0 - FLeft, 0); MX <= Last;) {
            std::int64_t End = MX;
            while (End <= Last && IsFree(End))
                End = std::min((End | (R - 1)) + 1, Last + 1);
            if (End > MX)
                std::memset(Row + MX, CellBits(csWalk | csFar), static_cast<std::size_t>(End - MX));
            MX = std::max(End, (MX | (R - 1)) + 1);
        }
    }
}

int TWalkMap::RangeLevel(TPoint AAt, int AGuess, std::int64_t ADiscBound) const
{
    constexpr int Top = MaxJumpLevel;
    if (ADiscBound == NoBound) {
        // The grid (or the map within its edge): the square must lie on it.
        const std::int64_t Room = std::min({AAt.X - FBoxLeft, AAt.Y - FBoxTop, FBoxRight - AAt.X, FBoxBottom - AAt.Y});
        return Room < 1 ? JumpLevelMin - 1
                        : std::min(static_cast<int>(std::bit_width(static_cast<std::uint64_t>(Room))) - 1, Top);
    }
    // A disc: the square's farthest cell from the centre is one of its corners. The levels that
    // fit run from the lowest up to some level, which lies near the guess.
    const std::int64_t Dx = std::abs(AAt.X - FCentreX);
    const std::int64_t Dy = std::abs(AAt.Y - FCentreY);
    const auto Fits = [&](int ALevel) {
        const std::int64_t R = std::int64_t{1} << ALevel;
        return (Dx + R) * (Dx + R) + (Dy + R) * (Dy + R) < ADiscBound;
    };
    int Level = std::clamp(AGuess, JumpLevelMin, Top);
    if (Fits(Level)) {
        while (Level < Top && Fits(Level + 1))
            ++Level;
        return Level;
    }
    while (--Level >= JumpLevelMin && !Fits(Level)) {
    }
    return Level;
}

void TWalkMap::BlockLevels(std::int64_t AMX0, std::int64_t AMY0, std::int64_t AMX1, std::int64_t AMY1)
{
    // Most particles stick beside others, in blocks of the lowest level that are occupied
    // already: then every mark below is made. The levels are marked from the top down, each
    // level's neighbourhood bits before its blocks, so the lowest level's block bits are the last
    // a particle sets (with release): whoever sees them set (with acquire) sees every mark made
    // with them, at every level, for every cell of those blocks lies in their blocks above.
    const TLevel& Lowest = FLevels[0];
    bool Known = true;
    for (std::int64_t BY = AMY0 >> Lowest.Shift; Known && BY <= AMY1 >> Lowest.Shift; ++BY)
        for (std::int64_t BX = AMX0 >> Lowest.Shift; Known && BX <= AMX1 >> Lowest.Shift; ++BX)
            Known = Lowest.IsOccupied(BX, BY);
    if (Known)
        return;
    for (auto Level = FLevels.rbegin(); Level != FLevels.rend(); ++Level) {
        const std::int64_t BX0 = AMX0 >> Level->Shift;
        const std::int64_t BY0 = AMY0 >> Level->Shift;
        const std::int64_t BX1 = AMX1 >> Level->Shift;
        const std::int64_t BY1 = AMY1 >> Level->Shift;
        for (std::int64_t BY = std::max<std::int64_t>(BY0 - 1, 0); BY <= std::min(BY1 + 1, Level->BlocksY - 1); ++BY)
            for (std::int64_t BX = std::max<std::int64_t>(BX0 - 1, 0); BX <= std::min(BX1 + 1, Level->BlocksX - 1);
                 ++BX) {
                if (!Level->Mark(Level->Near, BX, BY) || Level->Shift != JumpLevelMin)
                    continue;
                // The block's cells no longer see a free square of the lowest level. Its rows lie
                // in one band. A banded map's outermost cells keep the hint.
                const std::int64_t Edge = FBanded ? 1 : 0;
                const std::int64_t X0 = std::max(BX << JumpLevelMin, Edge);
                const std::int64_t X1 = std::min((BX + 1) << JumpLevelMin, FWidth - Edge);
                for (std::int64_t MY = std::max(BY << JumpLevelMin, Edge);
                     MY < std::min((BY + 1) << JumpLevelMin, FHeight - Edge); ++MY)
                    DropHints(MapIndex(X0, MY), X1 - X0);
            }
        for (std::int64_t BY = BY0; BY <= BY1; ++BY)
            for (std::int64_t BX = BX0; BX <= BX1; ++BX)
                Level->Mark(Level->Occupied, BX, BY);
    }
}

void TWalkMap::DropHints(std::ptrdiff_t AFirst, std::ptrdiff_t ACount)
{
    const std::ptrdiff_t End = AFirst + ACount;
    if (!FBanded) {
        for (std::ptrdiff_t I = AFirst; I < End; ++I)
            DropHint(I);
        return;
    }
    // The (flipped) Far bits of the cells of a byte at once.
    for (std::ptrdiff_t I = AFirst; I < End;) {
        const std::ptrdiff_t Byte = I >> 2;
        std::uint8_t Bits = 0;
        for (; I < End && (I >> 2) == Byte; ++I)
            Bits |= static_cast<std::uint8_t>(PackedBits(csFar) << ((I & 3) << 1));
        std::atomic_ref<std::uint8_t> Cells(FCells[Byte]);
        if ((Cells.load(std::memory_order_relaxed) & Bits) != Bits)
            Cells.fetch_or(Bits, std::memory_order_relaxed);
    }
}

int TWalkMap::NearLevel(std::int64_t AMX, std::int64_t AMY, int AGuess, int ACap) const
{
    // Clear bits run from the lowest level up to some level: far from the aggregate the range
    // limits a jump, and one look at its level settles it; else the search starts at the guess,
    // which is usually the level of the walker's last jump, one or two levels off.
    const auto Free = [&](int ALevel) {
        return FLevels[static_cast<std::size_t>(ALevel - JumpLevelMin)].NearFree(AMX, AMY);
    };
    if (Free(ACap))
        return ACap;
    if (ACap == JumpLevelMin)
        return JumpLevelMin - 1;
    int Level = std::clamp(AGuess, JumpLevelMin, ACap - 1);
    if (Free(Level)) {
        while (Level + 1 < ACap && Free(Level + 1))
            ++Level;
        return Level;
    }
    while (--Level >= JumpLevelMin)
        if (Free(Level))
            return Level;
    return JumpLevelMin - 1;
}

int TWalkMap::FreeLevel(std::int64_t AMX, std::int64_t AMY, int AGuess, int ACap) const
{
    // The neighbourhood bits first, one read a level. The square of the next level up may be
    // free where its neighbourhood is not: one finer look settles that, and no square above it
    // can be free, for it holds the Stick cell that marked the neighbourhood.
    if (ACap < JumpLevelMin || FLevels.empty())
        return JumpLevelMin - 1;
    const int Level = NearLevel(AMX, AMY, AGuess, ACap);
    const int Next = std::max(Level + 1, JumpLevelMin);
    return Next <= ACap && SquareFree(Next, AMX, AMY) ? Next : Level;
}

std::size_t TWalkMap::LevelBytes() const
{
    std::size_t Bytes = 0;
    for (const TLevel& Level : FLevels)
        Bytes += 2 * Level.Words() * sizeof(std::uint64_t);
    return Bytes;
}

void TWalkMap::GrowStopBox(std::int32_t X, std::int32_t Y)
{
    WidenTo(FStopLeft, std::int64_t{X} - 1, std::less<>());
    WidenTo(FStopBottom, std::int64_t{Y} - 1, std::less<>());
    WidenTo(FStopRight, std::int64_t{X} + 1, std::greater<>());
    WidenTo(FStopTop, std::int64_t{Y} + 1, std::greater<>());
}

TFarField::TBox TWalkMap::StopBox() const
{
    std::atomic_thread_fence(std::memory_order_acquire);
    const TFarField::TBox Box{FStopLeft.load(std::memory_order_relaxed), FStopBottom.load(std::memory_order_relaxed),
        FStopRight.load(std::memory_order_relaxed), FStopTop.load(std::memory_order_relaxed)};
    if (Box.Left > Box.Right || Box.Bottom > Box.Top)
        return {FCentreX, FCentreY, FCentreX, FCentreY};
    return Box;
}

void TWalkMap::MarkNeighbours(std::int32_t X, std::int32_t Y)
{
    // The box first: a walker that sees one of the cells below marked sees the box that holds it.
    GrowStopBox(X, Y);
    std::atomic_thread_fence(std::memory_order_release);
    if (FRingClear.load(std::memory_order_relaxed)) {
        // A neighbour of the pixel may lie in the band: it may stop walkers there.
        const std::int64_t Dx = std::abs(X - FCentreX) + 1;
        const std::int64_t Dy = std::abs(Y - FCentreY) + 1;
        if (Dx * Dx + Dy * Dy >= FRingBound)
            FRingClear.store(false, std::memory_order_relaxed);
    }
    ForStickCells(X, Y, [this](std::ptrdiff_t AIndex) {
        if (!(Load(AIndex) & csDrop))
            SetBits(AIndex, csStick);
    });
    if (Jumps())
        BlockLevels(std::max<std::int64_t>(X - 1 - FLeft, 0), std::max<std::int64_t>(Y - 1 - FTop, 0),
            std::min<std::int64_t>(X + 1 - FLeft, FWidth - 1), std::min<std::int64_t>(Y + 1 - FTop, FHeight - 1));
}

double TWalkMap::LaunchRadius(std::int32_t AWorker, double AR)
{
    FLaunchRadii[static_cast<std::size_t>(AWorker)] = AR;
    return *std::min_element(FLaunchRadii.begin(), FLaunchRadii.end());
}

void TWalkMap::AdvanceRim(double ALowest)
{
    const std::int64_t NewBound = SquaredBound(ALowest + 6.0);
    std::int64_t OldBound = FRimBound.load(std::memory_order_relaxed);
    do {
        if (OldBound >= NewBound)
            return;
    } while (!FRimBound.compare_exchange_weak(OldBound, NewBound, std::memory_order_relaxed));
    // This worker alone clears the annulus OldBound <= squared distance < NewBound, row by row:
    // there Inner <= |Dx| <= Outer.
    const std::int64_t Half = FHeight / 2;
    for (std::int64_t Dy = -Half; Dy <= Half; ++Dy) {
        if (Dy * Dy >= NewBound)
            continue;
        const std::int64_t Outer = FloorSqrt(NewBound - 1 - Dy * Dy);
        const std::int64_t Inner = Dy * Dy >= OldBound ? 0 : FloorSqrt(OldBound - 1 - Dy * Dy) + 1;
        const std::ptrdiff_t Centre = MapIndex(FCentreX - FLeft, Dy + Half); // one band: a row is contiguous
        for (std::int64_t Dx = Inner; Dx <= Outer; ++Dx) {
            std::atomic_ref<std::uint8_t>(FCells[Centre + Dx]).fetch_and(~csRim & 0xFF, std::memory_order_relaxed);
            std::atomic_ref<std::uint8_t>(FCells[Centre - Dx]).fetch_and(~csRim & 0xFF, std::memory_order_relaxed);
        }
    }
    if (Jumps())
        HintInsideRim(OldBound, NewBound);
}

void TWalkMap::HintInsideRim(std::int64_t AOldBound, std::int64_t ANewBound)
{
    // The blocks of the lowest level whose cells' smallest squares now lie within every walker's
    // disc, and did not before, take the Far hint where the levels leave them free. (A mark that
    // a sticking particle takes away at the same moment may linger: the hint is only a hint.)
    constexpr std::int64_t R = std::int64_t{1} << JumpLevelMin;
    const TLevel& Lowest = FLevels[0];
    const auto Reach = [](std::int64_t ABound, std::int64_t ADy) { // largest |dx| + R that fits, or -1
        const std::int64_t Dy = ADy + R;
        return Dy * Dy >= ABound ? -1 : FloorSqrt(ABound - 1 - Dy * Dy) - R;
    };
    for (std::int64_t BY = 0; BY < Lowest.BlocksY; ++BY) {
        const std::int64_t Y0 = FTop + BY * R;
        const std::int64_t Y1 = std::min(Y0 + R, FTop + FHeight) - 1;
        const std::int64_t Dy = std::max(std::abs(Y0 - FCentreY), std::abs(Y1 - FCentreY));
        const std::int64_t New = Reach(ANewBound, Dy);
        const std::int64_t Old = Reach(AOldBound, Dy);
        if (New < 0)
            continue;
        // Only the blocks of the row that reach into the band between the two bounds.
        const std::int64_t First = std::max<std::int64_t>((FCentreX - New - FLeft) / R - 1, 0);
        const std::int64_t Last = std::min((FCentreX + New - FLeft) / R + 1, Lowest.BlocksX - 1);
        for (std::int64_t BX = First; BX <= Last; ++BX) {
            if (Old >= 0 && BX > (FCentreX - Old - FLeft) / R + 1 && BX < (FCentreX + Old - FLeft) / R - 1)
                BX = (FCentreX + Old - FLeft) / R - 1; // skip the blocks well inside the old bound
            const std::int64_t X0 = FLeft + BX * R;
            const std::int64_t X1 = std::min(X0 + R, FLeft + FWidth) - 1;
            const std::int64_t Dx = std::max(std::abs(X0 - FCentreX), std::abs(X1 - FCentreX));
            if (Dx > New || Dx <= Old)
                continue;
            if (!NeighbourhoodFree(BX, BY))
                continue;
            for (std::int64_t Y = Y0; Y <= Y1; ++Y)
                for (std::int64_t X = X0; X <= X1; ++X)
                    std::atomic_ref<std::uint8_t>(
                        FCells[Index(static_cast<std::int32_t>(X), static_cast<std::int32_t>(Y))])
                        .fetch_and(~csFar & 0xFF, std::memory_order_relaxed); // the Far bit is stored flipped
        }
    }
}
