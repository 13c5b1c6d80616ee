// Failures the system seldom produces, injected into the engine's runs: the creation of worker
// number CreateFailsAt fails as if the system were out of threads, and the wait for worker number
// WaitFailsAt fails once. -1 means never. The tests that link WorkerFaults.cpp make and wait for
// their workers through it instead of the engine's lattice/Workers.cpp.
#pragma once

struct TWorkerFaults {
    int CreateFailsAt = -1;
    int WaitFailsAt = -1;
};
extern TWorkerFaults WorkerFaults;
