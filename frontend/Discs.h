// Off-lattice clusters as pictures: the discs as PNG, and the vector drawing as SVG (their
// particle logs are ParticleLog.h's). Each writer puts its file in place only once all of it is
// on disk, and leaves an old file as it was on failure.
#pragma once

#include "Bands.h"
#include "Colouring.h"
#include "GrowOptions.h"
#include "frostmoss/OffLattice.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The discs that a picture or a drawing shows: a list of particles, or a cluster read in place,
// which spares a copy of every particle. A cluster is read while no Grow runs.
class TDiscList {
public:
    TDiscList(const std::vector<TOffLatticeParticle>& AParticles) : FList(&AParticles) {}
    TDiscList(const TOffLatticeCluster& ACluster) : FCluster(&ACluster) {}

    std::size_t Count() const { return FList ? FList->size() : static_cast<std::size_t>(FCluster->Count()); }
    // Particle AIndex with its parent, and its centre alone (which a cluster finds sooner).
    TOffLatticeParticle Particle(std::size_t AIndex) const;
    TOffLatticeCentre Centre(std::size_t AIndex) const;
    // The list, or null; the cluster read in place, or null.
    const std::vector<TOffLatticeParticle>* List() const { return FList; }
    const TOffLatticeCluster* Cluster() const { return FCluster; }

private:
    const std::vector<TOffLatticeParticle>* FList = nullptr;
    const TOffLatticeCluster* FCluster = nullptr;
};

// The picture of the discs, APixelsPerDiameter pixels to a diameter, sized to the cluster with a
// margin of two diameters: its top left corner lies at the smallest x and y of a centre less 2.5
// diameters. Black on white: a pixel is black (BlackIndex) where a disc covers its centre, and
// above one pixel a diameter grey by the share of it that discs cover (4 x 4 samples, the index
// counting the samples covered). With a colouring: each pixel takes the colour of the youngest
// disc that covers its centre, by arrival order or by distance from the seed, from APalette.
// An empty cluster has a picture without pixels.
//
// The painter draws it a band of rows at a time, each band as the whole picture has it, so that
// a picture larger than memory can be written. It holds what a band needs, and for a list four
// bytes a disc (which discs reach each band); a cluster read in place finds the discs of a band
// itself, so that its bands can be small.
class TDiscPainter {
public:
    // Bands of ABandRows rows, or with 0 of as many as BandBytes holds (a megabyte for a cluster
    // read in place). Raises EOutOfMemory, naming the picture's size, for a picture whose sides
    // PNG cannot hold.
    TDiscPainter(TDiscList ADiscs, double APixelsPerDiameter, TColouring AColouring, TPaletteName APalette,
        std::int32_t ABandRows = 0);

    std::int32_t Width() const { return FWidth; }
    std::int32_t Height() const { return FHeight; }
    std::int32_t BandRows() const { return FIndex.BandRows(); }
    std::int32_t Bands() const { return FIndex.Bands(); }
    const std::array<TRgb, 256>& Palette() const { return FPalette; }
    // Every pixel WhiteIndex or BlackIndex: black and white, at one pixel a diameter or less.
    bool TwoTone() const { return !FGrey && FColouring == TColouring::None; }
    // What memory cannot hold, for a message: "a picture of W x H pixels".
    std::string SizeText() const;
    // Draws band ABand into AIndices, BandRows() x Width() bytes (the last band may have fewer rows).
    void DrawBand(std::int32_t ABand, std::uint8_t* AIndices);

private:
    void Gather(std::int32_t ABand);

    TDiscList FDiscs;
    double FScale;
    TColouring FColouring;
    bool FGrey;
    double FLeft = 0;
    double FTop = 0;
    double FFarthest = 0;
    std::int32_t FWidth = 0;
    std::int32_t FHeight = 0;
    std::array<TRgb, 256> FPalette;
    TBandIndex FIndex; // of a list's discs; of a cluster's, only the bands
    std::vector<std::uint32_t> FGathered;
};

// The whole picture in one band. Raises EOutOfMemory when it does not fit.
TIndexedPicture DrawDiscs(const std::vector<TOffLatticeParticle>& AParticles, double APixelsPerDiameter,
    TColouring AColouring, TPaletteName APalette);
// That picture as a PNG, written a band at a time: 1-bit grey where black and white, else 8-bit
// indexed. ABandRows as the painter's.
void WriteDiscPicture(const TDiscList& ADiscs, double APixelsPerDiameter, TColouring AColouring, TPaletteName APalette,
    const std::string& AFileName, std::int32_t ABandRows = 0);

// The vector drawing: a line from each particle to its parent (AStroke diameters wide) and a dot
// on the seed, or a circle of diameter 1 for each particle, in units of diameters.
void WriteDiscSvg(const TDiscList& ADiscs, TSvgStyle AStyle, double AStroke, const std::string& AFileName);

// Raises EUsageError for ACommand when the file name asks for none of the files WriteDiscFile
// writes.
void RequireDiscFileFormat(const std::string& ACommand, const std::string& AFileName);
// Writes the cluster by the file name's extension, as grow writes it with AOptions: .svg the
// drawing (AOptions.Svg, Stroke), .csv or .npy the particle log, anything else the PNG picture
// (AOptions.Scale, Colour, Palette).
void WriteDiscFile(const TDiscList& ADiscs, const TGrowOptions& AOptions, const std::string& AFileName);
