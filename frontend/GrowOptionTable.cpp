// The table of grow's options: one row an option, from which the command line's parser, the
// checks of each model, Python's keywords, the help of both front ends and the JSON summary are
// made. A new option is one row here, its member in TGrowOptions and the code that uses it.
#include "GrowOptions.h"

#include "Json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

namespace {

// ---- Parsing -----------------------------------------------------------------------------------

// A whole decimal number from AMin to AMax. AWhat names the value in messages.
std::int64_t ParseInteger(const std::string& AWhat, const std::string& AText, std::int64_t AMin, std::int64_t AMax)
{
    std::int64_t Value = 0;
    const char* const End = AText.data() + AText.size();
    // On overflow from_chars still moves Stop past all the digits and reports result_out_of_range,
    // but leaves Value at 0. So the tests below can tell text that is no number from a number too
    // large to hold, and must not use Value in the second case. A leading space or plus sign is
    // not taken, so " 5" and "+5" count as invalid.
    const auto [Stop, Error] = std::from_chars(AText.data(), End, Value);
    // Out of range is let through here on purpose: 99999999999999999999 is a whole number, and the
    // two tests below give it a message about its size. With trailing text, such as 12px, Stop
    // falls short of End and the text is refused as no number.
    if (AText.empty() || Stop != End || (Error != std::errc() && Error != std::errc::result_out_of_range))
        throw EUsageError("grow", "invalid number " + Quoted(AText) + " for " + AWhat);
    // With AMax at INT64_MAX, RangeText says only "at least AMin", which would make no sense of a
    // number that is too large, so that case has its own message. A number too far below zero goes
    // on to the next test, where "at least" fits. AText[0] exists because empty text was refused
    // above.
    if (AMax == INT64_MAX && Error == std::errc::result_out_of_range && AText[0] != '-')
        throw EUsageError("grow", AWhat + " is too large: " + AText);
    // The message quotes the text, since Value holds nothing of a number that did not fit.
    if (Error == std::errc::result_out_of_range)
        throw EUsageError("grow", AWhat + " must be " + RangeText(AMin, AMax) + ", not " + AText);
    // From here on Value is the number that was typed. For --size 5x512 this ends with "the width
    // of --size must be from 6 to 1048576, not 5".
    CheckRange(AWhat, Value, AMin, AMax);
    return Value;
}

// A finite number in plain or exponent notation; its range is checked with the other options.
double ParseReal(const std::string& AWhat, const std::string& AText)
{
    double Value = 0;
    const char* const End = AText.data() + AText.size();
    const auto [Stop, Error] = std::from_chars(AText.data(), End, Value);
    // Unlike ParseInteger, overflow gets no message of its own: 1e999 is simply an invalid number.
    // The isfinite test is needed because from_chars accepts the words inf and nan, which would
    // otherwise reach the range checks.
    if (AText.empty() || Stop != End || Error != std::errc() || !std::isfinite(Value))
        throw EUsageError("grow", "invalid number " + Quoted(AText) + " for " + AWhat);
    return Value;
}

// Reads the whole unsigned 64-bit range, 0 included, so it cannot go through ParseInteger, whose
// values end at INT64_MAX. For an unsigned type from_chars takes no minus sign, so -1 is refused
// instead of wrapping round to the largest seed. As no seed in that range is refused, one message
// that names the range serves for bad text and overflow alike.
std::uint64_t ParseRngSeed(const std::string& AText)
{
    std::uint64_t Value = 0;
    const char* const End = AText.data() + AText.size();
    const auto [Stop, Error] = std::from_chars(AText.data(), End, Value);
    if (AText.empty() || Stop != End || Error != std::errc())
        throw EUsageError("grow",
            "invalid seed " + Quoted(AText) + " for --rng-seed (a whole number from 0 to " + std::to_string(UINT64_MAX)
                + ")");
    return Value;
}

// Splits at the first x and leaves all further checking to ParseInteger. 640x480 gives 640 and
// 480; x480 fails on an empty width; 640x480x3 fails because the height is then the text 480x3.
// Only a lower-case x separates the sides.
void ParseSize(const std::string& AText, TGrowOptions& AOptions)
{
    const std::size_t Cross = AText.find('x');
    if (Cross == std::string::npos)
        throw EUsageError(
            "grow", "invalid size " + Quoted(AText) + " for --size (expected WIDTHxHEIGHT, such as 512x512)");
    const std::string Width = AText.substr(0, Cross);
    const std::string Height = AText.substr(Cross + 1);
    // ParseInteger has already held the number between MinSide and MaxSide when the cast narrows
    // it to 32 bits. The width is stored before the height is read, so a bad height raises with
    // the new width already in AOptions.
    AOptions.Width = static_cast<std::int32_t>(ParseInteger("the width of --size", Width, MinSide, MaxSide));
    AOptions.Height = static_cast<std::int32_t>(ParseInteger("the height of --size", Height, MinSide, MaxSide));
}

// --view AZIMUTH,ELEVATION in degrees, the elevation from -90 to 90.
void ParseView(const std::string& AText, TGrowOptions& AOptions)
{
    const std::size_t Comma = AText.find(',');
    if (Comma == std::string::npos)
        throw EUsageError("grow",
            "invalid view " + Quoted(AText)
                + " for --view (expected AZIMUTH,ELEVATION in degrees, "
                  "such as 30,20)");
    // The azimuth may be any finite number of degrees and is stored as given, without being
    // brought into one turn. A second comma ends up in the elevation's text and is refused there
    // as an invalid number.
    AOptions.ViewAzimuth = ParseReal("the azimuth of --view", AText.substr(0, Comma));
    AOptions.ViewElevation = ParseReal("the elevation of --view", AText.substr(Comma + 1));
    // The row of --view has no Check of its own, so in this table the elevation's limits are held
    // only here, while the text is parsed. Both -90 and 90 are accepted.
    if (std::abs(AOptions.ViewElevation) > 90)
        throw EUsageError("grow",
            "the elevation of --view must be from -90 to 90 degrees, not " + NumberText(AOptions.ViewElevation));
}

// A duration such as 30s, 10m or 1h (a bare number is seconds), in seconds, above 0.
double ParseDuration(const std::string& AWhat, const std::string& AText)
{
    const char Unit = AText.empty() ? '\0' : AText.back();
    const double Scale = Unit == 'h' ? 3600 : Unit == 'm' ? 60 : 1;
    // Only a known unit letter is cut off. 10m becomes 10 with a scale of 60, which gives 600
    // seconds; 90 ends in a digit, so it stays whole with a scale of 1. For 10ms only the s is
    // cut, and the remaining 10m is refused because parsing stops at the m.
    const std::string Number = Unit == 'h' || Unit == 'm' || Unit == 's' ? AText.substr(0, AText.size() - 1) : AText;
    double Value = 0;
    const char* const End = Number.data() + Number.size();
    const auto [Stop, Error] = std::from_chars(Number.data(), End, Value);
    // The product is tested rather than Value alone, because a finite number can overflow once it
    // is turned into seconds: 1e308h is refused. A bare unit such as s leaves Number empty and is
    // refused too, as are zero and negative times.
    if (Number.empty() || Stop != End || Error != std::errc() || !std::isfinite(Value * Scale) || !(Value > 0))
        throw EUsageError("grow",
            "invalid duration " + Quoted(AText) + " for " + AWhat
                + " (expected a time above 0 in seconds, minutes or hours, such as 30s, 10m or 1h)");
    return Value * Scale;
}

// How a counted seed figure names its number in messages.
std::string FigureValueName(TSeedKind AKind)
{
    // Meant for the two kinds that carry a number: anything other than Circle gets the text for
    // random. ParseSeed and the Check of --seed both take the name from here, so a bad number
    // reads the same whichever of them finds it.
    return AKind == TSeedKind::Circle ? "--seed circle (its radius)" : "--seed random (its count)";
}

// Tries the figures without a number first, by their whole text, then those written NAME:NUMBER.
// circle:10 gives {Circle, 10} and line-bottom gives {LineAtBottom, 0}. random without a colon and
// point:3 match neither form and reach the general error, while circle: with nothing behind it
// gets ParseInteger's message about the number. Names must match exactly, case included.
TSeedFigure ParseSeed(const std::string& AText)
{
    // Both maps are built once, at the first call, and shared by later ones. A new figure goes
    // into one of them, and also into the expected list in the error text at the end, which is
    // written by hand.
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
        if (const auto Found = Counted.find(Name); Found != Counted.end())
            return {Found->second,
                static_cast<std::int32_t>(
                    ParseInteger(FigureValueName(Found->second), AText.substr(Colon + 1), 0, MaxFigureValue))};
    }
    throw EUsageError("grow",
        "invalid seed " + Quoted(AText)
            + " for --seed (expected point, random:N, circle:R, line-bottom, line-middle or boundary)");
}

// ---- The makers of the rows' values -------------------------------------------------------------

// The value a member holds, or nullptr for an optional one that holds none.
template <class T>
const T* Held(const T& AValue)
{
    // The two overloads of Held let Integer, Real and Choice treat plain and optional members
    // alike: a plain member always yields a pointer. The pointer leads into the options object
    // itself, so it must not outlive that object.
    return &AValue;
}
// This overload is the more specialised one, so the compiler picks it for an optional member. A
// null result means that the option has no value, and the callers then neither check nor echo it.
template <class T>
const T* Held(const std::optional<T>& AValue)
{
    return AValue ? &*AValue : nullptr;
}

// Whether the member differs from its value in a fresh TGrowOptions.
template <class T>
std::function<bool(const TGrowOptions&)> DiffersAt(T TGrowOptions::*AField)
{
    // The default is read from a fresh object at each call, so it is written down only in
    // TGrowOptions and cannot drift from a copy here. It also means that an option given its own
    // default value looks the same as one not given, whereas an optional member that is empty by
    // default differs as soon as it holds anything.
    return [AField](const TGrowOptions& AOptions) { return AOptions.*AField != TGrowOptions{}.*AField; };
}

// A flag: on when given.
TOptionValue Flag(bool TGrowOptions::*AField)
{
    // The members of a TOptionValue come in the order Kind, Set, Differs, Check, Echo. A flag's
    // Set ignores both the name and the text and can only turn the member on, and nullptr stands
    // for Check because either state of a bool is allowed.
    return {TOptionKind::Flag, [AField](TGrowOptions& O, const std::string&, const std::string&) { O.*AField = true; },
        DiffersAt(AField), nullptr,
        [AField](TJsonObject& J, const char* K, const TGrowOptions& O) { J.AddBool(K, O.*AField); }};
}

// A whole number from AMin to AMax.
template <class T>
TOptionValue Integer(T TGrowOptions::*AField, std::int64_t AMin, std::int64_t AMax)
{
    using TValue = std::remove_cvref_t<decltype(*Held(std::declval<T>()))>;
    // TValue is the number type itself whether the member is plain or optional, because Held
    // strips the optional. The limits are applied twice: Set applies them to text, and Check to a
    // member that was filled in directly, without passing through Set. The two use the same name,
    // so the messages agree.
    return {TOptionKind::Integer,
        [=](TGrowOptions& O, const std::string& N, const std::string& V) {
            O.*AField = static_cast<TValue>(ParseInteger(N, V, AMin, AMax));
        },
        DiffersAt(AField),
        [=](const TGrowOptions& O, const std::string& N) {
            // An optional member without a value has nothing to check, so a missing option is not
            // an error at this point.
            if (const TValue* Value = Held(O.*AField))
                CheckRange(N, *Value, AMin, AMax);
        },
        [AField](TJsonObject& J, const char* K, const TGrowOptions& O) {
            // An optional member without a value adds no key at all to the summary, rather than a
            // null or the default that the run falls back on.
            if (const TValue* Value = Held(O.*AField))
                J.AddInteger(K, *Value);
        }};
}

// A whole number that must be one of AChoices (two of them).
TOptionValue IntegerOf(std::int32_t TGrowOptions::*AField, std::int32_t AFirst, std::int32_t ASecond)
{
    // The limits are left open so that a number such as 5 passes Integer's own range check and is
    // refused by the Check below, whose message names the two choices instead of a range.
    TOptionValue Value = Integer(AField, INT64_MIN, INT64_MAX);
    Value.Check = [=](const TGrowOptions& O, const std::string& N) {
        if (O.*AField != AFirst && O.*AField != ASecond)
            throw EUsageError("grow",
                N + " must be " + std::to_string(AFirst) + " or " + std::to_string(ASecond) + ", not "
                    + std::to_string(O.*AField));
    };
    // The original Set is copied out before Value.Set is replaced, since the new one calls it.
    // Both functions are captured by value: a reference to Value would dangle once this function
    // has returned.
    const auto Set = Value.Set;
    // The new Set stores the number and then runs Check at once, so text is refused while it is
    // parsed, as with Integer. When Check raises, the refused number has already been stored in
    // the options.
    Value.Set = [Set, Check = Value.Check](TGrowOptions& O, const std::string& N, const std::string& V) {
        Set(O, N, V);
        Check(O, N);
    };
    return Value;
}

// A number above 0 and at most AMax. With AUnit, a value above AMax has a message of its own that
// names the unit; without it, one message tells both limits.
template <class T>
TOptionValue Real(
    T TGrowOptions::*AField, double AMax = std::numeric_limits<double>::infinity(), const char* AUnit = nullptr)
{
    // Unlike Integer, Set only parses here: -1 is stored without complaint and refused when Check
    // runs. Whoever fills options from text must therefore run Check as well before using them.
    // ParseReal lets no infinity or NaN through.
    return {TOptionKind::Real,
        [AField](TGrowOptions& O, const std::string& N, const std::string& V) { O.*AField = ParseReal(N, V); },
        DiffersAt(AField),
        [=](const TGrowOptions& O, const std::string& N) {
            const double* Value = Held(O.*AField);
            if (!Value)
                return;
            // Chooses between the two styles of message. --stickiness has a limit of 1 and no
            // unit, so 1.5 gives "must be above 0 and at most 1, not 1.5". --radius has no upper
            // limit, so it takes this branch and speaks only of 0. --contact-tolerance has a limit
            // and a unit, so each end gets its own message.
            if (std::isinf(AMax) || AUnit) {
                // Written as not above 0, rather than as at most 0, so that a NaN put into the
                // member directly is refused as well.
                if (!(*Value > 0))
                    throw EUsageError("grow", N + " must be above 0, not " + NumberText(*Value));
                // AUnit is null when the limit is infinite, but nothing compares greater than
                // infinity, so the message that appends AUnit is then never built. The unit is
                // joined straight to the number and must bring its own leading space, as "
                // diameters" does; RealBetween adds that space itself.
                if (*Value > AMax)
                    throw EUsageError(
                        "grow", N + " must be at most " + NumberText(AMax) + AUnit + ", not " + NumberText(*Value));
            } else if (!(*Value > 0 && *Value <= AMax))
                throw EUsageError(
                    "grow", N + " must be above 0 and at most " + NumberText(AMax) + ", not " + NumberText(*Value));
        },
        [AField](TJsonObject& J, const char* K, const TGrowOptions& O) {
            if (const double* Value = Held(O.*AField))
                J.AddNumber(K, *Value);
        }};
}

// A number from AMin to AMax AUnit: a drawing outside shows nothing or has no end.
template <class T>
TOptionValue RealBetween(T TGrowOptions::*AField, double AMin, double AMax, const char* AUnit)
{
    // Takes Set, Differs and Echo from Real and replaces only Check, so here too the range is not
    // tested while the text is parsed.
    TOptionValue Value = Real(AField);
    Value.Check = [=](const TGrowOptions& O, const std::string& N) {
        // The member is read as a plain double, so this maker does not compile for an optional
        // one. Both limits belong to the range, and the negated test below refuses NaN too.
        const double V = O.*AField;
        if (!(V >= AMin && V <= AMax))
            throw EUsageError("grow",
                N + " must be from " + NumberText(AMin) + " to " + NumberText(AMax) + " " + AUnit + ", not "
                    + NumberText(V));
    };
    return Value;
}

// One of AChoices by its name; AWhat names the value in messages.
template <class T, class TField>
TOptionValue Choice(
    TField TGrowOptions::*AField, std::initializer_list<T> AChoices, const char* (*AName)(T), const char* AWhat)
{
    // The functions below outlive this call, while the array behind an initializer_list does not,
    // so the choices are copied into a vector that each function then captures by value.
    const std::vector<T> Choices = AChoices;
    return {TOptionKind::Name,
        [=](TGrowOptions& O, const std::string& N, const std::string& V) {
            // The list for the error message is built during the search itself: if no name
            // matches, the loop has passed every choice and Expected is complete.
            std::string Expected;
            for (std::size_t I = 0; I < Choices.size(); ++I) {
                if (V == AName(Choices[I])) {
                    // The member may be of the enum type or an optional of it; assigning the
                    // choice fills either one.
                    O.*AField = Choices[I];
                    return;
                }
                // The separator depends on the position: nothing before the first name, "or"
                // before the last, a comma before the others. Three choices a, b and c give "a, b
                // or c", two give "a or b". The first-place test comes first, so a single choice
                // would get no "or".
                Expected += (I == 0 ? "" : I + 1 == Choices.size() ? " or " : ", ") + std::string(AName(Choices[I]));
            }
            throw EUsageError("grow",
                std::string("invalid ") + AWhat + " " + Quoted(V) + " for " + N + " (expected " + Expected + ")");
        },
        DiffersAt(AField), nullptr,
        [=](TJsonObject& J, const char* K, const TGrowOptions& O) {
            // The summary gets the choice's name, the same text that Set compares with, rather
            // than the enum's number.
            if (const T* Value = Held(O.*AField))
                J.AddString(K, AName(*Value));
        }};
}

// A file's name.
TOptionValue File(std::string TGrowOptions::*AField)
{
    // Any text is taken as a name, with no check here and no echo into the summary. A row that
    // needs another kind, such as --open, changes Kind afterwards and keeps the rest.
    return {TOptionKind::File, [AField](TGrowOptions& O, const std::string&, const std::string& V) { O.*AField = V; },
        DiffersAt(AField), nullptr, nullptr};
}

// ---- The table -----------------------------------------------------------------------------------

constexpr TModels LatticeOnly = TModels::Lattice;
constexpr TModels OffLatticeOnly = TModels::OffLattice;
constexpr TModels BothModels = TModels::Both;
using enum THelpSection;

const std::vector<TGrowOption>& Table()
{
    // Built at the first call, which C++ makes thread-proof for a local static, and never changed
    // afterwards. The order of the rows counts: the help within a section, the echoed summary and
    // GrowOptionsSet all follow it. An empty second field marks an option that takes no value, a
    // null Python name keeps a row out of Python's help, and a null Json key keeps it out of the
    // echo.
    static const std::vector<TGrowOption> Rows = {
        {"--model", "MODEL", "model", "str", "'lattice'", BothModels, Model,
            Choice(&TGrowOptions::Model, {TGrowModel::Lattice, TGrowModel::OffLattice}, ModelName, "model"), nullptr,
            "what grows (default lattice):\n"
            "  lattice        walkers on the grid of pixels\n"
            "  off-lattice    discs of diameter 1 in the plane, each\n"
            "                 from infinity by Brownian motion until\n"
            "                 it touches the cluster (see below)\n",
            "\"lattice\": walkers on a grid of pixels; \"off-lattice\": discs of diameter 1 in\n"
            "the plane, each from infinity by Brownian motion until it touches the cluster,\n"
            "which starts from one seed disc at the origin (units are diameters). Each\n"
            "model refuses the arguments of the other one.\n"},
        {"--size", "WxH", "size", "tuple[int, int] | None", "None", LatticeOnly, Start,
            {TOptionKind::Size, [](TGrowOptions& O, const std::string&, const std::string& V) { ParseSize(V, O); },
                [](const TGrowOptions& O) {
                    // One option sets two members, so DiffersAt, which looks at a single one,
                    // cannot serve; a change to either side counts.
                    return O.Width != TGrowOptions{}.Width || O.Height != TGrowOptions{}.Height;
                },
                [](const TGrowOptions& O, const std::string&) {
                    // ParseSize has already checked sides that came as text; this repeats the same
                    // limits, under the same names, for a Width and Height that were set directly.
                    CheckRange("the width of --size", O.Width, MinSide, MaxSide);
                    CheckRange("the height of --size", O.Height, MinSide, MaxSide);
                },
                nullptr},
            nullptr,
            "a white grid of W x H pixels, each side 6 to 1048576\n"
            "  (default 512x512); in unbounded mode the starting\n"
            "  canvas, which grows with the aggregate\n",
            "(width, height) of a white grid, each side 6 to 1048576; default 512 x 512.\n"
            "In unbounded mode the starting canvas, which grows on every side (the seed\n"
            "staying in its centre) whenever the aggregate comes near an edge, unless a\n"
            "picture, \"line-bottom\" or \"boundary\" fixes it (\"line-middle\" stays as wide as\n"
            "the canvas it starts on). Should memory run out as it grows, the cluster\n"
            "that grew is returned with a RuntimeWarning.\n"},
        // The picture, or off the lattice the particle log, to go on from.
        {"--open", "FILE", "picture", "numpy.ndarray | None", "None", BothModels, Start,
            [] {
                // A lambda called on the spot, because the row needs File's functions under
                // another kind, and an initialiser has no room for the assignment.
                TOptionValue Value = File(&TGrowOptions::OpenFile);
                Value.Kind = TOptionKind::Picture;
                return Value;
            }(),
            nullptr,
            "start from a BMP or PNG picture instead (white is empty,\n"
            "  every other colour is occupied)\n",
            "a 2-D numpy array (rows, columns) of bool, uint8 or int32 to start from\n"
            "instead: nonzero elements are occupied pixels, zeros empty ones. Not with size.\n"},
        {"--seed", "FIGURE", "seeds", "Sequence[str] | None", "None", LatticeOnly, Start,
            {TOptionKind::Figures,
                [](TGrowOptions& O, const std::string&, const std::string& V) { O.Seeds.push_back(ParseSeed(V)); },
                DiffersAt(&TGrowOptions::Seeds),
                [](const TGrowOptions& O, const std::string&) {
                    // Only the two kinds whose Value is a count or a radius are checked; ParseSeed
                    // stores 0 for the others. Set appends to the list instead of replacing it,
                    // which is what makes the option repeatable and keeps the figures in the order
                    // given.
                    for (const TSeedFigure& Figure : O.Seeds)
                        if (Figure.Kind == TSeedKind::RandomPoints || Figure.Kind == TSeedKind::Circle)
                            CheckRange(FigureValueName(Figure.Kind), Figure.Value, 0, MaxFigureValue);
                },
                nullptr},
            nullptr,
            "draw a black seed figure; repeatable, drawn in the order\n"
            "  given (default: point, unless --open is given):\n"
            "  point          one pixel in the centre\n"
            "  random:N       N pixels at random (N up to 1048576)\n"
            "  circle:R       a circle of radius R about the centre\n"
            "  line-bottom    the bottom row\n"
            "  line-middle    the row through the centre (on a\n"
            "                 growing canvas, as wide as the\n"
            "                 canvas it starts on)\n"
            "  boundary       the four edges\n",
            "seed figures drawn in this order, as --seed takes them: \"point\" (the centre),\n"
            "\"random:N\", \"circle:R\", \"line-bottom\", \"line-middle\", \"boundary\". Default:\n"
            "[\"point\"] on a white grid, none on a picture.\n"},
        {"--mode", "MODE", "mode", "str | None", "None", LatticeOnly, Simulation,
            Choice(&TGrowOptions::Mode, {smCircularTrue, smCircularFast, smUniform, smBoundary, smUnbounded}, ModeName,
                "mode"),
            "mode",
            "how walkers are launched (default circular-true):\n"
            "  circular-true  on the circle inscribed in the grid\n"
            "  circular-fast  on the circle of the aggregate's radius\n"
            "  uniform        on a random pixel of the grid\n"
            "  boundary       on four lines near the edges\n"
            "  unbounded      from infinity, never dropped: walkers\n"
            "                 roam as on an endless lattice; the\n"
            "                 canvas grows on every side, the seed\n"
            "                 staying in its centre, whenever the\n"
            "                 aggregate comes near an edge, until\n"
            "                 memory runs out (\"Out of memory\":\n"
            "                 what grew is written, exit status 1).\n"
            "                 --open, line-bottom and boundary keep\n"
            "                 the canvas fixed: walkers then stick\n"
            "                 only on it\n",
            "how walkers are launched: @MODES@; default circular-true.\n"},
        {"--compensator", "", "compensator", "bool", "False", LatticeOnly, Simulation, Flag(&TGrowOptions::Compensator),
            "compensator",
            "let walkers stick only inside the inscribed circle\n"
            "  (not with circular-true, which keeps them there)\n",
            "let walkers stick only inside the inscribed circle (not with circular-true,\n"
            "which keeps them there, nor unbounded).\n"},
        {"--threads", "N", "threads", "int", "1", BothModels, Simulation,
            Integer(&TGrowOptions::Threads, 1, MaxThreads), "threads",
            "number of worker threads, 1 to 64 (default 1)\n", "the number of worker threads, 1 to 64.\n"},
        {"--walk", "WALK", "walk", "str | None", "None", LatticeOnly, Simulation,
            Choice(&TGrowOptions::Walk, {wmJumps, wmSteps}, WalkName, "walk"), "walk",
            "how walkers cross empty space (default jumps):\n"
            "  jumps          in one exact jump across every free\n"
            "                 square, drawn from where the steps\n"
            "                 would leave it\n"
            "  steps          one unit step at a time\n"
            "both give every outcome the same law; they draw\n"
            "different random numbers, so their pictures differ\n",
            "\"jumps\" (exact jumps across free squares, the default) or \"steps\" (unit\n"
            "steps): the same law, different random numbers.\n"},
        {"--stickiness", "P", "stickiness", "float", "1.0", BothModels, Simulation,
            Real(&TGrowOptions::Stickiness, 1.0), "stickiness",
            "the chance, above 0 and at most 1, that a walker next to\n"
            "  the aggregate sticks; otherwise it steps on (default 1)\n",
            "the chance, above 0 and at most 1, that a walker next to the aggregate sticks.\n"},
        {"--neighbours", "N", "neighbours", "int | None", "None", LatticeOnly, Simulation,
            IntegerOf(&TGrowOptions::Neighbours, 4, 8), "neighbours",
            "a walker sticks next to an occupied pixel among its 8\n"
            "  neighbours (default 8, the desktop program's rule),\n"
            "  or among the 4 that share an edge with it (the rule\n"
            "  of most of the literature: large clusters grow their\n"
            "  arms along the axes rather than the diagonals)\n",
            "8 (the default): a walker sticks next to an occupied pixel among its eight\n"
            "neighbours (the desktop program's rule); 4: among the four that share an edge\n"
            "with it (the rule of most of the literature, whose large clusters grow arms\n"
            "along the axes).\n"},
        {"--rng-seed", "N", "rng_seed", "int | None", "None", BothModels, Simulation,
            {TOptionKind::Integer,
                [](TGrowOptions& O, const std::string&, const std::string& V) { O.RngSeed = ParseRngSeed(V); },
                DiffersAt(&TGrowOptions::RngSeed), nullptr, nullptr},
            nullptr,
            "seed the random numbers with N, 0 to 2^64-1 (default: a\n"
            "  fresh seed, shown in the summary); with one thread the\n"
            "  same seed and options give the same file\n",
            "0 to 2**64 - 1. With one thread the same seed and arguments grow the same\n"
            "cluster, the one `frostmoss-cli grow --rng-seed` grows. None: a fresh seed,\n"
            "which Cluster.rng_seed tells.\n"},
        {"--law-cache", "DIR", "law_cache", "str | os.PathLike[str] | None", "None", LatticeOnly, Simulation,
            {TOptionKind::File,
                [](TGrowOptions& O, const std::string&, const std::string& V) {
                    // The word none is stored as an empty name, so it is not taken for a folder
                    // called none.
                    O.LawCache = V == "none" ? std::string() : V;
                },
                DiffersAt(&TGrowOptions::LawCache), nullptr, nullptr},
            nullptr,
            "accepted for old scripts; the laws need no cache any\n"
            "  more (DIR or none: nothing is read or written)\n",
            "accepted for old scripts; the laws need no cache any more (a folder or\n"
            "\"none\": nothing is read or written).\n"},
        {"--dimensions", "N", "dimensions", "int | None", "None", OffLatticeOnly, OffLattice,
            Integer(&TGrowOptions::Dimensions, 2, 3), nullptr,
            "2: discs in the plane (default); 3: spheres of diameter\n"
            "  1 in space, from one sphere at the origin or a log of\n"
            "  spheres, written as .png (a render), .ply, .obj, .csv\n"
            "  or .npy\n",
            "2: discs in the plane (the default); 3: spheres of diameter 1 in space, from\n"
            "one sphere at the origin. Cluster.points is then (N, 3) and save writes .ply,\n"
            ".obj, .png (a render), .csv or .npy.\n"},
        {"--rebound", "H", "rebound", "float | None", "None", OffLatticeOnly, OffLattice, Real(&TGrowOptions::Rebound),
            "rebound",
            "a walker that does not stick is put back H diameters\n"
            "  from the disc (sphere) it touched, and walks on\n"
            "  (default 0.1)\n",
            "a walker that does not stick (stickiness below 1) is put back this many\n"
            "diameters from the disc it touched, and walks on; above 0, default 0.1.\n"},
        {"--contact-tolerance", "EPS", "contact_tolerance", "float | None", "None", OffLatticeOnly, OffLattice,
            Real(&TGrowOptions::ContactTolerance, MaxContactTolerance, " diameters"), "contact_tolerance",
            "a walker closer than EPS to a disc sticks to it\n"
            "  (default 1e-6, at most 1e-3)\n",
            "a walker closer than this to a disc sticks to it; above 0 and at most 1e-3,\n"
            "default 1e-6.\n"},
        {"--scale", "S", nullptr, nullptr, nullptr, OffLatticeOnly, OffLattice,
            RealBetween(&TGrowOptions::Scale, MinScale, MaxScale, "pixels per diameter"), nullptr,
            "pixels per diameter of the .png, 1 to 10000 (default 1:\n"
            "  a pixel is black where a disc covers its centre; above\n"
            "  1 grey by the share covered, or coloured by --colour)\n",
            nullptr},
        {"--view", "AZ,EL", nullptr, nullptr, nullptr, OffLatticeOnly, OffLattice,
            {TOptionKind::Name, [](TGrowOptions& O, const std::string&, const std::string& V) { ParseView(V, O); },
                [](const TGrowOptions& O) {
                    // As with --size, two members belong to one option. A view equal to the
                    // default in both angles counts as not given.
                    return O.ViewAzimuth != TGrowOptions{}.ViewAzimuth
                        || O.ViewElevation != TGrowOptions{}.ViewElevation;
                },
                nullptr, nullptr},
            nullptr,
            "with --dimensions 3, the .png's view: from AZ degrees\n"
            "  about the z axis (0 looks from +x) and EL degrees\n"
            "  above the xy-plane, orthographic (default 30,20); the\n"
            "  nearer a sphere, the lighter\n",
            nullptr},
        {"--ply-edges", "", nullptr, nullptr, nullptr, OffLatticeOnly, OffLattice, Flag(&TGrowOptions::PlyEdges),
            nullptr,
            "with --dimensions 3, a .ply also holds each particle's\n"
            "  edge to its parent (a PLY is binary little-endian:\n"
            "  its vertices the centres as float32, coloured by\n"
            "  --colour; Blender, MeshLab and ParaView open it)\n",
            nullptr},
        {"--svg", "STYLE", nullptr, nullptr, nullptr, OffLatticeOnly, OffLattice,
            Choice(&TGrowOptions::Svg, {TSvgStyle::Tree, TSvgStyle::Discs}, SvgStyleName, "drawing"), nullptr,
            "what a .svg draws (about 60 bytes a particle):\n"
            "  tree           a line from each particle to the one\n"
            "                 it stuck to (default)\n"
            "  discs          each disc\n",
            nullptr},
        {"--stroke", "W", nullptr, nullptr, nullptr, OffLatticeOnly, OffLattice,
            RealBetween(&TGrowOptions::Stroke, MinStroke, MaxStroke, "diameters"), nullptr,
            "the tree's line width in diameters, 0.001 to 100\n"
            "  (default 0.3)\n",
            nullptr},
        {"--particles", "N", "particles", "int | None", "None", BothModels, Stop,
            Integer(&TGrowOptions::Particles, 0, INT64_MAX), nullptr,
            "N new particles have stuck (with T threads up to T-1\n"
            "  more may stick); 0 writes the starting picture as it is\n",
            "that many new particles have stuck (with T threads up to T - 1 more may\n"
            "stick); 0 returns the starting picture, or the seed disc, as it is.\n"},
        {"--radius", "R", "radius", "float | None", "None", BothModels, Stop, Real(&TGrowOptions::Radius), nullptr,
            "the aggregate's radius, its farthest particle from the\n"
            "  centre, has reached R pixels\n",
            "the aggregate's radius, its farthest particle from the centre (off the\n"
            "lattice: from the seed), has reached this many pixels (diameters).\n"},
        {"--seconds", "S", "seconds", "float | None", "None", BothModels, Stop, Real(&TGrowOptions::Seconds), nullptr,
            "S seconds have passed\n", "this many seconds have passed.\n"},
        {"--out", "FILE", nullptr, nullptr, nullptr, BothModels, Output, File(&TGrowOptions::OutFile), nullptr,
            "the picture to write (required; off the lattice .png\n"
            "  or .svg; in space .png, .ply, .obj, .csv or .npy)\n",
            nullptr},
        {"--colour", "HOW", nullptr, nullptr, nullptr, BothModels, Output,
            Choice(&TGrowOptions::Colour, {TColouring::Age, TColouring::Distance, TColouring::None}, ColouringName,
                "colouring"),
            nullptr,
            "colour the aggregate (default none: black on white):\n"
            "  age            by arrival order, oldest first\n"
            "  distance       by distance from the centre\n"
            "  none           black\n"
            "Seed figures stay black; the pixels of an --open picture\n"
            "count as older than every new particle.\n",
            nullptr},
        {"--palette", "NAME", nullptr, nullptr, nullptr, BothModels, Output,
            Choice(&TGrowOptions::Palette,
                {TPaletteName::Viridis, TPaletteName::Magma, TPaletteName::Inferno, TPaletteName::Plasma,
                    TPaletteName::Grey},
                PaletteName, "palette"),
            nullptr,
            "the colours for --colour: viridis (default), magma,\n"
            "  inferno, plasma or grey\n",
            nullptr},
        {"--particles-out", "FILE", nullptr, nullptr, nullptr, BothModels, Output, File(&TGrowOptions::ParticlesOut),
            nullptr,
            "also write where each new particle stuck, in arrival\n"
            "  order: .csv (a header index,x,y and one row each) or\n"
            "  .npy (int32, N rows of index, x, y)\n",
            nullptr},
        {"--json", "", nullptr, nullptr, nullptr, BothModels, Output, Flag(&TGrowOptions::Json), nullptr,
            "print the summary as one JSON object\n", nullptr},
        {"--checkpoint", "FILE", "checkpoint", "str | os.PathLike[str] | None", "None", BothModels, Checkpoints,
            File(&TGrowOptions::CheckpointFile), nullptr,
            "keep the whole state of the run in FILE: written every\n"
            "  --every, when a stop is met and at Ctrl+C or SIGTERM,\n"
            "  each time whole or not at all (a write that fails\n"
            "  keeps the last one, says so and the run goes on)\n",
            "a file that keeps the whole state of the run: written every `every`, when a\n"
            "stop is met and at Ctrl+C, each time whole or not at all (a write that fails\n"
            "keeps the last one, with a RuntimeWarning, and the run goes on).\n"},
        {"--every", "DURATION", "every", "str | None", "None", BothModels, Checkpoints,
            {TOptionKind::Name,
                [](TGrowOptions& O, const std::string& N, const std::string& V) { O.Every = ParseDuration(N, V); },
                DiffersAt(&TGrowOptions::Every), nullptr, nullptr},
            nullptr,
            "write the checkpoint this often while the run grows:\n"
            "  30s, 10m, 1h (default: only when the run stops)\n",
            "how often the checkpoint is written while the run grows, such as \"30s\",\n"
            "\"10m\" or \"1h\"; None: only when the run stops.\n"},
        {"--resume", "FILE", "resume", "str | os.PathLike[str] | None", "None", BothModels, Checkpoints,
            File(&TGrowOptions::ResumeFile), nullptr,
            "go on with the run kept in the checkpoint FILE, with its\n"
            "  options and files; new stops (--particles counting from\n"
            "  here), --checkpoint, --every and --json may be given.\n"
            "  With one thread the files are those of the run that\n"
            "  never stopped, byte for byte\n",
            "go on with the run kept in this checkpoint, with its own arguments; only\n"
            "new stops (particles counting from here), checkpoint and every may be given.\n"
            "With one thread the cluster is the one the run would have grown unstopped.\n"},
    };
    return Rows;
}

// What each part of the help says before and after its options, for each front end.
struct THelpSectionText {
    // The rows whose Section equals this one are printed between the head and the tail.
    THelpSection Section;
    // Heads and tails are printed as they stand, without the indenting that HelpLines does, so
    // they carry their own spaces and line ends. None may be null, as GrowOptionsHelp appends them
    // untested; a part with nothing to say uses an empty string.
    const char* CommandLineHead;
    const char* CommandLineTail;
    const char* PythonHead;
    const char* PythonTail;
};

// The help prints its parts in this order, whatever the order of the table. Every section needs
// exactly one entry: without one its options would vanish from the help, with two they would
// appear twice. The line for --help is no row of the table but part of the last tail, so an entry
// added after Checkpoints would follow it. Output is empty for Python because none of its rows has
// a Python name.
constexpr THelpSectionText SectionTexts[] = {
    {Model, "", "\n", "", "\n"},
    {Start, "Starting picture (lattice):\n", "\n", "Starting picture (lattice only):\n", "\n"},
    {Simulation, "Simulation (--mode to --law-cache: lattice only):\n", "\n",
        "Simulation (mode to law_cache: lattice only; None takes the default named):\n", "\n"},
    // --open takes a particle log off the lattice: its second line of help.
    {OffLattice,
        "Off the lattice (units are diameters; the cluster starts from one disc at the\n"
        "origin, or from a particle log; --threads, --stickiness, --rng-seed, the stops\n"
        "and the outputs as above):\n"
        "      --open LOG        continue the cluster of a particle log that grow wrote\n",
        "  A particle log holds every particle, the seed first: .csv with the header\n"
        "  index,x,y,parent, or .npy of float64, N rows of x, y, parent (-1: the seed);\n"
        "  of spheres (--dimensions 3) index,x,y,z,parent, or N rows of x, y, z, parent.\n"
        "\n",
        "Off the lattice only (None takes the default named):\n", "\n"},
    {Stop, "Stop when any of these is met (at least one is required):\n",
        "  Ctrl+C (or SIGTERM) stops as well; the picture grown so far is still written.\n"
        "\n",
        "Stop when any of these is met (at least one is required):\n",
        "Ctrl+C stops the run as well and raises KeyboardInterrupt once every worker has ended.\n"
        "\n"},
    {Output, "Output:\n", "", "", ""},
    {Checkpoints, "\nCheckpoints (a run that is killed goes on from its last one):\n",
        "  -h, --help            display this help and exit\n", "Checkpoints:\n", "\n"},
};

// One option's lines: AColumn holds its name, padded to AIndent when it fits before it, else on a
// line of its own; the help's further lines start at AIndent.
std::string HelpLines(const std::string& AColumn, const char* AHelp, std::size_t AIndent)
{
    const std::string Margin(AIndent, ' ');
    // A name shares its line with the help only if two spaces or more remain between them. At an
    // indent of 15, "  compensator" is 13 long and just fits, with two spaces after it; at 24, "
    // --particles-out FILE" is 26 long and gets a line to itself. The subtraction is unsigned and
    // would wrap for a longer name, so it must stay behind this test.
    std::string Text = AColumn.size() + 2 <= AIndent ? AColumn + std::string(AIndent - AColumn.size(), ' ')
                                                     : AColumn + "\n" + Margin;
    for (const char* C = AHelp; *C; ++C) {
        Text += *C;
        // The margin goes in after a line end only when more text follows, so a help text that
        // ends its last line leaves no stray spaces before the next option. Looking at C[1] stays
        // within the string, as at worst it is the terminating zero.
        if (*C == '\n' && C[1])
            Text += Margin;
    }
    return Text;
}

} // namespace

// INT64_MAX as the upper limit stands for no limit, so --particles is described as "at least 0"
// and not by a nineteen-digit number. Callers put "must be" in front of the result.
std::string RangeText(std::int64_t AMin, std::int64_t AMax)
{
    return AMax == INT64_MAX ? "at least " + std::to_string(AMin)
                             : "from " + std::to_string(AMin) + " to " + std::to_string(AMax);
}

// Both limits are part of the range. The parsers and the rows' Check functions meet here, so a
// value typed as text and one set directly are refused in the same words.
void CheckRange(const std::string& AWhat, std::int64_t AValue, std::int64_t AMin, std::int64_t AMax)
{
    if (AValue < AMin || AValue > AMax)
        throw EUsageError("grow", AWhat + " must be " + RangeText(AMin, AMax) + ", not " + std::to_string(AValue));
}

// Gives the shortest text that reads back as the same double, without regard to the locale: 1
// gives "1" and 0.5 gives "0.5", where std::to_string would pad them with zeros.
std::string NumberText(double AValue)
{
    // The shortest form of a double takes at most 24 characters, such as -2.2250738585072014e-308,
    // so to_chars cannot run out of room and its error code is not looked at. It writes no
    // terminating zero, which is why the string is made from the end pointer.
    char Text[32];
    const auto Result = std::to_chars(Text, Text + sizeof Text, AValue);
    return std::string(Text, Result.ptr);
}

// Treats TModels as a set of bits and tests the one that belongs to AModel, so a row marked for
// both models passes for either. The casts are needed because a scoped enum has no & of its own.
// Any model other than Lattice is taken as off-lattice, which a third model would have to change.
bool Includes(TModels AModels, TGrowModel AModel)
{
    const auto Bit = static_cast<std::uint8_t>(AModel == TGrowModel::Lattice ? TModels::Lattice : TModels::OffLattice);
    return (static_cast<std::uint8_t>(AModels) & Bit) != 0;
}

// Gives code outside the unnamed namespace the one table itself, not a copy, so the addresses of
// its rows agree with those from FindGrowOption.
const std::vector<TGrowOption>& GrowOptionTable()
{
    return Table();
}

// AName must be the command line's full name with its dashes: --size is found, while size and
// --siz are not. Returns nullptr for an unknown name, so callers must test the result. The pointer
// leads into the table, which lasts as long as the program, and is not the caller's to free.
const TGrowOption* FindGrowOption(const std::string& AName)
{
    const auto Found = std::find_if(
        Table().begin(), Table().end(), [&](const TGrowOption& AOption) { return AName == AOption.Name; });
    return Found == Table().end() ? nullptr : &*Found;
}

// Walks the parts in the order of SectionTexts and, for each one, the whole table, so the rows of
// a part need not stand together. The command line's help shows every row, Python's only those
// with a Python name.
std::string GrowOptionsHelp(TFrontEnd AFrontEnd)
{
    const bool Python = AFrontEnd == TFrontEnd::Python;
    std::string Text;
    for (const THelpSectionText& Section : SectionTexts) {
        Text += Python ? Section.PythonHead : Section.CommandLineHead;
        for (const TGrowOption& Option : Table()) {
            if (Option.Section != Section.Section)
                continue;
            // A row with a Python name must have a Python help text too, because HelpLines reads
            // it without testing for null. On the command line the space after the name is added
            // only if a metavar follows, so a flag's column has no trailing space to count against
            // the indent.
            if (!Python)
                Text += HelpLines(std::string("      ") + Option.Name + (*Option.Metavar ? " " : "") + Option.Metavar,
                    Option.Help, 24);
            else if (Option.Python)
                Text += HelpLines(std::string("  ") + Option.Python, Option.PythonHelp, 15);
        }
        Text += Python ? Section.PythonTail : Section.CommandLineTail;
    }
    return Text;
}

// Adds the settings that the run's model uses, in table order. A lattice run can echo its mode and
// walk but not rebound, an off-lattice run the reverse, and threads and stickiness appear for
// both. Keys are added to ASummary beside what it already holds.
void EchoGrowOptions(TJsonObject& ASummary, const TGrowOptions& AOptions)
{
    for (const TGrowOption& Option : Table())
        if (Option.Json && Includes(Option.Models, AOptions.Model))
            Option.Value.Echo(ASummary, Option.Json, AOptions);
}

// Lists, by their command-line names and in table order, the options whose members differ from a
// fresh TGrowOptions. It judges the values and not what was typed, so an option given its default
// is left out, and one set directly in code is included.
std::vector<std::string> GrowOptionsSet(const TGrowOptions& AOptions)
{
    std::vector<std::string> Names;
    for (const TGrowOption& Option : Table())
        if (Option.Value.Differs(AOptions))
            Names.push_back(Option.Name);
    return Names;
}
