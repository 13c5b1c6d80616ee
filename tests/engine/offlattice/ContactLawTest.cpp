// Where walkers from infinity touch a frozen aggregate, in the plane and in space: uniform on a
// lone disc or sphere; the same law whatever the launch circle (sphere) and at half the contact
// tolerance; the same law as a slow reference walker that takes tiny Gaussian steps. One typed
// suite: the walkers and their laws differ by dimension, the promises do not.
#include "offlattice/DiscIndex.h"
#include "offlattice/OffLatticeWalker.h"
#include "offlattice/SphereIndex.h"
#include "offlattice/SphereWalker.h"
#include "Statistics.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double Pi = std::numbers::pi;

// The angle about the z axis, in ABins equal sectors.
int Sector(double AX, double AY, int ABins)
{
    return std::min(ABins - 1, static_cast<int>((std::atan2(AY, AX) + Pi) / (2 * Pi) * ABins));
}

// What the suite needs to know of a dimension: the index and walker, a centre, a contact, the bins of
// equal measure around a particle, the cup, and the launch and return of the reference walker.
template <int D>
struct TSpace;

template <>
struct TSpace<2> {
    using TIndex = TDiscIndex;
    using TWalker = TOffLatticeWalker;
    using TPoint = std::array<double, 2>;
    static constexpr int Bins = 12; // sectors of 30 degrees
    static constexpr int LoneWalkers = 12000;
    static TPoint Centre(const TIndex& AIndex, std::int32_t ADisc)
    {
        return {AIndex.Disc(ADisc).X, AIndex.Disc(ADisc).Y};
    }
    static TPoint At(const TOffLatticeContact& AContact) { return {AContact.X, AContact.Y}; }
    static std::int32_t Touched(const TOffLatticeContact& AContact) { return AContact.Disc; }
    static int Bin(const TPoint& AOffset) { return Sector(AOffset[0], AOffset[1], Bins); }
    // A cup of five discs around a pocket whose bottom only walkers that come straight down
    // reach: a walker that jumps too far, or not far enough, sees it differently.
    static void FillCup(TIndex& AIndex)
    {
        AIndex.Add(1, 0, 0);
        AIndex.Add(2, 0, 1);
        AIndex.Add(0, 1, 0);
        AIndex.Add(2, 1, 2);
    }
    static void Launch(TRandom& ARandom, double ARadius, TPoint& AP)
    {
        UniformOnCircle(ARandom, AP[0], AP[1]);
        AP = {AP[0] * ARadius, AP[1] * ARadius};
    }
    // Brownian motion in the plane always comes back.
    static bool Return(TRandom& ARandom, double ARadius, TPoint& AP)
    {
        ReturnToCircle(ARandom, ARadius, AP[0], AP[1]);
        return true;
    }
};

template <>
struct TSpace<3> {
    using TIndex = TSphereIndex;
    using TWalker = TSphereWalker;
    using TPoint = std::array<double, 3>;
    static constexpr int Bins = 24; // 4 bands of equal height by 6 sectors: equal areas
    static constexpr int LoneWalkers = 24000;
    static TPoint Centre(const TIndex& AIndex, std::int32_t ASphere)
    {
        const TSphereRecord& Sphere = AIndex.Sphere(ASphere);
        return {Sphere.X, Sphere.Y, Sphere.Z};
    }
    static TPoint At(const TSphereContact& AContact) { return {AContact.X, AContact.Y, AContact.Z}; }
    static std::int32_t Touched(const TSphereContact& AContact) { return AContact.Sphere; }
    static int Bin(const TPoint& AOffset)
    {
        const double Norm = std::sqrt(AOffset[0] * AOffset[0] + AOffset[1] * AOffset[1] + AOffset[2] * AOffset[2]);
        return std::min(3, static_cast<int>((AOffset[2] / Norm + 1) / 2 * 4)) * 6 + Sector(AOffset[0], AOffset[1], 6);
    }
    // A cup of spheres around a pocket, standing on the seed.
    static void FillCup(TIndex& AIndex)
    {
        AIndex.Add(1, 0, 0, 0);
        AIndex.Add(0, 1, 0, 0);
        AIndex.Add(1, 1, 0, 1);
        AIndex.Add(0.5, 0.5, std::sqrt(0.5), 0);
    }
    static void Launch(TRandom& ARandom, double ARadius, TPoint& AP)
    {
        UniformOnSphere(ARandom, AP[0], AP[1], AP[2]);
        AP = {AP[0] * ARadius, AP[1] * ARadius, AP[2] * ARadius};
    }
    // In space it may escape for ever.
    static bool Return(TRandom& ARandom, double ARadius, TPoint& AP)
    {
        return ReturnToSphere(ARandom, ARadius, AP[0], AP[1], AP[2]);
    }
};

template <class TPoint>
double Squared(const TPoint& AA, const TPoint& AB)
{
    double Sum = 0;
    for (std::size_t Axis = 0; Axis < AA.size(); ++Axis)
        Sum += (AA[Axis] - AB[Axis]) * (AA[Axis] - AB[Axis]);
    return Sum;
}

double PValue(double AZ)
{
    return 0.5 * std::erfc(AZ / std::sqrt(2.0));
}

struct TWalk {
    double Reach = 1;
    double Tolerance = 1e-6;
};

template <class TSpaceOf>
class ContactLaw : public testing::Test {
protected:
    using TIndex = typename TSpaceOf::TIndex;
    using TPoint = typename TSpaceOf::TPoint;
    // A contact as (particle, bin about the particle's centre).
    using TCell = std::pair<int, int>;
    using THistogram = std::map<TCell, std::int64_t>;

    static TCell CellOf(const TIndex& AIndex, std::int32_t AParticle, const TPoint& AAt)
    {
        const TPoint Centre = TSpaceOf::Centre(AIndex, AParticle);
        TPoint Offset;
        for (std::size_t Axis = 0; Axis < Offset.size(); ++Axis)
            Offset[Axis] = AAt[Axis] - Centre[Axis];
        return {AParticle, TSpaceOf::Bin(Offset)};
    }

    static THistogram Contacts(const TIndex& AIndex, const TWalk& AWalk, int AWalkers, std::uint64_t ASeed)
    {
        typename TSpaceOf::TWalker Walker(AIndex, ASeed, 1, 0.1, AWalk.Tolerance);
        Walker.SetReach(AWalk.Reach);
        const std::atomic<bool> Never{false};
        THistogram Histogram;
        typename TSpaceOf::TWalker::TContact Contact{};
        for (int Walk = 0; Walk < AWalkers; ++Walk) {
            EXPECT_TRUE(Walker.Walk(Contact, Never));
            const TPoint At = TSpaceOf::At(Contact);
            const std::int32_t Touched = TSpaceOf::Touched(Contact);
            EXPECT_NEAR(Squared(At, TSpaceOf::Centre(AIndex, Touched)), 1, 2e-12);
            ++Histogram[CellOf(AIndex, Touched, At)];
        }
        return Histogram;
    }

    // The reference: Gaussian steps of 0.05 from the launch circle (sphere) until a step ends
    // within 1 of a centre; the contact is where the step's segment first crossed distance 1 (not
    // where it ended, which may lie in the neck between two touching particles, out of reach of a
    // real walker). Beyond the launch circle it returns, or escapes and a new walker starts, by
    // the laws tested on their own. Its law differs from the exact one by the paths that graze a
    // particle between two steps, an error of order the step in position, far below what 5 000
    // contacts in these bins can see.
    static THistogram ReferenceContacts(const TIndex& AIndex, int AWalkers, std::uint64_t ASeed)
    {
        TRandom Random(ASeed);
        constexpr double Step = 0.05;
        const double Launch = AIndex.LaunchRadius();
        const auto Normal = [&Random] {
            double U;
            double V;
            double Sum;
            do {
                U = 2 * Random.NextDouble() - 1;
                V = 2 * Random.NextDouble() - 1;
                Sum = U * U + V * V;
            } while (Sum >= 1 || Sum == 0);
            return U * std::sqrt(-2 * std::log(Sum) / Sum);
        };
        THistogram Histogram;
        for (int Walk = 0; Walk < AWalkers; ++Walk) {
            TPoint P;
            TSpaceOf::Launch(Random, Launch, P);
            for (;;) {
                const TPoint From = P;
                for (double& Coordinate : P)
                    Coordinate += Step * Normal();
                if (Squared(P, TPoint{}) > Launch * Launch) {
                    if (!TSpaceOf::Return(Random, Launch, P))
                        TSpaceOf::Launch(Random, Launch, P);
                    continue;
                }
                // The first crossing of distance 1 along the step, over the particles it ends in:
                // |S + t D| = 1 with S the start less the centre, D the step; the smaller root.
                std::int32_t Touched = -1;
                double First = 2;
                for (std::int32_t Particle = 0; Particle < AIndex.Count(); ++Particle) {
                    const TPoint C = TSpaceOf::Centre(AIndex, Particle);
                    if (Squared(P, C) > 1)
                        continue;
                    double A = 0;
                    double B = 0;
                    double Start = 0;
                    for (std::size_t Axis = 0; Axis < P.size(); ++Axis) {
                        const double D = P[Axis] - From[Axis];
                        const double S = From[Axis] - C[Axis];
                        A += D * D;
                        B += S * D;
                        Start += S * S;
                    }
                    const double T = (-B - std::sqrt(std::max(0.0, B * B - A * (Start - 1)))) / A;
                    if (T < First) {
                        First = T;
                        Touched = Particle;
                    }
                }
                if (Touched >= 0) {
                    TPoint Crossing;
                    for (std::size_t Axis = 0; Axis < P.size(); ++Axis)
                        Crossing[Axis] = From[Axis] + First * (P[Axis] - From[Axis]);
                    ++Histogram[CellOf(AIndex, Touched, Crossing)];
                    break;
                }
            }
        }
        return Histogram;
    }
};

struct TSpaceNames {
    template <class TSpaceOf>
    static std::string GetName(int)
    {
        return std::is_same_v<TSpaceOf, TSpace<2>> ? "Discs" : "Spheres";
    }
};
using TSpaces = testing::Types<TSpace<2>, TSpace<3>>;
TYPED_TEST_SUITE(ContactLaw, TSpaces, TSpaceNames);

TYPED_TEST(ContactLaw, ALoneParticleIsTouchedUniformly)
{
    const typename TestFixture::TIndex Index;
    std::map<typename TestFixture::TCell, double> Uniform;
    for (int Bin = 0; Bin < TypeParam::Bins; ++Bin)
        Uniform[{0, Bin}] = 1.0 / TypeParam::Bins;
    const double Z = GoodnessOfFitZ(TestFixture::Contacts(Index, {}, TypeParam::LoneWalkers, 1), Uniform);
    testing::Test::RecordProperty("lone_particle_p", std::to_string(PValue(Z)));
    EXPECT_LT(Z, 4.75);
}

// A launch circle (sphere) 8 or 40 times wider makes walkers cross a wide empty ring (shell) by
// level jumps and come back by the laws of the wider one; half the tolerance ends the approach
// later. Neither may show in the law (z of the two-sample G-test; 4.75 is a one-in-a-million
// deviate).
TYPED_TEST(ContactLaw, LaunchAndToleranceDoNotShow)
{
    typename TestFixture::TIndex Index;
    TypeParam::FillCup(Index);
    const auto Reference = TestFixture::Contacts(Index, {}, 16000, 2);
    const TWalk Cases[] = {{8, 1e-6}, {40, 1e-6}, {1, 5e-7}, {1, 1e-3}};
    std::uint64_t Seed = 3;
    for (const TWalk& Case : Cases) {
        SCOPED_TRACE(testing::Message() << "reach " << Case.Reach << ", tolerance " << Case.Tolerance);
        const double Z = TwoSampleGTestZ(Reference, TestFixture::Contacts(Index, Case, 12000, Seed));
        testing::Test::RecordProperty("case_" + std::to_string(Seed - 2) + "_p", std::to_string(PValue(Z)));
        EXPECT_LT(Z, 4.75);
        ++Seed;
    }
}

TYPED_TEST(ContactLaw, AgreesWithTinyGaussianSteps)
{
    typename TestFixture::TIndex Index;
    TypeParam::FillCup(Index);
    const double Z = TwoSampleGTestZ(
        TestFixture::Contacts(Index, {}, 24000, 4), TestFixture::ReferenceContacts(Index, 5000, 5));
    testing::Test::RecordProperty("gaussian_steps_p", std::to_string(PValue(Z)));
    EXPECT_LT(Z, 4.75);
}

} // namespace
