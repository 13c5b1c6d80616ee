// The main window as the user meets it: actions, menus, shortcuts while a simulation runs,
// prompts, files, statistics, the clipboard, the close question, errors and the About box.
#include "DialogFake.h"
#include "Exceptions.h"
#include "ImageViewer.h"
#include "mainWin.h"
#include "settingsWin.h"

#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSlider>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// Counts the pixels that are not pure white. The mask drops the top byte, so alpha plays no part
// and a coloured pixel counts like a black one. Since a particle is one pixel of the picture,
// tests compare the result directly with CountParticles.
int DarkPixels(const QImage& AImage)
{
    int Count = 0;
    for (int Y = 0; Y < AImage.height(); ++Y)
        for (int X = 0; X < AImage.width(); ++X)
            Count += (AImage.pixel(X, Y) & 0xFFFFFF) != 0xFFFFFF;
    return Count;
}

} // namespace

// A window whose copies of the grid fail on demand, as they do near the memory limit.
class TFailingCopies final : public TmainFrm {
public:
    using TmainFrm::TmainFrm;
    // Read afresh on each copy, so a test can switch the failure on and off while the window is
    // simulating. While it is false, both overrides hand over to TmainFrm.
    bool Failing = false;

protected:
    // Throws before any copying starts, so a failure leaves no half-made picture behind.
    std::unique_ptr<TPicture> CopyGrid() const override
    {
        if (Failing)
            throw EOutOfMemory();
        return TmainFrm::CopyGrid();
    }
    // This way of copying must fail as well as CopyGrid, or a refresh that takes it would succeed
    // in the middle of the failing stretch. The throw comes before APicture is touched.
    void CopyChangedTiles(const std::vector<std::int32_t>& ATiles, TPicture& APicture) const override
    {
        if (Failing)
            throw EOutOfMemory();
        TmainFrm::CopyChangedTiles(ATiles, APicture);
    }
};

// Receives the addresses that the About box hands to the desktop.
class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Urls;
public slots:
    // Must stay a slot with this name: QDesktopServices::setUrlHandler is given the string "Open"
    // and finds the method through the meta-object, so a renaming would compile and then fail at
    // run time.
    void Open(const QUrl& AUrl) { Urls << AUrl; }
};

// Drives a real main window with its dialogs replaced by a fake. init builds a new window for each
// test or data row and cleanup destroys it, so tests share no window state. A test queues what the
// user will do in FDialogs (Answers for dialogs, Inputs for number prompts), triggers actions by
// object name, and then reads what was shown from Boxes, Prompts and Executions. An answer must be
// queued before the action that opens its dialog.
class TestMainWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<TmainFrm> FWindow;
    // A plain pointer to the fake that init moves into the window. It is valid only during a test,
    // between init and cleanup, and must not be deleted here.
    TDialogFake* FDialogs = nullptr;
    // Shared by all tests of the run and removed with the test object, so tests that write files
    // use different names in it.
    QTemporaryDir FDir;
    QTemporaryDir FConfig;

    // Looks an action up by object name. An unknown name ends the whole run through qFatal, so
    // callers can use the result without a null check, and a renamed action is reported by name.
    QAction* Action(const QString& AName) const
    {
        auto* Found = FWindow->findChild<QAction*>(AName);
        if (!Found)
            qFatal("no action %s", qPrintable(AName));
        return Found;
    }
    // Points at the viewer's own picture, which may be repainted in place later. A test that needs
    // the earlier content takes a copy(); one that asks whether the picture was replaced compares
    // the pointers.
    const QImage* Shown() const { return FWindow->findChild<TImageViewer*>(QStringLiteral("ImageViewer"))->Bitmap(); }
    // Shortcuts work in an active window, so tests that send keys call this first. A QVERIFY that
    // fails in a helper records the failure but returns from the helper only, and the calling test
    // runs on.
    void ShowActive()
    {
        FWindow->show();
        FWindow->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(FWindow.get()));
    }
    // Starts from a picture that has a seed, such as the one a new window shows, and returns with
    // the simulation still running and more than 20 particles in the grid. The wait runs the event
    // loop, so preview ticks can fall within it.
    void StartAndGrow()
    {
        Action(QStringLiteral("aSimulate"))->trigger();
        QVERIFY(FWindow->Fractal().Running());
        QTRY_VERIFY(FWindow->Fractal().ParticleCount() > 20);
    }
    // Takes direct children of the window, which keeps actions owned by anything else out of the
    // lists. The names are sorted so that the order of creation does not matter; capitals sort
    // first, which puts Pause1 ahead of the names beginning with a small a.
    QStringList EnabledActions() const
    {
        QStringList Names;
        for (QAction* Each : FWindow->findChildren<QAction*>(Qt::FindDirectChildrenOnly))
            if (Each->isEnabled())
                Names << Each->objectName();
        Names.sort();
        return Names;
    }
    // Builds an answer that checks the file dialog before using it. Name and mode are captured by
    // value because the answer runs after this method has returned. A dialog with other filters, a
    // default suffix or the wrong mode is rejected, so the calling test fails later on a missing
    // file or an unchanged picture. A dialog of another type makes the reference cast throw.
    TDialogFake::TAnswer ChooseFile(const QString& AName, QFileDialog::AcceptMode AMode)
    {
        return [AName, AMode](QDialog& ADialog) {
            auto& Dialog = dynamic_cast<QFileDialog&>(ADialog);
            if (Dialog.nameFilters()
                    != QStringList{QStringLiteral("32-bit Windows Bitmap (*.bmp)"), QStringLiteral("PNG Image (*.png)")}
                || !Dialog.defaultSuffix().isEmpty() || Dialog.acceptMode() != AMode)
                return int(QDialog::Rejected);
            Dialog.selectFile(AName);
            return int(QDialog::Accepted);
        };
    }

private slots:
    // The user's configuration is a folder of the test's own, which must stay empty.
    void initTestCase()
    {
        QVERIFY(FConfig.isValid());
        // The variable must be set before the first window exists, so that settings go to the
        // temporary folder from the start. The next line proves that it took effect, using the
        // QtProject scope in which QFileDialog keeps its own state.
        qputenv("XDG_CONFIG_HOME", FConfig.path().toLocal8Bit());
        QVERIFY(QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName().startsWith(FConfig.path()));
    }
    void init()
    {
        auto Fake = std::make_unique<TDialogFake>();
        // The raw pointer is taken before the move, which leaves Fake empty.
        FDialogs = Fake.get();
        FWindow = std::make_unique<TmainFrm>(std::move(Fake));
    }
    void cleanup()
    {
        // Tests may end, or fail, with the simulation still running, so the workers are stopped
        // before the window that holds the fractal goes.
        if (FWindow->Fractal().Running())
            FWindow->Fractal().Stop();
        FWindow.reset();
    }

    void actions_data()
    {
        // The row's tag is the object name of the action, which actions() reads back to find it;
        // the columns hold the expected texts and state. An empty shortcut stands for none.
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("shortcut");
        QTest::addColumn<bool>("checkable");
        struct TRow {
            const char *Name, *Caption, *Hint, *Shortcut;
            bool Checkable;
        };
        for (const TRow& Row :
            std::initializer_list<TRow>{{"aNew", "New", "Creates a new fractal.", "Ctrl+N", false},
                {"aExit", "Exit", "Exits the program.", "", false},
                {"aDrawPointInCentre", "Point in centre", "Draws a point in the centre of the image.", "", false},
                {"aDrawCircle", "Circle...", "Draws a circle of some radius about the centre of the image.", "", false},
                {"aDrawLineInMiddle", "Line (middle)", "Draws a horizontal line through the centre of the image.", "",
                    false},
                {"aDrawLineAtBottom", "Line (bottom)", "Draws a horizontal line at the bottom of the image.", "",
                    false},
                {"aDrawBoundary", "Boundary", "Draws a rectangle at the boundary of the image.", "", false},
                {"aSimulate", "Start", "Starts a DLA simulation.", "F9", false},
                {"aStop", "Pause", "Stops the simulation.", "Ctrl+A", false},
                {"aSave", "Save...", "Saves the image.", "Ctrl+S", false},
                {"aSetSize", "Set size...", "Sets the size of the image.", "Ctrl+I", false},
                {"aClear", "Clear", "Clears the image (making it completely white).", "Ctrl+Del", false},
                {"aSettings", "Settings...", "Opens the 'Settings' dialog box.", "", false},
                {"aLoadBitmap", "Open...", "Opens a bitmap file.", "Ctrl+O", false},
                {"aAutoPreview", "Automatic preview",
                    "Enables/disables automatic previewing of the fractal as it is being grown.", "Ctrl+Shift+P", true},
                {"aPreviewNow", "Preview now", "Draws the image.", "Ctrl+P", false},
                {"aAbout", "About", "Displays program information.", "", false},
                {"aModeCircularTrue", "Circular (true)", "", "", true}, {"aModeUniform", "Uniform", "", "", true},
                {"aModeBoundary", "Boundary", "", "", true}, {"aModeTop", "Top", "", "", false},
                {"aCircularCompensator", "Circular compensator", "Enables/disables the circular compensator.", "",
                    true},
                {"aCopy", "Copy", "Copies the image to clipboard.", "Ctrl+C", false},
                {"aDrawRandomPoints", "Random points...", "Draws a number of points at random locations.", "", false},
                {"aModeCircularFast", "Circular (fast)", "", "", true},
                {"aStatistics", "Statistics", "Computes and displays statistics of the current bitmap.", "F4", false},
                {"Pause1", "Pause", "Stops the simulation.", "Ctrl+F9", false}})
            QTest::newRow(Row.Name) << Row.Caption << Row.Hint << Row.Shortcut << Row.Checkable;
    }
    void actions()
    {
        QFETCH(QString, caption);
        QFETCH(QString, hint);
        QFETCH(QString, shortcut);
        QFETCH(bool, checkable);
        // The lookup goes by the tag of the current row, so a tag that is no action's name ends
        // the run in Action.
        QAction* Each = Action(QString::fromLatin1(QTest::currentDataTag()));
        QCOMPARE(Each->text(), caption);
        QCOMPARE(Each->statusTip(), hint);
        QCOMPARE(Each->shortcut(), QKeySequence(shortcut));
        QCOMPARE(Each->isCheckable(), checkable);
    }

    void menuTree()
    {
        // Writes a menu as one line, with a dash for each separator, so that a single comparison
        // covers texts, order and grouping. A submenu appears under its title, as Mode does in the
        // Simulate menu.
        auto Entries = [this](const char* AMenu) {
            QStringList Texts;
            for (QAction* Entry : FWindow->findChild<QMenu*>(QString::fromLatin1(AMenu))->actions())
                Texts << (Entry->isSeparator() ? QStringLiteral("-") : Entry->text());
            return Texts.join(QLatin1Char('|'));
        };
        QStringList Titles;
        for (QAction* Entry : FWindow->menuBar()->actions())
            Titles << Entry->text();
        QCOMPARE(Titles.join(QLatin1Char('|')), QStringLiteral("File|Fractal|Draw|Simulate|Compute|View|Help"));
        QCOMPARE(Entries("Fractal1"), QStringLiteral("New|Save...|Open...|-|Exit"));
        QCOMPARE(Entries("Fractal2"), QStringLiteral("Copy|-|Set size..."));
        QCOMPARE(Entries("Draw1"),
            QStringLiteral("Clear|-|Point in centre|Random points...|Circle...|Line (bottom)|"
                           "Line (middle)|Boundary"));
        QCOMPARE(Entries("Simulate1"),
            QStringLiteral("Start|Pause|-|Mode|Circular compensator|-|Automatic preview|"
                           "Preview now|-|Settings..."));
        QCOMPARE(Entries("Mode1"), QStringLiteral("Circular (true)|Circular (fast)|Uniform|Boundary|Top"));
        QCOMPARE(Entries("Compute1"), QStringLiteral("Statistics"));
        QCOMPARE(Entries("View1"),
            QStringLiteral("Zoom to fit|Actual pixels|Zoom in|Zoom out|-|Centre on the aggregate|-|"
                           "Grey by share when zoomed out|-|Colour by age|Palette|-|Fractal dimension..."));
        QCOMPARE(Entries("Palette1"), QStringLiteral("viridis|magma|inferno|plasma|grey"));
        QCOMPARE(Entries("Help1"), QStringLiteral("About"));
        // The Pause entry shows its own shortcut.
        QCOMPARE(FWindow->findChild<QMenu*>(QStringLiteral("Simulate1"))->actions().at(1), Action("Pause1"));
    }

    void startState()
    {
        QCOMPARE(FWindow->windowTitle(), QStringLiteral("Frostmoss"));
        const QImage* Image = Shown();
        // Checked before the pointer is followed in the lines below.
        QVERIFY(Image);
        QCOMPARE(Image->size(), QSize(512, 512));
        // The window opens with one seed already drawn, in the centre: 512 / 2 = 256 in both
        // directions.
        QCOMPARE(DarkPixels(*Image), 1);
        QCOMPARE(Image->pixel(256, 256) & 0xFFFFFF, 0u);
        QVERIFY(FWindow->findChild<TImageViewer*>(QStringLiteral("ImageViewer"))->Frame());
        QVERIFY(Action("aModeCircularTrue")->isChecked());
        QVERIFY(Action("aCircularCompensator")->isChecked());
        // Checked and yet disabled is the normal look of this entry in the circular (true) mode;
        // modesAndCompensator shows how it changes.
        QVERIFY(!Action("aCircularCompensator")->isEnabled());
        QVERIFY(Action("aAutoPreview")->isChecked());
        QVERIFY(!FWindow->AutoUpdater().isActive());
        QCOMPARE(FWindow->AutoUpdater().interval(), 30);
        // Of the actions listed in actions_data, four are missing here because they are disabled
        // at rest: the two pause actions, the compensator and the Top mode.
        QCOMPARE(EnabledActions(),
            QStringList({"aAbout", "aAutoPreview", "aClear", "aCopy", "aDrawBoundary", "aDrawCircle",
                "aDrawLineAtBottom", "aDrawLineInMiddle", "aDrawPointInCentre", "aDrawRandomPoints", "aExit",
                "aLoadBitmap", "aModeBoundary", "aModeCircularFast", "aModeCircularTrue", "aModeUniform", "aNew",
                "aPreviewNow", "aSave", "aSetSize", "aSettings", "aSimulate", "aStatistics"}));
    }

    void whileRunningOnlyFiveCommandsAnswer()
    {
        ShowActive();
        // Idle, a shortcut does its work.
        QTest::keyClick(FWindow.get(), Qt::Key_F4);
        // This one dialog is the base for the count below, which must still be 1 after the
        // shortcuts have been pressed during the run.
        QCOMPARE(FDialogs->Executions, 1);

        QTest::keyClick(FWindow.get(), Qt::Key_F9);
        QVERIFY(FWindow->Fractal().Running());
        QCOMPARE(FWindow->windowTitle(), QStringLiteral("Frostmoss [Simulating]"));
        QVERIFY(FWindow->AutoUpdater().isActive());
        // Both pause actions are enabled, one for each of the two shortcuts tried in
        // pauseShortcuts.
        QCOMPARE(EnabledActions(), QStringList({"Pause1", "aAbout", "aAutoPreview", "aExit", "aPreviewNow", "aStop"}));

        // A marker on the clipboard: if Ctrl+C got through during the run, a picture would take
        // its place.
        QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
        // The address is kept to show whether Ctrl+N has put another fractal in the place of the
        // running one.
        const TDLAFractal* Fractal = &FWindow->Fractal();
        for (const QKeySequence& Keys :
            {QKeySequence(Qt::Key_F4), QKeySequence(Qt::CTRL | Qt::Key_N), QKeySequence(Qt::CTRL | Qt::Key_S),
                QKeySequence(Qt::CTRL | Qt::Key_O), QKeySequence(Qt::CTRL | Qt::Key_I),
                QKeySequence(Qt::CTRL | Qt::Key_Delete), QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::Key_F9)})
            QTest::keySequence(FWindow.get(), Keys);
        QCOMPARE(FDialogs->Executions, 1);
        QVERIFY(FDialogs->Prompts.empty());
        QCOMPARE(&FWindow->Fractal(), Fractal);
        QVERIFY(FWindow->Fractal().Running());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("untouched"));
    }

    void pauseShortcuts_data()
    {
        // Two actions pause the simulation, each with a shortcut of its own, and both must lead to
        // the same state.
        QTest::addColumn<QKeySequence>("keys");
        QTest::newRow("Ctrl+A") << QKeySequence(Qt::CTRL | Qt::Key_A);
        QTest::newRow("Ctrl+F9") << QKeySequence(Qt::CTRL | Qt::Key_F9);
    }
    void pauseShortcuts()
    {
        QFETCH(QKeySequence, keys);
        ShowActive();
        StartAndGrow();
        // Pausing must do all of what follows before the key press returns, since the checks below
        // do not wait.
        QTest::keySequence(FWindow.get(), keys);
        QVERIFY(!FWindow->Fractal().Running());
        QVERIFY(!FWindow->AutoUpdater().isActive());
        QCOMPARE(FWindow->windowTitle(), QStringLiteral("Frostmoss"));
        // The last refresh shows every particle.
        QCOMPARE(DarkPixels(*Shown()), FWindow->Fractal().CountParticles());
        QVERIFY(Action("aSimulate")->isEnabled());
        QVERIFY(!Action("aStop")->isEnabled());
    }

    void automaticPreviewOff()
    {
        // With the preview off, the picture must stand still while the grid grows, change on
        // demand, and follow again once the preview is back on.
        QAction* Preview = Action("aAutoPreview");
        Preview->trigger();
        QVERIFY(!Preview->isChecked());
        StartAndGrow();
        // A deep copy, because the picture Shown points to may be updated in place and would then
        // be compared with itself.
        const QImage Before = Shown()->copy();
        // Long enough for about three ticks of the 30 ms timer, any of which would change the
        // picture if the preview were still on.
        QTest::qWait(100);
        QCOMPARE(*Shown(), Before);
        Action("aPreviewNow")->trigger();
        QVERIFY(DarkPixels(*Shown()) > DarkPixels(Before));
        Preview->trigger();
        QVERIFY(Preview->isChecked());
        // The count is taken after the preview is switched on, so the growth awaited next can come
        // from the timer alone; nothing else asks for a refresh.
        const int Previewed = DarkPixels(*Shown());
        QTRY_VERIFY(DarkPixels(*Shown()) > Previewed);
    }

    // The ticks alone keep the picture shown as the grid, in place: once the workers have ended
    // (here without Pause, whose refresh would copy everything), it holds every particle.
    void timedPreviewFollowsTheGrid()
    {
        ShowActive();
        StartAndGrow();
        // Kept to prove at the end that the ticks painted into this same image and did not swap it
        // for another.
        const QImage* Picture = Shown();
        const int Grown = DarkPixels(*Picture);
        QTRY_VERIFY(DarkPixels(*Shown()) > Grown + 20);
        // Stops the workers directly, behind the window's back, so the window's timer goes on
        // ticking and has to bring in the last particles by itself. That is why the next check
        // retries.
        FWindow->Fractal().Stop();
        QTRY_COMPARE(DarkPixels(*Shown()), FWindow->Fractal().CountParticles());
        QCOMPARE(Shown(), Picture);
    }

    // A preview that fails on every tick is shown once; the timed preview then rests, while the
    // simulation goes on, until the user acts: each act tries once more.
    void failingPreviewIsShownOnce()
    {
        // Builds its own window in place of FWindow, since the failing copies need the derived
        // class. The reference to the fake is taken before the fake is moved into the window and
        // stays usable because the window lives to the end of the test.
        auto Fake = std::make_unique<TDialogFake>();
        TDialogFake& Dialogs = *Fake;
        TFailingCopies Window(std::move(Fake));
        const auto Trigger = [&](const char* AName) {
            Window.findChild<QAction*>(QString::fromLatin1(AName))->trigger();
        };
        Trigger("aSimulate");
        QTRY_VERIFY(Window.Fractal().ParticleCount() > 20);

        // Set while the simulation runs; the next tick, handled by the event loop inside the
        // retrying check, is the first to meet it.
        Window.Failing = true;
        QTRY_COMPARE(Dialogs.Boxes.size(), 1u);
        QCOMPARE(Dialogs.Boxes[0].Text, QStringLiteral("Out of memory"));
        const std::int64_t Particles = Window.Fractal().ParticleCount();
        // Ten intervals leave room for further ticks; if the timer had kept going, more boxes
        // would have piled up by now.
        QTest::qWait(10 * Window.AutoUpdater().interval());
        QCOMPARE(Dialogs.Boxes.size(), 1u);
        QVERIFY(!Window.AutoUpdater().isActive());
        QVERIFY(Window.Fractal().Running());
        // The failure concerns the picture alone: the workers must keep adding particles while the
        // preview rests.
        QTRY_VERIFY(Window.Fractal().ParticleCount() > Particles);

        // A preview asked for by the user is tried at once, so its box is there without waiting.
        // As the copy still fails, the timer stays at rest.
        Trigger("aPreviewNow");
        QCOMPARE(Dialogs.Boxes.size(), 2u);
        QVERIFY(!Window.AutoUpdater().isActive());
        Trigger("aAutoPreview"); // off: the timer runs again, and does nothing
        QVERIFY(Window.AutoUpdater().isActive());
        QTest::qWait(5 * Window.AutoUpdater().interval());
        QCOMPARE(Dialogs.Boxes.size(), 2u);
        Trigger("aAutoPreview"); // on: the next tick fails once more
        QTRY_COMPARE(Dialogs.Boxes.size(), 3u);
        QTest::qWait(5 * Window.AutoUpdater().interval());
        QCOMPARE(Dialogs.Boxes.size(), 3u);

        // Once copies work again, a single successful preview is enough to set the timer going.
        Window.Failing = false;
        Trigger("aPreviewNow");
        QVERIFY(Window.AutoUpdater().isActive());
        Trigger("aStop");
        QCOMPARE(Dialogs.Boxes.size(), 3u);
        auto* Viewer = Window.findChild<TImageViewer*>(QStringLiteral("ImageViewer"));
        // After all the failures the picture must have caught up in full, with one dark pixel for
        // each particle.
        QCOMPARE(DarkPixels(*Viewer->Bitmap()), Window.Fractal().CountParticles());
    }

    void errorBoxRestsThePreview()
    {
        StartAndGrow();
        // Starts as true so that the test also fails if the answer below never runs.
        bool TickingDuringBox = true;
        // Runs while the error box is open, the one moment at which the resting timer can be
        // observed; after the box it must be active again.
        FDialogs->Answers.push_back([&](QDialog&) {
            TickingDuringBox = FWindow->AutoUpdater().isActive();
            return int(QMessageBox::Ok);
        });
        FWindow->ShowException(ERangeError());
        QVERIFY(!TickingDuringBox);
        QVERIFY(FWindow->AutoUpdater().isActive());
        QCOMPARE(FDialogs->Boxes.back().Title, QStringLiteral("Frostmoss"));
        QCOMPARE(FDialogs->Boxes.back().Text, QStringLiteral("Range check error"));
        QCOMPARE(FDialogs->Boxes.back().Icon, QMessageBox::Critical);
    }

    void statistics()
    {
        // The radius is written with the decimal point of the system's locale, so the expected
        // text is put together at run time. The %1 stays open for the particle count, which is
        // filled in twice below.
        const QString Expected = QStringLiteral("Width: 512\nHeight: 512\nRadius: 6") + QLocale::system().decimalPoint()
            + QStringLiteral("00\nNumber of particles: %1");
        Action("aStatistics")->trigger();
        // New leaves a white picture without a seed, so the second count is 0 where the first is
        // 1. The size and the radius text are the same for both.
        Action("aNew")->trigger();
        Action("aStatistics")->trigger();
        QCOMPARE(FDialogs->Boxes.size(), 2u);
        QCOMPARE(FDialogs->Boxes[0].Text, Expected.arg(1));
        QCOMPARE(FDialogs->Boxes[1].Text, Expected.arg(0));
        QCOMPARE(FDialogs->Boxes[0].Title, QStringLiteral("Statistics"));
        QCOMPARE(FDialogs->Boxes[0].Icon, QMessageBox::Information);
        QCOMPARE(FDialogs->Boxes[0].Buttons, QMessageBox::Ok);
    }

    // The fractal dimension window measures the picture at rest; a run keeps it closed.
    void fractalDimension()
    {
        QString Figures;
        // The label is read inside the answer, while the dialog is still open; its text is copied
        // out for the check afterwards.
        FDialogs->Answers.push_back([&](QDialog& ADialog) {
            Figures = ADialog.findChild<QLabel*>(QStringLiteral("lblFigures"))->text();
            return int(QDialog::Rejected);
        });
        Action("aDrawLineInMiddle")->trigger();
        Action("aFractalDimension")->trigger();
        // A line through the centre: one dimension, a little less where its ends fall inside the range.
        QVERIFY2(Figures.contains(QRegularExpression(QStringLiteral("^Dimension by mass-radius: 0[.,]98"))),
            qPrintable(Figures));
        Action("aSimulate")->trigger();
        QVERIFY(!Action("aFractalDimension")->isEnabled());
        Action("aStop")->trigger();
        QVERIFY(Action("aFractalDimension")->isEnabled());
    }

    void newRestoresDefaults()
    {
        // Mode, compensator, thread count and size are all moved away from their defaults first,
        // since New could otherwise pass by changing nothing.
        Action("aModeUniform")->trigger();
        Action("aCircularCompensator")->trigger();
        FWindow->Fractal().SetThreadCount(3);
        // The two inputs answer the prompts in order, width 40 and then height 30.
        FDialogs->Inputs = {40, 30};
        Action("aSetSize")->trigger();
        QCOMPARE(FWindow->Fractal().Width(), 40);

        Action("aNew")->trigger();
        QCOMPARE(FWindow->Fractal().Mode(), smCircularTrue);
        QVERIFY(!FWindow->Fractal().CircularCompensator());
        QCOMPARE(FWindow->Fractal().ThreadCount(), 1);
        QCOMPARE(Shown()->size(), QSize(512, 512));
        // New differs here from the window's first picture, which holds a seed: it leaves the grid
        // wholly white.
        QCOMPARE(DarkPixels(*Shown()), 0);
        QVERIFY(Action("aModeCircularTrue")->isChecked());
        QVERIFY(!Action("aModeUniform")->isChecked());
        QVERIFY(!Action("aCircularCompensator")->isEnabled());
    }

    void modesAndCompensator()
    {
        // The check mark and the fractal's own flag are separate things and are tested separately.
        // In the circular (true) mode the entry is checked and disabled although the flag is off;
        // in the other modes tried here it is enabled and shows the flag.
        QAction* Compensator = Action("aCircularCompensator");
        Action("aModeUniform")->trigger();
        QVERIFY(Compensator->isEnabled());
        QVERIFY(!Compensator->isChecked());
        Compensator->trigger();
        QVERIFY(FWindow->Fractal().CircularCompensator());
        QVERIFY(Compensator->isChecked());

        // The flag was just switched on by hand, so this shows that entering the mode clears it
        // while the mark stays.
        Action("aModeCircularTrue")->trigger();
        QVERIFY(!FWindow->Fractal().CircularCompensator());
        QVERIFY(Compensator->isChecked());
        QVERIFY(!Compensator->isEnabled());

        Action("aModeCircularFast")->trigger();
        QCOMPARE(FWindow->Fractal().Mode(), smCircularFast);
        // The mark was on a moment ago, so it must be brought back in line with the flag, which
        // the last mode cleared.
        QVERIFY(Compensator->isEnabled());
        QVERIFY(!Compensator->isChecked());
        // Choosing the checked mode again keeps it checked; only one mode is ever checked.
        Action("aModeCircularFast")->trigger();
        QVERIFY(Action("aModeCircularFast")->isChecked());
        Action("aModeBoundary")->trigger();
        QCOMPARE(FWindow->Fractal().Mode(), smBoundary);
        for (const char* Other : {"aModeCircularTrue", "aModeCircularFast", "aModeUniform", "aModeTop"})
            QVERIFY2(!Action(Other)->isChecked(), Other);

        // The Top action is disabled, and triggering a disabled action does nothing, so the mode
        // chosen before it stays.
        Action("aModeTop")->trigger();
        QVERIFY(!Action("aModeTop")->isEnabled());
        QCOMPARE(FWindow->Fractal().Mode(), smBoundary);
    }

    void setSize_data()
    {
        QTest::addColumn<QList<int>>("answers"); // -1 cancels
        QTest::addColumn<int>("prompts");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("dark");
        // The dark count tells the outcomes apart: a cancelled prompt leaves the seed of the first
        // picture, 1, and an accepted size leaves a white one, 0. Cancelling the width also keeps
        // the height from being asked, hence one prompt.
        QTest::newRow("width cancelled") << QList<int>{-1} << 1 << QSize(512, 512) << 1;
        QTest::newRow("height cancelled") << QList<int>{300, -1} << 2 << QSize(512, 512) << 1;
        QTest::newRow("both accepted") << QList<int>{300, 200} << 2 << QSize(300, 200) << 0;
    }
    void setSize()
    {
        QFETCH(QList<int>, answers);
        QFETCH(int, prompts);
        QFETCH(QSize, size);
        QFETCH(int, dark);
        // The data rows hold plain numbers, so -1 is turned here into the empty optional that the
        // fake takes as Cancel.
        for (int Answer : answers)
            FDialogs->Inputs.push_back(Answer < 0 ? std::nullopt : std::optional<std::int32_t>(Answer));
        Action("aSetSize")->trigger();
        QCOMPARE(int(FDialogs->Prompts.size()), prompts);
        QCOMPARE(QSize(FWindow->Fractal().Width(), FWindow->Fractal().Height()), size);
        QCOMPARE(Shown()->size(), size);
        QCOMPARE(DarkPixels(*Shown()), dark);

        // The width prompt comes first in every row, so it can be checked even where it was
        // cancelled. It offers 512, the width the picture had, within 6 to 1048576.
        const auto& Width = FDialogs->Prompts[0];
        QCOMPARE(Width.Caption, QStringLiteral("Image Size"));
        QCOMPARE(Width.Prompt, QStringLiteral("Please enter the width of the image:"));
        QCOMPARE(Width.Min, 6);
        QCOMPARE(Width.Max, 1048576);
        QCOMPARE(Width.Initial, 512);
        // The second prompt exists only if the width was accepted; asking for it in the first row
        // would read past the end.
        if (prompts == 2) {
            QCOMPARE(FDialogs->Prompts[1].Prompt, QStringLiteral("Please enter the height of the image:"));
            QCOMPARE(FDialogs->Prompts[1].Initial, 512);
        }
    }

    void setSizeTooLargeForMemory()
    {
        // The pointer is enough here: a refused size must leave the old image object itself in
        // place, along with the grid and its one particle.
        const QImage* Before = Shown();
        // Both values are within the prompts' range, but together they ask for 1048576 x 1048576
        // pixels, about 1.1 million million, which cannot be allocated.
        FDialogs->Inputs = {1048576, 1048576};
        Action("aSetSize")->trigger();
        QCOMPARE(FDialogs->Boxes.size(), 1u);
        QCOMPARE(FDialogs->Boxes[0].Text, QStringLiteral("Out of memory"));
        QCOMPARE(Shown(), Before);
        QCOMPARE(FWindow->Fractal().Width(), 512);
        QCOMPARE(FWindow->Fractal().CountParticles(), 1);
    }

    void figurePrompts_data()
    {
        // The circle and the random points behave alike apart from their texts and the number
        // first offered, so one test body serves both.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<int>("initial");
        QTest::newRow("circle") << "aDrawCircle"
                                << "Draw Circle"
                                << "Please enter the radius of the circle:" << 100;
        QTest::newRow("points") << "aDrawRandomPoints"
                                << "Draw Points"
                                << "Please enter the number of points to draw:" << 5;
    }
    void figurePrompts()
    {
        QFETCH(QString, action);
        QFETCH(QString, caption);
        QFETCH(QString, prompt);
        QFETCH(int, initial);
        // Clears the seed away, so a dark pixel seen later can only come from the figure.
        Action("aClear")->trigger();
        // The first prompt is cancelled and must draw nothing; the second gets 7 and must draw.
        // The third finds no input left and is there to show that the prompt still offers the
        // initial number and not the 7 entered before.
        FDialogs->Inputs = {std::nullopt, 7};
        Action(action)->trigger();
        QCOMPARE(DarkPixels(*Shown()), 0);
        Action(action)->trigger();
        QVERIFY(DarkPixels(*Shown()) > 0);
        Action(action)->trigger();
        QCOMPARE(FDialogs->Prompts.size(), 3u);
        for (const auto& Asked : FDialogs->Prompts) {
            QCOMPARE(Asked.Caption, caption);
            QCOMPARE(Asked.Prompt, prompt);
            QCOMPARE(Asked.Min, 0);
            QCOMPARE(Asked.Max, 1048576);
            QCOMPARE(Asked.Initial, initial);
        }
    }

    void saveAndOpen()
    {
        Action("aDrawLineAtBottom")->trigger();
        // A deep copy, since the next New replaces what is shown.
        const QImage Saved = Shown()->copy();
        // A name typed without an extension is used as it stands.
        const QString Name = FDir.filePath(QStringLiteral("grown"));
        FDialogs->Answers.push_back(ChooseFile(Name, QFileDialog::AcceptSave));
        Action("aSave")->trigger();
        QVERIFY(FDialogs->Boxes.empty());
        QVERIFY(QFile::exists(Name));
        QVERIFY(!QFile::exists(Name + QStringLiteral(".bmp")));

        Action("aNew")->trigger();
        FDialogs->Answers.push_back(ChooseFile(Name, QFileDialog::AcceptOpen));
        Action("aLoadBitmap")->trigger();
        QVERIFY(FDialogs->Boxes.empty());
        // Both sides are brought to plain RGB, so the comparison is about colours and not about
        // the format in which a loaded image happens to be stored.
        QCOMPARE(Shown()->convertToFormat(QImage::Format_RGB888), Saved.convertToFormat(QImage::Format_RGB888));
    }

    // The saved type follows the chosen filter, and a typed .png or .bmp wins; Open reads either.
    void saveAsPngOrBitmap_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("png");
        // The four rows cross the filters with the names: without an extension the filter decides,
        // with one the extension does. The last row writes .PNG in capitals, so case must not
        // matter.
        QTest::newRow("bitmap filter, no extension") << "a"
                                                     << "32-bit Windows Bitmap (*.bmp)" << false;
        QTest::newRow("PNG filter, no extension") << "b"
                                                  << "PNG Image (*.png)" << true;
        QTest::newRow("PNG filter, typed .bmp") << "c.bmp"
                                                << "PNG Image (*.png)" << false;
        QTest::newRow("bitmap filter, typed .PNG") << "d.PNG"
                                                   << "32-bit Windows Bitmap (*.bmp)" << true;
    }
    void saveAsPngOrBitmap()
    {
        QFETCH(QString, name);
        QFETCH(QString, filter);
        QFETCH(bool, png);
        Action("aDrawLineAtBottom")->trigger();
        const QImage Saved = Shown()->convertToFormat(QImage::Format_RGB888);
        const QString FileName = FDir.filePath(name);
        QString Offered;
        // The filter on offer is noted before the test selects its own, to show that bitmap is the
        // first choice in every row.
        FDialogs->Answers.push_back([&](QDialog& ADialog) {
            auto& Dialog = dynamic_cast<QFileDialog&>(ADialog);
            Offered = Dialog.selectedNameFilter();
            Dialog.selectNameFilter(filter);
            Dialog.selectFile(FileName);
            return int(QDialog::Accepted);
        });
        Action("aSave")->trigger();
        QCOMPARE(Offered, QStringLiteral("32-bit Windows Bitmap"));
        QVERIFY(FDialogs->Boxes.empty());
        QFile File(FileName);
        QVERIFY(File.open(QIODevice::ReadOnly));
        // The first four bytes tell the real type of the file whatever its name says: a PNG begins
        // with the byte 0x89 and the letters PNG. The answer must match the expected flag in both
        // directions.
        QCOMPARE(File.read(4) == QByteArray("\x89PNG", 4), png);
        File.close();

        Action("aNew")->trigger();
        FDialogs->Answers.push_back(ChooseFile(FileName, QFileDialog::AcceptOpen));
        Action("aLoadBitmap")->trigger();
        QVERIFY(FDialogs->Boxes.empty());
        QCOMPARE(Shown()->convertToFormat(QImage::Format_RGB888), Saved);
    }

    // A new, opened or resized picture shows at actual pixels, whatever zoom the last one had:
    // zoomed in on a small picture, a large one would show a few pixels of blank white. A
    // picture that could not be opened leaves the view as it was.
    void newPicturesStartAtActualPixels()
    {
        auto& Viewer = *FWindow->findChild<TImageViewer*>(QStringLiteral("ImageViewer"));
        const QString Name = FDir.filePath(QStringLiteral("zoomed.bmp"));
        // The first picture is saved so that there is a valid file for Opened to load.
        FDialogs->Answers.push_back(ChooseFile(Name, QFileDialog::AcceptSave));
        Action("aSave")->trigger();
        // Queues a new answer on each call, because every opening uses one up.
        const auto Opened = [&] {
            FDialogs->Answers.push_back(ChooseFile(Name, QFileDialog::AcceptOpen));
            Action("aLoadBitmap")->trigger();
        };
        const auto Resized = [&] {
            FDialogs->Inputs = {700, 600};
            Action("aSetSize")->trigger();
        };
        const auto New = [&] { Action("aNew")->trigger(); };
        // Three ways to change the picture, each tried after zooming in by 3 and out by 2, make
        // six rounds, and every one must end at zoom 0, the actual pixels.
        for (const std::function<void()>& Change :
            {std::function<void()>(Opened), std::function<void()>(Resized), std::function<void()>(New)})
            for (const int Zoom : {3, -2}) {
                Viewer.SetZoom(Zoom);
                Change();
                QCOMPARE(Viewer.Zoom(), 0);
            }
        // Set again after the loop, which leaves 0 behind. The file does not exist, so one error
        // box appears and the zoom must still be 2.
        Viewer.SetZoom(2);
        FDialogs->Answers.push_back(ChooseFile(FDir.filePath(QStringLiteral("missing.bmp")), QFileDialog::AcceptOpen));
        Action("aLoadBitmap")->trigger();
        QCOMPARE(FDialogs->Boxes.size(), 1u);
        QCOMPARE(Viewer.Zoom(), 2);
    }

    // A run that can never grow (a white picture) runs as asked, and the status bar says why
    // nothing appears until Pause; a run with a seed says nothing.
    void startWithNothingToGrowSaysSo()
    {
        auto* Status = FWindow->findChild<QStatusBar*>(QStringLiteral("StatusBar1"));
        // New gives the white picture this needs; the window's first picture already holds a seed.
        Action("aNew")->trigger();
        Action("aSimulate")->trigger();
        QVERIFY(FWindow->Fractal().Running());
        QVERIFY(Status->currentMessage().startsWith(QStringLiteral("Nothing can grow")));
        Action("aStop")->trigger();
        // Pausing must take the message away, or it would linger into the seeded run below and
        // spoil that check.
        QVERIFY(Status->currentMessage().isEmpty());
        Action("aDrawPointInCentre")->trigger();
        Action("aSimulate")->trigger();
        QVERIFY(Status->currentMessage().isEmpty());
        Action("aStop")->trigger();
    }

    // A picture smaller than Set size allows opens as it is, and grows as any other: a 1 x 1
    // black pixel stands for a seed with no room around it.
    void tinyPictureOpensAndRuns()
    {
        const QString Name = FDir.filePath(QStringLiteral("tiny.png"));
        // A single pixel is far below the 6 that the size prompt takes as its least, so such a
        // picture can only arrive from a file.
        QImage Tiny(1, 1, QImage::Format_RGB32);
        Tiny.fill(Qt::black);
        QVERIFY(Tiny.save(Name));
        FDialogs->Answers.push_back(ChooseFile(Name, QFileDialog::AcceptOpen));
        Action("aLoadBitmap")->trigger();
        QVERIFY(FDialogs->Boxes.empty());
        QCOMPARE(FWindow->Fractal().Width(), 1);
        // Each mode must cope with a seed that fills the whole grid. The 50 ms give the workers
        // time to run, and after the pause no error box may have appeared.
        for (const char* Mode : {"aModeCircularTrue", "aModeCircularFast", "aModeUniform", "aModeBoundary"}) {
            Action(Mode)->trigger();
            Action("aSimulate")->trigger();
            QVERIFY(FWindow->Fractal().Running());
            QTest::qWait(50);
            Action("aStop")->trigger();
            QVERIFY(FDialogs->Boxes.empty());
        }
    }

    void openCancelledOrBroken()
    {
        const QImage* Before = Shown();
        Action("aLoadBitmap")->trigger(); // the fake cancels
        QCOMPARE(Shown(), Before);

        const QString Broken = FDir.filePath(QStringLiteral("broken.bmp"));
        QFile File(Broken);
        QVERIFY(File.open(QIODevice::WriteOnly));
        // A hundred letters x are not the start of any picture format, so loading fails although
        // the file exists and can be read.
        File.write(QByteArray(100, 'x'));
        File.close();
        FDialogs->Answers.push_back(ChooseFile(Broken, QFileDialog::AcceptOpen));
        Action("aLoadBitmap")->trigger();
        QCOMPARE(FDialogs->Boxes.size(), 1u);
        // The expected text is taken from the exception itself, so the wording is kept in one
        // place.
        QCOMPARE(FDialogs->Boxes[0].Text, QString::fromLatin1(EInvalidGraphic().what()));
        QCOMPARE(FDialogs->Boxes[0].Title, QStringLiteral("Frostmoss"));
        // The old image object must still be the one on show: a failed load may not replace the
        // picture first and find the error later.
        QCOMPARE(Shown(), Before);
        QCOMPARE(DarkPixels(*Shown()), 1);
    }

    // Every dialog starts in the working folder with no name, whatever the last one saw, and
    // nothing reaches the user's configuration (XDG_CONFIG_HOME points at FConfig).
    void fileDialogsKeepNoState()
    {
        // What one dialog looked like as it opened; three of these are compared at the end.
        struct TSeen {
            QString Folder, Name, FileType;
            QStringList History;
            QFileDialog::ViewMode ViewMode;
        };
        std::vector<TSeen> Seen;
        // Reads the name field and the type box through the object names that Qt gives them inside
        // its own file dialog. Were either name to change, the lookup would give null here.
        const auto Look = [&Seen](QFileDialog& ADialog) {
            Seen.push_back({ADialog.directory().absolutePath(),
                ADialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text(),
                ADialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))->currentText(), ADialog.history(),
                ADialog.viewMode()});
        };
        const QString Saved = FDir.filePath(QStringLiteral("saved.bmp"));
        // The first dialog is left with everything changed that could leak into the next: another
        // folder, the other view mode and a chosen file. It is looked at before those changes.
        FDialogs->Answers.push_back([&](QDialog& ADialog) {
            auto& Dialog = dynamic_cast<QFileDialog&>(ADialog);
            Look(Dialog);
            Dialog.setDirectory(FDir.path());
            Dialog.setViewMode(Dialog.viewMode() == QFileDialog::List ? QFileDialog::Detail : QFileDialog::List);
            Dialog.selectFile(Saved);
            return int(QDialog::Accepted);
        });
        Action("aSave")->trigger();
        QVERIFY(QFile::exists(Saved));
        for (const char* Command : {"aLoadBitmap", "aSave"}) {
            // Captures by reference are fine here, since the answer runs inside the trigger below,
            // before the loop moves on.
            FDialogs->Answers.push_back([&](QDialog& ADialog) {
                auto& Dialog = dynamic_cast<QFileDialog&>(ADialog);
                Look(Dialog);
                return int(QDialog::Rejected);
            });
            Action(QString::fromLatin1(Command))->trigger();
        }

        // One Save, one Open and one more Save, so the traces of the first are sought in both
        // kinds of dialog.
        QCOMPARE(Seen.size(), 3u);
        for (const TSeen& Each : Seen) {
            QCOMPARE(Each.Folder, QDir::currentPath());
            QCOMPARE(Each.Name, QString());
            QCOMPARE(Each.FileType, QStringLiteral("32-bit Windows Bitmap"));
            QVERIFY(!Each.History.contains(FDir.path()));
            // The first view mode is the measure, because the first dialog switched to the other
            // one only after being looked at.
            QCOMPARE(Each.ViewMode, Seen[0].ViewMode);
        }
        // Hidden and system entries are counted too, so a settings file with a leading dot would
        // not slip through.
        QVERIFY(QDir(FConfig.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
    }

    void saveFailureIsShown()
    {
        // The folders on the way to the file do not exist, so it cannot be created, and the user
        // must be told.
        FDialogs->Answers.push_back(
            ChooseFile(FDir.filePath(QStringLiteral("missing/folder/image.bmp")), QFileDialog::AcceptSave));
        Action("aSave")->trigger();
        QCOMPARE(FDialogs->Boxes.size(), 1u);
        QVERIFY(FDialogs->Boxes[0].Text.startsWith(QStringLiteral("Cannot create file")));
    }

    void copyIsOpaque()
    {
        Action("aCopy")->trigger();
        const QImage Copied = QGuiApplication::clipboard()->image();
        QCOMPARE(Copied.size(), QSize(512, 512));
        // The pasted picture must carry no alpha channel, so that its white stays white on any
        // background. The seed and a corner are then checked for plain black and plain white.
        QVERIFY(!Copied.hasAlphaChannel());
        QCOMPARE(Copied.pixel(256, 256), qRgb(0, 0, 0));
        QCOMPARE(Copied.pixel(0, 0), qRgb(255, 255, 255));
    }

    void displayIsOpaque()
    {
        ShowActive();
        // Grabs what the viewer paints on the screen, not the image behind it, in a format that
        // has an alpha byte to test.
        const QImage Screen = FWindow->findChild<TImageViewer*>(QStringLiteral("ImageViewer"))
                                  ->grab()
                                  .toImage()
                                  .convertToFormat(QImage::Format_ARGB32);
        int Dark = 0;
        for (int Y = 0; Y < Screen.height(); ++Y)
            for (int X = 0; X < Screen.width(); ++X) {
                QCOMPARE(qAlpha(Screen.pixel(X, Y)), 255);
                Dark += Screen.pixel(X, Y) == qRgb(0, 0, 0);
            }
        // Exactly one pure black pixel: the seed is shown at its actual size, and nothing else in
        // the viewer is drawn in that colour.
        QCOMPARE(Dark, 1);
    }

    void closeQuestion()
    {
        ShowActive();
        QVERIFY(FWindow->close()); // idle: nothing is asked
        QCOMPARE(FDialogs->Executions, 0);

        // The idle close has hidden the window, so it is shown again before the second half.
        ShowActive();
        StartAndGrow();
        // With No, everything must be as before: window visible, workers running and preview timer
        // active.
        FDialogs->Answers.push_back([](QDialog&) { return int(QMessageBox::No); });
        QVERIFY(!FWindow->close());
        QVERIFY(FWindow->isVisible());
        QVERIFY(FWindow->Fractal().Running());
        QVERIFY(FWindow->AutoUpdater().isActive());
        // Refers to an entry of the fake's list, so it is read before the next dialog adds
        // another.
        const TDialogFake::TBox& Question = FDialogs->Boxes.back();
        QCOMPARE(Question.Title, QStringLiteral("Simulation in progress"));
        QCOMPARE(Question.Text,
            QStringLiteral("Do you want to terminate the ongoing simulation and close the application?"));
        QCOMPARE(Question.Icon, QMessageBox::Question);
        QCOMPARE(Question.Buttons, QMessageBox::Yes | QMessageBox::No);

        FDialogs->Answers.push_back([](QDialog&) { return int(QMessageBox::Yes); });
        // Exit must ask the same question as closing the window does. The total of 2 dialogs at
        // the end stands for the No and this Yes.
        Action("aExit")->trigger();
        QVERIFY(!FWindow->isVisible());
        QVERIFY(!FWindow->Fractal().Running());
        QCOMPARE(FDialogs->Executions, 2);
    }

    void settingsThroughTheWindow()
    {
        // Five threads more than there are processors, a number set directly on the fractal.
        // Accepting the dialog unchanged must bring it down to the processor count.
        FWindow->Fractal().SetThreadCount(GetLogicalProcessorCount() + 5);
        // Presses the real OK button and passes on the result that the click gave the dialog, so
        // the dialog's own accepting code runs.
        FDialogs->Answers.push_back([](QDialog& ADialog) {
            ADialog.show();
            ADialog.findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
            return ADialog.result();
        });
        Action("aSettings")->trigger();
        QCOMPARE(FWindow->Fractal().ThreadCount(), GetLogicalProcessorCount());
    }

    void aboutBoxChoice_data()
    {
        QTest::addColumn<int>("major");
        QTest::addColumn<bool>("themes");
        QTest::addColumn<bool>("linked");
        QTest::addColumn<bool>("themesAsked");
        // Themes are enabled here, and still the plain box is chosen without asking: below major
        // version 6 the question must not be put at all. From 6 on, the answer decides.
        QTest::newRow("XP") << 5 << true << false << false;
        QTest::newRow("Vista unthemed") << 6 << false << false << true;
        QTest::newRow("Vista themed") << 6 << true << true << true;
        QTest::newRow("later themed") << 10 << true << true << true;
    }
    void aboutBoxChoice()
    {
        QFETCH(int, major);
        QFETCH(bool, themes);
        QFETCH(bool, linked);
        QFETCH(bool, themesAsked);
        bool Asked = false;
        // The callback notes that it was called, which shows whether the version alone settled the
        // choice.
        const auto Kind = ChooseAboutBox(major, [&] {
            Asked = true;
            return themes;
        });
        QCOMPARE(Kind == TAboutBoxKind::Linked, linked);
        QCOMPARE(Asked, themesAsked);
    }

    void aboutBoxPlain()
    {
        // Version 5 leads to the plain box even though the callback reports themes.
        FWindow->ShowAboutBox(5, [] { return true; });
        QCOMPARE(FDialogs->Boxes.size(), 1u);
        const TDialogFake::TBox& Box = FDialogs->Boxes[0];
        QCOMPARE(Box.Title, QStringLiteral("Frostmoss"));
        // The text is split at its blank lines. There must be four paragraphs; the last names the
        // compatibility mode, and the third is a bare address, as this box has no links.
        const QStringList Paragraphs = Box.Text.split(QStringLiteral("\n\n"));
        QCOMPARE(Paragraphs.size(), 4);
        QCOMPARE(Paragraphs[0], QStringLiteral("File Version: 1.0.0.0"));
        QVERIFY(Paragraphs[2].startsWith(QStringLiteral("https://")));
        QCOMPARE(Paragraphs[3], QStringLiteral("Frostmoss is running in Windows XP Compatibility Mode."));
        QCOMPARE(Box.Icon, QMessageBox::Information);
        QCOMPARE(Box.Buttons, QMessageBox::Ok);
    }

    void aboutBoxLinked()
    {
        TUrlCatcher Catcher;
        // Sends https addresses to the catcher for the length of this test, so no browser opens.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &Catcher, "Open");
        bool OpenAfterClick = false;
        QPixmap Icon;
        // Icon, link and visibility are read while the box is open. It is shown explicitly because
        // the fake hands it over unopened, and visibility is checked after the click.
        FDialogs->Answers.push_back([&](QDialog& ADialog) {
            auto& Box = dynamic_cast<QMessageBox&>(ADialog);
            Box.show();
            Icon = Box.iconPixmap();
            // The name Qt gives to the informative text's label inside QMessageBox; the link sits
            // in that label.
            auto* Content = Box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
            const QString Text = Content->text();
            // The search text is six characters long, so adding 6 puts Start on the first
            // character of the address, which then runs up to the closing quote.
            const qsizetype Start = Text.indexOf(QStringLiteral("href=\"")) + 6;
            // Emitting the label's signal stands in for a mouse click on the link.
            emit Content->linkActivated(Text.mid(Start, Text.indexOf(QLatin1Char('"'), Start) - Start));
            OpenAfterClick = Box.isVisible();
            return int(QMessageBox::Close);
        });
        Action("aAbout")->trigger();
        // Removed before Catcher, a local object, goes out of scope; otherwise the handler would
        // outlive its receiver.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));

        QCOMPARE(FDialogs->Boxes.size(), 1u);
        const TDialogFake::TBox& Box = FDialogs->Boxes[0];
        QCOMPARE(Box.Title, QStringLiteral("About Frostmoss"));
        QCOMPARE(Box.Text, QStringLiteral("Frostmoss"));
        QVERIFY(Box.InformativeText.startsWith(QStringLiteral("File Version: 1.0.0.0<br><br>")));
        QCOMPARE(Box.Buttons, QMessageBox::Close);
        QCOMPARE(Icon.size(), QSize(32, 32));
        QCOMPARE(Catcher.Urls.size(), 1);
        QCOMPARE(Catcher.Urls[0].scheme(), QStringLiteral("https"));
        // The address that reached the desktop must be the one written in the box.
        QVERIFY(Box.InformativeText.contains(Catcher.Urls[0].toString()));
        QVERIFY(OpenAfterClick);
    }
};

// Runs the private slots of the class under a QApplication, calling initTestCase once at first,
// and init and cleanup around each test function and data row.
QTEST_MAIN(TestMainWindow)
#include "tst_mainWin.moc"
