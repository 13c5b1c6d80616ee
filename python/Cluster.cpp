#include "Cluster.h"

#include "Arrays.h"
#include "GrowOptions.h"
#include "Json.h"
#include "ImageFiles.h"
#include "Measures.h"

#include <vector>

namespace py = pybind11;

TCluster::TCluster(std::unique_ptr<TDLAFractal> AFractal, std::int64_t AParticles, double ARadius,
    std::optional<std::uint64_t> ARngSeed)
    : FFractal(std::move(AFractal)), FParticles(AParticles), FRadius(ARadius), FRngSeed(ARngSeed)
{
}

py::object TCluster::Pixels()
{
    if (!FPixels)
        FPixels = OccupiedArray(*FFractal);
    return FPixels;
}

py::object TCluster::Arrivals()
{
    if (!FFractal->Arrivals())
        return py::none();
    if (!FArrivals)
        FArrivals = ArrivalArray(*FFractal->Arrivals());
    return FArrivals;
}

py::dict TCluster::Stats()
{
    std::string Json;
    {
        py::gil_scoped_release Release;
        std::lock_guard Lock(FLock);
        Json = StatisticsText(*FFractal, FFractal->Arrivals());
    }
    return StatisticsDict(Json);
}

void TCluster::Save(const std::string& AFileName)
{
    RequireOutputFormat("save", AFileName);
    py::gil_scoped_release Release;
    std::lock_guard Lock(FLock);
    OnFile(AFileName, [&] { SaveImage(*FFractal, AFileName); });
}

std::string TCluster::Repr() const
{
    return "<frostmoss.Cluster " + std::to_string(FFractal->Width()) + " x " + std::to_string(FFractal->Height())
        + ", " + std::to_string(FParticles) + " particles, radius " + Fixed(FRadius, 2) + ", rng_seed "
        + (FRngSeed ? std::to_string(*FRngSeed) : "None") + ">";
}

std::string StatisticsText(TDLAFractal& AFractal, const TArrivals* AArrivals)
{
    const TStatistics Statistics = ComputeStatistics(AFractal);
    if (!AArrivals)
        return StatisticsJson(Statistics, nullptr);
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
