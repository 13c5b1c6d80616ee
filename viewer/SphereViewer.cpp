/*
 * Holds the spheres and the frame of a Qt widget and redraws its picture when either has changed.
 * Changes of view and colour mark the picture stale and ask for a repaint at once, while new
 * spheres wait for a single-shot timer. The paint event calls Draw if the picture is stale or of
 * the wrong size, and Draw passes through Render to the splat renderer. RenderToImage takes the
 * same way with a copy of the frame, so it leaves the view as it was. While FFollowing is set,
 * growth and resizing fit the zoom again.
 */
#include "SphereViewer.h"

#include "frostmoss/OffLattice3D.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr double DegreesPerPixel = 0.5; // of a drag that orbits
constexpr double ZoomStep = 1.25;       // a step of the wheel
constexpr int WheelStep = 120;          // the wheel's angle of a step
constexpr double FitShare = 0.95;       // of the widget's smaller side that a fitted cluster takes
// Growth draws anew at most this often, and never takes more than a fifth of the window thread.
constexpr int GrowthIntervalMin = 40;
// In milliseconds of waiting for each millisecond of the last drawing: 30 ms of drawing gives a
// wait of 150 ms, and 5 ms gives the minimum of 40.
constexpr int GrowthIntervalPerDraw = 5;
// The spheres are put in order for drawing anew once the ones appended since are more than an
// eighth of all of them, and as many as this.
constexpr std::size_t OrderAnewAfter = 4096;
constexpr std::size_t OrderedShare = 8;

} // namespace

TSphereViewer::TSphereViewer(QWidget* AOwner) : QWidget(AOwner)
{
    // Tells Qt not to clear the background first, as the picture covers the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // The scale of 1 stands until Fit replaces it at the end of the constructor.
    FFrame.View = {AzimuthAtStart, ElevationAtStart, 1};
    FGrowthTimer.setSingleShot(true);
    connect(&FGrowthTimer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    Fit();
}

void TSphereViewer::SetCluster(const std::vector<TSphereParticle>& AParticles)
{
    FSpheres.clear();
    // Must go back to zero with the spheres: Render subtracts it from the count without a sign,
    // and a smaller cluster would make the difference wrap round.
    FOrdered = 0;
    FReach = 0.5;
    AppendSpheres(AParticles.data(), AParticles.size());
}

void TSphereViewer::AppendSpheres(const TSphereParticle* AParticles, std::size_t ACount)
{
    FSpheres.reserve(FSpheres.size() + ACount);
    // Goes back from the surface to the centre, so that the reach grows from the spheres shown
    // earlier. A new centre at (3, 4, 0) lies 5 away and gives a reach of at least 5.5.
    double Farthest = FReach - 0.5;
    for (std::size_t I = 0; I < ACount; ++I) {
        const TSphereParticle& P = AParticles[I];
        // The age is the number of spheres before this one. It stays right after a reordering,
        // which moves spheres but keeps their number.
        FSpheres.push_back({static_cast<float>(P.X), static_cast<float>(P.Y), static_cast<float>(P.Z),
            static_cast<std::uint32_t>(FSpheres.size())});
        Farthest = std::max(Farthest, std::sqrt(P.X * P.X + P.Y * P.Y + P.Z * P.Z));
    }
    FReach = Farthest + 0.5;
    SpheresChanged();
}

void TSphereViewer::AppendFrom(const TSphereCluster& ACluster)
{
    // The number shown is also the index of the next particle to fetch. The total is read once, so
    // a cluster that grows meanwhile leaves its newest spheres to the next call.
    const auto Shown = static_cast<std::int64_t>(Count());
    const std::int64_t Total = ACluster.Count();
    if (Total <= Shown)
        return;
    std::vector<TSphereParticle> New;
    New.reserve(static_cast<std::size_t>(Total - Shown));
    for (std::int64_t I = Shown; I < Total; ++I)
        New.push_back(ACluster.Particle(I));
    AppendSpheres(New.data(), New.size());
}

void TSphereViewer::Clear()
{
    SetCluster({});
}

void TSphereViewer::SetColourMap(const std::array<QRgb, 256>& AColours)
{
    // Drops the alpha byte, since the colours are kept as 0xRRGGBB and the renderer sets its own.
    for (std::size_t I = 0; I < AColours.size(); ++I)
        FColours[I] = AColours[I] & 0xffffffu;
    FColoured = true;
    FStale = true;
    update();
}

void TSphereViewer::SetGrey()
{
    FColoured = false;
    FStale = true;
    update();
}

void TSphereViewer::SetView(double AAzimuth, double AElevation)
{
    // Brings the azimuth into -180..180, so 350 becomes -10 and long turning cannot build up a
    // large angle.
    FFrame.View.Azimuth = std::remainder(AAzimuth, 360.0);
    FFrame.View.Elevation = std::clamp(AElevation, -90.0, 90.0);
    ViewMoved();
}

void TSphereViewer::SetZoom(double APixelsPerDiameter)
{
    // Following has to end here, or the next spheres appended would fit the zoom again and undo
    // this one.
    FFollowing = false;
    FFrame.View.PixelsPerDiameter = std::clamp(APixelsPerDiameter, ZoomMin, ZoomMax);
    ViewMoved();
}

void TSphereViewer::SetCentre(double AX, double AY, double AZ)
{
    FFollowing = false;
    FFrame.Centre[0] = AX;
    FFrame.Centre[1] = AY;
    FFrame.Centre[2] = AZ;
    ViewMoved();
}

void TSphereViewer::ResetView()
{
    // The angles are set directly instead of through SetView, so that ViewChanged is emitted once,
    // with the whole view in place.
    FFrame.View.Azimuth = AzimuthAtStart;
    FFrame.View.Elevation = ElevationAtStart;
    FFollowing = true;
    Fit();
    ViewMoved();
}

void TSphereViewer::ZoomToFit()
{
    FFollowing = true;
    Fit();
    ViewMoved();
}

double TSphereViewer::FitZoom() const
{
    const QSize Size = DeviceSize();
    // With 800 by 600 device pixels and a reach of 9.5 this is 570 / 19 = 30 pixels a diameter.
    // Where the clamp raises the zoom to ZoomMin, the cluster no longer fits.
    return std::clamp(FitShare * std::min(Size.width(), Size.height()) / (2 * FReach), ZoomMin, ZoomMax);
}

void TSphereViewer::Fit()
{
    FFrame.View.PixelsPerDiameter = FitZoom();
    std::fill(std::begin(FFrame.Centre), std::end(FFrame.Centre), 0.0);
}

QSize TSphereViewer::DeviceSize() const
{
    const double Ratio = devicePixelRatioF();
    return {static_cast<int>(std::lround(width() * Ratio)), static_cast<int>(std::lround(height() * Ratio))};
}

void TSphereViewer::SpheresChanged()
{
    // A zoom changed here by following does not emit ViewChanged.
    if (FFollowing)
        Fit();
    FStale = true;
    // A running timer is left alone; starting it again with each append would keep putting off the
    // repaint while spheres arrive quickly.
    if (!FGrowthTimer.isActive())
        FGrowthTimer.start(std::max(GrowthIntervalMin, GrowthIntervalPerDraw * FDrawMilliseconds));
}

void TSphereViewer::ViewMoved()
{
    FStale = true;
    update();
    emit ViewChanged();
}

void TSphereViewer::Draw()
{
    QElapsedTimer Clock;
    Clock.start();
    const QSize Size = DeviceSize();
    if (FPicture.size() != Size)
        FPicture = QImage(Size, QImage::Format_RGB32);
    FFrame.Width = Size.width();
    FFrame.Height = Size.height();
    Render(FFrame, FPicture);
    // Lets Qt draw the device pixels at the widget's logical size; without it the picture would
    // come out too large on a scaled screen.
    FPicture.setDevicePixelRatio(devicePixelRatioF());
    FStale = false;
    FDrawMilliseconds = static_cast<int>(Clock.elapsed());
}

QImage TSphereViewer::RenderToImage(QSize ASize)
{
    QImage Picture(ASize, QImage::Format_RGB32);
    if (Picture.isNull())
        return Picture;
    TSphereFrame Frame = FFrame;
    const QSize Shown = DeviceSize();
    // The smaller ratio keeps the scene within both sides: from 800 by 600 to 1600 by 900 the zoom
    // grows by 1.5, not 2. An empty widget is left out to avoid dividing by zero.
    if (!Shown.isEmpty() && ASize != Shown)
        Frame.View.PixelsPerDiameter *= std::min(
            static_cast<double>(ASize.width()) / Shown.width(), static_cast<double>(ASize.height()) / Shown.height());
    Frame.Width = ASize.width();
    Frame.Height = ASize.height();
    Render(Frame, Picture);
    return Picture;
}

void TSphereViewer::Render(const TSphereFrame& AFrame, QImage& APicture)
{
    if (APicture.isNull())
        return;
    // Sorting handles all spheres, so it waits for enough new ones: more than 4096 of 20000, or
    // more than 12500 of 100000.
    if (Count() - FOrdered > std::max(OrderAnewAfter, Count() / OrderedShare)) {
        OrderForDrawing(FSpheres);
        FOrdered = Count();
    }
    // The stride is in pixels, hence the row's bytes divided by four.
    FSplat.Render(FSpheres.data(), Count(), AFrame, FColoured ? &FColours : nullptr,
        reinterpret_cast<std::uint32_t*>(APicture.bits()), APicture.bytesPerLine() / 4);
}

void TSphereViewer::paintEvent(QPaintEvent*)
{
    // The size is compared too, because a change of the device pixel ratio can alter it without
    // setting FStale.
    if (FStale || FPicture.size() != DeviceSize())
        Draw();
    QPainter Painter(this);
    Painter.drawImage(QPoint(0, 0), FPicture);
}

void TSphereViewer::resizeEvent(QResizeEvent*)
{
    // No update is needed, as Qt sends a paint event after a resize.
    if (FFollowing)
        Fit();
    FStale = true;
}

void TSphereViewer::mousePressEvent(QMouseEvent* AEvent)
{
    FLastMouse = AEvent->position().toPoint();
}

void TSphereViewer::mouseMoveEvent(QMouseEvent* AEvent)
{
    const QPoint Mouse = AEvent->position().toPoint();
    const QPoint By = Mouse - FLastMouse;
    FLastMouse = Mouse;
    if (AEvent->buttons() & Qt::LeftButton) {
        // The scene turns with the pointer: a drag to the right brings its left side forward,
        // a drag down shows it more from above.
        SetView(FFrame.View.Azimuth - By.x() * DegreesPerPixel, FFrame.View.Elevation + By.y() * DegreesPerPixel);
    } else if (AEvent->buttons() & Qt::RightButton) {
        // The scene moves with the pointer.
        const TViewAxes Axes = ViewAxes(FFrame.View);
        // The mouse moves in logical pixels and the zoom counts device pixels. At a zoom of 40 and
        // a ratio of 2, a drag of 20 moves the centre by one diameter.
        const double Scale = FFrame.View.PixelsPerDiameter / devicePixelRatioF();
        double Centre[3];
        for (int K = 0; K < 3; ++K)
            Centre[K] = FFrame.Centre[K] - (By.x() * Axes.Right[K] - By.y() * Axes.Up[K]) / Scale;
        SetCentre(Centre[0], Centre[1], Centre[2]);
    }
}

void TSphereViewer::wheelEvent(QWheelEvent* AEvent)
{
    FWheel += AEvent->angleDelta().y();
    // Devices may send parts of a step, so the remainder is kept: three turns of 50 make one step
    // and leave 30. The division cuts towards zero, so turning back works alike.
    const int Steps = FWheel / WheelStep;
    FWheel -= Steps * WheelStep;
    // Without a whole step SetZoom must not run, as it would end following although the zoom
    // stayed the same.
    if (Steps != 0)
        SetZoom(FFrame.View.PixelsPerDiameter * std::pow(ZoomStep, Steps));
    AEvent->accept();
}

void TSphereViewer::keyPressEvent(QKeyEvent* AEvent)
{
    if (AEvent->key() == Qt::Key_Home || AEvent->key() == Qt::Key_R)
        ResetView();
    else
        QWidget::keyPressEvent(AEvent);
}
