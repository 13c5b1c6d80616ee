#include "laws/LineLaw.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include "Exceptions.h"
#include <string>

namespace {

constexpr long double PiL = std::numbers::pi_v<long double>;

// The expansion's factors c_nj, j = 1 .. n, of the orders n = 1 .. Orders (dyadic rationals,
// exact in double).
constexpr int Orders = 8;
constexpr double Factors[Orders][Orders] = {
    {1.0 / 2},
    {-5.0 / 4, 5.0 / 2},
    {79.0 / 8, -35.0, 35.0},
    {-2465.0 / 16, 6315.0 / 8, -5775.0 / 4, 1925.0 / 2},
    {127741.0 / 32, -213785.0 / 8, 564135.0 / 8, -175175.0 / 2, 175175.0 / 4},
    {-9909965.0 / 64, 40940965.0 / 32, -17592575.0 / 4, 15790775.0 / 2, -14889875.0 / 2, 2977975.0},
    {1075039939.0 / 128, -660450765.0 / 8, 2794382565.0 / 8, -816390575.0, 1115464350.0, -848722875.0, 282907625.0},
    {-155375696705.0 / 256, 885320828855.0 / 128, -2222700654525.0 / 64, 3193143511675.0 / 32, -2841241277875.0 / 16,
        1570307063325.0 / 8, -501029403875.0 / 4, 71575629125.0 / 2},
};

// Gauss-Legendre nodes on [-1, 1] and their weights, by Newton's method on P_n. With 16 nodes a
// panel the table already meets the expansion to the rounding; with 12, only to 3e-15.
constexpr int Nodes = 20;
struct TRule {
    long double Node[Nodes];
    long double Weight[Nodes];
};
TRule GaussLegendre()
{
    TRule Rule{};
    for (int I = 0; I < Nodes; ++I) {
        long double Z = std::cos(PiL * (I + 0.75L) / (Nodes + 0.5L));
        long double Slope = 0.0L;
        for (int Step = 0; Step < 100; ++Step) {
            long double P1 = 1.0L;
            long double P2 = 0.0L;
            for (int J = 1; J <= Nodes; ++J) {
                const long double P3 = P2;
                P2 = P1;
                P1 = ((2 * J - 1) * Z * P2 - (J - 1) * P3) / J;
            }
            Slope = Nodes * (Z * P1 - P2) / (Z * Z - 1);
            const long double Change = P1 / Slope;
            Z -= Change;
            if (std::fabs(Change) < 1e-21L)
                break;
        }
        Rule.Node[I] = Z;
        Rule.Weight[I] = 2 / ((1 - Z * Z) * Slope * Slope);
    }
    return Rule;
}

// The quadrature's panels on [0, pi]: [0, pi/128], then doubling up to [pi/2, pi], so that the
// integrands' decay from t = 0 (as e^(-96 t) at most) is resolved on every scale.
constexpr int Panels = 8;
// Terms of the quadrature below this are left out: every entry of the table exceeds 1/(2 pi 96^2),
// 1.7e-5.
constexpr long double Negligible = 1e-30L;

// A uniform double in [0, 1) with 53 random bits.
double Uniform(std::uint64_t AWord)
{
    return static_cast<double>(AWord >> 11) * 0x1.0p-53;
}

std::uint64_t Magnitude(std::int64_t AValue)
{
    return AValue < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(AValue) : static_cast<std::uint64_t>(AValue);
}

} // namespace

TLineLaw::TLineLaw()
{
    Tabulate();
    BuildSmallTables();
    BuildScaledTables();
}

void TLineLaw::CheckDistance(std::int64_t ADistance)
{
    if (ADistance < 1 || ADistance > MaxDistance)
        throw Exception("the line law's distance " + std::to_string(ADistance) + " is out of range");
}

// Every value of the table at once, node after node of the quadrature.
void TLineLaw::Tabulate()
{
    constexpr std::int64_t Radius = TableRadius;
    FRowStart.assign(Radius + 1, 0);
    for (std::int64_t D = 1; D < Radius; ++D) {
        std::int64_t Count = 0;
        while (Count * Count + D * D < Radius * Radius)
            ++Count;
        FRowStart[D + 1] = FRowStart[D] + static_cast<std::size_t>(Count);
    }
    FTable.assign(FRowStart[Radius], 0.0L);
    const TRule Rule = GaussLegendre();
    for (int Panel = 0; Panel < Panels; ++Panel) {
        const long double From = Panel == 0 ? 0.0L : std::ldexp(PiL, Panel - Panels);
        const long double To = std::ldexp(PiL, Panel + 1 - Panels);
        for (int Node = 0; Node < Nodes; ++Node)
            AddNode((From + To) / 2 + (To - From) / 2 * Rule.Node[Node], (To - From) / 2 * Rule.Weight[Node] / PiL);
    }
}

// One node's term of every entry: from the node's powers f^k, cos(k t) and sin(k t),
// k < TableRadius, by recurrence (the rounding grows as k times long double's). The decay leaves
// most terms of the outer panels negligible.
void TLineLaw::AddNode(long double AT, long double AWeight)
{
    constexpr std::int64_t Radius = TableRadius;
    const long double S = std::sin(AT / 2);
    const long double Root = std::sqrt(1 + S * S);
    const long double F = (Root - S) * (Root - S);
    const long double Slope = std::cos(AT / 2) / Root; // g'(t)
    const long double CosT = std::cos(AT);
    const long double SinT = std::sin(AT);
    std::array<long double, Radius> Power;
    std::array<long double, Radius> Cos;
    std::array<long double, Radius> Sin;
    Power[0] = Cos[0] = 1.0L;
    Sin[0] = 0.0L;
    for (std::size_t K = 1; K < Radius; ++K) {
        Power[K] = Power[K - 1] * F;
        Cos[K] = Cos[K - 1] * CosT - Sin[K - 1] * SinT;
        Sin[K] = Sin[K - 1] * CosT + Cos[K - 1] * SinT;
    }
    for (std::size_t D = 1; D < Radius; ++D) {
        long double* Row = FTable.data() + FRowStart[D];
        const std::size_t Count = FRowStart[D + 1] - FRowStart[D];
        const long double Primal = AWeight * Power[D];
        if (Primal > Negligible)
            for (std::size_t X = 0; X < std::min(Count, D + 1); ++X)
                Row[X] += Primal * Cos[X];
        const long double Dual = AWeight * Sin[D] * Slope;
        for (std::size_t X = D + 1; X < Count && Power[X] > Negligible; ++X)
            Row[X] += Dual * Power[X];
    }
}

TLineLaw::TBinTable TLineLaw::MakeBinTable(std::vector<TBin> ABins, const std::vector<long double>& AWeights)
{
    TBinTable Table{TAliasTable(AWeights), std::move(ABins), 0.0, {}};
    std::array<long double, 64> Beyond{};
    long double Total = 0.0L;
    for (std::size_t I = 0; I < Table.Bins.size(); ++I) {
        TBin& Bin = Table.Bins[I];
        Bin.Spread = static_cast<double>(std::ldexp(1.0L, Bin.WidthBits) / AWeights[I]);
        Total += AWeights[I];
        for (std::size_t K = 0; K < Beyond.size() && Bin.Low >= std::uint64_t{1} << K; ++K)
            Beyond[K] += AWeights[I];
    }
    Table.Total = static_cast<double>(Total);
    std::copy(Beyond.begin(), Beyond.end(), Table.Beyond.begin());
    return Table;
}

// The shared tail x >= SmallDistance under (1 + RatioBound) d / (pi x^2), per unit of d, largest
// at each bin's first offset; the outcome "FarOffset or beyond" with its integral from
// FarOffset - 1 on. The tables of each small d: h(0), 2 h(x) for both signs of x, and the
// tail's weight, d times the shared one.
void TLineLaw::BuildSmallTables()
{
    std::vector<TBin> Bins;
    std::vector<long double> Weights;
    long double Total = 0.0L;
    const auto Add = [&](std::uint64_t ALow, int AWidthBits, long double AWeight) {
        Bins.push_back({ALow, 0.0, AWidthBits});
        Weights.push_back(AWeight);
        Total += AWeight;
    };
    const long double Envelope = 2 * (1 + static_cast<long double>(RatioBound)) / PiL;
    for (int Octave = std::countr_zero(static_cast<std::uint64_t>(SmallDistance)); Octave < 62; ++Octave)
        for (std::uint64_t Part = 0; Part < (1u << OctaveBits); ++Part) {
            const std::uint64_t Low = (std::uint64_t{1} << Octave) + (Part << (Octave - OctaveBits));
            const long double First = static_cast<long double>(Low);
            Add(Low, Octave - OctaveBits, Envelope * std::ldexp(1.0L, Octave - OctaveBits) / (First * First));
        }
    Add(static_cast<std::uint64_t>(FarOffset), 0, Envelope / static_cast<long double>(FarOffset - 1));
    FSmallTail = MakeBinTable(std::move(Bins), Weights);

    FSmall.clear();
    FSmall.emplace_back(); // no distance 0
    for (std::int64_t D = 1; D < SmallDistance; ++D) {
        std::vector<long double> Items(SmallDistance + 1);
        for (std::int64_t X = 0; X < SmallDistance; ++X)
            Items[static_cast<std::size_t>(X)] = (X == 0 ? 1 : 2) * Probability(D, X);
        Items[SmallDistance] = D * Total;
        FSmall.emplace_back(Items);
    }
}

// For the sixteenth [l0, l1] of d/s: bins [t0, t1) of t = x/s, each under twice the largest
// (1 + RatioBound) l / (pi (t^2 + l^2)) over t >= t0 and l in [l0, l1] (at l = t0 clamped into
// [l0, l1]), times its width; the bins beyond t = 2^56 (x >= 2^62 for every s >= 64) as one,
// under (1 + RatioBound) l1 / (pi t).
void TLineLaw::BuildScaledTables()
{
    constexpr int Parts = 1 << OctaveBits;
    constexpr int LastOctave = 62 - 6; // s >= 2^6 = SmallDistance
    static_assert(SmallDistance == 64);
    for (int Class = 0; Class < (1 << ClassBits); ++Class) {
        const long double Least = 1 + std::ldexp(static_cast<long double>(Class), -ClassBits);
        const long double Most = 1 + std::ldexp(static_cast<long double>(Class + 1), -ClassBits);
        const long double Envelope = 2 * (1 + static_cast<long double>(RatioBound)) / PiL;
        std::vector<TBin> Bins;
        std::vector<long double> Weights;
        const auto Add = [&](std::uint64_t ALow, int AWidthBits) {
            const long double T = std::ldexp(static_cast<long double>(ALow), -OctaveBits);
            const long double L = std::clamp(T, Least, Most);
            Bins.push_back({ALow, 0.0, AWidthBits});
            Weights.push_back(Envelope * std::ldexp(1.0L, AWidthBits - OctaveBits) * L / (T * T + L * L));
        };
        for (std::uint64_t Part = 0; Part < Parts; ++Part)
            Add(Part, 0);
        for (int Octave = 0; Octave < LastOctave; ++Octave)
            for (std::uint64_t Part = 0; Part < Parts; ++Part)
                Add((std::uint64_t{1} << (Octave + OctaveBits)) + (Part << Octave), Octave);
        Bins.push_back({std::uint64_t{1} << (LastOctave + OctaveBits), 0.0, 0});
        Weights.push_back(Envelope * Most / std::ldexp(1.0L, LastOctave));
        FScaled[static_cast<std::size_t>(Class)] = MakeBinTable(std::move(Bins), Weights);
    }
}

long double TLineLaw::ExpansionRatio(std::int64_t ADistance, std::int64_t AOffset)
{
    const long double D = static_cast<long double>(ADistance);
    const long double X = static_cast<long double>(Magnitude(AOffset));
    const long double Square = D * D + X * X;
    const long double Delta = D / std::sqrt(Square);
    // T_k(delta), k up to 3 Orders + 1.
    long double Chebyshev[3 * Orders + 2];
    Chebyshev[0] = 1.0L;
    Chebyshev[1] = Delta;
    for (int K = 2; K < 3 * Orders + 2; ++K)
        Chebyshev[K] = 2 * Delta * Chebyshev[K - 1] - Chebyshev[K - 2];
    long double Sum = 0.0L;
    for (int N = Orders; N >= 1; --N) {
        long double Term = 0.0L;
        long double Power = 1.0L;
        for (int J = 1; J <= N; ++J) {
            Term += Factors[N - 1][J - 1] * Power * Chebyshev[2 * N + J + 1];
            Power *= Delta;
        }
        Sum = (Sum + Term) / Square;
    }
    return 1 + Sum;
}

long double TLineLaw::Probability(std::int64_t ADistance, std::int64_t AOffset) const
{
    CheckDistance(ADistance);
    const std::uint64_t X = Magnitude(AOffset);
    if (ADistance < TableRadius) {
        const std::size_t Row = FRowStart[static_cast<std::size_t>(ADistance)];
        if (X < FRowStart[static_cast<std::size_t>(ADistance) + 1] - Row)
            return FTable[Row + X];
    }
    const long double D = static_cast<long double>(ADistance);
    const long double Along = static_cast<long double>(X);
    return D / (PiL * (D * D + Along * Along)) * ExpansionRatio(ADistance, AOffset);
}

TLineLaw::TPlacement TLineLaw::Placement(std::int64_t ADistance) const
{
    if (ADistance < SmallDistance)
        return {&FSmallTail, 0, 1.0 / static_cast<double>(ADistance), 1.0};
    const int Shift = std::bit_width(static_cast<std::uint64_t>(ADistance)) - 1 - OctaveBits;
    const auto Class = static_cast<std::size_t>((ADistance >> Shift) & ((1 << ClassBits) - 1));
    // 2^Shift made from its exponent bits (Shift is below 60): a product with it is ldexp's.
    const auto Unit = std::bit_cast<double>(static_cast<std::uint64_t>(1023 + Shift) << 52);
    return {&FScaled[Class], Shift, 1.0, Unit};
}

double TLineLaw::FarAcceptance(const TPlacement& APlace, std::int64_t ADistance) const
{
    // The far bins are those from Low = FarOffset >> shift on, a power of two.
    const double Envelope = APlace.Table->Beyond[static_cast<std::size_t>(
        std::countr_zero(static_cast<std::uint64_t>(FarOffset)) - APlace.Shift)];
    const long double D = static_cast<long double>(ADistance);
    const long double Mass = std::atan(D / (static_cast<long double>(FarOffset) - 0.5L)) / PiL;
    return static_cast<double>(2 * APlace.Scale * Mass / Envelope);
}

bool TLineLaw::Propose(const TPlacement& APlace, std::int64_t ADistance, TRandom& ARandom, std::int64_t& AOffset) const
{
    const std::uint64_t Word = ARandom.Next();
    const TBin& Bin = APlace.Table->Bins[APlace.Table->Alias.Pick(Word)];
    const bool Negative = (Word >> 63) != 0;
    if (Bin.Low >= (static_cast<std::uint64_t>(FarOffset) >> APlace.Shift)) {
        if (!(Uniform(ARandom.Next()) < FarAcceptance(APlace, ADistance)))
            return false;
        AOffset = Negative ? -FarOffset : FarOffset;
        return true;
    }
    const int Bits = Bin.WidthBits + APlace.Shift;
    const std::uint64_t X = (Bin.Low << APlace.Shift) + (ARandom.Next() & ((std::uint64_t{1} << Bits) - 1));
    const double U = Uniform(ARandom.Next());
    const double Keep = (X == 0 ? 1.0 : 2.0) * (APlace.Scale * Bin.Spread * APlace.Unit)
        * CauchyWeight(static_cast<double>(ADistance), static_cast<double>(X));
    if (!(U < Keep * (1 - RatioBound))) {
        if (U >= Keep * (1 + RatioBound))
            return false;
        const auto Offset = static_cast<std::int64_t>(X);
        const long double D = static_cast<long double>(ADistance);
        const long double Along = static_cast<long double>(X);
        const long double Ratio = Probability(ADistance, Offset) * (PiL * (D * D + Along * Along)) / D;
        if (!(U < Keep * Ratio))
            return false;
    }
    AOffset = Negative ? -static_cast<std::int64_t>(X) : static_cast<std::int64_t>(X);
    return true;
}

std::int64_t TLineLaw::Draw(std::int64_t ADistance, TRandom& ARandom) const
{
    CheckDistance(ADistance);
    const TPlacement Place = Placement(ADistance);
    std::int64_t Offset = 0;
    if (ADistance < SmallDistance) {
        const TAliasTable& Table = FSmall[static_cast<std::size_t>(ADistance)];
        for (;;) {
            const std::uint64_t Word = ARandom.Next();
            const auto Item = static_cast<std::int64_t>(Table.Pick(Word));
            if (Item < SmallDistance)
                return (Word >> 63) != 0 ? -Item : Item;
            if (Propose(Place, ADistance, ARandom, Offset))
                return Offset;
        }
    }
    while (!Propose(Place, ADistance, ARandom, Offset)) {
    }
    return Offset;
}

const TLineLaw::TBin& TLineLaw::BinOf(const TPlacement& APlace, std::uint64_t AOffset) const
{
    // The bins run in order, each 2^WidthBits units from its Low.
    const std::uint64_t Units = AOffset >> APlace.Shift;
    const auto& Bins = APlace.Table->Bins;
    const auto After = std::upper_bound(
        Bins.begin(), Bins.end(), Units, [](std::uint64_t AUnits, const TBin& ABin) { return AUnits < ABin.Low; });
    if (After == Bins.begin() || Units - (After - 1)->Low >= (std::uint64_t{1} << (After - 1)->WidthBits))
        throw std::logic_error("no bin holds the offset " + std::to_string(AOffset));
    return *(After - 1);
}

double TLineLaw::Acceptance(std::int64_t ADistance, std::int64_t AOffset) const
{
    CheckDistance(ADistance);
    if (AOffset < 0)
        throw Exception("the acceptance is asked of offsets >= 0");
    const TPlacement Place = Placement(ADistance);
    if (AOffset >= FarOffset)
        return FarAcceptance(Place, ADistance);
    if (ADistance < SmallDistance && AOffset < SmallDistance)
        return 1.0;
    const TBin& Bin = BinOf(Place, static_cast<std::uint64_t>(AOffset));
    return static_cast<double>(
        (AOffset == 0 ? 1 : 2) * std::ldexp(Place.Scale * Bin.Spread, Place.Shift) * Probability(ADistance, AOffset));
}

double TLineLaw::ProposalsPerDraw(std::int64_t ADistance) const
{
    CheckDistance(ADistance);
    if (ADistance >= SmallDistance)
        return Placement(ADistance).Table->Total;
    long double Core = 0.0L;
    for (std::int64_t X = 0; X < SmallDistance; ++X)
        Core += (X == 0 ? 1 : 2) * Probability(ADistance, X);
    return static_cast<double>(Core + ADistance * FSmallTail.Total);
}
