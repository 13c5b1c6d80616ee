#include "offlattice/DiscIndex.h"

#include <bit>
#include <limits>

TDiscIndex::TDiscIndex()
{
    Add(0, 0, -1);
}

TDiscIndex::~TDiscIndex() = default;

std::int32_t TDiscIndex::Add(double AX, double AY, std::int32_t AParent)
{
    const std::int64_t Index = FCount.load(std::memory_order_relaxed);
    if (Index >= MaxDiscs)
        throw ERangeError();
    // What a landing may allocate, before any of it shows: memory that runs out leaves every disc
    // whole (the tiles that a landing marks lie in 2 x 2 pages at most).
    FDiscs.Reserve(Index / 2 + 1);
    Cover(AX, AY);
    FHeads.Reserve(FHeadCount + 1);
    FPages.Reserve(FPageCount + 4);
    // A note for a parent that the rule does not give, counted before the disc is.
    if (Index > 0 ? Touched(AX, AY, Index, false) != AParent : AParent != -1) {
        const std::int64_t Notes = FNoteCount.load(std::memory_order_relaxed);
        FNotes.Reserve(Notes + 1);
        FNotes[Notes] = {static_cast<std::int32_t>(Index), AParent};
        FNoteCount.store(Notes + 1, std::memory_order_release);
    }
    const std::int64_t UX = FloorInt(AX);
    const std::int64_t UY = FloorInt(AY);
    std::int32_t& Head = HeadOf(UX, UY);
    TDiscPair& Pair = FDiscs[Index >> 1];
    Pair.X[Index & 1] = AX;
    Pair.Y[Index & 1] = AY;
    Pair.Next[Index & 1] = Head;
    std::atomic_ref<std::int32_t>(Head).store(static_cast<std::int32_t>(Index), std::memory_order_release);
    MarkFine(UX, UY);
    MarkCoarse(*FDense.load(std::memory_order_relaxed), UX, UY);
    const double Distance = std::sqrt(AX * AX + AY * AY);
    if (Distance > FRadius.load(std::memory_order_relaxed))
        FRadius.store(Distance, std::memory_order_relaxed);
    FCount.store(Index + 1, std::memory_order_release);
    return static_cast<std::int32_t>(Index);
}

TFreeCircle TDiscIndex::Scan(double AX, double AY) const
{
    const TPageTable& Table = *FTable.load(std::memory_order_acquire);
    const std::int64_t X0 = FloorInt(AX - Reach);
    const std::int64_t X1 = FloorInt(AX + Reach);
    const std::int64_t Y0 = FloorInt(AY - Reach);
    const std::int64_t Y1 = FloorInt(AY + Reach);
    // The unit cells X0 .. X1 x Y0 .. Y1, as bounds on a centre's coordinates.
    const auto Left = static_cast<double>(X0);
    const auto Right = static_cast<double>(X1 + 1);
    const auto Bottom = static_cast<double>(Y0);
    const auto Top = static_cast<double>(Y1 + 1);
    double Best = std::numeric_limits<double>::infinity();
    std::int32_t BestDisc = -1;
    // The 2 x 2 blocks at most lie in one tile as a rule: each tile's heads are found once.
    constexpr int Shift = TileBits - BlockBits;
    std::int64_t TX = std::numeric_limits<std::int64_t>::min();
    std::int64_t TY = 0;
    const THeads* Heads = nullptr;
    for (std::int64_t BY = Y0 >> BlockBits; BY <= Y1 >> BlockBits; ++BY) {
        for (std::int64_t BX = X0 >> BlockBits; BX <= X1 >> BlockBits; ++BX) {
            if (BX >> Shift != TX || BY >> Shift != TY) {
                TX = BX >> Shift;
                TY = BY >> Shift;
                const TTile* Tile = TileOf(Table, TX, TY);
                const std::int32_t Index = Tile == nullptr
                    ? -1
                    : std::atomic_ref<const std::int32_t>(Tile->Heads).load(std::memory_order_acquire);
                Heads = Index < 0 ? nullptr : &FHeads[Index];
            }
            if (Heads == nullptr)
                continue;
            const std::int32_t Head = std::atomic_ref<const std::int32_t>(
                Heads->Block[(BY & (BlocksPerRow - 1)) * BlocksPerRow + (BX & (BlocksPerRow - 1))])
                                          .load(std::memory_order_acquire);
            for (std::int32_t Disc = Head; Disc >= 0;) {
                const TDiscPair& Pair = FDiscs[Disc >> 1];
                const double X = Pair.X[Disc & 1];
                const double Y = Pair.Y[Disc & 1];
                const double DX = X - AX;
                const double DY = Y - AY;
                const double Squared = DX * DX + DY * DY;
                if (Squared < Best && X >= Left && X < Right && Y >= Bottom && Y < Top) {
                    Best = Squared;
                    BestDisc = Disc;
                }
                Disc = Pair.Next[Disc & 1];
            }
        }
    }
    const double Covered = std::min(std::min(AX - Left, Right - AX), std::min(AY - Bottom, Top - AY));
    const double Nearest = std::sqrt(Best);
    if (Nearest <= Covered)
        return {Nearest - 1, BestDisc};
    return {Covered - 1, -1};
}

std::int64_t TDiscIndex::Parent(std::int64_t AIndex) const
{
    // The notes come in the order of their discs; those of discs counted are all there.
    const std::int64_t Notes = FNoteCount.load(std::memory_order_acquire);
    std::int64_t Low = 0;
    std::int64_t High = Notes;
    while (Low < High) {
        const std::int64_t Middle = (Low + High) / 2;
        if (FNotes[Middle].Disc < AIndex)
            Low = Middle + 1;
        else
            High = Middle;
    }
    if (Low < Notes && FNotes[Low].Disc == AIndex)
        return FNotes[Low].Parent;
    if (AIndex == 0)
        return -1;
    const TDiscCentre Centre = Disc(AIndex);
    return Touched(Centre.X, Centre.Y, AIndex, true);
}

// The one disc below ABefore whose centre lies at 1 from (AX, AY) within TouchSlack (its squared
// distance within twice that of 1); -1 where there is none, or more than one. Adding and looking
// up a parent both ask here, so that they agree to the last bit; a look-up knows that there is
// one (else the disc has a note), and ends at the first (AFirst), looking in the disc's own
// block first.
std::int32_t TDiscIndex::Touched(double AX, double AY, std::int64_t ABefore, bool AFirst) const
{
    const TPageTable& Table = *FTable.load(std::memory_order_acquire);
    constexpr double Reach = 1 + 1e-6;
    const std::int64_t BX = FloorInt(AX) >> BlockBits;
    const std::int64_t BY = FloorInt(AY) >> BlockBits;
    // The blocks within Reach: the own one, and one more each way at most.
    const std::int64_t OtherX = (FloorInt(AX - Reach) >> BlockBits) < BX ? BX - 1 : (FloorInt(AX + Reach) >> BlockBits);
    const std::int64_t OtherY = (FloorInt(AY - Reach) >> BlockBits) < BY ? BY - 1 : (FloorInt(AY + Reach) >> BlockBits);
    const std::int64_t Blocks[4][2] = {{BX, BY}, {OtherX, BY}, {BX, OtherY}, {OtherX, OtherY}};
    std::int32_t Found = -1;
    int Count = 0;
    for (int Block = 0; Block < 4; ++Block) {
        if ((Block & 1 && OtherX == BX) || (Block & 2 && OtherY == BY))
            continue;
        for (std::int32_t Disc = HeadOf(Table, Blocks[Block][0], Blocks[Block][1]); Disc >= 0;) {
            const TDiscPair& Pair = FDiscs[Disc >> 1];
            const double DX = Pair.X[Disc & 1] - AX;
            const double DY = Pair.Y[Disc & 1] - AY;
            if (Disc < ABefore && std::abs(DX * DX + DY * DY - 1) <= 2 * TouchSlack) {
                if (AFirst)
                    return Disc;
                Found = Disc;
                ++Count;
            }
            Disc = Pair.Next[Disc & 1];
        }
    }
    return Count == 1 ? Found : -1;
}

void TDiscIndex::Between(double ALow, double AHigh, std::vector<std::uint32_t>& AIndices) const
{
    const TPageTable& Table = *FTable.load(std::memory_order_acquire);
    const auto Edge = static_cast<double>(Table.Half * PageSide * TileSide);
    if (!(ALow < AHigh) || AHigh <= -Edge || ALow >= Edge)
        return;
    const std::int64_t Low = FloorInt(std::max(ALow, -Edge)) >> BlockBits;
    const std::int64_t High = FloorInt(std::min(AHigh, Edge - 1)) >> BlockBits;
    for (std::int64_t BY = Low; BY <= High; ++BY) {
        const std::int64_t TY = BY >> (TileBits - BlockBits);
        for (std::int64_t PX = -Table.Half; PX < Table.Half; ++PX) {
            const std::int32_t Page = std::atomic_ref<const std::int32_t>(Table.Slot(PX, TY >> PageBits))
                                          .load(std::memory_order_acquire);
            if (Page < 0)
                continue;
            for (std::int64_t TX = 0; TX < PageSide; ++TX) {
                const std::int32_t Heads = std::atomic_ref<const std::int32_t>(
                    FPages[Page].Tile[(TY & (PageSide - 1)) * PageSide + TX].Heads)
                                               .load(std::memory_order_acquire);
                for (std::int64_t BX = 0; Heads >= 0 && BX < BlocksPerRow; ++BX) {
                    for (std::int32_t Disc = std::atomic_ref<const std::int32_t>(
                             FHeads[Heads].Block[(BY & (BlocksPerRow - 1)) * BlocksPerRow + BX])
                                                 .load(std::memory_order_acquire);
                         Disc >= 0; Disc = Next(Disc)) {
                        const double Y = FDiscs[Disc >> 1].Y[Disc & 1];
                        if (Y >= ALow && Y < AHigh)
                            AIndices.push_back(static_cast<std::uint32_t>(Disc));
                    }
                }
            }
        }
    }
}

// The newest disc of block (ABX, ABY), -1 where no centre has landed in it.
std::int32_t TDiscIndex::HeadOf(const TPageTable& ATable, std::int64_t ABX, std::int64_t ABY) const
{
    constexpr int Shift = TileBits - BlockBits;
    const TTile* Tile = TileOf(ATable, ABX >> Shift, ABY >> Shift);
    if (Tile == nullptr)
        return -1;
    const std::int32_t Heads = std::atomic_ref<const std::int32_t>(Tile->Heads).load(std::memory_order_acquire);
    if (Heads < 0)
        return -1;
    return std::atomic_ref<const std::int32_t>(
        FHeads[Heads].Block[(ABY & (BlocksPerRow - 1)) * BlocksPerRow + (ABX & (BlocksPerRow - 1))])
        .load(std::memory_order_acquire);
}

// The head of the chain of unit cell (AUX, AUY)'s block, its tile's heads made when first needed
// (the writer only).
std::int32_t& TDiscIndex::HeadOf(std::int64_t AUX, std::int64_t AUY)
{
    TTile& Tile = TileAt(AUX >> TileBits, AUY >> TileBits);
    if (Tile.Heads < 0) {
        FHeads.Reserve(FHeadCount + 1);
        for (std::int32_t& Head : FHeads[FHeadCount].Block)
            Head = -1;
        std::atomic_ref<std::int32_t>(Tile.Heads)
            .store(static_cast<std::int32_t>(FHeadCount++), std::memory_order_release);
    }
    const std::int64_t BX = AUX >> BlockBits;
    const std::int64_t BY = AUY >> BlockBits;
    return FHeads[Tile.Heads].Block[(BY & (BlocksPerRow - 1)) * BlocksPerRow + (BX & (BlocksPerRow - 1))];
}

// The record of a tile, its page made when first needed (the writer only).
TDiscIndex::TTile& TDiscIndex::TileAt(std::int64_t ATX, std::int64_t ATY)
{
    std::int32_t& Slot = FTable.load(std::memory_order_relaxed)->Slot(ATX >> PageBits, ATY >> PageBits);
    if (Slot < 0) {
        FPages.Reserve(FPageCount + 1);
        for (TTile& Tile : FPages[FPageCount].Tile)
            Tile = {0, -1, 0, 0, 0};
        std::atomic_ref<std::int32_t>(Slot).store(static_cast<std::int32_t>(FPageCount++), std::memory_order_release);
    }
    return FPages[Slot].Tile[(ATY & (PageSide - 1)) * PageSide + (ATX & (PageSide - 1))];
}

namespace {

// Sets ABit in AWord, which walkers read meanwhile. The one writer (under the cluster's lock)
// writes only a bit that is not set yet: most marks find it set already, and a store even of the
// same value would take the cache line from every other core that reads it, on each landing.
template <class TWord>
void SetBit(TWord& AWord, TWord ABit)
{
    const std::atomic_ref<TWord> Word(AWord);
    const TWord Old = Word.load(std::memory_order_relaxed);
    if (!(Old & ABit))
        Word.store(static_cast<TWord>(Old | ABit), std::memory_order_relaxed);
}

} // namespace

// Levels 1 to 3 around a new centre in unit cell (AUX, AUY): its cell and the eight around it.
void TDiscIndex::MarkFine(std::int64_t AUX, std::int64_t AUY)
{
    for (int Level = 1; Level <= 3; ++Level) {
        const std::int64_t PerRow = TileSide >> Level;
        for (std::int64_t DY = -1; DY <= 1; ++DY) {
            for (std::int64_t DX = -1; DX <= 1; ++DX) {
                const std::int64_t Left = ((AUX >> Level) + DX) << Level;
                const std::int64_t Bottom = ((AUY >> Level) + DY) << Level;
                TTile& Tile = TileAt(Left >> TileBits, Bottom >> TileBits);
                const int Bit = static_cast<int>(
                    ((Bottom & (TileSide - 1)) >> Level) * PerRow + ((Left & (TileSide - 1)) >> Level));
                if (Level == 1)
                    SetBit(Tile.Near1, std::uint64_t{1} << Bit);
                else if (Level == 2)
                    SetBit(Tile.Near2, static_cast<std::uint16_t>(1u << Bit));
                else
                    SetBit(Tile.Near3, static_cast<std::uint8_t>(1u << Bit));
            }
        }
    }
}

// Levels 4 up, on the dense square (cells off it are never read).
void TDiscIndex::MarkCoarse(TDense& ADense, std::int64_t AUX, std::int64_t AUY)
{
    for (int Level = 4; Level <= ADense.TopLevel; ++Level) {
        const std::int64_t Half = ADense.Side(Level) / 2;
        std::vector<std::uint64_t>& Bits = ADense.Near[Level - 4];
        for (std::int64_t CY = (AUY >> Level) - 1; CY <= (AUY >> Level) + 1; ++CY)
            for (std::int64_t CX = (AUX >> Level) - 1; CX <= (AUX >> Level) + 1; ++CX)
                if (CX >= -Half && CX < Half && CY >= -Half && CY < Half) {
                    const std::int64_t Bit = ADense.Cell(Level, CX, CY);
                    SetBit(Bits[static_cast<std::size_t>(Bit >> 6)], std::uint64_t{1} << (Bit & 63));
                }
    }
}

// Makes the dense square reach far enough around a centre at (AX, AY): the walkers stay within
// the launch circle, 2 beyond the farthest centre, and the fine levels mark cells up to 16 away.
void TDiscIndex::Cover(double AX, double AY)
{
    const double Need = std::sqrt(AX * AX + AY * AY) + 4 * TileSide;
    const TDense* Current = FDense.load(std::memory_order_relaxed);
    if (Current != nullptr && static_cast<double>(Current->Half) >= Need)
        return;
    auto Dense = std::make_unique<TDense>();
    Dense->Half = Current == nullptr ? 4 * TileSide : Current->Half;
    while (static_cast<double>(Dense->Half) < Need)
        Dense->Half *= 2;
    Dense->TopLevel = std::bit_width(static_cast<std::uint64_t>(Dense->Half)) - 1;
    for (int Level = 4; Level <= Dense->TopLevel; ++Level)
        Dense->Near.emplace_back(static_cast<std::size_t>((Dense->Side(Level) * Dense->Side(Level) + 63) / 64), 0);
    // The pages stay where they are; the table that finds them grows with the square.
    auto Table = std::make_unique<TPageTable>();
    Table->Half = std::max<std::int64_t>(1, Dense->Half >> (TileBits + PageBits));
    Table->Pages.assign(static_cast<std::size_t>(4 * Table->Half * Table->Half), -1);
    if (const TPageTable* Old = FTable.load(std::memory_order_relaxed))
        for (std::int64_t PY = -Old->Half; PY < Old->Half; ++PY)
            for (std::int64_t PX = -Old->Half; PX < Old->Half; ++PX)
                Table->Slot(PX, PY) = Old->Slot(PX, PY);
    Dense->Table = Table.get();
    const std::int64_t Count = FCount.load(std::memory_order_relaxed);
    for (std::int64_t Disc = 0; Disc < Count; ++Disc) {
        const TDiscCentre Centre = this->Disc(Disc);
        MarkCoarse(*Dense, FloorInt(Centre.X), FloorInt(Centre.Y));
    }
    FTable.store(Table.get(), std::memory_order_release);
    FDense.store(Dense.get(), std::memory_order_release);
    FTables.push_back(std::move(Table));
    if (!FShared)
        FDenses.clear();
    FDenses.push_back(std::move(Dense));
}

void TDiscIndex::Settle()
{
    FDenses.erase(FDenses.begin(), FDenses.end() - 1);
}

std::int64_t TDiscIndex::Bytes() const
{
    std::int64_t Total = FDiscs.UsedBytes((FCount.load(std::memory_order_relaxed) + 1) / 2)
        + FNotes.UsedBytes(FNoteCount.load(std::memory_order_relaxed)) + FPages.UsedBytes(FPageCount)
        + FHeads.UsedBytes(FHeadCount);
    for (const auto& Table : FTables)
        Total += static_cast<std::int64_t>(Table->Pages.size() * sizeof(std::int32_t));
    for (const auto& Dense : FDenses)
        for (const auto& Level : Dense->Near)
            Total += static_cast<std::int64_t>(Level.size() * sizeof(std::uint64_t));
    return Total;
}
