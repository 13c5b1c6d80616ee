// The command line of frostmoss-cli: what each command accepts, parsed into plain settings.
// Parsing checks the form and range of every value; what depends on a picture (can the radius be
// reached on it?) is checked by the command once the picture is there.
#pragma once

#include "GrowOptions.h"

#include <string>
#include <variant>
#include <vector>

struct TStatsOptions {
    std::string File;
    std::string PlotFile;      // an SVG of the fits; empty for none
    std::string ParticlesFile; // a particle log for the growth curve; empty for none
    bool Json = false;
    friend bool operator==(const TStatsOptions&, const TStatsOptions&) = default;
};

struct TConvertOptions {
    std::string InFile;
    std::string OutFile;
    friend bool operator==(const TConvertOptions&, const TConvertOptions&) = default;
};

// --help or --version: the text to print on standard output before exiting successfully.
struct TInformation {
    std::string Text;
    friend bool operator==(const TInformation&, const TInformation&) = default;
};

using TCommand = std::variant<TInformation, TGrowOptions, TStatsOptions, TConvertOptions>;

// Parses the arguments that follow the program's name. Raises EUsageError.
TCommand ParseCommandLine(const std::vector<std::string>& AArgs);
