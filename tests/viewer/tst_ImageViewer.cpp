// The viewer is checked by what it puts on the screen: each test renders it with grab() and
// reads single pixels, or drives it with real mouse events.
#include "ImageViewer.h"
#include "TestPictures.h"

#include <QtTest>

#include <memory>

namespace {

// Neither this colour nor Grey can be mistaken for a picture pixel: up to 512 pixels a side, At
// gives a blue of at most 17, against 40 here and 128 in Grey.
const QRgb Background = qRgb(20, 160, 40);
const QRgb Grey = qRgb(128, 128, 128);

// Where is in the viewer's coordinates, not the picture's. Expected must be opaque, as qRgb makes
// it, because Expect sets the alpha byte of what it reads.
struct TProbe {
    QPoint Where;
    QRgb Expected;
};

using TProbes = QList<TProbe>;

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

} // namespace

// Lets a probe list travel through QVariant, which the test tables need to store a column and
// fetch it again.
Q_DECLARE_METATYPE(TProbes)

class TImageViewerTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs init and cleanup around each test function and each row of its table, so no
    // offset, frame or picture carries over from one row to the next.
    void init();
    void cleanup();
    // A slot ending in _data is not run as a test; Qt Test calls it first to fill the table for
    // the slot of the same name.
    void PaintsPictureAndFrame_data();
    void PaintsPictureAndFrame();
    void WithoutPictureShowsBackgroundOnly();
    void DragFollowsPointerAndStopsAtEdges_data();
    void DragFollowsPointerAndStopsAtEdges();
    void OtherButtonsDoNotDrag_data();
    void OtherButtonsDoNotDrag();
    void RepaintsAtOnceOnlyWhenNeeded();
    void FourthByteIsNoTransparency_data();
    void FourthByteIsNoTransparency();
    void NewPictureOrSizeBringsOffsetIntoRange();
    void StaleOffsetShowsBackgroundBeyondPicture();
    void ShownPartIsWhatIsOnScreen();

private:
    // Kept out of the slots section, since Qt Test would run private slots as tests.
    void Show(QSize AClient);
    void Drag(Qt::MouseButton AButton, const QList<QPoint>& APath);
    void Expect(const TProbes& AProbes);

    std::unique_ptr<QWidget> FWindow;
    // Owned by FWindow as its child, so it is valid only from init to cleanup and must not be
    // deleted separately.
    TCountingViewer* FViewer = nullptr;
};

// The viewer fills a window whose background colour it takes over.
void TImageViewerTest::init()
{
    FWindow = std::make_unique<QWidget>();
    QPalette Palette = FWindow->palette();
    Palette.setColor(QPalette::Window, QColor(Background));
    FWindow->setPalette(Palette);
    FViewer = new TCountingViewer(FWindow.get());
    Show(QSize(200, 100));
    FWindow->show();
    // Waits for the window to be exposed, so that the tests start with a viewer that is really on
    // screen.
    QVERIFY(QTest::qWaitForWindowExposed(FWindow.get()));
}

void TImageViewerTest::cleanup()
{
    FWindow.reset();
}

void TImageViewerTest::Show(QSize AClient)
{
    // No layout ties the two together, so the window and the viewer are resized separately.
    FWindow->resize(AClient);
    FViewer->setGeometry(QRect(QPoint(0, 0), AClient));
}

// Presses at the path's first point, moves through the rest, and releases at the last.
void TImageViewerTest::Drag(Qt::MouseButton AButton, const QList<QPoint>& APath)
{
    // APath needs at least one point; with just one, the button is pressed and released in place.
    QTest::mousePress(FViewer, AButton, {}, APath.first());
    for (const QPoint& Point : APath.mid(1))
        QTest::mouseMove(FViewer, Point);
    QTest::mouseRelease(FViewer, AButton, {}, APath.last());
}

void TImageViewerTest::Expect(const TProbes& AProbes)
{
    // grab() renders through paintEvent and so raises Paints too; a test that counts paints must
    // keep this call outside the counted step.
    const QImage Shot = FViewer->grab().toImage();
    for (const TProbe& Probe : AProbes) {
        const QRgb Seen = Shot.pixel(Probe.Where) | 0xFF000000;
        // The macro returns at the first wrong pixel, so later probes in the list go unchecked.
        QVERIFY2(Seen == Probe.Expected,
            qPrintable(QStringLiteral("pixel (%1, %2) is %3, expected %4")
                           .arg(Probe.Where.x())
                           .arg(Probe.Where.y())
                           .arg(Seen, 8, 16, QLatin1Char('0'))
                           .arg(Probe.Expected, 8, 16, QLatin1Char('0'))));
    }
}

void TImageViewerTest::PaintsPictureAndFrame_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("client");
    QTest::addColumn<bool>("frame");
    QTest::addColumn<TProbes>("probes");

    // The margins are (817 - 512) / 2 = 152 and (626 - 512) / 2 = 57, so the picture's last pixel
    // lies at (152 + 511, 57 + 511) = (663, 568). Screen pixel (400, 300) then shows picture pixel
    // (248, 243).
    QTest::newRow("centred with outline on the picture's outermost pixels")
        << QSize(512, 512) << QSize(817, 626) << true
        << TProbes{{{152, 57}, Grey}, {{663, 57}, Grey}, {{152, 568}, Grey}, {{663, 568}, Grey}, {{400, 57}, Grey},
               {{400, 568}, Grey}, {{152, 300}, Grey}, {{663, 300}, Grey}, {{153, 58}, At(1, 1)},
               {{662, 567}, At(510, 510)}, {{400, 300}, At(248, 243)}, {{151, 300}, Background},
               {{664, 300}, Background}, {{400, 56}, Background}, {{400, 569}, Background}, {{0, 0}, Background},
               {{816, 625}, Background}};
    QTest::newRow("centred without frame")
        << QSize(512, 512) << QSize(817, 626) << false
        << TProbes{{{152, 57}, At(0, 0)}, {{663, 568}, At(511, 511)}, {{151, 57}, Background}, {{664, 568}, Background},
               {{152, 56}, Background}, {{152, 569}, Background}};
    // 21 - 10 = 11 splits into 5 on the left and 6 on the right, 13 - 10 = 3 into 1 above and 2
    // below.
    QTest::newRow("odd differences leave the extra pixel right and below")
        << QSize(10, 10) << QSize(21, 13) << false
        << TProbes{{{5, 1}, At(0, 0)}, {{14, 10}, At(9, 9)}, {{4, 1}, Background}, {{15, 10}, Background},
               {{5, 0}, Background}, {{14, 11}, Background}};
    // The margin is (201 - 100) / 2 = 50, so the picture covers columns 50 to 149. The left line
    // hides its first column, while the right one at 150 lies outside it, which is why column 149
    // still shows the picture.
    QTest::newRow("narrower only: lines on the first column and just right of the picture")
        << QSize(100, 300) << QSize(201, 200) << true
        << TProbes{{{50, 0}, Grey}, {{50, 199}, Grey}, {{150, 0}, Grey}, {{150, 199}, Grey}, {{51, 0}, At(1, 0)},
               {{149, 199}, At(99, 199)}, {{49, 100}, Background}, {{151, 100}, Background}, {{200, 0}, Background}};
    QTest::newRow("lower only: lines on the first row and just below the picture")
        << QSize(300, 100) << QSize(200, 201) << true
        << TProbes{{{0, 50}, Grey}, {{199, 50}, Grey}, {{0, 150}, Grey}, {{199, 150}, Grey}, {{0, 51}, At(0, 1)},
               {{199, 149}, At(199, 99)}, {{100, 49}, Background}, {{100, 151}, Background}, {{0, 200}, Background}};
    // The spare height of 51 puts 25 rows above the picture. Its rows are 25 to 124, with the
    // lower line at 125, and columns 0 and 199 show picture pixels.
    QTest::newRow("as wide as the viewer: no lines on that axis")
        << QSize(200, 100) << QSize(200, 151) << true
        << TProbes{{{0, 25}, Grey}, {{199, 125}, Grey}, {{0, 60}, At(0, 35)}, {{199, 60}, At(199, 35)},
               {{0, 24}, Background}, {{199, 126}, Background}};
    QTest::newRow("exactly as large: no frame")
        << QSize(200, 150) << QSize(200, 150) << true
        << TProbes{{{0, 0}, At(0, 0)}, {{199, 149}, At(199, 149)}, {{100, 0}, At(100, 0)}, {{0, 75}, At(0, 75)}};
    QTest::newRow("larger: the top left corner, no frame")
        << QSize(400, 300) << QSize(200, 100) << true << TProbes{{{0, 0}, At(0, 0)}, {{199, 99}, At(199, 99)}};
    QTest::newRow("one pixel: the outline is that pixel")
        << QSize(1, 1) << QSize(3, 3) << true
        << TProbes{{{1, 1}, Grey}, {{0, 0}, Background}, {{2, 2}, Background}, {{1, 0}, Background},
               {{0, 1}, Background}, {{2, 1}, Background}};
}

void TImageViewerTest::PaintsPictureAndFrame()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, client);
    QFETCH(bool, frame);
    QFETCH(TProbes, probes);

    // The viewer is handed the address of this image, so it has to stay alive while the probes are
    // read.
    const QImage Shown = Picture(picture);
    Show(client);
    FViewer->SetFrame(frame);
    FViewer->SetBitmap(&Shown);
    Expect(probes);
}

void TImageViewerTest::WithoutPictureShowsBackgroundOnly()
{
    FViewer->SetFrame(true);
    QImage Expected(FViewer->size(), QImage::Format_RGB32);
    Expected.fill(Background);
    // Compares the whole surface, not just probes; the conversion gives both images the same
    // format.
    QCOMPARE(FViewer->grab().toImage().convertToFormat(QImage::Format_RGB32), Expected);
}

void TImageViewerTest::DragFollowsPointerAndStopsAtEdges_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QList<QPoint>>("path");
    QTest::addColumn<QPoint>("offset");
    QTest::addColumn<TProbes>("probes");

    // The viewer is 200 x 100.
    QTest::newRow("follows the pointer") << QSize(400, 300) << QList<QPoint>{{100, 50}, {90, 45}, {60, 20}}
                                         << QPoint(40, 30) << TProbes{{{0, 0}, At(40, 30)}, {{199, 99}, At(239, 129)}};
    // The offset can reach 400 - 200 = 200 across and 300 - 100 = 200 down; the last move asks for
    // 600 and 550.
    QTest::newRow("stops at the right and bottom edges")
        << QSize(400, 300) << QList<QPoint>{{100, 50}, {60, 20}, {-500, -500}} << QPoint(200, 200)
        << TProbes{{{0, 0}, At(200, 200)}, {{199, 99}, At(399, 299)}};
    QTest::newRow("stops at the left and top edges")
        << QSize(400, 300) << QList<QPoint>{{100, 50}, {60, 20}, {900, 900}} << QPoint(0, 0)
        << TProbes{{{0, 0}, At(0, 0)}};
    // The picture is centred with a margin of 50, so screen column 51 shows its column 1. Only the
    // vertical part of the drag counts: 50 - 10 = 40.
    QTest::newRow("a narrower picture moves only vertically")
        << QSize(100, 300) << QList<QPoint>{{100, 50}, {40, 10}} << QPoint(0, 40)
        << TProbes{{{51, 0}, At(1, 40)}, {{149, 99}, At(99, 139)}, {{49, 0}, Background}};
    QTest::newRow("an equally wide picture moves only vertically")
        << QSize(200, 300) << QList<QPoint>{{100, 50}, {40, 10}} << QPoint(0, 40)
        << TProbes{{{0, 0}, At(0, 40)}, {{199, 99}, At(199, 139)}};
    // Centred at ((200 - 50) / 2, (100 - 50) / 2) = (75, 25), before and after the drag.
    QTest::newRow("a smaller picture stays put")
        << QSize(50, 50) << QList<QPoint>{{100, 50}, {0, 0}, {199, 99}} << QPoint(0, 0)
        << TProbes{{{75, 25}, At(0, 0)}, {{124, 74}, At(49, 49)}};
}

void TImageViewerTest::DragFollowsPointerAndStopsAtEdges()
{
    QFETCH(QSize, picture);
    QFETCH(QList<QPoint>, path);
    QFETCH(QPoint, offset);
    QFETCH(TProbes, probes);

    const QImage Shown = Picture(picture);
    FViewer->SetBitmap(&Shown);
    Drag(Qt::LeftButton, path);
    // The offset grows as the pointer moves left and up: from (100, 50) to (60, 20) gives (40,
    // 30).
    QCOMPARE(FViewer->Offset(), offset);
    Expect(probes);
}

void TImageViewerTest::OtherButtonsDoNotDrag_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::newRow("right") << Qt::RightButton;
    QTest::newRow("middle") << Qt::MiddleButton;
}

void TImageViewerTest::OtherButtonsDoNotDrag()
{
    QFETCH(Qt::MouseButton, button);

    const QImage Shown = Picture(QSize(400, 300));
    FViewer->SetBitmap(&Shown);
    Drag(button, {{100, 50}, {60, 20}, {10, 5}});
    QCOMPARE(FViewer->Offset(), QPoint(0, 0));
    Expect({{{0, 0}, At(0, 0)}});
}

// Each step has an exact count of paints. Setting a picture repaints even if it is the same one,
// while a frame setting repaints only when its value changes. The order matters, because each
// expected count depends on the state left by the step before.
void TImageViewerTest::RepaintsAtOnceOnlyWhenNeeded()
{
    const QImage Shown = Picture(QSize(50, 50));
    FViewer->SetBitmap(&Shown);
    // Delivers paints still pending from the setup, which would otherwise be counted in the first
    // step.
    QCoreApplication::processEvents();
    // Counts just the paints that have happened by the time AStep returns, so a repaint merely
    // scheduled for later does not show up.
    const auto PaintsOf = [this](auto AStep) {
        const int Before = FViewer->Paints;
        AStep();
        return FViewer->Paints - Before;
    };

    QCOMPARE(PaintsOf([&] { FViewer->SetBitmap(&Shown); }), 1);
    QCOMPARE(PaintsOf([&] { FViewer->SetBitmap(nullptr); }), 1);
    QCOMPARE(PaintsOf([&] { FViewer->SetBitmap(&Shown); }), 1);
    QCOMPARE(PaintsOf([&] { FViewer->SetFrame(false); }), 0);
    QCOMPARE(PaintsOf([&] { FViewer->SetFrame(true); }), 1);
    QCOMPARE(PaintsOf([&] { FViewer->SetFrame(true); }), 0);
    // This is the colour the frame starts with, so nothing changes and no paint is expected.
    QCOMPARE(PaintsOf([&] { FViewer->SetFrameColor(QColor(128, 128, 128)); }), 0);
    QCOMPARE(PaintsOf([&] { FViewer->SetFrameColor(Qt::red); }), 1);
    QCOMPARE(PaintsOf([&] { FViewer->SetFrameColor(Qt::red); }), 0);
    // Every drag step repaints, even when the picture cannot move.
    QCOMPARE(PaintsOf([&] { Drag(Qt::LeftButton, {{10, 10}, {20, 20}, {30, 30}, {30, 30}}); }), 3);
    QCOMPARE(PaintsOf([&] { Drag(Qt::RightButton, {{10, 10}, {20, 20}}); }), 0);
    // The red outline covers the picture's first pixel at (75, 25); one step further in, the
    // picture itself shows.
    Expect({{{75, 25}, qRgb(255, 0, 0)}, {{76, 26}, At(1, 1)}});
}

void TImageViewerTest::FourthByteIsNoTransparency_data()
{
    QTest::addColumn<QImage::Format>("format");
    QTest::addColumn<quint32>("stored");
    QTest::addColumn<QRgb>("shown");

    QTest::newRow("RGB32 0 is black") << QImage::Format_RGB32 << 0x00000000u << qRgb(0, 0, 0);
    QTest::newRow("RGB32 white with byte 0") << QImage::Format_RGB32 << 0x00FFFFFFu << qRgb(255, 255, 255);
    QTest::newRow("ARGB32 0 is black") << QImage::Format_ARGB32 << 0x00000000u << qRgb(0, 0, 0);
    QTest::newRow("ARGB32 white with byte 0") << QImage::Format_ARGB32 << 0x00FFFFFFu << qRgb(255, 255, 255);
    // Blending would mix this half-transparent red with the green background; the viewer must show
    // it as full red.
    QTest::newRow("ARGB32 half red") << QImage::Format_ARGB32 << 0x80FF0000u << qRgb(255, 0, 0);
    QTest::newRow("premultiplied 0 is black") << QImage::Format_ARGB32_Premultiplied << 0x00000000u << qRgb(0, 0, 0);
}

void TImageViewerTest::FourthByteIsNoTransparency()
{
    QFETCH(QImage::Format, format);
    QFETCH(quint32, stored);
    QFETCH(QRgb, shown);

    QImage Shown(4, 4, format);
    // Writes the raw 32-bit values into the rows, so the fourth byte is stored exactly as the
    // table gives it.
    for (int Y = 0; Y < Shown.height(); ++Y)
        std::fill_n(reinterpret_cast<quint32*>(Shown.scanLine(Y)), Shown.width(), stored);
    // The margin is (10 - 4) / 2 = 3, so the picture covers 3 to 6 on both axes: (4, 4) is inside
    // it and off its outer edge, (2, 2) is outside.
    Show(QSize(10, 10));
    FViewer->SetBitmap(&Shown);
    Expect({{{4, 4}, shown}, {{2, 2}, Background}});
}

// A drag leaves the offset at its largest; a smaller picture or a larger viewer pulls it back.
void TImageViewerTest::NewPictureOrSizeBringsOffsetIntoRange()
{
    const QImage Large = Picture(QSize(400, 300));
    const QImage Smaller = Picture(QSize(250, 150));
    FViewer->SetBitmap(&Large);
    Drag(Qt::LeftButton, {{199, 99}, {0, 0}, {-300, -300}});
    QCOMPARE(FViewer->Offset(), QPoint(200, 200));

    FViewer->SetBitmap(&Smaller);
    // The new limits are 250 - 200 = 50 and 150 - 100 = 50.
    QCOMPARE(FViewer->Offset(), QPoint(50, 50));
    Expect({{{0, 0}, At(50, 50)}, {{199, 99}, At(249, 149)}});

    // Now the viewer is wider than the picture, so the horizontal offset drops to 0 and the margin
    // is (300 - 250) / 2 = 25. Vertically 150 - 120 = 30 remains.
    Show(QSize(300, 120));
    QCOMPARE(FViewer->Offset(), QPoint(0, 30));
    Expect({{{25, 0}, At(0, 30)}, {{274, 119}, At(249, 149)}, {{24, 0}, Background}});

    // Without a picture a drag moves the offset freely; the next picture brings it back.
    FViewer->SetBitmap(nullptr);
    Drag(Qt::LeftButton, {{10, 10}, {60, 70}});
    // The drag starts from the offset (0, 30) left above: 0 + 10 - 60 = -50 and 30 + 10 - 70 =
    // -30.
    QCOMPARE(FViewer->Offset(), QPoint(-50, -30));
    FViewer->SetBitmap(&Large);
    QCOMPARE(FViewer->Offset(), QPoint(0, 0));
}

// A picture that shrinks in place, without being set again, must not be read beyond its edges.
void TImageViewerTest::StaleOffsetShowsBackgroundBeyondPicture()
{
    QImage Shown = Picture(QSize(400, 300));
    FViewer->SetBitmap(&Shown);
    Drag(Qt::LeftButton, {{199, 99}, {-300, -300}});
    QCOMPARE(FViewer->Offset(), QPoint(200, 200));

    // Assigning to Shown keeps its address, so the viewer meets the new size without a SetBitmap
    // call and its offset stays at (200, 200). That leaves 250 - 200 = 50 columns and 220 - 200 =
    // 20 rows to show.
    Shown = Picture(QSize(250, 220));
    Expect({{{0, 0}, At(200, 200)}, {{49, 19}, At(249, 219)}, {{50, 0}, Background}, {{0, 20}, Background},
        {{199, 99}, Background}});

    // Now the offset lies wholly beyond the picture, so nothing of it is left to paint.
    Shown = Picture(QSize(150, 150));
    Expect({{{0, 0}, Background}, {{199, 99}, Background}});
}

// The part of the picture on screen, as the painting shows it: whole when smaller, the window
// at the offset when larger, and cut at the picture's edges when the offset is stale.
void TImageViewerTest::ShownPartIsWhatIsOnScreen()
{
    // Without a picture the shown part is an empty rectangle.
    QCOMPARE(FViewer->ShownPart(), QRect());
    QImage Shown = Picture(QSize(50, 50));
    FViewer->SetBitmap(&Shown);
    QCOMPARE(FViewer->ShownPart(), QRect(0, 0, 50, 50));

    Shown = Picture(QSize(400, 300));
    FViewer->SetBitmap(&Shown);
    Drag(Qt::LeftButton, {{100, 50}, {60, 20}});
    // The position is the offset in the picture, the size that of the viewer, 200 x 100.
    QCOMPARE(FViewer->ShownPart(), QRect(40, 30, 200, 100));
    Expect({{{0, 0}, At(40, 30)}, {{199, 99}, At(239, 129)}});

    Drag(Qt::LeftButton, {{199, 99}, {-300, -300}});
    // Shrinks the picture in place again, leaving the offset stale at (200, 200).
    Shown = Picture(QSize(250, 220));
    QCOMPARE(FViewer->ShownPart(), QRect(200, 200, 50, 20));
    Expect({{{49, 19}, At(249, 219)}, {{50, 0}, Background}, {{0, 20}, Background}});
}

// Supplies a main that creates the application and runs the test slots. The moc output is included
// below because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TImageViewerTest)
#include "tst_ImageViewer.moc"
