// Small value types shared by every layer of the program.
#pragma once

#include <cstdint>

// A pixel position: X the column from the left, Y the row from the top.
struct TPoint {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

// Min(Max(AValue, ALower), AUpper): when the bounds cross, the upper bound wins.
constexpr std::int32_t EnsureRangeMinMax(std::int32_t AValue, std::int32_t ALower, std::int32_t AUpper)
{
    const std::int32_t AtLeastLower = AValue < ALower ? ALower : AValue;
    return AtLeastLower > AUpper ? AUpper : AtLeastLower;
}
