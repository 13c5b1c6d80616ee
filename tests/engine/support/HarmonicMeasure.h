// An exact reference for where a walker that comes from far away first stops, for tests of the
// growth: the harmonic measure from infinity of a finite set of cells, and the law of the first
// cell hit from a given start, from the engine's potential kernel a (PotentialKernel.h). Test
// support, not engine code: clarity before speed, long double throughout, dense systems.
//
// For a finite set A the kernel gives every law of the first visit to A: with w = the law of
// the first cell of A hit from x (x in A counts as hit at once), the function
// y -> sum over z in A of a(y - z) w(z) - a(x - y) is constant on A, and sum w = 1. This linear
// system has one solution for any A, and it is the hitting law: the difference of the two sides,
// read as a function of x, is bounded, harmonic off A and zero on A, so it vanishes. Letting x
// run to infinity, a(x - y) - a(x) -> 0, so the harmonic measure from infinity H_A solves the
// same system with a zero right-hand side; the constant is then minus the log-capacity of A.
#pragma once

#include "PotentialKernel.h"
#include "Statistics.h"
#include "Types.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

using TCells = std::vector<TPoint>;

// The hitting laws of one finite set of cells: from infinity, and from any start. The system
// is factorised once and every kernel value met is kept, so a test may ask for the law from
// thousands of starts (walkers brought back from far away) at little cost.
class THittingLaws {
public:
    // Raises std::invalid_argument for an empty set or a repeated cell.
    explicit THittingLaws(TCells ACells);

    const TCells& Cells() const { return FCells; }
    // H_A: for every cell y, the probability that a walker from infinity first enters the set at
    // y. Sums to 1; cells it cannot reach first (all four neighbours in the set) get 0.
    const TLaw& FromInfinity() const { return FFromInfinity; }
    // For every cell y, the probability that the walk started at AStart first meets the set at
    // y. A start inside the set is met at once.
    TLaw From(TPoint AStart);

private:
    long double Kernel(std::int64_t ADx, std::int64_t ADy);
    // The weights w of sum_z a(y - z) w(z) + d = ARight(y) on the set, sum_z w(z) = 1.
    TLaw Solve(std::vector<long double> ARight) const;

    TCells FCells;
    std::map<std::pair<std::int64_t, std::int64_t>, long double> FKernel;
    // The system's matrix, LU-factorised with row exchanges FPivot.
    std::vector<std::vector<long double>> FFactors;
    std::vector<std::size_t> FPivot;
    TLaw FFromInfinity;
};

// One-off forms of THittingLaws(ACells).FromInfinity() and .From(AStart).
TLaw HarmonicMeasureFromInfinity(const TCells& ACells);
TLaw HittingDistribution(const TCells& ACells, TPoint AStart);

// The cells a walker stops on around the occupied ones: each occupied cell and its eight
// neighbours (or its four edge neighbours, for ANeighbours 4), once each, sorted by row and then
// by column.
TCells StopSet(const TCells& AOccupied, int ANeighbours = 8);
