// The aggregation engine: the pixel grid, the fractal with its settings and measures, the
// multi-threaded walker simulation, the seed figures and the exchange with pictures and files.
// Pure C++: no windowing code reaches this far.
#pragma once

#include "common/Exceptions.h"
#include "frostmoss/Picture.h"
#include "frostmoss/Random.h"
#include "common/Types.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// ---------------------------------------------------------------------------------------------
// The pixel grid. A pixel is a signed 32-bit value: -1 (all bits set) is white and empty, every
// other value is occupied. Its little-endian bytes are blue, green, red and a fourth byte, the
// layout of a 32-bit picture pixel, so rows copy byte for byte.
class TBitmap {
public:
    using TPixel = std::int32_t;
    // An empty pixel: every bit set. The one name for white in the grid.
    static constexpr TPixel White = -1;

    TBitmap() = default;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    std::int32_t Width() const
    {
        return FPacked ? FPackedWidth : FPixels.empty() ? 0 : static_cast<std::int32_t>(FPixels[0].size());
    }
    std::int32_t Height() const { return FPacked ? FPackedHeight : static_cast<std::int32_t>(FPixels.size()); }

    // The pixel at column X of row Y. Nothing is checked: callers test with IsValid first or
    // derive X and Y from Width and Height. Each access is one relaxed atomic 32-bit load or
    // store, so walkers, figures and the preview may meet on a pixel without tearing it.
    TPixel Pixels(std::int32_t X, std::int32_t Y) const
    {
        if (FPacked) [[unlikely]]
            return std::atomic_ref<const std::uint64_t>(FBits[PackedIndex(X, Y)]).load(std::memory_order_relaxed)
                    >> (X & 63) & 1
                ? 0
                : -1;
        return std::atomic_ref<TPixel>(const_cast<TPixel&>(FPixels[Y][X])).load(std::memory_order_relaxed);
    }
    void SetPixels(std::int32_t X, std::int32_t Y, TPixel AValue)
    {
        if (FPacked) [[unlikely]] {
            if (AValue == -1)
                std::atomic_ref<std::uint64_t>(FBits[PackedIndex(X, Y)])
                    .fetch_and(~(std::uint64_t{1} << (X & 63)), std::memory_order_relaxed);
            else
                Occupy(X, Y);
            return;
        }
        std::atomic_ref<TPixel>(FPixels[Y][X]).store(AValue, std::memory_order_relaxed);
    }
    // SetPixels(X, Y, 0) in one indivisible exchange: true when the pixel was white before, so
    // that of walkers meeting on one pixel exactly one is told that it turned it black.
    bool Occupy(std::int32_t X, std::int32_t Y)
    {
        if (FPacked) [[unlikely]] {
            const std::size_t Index = PackedIndex(X, Y);
            const std::uint64_t Bit = std::uint64_t{1} << (X & 63);
            const std::uint64_t Before = std::atomic_ref<std::uint64_t>(FBits[Index]).fetch_or(Bit, std::memory_order_relaxed);
            if (Before == 0)
                MarkWritten(Index);
            return !(Before & Bit);
        }
        return std::atomic_ref<TPixel>(FPixels[Y][X]).exchange(0, std::memory_order_relaxed) == -1;
    }

    // One bit a pixel, for a grid that is black and white and may grow large (an unbounded run
    // without a window): Pack turns every occupied pixel into 0 (black) and keeps one bit for
    // it, freeing the 32-bit rows; Pixels and SetPixels (any value but -1 is black), ReadRow,
    // AddBorder, Clear and the measures work as before, and SetSize gives the grid its 32-bit
    // rows back. Row() has no rows to give while packed. Raises EOutOfMemory, leaving the grid
    // as it was, when the bits do not fit.
    //
    // The bits take memory only near the aggregate: they lie in bands of PackedBandColumns
    // columns, each band row after row, on pages of zeros that the system gives memory only once
    // a bit is set in them (a page holds PackedPageRows rows of one band), and a bit a page says
    // which pages have ever held a set bit, so that a pass over the occupied pixels reads only
    // those pages. A billion pixels of aggregate on a canvas of 10^11 take some 3 GB, not 22.
    void Pack();
    bool Packed() const { return FPacked; }
    // Makes the grid a white packed one of AWidth x AHeight. ERangeError for a negative size,
    // EOutOfMemory when its address space is not there; the grid is then left as it was.
    void SetPacked(std::int32_t AWidth, std::int32_t AHeight);
    // Occupies, on a packed grid, the pixels of row Y from column X (a multiple of 64) on whose
    // bits are set in ABits. ERangeError for a place or a bit off the grid. Not while workers run.
    void OccupyPackedWord(std::int32_t X, std::int32_t Y, std::uint64_t ABits);
    // Exchanges the pixels, packed or not, and the sizes of two grids.
    void Swap(TBitmap& AOther) noexcept;
    // The memory a packed grid's bits take: the pages that hold a set bit, and their record.
    std::uint64_t PackedBytes() const;
    // Row Y of a packed grid into AWords, PackedRowWords of them: pixel X in bit X & 63 of word
    // X / 64, set where it is occupied.
    void ReadPackedRow(std::int32_t Y, std::uint64_t* AWords) const;
    // AVisit(X, Y, Bits) for every word of a packed grid that holds an occupied pixel: the pixels
    // of row Y from column X (a multiple of 64) on whose bits are set in Bits. Only the pages
    // that ever held a set bit are read, band after band; APoll() is called before each page.
    // Read while no worker runs.
    template <class TVisit, class TPoll>
    void ForEachPackedWord(TVisit AVisit, TPoll APoll) const;
    static std::size_t PackedRowWords(std::int32_t AWidth) { return (static_cast<std::size_t>(AWidth) + 63) / 64; }
    static constexpr std::int32_t PackedBandColumns = 128;
    static constexpr std::int32_t PackedPageRows = 256;

    bool IsValid(std::int32_t X, std::int32_t Y) const { return X >= 0 && Y >= 0 && X < Width() && Y < Height(); }
    bool IsValidPoint(const TPoint& APoint) const { return IsValid(APoint.X, APoint.Y); }

    // Reshapes the grid to ANewWidth x ANewHeight. Pixels inside both sizes keep their values,
    // new ones read 0. Raises ERangeError for a negative size and EOutOfMemory, before anything
    // is allocated, when the rows cannot fit in the memory the process can still use; the grid
    // is then left as it was.
    void SetSize(std::int32_t ANewWidth, std::int32_t ANewHeight);
    // Adds ABorder (>= 0) white pixels on every side, moving every pixel by (ABorder, ABorder).
    // Raises EOutOfMemory, leaving the bitmap as it was, when the larger one does not fit.
    void AddBorder(std::int32_t ABorder) { AddBorder(ABorder, ABorder); }
    // Adds ABorderX white columns on the left and on the right and ABorderY white rows above and
    // below. AEachStep, when given, is called between rows of the copy (pages of a packed grid)
    // and may raise: the bitmap is then left as it was.
    void AddBorder(std::int32_t ABorderX, std::int32_t ABorderY, const std::function<void()>& AEachStep = nullptr);
    // Every pixel becomes -1 (white, empty).
    void Clear();

    // A new picture of the grid's size holding exactly the grid's bytes.
    std::unique_ptr<TPicture> ToGraphicsBitmap() const;
    // Gives the grid the picture's size and copies its rows in, byte for byte.
    void CopyFromPicture(const TPicture& APicture);

    // Row Y as Width pixels, for code that walks whole rows (the picture copy, the codec).
    // Reads of rows that workers may be writing must go through atomic_ref, as Pixels does.
    // Not while packed.
    TPixel* Row(std::int32_t Y) { return FPixels[Y].data(); }
    const TPixel* Row(std::int32_t Y) const { return FPixels[Y].data(); }
    // Row Y to read, packed or not: the row itself, or its pixels unpacked into AScratch.
    const TPixel* ReadRow(std::int32_t Y, std::vector<TPixel>& AScratch) const;

private:
    // Gives back the pages of a packed grid's bits.
    struct TPagesFree {
        std::size_t MappedBytes; // no initialiser: the deleter must be default-constructible here
        void operator()(std::uint64_t* AWords) const;
    };
    using TPackedBits = std::unique_ptr<std::uint64_t[], TPagesFree>;
    static constexpr std::size_t PageWords = PackedPageRows * PackedBandColumns / 64;

    // Pixel X of row Y is bit X & 63 of this word.
    static_assert(PackedBandColumns == 128, "PackedIndex takes a band as X >> 7 and a half of it as bit 6");
    std::size_t PackedIndex(std::int32_t X, std::int32_t Y) const
    {
        const auto Column = static_cast<std::uint32_t>(X);
        return (Column >> 7) * FBandWords + static_cast<std::size_t>(Y) * 2 + (Column >> 6 & 1);
    }
    void MarkWritten(std::size_t AIndex)
    {
        const std::size_t Page = AIndex / PageWords;
        std::atomic_ref<std::uint64_t>(FWrittenPages[Page >> 6])
            .fetch_or(std::uint64_t{1} << (Page & 63), std::memory_order_relaxed);
    }
    // Bits, band size and page record for a white packed grid of AWidth x AHeight, installed
    // only by InstallPacked, so that a failure leaves the grid as it was.
    struct TPackedGrid {
        TPackedBits Bits;
        std::size_t BandWords = 0;
        std::vector<std::uint64_t> WrittenPages;
    };
    static TPackedGrid MakePacked(std::int64_t AWidth, std::int64_t AHeight);
    // Sets in AGrid the pixels X + I of row Y for the bits I set in ABits (X >= 0, any column).
    static void OrBits(TPackedGrid& AGrid, std::int64_t X, std::int64_t Y, std::uint64_t ABits);
    void InstallPacked(TPackedGrid AGrid, std::int32_t AWidth, std::int32_t AHeight);
    // Gives a packed grid its 32-bit rows again.
    void Unpack();
    void AddPackedBorder(std::int32_t ABorderX, std::int32_t ABorderY, const std::function<void()>& AEachPage);

    std::vector<std::vector<TPixel>> FPixels;
    bool FPacked = false;
    std::int32_t FPackedWidth = 0;
    std::int32_t FPackedHeight = 0;
    TPackedBits FBits;
    std::size_t FBandWords = 0; // the words of one band: two a row, rows rounded up to whole pages
    std::vector<std::uint64_t> FWrittenPages; // bit P set once page P held a set bit
};

template <class TVisit, class TPoll>
void TBitmap::ForEachPackedWord(TVisit AVisit, TPoll APoll) const
{
    const std::size_t PagesOfBand = FBandWords / PageWords;
    for (std::size_t Word = 0; Word < FWrittenPages.size(); ++Word)
        for (std::uint64_t Pages = FWrittenPages[Word]; Pages != 0; Pages &= Pages - 1) {
            APoll();
            const std::size_t Page = Word * 64 + static_cast<std::size_t>(std::countr_zero(Pages));
            const std::size_t Band = Page / PagesOfBand;
            const std::size_t FirstRow = Page % PagesOfBand * PackedPageRows;
            const std::size_t EndRow = std::min(FirstRow + PackedPageRows, static_cast<std::size_t>(FPackedHeight));
            const std::uint64_t* Bits = FBits.get() + Page * PageWords;
            for (std::size_t Row = FirstRow; Row < EndRow; ++Row, Bits += 2)
                for (std::size_t Half = 0; Half < 2; ++Half)
                    if (Bits[Half] != 0)
                        AVisit(static_cast<std::int32_t>(Band * PackedBandColumns + Half * 64),
                            static_cast<std::int32_t>(Row), Bits[Half]);
        }
}

// ---------------------------------------------------------------------------------------------
// How walkers are launched and when they are dropped. The settings' enumerations keep the
// desktop program's style, a plain enumeration of prefixed names (smCircularTrue); every other
// enumeration is scoped, with plain names (TColouring::Age).
enum TSimulationMode : std::uint8_t {
    smCircularTrue = 0, // on the inscribed circle; dropped at inscribed radius + 6
    smCircularFast = 1, // on the aggregate's radius; dropped at that radius + 6
    smUniform = 2,      // on a uniformly random pixel; dropped off the grid
    smBoundary = 3,     // on four lines near the edges; dropped off the grid
    smUnbounded = 4,    // from infinity, never dropped: the DLA of the literature. Walkers start
                        // where a walk from infinity first enters the box of the cells where
                        // walkers stop, walk on off the grid as on an infinite lattice, and come
                        // back to that box by the exact law; they stick only on the grid. The
                        // compensator does not apply.
};

// How a walker crosses empty space: one unit step at a time, or across every free square in one
// exact jump, drawn from the law of where the steps would leave it. Both give every outcome (where
// a walker sticks, whether it is dropped) exactly the same law; only the random stream differs.
enum TWalkMethod : std::uint8_t {
    wmSteps = 0,
    wmJumps = 1,
};

class TArrivals;
class TWalker;
class TWalkMap;

// Where a run of the fractal stands while no worker runs, to go on from there later, in this
// process or another: between two walkers, as Stop leaves every worker.
struct TLatticeRunState {
    std::uint64_t RunSeed = 0; // the seed of the run's latest part
    bool NextPart = false;     // the next Start begins a new part, after a growth of the canvas
    bool CanvasFull = false;   // the latest part stopped for a larger canvas
    // Each worker's generator as it stopped; empty when no worker has run yet.
    std::vector<TRandom> Workers;
};

// The process-wide generator behind the random-points figure and the seeds of every run.
// Seeds it from the clock, as the program does at start-up.
void Randomize();
// Seeds it with a fixed number: a one-worker run then repeats bit for bit.
void SetRandSeed(std::uint64_t ASeed);

// The fractal: the grid with the simulation's settings, measures, locks and workers.
class TDLAFractal final : public TBitmap {
public:
    TDLAFractal();
    ~TDLAFractal();

    TSimulationMode Mode() const { return FMode; }
    void SetMode(TSimulationMode AValue) { FMode = AValue; }
    bool CircularCompensator() const { return FCircularCompensator; }
    void SetCircularCompensator(bool AValue) { FCircularCompensator = AValue; }
    std::int32_t ThreadCount() const { return FThreadCount; }
    void SetThreadCount(std::int32_t AValue) { FThreadCount = AValue; }
    TWalkMethod WalkMethod() const { return FWalkMethod; }
    void SetWalkMethod(TWalkMethod AValue) { FWalkMethod = AValue; }
    bool Running() const { return FRunning; }

    // Options for batch use; the desktop program leaves them at their defaults. Set while no
    // worker runs.
    // The chance that a walker on a cell where it would stick does stick; otherwise it takes its
    // step from there. 1 (the default) is the plain rule. Raises ERangeError outside (0, 1].
    double Stickiness() const { return FStickiness; }
    void SetStickiness(double AValue);
    // Which occupied neighbours make a walker stick: 8, any pixel of the 3 x 3 around it (the
    // default), or 4, the pixels that share an edge with it (the rule of most of the literature,
    // whose large clusters grow their arms along the axes rather than the diagonals). ERangeError
    // for any other number.
    std::int32_t Neighbours() const { return FNeighbours; }
    void SetNeighbours(std::int32_t AValue);
    // Keeps where each particle sticks, in the order of the particle count (off by default);
    // with ANewPixelsOnly, only the particles that turn a white pixel black (TArrivals). Switching
    // it off, or to the other kind, frees what was kept.
    void SetRecordArrivals(bool AValue, bool ANewPixelsOnly = false);
    // The positions kept since recording was switched on; nullptr while it is off. A caller that
    // restores a run records its positions again, in their order, while no worker runs.
    const TArrivals* Arrivals() const { return FArrivals.get(); }
    TArrivals* Arrivals() { return FArrivals.get(); }
    // Unbounded mode, for batch use: the canvas grows with the aggregate (off by default, and in
    // the other modes the grid is the picture). A run then stops itself once a particle sticks
    // within CanvasMargin() pixels of an edge, with CanvasFull() set (as a limit would, so
    // WaitForLimit returns); the caller calls GrowCanvas and starts again. Every other worker
    // adds at most one particle after the stop, one pixel beyond the aggregate, so no particle
    // ever sticks within a pixel of the edge, and no walker meets the aggregate off the grid.
    bool GrowingCanvas() const { return FGrowingCanvas; }
    void SetGrowingCanvas(bool AValue) { FGrowingCanvas = AValue; }
    bool CanvasFull() const { return FCanvasFull.load(std::memory_order_relaxed); }
    std::int32_t CanvasMargin() const { return 8 + FThreadCount; }
    // While no worker runs: whether an occupied pixel lies within CanvasMargin() of an edge, as
    // seed figures may; such a canvas grows before its run starts.
    bool AggregateNearEdge() const;
    // While no worker runs: the border GrowCanvas would add, X columns on the left and on the
    // right, Y rows above and below: each side grows by an eighth of itself (the margin at
    // least), never by a share of the other, so that a thin canvas stays thin, a square one's
    // area stays within about 1.6 times the aggregate's box, and the growths cost in all a few
    // passes over the final canvas.
    TPoint CanvasBorder() const;
    // The longest side a canvas can have: its coordinates are signed 32-bit integers.
    static constexpr std::int64_t MaxCanvasSide = 2147483647;
    // Adds CanvasBorder() white pixels on the sides: the centre stays the centre, and the kept
    // arrivals move with their pixels; the change record, if any, ends. After a run that stopped
    // for it, the next Start goes on with the run's own seed sequence rather than a fresh draw, so
    // a one-worker run with a fixed seed repeats through its growths. Raises EOutOfMemory,
    // leaving the fractal as it was, when the larger canvas does not fit, and whatever the stop
    // check raises (below), likewise.
    void GrowCanvas();
    // A check of the caller's, asked now and then (at most about ten times a second, on the
    // calling thread) during the long passes of Start and GrowCanvas over the grid, which a
    // large or thin canvas can make last minutes: when it says stop, they raise EInterrupted
    // and leave the fractal idle and as it was. It may raise itself, to the same effect. None
    // by default; set while no worker runs.
    void SetStopCheck(std::function<bool()> ACheck) { FStopCheck = std::move(ACheck); }

    // Measures. They run while no worker runs.
    std::int32_t GetCentreX();
    std::int32_t GetCentreY();
    void ComputeInscribedRadius();
    double ComputeRadius();
    std::int64_t CountParticles();

    // The cached measures as they stand, for the statistics, tests and tools.
    std::int32_t CentreX() const { return FCentreX; }
    std::int32_t CentreY() const { return FCentreY; }
    std::int32_t InscribedRadius() const { return FInscribedRadius; }
    double Radius() const;
    std::int64_t ParticleCount() const { return FParticleCount.load(std::memory_order_relaxed); }
    // While no worker runs: the count of a run given back its state, which counts the particles
    // that landed on occupied pixels too (CountParticles counts the occupied pixels).
    void SetParticleCount(std::int64_t ACount) { FParticleCount.store(ACount, std::memory_order_relaxed); }
    // Walkers dropped since the last Start, having left their mode's range without sticking.
    // While a run goes on, each worker adds its drops in batches, before each particle it adds.
    std::int64_t DroppedCount() const { return FDroppedCount.load(std::memory_order_relaxed); }
    // Unbounded mode: walkers since the last Start that met the aggregate off the grid (stepping
    // from outside onto a pixel it holds, once it reaches the grid's edge). They stick out there,
    // beyond the picture, and are neither drawn nor counted as particles.
    std::int64_t OutsideCount() const { return FOutsideCount.load(std::memory_order_relaxed); }

    // The growth simulation. Start measures the grid and launches ThreadCount workers; it raises
    // ERangeError for a ThreadCount below 1, EOutOfMemory when the walk map does not fit,
    // EOSError when a worker cannot be created and EInterrupted when the stop check says stop
    // while it builds the map, and then leaves the fractal idle. Stop asks the
    // workers to end after their current walker and waits for every one of them; a failed wait
    // raises EOSError and leaves Running set, so that Stop can be called again.
    // Start takes its run seed from the process-wide generator, as the desktop program does;
    // Start(ARunSeed) from its caller, which then needs no generator but its own. Each worker's
    // seed mixes the run seed with its index. A run that goes on after its canvas grew
    // (GrowCanvas) takes the next seed of its own sequence instead of either.
    void Start();
    void Start(std::uint64_t ARunSeed);
    void Stop();
    // While no worker runs: where the run stands (RunState), and the same given back, to a
    // fractal that holds the same grid, settings and arrivals (SetRunState). The next Start then
    // goes on as the run would have gone on had it never stopped: its workers, as many as
    // before, take their generators where they stopped (or, after a growth of the canvas, the
    // next part's seeds), and a one-worker run draws what it would have drawn. Start's own seed
    // counts only where no worker has run yet. SetRunState raises ERangeError for a state of
    // generators that cannot be one, or another number of workers than ThreadCount.
    TLatticeRunState RunState() const;
    void SetRunState(const TLatticeRunState& AState);
    // While running: false when no walker of the run can ever stick, because the walk map has
    // no cell where one would (the aggregate lies beyond the walkers' reach, or the compensator
    // keeps them off it). Such a run grows nothing however long it lasts.
    bool CanGrow() const;

    // Optional ends of a run, for batch use (the desktop program sets none): once the particle
    // count reaches AParticleLimit or the radius reaches ARadiusLimit (0 = no limit), the worker
    // that got there requests the stop itself. Set while no worker runs.
    void SetGrowthLimits(std::int64_t AParticleLimit, double ARadiusLimit);
    // Waits until a limit has requested the stop or ATimeout has passed; true when it has.
    bool WaitForLimit(std::chrono::milliseconds ATimeout);

    // Seed figures: each writes 0 into its pixels and touches no other.
    void DrawPointInCentre();
    // The random points draw from the process-wide generator, or from ARandom.
    void DrawRandomPoints(std::int32_t ACount);
    void DrawRandomPoints(std::int32_t ACount, TRandom& ARandom);
    void DrawCircle(std::int32_t ARadius);
    void DrawLineAtBottom();
    void DrawLineInMiddle();
    void DrawBoundary();

    // Bitmap files.
    void NormaliseWhite();
    void LoadFromFile(const std::string& AFileName);
    void SaveToFile(const std::string& AFileName) const;

    // The record of what a run changes, for a display that keeps a picture of the grid and
    // would rather not copy all of it on every refresh: the grid in tiles of TileWidth x
    // TileHeight pixels (the last column and row of tiles may be cut short), one mark each, tile
    // (TX, TY) numbered TY * TilesAcross + TX. RecordChanges starts a record with every mark
    // clear; from then on the worker whose particle sticks marks its tile. A picture that was
    // the grid when the record started stays the grid by taking the marks and copying those
    // tiles. A tile is a stretch of one row: scattered copies cost by the memory rows they
    // reach, and 64 pixels to a mark keep the pass over the marks short.
    static constexpr int TileWidthShift = 6;
    static constexpr int TileHeightShift = 0;
    static constexpr std::int32_t TileWidth = std::int32_t{1} << TileWidthShift;
    static constexpr std::int32_t TileHeight = std::int32_t{1} << TileHeightShift;
    // Starts a record for the grid as it is now; run it while no worker runs, before Start.
    void RecordChanges();
    // A worker has written the pixel (X, Y): marks its tile. One atomic store, which releases
    // the pixel to whoever takes the mark. Nothing happens outside the record.
    void NoteChanged(std::int32_t X, std::int32_t Y)
    {
        const std::uint32_t TX = static_cast<std::uint32_t>(X) >> TileWidthShift;
        const std::uint32_t TY = static_cast<std::uint32_t>(Y) >> TileHeightShift;
        if (TX < FTilesAcross && TY < FTilesDown)
            std::atomic_ref<std::uint8_t>(FChanged[std::size_t{TY} * FTilesAcross + TX])
                .store(1, std::memory_order_release);
    }
    // The tiles marked since the record started or since the last call, in ascending order,
    // into ATiles (its old contents dropped); their marks are cleared. A mark set while this
    // runs is either taken now or left for the next call.
    void TakeChanges(std::vector<std::int32_t>& ATiles);
    // The top left pixel of tile ATile (>= 0) of the grid as it is now; the tile reaches
    // TileWidth x TileHeight pixels from there, as far as the grid does.
    TPoint TileOrigin(std::int32_t ATile) const;
    // Copies the given tiles of the grid into APicture, which has the grid's size (ERangeError
    // if not); every pixel whole, as ToGraphicsBitmap copies it.
    void CopyTiles(const std::vector<std::int32_t>& ATiles, TPicture& APicture) const;

private:
    friend class TWalker;
    friend class TWalkMap;

    static void SimulationThread(TDLAFractal* AFractal, std::int32_t AWorker, std::uint64_t ASeed);
    // Start, with the run seed from ARunSeed or, for none, from the process-wide generator.
    void StartRun(const std::uint64_t* ARunSeed);
    // The radius for the farthest occupied pixel's squared distance (-1 for none): 6 at least.
    double SetRadiusFrom(std::int64_t ALargestSquared);
    bool StopRequested();
    void RequestStop();
    // Called by the worker whose particle got to a growth limit.
    void LimitReached();
    // Asks the workers started so far to end and waits for them, as far as the wait succeeds.
    void JoinWorkers();
    // Between rows of a long pass: asks the stop check when its time has come.
    void PollStopCheck() const;

    static constexpr std::size_t CacheLine = 64; // the line that two cores pass between them

    TSimulationMode FMode = smCircularTrue;
    bool FCircularCompensator = false;
    std::int32_t FThreadCount = 1;
    TWalkMethod FWalkMethod = wmJumps;
    std::int32_t FCentreX = 0;
    std::int32_t FCentreY = 0;
    std::vector<std::thread> FThreads;
    std::int32_t FInscribedRadius = 0;
    std::atomic<bool> FStopRequested{false}; // read by every worker at every launch
    // What every particle that sticks writes, on cache lines of its own: the settings and the
    // stop flag beside it, which every walker reads, stay in each worker's cache. The radius
    // only grows, by a compare-exchange, and is read far more often than written.
    alignas(CacheLine) std::atomic<std::int64_t> FParticleCount{0};
    std::atomic<std::int64_t> FDroppedCount{0};
    std::atomic<std::int64_t> FOutsideCount{0};
    alignas(CacheLine) std::atomic<double> FRadius{6.0};
    mutable std::mutex FRadiusLock; // the radius with the walkers' launch radii (circular-fast)
    alignas(CacheLine) bool FRunning = false;

    // The batch ends of a run (0 = none) and the signal that one was reached.
    std::int64_t FParticleLimit = 0;
    double FRadiusLimit = 0.0;
    std::mutex FLimitLock;
    std::condition_variable FLimitSignal;
    bool FLimitReached = false;

    // What the walkers of the current run read at every step (lattice/WalkMap.h); built by Start.
    std::unique_ptr<TWalkMap> FWalkMap;

    std::exception_ptr FRunError; // under FLimitLock

    double FStickiness = 1.0;
    std::int32_t FNeighbours = 8;
    std::unique_ptr<TArrivals> FArrivals; // kept only when asked for
    bool FGrowingCanvas = false;
    std::atomic<bool> FCanvasFull{false}; // set by the worker whose particle came near an edge
    std::uint64_t FRunSeed = 0;           // the last run's seed
    std::function<bool()> FStopCheck;
    mutable std::chrono::steady_clock::time_point FNextStopCheck{};
    bool FContinueRun = false; // the next Start follows a growth of the canvas
    // Each worker's generator where it ended, and whether the next Start gives them back.
    std::vector<TRandom> FWorkerRandom;
    bool FResumeWorkers = false;

    // The change record: one mark per tile, none before RecordChanges.
    std::unique_ptr<std::uint8_t[]> FChanged;
    std::uint32_t FTilesAcross = 0;
    std::uint32_t FTilesDown = 0;
};
