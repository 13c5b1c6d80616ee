// The native part of the package frostmoss: grow, load and stats on the engine, on the lattice and
// off it, through the front ends' core (frontend/, which frostmoss-cli stands on too), and the
// Cluster they return.
#include "Arguments.h"
#include "Arrays.h"
#include "Cluster.h"
#include "Errors.h"

#include "Checkpoint.h"
#include "GrowOptions.h"
#include "Grow.h"
#include "ImageFiles.h"
#include "ParticleLog.h"

#include <pybind11/stl.h>

#include <cstdint>
#include <string>
#include <vector>

namespace py = pybind11;

namespace {

// The names of the launch modes, as grow's mode and the tool's --mode take them.
std::vector<std::string> ModeNames()
{
    std::vector<std::string> Names;
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and never pass
    // UINT8_MAX. Asking for the name of each of the 256 values and dropping the empty answers
    // means this code needs no list of modes of its own; the names come out in order of their enum
    // values.
    for (int Value = 0; Value <= UINT8_MAX; ++Value)
        if (const std::string Name = ModeName(static_cast<TSimulationMode>(Value)); !Name.empty())
            Names.push_back(Name);
    return Names;
}

// The separator goes in front of a name once the text holds something, so {"a", "b"} gives "a, b",
// a single name stands alone and an empty list gives an empty text.
std::string Joined(const std::vector<std::string>& ANames)
{
    std::string Text;
    for (const std::string& Name : ANames)
        Text += (Text.empty() ? "" : ", ") + Name;
    return Text;
}

// The starting grid's arguments: size, and seeds, whose default is a point on a white lattice grid.
void SetStart(TGrowOptions& AOptions, const py::handle& ASize, const py::handle& ASeeds, bool AHasPicture)
{
    // None leaves the size in AOptions as it was. The model must be set before this call, because
    // the default seed below depends on it.
    if (!ASize.is_none()) {
        if (AHasPicture)
            throw py::value_error("size and picture cannot be combined: a picture keeps its size");
        // A Python str is a sequence too, so without its own test "64" would pass as a pair of the
        // characters 6 and 4. The length is asked last, once the value is known to be a sequence.
        if (!py::isinstance<py::sequence>(ASize) || py::isinstance<py::str>(ASize) || py::len(ASize) != 2)
            throw py::type_error("size must be a pair (width, height) of ints");
        const auto Size = py::reinterpret_borrow<py::sequence>(ASize);
        // The pair goes through the command line's form, so (640, 480) becomes "640x480" and the
        // option's own setter judges it. That keeps the limits in one place for both front ends.
        SetGrowOption(AOptions, "--size",
            IntegerText(Size[0], "the width of size") + "x" + IntegerText(Size[1], "the height of size"));
    }
    // None and an empty list differ: None may add the default point, while an empty list runs the
    // loop below zero times and adds no seed.
    if (ASeeds.is_none()) {
        if (!AHasPicture && AOptions.Model == TGrowModel::Lattice)
            AOptions.Seeds.push_back({TSeedKind::Point, 0});
    } else {
        // A str is iterable as well; taken as a list, "point" would turn into five one-letter
        // figures.
        if (py::isinstance<py::str>(ASeeds) || !py::isinstance<py::iterable>(ASeeds))
            throw py::type_error("seeds must be a list of figures such as [\"point\", \"circle:40\"]");
        // The option is set once for each figure, in the order of the list.
        for (const py::handle Seed : ASeeds)
            SetGrowOption(AOptions, "--seed", StringText(Seed, "each of seeds"));
    }
}

// grow's keyword arguments: those of the table of options, and the progress callable.
class TGrowArguments {
public:
    // The names are checked here, before a value is read, because grow is bound with bare args and
    // kwargs and pybind11 then accepts any keyword. A misspelt argument would otherwise be ignored
    // in silence.
    TGrowArguments(const py::args& AArgs, const py::kwargs& AKwargs) : FKwargs(AKwargs)
    {
        // The text follows Python's own wording: "takes 0 positional arguments but 1 was given",
        // or "2 were given".
        if (!AArgs.empty())
            throw py::type_error("grow() takes 0 positional arguments but " + std::to_string(AArgs.size())
                + (AArgs.size() == 1 ? " was" : " were") + " given");
        for (const auto& [Key, Value] : AKwargs) {
            const std::string Name = py::str(Key);
            if (Name != ProgressKeyword && !OptionOf(Name))
                throw py::type_error("grow() got an unexpected keyword argument '" + Name + "'");
        }
    }
    // The argument of that keyword; None when not given.
    py::object operator[](const char* AKeyword) const
    {
        // An absent keyword and one passed as None look alike here; Has tells them apart where
        // that matters. The borrowed reference gives the caller an object that owns its own count.
        return FKwargs.contains(AKeyword) ? py::reinterpret_borrow<py::object>(FKwargs[AKeyword]) : py::none();
    }
    bool Has(const char* AKeyword) const { return FKwargs.contains(AKeyword); }
    // Options whose Python name is null exist for the command line alone and cannot be reached
    // from grow. The null test must come first, since comparing a string with a null pointer is
    // undefined.
    static const TGrowOption* OptionOf(const std::string& AKeyword)
    {
        for (const TGrowOption& Option : GrowOptionTable())
            if (Option.Python && AKeyword == Option.Python)
                return &Option;
        return nullptr;
    }
    // Progress is handled by name, apart from the table: the constructor lets it through,
    // GrowSignature appends it and Grow reads it.
    static constexpr const char* ProgressKeyword = "progress";

private:
    // A reference, not a copy: the kwargs given to the constructor must outlive this object. Grow
    // meets this by keeping the object as a local beside its own parameter.
    const py::kwargs& FKwargs;
};

// Whether a flag's argument counts as given: true, as pybind's bool takes it.
bool FlagGiven(const py::handle& AValue, const char* AName)
{
    // With conversion on, the caster goes by an object's own truth method: 1 counts as true and 0
    // as false, while a str, which has no such method, is refused with a TypeError that names its
    // type.
    py::detail::make_caster<bool> Flag;
    if (!Flag.load(AValue, true))
        throw py::type_error(
            std::string(AName) + " must be a bool, not " + std::string(py::str(py::type::of(AValue).attr("__name__"))));
    return static_cast<bool>(Flag);
}

// An option's argument as the command line's text of it, by the option's kind.
std::string OptionText(const TGrowOption& AOption, const py::handle& AValue)
{
    // Going through text lets the setters in the table serve both front ends. A flag has no text,
    // so it ends in the default branch with an empty string; its setter being called is what
    // switches it on.
    switch (AOption.Value.Kind) {
    case TOptionKind::Integer: return IntegerText(AValue, AOption.Python);
    case TOptionKind::Real: return RealText(AValue, AOption.Python);
    case TOptionKind::Name: return StringText(AValue, AOption.Python);
    case TOptionKind::File: return PathText(AValue, AOption.Python);
    default: return {};
    }
}

// Whether grow's argument for the option was given: not None, and for a flag true.
bool Given(const TGrowOption& AOption, const py::handle& AValue)
{
    // False for a flag is the same as leaving it out, so it cannot clash with another option. For
    // the other kinds 0 or an empty string still counts as given. A flag of the wrong type throws
    // from here, even in the passes that merely collect names.
    return !AValue.is_none() && (AOption.Value.Kind != TOptionKind::Flag || FlagGiven(AValue, AOption.Python));
}

// grow's arguments, set as the options of the same meaning (the table of options pairs their
// names). Those of one model alone are set only when given, and refused with the other model
// whatever their values, as the command line's are.
TGrowOptions GrowOptions(const TGrowArguments& AArguments)
{
    // The order matters: first the model, then the refusals that depend on it, then the starting
    // grid, and last the remaining values.
    TGrowOptions Options;
    // Switched on before an argument is read, because Cluster.arrivals, and Cluster.points on the
    // lattice, need the order in which the particles stuck.
    Options.KeepArrivals = true;
    const py::object Model = AArguments["model"];
    // Leaving model out selects the lattice. An explicit None does not: it goes on to StringText
    // like any other value.
    SetGrowOption(
        Options, "--model", Model.is_none() && !AArguments.Has("model") ? "lattice" : StringText(Model, "model"));
    // The picture is not part of Options. Here its presence alone counts; Grow turns the array
    // into a grid later.
    const bool HasPicture = !AArguments["picture"].is_none();
    if (HasPicture && Options.Model == TGrowModel::OffLattice)
        throw LatticeOnlyError("--open");
    // This pass gathers the command line's names of the given options without setting them, so an
    // option of the other model is refused before its value is judged.
    std::vector<std::string> Set;
    for (const TGrowOption& Option : GrowOptionTable())
        if (Option.Python && Given(Option, AArguments[Option.Python]))
            Set.push_back(Option.Name);
    RefuseOtherModelsOptions(Options.Model, Set);
    SetStart(Options, AArguments["size"], AArguments["seeds"], HasPicture);
    for (const TGrowOption& Option : GrowOptionTable()) {
        const TOptionKind Kind = Option.Value.Kind;
        // The model is set already; the start's arguments and the picture have their own forms.
        if (!Option.Python || std::string(Option.Name) == "--model" || Kind == TOptionKind::Size
            || Kind == TOptionKind::Figures || Kind == TOptionKind::Picture)
            continue;
        const py::object Value = AArguments[Option.Python];
        // None leaves the default in Options untouched, and a false flag never reaches its setter.
        if (Kind == TOptionKind::Flag ? Given(Option, Value) : !Value.is_none())
            Option.Value.Set(Options, Option.Name, OptionText(Option, Value));
    }
    return Options;
}

// The arguments of a run that goes on from its checkpoint: resume and those that go with it.
TGrowOptions ResumeArguments(const TGrowArguments& AArguments)
{
    // No model, seed or size default is filled in here: the result holds what the caller gave
    // beside resume, and Grow passes it to ResumedOptions together with the checkpoint.
    TGrowOptions Options;
    std::vector<std::string> Set;
    for (const TGrowOption& Option : GrowOptionTable())
        if (Option.Python && Given(Option, AArguments[Option.Python]))
            Set.push_back(Option.Name);
    RefuseBesideResume(Set);
    // Unlike GrowOptions, this loop skips no kind. It relies on the refusal above, since a size,
    // seeds or a picture would reach their setters here as empty text.
    for (const TGrowOption& Option : GrowOptionTable())
        if (Option.Python && Given(Option, AArguments[Option.Python]))
            Option.Value.Set(Options, Option.Name, OptionText(Option, AArguments[Option.Python]));
    return Options;
}

// grow's signature, as its docstring begins.
std::string GrowSignature()
{
    // Each entry brings its own leading ", ", which also separates the first one from the star.
    // The star marks the arguments as keyword-only, as TGrowArguments enforces.
    std::string Text = "grow(*";
    for (const TGrowOption& Option : GrowOptionTable())
        if (Option.Python)
            Text += std::string(", ") + Option.Python + ": " + Option.PythonType + " = " + Option.PythonDefault;
    return Text + ", progress: Callable[[int], object] | None = None) -> Cluster";
}

// While the workers run, the waiting thread takes the GIL a few times a second: for Ctrl+C, which
// Python's handler has only noted, and for the progress callable, which hears the count that
// Cluster.particles gives for the model. An exception from either leaves the growth, which stops
// the workers on its way out.
TGrowHooks PythonHooks(const py::handle& AProgress, TGrowModel AModel)
{
    // The hooks are called while Grow has released the GIL, so each one acquires it before it
    // touches Python.
    TGrowHooks Hooks;
    Hooks.Interrupted = [] {
        py::gil_scoped_acquire Gil;
        // Python runs signal handlers in its main thread alone, so a growth started from another
        // thread sees 0 here. An interrupt leaves as the handler's exception and not through the
        // return value, which is false whenever the hook returns.
        if (PyErr_CheckSignals() != 0)
            throw py::error_already_set();
        return false;
    };
    // The capture is a plain handle that holds no reference. The object in Grow keeps the callable
    // alive for as long as the hooks exist, and copying the handle needs no GIL. Without a
    // callable the hook stays empty.
    if (!AProgress.is_none())
        Hooks.Progress = [AProgress, AModel](const TGrowSummary& ASoFar) {
            py::gil_scoped_acquire Gil;
            // The callable's result is dropped at the end of this statement, while the GIL is
            // still held, as releasing a Python object requires.
            AProgress(AModel == TGrowModel::OffLattice ? ASoFar.NewParticles : ASoFar.Particles);
        };
    // PyErr_WarnEx returns nonzero when the user's filters turn the warning into an error; that
    // Python error is then carried on as a C++ exception.
    Hooks.Warn = [](const std::string& AText) {
        py::gil_scoped_acquire Gil;
        if (PyErr_WarnEx(PyExc_RuntimeWarning, AText.c_str(), 1) != 0)
            throw py::error_already_set();
    };
    return Hooks;
}

// A canvas that could not grow, or memory that ran out, ends the run early: the cluster that grew
// comes back whole, with the tool's message as a warning.
void WarnOfFailure(const TGrowSummary& ASummary)
{
    // Needs the GIL, so Grow calls it after the block that released it. If a filter turns the
    // warning into an error, the throw leaves Grow and the cluster is not returned.
    if (!ASummary.Failure.empty() && PyErr_WarnEx(PyExc_RuntimeWarning, ASummary.Failure.c_str(), 1) != 0)
        throw py::error_already_set();
}

std::unique_ptr<TCluster> Grow(const py::args& AArgs, const py::kwargs& AKwargs)
{
    const TGrowArguments Arguments(AArgs, AKwargs);
    const bool Resumes = !Arguments["resume"].is_none();
    // A resumed run takes a different route through the arguments: its final options exist only
    // after the checkpoint has been read and merged below.
    TGrowOptions Options = Resumes ? ResumeArguments(Arguments) : GrowOptions(Arguments);
    std::unique_ptr<TCheckpoint> Checkpoint;
    // The inner braces end the release of the GIL right after the file is read. The checkpoint
    // stays in Grow's scope because the growth gets a bare pointer to it, which is null for a
    // fresh run.
    if (Resumes) {
        {
            py::gil_scoped_release Release;
            Checkpoint = ReadCheckpoint(Options.ResumeFile);
        }
        Options = ResumedOptions(*Checkpoint, Options);
    }
    // The model and the dimensions are final from here on. PythonHooks must not be called earlier,
    // as it copies the model to choose which count to report.
    const py::object PictureArgument = Arguments["picture"];
    const py::object Progress = Arguments[TGrowArguments::ProgressKeyword];
    // Checked before the workers start, so a wrong argument does not surface in the middle of a
    // run.
    if (!Progress.is_none() && !PyCallable_Check(Progress.ptr()))
        throw py::type_error(
            "progress must be callable, not " + std::string(py::str(py::type::of(Progress).attr("__name__"))));
    const TGrowHooks Hooks = PythonHooks(Progress, Options.Model);
    if (Options.Model == TGrowModel::OffLattice && Options.Dimensions == 3) {
        // The lambda is called on the spot so that the GIL is released for the growth alone. It is
        // held again once the lambda is left, by return or by exception, and the warning and the
        // conversion to Python depend on that.
        TSphereResult Result = [&] {
            py::gil_scoped_release Release;
            return GrowSpheres(Options, Hooks, Checkpoint.get());
        }();
        WarnOfFailure(Result.Summary);
        return std::make_unique<TCluster>(std::move(Result.Cluster), Result.Summary.RngSeed);
    }
    // Spheres have returned above, so what arrives here off the lattice grows as discs.
    if (Options.Model == TGrowModel::OffLattice) {
        TOffLatticeResult Result = [&] {
            py::gil_scoped_release Release;
            return GrowOffLattice(Options, Hooks, Checkpoint.get());
        }();
        WarnOfFailure(Result.Summary);
        return std::make_unique<TCluster>(std::move(Result.Cluster), Result.Summary.RngSeed);
    }
    // Reading a numpy array needs the GIL, so the grid is made before the release below. Null
    // means that no picture was given.
    std::unique_ptr<TDLAFractal> Picture = PictureArgument.is_none() ? nullptr
                                                                     : GridFromArray(PictureArgument, "picture");
    TGrowResult Result = [&] {
        py::gil_scoped_release Release;
        // Ownership of the picture passes to the growth, and Picture is empty afterwards.
        return GrowAggregate(Options, Hooks, std::move(Picture), Checkpoint.get());
    }();
    const TGrowSummary& Summary = Result.Summary;
    WarnOfFailure(Summary);
    // The count and the radius come from the run's summary and need no second scan of the grid;
    // Load, which has no summary, computes them.
    return std::make_unique<TCluster>(std::move(Result.Fractal), Summary.Particles, Summary.Radius, Summary.RngSeed);
}

std::unique_ptr<TCluster> Load(const py::object& APath)
{
    // The path is turned into a C++ string first because that handles a Python object; nothing
    // after the release below does, so the GIL can stay released until the return.
    const std::string FileName = PathText(APath, "path");
    py::gil_scoped_release Release;
    if (LogFormatOf(FileName)) {
        // The extension does not tell discs from spheres, so the log is asked for its dimensions
        // before a reader is chosen. OnFile puts the file's name on an error, which then reaches
        // Python as an OSError, or as a MemoryError if memory ran out.
        int Dimensions = 0;
        OnFile(FileName, [&] { Dimensions = LogDimensions(FileName); });
        if (Dimensions == 3) {
            std::unique_ptr<TSphereCluster> Spheres;
            OnFile(FileName, [&] { Spheres = ReadSphereCluster(FileName); });
            return std::make_unique<TCluster>(std::move(Spheres), std::nullopt);
        }
        std::unique_ptr<TOffLatticeCluster> Discs;
        OnFile(FileName, [&] { Discs = ReadDiscCluster(FileName); });
        return std::make_unique<TCluster>(std::move(Discs), std::nullopt);
    }
    auto Fractal = std::make_unique<TDLAFractal>();
    OnFile(FileName, [&] { LoadImage(*Fractal, FileName, TPixelStorage::PackTwoTone); });
    // Both scans of the grid run while the GIL is still released, so a large picture does not hold
    // up other Python threads.
    const std::int64_t Particles = Fractal->CountParticles();
    const double Radius = Fractal->ComputeRadius();
    return std::make_unique<TCluster>(std::move(Fractal), Particles, Radius, std::nullopt);
}

py::dict Stats(const py::object& AArrayOrPath)
{
    // A Cluster answers for itself, so its arrival order or its particle log is used where it has
    // one.
    if (py::isinstance<TCluster>(AArrayOrPath))
        return AArrayOrPath.cast<TCluster&>().Stats();
    std::unique_ptr<TDLAFractal> Fractal;
    std::string FileName;
    // An array fills Fractal and leaves FileName empty; a path does the opposite. The later steps
    // tell the two apart by whether Fractal is null.
    if (py::isinstance<py::array>(AArrayOrPath))
        Fractal = GridFromArray(AArrayOrPath, "array_or_path");
    else
        FileName = PathText(AArrayOrPath, "array_or_path");
    // A particle log is no picture: it is opened as load() opens it, and the temporary cluster
    // gives its measures before it is destroyed.
    if (LogFormatOf(FileName))
        return Load(AArrayOrPath)->Stats();
    // The text is declared outside the block so that it survives until the GIL is back: measuring
    // needs no Python, building the dict does.
    std::string Json;
    {
        py::gil_scoped_release Release;
        if (!Fractal) {
            Fractal = std::make_unique<TDLAFractal>();
            OnFile(FileName, [&] { LoadImage(*Fractal, FileName, TPixelStorage::PackTwoTone); });
        }
        Json = StatisticsText(*Fractal, nullptr);
    }
    return StatisticsDict(Json);
}

// grow's docstring around the lines of its arguments, which come from the table of options.
const char* const GrowDocHead = R"(

Grow a diffusion-limited aggregate and return it as a Cluster.

Worker threads release one walker after another; each walker wanders until it touches the
aggregate and sticks, or leaves the region its mode allows. Every argument means what the option
of `frostmoss-cli grow` of the same name means, within the same limits: a value that breaks a rule
raises ValueError with the command line's text.

)";

// Follows the options' help directly, so it opens with an argument line in that list's indentation
// and not with a blank line.
const char* const GrowDocTail =
    R"(  progress     called with the particle count that Cluster.particles gives, about ten times
               a second while the workers run; an exception it raises stops the run and leaves
               grow.

The workers run without the GIL, so other Python threads go on meanwhile, and several threads
may grow clusters at once. Raises ValueError for an argument that breaks a rule, a radius the
grid cannot reach or a picture that cannot grow; TypeError for an argument of the wrong kind;
MemoryError ("Out of memory") for a grid that does not fit.
)";

const char* const LoadDoc = R"(load(path: str | os.PathLike[str]) -> Cluster

Open a file as frostmoss-cli opens it, by its name's extension. A .csv or .npy is the particle
log of an off-lattice cluster, as `frostmoss-cli grow --model off-lattice --particles-out` and
Cluster.save write it (a .csv with the header index,x,y,parent; an .npy of float64, N rows of x,
y, parent), or of spheres (index,x,y,z,parent; N rows of x, y, z, parent): the Cluster has its
points and parents but no rng_seed. Anything else is a BMP or
PNG picture: pure white is empty, every other colour occupied, and the Cluster has no arrival
order and no rng_seed. Raises OSError, naming the file and the fault, when the file cannot be
read or holds no picture or particle log the readers take (a log whose indices do not count
from 0, whose parent is no earlier particle 1 away, whose discs overlap, ...).
)";

const char* const StatsDoc = R"(stats(array_or_path: numpy.ndarray | str | os.PathLike[str] | Cluster) -> dict

The measures that `frostmoss-cli stats --json` prints, as a dict with the same keys, of a 2-D
array (as grow's picture takes it), a BMP or PNG file, an off-lattice particle log (.csv or
.npy), or a Cluster (its stats()).
)";

const char* const ClusterDoc =
    R"(A grown or opened aggregate: on the lattice a grid of pixels, off the lattice discs of diameter 1 in the plane or spheres of diameter 1 in space; grow() and load() make them.)";

// The 2.5 is the margin of two diameters plus the half diameter from a disc's centre to its edge.
// With the leftmost centre at x = 0, column 0 spans -2.5 to -1.5.
const char* const PixelsDoc = R"(The picture as a read-only 2-D numpy bool array (rows, columns).

On the lattice the grid, True where a pixel is occupied. Off the lattice the picture that
save() writes as .png: one pixel a diameter, True where a disc covers the pixel's centre, with
a margin of two diameters; column 0 starts at x = points[:, 0].min() - 2.5, row 0 at
y = points[:, 1].min() - 2.5. Made on first use and kept: a copy, so cluster.pixels.copy() gives
one to change. None for spheres (save() renders them as .png).
)";

const char* const ArrivalsDoc =
    R"(Where each new particle stuck on the lattice, in arrival order: a read-only int32 array (N, 2).

Each row is x, y. The seeds and the starting picture are not in it. None for an opened picture
and off the lattice (see points).
)";

const char* const PointsDoc = R"(The particles' places in arrival order: a read-only float64 array (N, 2) of x, y.

Off the lattice every disc's centre in diameters, the seed first at (0, 0), so N is particles +
1; for spheres (N, 3) of x, y, z. On the lattice the arrivals' pixels as floats (the seeds and the starting picture are not in
it), or None where arrivals is None.
)";

const char* const ParentsDoc = R"(Off the lattice, the disc each particle stuck to: a read-only int64 array (N).

parents[i] is the index in points of the disc that particle i touched, always below i and at a
distance of 1; -1 for the seed. None on the lattice, where a particle sticks beside pixels, not
to one.
)";

const char* const RadiusDoc =
    R"(The aggregate's radius: the distance of its farthest particle from the centre, in pixels; off the lattice of its farthest centre from the seed's, in diameters.)";

const char* const ParticlesDoc =
    R"(The particle count. On the lattice the occupied pixels: of the start and every particle that stuck since. Off the lattice the particles added to the seed, not counting it, as grow's particles counts them.)";

const char* const StatsMethodDoc = R"(stats() -> dict

The measures that `frostmoss-cli stats --json` prints for this picture, as a dict with the same
keys: width, height, radius, particles, radius_of_gyration, and the fractal dimensions
dimension_mass_radius and dimension_box_counting, each a dict of value, stderr, r_min and r_max
(None when fewer than three scales hold particles). With an arrival order also dimension_growth,
the fit of its growth curve, as `frostmoss-cli stats --particles` adds it.

Off the lattice, what it prints for the particle log: model ("off-lattice"), particles (every
disc, the seed's too), radius, and the fits dimension_mass_radius (from the centres) and
dimension_growth, in diameters. For spheres also dimensions (3) and radius_of_gyration.
)";

const char* const SaveDoc = R"(save(path: str | os.PathLike[str]) -> None

Write the cluster as frostmoss-cli grow writes it, by the name's extension. On the lattice .bmp a
32-bit Windows bitmap, .png 1-bit grey (8-bit RGB when other colours than black and white remain
from an opened picture). Off the lattice .png the picture of pixels (one pixel a diameter), .svg
the tree (a line from each particle to its parent), .csv or .npy the particle log that load()
opens again. Spheres: .ply (binary, the centres as vertices), .obj (the tree as line elements),
.png (rendered from azimuth 30 and elevation 20 degrees, one pixel a diameter), .csv or .npy;
PLY and OBJ are refused for discs, .svg for spheres. The file appears only once it is complete. Raises ValueError for another extension
and OSError when the file cannot be written.
)";

std::string WithModes(const char* ADoc, const std::string& AModes)
{
    // Replaces the first mark. One must be present: without it find gives npos and replace throws.
    // GrowDocHead and GrowDocTail hold none, so it has to come from the signature or the options'
    // help.
    std::string Text = ADoc;
    const std::string Mark = "@MODES@";
    return Text.replace(Text.find(Mark), Mark.size(), AModes);
}

} // namespace

PYBIND11_MODULE(_frostmoss, AModule)
{
    // The setting lasts as long as this object and is restored when the function ends, so it must
    // be created before the definitions and stay in scope through them.
    py::options Options;
    Options.disable_function_signatures(); // each docstring begins with its typed signature
    RegisterErrorTranslation();
    AModule.doc() = "The native part of the package frostmoss, which re-exports all of it.";
    AModule.attr("__version__") = FROSTMOSS_VERSION;
    const std::vector<std::string> Modes = ModeNames();
    // A tuple, so that Python code cannot change the names in place. The same list fills the mark
    // in grow's docstring.
    AModule.attr("MODES") = py::tuple(py::cast(Modes));

    // No constructor is bound, so Python code cannot make a Cluster directly. The default holder
    // is a unique_ptr, which matches what Grow and Load return.
    py::class_<TCluster>(AModule, "Cluster", ClusterDoc)
        .def_property_readonly("pixels", &TCluster::Pixels, PixelsDoc)
        .def_property_readonly("arrivals", &TCluster::Arrivals, ArrivalsDoc)
        .def_property_readonly("points", &TCluster::Points, PointsDoc)
        .def_property_readonly("parents", &TCluster::Parents, ParentsDoc)
        .def_property_readonly("radius", &TCluster::Radius, RadiusDoc)
        .def_property_readonly("particles", &TCluster::Particles, ParticlesDoc)
        .def_property_readonly("rng_seed", &TCluster::RngSeed,
            "The seed of the run's random numbers; None for an opened picture or particle log.")
        .def("stats", &TCluster::Stats, StatsMethodDoc)
        .def(
            "save", [](TCluster& ACluster, const py::object& APath) { ACluster.Save(PathText(APath, "path")); },
            py::arg("path"), SaveDoc)
        .def("__repr__", &TCluster::Repr);

    // The pieces join in reading order: signature, introduction, one entry per option, then
    // progress and the closing notes. WithModes copies the text before the temporary string behind
    // c_str() is gone.
    static const std::string GrowDoc = WithModes(
        (GrowSignature() + GrowDocHead + GrowOptionsHelp(TFrontEnd::Python) + GrowDocTail).c_str(), Joined(Modes));
    // Bound without named arguments; TGrowArguments does the checks that pybind11 would otherwise
    // make.
    AModule.def("grow", &Grow, GrowDoc.c_str());
    AModule.def("load", &Load, py::arg("path"), LoadDoc);
    AModule.def("stats", &Stats, py::arg("array_or_path"), StatsDoc);
}
