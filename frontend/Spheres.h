// Clusters of spheres as files that 3-D programs open: PLY point clouds (Blender, MeshLab,
// ParaView), OBJ trees of line elements, and a rendered PNG of the spheres. Their particle logs
// are ParticleLog.h's. Each writer puts its file in place only once all of it is on disk, and
// leaves an old file as it was on failure.
#pragma once

#include "Bands.h"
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
//
// The painter renders it a band of rows at a time, each band as the whole picture has it, so that
// a picture larger than memory can be written: it holds four bytes a sphere, their colours if
// coloured, and a band's depths.
class TSpherePainter {
public:
    // Bands of ABandRows rows, or with 0 of as many as BandBytes holds. Raises EOutOfMemory for a
    // picture whose sides PNG cannot hold.
    TSpherePainter(const std::vector<TSphereParticle>& AParticles, const TSphereView& AView, TColouring AColouring,
        TPaletteName APalette, std::int32_t ABandRows = 0);

    std::int32_t Width() const { return FWidth; }
    std::int32_t Height() const { return FHeight; }
    std::int32_t BandRows() const { return FIndex.BandRows(); }
    // Renders band ABand into APixels, BandRows() x Width() pixels of four bytes (blue, green, red,
    // fourth; the last band may have fewer rows).
    void DrawBand(std::int32_t ABand, std::uint8_t* APixels);

private:
    // Where sphere AI's centre lies in the picture, in pixels, and its height towards the viewer.
    struct TPlace {
        double X, Y, Depth;
    };
    TPlace PlaceOf(std::size_t AI) const;

    const std::vector<TSphereParticle>& FParticles;
    double FScale;
    TViewAxes FAxes{};
    double FMinU = 0, FMaxV = 0, FFar = 0, FSpan = 0;
    std::int32_t FWidth = 0;
    std::int32_t FHeight = 0;
    std::vector<TRgb> FColours;
    TBandIndex FIndex;
    std::vector<std::uint32_t> FGathered;
    std::vector<float> FDepth;
};

// The whole picture in one band. Raises EOutOfMemory when it does not fit.
TPicture RenderSpheres(const std::vector<TSphereParticle>& AParticles, const TSphereView& AView, TColouring AColouring,
    TPaletteName APalette);
// That picture as an 8-bit RGB PNG, rendered a band at a time; ABandRows as the painter's.
void WriteSpherePicture(const std::vector<TSphereParticle>& AParticles, const TSphereView& AView, TColouring AColouring,
    TPaletteName APalette, const std::string& AFileName, std::int32_t ABandRows = 0);

// Writes the cluster by the file name's extension, as grow writes it with AOptions: .ply (Colour,
// Palette, PlyEdges), .obj, .csv or .npy the particle log, anything else the rendered PNG
// (ViewAzimuth, ViewElevation, Scale pixels a diameter, Colour, Palette).
void WriteSphereFile(
    const std::vector<TSphereParticle>& AParticles, const TGrowOptions& AOptions, const std::string& AFileName);
