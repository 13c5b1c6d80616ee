#include "PotentialKernel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

namespace {

constexpr long double Pi = std::numbers::pi_v<long double>;

// Gauss-Legendre nodes and weights on [-1, 1], by Newton's method on the Legendre recurrence.
constexpr int GaussOrder = 16;

struct TGaussRule {
    std::array<long double, GaussOrder> Node{};
    std::array<long double, GaussOrder> Weight{};
};

TGaussRule MakeGaussRule()
{
    TGaussRule Rule;
    for (int I = 0; I < GaussOrder; ++I) {
        long double X = std::cos(Pi * (I + 0.75L) / (GaussOrder + 0.5L));
        long double Derivative = 0.0L;
        for (int Iteration = 0; Iteration < 100; ++Iteration) {
            long double Previous = 1.0L;
            long double Current = X;
            for (int K = 2; K <= GaussOrder; ++K)
                Previous = std::exchange(Current, ((2 * K - 1) * X * Current - (K - 1) * Previous) / K);
            Derivative = GaussOrder * (X * Current - Previous) / (X * X - 1.0L);
            const long double Step = Current / Derivative;
            X -= Step;
            if (std::fabs(Step) <= 4 * std::numeric_limits<long double>::epsilon())
                break;
        }
        Rule.Node[I] = X;
        Rule.Weight[I] = 2.0L / ((1.0L - X * X) * Derivative * Derivative);
    }
    return Rule;
}

const TGaussRule& GaussRule()
{
    static const TGaussRule Rule = MakeGaussRule();
    return Rule;
}

// At most 3 pi radians of X1 t, and of X2 alpha, per panel: half as many still agree to 2e-17.
int PanelsFor(long double AX1, long double AX2)
{
    return 4 + static_cast<int>(std::max(AX1, AX2) / 3);
}

// One node of the quadrature at t in (0, pi). With s = sin(t/2): cosh(alpha) = 1 + 2 s^2, so
// alpha = 2 asinh(s) and sinh(alpha) = 2 s sqrt(1 + s^2); the numerator is written as two
// nonnegative terms, 1 - e cos(X1 t) = (1 - e) + e 2 sin^2(X1 t/2).
struct TNode {
    long double T;
    long double Alpha;
    long double Sinh;

    explicit TNode(long double AT) : T(AT)
    {
        const long double S = std::sin(AT / 2);
        Alpha = 2 * std::asinh(S);
        Sinh = 2 * S * std::sqrt(1 + S * S);
    }
    long double Decay(long double AX2) const { return std::exp(-AX2 * Alpha); }
    long double OneMinusDecay(long double AX2) const { return -std::expm1(-AX2 * Alpha); }
    long double TwiceSine2(long double AX1) const
    {
        const long double Wave = std::sin(AX1 * T / 2);
        return 2 * Wave * Wave;
    }
};

// The nodes t and weights (times the panel's half-width) of APanels panels over (0, pi).
template <class TVisit>
void ForEachNode(int APanels, TVisit AVisit)
{
    const TGaussRule& Rule = GaussRule();
    const long double Half = Pi / APanels / 2;
    for (int Panel = 0; Panel < APanels; ++Panel) {
        const long double Middle = (2 * Panel + 1) * Half;
        for (int I = 0; I < GaussOrder; ++I)
            AVisit(Middle + Half * Rule.Node[I], Half * Rule.Weight[I]);
    }
}

// The kernel's table: a(X, Y) for 0 <= X, Y < NearSide, row Y after row X.
constexpr int NearSide = static_cast<int>(PotentialKernelFarRadius);

// Whether (X, Y) = (|ADx|, |ADy|) lies below the far radius, where the table holds a.
bool IsNear(std::int64_t AX, std::int64_t AY)
{
    return AX < NearSide && AY < NearSide && AX * AX + AY * AY < std::int64_t{NearSide} * NearSide;
}

// The whole table from one set of nodes, fine enough for its farthest cell: per node the
// decays along one axis and the waves along the other, then one sum per cell.
std::vector<long double> MakeNearTable()
{
    constexpr int Side = NearSide;
    std::vector<TNode> Nodes;
    std::vector<long double> Weights;
    ForEachNode(PanelsFor(Side - 1, Side - 1), [&](long double AT, long double AWeight) {
        Nodes.emplace_back(AT);
        Weights.push_back(AWeight / Nodes.back().Sinh);
    });
    const std::size_t Count = Nodes.size();
    std::vector<long double> Decay(Side * Count);
    std::vector<long double> OneMinus(Side * Count);
    std::vector<long double> Wave(Side * Count);
    for (int X = 0; X < Side; ++X)
        for (std::size_t N = 0; N < Count; ++N) {
            Decay[X * Count + N] = Nodes[N].Decay(X);
            OneMinus[X * Count + N] = Nodes[N].OneMinusDecay(X);
            Wave[X * Count + N] = Nodes[N].TwiceSine2(X);
        }
    std::vector<long double> Table(Side * Side);
    for (int X1 = 0; X1 < Side; ++X1)
        for (int X2 = 0; X2 <= X1; ++X2) {
            long double Sum = 0.0L;
            for (std::size_t N = 0; N < Count; ++N)
                Sum += Weights[N] * (OneMinus[X2 * Count + N] + Decay[X2 * Count + N] * Wave[X1 * Count + N]);
            Table[X1 * Side + X2] = Table[X2 * Side + X1] = 2 / Pi * Sum;
        }
    return Table;
}

// Filled from the quadrature on first use (thread-safe), about 10 ms.
const long double* NearTable()
{
    static const std::vector<long double> Table = MakeNearTable();
    return Table.data();
}

// The expansion's terms after the logarithm, times -pi: with u = 1/r^2 and c4 = cos(4 phi),
// u (c4/6 + u ((3 c4/20 + 5 c8/24) + u (51 c8/56 + 35 c12/36))); cos(4 phi) = 1 - 8 cos^2 sin^2,
// cos(8 phi) and cos(12 phi) from it.
long double Tail(long double AX2, long double AY2)
{
    const long double InverseR2 = 1 / (AX2 + AY2);
    const long double Cos4 = 1 - 8 * (AX2 * InverseR2) * (AY2 * InverseR2);
    const long double Cos8 = 2 * Cos4 * Cos4 - 1;
    const long double Cos12 = Cos4 * (4 * Cos4 * Cos4 - 3);
    constexpr long double C6 = 1.0L / 6, C20 = 3.0L / 20, C24 = 5.0L / 24, C56 = 51.0L / 56, C36 = 35.0L / 36;
    return InverseR2 * (C6 * Cos4 + InverseR2 * ((C20 * Cos4 + C24 * Cos8) + InverseR2 * (C56 * Cos8 + C36 * Cos12)));
}

} // namespace

long double PotentialKernelByQuadrature(std::int64_t AX, std::int64_t AY, int APanels)
{
    const long double X1 = std::fabs(static_cast<long double>(AX));
    const long double X2 = std::fabs(static_cast<long double>(AY));
    long double Sum = 0.0L;
    ForEachNode(APanels > 0 ? APanels : PanelsFor(X1, X2), [&](long double AT, long double AWeight) {
        const TNode Node(AT);
        Sum += AWeight * (Node.OneMinusDecay(X2) + Node.Decay(X2) * Node.TwiceSine2(X1)) / Node.Sinh;
    });
    return 2 / Pi * Sum;
}

long double PotentialKernel(std::int64_t AX, std::int64_t AY)
{
    const std::int64_t X = AX < 0 ? -AX : AX;
    const std::int64_t Y = AY < 0 ? -AY : AY;
    if (IsNear(X, Y))
        return NearTable()[X * NearSide + Y];
    return PotentialKernelExpansion(AX, AY);
}

long double PotentialKernelExpansion(std::int64_t AX, std::int64_t AY)
{
    const long double X = AX;
    const long double Y = AY;
    return std::numbers::inv_pi_v<long double> * (std::log(X * X + Y * Y) - Tail(X * X, Y * Y))
        + PotentialKernelConstant;
}
