// The off-lattice cluster's discs and the index that tells a walker how far it may jump.
// Internal to the engine and its tests and benchmarks.
//
// Cells of side 2^k (k = 0 for the unit cells) are aligned on the origin. For every level k >= 1
// a cell carries one bit: set when a disc centre lies in the cell or one of its eight neighbours.
// A clear bit certifies that no centre lies in the 3 x 3 block of cells around it, so a walker in
// the cell is at least its distance to the block's edge, between 2^k and 2^(k+1), from every
// centre. Every level is marked at each landing, so a clear level implies that the levels below
// are clear: the walker looks from level 4 up while the bits are clear (far from the aggregate,
// a few coarse cells), and from level 3 down while they are set. Where even level 1 is set, a
// centre lies within 4 and the unit cells within 2 of the walker are read: the nearest centre
// among them is the exact nearest when it lies within the square they cover, and the square's
// half-side bounds the distance otherwise.
//
// Memory. Levels 1 to 3 and the unit cells live in tiles of 16 x 16 unit cells, allocated where
// a bit is set: a tile record of 16 bytes (the level bits), and, where a centre lies in the tile,
// the ids of its 16 blocks of 4 x 4 unit cells, each block (one cache line) made when a centre
// lands in it. A block holds each unit cell's head: the first of the cell's discs, which are
// chained through the discs (a unit cell holds three at most). Blocks rather than whole tiles of
// heads: at 16 a DLA cluster is nearly space-filling but holds a few discs a tile, so heads by
// tile cost 60 bytes a disc, by block about 15. Tiles cover a band around the aggregate, whose
// area is proportional to its mass. The map from tiles to records and the levels from 4 up are dense
// over a square that doubles as the aggregate grows; a cell of level 4 costs 5 bytes, 1/50 of a
// byte per unit of area, small beside the discs even for the sparse interior of a large cluster.
//
// Threads: one writer at a time (the worker whose walker sticks, under the cluster's lock) adds
// discs while walkers read. A disc's record is written before its index is stored with release
// into its cell's chain head, and a tile record before its index into the map, which the readers
// acquire; the bits are relaxed (a walker that misses a fresh bit acts as if it had looked a
// moment earlier). When the square doubles, the writer builds a new map and levels and publishes
// them with release; the old ones stay allocated (half the new size at most, in total) so that
// a walker still reading them reads valid memory, and it takes up the new ones at its next query.
#pragma once

#include "offlattice/ChunkedArray.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

// One disc: its centre, the disc it stuck to, and the next disc of its unit cell (-1 ends).
struct TDiscRecord {
    double X;
    double Y;
    std::int32_t Parent;
    std::int32_t Next;
};

// What a walker may do where it stands: Free is the radius of a circle around it that no disc
// reaches (a lower bound of the distance to contact, negative for a walker that overlaps a disc);
// Disc is the nearest disc when Free is exact, -1 when it is only a bound.
struct TFreeCircle {
    double Free;
    std::int32_t Disc;
};

// Where a walker stuck: its centre (at distance 1 from the disc's within rounding) and the disc.
struct TOffLatticeContact {
    double X;
    double Y;
    std::int32_t Disc;
};

// floor(AValue) as an integer, for values well inside the int64 range.
inline std::int64_t FloorInt(double AValue)
{
    const auto Truncated = static_cast<std::int64_t>(AValue);
    return Truncated - (AValue < static_cast<double>(Truncated));
}

class TDiscIndex {
public:
    static constexpr int TileBits = 4;
    static constexpr std::int64_t TileSide = std::int64_t{1} << TileBits;
    // The unit cells read around a walker reach this far: a walker with no centre closer than
    // that jumps at least Reach - 1. Their 5 x 5 cells span two blocks at most each way; 2 saves
    // a tenth of the time against 1.5, whose 4 x 4 cells leave more walkers with jumps of 0.5.
    static constexpr double Reach = 2;
    // Discs: int32 indices.
    static constexpr std::int64_t MaxDiscs = std::int64_t{1} << 31;

    // The seed disc at the origin.
    TDiscIndex();
    ~TDiscIndex();
    TDiscIndex(const TDiscIndex&) = delete;
    TDiscIndex& operator=(const TDiscIndex&) = delete;

    // Adds a disc (the writer only) and returns its index. Raises ERangeError past MaxDiscs.
    std::int32_t Add(double AX, double AY, std::int32_t AParent);
    std::int32_t Add(const TOffLatticeContact& AContact) { return Add(AContact.X, AContact.Y, AContact.Disc); }

    std::int64_t Count() const { return FCount.load(std::memory_order_acquire); }
    const TDiscRecord& Disc(std::int64_t AIndex) const { return FDiscs[AIndex]; }
    // The largest distance of a centre from the origin, and the launch circle's radius.
    double Radius() const { return FRadius.load(std::memory_order_relaxed); }
    double LaunchRadius() const { return Radius() + 2; }

    // The free circle around (AX, AY), a point within LaunchRadius of the origin (ASquared is
    // its squared distance from the origin).
    TFreeCircle Free(double AX, double AY, double ASquared) const;
    // The nearest centre among the unit cells within Reach: Free is its distance - 1 when it lies
    // within the covered square, the square's edge distance - 1 (>= Reach - 1) otherwise.
    TFreeCircle Scan(double AX, double AY) const;
    TFreeCircle Scan(const TOffLatticeContact& AContact) const { return Scan(AContact.X, AContact.Y); }

    // Bytes held by the discs, the tiles, the map and the levels.
    std::int64_t Bytes() const;

private:
    struct TTile {
        std::uint64_t Near1; // 8 x 8 cells of side 2, bit (y * 8 + x)
        std::int32_t Blocks; // the tile's block ids, -1 before a centre lands in it
        std::uint16_t Near2; // 4 x 4 cells of side 4
        std::uint8_t Near3;  // 2 x 2 cells of side 8
        std::uint8_t Unused;
    };
    static constexpr int BlockBits = 2;
    static constexpr std::int64_t BlockSide = std::int64_t{1} << BlockBits;
    static constexpr std::int64_t BlocksPerRow = TileSide / BlockSide;
    struct alignas(64) TBlocks {
        std::int32_t Block[BlocksPerRow * BlocksPerRow]; // -1: no centre in the block yet
    };
    struct alignas(64) THeads {
        std::int32_t Cell[BlockSide * BlockSide];
    };
    // The dense square [-Half, Half)^2: the tile map (level 4) and the levels above it.
    struct TDense {
        std::int64_t Half = 0;
        int TopLevel = 0; // its cells are Half wide
        std::vector<std::int32_t> Tiles;
        std::vector<std::vector<std::uint8_t>> Near; // level 4 + i, side 2 Half / 2^(4 + i)
        std::int64_t Side(int ALevel) const { return (2 * Half) >> ALevel; }
        std::int64_t Cell(int ALevel, std::int64_t ACX, std::int64_t ACY) const
        {
            const std::int64_t S = Side(ALevel);
            return (ACY + S / 2) * S + (ACX + S / 2);
        }
    };

    const std::int32_t* HeadBlock(const TDense& ADense, std::int64_t ABX, std::int64_t ABY) const;
    std::int32_t& HeadOf(TDense& ADense, std::int64_t AUX, std::int64_t AUY);
    double LevelBound(double AX, double AY, std::int64_t AUX, std::int64_t AUY, int ALevel) const;
    std::int32_t TileAt(TDense& ADense, std::int64_t ATX, std::int64_t ATY);
    void MarkFine(TDense& ADense, std::int64_t AUX, std::int64_t AUY);
    void MarkCoarse(TDense& ADense, std::int64_t AUX, std::int64_t AUY);
    void Cover(double AX, double AY);

    TChunkedArray<TDiscRecord, 16, 15> FDiscs;
    TChunkedArray<TTile, 12, 14> FTiles;
    TChunkedArray<TBlocks, 10, 16> FBlocks;
    TChunkedArray<THeads, 10, 16> FHeads;
    std::int64_t FBlockCount = 0;
    std::atomic<std::int64_t> FCount{0};
    std::int64_t FTileCount = 0;
    std::int64_t FHeadCount = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>> FTilePlaces; // the writer's: each record's tile
    std::atomic<double> FRadius{0};
    std::atomic<TDense*> FDense{nullptr};
    std::vector<std::unique_ptr<TDense>> FDenses; // the current one last
};

// Inline for the walk loop: a query is most of a walker's work.
inline TFreeCircle TDiscIndex::Free(double AX, double AY, double ASquared) const
{
    const TDense& Dense = *FDense.load(std::memory_order_acquire);
    const std::int64_t UX = FloorInt(AX);
    const std::int64_t UY = FloorInt(AY);
    const std::int64_t TX = UX >> TileBits;
    const std::int64_t TY = UY >> TileBits;
    // Beyond the square (only a walker launched farther out than usual, in the tests, gets
    // there), the aggregate's radius alone bounds the distance.
    if (std::max(std::abs(AX), std::abs(AY)) >= static_cast<double>(Dense.Half - 2 * TileSide))
        return {std::sqrt(ASquared) - Radius() - 1, -1};
    const std::int64_t Cell4 = Dense.Cell(4, TX, TY);
    if (!std::atomic_ref<const std::uint8_t>(Dense.Near[0][Cell4]).load(std::memory_order_relaxed)) {
        int Level = 5;
        while (Level <= Dense.TopLevel
            && !std::atomic_ref<const std::uint8_t>(Dense.Near[Level - 4][Dense.Cell(Level, UX >> Level, UY >> Level)])
                    .load(std::memory_order_relaxed))
            ++Level;
        // Every centre lies within Radius of the origin.
        const double Outside = std::sqrt(ASquared) - Radius();
        return {std::max(LevelBound(AX, AY, UX, UY, Level - 1), Outside) - 1, -1};
    }
    const std::int32_t Tile = std::atomic_ref<const std::int32_t>(Dense.Tiles[Cell4]).load(std::memory_order_acquire);
    if (Tile < 0)
        return {LevelBound(AX, AY, UX, UY, 3) - 1, -1};
    const TTile& Record = FTiles[Tile];
    const auto IX = static_cast<unsigned>(UX & (TileSide - 1));
    const auto IY = static_cast<unsigned>(UY & (TileSide - 1));
    if (!((std::atomic_ref<const std::uint8_t>(Record.Near3).load(std::memory_order_relaxed)
              >> ((IY >> 3) * 2 + (IX >> 3)))
            & 1))
        return {LevelBound(AX, AY, UX, UY, 3) - 1, -1};
    if (!((std::atomic_ref<const std::uint16_t>(Record.Near2).load(std::memory_order_relaxed)
              >> ((IY >> 2) * 4 + (IX >> 2)))
            & 1))
        return {LevelBound(AX, AY, UX, UY, 2) - 1, -1};
    if (!((std::atomic_ref<const std::uint64_t>(Record.Near1).load(std::memory_order_relaxed)
              >> ((IY >> 1) * 8 + (IX >> 1)))
            & 1))
        return {LevelBound(AX, AY, UX, UY, 1) - 1, -1};
    return Scan(AX, AY);
}

// The distance from (AX, AY) to the edge of the 3 x 3 block of level-ALevel cells around it.
inline double TDiscIndex::LevelBound(double AX, double AY, std::int64_t AUX, std::int64_t AUY, int ALevel) const
{
    const auto Side = static_cast<double>(std::int64_t{1} << ALevel);
    const double Left = static_cast<double>((AUX >> ALevel) << ALevel);
    const double Bottom = static_cast<double>((AUY >> ALevel) << ALevel);
    const double InX = std::min(AX - Left, Left + Side - AX);
    const double InY = std::min(AY - Bottom, Bottom + Side - AY);
    return Side + std::min(InX, InY);
}
