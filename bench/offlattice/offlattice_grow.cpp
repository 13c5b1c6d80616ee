// Grows one cluster of discs (or of spheres) and reports its time, radius, memory held by the
// index, its mass-radius and growth-curve dimensions and its cubic trace, for comparisons with
// other programs under /usr/bin/time -v:
//   frostmoss_offlattice_grow PARTICLES [THREADS [SEED [EPS [DIMENSIONS]]]]
// Everything is counted in place from the cluster, so that the peak memory stays its own.
#include "frostmoss/OffLattice.h"
#include "frostmoss/OffLattice3D.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>

namespace {

std::array<double, 2> At(const TOffLatticeParticle& AParticle) { return {AParticle.X, AParticle.Y}; }
std::array<double, 3> At(const TSphereParticle& AParticle) { return {AParticle.X, AParticle.Y, AParticle.Z}; }

template <class TCluster>
double Squared(const TCluster& ACluster, std::int64_t AIndex)
{
    double Sum = 0;
    for (const double Coordinate : At(ACluster.Particle(AIndex)))
        Sum += Coordinate * Coordinate;
    return Sum;
}

// The slope of log Y against log X by least squares.
struct TFit {
    double SX = 0, SY = 0, SXX = 0, SXY = 0, Points = 0;
    void Add(double AX, double AY)
    {
        const double LX = std::log(AX);
        const double LY = std::log(AY);
        SX += LX, SY += LY, SXX += LX * LX, SXY += LX * LY, Points += 1;
    }
    double Slope() const { return (Points * SXY - SX * SY) / (Points * SXX - SX * SX); }
};

// The slope of log N(r) against log r, N(r) the particles within r of the seed, over radii from
// 1/50 to 1/5 of the cluster's radius (inside the frozen core, away from the seed).
template <class TCluster>
double MassRadiusDimension(const TCluster& ACluster)
{
    constexpr int Points = 20;
    double Radii[Points];
    double Inside[Points] = {};
    for (int Step = 0; Step < Points; ++Step)
        Radii[Step] = ACluster.Radius() / 50 * std::pow(10.0, Step / (Points - 1.0));
    for (std::int64_t Index = 0; Index < ACluster.Count(); ++Index) {
        const double Distance = std::sqrt(Squared(ACluster, Index));
        for (int Step = 0; Step < Points; ++Step)
            Inside[Step] += Distance <= Radii[Step];
    }
    TFit Fit;
    for (int Step = 0; Step < Points; ++Step)
        Fit.Add(Radii[Step], Inside[Step]);
    return Fit.Slope();
}

// The growth curve: Rg of the first N particles against N, for N from 1 000 on in steps of a
// quarter octave; Rg grows as N^(1/D), so D is the reciprocal of the slope.
template <class TCluster>
double GrowthDimension(const TCluster& ACluster)
{
    TFit Fit;
    long double Sum[3] = {}, Squares = 0;
    std::int64_t N = 0;
    for (double Next = 1000; Next <= static_cast<double>(ACluster.Count()); Next *= std::pow(2.0, 0.25)) {
        for (; N < static_cast<std::int64_t>(Next); ++N) {
            const auto P = At(ACluster.Particle(N));
            for (std::size_t Axis = 0; Axis < P.size(); ++Axis) {
                Sum[Axis] += P[Axis];
                Squares += static_cast<long double>(P[Axis]) * P[Axis];
            }
        }
        const auto Count = static_cast<long double>(N);
        const long double Variance
            = Squares / Count - (Sum[0] * Sum[0] + Sum[1] * Sum[1] + Sum[2] * Sum[2]) / (Count * Count);
        Fit.Add(static_cast<double>(N), std::sqrt(static_cast<double>(Variance)));
    }
    return 1 / Fit.Slope();
}

// No trace of the axes: the mean of the sum of x^4 over r^4 across the particles beyond half the
// radius is 3 / (D + 2) for an isotropic cloud in D dimensions. Prints it with its standard error.
template <class TCluster>
void CubicTrace(const TCluster& ACluster)
{
    double Sum = 0, Squares = 0, Count = 0;
    std::size_t Dimensions = 0;
    for (std::int64_t Index = 1; Index < ACluster.Count(); ++Index) {
        const auto P = At(ACluster.Particle(Index));
        Dimensions = P.size();
        const double R2 = Squared(ACluster, Index);
        if (R2 < ACluster.Radius() * ACluster.Radius() / 4)
            continue;
        double Value = 0;
        for (const double Coordinate : P)
            Value += Coordinate * Coordinate * Coordinate * Coordinate;
        Value /= R2 * R2;
        Sum += Value, Squares += Value * Value, Count += 1;
    }
    const double Mean = Sum / Count;
    std::printf("cubic trace %.5f +- %.5f (isotropic %.2f) over %.0f particles\n", Mean,
        std::sqrt((Squares / Count - Mean * Mean) / Count), 3.0 / (static_cast<double>(Dimensions) + 2), Count);
}

template <class TCluster>
void Grow(const TOffLatticeSettings& ASettings)
{
    TCluster Cluster;
    const auto Start = std::chrono::steady_clock::now();
    Cluster.Grow(ASettings);
    const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    std::printf("particles %lld  threads %d  seconds %.3f  rate %.0f/s  radius %.2f  races %lld",
        static_cast<long long>(Cluster.Count() - 1), ASettings.Threads, Seconds,
        static_cast<double>(Cluster.Count() - 1) / Seconds, Cluster.Radius(), static_cast<long long>(Cluster.Races()));
    if constexpr (requires { Cluster.Bytes(); })
        std::printf("  bytes/particle %.1f", static_cast<double>(Cluster.Bytes()) / static_cast<double>(Cluster.Count()));
    std::printf("\n");
    std::printf("mass-radius dimension %.3f  growth-curve dimension %.3f\n", MassRadiusDimension(Cluster),
        GrowthDimension(Cluster));
    CubicTrace(Cluster);
}

} // namespace

int main(int AArgc, char** AArgv)
{
    if (AArgc < 2) {
        std::fprintf(stderr, "usage: %s PARTICLES [THREADS [SEED [EPS [DIMENSIONS]]]]\n", AArgv[0]);
        return 2;
    }
    TOffLatticeSettings Settings;
    Settings.Particles = std::atoll(AArgv[1]);
    Settings.Threads = AArgc > 2 ? std::atoi(AArgv[2]) : 1;
    Settings.Seed = AArgc > 3 ? std::strtoull(AArgv[3], nullptr, 10) : 1;
    Settings.ContactTolerance = AArgc > 4 ? std::atof(AArgv[4]) : 1e-6;
    const int Dimensions = AArgc > 5 ? std::atoi(AArgv[5]) : 2;
    if (Dimensions == 3)
        Grow<TSphereCluster>(Settings);
    else
        Grow<TOffLatticeCluster>(Settings);
    return 0;
}
