// frostmoss.Cluster: a grown or opened aggregate, on the lattice its grid, off it its discs or spheres, and
// what is known of its growth.
#pragma once

#include "frostmoss/Arrivals.h"
#include "frostmoss/Frostmoss.h"
#include "frostmoss/OffLattice.h"
#include "frostmoss/OffLattice3D.h"

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class TCluster {
public:
    // On the lattice: AParticles and ARadius are the fractal's count and radius as the run or the
    // file left them; ARngSeed is the seed of the run, none for an opened picture.
    TCluster(std::unique_ptr<TDLAFractal> AFractal, std::int64_t AParticles, double ARadius,
        std::optional<std::uint64_t> ARngSeed);
    // Off the lattice: the discs of a run, or of an opened particle log (no ARngSeed).
    TCluster(std::unique_ptr<TOffLatticeCluster> ADiscs, std::optional<std::uint64_t> ARngSeed);
    // In space: the spheres of a run, or of an opened log of spheres.
    TCluster(std::unique_ptr<TSphereCluster> ASpheres, std::optional<std::uint64_t> ARngSeed);
    TCluster(const TCluster&) = delete;
    TCluster& operator=(const TCluster&) = delete;

    // Made on first use and kept, read-only: each is a copy of the grid's or the discs' state.
    pybind11::object Pixels();   // off the lattice the picture at one pixel a diameter; None in space
    pybind11::object Arrivals(); // None when the arrival order was not recorded, and off the lattice
    pybind11::object Points();   // None when there are no arrivals on the lattice
    pybind11::object Parents();  // None on the lattice

    std::int64_t Particles() const { return FParticles; }
    double Radius() const { return FRadius; }
    std::optional<std::uint64_t> RngSeed() const { return FRngSeed; }

    pybind11::dict Stats();
    void Save(const std::string& AFileName);
    std::string Repr() const;

private:
    std::unique_ptr<TDLAFractal> FFractal;      // null off the lattice
    std::unique_ptr<TOffLatticeCluster> FDiscs; // null on the lattice
    std::vector<TOffLatticeParticle> FDiscList; // FDiscs's particles in arrival order
    std::unique_ptr<TSphereCluster> FSpheres;   // null but in space
    std::vector<TSphereParticle> FSphereList;   // FSpheres's particles in arrival order
    std::int64_t FParticles;
    double FRadius;
    std::optional<std::uint64_t> FRngSeed;
    // Measuring writes the fractal's cached measures: one caller at a time, without the GIL.
    std::mutex FLock;
    pybind11::object FPixels;
    pybind11::object FArrivals;
    pybind11::object FPoints;
    pybind11::object FParents;
};

// What `frostmoss-cli stats --json` prints for the grid; with AArrivals, also the fit of their
// growth curve, as `stats --particles` adds it. Needs no GIL.
std::string StatisticsText(TDLAFractal& AFractal, const TArrivals* AArrivals);
// That text as a dict, with the GIL.
pybind11::dict StatisticsDict(const std::string& AJson);
