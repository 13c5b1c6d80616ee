// The main window with the models off the lattice: the Model choice and the way back to the
// lattice as it was; for discs and for spheres in space, live growth, the view's zoom (and the
// discs' coverage), Save of every type, Open of a log, the statistics and the fractal dimension,
// and errors in boxes.
#include "DialogFake.h"
#include "DiscModel.h"
#include "DiscView.h"
#include "ImageViewer.h"
#include "ParticleLog.h"
#include "SphereModel.h"
#include "SphereViewer.h"
#include "frostmoss/OffLattice.h"
#include "frostmoss/OffLattice3D.h"
#include "mainWin.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>

namespace {

// The Model choice's entries.
constexpr int OffLatticeEntry = 1;
// Both constants are positions in the settings dialog's cbModel box, which ChooseModel passes to
// setCurrentIndex. Position 0 is the lattice and has no constant here; the way back to it is
// written as a plain 0. If the entries in the box change order, these values must change with
// them.
constexpr int SpheresEntry = 2;

// The darkness of a picture added up: each pixel's share of black, so that a disc of diameter d
// pixels adds about pi d^2 / 4.
double Darkness(const QImage& AImage)
{
    // White has grey 255 and adds 0, black adds 1, and a pixel half covered by black, grey 128,
    // adds about 0.498. Dividing by 255.0 and not by 255 matters: integer division would give 0
    // for every grey below 255 and count such pixels as fully black.
    double Sum = 0;
    for (int Y = 0; Y < AImage.height(); ++Y)
        for (int X = 0; X < AImage.width(); ++X)
            Sum += 1 - qGray(AImage.pixel(X, Y)) / 255.0;
    return Sum;
}

} // namespace

// Drives the real main window through its named actions, with TDialogFake standing in for the user
// at every dialog. A test queues an answer in Answers or Inputs first and triggers the action
// afterwards, because the dialog opens and is answered while the action runs. Message boxes
// collect in Boxes and prompts in Prompts, where the test reads them. QtTest calls init and
// cleanup around each data row, so every row has a window of its own, while the folder for files
// is shared.
class TestMainWindowDiscs : public QObject {
    Q_OBJECT

    std::unique_ptr<TmainFrm> FWindow;
    // Not owned: init hands the fake itself to the window, so this pointer is only to be used
    // between init and cleanup.
    TDialogFake* FDialogs = nullptr;
    // One folder serves every test and row until the test object goes, so files stay behind from
    // row to row. The rows "csv" and "no extension" of logRoundTrip both write discs.csv, for
    // example. A test that checks that a file is absent needs a name no other test uses.
    QTemporaryDir FDir;

    QAction* Action(const QString& AName) const
    {
        // The lookup goes by object name. QVERIFY cannot be used here, since it returns without a
        // value, so an unknown name ends the program with that name in the message instead of a
        // null pointer reaching the caller.
        auto* Found = FWindow->findChild<QAction*>(AName);
        if (!Found)
            qFatal("no action %s", qPrintable(AName));
        return Found;
    }
    TDiscView* View() const { return FWindow->findChild<TDiscView*>(QStringLiteral("DiscView")); }
    // Call this only after ChooseModel(OffLatticeEntry). On the lattice Model() is null, and with
    // the spheres chosen the cast of the reference throws std::bad_cast. Spheres() has the same
    // rule the other way round.
    const TOffLatticeCluster& Cluster() const { return dynamic_cast<const TDiscModel&>(*FWindow->Model()).Cluster(); }
    TSphereViewer* SphereView() const { return FWindow->findChild<TSphereViewer*>(QStringLiteral("SphereView")); }
    const TSphereCluster& Spheres() const { return dynamic_cast<const TSphereModel&>(*FWindow->Model()).Cluster(); }

    // Picks the model in the settings dialog and closes it with OK.
    void ChooseModel(int AIndex)
    {
        // The answer is queued before the action below is triggered, since the dialog asks for it
        // during trigger(). Clicking OK lets the dialog's own code apply the choice and set the
        // result, which is then passed on as the answer.
        FDialogs->Answers.push_back([AIndex](QDialog& ADialog) {
            ADialog.show();
            ADialog.findChild<QComboBox*>(QStringLiteral("cbModel"))->setCurrentIndex(AIndex);
            ADialog.findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
            return ADialog.result();
        });
        Action(QStringLiteral("aSettings"))->trigger();
    }
    // Grows until the model's cluster holds more than ACount particles.
    void GrowUntil(const std::function<std::int64_t()>& ACount, std::int64_t AAtLeast)
    {
        Action(QStringLiteral("aSimulate"))->trigger();
        QVERIFY(FWindow->Running());
        // The macro handles events while it waits, so the run and the views go on meanwhile. More
        // particles can arrive between the last poll and aStop, so GrowDiscs(20) leaves at least
        // 21 discs and often more; callers read the count afterwards and never assume it.
        QTRY_VERIFY_WITH_TIMEOUT(ACount() > AAtLeast, 60000);
        Action(QStringLiteral("aStop"))->trigger();
        QVERIFY(!FWindow->Running());
    }
    void GrowDiscs(std::int64_t ACount)
    {
        GrowUntil([this] { return Cluster().Count(); }, ACount);
    }
    void GrowSpheres(std::int64_t ACount)
    {
        GrowUntil([this] { return Spheres().Count(); }, ACount);
    }
    // Writes a file of AText.
    QString WriteFile(const QString& AName, const QByteArray& AText)
    {
        const QString Name = FDir.filePath(AName);
        QFile File(Name);
        // write() returns the bytes written, or -1 on failure, so one comparison catches both an
        // error and a short write. File closes when the function returns, which flushes the text
        // before a dialog opens the file by the returned name.
        if (!File.open(QIODevice::WriteOnly) || File.write(AText) != AText.size())
            qFatal("cannot write %s", qPrintable(Name));
        return Name;
    }
    QStringList EnabledActions() const
    {
        QStringList Names;
        for (QAction* Each : FWindow->findChildren<QAction*>())
            if (Each->isEnabled() && !Each->objectName().isEmpty())
                Names << Each->objectName();
        // Sorting makes two lists comparable whatever order findChildren gives, so a difference
        // means that an action changed its state.
        Names.sort();
        return Names;
    }
    // Answers a file dialog with AName and the filter AFilter, when the dialog offers it.
    TDialogFake::TAnswer ChooseFile(const QString& AName, const QString& AFilter)
    {
        // Name and filter are captured by value because the answer runs later, when the strings
        // passed in may be gone. If the dialog lacks the filter it is rejected, so nothing is
        // saved or opened and the checks that follow in the test fail.
        return [AName, AFilter](QDialog& ADialog) {
            auto& Dialog = dynamic_cast<QFileDialog&>(ADialog);
            if (!Dialog.nameFilters().contains(AFilter))
                return int(QDialog::Rejected);
            Dialog.selectNameFilter(AFilter);
            Dialog.selectFile(AName);
            return int(QDialog::Accepted);
        };
    }

private slots:
    void init()
    {
        auto Fake = std::make_unique<TDialogFake>();
        // The raw pointer has to be taken before the move on the next line, which leaves Fake
        // empty.
        FDialogs = Fake.get();
        FWindow = std::make_unique<TmainFrm>(std::move(Fake));
        FWindow->resize(640, 480);
        FWindow->show();
    }
    // QtTest calls this after a failed row too. Without it the old window would live until init
    // has built the next one, and two windows would exist side by side for a while.
    void cleanup() { FWindow.reset(); }

    // The lattice is the model at first; off the lattice the lattice's own commands rest, and
    // back on it the picture and every command are as they were.
    void modelSwitchKeepsTheLattice_data()
    {
        QTest::addColumn<int>("entry");
        QTest::addColumn<TModelChoice>("choice");
        QTest::addColumn<QString>("view");
        QTest::newRow("off-lattice") << OffLatticeEntry << TModelChoice::OffLattice << "DiscView";
        QTest::newRow("3-D") << SpheresEntry << TModelChoice::Spheres << "SphereView";
    }
    void modelSwitchKeepsTheLattice()
    {
        QFETCH(int, entry);
        QFETCH(TModelChoice, choice);
        QFETCH(QString, view);
        QCOMPARE(FWindow->ModelChoice(), TModelChoice::Lattice);
        // A null Model() is how the window says that the lattice is in use.
        QVERIFY(!FWindow->Model());
        auto* Viewer = FWindow->findChild<TImageViewer*>(QStringLiteral("ImageViewer"));
        QCOMPARE(FWindow->centralWidget(), Viewer);
        // copy() makes a picture of its own, so nothing drawn later into the viewer's bitmap can
        // change what the test compares with at the end.
        const QImage Before = Viewer->Bitmap()->copy();
        const QStringList LatticeActions = EnabledActions();

        ChooseModel(entry);
        QCOMPARE(FWindow->ModelChoice(), choice);
        QVERIFY(FWindow->Model());
        QCOMPARE(FWindow->centralWidget()->objectName(), view);
        QVERIFY(FWindow->centralWidget()->isVisible());
        QVERIFY(!Viewer->isVisible());
        for (const char* Name : {"aDrawPointInCentre", "aDrawCircle", "aSetSize", "aClear", "aModeUniform",
                 "aCircularCompensator", "aGreyByShare"})
            QVERIFY2(!Action(QString::fromLatin1(Name))->isEnabled(), Name);
        for (const char* Name : {"aSimulate", "aSave", "aLoadBitmap", "aNew", "aStatistics", "aZoomToFit",
                 "aColourByAge", "aFractalDimension"})
            QVERIFY2(Action(QString::fromLatin1(Name))->isEnabled(), Name);

        // Entry 0 is the lattice. The picture and the list of enabled actions taken before the
        // first switch must now both come back exactly.
        ChooseModel(0);
        QVERIFY(!FWindow->Model());
        QCOMPARE(FWindow->centralWidget(), Viewer);
        QVERIFY(Viewer->isVisible());
        QCOMPARE(Viewer->Bitmap()->copy(), Before);
        QCOMPARE(EnabledActions(), LatticeActions);
    }

    // Discs grow live: the view draws each as it arrives, the statistics count them all.
    void growsDiscsLive()
    {
        ChooseModel(OffLatticeEntry);
        QCOMPARE(Cluster().Count(), 1);
        Action(QStringLiteral("aSimulate"))->trigger();
        // The wait is on what the view has drawn, not on the cluster's count, and the run must
        // still be going afterwards. Together these show that drawing happens during growth and
        // not only at the stop.
        QTRY_VERIFY_WITH_TIMEOUT(View()->Drawn() > 100, 60000);
        QVERIFY(FWindow->Running());
        QVERIFY(!Action(QStringLiteral("aSave"))->isEnabled());
        Action(QStringLiteral("aStop"))->trigger();
        // Once stopped, the view must have caught up with every disc, including those that arrived
        // after its last drawing during the run.
        QCOMPARE(View()->Drawn(), Cluster().Count());
        // Zoomed to fit, the view has followed the cluster as it grew.
        QVERIFY(View()->Fitting());
        QVERIFY(Darkness(View()->Picture()) > 0);

        // Centred on the aggregate: the middle of the box of its centres, within its radius.
        Action(QStringLiteral("aCentreOnAggregate"))->trigger();
        QVERIFY(!View()->Fitting());
        // With the first disc at the origin and every centre within R of it, the middle of the box
        // is at most R/2 off along each axis, so at most about 0.71 R away. The limit of one
        // radius therefore leaves room.
        QVERIFY(std::hypot(View()->Centre().x(), View()->Centre().y()) <= Cluster().Radius());
        // Copy puts the view as shown on the clipboard, opaque.
        Action(QStringLiteral("aCopy"))->trigger();
        const QImage Copied = QGuiApplication::clipboard()->image();
        QCOMPARE(Copied.size(), View()->Picture().size());
        QVERIFY(!Copied.hasAlphaChannel());

        Action(QStringLiteral("aStatistics"))->trigger();
        QCOMPARE(FDialogs->Boxes.size(), std::size_t{1});
        QCOMPARE(FDialogs->Boxes[0].Title, QStringLiteral("Statistics"));
        QVERIFY(FDialogs->Boxes[0].Text.startsWith(
            QStringLiteral("Number of particles: %1\nRadius: ").arg(Cluster().Count())));
    }

    // A disc 32 pixels across darkens the pixels it covers, and none else; however far out the
    // view is, the cluster stays dark where it lies.
    void coverageAtEveryZoom()
    {
        ChooseModel(OffLatticeEntry);
        // The zoom is an exponent of two: 5 gives 2^5 = 32 pixels a diameter, 0 gives one pixel
        // and -1 half a pixel. This check has to come before GrowDiscs, while the cluster is a
        // single disc, whose area is pi * 16 * 16, about 804 pixels; the tolerance of 8 is about
        // one percent.
        View()->SetZoom(5);
        View()->CentreOn(QPointF(0, 0));
        QVERIFY(std::abs(Darkness(View()->Picture()) - std::numbers::pi * 16 * 16) < 8);
        GrowDiscs(300);
        for (const int Zoom : {TDiscView::ZoomMin, -6, -3, 0, 2}) {
            View()->SetZoom(Zoom);
            // The origin, where the first disc lies, is put back in the middle at every zoom, so
            // the middle pixel is known to belong to the cluster, from the smallest scale up to
            // discs 4 pixels across.
            View()->CentreOn(QPointF(0, 0));
            const QImage& Picture = View()->Picture();
            QVERIFY2(qGray(Picture.pixel(Picture.width() / 2, Picture.height() / 2)) <= 128,
                qPrintable(QString::number(Zoom)));
        }
        // At one pixel a diameter or less, every disc darkens its pixel at least half.
        View()->SetZoom(-1);
        int Dark = 0;
        const QImage& Picture = View()->Picture();
        for (int Y = 0; Y < Picture.height(); ++Y)
            for (int X = 0; X < Picture.width(); ++X)
                Dark += qGray(Picture.pixel(X, Y)) <= 128;
        QVERIFY(Dark > 0);
        Action(QStringLiteral("aActualPixels"))->trigger();
        QCOMPARE(View()->Zoom(), 0);
        QVERIFY(!View()->Fitting());
        Action(QStringLiteral("aZoomIn"))->trigger();
        QCOMPARE(View()->Zoom(), 1);
        Action(QStringLiteral("aZoomToFit"))->trigger();
        QVERIFY(View()->Fitting());
    }

    void colourByAge()
    {
        ChooseModel(OffLatticeEntry);
        Action(QStringLiteral("aColourByAge"))->trigger();
        GrowDiscs(200);
        // At 2^2 = 4 pixels a diameter a disc is large enough to fill whole pixels with its
        // colour.
        View()->SetZoom(2);
        View()->CentreOn(QPointF(0, 0));
        const QImage& Picture = View()->Picture();
        bool Coloured = false;
        for (int Y = 0; Y < Picture.height() && !Coloured; ++Y)
            for (int X = 0; X < Picture.width() && !Coloured; ++X) {
                const QRgb Pixel = Picture.pixel(X, Y);
                // Black, white and every grey have three equal channels, so one unequal pair
                // proves a colour. Both loops stop at the first such pixel.
                Coloured = qRed(Pixel) != qGreen(Pixel) || qGreen(Pixel) != qBlue(Pixel);
            }
        QVERIFY(Coloured);
    }

    // A log saved and opened again holds the same discs, and the cluster grows on from it.
    void logRoundTrip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("csv") << "discs.csv";
        QTest::newRow("npy") << "discs.npy";
        QTest::newRow("no extension") << "discs";
    }
    void logRoundTrip()
    {
        QFETCH(QString, name);
        ChooseModel(OffLatticeEntry);
        GrowDiscs(50);
        // This is a copy, so it outlasts aNew, which empties the cluster down to its first disc.
        const std::vector<TOffLatticeParticle> Grown = Cluster().Particles();
        FDialogs->Answers.push_back(ChooseFile(FDir.filePath(name), QStringLiteral("Particle log (*.csv *.npy)")));
        Action(QStringLiteral("aSave"))->trigger();
        QVERIFY(FDialogs->Boxes.empty());
        // A name without a dot is given .csv by the save, so "discs" becomes "discs.csv" while
        // "discs.npy" stays as typed.
        const QString Saved = FDir.filePath(name.contains(QLatin1Char('.')) ? name : name + QStringLiteral(".csv"));
        QVERIFY(QFile::exists(Saved));

        // Going back to one disc first means that an Open which did nothing could not pass for a
        // good one.
        Action(QStringLiteral("aNew"))->trigger();
        QCOMPARE(Cluster().Count(), 1);
        FDialogs->Answers.push_back(ChooseFile(Saved, QStringLiteral("Particle log (*.csv *.npy)")));
        Action(QStringLiteral("aLoadBitmap"))->trigger();
        QVERIFY(FDialogs->Boxes.empty());
        const std::vector<TOffLatticeParticle> Opened = Cluster().Particles();
        QCOMPARE(Opened.size(), Grown.size());
        for (std::size_t I = 0; I < Grown.size(); ++I) {
            QCOMPARE(Opened[I].X, Grown[I].X);
            QCOMPARE(Opened[I].Y, Grown[I].Y);
            QCOMPARE(Opened[I].Parent, Grown[I].Parent);
        }
        QCOMPARE(View()->Drawn(), Cluster().Count());
        // With 51 discs opened the run must reach at least 62, so eleven or more new discs have to
        // settle on the opened ones.
        GrowDiscs(static_cast<std::int64_t>(Grown.size()) + 10);
    }

    // Each type is written as the chosen filter says, unless the name typed says another; a PNG
    // asks for its scale.
    void saveTypes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QByteArray>("contains");
        QTest::addColumn<bool>("asksScale");
        QTest::newRow("png") << "a"
                             << "PNG Image (*.png)"
                             << "a.png" << QByteArray("\x89PNG", 4) << true;
        QTest::newRow("svg tree") << "b"
                                  << "SVG tree (*.svg)"
                                  << "b.svg" << QByteArray("<line") << false;
        QTest::newRow("svg discs") << "c.svg"
                                   << "SVG discs (*.svg)"
                                   << "c.svg" << QByteArray("<circle") << false;
        QTest::newRow("png filter, typed .svg") << "d.svg"
                                                << "PNG Image (*.png)"
                                                << "d.svg" << QByteArray("<svg") << false;
        QTest::newRow("log filter, typed .npy") << "e.npy"
                                                << "Particle log (*.csv *.npy)"
                                                << "e.npy" << QByteArray("NUMPY") << false;
    }
    void saveTypes()
    {
        QFETCH(QString, name);
        QFETCH(QString, filter);
        QFETCH(QString, written);
        QFETCH(QByteArray, contains);
        QFETCH(bool, asksScale);
        ChooseModel(OffLatticeEntry);
        GrowDiscs(20);
        FDialogs->Answers.push_back(ChooseFile(FDir.filePath(name), filter));
        // The scale is queued for every row, but only the PNG row asks for it; in the others it
        // stays unused, and the count of Prompts tells the two cases apart.
        FDialogs->Inputs.push_back(3);
        Action(QStringLiteral("aSave"))->trigger();
        QVERIFY(FDialogs->Boxes.empty());
        QCOMPARE(FDialogs->Prompts.size(), std::size_t{asksScale});
        QFile File(FDir.filePath(written));
        QVERIFY(File.open(QIODevice::ReadOnly));
        QVERIFY(File.readAll().contains(contains));
    }

    void pngScaleCancelledWritesNothing()
    {
        ChooseModel(OffLatticeEntry);
        FDialogs->Answers.push_back(ChooseFile(FDir.filePath(QStringLiteral("none.png")), "PNG Image (*.png)"));
        // An empty optional stands for the scale prompt being cancelled. Saving must then stop
        // before the file is created, and no other test writes none.png, so its absence is a valid
        // check.
        FDialogs->Inputs.push_back(std::nullopt);
        Action(QStringLiteral("aSave"))->trigger();
        QVERIFY(!QFile::exists(FDir.filePath(QStringLiteral("none.png"))));
    }

    // The fractal dimension window measures the model's particles.
    void fractalDimension_data()
    {
        QTest::addColumn<int>("entry");
        QTest::newRow("off-lattice") << OffLatticeEntry;
        QTest::newRow("3-D") << SpheresEntry;
    }
    void fractalDimension()
    {
        QFETCH(int, entry);
        ChooseModel(entry);
        if (entry == SpheresEntry)
            GrowSpheres(300);
        else
            GrowDiscs(300);
        QString Figures;
        // Figures is captured by reference, which works because the dialog opens and closes inside
        // the trigger() below. If no dialog opened, the text would stay empty and the first check
        // would fail. The answer Rejected only closes the window.
        FDialogs->Answers.push_back([&Figures](QDialog& ADialog) {
            Figures = ADialog.findChild<QLabel*>(QStringLiteral("lblFigures"))->text();
            return int(QDialog::Rejected);
        });
        Action(QStringLiteral("aFractalDimension"))->trigger();
        QVERIFY(Figures.startsWith(QStringLiteral("Dimension by mass-radius: ")));
        QVERIFY(Figures.contains(QStringLiteral("\nDimension by growth: ")));
    }

    // Spheres grow live in the view that follows them; colour by age colours them, the zoom
    // commands work on the view, and the statistics count them all.
    void growsSpheresLive()
    {
        ChooseModel(SpheresEntry);
        QCOMPARE(SphereView()->Count(), std::size_t{1});
        Action(QStringLiteral("aSimulate"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(SphereView()->Count() > 100, 60000);
        QVERIFY(FWindow->Running());
        QVERIFY(!Action(QStringLiteral("aSave"))->isEnabled());
        Action(QStringLiteral("aStop"))->trigger();
        QCOMPARE(static_cast<std::int64_t>(SphereView()->Count()), Spheres().Count());
        QVERIFY(SphereView()->Following());
        QCOMPARE(SphereView()->View().PixelsPerDiameter, SphereView()->FitZoom());

        Action(QStringLiteral("aColourByAge"))->trigger();
        QVERIFY(SphereView()->Coloured());
        Action(QStringLiteral("aColourByAge"))->trigger();
        QVERIFY(!SphereView()->Coloured());

        Action(QStringLiteral("aActualPixels"))->trigger();
        QCOMPARE(SphereView()->View().PixelsPerDiameter, 1.0);
        QVERIFY(!SphereView()->Following());
        Action(QStringLiteral("aZoomIn"))->trigger();
        // Here the zoom is the number of pixels a diameter itself, not an exponent as in the disc
        // view, so one step in doubles it from 1 to 2.
        QCOMPARE(SphereView()->View().PixelsPerDiameter, 2.0);
        SphereView()->SetView(75, -10);
        Action(QStringLiteral("aZoomToFit"))->trigger();
        QVERIFY(SphereView()->Following());
        // Zoom to fit keeps the angles the user turned the view to.
        QCOMPARE(SphereView()->View().Azimuth, 75.0);
        Action(QStringLiteral("aCopy"))->trigger();
        const QImage Copied = QGuiApplication::clipboard()->image();
        QVERIFY(!Copied.isNull());
        QVERIFY(!Copied.hasAlphaChannel());

        Action(QStringLiteral("aStatistics"))->trigger();
        QCOMPARE(FDialogs->Boxes.size(), std::size_t{1});
        const QString Text = FDialogs->Boxes[0].Text;
        QVERIFY2(Text.startsWith(QStringLiteral("Number of particles: %1\nRadius: ").arg(Spheres().Count())),
            qPrintable(Text));
        QVERIFY2(Text.contains(QStringLiteral(" diameters\nRadius of gyration: ")), qPrintable(Text));
    }

    // A drag with the left button orbits the view.
    void dragOrbitsTheSpheres()
    {
        ChooseModel(SpheresEntry);
        TSphereViewer* View = SphereView();
        const double Azimuth = View->View().Azimuth;
        const QPointF From(100, 100);
        const QPointF To(140, 100);
        QMouseEvent Press(QEvent::MouseButtonPress, From, View->mapToGlobal(From), Qt::LeftButton, Qt::LeftButton, {});
        // In a move event the button is NoButton, since none changed, while the held buttons still
        // include the left one; that is how Qt itself reports a drag. sendEvent delivers at once,
        // so the angle can be read right after the second call.
        QMouseEvent Move(QEvent::MouseMove, To, View->mapToGlobal(To), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(View, &Press);
        QApplication::sendEvent(View, &Move);
        QVERIFY(std::abs(View->View().Azimuth - Azimuth) > 1);
    }

    // Each type is written as the chosen filter says, or as the name typed says; the log reads
    // back as the spheres grown, and no type asks for a scale.
    void sphereSaveTypes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QByteArray>("starts");
        QTest::newRow("png") << "a"
                             << "PNG Image (*.png)"
                             << "a.png" << QByteArray("\x89PNG", 4);
        QTest::newRow("ply") << "b"
                             << "PLY point cloud (*.ply)"
                             << "b.ply" << QByteArray("ply\nformat binary_little_endian 1.0\n");
        QTest::newRow("obj") << "c.obj"
                             << "OBJ tree (*.obj)"
                             << "c.obj" << QByteArray("# frostmoss: ");
        QTest::newRow("csv") << "d"
                             << "Particle log (*.csv *.npy)"
                             << "d.csv" << QByteArray("index,x,y,z,parent\n");
        // The length of the signature comes from the string here. The escape \x93 ends where it
        // does because N is no hexadecimal digit; a letter from A to F after it would be taken
        // into the escape.
        QTest::newRow("png filter, typed .npy") << "e.npy"
                                                << "PNG Image (*.png)"
                                                << "e.npy" << QByteArray("\x93NUMPY");
    }
    void sphereSaveTypes()
    {
        QFETCH(QString, name);
        QFETCH(QString, filter);
        QFETCH(QString, written);
        QFETCH(QByteArray, starts);
        ChooseModel(SpheresEntry);
        GrowSpheres(20);
        FDialogs->Answers.push_back(ChooseFile(FDir.filePath(name), filter));
        Action(QStringLiteral("aSave"))->trigger();
        QVERIFY(FDialogs->Boxes.empty());
        // No scale is queued in this test, so any prompt at all is an error, also for the PNG.
        QVERIFY(FDialogs->Prompts.empty());
        const QString Saved = FDir.filePath(written);
        QFile File(Saved);
        QVERIFY(File.open(QIODevice::ReadOnly));
        QVERIFY(File.readAll().startsWith(starts));
        if (written.endsWith(QStringLiteral(".png"))) {
            // The view as shown, every pixel opaque, with spheres in it.
            const QImage Picture(Saved);
            // The file is measured in device pixels: a view of 600 x 400 on a screen with ratio 2
            // gives 1200 x 800. The view is then rendered again at that size and compared pixel by
            // pixel, after the loaded picture is brought to RGB32, since it may load in another
            // format.
            QCOMPARE(Picture.size(), SphereView()->size() * SphereView()->devicePixelRatio());
            QVERIFY(!Picture.hasAlphaChannel());
            const QImage Shown = SphereView()->RenderToImage(Picture.size());
            QCOMPARE(Picture.convertToFormat(QImage::Format_RGB32), Shown);
        }
        if (written.endsWith(QStringLiteral(".csv")) || written.endsWith(QStringLiteral(".npy"))) {
            const std::vector<TSphereParticle> Read = ReadSphereLog(Saved.toStdString());
            const std::vector<TSphereParticle> Grown = Spheres().Particles();
            QCOMPARE(Read.size(), Grown.size());
            // The coordinates are compared with ==, so a log has to bring back every value
            // exactly, as text in the csv just as in the npy.
            for (std::size_t I = 0; I < Grown.size(); ++I)
                QVERIFY(Read[I].X == Grown[I].X && Read[I].Y == Grown[I].Y && Read[I].Z == Grown[I].Z
                    && Read[I].Parent == Grown[I].Parent);
        }
    }

    // A log of spheres opens as the cluster, shown whole, which grows on from it.
    void sphereLogOpens()
    {
        ChooseModel(SpheresEntry);
        GrowSpheres(30);
        const std::int64_t Grown = Spheres().Count();
        FDialogs->Answers.push_back(
            ChooseFile(FDir.filePath(QStringLiteral("spheres.npy")), QStringLiteral("Particle log (*.csv *.npy)")));
        Action(QStringLiteral("aSave"))->trigger();
        Action(QStringLiteral("aNew"))->trigger();
        QCOMPARE(Spheres().Count(), 1);
        QCOMPARE(SphereView()->Count(), std::size_t{1});
        FDialogs->Answers.push_back(
            ChooseFile(FDir.filePath(QStringLiteral("spheres.npy")), QStringLiteral("Particle log (*.csv *.npy)")));
        Action(QStringLiteral("aLoadBitmap"))->trigger();
        QVERIFY(FDialogs->Boxes.empty());
        QCOMPARE(Spheres().Count(), Grown);
        QCOMPARE(static_cast<std::int64_t>(SphereView()->Count()), Grown);
        GrowSpheres(Grown + 10);
    }

    // A file that is no log of the model's particles is refused in a box that names it (a log
    // of the other dimension says so); the cluster stays, and so does its view.
    void openRefused_data()
    {
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("says");
        // The second disc lies at (5, 5) and names the one at (0, 0) as its parent, about 7.07
        // diameters away, so the two do not touch. The rows of the wrong dimension place the
        // second particle at distance 1, which leaves the dimension as the only ground for
        // refusal.
        QTest::newRow("discs apart") << OffLatticeEntry << "broken.csv"
                                     << QByteArray("index,x,y,parent\n0,0,0,-1\n1,5,5,0\n") << "not a particle log";
        QTest::newRow("spheres as discs")
            << OffLatticeEntry << "spheres.csv" << QByteArray("index,x,y,z,parent\n0,0,0,0,-1\n1,1,0,0,0\n")
            << "a log of spheres in space, not of discs";
        QTest::newRow("discs as spheres")
            << SpheresEntry << "discs.csv" << QByteArray("index,x,y,parent\n0,0,0,-1\n1,1,0,0\n")
            << "a log of discs in the plane, not of spheres";
        QTest::newRow("spheres apart") << SpheresEntry << "apart.csv"
                                       << QByteArray("index,x,y,z,parent\n0,0,0,0,-1\n1,5,5,5,0\n")
                                       << "not a particle log";
    }
    void openRefused()
    {
        QFETCH(int, entry);
        QFETCH(QString, name);
        QFETCH(QByteArray, text);
        QFETCH(QString, says);
        ChooseModel(entry);
        const bool Discs = entry == OffLatticeEntry;
        // Returns what the cluster holds together with what its view shows, so one comparison
        // covers both. The cast gives both branches the same pair type, which the conditional
        // operator needs.
        const auto Counts = [&] {
            return Discs ? std::pair(Cluster().Count(), View()->Drawn())
                         : std::pair(Spheres().Count(), static_cast<std::int64_t>(SphereView()->Count()));
        };
        // Growing first matters: with a single particle, a refused file that reset the cluster
        // would go unnoticed.
        if (Discs)
            GrowDiscs(5);
        else
            GrowSpheres(5);
        const auto Before = Counts();
        const QString Name = WriteFile(name, text);
        FDialogs->Answers.push_back(ChooseFile(Name, QStringLiteral("Particle log (*.csv *.npy)")));
        Action(QStringLiteral("aLoadBitmap"))->trigger();
        QCOMPARE(FDialogs->Boxes.size(), std::size_t{1});
        QCOMPARE(FDialogs->Boxes[0].Icon, QMessageBox::Critical);
        QVERIFY(FDialogs->Boxes[0].Text.contains(Name));
        QVERIFY2(FDialogs->Boxes[0].Text.contains(says), qPrintable(FDialogs->Boxes[0].Text));
        QCOMPARE(Counts(), Before);
    }

    // The close question stops a run before the window goes.
    void closeWhileGrowing_data()
    {
        QTest::addColumn<int>("entry");
        QTest::newRow("off-lattice") << OffLatticeEntry;
        QTest::newRow("3-D") << SpheresEntry;
    }
    void closeWhileGrowing()
    {
        QFETCH(int, entry);
        ChooseModel(entry);
        Action(QStringLiteral("aSimulate"))->trigger();
        // The run is already going when this is queued, so the answer is there for the question
        // that close() asks. close() returns true only if the window accepts being closed, and
        // FWindow still owns the object, so Running() can be asked afterwards.
        FDialogs->Answers.push_back([](QDialog&) { return int(QMessageBox::Yes); });
        QVERIFY(FWindow->close());
        QVERIFY(!FWindow->Running());
    }
};

// This defines main() with a QApplication. The moc output is included below because the Q_OBJECT
// class is defined in this .cpp and not in a header.
QTEST_MAIN(TestMainWindowDiscs)
#include "tst_mainWinDiscs.moc"
