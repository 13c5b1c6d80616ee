// The renderer of the turning view of spheres: fast enough to draw a million spheres of diameter
// 1 within a tenth of a second on one core. Each sphere is a sprite made once for the scale, the
// pixels of a disc of the projected diameter with the height of the sphere's surface above its
// centre at each; drawing it is a depth test and a store a pixel, a sphere smaller than a pixel
// being the one pixel its centre falls in (so that it still shows). A last pass shades every
// pixel by its depth and its facing, as frostmoss/SphereView.h says, the nearest lighter.
#pragma once

#include "frostmoss/SphereView.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// One picture of the spheres: the view's angles and scale, the point of space drawn at the
// picture's middle, and the picture's size in pixels.
struct TSphereFrame {
    TSphereView View;
    double Centre[3] = {0, 0, 0};
    int Width = 0;
    int Height = 0;
};

// 256 colours, 0xRRGGBB, from the oldest sphere's to the youngest's.
using TSphereColours = std::array<std::uint32_t, 256>;

class TSphereSplat {
public:
    // Draws the spheres whose centres ACentres holds (x, y, z of each in a row, ACount spheres,
    // in arrival order) into APixels: AFrame.Height rows of AFrame.Width pixels 0xffRRGGBB, one
    // row AStride pixels after the other, white behind the spheres. AColours colours them by
    // their place in the arrival order; nullptr draws them grey.
    void Render(const float* ACentres, std::size_t ACount, const TSphereFrame& AFrame, const TSphereColours* AColours,
        std::uint32_t* APixels, std::ptrdiff_t AStride);

private:
    // A row of a sprite: the pixels from X0 on, DY rows below the centre's, their heights at
    // First on in FHeights and FFacings.
    struct TSpan {
        int DY;
        int X0;
        int Count;
        int First;
    };
    void MakeSprite(double APixelsPerDiameter);
    // Draws the spheres into the depth and surface buffers; returns the nearest and farthest
    // centres' depths.
    std::array<float, 2> Splat(const float* ACentres, std::size_t ACount, const TSphereFrame& AFrame, bool AByAge);
    void Shade(std::array<float, 2> ADepths, const TSphereFrame& AFrame, const TSphereColours& AColours,
        std::uint32_t* APixels, std::ptrdiff_t AStride) const;

    double FSpriteScale = -1;
    int FSpriteReach = 0; // how far from the centre's pixel the sprite reaches
    std::vector<TSpan> FSpans;
    std::vector<float> FHeights;         // in diameters
    std::vector<std::uint8_t> FFacings;  // cosine of the normal with the view, 0..255
    std::vector<float> FDepth;           // a pixel's nearest surface, -infinity where none
    std::vector<std::uint16_t> FSurface; // its colour index times 256 plus its facing
};
