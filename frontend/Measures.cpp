#include "Measures.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr TBitmap::TPixel Empty = -1;

// The smallest whole b with b * b >= AValue.
std::int64_t CeilSqrt(std::int64_t AValue)
{
    auto Root = static_cast<std::int64_t>(std::sqrt(static_cast<double>(AValue)));
    while (Root * Root < AValue)
        ++Root;
    while (Root > 0 && (Root - 1) * (Root - 1) >= AValue)
        --Root;
    return Root;
}

struct TBounds {
    std::int32_t Left = 0, Top = 0, Right = -1, Bottom = -1; // inclusive; Right < Left when empty
    bool Empty() const { return Right < Left; }
};

TBounds OccupiedBounds(const TBitmap& ABitmap)
{
    TBounds Bounds{ABitmap.Width(), ABitmap.Height(), -1, -1};
    std::vector<TBitmap::TPixel> Scratch;
    for (std::int32_t Y = 0; Y < ABitmap.Height(); ++Y) {
        const TBitmap::TPixel* Row = ABitmap.ReadRow(Y, Scratch);
        for (std::int32_t X = 0; X < ABitmap.Width(); ++X)
            if (Row[X] != Empty) {
                Bounds.Left = std::min(Bounds.Left, X);
                Bounds.Right = std::max(Bounds.Right, X);
                Bounds.Top = std::min(Bounds.Top, Y);
                Bounds.Bottom = Y;
            }
    }
    return Bounds;
}

} // namespace

TDimensionFit FitPowerLaw(const std::vector<double>& AScales, const std::vector<double>& AMass)
{
    std::vector<double> Xs;
    std::vector<double> Ys;
    TDimensionFit Fit;
    for (std::size_t I = 0; I < AScales.size(); ++I) {
        if (AMass[I] <= 0)
            continue;
        Fit.RMin = Xs.empty() ? AScales[I] : std::min(Fit.RMin, AScales[I]);
        Fit.RMax = std::max(Fit.RMax, AScales[I]);
        Xs.push_back(std::log(AScales[I]));
        Ys.push_back(std::log(AMass[I]));
    }
    const auto N = static_cast<double>(Xs.size());
    if (Xs.size() < 3)
        return {};
    double MeanX = 0, MeanY = 0;
    for (std::size_t I = 0; I < Xs.size(); ++I) {
        MeanX += Xs[I] / N;
        MeanY += Ys[I] / N;
    }
    double Sxx = 0, Sxy = 0;
    for (std::size_t I = 0; I < Xs.size(); ++I) {
        Sxx += (Xs[I] - MeanX) * (Xs[I] - MeanX);
        Sxy += (Xs[I] - MeanX) * (Ys[I] - MeanY);
    }
    Fit.Slope = Sxy / Sxx;
    Fit.Intercept = MeanY - Fit.Slope * MeanX;
    Fit.Value = Fit.Slope;
    double Residuals = 0;
    for (std::size_t I = 0; I < Xs.size(); ++I) {
        const double E = Ys[I] - MeanY - Fit.Slope * (Xs[I] - MeanX);
        Residuals += E * E;
    }
    Fit.StdErr = std::sqrt(Residuals / (N - 2) / Sxx);
    Fit.Valid = true;
    return Fit;
}

double RadiusOfGyration(const TBitmap& ABitmap)
{
    // Offsets from the grid's middle keep the sums small, so the difference below loses little.
    const std::int64_t Cx = ABitmap.Width() / 2;
    const std::int64_t Cy = ABitmap.Height() / 2;
    std::int64_t Count = 0, SumX = 0, SumY = 0;
    long double SumSquares = 0;
    std::vector<TBitmap::TPixel> Scratch;
    for (std::int32_t Y = 0; Y < ABitmap.Height(); ++Y) {
        const TBitmap::TPixel* Row = ABitmap.ReadRow(Y, Scratch);
        const std::int64_t Dy = Y - Cy;
        for (std::int32_t X = 0; X < ABitmap.Width(); ++X)
            if (Row[X] != Empty) {
                const std::int64_t Dx = X - Cx;
                ++Count;
                SumX += Dx;
                SumY += Dy;
                SumSquares += static_cast<long double>(Dx * Dx + Dy * Dy);
            }
    }
    if (Count == 0)
        return 0;
    const long double N = Count;
    const long double MeanX = SumX / N, MeanY = SumY / N;
    const long double Variance = SumSquares / N - MeanX * MeanX - MeanY * MeanY;
    return static_cast<double>(std::sqrt(std::max<long double>(Variance, 0)));
}

namespace {

// Whole scales from AFirst up to ALast, four to each doubling, each once.
std::vector<std::int64_t> QuarterOctaves(std::int64_t AFirst, std::int64_t ALast)
{
    std::vector<std::int64_t> Scales;
    for (int K = 0;; ++K) {
        const auto Scale = static_cast<std::int64_t>(std::lround(static_cast<double>(AFirst) * std::exp2(K / 4.0)));
        if (Scale > ALast)
            break;
        if (Scales.empty() || Scales.back() != Scale)
            Scales.push_back(Scale);
    }
    return Scales;
}

// Fits the points whose scale lies in [AFrom, ATo] and keeps all of them for plots.
TDimensionFit FitRange(const std::vector<double>& AScales, const std::vector<double>& AValues, double AFrom, double ATo)
{
    std::vector<double> Scales;
    std::vector<double> Values;
    for (std::size_t I = 0; I < AScales.size(); ++I)
        if (AScales[I] >= AFrom && AScales[I] <= ATo) {
            Scales.push_back(AScales[I]);
            Values.push_back(AValues[I]);
        }
    TDimensionFit Fit = FitPowerLaw(Scales, Values);
    Fit.Scales = AScales;
    Fit.Values = AValues;
    return Fit;
}

} // namespace

// AMass[b], the mass at distances in (b - 1, b], summed outwards and fitted from ASmallest to
// ALargest on the radii of quarter octaves.
TDimensionFit FitMassProfile(std::vector<double>& AMass, std::int64_t ASmallest, std::int64_t ALargest)
{
    for (std::size_t B = 1; B < AMass.size(); ++B)
        AMass[B] += AMass[B - 1];
    std::vector<double> Radii;
    std::vector<double> Masses;
    for (const std::int64_t R : QuarterOctaves(1, static_cast<std::int64_t>(AMass.size()) - 1)) {
        Radii.push_back(static_cast<double>(R));
        Masses.push_back(AMass[static_cast<std::size_t>(R)]);
    }
    return FitRange(Radii, Masses, static_cast<double>(ASmallest), static_cast<double>(ALargest));
}

TDimensionFit MassRadiusDimension(const TBitmap& ABitmap, std::int32_t ACentreX, std::int32_t ACentreY, double ARadius)
{
    // Near the seed the lattice shows (the first branches are a few pixels wide and their mass
    // grows unevenly up to about 10 pixels out), and beyond half the radius the outer branches
    // are still growing: the fit keeps to the settled interior, from 10 pixels out where the
    // interior spans more than three octaves, and from 2 in small clusters.
    const auto Largest = static_cast<std::int64_t>(ARadius / 2);
    const std::int64_t Smallest = std::clamp<std::int64_t>(Largest / 8, 2, 10);
    if (Largest < Smallest)
        return {};
    const auto Outermost = static_cast<std::int64_t>(ARadius);

    // Mass[b]: the occupied pixels whose distance d from the centre has b - 1 < d <= b.
    std::vector<double> Mass(static_cast<std::size_t>(Outermost) + 1, 0.0);
    const std::int64_t OutermostSquare = Outermost * Outermost;
    const std::int32_t Top = static_cast<std::int32_t>(std::max<std::int64_t>(0, ACentreY - Outermost));
    const std::int32_t Bottom = static_cast<std::int32_t>(
        std::min<std::int64_t>(ABitmap.Height() - 1, ACentreY + Outermost));
    const std::int32_t Left = static_cast<std::int32_t>(std::max<std::int64_t>(0, ACentreX - Outermost));
    const std::int32_t Right = static_cast<std::int32_t>(
        std::min<std::int64_t>(ABitmap.Width() - 1, ACentreX + Outermost));
    std::vector<TBitmap::TPixel> Scratch;
    for (std::int32_t Y = Top; Y <= Bottom; ++Y) {
        const TBitmap::TPixel* Row = ABitmap.ReadRow(Y, Scratch);
        const std::int64_t Dy = Y - ACentreY;
        for (std::int32_t X = Left; X <= Right; ++X) {
            const std::int64_t Dx = X - ACentreX;
            const std::int64_t Square = Dx * Dx + Dy * Dy;
            if (Row[X] != Empty && Square <= OutermostSquare)
                Mass[static_cast<std::size_t>(CeilSqrt(Square))] += 1;
        }
    }
    return FitMassProfile(Mass, Smallest, Largest);
}

TDimensionFit MassRadiusDimension(const std::vector<TOffLatticeParticle>& AParticles)
{
    double Radius = 0;
    for (const TOffLatticeParticle& P : AParticles)
        Radius = std::max(Radius, std::hypot(P.X - AParticles[0].X, P.Y - AParticles[0].Y));
    const auto Largest = static_cast<std::int64_t>(Radius / 2);
    const std::int64_t Smallest = std::clamp<std::int64_t>(Largest / 8, 2, 10);
    if (Largest < Smallest)
        return {};
    std::vector<double> Mass(static_cast<std::size_t>(std::ceil(Radius)) + 1, 0.0);
    for (const TOffLatticeParticle& P : AParticles)
        Mass[static_cast<std::size_t>(std::ceil(std::hypot(P.X - AParticles[0].X, P.Y - AParticles[0].Y)))] += 1;
    return FitMassProfile(Mass, Smallest, Largest);
}

TDimensionFit BoxCountingDimension(const TBitmap& ABitmap)
{
    const TBounds Bounds = OccupiedBounds(ABitmap);
    if (Bounds.Empty())
        return {};
    const std::int32_t BoxWidth = Bounds.Right - Bounds.Left + 1;
    const std::int32_t Extent = std::max(BoxWidth, Bounds.Bottom - Bounds.Top + 1);

    // Boxes of 1 and 2 pixels see the one-pixel branches rather than the cluster, and boxes of
    // more than a quarter of the cluster see its outline: the fit takes sizes 4, 8, ... up to
    // Extent / 4 of the sizes 1, 2, 4, ... up to Extent that are counted.
    struct TLevel {
        int Shift;                       // the box size is 1 << Shift
        std::vector<std::uint8_t> Flags; // one per box of the current row of boxes
        double Count = 0;
    };
    std::vector<TLevel> Levels;
    for (int Shift = 0; (std::int64_t{1} << Shift) <= Extent; ++Shift)
        Levels.push_back({Shift, std::vector<std::uint8_t>(static_cast<std::size_t>(((BoxWidth - 1) >> Shift) + 1))});

    // One pass over the rows: each level flags the boxes of its current row of boxes and counts
    // them whenever that row of boxes is complete.
    std::vector<TBitmap::TPixel> Scratch;
    for (std::int32_t Y = Bounds.Top; Y <= Bounds.Bottom; ++Y) {
        const TBitmap::TPixel* Row = ABitmap.ReadRow(Y, Scratch);
        for (std::int32_t X = Bounds.Left; X <= Bounds.Right; ++X)
            if (Row[X] != Empty)
                for (TLevel& Level : Levels)
                    Level.Flags[static_cast<std::size_t>((X - Bounds.Left) >> Level.Shift)] = 1;
        for (TLevel& Level : Levels) {
            if (((Y - Bounds.Top + 1) & ((1 << Level.Shift) - 1)) != 0 && Y != Bounds.Bottom)
                continue;
            Level.Count += static_cast<double>(std::count(Level.Flags.begin(), Level.Flags.end(), 1));
            std::fill(Level.Flags.begin(), Level.Flags.end(), 0);
        }
    }
    std::vector<double> Sizes;
    std::vector<double> Counts;
    for (const TLevel& Level : Levels) {
        Sizes.push_back(std::exp2(Level.Shift));
        Counts.push_back(Level.Count);
    }
    // The count falls as the boxes grow: N(s) ~ s^-D.
    TDimensionFit Fit = FitRange(Sizes, Counts, 4, Extent / 4);
    Fit.Value = -Fit.Value;
    return Fit;
}

namespace {

// The growth curve of ATotal particles, AAt(N) the place of particle N about the first (z = 0 in
// the plane, which adds nothing to any sum).
template <class TAt>
TDimensionFit GrowthFit(std::int64_t ATotal, TAt AAt)
{
    std::vector<double> Counts;
    std::vector<double> Radii;
    // Sums about the first particle keep the numbers small.
    long double SumX = 0, SumY = 0, SumZ = 0, SumSquares = 0;
    std::int64_t N = 0;
    for (const std::int64_t Next : QuarterOctaves(1, ATotal)) {
        for (; N < Next; ++N) {
            const auto [Dx, Dy, Dz] = AAt(static_cast<std::size_t>(N));
            SumX += Dx;
            SumY += Dy;
            SumZ += Dz;
            SumSquares += Dx * Dx + Dy * Dy + Dz * Dz;
        }
        const long double Count = static_cast<long double>(N);
        const long double Variance = SumSquares / Count - (SumX / Count) * (SumX / Count)
            - (SumY / Count) * (SumY / Count) - (SumZ / Count) * (SumZ / Count);
        Counts.push_back(static_cast<double>(N));
        Radii.push_back(static_cast<double>(std::sqrt(std::max<long double>(Variance, 0))));
    }
    // Rg ~ N^(1/D): D is the reciprocal of the slope, its error the slope's divided by its square.
    TDimensionFit Fit = FitRange(Counts, Radii, GrowthFitFrom, static_cast<double>(ATotal));
    if (Fit.Valid && Fit.Slope > 0) {
        Fit.Value = 1 / Fit.Slope;
        Fit.StdErr = Fit.StdErr / (Fit.Slope * Fit.Slope);
    } else {
        Fit.Valid = false;
    }
    return Fit;
}

} // namespace

TDimensionFit GrowthDimension(const std::vector<TPoint>& AParticles)
{
    return GrowthFit(static_cast<std::int64_t>(AParticles.size()), [&](std::size_t AIndex) {
        return std::array<long double, 3>{static_cast<long double>(AParticles[AIndex].X - AParticles[0].X),
            static_cast<long double>(AParticles[AIndex].Y - AParticles[0].Y), 0};
    });
}

TDimensionFit GrowthDimension(const std::vector<TOffLatticeParticle>& AParticles)
{
    return GrowthFit(static_cast<std::int64_t>(AParticles.size()), [&](std::size_t AIndex) {
        return std::array<long double, 3>{
            AParticles[AIndex].X - AParticles[0].X, AParticles[AIndex].Y - AParticles[0].Y, 0};
    });
}

TStatistics ComputeStatistics(TDLAFractal& AFractal)
{
    TStatistics Statistics;
    Statistics.Width = AFractal.Width();
    Statistics.Height = AFractal.Height();
    Statistics.Radius = AFractal.ComputeRadius();
    Statistics.Particles = AFractal.CountParticles();
    Statistics.RadiusOfGyration = RadiusOfGyration(AFractal);
    Statistics.MassRadius = MassRadiusDimension(AFractal, AFractal.CentreX(), AFractal.CentreY(), Statistics.Radius);
    Statistics.BoxCounting = BoxCountingDimension(AFractal);
    return Statistics;
}

TDimensionFit GrowthDimension(const std::vector<TSphereParticle>& AParticles)
{
    return GrowthFit(static_cast<std::int64_t>(AParticles.size()), [&](std::size_t AIndex) {
        return std::array<long double, 3>{AParticles[AIndex].X - AParticles[0].X,
            AParticles[AIndex].Y - AParticles[0].Y, AParticles[AIndex].Z - AParticles[0].Z};
    });
}

TDimensionFit MassRadiusDimension(const std::vector<TSphereParticle>& AParticles)
{
    const auto From = [&AParticles](const TSphereParticle& AP) {
        return std::sqrt((AP.X - AParticles[0].X) * (AP.X - AParticles[0].X)
            + (AP.Y - AParticles[0].Y) * (AP.Y - AParticles[0].Y)
            + (AP.Z - AParticles[0].Z) * (AP.Z - AParticles[0].Z));
    };
    double Radius = 0;
    for (const TSphereParticle& P : AParticles)
        Radius = std::max(Radius, From(P));
    const auto Largest = static_cast<std::int64_t>(Radius / 2);
    const std::int64_t Smallest = std::clamp<std::int64_t>(Largest / 8, 2, 10);
    if (Largest < Smallest)
        return {};
    std::vector<double> Mass(static_cast<std::size_t>(std::ceil(Radius)) + 1, 0.0);
    for (const TSphereParticle& P : AParticles)
        Mass[static_cast<std::size_t>(std::ceil(From(P)))] += 1;
    return FitMassProfile(Mass, Smallest, Largest);
}

double RadiusOfGyration(const std::vector<TSphereParticle>& AParticles)
{
    long double SumX = 0, SumY = 0, SumZ = 0, SumSquares = 0;
    for (const TSphereParticle& P : AParticles) {
        SumX += P.X;
        SumY += P.Y;
        SumZ += P.Z;
        SumSquares += static_cast<long double>(P.X) * P.X + static_cast<long double>(P.Y) * P.Y
            + static_cast<long double>(P.Z) * P.Z;
    }
    if (AParticles.empty())
        return 0;
    const auto N = static_cast<long double>(AParticles.size());
    const long double Variance = SumSquares / N - (SumX / N) * (SumX / N) - (SumY / N) * (SumY / N)
        - (SumZ / N) * (SumZ / N);
    return static_cast<double>(std::sqrt(std::max<long double>(Variance, 0)));
}

TSphereStatistics ComputeStatistics(const TSphereCluster& ACluster, const std::vector<TSphereParticle>& AParticles)
{
    TSphereStatistics Statistics;
    Statistics.Particles = ACluster.Count();
    Statistics.Radius = ACluster.Radius();
    Statistics.RadiusOfGyration = RadiusOfGyration(AParticles);
    Statistics.MassRadius = MassRadiusDimension(AParticles);
    Statistics.Growth = GrowthDimension(AParticles);
    return Statistics;
}

TOffLatticeStatistics ComputeStatistics(
    const TOffLatticeCluster& ACluster, const std::vector<TOffLatticeParticle>& AParticles)
{
    TOffLatticeStatistics Statistics;
    Statistics.Particles = ACluster.Count();
    Statistics.Radius = ACluster.Radius();
    Statistics.MassRadius = MassRadiusDimension(AParticles);
    Statistics.Growth = GrowthDimension(AParticles);
    return Statistics;
}
