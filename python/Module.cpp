// The native part of the package frostmoss: grow, load and stats on the engine, through the front
// ends' core (frontend/, which frostmoss-cli stands on too), and the Cluster they return.
#include "Arguments.h"
#include "Arrays.h"
#include "Cluster.h"
#include "Errors.h"

#include "GrowOptions.h"
#include "Grow.h"
#include "ImageFiles.h"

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

// grow's arguments, set as the options of the same meaning (GrowOptionNames pairs their names).
TGrowOptions GrowOptions(const py::handle& ASize, const py::handle& ASeeds, bool AHasPicture, const py::handle& AMode,
    bool ACompensator, const py::handle& AThreads, const py::handle& ARngSeed, const py::handle& AParticles,
    const py::handle& ARadius, const py::handle& ASeconds, const py::handle& AWalk, const py::handle& AStickiness,
    const py::handle& ANeighbours, const py::handle& ALawCache)
{
    TGrowOptions Options;
    Options.KeepArrivals = true;
    if (!ASize.is_none()) {
        if (AHasPicture)
            throw py::value_error("size and picture cannot be combined: a picture keeps its size");
        if (!py::isinstance<py::sequence>(ASize) || py::isinstance<py::str>(ASize) || py::len(ASize) != 2)
            throw py::type_error("size must be a pair (width, height) of ints");
        const auto Size = py::reinterpret_borrow<py::sequence>(ASize);
        SetGrowOption(Options, "--size", IntegerText(Size[0], "the width of size") + "x"
            + IntegerText(Size[1], "the height of size"));
    }
    if (ASeeds.is_none()) {
        if (!AHasPicture)
            SetGrowOption(Options, "--seed", "point");
    } else {
        if (py::isinstance<py::str>(ASeeds) || !py::isinstance<py::iterable>(ASeeds))
            throw py::type_error("seeds must be a list of figures such as [\"point\", \"circle:40\"]");
        for (const py::handle Seed : ASeeds)
            SetGrowOption(Options, "--seed", StringText(Seed, "each of seeds"));
    }
    SetGrowOption(Options, "--mode", StringText(AMode, "mode"));
    Options.Compensator = ACompensator;
    SetGrowOption(Options, "--threads", IntegerText(AThreads, "threads"));
    if (!ARngSeed.is_none())
        SetGrowOption(Options, "--rng-seed", IntegerText(ARngSeed, "rng_seed"));
    if (!AParticles.is_none())
        SetGrowOption(Options, "--particles", IntegerText(AParticles, "particles"));
    if (!ARadius.is_none())
        SetGrowOption(Options, "--radius", RealText(ARadius, "radius"));
    if (!ASeconds.is_none())
        SetGrowOption(Options, "--seconds", RealText(ASeconds, "seconds"));
    SetGrowOption(Options, "--walk", StringText(AWalk, "walk"));
    SetGrowOption(Options, "--stickiness", RealText(AStickiness, "stickiness"));
    SetGrowOption(Options, "--neighbours", IntegerText(ANeighbours, "neighbours"));
    if (!ALawCache.is_none())
        SetGrowOption(Options, "--law-cache", PathText(ALawCache, "law_cache"));
    return Options;
}

// While the workers run, the waiting thread takes the GIL a few times a second: for Ctrl+C, which
// Python's handler has only noted, and for the progress callable. An exception from either
// leaves GrowAggregate, which stops the workers on its way out.
TGrowHooks PythonHooks(const py::handle& AProgress)
{
    TGrowHooks Hooks;
    Hooks.Interrupted = [] {
        py::gil_scoped_acquire Gil;
        if (PyErr_CheckSignals() != 0)
            throw py::error_already_set();
        return false;
    };
    if (!AProgress.is_none())
        Hooks.Progress = [AProgress](const TGrowSummary& ASoFar) {
            py::gil_scoped_acquire Gil;
            AProgress(ASoFar.Particles);
        };
    return Hooks;
}

std::unique_ptr<TCluster> Grow(const py::object& ASize, const py::object& ASeeds, const py::object& APicture,
    const py::object& AMode, bool ACompensator, const py::object& AThreads, const py::object& ARngSeed,
    const py::object& AParticles, const py::object& ARadius, const py::object& ASeconds, const py::object& AWalk,
    const py::object& AStickiness, const py::object& ANeighbours, const py::object& ALawCache,
    const py::object& AProgress)
{
    const TGrowOptions Options = GrowOptions(ASize, ASeeds, !APicture.is_none(), AMode, ACompensator, AThreads,
        ARngSeed, AParticles, ARadius, ASeconds, AWalk, AStickiness, ANeighbours, ALawCache);
    if (!AProgress.is_none() && !PyCallable_Check(AProgress.ptr()))
        throw py::type_error("progress must be callable, not "
            + std::string(py::str(py::type::of(AProgress).attr("__name__"))));
    std::unique_ptr<TDLAFractal> Picture = APicture.is_none() ? nullptr : GridFromArray(APicture, "picture");
    const TGrowHooks Hooks = PythonHooks(AProgress);
    TGrowResult Result = [&] {
        py::gil_scoped_release Release;
        return GrowAggregate(Options, Hooks, std::move(Picture));
    }();
    const TGrowSummary& Summary = Result.Summary;
    return std::make_unique<TCluster>(std::move(Result.Fractal), Summary.Particles, Summary.Radius, Summary.RngSeed);
}

std::unique_ptr<TCluster> Load(const py::object& APath)
{
    const std::string FileName = PathText(APath, "path");
    auto Fractal = std::make_unique<TDLAFractal>();
    py::gil_scoped_release Release;
    OnFile(FileName, [&] { LoadImage(*Fractal, FileName); });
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
    std::string Json;
    {
        py::gil_scoped_release Release;
        if (!Fractal) {
            Fractal = std::make_unique<TDLAFractal>();
            OnFile(FileName, [&] { LoadImage(*Fractal, FileName); });
        }
        Json = StatisticsText(*Fractal, nullptr);
    }
    return StatisticsDict(Json);
}

const char* const GrowDoc = R"(grow(*, size: tuple[int, int] | None = None, seeds: Sequence[str] | None = None, picture: numpy.ndarray | None = None, mode: str = 'circular-true', compensator: bool = False, threads: int = 1, rng_seed: int | None = None, particles: int | None = None, radius: float | None = None, seconds: float | None = None, walk: str = 'jumps', stickiness: float = 1.0, neighbours: int = 8, law_cache: str | os.PathLike[str] | None = None, progress: Callable[[int], object] | None = None) -> Cluster

Grow a diffusion-limited aggregate and return it as a Cluster.

Worker threads release one walker after another; each walker wanders until it touches the
aggregate and sticks, or leaves the region its mode allows. Every argument means what the option
of `frostmoss-cli grow` of the same name means, within the same limits: a value that breaks a rule
raises ValueError with the command line's text.

Starting picture:
  size         (width, height) of a white grid, each side 6 to 1048576; default 512 x 512.
  picture      a 2-D numpy array (rows, columns) of bool, uint8 or int32 to start from
               instead: nonzero elements are occupied pixels, zeros empty ones. Not with size.
  seeds        seed figures drawn in this order, as --seed takes them: "point" (the centre),
               "random:N", "circle:R", "line-bottom", "line-middle", "boundary". Default:
               ["point"] on a white grid, none on a picture.

Simulation:
  mode         how walkers are launched: @MODES@.
  compensator  let walkers stick only inside the inscribed circle (not with circular-true,
               which keeps them there, nor unbounded).
  threads      the number of worker threads, 1 to 64.
  walk         "jumps" (exact jumps across free squares) or "steps" (unit steps): the same
               law, different random numbers.
  stickiness   the chance, above 0 and at most 1, that a walker next to the aggregate sticks.
  neighbours   8: a walker sticks next to an occupied pixel among its eight neighbours (the
               desktop program's rule); 4: among the four that share an edge with it (the rule
               of most of the literature, whose large clusters grow arms along the axes).
  rng_seed     0 to 2**64 - 1. With one thread the same seed and arguments grow the same
               cluster, the one `frostmoss-cli grow --rng-seed` grows. None: a fresh seed,
               which Cluster.rng_seed tells.
  law_cache    the folder where the unbounded mode keeps its launch laws once solved (the
               largest take minutes), for later runs; "none" keeps them for this run only.
               None: $XDG_CACHE_HOME/frostmoss, or ~/.cache/frostmoss.

Stop when any of these is met (at least one is required):
  particles    that many new particles have stuck (with T threads up to T - 1 more may
               stick); 0 returns the starting picture as it is.
  radius       the aggregate's radius, its farthest particle from the centre, has reached
               this many pixels.
  seconds      this many seconds have passed.
Ctrl+C stops the run as well and raises KeyboardInterrupt once every worker has ended.

  progress     called with the particle count about ten times a second while the workers
               run; an exception it raises stops the run and leaves grow.

The workers run without the GIL, so other Python threads go on meanwhile, and several threads
may grow clusters at once. Raises ValueError for an argument that breaks a rule, a radius the
grid cannot reach or a picture that cannot grow; TypeError for an argument of the wrong kind;
MemoryError ("Out of memory") for a grid that does not fit.
)";

const char* const LoadDoc = R"(load(path: str | os.PathLike[str]) -> Cluster

Open a BMP or PNG picture as frostmoss-cli opens it: pure white is empty, every other colour
occupied. The Cluster has no arrival order and no rng_seed. Raises OSError when the file cannot be
read or holds no picture the reader takes.
)";

const char* const StatsDoc = R"(stats(array_or_path: numpy.ndarray | str | os.PathLike[str] | Cluster) -> dict

The measures that `frostmoss-cli stats --json` prints, as a dict with the same keys, of a 2-D
array (as grow's picture takes it), a BMP or PNG file, or a Cluster (its stats()).
)";

const char* const ClusterDoc = R"(A grown or opened aggregate on its grid of pixels; grow() and load() make them.)";

const char* const PixelsDoc = R"(The grid as a read-only 2-D numpy bool array (rows, columns).

True where a pixel is occupied. Made on first use and kept: a copy of the grid, so
cluster.pixels.copy() gives one to change.
)";

const char* const ArrivalsDoc = R"(Where each new particle stuck, in arrival order: a read-only int32 array (N, 2).

Each row is x, y. The seeds and the starting picture are not in it. None for an opened picture.
)";

const char* const StatsMethodDoc = R"(stats() -> dict

The measures that `frostmoss-cli stats --json` prints for this picture, as a dict with the same
keys: width, height, radius, particles, radius_of_gyration, and the fractal dimensions
dimension_mass_radius and dimension_box_counting, each a dict of value, stderr, r_min and r_max
(None when fewer than three scales hold particles). With an arrival order also dimension_growth,
the fit of its growth curve, as `frostmoss-cli stats --particles` adds it.
)";

const char* const SaveDoc = R"(save(path: str | os.PathLike[str]) -> None

Write the picture as frostmoss-cli grow writes it, by the name's extension: .bmp a 32-bit
Windows bitmap, .png 1-bit grey (8-bit RGB when other colours than black and white remain from an
opened picture). The file appears only once it is complete. Raises ValueError for another
extension and OSError when the file cannot be written.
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
        .def_property_readonly("radius", &TCluster::Radius,
            "The aggregate's radius: the distance of its farthest particle from the centre, in pixels.")
        .def_property_readonly("particles", &TCluster::Particles,
            "The particle count: the occupied pixels of the start and every particle that stuck since.")
        .def_property_readonly("rng_seed", &TCluster::RngSeed,
            "The seed of the run's random numbers; None for an opened picture.")
        .def("stats", &TCluster::Stats, StatsMethodDoc)
        .def("save", [](TCluster& ACluster, const py::object& APath) { ACluster.Save(PathText(APath, "path")); },
            py::arg("path"), SaveDoc)
        .def("__repr__", &TCluster::Repr);

    static const std::string GrowDocWithModes = WithModes(GrowDoc, Joined(Modes));
    AModule.def("grow", &Grow, py::kw_only(), py::arg("size") = py::none(), py::arg("seeds") = py::none(),
        py::arg("picture") = py::none(), py::arg("mode") = "circular-true", py::arg("compensator") = false,
        py::arg("threads") = 1, py::arg("rng_seed") = py::none(), py::arg("particles") = py::none(),
        py::arg("radius") = py::none(), py::arg("seconds") = py::none(), py::arg("walk") = "jumps",
        py::arg("stickiness") = 1.0, py::arg("neighbours") = 8, py::arg("law_cache") = py::none(), py::arg("progress") = py::none(),
        GrowDocWithModes.c_str());
    AModule.def("load", &Load, py::arg("path"), LoadDoc);
    AModule.def("stats", &Stats, py::arg("array_or_path"), StatsDoc);
}
