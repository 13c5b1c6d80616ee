// grow's options, whichever front end takes them: what each option means, its limits, the rules
// a set of options must keep and the texts that say what is wrong. The command line and the Python
// module both set options through SetGrowOption, so each value has one meaning and one limit.
#pragma once

#include "ColourMaps.h"
#include "Colouring.h"
#include "frostmoss/Frostmoss.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The front ends that take grow's options, each under names of its own.
enum class TFrontEnd { CommandLine, Python };

// AText, which names options as the command line does, with the names of AFrontEnd.
std::string InNamesOf(TFrontEnd AFrontEnd, const std::string& AText);

// Options that a front end cannot make sense of. ACommand names the command whose help explains
// the right form ("" for the tool itself); the tool exits with status 2. The message names
// options as the command line does; Text gives it in the names of another front end.
class EUsageError : public Exception {
public:
    EUsageError(std::string ACommand, const std::string& AMessage) : Exception(AMessage), FCommand(std::move(ACommand))
    {
    }
    const std::string& Command() const { return FCommand; }
    std::string Text(TFrontEnd AFrontEnd) const { return InNamesOf(AFrontEnd, what()); }

private:
    std::string FCommand;
};

// One seed figure of `grow --seed`, drawn in the order given.
enum class TSeedKind { Point, RandomPoints, Circle, LineAtBottom, LineInMiddle, Boundary };

struct TSeedFigure {
    TSeedKind Kind = TSeedKind::Point;
    std::int32_t Value = 0; // the number of points or the circle's radius
    friend bool operator==(const TSeedFigure&, const TSeedFigure&) = default;
};

// The limits of the program's own prompts: image sides, circle radii and point counts; and of
// the number of workers.
constexpr std::int64_t MinSide = 6;
constexpr std::int64_t MaxSide = 1048576;
constexpr std::int64_t MaxFigureValue = 1048576;
constexpr std::int64_t MaxThreads = 64;
// Off the lattice, the largest contact tolerance: a walker this close to a disc sticks to it.
constexpr double MaxContactTolerance = 1e-3;
// The pixels a diameter of an off-lattice picture: below 1 most discs cover no pixel's centre and
// the picture loses them; above the most, even the seed disc alone makes a picture of 10^8 pixels.
constexpr double MinScale = 1;
constexpr double MaxScale = 1e4;
// The tree's line width in diameters: the drawing's resolution (a thousandth of a diameter) at
// least, and at most a width that would bury a cluster of any size under its lines.
constexpr double MinStroke = 1e-3;
constexpr double MaxStroke = 100;

// The growth models: walkers on the grid of pixels, or discs of diameter 1 in the plane.
enum class TGrowModel { Lattice, OffLattice };
// How an off-lattice cluster is drawn as SVG: each particle joined to its parent, or its disc.
enum class TSvgStyle { Tree, Discs };

struct TGrowOptions {
    TGrowModel Model = TGrowModel::Lattice;
    std::int32_t Width = 512;
    std::int32_t Height = 512;
    std::string OpenFile;           // the starting picture; empty for a white grid of Width x Height
    std::vector<TSeedFigure> Seeds; // drawn in this order; a point in the centre when none and no file
    TSimulationMode Mode = smCircularTrue;
    bool Compensator = false;
    std::int32_t Threads = 1;
    TWalkMethod Walk = wmJumps;            // unit steps, or exact jumps across free squares
    double Stickiness = 1.0;               // the chance that a walker sticks where it could
    std::int32_t Neighbours = 8;           // the occupied neighbours that make a walker stick: 8 or 4
    std::optional<std::int64_t> Particles; // new particles to grow (0: none at all)
    std::optional<double> Radius;          // the radius to reach
    std::optional<double> Seconds;         // the time to grow for
    std::optional<std::uint64_t> RngSeed;
    std::optional<std::string> LawCache; // accepted for old scripts; the laws need no cache any
                                         // more (empty for "none")
    std::string OutFile;
    TColouring Colour = TColouring::None;
    std::optional<TPaletteName> Palette; // viridis unless chosen; only with a colouring
    std::string ParticlesOut;            // the particle log (.csv or .npy); empty for none
    bool KeepArrivals = false;           // keep the arrival order even when no file needs it
    // Off the lattice: where a walker that does not stick is put back, in diameters from the
    // touched disc's rim; the contact tolerance; the picture's pixels per diameter; the SVG.
    double Rebound = 0.1;
    double ContactTolerance = 1e-6;
    double Scale = 1.0;
    TSvgStyle Svg = TSvgStyle::Tree;
    double Stroke = 0.3; // the tree's line width, in diameters
    // Off the lattice: discs in the plane (2) or spheres in space (3); in space the render's view
    // (degrees) and whether a PLY holds the edges to the parents.
    std::int32_t Dimensions = 2;
    double ViewAzimuth = 30;
    double ViewElevation = 20;
    bool PlyEdges = false;
    bool Json = false;
    // Checkpoints: the file that keeps the whole state of the run, written every Every seconds
    // (none: only when the run stops) and when it stops; the checkpoint a run goes on from. A new
    // member is also kept in a checkpoint (Checkpoint.cpp).
    std::string CheckpointFile;
    std::optional<double> Every;
    std::string ResumeFile;
    friend bool operator==(const TGrowOptions&, const TGrowOptions&) = default;
};

class TJsonObject;

// The models an option belongs to.
enum class TModels : std::uint8_t { Lattice = 1, OffLattice = 2, Both = 3 };
bool Includes(TModels AModels, TGrowModel AModel);

// What an option's value is: how the command line reads it and how Python's grow passes it on.
enum class TOptionKind : std::uint8_t {
    Flag,    // no value: on when given (Python: a bool)
    Integer, // a whole number (Python: an int)
    Real,    // a finite number (Python: a float)
    Name,    // one of a few names (Python: a str)
    File,    // a file's name (Python: a str or os.PathLike)
    Size,    // WxH (Python: a pair of ints)
    Figures, // a seed figure, repeatable (Python: a list of them)
    Picture, // the starting picture's file (Python: a 2-D array instead)
};

// The parts of grow's help, in the order shown; each option lists in one of them.
enum class THelpSection : std::uint8_t { Model, Start, Simulation, OffLattice, Stop, Output, Checkpoints };

// What an option does with its value; the makers in GrowOptionTable.cpp build them from a member
// of TGrowOptions and its limits. Each function gets the option's name for its messages.
struct TOptionValue {
    TOptionKind Kind;
    // Parses the text into the options (a flag's text is empty). Raises EUsageError.
    std::function<void(TGrowOptions&, const std::string& AName, const std::string& AText)> Set;
    // Whether the options hold another value than their default: given, whoever set them.
    std::function<bool(const TGrowOptions&)> Differs;
    // The value's limits, whoever set it (empty where parsing checked all). Raises EUsageError.
    std::function<void(const TGrowOptions&, const std::string& AName)> Check;
    // Adds the value to a JSON summary under AKey.
    std::function<void(TJsonObject&, const char* AKey, const TGrowOptions&)> Echo;
};

// One of grow's options: one row of the table that the parser, the model checks, Python's
// keywords, both front ends' help and the JSON summary are made from.
struct TGrowOption {
    const char* Name;          // on the command line: "--threads"
    const char* Metavar;       // its value in the help ("N"; "" for a flag)
    const char* Python;        // grow's keyword in Python; nullptr where it has none
    const char* PythonType;    // its annotation in the signature
    const char* PythonDefault; // its default there ("None": the options' own default)
    TModels Models;            // refused with any other model
    THelpSection Section;
    TOptionValue Value;
    const char* Json;       // its key in the JSON summary of a run; nullptr for none
    const char* Help;       // the tool's help after the name, each further line at column 24
    const char* PythonHelp; // the docstring's after the keyword, each further line at column 15
};

// Every option of grow, in the order of the help.
const std::vector<TGrowOption>& GrowOptionTable();
// An option by its name on the command line; nullptr for none.
const TGrowOption* FindGrowOption(const std::string& AName);
// The options' lines of grow's help for AFrontEnd, section by section, between the front end's
// own opening and closing text.
std::string GrowOptionsHelp(TFrontEnd AFrontEnd);
// The options of the model that the JSON summary of a run echoes, in the table's order.
void EchoGrowOptions(TJsonObject& ASummary, const TGrowOptions& AOptions);
// The names of the options of AOptions that hold other values than their defaults.
std::vector<std::string> GrowOptionsSet(const TGrowOptions& AOptions);

// Every rule a set of grow options must keep, whatever made them: the ranges of the values, the
// file names' formats and the options that exclude or need each other. Raises EUsageError for
// "grow" with the texts the command line gets.
void CheckGrowOptions(const TGrowOptions& AOptions);
// The rules of the run alone, without the files the tool writes (--out, --palette and
// --particles-out): what GrowAggregate checks, for front ends that hand the result on themselves.
void CheckRunOptions(const TGrowOptions& AOptions);

// Sets one of grow's options that take a value, by its name on the command line ("--threads")
// and its value as text, through the command line's own parser: front ends that take the same
// values in another form get the same meanings, limits and texts. Raises EUsageError.
void SetGrowOption(TGrowOptions& AOptions, const std::string& AName, const std::string& AValue);

// The error for an option of the lattice's given with the off-lattice model.
EUsageError LatticeOnlyError(const std::string& AOption);
// Raises EUsageError when an option of the other model than AModel is among AGiven (their names
// as the command line spells them), whatever its value: front ends that know which options were
// given call it, since an option given with its default value means nothing off its model either.
void RefuseOtherModelsOptions(TGrowModel AModel, const std::vector<std::string>& AGiven);

// Raises EUsageError for ACommand when the file name asks for neither .bmp nor .png.
void RequireOutputFormat(const std::string& ACommand, const std::string& AFileName);
// Raises EUsageError when the options write a BMP file and a picture of AWidth x AHeight would
// not fit one (4 GiB): before the run, so that no growth is lost to it.
void RequireBmpFits(const TGrowOptions& AOptions, std::int64_t AWidth, std::int64_t AHeight);

// AText in single quotes, as messages quote what the user gave.
std::string Quoted(const std::string& AText);
// "from AMin to AMax", or "at least AMin" when AMax is INT64_MAX.
std::string RangeText(std::int64_t AMin, std::int64_t AMax);
// Raises EUsageError for grow when AValue lies outside AMin .. AMax; AWhat names the value.
void CheckRange(const std::string& AWhat, std::int64_t AValue, std::int64_t AMin, std::int64_t AMax);
// The shortest text that reads back as AValue.
std::string NumberText(double AValue);

// The format a file name asks for by its extension (.bmp or .png, in any case).
enum class TImageFormat { Bmp, Png };
std::optional<TImageFormat> ImageFormatOf(const std::string& AFileName);

// The format of a particle log by its extension (.csv or .npy, in any case).
enum class TLogFormat { Csv, Npy };
std::optional<TLogFormat> LogFormatOf(const std::string& AFileName);

// AValue with ADecimals digits after the point, as the tool prints its numbers.
std::string Fixed(double AValue, int ADecimals);

// The names the tool uses, as its options take them.
const char* ModeName(TSimulationMode AMode);
// The names of the walk methods, as --walk takes them.
const char* WalkName(TWalkMethod AWalk);
const char* ColouringName(TColouring AColouring);
const char* PaletteName(TPaletteName APalette);
const char* ModelName(TGrowModel AModel);
const char* SvgStyleName(TSvgStyle AStyle);

// The file's extension after its last dot, in lower case; empty when it has none.
std::string ExtensionOf(const std::string& AFileName);
// Raise EUsageError for ACommand when AKnown is false: the file's name does not tell a format
// that the command writes (AExtensions lists them).
void RequireFormat(const std::string& ACommand, const std::string& AFileName, bool AKnown, const char* AExtensions);
// Raises EUsageError for ACommand when the file name asks for neither .csv nor .npy.
void RequireLogFormat(const std::string& ACommand, const std::string& AFileName);
// Raises EUsageError for ACommand when the file name asks for a file of the other dimension than
// ADimensions (a .svg of spheres, a .ply or .obj of discs), or for no file that a cluster of
// ADimensions is written to.
void RequireOffLatticeFileFormat(const std::string& ACommand, const std::string& AFileName, std::int32_t ADimensions);
