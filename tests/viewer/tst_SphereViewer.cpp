// The turning view of spheres is checked by what it draws (grab() and RenderToImage, read pixel
// by pixel) and driven by real mouse, wheel and key events.
#include "SphereViewer.h"

#include "frostmoss/OffLattice3D.h"

#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

namespace {

constexpr QRgb White = 0xffffffffu;

// A pixel's brightness: its green, as grey spheres have all three channels alike.
int Light(const QImage& APicture, QPoint AWhere)
{
    return qGreen(APicture.pixel(AWhere));
}

} // namespace

class TSphereViewerTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void DragOrbitsAndResetKeyRestores_data();
    void DragOrbitsAndResetKeyRestores();
    void RightDragMovesTheView();
    void WheelZoomsByWholeSteps();
    void RendersKnownSpheres_data();
    void RendersKnownSpheres();
    void EveryPixelIsOpaque();
    void ShowsWhatItRendersAndScalesToOtherSizes();
    void SpheresSmallerThanAPixelStillShow();
    void ColoursByAge();
    void FollowsGrowthUntilTheUserZooms();
    void AppendsFromAGrowingCluster();
    void DrawingOrderChangesNothingShown();

private:
    void Drag(Qt::MouseButton AButton, QPoint AFrom, QPoint ATo);

    std::unique_ptr<TSphereViewer> FViewer;
};

void TSphereViewerTest::init()
{
    FViewer = std::make_unique<TSphereViewer>();
    FViewer->resize(200, 100);
    FViewer->show();
    QVERIFY(QTest::qWaitForWindowExposed(FViewer.get()));
}

void TSphereViewerTest::cleanup()
{
    FViewer.reset();
}

void TSphereViewerTest::Drag(Qt::MouseButton AButton, QPoint AFrom, QPoint ATo)
{
    QTest::mousePress(FViewer.get(), AButton, {}, AFrom);
    QTest::mouseMove(FViewer.get(), (AFrom + ATo) / 2);
    QTest::mouseMove(FViewer.get(), ATo);
    QTest::mouseRelease(FViewer.get(), AButton, {}, ATo);
}

void TSphereViewerTest::DragOrbitsAndResetKeyRestores_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Home") << int(Qt::Key_Home);
    QTest::newRow("R") << int(Qt::Key_R);
}

// A drag to the right turns the azimuth down, a drag up the elevation down, half a degree a
// pixel; the elevation stops at straight down; the key puts back the view of the start.
void TSphereViewerTest::DragOrbitsAndResetKeyRestores()
{
    QFETCH(int, key);
    FViewer->SetCluster({{0, 0, 0, -1}, {1, 0, 0, 0}, {1, 1, 0, 1}});
    const TSphereView Start = FViewer->View();
    QCOMPARE(Start.Azimuth, 30.0);
    QCOMPARE(Start.Elevation, 20.0);
    const QImage Before = FViewer->grab().toImage();
    Drag(Qt::LeftButton, {100, 50}, {140, 30});
    QCOMPARE(FViewer->View().Azimuth, 10.0);
    QCOMPARE(FViewer->View().Elevation, 10.0);
    QVERIFY(FViewer->grab().toImage() != Before);
    Drag(Qt::LeftButton, {100, 90}, {100, -400});
    QCOMPARE(FViewer->View().Elevation, -90.0);
    Drag(Qt::LeftButton, {0, 50}, {800, 50});
    QCOMPARE(FViewer->View().Azimuth, 10.0 - 400 + 360);
    QVERIFY(FViewer->Following()); // turning keeps the zoom that fits
    QTest::keyClick(FViewer.get(), Qt::Key(key));
    QCOMPARE(FViewer->View().Azimuth, Start.Azimuth);
    QCOMPARE(FViewer->View().Elevation, Start.Elevation);
    QCOMPARE(FViewer->View().PixelsPerDiameter, Start.PixelsPerDiameter);
    QCOMPARE(FViewer->grab().toImage(), Before);
}

// The scene follows the pointer: a sphere under it stays under it.
void TSphereViewerTest::RightDragMovesTheView()
{
    FViewer->SetCluster({{0, 0, 0, -1}});
    FViewer->SetView(0, 0);
    FViewer->SetZoom(10);
    QCOMPARE(FViewer->grab().toImage().pixel(100, 50) == White, false);
    Drag(Qt::RightButton, {100, 50}, {150, 70});
    QVERIFY(!FViewer->Following());
    const QImage Moved = FViewer->grab().toImage();
    QVERIFY(Moved.pixel(100, 50) == White);
    QVERIFY(Moved.pixel(150, 70) != White);
    QTest::keyClick(FViewer.get(), Qt::Key_Home);
    QVERIFY(FViewer->Following());
    QVERIFY(FViewer->grab().toImage().pixel(100, 50) != White);
}

// Each step of the wheel zooms by a quarter; half steps add up; a zoom ends following the
// cluster, and the reset key fits again.
void TSphereViewerTest::WheelZoomsByWholeSteps()
{
    FViewer->SetCluster({{0, 0, 0, -1}, {4, 0, 0, 0}});
    const double Fit = FViewer->View().PixelsPerDiameter;
    QCOMPARE(Fit, FViewer->FitZoom());
    QCOMPARE(Fit, 0.95 * 100 / (2 * 4.5));
    const auto Turn = [this](int ADelta) {
        const QPointF At(100, 50);
        QWheelEvent Wheel(At, FViewer->mapToGlobal(At), QPoint(), QPoint(0, ADelta), Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        QApplication::sendEvent(FViewer.get(), &Wheel);
    };
    Turn(120);
    QCOMPARE(FViewer->View().PixelsPerDiameter, Fit * 1.25);
    QVERIFY(!FViewer->Following());
    Turn(60);
    QCOMPARE(FViewer->View().PixelsPerDiameter, Fit * 1.25);
    Turn(60);
    Turn(-240);
    QCOMPARE(FViewer->View().PixelsPerDiameter, Fit);
    for (int I = 0; I < 100; ++I)
        Turn(120);
    QCOMPARE(FViewer->View().PixelsPerDiameter, TSphereViewer::ZoomMax);
    QTest::keyClick(FViewer.get(), Qt::Key_R);
    QCOMPARE(FViewer->View().PixelsPerDiameter, Fit);
}

void TSphereViewerTest::RendersKnownSpheres_data()
{
    QTest::addColumn<double>("nearerX");
    QTest::addColumn<int>("lighter");
    // Seen from +x at 10 pixels a diameter, the seed at the middle (100, 50) and a sphere 3 to
    // its right (+y): at the seed's depth they look alike; 3 nearer (+x) the second is lighter.
    QTest::newRow("side by side") << 0.0 << 0;
    QTest::newRow("second nearer") << 3.0 << 1;
    QTest::newRow("second farther") << -3.0 << -1;
}

void TSphereViewerTest::RendersKnownSpheres()
{
    QFETCH(double, nearerX);
    QFETCH(int, lighter);
    FViewer->SetCluster({{0, 0, 0, -1}, {nearerX, 3, 0, 0}});
    FViewer->SetView(0, 0);
    FViewer->SetZoom(10);
    const QImage Shot = FViewer->RenderToImage(QSize(200, 100));
    const int Seed = Light(Shot, {100, 50});
    const int Second = Light(Shot, {130, 50});
    QVERIFY(Seed < 255 && Second < 255);
    if (lighter == 0)
        QCOMPARE(Second, Seed);
    else
        QVERIFY(lighter > 0 ? Second > Seed + 20 : Seed > Second + 20);
    // Middles lighter than edges; white between the spheres, beyond them, above and below.
    QVERIFY(Light(Shot, {104, 50}) < Seed && Light(Shot, {100, 46}) < Seed);
    for (const QPoint Empty : {QPoint(115, 50), QPoint(94, 50), QPoint(136, 50), QPoint(100, 44), QPoint(130, 56)})
        QCOMPARE(Shot.pixel(Empty), White);
}

// RGB32 keeps its fourth byte 255: no drawn pixel, sphere or background, is transparent.
void TSphereViewerTest::EveryPixelIsOpaque()
{
    std::vector<TSphereParticle> Line;
    for (int I = 0; I < 30; ++I)
        Line.push_back({I * 0.5, I * 0.3, I * 0.2, I - 1});
    FViewer->SetCluster(Line);
    std::array<QRgb, 256> Colours;
    Colours.fill(qRgb(0, 0, 0));
    for (const bool Coloured : {false, true}) {
        if (Coloured)
            FViewer->SetColourMap(Colours);
        for (const QSize Size : {QSize(200, 100), QSize(37, 91)}) {
            const QImage Shot = FViewer->RenderToImage(Size);
            QCOMPARE(Shot.format(), QImage::Format_RGB32);
            bool SawSphere = false;
            for (int Y = 0; Y < Shot.height(); ++Y) {
                const uchar* Row = Shot.constScanLine(Y);
                for (int X = 0; X < Shot.width(); ++X) {
                    QCOMPARE(Row[4 * X + 3], uchar(255));
                    SawSphere |= Shot.pixel(X, Y) != White;
                }
            }
            QVERIFY(SawSphere);
        }
    }
}

// At the widget's size the picture is the screen's; at twice the size, the same scene twice as
// large.
void TSphereViewerTest::ShowsWhatItRendersAndScalesToOtherSizes()
{
    FViewer->SetCluster({{0, 0, 0, -1}, {0, 3, 0, 0}});
    FViewer->SetView(0, 0);
    FViewer->SetZoom(10);
    const QImage Screen = FViewer->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(FViewer->RenderToImage(FViewer->size()), Screen);
    const QImage Twice = FViewer->RenderToImage(QSize(400, 200));
    QVERIFY(Twice.pixel(200, 100) != White && Twice.pixel(260, 100) != White);
    QCOMPARE(Twice.pixel(230, 100), White);
    QCOMPARE(Twice.pixel(200, 100), Screen.pixel(100, 50));
    QCOMPARE(FViewer->View().PixelsPerDiameter, 10.0); // the view itself is left as it was
}

// A sphere far below a pixel's size darkens the pixel its centre falls in, and no other.
void TSphereViewerTest::SpheresSmallerThanAPixelStillShow()
{
    FViewer->SetCluster({{0, 0, 0, -1}, {0, 40, 0, 0}});
    FViewer->SetView(0, 0);
    FViewer->SetZoom(0.25);
    const QImage Shot = FViewer->RenderToImage(QSize(200, 100));
    int Shown = 0;
    for (int Y = 0; Y < Shot.height(); ++Y)
        for (int X = 0; X < Shot.width(); ++X)
            Shown += Shot.pixel(X, Y) != White;
    QCOMPARE(Shown, 2);
    QVERIFY(Shot.pixel(100, 50) != White && Shot.pixel(110, 50) != White);
}

// The oldest sphere takes the map's first colour, the youngest its last, each shaded; grey again
// on SetGrey.
void TSphereViewerTest::ColoursByAge()
{
    FViewer->SetCluster({{0, 0, 0, -1}, {0, 3, 0, 0}});
    FViewer->SetView(0, 0);
    FViewer->SetZoom(10);
    std::array<QRgb, 256> Colours;
    for (std::size_t I = 0; I < Colours.size(); ++I)
        Colours[I] = I < 128 ? qRgb(250, 0, 0) : qRgb(0, 0, 250);
    FViewer->SetColourMap(Colours);
    QVERIFY(FViewer->Coloured());
    QImage Shot = FViewer->RenderToImage(QSize(200, 100));
    QVERIFY(qRed(Shot.pixel(100, 50)) > 100 && qBlue(Shot.pixel(100, 50)) == 0);
    QVERIFY(qBlue(Shot.pixel(130, 50)) > 100 && qRed(Shot.pixel(130, 50)) == 0);
    FViewer->SetGrey();
    Shot = FViewer->RenderToImage(QSize(200, 100));
    QCOMPARE(qRed(Shot.pixel(100, 50)), qBlue(Shot.pixel(100, 50)));
}

// Appended spheres widen the fitted zoom until the user zooms; then the zoom stays.
void TSphereViewerTest::FollowsGrowthUntilTheUserZooms()
{
    FViewer->SetCluster({{0, 0, 0, -1}});
    const double Alone = FViewer->View().PixelsPerDiameter;
    const TSphereParticle Far[] = {{0, 0, 9, 0}};
    FViewer->AppendSpheres(Far, 1);
    QCOMPARE(FViewer->Count(), std::size_t{2});
    QCOMPARE(FViewer->View().PixelsPerDiameter, Alone / 19);
    FViewer->SetZoom(3);
    const TSphereParticle Farther[] = {{0, 0, -20, 0}};
    FViewer->AppendSpheres(Farther, 1);
    QCOMPARE(FViewer->View().PixelsPerDiameter, 3.0);
    FViewer->Clear();
    QCOMPARE(FViewer->Count(), std::size_t{0});
    QCOMPARE(FViewer->grab().toImage().pixel(100, 50), White);
}

// While its workers grow a cluster, the shown view takes what has arrived again and again, and
// draws as events come; once they end, it shows what a view given all of them at once shows.
void TSphereViewerTest::AppendsFromAGrowingCluster()
{
    TSphereCluster Cluster;
    std::atomic<bool> Done{false};
    std::thread Grower([&] {
        TOffLatticeSettings Settings;
        Settings.Threads = 2;
        Settings.Seed = 5;
        Settings.Particles = 3000;
        Cluster.Grow(Settings);
        Done = true;
    });
    while (!Done) {
        FViewer->AppendFrom(Cluster);
        QTest::qWait(2);
    }
    Grower.join();
    FViewer->AppendFrom(Cluster);
    QCOMPARE(FViewer->Count(), std::size_t{3001});
    FViewer->AppendFrom(Cluster);
    QCOMPARE(FViewer->Count(), std::size_t{3001});
    TSphereViewer Whole;
    Whole.resize(FViewer->size());
    Whole.SetCluster(Cluster.Particles());
    QCOMPARE(FViewer->View().PixelsPerDiameter, Whole.View().PixelsPerDiameter);
    const QImage Shot = FViewer->RenderToImage(QSize(200, 100));
    QCOMPARE(Shot, Whole.RenderToImage(QSize(200, 100)));
    QVERIFY(Shot.pixel(100, 50) != White);
}

// A cloud large enough that the view puts its spheres in an order of its own for drawing looks
// as the spheres drawn in arrival order do, coloured by age; the order is a permutation.
void TSphereViewerTest::DrawingOrderChangesNothingShown()
{
    std::vector<TSphereParticle> Cloud;
    std::vector<TSplatSphere> Arrived;
    std::uint64_t Random = 1;
    const auto Next = [&Random] {
        Random = Random * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(Random >> 40) / double(1 << 24) * 60 - 30;
    };
    for (std::uint32_t I = 0; I < 20000; ++I) {
        const double X = Next(), Y = Next(), Z = Next();
        Cloud.push_back({X, Y, Z, -1});
        Arrived.push_back({static_cast<float>(X), static_cast<float>(Y), static_cast<float>(Z), I});
    }
    std::array<QRgb, 256> Colours;
    TSphereColours Plain;
    for (std::size_t I = 0; I < Colours.size(); ++I)
        Colours[I] = Plain[I] = static_cast<std::uint32_t>(I * 0x010203u % 0x1000000u);
    FViewer->SetCluster(Cloud);
    FViewer->SetColourMap(Colours);
    FViewer->SetView(47, -12);
    FViewer->SetZoom(6);
    const QImage Shown = FViewer->RenderToImage(QSize(200, 100));
    TSphereFrame Frame;
    Frame.View = FViewer->View();
    Frame.Width = 200;
    Frame.Height = 100;
    QImage InArrivalOrder(200, 100, QImage::Format_RGB32);
    TSphereSplat().Render(Arrived.data(), Arrived.size(), Frame, &Plain,
        reinterpret_cast<std::uint32_t*>(InArrivalOrder.bits()), InArrivalOrder.bytesPerLine() / 4);
    QCOMPARE(Shown, InArrivalOrder);

    std::vector<TSplatSphere> Ordered = Arrived;
    OrderForDrawing(Ordered);
    QVERIFY(Ordered[0].Age != 0 || Ordered[1].Age != 1 || Ordered[2].Age != 2);
    std::vector<bool> Seen(Ordered.size());
    for (const TSplatSphere& Sphere : Ordered) {
        QVERIFY(!Seen[Sphere.Age]);
        Seen[Sphere.Age] = true;
        QCOMPARE(Sphere.X, Arrived[Sphere.Age].X);
    }
}

QTEST_MAIN(TSphereViewerTest)
#include "tst_SphereViewer.moc"
