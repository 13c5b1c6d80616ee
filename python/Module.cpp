// The native part of the package frostmoss: grow, load and stats on the engine, on the lattice and
// off it, through the front ends' core (frontend/, which frostmoss-cli stands on too), and the
// Cluster they return.
#include "Arguments.h"
#include "Arrays.h"
#include "Cluster.h"
#include "Errors.h"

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
    for (int Value = 0; Value <= UINT8_MAX; ++Value)
        if (const std::string Name = ModeName(static_cast<TSimulationMode>(Value)); !Name.empty())
            Names.push_back(Name);
    return Names;
}

std::string Joined(const std::vector<std::string>& ANames)
{
    std::string Text;
    for (const std::string& Name : ANames)
        Text += (Text.empty() ? "" : ", ") + Name;
    return Text;
}

// Sets the option AOption (as the command line names it) from grow's argument of the same
// meaning, unless that is None: AText makes the option's text of it, naming the argument as
// GrowOptionNames spells it in Python.
void SetGiven(TGrowOptions& AOptions, const char* AOption, const py::handle& AValue,
    std::string (*AText)(const py::handle&, const char*))
{
    if (!AValue.is_none())
        SetGrowOption(AOptions, AOption, AText(AValue, InNamesOf(TFrontEnd::Python, AOption).c_str()));
}

// The starting grid's arguments: size, and seeds, whose default is a point on a white lattice grid.
void SetStart(TGrowOptions& AOptions, const py::handle& ASize, const py::handle& ASeeds, bool AHasPicture)
{
    if (!ASize.is_none()) {
        if (AHasPicture)
            throw py::value_error("size and picture cannot be combined: a picture keeps its size");
        if (!py::isinstance<py::sequence>(ASize) || py::isinstance<py::str>(ASize) || py::len(ASize) != 2)
            throw py::type_error("size must be a pair (width, height) of ints");
        const auto Size = py::reinterpret_borrow<py::sequence>(ASize);
        SetGrowOption(AOptions, "--size", IntegerText(Size[0], "the width of size") + "x"
            + IntegerText(Size[1], "the height of size"));
    }
    if (ASeeds.is_none()) {
        if (!AHasPicture && AOptions.Model == TGrowModel::Lattice)
            AOptions.Seeds.push_back({TSeedKind::Point, 0});
    } else {
        if (py::isinstance<py::str>(ASeeds) || !py::isinstance<py::iterable>(ASeeds))
            throw py::type_error("seeds must be a list of figures such as [\"point\", \"circle:40\"]");
        for (const py::handle Seed : ASeeds)
            SetGrowOption(AOptions, "--seed", StringText(Seed, "each of seeds"));
    }
}

// grow's arguments, set as the options of the same meaning (GrowOptionNames pairs their names).
// Those of one model alone are set only when given, and refused with the other model whatever
// their values, as the command line's are.
TGrowOptions GrowOptions(const py::handle& AModel, const py::handle& ASize, const py::handle& ASeeds, bool AHasPicture,
    const py::handle& AMode, bool ACompensator, const py::handle& AThreads, const py::handle& ARngSeed,
    const py::handle& AParticles, const py::handle& ARadius, const py::handle& ASeconds, const py::handle& AWalk,
    const py::handle& AStickiness, const py::handle& ANeighbours, const py::handle& ALawCache,
    const py::handle& ARebound, const py::handle& AContactTolerance)
{
    TGrowOptions Options;
    Options.KeepArrivals = true;
    SetGrowOption(Options, "--model", StringText(AModel, "model"));
    if (AHasPicture && Options.Model == TGrowModel::OffLattice)
        throw LatticeOnlyError("--open");
    const std::pair<const py::handle*, const char*> OneModel[] = {{&ASize, "--size"}, {&ASeeds, "--seed"},
        {&AMode, "--mode"}, {&AWalk, "--walk"}, {&ANeighbours, "--neighbours"}, {&ALawCache, "--law-cache"},
        {&ARebound, "--rebound"}, {&AContactTolerance, "--contact-tolerance"}};
    std::vector<std::string> Given;
    for (const auto& [Value, Name] : OneModel)
        if (!Value->is_none())
            Given.push_back(Name);
    if (ACompensator)
        Given.push_back("--compensator");
    RefuseOtherModelsOptions(Options.Model, Given);
    SetStart(Options, ASize, ASeeds, AHasPicture);
    SetGiven(Options, "--mode", AMode, StringText);
    Options.Compensator = ACompensator;
    SetGiven(Options, "--threads", AThreads, IntegerText);
    SetGiven(Options, "--rng-seed", ARngSeed, IntegerText);
    SetGiven(Options, "--particles", AParticles, IntegerText);
    SetGiven(Options, "--radius", ARadius, RealText);
    SetGiven(Options, "--seconds", ASeconds, RealText);
    SetGiven(Options, "--walk", AWalk, StringText);
    SetGiven(Options, "--stickiness", AStickiness, RealText);
    SetGiven(Options, "--neighbours", ANeighbours, IntegerText);
    SetGiven(Options, "--law-cache", ALawCache, PathText);
    SetGiven(Options, "--rebound", ARebound, RealText);
    SetGiven(Options, "--contact-tolerance", AContactTolerance, RealText);
    return Options;
}

// While the workers run, the waiting thread takes the GIL a few times a second: for Ctrl+C, which
// Python's handler has only noted, and for the progress callable, which hears the count that
// Cluster.particles gives for the model. An exception from either leaves the growth, which stops
// the workers on its way out.
TGrowHooks PythonHooks(const py::handle& AProgress, TGrowModel AModel)
{
    TGrowHooks Hooks;
    Hooks.Interrupted = [] {
        py::gil_scoped_acquire Gil;
        if (PyErr_CheckSignals() != 0)
            throw py::error_already_set();
        return false;
    };
    if (!AProgress.is_none())
        Hooks.Progress = [AProgress, AModel](const TGrowSummary& ASoFar) {
            py::gil_scoped_acquire Gil;
            AProgress(AModel == TGrowModel::OffLattice ? ASoFar.NewParticles : ASoFar.Particles);
        };
    return Hooks;
}

std::unique_ptr<TCluster> Grow(const py::object& AModel, const py::object& ASize, const py::object& ASeeds,
    const py::object& APicture, const py::object& AMode, bool ACompensator, const py::object& AThreads,
    const py::object& ARngSeed, const py::object& AParticles, const py::object& ARadius, const py::object& ASeconds,
    const py::object& AWalk, const py::object& AStickiness, const py::object& ANeighbours, const py::object& ALawCache,
    const py::object& ARebound, const py::object& AContactTolerance, const py::object& AProgress)
{
    const TGrowOptions Options = GrowOptions(AModel, ASize, ASeeds, !APicture.is_none(), AMode, ACompensator, AThreads,
        ARngSeed, AParticles, ARadius, ASeconds, AWalk, AStickiness, ANeighbours, ALawCache, ARebound, AContactTolerance);
    if (!AProgress.is_none() && !PyCallable_Check(AProgress.ptr()))
        throw py::type_error("progress must be callable, not "
            + std::string(py::str(py::type::of(AProgress).attr("__name__"))));
    const TGrowHooks Hooks = PythonHooks(AProgress, Options.Model);
    if (Options.Model == TGrowModel::OffLattice) {
        py::gil_scoped_release Release;
        TOffLatticeResult Result = GrowOffLattice(Options, Hooks);
        return std::make_unique<TCluster>(std::move(Result.Cluster), Result.Summary.RngSeed);
    }
    std::unique_ptr<TDLAFractal> Picture = APicture.is_none() ? nullptr : GridFromArray(APicture, "picture");
    TGrowResult Result = [&] {
        py::gil_scoped_release Release;
        return GrowAggregate(Options, Hooks, std::move(Picture));
    }();
    const TGrowSummary& Summary = Result.Summary;
    // A canvas that could not grow ends the run early: the cluster that grew comes back whole,
    // with the tool's message as a warning.
    if (!Summary.Failure.empty() && PyErr_WarnEx(PyExc_RuntimeWarning, Summary.Failure.c_str(), 1) != 0)
        throw py::error_already_set();
    return std::make_unique<TCluster>(std::move(Result.Fractal), Summary.Particles, Summary.Radius, Summary.RngSeed);
}

std::unique_ptr<TCluster> Load(const py::object& APath)
{
    const std::string FileName = PathText(APath, "path");
    py::gil_scoped_release Release;
    if (LogFormatOf(FileName)) {
        std::unique_ptr<TOffLatticeCluster> Discs;
        OnFile(FileName, [&] { Discs = ReadDiscCluster(FileName); });
        return std::make_unique<TCluster>(std::move(Discs), std::nullopt);
    }
    auto Fractal = std::make_unique<TDLAFractal>();
    OnFile(FileName, [&] { LoadImage(*Fractal, FileName, TPixelStorage::PackTwoTone); });
    const std::int64_t Particles = Fractal->CountParticles();
    const double Radius = Fractal->ComputeRadius();
    return std::make_unique<TCluster>(std::move(Fractal), Particles, Radius, std::nullopt);
}

py::dict Stats(const py::object& AArrayOrPath)
{
    if (py::isinstance<TCluster>(AArrayOrPath))
        return AArrayOrPath.cast<TCluster&>().Stats();
    std::unique_ptr<TDLAFractal> Fractal;
    std::string FileName;
    if (py::isinstance<py::array>(AArrayOrPath))
        Fractal = GridFromArray(AArrayOrPath, "array_or_path");
    else
        FileName = PathText(AArrayOrPath, "array_or_path");
    if (LogFormatOf(FileName))
        return Load(AArrayOrPath)->Stats();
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

const char* const GrowDoc = R"(grow(*, model: str = 'lattice', size: tuple[int, int] | None = None, seeds: Sequence[str] | None = None, picture: numpy.ndarray | None = None, mode: str | None = None, compensator: bool = False, threads: int = 1, rng_seed: int | None = None, particles: int | None = None, radius: float | None = None, seconds: float | None = None, walk: str | None = None, stickiness: float = 1.0, neighbours: int | None = None, law_cache: str | os.PathLike[str] | None = None, rebound: float | None = None, contact_tolerance: float | None = None, progress: Callable[[int], object] | None = None) -> Cluster

Grow a diffusion-limited aggregate and return it as a Cluster.

Worker threads release one walker after another; each walker wanders until it touches the
aggregate and sticks, or leaves the region its mode allows. Every argument means what the option
of `frostmoss-cli grow` of the same name means, within the same limits: a value that breaks a rule
raises ValueError with the command line's text.

  model        "lattice": walkers on a grid of pixels; "off-lattice": discs of diameter 1 in
               the plane, each from infinity by Brownian motion until it touches the cluster,
               which starts from one seed disc at the origin (units are diameters). Each
               model refuses the arguments of the other one.

Starting picture (lattice only):
  size         (width, height) of a white grid, each side 6 to 1048576; default 512 x 512.
               In unbounded mode the starting canvas, which grows on every side (the seed
               staying in its centre) whenever the aggregate comes near an edge, unless a
               picture, "line-bottom" or "boundary" fixes it ("line-middle" stays as wide as
               the canvas it starts on). Should memory run out as it grows, the cluster
               that grew is returned with a RuntimeWarning.
  picture      a 2-D numpy array (rows, columns) of bool, uint8 or int32 to start from
               instead: nonzero elements are occupied pixels, zeros empty ones. Not with size.
  seeds        seed figures drawn in this order, as --seed takes them: "point" (the centre),
               "random:N", "circle:R", "line-bottom", "line-middle", "boundary". Default:
               ["point"] on a white grid, none on a picture.

Simulation (mode to law_cache: lattice only; None takes the default named):
  mode         how walkers are launched: @MODES@; default circular-true.
  compensator  let walkers stick only inside the inscribed circle (not with circular-true,
               which keeps them there, nor unbounded).
  threads      the number of worker threads, 1 to 64.
  walk         "jumps" (exact jumps across free squares, the default) or "steps" (unit
               steps): the same law, different random numbers.
  stickiness   the chance, above 0 and at most 1, that a walker next to the aggregate sticks.
  neighbours   8 (the default): a walker sticks next to an occupied pixel among its eight
               neighbours (the desktop program's rule); 4: among the four that share an edge
               with it (the rule of most of the literature, whose large clusters grow arms
               along the axes).
  rng_seed     0 to 2**64 - 1. With one thread the same seed and arguments grow the same
               cluster, the one `frostmoss-cli grow --rng-seed` grows. None: a fresh seed,
               which Cluster.rng_seed tells.
  law_cache    accepted for old scripts; the laws need no cache any more (a folder or
               "none": nothing is read or written).

Off the lattice only (None takes the default named):
  rebound      a walker that does not stick (stickiness below 1) is put back this many
               diameters from the disc it touched, and walks on; above 0, default 0.1.
  contact_tolerance
               a walker closer than this to a disc sticks to it; above 0 and at most 1e-3,
               default 1e-6.

Stop when any of these is met (at least one is required):
  particles    that many new particles have stuck (with T threads up to T - 1 more may
               stick); 0 returns the starting picture, or the seed disc, as it is.
  radius       the aggregate's radius, its farthest particle from the centre (off the
               lattice: from the seed), has reached this many pixels (diameters).
  seconds      this many seconds have passed.
Ctrl+C stops the run as well and raises KeyboardInterrupt once every worker has ended.

  progress     called with the particle count that Cluster.particles gives, about ten times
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
y, parent): the Cluster has its points and parents but no rng_seed. Anything else is a BMP or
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

const char* const ClusterDoc = R"(A grown or opened aggregate: on the lattice a grid of pixels, off the lattice discs of diameter 1 in the plane; grow() and load() make them.)";

const char* const PixelsDoc = R"(The picture as a read-only 2-D numpy bool array (rows, columns).

On the lattice the grid, True where a pixel is occupied. Off the lattice the picture that
save() writes as .png: one pixel a diameter, True where a disc covers the pixel's centre, with
a margin of two diameters; column 0 starts at x = points[:, 0].min() - 2.5, row 0 at
y = points[:, 1].min() - 2.5. Made on first use and kept: a copy, so cluster.pixels.copy() gives
one to change.
)";

const char* const ArrivalsDoc = R"(Where each new particle stuck on the lattice, in arrival order: a read-only int32 array (N, 2).

Each row is x, y. The seeds and the starting picture are not in it. None for an opened picture
and off the lattice (see points).
)";

const char* const PointsDoc = R"(The particles' places in arrival order: a read-only float64 array (N, 2) of x, y.

Off the lattice every disc's centre in diameters, the seed first at (0, 0), so N is particles +
1. On the lattice the arrivals' pixels as floats (the seeds and the starting picture are not in
it), or None where arrivals is None.
)";

const char* const ParentsDoc = R"(Off the lattice, the disc each particle stuck to: a read-only int64 array (N).

parents[i] is the index in points of the disc that particle i touched, always below i and at a
distance of 1; -1 for the seed. None on the lattice, where a particle sticks beside pixels, not
to one.
)";

const char* const RadiusDoc = R"(The aggregate's radius: the distance of its farthest particle from the centre, in pixels; off the lattice of its farthest centre from the seed's, in diameters.)";

const char* const ParticlesDoc = R"(The particle count. On the lattice the occupied pixels: of the start and every particle that stuck since. Off the lattice the particles added to the seed, not counting it, as grow's particles counts them.)";

const char* const StatsMethodDoc = R"(stats() -> dict

The measures that `frostmoss-cli stats --json` prints for this picture, as a dict with the same
keys: width, height, radius, particles, radius_of_gyration, and the fractal dimensions
dimension_mass_radius and dimension_box_counting, each a dict of value, stderr, r_min and r_max
(None when fewer than three scales hold particles). With an arrival order also dimension_growth,
the fit of its growth curve, as `frostmoss-cli stats --particles` adds it.

Off the lattice, what it prints for the particle log: model ("off-lattice"), particles (every
disc, the seed's too), radius, and the fits dimension_mass_radius (from the centres) and
dimension_growth, in diameters.
)";

const char* const SaveDoc = R"(save(path: str | os.PathLike[str]) -> None

Write the cluster as frostmoss-cli grow writes it, by the name's extension. On the lattice .bmp a
32-bit Windows bitmap, .png 1-bit grey (8-bit RGB when other colours than black and white remain
from an opened picture). Off the lattice .png the picture of pixels (one pixel a diameter), .svg
the tree (a line from each particle to its parent), .csv or .npy the particle log that load()
opens again. The file appears only once it is complete. Raises ValueError for another extension
and OSError when the file cannot be written.
)";

std::string WithModes(const char* ADoc, const std::string& AModes)
{
    std::string Text = ADoc;
    const std::string Mark = "@MODES@";
    return Text.replace(Text.find(Mark), Mark.size(), AModes);
}

} // namespace

PYBIND11_MODULE(_frostmoss, AModule)
{
    py::options Options;
    Options.disable_function_signatures(); // each docstring begins with its typed signature
    RegisterErrorTranslation();
    AModule.doc() = "The native part of the package frostmoss, which re-exports all of it.";
    AModule.attr("__version__") = FROSTMOSS_VERSION;
    const std::vector<std::string> Modes = ModeNames();
    AModule.attr("MODES") = py::tuple(py::cast(Modes));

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
        .def("save", [](TCluster& ACluster, const py::object& APath) { ACluster.Save(PathText(APath, "path")); },
            py::arg("path"), SaveDoc)
        .def("__repr__", &TCluster::Repr);

    static const std::string GrowDocWithModes = WithModes(GrowDoc, Joined(Modes));
    AModule.def("grow", &Grow, py::kw_only(), py::arg("model") = "lattice", py::arg("size") = py::none(),
        py::arg("seeds") = py::none(), py::arg("picture") = py::none(), py::arg("mode") = py::none(),
        py::arg("compensator") = false, py::arg("threads") = 1, py::arg("rng_seed") = py::none(),
        py::arg("particles") = py::none(), py::arg("radius") = py::none(), py::arg("seconds") = py::none(),
        py::arg("walk") = py::none(), py::arg("stickiness") = 1.0, py::arg("neighbours") = py::none(),
        py::arg("law_cache") = py::none(), py::arg("rebound") = py::none(), py::arg("contact_tolerance") = py::none(),
        py::arg("progress") = py::none(), GrowDocWithModes.c_str());
    AModule.def("load", &Load, py::arg("path"), LoadDoc);
    AModule.def("stats", &Stats, py::arg("array_or_path"), StatsDoc);
}
