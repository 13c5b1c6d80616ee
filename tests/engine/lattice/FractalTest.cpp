#include "frostmoss/Frostmoss.h"

#include "frostmoss/Arrivals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace {

// A white AWidth x AHeight fractal.
void MakeWhite(TDLAFractal& AFractal, std::int32_t AWidth, std::int32_t AHeight)
{
    AFractal.SetSize(AWidth, AHeight);
    AFractal.Clear();
}

TEST(FractalTest, NewFractalHasTheDefaults)
{
    TDLAFractal Fractal;
    EXPECT_EQ(Fractal.Mode(), smCircularTrue);
    EXPECT_FALSE(Fractal.CircularCompensator());
    EXPECT_EQ(Fractal.ThreadCount(), 1);
    EXPECT_FALSE(Fractal.Running());
    EXPECT_EQ(Fractal.Width(), 0);
    EXPECT_EQ(Fractal.Height(), 0);
    EXPECT_EQ(Fractal.ComputeRadius(), 6.0);
    EXPECT_EQ(Fractal.CentreX(), 0);
    EXPECT_EQ(Fractal.CentreY(), 0);
    EXPECT_EQ(Fractal.CountParticles(), 0);
    Fractal.ComputeInscribedRadius();
    EXPECT_EQ(Fractal.InscribedRadius(), 0);
}

TEST(FractalTest, MeasuresAPointSeed)
{
    TDLAFractal Fractal;
    MakeWhite(Fractal, 512, 512);
    Fractal.SetPixels(256, 256, 0);
    EXPECT_EQ(Fractal.GetCentreX(), 256);
    EXPECT_EQ(Fractal.GetCentreY(), 256);
    Fractal.ComputeInscribedRadius();
    EXPECT_EQ(Fractal.InscribedRadius(), 256);
    EXPECT_EQ(Fractal.ComputeRadius(), 6.0);
    EXPECT_EQ(Fractal.CountParticles(), 1);
    EXPECT_EQ(Fractal.ParticleCount(), 1);

    Fractal.SetPixels(0, 0, 0);
    EXPECT_EQ(Fractal.ComputeRadius(), std::sqrt(256.0 * 256.0 * 2));
    EXPECT_NEAR(Fractal.Radius(), 362.039, 0.001);
}

// The radius is the farthest occupied pixel's distance, never below 6.
TEST(FractalTest, RadiusHasAFloorOfSix)
{
    const struct {
        std::int32_t X, Y;
        double Radius;
    } Cases[] = {
        {256 + 6, 256, 6.0}, {256, 256 - 7, 7.0}, {256 + 3, 256 + 4, 6.0}, {256 - 4, 256 + 5, std::sqrt(41.0)}};
    for (const auto& Case : Cases) {
        TDLAFractal Fractal;
        MakeWhite(Fractal, 512, 512);
        Fractal.SetPixels(Case.X, Case.Y, 0);
        EXPECT_EQ(Fractal.ComputeRadius(), Case.Radius) << Case.X << "," << Case.Y;
    }
}

TEST(FractalTest, CentreAndInscribedRadiusOfOddAndThinGrids)
{
    const struct {
        std::int32_t W, H, Cx, Cy, Inscribed;
    } Cases[] = {{7, 5, 3, 2, 2}, {6, 600, 3, 300, 3}, {1, 1, 0, 0, 0}, {513, 512, 256, 256, 256}};
    for (const auto& Case : Cases) {
        TDLAFractal Fractal;
        MakeWhite(Fractal, Case.W, Case.H);
        EXPECT_EQ(Fractal.GetCentreX(), Case.Cx);
        EXPECT_EQ(Fractal.GetCentreY(), Case.Cy);
        Fractal.ComputeInscribedRadius();
        EXPECT_EQ(Fractal.InscribedRadius(), Case.Inscribed) << Case.W << " x " << Case.H;
    }
}

TEST(FractalTest, EveryValueButWhiteCounts)
{
    TDLAFractal Fractal;
    MakeWhite(Fractal, 40, 30);
    Fractal.SetPixels(0, 0, 0x000000FF); // a red pixel of a loaded picture
    Fractal.SetPixels(39, 29, 16777215); // white but for the fourth byte
    Fractal.SetPixels(20, 15, INT32_MIN);
    EXPECT_EQ(Fractal.CountParticles(), 3);
    EXPECT_EQ(Fractal.ComputeRadius(), std::sqrt(20.0 * 20 + 15 * 15));
}

// The measures pass white runs eight pixels at a time: pixels before, on and after such a run's
// edges, in rows of every width around a multiple of eight, against the plain definitions.
TEST(FractalTest, MeasuresFindPixelsAtEveryColumn)
{
    const std::int32_t Values[] = {0, INT32_MIN, 0x7FFFFFFF, -2};
    for (std::int32_t Width = 1; Width <= 26; ++Width)
        for (std::int32_t First = 0; First < Width; ++First) {
            TDLAFractal Fractal;
            MakeWhite(Fractal, Width, 3);
            // Two pixels of the middle row (one when they meet), the first and the last of it.
            const std::int32_t Last = First + (Width - 1 - First) * 5 / 7;
            Fractal.SetPixels(First, 1, Values[First % 4]);
            Fractal.SetPixels(Last, 1, Values[Width % 4]);
            const std::int64_t Cx = Width / 2;
            std::int64_t Largest = 0;
            for (const std::int64_t X : {First, Last})
                Largest = std::max(Largest, (X - Cx) * (X - Cx));
            EXPECT_EQ(Fractal.CountParticles(), First == Last ? 1 : 2) << Width << " " << First;
            EXPECT_EQ(Fractal.ComputeRadius(), std::max(6.0, std::sqrt(static_cast<double>(Largest))))
                << Width << " " << First;
        }
}

TEST(FractalTest, ResizingLeavesTheCachedMeasures)
{
    TDLAFractal Fractal;
    MakeWhite(Fractal, 100, 60);
    Fractal.GetCentreX();
    Fractal.GetCentreY();
    Fractal.ComputeInscribedRadius();
    MakeWhite(Fractal, 20, 10);
    EXPECT_EQ(Fractal.CentreX(), 50);
    EXPECT_EQ(Fractal.CentreY(), 30);
    EXPECT_EQ(Fractal.InscribedRadius(), 30);
    Fractal.ComputeRadius();
    EXPECT_EQ(Fractal.CentreX(), 10);
    EXPECT_EQ(Fractal.CentreY(), 5);
}

// A growing canvas: the run stops itself as soon as a particle sticks within the margin of an
// edge, and the border then keeps every pixel and kept arrival where it was about the centre.
TEST(FractalTest, GrowingCanvasStopsNearAnEdgeAndKeepsThePictureAboutTheCentre)
{
    TDLAFractal Fractal;
    MakeWhite(Fractal, 21, 30); // the centre (10, 15) lies within the margin of the sides
    Fractal.DrawPointInCentre();
    Fractal.SetMode(smUnbounded);
    Fractal.SetRecordArrivals(true);
    Fractal.SetGrowingCanvas(true);
    Fractal.SetGrowthLimits(1000, 0);
    SetRandSeed(5);
    Fractal.Start();
    ASSERT_TRUE(Fractal.WaitForLimit(std::chrono::seconds(60)));
    Fractal.Stop();
    ASSERT_TRUE(Fractal.CanvasFull());
    ASSERT_EQ(Fractal.ParticleCount(), 2) << "the first particle already lies near an edge";

    std::vector<TPoint> Occupied;
    for (std::int32_t Y = 0; Y < 30; ++Y)
        for (std::int32_t X = 0; X < 21; ++X)
            if (Fractal.Pixels(X, Y) != -1)
                Occupied.push_back({X - 10, Y - 15});
    const TPoint Arrival = Fractal.Arrivals()->At(0);
    const std::int32_t Border = Fractal.CanvasBorder().Y;
    EXPECT_EQ(Border, Fractal.CanvasMargin()) << "an eighth of 30 is less than the margin";
    EXPECT_EQ(Fractal.CanvasBorder().X, Border);
    Fractal.GrowCanvas();

    EXPECT_EQ(Fractal.Width(), 21 + 2 * Border);
    EXPECT_EQ(Fractal.Height(), 30 + 2 * Border);
    EXPECT_EQ(Fractal.CentreX(), 10 + Border);
    EXPECT_EQ(Fractal.CentreY(), 15 + Border);
    EXPECT_EQ(Fractal.CountParticles(), static_cast<std::int64_t>(Occupied.size()));
    for (const TPoint P : Occupied)
        EXPECT_EQ(Fractal.Pixels(Fractal.CentreX() + P.X, Fractal.CentreY() + P.Y), 0);
    EXPECT_EQ(Fractal.Arrivals()->At(0).X, Arrival.X + Border);
    EXPECT_EQ(Fractal.Arrivals()->At(0).Y, Arrival.Y + Border);

    // The run goes on from there, not stopping for the old edges.
    Fractal.Start();
    ASSERT_TRUE(Fractal.WaitForLimit(std::chrono::seconds(60)));
    Fractal.Stop();
    EXPECT_GT(Fractal.ParticleCount(), 2);
}

// A thin canvas stays thin: each side grows by an eighth of itself, never by a share of the
// other, which would make a canvas of 16 x 4000 one of 1016 x 5000.
TEST(FractalTest, EachSideOfAGrowingCanvasGrowsByItsOwnShare)
{
    for (const bool Packed : {false, true}) {
        SCOPED_TRACE(Packed ? "packed" : "32-bit");
        TDLAFractal Fractal;
        MakeWhite(Fractal, 16, 4000);
        Fractal.DrawPointInCentre();
        if (Packed)
            Fractal.Pack();
        const TPoint Border = Fractal.CanvasBorder();
        EXPECT_EQ(Border.X, Fractal.CanvasMargin());
        EXPECT_EQ(Border.Y, 500);
        Fractal.GrowCanvas();
        EXPECT_EQ(Fractal.Width(), 16 + 2 * Border.X);
        EXPECT_EQ(Fractal.Height(), 5000);
        EXPECT_EQ(Fractal.Pixels(8 + Border.X, 2000 + Border.Y), 0);
        EXPECT_EQ(Fractal.CountParticles(), 1);
    }
}

// The long passes of Start and of a canvas's growth ask the caller's stop check, and a stop
// leaves the fractal idle and as it was.
TEST(FractalTest, StartAndGrowCanvasListenToTheStopCheck)
{
    for (const bool Packed : {false, true}) {
        SCOPED_TRACE(Packed ? "packed" : "32-bit");
        TDLAFractal Fractal;
        MakeWhite(Fractal, 40, 3000);
        Fractal.DrawPointInCentre();
        if (Packed)
            Fractal.Pack();
        Fractal.SetMode(smUnbounded);
        Fractal.SetGrowingCanvas(true);
        int Asked = 0;
        Fractal.SetStopCheck([&] { return ++Asked > 0; });
        EXPECT_THROW(Fractal.Start(), EInterrupted);
        EXPECT_FALSE(Fractal.Running());
        EXPECT_THROW(Fractal.GrowCanvas(), EInterrupted);
        EXPECT_EQ(Fractal.Width(), 40);
        EXPECT_EQ(Fractal.Height(), 3000);
        EXPECT_EQ(Fractal.Pixels(20, 1500), 0);
        EXPECT_EQ(Asked, 2);
        // Without the check the same fractal starts and grows as ever.
        Fractal.SetStopCheck(nullptr);
        Fractal.SetGrowthLimits(3, 0);
        Fractal.Start();
        ASSERT_TRUE(Fractal.WaitForLimit(std::chrono::seconds(60)));
        Fractal.Stop();
        EXPECT_GE(Fractal.ParticleCount(), 3);
    }
}

} // namespace
