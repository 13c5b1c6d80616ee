// The draws on spheres: the uniform point, the return probability a / r, and the return point,
// held to the exterior Poisson kernel (r^2 - a^2) / (4 pi a |x - y|^3) integrated over bins of the
// polar angle by quadrature, and to a uniform azimuth about the walker's direction.
#include "offlattice/SphereLaws.h"
#include "Statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr double Pi = std::numbers::pi;

// The upper tail of the chi-square law at AG with ADf degrees of freedom (Wilson-Hilferty).
double PValue(double AG, double ADf)
{
    const double Z = (std::cbrt(AG / ADf) - (1 - 2 / (9 * ADf))) / std::sqrt(2 / (9 * ADf));
    return 0.5 * std::erfc(Z / std::sqrt(2.0));
}

// Checks counts against a law by the G-test at the one-in-a-million bound, recording the p-value.
void ExpectFits(const std::vector<std::uint64_t>& ACounts, const TLaw& ALaw, const char* AName)
{
    const double G = GStatistic(ACounts, ALaw);
    testing::Test::RecordProperty(AName, std::to_string(PValue(G, static_cast<double>(ALaw.size() - 1))));
    EXPECT_LT(G, GTestBound(ALaw)) << AName;
}

// Bins of equal area: 8 bands of equal height, 16 sectors of equal azimuth.
int EqualAreaBin(double AX, double AY, double AZ)
{
    const int Band = std::min(7, static_cast<int>((AZ + 1) / 2 * 8));
    const int Sector = std::min(15, static_cast<int>((std::atan2(AY, AX) + Pi) / (2 * Pi) * 16));
    return Band * 16 + Sector;
}

TEST(SphereLaws, UniformPointIsUniformAndOnTheSphere)
{
    TRandom Random(11);
    std::vector<std::uint64_t> Counts(128);
    for (int Draw = 0; Draw < 256000; ++Draw) {
        double X;
        double Y;
        double Z;
        UniformOnSphere(Random, X, Y, Z);
        ASSERT_NEAR(X * X + Y * Y + Z * Z, 1, 1e-14);
        ++Counts[EqualAreaBin(X, Y, Z)];
    }
    ExpectFits(Counts, TLaw(128, 1.0L / 128), "uniform_point_p");
}

// The kernel's mass over cos(theta) in [AFrom, ATo], by Simpson's rule on a fine grid: the density
// over the sphere is (r^2 - a^2) / (4 pi a rho^3), and the area between two heights is
// 2 pi a^2 dcos(theta).
long double KernelMass(double AR, double AA, double AFrom, double ATo)
{
    constexpr int Steps = 2000;
    const auto Density = [AR, AA](double ACos) {
        const double Rho = std::sqrt(AR * AR + AA * AA - 2 * AA * AR * ACos);
        return (AR * AR - AA * AA) / (4 * Pi * AA * Rho * Rho * Rho) * 2 * Pi * AA * AA;
    };
    const double H = (ATo - AFrom) / Steps;
    long double Sum = Density(AFrom) + Density(ATo);
    for (int Step = 1; Step < Steps; ++Step)
        Sum += (Step % 2 ? 4 : 2) * Density(AFrom + Step * H);
    return Sum * H / 3;
}

// From near the sphere (a sharp kernel) to far away (nearly uniform), in several directions.
TEST(SphereLaws, ReturnFollowsTheExteriorPoissonKernel)
{
    struct TCase {
        double Radius;
        double Distance;
        double Direction[3];
    };
    const TCase Cases[] = {
        {1, 1.05, {0, 0, 1}},
        {7.5, 9, {0.6, -0.8, 0}},
        {100, 400, {-0.48, 0.6, -0.64}},
        {3, 12, {0, 0, -1}},
    };
    TRandom Random(5);
    constexpr int Draws = 60000;
    int Number = 0;
    for (const TCase& Case : Cases) {
        const std::string Name = "case_" + std::to_string(++Number);
        SCOPED_TRACE(Case.Distance / Case.Radius);
        const double* E = Case.Direction;
        double U[3];
        double V[3];
        FrameAround(E, U, V);
        // Bins of the polar angle: finer near the pole, where a sharp kernel puts its mass.
        constexpr int Bands = 24;
        std::vector<double> Edges;
        for (int Band = 0; Band <= Bands; ++Band)
            Edges.push_back(1 - 2 * std::pow(static_cast<double>(Band) / Bands, 3));
        std::vector<std::uint64_t> Polar(Bands);
        std::vector<std::uint64_t> Azimuth(16);
        std::uint64_t Returned = 0;
        for (int Draw = 0; Draw < Draws; ++Draw) {
            double X = Case.Distance * E[0];
            double Y = Case.Distance * E[1];
            double Z = Case.Distance * E[2];
            if (!ReturnToSphere(Random, Case.Radius, X, Y, Z)) {
                ASSERT_EQ(X, Case.Distance * E[0]);
                continue;
            }
            ++Returned;
            ASSERT_NEAR(std::sqrt(X * X + Y * Y + Z * Z), Case.Radius, 1e-12 * Case.Radius);
            const double Cos = (X * E[0] + Y * E[1] + Z * E[2]) / Case.Radius;
            const int Band = static_cast<int>(
                                 std::upper_bound(Edges.begin(), Edges.end(), Cos, std::greater<>()) - Edges.begin())
                - 1;
            ++Polar[std::clamp(Band, 0, Bands - 1)];
            const double A = X * U[0] + Y * U[1] + Z * U[2];
            const double B = X * V[0] + Y * V[1] + Z * V[2];
            ++Azimuth[std::min(15, static_cast<int>((std::atan2(B, A) + Pi) / (2 * Pi) * 16))];
        }
        // Returns ~ Binomial(Draws, a / r): within 5 standard deviations.
        const double P = Case.Radius / Case.Distance;
        EXPECT_NEAR(static_cast<double>(Returned), Draws * P, 5 * std::sqrt(Draws * P * (1 - P)));
        TLaw Law;
        for (int Band = 0; Band < Bands; ++Band)
            Law.push_back(KernelMass(Case.Distance, Case.Radius, Edges[Band + 1], Edges[Band]) / P);
        ExpectFits(Polar, Law, (Name + "_polar_p").c_str());
        ExpectFits(Azimuth, TLaw(16, 1.0L / 16), (Name + "_azimuth_p").c_str());
    }
}

// The quadrature itself: the kernel's whole mass is the return probability a / r.
TEST(SphereLaws, KernelMassIsTheReturnProbability)
{
    EXPECT_NEAR(static_cast<double>(KernelMass(12, 3, -1, 1)), 0.25, 1e-9);
    EXPECT_NEAR(static_cast<double>(KernelMass(9, 7.5, -1, 1)), 7.5 / 9, 1e-6);
}

} // namespace
