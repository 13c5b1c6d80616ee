// The program on a real X server, as a new user meets it: a large picture, a point in the centre,
// F9, then Zoom to fit. The screenshot, taken from the X server, must show the aggregate in the
// middle of the window. Run under xvfb-run; elsewhere the test reports itself skipped.
#include "DialogFake.h"
#include "DiscModel.h"
#include "ImageViewer.h"
#include "SphereModel.h"
#include "SphereViewer.h"
#include "mainWin.h"

#include "frostmoss/Arrivals.h"
#include "frostmoss/OffLattice.h"
#include "frostmoss/OffLattice3D.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSet>
#include <QSlider>
#include <QTest>

#include <cmath>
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
    void fromInfinityGrowsUntilTheEdge();
    void ringKeepsTheArrivalRecordToThePixels();
    void discsInSightZoomedAndSaved();
    void spheresTurnedInSightAndSaved();

private:
    struct TWindow {
        TDialogFake* Dialogs;
        std::unique_ptr<TmainFrm> Frame;
    };
    static TWindow ShowWindow();
    // The dark screen pixels of the window's central widget, and the box around them.
    static int DarkOnScreen(TmainFrm& AWindow, QRect& ABounds, QSize& ASize);
    // The window's central widget as the X server shows it.
    static QImage CentralOnScreen(TmainFrm& AWindow);
    // Chooses the Model choice's entry AEntry with every processor.
    static void ChooseModel(TWindow& AShown, int AEntry);
    static QAction* Action(TmainFrm& AWindow, const char* AName)
    {
        return AWindow.findChild<QAction*>(QString::fromLatin1(AName));
    }
};

TestMainWindowScreen::TWindow TestMainWindowScreen::ShowWindow()
{
    auto Fake = std::make_unique<TDialogFake>();
    TWindow Shown{Fake.get(), std::make_unique<TmainFrm>(std::move(Fake))};
    Shown.Frame->show();
    Shown.Frame->activateWindow();
    if (!QTest::qWaitForWindowExposed(Shown.Frame.get()) || !QTest::qWaitForWindowActive(Shown.Frame.get()))
        qFatal("the window did not come up");
    return Shown;
}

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
                       .arg(Off.x())
                       .arg(Off.y())
                       .arg(Shot.width())
                       .arg(Shot.height())));
    // All of the picture in sight, and still small beside the window: the aggregate is the only dark.
    QVERIFY(Bounds.width() < Shot.width() / 2 && Bounds.height() < Shot.height() / 2);
}

// From infinity with unit steps, a low stickiness and every processor, on a picture whose edges
// the aggregate stays far from: the run goes on, nothing says the aggregate reached the edge.
void TestMainWindowScreen::fromInfinityGrowsUntilTheEdge()
{
    TWindow Shown = ShowWindow();
    TmainFrm& Window = *Shown.Frame;
    Shown.Dialogs->Inputs = {2048, 2048};
    QTest::keyClick(&Window, Qt::Key_I, Qt::ControlModifier);
    Action(Window, "aDrawPointInCentre")->trigger();
    Shown.Dialogs->Answers.push_back([](QDialog& ADialog) {
        ADialog.show();
        auto* Threads = ADialog.findChild<QSlider*>(QStringLiteral("TrackBar1"));
        Threads->setValue(Threads->maximum());
        ADialog.findChild<QRadioButton*>(QStringLiteral("rbUnitSteps"))->click();
        ADialog.findChild<QDoubleSpinBox*>(QStringLiteral("edStickiness"))->setValue(0.3);
        ADialog.findChild<QCheckBox*>(QStringLiteral("cbLaunchFromInfinity"))->setChecked(true);
        ADialog.findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
        return ADialog.result();
    });
    Action(Window, "aSettings")->trigger();
    QTest::keyClick(&Window, Qt::Key_F9);
    QVERIFY(Window.Fractal().Running());
    // Long enough for thousands of walkers to pass beside and onto the aggregate.
    QTRY_VERIFY_WITH_TIMEOUT(Window.Fractal().ParticleCount() >= 3000 || !Window.Fractal().Running(), 120000);
    QTest::qWait(300);
    QVERIFY2(Window.Fractal().Running(), "the run stopped by itself");
    QVERIFY(Shown.Dialogs->Boxes.empty());
    QTest::keyClick(&Window, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(Window.Fractal().OutsideCount(), 0);
    // However fast it grew meanwhile, the aggregate stayed far from the picture's edges.
    QVERIFY(Window.Fractal().ComputeRadius() < 900);
}

// Circular true on a small picture: the aggregate soon fills the launch circle, and walkers then
// land on occupied pixels by the hundred thousand. The arrival record keeps only the pixels they
// turned black, so it stays as large as the aggregate, and the colours by age on the screen still
// spread over the palette instead of washing out to one.
void TestMainWindowScreen::ringKeepsTheArrivalRecordToThePixels()
{
    TWindow Shown = ShowWindow();
    TmainFrm& Window = *Shown.Frame;
    Shown.Dialogs->Inputs = {96, 96};
    QTest::keyClick(&Window, Qt::Key_I, Qt::ControlModifier);
    Action(Window, "aDrawPointInCentre")->trigger();
    Action(Window, "aColourByAge")->trigger();
    QTest::keyClick(&Window, Qt::Key_F9);
    QTRY_VERIFY_WITH_TIMEOUT(Window.Fractal().ParticleCount() >= 200000, 120000);
    QTest::keyClick(&Window, Qt::Key_A, Qt::ControlModifier);
    QVERIFY(!Window.Fractal().Running());
    const std::int64_t Pixels = Window.Fractal().CountParticles();
    QCOMPARE(Window.Fractal().Arrivals()->Count(), Pixels - 1);
    QTest::qWait(300);

    auto* Viewer = Window.findChild<TImageViewer*>(QStringLiteral("ImageViewer"));
    const QRect Area(Viewer->mapToGlobal(QPoint(0, 0)), Viewer->size());
    const QImage Shot = Viewer->screen()->grabWindow(0, Area.x(), Area.y(), Area.width(), Area.height()).toImage();
    QSet<QRgb> Colours;
    for (int Y = 0; Y < Shot.height(); ++Y)
        for (int X = 0; X < Shot.width(); ++X)
            Colours.insert(Shot.pixel(X, Y) | 0xFF000000u);
    QVERIFY2(Colours.size() >= 100, qPrintable(QString::number(Colours.size())));
}

QImage TestMainWindowScreen::CentralOnScreen(TmainFrm& AWindow)
{
    QWidget* View = AWindow.centralWidget();
    const QRect Area(View->mapToGlobal(QPoint(0, 0)), View->size());
    const QImage Shot = View->screen()->grabWindow(0, Area.x(), Area.y(), Area.width(), Area.height()).toImage();
    Shot.save(QDir::current().filePath(QStringLiteral("tst_mainWinScreen-%1.png").arg(View->objectName())));
    return Shot;
}

void TestMainWindowScreen::ChooseModel(TWindow& AShown, int AEntry)
{
    AShown.Dialogs->Answers.push_back([AEntry](QDialog& ADialog) {
        ADialog.show();
        auto* Threads = ADialog.findChild<QSlider*>(QStringLiteral("TrackBar1"));
        Threads->setValue(Threads->maximum());
        ADialog.findChild<QComboBox*>(QStringLiteral("cbModel"))->setCurrentIndex(AEntry);
        ADialog.findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
        return ADialog.result();
    });
    Action(*AShown.Frame, "aSettings")->trigger();
}

int TestMainWindowScreen::DarkOnScreen(TmainFrm& AWindow, QRect& ABounds, QSize& ASize)
{
    const QImage Shot = CentralOnScreen(AWindow);
    ASize = Shot.size();
    ABounds = QRect();
    int Count = 0;
    for (int Y = 0; Y < Shot.height(); ++Y)
        for (int X = 0; X < Shot.width(); ++X)
            if (qGray(Shot.pixel(X, Y)) <= 128) {
                ABounds |= QRect(X, Y, 1, 1);
                ++Count;
            }
    return Count;
}

// Discs off the lattice with every processor: they grow in sight, zoomed to fit as the cluster
// grows, zoomed in and out with the keys; the log and the picture are saved, and the screen shows
// the cluster dark around the middle of the window.
void TestMainWindowScreen::discsInSightZoomedAndSaved()
{
    TWindow Shown = ShowWindow();
    TmainFrm& Window = *Shown.Frame;
    ChooseModel(Shown, 1);
    QVERIFY(Window.Model());
    const TOffLatticeCluster& Cluster = dynamic_cast<TDiscModel&>(*Window.Model()).Cluster();
    QTest::keyClick(&Window, Qt::Key_F9);
    QVERIFY(Window.Running());
    QTRY_VERIFY_WITH_TIMEOUT(Cluster.Count() >= 20000, 300000);
    QTest::keySequence(&Window, QKeySequence(QKeySequence::ZoomIn));
    QTest::keySequence(&Window, QKeySequence(QKeySequence::ZoomIn));
    QTest::keySequence(&Window, QKeySequence(QStringLiteral("Ctrl+F")));
    QTest::keyClick(&Window, Qt::Key_A, Qt::ControlModifier);
    QVERIFY(!Window.Running());
    QVERIFY(Shown.Dialogs->Boxes.empty());
    QTest::qWait(300);

    QRect Bounds;
    QSize Size;
    const int Count = DarkOnScreen(Window, Bounds, Size);
    QVERIFY2(Count >= 100, qPrintable(QString::number(Count)));
    const QPointF Off = QRectF(Bounds).center() - QRectF(QPointF(0, 0), QSizeF(Size)).center();
    const double Allowed = std::max(6.0, 0.25 * std::max(Bounds.width(), Bounds.height()));
    QVERIFY2(std::abs(Off.x()) <= Allowed && std::abs(Off.y()) <= Allowed,
        qPrintable(QStringLiteral("cluster at %1, %2 from the middle").arg(Off.x()).arg(Off.y())));
    // Zoomed to fit: the cluster fills much of the window, yet lies inside it.
    QVERIFY(Bounds.width() > Size.width() / 8 || Bounds.height() > Size.height() / 8);
    QVERIFY(Bounds.left() > 0 && Bounds.top() > 0 && Bounds.right() < Size.width() - 1);

    // Zoomed in four times, the middle of the window is still dark with discs.
    for (int Step = 0; Step < 4; ++Step)
        QTest::keySequence(&Window, QKeySequence(QKeySequence::ZoomIn));
    QTest::qWait(300);
    QVERIFY(DarkOnScreen(Window, Bounds, Size) >= 100);

    QTemporaryDir Folder;
    for (const QString& Name : {QStringLiteral("discs.npy"), QStringLiteral("discs.png")}) {
        const QString FileName = Folder.filePath(Name);
        Shown.Dialogs->Answers.push_back([FileName](QDialog& ADialog) {
            dynamic_cast<QFileDialog&>(ADialog).selectFile(FileName);
            return int(QDialog::Accepted);
        });
        Shown.Dialogs->Inputs.push_back(2);
        QTest::keyClick(&Window, Qt::Key_S, Qt::ControlModifier);
        QVERIFY2(QFile(FileName).size() > 1000, qPrintable(Name));
    }
    QVERIFY(Shown.Dialogs->Boxes.empty());
}

// Spheres in space with every processor, coloured by age: they grow in sight, shaded, in the
// middle of the window; a drag with the mouse turns them, and the screen shows them turned. The
// PNG saved is the view as the screen shows it; the log and the point cloud are written too.
void TestMainWindowScreen::spheresTurnedInSightAndSaved()
{
    TWindow Shown = ShowWindow();
    TmainFrm& Window = *Shown.Frame;
    ChooseModel(Shown, 2);
    QVERIFY(Window.Model());
    const TSphereCluster& Cluster = dynamic_cast<TSphereModel&>(*Window.Model()).Cluster();
    auto* View = Window.findChild<TSphereViewer*>(QStringLiteral("SphereView"));
    Action(Window, "aColourByAge")->trigger();
    QTest::keyClick(&Window, Qt::Key_F9);
    QVERIFY(Window.Running());
    QTRY_VERIFY_WITH_TIMEOUT(Cluster.Count() >= 5000, 300000);
    QTest::keyClick(&Window, Qt::Key_A, Qt::ControlModifier);
    QVERIFY(!Window.Running());
    QVERIFY(Shown.Dialogs->Boxes.empty());
    QCOMPARE(static_cast<std::int64_t>(View->Count()), Cluster.Count());
    QTest::qWait(300);

    // The middle of the window shows spheres: not white, in many shades of their colours.
    const QImage Before = CentralOnScreen(Window);
    const QRect Middle(Before.width() / 2 - 20, Before.height() / 2 - 20, 40, 40);
    QSet<QRgb> Shades;
    int Covered = 0;
    for (int Y = Middle.top(); Y <= Middle.bottom(); ++Y)
        for (int X = Middle.left(); X <= Middle.right(); ++X) {
            const QRgb Pixel = Before.pixel(X, Y) | 0xFF000000u;
            Covered += Pixel != qRgb(255, 255, 255);
            Shades.insert(Pixel);
        }
    QVERIFY2(Covered >= Middle.width() * Middle.height() / 4, qPrintable(QString::number(Covered)));
    QVERIFY2(Shades.size() >= 20, qPrintable(QString::number(Shades.size())));

    // A drag to the right turns the spheres about the vertical.
    const double Azimuth = View->View().Azimuth;
    const QPoint From = View->rect().center();
    QTest::mousePress(View, Qt::LeftButton, {}, From);
    for (int Step = 1; Step <= 8; ++Step)
        QTest::mouseMove(View, From + QPoint(10 * Step, 0));
    QTest::mouseRelease(View, Qt::LeftButton, {}, From + QPoint(80, 0));
    QVERIFY2(std::abs(std::remainder(View->View().Azimuth - Azimuth, 360.0)) >= 20,
        qPrintable(QString::number(View->View().Azimuth)));
    QTest::qWait(300);
    const QImage After = CentralOnScreen(Window);
    int Changed = 0;
    for (int Y = 0; Y < After.height(); ++Y)
        for (int X = 0; X < After.width(); ++X)
            Changed += (After.pixel(X, Y) | 0xFF000000u) != (Before.pixel(X, Y) | 0xFF000000u);
    QVERIFY2(Changed >= 1000, qPrintable(QString::number(Changed)));

    QTemporaryDir Folder;
    for (const QString& Name : {QStringLiteral("spheres.png"), QStringLiteral("spheres.npy"), QStringLiteral("spheres.ply")}) {
        const QString FileName = Folder.filePath(Name);
        Shown.Dialogs->Answers.push_back([FileName](QDialog& ADialog) {
            dynamic_cast<QFileDialog&>(ADialog).selectFile(FileName);
            return int(QDialog::Accepted);
        });
        QTest::keyClick(&Window, Qt::Key_S, Qt::ControlModifier);
        QVERIFY2(QFile(FileName).size() > 1000, qPrintable(Name));
    }
    QVERIFY(Shown.Dialogs->Boxes.empty());
    const QImage Saved(Folder.filePath(QStringLiteral("spheres.png")));
    QCOMPARE(Saved.size(), After.size());
    QCOMPARE(Saved.convertToFormat(QImage::Format_RGB32), After.convertToFormat(QImage::Format_RGB32));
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
