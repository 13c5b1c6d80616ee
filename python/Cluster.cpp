/*
 * Holds one aggregate in one of three forms, lattice grid, discs or spheres, and answers Python's
 * questions about it. The constructor used decides which of the three pointers is set, and the
 * methods branch on them. Array getters run under the GIL and keep their result in a member, while
 * Stats and Save do their work without the GIL but under FLock.
 */
#include "Cluster.h"

#include "Arrays.h"
#include "Discs.h"
#include "GrowOptions.h"
#include "Json.h"
#include "ImageFiles.h"
#include "Measures.h"
#include "Spheres.h"

#include <vector>

namespace py = pybind11;

TCluster::TCluster(std::unique_ptr<TDLAFractal> AFractal, std::int64_t AParticles, double ARadius,
    std::optional<std::uint64_t> ARngSeed)
    : FFractal(std::move(AFractal)), FParticles(AParticles), FRadius(ARadius), FRngSeed(ARngSeed)
{
}

// Off the lattice the particle count leaves the seed out, as grow's particles counts the particles
// added.
TCluster::TCluster(std::unique_ptr<TOffLatticeCluster> ADiscs, std::optional<std::uint64_t> ARngSeed)
    : FDiscs(std::move(ADiscs)), FDiscList(FDiscs->Particles()), FParticles(FDiscs->Count() - 1),
      FRadius(FDiscs->Radius()), FRngSeed(ARngSeed)
{
}

// Members are initialised in the order the class declares them, so FSpheres is set before the
// list, count and radius are read through it; ASpheres is already null by then. Keep that order in
// the header. The seed is left out of the count: 501 spheres make 500 particles.
TCluster::TCluster(std::unique_ptr<TSphereCluster> ASpheres, std::optional<std::uint64_t> ARngSeed)
    : FSpheres(std::move(ASpheres)), FSphereList(FSpheres->Particles()), FParticles(FSpheres->Count() - 1),
      FRadius(FSpheres->Radius()), FRngSeed(ARngSeed)
{
}

py::object TCluster::Pixels()
{
    if (FSpheres)
        return py::none();
    // Tests whether an array is held at all, not its truth in Python, so the picture is made once.
    if (FPixels)
        return FPixels;
    if (FFractal) {
        FPixels = OccupiedArray(*FFractal);
    } else {
        TIndexedPicture Picture;
        {
            // Drawing touches no Python object, so other threads may run; the GIL is back before
            // CoveredArray allocates its array.
            py::gil_scoped_release Release;
            Picture = DrawDiscs(FDiscList, 1, TColouring::None, TPaletteName::Viridis);
        }
        FPixels = CoveredArray(Picture);
    }
    return FPixels;
}

py::object TCluster::Arrivals()
{
    if (!FFractal || !FFractal->Arrivals())
        return py::none();
    if (!FArrivals)
        FArrivals = ArrivalArray(*FFractal->Arrivals());
    return FArrivals;
}

py::object TCluster::Points()
{
    if (FPoints)
        return FPoints;
    if (FDiscs) {
        FPoints = CentreArray(FDiscList);
    } else if (FSpheres) {
        FPoints = CentreArray(FSphereList);
    } else {
        // Goes through Arrivals(), which also fills FArrivals. None is passed on without being
        // kept.
        const py::object Arrived = Arrivals();
        if (Arrived.is_none())
            return Arrived;
        // astype makes a new, writeable float64 array, so it has to be made read-only in its own
        // right.
        FPoints = Arrived.attr("astype")(py::dtype::of<double>());
        FPoints.attr("setflags")(py::arg("write") = false);
    }
    return FPoints;
}

py::object TCluster::Parents()
{
    if (!FDiscs && !FSpheres)
        return py::none();
    if (!FParents)
        FParents = FDiscs ? ParentArray(FDiscList) : ParentArray(FSphereList);
    return FParents;
}

py::dict TCluster::Stats()
{
    std::string Json;
    {
        // The GIL goes before the lock is taken, so a caller waiting for FLock does not stall the
        // interpreter. On leaving, the lock is freed before the GIL is taken back. Only the plain
        // string crosses into the part that needs Python.
        py::gil_scoped_release Release;
        std::lock_guard Lock(FLock);
        Json = FDiscs  ? StatisticsJson(ComputeStatistics(*FDiscs, FDiscList))
            : FSpheres ? StatisticsJson(ComputeStatistics(*FSpheres, FSphereList))
                       : StatisticsText(*FFractal, FFractal->Arrivals());
    }
    return StatisticsDict(Json);
}

void TCluster::Save(const std::string& AFileName)
{
    // The name is checked against the formats of this form of cluster before the lock is taken or
    // any writing starts.
    if (FDiscs)
        RequireDiscFileFormat("save", AFileName);
    else if (FSpheres)
        RequireOffLatticeFileFormat("save", AFileName, 3);
    else
        RequireOutputFormat("save", AFileName);
    py::gil_scoped_release Release;
    std::lock_guard Lock(FLock);
    // The cluster keeps no options of its run, so the disc and sphere writers get default ones.
    if (FDiscs)
        OnFile(AFileName, [&] { WriteDiscFile(FDiscList, TGrowOptions(), AFileName); });
    else if (FSpheres)
        OnFile(AFileName, [&] { WriteSphereFile(FSphereList, TGrowOptions(), AFileName); });
    else
        OnFile(AFileName, [&] { SaveImage(*FFractal, AFileName); });
}

std::string TCluster::Repr() const
{
    const std::string Grid = FFractal ? std::to_string(FFractal->Width()) + " x " + std::to_string(FFractal->Height())
        : FSpheres                    ? std::string(ModelName(TGrowModel::OffLattice)) + " in space"
                                      : ModelName(TGrowModel::OffLattice);
    return "<frostmoss.Cluster " + Grid + ", " + std::to_string(FParticles) + " particles, radius " + Fixed(FRadius, 2)
        + ", rng_seed " + (FRngSeed ? std::to_string(*FRngSeed) : "None") + ">";
}

std::string StatisticsText(TDLAFractal& AFractal, const TArrivals* AArrivals)
{
    const TStatistics Statistics = ComputeStatistics(AFractal);
    if (!AArrivals)
        return StatisticsJson(Statistics, nullptr);
    // GrowthDimension gets the points in arrival order, copied into a vector; keep that order, as
    // the fit is of growth.
    std::vector<TPoint> Particles(static_cast<std::size_t>(AArrivals->Count()));
    for (std::size_t I = 0; I < Particles.size(); ++I)
        Particles[I] = AArrivals->At(static_cast<std::int64_t>(I));
    const TDimensionFit Growth = GrowthDimension(Particles);
    return StatisticsJson(Statistics, &Growth);
}

py::dict StatisticsDict(const std::string& AJson)
{
    return py::module_::import("json").attr("loads")(AJson);
}
