// The program on a real X server, as a new user meets it: a large picture, a point in the centre,
// F9, then Zoom to fit. The screenshot, taken from the X server, must show the aggregate in the
// middle of the window. Run under xvfb-run; elsewhere the test reports itself skipped.
#include "DialogFake.h"
#include "ImageViewer.h"
#include "mainWin.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTest>

#include <cstdio>
#include <memory>

namespace {

// What ctest counts as a skipped test (SKIP_RETURN_CODE).
constexpr int Skipped = 77;
constexpr int Side = 8192;
constexpr std::int64_t Grown = 4000;

bool Dark(QRgb APixel)
{
    return qRed(APixel) < 64 && qGreen(APixel) < 64 && qBlue(APixel) < 64;
}

} // namespace

class TestMainWindowScreen : public QObject {
    Q_OBJECT

private slots:
    void aggregateInSightAfterZoomToFit();
};

void TestMainWindowScreen::aggregateInSightAfterZoomToFit()
{
    auto Fake = std::make_unique<TDialogFake>();
    TDialogFake& Dialogs = *Fake;
    TmainFrm Window(std::move(Fake));
    Window.show();
    Window.activateWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&Window));
    // The shortcuts answer in the active window only.
    QVERIFY(QTest::qWaitForWindowActive(&Window));

    Dialogs.Inputs = {Side, Side};
    QTest::keyClick(&Window, Qt::Key_I, Qt::ControlModifier);
    QCOMPARE(Window.Fractal().Width(), Side);
    Window.findChild<QAction*>(QStringLiteral("aDrawPointInCentre"))->trigger();
    QTest::keyClick(&Window, Qt::Key_F9);
    QVERIFY(Window.Fractal().Running());
    QTRY_VERIFY_WITH_TIMEOUT(Window.Fractal().ParticleCount() >= Grown, 300000);
    QTest::keySequence(&Window, QKeySequence(QStringLiteral("Ctrl+F")));
    QTest::keyClick(&Window, Qt::Key_A, Qt::ControlModifier);
    QVERIFY(!Window.Fractal().Running());
    QVERIFY(Dialogs.Boxes.empty());
    QTest::qWait(300);

    auto* Viewer = Window.findChild<TImageViewer*>(QStringLiteral("ImageViewer"));
    QCOMPARE(Viewer->Zoom(), Viewer->FitZoom());
    const QRect Area(Viewer->mapToGlobal(QPoint(0, 0)), Viewer->size());
    const QImage Shot = Viewer->screen()->grabWindow(0, Area.x(), Area.y(), Area.width(), Area.height()).toImage();
    Shot.save(QDir::current().filePath(QStringLiteral("tst_mainWinScreen.png")));

    QRect Bounds;
    int Count = 0;
    for (int Y = 0; Y < Shot.height(); ++Y)
        for (int X = 0; X < Shot.width(); ++X)
            if (Dark(Shot.pixel(X, Y))) {
                Bounds |= QRect(X, Y, 1, 1);
                ++Count;
            }
    // Some hundreds of screen pixels, from thousands of particles, around the window's middle.
    QVERIFY2(Count >= 100, qPrintable(QString::number(Count)));
    const QPointF Middle = QRectF(QPointF(0, 0), QSizeF(Shot.size())).center();
    const QPointF Off = QRectF(Bounds).center() - Middle;
    const double Allowed = std::max(6.0, 0.25 * std::max(Bounds.width(), Bounds.height()));
    QVERIFY2(std::abs(Off.x()) <= Allowed && std::abs(Off.y()) <= Allowed,
             qPrintable(QStringLiteral("aggregate at %1, %2 from the middle of %3 x %4")
                            .arg(Off.x()).arg(Off.y()).arg(Shot.width()).arg(Shot.height())));
    // All of the picture in sight, and still small beside the window: the aggregate is the only dark.
    QVERIFY(Bounds.width() < Shot.width() / 2 && Bounds.height() < Shot.height() / 2);
}

int main(int argc, char* argv[])
{
    QApplication Application(argc, argv);
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        std::printf("skipped: needs a real X server (run under xvfb-run), not %s\n",
                    qPrintable(QGuiApplication::platformName()));
        return Skipped;
    }
    TestMainWindowScreen Test;
    return QTest::qExec(&Test, argc, argv);
}

#include "tst_mainWinScreen.moc"
