// The renderer of the turning view of spheres: fast enough to draw a million spheres of diameter
// 1 within a tenth of a second on one core. Each sphere is a sprite made once for the scale, the
// pixels of a disc of the projected diameter with the height of the sphere's surface above its
// centre at each; a sphere smaller than a pixel is the one pixel its centre falls in (so that it
// still shows). A pixel keeps one 32-bit word: the depth of its nearest surface in the high half
// (in 65535 levels across the cluster's depth, 0 for none), that surface's colour and facing in
// the low half, so that drawing a sprite's pixel is one maximum, without a branch. A last pass
// shades every pixel by its depth and its facing, as frostmoss/SphereView.h says.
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

// A sphere as drawn: its centre and its place in the arrival order.
struct TSplatSphere {
    float X;
    float Y;
    float Z;
    std::uint32_t Age;
};

// Puts spheres in an order that keeps near ones near in memory (along a Morton curve through
// cubes of side 4), so that their sprites meet pixels that are still in the cache: that makes
// drawing a large cluster a third faster. The picture does not depend on the order.
void OrderForDrawing(std::vector<TSplatSphere>& ASpheres);

class TSphereSplat {
public:
    // Draws ACount spheres, whose ages run from 0 to ACount - 1 in any order, into APixels:
    // AFrame.Height rows of AFrame.Width pixels 0xffRRGGBB, one row AStride pixels after the
    // other, white behind the spheres. AColours colours them by age; nullptr draws them grey.
    void Render(const TSplatSphere* ASpheres, std::size_t ACount, const TSphereFrame& AFrame,
        const TSphereColours* AColours, std::uint32_t* APixels, std::ptrdiff_t AStride);

private:
    // A row of a sprite: the pixels from X0 on, DY rows below the centre's, at First on in
    // FHeights and FFacings.
    struct TSpan {
        int DY;
        int X0;
        int Count;
        int First;
    };
    // How a frame maps depths to levels: level = (depth - Behind) * PerDiameter + 1.
    struct TDepthLevels {
        double Behind;
        double PerDiameter;
    };
    void MakeSprite(double APixelsPerDiameter);
    TDepthLevels Levels(const TSplatSphere* ASpheres, std::size_t ACount, const TSphereFrame& AFrame) const;
    void Splat(const TSplatSphere* ASpheres, std::size_t ACount, const TSphereFrame& AFrame, TDepthLevels ALevels,
        bool AByAge);
    void Shade(const TSphereFrame& AFrame, const TSphereColours& AColours, std::uint32_t* APixels,
        std::ptrdiff_t AStride) const;

    double FSpriteScale = -1;
    int FSpriteReach = 0; // how far from the centre's pixel the sprite reaches
    std::vector<TSpan> FSpans;
    std::vector<float> FHeights;         // in diameters
    std::vector<std::uint8_t> FFacings;  // cosine of the normal with the view, 0..255
    std::vector<std::uint32_t> FRaise;   // per frame: each sprite pixel's height in levels and facing
    std::vector<std::uint32_t> FNearest; // a pixel's nearest surface, as the class comment says
};
