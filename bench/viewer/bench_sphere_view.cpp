// Turning the view of a grown cluster of spheres: one redraw of a window of 1000 x 800 pixels,
// the view a few degrees further round each time, for clusters of 10^4 to 10^6 spheres, the
// whole cluster in the window (each sphere a pixel or two at 10^6) or zoomed 4 or 16 times
// further in (most spheres off the window, each a sprite of many pixels), coloured by age; the
// spheres in the order the view keeps them, and once in arrival order to show what that gains.
#include "SphereSplat.h"

#include "frostmoss/OffLattice3D.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int Width = 1000;
constexpr int Height = 800;
constexpr double Turn = 3; // degrees of azimuth between redraws

struct TScenario {
    const char* Name;
    std::int64_t Particles;
    double Zoom;  // times the zoom that fits the cluster
    bool Ordered; // as the view orders them for drawing, or in arrival order
};

constexpr TScenario Views[] = {
    {"1e4/fit", 10000, 1, true},
    {"1e4/zoom_4x", 10000, 4, true},
    {"1e5/fit", 100000, 1, true},
    {"1e5/zoom_4x", 100000, 4, true},
    {"1e6/fit", 1000000, 1, true},
    {"1e6/zoom_4x", 1000000, 4, true},
    {"1e6/zoom_16x", 1000000, 16, true},
    {"1e6/zoom_4x/arrival_order", 1000000, 4, false},
};

struct TGrown {
    std::vector<TSplatSphere> Spheres; // in arrival order
    double Radius;
};

// A cluster of AParticles spheres (DLA, two workers), grown once per size.
const TGrown& Grown(std::int64_t AParticles)
{
    static std::map<std::int64_t, TGrown> Clusters;
    auto Found = Clusters.find(AParticles);
    if (Found == Clusters.end()) {
        TSphereCluster Cluster;
        TOffLatticeSettings Settings;
        Settings.Particles = AParticles - 1;
        Settings.Threads = 2;
        Settings.Seed = 1;
        Cluster.Grow(Settings);
        TGrown Made{{}, Cluster.Radius()};
        for (const TSphereParticle& P : Cluster.Particles())
            Made.Spheres.push_back({static_cast<float>(P.X), static_cast<float>(P.Y), static_cast<float>(P.Z),
                static_cast<std::uint32_t>(Made.Spheres.size())});
        Found = Clusters.emplace(AParticles, std::move(Made)).first;
    }
    return Found->second;
}

// Items: spheres drawn; the time of one redraw is the time of one iteration.
void Redraw(benchmark::State& AState, TScenario AScenario)
{
    const TGrown& Cluster = Grown(AScenario.Particles);
    TSphereFrame Frame;
    Frame.Width = Width;
    Frame.Height = Height;
    // As the view fits it: the ball that holds every sphere within 95 % of the smaller side.
    Frame.View.PixelsPerDiameter = AScenario.Zoom * 0.95 * std::min(Width, Height) / (2 * Cluster.Radius + 1);
    TSphereColours Colours;
    for (std::size_t I = 0; I < Colours.size(); ++I)
        Colours[I] = static_cast<std::uint32_t>(I * 0x010101u);
    std::vector<std::uint32_t> Pixels(static_cast<std::size_t>(Width) * Height);
    TSphereSplat Splat;
    std::vector<TSplatSphere> Spheres = Cluster.Spheres;
    if (AScenario.Ordered)
        OrderForDrawing(Spheres);
    const std::size_t Count = Spheres.size();
    for (auto _ : AState) {
        Frame.View.Azimuth += Turn;
        Splat.Render(Spheres.data(), Count, Frame, &Colours, Pixels.data(), Width);
        benchmark::DoNotOptimize(Pixels.data());
    }
    AState.SetItemsProcessed(static_cast<std::int64_t>(AState.iterations()) * static_cast<std::int64_t>(Count));
    AState.counters["pixels/diameter"] = Frame.View.PixelsPerDiameter;
}

// Items: spheres put in order for drawing, as the view does once a cluster has grown by an
// eighth since the last time.
void Order(benchmark::State& AState, std::int64_t AParticles)
{
    const TGrown& Cluster = Grown(AParticles);
    for (auto _ : AState) {
        std::vector<TSplatSphere> Spheres = Cluster.Spheres;
        OrderForDrawing(Spheres);
        benchmark::DoNotOptimize(Spheres.data());
    }
    AState.SetItemsProcessed(static_cast<std::int64_t>(AState.iterations()) * AParticles);
}

const bool Registered = [] {
    for (const TScenario& View : Views)
        benchmark::RegisterBenchmark((std::string("SphereView/") + View.Name).c_str(), Redraw, View)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    for (const std::int64_t Particles : {100000, 1000000})
        benchmark::RegisterBenchmark(
            ("SphereOrder/1e" + std::to_string(Particles == 100000 ? 5 : 6)).c_str(), Order, Particles)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    return true;
}();

} // namespace
