/*
 * Turns the measured statistics of a lattice cluster, a cluster of discs or a cluster of spheres
 * into one JSON object. Each overload adds its members in the order they are to appear and nests
 * every dimension fit through FitJson.
 */
#include "Json.h"

#include "GrowOptions.h"

#include <cmath>

TJsonObject FitJson(const TDimensionFit& AFit)
{
    TJsonObject Object;
    // AddNumber writes null for a number that is not finite, so NaN is how an invalid fit keeps
    // its four keys while none shows the default 0 as if it had been measured.
    const double Nothing = std::nan("");
    Object.AddNumber("value", AFit.Valid ? AFit.Value : Nothing)
        .AddNumber("stderr", AFit.Valid ? AFit.StdErr : Nothing)
        .AddNumber("r_min", AFit.Valid ? AFit.RMin : Nothing)
        .AddNumber("r_max", AFit.Valid ? AFit.RMax : Nothing);
    return Object;
}

std::string StatisticsJson(const TStatistics& AStatistics, const TDimensionFit* AGrowth)
{
    TJsonObject Object;
    Object.AddInteger("width", AStatistics.Width)
        .AddInteger("height", AStatistics.Height)
        .AddNumber("radius", AStatistics.Radius)
        .AddInteger("particles", AStatistics.Particles)
        .AddNumber("radius_of_gyration", AStatistics.RadiusOfGyration)
        .AddObject("dimension_mass_radius", FitJson(AStatistics.MassRadius))
        .AddObject("dimension_box_counting", FitJson(AStatistics.BoxCounting));
    // A null AGrowth leaves the member out, while a fit that is given but not valid appears with
    // four nulls.
    if (AGrowth)
        Object.AddObject("dimension_growth", FitJson(*AGrowth));
    return Object.Text();
}

std::string StatisticsJson(const TOffLatticeStatistics& AStatistics)
{
    TJsonObject Object;
    Object.AddString("model", ModelName(TGrowModel::OffLattice))
        .AddInteger("particles", AStatistics.Particles)
        .AddNumber("radius", AStatistics.Radius)
        .AddObject("dimension_mass_radius", FitJson(AStatistics.MassRadius))
        .AddObject("dimension_growth", FitJson(AStatistics.Growth));
    return Object.Text();
}

std::string StatisticsJson(const TSphereStatistics& AStatistics)
{
    TJsonObject Object;
    // Discs carry the same model name; the dimensions member, which only spheres have, tells the
    // two objects apart.
    Object.AddString("model", ModelName(TGrowModel::OffLattice))
        .AddInteger("dimensions", 3)
        .AddInteger("particles", AStatistics.Particles)
        .AddNumber("radius", AStatistics.Radius)
        .AddNumber("radius_of_gyration", AStatistics.RadiusOfGyration)
        .AddObject("dimension_mass_radius", FitJson(AStatistics.MassRadius))
        .AddObject("dimension_growth", FitJson(AStatistics.Growth));
    return Object.Text();
}
