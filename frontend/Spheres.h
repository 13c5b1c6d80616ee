// Clusters of spheres as files that 3-D programs open: PLY point clouds (Blender, MeshLab,
// ParaView), OBJ trees of line elements, and a rendered PNG of the spheres. Their particle logs
// are ParticleLog.h's. Each writer puts its file in place only once all of it is on disk, and
// leaves an old file as it was on failure.
#pragma once

#include "ColourMaps.h"
#include "Colouring.h"
#include "GrowOptions.h"
#include "frostmoss/OffLattice3D.h"
#include "frostmoss/Picture.h"
#include "frostmoss/SphereView.h"

#include <cstdint>
#include <string>
#include <vector>

// The colour of each sphere by its arrival order or its distance from the seed (the first or
// nearest the map's first colour, the last or farthest its last); empty for TColouring::None.
std::vector<TRgb> SphereColours(
    const std::vector<TSphereParticle>& AParticles, TColouring AColouring, TPaletteName APalette);

// A binary little-endian PLY: a vertex a sphere's centre (x, y, z as float32), with red, green
// and blue as uchar when coloured, and with AEdges an element "edge" (vertex1, vertex2 as int32)
// from each particle to its parent. Raises EFCreateError, EWriteError, and an Exception for
// edges of more particles than int32 numbers.
void WriteSpherePly(const std::vector<TSphereParticle>& AParticles, TColouring AColouring, TPaletteName APalette,
    bool AEdges, const std::string& AFileName);

// A Wavefront OBJ: a vertex a sphere's centre and a line element from each particle to its parent.
void WriteSphereObj(const std::vector<TSphereParticle>& AParticles, const std::string& AFileName);

// The rendered picture, sized to the cluster with a margin of two diameters, white behind: each
// pixel shows the nearest sphere's surface, shaded by its depth (the nearest lighter, the farthest
// at 45 %) and by a light from the viewer (edges darker), in grey or in the sphere's colour.
// Raises EOutOfMemory when it does not fit.
TPicture RenderSpheres(const std::vector<TSphereParticle>& AParticles, const TSphereView& AView, TColouring AColouring,
    TPaletteName APalette);
// That picture as a PNG.
void WriteSpherePicture(const std::vector<TSphereParticle>& AParticles, const TSphereView& AView, TColouring AColouring,
    TPaletteName APalette, const std::string& AFileName);

// Writes the cluster by the file name's extension, as grow writes it with AOptions: .ply (Colour,
// Palette, PlyEdges), .obj, .csv or .npy the particle log, anything else the rendered PNG
// (ViewAzimuth, ViewElevation, Scale pixels a diameter, Colour, Palette).
void WriteSphereFile(
    const std::vector<TSphereParticle>& AParticles, const TGrowOptions& AOptions, const std::string& AFileName);
