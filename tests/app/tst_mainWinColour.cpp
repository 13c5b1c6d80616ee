// Colouring by age in the main window: off at first; on, a finished run shows each particle in
// the colour that the command line's age rule gives it, the preview colours a run as it goes,
// the saved file holds the colours (opaque) only while colouring is on, and the arrival order
// starts anew with the picture.
#include "Colouring.h"
#include "DialogFake.h"
#include "ImageViewer.h"
#include "mainWin.h"

#include <QFile>
#include <QFileDialog>
#include <QtEndian>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

Q_DECLARE_METATYPE(TPaletteName)

namespace {

constexpr std::int32_t Side = 64;
constexpr std::int64_t Particles = 300;

QRgb Rgb(const TRgb& AColour)
{
    return qRgb(AColour.Red, AColour.Green, AColour.Blue);
}

} // namespace

class TestMainWindowColour : public QObject {
    Q_OBJECT

    std::unique_ptr<TmainFrm> FWindow;
    TDialogFake* FDialogs = nullptr;
    QTemporaryDir FDir;

    QAction* Action(const QString& AName) const
    {
        auto* Found = FWindow->findChild<QAction*>(AName);
        if (!Found)
            qFatal("no action %s", qPrintable(AName));
        return Found;
    }
    TImageViewer& Viewer() const { return *FWindow->findChild<TImageViewer*>(QStringLiteral("ImageViewer")); }
    // A small picture with a point in its centre, grown by one worker from a fixed seed until
    // the limit, and paused through the window.
    void GrowTinyRun()
    {
        FDialogs->Inputs = {Side, Side};
        Action(QStringLiteral("aSetSize"))->trigger();
        Action(QStringLiteral("aDrawPointInCentre"))->trigger();
        TDLAFractal& Fractal = FWindow->Fractal();
        SetRandSeed(11);
        Fractal.SetThreadCount(1);
        Fractal.SetGrowthLimits(Particles, 0);
        Action(QStringLiteral("aSimulate"))->trigger();
        QVERIFY(Fractal.WaitForLimit(std::chrono::minutes(2)));
        Action(QStringLiteral("aStop"))->trigger();
    }
    QString Save(const QString& AName)
    {
        const QString Name = FDir.filePath(AName);
        FDialogs->Answers.push_back([Name](QDialog& ADialog) {
            dynamic_cast<QFileDialog&>(ADialog).selectFile(Name);
            return int(QDialog::Accepted);
        });
        Action(QStringLiteral("aSave"))->trigger();
        return Name;
    }
    static QByteArray Contents(const QString& AName)
    {
        QFile File(AName);
        return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
    }

private slots:
    void init()
    {
        auto Fake = std::make_unique<TDialogFake>();
        FDialogs = Fake.get();
        FWindow = std::make_unique<TmainFrm>(std::move(Fake));
    }
    void cleanup()
    {
        if (FWindow->Fractal().Running())
            FWindow->Fractal().Stop();
        FWindow.reset();
    }

    void offAtFirst()
    {
        QVERIFY(Action(QStringLiteral("aColourByAge"))->isCheckable());
        QVERIFY(!Action(QStringLiteral("aColourByAge"))->isChecked());
        QVERIFY(Action(QStringLiteral("aPalette_viridis"))->isChecked());
        QCOMPARE(Viewer().Reduction(), TReduction::rdDarkest);
        // Black and white: the point in the centre and nothing else.
        const QImage& Shown = *Viewer().Bitmap();
        QCOMPARE(Shown.pixel(256, 256) | 0xFF000000, qRgb(0, 0, 0));
    }

    void colourByAgeOnTinyFixedSeedRun_data()
    {
        QTest::addColumn<TPaletteName>("palette");
        QTest::newRow("viridis") << TPaletteName::Viridis;
        QTest::newRow("magma") << TPaletteName::Magma;
        QTest::newRow("grey") << TPaletteName::Grey;
    }
    // The picture shown is the one the command line's age rule makes of the same arrivals,
    // with the seed black; zoomed out, the youngest particle of a block shows.
    void colourByAgeOnTinyFixedSeedRun()
    {
        QFETCH(TPaletteName, palette);
        Action(QStringLiteral("aPalette_%1").arg(QString::fromLatin1(QTest::currentDataTag())))->trigger();
        Action(QStringLiteral("aColourByAge"))->trigger();
        QCOMPARE(Viewer().Reduction(), TReduction::rdYoungest);
        GrowTinyRun();
        const TDLAFractal& Fractal = FWindow->Fractal();
        // The record holds every pixel a particle turned black: all but the seed.
        std::int64_t Occupied = 0;
        for (int Y = 0; Y < Side; ++Y)
            for (int X = 0; X < Side; ++X)
                Occupied += Fractal.Pixels(X, Y) != -1;
        QVERIFY(Occupied > Particles / 2);
        QVERIFY(Fractal.Arrivals() && Fractal.Arrivals()->Count() == Occupied - 1);
        TIndexedPicture Expected(Side, Side, palette);
        Expected.ColourByAge(*Fractal.Arrivals());
        Expected.MarkOccupied(Fractal, BlackIndex);
        const QImage& Shown = *Viewer().Bitmap();
        int Coloured = 0;
        std::uint8_t Youngest = WhiteIndex;
        for (int Y = 0; Y < Side; ++Y)
            for (int X = 0; X < Side; ++X) {
                const std::uint8_t Index = Expected.At(X, Y);
                QCOMPARE(Shown.pixel(X, Y) | 0xFF000000, Rgb(Expected.Palette()[Index]));
                Coloured += Index >= FirstMapIndex;
                Youngest = std::max(Youngest, Index);
            }
        QVERIFY(Coloured > Particles / 2);
        // The whole picture as one block.
        QCOMPARE(
            ReduceBlock(Shown, 6, Viewer().Reduction(), QPoint(0, 0)) | 0xFF000000, Rgb(Expected.Palette()[Youngest]));
    }

    void previewColoursTheRunAsItGoes_data()
    {
        QTest::addColumn<bool>("timed");
        QTest::newRow("preview now") << false;
        QTest::newRow("timed preview") << true;
    }
    // Mid-run, the preview gives every particle grown so far a colour of the palette: the timed
    // one by the changed tiles, Preview now on a whole copy.
    void previewColoursTheRunAsItGoes()
    {
        QFETCH(bool, timed);
        Action(QStringLiteral("aColourByAge"))->trigger();
        Action(QStringLiteral("aDrawPointInCentre"))->trigger();
        TDLAFractal& Fractal = FWindow->Fractal();
        Fractal.SetGrowthLimits(2000, 0);
        Action(QStringLiteral("aSimulate"))->trigger();
        QVERIFY(!Action(QStringLiteral("aColourByAge"))->isEnabled());
        QVERIFY(Fractal.WaitForLimit(std::chrono::minutes(2)));
        const auto Count = [&](const std::function<bool(int, int)>& AOccupied) {
            int Occupied = 0;
            for (int Y = 0; Y < Fractal.Height(); ++Y)
                for (int X = 0; X < Fractal.Width(); ++X)
                    Occupied += AOccupied(X, Y);
            return Occupied;
        };
        const int Grown = Count([&](int X, int Y) { return Fractal.Pixels(X, Y) != -1; });
        if (timed)
            QTRY_COMPARE(
                Count([&](int X, int Y) { return (Viewer().Bitmap()->pixel(X, Y) & 0xFFFFFF) != 0xFFFFFF; }), Grown);
        else
            Action(QStringLiteral("aPreviewNow"))->trigger();
        QVERIFY(Fractal.Running());
        const auto Palette = MakePalette(TPaletteName::Viridis);
        const auto* MapBegin = Palette.begin() + FirstMapIndex;
        const QPoint Seed(Fractal.Width() / 2, Fractal.Height() / 2);
        const int Coloured = Count([&](int X, int Y) {
            const QRgb Pixel = Viewer().Bitmap()->pixel(X, Y) | 0xFF000000;
            return QPoint(X, Y) != Seed
                && std::any_of(MapBegin, Palette.end(), [&](const TRgb& AEach) { return Rgb(AEach) == Pixel; });
        });
        QCOMPARE(Coloured, Grown - 1);
        QVERIFY(Grown >= 1000);
    }

    void savedFile_data()
    {
        QTest::addColumn<bool>("colouring");
        QTest::newRow("black and white") << false;
        QTest::newRow("coloured") << true;
    }
    // Off, the file is the grid's as the engine writes it; on, it holds the colours shown, with
    // every fourth byte opaque.
    void savedFile()
    {
        QFETCH(bool, colouring);
        if (colouring)
            Action(QStringLiteral("aColourByAge"))->trigger();
        GrowTinyRun();
        const QByteArray Saved = Contents(Save(QStringLiteral("saved.bmp")));
        const QString Grid = FDir.filePath(QStringLiteral("grid.bmp"));
        FWindow->Fractal().SaveToFile(QFile::encodeName(Grid).toStdString());
        QCOMPARE(Saved == Contents(Grid), !colouring);
        if (!colouring)
            return;
        const QImage Read = QImage::fromData(Saved, "BMP").convertToFormat(QImage::Format_RGB32);
        QCOMPARE(Read.size(), QSize(Side, Side));
        const QImage& Shown = *Viewer().Bitmap();
        for (int Y = 0; Y < Side; ++Y)
            for (int X = 0; X < Side; ++X)
                QCOMPARE(Read.pixel(X, Y) | 0xFF000000, Shown.pixel(X, Y) | 0xFF000000);
        const auto Start = static_cast<qsizetype>(qFromLittleEndian<quint32>(Saved.constData() + 10));
        QCOMPARE(Saved.size() - Start, qsizetype{Side} * Side * 4);
        for (qsizetype I = Start + 3; I < Saved.size(); I += 4)
            QCOMPARE(static_cast<quint8>(Saved[I]), quint8{255});
    }

    // A .png saved while colouring holds the colours shown too.
    void savedPngIsColoured()
    {
        Action(QStringLiteral("aColourByAge"))->trigger();
        GrowTinyRun();
        const QByteArray Saved = Contents(Save(QStringLiteral("saved.png")));
        QVERIFY(Saved.startsWith("\x89PNG"));
        const QImage Read = QImage::fromData(Saved, "PNG").convertToFormat(QImage::Format_RGB32);
        const QImage& Shown = *Viewer().Bitmap();
        QCOMPARE(Read.size(), QSize(Side, Side));
        int Coloured = 0;
        for (int Y = 0; Y < Side; ++Y)
            for (int X = 0; X < Side; ++X) {
                QCOMPARE(Read.pixel(X, Y) | 0xFF000000, Shown.pixel(X, Y) | 0xFF000000);
                Coloured += qRed(Read.pixel(X, Y)) != qBlue(Read.pixel(X, Y));
            }
        QVERIFY(Coloured > 0);
    }

    void orderStartsAnew_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("clear") << QStringLiteral("aClear");
        QTest::newRow("set size") << QStringLiteral("aSetSize");
        QTest::newRow("new") << QStringLiteral("aNew");
    }
    void orderStartsAnew()
    {
        QFETCH(QString, command);
        Action(QStringLiteral("aColourByAge"))->trigger();
        GrowTinyRun();
        FDialogs->Inputs = {Side * 2, Side};
        Action(command)->trigger();
        QVERIFY(FWindow->Fractal().Arrivals());
        QCOMPARE(FWindow->Fractal().Arrivals()->Count(), 0);
        QVERIFY(Action(QStringLiteral("aColourByAge"))->isChecked());
    }

    void reductionFollowsColouring()
    {
        Action(QStringLiteral("aGreyByShare"))->trigger();
        QCOMPARE(Viewer().Reduction(), TReduction::rdShare);
        Action(QStringLiteral("aColourByAge"))->trigger();
        QCOMPARE(Viewer().Reduction(), TReduction::rdYoungest);
        QVERIFY(!Action(QStringLiteral("aGreyByShare"))->isEnabled());
        Action(QStringLiteral("aColourByAge"))->trigger();
        QCOMPARE(Viewer().Reduction(), TReduction::rdShare);
        QVERIFY(Action(QStringLiteral("aGreyByShare"))->isChecked());
    }

    // Colouring switched on after a run colours what that run grew: the order is kept all along.
    void colourByAgeAfterTheRun()
    {
        GrowTinyRun();
        QImage BlackAndWhite = Viewer().Bitmap()->copy();
        Action(QStringLiteral("aColourByAge"))->trigger();
        const QImage& Shown = *Viewer().Bitmap();
        int Coloured = 0;
        for (int Y = 0; Y < Side; ++Y)
            for (int X = 0; X < Side; ++X) {
                const QRgb Was = BlackAndWhite.pixel(X, Y) | 0xFF000000;
                const QRgb Now = Shown.pixel(X, Y) | 0xFF000000;
                QCOMPARE(Now == qRgb(255, 255, 255), Was == qRgb(255, 255, 255));
                Coloured += Now != Was;
            }
        QVERIFY(Coloured >= FWindow->Fractal().Arrivals()->Count() / 2);
    }
};

QTEST_MAIN(TestMainWindowColour)
#include "tst_mainWinColour.moc"
