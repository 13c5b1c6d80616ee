// The levels of the very large jumps (BigExits.h) built from the exit law: by the generator for
// the engine, and by the tests at the smaller levels where the exit tables can check them.
#pragma once

#include "laws/BigExits.h"

namespace ExitLaw {

// Level ALevel's bins and series, from MinWidthBits + 1 to 46. Throws std::logic_error when a
// property that the sampler's exactness rests on fails: the law rising towards the middle, the
// estimate's dropped terms weighing less than 1e-14 of it.
BigExits::TBuiltLevel BuildBigLevel(int ALevel);

} // namespace ExitLaw
