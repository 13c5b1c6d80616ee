/*
 * Starts and joins worker threads, throwing std::system_error instead for a worker number set in
 * WorkerFaults.
 */
#include "WorkerFaults.h"

#include "lattice/Workers.h"

#include <cerrno>
#include <system_error>

TWorkerFaults WorkerFaults;

std::thread StartWorker(TWorkerBody ABody, TDLAFractal* AFractal, std::int32_t AWorker, std::uint64_t ASeed)
{
    if (AWorker == WorkerFaults.CreateFailsAt)
        throw std::system_error(EAGAIN, std::system_category());
    return std::thread(ABody, AFractal, AWorker, ASeed);
}

void JoinWorker(std::thread& AThread, std::size_t AWorker)
{
    if (static_cast<int>(AWorker) == WorkerFaults.WaitFailsAt) {
        // Disarmed before the throw; the thread is still unjoined, so a second call can join it.
        WorkerFaults.WaitFailsAt = -1;
        throw std::system_error(EDEADLK, std::system_category());
    }
    AThread.join();
}
