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
// The discs are kept in arrival order, two to a record of 40 bytes: each disc's centre and the
// next disc of its block, so that the discs of each block of 4 x 4 unit cells form a chain from
// the newest to the oldest. A scan walks the chains of the 2 x 2 blocks that its 5 x 5 unit
// cells span and keeps the centres that lie in those cells. A disc's parent is the disc it
// touched: as a rule the one older disc whose centre lies at distance 1 from its own within
// TouchSlack, which the chains around it tell. Only a disc whose parent that rule does not give
// (it touched two older discs at once, or came with another parent) has its parent kept, in a
// note (a few in 10^6 discs).
//
// Levels 1 to 3 live in tile records of 16 x 16 unit cells (16 bytes: the bits, and the tile's
// heads), in pages of 8 x 8 tiles made where a bit is set; where a centre lies in a tile, its 16
// blocks' chain heads (one cache line). Tiles cover a band around the aggregate, whose area is
// proportional to its mass. A page table and the levels from 4 up, one bit a cell, are dense over
// a square that doubles as the aggregate grows: a page costs 4 bytes in the table, a cell of
// level 4 costs a bit.
//
// Memory, measured on clusters of 10^6 and 10^7 discs: 20 bytes a disc for its record, 1.7 for
// the heads and 0.9 for the pages, some 23 in all; the page tables and the levels take a
// megabyte at 10^7 discs (a square of side 32 768).
//
// Threads: one writer at a time (the worker whose walker sticks, under the cluster's lock) adds
// discs while walkers read. A disc's record is written before its index is stored with release
// into its block's chain head, a page or a tile's heads before their index, and a note before
// the count of notes, which the readers acquire; the bits are relaxed (a walker that misses a fresh bit acts as if it had looked a
// moment earlier). When the square doubles, the writer builds a new page table and levels and
// publishes them with release; a walker takes up the new ones at its next query. With several
// workers the old levels stay until Settle (no walker runs then), with one they go at once. The
// page tables all stay (a third of the current one, in total): the parents and the discs of a
// band of rows are found through them, also by readers that are not workers.
#pragma once

#include "offlattice/ChunkedArray.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

// A disc's centre.
struct TDiscCentre {
    double X;
    double Y;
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

    // A parent's centre lies this close to distance 1 from its child's: the engine's contacts lie
    // at 1 within rounding, and the parents of a log written in full at 1 within rounding too.
    static constexpr double TouchSlack = 1e-9;

    // Adds a disc (the writer only) with parent AParent (-1: none, the seed's) and returns its
    // index. Raises ERangeError past MaxDiscs.
    std::int32_t Add(double AX, double AY, std::int32_t AParent);
    std::int32_t Add(const TOffLatticeContact& AContact) { return Add(AContact.X, AContact.Y, AContact.Disc); }

    std::int64_t Count() const { return FCount.load(std::memory_order_acquire); }
    // The centre of disc AIndex, below a Count read before.
    TDiscCentre Disc(std::int64_t AIndex) const
    {
        const TDiscPair& Pair = FDiscs[AIndex >> 1];
        return {Pair.X[AIndex & 1], Pair.Y[AIndex & 1]};
    }
    // The parent of disc AIndex, below a Count read before: -1 for the seed (a look at the discs
    // around it, as a scan).
    std::int64_t Parent(std::int64_t AIndex) const;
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

    // Appends to AIndices the discs whose centre lies at ALow <= y < AHigh, in no particular
    // order. Not while a disc is added.
    void Between(double ALow, double AHigh, std::vector<std::uint32_t>& AIndices) const;

    // Whether walkers on other threads read while the writer adds (then replaced levels are
    // kept until Settle).
    void SetShared(bool AShared) { FShared = AShared; }
    // Frees the levels that newer ones replaced (no walker may be reading).
    void Settle();

    // Bytes that the discs, the notes, the pages, the heads, the page tables and the levels use
    // (the unwritten rest of their last chunks takes address space only).
    std::int64_t Bytes() const;

private:
    // Two discs: their centres, and for each the next (older) disc of its block, -1 at the end.
    struct TDiscPair {
        double X[2];
        double Y[2];
        std::int32_t Next[2];
    };
    struct TTile {
        std::uint64_t Near1; // 8 x 8 cells of side 2, bit (y * 8 + x)
        std::int32_t Heads;  // the tile's heads, -1 before a centre lands in it
        std::uint16_t Near2; // 4 x 4 cells of side 4
        std::uint8_t Near3;  // 2 x 2 cells of side 8
        std::uint8_t Unused;
    };
    static constexpr int BlockBits = 2;
    static constexpr std::int64_t BlockSide = std::int64_t{1} << BlockBits;
    static constexpr std::int64_t BlocksPerRow = TileSide / BlockSide;
    // A disc whose parent the rule does not give, and its parent.
    struct TParentNote {
        std::int32_t Disc;
        std::int32_t Parent;
    };
    struct alignas(64) THeads {
        std::int32_t Block[BlocksPerRow * BlocksPerRow]; // the block's newest disc, -1: none yet
    };
    static constexpr int PageBits = 3;
    static constexpr std::int64_t PageSide = std::int64_t{1} << PageBits; // in tiles
    struct TPage {
        TTile Tile[PageSide * PageSide];
    };
    // The pages of the square [-Half * PageSide * TileSide, ...)^2, row by row; -1: none.
    struct TPageTable {
        std::int64_t Half = 0;
        std::vector<std::int32_t> Pages;
        std::size_t Place(std::int64_t APX, std::int64_t APY) const
        {
            return static_cast<std::size_t>((APY + Half) * 2 * Half + (APX + Half));
        }
        std::int32_t& Slot(std::int64_t APX, std::int64_t APY) { return Pages[Place(APX, APY)]; }
        const std::int32_t& Slot(std::int64_t APX, std::int64_t APY) const { return Pages[Place(APX, APY)]; }
    };
    // The dense square [-Half, Half)^2: its page table and the levels from 4 up.
    struct TDense {
        std::int64_t Half = 0;
        int TopLevel = 0; // its cells are Half wide
        TPageTable* Table = nullptr;
        std::vector<std::vector<std::uint64_t>> Near; // level 4 + i, side 2 Half / 2^(4 + i)
        std::int64_t Side(int ALevel) const { return (2 * Half) >> ALevel; }
        std::int64_t Cell(int ALevel, std::int64_t ACX, std::int64_t ACY) const
        {
            const std::int64_t S = Side(ALevel);
            return (ACY + S / 2) * S + (ACX + S / 2);
        }
        bool IsNear(int ALevel, std::int64_t ACX, std::int64_t ACY) const
        {
            const std::int64_t Bit = Cell(ALevel, ACX, ACY);
            return (std::atomic_ref<const std::uint64_t>(Near[ALevel - 4][static_cast<std::size_t>(Bit >> 6)])
                           .load(std::memory_order_relaxed)
                       >> (Bit & 63))
                & 1;
        }
    };

    std::int32_t Next(std::int32_t ADisc) const { return FDiscs[ADisc >> 1].Next[ADisc & 1]; }
    const TTile* TileOf(const TPageTable& ATable, std::int64_t ATX, std::int64_t ATY) const;
    std::int32_t HeadOf(const TPageTable& ATable, std::int64_t ABX, std::int64_t ABY) const;
    std::int32_t& HeadOf(std::int64_t AUX, std::int64_t AUY);
    std::int32_t Touched(double AX, double AY, std::int64_t ABefore, bool AFirst) const;
    double LevelBound(double AX, double AY, std::int64_t AUX, std::int64_t AUY, int ALevel) const;
    TTile& TileAt(std::int64_t ATX, std::int64_t ATY);
    void MarkFine(std::int64_t AUX, std::int64_t AUY);
    static void MarkCoarse(TDense& ADense, std::int64_t AUX, std::int64_t AUY);
    void Cover(double AX, double AY);

    TChunkedArray<TDiscPair, 15, 15> FDiscs;
    TChunkedArray<TParentNote, 16, 15> FNotes; // by disc
    TChunkedArray<TPage, 10, 14> FPages;
    TChunkedArray<THeads, 10, 16> FHeads;
    std::atomic<std::int64_t> FNoteCount{0};
    std::int64_t FPageCount = 0;
    std::int64_t FHeadCount = 0;
    std::atomic<std::int64_t> FCount{0};
    std::atomic<double> FRadius{0};
    std::atomic<TDense*> FDense{nullptr};
    std::atomic<TPageTable*> FTable{nullptr};
    std::vector<std::unique_ptr<TDense>> FDenses;     // the current one last
    std::vector<std::unique_ptr<TPageTable>> FTables; // every one, the current one last
    bool FShared = false;
};

// Inline, and forced so, for the walk loop: a query is most of a walker's work, and a level jump
// (three queries in four) then makes no call, whose registers the loop would save and restore.
[[gnu::always_inline]] inline TFreeCircle TDiscIndex::Free(double AX, double AY, double ASquared) const
{
    const TDense& Dense = *FDense.load(std::memory_order_acquire);
    const std::int64_t UX = FloorInt(AX);
    const std::int64_t UY = FloorInt(AY);
    // Beyond the square (only a walker launched farther out than usual, in the tests, gets
    // there), the aggregate's radius alone bounds the distance.
    if (std::max(std::abs(AX), std::abs(AY)) >= static_cast<double>(Dense.Half - 2 * TileSide))
        return {std::sqrt(ASquared) - Radius() - 1, -1};
    if (!Dense.IsNear(4, UX >> 4, UY >> 4)) {
        int Level = 5;
        while (Level <= Dense.TopLevel && !Dense.IsNear(Level, UX >> Level, UY >> Level))
            ++Level;
        // Every centre lies within Radius of the origin.
        const double Outside = std::sqrt(ASquared) - Radius();
        return {std::max(LevelBound(AX, AY, UX, UY, Level - 1), Outside) - 1, -1};
    }
    // A tile that no mark has reached has no bit set.
    const TTile* Record = TileOf(*Dense.Table, UX >> TileBits, UY >> TileBits);
    if (Record == nullptr)
        return {LevelBound(AX, AY, UX, UY, 3) - 1, -1};
    const auto IX = static_cast<unsigned>(UX & (TileSide - 1));
    const auto IY = static_cast<unsigned>(UY & (TileSide - 1));
    if (!((std::atomic_ref<const std::uint8_t>(Record->Near3).load(std::memory_order_relaxed)
              >> ((IY >> 3) * 2 + (IX >> 3)))
            & 1))
        return {LevelBound(AX, AY, UX, UY, 3) - 1, -1};
    if (!((std::atomic_ref<const std::uint16_t>(Record->Near2).load(std::memory_order_relaxed)
              >> ((IY >> 2) * 4 + (IX >> 2)))
            & 1))
        return {LevelBound(AX, AY, UX, UY, 2) - 1, -1};
    if (!((std::atomic_ref<const std::uint64_t>(Record->Near1).load(std::memory_order_relaxed)
              >> ((IY >> 1) * 8 + (IX >> 1)))
            & 1))
        return {LevelBound(AX, AY, UX, UY, 1) - 1, -1};
    return Scan(AX, AY);
}

// The tile record of tile (ATX, ATY), null where its page was never made.
inline const TDiscIndex::TTile* TDiscIndex::TileOf(const TPageTable& ATable, std::int64_t ATX, std::int64_t ATY) const
{
    const std::int32_t Page = std::atomic_ref<const std::int32_t>(ATable.Slot(ATX >> PageBits, ATY >> PageBits))
                                  .load(std::memory_order_acquire);
    if (Page < 0)
        return nullptr;
    return &FPages[Page].Tile[(ATY & (PageSide - 1)) * PageSide + (ATX & (PageSide - 1))];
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
