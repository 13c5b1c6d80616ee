// One worker's walker, which walks on the walk map (WalkMap.h): its launch by the mode, its walk
// by steps and jumps, and its particle when it sticks. Internal to the engine and its tests and
// benchmarks.
#pragma once

#include "lattice/WalkMap.h"

// One worker's walker: its local state (the centre, the position P, the launch angle and, in
// circular-fast mode, its own radius r) and its generator.
class TWalker {
public:
    // Random bits per step and steps per 64-bit draw.
    static constexpr int StepBits = 2;
    static constexpr int StepsPerDraw = 64 / StepBits;

    TWalker(TDLAFractal& AFractal, TWalkMap& AMap, std::uint64_t ASeed, std::int32_t AWorker = 0);

    // Sets P (and in circular-fast mode r) by the launch rule of the fractal's mode.
    // In circular-true mode with jumps, while the map offers its ring law, the launch goes
    // straight to where the walk first leaves the band by the drop ring: on the cell inside it
    // where the walk goes on, or dropped, and then Walk ends at once (leaving P as it was).
    void Launch();
    // Walks from P until the walker sticks (true) or is dropped (false); P is then where it
    // ended. Consults the map, and on Rim cells the squared distance. Where the map allows, the
    // walker crosses free squares in one jump, drawn from the exact law of where the step walk
    // leaves them: the law of where it ends is the step walk's.
    // With a stickiness below 1, a walker on a Stick cell draws one more number and sticks only
    // when it falls below the stickiness; otherwise it takes its step from there.
    bool Walk();
    // After a Walk that did not stick, in unbounded mode: the walker met the aggregate off the grid.
    bool Outside() const { return FOutside; }
    // Records the particle at P: pixel, count, radius. Returns whether the particle reached a
    // limit of the batch, or the margin of a growing canvas; the simulation then ends the run.
    bool Stick();

    // The point nearest to (ACx + AR cos ATheta, ACy + AR sin ATheta), halves to even.
    static TPoint CirclePoint(std::int32_t ACx, std::int32_t ACy, double AR, double ATheta);

    // Sets the walker's own radius r, as a circular-fast launch does.
    void SetOwnRadius(double AR);

    TPoint P{};
    double Theta = 0.0;
    double R = std::numeric_limits<double>::quiet_NaN(); // none before the first circular-fast launch

    TRandom& Random() { return FRandom; }
    // Steps and jumps taken by all walks so far.
    std::uint64_t StepCount() const { return FStepCount; }
    std::uint64_t JumpCount() const { return FJumpCount; }
    // Unbounded mode: how often walkers outside the stop box came back to it by the far field.
    std::uint64_t ReturnCount() const { return FReturnCount; }

    // Test seam: check every square a walker jumps across cell by cell, and abort on a cell where
    // the walk would have stopped. On in debug builds.
    static bool CheckJumps;

private:
    // Launch by the mode: on the inscribed circle (or straight into the band by the ring law), on
    // the circle of the aggregate's radius, anywhere on the grid, on the four lines near the
    // edges, from infinity.
    void LaunchOnInscribedCircle();
    void LaunchOnAggregateCircle();
    void LaunchOnGrid();
    void LaunchNearEdges();
    void LaunchFromInfinity();
    // The walk's way out of the step loop, for a cell that is not plain Walk: returns the cell to
    // take the next step from, after any jumps, or -1 when the walk ends (P and the outcome set).
    std::ptrdiff_t Resolve(std::ptrdiff_t ACell, unsigned AState);
    // The step loop from ACell, on a map of two bits a cell (APacked) or a byte: Walk's outcome.
    // Aligned here, where every instantiation sees it (see Walker.cpp).
    template <bool APacked>
    [[gnu::aligned(64)]] bool StepLoop(std::ptrdiff_t ACell);
    // Unbounded mode: from (AX, AY), on the map or off it, back into the stop box by the far
    // field and across free squares inside it, while either applies; returns the map cell where
    // the walk goes on in steps.
    std::ptrdiff_t Roam(std::int64_t AX, std::int64_t AY, bool& AMoved);
    // From a free cell, jumps across the largest free square, again and again while one is
    // certified; false when there was none.
    bool Jump(std::ptrdiff_t& ACell);
    void CheckSquare(TPoint AAt, std::int64_t AR) const;
    // A growing canvas: whether the particle at P stuck within the margin of an edge, which then
    // asks for a larger canvas.
    bool NearEdge();
    // Whether P lies on the grid's outermost rows or columns.
    bool OnEdge() const;
    double Distance() const;

    TDLAFractal& FFractal;
    TWalkMap& FMap;
    std::int32_t FCx;
    std::int32_t FCy;
    std::int32_t FWorker;
    std::int64_t FOwnBound = 0;      // SquaredBound(r + 6) in circular-fast mode
    bool FOwnDisc = false;           // circular-fast: the walker's own disc bounds its jumps
    bool FUnbounded = false;         // unbounded: walks on off the map, never dropped
    const TFarField* FFar = nullptr; // unbounded: launches and returns, shared by every walker
    bool FStuck = false;             // the outcome of the walk Resolve ended
    bool FDroppedAtLaunch = false;   // the ring law dropped this walker
    bool FOutside = false;           // unbounded: it ended on the aggregate, coming from off the grid
    int FLastLevel = JumpLevelMin;   // where the search for a free level starts
    double FStickiness;              // the fractal's, copied when the walker is made
    std::uint64_t FStepCount = 0;
    std::uint64_t FJumpCount = 0;
    std::uint64_t FReturnCount = 0;
    TRandom FRandom;
};
