// Off-lattice clusters as pictures: the discs as PNG, and the vector drawing as SVG (their
// particle logs are ParticleLog.h's). Each writer puts its file in place only once all of it is
// on disk, and leaves an old file as it was on failure.
#pragma once

#include "Colouring.h"
#include "GrowOptions.h"
#include "frostmoss/OffLattice.h"

#include <string>
#include <vector>

// The picture of the discs, APixelsPerDiameter pixels to a diameter, sized to the cluster with a
// margin of two diameters: its top left corner lies at the smallest x and y of a centre less 2.5
// diameters. Black on white: a pixel is black (BlackIndex) where a disc covers its centre, and
// above one pixel a diameter grey by the share of it that discs cover (4 x 4 samples, the index
// counting the samples covered). With a colouring: each pixel takes the colour of the youngest
// disc that covers its centre, by arrival order or by distance from the seed, from APalette.
// Raises EOutOfMemory when it does not fit.
TIndexedPicture DrawDiscs(const std::vector<TOffLatticeParticle>& AParticles, double APixelsPerDiameter,
    TColouring AColouring, TPaletteName APalette);
// That picture as a PNG.
void WriteDiscPicture(const std::vector<TOffLatticeParticle>& AParticles, double APixelsPerDiameter,
    TColouring AColouring, TPaletteName APalette, const std::string& AFileName);

// The vector drawing: a line from each particle to its parent (AStroke diameters wide) and a dot
// on the seed, or a circle of diameter 1 for each particle, in units of diameters.
void WriteDiscSvg(
    const std::vector<TOffLatticeParticle>& AParticles, TSvgStyle AStyle, double AStroke, const std::string& AFileName);

// Raises EUsageError for ACommand when the file name asks for none of the files WriteDiscFile
// writes.
void RequireDiscFileFormat(const std::string& ACommand, const std::string& AFileName);
// Writes the cluster by the file name's extension, as grow writes it with AOptions: .svg the
// drawing (AOptions.Svg, Stroke), .csv or .npy the particle log, anything else the PNG picture
// (AOptions.Scale, Colour, Palette).
void WriteDiscFile(
    const std::vector<TOffLatticeParticle>& AParticles, const TGrowOptions& AOptions, const std::string& AFileName);
