// Where walkers from infinity touch a frozen aggregate of spheres: uniform on a lone sphere; the
// same law whatever the launch sphere and at half the contact tolerance; the same law as a slow
// reference walker that takes tiny Gaussian steps.
#include "offlattice/SphereIndex.h"
#include "offlattice/SphereWalker.h"
#include "Statistics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double Pi = std::numbers::pi;

// A contact as (sphere, equal-area bin about the sphere's centre: 4 bands of height, 6 sectors).
using TCell = std::pair<int, int>;
using THistogram = std::map<TCell, std::int64_t>;

TCell CellOf(const TSphereIndex& AIndex, std::int32_t ASphere, double AX, double AY, double AZ)
{
    const TSphereRecord& Sphere = AIndex.Sphere(ASphere);
    const double DX = AX - Sphere.X;
    const double DY = AY - Sphere.Y;
    const double DZ = AZ - Sphere.Z;
    const double Norm = std::sqrt(DX * DX + DY * DY + DZ * DZ);
    const int Band = std::min(3, static_cast<int>((DZ / Norm + 1) / 2 * 4));
    const int Sector = std::min(5, static_cast<int>((std::atan2(DY, DX) + Pi) / (2 * Pi) * 6));
    return {ASphere, Band * 6 + Sector};
}

double PValue(double AZ)
{
    return 0.5 * std::erfc(AZ / std::sqrt(2.0));
}

// A cup of spheres around a pocket (a walker that jumps too far, or not far enough, sees it
// differently), standing on the seed.
void FillCup(TSphereIndex& AIndex)
{
    AIndex.Add(1, 0, 0, 0);
    AIndex.Add(0, 1, 0, 0);
    AIndex.Add(1, 1, 0, 1);
    AIndex.Add(0.5, 0.5, std::sqrt(0.5), 0);
}

struct TWalk {
    double Reach = 1;
    double Tolerance = 1e-6;
};

THistogram Contacts(const TSphereIndex& AIndex, const TWalk& AWalk, int AWalkers, std::uint64_t ASeed)
{
    TSphereWalker Walker(AIndex, ASeed, 1, 0.1, AWalk.Tolerance);
    Walker.SetReach(AWalk.Reach);
    const std::atomic<bool> Never{false};
    THistogram Histogram;
    TSphereContact Contact{};
    for (int Walk = 0; Walk < AWalkers; ++Walk) {
        EXPECT_TRUE(Walker.Walk(Contact, Never));
        const TSphereRecord& Sphere = AIndex.Sphere(Contact.Sphere);
        EXPECT_NEAR(
            std::sqrt((Contact.X - Sphere.X) * (Contact.X - Sphere.X) + (Contact.Y - Sphere.Y) * (Contact.Y - Sphere.Y)
                + (Contact.Z - Sphere.Z) * (Contact.Z - Sphere.Z)),
            1, 1e-12);
        ++Histogram[CellOf(AIndex, Contact.Sphere, Contact.X, Contact.Y, Contact.Z)];
    }
    return Histogram;
}

TEST(SphereContactLaw, ALoneSphereIsTouchedUniformly)
{
    const TSphereIndex Index;
    const THistogram Histogram = Contacts(Index, {}, 24000, 1);
    std::map<TCell, double> Uniform;
    for (int Bin = 0; Bin < 24; ++Bin)
        Uniform[{0, Bin}] = 1.0 / 24;
    const double Z = GoodnessOfFitZ(Histogram, Uniform);
    testing::Test::RecordProperty("lone_sphere_p", std::to_string(PValue(Z)));
    EXPECT_LT(Z, 4.75);
}

// A launch sphere 8 or 40 times wider makes walkers cross a wide empty shell by level jumps, and
// escape and return by the laws of the wider sphere; half the tolerance ends the approach later.
// Neither may show in the law (z of the two-sample G-test; 4.75 is a one-in-a-million deviate).
TEST(SphereContactLaw, LaunchSphereAndToleranceDoNotShow)
{
    TSphereIndex Index;
    FillCup(Index);
    const THistogram Reference = Contacts(Index, {}, 16000, 2);
    const TWalk Cases[] = {{8, 1e-6}, {40, 1e-6}, {1, 5e-7}, {1, 1e-3}};
    std::uint64_t Seed = 3;
    int Number = 0;
    for (const TWalk& Case : Cases) {
        SCOPED_TRACE(testing::Message() << "reach " << Case.Reach << ", tolerance " << Case.Tolerance);
        const double Z = TwoSampleGTestZ(Reference, Contacts(Index, Case, 12000, Seed++));
        testing::Test::RecordProperty("case_" + std::to_string(++Number) + "_p", std::to_string(PValue(Z)));
        EXPECT_LT(Z, 4.75);
    }
}

// The reference: Gaussian steps of 0.05 from the launch sphere until a step ends within 1 of a
// centre; the contact is where the step's segment first crossed distance 1. Beyond the launch
// sphere it returns or escapes by the laws tested on their own (then a new walker starts).
// Its law differs from the exact one by paths that graze a sphere between two steps, an error of
// order the step in position, far below what 5 000 contacts in these bins can see.
THistogram ReferenceContacts(const TSphereIndex& AIndex, int AWalkers, std::uint64_t ASeed)
{
    TRandom Random(ASeed);
    constexpr double Step = 0.05;
    const double Launch = AIndex.LaunchRadius();
    THistogram Histogram;
    const auto Normal = [&Random] {
        double U;
        double V;
        double Squared;
        do {
            U = 2 * Random.NextDouble() - 1;
            V = 2 * Random.NextDouble() - 1;
            Squared = U * U + V * V;
        } while (Squared >= 1 || Squared == 0);
        return U * std::sqrt(-2 * std::log(Squared) / Squared);
    };
    for (int Walk = 0; Walk < AWalkers; ++Walk) {
        double P[3];
        UniformOnSphere(Random, P[0], P[1], P[2]);
        for (double& Coordinate : P)
            Coordinate *= Launch;
        for (;;) {
            const double From[3] = {P[0], P[1], P[2]};
            for (double& Coordinate : P)
                Coordinate += Step * Normal();
            if (P[0] * P[0] + P[1] * P[1] + P[2] * P[2] > Launch * Launch) {
                if (!ReturnToSphere(Random, Launch, P[0], P[1], P[2])) {
                    UniformOnSphere(Random, P[0], P[1], P[2]);
                    for (double& Coordinate : P)
                        Coordinate *= Launch;
                }
                continue;
            }
            std::int32_t Touched = -1;
            double First = 2;
            for (std::int32_t Sphere = 0; Sphere < AIndex.Count(); ++Sphere) {
                const TSphereRecord& Centre = AIndex.Sphere(Sphere);
                const double C[3] = {Centre.X, Centre.Y, Centre.Z};
                double End = 0;
                double A = 0;
                double B = 0;
                double Start = 0;
                for (int Axis = 0; Axis < 3; ++Axis) {
                    const double D = P[Axis] - From[Axis];
                    const double S = From[Axis] - C[Axis];
                    End += (P[Axis] - C[Axis]) * (P[Axis] - C[Axis]);
                    A += D * D;
                    B += S * D;
                    Start += S * S;
                }
                if (End > 1)
                    continue;
                // |S + t D| = 1: the smaller root in [0, 1].
                const double T = (-B - std::sqrt(std::max(0.0, B * B - A * (Start - 1)))) / A;
                if (T < First) {
                    First = T;
                    Touched = Sphere;
                }
            }
            if (Touched >= 0) {
                ++Histogram[CellOf(AIndex, Touched, From[0] + First * (P[0] - From[0]),
                    From[1] + First * (P[1] - From[1]), From[2] + First * (P[2] - From[2]))];
                break;
            }
        }
    }
    return Histogram;
}

TEST(SphereContactLaw, AgreesWithTinyGaussianSteps)
{
    TSphereIndex Index;
    FillCup(Index);
    const double Z = TwoSampleGTestZ(Contacts(Index, {}, 24000, 4), ReferenceContacts(Index, 5000, 5));
    testing::Test::RecordProperty("gaussian_steps_p", std::to_string(PValue(Z)));
    EXPECT_LT(Z, 4.75);
}

} // namespace
