/*
 * Draws a cluster into an image by way of two buffers, the coverage and the youngest disc of each
 * pixel, from which PixelColour works out the colour. Grow adds new discs to the buffers and
 * paints only the marked blocks; a change of zoom, centre, size or colours goes through Redraw,
 * which fills the buffers afresh. paintEvent merely copies the finished image. Errors in the
 * resize, drag and wheel handlers pass through Guarded, while direct callers of the public methods
 * get them as exceptions.
 */
#include "DiscView.h"

#include "AgeColours.h"
#include "Exceptions.h"
#include "frostmoss/OffLattice.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The screen is repainted by blocks of this many device pixels a side.
constexpr int BlockSide = 32;
// How dark a pixel that any disc reaches is at least, while discs are a pixel wide or narrower.
constexpr float LeastShade = 0.5F;
// Disc edges are sampled this many times a pixel each way.
constexpr int Samples = 4;
// The view's margin around the cluster when zoomed to fit, in diameters.
constexpr double FitMargin = 1;

constexpr std::uint32_t Opaque = 0xFF000000U;

} // namespace

TDiscView::TDiscView(QWidget* AOwner) : QWidget(AOwner)
{
    // Qt then does not clear the background, so paintEvent has to fill the whole exposed area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::WheelFocus);
}

void TDiscView::SetCluster(const TOffLatticeCluster* ACluster)
{
    FCluster = ACluster;
    ZoomToFit();
}

void TDiscView::SetColours(const TAgeColours* AColours)
{
    FColours = AColours;
    Redraw();
}

double TDiscView::Scale() const
{
    return std::ldexp(1.0, FZoom);
}

void TDiscView::SetZoom(int ALevel)
{
    // Asking for a zoom ends the following of the cluster, even when the level turns out to be the
    // present one.
    FFitting = false;
    const int Level = std::clamp(ALevel, ZoomMin, ZoomMax);
    if (Level == FZoom)
        return;
    FZoom = Level;
    Redraw();
    emit ZoomChanged();
}

void TDiscView::ZoomBy(int ASteps)
{
    SetZoom(FZoom + ASteps);
}

int TDiscView::FitZoom() const
{
    // The radius reaches to the outermost centre, so half a diameter is added for the disc itself.
    // Radius 100 makes an extent of 203 diameters; in 800 pixels that allows 3.94 pixels each,
    // which rounds down to level 1, or 2 pixels.
    const double Extent = 2 * ((FCluster ? FCluster->Radius() : 0) + 0.5 + FitMargin);
    // At least one pixel, so that a view of no size does not ask for the logarithm of zero.
    const double Room = std::max(1.0, std::min(width(), height()) * devicePixelRatioF());
    return std::clamp(static_cast<int>(std::floor(std::log2(Room / Extent))), ZoomMin, ZoomMax);
}

void TDiscView::ZoomToFit()
{
    const int Before = FZoom;
    FZoom = FitZoom();
    FCentre = QPointF(0, 0);
    FFitting = true;
    Redraw();
    if (FZoom != Before)
        emit ZoomChanged();
}

void TDiscView::CentreOn(QPointF APoint)
{
    FFitting = false;
    FCentre = APoint;
    Redraw();
}

void TDiscView::Grow()
{
    if (!FCluster)
        return;
    // No image means nothing has been drawn yet or the last redraw failed; this tries again with
    // all the discs.
    if (FImage.isNull()) {
        Redraw();
        return;
    }
    // Following only ever zooms out here. The redraw reads the count itself, so the new discs are
    // included.
    if (FFitting && FitZoom() < FZoom) {
        ZoomToFit();
        return;
    }
    // Read once, since the cluster may grow meanwhile: the discs added and the cut then go by the
    // same number.
    const std::int64_t Count = FCluster->Count();
    AddDiscs(FDrawn, Count);
    // A new cut shifts the colours of old discs too, so painting the marked blocks would not be
    // enough. Coverage stays valid, and no disc has to be added again.
    if (FColours && TAgeColours::CutAnew(FCut, Count)) {
        FCut = Count;
        PaintAll();
    } else
        PaintMarked();
}

void TDiscView::Guarded(const std::function<void()>& AStep)
{
    try {
        AStep();
    } catch (const std::exception& Error) {
        // Without a handler the error is dropped.
        if (FOnError)
            FOnError(Error);
    }
}

void TDiscView::Drop()
{
    FImage = QImage();
    FCoverage = {};
    FYoungest = {};
    FMarked = {};
    FMarks = {};
    FBlocksPerRow = 0;
    FDrawn = 0;
    update();
}

// A redraw that fails (a buffer beyond memory) leaves no buffer that the next discs could miss.
void TDiscView::Redraw()
{
    try {
        Draw();
    } catch (...) {
        Drop();
        throw;
    }
}

void TDiscView::Draw()
{
    const qreal Ratio = devicePixelRatioF();
    const int W = std::max(1, static_cast<int>(std::ceil(width() * Ratio)));
    const int H = std::max(1, static_cast<int>(std::ceil(height() * Ratio)));
    // The image and the block flags depend on the size alone and are kept while it stays the same;
    // the two pixel buffers are reset at every draw.
    if (FImage.size() != QSize(W, H)) {
        FImage = QImage(W, H, QImage::Format_RGB32);
        if (FImage.isNull())
            throw EOutOfMemory();
        // Rounded up, so that a partial block at the edge counts: 800 pixels make 25 blocks, 801
        // make 26.
        FBlocksPerRow = (W + BlockSide - 1) / BlockSide;
        FMarked.assign(static_cast<std::size_t>(FBlocksPerRow) * ((H + BlockSide - 1) / BlockSide), 0);
    }
    FImage.setDevicePixelRatio(Ratio);
    const auto Pixels = static_cast<std::size_t>(W) * static_cast<std::size_t>(H);
    FCoverage.assign(Pixels, 0.0F);
    FYoungest.assign(Pixels, -1);
    FDrawn = 0;
    // Without a cluster the count is 0, and AddDiscs then never touches the null pointer.
    FCut = FCluster ? FCluster->Count() : 0;
    AddDiscs(0, FCut);
    PaintAll();
}

void TDiscView::AddDiscs(std::int64_t AFrom, std::int64_t ATo)
{
    // Ascending order matters: Cover overwrites the youngest disc of a pixel with the latest one
    // it is given.
    for (std::int64_t Index = AFrom; Index < ATo; ++Index) {
        const TOffLatticeCentre Disc = FCluster->Centre(Index);
        AddDisc(Index, Disc.X, Disc.Y);
    }
    FDrawn = std::max(FDrawn, ATo);
}

void TDiscView::AddDisc(std::int64_t AIndex, double AX, double AY)
{
    const double S = Scale();
    const double Px = FImage.width() / 2.0 + (AX - FCentre.x()) * S;
    const double Py = FImage.height() / 2.0 + (AY - FCentre.y()) * S;
    const auto Index = static_cast<std::int32_t>(std::min<std::int64_t>(AIndex, INT32_MAX));
    // The test for negative positions comes before the cast, which would otherwise pull -0.3 into
    // column 0. The share is the disc's area in pixels: 0.785 at level 0 and 0.196 at level -1.
    if (FZoom <= 0) {
        // A pixel wide or narrower: all of its area goes to the pixel of its centre.
        if (Px >= 0 && Py >= 0 && Px < FImage.width() && Py < FImage.height())
            Cover(static_cast<int>(Px), static_cast<int>(Py), static_cast<float>(S * S * std::numbers::pi / 4), Index);
        return;
    }
    const double R = S / 2;
    // Discs wholly off the image are left out before the casts below, which also keeps those
    // within the range of int.
    if (Px + R < 0 || Py + R < 0 || Px - R >= FImage.width() || Py - R >= FImage.height())
        return;
    const int X0 = std::max(0, static_cast<int>(std::floor(Px - R)));
    const int Y0 = std::max(0, static_cast<int>(std::floor(Py - R)));
    const int X1 = std::min(FImage.width() - 1, static_cast<int>(std::floor(Px + R)));
    const int Y1 = std::min(FImage.height() - 1, static_cast<int>(std::floor(Py + R)));
    // A pixel lies wholly inside the disc or outside it when its centre is more than half its
    // diagonal inside or outside the circle; only the pixels in between are sampled.
    const double HalfDiagonal = std::numbers::sqrt2 / 2;
    // Squared limits, to compare with D2 without a root. At level 1 R is 1, so pixels up to 0.086
    // count as full and those from 2.914 on are skipped.
    const double Inner = R > HalfDiagonal ? (R - HalfDiagonal) * (R - HalfDiagonal) : -1;
    const double Outer = (R + HalfDiagonal) * (R + HalfDiagonal);
    for (int Y = Y0; Y <= Y1; ++Y) {
        const double Dy = Y + 0.5 - Py;
        for (int X = X0; X <= X1; ++X) {
            const double Dx = X + 0.5 - Px;
            const double D2 = Dx * Dx + Dy * Dy;
            if (D2 >= Outer)
                continue;
            if (D2 <= Inner) {
                Cover(X, Y, 1.0F, Index);
                continue;
            }
            int Inside = 0;
            for (int Sy = 0; Sy < Samples; ++Sy)
                for (int Sx = 0; Sx < Samples; ++Sx) {
                    // Sample points sit in the middle of a 4 by 4 division of the pixel; 5 of 16
                    // inside give a share of 0.3125.
                    const double Ex = X + (Sx + 0.5) / Samples - Px;
                    const double Ey = Y + (Sy + 0.5) / Samples - Py;
                    Inside += Ex * Ex + Ey * Ey < R * R;
                }
            if (Inside > 0)
                Cover(X, Y, static_cast<float>(Inside) / (Samples * Samples), Index);
        }
    }
}

void TDiscView::Cover(int AX, int AY, float AShare, std::int32_t AIndex)
{
    const std::size_t At = static_cast<std::size_t>(AY) * static_cast<std::size_t>(FImage.width()) + AX;
    // The sum can pass 1 where discs share a pixel; PixelColour caps it.
    FCoverage[At] += AShare;
    FYoungest[At] = AIndex;
    // In an image 800 pixels wide, pixel (70, 40) lies in block 1 * 25 + 2 = 27. The flag keeps a
    // block from being listed twice.
    const std::int32_t Block = AY / BlockSide * FBlocksPerRow + AX / BlockSide;
    if (!FMarked[static_cast<std::size_t>(Block)]) {
        FMarked[static_cast<std::size_t>(Block)] = 1;
        FMarks.push_back(Block);
    }
}

std::uint32_t TDiscView::PixelColour(std::size_t AAt) const
{
    const float Coverage = FCoverage[AAt];
    // Leaving here also keeps the -1 of an untouched pixel from reaching ColourOf as an index.
    if (Coverage <= 0)
        return Opaque | 0xFFFFFFU;
    const float Full = std::min(Coverage, 1.0F);
    // One black disc at level -1 covers 0.196, which gives a darkness of 0.598 and a grey of 102.
    // Above level 0 the coverage is used as it is.
    const float Dark = FZoom <= 0 ? LeastShade + (1 - LeastShade) * Full : Full;
    const std::uint32_t Colour = FColours ? FColours->ColourOf(FYoungest[AAt], FCut) : 0;
    const auto Mix = [Dark](std::uint32_t AChannel) {
        return static_cast<std::uint32_t>(std::lround(255 * (1 - Dark) + static_cast<float>(AChannel) * Dark));
    };
    return Opaque | Mix(Colour >> 16 & 0xFF) << 16 | Mix(Colour >> 8 & 0xFF) << 8 | Mix(Colour & 0xFF);
}

void TDiscView::PaintMarked()
{
    QRegion Changed;
    const qreal Ratio = devicePixelRatioF();
    for (const std::int32_t Block : FMarks) {
        FMarked[static_cast<std::size_t>(Block)] = 0;
        const QRect Part = QRect(
            (Block % FBlocksPerRow) * BlockSide, (Block / FBlocksPerRow) * BlockSide, BlockSide, BlockSide)
                               .intersected(FImage.rect());
        for (int Y = Part.top(); Y <= Part.bottom(); ++Y) {
            auto* Row = reinterpret_cast<std::uint32_t*>(FImage.scanLine(Y));
            const std::size_t RowStart = static_cast<std::size_t>(Y) * static_cast<std::size_t>(FImage.width());
            for (int X = Part.left(); X <= Part.right(); ++X)
                Row[X] = PixelColour(RowStart + static_cast<std::size_t>(X));
        }
        // Qt wants the region in logical pixels. Rounding outwards keeps the block's edges in it
        // at a fractional ratio: at 1.5, device pixels 32 to 64 become 21 to 43.
        Changed += QRectF(QPointF(Part.topLeft()) / Ratio, QSizeF(Part.size()) / Ratio).toAlignedRect();
    }
    FMarks.clear();
    if (!Changed.isEmpty())
        update(Changed);
}

void TDiscView::PaintAll()
{
    // The whole image is painted below, so pending marks are dropped; flags left set would keep
    // Cover from listing those blocks again.
    for (const std::int32_t Block : FMarks)
        FMarked[static_cast<std::size_t>(Block)] = 0;
    FMarks.clear();
    for (int Y = 0; Y < FImage.height(); ++Y) {
        auto* Row = reinterpret_cast<std::uint32_t*>(FImage.scanLine(Y));
        const std::size_t RowStart = static_cast<std::size_t>(Y) * static_cast<std::size_t>(FImage.width());
        for (int X = 0; X < FImage.width(); ++X)
            Row[X] = PixelColour(RowStart + static_cast<std::size_t>(X));
    }
    update();
}

void TDiscView::paintEvent(QPaintEvent* AEvent)
{
    QPainter Painter(this);
    Painter.setClipRegion(AEvent->region());
    if (FImage.isNull())
        Painter.fillRect(rect(), Qt::white);
    else
        Painter.drawImage(QPointF(0, 0), FImage);
}

void TDiscView::resizeEvent(QResizeEvent* AEvent)
{
    QWidget::resizeEvent(AEvent);
    Guarded([this] {
        if (FFitting)
            ZoomToFit();
        else
            Redraw();
    });
}

void TDiscView::mousePressEvent(QMouseEvent* AEvent)
{
    FLastMouse = AEvent->position().toPoint();
}

void TDiscView::mouseMoveEvent(QMouseEvent* AEvent)
{
    if (!(AEvent->buttons() & Qt::LeftButton))
        return;
    const QPoint Now = AEvent->position().toPoint();
    // Mouse positions are logical pixels, the centre is in diameters: 10 pixels at ratio 2 and
    // level 2 are 10 * 2 / 4 = 5 diameters. Subtracting them makes the cluster follow the mouse.
    const QPointF Moved = QPointF(Now - FLastMouse) * devicePixelRatioF() / Scale();
    FLastMouse = Now;
    Guarded([&] { CentreOn(FCentre - Moved); });
}

void TDiscView::wheelEvent(QWheelEvent* AEvent)
{
    if (!(AEvent->modifiers() & Qt::ControlModifier)) {
        // Left to the parent widget, so that a plain wheel turn is not swallowed.
        AEvent->ignore();
        return;
    }
    // Fine wheels send parts of a step, which add up here. With 120 to a step, three turns of 50
    // give one step and leave 30; division towards zero treats the other direction alike.
    FWheel += AEvent->angleDelta().y();
    const int Steps = FWheel / QWheelEvent::DefaultDeltasPerStep;
    FWheel -= Steps * QWheelEvent::DefaultDeltasPerStep;
    if (Steps != 0)
        Guarded([&] { ZoomBy(Steps); });
    AEvent->accept();
}
