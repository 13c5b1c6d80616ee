// Off-lattice diffusion-limited aggregation in space: spheres of diameter 1, each brought from
// infinity by Brownian motion until it touches the aggregate, where it sticks. Units are sphere
// diameters; the cluster starts from one seed sphere at the origin. The settings, the stops, the
// stickiness, the rebound, the contact tolerance and the workers are those of the plane
// (frostmoss/OffLattice.h); the laws below are their counterparts in three dimensions.
//
// The walker never takes a step of fixed length. Every move it makes is drawn from the exact law
// of Brownian motion for that move:
//   launch   on the launch sphere, radius a = R + 2 where R is the largest distance of a centre
//            from the origin, at a uniform point. Seen from infinity, a sphere is met at a uniform
//            point by symmetry (the limit of the Poisson kernel below as r grows), and every path
//            from infinity to a contact (a centre within R + 1 < a) meets the launch sphere first;
//            by the strong Markov property the rest of the path is that of the walker from there.
//   return   a walker found outside the launch sphere at radius r > a meets it again with
//            probability a / r (the harmonic function of the exterior that is 1 on the sphere and
//            0 at infinity), and then at the point of the exterior Poisson kernel
//            (r^2 - a^2) / (4 pi a |x - y|^3), whose mass is a / r. Over the sphere's area
//            a^2 dcos(theta) dphi that density is proportional to rho^-3 d(cos theta), with
//            rho^2 = r^2 + a^2 - 2 a r cos(theta), and d(1 / rho) = a r rho^-3 d(cos theta): the
//            distance 1 / rho is uniform on [1 / (r + a), 1 / (r - a)], the azimuth uniform, and
//            one uniform number gives the polar angle in closed form.
//   escape   otherwise (probability 1 - a / r) the walker never comes back: Brownian motion in
//            space is transient. It is dropped and a new walker launched. That keeps the law of
//            the walker from infinity that reaches the cluster: every attempt starts from the
//            uniform point of the launch sphere and follows one Brownian path to its end, either
//            a contact or infinity, so accepting the first attempt that makes contact samples the
//            contact law of one path from the launch sphere conditioned on making contact, which
//            is the harmonic measure from infinity (the walker from infinity that reaches the
//            cluster passes the launch sphere first, at a uniform point, and is conditioned on the
//            same event). In the plane no walker escapes; there the same law comes from recurrence.
//   jump     a walker whose centre is at distance at least 1 + d from every centre may move to a
//            uniform point of the sphere of radius d around it: Brownian motion leaves a ball
//            through a uniform point of its sphere and touches nothing inside it, whatever d is
//            so long as the ball is free. d is the free distance where a sphere lies in the cells
//            around the walker (exact), and a certified lower bound of it otherwise (the edge of
//            those cells, or the index's coarse cells farther away).
//   sphere   uniform points of the unit sphere are drawn by Marsaglia's method: (u, v) uniform in
//            the unit disc, s = u^2 + v^2, the point (2u sqrt(1 - s), 2v sqrt(1 - s), 1 - 2s);
//            its height 1 - 2s is uniform on [-1, 1] (Archimedes: equal heights, equal areas) and
//            its azimuth, that of (u, v), uniform and independent.
// The contact tolerance eps, the stickiness P and the rebound h work as in the plane: once the
// free distance is below eps the walker touches the nearest sphere along their line of centres
// (moving by less than eps, so the contact law differs from the exact one by O(eps): halving eps
// changes no measured law); a contact sticks with probability P, otherwise the walker is put back
// at 1 + h from that centre (halving h where the spot is taken, drawing again below eps).
#pragma once

#include "frostmoss/OffLattice.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// One sphere of the cluster: its centre and the sphere it stuck to (-1 for the seed). A particle's
// index is its arrival order, and every parent comes before its child.
struct TSphereParticle {
    double X = 0;
    double Y = 0;
    double Z = 0;
    std::int64_t Parent = -1;
};

class TSphereIndex;

// A growing cluster of spheres. Grow, Stop, the limits and the readers behave as those of
// TOffLatticeCluster; one worker with a given seed gives the same cluster bit for bit on every
// run and machine, and several workers race as in the plane (a walker that jumped through a
// sphere landed meanwhile is moved onto it, or started again if that spot is taken: Races).
class TSphereCluster {
public:
    // The seed sphere alone.
    TSphereCluster();
    // Continues from given particles (a run's log): the first is the seed at the origin; every
    // parent must be an earlier particle, 1 away within 1e-6. Raises ERangeError for a parent
    // that is not, or spheres that overlap.
    explicit TSphereCluster(const std::vector<TSphereParticle>& AParticles);
    ~TSphereCluster();
    TSphereCluster(const TSphereCluster&) = delete;
    TSphereCluster& operator=(const TSphereCluster&) = delete;

    // Raises ERangeError for settings out of range (as TOffLatticeCluster::Grow).
    TOffLatticeStop Grow(const TOffLatticeSettings& ASettings);
    void Stop();

    std::int64_t Count() const;
    // Also during Grow, for an index below a Count read before: a sphere is in place before it
    // is counted, and never moves (a view follows a growing cluster so).
    TSphereParticle Particle(std::int64_t AIndex) const;
    std::vector<TSphereParticle> Particles() const;
    // The largest distance of a centre from the origin.
    double Radius() const;
    std::int64_t Races() const { return FRaces.load(std::memory_order_relaxed); }
    // Bytes held by the spheres and their index.
    std::int64_t Bytes() const;
    // As TOffLatticeCluster::Generators.
    const std::vector<TRandom>& Generators() const { return FGenerators; }

private:
    std::unique_ptr<TSphereIndex> FIndex;
    std::vector<TRandom> FGenerators;
    std::atomic<bool> FStop{false};
    std::atomic<std::int64_t> FRaces{0};
};
