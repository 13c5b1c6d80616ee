/*
 * Checks the command line against tables: argument lists that must parse to given settings,
 * argument lists that must be refused, and requests for help. The first table calls
 * ParseCommandLine and compares the value it returns, while the other two go through RunTool and
 * look at the exit status and both output streams. Most grow rows extend one short valid command,
 * and the expected settings start from a structure holding the same values, so the two have to be
 * changed together. The last test leaves text out and hands settings straight to CheckGrowOptions,
 * which must refuse them in the same words.
 */
#include "CommandLine.h"
#include "CliTestSupport.h"
#include "Commands.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Builds the settings a grow row expects: default values, then the two that Base gives, then the
// row's own changes. AAdjust runs last so that a row can replace the first two as well, as
// NoParticlesAtAll does with both. Seeds is not set here, so a row whose command line gives
// neither a seed nor a picture to open has to add the point itself. AAdjust must hold a function,
// since calling an empty std::function throws.
TGrowOptions Grow(const std::function<void(TGrowOptions&)>& AAdjust)
{
    TGrowOptions Options;
    // This name and the 10 below mirror the values in Base. Changing them on one side only breaks
    // the rows that combine WithBase with Grow.
    Options.OutFile = "out.png";
    Options.Particles = 10;
    AAdjust(Options);
    return Options;
}

// The same for the stats command, with the file as a parameter because each stats row names its
// own operand. A row that changes nothing else still passes a function, one with an empty body.
TStatsOptions Stats(const std::string& AFile, const std::function<void(TStatsOptions&)>& AAdjust)
{
    TStatsOptions Options;
    Options.File = AFile;
    AAdjust(Options);
    return Options;
}

struct TGoodCase {
    const char* Name;
    std::vector<std::string> Args;
    // A row may fill this from grow, stats or convert settings, or from the text of an information
    // request, so one table serves all these results.
    TCommand Expected;
};

// GoogleTest finds this overload through the namespace of the argument's type, so it has to stay
// in the same namespace as TGoodCase. Without it a failing row would be shown as a dump of its
// bytes instead of its name.
void PrintTo(const TGoodCase& ACase, std::ostream* AStream)
{
    *AStream << ACase.Name;
}

class GoodCommandLine : public testing::TestWithParam<TGoodCase> {};

TEST_P(GoodCommandLine, ParsesToTheExpectedSettings)
{
    // The whole result is compared, not just the fields a row mentions, so a setting that changes
    // without being asked for fails the row too.
    EXPECT_EQ(ParseCommandLine(GetParam().Args), GetParam().Expected);
}

// A short grow command that is valid by itself: it has a stop condition and an output file. The
// NoStopCondition and NoOutput rows show that leaving out either one is an error.
const std::vector<std::string> Base = {"grow", "--particles", "10", "--out", "out.png"};

// Puts the extra arguments after those of Base. The order matters: a later value replaces an
// earlier one, so adding --out a.jpg makes a.jpg the name that is checked, not out.png. It also
// lets a row end with a bare --out, which then has nothing after it to take as its value.
std::vector<std::string> WithBase(std::vector<std::string> AMore)
{
    std::vector<std::string> Args = Base;
    Args.insert(Args.end(), AMore.begin(), AMore.end());
    return Args;
}

// No name generator is passed, so GoogleTest numbers the rows, and inserting one shifts the
// numbers of those after it. The Name of a row shows up only where its parameter is printed.
INSTANTIATE_TEST_SUITE_P(Table, GoodCommandLine,
    testing::Values(TGoodCase{"DefaultsSeedAPointOn512x512", Base, Grow([](TGrowOptions& O) {
                                  // With neither --seed nor --open on the line, the parser
                                  // supplies one point. The second member is the figure's number
                                  // and is 0 for a figure that takes none.
                                  O.Seeds = {{TSeedKind::Point, 0}};
                              })},
        TGoodCase{"SeedsKeepTheirOrder",
            WithBase({"--seed", "circle:100", "--seed=random:5", "--seed", "line-bottom", "--seed", "point", "--seed",
                "line-middle", "--seed", "boundary"}),
            Grow([](TGrowOptions& O) {
                // The list follows the order on the command line and mixes both spellings, --seed
                // VALUE and --seed=VALUE. circle:100 becomes Circle with 100 and random:5 becomes
                // RandomPoints with 5, while the figures written without a number get 0.
                O.Seeds = {{TSeedKind::Circle, 100}, {TSeedKind::RandomPoints, 5}, {TSeedKind::LineAtBottom, 0},
                    {TSeedKind::Point, 0}, {TSeedKind::LineInMiddle, 0}, {TSeedKind::Boundary, 0}};
            })},
        TGoodCase{"OpenedPictureNeedsNoSeed", WithBase({"--open", "start.bmp"}),
            Grow([](TGrowOptions& O) { O.OpenFile = "start.bmp"; })},
        TGoodCase{"SeedsDrawnOnAnOpenedPicture", WithBase({"--open", "start.png", "--seed", "circle:0"}),
            Grow([](TGrowOptions& O) {
                O.OpenFile = "start.png";
                // The seed given is the whole list: no point is added beside it. A radius of 0 is
                // the lowest one allowed, so it must be accepted.
                O.Seeds = {{TSeedKind::Circle, 0}};
            })},
        TGoodCase{"EverySettingAtItsLimits",
            {"grow", "--size=6x1048576", "--mode", "uniform", "--compensator", "--threads", "64", "--radius", "2.5",
                "--seconds", "1e3", "--rng-seed", "18446744073709551615", "--json", "--out=a.BMP"},
            [] {
                // Grow cannot be used here, because it would set Particles to 10 and this command
                // line gives no --particles: the radius and the time are its stop conditions. The
                // function is called on the spot to yield the finished settings. The sides 6 and
                // 1048576 are the smallest and largest accepted; the table of errors tries 5 and
                // 1048577.
                TGrowOptions O;
                O.Width = 6;
                O.Height = 1048576;
                O.Seeds = {{TSeedKind::Point, 0}};
                O.Mode = smUniform;
                // Accepted because the mode is uniform. The circular-true and unbounded modes
                // refuse the compensator, so this row depends on its --mode.
                O.Compensator = true;
                O.Threads = 64;
                O.Radius = 2.5;
                // The argument is 1e3: --seconds takes an exponent, whereas a side of --size has
                // to be plain digits and refuses the same text.
                O.Seconds = 1000;
                // The largest 64-bit value, 18446744073709551615, which a parser going through a
                // signed integer or a double could not return exactly.
                O.RngSeed = UINT64_MAX;
                O.Json = true;
                O.OutFile = "a.BMP";
                return O;
            }()},
        TGoodCase{"LaterValueWins",
            WithBase({"--mode", "boundary", "--mode", "circular-fast", "--threads", "3", "--threads", "1"}),
            Grow([](TGrowOptions& O) {
                O.Seeds = {{TSeedKind::Point, 0}};
                // Boundary came first and is replaced, not reported as a conflict. --threads goes
                // from 3 to 1 in the same way; no line sets Threads here because the final 1 is
                // expected to equal the default.
                O.Mode = smCircularFast;
            })},
        TGoodCase{"NoParticlesAtAll", {"grow", "--particles", "0", "--out", "seeds.png"}, Grow([](TGrowOptions& O) {
                      // Zero is a real stop condition and differs from no value at all: Particles
                      // can be empty, and an empty one counts as missing.
                      O.Particles = 0;
                      O.OutFile = "seeds.png";
                      O.Seeds = {{TSeedKind::Point, 0}};
                  })},
        TGoodCase{"ColourStickinessAndLog",
            WithBase({"--colour", "age", "--palette", "magma", "--stickiness", "0.05", "--particles-out", "log.NPY"}),
            Grow([](TGrowOptions& O) {
                O.Seeds = {{TSeedKind::Point, 0}};
                O.Colour = TColouring::Age;
                O.Palette = TPaletteName::Magma;
                // Compared exactly, with no tolerance, so the parser has to round the text 0.05 to
                // the same double as the compiler does for this literal.
                O.Stickiness = 0.05;
                O.ParticlesOut = "log.NPY";
            })},
        TGoodCase{"Unbounded", WithBase({"--mode", "unbounded"}), Grow([](TGrowOptions& O) {
                      O.Seeds = {{TSeedKind::Point, 0}};
                      O.Mode = smUnbounded;
                  })},
        TGoodCase{"LawCacheFolder", WithBase({"--mode", "unbounded", "--law-cache", "laws"}), Grow([](TGrowOptions& O) {
                      O.Seeds = {{TSeedKind::Point, 0}};
                      O.Mode = smUnbounded;
                      O.LawCache = "laws";
                  })},
        TGoodCase{"NoLawCache", WithBase({"--law-cache", "none"}), Grow([](TGrowOptions& O) {
                      O.Seeds = {{TSeedKind::Point, 0}};
                      O.LawCache = "";
                  })},
        TGoodCase{"FourNeighbours", WithBase({"--neighbours", "4"}), Grow([](TGrowOptions& O) {
                      O.Seeds = {{TSeedKind::Point, 0}};
                      O.Neighbours = 4;
                  })},
        TGoodCase{"UnitSteps", WithBase({"--walk", "steps"}), Grow([](TGrowOptions& O) {
                      O.Seeds = {{TSeedKind::Point, 0}};
                      O.Walk = wmSteps;
                  })},
        TGoodCase{"ColourByDistanceWithTheDefaultPalette", WithBase({"--colour=distance", "--stickiness", "1"}),
            Grow([](TGrowOptions& O) {
                O.Seeds = {{TSeedKind::Point, 0}};
                // Only the colouring is set: the palette must stay at its default, and the
                // --stickiness 1 on the line is both the upper limit and the default value.
                O.Colour = TColouring::Distance;
            })},
        TGoodCase{"StatsWithJson", {"stats", "--json", "cluster.png"},
            Stats("cluster.png", [](TStatsOptions& O) { O.Json = true; })},
        TGoodCase{"StatsWithPlotAndLog", {"stats", "--plot", "fit.SVG", "cluster.png", "--particles=log.csv"},
            Stats("cluster.png",
                [](TStatsOptions& O) {
                    // The file name stands between two options on this line, so options after an
                    // operand must still be recognised. The capitals of the extension are accepted
                    // and kept.
                    O.PlotFile = "fit.SVG";
                    O.ParticlesFile = "log.csv";
                })},
        TGoodCase{"OperandAfterDoubleDash", {"stats", "--", "-odd.bmp"}, Stats("-odd.bmp", [](TStatsOptions&) {})},
        TGoodCase{"ConvertAnyCaseExtension", {"convert", "in.bmp", "OUT.Png"}, TConvertOptions{"in.bmp", "OUT.Png"}},
        TGoodCase{"Version", {"--version"}, TInformation{"frostmoss-cli (Frostmoss) " FROSTMOSS_TEST_VERSION "\n"}}));

struct TBadCase {
    const char* Name;
    std::vector<std::string> Args;
    // Written without the line break, which the test adds. A number out of range is quoted as
    // formatted again from the parsed value, in its shortest form: 1e-6 comes back as 1e-06, 1e300
    // as 1e+300 and 1e-4 as 1e-04, where printf's %g would give 0.0001. Text that is no number is
    // quoted as typed.
    std::string Error; // the whole line on standard error
};

void PrintTo(const TBadCase& ACase, std::ostream* AStream)
{
    *AStream << ACase.Name;
}

class BadCommandLine : public testing::TestWithParam<TBadCase> {};

TEST_P(BadCommandLine, FailsWithOneLineAndStatus2)
{
    // Runs the tool rather than just the parser, so the prefix, the hint, the line break and the
    // exit status are tested along with the message.
    const TRunResult Result = RunTool(GetParam().Args);
    EXPECT_EQ(Result.Status, ExitUsage);
    EXPECT_EQ(Result.Err, GetParam().Error + "\n");
    // Nothing may have been printed before the arguments were refused.
    EXPECT_EQ(Result.Out, "");
}

// Starts with a space because it is appended directly to a message. It is a std::string, not a
// literal, so that rows can join it to a literal with +.
const std::string GrowHint = " (try 'frostmoss-cli grow --help')";

// Makes a row whose only fault lies in AMore, since Base is valid by itself. With --threads 0 the
// arguments are grow --particles 10 --out out.png --threads 0, and the line expected is
// "frostmoss-cli grow: --threads must be from 1 to 64, not 0 (try 'frostmoss-cli grow --help')".
// AName is kept as a pointer, so pass a literal.
TBadCase BadGrow(const char* AName, std::vector<std::string> AMore, const std::string& AMessage)
{
    return {AName, WithBase(std::move(AMore)), "frostmoss-cli grow: " + AMessage + GrowHint};
}

// Until a command is recognised, the line starts with the tool's name alone and points to the
// general help; afterwards both name the command. The two grow rows without a stop condition or an
// output are written out in full because BadGrow would supply what they leave out. Several rows
// sit just past a limit, such as 65 threads, where the table of good lines uses the 64 that is
// still allowed.
INSTANTIATE_TEST_SUITE_P(Table, BadCommandLine,
    testing::Values(TBadCase{"NoCommand", {}, "frostmoss-cli: missing command (try 'frostmoss-cli --help')"},
        TBadCase{"UnknownCommand", {"frob"}, "frostmoss-cli: unknown command 'frob' (try 'frostmoss-cli --help')"},
        TBadCase{"OptionInsteadOfCommand", {"--frob"},
            "frostmoss-cli: unrecognised option '--frob' (try 'frostmoss-cli --help')"},
        TBadCase{"NoStopCondition", {"grow", "--out", "a.bmp"},
            "frostmoss-cli grow: missing a stop condition: --particles, --radius or --seconds" + GrowHint},
        TBadCase{"NoOutput", {"grow", "--seconds", "1"}, "frostmoss-cli grow: missing --out FILE" + GrowHint},
        BadGrow("UnknownOutputFormat", {"--out", "a.jpg"},
            "cannot tell the format of 'a.jpg' from its name (use .bmp or .png)"),
        BadGrow("OutputWithoutExtension", {"--out", "dir.png/a"},
            "cannot tell the format of 'dir.png/a' from its name (use .bmp or .png)"),
        BadGrow("SizeWithoutCross", {"--size", "512"},
            "invalid size '512' for --size (expected WIDTHxHEIGHT, such as 512x512)"),
        BadGrow("SizeTooNarrow", {"--size", "5x512"}, "the width of --size must be from 6 to 1048576, not 5"),
        BadGrow(
            "SizeTooHigh", {"--size", "512x1048577"}, "the height of --size must be from 6 to 1048576, not 1048577"),
        BadGrow("SizeHalfGiven", {"--size", "12x"}, "invalid number '' for the height of --size"),
        BadGrow("SizeNotANumber", {"--size", "1e3x512"}, "invalid number '1e3' for the width of --size"),
        BadGrow("SeedWithoutValue", {"--seed", "circle"},
            "invalid seed 'circle' for --seed (expected point, random:N, circle:R, line-bottom, line-middle or "
            "boundary)"),
        BadGrow("SeedUnknown", {"--seed", "spiral:3"},
            "invalid seed 'spiral:3' for --seed (expected point, random:N, circle:R, line-bottom, line-middle or "
            "boundary)"),
        BadGrow("SeedNegativeCount", {"--seed", "random:-1"},
            "--seed random (its count) must be from 0 to 1048576, not -1"),
        BadGrow(
            "SeedFractionalRadius", {"--seed", "circle:1.5"}, "invalid number '1.5' for --seed circle (its radius)"),
        BadGrow("ModeUnknown", {"--mode", "spiral"},
            "invalid mode 'spiral' for --mode (expected circular-true, circular-fast, uniform, boundary or unbounded)"),
        BadGrow("CompensatorUnbounded", {"--mode", "unbounded", "--compensator"},
            "--compensator does not apply to --mode unbounded, whose walkers come from infinity and may stick anywhere "
            "on the grid"),
        BadGrow("WalkUnknown", {"--walk", "hops"}, "invalid walk 'hops' for --walk (expected jumps or steps)"),
        BadGrow("NoThreads", {"--threads", "0"}, "--threads must be from 1 to 64, not 0"),
        BadGrow("TooManyThreads", {"--threads", "65"}, "--threads must be from 1 to 64, not 65"),
        BadGrow("NegativeParticles", {"--particles", "-1"}, "--particles must be at least 0, not -1"),
        BadGrow("StickinessZero", {"--stickiness", "0"}, "--stickiness must be above 0 and at most 1, not 0"),
        BadGrow("StickinessAboveOne", {"--stickiness", "1.5"}, "--stickiness must be above 0 and at most 1, not 1.5"),
        BadGrow("StickinessText", {"--stickiness", "low"}, "invalid number 'low' for --stickiness"),
        BadGrow("BitmapTooLarge", {"--out", "big.bmp", "--size", "32768x32768"},
            "a picture of 32768 x 32768 pixels is too large for a BMP file, which holds 4 GiB at most: write PNG "
            "instead (--out NAME.png)"),
        BadGrow("NeighboursSix", {"--neighbours", "6"}, "--neighbours must be 4 or 8, not 6"),
        BadGrow("NeighboursNegative", {"--neighbours", "-4"}, "--neighbours must be 4 or 8, not -4"),
        BadGrow("NeighboursText", {"--neighbours", "four"}, "invalid number 'four' for --neighbours"),
        BadGrow("OffLatticeMode", {"--model", "off-lattice", "--mode", "uniform"},
            "--mode means nothing off the lattice (--model off-lattice)"),
        // Given with their default values they mean nothing either.
        BadGrow("OffLatticeDefaultMode", {"--mode", "circular-true", "--model", "off-lattice"},
            "--mode means nothing off the lattice (--model off-lattice)"),
        BadGrow("OffLatticeDefaultSize", {"--model", "off-lattice", "--size", "512x512"},
            "--size means nothing off the lattice (--model off-lattice)"),
        BadGrow("DefaultReboundOnTheLattice", {"--rebound", "0.1"}, "--rebound applies only with --model off-lattice"),
        BadGrow("OffLatticeSize", {"--model", "off-lattice", "--size", "100x100"},
            "--size means nothing off the lattice (--model off-lattice)"),
        BadGrow("OffLatticeSeed", {"--seed", "circle:5", "--model", "off-lattice"},
            "--seed means nothing off the lattice (--model off-lattice)"),
        BadGrow("OffLatticeCompensator", {"--model", "off-lattice", "--compensator"},
            "--compensator means nothing off the lattice (--model off-lattice)"),
        BadGrow("OffLatticeWalk", {"--model", "off-lattice", "--walk", "steps"},
            "--walk means nothing off the lattice (--model off-lattice)"),
        BadGrow("OffLatticeNeighbours", {"--model", "off-lattice", "--neighbours", "4"},
            "--neighbours means nothing off the lattice (--model off-lattice)"),
        BadGrow("OffLatticeLawCache", {"--model", "off-lattice", "--law-cache", "none"},
            "--law-cache means nothing off the lattice (--model off-lattice)"),
        BadGrow("OffLatticeBitmap", {"--model", "off-lattice", "--out", "out.bmp"},
            "cannot tell the format of 'out.bmp' from its name (use .png or .svg)"),
        BadGrow("UnknownModel", {"--model", "continuum"},
            "invalid model 'continuum' for --model (expected lattice or off-lattice)"),
        BadGrow("ReboundZero", {"--model", "off-lattice", "--out", "a.svg", "--rebound", "0"},
            "--rebound must be above 0, not 0"),
        BadGrow("ToleranceTooLarge", {"--model", "off-lattice", "--out", "a.svg", "--contact-tolerance", "0.01"},
            "--contact-tolerance must be at most 0.001 diameters, not 0.01"),
        BadGrow("ScaleNegative", {"--model", "off-lattice", "--out", "a.png", "--scale", "-2"},
            "--scale must be from 1 to 10000 pixels per diameter, not -2"),
        BadGrow("ScaleTooSmallToShow", {"--model", "off-lattice", "--out", "a.png", "--scale", "1e-6"},
            "--scale must be from 1 to 10000 pixels per diameter, not 1e-06"),
        BadGrow("ScaleWithoutEnd", {"--model", "off-lattice", "--out", "a.png", "--scale", "1e300"},
            "--scale must be from 1 to 10000 pixels per diameter, not 1e+300"),
        BadGrow("StrokeWithoutEnd", {"--model", "off-lattice", "--out", "a.svg", "--stroke", "1e300"},
            "--stroke must be from 0.001 to 100 diameters, not 1e+300"),
        BadGrow("StrokeTooThinToShow", {"--model", "off-lattice", "--out", "a.svg", "--stroke", "1e-4"},
            "--stroke must be from 0.001 to 100 diameters, not 1e-04"),
        BadGrow("UnknownSvgStyle", {"--model", "off-lattice", "--out", "a.svg", "--svg", "wavy"},
            "invalid drawing 'wavy' for --svg (expected tree or discs)"),
        BadGrow("ScaleOnTheLattice", {"--scale", "2"}, "--scale applies only with --model off-lattice"),
        BadGrow("ReboundOnTheLattice", {"--rebound", "0.5"}, "--rebound applies only with --model off-lattice"),
        BadGrow("ColourUnknown", {"--colour", "rainbow"},
            "invalid colouring 'rainbow' for --colour (expected age, distance or none)"),
        BadGrow("PaletteUnknown", {"--colour", "age", "--palette", "jet"},
            "invalid palette 'jet' for --palette (expected viridis, magma, inferno, plasma or grey)"),
        BadGrow("PaletteWithoutColour", {"--palette", "grey"},
            "--palette applies only with --colour age or --colour distance"),
        BadGrow("PaletteWithColourNone", {"--colour", "none", "--palette", "grey"},
            "--palette applies only with --colour age or --colour distance"),
        BadGrow("LogOfUnknownFormat", {"--particles-out", "log.txt"},
            "cannot tell the format of 'log.txt' from its name (use .csv or .npy)"),
        BadGrow("ParticlesOverflow", {"--particles", "99999999999999999999"},
            "--particles is too large: 99999999999999999999"),
        BadGrow("RadiusZero", {"--radius", "0"}, "--radius must be above 0, not 0"),
        BadGrow("RadiusText", {"--radius", "far"}, "invalid number 'far' for --radius"),
        BadGrow("SecondsNotFinite", {"--seconds", "inf"}, "invalid number 'inf' for --seconds"),
        BadGrow("NegativeRngSeed", {"--rng-seed", "-1"},
            "invalid seed '-1' for --rng-seed (a whole number from 0 to 18446744073709551615)"),
        BadGrow("CompensatorInCircularTrue", {"--compensator"},
            "--compensator does not apply to --mode circular-true, whose walkers stay within the inscribed circle "
            "already"),
        BadGrow("SizeWithOpen", {"--size", "64x64", "--open", "a.bmp"},
            "--size and --open cannot be combined: an opened picture keeps its size"),
        BadGrow("ValueMissing", {"--out"}, "option '--out' requires a value"),
        BadGrow("FlagWithValue", {"--json=yes"}, "option '--json' takes no value"),
        BadGrow("ShortOption", {"-x"}, "invalid option '-x'"),
        BadGrow("UnknownOption", {"--partcles", "3"}, "unrecognised option '--partcles'"),
        BadGrow("StrayOperand", {"extra"}, "unexpected argument 'extra'"),
        TBadCase{"StatsWithoutFile", {"stats", "--json"},
            "frostmoss-cli stats: missing FILE (try 'frostmoss-cli stats --help')"},
        TBadCase{"StatsTwoFiles", {"stats", "a.bmp", "b.bmp"},
            "frostmoss-cli stats: unexpected argument 'b.bmp' (try 'frostmoss-cli stats --help')"},
        TBadCase{"PlotNotSvg", {"stats", "--plot", "fit.png", "a.bmp"},
            "frostmoss-cli stats: cannot tell the format of 'fit.png' from its name (use .svg) "
            "(try 'frostmoss-cli stats --help')"},
        TBadCase{"StatsLogOfUnknownFormat", {"stats", "--particles", "log.json", "a.bmp"},
            "frostmoss-cli stats: cannot tell the format of 'log.json' from its name (use .csv or .npy) "
            "(try 'frostmoss-cli stats --help')"},
        TBadCase{"ConvertWithoutOutput", {"convert", "a.bmp"},
            "frostmoss-cli convert: missing OUT (try 'frostmoss-cli convert --help')"},
        TBadCase{"ConvertToUnknownFormat", {"convert", "a.bmp", "b.gif"},
            "frostmoss-cli convert: cannot tell the format of 'b.gif' from its name (use .bmp or .png) "
            "(try 'frostmoss-cli convert --help')"},
        TBadCase{"ConvertTakesNoJson", {"convert", "--json", "a.bmp", "b.png"},
            "frostmoss-cli convert: unrecognised option '--json' (try 'frostmoss-cli convert --help')"}));

struct THelpCase {
    std::vector<std::string> Args;
    std::string Usage;                 // the first line
    // Pieces of text looked for anywhere in the output, in any order and with exact case. An
    // option missing from this list is not checked, so a new option needs an entry here. The list
    // may be empty, as for -h, whose text is searched under --help.
    std::vector<std::string> Mentions; // what the text must explain
};

// These rows have no name, so their arguments identify them in a failure.
void PrintTo(const THelpCase& ACase, std::ostream* AStream)
{
    for (const std::string& Arg : ACase.Args)
        *AStream << Arg << " ";
}

class Help : public testing::TestWithParam<THelpCase> {};

TEST_P(Help, GoesToStandardOutputAndCoversEveryOption)
{
    const TRunResult Result = RunTool(GetParam().Args);
    EXPECT_EQ(Result.Status, ExitSuccess);
    EXPECT_EQ(Result.Err, "");
    // If the output has no line break, find returns npos and substr yields the whole text, so the
    // comparison fails with a readable message instead of an exception.
    EXPECT_EQ(Result.Out.substr(0, Result.Out.find('\n')), GetParam().Usage);
    for (const std::string& Mention : GetParam().Mentions)
        EXPECT_NE(Result.Out.find(Mention), std::string::npos) << Mention;
}

// The grow row asks for help on a line that lacks --out: help has to win over the complaint about
// the missing file and end with success.
INSTANTIATE_TEST_SUITE_P(Table, Help,
    testing::Values(THelpCase{{"--help"}, "Usage: frostmoss-cli COMMAND [OPTION]... [ARGUMENT]...",
                        {"grow", "stats FILE", "convert IN OUT", "--version", "Exit status"}},
        THelpCase{{"-h"}, "Usage: frostmoss-cli COMMAND [OPTION]... [ARGUMENT]...", {}},
        THelpCase{{"grow", "--particles", "5", "--help"}, "Usage: frostmoss-cli grow --out FILE STOP... [OPTION]...",
            {"--size WxH", "--open FILE", "--seed FIGURE", "random:N", "circle:R", "line-bottom", "line-middle",
                "boundary", "--mode MODE", "circular-true", "circular-fast", "uniform", "--compensator", "--threads N",
                "--rng-seed N", "--particles N", "--radius R", "--seconds S", "Ctrl+C", "--out FILE", "--json",
                "--stickiness P", "--neighbours N", "--colour HOW", "--palette NAME", "viridis", "magma", "inferno",
                "plasma", "grey", "--particles-out FILE", "--resume CHECKPOINT", "--checkpoint FILE",
                "--every DURATION", "--resume FILE"}},
        THelpCase{{"stats", "-h"}, "Usage: frostmoss-cli stats [OPTION]... FILE",
            {"--json", "box counting", "mass-radius", "--plot OUT.svg", "--particles LOG"}},
        THelpCase{{"convert", "--help"}, "Usage: frostmoss-cli convert [OPTION]... IN OUT", {".bmp", ".png"}}));

} // namespace

namespace {

// Options made by another front end, not parsed from text, meet the same rules and texts.
TEST(CheckGrowOptions, GivesTheCommandLinesTexts)
{
    // Each function spoils one thing in settings that are otherwise accepted. Resetting Particles
    // is enough to lose the stop condition because Grow sets no other. The messages carry neither
    // the tool's prefix nor the hint, which belong to the printed line.
    const std::pair<std::function<void(TGrowOptions&)>, std::string> Cases[] = {
        {[](TGrowOptions& O) { O.Threads = 0; }, "--threads must be from 1 to 64, not 0"},
        {[](TGrowOptions& O) { O.Width = 5; }, "the width of --size must be from 6 to 1048576, not 5"},
        {[](TGrowOptions& O) {
             O.Seeds = {{TSeedKind::Circle, -3}};
         },
            "--seed circle (its radius) must be from 0 to 1048576, not -3"},
        {[](TGrowOptions& O) { O.Radius = -1.5; }, "--radius must be above 0, not -1.5"},
        {[](TGrowOptions& O) { O.Stickiness = 2; }, "--stickiness must be above 0 and at most 1, not 2"},
        {[](TGrowOptions& O) { O.Particles.reset(); }, "missing a stop condition: --particles, --radius or --seconds"},
        {[](TGrowOptions& O) { O.Palette = TPaletteName::Grey; },
            "--palette applies only with --colour age or --colour distance"},
        {[](TGrowOptions& O) { O.ParticlesOut = "log"; },
            "cannot tell the format of 'log' from its name (use .csv or .npy)"},
    };
    // Shows first that the untouched settings pass, so a refusal below is due to the row's change.
    EXPECT_NO_THROW(CheckGrowOptions(Grow([](TGrowOptions&) {})));
    for (const auto& [Adjust, Message] : Cases) {
        // Caught by hand because both the text and the command of the error are examined. A row
        // that is accepted is recorded and the loop goes on, but an exception of another type
        // leaves the loop and ends the test.
        try {
            CheckGrowOptions(Grow(Adjust));
            ADD_FAILURE() << "accepted: " << Message;
        } catch (const EUsageError& E) {
            EXPECT_EQ(E.what(), Message);
            // The command is carried beside the message, even though no command line was parsed
            // here.
            EXPECT_EQ(E.Command(), "grow");
        }
    }
}

} // namespace
