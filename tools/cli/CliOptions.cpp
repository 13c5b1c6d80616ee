#include "CliOptions.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <functional>
#include <map>

#ifndef FROSTMOSS_VERSION
#define FROSTMOSS_VERSION "0"
#endif

namespace {

// The limits of the program's own prompts: image sides, circle radii and point counts.
constexpr std::int64_t MinSide = 6;
constexpr std::int64_t MaxSide = 1048576;
constexpr std::int64_t MaxFigureValue = 1048576;
constexpr std::int64_t MaxThreads = 64;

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

const char* const GrowHelp = R"(Usage: frostmoss-cli grow --out FILE STOP... [OPTION]...
Grow a diffusion-limited aggregate from seed figures or a picture, and write the
result to FILE (.bmp: 32-bit Windows bitmap; .png: 8-bit RGB). The file appears
only once it is complete.

Starting picture:
      --size WxH        a white grid of W x H pixels, each side 6 to 1048576
                          (default 512x512)
      --open FILE       start from a BMP or PNG picture instead (white is empty,
                          every other colour is occupied)
      --seed FIGURE     draw a black seed figure; repeatable, drawn in the order
                          given (default: point, unless --open is given):
                          point          one pixel in the centre
                          random:N       N pixels at random (N up to 1048576)
                          circle:R       a circle of radius R about the centre
                          line-bottom    the bottom row
                          line-middle    the row through the centre
                          boundary       the four edges

Simulation:
      --mode MODE       how walkers are launched (default circular-true):
                          circular-true  on the circle inscribed in the grid
                          circular-fast  on the circle of the aggregate's radius
                          uniform        on a random pixel of the grid
                          boundary       on four lines near the edges
      --compensator     let walkers stick only inside the inscribed circle
                          (not with circular-true, which keeps them there)
      --threads N       number of worker threads, 1 to 64 (default 1)
      --rng-seed N      seed the random numbers with N, 0 to 2^64-1 (default: a
                          fresh seed, shown in the summary); with one thread the
                          same seed and options give the same file

Stop when any of these is met (at least one is required):
      --particles N     N new particles have stuck (with T threads up to T-1
                          more may stick)
      --radius R        the aggregate's radius, its farthest particle from the
                          centre, has reached R pixels
      --seconds S       S seconds have passed
  Ctrl+C (or SIGTERM) stops as well; the picture grown so far is still written.

Output:
      --out FILE        the picture to write (required)
      --json            print the summary as one JSON object
  -h, --help            display this help and exit

Progress is shown on standard error when it is a terminal. One summary line
goes to standard output at the end.
)";

const char* const StatsHelp = R"(Usage: frostmoss-cli stats [OPTION]... FILE
Print the measures of the picture in FILE (BMP or PNG): width, height, the
aggregate's radius about the centre and the number of occupied pixels, as the
program's statistics show them; the radius of gyration about the centre of
mass; and the fractal dimension by mass-radius (about the centre, radii 2 to
half the radius) and by box counting (boxes of 4 pixels up to a quarter of the
cluster's extent), each with its standard error and the range fitted.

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

std::string Quoted(const std::string& AText) { return "'" + AText + "'"; }

// A whole decimal number from AMin to AMax. AWhat names the value in messages.
std::int64_t ParseInteger(const std::string& ACommand, const std::string& AWhat, const std::string& AText,
    std::int64_t AMin, std::int64_t AMax)
{
    std::int64_t Value = 0;
    const char* const End = AText.data() + AText.size();
    const auto [Stop, Error] = std::from_chars(AText.data(), End, Value);
    if (AText.empty() || Stop != End || (Error != std::errc() && Error != std::errc::result_out_of_range))
        throw EUsageError(ACommand, "invalid number " + Quoted(AText) + " for " + AWhat);
    if (AMax == INT64_MAX && Error == std::errc::result_out_of_range && AText[0] != '-')
        throw EUsageError(ACommand, AWhat + " is too large: " + AText);
    if (Error == std::errc::result_out_of_range || Value < AMin || Value > AMax) {
        const std::string Range = AMax == INT64_MAX ? "at least " + std::to_string(AMin)
                                                    : "from " + std::to_string(AMin) + " to " + std::to_string(AMax);
        throw EUsageError(ACommand, AWhat + " must be " + Range + ", not " + AText);
    }
    return Value;
}

// A finite number above 0, in plain or exponent notation.
double ParsePositiveReal(const std::string& ACommand, const std::string& AWhat, const std::string& AText)
{
    double Value = 0;
    const char* const End = AText.data() + AText.size();
    const auto [Stop, Error] = std::from_chars(AText.data(), End, Value);
    if (AText.empty() || Stop != End || Error != std::errc() || !std::isfinite(Value))
        throw EUsageError(ACommand, "invalid number " + Quoted(AText) + " for " + AWhat);
    if (Value <= 0)
        throw EUsageError(ACommand, AWhat + " must be above 0, not " + AText);
    return Value;
}

std::uint64_t ParseRngSeed(const std::string& AText)
{
    std::uint64_t Value = 0;
    const char* const End = AText.data() + AText.size();
    const auto [Stop, Error] = std::from_chars(AText.data(), End, Value);
    if (AText.empty() || Stop != End || Error != std::errc())
        throw EUsageError("grow", "invalid seed " + Quoted(AText) + " for --rng-seed (a whole number from 0 to "
            + std::to_string(UINT64_MAX) + ")");
    return Value;
}

void ParseSize(const std::string& AText, TGrowOptions& AOptions)
{
    const std::size_t Cross = AText.find('x');
    if (Cross == std::string::npos)
        throw EUsageError("grow", "invalid size " + Quoted(AText) + " for --size (expected WIDTHxHEIGHT, such as 512x512)");
    const std::string Width = AText.substr(0, Cross);
    const std::string Height = AText.substr(Cross + 1);
    AOptions.Width = static_cast<std::int32_t>(ParseInteger("grow", "the width of --size", Width, MinSide, MaxSide));
    AOptions.Height = static_cast<std::int32_t>(ParseInteger("grow", "the height of --size", Height, MinSide, MaxSide));
}

TSeedFigure ParseSeed(const std::string& AText)
{
    static const std::map<std::string, TSeedKind> Plain = {
        {"point", TSeedKind::Point},
        {"line-bottom", TSeedKind::LineAtBottom},
        {"line-middle", TSeedKind::LineInMiddle},
        {"boundary", TSeedKind::Boundary},
    };
    static const std::map<std::string, TSeedKind> Counted = {
        {"random", TSeedKind::RandomPoints},
        {"circle", TSeedKind::Circle},
    };
    if (const auto Found = Plain.find(AText); Found != Plain.end())
        return {Found->second, 0};
    const std::size_t Colon = AText.find(':');
    if (Colon != std::string::npos) {
        const std::string Name = AText.substr(0, Colon);
        if (const auto Found = Counted.find(Name); Found != Counted.end()) {
            const std::string What = "--seed " + Name + (Found->second == TSeedKind::Circle ? " (its radius)" : " (its count)");
            return {Found->second,
                static_cast<std::int32_t>(ParseInteger("grow", What, AText.substr(Colon + 1), 0, MaxFigureValue))};
        }
    }
    throw EUsageError("grow", "invalid seed " + Quoted(AText)
        + " for --seed (expected point, random:N, circle:R, line-bottom, line-middle or boundary)");
}

TSimulationMode ParseMode(const std::string& AText)
{
    for (const TSimulationMode Mode : {smCircularTrue, smCircularFast, smUniform, smBoundary})
        if (AText == ModeName(Mode))
            return Mode;
    throw EUsageError("grow", "invalid mode " + Quoted(AText)
        + " for --mode (expected circular-true, circular-fast, uniform or boundary)");
}

// One command's options. A handler that takes a value gets it from "--name=value" or from the
// next argument; a flag takes none.
struct TOptionTable {
    std::map<std::string, std::function<void(const std::string&)>> Valued;
    std::map<std::string, std::function<void()>> Flags;
};

// Walks the arguments of ACommand: options through the table, everything else (and everything
// after "--") into the returned operands. Returns nothing when help was asked for.
std::optional<std::vector<std::string>> ParseArguments(const std::string& ACommand, const TOptionTable& ATable,
    const std::vector<std::string>& AArgs, std::size_t AFirst)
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

void RequireOperands(const std::string& ACommand, const std::vector<std::string>& AOperands,
    const std::vector<const char*>& ANames)
{
    if (AOperands.size() < ANames.size())
        throw EUsageError(ACommand, std::string("missing ") + ANames[AOperands.size()]);
    if (AOperands.size() > ANames.size())
        throw EUsageError(ACommand, "unexpected argument " + Quoted(AOperands[ANames.size()]));
}

void RequireOutputFormat(const std::string& ACommand, const std::string& AFileName)
{
    if (!ImageFormatOf(AFileName))
        throw EUsageError(ACommand, "cannot tell the format of " + Quoted(AFileName)
            + " from its name (use .bmp or .png)");
}

TCommand ParseGrow(const std::vector<std::string>& AArgs)
{
    TGrowOptions Options;
    bool SizeGiven = false;
    TOptionTable Table;
    Table.Valued = {
        {"--size", [&](const std::string& V) { ParseSize(V, Options); SizeGiven = true; }},
        {"--open", [&](const std::string& V) { Options.OpenFile = V; }},
        {"--seed", [&](const std::string& V) { Options.Seeds.push_back(ParseSeed(V)); }},
        {"--mode", [&](const std::string& V) { Options.Mode = ParseMode(V); }},
        {"--threads", [&](const std::string& V) {
             Options.Threads = static_cast<std::int32_t>(ParseInteger("grow", "--threads", V, 1, MaxThreads));
         }},
        {"--particles", [&](const std::string& V) {
             Options.Particles = ParseInteger("grow", "--particles", V, 1, INT64_MAX);
         }},
        {"--radius", [&](const std::string& V) { Options.Radius = ParsePositiveReal("grow", "--radius", V); }},
        {"--seconds", [&](const std::string& V) { Options.Seconds = ParsePositiveReal("grow", "--seconds", V); }},
        {"--rng-seed", [&](const std::string& V) { Options.RngSeed = ParseRngSeed(V); }},
        {"--out", [&](const std::string& V) { Options.OutFile = V; }},
    };
    Table.Flags = {
        {"--compensator", [&] { Options.Compensator = true; }},
        {"--json", [&] { Options.Json = true; }},
    };
    const auto Operands = ParseArguments("grow", Table, AArgs, 1);
    if (!Operands)
        return TInformation{GrowHelp};
    RequireOperands("grow", *Operands, {});
    if (Options.OutFile.empty())
        throw EUsageError("grow", "missing --out FILE");
    RequireOutputFormat("grow", Options.OutFile);
    if (Options.Particles == 0 && Options.Radius == 0 && Options.Seconds == 0)
        throw EUsageError("grow", "missing a stop condition: --particles, --radius or --seconds");
    if (SizeGiven && !Options.OpenFile.empty())
        throw EUsageError("grow", "--size and --open cannot be combined: an opened picture keeps its size");
    if (Options.Compensator && Options.Mode == smCircularTrue)
        throw EUsageError("grow", "--compensator does not apply to --mode circular-true, "
            "whose walkers stay within the inscribed circle already");
    if (Options.Seeds.empty() && Options.OpenFile.empty())
        Options.Seeds.push_back({TSeedKind::Point, 0});
    return Options;
}

TCommand ParseStats(const std::vector<std::string>& AArgs)
{
    TStatsOptions Options;
    TOptionTable Table;
    Table.Flags = {{"--json", [&] { Options.Json = true; }}};
    const auto Operands = ParseArguments("stats", Table, AArgs, 1);
    if (!Operands)
        return TInformation{StatsHelp};
    RequireOperands("stats", *Operands, {"FILE"});
    Options.File = (*Operands)[0];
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

std::optional<TImageFormat> ImageFormatOf(const std::string& AFileName)
{
    const std::size_t Dot = AFileName.rfind('.');
    const std::size_t Slash = AFileName.rfind('/');
    if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash))
        return std::nullopt;
    std::string Extension = AFileName.substr(Dot + 1);
    std::transform(Extension.begin(), Extension.end(), Extension.begin(),
        [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
    if (Extension == "bmp")
        return TImageFormat::Bmp;
    if (Extension == "png")
        return TImageFormat::Png;
    return std::nullopt;
}

const char* ModeName(TSimulationMode AMode)
{
    switch (AMode) {
    case smCircularTrue: return "circular-true";
    case smCircularFast: return "circular-fast";
    case smUniform: return "uniform";
    case smBoundary: return "boundary";
    }
    return "";
}
