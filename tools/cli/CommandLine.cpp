#include "CommandLine.h"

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

const char* const GrowHelp = R"(Usage: frostmoss-cli grow --out FILE STOP... [OPTION]...
Grow a diffusion-limited aggregate from seed figures or a picture, and write the
result to FILE (.bmp: 32-bit Windows bitmap, up to 4 GiB, about 32767 x 32767
pixels, a larger grid is refused before the run, and a growing canvas ends its
run there; .png: 1-bit grey for black and white, 8-bit indexed when coloured,
8-bit RGB otherwise). Each file appears only once it is complete.

      --model MODEL     what grows (default lattice):
                          lattice        walkers on the grid of pixels
                          off-lattice    discs of diameter 1 in the plane, each
                                         from infinity by Brownian motion until
                                         it touches the cluster (see below)

Starting picture (lattice):
      --size WxH        a white grid of W x H pixels, each side 6 to 1048576
                          (default 512x512); in unbounded mode the starting
                          canvas, which grows with the aggregate
      --open FILE       start from a BMP or PNG picture instead (white is empty,
                          every other colour is occupied)
      --seed FIGURE     draw a black seed figure; repeatable, drawn in the order
                          given (default: point, unless --open is given):
                          point          one pixel in the centre
                          random:N       N pixels at random (N up to 1048576)
                          circle:R       a circle of radius R about the centre
                          line-bottom    the bottom row
                          line-middle    the row through the centre (on a
                                         growing canvas, as wide as the
                                         canvas it starts on)
                          boundary       the four edges

Simulation (--mode to --law-cache: lattice only):
      --mode MODE       how walkers are launched (default circular-true):
                          circular-true  on the circle inscribed in the grid
                          circular-fast  on the circle of the aggregate's radius
                          uniform        on a random pixel of the grid
                          boundary       on four lines near the edges
                          unbounded      from infinity, never dropped: walkers
                                         roam as on an endless lattice; the
                                         canvas grows on every side, the seed
                                         staying in its centre, whenever the
                                         aggregate comes near an edge, until
                                         memory runs out ("Out of memory":
                                         what grew is written, exit status 1).
                                         --open, line-bottom and boundary keep
                                         the canvas fixed: walkers then stick
                                         only on it
      --compensator     let walkers stick only inside the inscribed circle
                          (not with circular-true, which keeps them there)
      --threads N       number of worker threads, 1 to 64 (default 1)
      --walk WALK       how walkers cross empty space (default jumps):
                          jumps          in one exact jump across every free
                                         square, drawn from where the steps
                                         would leave it
                          steps          one unit step at a time
                        both give every outcome the same law; they draw
                        different random numbers, so their pictures differ
      --stickiness P    the chance, above 0 and at most 1, that a walker next to
                          the aggregate sticks; otherwise it steps on (default 1)
      --neighbours N    a walker sticks next to an occupied pixel among its 8
                          neighbours (default 8, the desktop program's rule),
                          or among the 4 that share an edge with it (the rule
                          of most of the literature: large clusters grow their
                          arms along the axes rather than the diagonals)
      --rng-seed N      seed the random numbers with N, 0 to 2^64-1 (default: a
                          fresh seed, shown in the summary); with one thread the
                          same seed and options give the same file
      --law-cache DIR   accepted for old scripts; the laws need no cache any
                          more (DIR or none: nothing is read or written)

Off the lattice (units are diameters; the cluster starts from one disc at the
origin, or from a particle log; --threads, --stickiness, --rng-seed, the stops
and the outputs as above):
      --open LOG        continue the cluster of a particle log that grow wrote
      --rebound H       a walker that does not stick is put back H diameters
                          from the disc it touched, and walks on (default 0.1)
      --contact-tolerance EPS
                        a walker closer than EPS to a disc sticks to it
                          (default 1e-6, at most 1e-3)
      --scale S         pixels per diameter of the .png, 1 to 10000 (default 1:
                          a pixel is black where a disc covers its centre; above
                          1 grey by the share covered, or coloured by --colour)
      --svg STYLE       what a .svg draws (about 60 bytes a particle):
                          tree           a line from each particle to the one
                                         it stuck to (default)
                          discs          each disc
      --stroke W        the tree's line width in diameters, 0.001 to 100
                          (default 0.3)
  A particle log holds every particle, the seed first: .csv with the header
  index,x,y,parent, or .npy of float64, N rows of x, y, parent (-1: the seed).

Stop when any of these is met (at least one is required):
      --particles N     N new particles have stuck (with T threads up to T-1
                          more may stick); 0 writes the starting picture as it is
      --radius R        the aggregate's radius, its farthest particle from the
                          centre, has reached R pixels
      --seconds S       S seconds have passed
  Ctrl+C (or SIGTERM) stops as well; the picture grown so far is still written.

Output:
      --out FILE        the picture to write (required; off the lattice .png
                          or .svg)
      --colour HOW      colour the aggregate (default none: black on white):
                          age            by arrival order, oldest first
                          distance       by distance from the centre
                          none           black
                        Seed figures stay black; the pixels of an --open picture
                        count as older than every new particle.
      --palette NAME    the colours for --colour: viridis (default), magma,
                          inferno, plasma or grey
      --particles-out FILE
                        also write where each new particle stuck, in arrival
                          order: .csv (a header index,x,y and one row each) or
                          .npy (int32, N rows of index, x, y)
      --json            print the summary as one JSON object
  -h, --help            display this help and exit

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
diameters.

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
TCommand ParseGrow(const std::vector<std::string>& AArgs)
{
    TGrowOptions Options;
    std::vector<std::string> Given;
    TOptionTable Table;
    for (const std::string& Name : ValuedGrowOptions())
        Table.Valued[Name] = [&, Name](const std::string& V) { SetGrowOption(Options, Name, V); Given.push_back(Name); };
    Table.Flags = {
        {"--compensator", [&] { Options.Compensator = true; Given.push_back("--compensator"); }},
        {"--json", [&] { Options.Json = true; }},
    };
    const auto Operands = ParseArguments("grow", Table, AArgs, 1);
    if (!Operands)
        return TInformation{GrowHelp};
    RequireOperands("grow", *Operands, {});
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
