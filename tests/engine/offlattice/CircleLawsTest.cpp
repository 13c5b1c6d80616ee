// The two draws on circles: the uniform angle, and the return from outside a circle, held to the
// closed form of the exterior Poisson kernel's distribution function.
#include "offlattice/CircleLaws.h"
#include "Statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr double Pi = std::numbers::pi;

// Kolmogorov-Smirnov: sqrt(n) times the largest gap between the sample's distribution and ACdf.
// Above 2.6 with probability about 1e-6 for a sample of the law.
template <class TCdf>
double KolmogorovSmirnov(std::vector<double> ASample, TCdf ACdf)
{
    std::sort(ASample.begin(), ASample.end());
    const auto N = static_cast<double>(ASample.size());
    double Gap = 0;
    for (std::size_t Index = 0; Index < ASample.size(); ++Index) {
        const double F = ACdf(ASample[Index]);
        Gap = std::max({Gap, F - static_cast<double>(Index) / N, static_cast<double>(Index + 1) / N - F});
    }
    return Gap * std::sqrt(N);
}

TEST(OffLatticeCircleLaws, UniformAngleIsUniformAndOnTheCircle)
{
    TRandom Random(11);
    constexpr int Bins = 64;
    std::vector<std::uint64_t> Counts(Bins);
    for (int Draw = 0; Draw < 200000; ++Draw) {
        double Cos;
        double Sin;
        UniformOnCircle(Random, Cos, Sin);
        ASSERT_NEAR(Cos * Cos + Sin * Sin, 1, 1e-15);
        const double Angle = std::atan2(Sin, Cos) + Pi;
        ++Counts[std::min(Bins - 1, static_cast<int>(Angle / (2 * Pi) * Bins))];
    }
    const TLaw Uniform(Bins, 1.0L / Bins);
    EXPECT_LT(GStatistic(Counts, Uniform), GTestBound(Uniform));
}

// The walker's angle seen from the centre, relative to its own, against
// F(psi) = 1/2 + atan((r + a) / (r - a) tan(psi / 2)) / pi on (-pi, pi), from near the circle
// (a sharp kernel) to far away (almost uniform), at walker angles in every quadrant.
TEST(OffLatticeCircleLaws, ReturnFollowsTheExteriorPoissonKernel)
{
    struct TCase {
        double Radius;
        double Distance;
        double Angle;
    };
    const TCase Cases[] = {
        {1, 1.02, 0.3},
        {7.5, 9, 2.5},
        {100, 400, -2},
        {3, 90, -0.7},
    };
    TRandom Random(5);
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Distance / Case.Radius);
        std::vector<double> Offsets;
        for (int Draw = 0; Draw < 40000; ++Draw) {
            double X = Case.Distance * std::cos(Case.Angle);
            double Y = Case.Distance * std::sin(Case.Angle);
            ReturnToCircle(Random, Case.Radius, X, Y);
            ASSERT_NEAR(std::hypot(X, Y), Case.Radius, 1e-12 * Case.Radius);
            Offsets.push_back(std::remainder(std::atan2(Y, X) - Case.Angle, 2 * Pi));
        }
        const double Sharpness = (Case.Distance + Case.Radius) / (Case.Distance - Case.Radius);
        const auto Cdf = [Sharpness](double APsi) { return 0.5 + std::atan(Sharpness * std::tan(APsi / 2)) / Pi; };
        EXPECT_LT(KolmogorovSmirnov(Offsets, Cdf), 2.6);
    }
}

} // namespace
