// The core of `grow`, apart from printing and writing files: checked options in; the grown
// fractal, its new particles in arrival order, the coloured picture and a summary out. Other
// front ends on the engine call it to get the same meanings, limits and error texts.
#pragma once

#include "GrowOptions.h"
#include "Colouring.h"
#include "frostmoss/OffLattice.h"
#include "frostmoss/OffLattice3D.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct TGrowSummary {
    std::uint64_t RngSeed = 0;
    std::int64_t Particles = 0;    // the fractal's particle count at the end
    std::int64_t NewParticles = 0; // of them grown by this run
    double Radius = 0;
    double Seconds = 0;
    const char* StoppedBy = ""; // "particles", "radius", "seconds", "interrupt", or for a growing
                                // canvas that could not grow, "memory" or "canvas"
    // What memory could not hold: the canvas, beyond which the run could not grow, or for an
    // off-lattice run the cluster; or the places of arrival (ArrivalsLostText: the picture is
    // whole, its particle log is not to be had). What grew is whole, and a front end writes it
    // before it reports the failure. Empty otherwise.
    std::string Failure;
};

struct TGrowResult {
    // The grown grid. It keeps the new particles' places (Arrivals()) when the options need
    // them: for --colour age and for a particle log.
    std::unique_ptr<TDLAFractal> Fractal;
    // With a colouring: the picture to write, of the grid's size; without one, empty.
    TIndexedPicture Coloured;
    TGrowSummary Summary;
};

// What the caller may watch and stop while the workers grow. Both are optional and are called
// on the caller's thread about ten times a second. Either may raise: the workers are stopped
// before the exception leaves GrowAggregate.
struct TGrowHooks {
    std::function<bool()> Interrupted; // true ends the run, which then counts as interrupted
    std::function<void(const TGrowSummary& ASoFar)> Progress;
    // Told, on the same thread, of what goes wrong without ending the run: a checkpoint that
    // could not be written.
    std::function<void(const std::string& AText)> Warn;
    // With a checkpoint file: a checkpoint also each time this many more particles have stuck
    // (0: none), so that a test stops a run where it chooses; and, after each checkpoint is
    // written, the particle count it holds.
    std::int64_t CheckpointParticles = 0;
    std::function<void(std::int64_t AParticles)> Checkpointed;
};

struct TCheckpoint;

// Whether a run with these options keeps where each particle stuck.
bool NeedsArrivals(const TGrowOptions& AOptions);
// What the summary's Failure says when memory ran out while the places of arrival were kept.
std::string ArrivalsLostText(const TArrivals& AArrivals);

// Every grow writes its checkpoint (AOptions.CheckpointFile, when given) every AOptions.Every, at
// the hooks' particle counts, and when the run stops, whatever stopped it: between two walkers of
// each worker, so that a run that goes on from any of them grows what the run that never stopped
// grows (with one worker). A checkpoint that cannot be written leaves the last one whole; the
// hooks' Warn hears of it and the run goes on, or for the last one the summary's Failure says so.

// Prepares the grid, grows until a stop condition is met and colours the result. The starting
// picture is AStart when given (its size and pixels stand in for Width, Height and OpenFile),
// else a white grid or OpenFile; the seed figures are drawn on it. Raises EUsageError for options
// that break a rule of the run (CheckRunOptions) or a radius that the grid cannot reach;
// Exception when the picture has nothing to grow from or no walker could ever stick; and the
// engine's errors (a picture that cannot be opened, memory). Several threads may grow at once:
// a fixed RngSeed repeats its run whatever the others do.
// With AResume (read by ReadCheckpoint, its options made by ResumedOptions), the run goes on from
// it instead, taking its grid and state.
TGrowResult GrowAggregate(const TGrowOptions& AOptions, const TGrowHooks& AHooks = {},
    std::unique_ptr<TDLAFractal> AStart = nullptr, TCheckpoint* AResume = nullptr);

struct TOffLatticeResult {
    std::unique_ptr<TOffLatticeCluster> Cluster;
    TGrowSummary Summary; // radii in diameters
};

// Grows an off-lattice cluster (AOptions.Model is OffLattice): from the seed disc alone, or from
// the particle log AOptions.OpenFile, until a stop condition is met or AHooks.Interrupted says so.
// Raises EUsageError for options that break a rule of the run, and the log's errors naming it.
// When memory runs out the run ends there: what grew is whole, StoppedBy is "memory" and Failure
// says why, for the front end to write it and report the failure.
TOffLatticeResult GrowOffLattice(
    const TGrowOptions& AOptions, const TGrowHooks& AHooks = {}, TCheckpoint* AResume = nullptr);

struct TSphereResult {
    std::unique_ptr<TSphereCluster> Cluster;
    TGrowSummary Summary; // radii in diameters
};

// Grows a cluster of spheres (AOptions.Model is OffLattice, Dimensions 3) as GrowOffLattice grows
// discs: from the seed sphere alone or from the log of spheres AOptions.OpenFile.
TSphereResult GrowSpheres(const TGrowOptions& AOptions, const TGrowHooks& AHooks = {}, TCheckpoint* AResume = nullptr);

// Grows by the model and dimensions that AOptions name, from AResume when given, and keeps only
// the summary: for callers that write nothing (the benchmarks, the fuzzer).
TGrowSummary GrowForSummary(const TGrowOptions& AOptions, TCheckpoint* AResume = nullptr);
