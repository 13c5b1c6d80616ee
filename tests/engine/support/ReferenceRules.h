// A walker's rules as the desktop program states them, literally, one test at a time: the
// reference that the walk map and the engine's walk are held to.
#pragma once

#include "frostmoss/Frostmoss.h"
#include "lattice/Walker.h"

// Whether the walker at P may walk on: within the inscribed radius + 6 in circular-true mode,
// within its own radius r + 6 in circular-fast mode, on the grid in the others; always unbounded.
bool InRange(TDLAFractal& AFractal, const TWalker& AWalker);
// Whether the walker at P sticks: on the grid, inside the compensator's circle when it applies,
// and next to an occupied pixel among its 8 (or 4) neighbours.
bool Sticks(TDLAFractal& AFractal, const TWalker& AWalker);
// Whether P lies inside the inscribed circle.
bool InCompensatorCircle(TDLAFractal& AFractal, const TWalker& AWalker);
