#include "lattice/Walker.h"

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

#ifdef NDEBUG
bool TWalker::CheckJumps = false;
#else
bool TWalker::CheckJumps = true;
#endif

TWalker::TWalker(TDLAFractal& AFractal, TWalkMap& AMap, std::uint64_t ASeed, std::int32_t AWorker)
    : FFractal(AFractal), FMap(AMap), FCx(AFractal.FCentreX), FCy(AFractal.FCentreY), FWorker(AWorker),
      FOwnDisc(AFractal.FMode == smCircularFast), FUnbounded(AFractal.FMode == smUnbounded),
      FStickiness(AFractal.FStickiness), FRandom(ASeed)
{
    if (FUnbounded)
        FFar = FMap.FarField();
}

TPoint TWalker::CirclePoint(std::int32_t ACx, std::int32_t ACy, double AR, double ATheta)
{
    // nearbyint rounds in the current mode, which is to nearest with halves to even.
    return {static_cast<std::int32_t>(std::nearbyint(ACx + AR * std::cos(ATheta))),
        static_cast<std::int32_t>(std::nearbyint(ACy + AR * std::sin(ATheta)))};
}

void TWalker::SetOwnRadius(double AR)
{
    // The radius changes only when the aggregate reaches farther out: most launches reuse the bound.
    if (AR != R) {
        R = AR;
        FOwnBound = SquaredBound(AR + 6.0);
    }
}

void TWalker::Launch()
{
    FDroppedAtLaunch = false;
    switch (FFractal.FMode) {
    case smCircularTrue: LaunchOnInscribedCircle(); break;
    case smCircularFast: LaunchOnAggregateCircle(); break;
    case smUniform: LaunchOnGrid(); break;
    case smBoundary: LaunchNearEdges(); break;
    case smUnbounded: LaunchFromInfinity(); break;
    }
}

void TWalker::LaunchOnInscribedCircle()
{
    if (const TRingLaw* Ring = FMap.RingLaw()) {
        TPoint Entry;
        FDroppedAtLaunch = !Ring->Draw(FRandom.Next(), Entry);
        if (!FDroppedAtLaunch)
            P = {FCx + Entry.X, FCy + Entry.Y};
        return;
    }
    Theta = FRandom.NextDouble() * (2 * std::numbers::pi);
    P = CirclePoint(FCx, FCy, FFractal.FInscribedRadius, Theta);
}

void TWalker::LaunchOnAggregateCircle()
{
    Theta = FRandom.NextDouble() * (2 * std::numbers::pi);
    double Radius;
    double Lowest = 0.0;
    bool Grown;
    {
        std::lock_guard Lock(FFractal.FRadiusLock);
        Radius = FFractal.FRadius.load(std::memory_order_relaxed);
        Grown = Radius != R;
        if (Grown)
            Lowest = FMap.LaunchRadius(FWorker, Radius);
    }
    if (Grown) {
        // No walker out has a radius below Lowest any more: the Rim can follow.
        FMap.AdvanceRim(Lowest);
        SetOwnRadius(Radius);
    }
    P = CirclePoint(FCx, FCy, R, Theta);
}

void TWalker::LaunchOnGrid()
{
    P.X = static_cast<std::int32_t>(FRandom.Below(FFractal.Width()));
    P.Y = static_cast<std::int32_t>(FRandom.Below(FFractal.Height()));
}

void TWalker::LaunchNearEdges()
{
    const std::int32_t W = FFractal.Width();
    const std::int32_t H = FFractal.Height();
    // Row 6 and column 6 at the top and left, column W - 7 and row H - 6 at the right and
    // bottom: the bottom line lies one row nearer its edge than the other three.
    switch (FRandom.Below(4)) {
    case 0:
        P.X = static_cast<std::int32_t>(FRandom.Below(W));
        P.Y = 6;
        break;
    case 1:
        P.X = W - 7;
        P.Y = static_cast<std::int32_t>(FRandom.Below(H));
        break;
    case 2:
        P.X = static_cast<std::int32_t>(FRandom.Below(W));
        P.Y = H - 6;
        break;
    default:
        P.X = 6;
        P.Y = static_cast<std::int32_t>(FRandom.Below(H));
        break;
    }
}

void TWalker::LaunchFromInfinity()
{
    // Where a walk from infinity first enters the stop box, on its rim: the rest of its way is the
    // walk from there.
    const TFarField::TCell At = FFar->Launch(FMap.StopBox(), FRandom);
    P = {static_cast<std::int32_t>(At.X), static_cast<std::int32_t>(At.Y)};
}

// The walk loop. The map answers the range test and the stick test of a cell in one load; any
// cell that is not plain Walk (Stick, Drop, Rim, or the Far hint of a possible jump) takes the
// walker out to Resolve. One 64-bit draw feeds 32 steps of 2 bits each.
//
// The 32 steps of a draw are unrolled and the way out is marked unlikely, so a step is a
// straight run of a few instructions with no taken branch. The loop's function starts on a
// 64-byte boundary: any program that links the engine then lays the loop out over the same cache
// lines and walks at the same speed (unaligned, the same loop ran up to 1.5 times slower in one
// program than in another, depending only on where the linker put it). It comes in two forms,
// for a banded map's two bits a cell and for a byte a cell; the alignment sits on the template's
// declaration, since GCC drops it from the instantiations when only the definition carries it.
bool TWalker::Walk()
{
    if (FDroppedAtLaunch)
        return false;
    std::ptrdiff_t Cell;
    if (FMap.Contains(P.X, P.Y))
        Cell = FMap.Index(P.X, P.Y);
    else if (FUnbounded) {
        bool Moved = false;
        Cell = Roam(P.X, P.Y, Moved);
    } else
        return false;
    return FMap.Banded() ? StepLoop<true>(Cell) : StepLoop<false>(Cell);
}

template <bool APacked>
bool TWalker::StepLoop(std::ptrdiff_t Cell)
{
    std::uint8_t* const Cells = FMap.Cells();
    const std::ptrdiff_t Steps[4] = {FMap.Steps()[0], FMap.Steps()[1], FMap.Steps()[2], FMap.Steps()[3]};
    TRandom Random = FRandom;
    for (std::uint64_t Draws = 1;; ++Draws) {
        std::uint64_t Bits = Random.Next();
#pragma GCC unroll 32
        for (int Step = 0; Step < StepsPerDraw; ++Step, Bits >>= StepBits) {
            const unsigned Stored = TWalkMap::Stored<APacked>(Cells, Cell);
            if (Stored != TWalkMap::StoredWalk<APacked>) [[unlikely]] {
                FRandom = Random;
                Cell = Resolve(Cell, TWalkMap::Decode<APacked>(Stored));
                if (Cell < 0) [[unlikely]] {
                    FStepCount += (Draws - 1) * StepsPerDraw + Step;
                    return FStuck;
                }
                Random = FRandom;
            }
            Cell += Steps[Bits & ((1u << StepBits) - 1)];
        }
    }
}

std::ptrdiff_t TWalker::Resolve(std::ptrdiff_t ACell, unsigned AState)
{
    for (;;) {
        if (FMap.IsGhost(ACell)) {
            // A band's edge: the walk goes on from the cell in the next band that it stands for.
            ACell = FMap.RealCell(ACell);
            AState = FMap.Load(ACell);
            if (AState == csWalk)
                return ACell;
            continue;
        }
        if (AState & csRim) {
            // Circular-fast: the Rim may lie outside this walker's own disc.
            const TPoint At = FMap.Point(ACell);
            const std::int64_t Dx = std::int64_t{At.X} - FCx;
            const std::int64_t Dy = std::int64_t{At.Y} - FCy;
            AState = Dx * Dx + Dy * Dy >= FOwnBound ? unsigned{csDrop} : AState & ~unsigned{csRim};
        }
        // A walker with a stickiness below 1 may decline and step on from here; at 1 nothing is
        // drawn. (A Far hint may linger on a cell that another worker's particle just made Stick.)
        const unsigned Stop = AState & (csStick | csDrop);
        if (FUnbounded && (Stop == csDrop || (AState & csFar))) {
            // The map's edge, or room to jump: the walk goes on, off the map where it leads.
            const TPoint At = FMap.Point(ACell);
            bool Moved = false;
            const std::ptrdiff_t Next = Roam(At.X, At.Y, Moved);
            if (Moved) {
                ACell = Next;
                AState = FMap.Load(ACell);
                continue;
            }
            FMap.DropHint(ACell);
            // A cell that a particle made Stick keeps the Far hint of the free cell it was until
            // a walker takes it off: the walker stops here as on any Stick cell, rather than
            // step on into the aggregate.
            if (Stop != csStick)
                return ACell;
        }
        if (Stop == csStick && FStickiness < 1.0 && !(FRandom.NextDouble() < FStickiness))
            return ACell;
        if (Stop) {
            P = FMap.Point(ACell);
            // Unbounded: nothing stops a walker off the grid, so one may step from there onto a
            // pixel of an aggregate that reaches the edge. It met the aggregate outside the
            // picture, and sticks out there. Within the picture a walker may also stand on an
            // occupied pixel (it declined to stick beside it, or another worker's particle took
            // its cell): it sticks there, as in every mode.
            FOutside = Stop == csStick && FUnbounded && OnEdge() && FFractal.Pixels(P.X, P.Y) != White;
            FStuck = Stop == csStick && !FOutside;
            return -1;
        }
        // A free cell: jump while a free square is certified, then step on from where it lands.
        if (!(AState & csFar) || !Jump(ACell))
            return ACell;
        AState = FMap.Load(ACell);
    }
}

// The unbounded walk. Every cell where a walker stops lies in the stop box (TWalkMap::StopBox),
// and the box lies on the map. A walker outside it, on the map or off it, goes in one return of
// the far field to where its walk first enters the box: nothing can stop it before, so the rest
// of its walk is the walk from there. Inside, it jumps across the free squares that the map's
// levels certify (a jump may take it out of the box, even off the map, and the next return brings
// it back). Nothing else changes the law of where it ends, and no walker is ever dropped.
// Returns the map cell where neither applies any more; AMoved tells whether the walker moved.
std::ptrdiff_t TWalker::Roam(std::int64_t AX, std::int64_t AY, bool& AMoved)
{
    for (;;) {
        // Read afresh at every turn: other workers' particles may have grown it.
        const TFarField::TBox Box = FMap.StopBox();
        if (AX < Box.Left || AX > Box.Right || AY < Box.Bottom || AY > Box.Top) {
            const TFarField::TCell Back = FFar->Return(Box, {AX, AY}, FRandom);
            AX = Back.X;
            AY = Back.Y;
            ++FReturnCount;
            AMoved = true;
        }
        const int Level = FMap.Jumps()
            ? FMap.FreeLevel(AX - FMap.Left(), AY - FMap.Top(), FLastLevel, ExitTables::MaxLevel)
            : JumpLevelMin - 1;
        if (Level < JumpLevelMin)
            return FMap.Index(static_cast<std::int32_t>(AX), static_cast<std::int32_t>(AY));
        if (CheckJumps)
            CheckSquare({static_cast<std::int32_t>(AX), static_cast<std::int32_t>(AY)}, std::int64_t{1} << Level);
        const TPoint Exit = ExitTables::Exit(Level, FRandom.Next());
        AX += Exit.X;
        AY += Exit.Y;
        FLastLevel = Level;
        ++FJumpCount;
        AMoved = true;
    }
}

bool TWalker::Jump(std::ptrdiff_t& ACell)
{
    // Jump after jump the walker consults only the levels, which are small enough to stay in the
    // cache, and follows its position in map coordinates; the map itself, whose cells a far jump
    // would miss in the cache, is read again only where the jumps end.
    const TWalkMap::TMapPoint Start = FMap.MapPoint(ACell);
    std::int64_t MX = Start.X;
    std::int64_t MY = Start.Y;
    const std::int64_t Bound = FOwnDisc ? FOwnBound : FMap.RangeBound();
    std::uint64_t Jumps = 0;
    for (int Level = FLastLevel;; ++Jumps) {
        const TPoint At{static_cast<std::int32_t>(MX + FMap.Left()), static_cast<std::int32_t>(MY + FMap.Top())};
        Level = FMap.FreeLevel(MX, MY, Level, FMap.RangeLevel(At, Level, Bound));
        if (Level < JumpLevelMin)
            break;
        if (CheckJumps)
            CheckSquare(At, std::int64_t{1} << Level);
        // Which square is chosen depends on where the walker stands and on the map, never on
        // the draw that picks the exit: the landing point has the step walk's law.
        const TPoint Exit = ExitTables::Exit(Level, FRandom.Next());
        MX += Exit.X;
        MY += Exit.Y;
        FLastLevel = Level;
    }
    if (Jumps == 0) {
        FMap.DropHint(ACell);
        return false;
    }
    FJumpCount += Jumps;
    ACell = FMap.MapIndex(MX, MY);
    return true;
}

void TWalker::CheckSquare(TPoint AAt, std::int64_t AR) const
{
    // Off the map nothing stops an unbounded walker: the part of the square on the map is checked.
    const std::int64_t Left = std::max(std::int64_t{AAt.X} - AR, FMap.Left());
    const std::int64_t Top = std::max(std::int64_t{AAt.Y} - AR, FMap.Top());
    const std::int64_t Right = std::min(std::int64_t{AAt.X} + AR, FMap.Left() + FMap.Width() - 1);
    const std::int64_t Bottom = std::min(std::int64_t{AAt.Y} + AR, FMap.Top() + FMap.Height() - 1);
    for (std::int64_t Y = Top; Y <= Bottom; ++Y)
        for (std::int64_t X = Left; X <= Right; ++X) {
            const unsigned State = FMap.State(static_cast<std::int32_t>(X), static_cast<std::int32_t>(Y));
            const bool OutOfDisc = FOwnDisc && (X - FCx) * (X - FCx) + (Y - FCy) * (Y - FCy) >= FOwnBound;
            if ((State & csStick) || (!FUnbounded && (State & csDrop)) || OutOfDisc) {
                std::fprintf(stderr,
                    "A jump of half-side %lld from (%d, %d) crosses (%lld, %lld), where the walk stops\n",
                    static_cast<long long>(AR), AAt.X, AAt.Y, static_cast<long long>(X), static_cast<long long>(Y));
                std::abort();
            }
        }
    // The square must also stay out of the map's reach when it lies off the map entirely.
    if (!FUnbounded && (Left > Right || Top > Bottom)) {
        std::fprintf(stderr, "A jump of half-side %lld from (%d, %d) leaves the map\n", static_cast<long long>(AR),
            AAt.X, AAt.Y);
        std::abort();
    }
}

bool TWalker::Stick()
{
    const bool Blackened = FFractal.Occupy(P.X, P.Y);
    FFractal.NoteChanged(P.X, P.Y);
    FMap.MarkNeighbours(P.X, P.Y);
    const std::int64_t Count = FFractal.FParticleCount.fetch_add(1, std::memory_order_relaxed) + 1;
    if (TArrivals* const Arrivals = FFractal.FArrivals.get(); Arrivals && (Blackened || !Arrivals->NewPixelsOnly()))
        Arrivals->Record(P);
    // Most particles stick inside the radius and only read it.
    const double D = Distance();
    double Radius = FFractal.FRadius.load(std::memory_order_relaxed);
    while (D > Radius && !FFractal.FRadius.compare_exchange_weak(Radius, D, std::memory_order_relaxed)) {
    }
    Radius = std::max(Radius, D);
    // The canvas is full whether or not a limit is reached by the same particle: a run that goes
    // on from here (after a checkpoint) must grow it first, as the run that never stopped does.
    const bool Full = FFractal.FGrowingCanvas && NearEdge();
    return (FFractal.FParticleLimit > 0 && Count >= FFractal.FParticleLimit)
        || (FFractal.FRadiusLimit > 0.0 && Radius >= FFractal.FRadiusLimit) || Full;
}

bool TWalker::NearEdge()
{
    const std::int32_t Margin = FFractal.CanvasMargin();
    const bool Near = std::min(P.X, P.Y) < Margin || P.X >= FFractal.Width() - Margin
        || P.Y >= FFractal.Height() - Margin;
    if (Near)
        FFractal.FCanvasFull.store(true, std::memory_order_relaxed);
    return Near;
}

bool TWalker::OnEdge() const
{
    return std::min(P.X, P.Y) == 0 || P.X == FFractal.Width() - 1 || P.Y == FFractal.Height() - 1;
}

double TWalker::Distance() const
{
    const double Dx = static_cast<double>(P.X) - FCx;
    const double Dy = static_cast<double>(P.Y) - FCy;
    return std::sqrt(Dx * Dx + Dy * Dy);
}
