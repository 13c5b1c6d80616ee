// Grows one off-lattice cluster and reports its time, radius, memory held by the index and the
// mass-radius dimension, for comparisons with other programs under /usr/bin/time -v:
//   frostmoss_offlattice_grow PARTICLES [THREADS [SEED [EPS]]]
#include "frostmoss/OffLattice.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>

namespace {

// The slope of log N(r) against log r, N(r) the particles within r of the seed, by least squares
// over radii from 1/50 to 1/5 of the cluster's radius (inside the frozen core, away from the
// seed). Counted in place, so that the peak memory stays the cluster's own.
double MassRadiusDimension(const TOffLatticeCluster& ACluster)
{
    constexpr int Points = 20;
    double Radii[Points];
    double Inside[Points] = {};
    for (int Step = 0; Step < Points; ++Step)
        Radii[Step] = ACluster.Radius() / 50 * std::pow(10.0, Step / (Points - 1.0));
    for (std::int64_t Index = 0; Index < ACluster.Count(); ++Index) {
        const TOffLatticeParticle Particle = ACluster.Particle(Index);
        const double Distance = std::hypot(Particle.X, Particle.Y);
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
    TOffLatticeCluster Cluster;
    const auto Start = std::chrono::steady_clock::now();
    Cluster.Grow(Settings);
    const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    std::printf("particles %lld  threads %d  seconds %.3f  rate %.0f/s  radius %.2f  races %lld  bytes/disc %.1f\n",
        static_cast<long long>(Cluster.Count() - 1), Settings.Threads, Seconds,
        static_cast<double>(Cluster.Count() - 1) / Seconds, Cluster.Radius(), static_cast<long long>(Cluster.Races()),
        static_cast<double>(Cluster.Bytes()) / static_cast<double>(Cluster.Count()));
    std::printf("mass-radius dimension %.3f\n", MassRadiusDimension(Cluster));
    return 0;
}
