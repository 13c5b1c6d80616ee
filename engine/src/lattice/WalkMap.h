// The room lattice/: growth on the lattice. The fractal's settings and measures (Fractal.cpp),
// the run and its workers (Simulation.cpp), the map a walker walks on (WalkMap) and the walker (Walker), and the
// arrival record. It may use every other room; the simulation drives the walkers, and a walker
// never calls back into the simulation: it reads the run's shared state and asks laws/ for laws.
//
// The map a walker walks on (here) and the walker (Walker.h): the engine's innermost loop.
// Internal to the engine and its tests and benchmarks.
//
// A walker's rules are simple (whether it is in range, whether it sticks), but taken literally
// every step costs a square root and up to nine bounds tests and pixel reads. Instead, Start
// builds a map with a byte per cell (two bits in the unbounded mode) that holds the outcome of both
// tests for a walker on that cell, so that a step is one random 2-bit draw, one byte load, one
// branch and one add. The literal rules are the tests' reference (tests/engine/support/
// ReferenceRules), which the map must agree with exactly.
#pragma once

#include "base/HugeArray.h"
#include "base/Random.h"
#include "frostmoss/Frostmoss.h"
#include "laws/FarField.h"
#include "laws/RingLaw.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

// Smallest integer S >= 0 with sqrt(double(S)) >= ALimit. For a squared integer distance S,
// S < SquaredBound(L) exactly when the distance computed in double is less than L, so the
// strict comparisons of the rules carry over to integers without a square root.
std::int64_t SquaredBound(double ALimit);

// What a walker standing on a cell does next.
enum TCellState : std::uint8_t {
    csWalk = 0,  // in range, no occupied pixel within reach: take a step
    csStick = 1, // in range, on the grid, an occupied neighbour (of 8, or of 4 by the edges): freeze here
    csDrop = 2,  // out of range: the walker is dropped
    csRim = 4,   // added to Walk or Stick in circular-fast mode: the cell may lie outside the
                 // walker's own disc, which the walker tests before it believes the rest
    csFar = 8,   // added to Walk where a jump is likely possible: a hint that takes the walker out
                 // of the step loop to look for a free square (the levels below decide)
};

// A cell's stored bits hold its state with the Far bit flipped, so that bits of zero are a free
// cell with the Far hint: the state of every cell far from the aggregate. Memory the system hands
// out as zero pages is then a map of empty space that costs nothing until a cell in it changes.
constexpr std::uint8_t CellBits(unsigned AState)
{
    return static_cast<std::uint8_t>(AState ^ csFar);
}

// Unbounded mode: the width of the ring of the map around the grid. Walkers on its outer edge lie
// outside the stop box, and the far field brings them back to it.
constexpr std::int64_t UnboundedRing = 16;

// The smallest jump: a square of half-side 2^JumpLevelMin. Smaller squares save too few steps to
// pay for the search and the draw.
constexpr int JumpLevelMin = 3;

// A cell for every cell a walker of the run can stand on, over a rectangle:
//   unbounded: the grid and a ring of UnboundedRing cells around it, stored in bands (below);
//   uniform, boundary: the grid and a ring of Drop cells around it;
//   circular-true: the bounding box of the disc of radius inscribed radius + 6; the cells at or
//     beyond that distance are Drop, and the cells off the grid inside it are Walk (walkers may
//     cross them but can never stick there);
//   circular-fast: the bounding box of the largest disc a walker of the run can have, the
//     farthest pixel's distance + 6, laid out as in circular-true. Each walker's own disc,
//     r + 6, is smaller: the cells that lie outside the disc of any walker now out carry the
//     Rim flag, and only there does a walker compute its squared distance. Every walker's r is
//     at least the smallest r of the walkers out, so the Rim starts at that r + 6; as the
//     aggregate grows and walkers are launched with larger r, the Rim moves out behind them.
// A grid cell within reach of an occupied pixel is Stick, unless it lies outside the range or
// the compensator keeps it from sticking.
//
// Unbounded maps span the whole canvas, most of it far from the aggregate. They hold four cells a
// byte, two bits each (Stick, and the flipped Far bit: no cell is Drop or Rim), in bands of
// BandCells columns, each band row after row, and every band row has a ghost cell at each end,
// BandStride cells in all: a 4 KiB page then holds a tile of 126 rows of a band instead of a
// stretch of one row, and a step is still one add (plus or minus 1 or BandStride) to the cell's
// index. The map starts as zero pages, every cell free with the Far hint, and only the pages near
// the aggregate, where cells become Stick or lose the hint, take memory. The map's outermost
// cells never lose the hint, the ring's cells only within the stop box: a walker in the ring
// leaves the step loop, and the far field brings it back. A ghost is never written: its bits stay
// zero, so a walker stepping onto it leaves the step loop, and Resolve moves it to the cell the
// ghost stands for, in the next band. Other maps are one band, a byte a cell, whose ghosts no
// walker reaches (the Drop cells around the range come first).
//
// Jumps: for the levels L from JumpLevelMin up, two bits per block of 2^L x 2^L cells: one set
// when a Stick cell lies in the block, one when it lies in the block or one of its eight
// neighbours. A clear neighbourhood bit certifies that the closed square of half-side 2^L around
// any cell of the block holds none (the three blocks on each side span at least 2^L cells beyond
// every cell of the middle one), and a clear level implies the levels below it are clear. Where
// the neighbourhood bits stop at level L, the square of half-side 2^(L+1) may still be free: it
// is checked against the blocks of level L - 1 that meet it (at most ten across), and no larger
// square can be free. Off the map no cell sticks, so squares reach across its edge. Cells only
// ever gain Stick during a run, so the bits are only ever set. The range is exact geometry (the
// grid, or a disc about the centre) and is measured against each square directly rather than
// through the levels, so jumps reach right up to the drop edge; a circular-fast walker measures
// its own disc. Cells where the smallest jump is certified carry the Far hint, which is only
// ever taken away. During a run pixels only become occupied, so cells only gain Stick: the
// worker whose particle sticks marks its neighbourhood with relaxed atomic operations (as the
// Rim moves out, others clear the Rim flag the same way), but for the lowest level's block bits,
// which it sets last and with release, so that a particle whose blocks are all occupied already
// has no level left to mark. A walker that misses a fresh mark acts as if it had looked a moment
// earlier, the same race that two walkers have over a pixel. A banded map is made from the grid
// in passes (its cells and lowest blocks pixel by pixel, then each level from the one below): the
// map that marking its pixels one by one would leave, made without a walker out.
class TWalkMap {
public:
    // Reads the fractal's mode, compensator, centre, radii and pixels; Start has measured them.
    // AWorkers walkers will walk on it at once. Raises EOutOfMemory when the map does not fit
    // in the memory left.
    explicit TWalkMap(const TDLAFractal& AFractal, std::int32_t AWorkers = 1);
    ~TWalkMap();

    // A cell in map coordinates, counted from the map's first cell.
    struct TMapPoint {
        std::int64_t X;
        std::int64_t Y;
    };

    bool Contains(std::int32_t X, std::int32_t Y) const
    {
        return static_cast<std::uint64_t>(std::int64_t{X} - FLeft) < static_cast<std::uint64_t>(FWidth)
            && static_cast<std::uint64_t>(std::int64_t{Y} - FTop) < static_cast<std::uint64_t>(FHeight);
    }
    std::ptrdiff_t Index(std::int32_t X, std::int32_t Y) const { return MapIndex(X - FLeft, Y - FTop); }
    // The cell of map coordinates (AMX, AMY), counted from the map's first cell.
    std::ptrdiff_t MapIndex(std::int64_t AMX, std::int64_t AMY) const
    {
        const std::int64_t Band = FBanded ? AMX >> BandShift : 0;
        return static_cast<std::ptrdiff_t>(Band * FBandSize + AMY * FStride + (AMX - Band * FBandCells) + 1);
    }
    // The map coordinates of a cell; a ghost gives those of the cell it stands for.
    TMapPoint MapPoint(std::ptrdiff_t AIndex) const
    {
        const std::int64_t Band = FBanded ? Quotient(AIndex, FBandsMagic) : 0;
        const std::int64_t Rest = AIndex - Band * FBandSize;
        const std::int64_t Row = Quotient(Rest, FRowMagic);
        return {Band * FBandCells + (Rest - Row * FStride) - 1, Row};
    }
    TPoint Point(std::ptrdiff_t AIndex) const
    {
        const TMapPoint At = MapPoint(AIndex);
        return {static_cast<std::int32_t>(FLeft + At.X), static_cast<std::int32_t>(FTop + At.Y)};
    }
    // Whether the cell is a ghost at a band's edge (nothing ever writes one). A band is a whole
    // number of band rows.
    bool IsGhost(std::ptrdiff_t AIndex) const
    {
        if (!FBanded)
            return false;
        const auto Column = static_cast<std::uint64_t>(AIndex) % BandStride;
        return Column == 0 || Column == BandStride - 1;
    }
    // The cell a ghost stands for.
    std::ptrdiff_t RealCell(std::ptrdiff_t AGhost) const
    {
        const TMapPoint At = MapPoint(AGhost);
        return MapIndex(At.X, At.Y);
    }
    // What a walker on the cell does: Walk, Stick or Drop, with Rim where its own disc decides;
    // Drop for a point outside the map, which no walker can reach in range.
    TCellState State(std::int32_t X, std::int32_t Y) const
    {
        return Contains(X, Y) ? static_cast<TCellState>(Load(Index(X, Y)) & ~csFar) : csDrop;
    }
    TCellState Load(std::ptrdiff_t AIndex) const
    {
        return FBanded ? Load<true>(FCells.get(), AIndex) : Load<false>(FCells.get(), AIndex);
    }
    template <bool APacked>
    static TCellState Load(std::uint8_t* ACells, std::ptrdiff_t AIndex)
    {
        return Decode<APacked>(Stored<APacked>(ACells, AIndex));
    }
    // The stored bits of a cell, through a copy of Cells() held in a local by the walk loop, in a
    // banded map (APacked: four cells a byte, the first in the lowest two bits) or another; the
    // walk loop compares them with StoredWalk and decodes them only on its way out.
    template <bool APacked>
    static unsigned Stored(std::uint8_t* ACells, std::ptrdiff_t AIndex)
    {
        if constexpr (APacked)
            return (std::atomic_ref<std::uint8_t>(ACells[AIndex >> 2]).load(std::memory_order_relaxed)
                       >> ((AIndex & 3) << 1))
                & 3;
        else
            return std::atomic_ref<std::uint8_t>(ACells[AIndex]).load(std::memory_order_relaxed);
    }
    template <bool APacked>
    static TCellState Decode(unsigned AStored)
    {
        return static_cast<TCellState>(CellBits(APacked ? (AStored & csStick) | (AStored & 2) << 2 : AStored));
    }
    template <bool APacked>
    static constexpr unsigned StoredWalk = APacked ? (CellBits(csWalk) & csFar) >> 2
                                                   : CellBits(csWalk); // as PackedBits stores it
    bool Banded() const { return FBanded; }
    std::uint8_t* Cells() const { return FCells.get(); }
    // Columns of a band, and cells of a band row (those columns and two ghosts), in banded maps.
    // A band holds whole blocks of every jump level up to its width.
    static constexpr int BandShift = 7;
    static constexpr std::int64_t BandCells = std::int64_t{1} << BandShift;
    static constexpr std::int64_t BandStride = BandCells + 2;
    // The index offsets of the four steps, in the order of the step draw: right, left, down, up.
    const std::ptrdiff_t* Steps() const { return FSteps; }

    // A particle now occupies (X, Y): the stop box takes in its 3 x 3 neighbourhood, then the
    // grid cells around it that may stick become Stick, and the jump levels learn of them.
    void MarkNeighbours(std::int32_t X, std::int32_t Y);
    // The stop box: the occupied pixels' bounding box grown by one cell each way, in grid
    // coordinates (Bottom the smallest Y), which holds every cell where a walker may stop; it only
    // ever grows. The centre cell alone while no pixel is occupied. MarkNeighbours grows it and
    // then, after a release fence, marks the cells; StopBox reads it after an acquire fence. So a
    // walker that has seen a cell marked Stick reads a box that holds it; a mark it has not seen
    // yet is the race two walkers have over a pixel (it walks as if it had looked a moment
    // earlier).
    TFarField::TBox StopBox() const;
    // Unbounded mode: the far field every walker launches and returns by, one for the process,
    // built by the first map that needs it (null in the other modes).
    const TFarField* FarField() const { return FFarField; }

    // Whether walkers may jump on this map (the fractal's walk method).
    bool Jumps() const { return !FLevels.empty(); }
    // The highest level L, at most ACap, whose square of half-side 2^L around the cell holds no
    // Stick cell, as far as the levels tell; below JumpLevelMin when none is certified.
    // Map coordinates (from the map's first cell, and they may lie off the map, where no cell
    // sticks); the search starts at AGuess.
    int FreeLevel(std::int64_t AMX, std::int64_t AMY, int AGuess, int ACap) const;
    // The highest level of the map whose square around AAt lies in the range: the disc of squared
    // radius below ADiscBound about the centre, or the grid for NoBound. Below JumpLevelMin when
    // none does; the search starts at AGuess.
    int RangeLevel(TPoint AAt, int AGuess, std::int64_t ADiscBound) const;
    // The range of the circular-true walkers as a squared distance; NoBound where the grid is the
    // range (circular-fast walkers have their own).
    std::int64_t RangeBound() const { return FRangeBound; }
    static constexpr std::int64_t NoBound = std::numeric_limits<std::int64_t>::max();
    // Circular-true walkers with jumps, on grids whose inscribed radius is RingMinRadius or more:
    // the law of where a walker launched on the circle first leaves the band RingDepth cells
    // deep inside it and out to the drop ring, while no cell of that band can stop a walker
    // (null once a particle comes near it).
    static constexpr std::int32_t RingDepth = 16;
    static constexpr std::int32_t RingMinRadius = 64;
    const TRingLaw* RingLaw() const { return FRingClear.load(std::memory_order_relaxed) ? FRingLaw.get() : nullptr; }
    // The squared distance from the centre of the farthest pixel occupied when the map was made
    // (-1 for none): the aggregate's radius, found on the way.
    std::int64_t FarthestSquared() const { return FFarthest; }
    // Takes the Far hint off a cell where no jump turned out to be possible (a plain load first:
    // most cells that a new particle's neighbourhood reaches have none).
    void DropHint(std::ptrdiff_t AIndex)
    {
        if (Load(AIndex) & csFar)
            SetBits(AIndex, csFar); // the Far bit is stored flipped: a set bit is no hint
    }
    std::int64_t Width() const { return FWidth; }
    std::int64_t Height() const { return FHeight; }
    std::int64_t Left() const { return FLeft; }
    std::int64_t Top() const { return FTop; }
    // Bytes held by the jump levels.
    std::size_t LevelBytes() const;
    // Bytes of the cells that hold memory: all of them, or in a banded map the pages of cells
    // that have been written.
    std::size_t ResidentBytes() const;

    // Circular-fast: worker AWorker launches a walker with radius AR. Called under the
    // fractal's radius lock, which guards the radii of the walkers out; returns the smallest.
    double LaunchRadius(std::int32_t AWorker, double AR);
    // Circular-fast: no walker out has a radius below ALowest: clears the Rim flag of the
    // cells within ALowest + 6 of the centre. Takes no lock; one worker clears each stretch.
    void AdvanceRim(double ALowest);

private:
    // Sets ABits, csStick or csFar as stored (flipped), in the stored bits of a cell.
    void SetBits(std::ptrdiff_t AIndex, unsigned ABits)
    {
        if (FBanded)
            std::atomic_ref<std::uint8_t>(FCells[AIndex >> 2])
                .fetch_or(
                    static_cast<std::uint8_t>(PackedBits(ABits) << ((AIndex & 3) << 1)), std::memory_order_relaxed);
        else
            std::atomic_ref<std::uint8_t>(FCells[AIndex])
                .fetch_or(static_cast<std::uint8_t>(ABits), std::memory_order_relaxed);
    }
    // A cell's stored Stick and Far bits as a banded map keeps them, in its two bits.
    static constexpr unsigned PackedBits(unsigned ABits) { return (ABits & csStick) | (ABits & csFar) >> 2; }
    // AN over the divisor whose magic number AMagic is (see FRowMagic).
    static std::int64_t Quotient(std::int64_t AN, std::uint64_t AMagic)
    {
        return static_cast<std::int64_t>((static_cast<unsigned __int128>(AN) * AMagic) >> 64);
    }
    std::int64_t SquaredDistance(std::int64_t X, std::int64_t Y) const
    {
        return (X - FCentreX) * (X - FCentreX) + (Y - FCentreY) * (Y - FCentreY);
    }

    // One jump level: two bits per block of 2^Shift cells on a side: whether the block holds a
    // Stick cell, and whether it or one of its eight neighbours does. A 64-bit word holds a tile
    // of 8 x 8 blocks (block (BX, BY) of its tile in bit 8 BY + BX), TilesX tiles to a row: a
    // walker's next look, a block or two away in any direction, mostly falls in the word or the
    // cache line of its last, and the square a jump checks spans a few words. The lowest level
    // of a 4096 x 4096 grid takes 66 KB and stays in the cache while walkers jump all over it.
    struct TLevel {
        static constexpr int TileShift = 3;
        int Shift;
        std::int64_t BlocksX;
        std::int64_t BlocksY;
        std::int64_t TilesX;
        THugeArray<std::uint64_t> Occupied;
        THugeArray<std::uint64_t> Near;

        // The word and the bit of block (ABX, ABY) in Occupied and Near.
        std::size_t WordOf(std::int64_t ABX, std::int64_t ABY) const
        {
            return static_cast<std::size_t>((ABY >> TileShift) * TilesX + (ABX >> TileShift));
        }
        static std::uint64_t BitOf(std::int64_t ABX, std::int64_t ABY)
        {
            return std::uint64_t{1} << ((ABY & 7) << TileShift | (ABX & 7));
        }
        std::size_t Words() const { return static_cast<std::size_t>(TilesX * ((BlocksY + 7) >> TileShift)); }

        // Whether block (ABX, ABY), within the level, or one of its eight neighbours holds a Stick cell.
        bool IsNear(std::int64_t ABX, std::int64_t ABY) const;
        // Whether block (ABX, ABY) holds a Stick cell; an acquire, paired with Mark's release.
        bool IsOccupied(std::int64_t ABX, std::int64_t ABY) const;
        // Marks the block in AWords (Occupied or Near), with release; true when it was clear until now.
        bool Mark(const THugeArray<std::uint64_t>& AWords, std::int64_t ABX, std::int64_t ABY) const;
        // Whether a block of ABX0..ABX1 x ABY0..ABY1 (inclusive, within the level) is occupied.
        bool Any(std::int64_t ABX0, std::int64_t ABY0, std::int64_t ABX1, std::int64_t ABY1) const;
        // While no walker is out: the blocks occupied where a block of AFiner, the level below,
        // is; and the neighbourhood bits from the blocks.
        void GatherFrom(const TLevel& AFiner);
        void DilateNear();
        // Whether the neighbourhood of the block of map cell (AMX, AMY), on the map or off it,
        // holds no Stick cell: then the square of half-side 2^Shift around the cell holds none.
        bool NearFree(std::int64_t AMX, std::int64_t AMY) const;
    };
    // The grid cells around an occupied (X, Y) that may become Stick: AMark(index) for each on
    // the grid and on the map, within the compensator's circle, and by the four-neighbour rule
    // only the pixel and its edge neighbours (the caller leaves Drop cells alone).
    template <class TMark>
    void ForStickCells(std::int32_t X, std::int32_t Y, TMark AMark) const
    {
        for (std::int32_t NY = Y - 1; NY <= Y + 1; ++NY)
            for (std::int32_t NX = X - 1; NX <= X + 1; ++NX) {
                if (FEdgesOnly && NX != X && NY != Y)
                    continue;
                const bool OnGrid = NX >= 0 && NY >= 0 && NX < FGridWidth && NY < FGridHeight;
                if (OnGrid && Contains(NX, NY) && SquaredDistance(NX, NY) < FStickBound)
                    AMark(Index(NX, NY));
            }
    }
    // The highest level, at most ACap, whose neighbourhood bit is clear at the cell; below
    // JumpLevelMin when none is. The search starts at AGuess.
    int NearLevel(std::int64_t AMX, std::int64_t AMY, int AGuess, int ACap) const;
    // Whether the square of half-side 2^ALevel around map cell (AMX, AMY) holds no Stick cell, as
    // far as the level of blocks a quarter of its half-side tells (the part off the map holds none).
    bool SquareFree(int ALevel, std::int64_t AMX, std::int64_t AMY) const;
    // Whether the lowest level's blocks around block (ABX, ABY) are all free: then the smallest
    // jump fits around every cell of the block.
    bool NeighbourhoodFree(std::int64_t ABX, std::int64_t ABY) const;
    // The same for every block of the lowest level's row ABY, as bits of AFree.
    void FreeNeighbourhoods(std::int64_t ABY, std::vector<std::uint64_t>& AFree) const;
    // Writes every cell once: Drop outside the range (the disc of squared radius below
    // ADropBound, or the grid), Rim beyond ARimBound, Walk within.
    void FillCells(bool ACircular, std::int64_t ADropBound, std::int64_t ARimBound);
    // The construction's steps. The walkers' range for the fractal's mode: the squared distance
    // at which they are dropped and the one within which a cell is Rim (NoBound for none).
    struct TRangeBounds {
        std::int64_t Drop = NoBound;
        std::int64_t Rim = NoBound;
    };
    TRangeBounds MeasureRange(const TDLAFractal& AFractal, std::int32_t AWorkers);
    // Where the map lies: the square about the range's circle, or the grid and a ring around it;
    // and the box where jumps' squares must lie.
    void Place(const TDLAFractal& AFractal, std::int64_t ADropBound);
    // The cells: zero pages for a banded map, else a huge array filled from the range.
    void MakeCells(std::int64_t ADropBound, std::int64_t ARimBound);
    // The occupied pixels of the fractal's grid: Stick cells, the jump levels, the Far hints
    // (within the disc of squared radius AHintBound, or on the grid for NoBound) and the ring law.
    void LearnAggregate(const TDLAFractal& AFractal, std::int64_t AHintBound);
    void AllocateLevels();
    // Sets the layout of the cells: bands on zero pages, or one band.
    void LayOut(bool ABanded);
    // Puts the Far hint on the cells where the smallest jump is certified and its square lies
    // within the disc of squared radius AHintBound (or on the grid, for NoBound).
    void HintFreeCells(std::int64_t AHintBound);
    // Circular-fast: the Rim moved out from AOldBound to ANewBound; hints follow it.
    void HintInsideRim(std::int64_t AOldBound, std::int64_t ANewBound);
    // Calls AVisit(X, Y) for every occupied pixel of the fractal's grid, row by row and left to
    // right along a row, asking the stop check at each row. A packed grid is read a word at a time.
    template <class TVisit>
    static void ForEachOccupied(const TDLAFractal& AFractal, TVisit AVisit);
    // A banded map made from the grid in passes rather than particle by particle (LearnAggregate
    // for banded maps): the same cells, levels, hints and stop box.
    void LearnInBulk(const TDLAFractal& AFractal);
    // Takes the Far hint off the cells of the lowest level's blocks whose neighbourhood bit is set.
    void DropHintsOfNearBlocks();
    // Sets the packed bits APacked in ACount cells of a banded map's band row from AFirst on,
    // with plain writes (no walker is out).
    void OrStretch(std::ptrdiff_t AFirst, std::ptrdiff_t ACount, unsigned APacked);
    // Takes the Far hint off ACount cells of a band row from AFirst on.
    void DropHints(std::ptrdiff_t AFirst, std::ptrdiff_t ACount);
    // Marks the level blocks of map cells MX0..MX1 x MY0..MY1 (map coordinates).
    void BlockLevels(std::int64_t AMX0, std::int64_t AMY0, std::int64_t AMX1, std::int64_t AMY1);
    // Grows the stop box to hold the 3 x 3 cells around (X, Y).
    void GrowStopBox(std::int32_t X, std::int32_t Y);

    std::int32_t FGridWidth;
    std::int32_t FGridHeight;
    std::int64_t FCentreX;
    std::int64_t FCentreY;
    std::int64_t FStickBound; // cells may stick only below this squared distance (the compensator)
    bool FEdgesOnly;          // the four-neighbour rule: an occupied pixel makes only its edge neighbours Stick
    std::int64_t FRangeBound = NoBound;
    std::int64_t FBoxLeft; // the box that bounds jumps where no disc does, inclusive
    std::int64_t FBoxTop;
    std::int64_t FBoxRight;
    std::int64_t FBoxBottom;
    std::int64_t FLeft; // grid coordinates of the map's first cell
    std::int64_t FTop;
    std::int64_t FWidth;
    std::int64_t FHeight;
    bool FBanded;            // four cells a byte, in bands of BandCells columns, on zero pages
    std::int64_t FBandCells; // columns of a band (the map's width when it is one band)
    std::int64_t FStride;    // cells of a band row: its columns and two ghosts
    std::int64_t FBandSize;  // cells of a band: FStride times the map's height
    std::ptrdiff_t FSteps[4];
    // ceil(2^64 / d) for d = FStride and FBandSize: for every N below 2^64 / d, the high word of
    // N times it is N over d, exactly (a division would cost a walker more than a step loop's
    // dozens of steps). Every index lies below both bounds until a map is 500 000 cells across,
    // far more than memory holds.
    std::uint64_t FRowMagic;
    std::uint64_t FBandsMagic;
    std::size_t FCellBytes; // the bytes FCells spans
    THugeArray<std::uint8_t> FCells;
    std::atomic<std::int64_t> FRimBound{0}; // the Rim begins at this squared distance
    std::vector<double> FLaunchRadii;       // per worker: the radius of its walker
    std::vector<TLevel> FLevels;            // JumpLevelMin upwards; empty for the step walk
    std::int64_t FFarthest = -1;
    std::int64_t FRingBound = 0;         // the band's inner edge, a squared distance
    std::atomic<bool> FRingClear{false}; // no occupied pixel next to the band
    std::unique_ptr<const TRingLaw> FRingLaw;
    const TFarField* FFarField = nullptr;
    // The stop box's sides; empty (Left > Right) until the first pixel.
    std::atomic<std::int64_t> FStopLeft{std::numeric_limits<std::int64_t>::max()};
    std::atomic<std::int64_t> FStopBottom{std::numeric_limits<std::int64_t>::max()};
    std::atomic<std::int64_t> FStopRight{std::numeric_limits<std::int64_t>::min()};
    std::atomic<std::int64_t> FStopTop{std::numeric_limits<std::int64_t>::min()};
};
