/*
 * Judges a set of grow options before a run and turns option values back into the names that
 * messages use. CheckGrowOptions starts with the output file, passes the rules of the run to
 * CheckRunOptions, then finishes with picture size, palette and particle log. Each check throws
 * EUsageError at the first broken rule, so the order of the checks decides which message the user
 * sees. File formats are told from the extension of the name alone; no file is opened. Messages
 * spell options as the command line does, and InNamesOf translates them for another front end.
 */
#include "GrowOptions.h"

#include "frostmoss/BmpCodec.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

std::string Quoted(const std::string& AText)
{
    return "'" + AText + "'";
}

EUsageError LatticeOnlyError(const std::string& AOption)
{
    return EUsageError("grow", AOption + " means nothing off the lattice (--model off-lattice)");
}

// Walks the table rather than AGiven, so with several misplaced options the one that comes first
// in the table is reported. A name in AGiven that has no row in the table passes unnoticed.
void RefuseOtherModelsOptions(TGrowModel AModel, const std::vector<std::string>& AGiven)
{
    for (const TGrowOption& Option : GrowOptionTable())
        if (!Includes(Option.Models, AModel) && std::find(AGiven.begin(), AGiven.end(), Option.Name) != AGiven.end())
            throw Includes(Option.Models, TGrowModel::Lattice)
                ? LatticeOnlyError(Option.Name)
                : EUsageError("grow", std::string(Option.Name) + " applies only with --model off-lattice");
}

// The caller does the test and passes its outcome in AKnown, so AExtensions must list just the
// formats which that test accepts.
void RequireFormat(const std::string& ACommand, const std::string& AFileName, bool AKnown, const char* AExtensions)
{
    if (!AKnown)
        throw EUsageError(
            ACommand, "cannot tell the format of " + Quoted(AFileName) + " from its name (use " + AExtensions + ")");
}

void RequireLogFormat(const std::string& ACommand, const std::string& AFileName)
{
    RequireFormat(ACommand, AFileName, LogFormatOf(AFileName).has_value(), ".csv or .npy");
}

// The file's extension after its last dot, in lower case; empty when it has none.
std::string ExtensionOf(const std::string& AFileName)
{
    const std::size_t Dot = AFileName.rfind('.');
    const std::size_t Slash = AFileName.rfind('/');
    // A dot before the last slash belongs to a directory: in "run.v2/out" the dot is at 3 and the
    // slash at 6, so the name has no extension.
    if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash))
        return {};
    std::string Extension = AFileName.substr(Dot + 1);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for bytes outside ASCII.
    std::transform(Extension.begin(), Extension.end(), Extension.begin(),
        [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
    return Extension;
}

void SetGrowOption(TGrowOptions& AOptions, const std::string& AName, const std::string& AValue)
{
    const TGrowOption* const Option = FindGrowOption(AName);
    // A flag takes no value, so it gets the same error here as an unknown name.
    if (!Option || Option->Value.Kind == TOptionKind::Flag)
        throw EUsageError("grow", "unrecognised option " + Quoted(AName));
    Option->Value.Set(AOptions, AName, AValue);
}

void RequireOutputFormat(const std::string& ACommand, const std::string& AFileName)
{
    RequireFormat(ACommand, AFileName, ImageFormatOf(AFileName).has_value(), ".bmp or .png");
}

void RequireBmpFits(const TGrowOptions& AOptions, std::int64_t AWidth, std::int64_t AHeight)
{
    // A name that is neither .bmp nor .png gives an empty optional, which never equals Bmp, so the
    // size matters for BMP output alone.
    if (ImageFormatOf(AOptions.OutFile) == TImageFormat::Bmp && !FitsBmpFile(AWidth, AHeight))
        throw EUsageError("grow",
            "a picture of " + std::to_string(AWidth) + " x " + std::to_string(AHeight)
                + " pixels is too large for a BMP file, which holds 4 GiB at most: write PNG instead (--out NAME.png)");
}

void CheckGrowOptions(const TGrowOptions& AOptions)
{
    // Comes first, since an empty name would otherwise fail the format checks with a message about
    // ''.
    if (AOptions.OutFile.empty())
        throw EUsageError("grow", "missing --out FILE");
    if (AOptions.Model == TGrowModel::OffLattice) {
        // A .ply or .obj goes to the stricter function even with 2 dimensions, because its message
        // explains that those files hold spheres. A .csv of discs takes the other branch and is
        // refused, although RequireOffLatticeFileFormat by itself would accept it.
        const std::string Extension = ExtensionOf(AOptions.OutFile);
        // Discs go to pictures alone (their log is --particles-out); spheres to any of their files.
        if (AOptions.Dimensions == 3 || Extension == "ply" || Extension == "obj")
            RequireOffLatticeFileFormat("grow", AOptions.OutFile, AOptions.Dimensions);
        else
            RequireFormat("grow", AOptions.OutFile, Extension == "png" || Extension == "svg", ".png or .svg");
        // Differs compares with the default, so an option given with its default value passes. The
        // names must be in the table, as the result of FindGrowOption is used without a null test.
        for (const char* Option : {"--view", "--ply-edges"})
            if (AOptions.Dimensions == 2 && FindGrowOption(Option)->Value.Differs(AOptions))
                throw EUsageError("grow", std::string(Option) + " applies only with --dimensions 3");
    } else
        RequireOutputFormat("grow", AOptions.OutFile);
    CheckRunOptions(AOptions);
    // Width and Height describe the grid only when no starting picture is opened.
    if (AOptions.OpenFile.empty())
        RequireBmpFits(AOptions, AOptions.Width, AOptions.Height);
    // Palette is an optional, so even an explicit viridis counts as chosen and needs a colouring.
    if (AOptions.Palette && AOptions.Colour == TColouring::None)
        throw EUsageError("grow", "--palette applies only with --colour age or --colour distance");
    if (!AOptions.ParticlesOut.empty())
        RequireLogFormat("grow", AOptions.ParticlesOut);
}

void RequireOffLatticeFileFormat(const std::string& ACommand, const std::string& AFileName, std::int32_t ADimensions)
{
    const std::string Extension = ExtensionOf(AFileName);
    // The two wrong-dimension cases come before the general test, so that "a.svg" with 3
    // dimensions is told why it fails and not merely that its format is unknown.
    if (ADimensions == 3 && Extension == "svg")
        throw EUsageError(ACommand,
            "a .svg draws discs in the plane, not spheres: write a cluster of spheres as .png, "
            ".ply, .obj, .csv or .npy ("
                + Quoted(AFileName) + ")");
    if (ADimensions == 2 && (Extension == "ply" || Extension == "obj"))
        throw EUsageError(ACommand,
            "PLY and OBJ files hold clusters of spheres (--dimensions 3), not discs in the "
            "plane: write discs as .png, .svg, .csv or .npy ("
                + Quoted(AFileName) + ")");
    const bool Known = Extension == "png" || LogFormatOf(AFileName).has_value()
        || (ADimensions == 3 ? Extension == "ply" || Extension == "obj" : Extension == "svg");
    RequireFormat(
        ACommand, AFileName, Known, ADimensions == 3 ? ".png, .ply, .obj, .csv or .npy" : ".png, .svg, .csv or .npy");
}

void CheckRunOptions(const TGrowOptions& AOptions)
{
    // These test whether the optionals hold a value, not the value itself: --particles 0 is a stop
    // condition.
    if (!AOptions.Particles && !AOptions.Radius && !AOptions.Seconds)
        throw EUsageError("grow", "missing a stop condition: --particles, --radius or --seconds");
    // Runs before the value checks, so an option of the wrong model is reported as such and not
    // for its range.
    RefuseOtherModelsOptions(AOptions.Model, GrowOptionsSet(AOptions));
    // Check may be empty, and calling an empty std::function throws std::bad_function_call.
    for (const TGrowOption& Option : GrowOptionTable())
        if (Option.Value.Check && Includes(Option.Models, AOptions.Model))
            Option.Value.Check(AOptions, Option.Name);
    if (AOptions.Model == TGrowModel::OffLattice && AOptions.Dimensions == 3)
        for (const char* Option : {"--svg", "--stroke"})
            if (FindGrowOption(Option)->Value.Differs(AOptions))
                throw EUsageError("grow",
                    std::string(Option)
                        + " draws discs in the plane: it means nothing with "
                          "--dimensions 3");
    if (AOptions.Every && AOptions.CheckpointFile.empty())
        throw EUsageError("grow", "--every applies only with --checkpoint FILE");
    // smCircularTrue is also the default mode, so --compensator without --mode ends here.
    if (AOptions.Compensator && AOptions.Mode == smCircularTrue)
        throw EUsageError("grow",
            "--compensator does not apply to --mode circular-true, "
            "whose walkers stay within the inscribed circle already");
    if (AOptions.Compensator && AOptions.Mode == smUnbounded)
        throw EUsageError("grow",
            "--compensator does not apply to --mode unbounded, "
            "whose walkers come from infinity and may stick anywhere on the grid");
}

std::optional<TImageFormat> ImageFormatOf(const std::string& AFileName)
{
    const std::string Extension = ExtensionOf(AFileName);
    if (Extension == "bmp")
        return TImageFormat::Bmp;
    if (Extension == "png")
        return TImageFormat::Png;
    return std::nullopt;
}

std::optional<TLogFormat> LogFormatOf(const std::string& AFileName)
{
    const std::string Extension = ExtensionOf(AFileName);
    if (Extension == "csv")
        return TLogFormat::Csv;
    if (Extension == "npy")
        return TLogFormat::Npy;
    return std::nullopt;
}

const char* ModeName(TSimulationMode AMode)
{
    switch (AMode) {
    case smCircularTrue: return "circular-true";
    case smCircularFast: return "circular-fast";
    case smUniform: return "uniform";
    case smBoundary: return "boundary";
    case smUnbounded: return "unbounded";
    }
    // Reached only by a value that is none of the enumerators.
    return "";
}

const char* WalkName(TWalkMethod AWalk)
{
    return AWalk == wmSteps ? "steps" : "jumps";
}

// The result has at most 63 characters, as snprintf cuts longer text to the buffer. Fixed(0.5, 3)
// gives "0.500".
std::string Fixed(double AValue, int ADecimals)
{
    char Text[64];
    std::snprintf(Text, sizeof Text, "%.*f", ADecimals, AValue);
    return Text;
}

const char* ColouringName(TColouring AColouring)
{
    switch (AColouring) {
    case TColouring::None: return "none";
    case TColouring::Age: return "age";
    case TColouring::Distance: return "distance";
    }
    return "";
}

const char* ModelName(TGrowModel AModel)
{
    return AModel == TGrowModel::OffLattice ? "off-lattice" : "lattice";
}

const char* SvgStyleName(TSvgStyle AStyle)
{
    return AStyle == TSvgStyle::Discs ? "discs" : "tree";
}

const char* PaletteName(TPaletteName APalette)
{
    switch (APalette) {
    case TPaletteName::Viridis: return "viridis";
    case TPaletteName::Magma: return "magma";
    case TPaletteName::Inferno: return "inferno";
    case TPaletteName::Plasma: return "plasma";
    case TPaletteName::Grey: return "grey";
    }
    return "";
}

// Copies the text, swapping each option name that has a Python keyword. Names are matched as whole
// words: "--ply-edges" is looked up in one piece, and "--out" in "--out NAME.png" ends at the
// space.
std::string InNamesOf(TFrontEnd AFrontEnd, const std::string& AText)
{
    if (AFrontEnd == TFrontEnd::CommandLine)
        return AText;
    // Each option's name is a whole word: "--" and the letters and dashes that follow it.
    const auto InName = [](char C) { return (C >= 'a' && C <= 'z') || C == '-'; };
    std::string Text;
    for (std::size_t I = 0; I < AText.size();) {
        // Dashes that follow a letter or another dash are inside a word and are copied as they
        // are. At the last character compare sees one character only, which cannot equal "--".
        if (AText.compare(I, 2, "--") != 0 || (I > 0 && InName(AText[I - 1]))) {
            Text += AText[I++];
            continue;
        }
        std::size_t End = I + 2;
        while (End < AText.size() && InName(AText[End]))
            ++End;
        const std::string Word = AText.substr(I, End - I);
        const TGrowOption* const Option = FindGrowOption(Word);
        // A word that is not in the table, or whose row has no Python name, stays as written.
        Text += Option && Option->Python ? Option->Python : Word;
        // End is at least I + 2, so the loop moves on even after a bare "--".
        I = End;
    }
    return Text;
}
