// The run of a cluster off the lattice in the window: a thread of its own that grows the cluster
// in slices of a second, each with seeds of its own, until Stop. What a slice raises ends the
// run from within (Ended) and is raised again by Stop, on the window's thread.
#pragma once

#include "GrowthModel.h"

#include "frostmoss/OffLattice.h"

#include <atomic>
#include <exception>
#include <functional>
#include <thread>

class TClusterRun {
public:
    TClusterRun() = default;
    // Stop comes first: a run still going when its owner goes is ended without a word.
    ~TClusterRun();
    TClusterRun(const TClusterRun&) = delete;
    TClusterRun& operator=(const TClusterRun&) = delete;

    // Calls AGrow with each slice's settings until Stop, which calls AHalt to end the slice
    // under way (the cluster's Stop).
    void Start(const TRunSettings& ASettings, std::function<void(const TOffLatticeSettings&)> AGrow,
        std::function<void()> AHalt);
    void Stop();
    bool Running() const { return FGrower.joinable(); }
    bool Ended() const { return FEnded.load(std::memory_order_acquire); }

private:
    std::function<void()> FHalt;
    std::thread FGrower;
    std::atomic<bool> FStopRequested{false};
    std::atomic<bool> FEnded{false};
    std::exception_ptr FError;
};
