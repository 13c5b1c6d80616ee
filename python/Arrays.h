// Numpy arrays in and out: a starting picture from an array, the grid or a picture of discs as
// booleans, the arrival order as coordinates, the discs' centres and parents. Each is called with
// the GIL held and lets it go while it copies.
#pragma once

#include "Colouring.h"
#include "frostmoss/Arrivals.h"
#include "frostmoss/Frostmoss.h"
#include "frostmoss/OffLattice.h"
#include "frostmoss/OffLattice3D.h"

#include <pybind11/numpy.h>

#include <cstdint>
#include <memory>
#include <vector>

// A fractal whose grid is AArray: a 2-D array (rows, columns) of bool, uint8 or int32 of any
// layout, where a nonzero element is an occupied pixel (drawn black) and zero an empty one.
// AName names the argument in errors: TypeError for anything else than such an array,
// ValueError for another shape.
std::unique_ptr<TDLAFractal> GridFromArray(const pybind11::handle& AArray, const char* AName);

// A new read-only bool array (rows, columns) of the grid, True where a pixel is occupied. No
// worker may run.
pybind11::array_t<bool> OccupiedArray(const TBitmap& AGrid);

// A new read-only int32 array (N, 2) of x and y, in arrival order. No worker may run.
pybind11::array_t<std::int32_t> ArrivalArray(const TArrivals& AArrivals);

// A new read-only bool array (rows, columns) of the picture, True where a pixel is not white.
pybind11::array_t<bool> CoveredArray(const TIndexedPicture& APicture);

// New read-only arrays of the discs in arrival order: float64 (N, 2) of x and y, and int64 (N)
// of their parents' indices (-1 for the seed).
pybind11::array_t<double> CentreArray(const std::vector<TOffLatticeParticle>& AParticles);
pybind11::array_t<std::int64_t> ParentArray(const std::vector<TOffLatticeParticle>& AParticles);
// The same of spheres: float64 (N, 3) of x, y and z, and their parents.
pybind11::array_t<double> CentreArray(const std::vector<TSphereParticle>& AParticles);
pybind11::array_t<std::int64_t> ParentArray(const std::vector<TSphereParticle>& AParticles);
