// How a cluster of spheres is seen: orthographic, from an azimuth about the z axis and an
// elevation above the xy-plane, at a number of pixels a diameter; and how a visible point of a
// sphere's surface is shaded. The pictures that the front ends write and the view that the
// desktop program turns both draw by it, so that a file shows the spheres as the window does.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>

// Seen from Azimuth degrees about the z axis (0 looks from +x) and Elevation degrees above the
// xy-plane, PixelsPerDiameter pixels a diameter.
struct TSphereView {
    double Azimuth = 30;
    double Elevation = 20;
    double PixelsPerDiameter = 4;
};

// The view's axes in the cluster's coordinates: the picture's right and up, and the direction
// towards the viewer (a larger value is nearer).
struct TViewAxes {
    double Right[3];
    double Up[3];
    double Toward[3];
};

inline TViewAxes ViewAxes(const TSphereView& AView)
{
    const double Azimuth = AView.Azimuth * std::numbers::pi / 180;
    const double Elevation = AView.Elevation * std::numbers::pi / 180;
    const double CosA = std::cos(Azimuth), SinA = std::sin(Azimuth);
    const double CosE = std::cos(Elevation), SinE = std::sin(Elevation);
    return {{-SinA, CosA, 0}, {-SinE * CosA, -SinE * SinA, CosE}, {CosE * CosA, CosE * SinA, SinE}};
}

// A point's coordinate along one of the axes.
inline double Along(const double AAxis[3], double AX, double AY, double AZ)
{
    return AX * AAxis[0] + AY * AAxis[1] + AZ * AAxis[2];
}

// The share of its colour that a visible surface point shows: ADepthShare is its height towards
// the viewer within the cluster's depth (0 the farthest surface, 1 the nearest), which takes the
// shade from FarthestShade to 1; AFacing the cosine of its normal with the view (1 facing the
// viewer, 0 at the outline), so that a sphere's edge is darker than its middle.
constexpr double FarthestShade = 0.45;
constexpr double OutlineShade = 0.55;
inline double SurfaceShade(double ADepthShare, double AFacing)
{
    return (FarthestShade + (1 - FarthestShade) * ADepthShare) * (OutlineShade + (1 - OutlineShade) * AFacing);
}

// The grey of a sphere drawn without colours (each channel), before shading.
constexpr std::uint8_t SphereGrey = 235;
