/*
 * Wraps the start and join of std::thread.
 */
#include "lattice/Workers.h"

std::thread StartWorker(TWorkerBody ABody, TDLAFractal* AFractal, std::int32_t AWorker, std::uint64_t ASeed)
{
    // An exception that escapes ABody terminates the process.
    return std::thread(ABody, AFractal, AWorker, ASeed);
}

void JoinWorker(std::thread& AThread, std::size_t)
{
    AThread.join();
}
