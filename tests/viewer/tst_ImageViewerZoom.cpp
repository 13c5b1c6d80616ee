// The viewer zoomed: by powers of two about a fixed point, to fit, panned within its bounds,
// zoomed out with every block of picture pixels reduced to one screen pixel, and kept up to date
// when the picture changes in place. Checked by what the widget puts on the screen.
#include "ImageViewer.h"
#include "TestPictures.h"

#include <QtTest>

#include <memory>

namespace {

const QRgb Background = qRgb(20, 160, 40);
const QRgb Black = qRgb(0, 0, 0);
const QRgb White = qRgb(255, 255, 255);

QImage WhitePicture(QSize ASize)
{
    QImage Result(ASize, QImage::Format_RGB32);
    Result.fill(White);
    return Result;
}

} // namespace

class TImageViewerZoomTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void FitIsTheLargestPowerOfTwoThatFits_data();
    void FitIsTheLargestPowerOfTwoThatFits();
    void ZoomedInEachPixelIsASquare();
    void AnchorPointStaysPut_data();
    void AnchorPointStaysPut();
    void PanningStopsAtTheEdgesAtEveryZoom_data();
    void PanningStopsAtTheEdgesAtEveryZoom();
    void ZoomStaysWithinItsRange();
    void CtrlWheelZoomsAboutThePointer();
    void CentreOnPutsThePointInTheMiddle();
    void ReducedPixels_data();
    void ReducedPixels();
    void ThinBranchesStayVisibleByShare();
    void YoungestPixels_data();
    void YoungestPixels();
    void OnePixelBranchVisibleAtAnEighth();
    void ChangedPartsAreReducedAnew();
    void ZoomedOutRepaintsOnlyForChangesOnScreen();
    void ChangesReachTheScreen_data();
    void ChangesReachTheScreen();

private:
    void Show(QSize AClient);
    QRgb ScreenAt(QPoint AWhere) const { return FViewer->grab().toImage().pixel(AWhere) | 0xFF000000; }

    std::unique_ptr<QWidget> FWindow;
    TImageViewer* FViewer = nullptr;
};

void TImageViewerZoomTest::init()
{
    FWindow = std::make_unique<QWidget>();
    QPalette Palette = FWindow->palette();
    Palette.setColor(QPalette::Window, QColor(Background));
    FWindow->setPalette(Palette);
    FViewer = new TImageViewer(FWindow.get());
    Show(QSize(200, 100));
    FWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(FWindow.get()));
}

void TImageViewerZoomTest::cleanup()
{
    FWindow.reset();
}

void TImageViewerZoomTest::Show(QSize AClient)
{
    FWindow->resize(AClient);
    FViewer->setGeometry(QRect(QPoint(0, 0), AClient));
}

void TImageViewerZoomTest::FitIsTheLargestPowerOfTwoThatFits_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("client");
    QTest::addColumn<int>("level");
    QTest::newRow("the start picture fits at 1:1") << QSize(512, 512) << QSize(817, 626) << 0;
    QTest::newRow("exactly as tall fits") << QSize(626, 626) << QSize(817, 626) << 0;
    QTest::newRow("one pixel taller needs 1/2") << QSize(100, 627) << QSize(817, 626) << -1;
    QTest::newRow("16384 wide at 1/32") << QSize(16384, 8) << QSize(817, 626) << -5;
    QTest::newRow("8192 tall at 1/16") << QSize(8, 8192) << QSize(817, 626) << -4;
    QTest::newRow("wide and low: the width decides") << QSize(8193, 10) << QSize(817, 626) << -4;
    QTest::newRow("odd size: the partial block counts") << QSize(1635, 10) << QSize(817, 626) << -2;
    QTest::newRow("small pictures are enlarged") << QSize(100, 100) << QSize(817, 626) << 2;
    QTest::newRow("enlarged at most 32 times") << QSize(1, 1) << QSize(817, 626) << TImageViewer::ZoomMax;
}

void TImageViewerZoomTest::FitIsTheLargestPowerOfTwoThatFits()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, client);
    QFETCH(int, level);
    const QImage Shown = WhitePicture(picture);
    Show(client);
    FViewer->SetBitmap(&Shown);
    QCOMPARE(FViewer->FitZoom(), level);
    FViewer->SetZoom(FViewer->FitZoom());
    // All of it in sight: the corners of the picture are on screen, framed by background.
    QCOMPARE(FViewer->ShownPart(), Shown.rect());
}

// At 4:1 picture pixel (X, Y) covers the device pixels 4X to 4X + 3 and 4Y to 4Y + 3.
void TImageViewerZoomTest::ZoomedInEachPixelIsASquare()
{
    const QImage Shown = Picture(QSize(400, 300));
    FViewer->SetBitmap(&Shown);
    FViewer->SetZoom(2, QPointF(0, 0));
    QCOMPARE(FViewer->Offset(), QPoint(0, 0));
    const QImage Screen = FViewer->grab().toImage();
    for (int Y = 0; Y < 100; ++Y)
        for (int X = 0; X < 200; ++X)
            QCOMPARE(Screen.pixel(X, Y) | 0xFF000000, At(X / 4, Y / 4));
    QCOMPARE(FViewer->ShownPart(), QRect(0, 0, 50, 25));
}

void TImageViewerZoomTest::AnchorPointStaysPut_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QPoint>("anchor");
    // The picture is 4000 x 3000 in a 200 x 100 viewer, panned to (1000, 1000) at 1:1 first.
    QTest::newRow("in") << 0 << 1 << QPoint(37, 81);
    QTest::newRow("in four steps") << 0 << 4 << QPoint(150, 20);
    QTest::newRow("out") << 0 << -1 << QPoint(37, 81);
    QTest::newRow("out three steps") << 0 << -3 << QPoint(100, 20);
    QTest::newRow("back in from 1/4") << -2 << 0 << QPoint(120, 60);
}

// The picture pixel under the anchor is under it after the zoom, as near as the coarser of the
// two zooms can tell.
void TImageViewerZoomTest::AnchorPointStaysPut()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QPoint, anchor);
    const QImage Shown = Picture(QSize(4000, 3000));
    FViewer->SetBitmap(&Shown);
    FViewer->CentreOn(QPointF(1100, 1050));
    FViewer->SetZoom(from, QPointF(100, 50));
    const QPointF Before = FViewer->PicturePointAt(anchor);
    FViewer->SetZoom(to, anchor);
    QCOMPARE(FViewer->Zoom(), to);
    const QPointF After = FViewer->PicturePointAt(anchor);
    const double Tolerance = std::ldexp(1.0, -std::min(from, to));
    QVERIFY2(std::abs(After.x() - Before.x()) <= Tolerance && std::abs(After.y() - Before.y()) <= Tolerance,
        qPrintable(QStringLiteral("(%1, %2) moved to (%3, %4)")
                       .arg(Before.x())
                       .arg(Before.y())
                       .arg(After.x())
                       .arg(After.y())));
    if (std::min(from, to) >= 0)
        QCOMPARE(ScreenAt(anchor), At(int(Before.x()), int(Before.y())));
}

void TImageViewerZoomTest::PanningStopsAtTheEdgesAtEveryZoom_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QPoint>("largest");
    QTest::addColumn<QPoint>("lastPixel");
    // A 1000 x 600 picture in the 200 x 100 viewer.
    QTest::newRow("2:1") << 1 << QPoint(1800, 1100) << QPoint(999, 599);
    QTest::newRow("1:1") << 0 << QPoint(800, 500) << QPoint(999, 599);
    QTest::newRow("1:2") << -1 << QPoint(300, 200) << QPoint(998, 598);
    QTest::newRow("1:4, the last block partial") << -2 << QPoint(50, 50) << QPoint(996, 596);
}

void TImageViewerZoomTest::PanningStopsAtTheEdgesAtEveryZoom()
{
    QFETCH(int, level);
    QFETCH(QPoint, largest);
    QFETCH(QPoint, lastPixel);
    QImage Shown = WhitePicture(QSize(1000, 600));
    Shown.setPixel(999, 599, Black);
    Shown.setPixel(0, 0, Black);
    FViewer->SetBitmap(&Shown);
    FViewer->SetZoom(level, QPointF(0, 0));

    QTest::mousePress(FViewer, Qt::LeftButton, {}, QPoint(199, 99));
    QTest::mouseMove(FViewer, QPoint(-5000, -5000));
    QTest::mouseRelease(FViewer, Qt::LeftButton, {}, QPoint(-5000, -5000));
    QCOMPARE(FViewer->Offset(), largest);
    QCOMPARE(ScreenAt(QPoint(199, 99)), Black);
    QVERIFY(FViewer->ShownPart().contains(lastPixel));
    QCOMPARE(FViewer->ShownPart().bottomRight(), QPoint(999, 599));

    QTest::mousePress(FViewer, Qt::LeftButton, {}, QPoint(0, 0));
    QTest::mouseMove(FViewer, QPoint(5000, 5000));
    QTest::mouseRelease(FViewer, Qt::LeftButton, {}, QPoint(5000, 5000));
    QCOMPARE(FViewer->Offset(), QPoint(0, 0));
    QCOMPARE(ScreenAt(QPoint(0, 0)), Black);
}

void TImageViewerZoomTest::ZoomStaysWithinItsRange()
{
    const QImage Shown = WhitePicture(QSize(300, 300));
    FViewer->SetBitmap(&Shown);
    QSignalSpy Changes(FViewer, &TImageViewer::ZoomChanged);
    FViewer->SetZoom(100);
    QCOMPARE(FViewer->Zoom(), TImageViewer::ZoomMax);
    FViewer->SetZoom(-100);
    QCOMPARE(FViewer->Zoom(), TImageViewer::ZoomMin);
    FViewer->SetZoom(TImageViewer::ZoomMin - 1);
    QCOMPARE(Changes.count(), 2);
}

void TImageViewerZoomTest::CtrlWheelZoomsAboutThePointer()
{
    const QImage Shown = Picture(QSize(4000, 3000));
    FViewer->SetBitmap(&Shown);
    FViewer->CentreOn(QPointF(1000, 1000));
    const QPointF Pointer(30, 70);
    const QPointF Before = FViewer->PicturePointAt(Pointer);
    const auto Turn = [&](int ADelta, Qt::KeyboardModifiers AKeys) {
        QWheelEvent Wheel(Pointer, FViewer->mapToGlobal(Pointer), QPoint(), QPoint(0, ADelta), Qt::NoButton, AKeys,
            Qt::NoScrollPhase, false);
        QApplication::sendEvent(FViewer, &Wheel);
    };
    Turn(120, Qt::NoModifier);
    QCOMPARE(FViewer->Zoom(), 0);
    Turn(240, Qt::ControlModifier);
    QCOMPARE(FViewer->Zoom(), 2);
    QCOMPARE(FViewer->PicturePointAt(Pointer), Before);
    // Half steps add up, as a fine wheel sends them.
    Turn(-60, Qt::ControlModifier);
    QCOMPARE(FViewer->Zoom(), 2);
    Turn(-60, Qt::ControlModifier);
    QCOMPARE(FViewer->Zoom(), 1);
    QCOMPARE(FViewer->PicturePointAt(Pointer), Before);
}

void TImageViewerZoomTest::CentreOnPutsThePointInTheMiddle()
{
    const QImage Shown = Picture(QSize(4000, 3000));
    FViewer->SetBitmap(&Shown);
    for (int Level : {-3, 0, 2}) {
        FViewer->SetZoom(Level);
        FViewer->CentreOn(QPointF(2500, 700));
        const QPointF Middle = FViewer->PicturePointAt(QPointF(100, 50));
        QVERIFY(std::abs(Middle.x() - 2500) <= std::ldexp(1.0, -Level));
        QVERIFY(std::abs(Middle.y() - 700) <= std::ldexp(1.0, -Level));
    }
    // Near a corner it goes as far as panning allows.
    FViewer->SetZoom(0);
    FViewer->CentreOn(QPointF(3990, 5));
    QCOMPARE(FViewer->Offset(), QPoint(3800, 0));
}

void TImageViewerZoomTest::ReducedPixels_data()
{
    QTest::addColumn<int>("rule");
    QTest::addColumn<QList<QPoint>>("black");
    QTest::addColumn<QRgb>("shown");
    // One block of 4 x 4 picture pixels at 1:4.
    const auto Darkest = int(TReduction::rdDarkest);
    const auto Share = int(TReduction::rdShare);
    QTest::newRow("all white stays white") << Darkest << QList<QPoint>{} << White;
    QTest::newRow("one black pixel is black") << Darkest << QList<QPoint>{{3, 3}} << Black;
    // Under the share rule a block with any black is at least mid grey, darker as the share grows.
    QTest::newRow("share: one of sixteen") << Share << QList<QPoint>{{0, 0}} << qRgb(119, 119, 119);
    QTest::newRow("share: a column of four")
        << Share << QList<QPoint>{{1, 0}, {1, 1}, {1, 2}, {1, 3}} << qRgb(79, 79, 79);
    QTest::newRow("share: all white") << Share << QList<QPoint>{} << White;
}

// A branch one pixel thin across a picture, reduced by share at every zoom out to 1:4096: each
// block it crosses shows at least mid grey (never the near-white of a plain mean, nor white), and
// a block with more black under it shows darker.
void TImageViewerZoomTest::ThinBranchesStayVisibleByShare()
{
    QImage Picture(4096, 4096, QImage::Format_RGB32);
    Picture.fill(Qt::white);
    for (int X = 0; X < Picture.width(); ++X)
        Picture.setPixel(X, 1000, qRgb(0, 0, 0));
    for (int Y = 0; Y < 64; ++Y)
        for (int X = 0; X < 64; ++X)
            Picture.setPixel(X, 3008 + Y, qRgb(0, 0, 0));
    for (int Shift = 1; Shift <= 12; ++Shift) {
        const QImage Reduced = ReducePicture(Picture, Shift, TReduction::rdShare);
        const int Grey = qGray(Reduced.pixel(Reduced.width() - 1, 1000 >> Shift));
        QVERIFY2(Grey <= 160, qPrintable(QStringLiteral("1:%1 grey %2").arg(1 << Shift).arg(Grey)));
        if (Shift <= 6)
            QCOMPARE(Reduced.pixel(0, 3008 >> Shift) | 0xFF000000, qRgb(0, 0, 0));
        else if (Shift < 12)
            QVERIFY(qGray(Reduced.pixel(0, 3008 >> Shift)) < Grey);
        if (Shift < 12)
            QCOMPARE(Reduced.pixel(Reduced.width() - 1, (2000 >> Shift) + 1) | 0xFF000000, qRgb(255, 255, 255));
    }
}

void TImageViewerZoomTest::ReducedPixels()
{
    QFETCH(int, rule);
    QFETCH(QList<QPoint>, black);
    QFETCH(QRgb, shown);
    QImage Picture = WhitePicture(QSize(1000, 1000));
    // The block at (12, 8) to (15, 11), shown at (3, 2).
    for (const QPoint& Each : black)
        Picture.setPixel(QPoint(12, 8) + Each, Black);
    FViewer->SetReduction(TReduction(rule));
    FViewer->SetBitmap(&Picture);
    FViewer->SetZoom(-2, QPointF(0, 0));
    QCOMPARE(FViewer->Offset(), QPoint(0, 0));
    QCOMPARE(ScreenAt(QPoint(3, 2)), shown);
    QCOMPARE(ScreenAt(QPoint(4, 2)), White);
    QCOMPARE(ScreenAt(QPoint(3, 3)), White);
}

void TImageViewerZoomTest::YoungestPixels_data()
{
    QTest::addColumn<QList<QPoint>>("at");
    QTest::addColumn<QList<quint32>>("pixels");
    QTest::addColumn<QRgb>("shown");
    // Whole pixels, fourth byte first, in one block of 4 x 4 at 1:4.
    QTest::newRow("all white stays white") << QList<QPoint>{} << QList<quint32>{} << White;
    QTest::newRow("white of any fourth byte") << QList<QPoint>{{1, 1}} << QList<quint32>{0x10FFFFFF} << White;
    QTest::newRow("black, fourth byte 0") << QList<QPoint>{{3, 3}} << QList<quint32>{0x00000000} << Black;
    QTest::newRow("black, fourth byte 255") << QList<QPoint>{{0, 2}} << QList<quint32>{0xFF000000} << Black;
    QTest::newRow("a colour over black") << QList<QPoint>{{0, 0}, {3, 3}} << QList<quint32>{0x00000000, 0x05112233}
                                         << qRgb(0x11, 0x22, 0x33);
    QTest::newRow("the highest rank") << QList<QPoint>{{0, 0}, {2, 1}, {1, 3}}
                                      << QList<quint32>{0x40AA0000, 0xFE00BB00, 0x3F0000CC} << qRgb(0, 0xBB, 0);
}

// Zoomed out by the youngest rule, a block shows its pixel of the highest rank: when the zoom
// reduces the whole picture, and when a change reduces the block anew.
void TImageViewerZoomTest::YoungestPixels()
{
    QFETCH(QList<QPoint>, at);
    QFETCH(QList<quint32>, pixels);
    QFETCH(QRgb, shown);
    QImage Picture = WhitePicture(QSize(1000, 1000));
    const auto Put = [&](QPoint AWhere, quint32 AValue) {
        reinterpret_cast<quint32*>(Picture.scanLine(AWhere.y()))[AWhere.x()] = AValue;
    };
    // The block at (12, 8) to (15, 11), shown at (3, 2).
    for (qsizetype I = 0; I < at.size(); ++I)
        Put(QPoint(12, 8) + at[I], pixels[I]);
    FViewer->SetReduction(TReduction::rdYoungest);
    FViewer->SetBitmap(&Picture);
    FViewer->SetZoom(-2, QPointF(0, 0));
    QCOMPARE(ScreenAt(QPoint(3, 2)), shown);
    QCOMPARE(ScreenAt(QPoint(4, 2)), White);
    Put(QPoint(14, 10), 0x01445566);
    FViewer->PictureChanged({QRect(14, 10, 1, 1)});
    QCOMPARE(ScreenAt(QPoint(3, 2)), shown == White || shown == Black ? qRgb(0x44, 0x55, 0x66) : shown);
}

// A branch one pixel wide, diagonal and straight, stays unbroken at 1:8: every screen pixel on
// its way is black; by share it is a light grey and still there.
void TImageViewerZoomTest::OnePixelBranchVisibleAtAnEighth()
{
    QImage Picture = WhitePicture(QSize(800, 800));
    for (int I = 0; I < 800; ++I) {
        Picture.setPixel(I, I, Black);
        Picture.setPixel(403, I, Black);
    }
    Show(QSize(100, 100));
    FViewer->SetBitmap(&Picture);
    FViewer->SetZoom(-3);
    QCOMPARE(FViewer->Zoom(), FViewer->FitZoom());
    const QImage Darkest = FViewer->grab().toImage();
    for (int I = 0; I < 100; ++I) {
        QCOMPARE(Darkest.pixel(I, I) | 0xFF000000, Black);
        QCOMPARE(Darkest.pixel(50, I) | 0xFF000000, Black);
        if (I != 50 && I != 49 && I != 51)
            QCOMPARE(Darkest.pixel(I == 0 ? 1 : I - 1, I) | 0xFF000000, White);
    }
    FViewer->SetReduction(TReduction::rdShare);
    const QImage Share = FViewer->grab().toImage();
    for (int I = 0; I < 100; ++I) {
        if (I == 50)
            continue;
        // Eight black pixels of 64 in each block of either line.
        QCOMPARE(Share.pixel(I, I) | 0xFF000000, qRgb(103, 103, 103));
        QCOMPARE(Share.pixel(50, I) | 0xFF000000, qRgb(103, 103, 103));
    }
}

// A picture changed in place shows its change zoomed out once the change is reported, and every
// reported block is made anew from all its pixels: a pixel that turns white again is gone.
void TImageViewerZoomTest::ChangedPartsAreReducedAnew()
{
    QImage Picture = WhitePicture(QSize(1600, 800));
    FViewer->SetBitmap(&Picture);
    FViewer->SetZoom(-3, QPointF(0, 0));
    Picture.setPixel(85, 40, Black);  // screen (10, 5)
    Picture.setPixel(170, 81, Black); // screen (21, 10), not reported
    QCOMPARE(ScreenAt(QPoint(10, 5)), White);
    FViewer->PictureChanged({QRect(64, 40, 64, 1)});
    QCOMPARE(ScreenAt(QPoint(10, 5)), Black);
    QCOMPARE(ScreenAt(QPoint(21, 10)), White);

    Picture.setPixel(85, 40, White);
    Picture.setPixel(86, 41, Black); // the same block
    FViewer->PictureChanged({QRect(85, 40, 1, 1)});
    QCOMPARE(ScreenAt(QPoint(10, 5)), Black);
    Picture.setPixel(86, 41, White);
    FViewer->PictureChanged({QRect(86, 41, 1, 1), QRect(80, 40, 8, 8), QRect(170, 81, 1, 1)});
    QCOMPARE(ScreenAt(QPoint(10, 5)), White);
    QCOMPARE(ScreenAt(QPoint(21, 10)), Black);
}

// A viewer that counts its paints.
class TCountingViewer : public TImageViewer {
public:
    using TImageViewer::TImageViewer;
    int Paints = 0;

protected:
    void paintEvent(QPaintEvent* AEvent) override
    {
        ++Paints;
        TImageViewer::paintEvent(AEvent);
    }
};

void TImageViewerZoomTest::ZoomedOutRepaintsOnlyForChangesOnScreen()
{
    auto* Viewer = new TCountingViewer(FWindow.get());
    Viewer->setGeometry(0, 0, 200, 100);
    Viewer->show();
    QImage Picture = WhitePicture(QSize(4000, 4000));
    Viewer->SetBitmap(&Picture);
    Viewer->SetZoom(-2, QPointF(0, 0));
    QCoreApplication::processEvents();
    QCOMPARE(Viewer->ShownPart(), QRect(0, 0, 800, 400));
    const int Before = Viewer->Paints;
    Picture.setPixel(2000, 2000, Black);
    Viewer->PictureChanged({QRect(1984, 2000, 64, 1)});
    QCOMPARE(Viewer->Paints, Before);
    // Panned there, the change is in the reduced picture already.
    Viewer->CentreOn(QPointF(2000, 2000));
    QCOMPARE(Viewer->grab().toImage().pixel(100, 50) | 0xFF000000, Black);
    const int Panned = Viewer->Paints;
    Picture.setPixel(2004, 2000, Black);
    Viewer->PictureChanged({QRect(1984, 2000, 64, 1)});
    QCOMPARE(Viewer->Paints, Panned + 1);
}

void TImageViewerZoomTest::ChangesReachTheScreen_data()
{
    QTest::addColumn<int>("level");
    QTest::newRow("1:8") << -3;
    QTest::newRow("1:1") << 0;
    QTest::newRow("4:1") << 2;
}

// A reported change repaints the part of the screen it is on, and the screen then shows what a
// whole paint shows; an unreported change stays off the screen. Read from the window as the
// platform holds it, not from a fresh rendering.
void TImageViewerZoomTest::ChangesReachTheScreen()
{
    QFETCH(int, level);
    QImage Picture = WhitePicture(QSize(1600, 800));
    FViewer->SetFrame(true);
    FViewer->SetBitmap(&Picture);
    FViewer->SetZoom(level, QPointF(0, 0));
    const auto Screen = [this] {
        return FWindow->screen()->grabWindow(FWindow->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    const QPoint Reported(16, 9);
    const QPoint Unreported(40, 20);
    Picture.setPixel(Reported, Black);
    Picture.setPixel(Unreported, Black);
    FViewer->PictureChanged({QRect(Reported, QSize(1, 1))});
    const QImage Shown = Screen();
    const QPoint At = FViewer->PicturePointAt(QPointF(0, 0)).toPoint();
    const auto Device = [&](QPoint APoint) {
        return level >= 0 ? (APoint - At) * (1 << level) : QPoint(APoint.x() >> -level, APoint.y() >> -level);
    };
    QCOMPARE(Shown.pixel(Device(Reported)) | 0xFF000000, Black);
    QCOMPARE(Shown.pixel(Device(Unreported)) | 0xFF000000, White);

    FViewer->PictureChanged({QRect(Unreported, QSize(1, 1))});
    QCOMPARE(Screen(), FViewer->grab().toImage().convertToFormat(QImage::Format_RGB32));
}

QTEST_MAIN(TImageViewerZoomTest)
#include "tst_ImageViewerZoom.moc"
