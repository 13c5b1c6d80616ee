/*
 * Finds hitting laws by solving one dense linear system. The constructor checks the cells,
 * factorises the bordered kernel matrix and solves for the law from infinity; From then builds
 * only a new right-hand side and reuses the factors. Each law lists its probabilities in the order
 * of FCells.
 */
#include "HarmonicMeasure.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <utility>

namespace {

// Cells in row order, then column order.
bool RowOrder(const TPoint& A, const TPoint& B)
{
    return std::pair(A.Y, A.X) < std::pair(B.Y, B.X);
}

void CheckCells(const TCells& ACells)
{
    if (ACells.empty())
        throw std::invalid_argument("the set of cells is empty");
    // Sorts a copy, as the caller's order fixes the order of the results. A repeated cell would
    // give two equal rows and a singular matrix.
    TCells Sorted = ACells;
    std::sort(Sorted.begin(), Sorted.end(), RowOrder);
    if (std::adjacent_find(Sorted.begin(), Sorted.end()) != Sorted.end())
        throw std::invalid_argument("a cell appears twice in the set");
}

} // namespace

THittingLaws::THittingLaws(TCells ACells) : FCells(std::move(ACells))
{
    CheckCells(FCells);
    // sum_z a(y - z) w(z) + d = b(y) for y in the set, sum_z w(z) = 1: the kernel bordered by ones.
    const std::size_t N = FCells.size();
    // Filling with ones already sets the bordering row and column; only the corner and the kernel
    // block are overwritten.
    FFactors.assign(N + 1, std::vector<long double>(N + 1, 1.0L));
    FFactors[N][N] = 0.0L;
    for (std::size_t I = 0; I < N; ++I)
        for (std::size_t J = I; J < N; ++J)
            FFactors[I][J] = FFactors[J][I] = Kernel(
                std::int64_t{FCells[I].X} - FCells[J].X, std::int64_t{FCells[I].Y} - FCells[J].Y);
    // Gaussian elimination with partial pivoting, the multipliers kept below the diagonal.
    FPivot.resize(N + 1);
    // The kernel is 0 at the origin, so the diagonal starts at zero and elimination can't begin
    // without a row exchange.
    for (std::size_t Column = 0; Column <= N; ++Column) {
        std::size_t Pivot = Column;
        for (std::size_t Row = Column + 1; Row <= N; ++Row)
            if (std::fabs(FFactors[Row][Column]) > std::fabs(FFactors[Pivot][Column]))
                Pivot = Row;
        FPivot[Column] = Pivot;
        // Whole rows move, stored multipliers included, so the factors match the final row order
        // that Solve relies on.
        std::swap(FFactors[Column], FFactors[Pivot]);
        for (std::size_t Row = Column + 1; Row <= N; ++Row) {
            const long double Factor = FFactors[Row][Column] /= FFactors[Column][Column];
            for (std::size_t K = Column + 1; K <= N; ++K)
                FFactors[Row][K] -= Factor * FFactors[Column][K];
        }
    }
    FFromInfinity = Solve(std::vector<long double>(N, 0.0L));
}

TLaw THittingLaws::From(TPoint AStart)
{
    const auto Start = std::find(FCells.begin(), FCells.end(), AStart);
    if (Start != FCells.end()) {
        // The right-hand side would equal this cell's own matrix column, so solving would give the
        // same unit vector.
        TLaw AtOnce(FCells.size(), 0.0L);
        AtOnce[static_cast<std::size_t>(Start - FCells.begin())] = 1.0L;
        return AtOnce;
    }
    std::vector<long double> Right;
    Right.reserve(FCells.size());
    for (const TPoint& Cell : FCells)
        Right.push_back(Kernel(std::int64_t{AStart.X} - Cell.X, std::int64_t{AStart.Y} - Cell.Y));
    return Solve(std::move(Right));
}

// A set of a few dozen cells meets only a few hundred distinct differences up to the kernel's
// symmetries, and starts near the set share most of theirs.
long double THittingLaws::Kernel(std::int64_t ADx, std::int64_t ADy)
{
    // minmax returns references to the two temporaries; the spelled-out pair type copies the
    // values before they expire. (-3, 2) and (2, 3) share the key (2, 3).
    const std::pair<std::int64_t, std::int64_t> Key = std::minmax(std::abs(ADx), std::abs(ADy));
    auto Found = FKernel.find(Key);
    if (Found == FKernel.end())
        Found = FKernel.emplace(Key, PotentialKernel(Key.first, Key.second)).first;
    return Found->second;
}

TLaw THittingLaws::Solve(std::vector<long double> ARight) const
{
    // The right-hand side of the last row, which makes the weights sum to 1.
    ARight.push_back(1.0L);
    const std::size_t N = ARight.size();
    for (std::size_t Row = 0; Row < N; ++Row) {
        // Exchanges can be made during forward substitution because a pivot row is never above
        // Row, so finished entries stay put.
        std::swap(ARight[Row], ARight[FPivot[Row]]);
        for (std::size_t K = 0; K < Row; ++K)
            ARight[Row] -= FFactors[Row][K] * ARight[K];
    }
    for (std::size_t Row = N; Row-- > 0;) {
        for (std::size_t K = Row + 1; K < N; ++K)
            ARight[Row] -= FFactors[Row][K] * ARight[K];
        ARight[Row] /= FFactors[Row][Row];
    }
    ARight.pop_back(); // the constant d
    return ARight;
}

TLaw HarmonicMeasureFromInfinity(const TCells& ACells)
{
    return THittingLaws(ACells).FromInfinity();
}

TLaw HittingDistribution(const TCells& ACells, TPoint AStart)
{
    return THittingLaws(ACells).From(AStart);
}

TCells StopSet(const TCells& AOccupied, int ANeighbours)
{
    // Cells shared by neighbouring blocks are collected more than once: two occupied cells side by
    // side push 18 entries, of which 12 remain.
    TCells Cells;
    for (const TPoint& Cell : AOccupied)
        for (std::int32_t Dy = -1; Dy <= 1; ++Dy)
            for (std::int32_t Dx = -1; Dx <= 1; ++Dx)
                if (ANeighbours == 8 || Dx == 0 || Dy == 0)
                    Cells.push_back({Cell.X + Dx, Cell.Y + Dy});
    // unique drops only adjacent repeats, so the sort must come first.
    std::sort(Cells.begin(), Cells.end(), RowOrder);
    Cells.erase(std::unique(Cells.begin(), Cells.end()), Cells.end());
    return Cells;
}
