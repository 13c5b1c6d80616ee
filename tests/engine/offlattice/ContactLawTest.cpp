// Where walkers from infinity touch a frozen aggregate: uniform on a lone disc; the same law
// whatever the launch circle and at half the contact tolerance; the same law as a slow reference
// walker that takes tiny Gaussian steps.
#include "offlattice/DiscIndex.h"
#include "offlattice/OffLatticeWalker.h"
#include "Statistics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <numbers>
#include <utility>
#include <vector>

namespace {

constexpr double Pi = std::numbers::pi;
constexpr int AngleBins = 12;

// A contact as (disc, angle bin about the disc's centre).
using TCell = std::pair<int, int>;
using THistogram = std::map<TCell, std::int64_t>;

TCell CellOf(const TDiscIndex& AIndex, std::int32_t ADisc, double AX, double AY)
{
    const TDiscCentre Disc = AIndex.Disc(ADisc);
    const double Angle = std::atan2(AY - Disc.Y, AX - Disc.X) + Pi;
    return {ADisc, std::min(AngleBins - 1, static_cast<int>(Angle / (2 * Pi) * AngleBins))};
}

// A cup of five discs around a pocket whose bottom only walkers that come straight down reach:
// a walker that jumps too far, or not far enough, sees it differently.
void FillCup(TDiscIndex& AIndex)
{
    AIndex.Add(1, 0, 0);
    AIndex.Add(2, 0, 1);
    AIndex.Add(0, 1, 0);
    AIndex.Add(2, 1, 2);
}

struct TWalk {
    double Reach = 1;
    double Tolerance = 1e-6;
};

THistogram Contacts(const TDiscIndex& AIndex, const TWalk& AWalk, int AWalkers, std::uint64_t ASeed)
{
    TOffLatticeWalker Walker(AIndex, ASeed, 1, 0.1, AWalk.Tolerance);
    Walker.SetReach(AWalk.Reach);
    const std::atomic<bool> Never{false};
    THistogram Histogram;
    TOffLatticeContact Contact{};
    for (int Walk = 0; Walk < AWalkers; ++Walk) {
        EXPECT_TRUE(Walker.Walk(Contact, Never));
        EXPECT_NEAR(
            std::hypot(Contact.X - AIndex.Disc(Contact.Disc).X, Contact.Y - AIndex.Disc(Contact.Disc).Y), 1, 1e-12);
        ++Histogram[CellOf(AIndex, Contact.Disc, Contact.X, Contact.Y)];
    }
    return Histogram;
}

TEST(OffLatticeContactLaw, ALoneDiscIsTouchedUniformly)
{
    const TDiscIndex Index;
    const THistogram Histogram = Contacts(Index, {}, 12000, 1);
    std::map<TCell, double> Uniform;
    for (int Bin = 0; Bin < AngleBins; ++Bin)
        Uniform[{0, Bin}] = 1.0 / AngleBins;
    EXPECT_LT(GoodnessOfFitZ(Histogram, Uniform), 4.75);
}

// A launch circle 8 or 40 times wider makes the walker cross a wide empty ring by level jumps
// and return there by the kernel of the wider circle; half the tolerance ends the approach later.
// Neither may show in the law (z of the two-sample G-test; 4.75 is a one-in-a-million deviate).
TEST(OffLatticeContactLaw, LaunchCircleAndToleranceDoNotShow)
{
    TDiscIndex Index;
    FillCup(Index);
    const THistogram Reference = Contacts(Index, {}, 16000, 2);
    const TWalk Cases[] = {{8, 1e-6}, {40, 1e-6}, {1, 5e-7}, {1, 1e-3}};
    std::uint64_t Seed = 3;
    for (const TWalk& Case : Cases) {
        SCOPED_TRACE(testing::Message() << "reach " << Case.Reach << ", tolerance " << Case.Tolerance);
        EXPECT_LT(TwoSampleGTestZ(Reference, Contacts(Index, Case, 12000, Seed++)), 4.75);
    }
}

// The reference: Gaussian steps of 0.05 from the launch circle until a step ends within 1 of a
// centre; the contact is where the step's segment first crossed distance 1 (not where it ended,
// which may lie in the neck between two touching discs, out of reach of a real walker). Back by
// the kernel when it leaves the circle. Its law differs from the exact one by the paths that
// graze a disc between two steps, an error of order the step in position, far below what
// 5 000 contacts in bins of 30 degrees can see.
THistogram ReferenceContacts(const TDiscIndex& AIndex, int AWalkers, std::uint64_t ASeed)
{
    TRandom Random(ASeed);
    constexpr double Step = 0.05;
    const double Launch = AIndex.LaunchRadius();
    THistogram Histogram;
    for (int Walk = 0; Walk < AWalkers; ++Walk) {
        double X;
        double Y;
        UniformOnCircle(Random, X, Y);
        X *= Launch;
        Y *= Launch;
        for (;;) {
            // Two normal deviates by Marsaglia's polar method.
            double U;
            double V;
            double Squared;
            do {
                U = 2 * Random.NextDouble() - 1;
                V = 2 * Random.NextDouble() - 1;
                Squared = U * U + V * V;
            } while (Squared >= 1 || Squared == 0);
            const double Factor = Step * std::sqrt(-2 * std::log(Squared) / Squared);
            const double FromX = X;
            const double FromY = Y;
            X += U * Factor;
            Y += V * Factor;
            if (X * X + Y * Y > Launch * Launch) {
                ReturnToCircle(Random, Launch, X, Y);
                continue;
            }
            // The first crossing of distance 1 along the step, over the discs it ends in.
            std::int32_t Touched = -1;
            double First = 2;
            for (std::int32_t Disc = 0; Disc < AIndex.Count(); ++Disc) {
                const double CX = X - AIndex.Disc(Disc).X;
                const double CY = Y - AIndex.Disc(Disc).Y;
                if (CX * CX + CY * CY > 1)
                    continue;
                // |P + t D - c| = 1 with P the step's start, D = step; the smaller root in [0, 1].
                const double DX = X - FromX;
                const double DY = Y - FromY;
                const double SX = FromX - AIndex.Disc(Disc).X;
                const double SY = FromY - AIndex.Disc(Disc).Y;
                const double A = DX * DX + DY * DY;
                const double B = SX * DX + SY * DY;
                const double C = SX * SX + SY * SY - 1;
                const double T = (-B - std::sqrt(std::max(0.0, B * B - A * C))) / A;
                if (T < First) {
                    First = T;
                    Touched = Disc;
                }
            }
            if (Touched >= 0) {
                ++Histogram[CellOf(AIndex, Touched, FromX + First * (X - FromX), FromY + First * (Y - FromY))];
                break;
            }
        }
    }
    return Histogram;
}

TEST(OffLatticeContactLaw, AgreesWithTinyGaussianSteps)
{
    TDiscIndex Index;
    FillCup(Index);
    EXPECT_LT(TwoSampleGTestZ(Contacts(Index, {}, 24000, 4), ReferenceContacts(Index, 5000, 5)), 4.75);
}

} // namespace
