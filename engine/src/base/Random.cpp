#include "base/Random.h"

#include "frostmoss/Frostmoss.h"

#include <chrono>

TRandom& ProcessRandom()
{
    static TRandom Generator(0);
    return Generator;
}

void Randomize()
{
    const auto Ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    ProcessRandom().Seed(static_cast<std::uint64_t>(Ticks));
}

void SetRandSeed(std::uint64_t ASeed)
{
    ProcessRandom().Seed(ASeed);
}
