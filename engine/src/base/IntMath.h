// Integer square roots for the lattice's discs. Internal to the engine.
#pragma once

#include <cmath>
#include <cstdint>

// The largest N >= 0 with N * N <= AValue, for AValue >= 0.
inline std::int64_t FloorSqrt(std::int64_t AValue)
{
    auto N = static_cast<std::int64_t>(std::sqrt(static_cast<double>(AValue)));
    while (N * N > AValue)
        --N;
    while ((N + 1) * (N + 1) <= AValue)
        ++N;
    return N;
}
