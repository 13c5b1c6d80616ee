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
    FDiscs.Reserve(Index + 1);
    Cover(AX, AY);
    TDense& Dense = *FDense.load(std::memory_order_relaxed);
    const std::int64_t UX = FloorInt(AX);
    const std::int64_t UY = FloorInt(AY);
    std::int32_t& Head = HeadOf(Dense, UX, UY);
    FDiscs[Index] = {AX, AY, AParent, Head};
    std::atomic_ref<std::int32_t>(Head).store(static_cast<std::int32_t>(Index), std::memory_order_release);
    MarkFine(Dense, UX, UY);
    MarkCoarse(Dense, UX, UY);
    const double Distance = std::sqrt(AX * AX + AY * AY);
    if (Distance > FRadius.load(std::memory_order_relaxed))
        FRadius.store(Distance, std::memory_order_relaxed);
    FCount.store(Index + 1, std::memory_order_release);
    return static_cast<std::int32_t>(Index);
}

TFreeCircle TDiscIndex::Scan(double AX, double AY) const
{
    const TDense& Dense = *FDense.load(std::memory_order_acquire);
    const std::int64_t X0 = FloorInt(AX - Reach);
    const std::int64_t X1 = FloorInt(AX + Reach);
    const std::int64_t Y0 = FloorInt(AY - Reach);
    const std::int64_t Y1 = FloorInt(AY + Reach);
    const std::int64_t BX0 = X0 >> BlockBits;
    const std::int64_t BY0 = Y0 >> BlockBits;
    // The cells span two blocks at most each way.
    const std::int32_t* Blocks[2][2] = {};
    for (std::int64_t B = 0; B <= (Y1 >> BlockBits) - BY0; ++B)
        for (std::int64_t A = 0; A <= (X1 >> BlockBits) - BX0; ++A)
            Blocks[B][A] = HeadBlock(Dense, BX0 + A, BY0 + B);
    double Best = std::numeric_limits<double>::infinity();
    std::int32_t BestDisc = -1;
    for (std::int64_t UY = Y0; UY <= Y1; ++UY) {
        for (std::int64_t UX = X0; UX <= X1; ++UX) {
            const std::int32_t* Block = Blocks[(UY >> BlockBits) - BY0][(UX >> BlockBits) - BX0];
            if (Block == nullptr)
                continue;
            const std::int32_t& Head = Block[(UY & (BlockSide - 1)) * BlockSide + (UX & (BlockSide - 1))];
            for (std::int32_t Disc = std::atomic_ref<const std::int32_t>(Head).load(std::memory_order_acquire);
                 Disc >= 0;) {
                const TDiscRecord& Record = FDiscs[Disc];
                const double DX = Record.X - AX;
                const double DY = Record.Y - AY;
                const double Squared = DX * DX + DY * DY;
                if (Squared < Best) {
                    Best = Squared;
                    BestDisc = Disc;
                }
                Disc = Record.Next;
            }
        }
    }
    const double Covered = std::min(std::min(AX - static_cast<double>(X0), static_cast<double>(X1 + 1) - AX),
        std::min(AY - static_cast<double>(Y0), static_cast<double>(Y1 + 1) - AY));
    const double Nearest = std::sqrt(Best);
    if (Nearest <= Covered)
        return {Nearest - 1, BestDisc};
    return {Covered - 1, -1};
}

// The heads of block (ABX, ABY), or null where no centre has landed in it.
const std::int32_t* TDiscIndex::HeadBlock(const TDense& ADense, std::int64_t ABX, std::int64_t ABY) const
{
    constexpr int Shift = TileBits - BlockBits;
    const std::int32_t Tile = std::atomic_ref<const std::int32_t>(
        ADense.Tiles[ADense.Cell(4, ABX >> Shift, ABY >> Shift)])
                                  .load(std::memory_order_acquire);
    if (Tile < 0)
        return nullptr;
    const std::int32_t Blocks = std::atomic_ref<const std::int32_t>(FTiles[Tile].Blocks)
                                    .load(std::memory_order_acquire);
    if (Blocks < 0)
        return nullptr;
    const std::int32_t Heads = std::atomic_ref<const std::int32_t>(
        FBlocks[Blocks].Block[(ABY & (BlocksPerRow - 1)) * BlocksPerRow + (ABX & (BlocksPerRow - 1))])
                                   .load(std::memory_order_acquire);
    return Heads < 0 ? nullptr : FHeads[Heads].Cell;
}

// The head of unit cell (AUX, AUY), its tile and block made when first needed (the writer only).
std::int32_t& TDiscIndex::HeadOf(TDense& ADense, std::int64_t AUX, std::int64_t AUY)
{
    TTile& Record = FTiles[TileAt(ADense, AUX >> TileBits, AUY >> TileBits)];
    if (Record.Blocks < 0) {
        FBlocks.Reserve(FBlockCount + 1);
        for (std::int32_t& Block : FBlocks[FBlockCount].Block)
            Block = -1;
        std::atomic_ref<std::int32_t>(Record.Blocks)
            .store(static_cast<std::int32_t>(FBlockCount++), std::memory_order_release);
    }
    const std::int64_t BX = AUX >> BlockBits;
    const std::int64_t BY = AUY >> BlockBits;
    std::int32_t& Block = FBlocks[Record.Blocks]
                              .Block[(BY & (BlocksPerRow - 1)) * BlocksPerRow + (BX & (BlocksPerRow - 1))];
    if (Block < 0) {
        FHeads.Reserve(FHeadCount + 1);
        for (std::int32_t& Head : FHeads[FHeadCount].Cell)
            Head = -1;
        std::atomic_ref<std::int32_t>(Block).store(static_cast<std::int32_t>(FHeadCount++), std::memory_order_release);
    }
    return FHeads[Block].Cell[(AUY & (BlockSide - 1)) * BlockSide + (AUX & (BlockSide - 1))];
}

// The record of a tile, made when first needed (the writer only).
std::int32_t TDiscIndex::TileAt(TDense& ADense, std::int64_t ATX, std::int64_t ATY)
{
    std::int32_t& Slot = ADense.Tiles[ADense.Cell(4, ATX, ATY)];
    if (Slot >= 0)
        return Slot;
    FTiles.Reserve(FTileCount + 1);
    FTiles[FTileCount] = {0, -1, 0, 0, 0};
    FTilePlaces.emplace_back(ATX, ATY);
    std::atomic_ref<std::int32_t>(Slot).store(static_cast<std::int32_t>(FTileCount), std::memory_order_release);
    return static_cast<std::int32_t>(FTileCount++);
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
void TDiscIndex::MarkFine(TDense& ADense, std::int64_t AUX, std::int64_t AUY)
{
    for (int Level = 1; Level <= 3; ++Level) {
        const std::int64_t PerRow = TileSide >> Level;
        for (std::int64_t DY = -1; DY <= 1; ++DY) {
            for (std::int64_t DX = -1; DX <= 1; ++DX) {
                const std::int64_t Left = ((AUX >> Level) + DX) << Level;
                const std::int64_t Bottom = ((AUY >> Level) + DY) << Level;
                TTile& Record = FTiles[TileAt(ADense, Left >> TileBits, Bottom >> TileBits)];
                const int Bit = static_cast<int>(
                    ((Bottom & (TileSide - 1)) >> Level) * PerRow + ((Left & (TileSide - 1)) >> Level));
                if (Level == 1)
                    SetBit(Record.Near1, std::uint64_t{1} << Bit);
                else if (Level == 2)
                    SetBit(Record.Near2, static_cast<std::uint16_t>(1u << Bit));
                else
                    SetBit(Record.Near3, static_cast<std::uint8_t>(1u << Bit));
            }
        }
    }
}

// Levels 4 up, on the dense square (cells off it are never read).
void TDiscIndex::MarkCoarse(TDense& ADense, std::int64_t AUX, std::int64_t AUY)
{
    for (int Level = 4; Level <= ADense.TopLevel; ++Level) {
        const std::int64_t Half = ADense.Side(Level) / 2;
        for (std::int64_t CY = (AUY >> Level) - 1; CY <= (AUY >> Level) + 1; ++CY)
            for (std::int64_t CX = (AUX >> Level) - 1; CX <= (AUX >> Level) + 1; ++CX)
                if (CX >= -Half && CX < Half && CY >= -Half && CY < Half)
                    SetBit(ADense.Near[Level - 4][ADense.Cell(Level, CX, CY)], std::uint8_t{1});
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
    Dense->Tiles.assign(static_cast<std::size_t>(Dense->Side(4) * Dense->Side(4)), -1);
    for (int Level = 4; Level <= Dense->TopLevel; ++Level)
        Dense->Near.emplace_back(static_cast<std::size_t>(Dense->Side(Level) * Dense->Side(Level)), 0);
    for (std::int64_t Tile = 0; Tile < FTileCount; ++Tile)
        Dense->Tiles[Dense->Cell(4, FTilePlaces[Tile].first, FTilePlaces[Tile].second)] = static_cast<std::int32_t>(
            Tile);
    const std::int64_t Count = FCount.load(std::memory_order_relaxed);
    for (std::int64_t Disc = 0; Disc < Count; ++Disc)
        MarkCoarse(*Dense, FloorInt(FDiscs[Disc].X), FloorInt(FDiscs[Disc].Y));
    FDense.store(Dense.get(), std::memory_order_release);
    FDenses.push_back(std::move(Dense));
}

std::int64_t TDiscIndex::Bytes() const
{
    std::int64_t Total = FDiscs.Bytes() + FTiles.Bytes() + FBlocks.Bytes() + FHeads.Bytes();
    for (const auto& Dense : FDenses) {
        Total += static_cast<std::int64_t>(Dense->Tiles.size() * sizeof(std::int32_t));
        for (const auto& Level : Dense->Near)
            Total += static_cast<std::int64_t>(Level.size());
    }
    return Total;
}
