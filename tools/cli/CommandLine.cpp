#include "CommandLine.h"

#include "Checkpoint.h"

#include <algorithm>
#include <functional>
#include <map>

#ifndef FROSTMOSS_VERSION
#define FROSTMOSS_VERSION "0"
#endif

namespace {

const char* const ToolHelp = R"(Usage: frostmoss-cli COMMAND [OPTION]... [ARGUMENT]...
Grow diffusion-limited aggregation clusters, measure them and convert their pictures,
without a display.

Commands:
  grow            grow a cluster and write its picture to a file
  stats FILE      print the measures and fractal dimensions of a picture
  convert IN OUT  write a BMP or PNG picture as a 32-bit BMP or a PNG

Options:
  -h, --help      display this help and exit
      --version   output version information and exit

Run 'frostmoss-cli COMMAND --help' for the options of a command.

Exit status: 0 on success, 1 on a failure, 2 on a mistake in the command line.
)";

// grow's help around the lines of its options, which come from the table of options.
const char* const GrowHelpHead = R"(Usage: frostmoss-cli grow --out FILE STOP... [OPTION]...
  or:  frostmoss-cli grow --resume CHECKPOINT [STOP]... [--checkpoint FILE --every DURATION]
Grow a diffusion-limited aggregate from seed figures or a picture, and write the
result to FILE (.bmp: 32-bit Windows bitmap, up to 4 GiB, about 32767 x 32767
pixels, a larger grid is refused before the run, and a growing canvas ends its
run there; .png: 1-bit grey for black and white, 8-bit indexed when coloured,
8-bit RGB otherwise). Each file appears only once it is complete.

)";

const char* const GrowHelpTail = R"(
Progress is shown on standard error when it is a terminal. One summary line
goes to standard output at the end. When no walker can ever stick (the seeds lie
beyond the walkers' reach), grow fails at once and writes nothing.
)";

const char* const StatsHelp = R"(Usage: frostmoss-cli stats [OPTION]... FILE
Print the measures of the picture in FILE (BMP or PNG): width, height, the
aggregate's radius about the centre and the number of occupied pixels, as the
program's statistics show them; the radius of gyration about the centre of
mass; and the fractal dimension by mass-radius (about the centre, from radius
10, or an eighth of the top of the range in small clusters but at least 2, up to
half the radius) and by box counting (boxes of 4 pixels up to a quarter of the
cluster's extent), each with its standard error and the range fitted.

FILE may also be the particle log of an off-lattice cluster (.csv or .npy, as
grow --model off-lattice writes it): then the number of particles, the radius
about the seed, and the dimension by mass-radius from the centres (no picture)
and by the growth of the radius of gyration with the particle count, in
diameters. A log of spheres (grow --dimensions 3) gives the same in three
dimensions, and the radius of gyration about the centre of mass.

      --particles LOG   also fit the growth curve of a particle log that grow
                          wrote (.csv or .npy): the radius of gyration of the
                          first N particles against N, for N from 64 up,
                          whose slope is 1/D
      --plot OUT.svg    draw the fits on log-log axes: the points measured, the
                          lines over the ranges fitted, D and its error
      --json            print the measures as one JSON object
  -h, --help            display this help and exit
)";

const char* const ConvertHelp = R"(Usage: frostmoss-cli convert [OPTION]... IN OUT
Open the picture IN as the program opens it (any bitmap the reader accepts, or
a PNG) and write it to OUT as a 32-bit Windows bitmap (.bmp) or an 8-bit RGB
PNG (.png). Pure white becomes the empty value; every other colour is kept.
OUT appears only once it is complete.

  -h, --help            display this help and exit
)";
// One command's options. A handler that takes a value gets it from "--name=value" or from the
// next argument; a flag takes none.
struct TOptionTable {
    std::map<std::string, std::function<void(const std::string&)>> Valued;
    std::map<std::string, std::function<void()>> Flags;
};

// Walks the arguments of ACommand: options through the table, everything else (and everything
// after "--") into the returned operands. Returns nothing when help was asked for.
std::optional<std::vector<std::string>> ParseArguments(
    const std::string& ACommand, const TOptionTable& ATable, const std::vector<std::string>& AArgs, std::size_t AFirst)
{
    std::vector<std::string> Operands;
    bool OptionsEnded = false;
    for (std::size_t I = AFirst; I < AArgs.size(); ++I) {
        const std::string& Arg = AArgs[I];
        if (OptionsEnded || Arg.size() < 2 || Arg[0] != '-') {
            Operands.push_back(Arg);
            continue;
        }
        if (Arg == "--") {
            OptionsEnded = true;
            continue;
        }
        if (Arg == "-h" || Arg == "--help")
            return std::nullopt;
        if (Arg[1] != '-')
            throw EUsageError(ACommand, "invalid option " + Quoted(Arg));
        const std::size_t Equals = Arg.find('=');
        const std::string Name = Arg.substr(0, Equals);
        if (const auto Flag = ATable.Flags.find(Name); Flag != ATable.Flags.end()) {
            if (Equals != std::string::npos)
                throw EUsageError(ACommand, "option " + Quoted(Name) + " takes no value");
            Flag->second();
        } else if (const auto Valued = ATable.Valued.find(Name); Valued != ATable.Valued.end()) {
            if (Equals != std::string::npos)
                Valued->second(Arg.substr(Equals + 1));
            else if (I + 1 < AArgs.size())
                Valued->second(AArgs[++I]);
            else
                throw EUsageError(ACommand, "option " + Quoted(Name) + " requires a value");
        } else {
            throw EUsageError(ACommand, "unrecognised option " + Quoted(Name));
        }
    }
    return Operands;
}

void RequireOperands(
    const std::string& ACommand, const std::vector<std::string>& AOperands, const std::vector<const char*>& ANames)
{
    if (AOperands.size() < ANames.size())
        throw EUsageError(ACommand, std::string("missing ") + ANames[AOperands.size()]);
    if (AOperands.size() > ANames.size())
        throw EUsageError(ACommand, "unexpected argument " + Quoted(AOperands[ANames.size()]));
}
TCommand ParseGrow(const std::vector<std::string>& AArgs)
{
    TGrowOptions Options;
    std::vector<std::string> Given;
    TOptionTable Table;
    for (const TGrowOption& Option : GrowOptionTable()) {
        const std::string Name = Option.Name;
        const auto Set = [&Options, &Given, Name, Value = &Option.Value](const std::string& AText) {
            Value->Set(Options, Name, AText);
            Given.push_back(Name);
        };
        if (Option.Value.Kind == TOptionKind::Flag)
            Table.Flags[Name] = [Set] { Set(""); };
        else
            Table.Valued[Name] = Set;
    }
    const auto Operands = ParseArguments("grow", Table, AArgs, 1);
    if (!Operands)
        return TInformation{GrowHelpHead + GrowOptionsHelp(TFrontEnd::CommandLine) + GrowHelpTail};
    RequireOperands("grow", *Operands, {});
    // A run that goes on takes its options from its checkpoint (ResumedOptions checks the rest).
    if (!Options.ResumeFile.empty()) {
        RefuseBesideResume(Given);
        return Options;
    }
    RefuseOtherModelsOptions(Options.Model, Given);
    CheckGrowOptions(Options);
    const bool SizeGiven = std::find(Given.begin(), Given.end(), "--size") != Given.end();
    if (SizeGiven && !Options.OpenFile.empty())
        throw EUsageError("grow", "--size and --open cannot be combined: an opened picture keeps its size");
    if (Options.Seeds.empty() && Options.OpenFile.empty() && Options.Model == TGrowModel::Lattice)
        Options.Seeds.push_back({TSeedKind::Point, 0});
    return Options;
}

TCommand ParseStats(const std::vector<std::string>& AArgs)
{
    TStatsOptions Options;
    TOptionTable Table;
    Table.Valued = {
        {"--plot", [&](const std::string& V) { Options.PlotFile = V; }},
        {"--particles", [&](const std::string& V) { Options.ParticlesFile = V; }},
    };
    Table.Flags = {{"--json", [&] { Options.Json = true; }}};
    const auto Operands = ParseArguments("stats", Table, AArgs, 1);
    if (!Operands)
        return TInformation{StatsHelp};
    RequireOperands("stats", *Operands, {"FILE"});
    Options.File = (*Operands)[0];
    if (!Options.PlotFile.empty())
        RequireFormat("stats", Options.PlotFile, ExtensionOf(Options.PlotFile) == "svg", ".svg");
    if (!Options.ParticlesFile.empty())
        RequireLogFormat("stats", Options.ParticlesFile);
    return Options;
}

TCommand ParseConvert(const std::vector<std::string>& AArgs)
{
    const auto Operands = ParseArguments("convert", TOptionTable{}, AArgs, 1);
    if (!Operands)
        return TInformation{ConvertHelp};
    RequireOperands("convert", *Operands, {"IN", "OUT"});
    RequireOutputFormat("convert", (*Operands)[1]);
    return TConvertOptions{(*Operands)[0], (*Operands)[1]};
}

} // namespace

TCommand ParseCommandLine(const std::vector<std::string>& AArgs)
{
    if (AArgs.empty())
        throw EUsageError("", "missing command");
    const std::string& Command = AArgs[0];
    if (Command == "-h" || Command == "--help")
        return TInformation{ToolHelp};
    if (Command == "--version")
        return TInformation{std::string("frostmoss-cli (Frostmoss) ") + FROSTMOSS_VERSION + "\n"};
    if (Command == "grow")
        return ParseGrow(AArgs);
    if (Command == "stats")
        return ParseStats(AArgs);
    if (Command == "convert")
        return ParseConvert(AArgs);
    if (Command.starts_with("-"))
        throw EUsageError("", "unrecognised option " + Quoted(Command));
    throw EUsageError("", "unknown command " + Quoted(Command));
}
