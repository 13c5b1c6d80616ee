// Grows one cluster of spheres and reports its time, radius, memory held by the index and the
// mass-radius dimension, for comparisons with other programs under /usr/bin/time -v:
//   frostmoss_spheres_grow PARTICLES [THREADS [SEED [EPS]]]
#include "frostmoss/OffLattice3D.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>

namespace {

// The slope of log N(r) against log r, N(r) the particles within r of the seed, by least squares
// over radii from 1/50 to 1/5 of the cluster's radius. Counted in place, so that the peak memory
// stays the cluster's own.
double MassRadiusDimension(const TSphereCluster& ACluster)
{
    constexpr int Points = 20;
    double Radii[Points];
    double Inside[Points] = {};
    for (int Step = 0; Step < Points; ++Step)
        Radii[Step] = ACluster.Radius() / 50 * std::pow(10.0, Step / (Points - 1.0));
    for (std::int64_t Index = 0; Index < ACluster.Count(); ++Index) {
        const TSphereParticle Particle = ACluster.Particle(Index);
        const double Distance = std::sqrt(Particle.X * Particle.X + Particle.Y * Particle.Y + Particle.Z * Particle.Z);
        for (int Step = 0; Step < Points; ++Step)
            Inside[Step] += Distance <= Radii[Step];
    }
    double SX = 0, SY = 0, SXX = 0, SXY = 0;
    for (int Step = 0; Step < Points; ++Step) {
        const double LX = std::log(Radii[Step]);
        const double LY = std::log(Inside[Step]);
        SX += LX;
        SY += LY;
        SXX += LX * LX;
        SXY += LX * LY;
    }
    return (Points * SXY - SX * SY) / (Points * SXX - SX * SX);
}

// The growth curve: Rg of the first N particles against N, for N from 1 000 on in steps of a
// quarter octave; Rg grows as N^(1/D), so D is the reciprocal of the slope.
double GrowthDimension(const TSphereCluster& ACluster)
{
    double SX = 0, SY = 0, SXX = 0, SXY = 0;
    int Points = 0;
    long double Sum[3] = {}, Squares = 0;
    std::int64_t N = 0;
    for (double Next = 1000; Next <= static_cast<double>(ACluster.Count()); Next *= std::pow(2.0, 0.25)) {
        for (; N < static_cast<std::int64_t>(Next); ++N) {
            const TSphereParticle P = ACluster.Particle(N);
            Sum[0] += P.X, Sum[1] += P.Y, Sum[2] += P.Z;
            Squares += static_cast<long double>(P.X) * P.X + static_cast<long double>(P.Y) * P.Y
                + static_cast<long double>(P.Z) * P.Z;
        }
        const long double Count = static_cast<long double>(N);
        const long double Variance = Squares / Count
            - (Sum[0] * Sum[0] + Sum[1] * Sum[1] + Sum[2] * Sum[2]) / (Count * Count);
        const double LX = std::log(static_cast<double>(N));
        const double LY = 0.5 * std::log(static_cast<double>(Variance));
        SX += LX, SY += LY, SXX += LX * LX, SXY += LX * LY;
        ++Points;
    }
    return (Points * SXX - SX * SX) / (Points * SXY - SX * SY);
}

// No cubic trace: the mean of (x^4 + y^4 + z^4) / r^4 over the particles beyond half the radius
// is 3/5 for an isotropic cloud. Prints it with its standard error.
void CubicTrace(const TSphereCluster& ACluster)
{
    double Sum = 0, Squares = 0, Count = 0;
    for (std::int64_t Index = 1; Index < ACluster.Count(); ++Index) {
        const TSphereParticle P = ACluster.Particle(Index);
        const double R2 = P.X * P.X + P.Y * P.Y + P.Z * P.Z;
        if (R2 < ACluster.Radius() * ACluster.Radius() / 4)
            continue;
        const double Value = (P.X * P.X * P.X * P.X + P.Y * P.Y * P.Y * P.Y + P.Z * P.Z * P.Z * P.Z) / (R2 * R2);
        Sum += Value, Squares += Value * Value, Count += 1;
    }
    const double Mean = Sum / Count;
    std::printf("cubic trace %.5f +- %.5f (isotropic 0.6) over %.0f particles\n", Mean,
        std::sqrt((Squares / Count - Mean * Mean) / Count), Count);
}

} // namespace

int main(int AArgc, char** AArgv)
{
    if (AArgc < 2) {
        std::fprintf(stderr, "usage: %s PARTICLES [THREADS [SEED [EPS]]]\n", AArgv[0]);
        return 2;
    }
    TOffLatticeSettings Settings;
    Settings.Particles = std::atoll(AArgv[1]);
    Settings.Threads = AArgc > 2 ? std::atoi(AArgv[2]) : 1;
    Settings.Seed = AArgc > 3 ? std::strtoull(AArgv[3], nullptr, 10) : 1;
    Settings.ContactTolerance = AArgc > 4 ? std::atof(AArgv[4]) : 1e-6;
    TSphereCluster Cluster;
    const auto Start = std::chrono::steady_clock::now();
    Cluster.Grow(Settings);
    const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    std::printf("particles %lld  threads %d  seconds %.3f  rate %.0f/s  radius %.2f  races %lld  bytes/sphere %.1f\n",
        static_cast<long long>(Cluster.Count() - 1), Settings.Threads, Seconds,
        static_cast<double>(Cluster.Count() - 1) / Seconds, Cluster.Radius(), static_cast<long long>(Cluster.Races()),
        static_cast<double>(Cluster.Bytes()) / static_cast<double>(Cluster.Count()));
    std::printf("mass-radius dimension %.3f  growth-curve dimension %.3f\n", MassRadiusDimension(Cluster),
        GrowthDimension(Cluster));
    CubicTrace(Cluster);
    return 0;
}
