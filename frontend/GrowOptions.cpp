#include "GrowOptions.h"

#include "frostmoss/BmpCodec.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <map>

namespace {

std::string RangeText(std::int64_t AMin, std::int64_t AMax)
{
    return AMax == INT64_MAX ? "at least " + std::to_string(AMin)
                             : "from " + std::to_string(AMin) + " to " + std::to_string(AMax);
}

void CheckRange(const std::string& ACommand, const std::string& AWhat, std::int64_t AValue, std::int64_t AMin,
    std::int64_t AMax)
{
    if (AValue < AMin || AValue > AMax)
        throw EUsageError(ACommand, AWhat + " must be " + RangeText(AMin, AMax) + ", not " + std::to_string(AValue));
}

// The shortest text that reads back as AValue.
std::string NumberText(double AValue)
{
    char Text[32];
    const auto Result = std::to_chars(Text, Text + sizeof Text, AValue);
    return std::string(Text, Result.ptr);
}

// A number of a drawing from AMin to AMax AUnit: a picture outside shows nothing or has no end.
void CheckBetween(const char* AWhat, double AValue, double AMin, double AMax, const char* AUnit)
{
    if (!(AValue >= AMin && AValue <= AMax))
        throw EUsageError("grow", std::string(AWhat) + " must be from " + NumberText(AMin) + " to " + NumberText(AMax)
            + " " + AUnit + ", not " + NumberText(AValue));
}

// The sticking rule: four or eight neighbours.
void CheckNeighbours(std::int64_t AValue)
{
    if (AValue != 4 && AValue != 8)
        throw EUsageError("grow", "--neighbours must be 4 or 8, not " + std::to_string(AValue));
}

// A limit of the run, when given: a finite number above 0.
void CheckPositive(const char* AWhat, const std::optional<double>& AValue)
{
    if (AValue && !(*AValue > 0))
        throw EUsageError("grow", std::string(AWhat) + " must be above 0, not " + NumberText(*AValue));
}

// The options of one model alone, as the command line spells them.
constexpr std::pair<const char*, TGrowModel> OneModelOptions[] = {{"--mode", TGrowModel::Lattice},
    {"--size", TGrowModel::Lattice}, {"--seed", TGrowModel::Lattice}, {"--compensator", TGrowModel::Lattice},
    {"--walk", TGrowModel::Lattice}, {"--neighbours", TGrowModel::Lattice}, {"--law-cache", TGrowModel::Lattice},
    {"--rebound", TGrowModel::OffLattice}, {"--contact-tolerance", TGrowModel::OffLattice},
    {"--scale", TGrowModel::OffLattice}, {"--svg", TGrowModel::OffLattice}, {"--stroke", TGrowModel::OffLattice}};

// The options of one model whose values differ from their defaults: given, whoever set them.
std::vector<std::string> OneModelOptionsSet(const TGrowOptions& AOptions)
{
    const TGrowOptions Defaults;
    const std::pair<bool, const char*> Set[] = {{AOptions.Mode != Defaults.Mode, "--mode"},
        {AOptions.Width != Defaults.Width || AOptions.Height != Defaults.Height, "--size"},
        {!AOptions.Seeds.empty(), "--seed"}, {AOptions.Compensator, "--compensator"},
        {AOptions.Walk != Defaults.Walk, "--walk"}, {AOptions.Neighbours != Defaults.Neighbours, "--neighbours"},
        {AOptions.LawCache.has_value(), "--law-cache"}, {AOptions.Rebound != Defaults.Rebound, "--rebound"},
        {AOptions.ContactTolerance != Defaults.ContactTolerance, "--contact-tolerance"},
        {AOptions.Scale != Defaults.Scale, "--scale"}, {AOptions.Svg != Defaults.Svg, "--svg"},
        {AOptions.Stroke != Defaults.Stroke, "--stroke"}};
    std::vector<std::string> Names;
    for (const auto& [Differs, Name] : Set)
        if (Differs)
            Names.push_back(Name);
    return Names;
}

// Each model's own options only with that model, and the off-lattice values in range.
void CheckModelOptions(const TGrowOptions& AOptions)
{
    RefuseOtherModelsOptions(AOptions.Model, OneModelOptionsSet(AOptions));
    if (AOptions.Model == TGrowModel::Lattice)
        return;
    CheckPositive("--rebound", AOptions.Rebound);
    CheckPositive("--contact-tolerance", AOptions.ContactTolerance);
    CheckBetween("--scale", AOptions.Scale, MinScale, MaxScale, "pixels per diameter");
    CheckBetween("--stroke", AOptions.Stroke, MinStroke, MaxStroke, "diameters");
    if (AOptions.ContactTolerance > MaxContactTolerance)
        throw EUsageError("grow", "--contact-tolerance must be at most " + NumberText(MaxContactTolerance)
            + " diameters, not " + NumberText(AOptions.ContactTolerance));
}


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
    if (Error == std::errc::result_out_of_range)
        throw EUsageError(ACommand, AWhat + " must be " + RangeText(AMin, AMax) + ", not " + AText);
    CheckRange(ACommand, AWhat, Value, AMin, AMax);
    return Value;
}

// A finite number in plain or exponent notation; its range is checked with the other options.
double ParseReal(const std::string& ACommand, const std::string& AWhat, const std::string& AText)
{
    double Value = 0;
    const char* const End = AText.data() + AText.size();
    const auto [Stop, Error] = std::from_chars(AText.data(), End, Value);
    if (AText.empty() || Stop != End || Error != std::errc() || !std::isfinite(Value))
        throw EUsageError(ACommand, "invalid number " + Quoted(AText) + " for " + AWhat);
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

// One of AChoices by its name; AWhat and AExpected make the message for anything else.
template <class T>
T ParseName(const std::string& AText, std::initializer_list<T> AChoices, const char* (*AName)(T), const char* AWhat,
    const char* AExpected)
{
    for (const T Choice : AChoices)
        if (AText == AName(Choice))
            return Choice;
    throw EUsageError("grow", std::string("invalid ") + AWhat + " " + Quoted(AText) + " for " + AExpected);
}

TSimulationMode ParseMode(const std::string& AText)
{
    return ParseName(AText, {smCircularTrue, smCircularFast, smUniform, smBoundary, smUnbounded}, ModeName, "mode",
        "--mode (expected circular-true, circular-fast, uniform, boundary or unbounded)");
}

TWalkMethod ParseWalk(const std::string& AText)
{
    return ParseName(AText, {wmJumps, wmSteps}, WalkName, "walk", "--walk (expected jumps or steps)");
}

// grow's options that take a value, by their names on the command line: each parses its text into
// the options.
using TGrowSetter = void (*)(TGrowOptions& AOptions, const std::string& AValue);

const std::map<std::string, TGrowSetter>& GrowSetters()
{
    static const std::map<std::string, TGrowSetter> Setters = {
        {"--size", [](TGrowOptions& O, const std::string& V) { ParseSize(V, O); }},
        {"--open", [](TGrowOptions& O, const std::string& V) { O.OpenFile = V; }},
        {"--seed", [](TGrowOptions& O, const std::string& V) { O.Seeds.push_back(ParseSeed(V)); }},
        {"--mode", [](TGrowOptions& O, const std::string& V) { O.Mode = ParseMode(V); }},
        {"--walk", [](TGrowOptions& O, const std::string& V) { O.Walk = ParseWalk(V); }},
        {"--threads", [](TGrowOptions& O, const std::string& V) {
             O.Threads = static_cast<std::int32_t>(ParseInteger("grow", "--threads", V, 1, MaxThreads));
         }},
        {"--stickiness", [](TGrowOptions& O, const std::string& V) {
             O.Stickiness = ParseReal("grow", "--stickiness", V);
         }},
        {"--model", [](TGrowOptions& O, const std::string& V) {
             O.Model = ParseName(V, {TGrowModel::Lattice, TGrowModel::OffLattice}, ModelName, "model",
                 "--model (expected lattice or off-lattice)");
         }},
        {"--rebound", [](TGrowOptions& O, const std::string& V) { O.Rebound = ParseReal("grow", "--rebound", V); }},
        {"--contact-tolerance", [](TGrowOptions& O, const std::string& V) {
             O.ContactTolerance = ParseReal("grow", "--contact-tolerance", V);
         }},
        {"--scale", [](TGrowOptions& O, const std::string& V) { O.Scale = ParseReal("grow", "--scale", V); }},
        {"--svg", [](TGrowOptions& O, const std::string& V) {
             O.Svg = ParseName(V, {TSvgStyle::Tree, TSvgStyle::Discs}, SvgStyleName, "drawing",
                 "--svg (expected tree or discs)");
         }},
        {"--stroke", [](TGrowOptions& O, const std::string& V) { O.Stroke = ParseReal("grow", "--stroke", V); }},
        {"--neighbours", [](TGrowOptions& O, const std::string& V) {
             O.Neighbours = static_cast<std::int32_t>(ParseInteger("grow", "--neighbours", V, INT64_MIN, INT64_MAX));
             CheckNeighbours(O.Neighbours);
         }},
        {"--particles", [](TGrowOptions& O, const std::string& V) {
             O.Particles = ParseInteger("grow", "--particles", V, 0, INT64_MAX);
         }},
        {"--radius", [](TGrowOptions& O, const std::string& V) { O.Radius = ParseReal("grow", "--radius", V); }},
        {"--seconds", [](TGrowOptions& O, const std::string& V) { O.Seconds = ParseReal("grow", "--seconds", V); }},
        {"--rng-seed", [](TGrowOptions& O, const std::string& V) { O.RngSeed = ParseRngSeed(V); }},
        {"--law-cache", [](TGrowOptions& O, const std::string& V) { O.LawCache = V == "none" ? std::string() : V; }},
        {"--out", [](TGrowOptions& O, const std::string& V) { O.OutFile = V; }},
        {"--colour", [](TGrowOptions& O, const std::string& V) {
             O.Colour = ParseName(V, {TColouring::Age, TColouring::Distance, TColouring::None}, ColouringName,
                 "colouring", "--colour (expected age, distance or none)");
         }},
        {"--palette", [](TGrowOptions& O, const std::string& V) {
             O.Palette = ParseName(V,
                 {TPaletteName::Viridis, TPaletteName::Magma, TPaletteName::Inferno, TPaletteName::Plasma,
                     TPaletteName::Grey},
                 PaletteName, "palette", "--palette (expected viridis, magma, inferno, plasma or grey)");
         }},
        {"--particles-out", [](TGrowOptions& O, const std::string& V) { O.ParticlesOut = V; }},
    };
    return Setters;
}
} // namespace

std::string Quoted(const std::string& AText) { return "'" + AText + "'"; }

EUsageError LatticeOnlyError(const std::string& AOption)
{
    return EUsageError("grow", AOption + " means nothing off the lattice (--model off-lattice)");
}

void RefuseOtherModelsOptions(TGrowModel AModel, const std::vector<std::string>& AGiven)
{
    for (const auto& [Name, Model] : OneModelOptions)
        if (Model != AModel && std::find(AGiven.begin(), AGiven.end(), Name) != AGiven.end())
            throw Model == TGrowModel::Lattice ? LatticeOnlyError(Name)
                : EUsageError("grow", std::string(Name) + " applies only with --model off-lattice");
}

void RequireFormat(const std::string& ACommand, const std::string& AFileName, bool AKnown, const char* AExtensions)
{
    if (!AKnown)
        throw EUsageError(ACommand, "cannot tell the format of " + Quoted(AFileName) + " from its name (use "
            + AExtensions + ")");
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
    if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash))
        return {};
    std::string Extension = AFileName.substr(Dot + 1);
    std::transform(Extension.begin(), Extension.end(), Extension.begin(),
        [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
    return Extension;
}

// grow's options that take a value, by their names on the command line: each parses its text into
std::vector<std::string> ValuedGrowOptions()
{
    std::vector<std::string> Names;
    for (const auto& [Name, Setter] : GrowSetters())
        Names.push_back(Name);
    return Names;
}

void SetGrowOption(TGrowOptions& AOptions, const std::string& AName, const std::string& AValue)
{
    const auto Setter = GrowSetters().find(AName);
    if (Setter == GrowSetters().end())
        throw EUsageError("grow", "unrecognised option " + Quoted(AName));
    Setter->second(AOptions, AValue);
}

void RequireOutputFormat(const std::string& ACommand, const std::string& AFileName)
{
    RequireFormat(ACommand, AFileName, ImageFormatOf(AFileName).has_value(), ".bmp or .png");
}

void RequireBmpFits(const TGrowOptions& AOptions, std::int64_t AWidth, std::int64_t AHeight)
{
    if (ImageFormatOf(AOptions.OutFile) == TImageFormat::Bmp && !FitsBmpFile(AWidth, AHeight))
        throw EUsageError("grow", "a picture of " + std::to_string(AWidth) + " x " + std::to_string(AHeight)
            + " pixels is too large for a BMP file, which holds 4 GiB at most: write PNG instead (--out NAME.png)");
}

void CheckGrowOptions(const TGrowOptions& AOptions)
{
    if (AOptions.OutFile.empty())
        throw EUsageError("grow", "missing --out FILE");
    if (AOptions.Model == TGrowModel::OffLattice)
        RequireFormat("grow", AOptions.OutFile, ExtensionOf(AOptions.OutFile) == "png" || ExtensionOf(AOptions.OutFile) == "svg",
            ".png or .svg");
    else
        RequireOutputFormat("grow", AOptions.OutFile);
    CheckRunOptions(AOptions);
    if (AOptions.OpenFile.empty())
        RequireBmpFits(AOptions, AOptions.Width, AOptions.Height);
    if (AOptions.Palette && AOptions.Colour == TColouring::None)
        throw EUsageError("grow", "--palette applies only with --colour age or --colour distance");
    if (!AOptions.ParticlesOut.empty())
        RequireLogFormat("grow", AOptions.ParticlesOut);
}

void CheckRunOptions(const TGrowOptions& AOptions)
{
    if (!AOptions.Particles && !AOptions.Radius && !AOptions.Seconds)
        throw EUsageError("grow", "missing a stop condition: --particles, --radius or --seconds");
    CheckRange("grow", "the width of --size", AOptions.Width, MinSide, MaxSide);
    CheckRange("grow", "the height of --size", AOptions.Height, MinSide, MaxSide);
    for (const TSeedFigure& Figure : AOptions.Seeds)
        if (Figure.Kind == TSeedKind::RandomPoints || Figure.Kind == TSeedKind::Circle)
            CheckRange("grow", Figure.Kind == TSeedKind::Circle ? "--seed circle (its radius)" : "--seed random (its count)",
                Figure.Value, 0, MaxFigureValue);
    CheckRange("grow", "--threads", AOptions.Threads, 1, MaxThreads);
    if (AOptions.Particles)
        CheckRange("grow", "--particles", *AOptions.Particles, 0, INT64_MAX);
    CheckPositive("--radius", AOptions.Radius);
    CheckPositive("--seconds", AOptions.Seconds);
    CheckNeighbours(AOptions.Neighbours);
    CheckModelOptions(AOptions);
    if (!(AOptions.Stickiness > 0 && AOptions.Stickiness <= 1))
        throw EUsageError("grow", "--stickiness must be above 0 and at most 1, not " + NumberText(AOptions.Stickiness));
    if (AOptions.Compensator && AOptions.Mode == smCircularTrue)
        throw EUsageError("grow", "--compensator does not apply to --mode circular-true, "
            "whose walkers stay within the inscribed circle already");
    if (AOptions.Compensator && AOptions.Mode == smUnbounded)
        throw EUsageError("grow", "--compensator does not apply to --mode unbounded, "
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
    return "";
}

const char* WalkName(TWalkMethod AWalk)
{
    return AWalk == wmSteps ? "steps" : "jumps";
}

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

const std::vector<TOptionName> GrowOptionNames = {
    {"--size", "size"},
    {"--open", "picture"},
    {"--seed", "seeds"},
    {"--mode", "mode"},
    {"--compensator", "compensator"},
    {"--threads", "threads"},
    {"--walk", "walk"},
    {"--stickiness", "stickiness"},
    {"--neighbours", "neighbours"},
    {"--model", "model"},
    {"--rebound", "rebound"},
    {"--contact-tolerance", "contact_tolerance"},
    {"--scale", nullptr},
    {"--svg", nullptr},
    {"--stroke", nullptr},
    {"--rng-seed", "rng_seed"},
    {"--law-cache", "law_cache"},
    {"--particles", "particles"},
    {"--radius", "radius"},
    {"--seconds", "seconds"},
    {"--out", nullptr},
    {"--colour", nullptr},
    {"--palette", nullptr},
    {"--particles-out", nullptr},
    {"--json", nullptr},
};

std::string InNamesOf(TFrontEnd AFrontEnd, const std::string& AText)
{
    if (AFrontEnd == TFrontEnd::CommandLine)
        return AText;
    // Each option's name is a whole word: "--" and the letters and dashes that follow it.
    const auto InName = [](char C) { return (C >= 'a' && C <= 'z') || C == '-'; };
    std::string Text;
    for (std::size_t I = 0; I < AText.size();) {
        if (AText.compare(I, 2, "--") != 0 || (I > 0 && InName(AText[I - 1]))) {
            Text += AText[I++];
            continue;
        }
        std::size_t End = I + 2;
        while (End < AText.size() && InName(AText[End]))
            ++End;
        const std::string Word = AText.substr(I, End - I);
        const auto Found = std::find_if(GrowOptionNames.begin(), GrowOptionNames.end(),
            [&](const TOptionName& AName) { return Word == AName.CommandLine; });
        Text += Found != GrowOptionNames.end() && Found->Python ? Found->Python : Word;
        I = End;
    }
    return Text;
}
