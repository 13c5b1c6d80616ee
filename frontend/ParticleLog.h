// Particle logs: where each new particle stuck, in arrival order, as a table that numpy and
// spreadsheets open. A .csv has the header index,x,y and one row per particle; a .npy holds an
// int32 array of shape (N, 3) with the same columns. The index counts from 0.
#pragma once

#include "Types.h"
#include "frostmoss/Arrivals.h"

#include <string>
#include <vector>

// Writes the log by the file name's extension, complete or not at all: a new file beside the
// target replaces it once all of it is on disk. Raises EFCreateError and EWriteError, and an
// Exception when a .npy cannot number the particles in int32.
void WriteParticleLog(const TArrivals& AArrivals, const std::string& AFileName);

// Reads a log that WriteParticleLog wrote (or numpy saved with the same columns, as int32 or
// int64), its particles in the order of its rows. Raises EFOpenError, EReadError, and an
// Exception naming the fault for anything that is no particle log.
std::vector<TPoint> ReadParticleLog(const std::string& AFileName);
