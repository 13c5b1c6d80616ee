// How a run makes and waits for one worker thread: alone in Workers.cpp, so that the tests can
// link versions of their own that fail as the system seldom does
// (tests/engine/support/WorkerFaults.cpp), and the product carries nothing of them.
#pragma once

#include "frostmoss/Frostmoss.h"

#include <cstdint>
#include <thread>

using TWorkerBody = void (*)(TDLAFractal* AFractal, std::int32_t AWorker, std::uint64_t ASeed);

// A thread that runs ABody for worker number AWorker. Raises std::system_error when the system
// cannot make one.
std::thread StartWorker(TWorkerBody ABody, TDLAFractal* AFractal, std::int32_t AWorker, std::uint64_t ASeed);
// Waits for worker number AWorker to end. Raises std::system_error when the wait fails.
void JoinWorker(std::thread& AThread, std::size_t AWorker);
