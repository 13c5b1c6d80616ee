// Off-lattice diffusion-limited aggregation: discs of diameter 1 in the plane, each brought from
// infinity by Brownian motion until it touches the aggregate, where it sticks. Units are disc
// diameters; the cluster starts from one seed disc at the origin.
//
// The walker never takes a step of fixed length, is never killed and never dropped. Every move
// it makes is drawn from the exact law of Brownian motion for that move:
//   launch   on the launch circle, radius a = R + 2 where R is the largest distance of a centre
//            from the origin, uniformly in angle. The harmonic measure of a circle seen from
//            infinity is uniform by symmetry, and every centre lies within R, so a walker from
//            infinity meets the launch circle before it can touch a disc (contact needs a centre
//            within 1, hence a walker within R + 1 < a). By the strong Markov property the rest
//            of its path is that of a walker from infinity.
//   return   a walker found outside the launch circle at radius r > a is put back on it at the
//            point where Brownian motion from there first meets it: the exterior Poisson kernel
//            (r^2 - a^2) / (2 pi (r^2 + a^2 - 2 a r cos(theta - phi))), reached with probability
//            one since planar Brownian motion is recurrent, and again before any contact. The
//            inversion z -> a^2 / conj(z) fixes the circle and maps the walker to the inner point
//            a^2 / conj(z), whose exit law is the image of the uniform law under the disc's
//            Moebius map taking 0 there. That map is the closed-form inverse of the kernel's CDF,
//            1/2 + atan((r + a) / (r - a) tan(psi / 2)) / pi, so one uniform angle gives an
//            exact draw (and the uniform angle itself comes without trigonometry, below).
//   jump     a walker whose centre is at distance at least 1 + d from every centre may move to a
//            uniform point of the circle of radius d around it: Brownian motion leaves a disc
//            through a uniform point of its circle and touches nothing inside it. d is the free
//            distance when the walker is close to the aggregate, and a certified lower bound of
//            it (from the cells of the nearest-disc index) when it is farther.
//   angle    uniform angles are drawn as (u^2 - v^2, 2 u v) / (u^2 + v^2) with (u, v) uniform in
//            the unit disc by rejection: the angle of u + iv is uniform, and squaring doubles it.
// The one approximation is the end of the last approach: once the free distance is below the
// contact tolerance eps, the walker sticks to the nearest disc at distance exactly 1 from its
// centre, along their line of centres. It moves by less than eps to get there, and the nearest
// disc stays the nearest, so the contact law differs from the exact one by O(eps) in position;
// halving eps changes no measured law (the tests compare the two).
//
// Stickiness P < 1: a contact sticks with probability P; otherwise the walker is put back at
// distance 1 + h from the touched centre along the line of centres and walks on. Where that point
// lies inside another disc (a walker deep in a narrow pocket), h is halved until it is free, and
// below eps the walker draws again where it stands.
#pragma once

#include "frostmoss/Random.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// One disc of the cluster: its centre and the disc it stuck to (-1 for the seed). A particle's
// index in the cluster is its arrival order, and every parent comes before its child.
struct TOffLatticeParticle {
    double X = 0;
    double Y = 0;
    std::int64_t Parent = -1;
};

// Where a particle lies: its centre without its parent.
struct TOffLatticeCentre {
    double X = 0;
    double Y = 0;
};

// How a Grow call runs and when it stops. Zero means no limit for each of the limits; Grow
// stops at the first limit reached, or when Stop is called.
struct TOffLatticeSettings {
    std::int32_t Threads = 1;
    std::uint64_t Seed = 0;
    double Stickiness = 1;          // P: the probability that a contact sticks, in (0, 1]
    double Rebound = 0.1;           // h: how far a walker that does not stick is put back
    double ContactTolerance = 1e-6; // eps, in diameters
    std::int64_t Particles = 0;     // particles this call adds
    double Radius = 0;              // stop once a centre lies this far from the origin
    double Seconds = 0;             // stop after this much wall-clock time
    // When not empty, one generator a worker (as many as Threads): the workers go on from these,
    // as a cluster's Generators() left them, instead of starting from Seed.
    std::vector<TRandom> Generators;
};

enum class TOffLatticeStop : std::uint8_t {
    Particles, // the number of particles was added
    Radius,    // the cluster reached the radius
    Time,      // the time limit passed
    Request,   // Stop was called
};

class TDiscIndex;

// A growing off-lattice cluster. Grow runs the workers and returns when a limit is reached;
// Stop may be called from any thread (a Ctrl+C handler's, say) to end it early. The readers
// may be called while no Grow runs; Count and Radius also during one, and Particle for an index
// below a Count read before: a particle never changes once counted (a live view draws the discs
// as they arrive).
//
// One worker with a given seed gives the same cluster bit for bit on every run and machine.
// Several workers walk at once and stick one at a time under a lock; each walks on what it has
// read of the aggregate, so a walker may jump by a circle that it found free just before another
// worker's particle landed inside it. The walker then overlaps that disc: its next look finds it
// in contact, and it is moved out onto the disc along their line of centres, as if it had
// touched the disc on its way; where that spot overlaps a third disc, the lock finds it and the
// walker starts again from the launch circle (counted in Races). Only a walker within a jump of
// the new disc, inside the window of one query, is affected: with two workers, Races counts
// 25 to 40 walkers in 10^6 landings, 83 in 10^7. A contact is always checked again under the
// lock against the discs landed since, so no two discs ever overlap.
class TOffLatticeCluster {
public:
    // The seed disc alone.
    TOffLatticeCluster();
    // Continues from given particles (a run's log): the first is the seed at the origin; every
    // parent must be an earlier particle, 1 away within 1e-6. Raises ERangeError for a parent
    // that is not, or discs that overlap.
    explicit TOffLatticeCluster(const std::vector<TOffLatticeParticle>& AParticles);
    ~TOffLatticeCluster();
    TOffLatticeCluster(const TOffLatticeCluster&) = delete;
    TOffLatticeCluster& operator=(const TOffLatticeCluster&) = delete;

    // Raises ERangeError for settings out of range (no threads, P outside (0, 1], h not
    // positive, eps outside (0, 0.25): the index's bounds leave no jump shorter than 0.25 but
    // near contact).
    TOffLatticeStop Grow(const TOffLatticeSettings& ASettings);
    void Stop();

    std::int64_t Count() const;
    TOffLatticeParticle Particle(std::int64_t AIndex) const;
    // The particle's centre alone: its parent is looked up among the discs around it, which
    // costs more than the centre.
    TOffLatticeCentre Centre(std::int64_t AIndex) const;
    std::vector<TOffLatticeParticle> Particles() const;
    // While no Grow runs: into AIndices, the particles whose centre lies at ALow <= y < AHigh,
    // in arrival order (a picture drawn a band of rows at a time reads them so, without a copy
    // of every particle).
    void Between(double ALow, double AHigh, std::vector<std::uint32_t>& AIndices) const;
    // The largest distance of a centre from the origin.
    double Radius() const;
    // Bytes that the discs and their index use.
    std::int64_t Bytes() const;
    // Walkers that met a fresh disc inside a circle they had found free (several workers only).
    std::int64_t Races() const { return FRaces.load(std::memory_order_relaxed); }
    // While no Grow runs: each worker's generator as it stood after the last walker that it
    // landed (or gave up) in the last Grow call; a walker that a stop cut short is drawn again by
    // a call that goes on from them (TOffLatticeSettings::Generators). With one worker, Grow
    // calls that go on so grow the cluster that one call would have grown. Empty before any.
    const std::vector<TRandom>& Generators() const { return FGenerators; }

private:
    std::unique_ptr<TDiscIndex> FIndex;
    std::vector<TRandom> FGenerators;
    std::atomic<bool> FStop{false};
    std::atomic<std::int64_t> FRaces{0};
};
