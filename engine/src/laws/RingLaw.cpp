#include "laws/RingLaw.h"

#include "base/IntMath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <numbers>
#include "Exceptions.h"
#include <utility>

namespace {

// One eighth of the band: the cells (a, b) with a >= b >= 0, row by row of b.
class TEighth {
public:
    static constexpr std::int64_t Drop = -1;
    static constexpr std::int64_t Inside = -2;

    TEighth(std::int64_t AInner, std::int64_t AOuter) : FInner(AInner), FOuter(AOuter)
    {
        for (std::int64_t B = 0; 2 * B * B < AOuter; ++B) {
            const std::int64_t First = std::max(B, AInner - B * B > 0 ? FloorSqrt(AInner - B * B - 1) + 1 : 0);
            const std::int64_t Last = FloorSqrt(AOuter - 1 - B * B);
            FRows.push_back({First, static_cast<std::int64_t>(FCells.size())});
            for (std::int64_t A = First; A <= Last; ++A)
                FCells.push_back({static_cast<std::int32_t>(A), static_cast<std::int32_t>(B)});
        }
    }

    std::size_t Count() const { return FCells.size(); }
    TPoint Cell(std::size_t AIndex) const { return FCells[AIndex]; }
    // The cell (x, y) anywhere: the index of its image in the eighth, or Drop, or Inside.
    std::int64_t Classify(std::int64_t X, std::int64_t Y) const
    {
        const std::int64_t Squared = X * X + Y * Y;
        if (Squared >= FOuter)
            return Drop;
        if (Squared < FInner)
            return Inside;
        std::int64_t A = std::abs(X);
        std::int64_t B = std::abs(Y);
        if (A < B)
            std::swap(A, B);
        const TRow& Row = FRows[static_cast<std::size_t>(B)];
        return Row.Start + (A - Row.First);
    }

private:
    struct TRow {
        std::int64_t First; // the row's first a
        std::int64_t Start; // its first cell's index
    };
    std::int64_t FInner;
    std::int64_t FOuter;
    std::vector<TRow> FRows;
    std::vector<TPoint> FCells;
};

constexpr std::array<std::array<std::int32_t, 2>, 4> StepOffsets{{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}};

// The law of the launch cell on the eighth: (round(R cos t), round(R sin t)) for t uniform on
// [0, 2 pi). Over [0, pi/4] the cells are the eighth's; a cell on the axis also takes the angles
// just below 0, and one on the diagonal those just beyond pi/4, as many again.
std::vector<double> LaunchLaw(const TEighth& AEighth, std::int32_t ARadius)
{
    const long double R = ARadius;
    constexpr long double Eighth = std::numbers::pi_v<long double> / 4;
    std::vector<long double> Angles{0.0L, Eighth};
    for (std::int64_t K = 0; K + 0.5L < R; ++K) {
        const long double Edge = (K + 0.5L) / R;
        for (const long double Angle : {std::acos(Edge), std::asin(Edge)})
            if (Angle > 0.0L && Angle < Eighth)
                Angles.push_back(Angle);
    }
    std::sort(Angles.begin(), Angles.end());
    std::vector<double> Law(AEighth.Count(), 0.0);
    for (std::size_t I = 0; I + 1 < Angles.size(); ++I) {
        const long double Middle = (Angles[I] + Angles[I + 1]) / 2;
        const auto A = static_cast<std::int64_t>(std::nearbyint(R * std::cos(Middle)));
        const auto B = static_cast<std::int64_t>(std::nearbyint(R * std::sin(Middle)));
        const std::int64_t Index = AEighth.Classify(A, B);
        if (Index < 0)
            throw Exception("the launch circle must lie in the band");
        const long double Share = (Angles[I + 1] - Angles[I]) * (1 + (B == 0) + (A == B))
            / (2 * std::numbers::pi_v<long double>);
        Law[static_cast<std::size_t>(Index)] += static_cast<double>(Share);
    }
    return Law;
}

// The expected visits g = mu + g P_A on the eighth, by red-black over-relaxation, then plain
// Gauss-Seidel sweeps until no value moves by more than its rounding. ANeighbours: four per
// cell, the index of the neighbour's image or a negative value for a cell out of the band.
std::vector<double> ExpectedVisits(const TEighth& AEighth, const std::vector<double>& ALaunch,
    const std::vector<std::int32_t>& ANeighbours, double AWidth, int& ASweeps)
{
    const std::size_t Count = AEighth.Count();
    std::array<std::vector<std::uint32_t>, 2> Colours;
    for (std::size_t I = 0; I < Count; ++I) {
        const TPoint Cell = AEighth.Cell(I);
        Colours[static_cast<std::size_t>((Cell.X + Cell.Y) & 1)].push_back(static_cast<std::uint32_t>(I));
    }
    std::vector<double> Visits(Count, 0.0);
    const auto Sweep = [&](double AOmega) {
        double Change = 0.0;
        double Largest = 0.0;
        for (const std::vector<std::uint32_t>& Colour : Colours)
            for (const std::uint32_t I : Colour) {
                double Sum = 0.0;
                for (int D = 0; D < 4; ++D) {
                    const std::int32_t J = ANeighbours[4 * std::size_t{I} + static_cast<std::size_t>(D)];
                    if (J >= 0)
                        Sum += Visits[static_cast<std::size_t>(J)];
                }
                const double Delta = AOmega * (ALaunch[I] + 0.25 * Sum - Visits[I]);
                Visits[I] += Delta;
                Change = std::max(Change, std::abs(Delta));
                Largest = std::max(Largest, Visits[I]);
            }
        ++ASweeps;
        return Change / Largest;
    };
    // The factor of the textbook's over-relaxation for a strip twice the band's width: on bands
    // 8 to 32 cells wide it took the fewest sweeps. Over-relaxed sweeps stall at changes of a few
    // roundings; plain ones then settle the values.
    const double Omega = 2.0 / (1.0 + std::sin(std::numbers::pi / (2.0 * AWidth + 1.0)));
    constexpr int MostSweeps = 100000;
    while (ASweeps < MostSweeps && Sweep(Omega) > 1e-14) {
    }
    for (int Settle = 0; Settle < 1000 && Sweep(1.0) > 0x1p-52; ++Settle) {
    }
    return Visits;
}

} // namespace

TRingLaw::TRingLaw(std::int32_t ARadius, std::int64_t AInnerBound, std::int64_t AOuterBound) : FInnerBound(AInnerBound)
{
    const TEighth Band(AInnerBound, AOuterBound);
    FCellCount = Band.Count();
    const std::vector<double> Launch = LaunchLaw(Band, ARadius);
    std::vector<std::int32_t> Neighbours(4 * Band.Count());
    for (std::size_t I = 0; I < Band.Count(); ++I) {
        const TPoint Cell = Band.Cell(I);
        for (std::size_t D = 0; D < 4; ++D)
            Neighbours[4 * I + D] = static_cast<std::int32_t>(
                Band.Classify(Cell.X + StepOffsets[D][0], Cell.Y + StepOffsets[D][1]));
    }
    const double Width = std::sqrt(static_cast<double>(AOuterBound)) - std::sqrt(static_cast<double>(AInnerBound));
    const std::vector<double> Visits = ExpectedVisits(Band, Launch, Neighbours, Width, FSweeps);

    // Every image of every cell of the eighth hands a quarter of its visits to each neighbour:
    // those out of the band make the law of the first cell out of it.
    std::map<std::pair<std::int32_t, std::int32_t>, long double> Entries; // by row, then column
    long double Dropped = 0.0L;
    for (std::size_t I = 0; I < Band.Count(); ++I) {
        const std::int32_t A = Band.Cell(I).X;
        const std::int32_t B = Band.Cell(I).Y;
        std::array<TPoint, 8> Images{{{A, B}, {-A, B}, {A, -B}, {-A, -B}, {B, A}, {-B, A}, {B, -A}, {-B, -A}}};
        std::sort(Images.begin(), Images.end(), [](TPoint P, TPoint Q) {
            return std::pair{P.Y, P.X} < std::pair{Q.Y, Q.X};
        });
        const auto End = std::unique(
            Images.begin(), Images.end(), [](TPoint P, TPoint Q) { return P.X == Q.X && P.Y == Q.Y; });
        const long double Quarter = Visits[I] / 4.0L;
        for (auto Image = Images.begin(); Image != End; ++Image)
            for (const auto& Step : StepOffsets) {
                const std::int32_t X = Image->X + Step[0];
                const std::int32_t Y = Image->Y + Step[1];
                const std::int64_t Where = Band.Classify(X, Y);
                if (Where == TEighth::Drop)
                    Dropped += Quarter;
                else if (Where == TEighth::Inside)
                    Entries[{Y, X}] += Quarter;
            }
    }
    long double Total = Dropped;
    for (const auto& Entry : Entries)
        Total += Entry.second;
    std::vector<long double> Weights;
    for (const auto& [Cell, Share] : Entries) {
        FEntries.push_back({Cell.second, Cell.first});
        FEntryShares.push_back(Share / Total);
        Weights.push_back(Share);
    }
    FDropShare = Dropped / Total;
    Weights.push_back(Dropped);
    FLaw = TAliasTable(Weights);
}
