// Particle logs: where each new particle stuck, in arrival order, as a table that numpy and
// spreadsheets open. On the lattice a .csv has the header index,x,y and one row per particle; a
// .npy holds an int32 array of shape (N, 3) with the same columns. The index counts from 0. Off
// the lattice every particle is logged, the seed first, with the particle it stuck to.
#pragma once

#include "Types.h"
#include "frostmoss/Arrivals.h"
#include "frostmoss/OffLattice.h"
#include "frostmoss/OffLattice3D.h"

#include <memory>
#include <string>
#include <vector>

// Writes the log by the file name's extension, complete or not at all: a new file beside the
// target replaces it once all of it is on disk. Raises EFCreateError and EWriteError, and an
// Exception when a .npy cannot number the particles in int32.
void WriteParticleLog(const TArrivals& AArrivals, const std::string& AFileName);

// Reads a log that WriteParticleLog wrote (or numpy saved with the same columns, as int32 or
// int64), its particles in the order of its rows. Raises EFOpenError, EReadError, and an
// Exception naming the file and the fault for anything that is no particle log: no particle,
// indices that do not count 0, 1, 2, ..., a truncated or oversized .npy.
std::vector<TPoint> ReadParticleLog(const std::string& AFileName);

// Off the lattice: writes the log by the file name's extension, a .csv with the header
// index,x,y,parent and a row a particle (the coordinates as the shortest decimals that read back
// as the same doubles), or a .npy of float64 and shape (N, 3): x, y, parent (-1 for the seed;
// exact for every index below 2^53). Raises EFCreateError and EWriteError.
void WriteDiscLog(const std::vector<TOffLatticeParticle>& AParticles, const std::string& AFileName);
// The same straight from a cluster, without a copy of its particles.
void WriteDiscLog(const TOffLatticeCluster& ACluster, const std::string& AFileName);

// Reads a log that WriteDiscLog wrote. Raises EFOpenError, EReadError, and an Exception naming
// the file and the fault for anything else: a header that is not index,x,y,parent, no particle,
// indices that do not count 0, 1, 2, ..., a coordinate that is no finite number, a parent that is
// not an earlier particle (or -1, for the seed alone), a truncated or oversized .npy.
std::vector<TOffLatticeParticle> ReadDiscLog(const std::string& AFileName);

// The cluster of such a log, to grow on or to measure. Raises what ReadDiscLog raises, and an
// Exception naming the file when its discs make no cluster: the seed away from the origin, or a
// disc that does not touch its parent or overlaps another.
std::unique_ptr<TOffLatticeCluster> ReadDiscCluster(const std::string& AFileName);

// Whether an off-lattice log holds discs (2) or spheres (3), by its .csv header or the columns of
// its .npy; 0 for neither. Reads the file's first bytes alone; raises EFOpenError and EReadError.
int LogDimensions(const std::string& AFileName);
// Raises an Exception naming the file when it is a log of the other dimension than ADimensions:
// "a log of discs in the plane" opened as spheres, or the reverse.
void RequireLogDimensions(const std::string& AFileName, int ADimensions);

// Spheres in space: a .csv with the header index,x,y,z,parent and a row a particle, or a .npy of
// float64 and shape (N, 4): x, y, z, parent (-1 for the seed). Raises EFCreateError and
// EWriteError.
void WriteSphereLog(const std::vector<TSphereParticle>& AParticles, const std::string& AFileName);
// The same straight from a cluster, without a copy of its particles.
void WriteSphereLog(const TSphereCluster& ACluster, const std::string& AFileName);

// Reads a log that WriteSphereLog wrote, with the faults ReadDiscLog names; a log of discs (its
// header index,x,y,parent, or shape (N, 3)) is no log of spheres.
std::vector<TSphereParticle> ReadSphereLog(const std::string& AFileName);

// The cluster of such a log. Raises what ReadSphereLog raises, and an Exception naming the file
// when its spheres make no cluster: the seed away from the origin, or a sphere that does not touch
// its parent or overlaps another.
std::unique_ptr<TSphereCluster> ReadSphereCluster(const std::string& AFileName);
