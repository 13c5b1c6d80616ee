// The room base/: what every other room of the engine may use, and which uses none of them:
// random numbers, arrays on huge pages, integer arithmetic. It sees the public headers only.
//
// Random numbers: the generator itself is public (frostmoss/Random.h). The process-wide one
// serves the desktop program's GUI thread alone: the random-points figure without a generator of
// its own, and the run seed of a Start without one.
#pragma once

#include "frostmoss/Random.h"

// The process-wide generator. Used from the GUI thread only.
TRandom& ProcessRandom();
