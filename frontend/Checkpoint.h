// Checkpoints of grow: the whole state of a run in one file, written now and then and when the run
// stops, so that `grow --resume` goes on from there as if the run had never stopped (with one
// worker, to the byte). The file is a header (a magic, the format's version, the model, the
// payload's length and its CRC-32) and the payload: the run's options, its seed and counts, and
// its model's state (the grid or the particles, the colours, the arrival record and the workers'
// generators). It is written through the safe file writer, so a failed write leaves the last
// checkpoint whole.
#pragma once

#include "Colouring.h"
#include "GrowOptions.h"
#include "frostmoss/Frostmoss.h"
#include "frostmoss/OffLattice.h"
#include "frostmoss/OffLattice3D.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What a checkpoint holds the state of.
enum class TCheckpointModel : std::uint32_t { Lattice = 1, Discs = 2, Spheres = 3 };

// A run's own figures beside its model's state.
struct TRunProgress {
    std::uint64_t RngSeed = 0;   // the run's seed, given or fresh
    std::int64_t StartCount = 0; // the particles it started from
    double Seconds = 0;          // the time it has grown, over all its parts
};

// A run read back from its checkpoint.
struct TCheckpoint {
    TCheckpointModel Model = TCheckpointModel::Lattice;
    TGrowOptions Options; // as the run was given them
    TRunProgress Progress;
    // The lattice: the grid with its particle count and arrival record (the settings are the
    // options'), the colours of the pixels it started from, the seed of the run's first part and
    // where the run stands.
    std::unique_ptr<TDLAFractal> Fractal;
    TIndexedPicture Coloured;
    std::uint64_t FirstRunSeed = 0;
    TLatticeRunState Run;
    bool GrowingCanvas = false; // whether the canvas grows (not when a picture was given)
    // Off the lattice: the particles in arrival order, and the workers' generators.
    std::vector<TOffLatticeParticle> Discs;
    std::vector<TSphereParticle> Spheres;
    std::vector<TRandom> Generators;
};

// Write the checkpoint of a run that no worker grows now. Raise EFCreateError or EWriteError, and
// EOutOfMemory, leaving the file that was there as it was.
void WriteLatticeCheckpoint(const std::string& AFileName, const TGrowOptions& AOptions, const TRunProgress& AProgress,
    const TDLAFractal& AFractal, const TIndexedPicture& AColoured, std::uint64_t AFirstRunSeed);
// A cluster's, with its workers' generators (none before its first Grow).
void WriteClusterCheckpoint(const std::string& AFileName, const TGrowOptions& AOptions, const TRunProgress& AProgress,
    const TOffLatticeCluster& ACluster, const std::vector<TRandom>& AGenerators);
void WriteClusterCheckpoint(const std::string& AFileName, const TGrowOptions& AOptions, const TRunProgress& AProgress,
    const TSphereCluster& ACluster, const std::vector<TRandom>& AGenerators);

// Reads a checkpoint back. Raises EFOpenError, and Exception naming the file for one that is no
// checkpoint, of another format version or model, cut short or damaged (its checksum differs).
std::unique_ptr<TCheckpoint> ReadCheckpoint(const std::string& AFileName);

// The options of a run that goes on from ACheckpoint: the run's own, with the stops of AGiven in
// place of its own when AGiven has any (their particles counted from where the run stands), and
// AGiven's checkpoint file, interval and --json. Raises EUsageError when AGiven holds any other
// option than these, or for the run's rules (CheckRunOptions; a run of Python's has no files);
// Exception naming AGiven's ResumeFile when the checkpoint's own options break those rules.
TGrowOptions ResumedOptions(const TCheckpoint& ACheckpoint, const TGrowOptions& AGiven);
// Raises EUsageError when AGiven (names as the command line spells them) holds an option that
// --resume does not take.
void RefuseBesideResume(const std::vector<std::string>& AGiven);
