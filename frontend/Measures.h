// Measures of an aggregate beyond the program's statistics: the radius of gyration and two
// estimates of the fractal dimension, each a least-squares slope on log-log axes.
#pragma once

#include "frostmoss/Frostmoss.h"
#include "frostmoss/OffLattice.h"
#include "frostmoss/OffLattice3D.h"

#include <cstdint>
#include <vector>

// A dimension from a slope on log-log axes, with its standard error and the range of scales it
// was fitted over. Valid only when at least three scales carried mass.
struct TDimensionFit {
    bool Valid = false;
    double Value = 0;
    double StdErr = 0;
    double RMin = 0;
    double RMax = 0;
    // The fitted line, log(y) = Intercept + Slope log(x) in natural logarithms.
    double Slope = 0;
    double Intercept = 0;
    // Every scale measured and its value, also those outside the range fitted (for plots).
    std::vector<double> Scales;
    std::vector<double> Values;
};

// Least squares of log(AMass) on log(AScale); scales with no mass are left out. Value is the
// slope.
TDimensionFit FitPowerLaw(const std::vector<double>& AScales, const std::vector<double>& AMass);

// Root mean square distance of the occupied pixels from their centre of mass; 0 without any.
double RadiusOfGyration(const TBitmap& ABitmap);

// Mass within radius r of (ACentreX, ACentreY) against r, for whole radii spaced evenly on the
// log scale: measured up to ARadius, fitted from 2 up to half of ARadius.
TDimensionFit MassRadiusDimension(const TBitmap& ABitmap, std::int32_t ACentreX, std::int32_t ACentreY, double ARadius);

// Occupied boxes against box size, for sizes 1, 2, 4, ... up to the larger side of the occupied
// pixels' bounding box, fitted from 4 up to a quarter of that side; the boxes are laid from its
// top left corner.
TDimensionFit BoxCountingDimension(const TBitmap& ABitmap);

// The particles from which the growth curve is fitted: fewer are still the lattice's shape.
constexpr double GrowthFitFrom = 64;

// The growth curve of a particle log: the radius of gyration of its first N particles against
// N, for N spaced evenly on the log scale up to all of them. Rg grows as N^(1/D): the fit from
// GrowthFitFrom particles on gives D as the reciprocal of the slope.
TDimensionFit GrowthDimension(const std::vector<TPoint>& AParticles);
// The same for discs off the lattice, all of them from the seed on (in diameters).
TDimensionFit GrowthDimension(const std::vector<TOffLatticeParticle>& AParticles);

// Off the lattice: the discs within radius r of the seed against r, from the centres alone, for
// whole radii spaced evenly on the log scale, fitted over the settled interior as on the lattice.
TDimensionFit MassRadiusDimension(const std::vector<TOffLatticeParticle>& AParticles);

// Everything `stats` prints. Width, height, radius and particles are measured as the program's
// statistics measure them (which also refreshes the fractal's radius and particle count).
struct TStatistics {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    double Radius = 0;
    std::int64_t Particles = 0;
    double RadiusOfGyration = 0;
    TDimensionFit MassRadius;
    TDimensionFit BoxCounting;
};

TStatistics ComputeStatistics(TDLAFractal& AFractal);

// Everything `stats` prints for an off-lattice cluster, in diameters: the count of its discs
// (the seed's too) and the radius as the cluster tells them, and the fits from AParticles, its
// particles.
struct TOffLatticeStatistics {
    std::int64_t Particles = 0;
    double Radius = 0;
    TDimensionFit MassRadius;
    TDimensionFit Growth;
};

TOffLatticeStatistics ComputeStatistics(
    const TOffLatticeCluster& ACluster, const std::vector<TOffLatticeParticle>& AParticles);

// Spheres in space, in diameters: the growth curve (Rg against N, in three dimensions), the
// spheres within radius r of the seed against r (fitted over the settled interior as in the
// plane), and the radius of gyration of the centres about their centre of mass.
TDimensionFit GrowthDimension(const std::vector<TSphereParticle>& AParticles);
TDimensionFit MassRadiusDimension(const std::vector<TSphereParticle>& AParticles);
double RadiusOfGyration(const std::vector<TSphereParticle>& AParticles);

// Everything `stats` prints for a cluster of spheres.
struct TSphereStatistics {
    std::int64_t Particles = 0;
    double Radius = 0;
    double RadiusOfGyration = 0;
    TDimensionFit MassRadius;
    TDimensionFit Growth;
};

TSphereStatistics ComputeStatistics(const TSphereCluster& ACluster, const std::vector<TSphereParticle>& AParticles);
