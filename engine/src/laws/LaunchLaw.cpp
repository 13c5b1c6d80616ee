#include "laws/LaunchLaw.h"

#include "Exceptions.h"
#include "laws/Cholesky.h"
#include "laws/PotentialKernel.h"
#include "Memory.h"
#include "SafeFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <numbers>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace {

constexpr long double Pi = std::numbers::pi_v<long double>;
// Each side's integer weights sum to 2^WeightBits; the two bits above pick the side.
constexpr int WeightBits = TAliasTable::WeightBits;
// Refinement: residuals with the kernel in double while the corrections are above this share of
// the solutions (double leaves errors of about L 2e-15 there), then in long double until the next
// correction, about the last one times its ratio to the one before, would fall below the second.
constexpr long double CoarseRefinement = 0x1p-16L;
constexpr long double RefinedEnough = 0x1p-52L;

// A symmetry of the lattice that keeps the centre: (x, y) -> (XX x + XY y, YX x + YY y).
struct TSymmetry {
    std::int32_t XX, XY, YX, YY;
    TPoint operator()(TPoint P) const { return {XX * P.X + XY * P.Y, YX * P.X + YY * P.Y}; }
};

// The diamond's eight symmetries: the quarter turns R^k, (x, y) -> (-y, x), and then the same
// after the mirror (x, y) -> (x, -y): that mirror, the diagonal mirror, the mirror (x, y) -> (-x, y)
// and the antidiagonal one.
constexpr int SymmetryCount = 8;
constexpr TSymmetry Symmetries[SymmetryCount] = {{1, 0, 0, 1}, {0, -1, 1, 0}, {-1, 0, 0, -1}, {0, 1, -1, 0},
    {1, 0, 0, -1}, {0, 1, 1, 0}, {-1, 0, 0, 1}, {0, -1, -1, 0}};
constexpr TSymmetry DiagonalMirror = Symmetries[5];

// A character on a group of the symmetries: f(g p) = Sign[g] f(p), 0 where g is not in the group.
using TSigns = std::array<int, SymmetryCount>;

// The right-hand sides, functions of zeta = y/L on the cells: 1 (for the measure from infinity),
// Re or Im of zeta^k, and |zeta|^2. Slot: where the solution goes among a cell's responses.
struct TRight {
    enum TKind { rkOne, rkReal, rkImaginary, rkModulus } Kind;
    int Power;

    long double At(TPoint ACell, std::int32_t ARadius) const
    {
        const std::complex<long double> Zeta(static_cast<long double>(ACell.X) / ARadius,
            static_cast<long double>(ACell.Y) / ARadius);
        switch (Kind) {
        case rkOne: return 1.0L;
        case rkReal: return std::real(std::pow(Zeta, Power));
        case rkImaginary: return std::imag(std::pow(Zeta, Power));
        default: return std::norm(Zeta);
        }
    }
    std::size_t Slot() const { return Kind == rkModulus ? 2 * TLaunchLaw::Orders : 2 * (Power - 1) + (Kind == rkImaginary); }
};

// One block of the kernel matrix: the functions with one character on a group of the symmetries,
// given by their values at representatives (L - j, j) of the orbits. An orbit whose stabiliser
// the character does not fix carries only 0 and is left out; the representatives kept are
// consecutive. With s_j the stabiliser's size and f_j = sqrt(s_j) phi_j, the block is
// M_ij = S_ij / sqrt(s_i s_j), S_ij = sum over g of Sign[g] a(p_i - g p_j), symmetric, and
// (A f)(p_i) = b(p_i) becomes M phi = b / sqrt(s). The blocks hold -M, which is positive definite.
struct TBlock {
    TBlock(const TSigns& ASigns, bool AShifted, std::vector<TRight> ARights)
        : Signs(ASigns), Shifted(AShifted), Rights(std::move(ARights))
    {
    }

    TSigns Signs;
    // The fully symmetric block takes a constant from the kernel (see Shift).
    bool Shifted;
    std::vector<TRight> Rights;
    std::int32_t First = 0;                  // the first representative's j
    std::vector<long double> RootStabiliser; // sqrt(s_j)
    std::vector<long double> InverseRoot;    // 1/sqrt(s_j)
    std::unique_ptr<TCholeskyFactor> Factor; // -M in single precision, then its factor
    std::vector<long double> Targets;        // -b/sqrt(s), one column per right-hand side
    std::vector<long double> Solutions;      // phi the same way; f at the end

    int Size() const { return static_cast<int>(RootStabiliser.size()); }
    int RightCount() const { return static_cast<int>(Rights.size()); }
    bool Keeps(std::int32_t AJ) const { return AJ >= First && AJ < First + Size(); }
};

// The blocks whose entries share their kernel values: the four characters of the whole group on
// the representatives j = 0 .. L/2, or the block odd under (x, y) -> (-x, y) on j = 0 .. L.
struct TGroup {
    std::vector<TBlock> Blocks;
    std::int32_t Last;
    bool Odd;
};

TPoint Representative(std::int32_t ARadius, std::int32_t AJ)
{
    return {ARadius - AJ, AJ};
}

// Chooses the representatives that each block keeps.
void KeepRepresentatives(TGroup& AGroup, std::int32_t ARadius)
{
    for (TBlock& Block : AGroup.Blocks)
        for (std::int32_t J = 0; J <= AGroup.Last; ++J) {
            const TPoint P = Representative(ARadius, J);
            int Stabiliser = 0;
            int Fixed = 0;
            for (int G = 0; G < SymmetryCount; ++G)
                if (Block.Signs[G] != 0 && Symmetries[G](P) == P) {
                    ++Stabiliser;
                    Fixed += Block.Signs[G];
                }
            if (Fixed == Stabiliser) {
                if (Block.RootStabiliser.empty())
                    Block.First = J;
                Block.RootStabiliser.push_back(std::sqrt(static_cast<long double>(Stabiliser)));
                Block.InverseRoot.push_back(1 / Block.RootStabiliser.back());
            }
        }
}

// The sums S_ij of one group's blocks, less the shift in the shifted block, with the kernel in
// double (to fill the blocks) or in long double (for the residuals). With p_i = (L - i, i),
// d = i - j and s = i + j, the differences p_i - g p_j are, up to signs:
//   identity (d, d), quarter turn (L - d, L - s), half turn (2L - s, s), three quarters (L - s, L + d),
//   mirror (x, -y) (d, s), diagonal mirror (L - s, L - s), mirror (-x, y) (2L - s, d),
//   antidiagonal mirror (L - d, L + d)
// (s <= L wherever the quarter turns and diagonal mirrors take part). Four depend on d or s
// alone and are computed once per diagonal; the other four cost a kernel value each.
template <class T, T (*Kernel)(const long double*, std::int64_t, std::int64_t)>
class TEntries {
public:
    TEntries(const TGroup& AGroup, std::int32_t ARadius, long double AShift)
        : FGroup(AGroup), FRadius(ARadius), FNear(PotentialKernelFast::NearTable())
    {
        const std::int64_t L = ARadius;
        const std::int32_t Last = AGroup.Last;
        for (std::int64_t D = 0; D <= Last; ++D) {
            FAlong.push_back(Kernel(FNear, D, D));
            FAntiAlong.push_back(Kernel(FNear, L - D, L + D));
        }
        for (std::int64_t S = 0; S <= 2 * Last; ++S) {
            FAcross.push_back(Kernel(FNear, 2 * L - S, S));
            FAntiAcross.push_back(Kernel(FNear, L - S, L - S));
        }
        for (const TBlock& Block : AGroup.Blocks) {
            std::array<T, SymmetryCount> Signs{};
            for (int G = 0; G < SymmetryCount; ++G)
                Signs[G] = static_cast<T>(Block.Signs[G]);
            FSigns.push_back(Signs);
            FShifts.push_back(Block.Shifted ? -static_cast<T>(SymmetryCount * AShift) : T(0));
        }
    }

    // The columns j = 0 .. End() - 1 that the visits cover, and where they split into halves of
    // about equal work.
    std::int32_t End() const { return FGroup.Odd ? FRadius / 2 + 1 : FGroup.Last + 1; }
    std::int32_t Middle() const
    {
        const auto Work = [&](std::int64_t J) { return FGroup.Odd ? (J == 0 ? FRadius : 2 * (FRadius - 2 * J) + 1) : FGroup.Last - J + 1; };
        std::int64_t Total = 0;
        for (std::int32_t J = 0; J < End(); ++J)
            Total += Work(J);
        std::int32_t J = 0;
        for (std::int64_t Done = 0; J < End() && 2 * Done < Total; ++J)
            Done += Work(J);
        return J;
    }

    // AVisit(block, i, j, S_ij) for every entry on or below the diagonal of the group's blocks
    // in the columns [AFrom, ATo), kept or not.
    template <class TVisit>
    void Visit(std::int32_t AFrom, std::int32_t ATo, TVisit AVisit) const
    {
        if (FGroup.Odd)
            VisitOdd(AFrom, ATo, AVisit);
        else
            VisitWhole(AFrom, ATo, AVisit);
    }

private:
    // Each character of the whole group signs g and g after the half turn alike, so the eight
    // terms pair up: the identity with the half turn, the two quarter turns, the axis mirrors and
    // the diagonal mirrors.
    template <class TVisit>
    void VisitWhole(std::int32_t AFrom, std::int32_t ATo, TVisit& AVisit) const
    {
        const std::int64_t L = FRadius;
        const std::size_t Blocks = FSigns.size();
        for (std::int32_t J = AFrom; J < ATo; ++J)
            for (std::int32_t I = J; I <= FGroup.Last; ++I) {
                const std::int64_t D = I - J;
                const std::int64_t S = I + J;
                const T Turns = FAlong[D] + FAcross[S];
                const T Quarters = Kernel(FNear, L - D, L - S) + Kernel(FNear, L - S, L + D);
                const T Mirrors = Kernel(FNear, D, S) + Kernel(FNear, 2 * L - S, D);
                const T Diagonals = FAntiAcross[S] + FAntiAlong[D];
                for (std::size_t B = 0; B < Blocks; ++B) {
                    const std::array<T, SymmetryCount>& Sign = FSigns[B];
                    AVisit(B, I, J, FShifts[B] + ((Sign[0] * Turns + Sign[1] * Quarters) + (Sign[4] * Mirrors + Sign[5] * Diagonals)));
                }
            }
    }

    // The one block, characters 1, -1, 1, -1 on the identity, the half turn and the two axis
    // mirrors. The entry (L - j, L - i) has the same d and the sum 2L - s, so its mirror terms are
    // those of (i, j) swapped: each pair with s < L gives both, which covers the columns j >= 1.
    template <class TVisit>
    void VisitOdd(std::int32_t AFrom, std::int32_t ATo, TVisit& AVisit) const
    {
        const std::int64_t L = FRadius;
        for (std::int32_t J = AFrom; J < ATo; ++J) {
            const std::int32_t Bottom = J == 0 ? FRadius - 1 : FRadius - J;
            for (std::int32_t I = J; I <= Bottom; ++I) {
                const std::int64_t D = I - J;
                const std::int64_t S = I + J;
                const T Mirror = Kernel(FNear, D, S);
                const T Side = Kernel(FNear, 2 * L - S, D);
                AVisit(std::size_t{0}, I, J, FAlong[D] - FAcross[S] + (Mirror - Side));
                if (J > 0 && S < L)
                    AVisit(std::size_t{0}, FRadius - J, FRadius - I, FAlong[D] - FAcross[2 * L - S] + (Side - Mirror));
            }
        }
    }

    const TGroup& FGroup;
    std::int32_t FRadius;
    const long double* FNear;
    std::vector<T> FAlong;      // a(d, d)
    std::vector<T> FAntiAlong;  // a(L - d, L + d)
    std::vector<T> FAcross;     // a(2L - s, s)
    std::vector<T> FAntiAcross; // a(L - s, L - s)
    std::vector<std::array<T, SymmetryCount>> FSigns;
    std::vector<T> FShifts;
};

// Visits the columns [0, Middle) here and [Middle, End) on a second thread: AHalf(half, from, to).
template <class TEntriesOf, class THalf>
void InHalves(const TEntriesOf& AEntries, THalf AHalf)
{
    const std::int32_t Middle = AEntries.Middle();
    InParallel([&] { AHalf(0, 0, Middle); }, [&] { AHalf(1, Middle, AEntries.End()); });
}

// The blocks' -M in single precision, from the kernel in double.
void FillBlocks(TGroup& AGroup, std::int32_t ARadius, long double AShift)
{
    const TEntries<double, PotentialKernelFast::Value> Entries(AGroup, ARadius, AShift);
    InHalves(Entries, [&](int, std::int32_t AFrom, std::int32_t ATo) {
        Entries.Visit(AFrom, ATo, [&](std::size_t ABlock, std::int32_t AI, std::int32_t AJ, double AEntry) {
            TBlock& Block = AGroup.Blocks[ABlock];
            if (!Block.Keeps(AI) || !Block.Keeps(AJ))
                return;
            const int Row = AI - Block.First;
            const int Column = AJ - Block.First;
            const auto Scale = static_cast<double>(Block.InverseRoot[Row] * Block.InverseRoot[Column]);
            Block.Factor->At(Row, Column) = static_cast<float>(-AEntry * Scale);
        });
    });
}

// The residuals -b/sqrt(s) + M phi of every block, with the kernel in T (double while the
// corrections are large, long double for the last ones): with y = phi/sqrt(s),
// (M phi)_i = (sum over j of S_ij y_j)/sqrt(s_i). Each half of the columns sums on its own thread;
// the halves are added in a fixed order.
template <class T, T (*Kernel)(const long double*, std::int64_t, std::int64_t)>
std::vector<std::vector<long double>> Residuals(const TGroup& AGroup, std::int32_t ARadius, long double AShift)
{
    const TEntries<T, Kernel> Entries(AGroup, ARadius, AShift);
    const std::size_t Blocks = AGroup.Blocks.size();
    std::vector<std::vector<T>> Scaled(Blocks);
    std::array<std::vector<std::vector<T>>, 2> Sums;
    for (std::size_t B = 0; B < Blocks; ++B) {
        const TBlock& Block = AGroup.Blocks[B];
        Scaled[B].resize(Block.Solutions.size());
        for (std::size_t K = 0; K < Scaled[B].size(); ++K)
            Scaled[B][K] = static_cast<T>(Block.Solutions[K] * Block.InverseRoot[K % Block.InverseRoot.size()]);
        for (auto& Half : Sums)
            Half.emplace_back(Scaled[B].size(), T(0));
    }
    InHalves(Entries, [&](int AHalf, std::int32_t AFrom, std::int32_t ATo) {
        std::vector<std::vector<T>>& Sum = Sums[AHalf];
        Entries.Visit(AFrom, ATo, [&](std::size_t ABlock, std::int32_t AI, std::int32_t AJ, T AEntry) {
            const TBlock& Block = AGroup.Blocks[ABlock];
            if (!Block.Keeps(AI) || !Block.Keeps(AJ))
                return;
            const std::size_t N = static_cast<std::size_t>(Block.Size());
            const std::size_t Row = static_cast<std::size_t>(AI - Block.First);
            const std::size_t Column = static_cast<std::size_t>(AJ - Block.First);
            T* Out = Sum[ABlock].data();
            const T* In = Scaled[ABlock].data();
            for (std::size_t R = 0; R < Block.Rights.size(); ++R, Out += N, In += N) {
                Out[Row] += AEntry * In[Column];
                if (Row != Column)
                    Out[Column] += AEntry * In[Row];
            }
        });
    });
    std::vector<std::vector<long double>> Result(Blocks);
    for (std::size_t B = 0; B < Blocks; ++B) {
        const TBlock& Block = AGroup.Blocks[B];
        Result[B] = Block.Targets;
        for (std::size_t K = 0; K < Result[B].size(); ++K)
            Result[B][K] += (static_cast<long double>(Sums[0][B][K]) + Sums[1][B][K]) * Block.InverseRoot[K % Block.InverseRoot.size()];
    }
    return Result;
}

// phi += F^-1 r for every block with its single precision factor F; the largest |F^-1 r| relative
// to the largest |phi| over the blocks' right-hand sides.
long double Correct(TGroup& AGroup, const std::vector<std::vector<long double>>& AResiduals)
{
    long double Largest = 0.0L;
    for (std::size_t B = 0; B < AGroup.Blocks.size(); ++B) {
        TBlock& Block = AGroup.Blocks[B];
        const std::size_t N = static_cast<std::size_t>(Block.Size());
        if (N == 0)
            continue;
        std::vector<float> Correction(AResiduals[B].begin(), AResiduals[B].end());
        Block.Factor->Solve(Correction.data(), Block.RightCount());
        for (std::size_t R = 0; R < Block.Rights.size(); ++R) {
            long double Step = 0.0L;
            long double Size = 0.0L;
            for (std::size_t K = R * N; K < (R + 1) * N; ++K) {
                Block.Solutions[K] += Correction[K];
                Step = std::max(Step, std::fabs(static_cast<long double>(Correction[K])));
                Size = std::max(Size, std::fabs(Block.Solutions[K]));
            }
            if (Size > 0)
                Largest = std::max(Largest, Step / Size);
        }
    }
    return Largest;
}

// Fills the blocks of one group in single precision, factorises them, and refines the solutions
// against residuals of the exact blocks: each step shrinks the error about L 3e-7 times (1e-3 at
// L = 3000, 3e-3 at 8192), first with the kernel in double, which stops near L 2e-15, then in long
// double, which leaves about L 1e-18 (see CoarseRefinement): about four steps in double and two
// in long double.
void SolveGroup(TGroup& AGroup, std::int32_t ARadius, long double AShift, const std::stop_token& AStop)
{
    const auto Check = [&AStop] {
        if (AStop.stop_requested())
            throw TLaunchLaw::ECancelled();
    };
    for (TBlock& Block : AGroup.Blocks) {
        const int N = Block.Size();
        Block.Factor = std::make_unique<TCholeskyFactor>(N);
        Block.Targets.resize(static_cast<std::size_t>(N) * Block.Rights.size());
        for (std::size_t R = 0; R < Block.Rights.size(); ++R)
            for (int K = 0; K < N; ++K)
                Block.Targets[R * N + K] =
                    -Block.Rights[R].At(Representative(ARadius, Block.First + K), ARadius) * Block.InverseRoot[K];
        Block.Solutions.assign(Block.Targets.size(), 0.0L);
    }
    FillBlocks(AGroup, ARadius, AShift);
    for (TBlock& Block : AGroup.Blocks) {
        Check();
        Block.Factor->Factorise();
    }
    std::vector<std::vector<long double>> Residual;
    for (const TBlock& Block : AGroup.Blocks)
        Residual.push_back(Block.Targets);
    long double Previous = Correct(AGroup, Residual);
    bool WasCoarse = true;
    for (int Step = 1; Step <= 30; ++Step) {
        Check();
        const bool Coarse = Previous > CoarseRefinement;
        const long double Change = Correct(AGroup, Coarse ? Residuals<double, PotentialKernelFast::Value>(AGroup, ARadius, AShift)
                                                          : Residuals<long double, PotentialKernelFast::LongValue>(AGroup, ARadius, AShift));
        if (!Coarse && !WasCoarse && (Change > Previous / 4 || Change * (Change / Previous) < RefinedEnough))
            break;
        Previous = Change;
        WasCoarse = Coarse;
    }
    for (TBlock& Block : AGroup.Blocks) {
        Block.Factor.reset();
        for (std::size_t K = 0; K < Block.Solutions.size(); ++K)
            Block.Solutions[K] *= Block.RootStabiliser[K % Block.RootStabiliser.size()];
    }
}
// The blocks' solutions on every cell of ALaw's diamond, from their representatives by each
// block's character: the moments in their slots, then the solution for 1 in the last.
std::vector<std::vector<double>> SolveOnCells(const TLaunchLaw& ALaw, const std::stop_token& AStop)
{
    const std::int32_t Radius = ALaw.Radius();
    using enum TRight::TKind;
    TGroup Whole{{}, Radius / 2, false};
    Whole.Blocks.emplace_back(TSigns{1, 1, 1, 1, 1, 1, 1, 1}, true, std::vector<TRight>{{rkOne, 0}, {rkReal, 4}, {rkModulus, 0}});
    Whole.Blocks.emplace_back(TSigns{1, -1, 1, -1, 1, -1, 1, -1}, false, std::vector<TRight>{{rkReal, 2}});
    Whole.Blocks.emplace_back(TSigns{1, -1, 1, -1, -1, 1, -1, 1}, false, std::vector<TRight>{{rkImaginary, 2}});
    Whole.Blocks.emplace_back(TSigns{1, 1, 1, 1, -1, -1, -1, -1}, false, std::vector<TRight>{{rkImaginary, 4}});
    // Odd under (x, y) -> (-x, y), even under (x, y) -> (x, -y): the odd powers' real parts.
    TGroup Odd{{}, Radius, true};
    Odd.Blocks.emplace_back(TSigns{1, 0, -1, 0, 1, 0, -1, 0}, false, std::vector<TRight>{{rkReal, 1}, {rkReal, 3}});
    // Above every kernel value met: then the fully symmetric block less this constant is negative
    // definite, and a constant taken from the kernel changes no solution of the bordered system.
    const long double Shift = PotentialKernel(2 * std::int64_t{Radius}, 0) + 1;
    try {
        for (TGroup* Group : {&Whole, &Odd}) {
            KeepRepresentatives(*Group, Radius);
            SolveGroup(*Group, Radius, Shift, AStop);
        }
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }

    const std::size_t Cells = ALaw.CellCount();
    constexpr std::size_t OneSlot = 2 * TLaunchLaw::Orders + 1;
    std::vector<std::vector<double>> Solutions(OneSlot + 1, std::vector<double>(Cells, 0.0));
    for (const TGroup* Group : {&Whole, &Odd})
        for (const TBlock& Block : Group->Blocks)
            for (std::size_t R = 0; R < Block.Rights.size(); ++R) {
                std::vector<double>& Target = Solutions[Block.Rights[R].Kind == rkOne ? OneSlot : Block.Rights[R].Slot()];
                const std::size_t N = static_cast<std::size_t>(Block.Size());
                for (std::size_t K = 0; K < N; ++K)
                    for (int G = 0; G < SymmetryCount; ++G)
                        if (Block.Signs[G] != 0)
                            Target[ALaw.IndexOf(Symmetries[G](Representative(Radius, Block.First + static_cast<std::int32_t>(K))))] =
                                static_cast<double>(Block.Signs[G] * Block.Solutions[R * N + K]);
            }
    // The odd powers' imaginary parts by the diagonal mirror D: Re(zeta^k) o D = Re(i^k conj(zeta^k)),
    // which is Im(zeta^k) for k = 1 mod 4 and -Im(zeta^k) for k = 3 mod 4.
    for (int Power = 1; Power <= TLaunchLaw::Orders; Power += 2) {
        const double Sign = Power % 4 == 1 ? 1.0 : -1.0;
        const std::vector<double>& Real = Solutions[TRight{rkReal, Power}.Slot()];
        std::vector<double>& Imaginary = Solutions[TRight{rkImaginary, Power}.Slot()];
        for (std::size_t I = 0; I < Cells; ++I)
            Imaginary[I] = Sign * Real[ALaw.IndexOf(DiagonalMirror(ALaw.Cell(I)))];
    }
    return Solutions;
}

// A law's file: this mark and the byte order, the radius and the orders, H, the responses and
// their largest moduli, all as the machine holds them, then a hash of everything before it.
constexpr char FileMark[8] = {'F', 'M', 'L', 'A', 'W', '0', '0', '1'};
constexpr std::uint64_t ByteOrder = 0x0102030405060708;

// A 64-bit hash of AData, eight bytes at a time: enough to tell a damaged file from a whole one.
std::uint64_t FileHash(std::string_view AData)
{
    std::uint64_t Hash = 0x6A09E667F3BCC908;
    for (std::size_t At = 0; At < AData.size(); At += 8) {
        std::uint64_t Word = 0;
        std::memcpy(&Word, AData.data() + At, std::min<std::size_t>(8, AData.size() - At));
        Hash = (Hash ^ Word) * 0x9E3779B97F4A7C15;
        Hash ^= Hash >> 29;
    }
    return Hash;
}

template <class T>
void Append(std::string& AData, const T* AValues, std::size_t ACount)
{
    AData.append(reinterpret_cast<const char*>(AValues), ACount * sizeof(T));
}

// Reads ACount values from AData at AAt, moving it on (the file's size was checked first).
template <class T>
void Take(const std::string& AData, std::size_t& AAt, T* AValues, std::size_t ACount)
{
    std::memcpy(AValues, AData.data() + AAt, ACount * sizeof(T));
    AAt += ACount * sizeof(T);
}

} // namespace

TLaunchLaw::TLaunchLaw(std::int32_t ARadius, std::stop_token AStop) : FRadius(ARadius)
{
    if (ARadius < 1 || ARadius > MaxRadius)
        throw std::invalid_argument("the launch diamond's radius is out of range");
    // Each group's blocks hold about L^2 floats in all.
    const std::uint64_t Peak = 4 * (static_cast<std::uint64_t>(ARadius) + 2) * (static_cast<std::uint64_t>(ARadius) + 2);
    if (Peak > AvailableMemoryBytes())
        throw EOutOfMemory();
    FFromInfinity.resize(4 * static_cast<std::size_t>(ARadius));
    SetLaws(SolveOnCells(*this, AStop));
    BuildAliasTable();
}

void TLaunchLaw::Save(const std::string& APath) const
{
    std::string Data(FileMark, sizeof FileMark);
    Append(Data, &ByteOrder, 1);
    const std::int32_t Header[2] = {FRadius, Orders};
    Append(Data, Header, 2);
    Append(Data, FFromInfinity.data(), FFromInfinity.size());
    Append(Data, FResponses.data(), FResponses.size());
    Append(Data, FLargestResponse.data(), FLargestResponse.size());
    const std::uint64_t Hash = FileHash(Data);
    Append(Data, &Hash, 1);
    TSafeFile File(APath);
    if (!File.Write(Data.data(), Data.size()))
        throw EWriteError();
    File.Commit();
}

std::unique_ptr<const TLaunchLaw> TLaunchLaw::Load(const std::string& APath, std::int32_t ARadius)
{
    if (ARadius < 1 || ARadius > MaxRadius)
        return nullptr;
    std::ifstream In(APath, std::ios::binary);
    if (!In)
        return nullptr;
    const std::string Data((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    const std::size_t Cells = 4 * static_cast<std::size_t>(ARadius);
    const std::size_t Expected = sizeof FileMark + 8 + 8 + 8 * (Cells * (2 * Orders + 2) + Orders + 1) + 8;
    if (Data.size() != Expected || Data.compare(0, sizeof FileMark, FileMark, sizeof FileMark) != 0)
        return nullptr;
    std::uint64_t Hash = 0;
    std::memcpy(&Hash, Data.data() + Data.size() - 8, 8);
    if (Hash != FileHash(std::string_view(Data).substr(0, Data.size() - 8)))
        return nullptr;
    std::unique_ptr<TLaunchLaw> Law(new TLaunchLaw());
    std::size_t At = sizeof FileMark;
    std::uint64_t Order = 0;
    std::int32_t Header[2] = {};
    Take(Data, At, &Order, 1);
    Take(Data, At, Header, 2);
    if (Order != ByteOrder || Header[0] != ARadius || Header[1] != Orders)
        return nullptr;
    Law->FFromInfinity.resize(Cells);
    Law->FResponses.resize(Cells * (2 * Orders + 1));
    Take(Data, At, Law->FFromInfinity.data(), Law->FFromInfinity.size());
    Take(Data, At, Law->FResponses.data(), Law->FResponses.size());
    Take(Data, At, Law->FLargestResponse.data(), Law->FLargestResponse.size());
    // A measure, and numbers throughout: a file that passes the hash but not this was not Save's.
    long double Total = 0.0L;
    for (const double H : Law->FFromInfinity) {
        if (!(H > 0.0 && H < 1.0))
            return nullptr;
        Total += H;
    }
    const auto Finite = [](double AValue) { return std::isfinite(AValue); };
    if (std::fabs(Total - 1.0L) > 1e-9L || !std::all_of(Law->FResponses.begin(), Law->FResponses.end(), Finite)
        || !std::all_of(Law->FLargestResponse.begin(), Law->FLargestResponse.end(), Finite))
        return nullptr;
    Law->FRadius = ARadius;
    Law->BuildAliasTable();
    return Law;
}

void TLaunchLaw::SetLaws(std::vector<std::vector<double>> ASolutions)
{
    // The bordered system: with v the solution for 1, H = v / sum v; a moment u of the fully
    // symmetric block (the even powers' real parts and |zeta|^2) sums to 0 after u - (sum u) H.
    const std::size_t Cells = CellCount();
    constexpr std::size_t Slots = 2 * Orders + 1;
    const std::vector<double>& One = ASolutions[Slots];
    long double Total = 0.0L;
    for (const double V : One)
        Total += V;
    for (std::size_t I = 0; I < Cells; ++I)
        FFromInfinity[I] = static_cast<double>(One[I] / Total);
    for (std::size_t Slot = 0; Slot < Slots; ++Slot) {
        std::vector<double>& U = ASolutions[Slot];
        long double Sum = 0.0L;
        for (const double Value : U)
            Sum += Value;
        for (std::size_t I = 0; I < Cells; ++I)
            U[I] = static_cast<double>(U[I] - Sum * FFromInfinity[I]);
    }

    // Q = W / H, a cell's responses side by side, and the largest |Q_k| (complex for k >= 1).
    FResponses.resize(Cells * Slots);
    for (std::size_t I = 0; I < Cells; ++I) {
        double* Responses = &FResponses[I * Slots];
        for (std::size_t S = 0; S < Slots; ++S)
            Responses[S] = ASolutions[S][I] / FFromInfinity[I];
        FLargestResponse[0] = std::max(FLargestResponse[0], std::fabs(Responses[2 * Orders]));
        for (int Power = 1; Power <= Orders; ++Power)
            FLargestResponse[Power] =
                std::max(FLargestResponse[Power], std::hypot(Responses[2 * Power - 2], Responses[2 * Power - 1]));
    }
}

TPoint TLaunchLaw::Cell(std::size_t AIndex) const
{
    return SideCell(AIndex / static_cast<std::size_t>(FRadius), AIndex % static_cast<std::size_t>(FRadius));
}

std::size_t TLaunchLaw::IndexOf(TPoint ACell) const
{
    // Turned back to side 0, (L - T, T): T is the cell's Y there.
    const std::size_t Radius = static_cast<std::size_t>(FRadius);
    if (ACell.X > 0 && ACell.Y >= 0)
        return static_cast<std::size_t>(ACell.Y);
    if (ACell.X <= 0 && ACell.Y > 0)
        return Radius + static_cast<std::size_t>(-ACell.X);
    if (ACell.X < 0 && ACell.Y <= 0)
        return 2 * Radius + static_cast<std::size_t>(-ACell.Y);
    return 3 * Radius + static_cast<std::size_t>(ACell.X);
}

TLaunchLaw::TCoefficients TLaunchLaw::Coefficients(std::int64_t AX, std::int64_t AY) const
{
    using TComplex = std::complex<long double>;
    const long double Radius = FRadius;
    const TComplex Xi(AX / Radius, AY / Radius);
    // Powers of 1/xi, the first at [1].
    std::array<TComplex, Orders + 2> Inverse{TComplex(1.0L)};
    Inverse[1] = std::conj(Xi) / std::norm(Xi);
    for (int K = 2; K <= Orders + 1; ++K)
        Inverse[K] = Inverse[K - 1] * Inverse[1];
    TCoefficients C{};
    // (2/pi) log|x - y| = (2/pi) log|x| - (2/pi) sum over k of Re((y/x)^k)/k.
    for (int K = 1; K <= Orders; ++K)
        C[K - 1] = -2 / (Pi * K) * Inverse[K];
    // -cos(4 phi)/(6 pi r^2) at x - y is -Re(f(x - y))/(6 pi), f(z) = z conj(z)^-3; to second order in y,
    // f(x - y) - f(x) = 3 x conj(y) conj(x)^-4 - y conj(x)^-3 + 6 x conj(y)^2 conj(x)^-5 - 3 |y|^2 conj(x)^-4.
    const long double Lattice = 1 / (6 * Pi * Radius * Radius);
    C[0] -= Lattice * (3.0L * std::conj(Xi) * Inverse[4] - std::conj(Inverse[3]));
    C[1] -= Lattice * 6.0L * std::conj(Xi) * Inverse[5];
    C[Orders] = Lattice * 3.0L * std::real(Inverse[4]);
    return C;
}

long double TLaunchLaw::Correction(const TCoefficients& ACoefficients, std::size_t AIndex) const
{
    const double* Responses = &FResponses[AIndex * (2 * Orders + 1)];
    long double Sum = ACoefficients[Orders].real() * Responses[2 * Orders];
    for (int K = 0; K < Orders; ++K)
        Sum += ACoefficients[K].real() * Responses[2 * K] - ACoefficients[K].imag() * Responses[2 * K + 1];
    return Sum;
}

void TLaunchLaw::CheckFar(std::int64_t AX, std::int64_t AY) const
{
    constexpr std::int64_t Largest = std::int64_t{1} << 62;
    const std::int64_t Near = std::int64_t{FRadius} << ReturnDistanceBits;
    if (AX < -Largest || AX > Largest || AY < -Largest || AY > Largest
        || (AX > -Near && AX < Near && AY > -Near && AY < Near))
        throw std::invalid_argument("the walker is too near the launch diamond to be brought back");
}

std::vector<long double> TLaunchLaw::ReturnLaw(std::int64_t AX, std::int64_t AY) const
{
    const TCoefficients C = Coefficients(AX, AY);
    std::vector<long double> Law(CellCount());
    for (std::size_t I = 0; I < Law.size(); ++I)
        Law[I] = FFromInfinity[I] * (1 + Correction(C, I));
    return Law;
}

long double TLaunchLaw::ReturnBound(std::int64_t AX, std::int64_t AY) const
{
    // |c_k| <= 2/(pi k rho^k) plus the lattice terms' moduli, rho = |x|/L; in double, whose
    // rounding the final factor covers many times over.
    constexpr double InversePi = std::numbers::inv_pi;
    const double Radius = FRadius;
    const double X = static_cast<double>(AX) / Radius;
    const double Y = static_cast<double>(AY) / Radius;
    const double R2 = 1 / (X * X + Y * Y);
    const double R1 = std::sqrt(R2);
    const double R4 = R2 * R2;
    const double Lattice = InversePi / (Radius * Radius);
    const double Bound = FLargestResponse[1] * (2 * InversePi * R1 + Lattice * 2 / 3 * R2 * R1)
        + FLargestResponse[2] * (InversePi * R2 + Lattice * R4) + FLargestResponse[3] * (2 * InversePi / 3 * R2 * R1)
        + FLargestResponse[4] * (InversePi / 2 * R4) + FLargestResponse[0] * (Lattice / 2 * R4);
    return Bound * (1 + 0x1p-32);
}

TPoint TLaunchLaw::SideCell(std::size_t ASide, std::size_t AAlong) const
{
    static constexpr std::int32_t SideCos[4] = {1, 0, -1, 0};
    static constexpr std::int32_t SideSin[4] = {0, 1, 0, -1};
    const std::int32_t X = FRadius - static_cast<std::int32_t>(AAlong);
    const std::int32_t Y = static_cast<std::int32_t>(AAlong);
    return {SideCos[ASide] * X - SideSin[ASide] * Y, SideSin[ASide] * X + SideCos[ASide] * Y};
}

void TLaunchLaw::BuildAliasTable()
{
    // Side 0's law; the others are its turns.
    FAlong = TAliasTable(std::vector<long double>(FFromInfinity.begin(), FFromInfinity.begin() + FRadius));
}

TPoint TLaunchLaw::Launch(std::uint64_t ABits) const
{
    return SideCell(ABits >> WeightBits, FAlong.Pick(ABits));
}

TPoint TLaunchLaw::Return(std::int64_t AX, std::int64_t AY, TRandom& ARandom) const
{
    CheckFar(AX, AY);
    return ReturnUnchecked(AX, AY, ARandom);
}

TPoint TLaunchLaw::ReturnUnchecked(std::int64_t AX, std::int64_t AY, TRandom& ARandom) const
{
    const long double Bound = ReturnBound(AX, AY);
    // K/((1 + bound) H) is at least (1 - bound)/(1 + bound) >= 1 - 2 bound: a uniform word below
    // that share of 2^64, less the rounding, accepts without the correction, which is then
    // summed about once in 1/(2 bound) draws.
    const double Share = 1 - 2 * static_cast<double>(Bound) - 0x1p-52;
    const std::uint64_t Sure = Share > 0 ? static_cast<std::uint64_t>(Share * 0x1p64) : 0;
    TCoefficients C{};
    bool HaveCoefficients = false;
    for (;;) {
        const std::uint64_t Bits = ARandom.Next();
        const std::size_t Side = Bits >> WeightBits;
        const std::size_t Place = FAlong.Pick(Bits);
        const std::uint64_t Uniform = ARandom.Next();
        if (Uniform < Sure)
            return SideCell(Side, Place);
        if (!HaveCoefficients) {
            C = Coefficients(AX, AY);
            HaveCoefficients = true;
        }
        const long double Accept = 1 + Correction(C, Side * static_cast<std::size_t>(FRadius) + Place);
        if (static_cast<long double>(Uniform) * 0x1p-64L * (1 + Bound) < Accept)
            return SideCell(Side, Place);
    }
}
