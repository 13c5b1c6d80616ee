// The main window's View menu and growth settings: zoom commands at any time, the aggregate
// brought into view, the timed preview kept up to date zoomed out by the changed tiles alone, and
// the settings of the Growth group reaching the engine at Start, with the run from infinity that
// stops at the picture's edge.
#include "DialogFake.h"
#include "ImageViewer.h"
#include "mainWin.h"
#include "settingsWin.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

const QString ReachedEdge = QStringLiteral(
    "The aggregate reached the edge of the picture: the growth from infinity has stopped.");

} // namespace

// A window that counts the grid copies of its preview.
class TCountingCopies final : public TmainFrm {
public:
    using TmainFrm::TmainFrm;
    int WholeCopies = 0;
    bool BusyAtCopy = false; // whether the pointer showed the wait during the last whole copy
    std::int64_t TilesCopied = 0;

protected:
    std::unique_ptr<TPicture> CopyGrid() const override
    {
        auto* Self = const_cast<TCountingCopies*>(this);
        ++Self->WholeCopies;
        Self->BusyAtCopy = QGuiApplication::overrideCursor()
            && QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
        return TmainFrm::CopyGrid();
    }
    void CopyChangedTiles(const std::vector<std::int32_t>& ATiles, TPicture& APicture) const override
    {
        const_cast<TCountingCopies*>(this)->TilesCopied += static_cast<std::int64_t>(ATiles.size());
        TmainFrm::CopyChangedTiles(ATiles, APicture);
    }
};

class TestMainWindowView : public QObject {
    Q_OBJECT

    std::unique_ptr<TCountingCopies> FWindow;
    TDialogFake* FDialogs = nullptr;

    QAction* Action(const QString& AName) const
    {
        auto* Found = FWindow->findChild<QAction*>(AName);
        if (!Found)
            qFatal("no action %s", qPrintable(AName));
        return Found;
    }
    TImageViewer& Viewer() const { return *FWindow->findChild<TImageViewer*>(QStringLiteral("ImageViewer")); }
    QLabel& GrowthInfo() const { return *FWindow->findChild<QLabel*>(QStringLiteral("lblGrowthInfo")); }
    void ShowActive()
    {
        FWindow->show();
        FWindow->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(FWindow.get()));
    }
    void SetSize(int AWidth, int AHeight)
    {
        FDialogs->Inputs = {AWidth, AHeight};
        Action(QStringLiteral("aSetSize"))->trigger();
        QCOMPARE(FWindow->Fractal().Width(), AWidth);
    }
    // Answers the next settings dialog as a user would: the given growth settings, then OK.
    void ChooseGrowth(bool AUnitSteps, double AStickiness, bool AFromInfinity)
    {
        FDialogs->Answers.push_back([=](QDialog& ADialog) {
            ADialog.show();
            ADialog
                .findChild<QRadioButton*>(AUnitSteps ? QStringLiteral("rbUnitSteps") : QStringLiteral("rbExactJumps"))
                ->click();
            ADialog.findChild<QDoubleSpinBox*>(QStringLiteral("edStickiness"))->setValue(AStickiness);
            ADialog.findChild<QCheckBox*>(QStringLiteral("cbLaunchFromInfinity"))->setChecked(AFromInfinity);
            ADialog.findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
            return ADialog.result();
        });
        Action(QStringLiteral("aSettings"))->trigger();
    }

private slots:
    void init()
    {
        auto Fake = std::make_unique<TDialogFake>();
        FDialogs = Fake.get();
        FWindow = std::make_unique<TCountingCopies>(std::move(Fake));
    }
    void cleanup()
    {
        if (FWindow->Fractal().Running())
            FWindow->Fractal().Stop();
        FWindow.reset();
    }

    void viewActions_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QList<QKeySequence>>("shortcuts");
        QTest::addColumn<bool>("checkable");
        QTest::newRow("aZoomToFit") << "Zoom to fit" << QList<QKeySequence>{QKeySequence(QStringLiteral("Ctrl+F"))}
                                    << false;
        QTest::newRow("aActualPixels") << "Actual pixels" << QList<QKeySequence>{QKeySequence(QStringLiteral("Ctrl+0"))}
                                       << false;
        QTest::newRow("aZoomIn") << "Zoom in" << QKeySequence::keyBindings(QKeySequence::ZoomIn) << false;
        QTest::newRow("aZoomOut") << "Zoom out" << QKeySequence::keyBindings(QKeySequence::ZoomOut) << false;
        QTest::newRow("aCentreOnAggregate")
            << "Centre on the aggregate" << QList<QKeySequence>{QKeySequence(QStringLiteral("Ctrl+E"))} << false;
        QTest::newRow("aGreyByShare") << "Grey by share when zoomed out" << QList<QKeySequence>{} << true;
    }
    // The standard zoom keys of the platform, hints for the status bar, and every command there
    // while a simulation runs too.
    void viewActions()
    {
        QFETCH(QString, caption);
        QFETCH(QList<QKeySequence>, shortcuts);
        QFETCH(bool, checkable);
        QAction* Each = Action(QString::fromLatin1(QTest::currentDataTag()));
        QCOMPARE(Each->text(), caption);
        QVERIFY(!Each->statusTip().isEmpty());
        QCOMPARE(Each->shortcuts(), shortcuts);
        QCOMPARE(Each->isCheckable(), checkable);
        Action(QStringLiteral("aSimulate"))->trigger();
        QVERIFY(Each->isEnabled());
    }

    // The program starts at 1:1, as it always did; the commands and their keys zoom by powers of
    // two, and the ends of the range disable the command that would pass them.
    void zoomCommands()
    {
        ShowActive();
        QCOMPARE(Viewer().Zoom(), 0);
        SetSize(4000, 3000);
        QTest::keySequence(FWindow.get(), QKeySequence(QKeySequence::ZoomOut));
        QCOMPARE(Viewer().Zoom(), -1);
        QTest::keySequence(FWindow.get(), QKeySequence(QKeySequence::ZoomIn));
        QTest::keySequence(FWindow.get(), QKeySequence(QKeySequence::ZoomIn));
        QCOMPARE(Viewer().Zoom(), 1);
        QTest::keySequence(FWindow.get(), QKeySequence(QStringLiteral("Ctrl+F")));
        QCOMPARE(Viewer().Zoom(), Viewer().FitZoom());
        QVERIFY(Viewer().Zoom() < 0);
        QCOMPARE(Viewer().ShownPart(), QRect(0, 0, 4000, 3000));
        QTest::keySequence(FWindow.get(), QKeySequence(QStringLiteral("Ctrl+0")));
        QCOMPARE(Viewer().Zoom(), 0);

        Viewer().SetZoom(TImageViewer::ZoomMax);
        QVERIFY(!Action(QStringLiteral("aZoomIn"))->isEnabled());
        QVERIFY(Action(QStringLiteral("aZoomOut"))->isEnabled());
        QTest::keySequence(FWindow.get(), QKeySequence(QKeySequence::ZoomIn));
        QCOMPARE(Viewer().Zoom(), TImageViewer::ZoomMax);
        Viewer().SetZoom(TImageViewer::ZoomMin);
        QVERIFY(Action(QStringLiteral("aZoomIn"))->isEnabled());
        QVERIFY(!Action(QStringLiteral("aZoomOut"))->isEnabled());
    }

    // A large picture keeps the window busy while it is made, copied and shown: the pointer says
    // so meanwhile, and is itself again once the command is done. A small one shows no wait.
    // Drawing a seed and Pause touch only what changed: no whole copy.
    void largePictureShowsTheWait()
    {
        SetSize(4096, 4096);
        QVERIFY(FWindow->BusyAtCopy);
        QVERIFY(!QGuiApplication::overrideCursor());
        const int Copies = FWindow->WholeCopies;
        Action(QStringLiteral("aDrawPointInCentre"))->trigger();
        FWindow->Fractal().SetMode(smCircularFast);
        Action(QStringLiteral("aSimulate"))->trigger();
        QTRY_VERIFY(FWindow->Fractal().ParticleCount() > 20);
        Action(QStringLiteral("aStop"))->trigger();
        QCOMPARE(FWindow->WholeCopies, Copies);
        QVERIFY(!QGuiApplication::overrideCursor());
        const QImage& Shown = *Viewer().Bitmap();
        int Dark = 0;
        for (int Y = 0; Y < Shown.height(); ++Y) {
            const auto* Row = reinterpret_cast<const QRgb*>(Shown.constScanLine(Y));
            for (int X = 0; X < Shown.width(); ++X)
                Dark += (Row[X] & 0xFFFFFF) != 0xFFFFFF;
        }
        QCOMPARE(Dark, FWindow->Fractal().CountParticles());
        SetSize(512, 512);
        SetSize(600, 500);
        QVERIFY(!FWindow->BusyAtCopy);
    }

    void greyByShare()
    {
        QAction* Grey = Action(QStringLiteral("aGreyByShare"));
        QVERIFY(!Grey->isChecked());
        QCOMPARE(Viewer().Reduction(), TReduction::rdDarkest);
        Grey->trigger();
        QCOMPARE(Viewer().Reduction(), TReduction::rdShare);
        Grey->trigger();
        QCOMPARE(Viewer().Reduction(), TReduction::rdDarkest);
        QVERIFY(!Grey->isChecked());
    }

    // The aggregate's centre comes to the middle of the window at the zoom in use, wherever it
    // lies in the picture.
    void centreOnAggregate_data()
    {
        QTest::addColumn<int>("zoom");
        QTest::newRow("1:1") << 0;
        QTest::newRow("1:2") << -1;
        QTest::newRow("2:1") << 1;
    }
    void centreOnAggregate()
    {
        QFETCH(int, zoom);
        ShowActive();
        SetSize(6000, 5000);
        TDLAFractal& Fractal = FWindow->Fractal();
        for (int X = 3000; X <= 3600; ++X)
            Fractal.SetPixels(X, 4000, 0);
        Fractal.SetPixels(3300, 3800, 0);
        FWindow->UpdateImage();
        Viewer().SetZoom(zoom);
        QVERIFY(!Viewer().ShownPart().contains(3300, 3900));
        Action(QStringLiteral("aCentreOnAggregate"))->trigger();
        const QPointF Middle = Viewer().PicturePointAt(
            QPointF(Viewer().width(), Viewer().height()) * Viewer().devicePixelRatioF() / 2);
        QVERIFY2(std::abs(Middle.x() - 3300.5) <= 2 && std::abs(Middle.y() - 3900.5) <= 2,
            qPrintable(QStringLiteral("(%1, %2)").arg(Middle.x()).arg(Middle.y())));
        QCOMPARE(Viewer().Zoom(), zoom);
    }

    // Zoomed to fit, the timed preview copies only the tiles that changed, never all of the
    // grid, and what the screen shows is the grid as it ended, reduced.
    void previewAtZoomCopiesOnlyChangedTiles()
    {
        ShowActive();
        SetSize(4096, 2048);
        Action(QStringLiteral("aDrawPointInCentre"))->trigger();
        TDLAFractal& Fractal = FWindow->Fractal();
        Fractal.SetMode(smCircularFast);
        Fractal.SetGrowthLimits(3000, 0);
        Action(QStringLiteral("aZoomToFit"))->trigger();
        QCOMPARE(Viewer().Zoom(), Viewer().FitZoom());
        const int WholeBefore = FWindow->WholeCopies;
        Action(QStringLiteral("aSimulate"))->trigger();
        QVERIFY(Fractal.WaitForLimit(std::chrono::minutes(2)));
        Fractal.Stop();
        const std::int64_t Particles = Fractal.CountParticles();
        // The ticks go on until the pause: one of them takes the last marks.
        const std::int64_t Tiles = (4096 / TDLAFractal::TileWidth) * 2048;
        QTRY_VERIFY(FWindow->TilesCopied > 0);
        QTest::qWait(5 * FWindow->AutoUpdater().interval());
        QCOMPARE(FWindow->WholeCopies, WholeBefore);
        QVERIFY(FWindow->TilesCopied <= Particles);
        QVERIFY(Particles < Tiles / 20);

        const QImage Grid = Viewer().Bitmap()->copy();
        const int Shift = -Viewer().Zoom();
        const QImage Expected = ReducePicture(Grid, Shift, TReduction::rdDarkest);
        const QImage Screen = Viewer().grab().toImage();
        const QPoint Corner((Screen.width() - Expected.width()) / 2, (Screen.height() - Expected.height()) / 2);
        int Dark = 0;
        for (int Y = 0; Y < Expected.height(); ++Y)
            for (int X = 0; X < Expected.width(); ++X) {
                const QRgb Seen = Screen.pixel(Corner + QPoint(X, Y)) | 0xFF000000;
                // The frame lies on the outermost ring of the picture as shown.
                if (X == 0 || Y == 0 || X == Expected.width() - 1 || Y == Expected.height() - 1)
                    continue;
                QCOMPARE(Seen, Expected.pixel(X, Y) | 0xFF000000);
                Dark += Seen == qRgb(0, 0, 0);
            }
        QVERIFY(Dark > 50);
    }

    // OK in the Growth group writes to the fractal; Start uses it: the run from infinity sets the
    // Mode menu's choice aside, which the menu keeps showing and which comes back on Pause.
    void growthSettingsReachTheEngineAtStart()
    {
        QVERIFY(!FWindow->LaunchFromInfinity());
        QVERIFY(GrowthInfo().isHidden());
        Action(QStringLiteral("aModeUniform"))->trigger();
        Action(QStringLiteral("aCircularCompensator"))->trigger();
        ChooseGrowth(true, 0.5, true);
        TDLAFractal& Fractal = FWindow->Fractal();
        QCOMPARE(Fractal.WalkMethod(), wmSteps);
        QCOMPARE(Fractal.Stickiness(), 0.5);
        QVERIFY(FWindow->LaunchFromInfinity());
        QVERIFY(!GrowthInfo().isHidden());
        QVERIFY(GrowthInfo().text().contains(QStringLiteral("set aside")));
        QCOMPARE(Fractal.Mode(), smUniform); // until Start

        Action(QStringLiteral("aSimulate"))->trigger();
        QVERIFY(FDialogs->Boxes.empty());
        QVERIFY(Fractal.Running());
        QCOMPARE(Fractal.Mode(), smUnbounded);
        QVERIFY(!Fractal.CircularCompensator());
        QVERIFY(Action(QStringLiteral("aModeUniform"))->isChecked());
        QVERIFY(Action(QStringLiteral("aCircularCompensator"))->isChecked());
        QTRY_VERIFY(Fractal.ParticleCount() > 5);

        Action(QStringLiteral("aStop"))->trigger();
        QCOMPARE(Fractal.Mode(), smUniform);
        QVERIFY(Fractal.CircularCompensator());
        QCOMPARE(FWindow->windowTitle(), QStringLiteral("Frostmoss"));

        // Switched off, the next Start is the Mode menu's again.
        ChooseGrowth(false, 1.0, false);
        QCOMPARE(Fractal.WalkMethod(), wmJumps);
        Action(QStringLiteral("aSimulate"))->trigger();
        QCOMPARE(Fractal.Mode(), smUniform);
        QVERIFY(GrowthInfo().isHidden());
    }

    // Grown from infinity, the aggregate reaches the edge of a small picture soon: the run then
    // stops by itself and says why, and the window is idle with the Mode menu's choice back.
    void runFromInfinityStopsAtTheEdge()
    {
        SetSize(48, 40);
        Action(QStringLiteral("aDrawPointInCentre"))->trigger();
        ChooseGrowth(false, 1.0, true);
        Action(QStringLiteral("aSimulate"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!FWindow->Fractal().Running(), 30000);
        QCOMPARE(FDialogs->Boxes.size(), 1u);
        QCOMPARE(FDialogs->Boxes[0].Text, ReachedEdge);
        QCOMPARE(GrowthInfo().text(), ReachedEdge);
        QCOMPARE(FWindow->Fractal().Mode(), smCircularTrue);
        QCOMPARE(FWindow->windowTitle(), QStringLiteral("Frostmoss"));
        QVERIFY(!FWindow->AutoUpdater().isActive());
        QVERIFY(Action(QStringLiteral("aSimulate"))->isEnabled());
        ChooseGrowth(false, 1.0, true);
        QVERIFY(GrowthInfo().text().contains(QStringLiteral("set aside")));
        // The picture shows the aggregate touching an edge.
        const QImage& Shown = *Viewer().Bitmap();
        bool OnEdge = false;
        for (int X = 0; X < 48; ++X)
            OnEdge = OnEdge || Shown.pixel(X, 0) != qRgb(255, 255, 255) || Shown.pixel(X, 39) != qRgb(255, 255, 255);
        for (int Y = 0; Y < 40; ++Y)
            OnEdge = OnEdge || Shown.pixel(0, Y) != qRgb(255, 255, 255) || Shown.pixel(47, Y) != qRgb(255, 255, 255);
        QVERIFY(OnEdge);
    }

    // A seed that touches the edge leaves no room: Start says so and nothing runs.
    void runFromInfinityNeedsRoom()
    {
        Action(QStringLiteral("aDrawLineAtBottom"))->trigger();
        ChooseGrowth(false, 1.0, true);
        Action(QStringLiteral("aSimulate"))->trigger();
        QVERIFY(!FWindow->Fractal().Running());
        QCOMPARE(FDialogs->Boxes.size(), 1u);
        QVERIFY(FDialogs->Boxes[0].Text.contains(QStringLiteral("edge of the picture")));
        QCOMPARE(FWindow->Fractal().Mode(), smCircularTrue);
        QCOMPARE(FWindow->windowTitle(), QStringLiteral("Frostmoss"));
    }

    void newSwitchesLaunchFromInfinityOff()
    {
        ChooseGrowth(true, 0.25, true);
        Action(QStringLiteral("aNew"))->trigger();
        QVERIFY(!FWindow->LaunchFromInfinity());
        QVERIFY(GrowthInfo().isHidden());
        QCOMPARE(FWindow->Fractal().WalkMethod(), wmJumps);
        QCOMPARE(FWindow->Fractal().Stickiness(), 1.0);
    }
};

QTEST_MAIN(TestMainWindowView)
#include "tst_mainWinView.moc"
