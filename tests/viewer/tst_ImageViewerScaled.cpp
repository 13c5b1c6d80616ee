// The viewer on a scaled screen. Started with QT_SCALE_FACTOR set (the build registers this test
// once for each ratio), it must still show one picture pixel on one device pixel, lay the picture
// out in device pixels and move it with the pointer by device pixels.
#include "ImageViewer.h"
#include "TestPictures.h"

#include <QtTest>

#include <memory>

namespace {

const QRgb Background = qRgb(20, 160, 40);
const QRgb Grey = qRgb(128, 128, 128);
const QRgb Black = qRgb(0, 0, 0);
const QRgb White = qRgb(255, 255, 255);
// The widget's size in logical pixels; times each ratio tested it is a whole number of pixels.
const QSize Logical(160, 120);

int Count(const QImage& AShot, QRgb AColour)
{
    int Result = 0;
    for (int Y = 0; Y < AShot.height(); ++Y)
        for (int X = 0; X < AShot.width(); ++X)
            Result += (AShot.pixel(X, Y) | 0xFF000000) == AColour;
    return Result;
}

} // namespace

class TImageViewerScaledTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void EachPicturePixelIsOneDevicePixel();
    void DragMovesByDevicePixels();
    void ZoomCountsInDevicePixels();

private:
    QImage Shot() const { return FViewer->grab().toImage(); }
    // The ratio the test runs at, as the environment asked for it.
    static qreal Ratio() { return qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(); }
    QSize Device() const { return Logical * Ratio(); }

    std::unique_ptr<TImageViewer> FViewer;
};

void TImageViewerScaledTest::init()
{
    QVERIFY2(Ratio() > 1, "run with QT_SCALE_FACTOR above 1");
    FViewer = std::make_unique<TImageViewer>();
    QPalette Palette = FViewer->palette();
    Palette.setColor(QPalette::Window, QColor(Background));
    FViewer->setPalette(Palette);
    FViewer->resize(Logical);
    FViewer->show();
    QVERIFY(QTest::qWaitForWindowExposed(FViewer.get()));
    QCOMPARE(FViewer->devicePixelRatioF(), Ratio());
}

void TImageViewerScaledTest::cleanup()
{
    FViewer.reset();
}

// A white picture with one black pixel in its centre, framed: the black pixel covers one device
// pixel, the picture is centred in device pixels and the frame lies on its outermost ring.
void TImageViewerScaledTest::EachPicturePixelIsOneDevicePixel()
{
    QImage Shown(101, 101, QImage::Format_RGB32);
    Shown.fill(White);
    Shown.setPixel(50, 50, Black);
    FViewer->SetFrame(true);
    FViewer->SetBitmap(&Shown);

    const QImage Screen = Shot();
    QCOMPARE(Screen.size(), Device());
    const int X0 = (Device().width() - 101) / 2;
    const int Y0 = (Device().height() - 101) / 2;
    QCOMPARE(Count(Screen, Black), 1);
    QCOMPARE(Screen.pixel(X0 + 50, Y0 + 50) | 0xFF000000, Black);
    QCOMPARE(Count(Screen, White), 99 * 99 - 1);
    QCOMPARE(Count(Screen, Grey), 4 * 100);
    for (const QPoint& Corner : {QPoint(X0, Y0), QPoint(X0 + 100, Y0 + 100)})
        QCOMPARE(Screen.pixel(Corner) | 0xFF000000, Grey);
    QCOMPARE(Screen.pixel(X0 - 1, Y0 + 50) | 0xFF000000, Background);
    QCOMPARE(Screen.pixel(X0 + 101, Y0 + 50) | 0xFF000000, Background);
}

// A pointer moved 20 logical pixels up and left drags the picture by as many device pixels.
void TImageViewerScaledTest::DragMovesByDevicePixels()
{
    const QImage Shown = Picture(QSize(600, 400));
    FViewer->SetBitmap(&Shown);
    QTest::mousePress(FViewer.get(), Qt::LeftButton, {}, QPoint(100, 60));
    QTest::mouseMove(FViewer.get(), QPoint(80, 40));
    QTest::mouseRelease(FViewer.get(), Qt::LeftButton, {}, QPoint(80, 40));

    const int Moved = qRound(20 * Ratio());
    QCOMPARE(FViewer->Offset(), QPoint(Moved, Moved));
    const QImage Screen = Shot();
    const QPoint Last(Device().width() - 1, Device().height() - 1);
    QCOMPARE(Screen.pixel(0, 0) | 0xFF000000, At(Moved, Moved));
    QCOMPARE(Screen.pixel(Last) | 0xFF000000, At(Moved + Last.x(), Moved + Last.y()));
    QCOMPARE(Screen.pixel(1, 0) | 0xFF000000, At(Moved + 1, Moved));
}

// Zoomed in, a picture pixel is a square of 2^zoom device pixels; zoomed out and back to 1:1 it is
// one device pixel again; the fit is measured against the widget in device pixels.
void TImageViewerScaledTest::ZoomCountsInDevicePixels()
{
    const QImage Shown = Picture(QSize(600, 400));
    FViewer->SetBitmap(&Shown);
    FViewer->SetZoom(1, QPointF(0, 0));
    QImage Screen = Shot();
    QCOMPARE(Screen.size(), Device());
    for (const QPoint& Probe : {QPoint(0, 0), QPoint(1, 1), QPoint(2, 0), QPoint(3, 5), QPoint(100, 77)})
        QCOMPARE(Screen.pixel(Probe) | 0xFF000000, At(Probe.x() / 2, Probe.y() / 2));

    FViewer->SetZoom(-2);
    FViewer->SetZoom(0, QPointF(0, 0));
    Screen = Shot();
    QCOMPARE(Screen.pixel(0, 0) | 0xFF000000, At(FViewer->Offset().x(), FViewer->Offset().y()));
    QCOMPARE(Screen.pixel(1, 0) | 0xFF000000, At(FViewer->Offset().x() + 1, FViewer->Offset().y()));

    // 600 x 400 needs 1:4 in 200 x 150 and 240 x 180 device pixels, and 1:2 in 320 x 240, though
    // the widget is 160 x 120 logical pixels at every ratio.
    const bool HalfFits = Device().width() >= 300 && Device().height() >= 200;
    QCOMPARE(FViewer->FitZoom(), HalfFits ? -1 : -2);
}

QTEST_MAIN(TImageViewerScaledTest)
#include "tst_ImageViewerScaled.moc"
