// The launch laws of a growing unbounded aggregate: the law of the diamond that encloses it, and
// the next larger one, solved in the background before the aggregate needs it. Diamonds come in
// steps of 2^(1/4) from 16 up, an eighth beyond the aggregate's extent, so that each law holds
// the aggregate closely (a law costs about L^2.5 to solve and 4 L^2 bytes at its peak). Laws
// are read from a cache folder where an earlier run solved them, and kept there once solved.
// Internal to the engine: the fractal owns one, its walkers ask it for their law.
#pragma once

#include "laws/LaunchLaw.h"

#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

class TLawLadder {
public:
    // The diamond's radius for an aggregate of extent AExtent (|dx| + |dy| of its farthest cell).
    static std::int32_t DiamondRadiusFor(std::int64_t AExtent);

    // Where solved laws are kept; empty for nowhere. Read when a law is solved or looked for.
    void SetCache(std::string AFolder);

    // A law that holds every cell where walkers of an aggregate of extent AExtent stop: the
    // present one while it does, else the next one if it came in time and is large enough, else
    // one solved now. Raises Exception once the aggregate outgrows the largest diamond.
    std::shared_ptr<const TLaunchLaw> Enclosing(std::int64_t AExtent);
    // Starts solving the law of the next larger diamond, once, while the workers go on.
    void PrepareNext();
    // At the start of a run: lets go of a law that no longer holds an aggregate of extent AExtent
    // closely (one from an earlier run serves while it does).
    void Fit(std::int64_t AExtent);
    // A stopping run: a law solved in the background stops within seconds rather than finish
    // for minutes (a worker that waits for it ends quietly).
    void CancelNext();
    // Once the workers of a stopped run have ended: keeps the next law if it was finished before
    // the cancel, and readies a fresh cancel for the next run.
    void Settle();

private:
    std::shared_ptr<const TLaunchLaw> FLaw;
    std::future<std::shared_ptr<const TLaunchLaw>> FNext;
    std::stop_source FNextStop;
    std::string FCache;
    std::mutex FLock;
};
