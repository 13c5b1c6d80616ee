// Colour maps for pictures coloured by the particles' age or distance.
#pragma once

#include <array>
#include <cstdint>

enum class TPaletteName { Viridis, Magma, Inferno, Plasma, Grey };

struct TRgb {
    std::uint8_t Red = 0;
    std::uint8_t Green = 0;
    std::uint8_t Blue = 0;
    friend bool operator==(const TRgb&, const TRgb&) = default;
};

// 256 colours from the oldest or nearest (first) to the newest or farthest (last).
using TColourMap = std::array<TRgb, 256>;

// The last entry of the grey map: light, but never the white of an empty pixel.
constexpr int GreyLightest = 208;

const TColourMap& ColourMap(TPaletteName AName);
