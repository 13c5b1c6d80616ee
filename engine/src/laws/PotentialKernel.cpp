#include "laws/PotentialKernel.h"

#include <algorithm>
#include <bit>
#include <array>
#include <cstdlib>
#include <limits>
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

// The whole table from one set of nodes, fine enough for its farthest cell: per node the
// decays along one axis and the waves along the other, then one sum per cell.
std::vector<long double> MakeNearTable()
{
    constexpr int Side = PotentialKernelFast::NearSide;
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

// Logarithms for PotentialKernelFast::Log: N = 2^E m, m in [1, 2). The top LogIndexBits bits of
// m after its leading 1 pick r_j, 1/m rounded to 11 bits, so that t = m r_j - 1 is exact in double
// (m has at most 42 bits) and |t| < 2^-8.8; then log m = log(1 + t) - log r_j, where t is exact,
// the series' rest is below 2^-17 and so good to 2^-70 in double, and its eighth term leaves less
// than 1e-23.
constexpr int LogIndexBits = 8;

struct TLogTable {
    std::array<double, 1 << LogIndexBits> Inverse{};
    std::array<long double, 1 << LogIndexBits> MinusLogInverse{};
    std::array<double, 64> PowerOfTwo{}; // 2^-E
};

TLogTable MakeLogTable()
{
    TLogTable Table;
    for (int J = 0; J < (1 << LogIndexBits); ++J) {
        const long double Centre = 1 + (J + 0.5L) / (1 << LogIndexBits);
        Table.Inverse[J] = std::ldexp(std::round(std::ldexp(1 / Centre, 11)), -11);
        Table.MinusLogInverse[J] = -std::log(static_cast<long double>(Table.Inverse[J]));
    }
    for (int E = 0; E < 64; ++E)
        Table.PowerOfTwo[E] = std::ldexp(1.0, -E);
    return Table;
}

} // namespace

long double PotentialKernelFast::Log(std::uint64_t AN)
{
    static const TLogTable Table = MakeLogTable();
    constexpr long double Ln2 = std::numbers::ln2_v<long double>;
    const int Exponent = 63 - std::countl_zero(AN);
    const auto Index = static_cast<std::size_t>((AN << (63 - Exponent)) >> (63 - LogIndexBits)) & ((1 << LogIndexBits) - 1);
    const double T = static_cast<double>(AN) * Table.PowerOfTwo[Exponent] * Table.Inverse[Index] - 1;
    const double Rest = T * T
        * (-1.0 / 2 + T * (1.0 / 3 + T * (-1.0 / 4 + T * (1.0 / 5 + T * (-1.0 / 6 + T * (1.0 / 7 - T / 8))))));
    return Exponent * Ln2 + Table.MinusLogInverse[Index] + (static_cast<long double>(T) + Rest);
}

const long double* PotentialKernelFast::NearTable()
{
    static const std::vector<long double> Table = MakeNearTable();
    return Table.data();
}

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
    if (PotentialKernelFast::IsNear(X, Y))
        return PotentialKernelFast::NearTable()[X * PotentialKernelFast::NearSide + Y];
    return PotentialKernelExpansion(AX, AY);
}

long double PotentialKernelExpansion(std::int64_t AX, std::int64_t AY)
{
    const long double X = AX;
    const long double Y = AY;
    return std::numbers::inv_pi_v<long double> * (std::log(X * X + Y * Y) - PotentialKernelFast::Tail(X * X, Y * Y))
        + PotentialKernelConstant;
}
