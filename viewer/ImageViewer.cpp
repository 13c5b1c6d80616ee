#include "ImageViewer.h"

#include "Types.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The fourth byte of a pixel is never transparency. Qt's 32-bit formats with an alpha channel
// share the layout of Format_RGB32, which ignores that byte, so they are read as that format in
// place; every other format is drawn with a plain source copy, which blends nothing either.
QImage OpaqueView(const QImage& APicture)
{
    switch (APicture.format()) {
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return QImage(
            APicture.constBits(), APicture.width(), APicture.height(), APicture.bytesPerLine(), QImage::Format_RGB32);
    default: return APicture;
    }
}

QColor Opaque(const QColor& AColor)
{
    return QColor::fromRgb(AColor.rgb());
}

// A rectangle from logical to device pixels or back: the whole pixels that it touches.
QRect Scaled(const QRect& ARect, qreal AFactor)
{
    return QRectF(QRectF(ARect).topLeft() * AFactor, QRectF(ARect).size() * AFactor).toAlignedRect();
}

} // namespace

TImageViewer::TImageViewer(QWidget* AOwner) : QWidget(AOwner)
{
    // The paint covers every pixel of the widget from its own buffer.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
}

void TImageViewer::SetBitmap(const QImage* AValue)
{
    FBitmap = AValue;
    Reduce();
    ClampOffset();
    repaint();
}

void TImageViewer::PictureChanged(const std::vector<QRect>& AParts)
{
    if (!FBitmap)
        return;
    if (FZoom < 0)
        ReduceParts(AParts);
    // Only where the parts are on screen is painted anew.
    const QRect Shown = ShownPart();
    QRect Dirty;
    for (const QRect& Part : AParts)
        if (Part.intersects(Shown))
            Dirty |= OnScreen(Part & Shown);
    if (!Dirty.isEmpty())
        repaint(Scaled(Dirty, 1 / devicePixelRatioF()));
}

void TImageViewer::SetZoom(int ALevel, QPointF AAnchor)
{
    const int Level = std::clamp(ALevel, ZoomMin, ZoomMax);
    if (Level == FZoom)
        return;
    const QPointF Point = PicturePointAt(AAnchor);
    FZoom = Level;
    FOffset = (Point * Scale() - AAnchor).toPoint();
    Reduce();
    ClampOffset();
    repaint();
    emit ZoomChanged();
}

void TImageViewer::SetZoom(int ALevel)
{
    SetZoom(ALevel, QPointF(FBuffer.width(), FBuffer.height()) / 2);
}

void TImageViewer::ZoomBy(int ASteps)
{
    const QPoint Pointer = mapFromGlobal(QCursor::pos());
    if (rect().contains(Pointer))
        SetZoom(FZoom + ASteps, DevicePoint(Pointer));
    else
        SetZoom(FZoom + ASteps);
}

int TImageViewer::FitZoom() const
{
    if (!FBitmap)
        return 0;
    int Level = ZoomMax;
    while (Level > ZoomMin) {
        const QSize Size = ShownSizeAt(Level);
        if (Size.width() <= FBuffer.width() && Size.height() <= FBuffer.height())
            break;
        --Level;
    }
    return Level;
}

void TImageViewer::CentreOn(QPointF APoint)
{
    FOffset = (APoint * Scale() - QPointF(FBuffer.width(), FBuffer.height()) / 2).toPoint();
    ClampOffset();
    repaint();
}

QPointF TImageViewer::PicturePointAt(QPointF ADevicePoint) const
{
    return (ADevicePoint - Origin()) / Scale();
}

void TImageViewer::SetReduction(TReduction AValue)
{
    if (AValue == FReduction)
        return;
    FReduction = AValue;
    Reduce();
    repaint();
}

void TImageViewer::SetFrame(bool AValue)
{
    if (AValue == FFrame)
        return;
    FFrame = AValue;
    repaint();
}

void TImageViewer::SetFrameColor(const QColor& AValue)
{
    if (AValue == FFrameColor)
        return;
    FFrameColor = AValue;
    repaint();
}

// The buffer is drawn in device pixels and handed to the screen tagged with the pixel ratio,
// so that each of its pixels lands on exactly one screen pixel, however the screen is scaled.
// A paint of part of the widget draws that part of the buffer anew: every change of what the
// widget shows asks for a paint of all it changes, so the rest of the buffer is as it should be.
// A buffer made anew is drawn whole.
void TImageViewer::paintEvent(QPaintEvent* AEvent)
{
    FitBuffer(); // the widget may have moved to a screen of another pixel ratio
    QPainter Buffer(&FBuffer);
    if (!std::exchange(FBufferNew, false))
        Buffer.setClipRect(Scaled(AEvent->rect(), devicePixelRatioF()));
    Buffer.setCompositionMode(QPainter::CompositionMode_Source);
    Buffer.fillRect(FBuffer.rect(), Opaque(palette().color(backgroundRole())));
    if (FBitmap)
        DrawPicture(Buffer);
    Buffer.end();
    QImage Screen(FBuffer.constBits(), FBuffer.width(), FBuffer.height(), FBuffer.bytesPerLine(), FBuffer.format());
    Screen.setDevicePixelRatio(devicePixelRatioF());
    QPainter(this).drawImage(QPointF(0, 0), Screen);
}

void TImageViewer::mousePressEvent(QMouseEvent* AEvent)
{
    FLastMouse = DevicePoint(AEvent->position());
}

void TImageViewer::mouseMoveEvent(QMouseEvent* AEvent)
{
    const QPoint Mouse = DevicePoint(AEvent->position());
    if (AEvent->buttons() & Qt::LeftButton)
        DragBy(FLastMouse - Mouse);
    FLastMouse = Mouse;
}

void TImageViewer::resizeEvent(QResizeEvent*)
{
    FitBuffer();
}

// Ctrl and the wheel zoom about the pointer, a power of two for each step of the wheel.
void TImageViewer::wheelEvent(QWheelEvent* AEvent)
{
    if (!(AEvent->modifiers() & Qt::ControlModifier)) {
        AEvent->ignore();
        return;
    }
    FWheel += AEvent->angleDelta().y();
    const int Steps = FWheel / QWheelEvent::DefaultDeltasPerStep;
    FWheel -= Steps * QWheelEvent::DefaultDeltasPerStep;
    if (Steps != 0)
        SetZoom(FZoom + Steps, DevicePoint(AEvent->position()));
    AEvent->accept();
}

QSize TImageViewer::DeviceSize() const
{
    const qreal Ratio = devicePixelRatioF();
    return {static_cast<int>(std::ceil(width() * Ratio)), static_cast<int>(std::ceil(height() * Ratio))};
}

QPoint TImageViewer::DevicePoint(const QPointF& APosition) const
{
    return (APosition * devicePixelRatioF()).toPoint();
}

// The buffer covers the widget in device pixels; it is made anew only when that size changes.
void TImageViewer::FitBuffer()
{
    const QSize Size = DeviceSize();
    if (FBuffer.size() == Size)
        return;
    FBuffer = QImage(Size, QImage::Format_RGB32);
    FBufferNew = true;
    ClampOffset();
}

QSize TImageViewer::ShownSizeAt(int ALevel) const
{
    if (!FBitmap)
        return {0, 0};
    if (ALevel >= 0)
        return FBitmap->size() * (1 << ALevel);
    return ReducedSize(FBitmap->size(), -ALevel);
}

QSize TImageViewer::ShownSize() const
{
    return ShownSizeAt(FZoom);
}

// Centred on each axis on which the picture as shown is smaller than the widget, with an odd
// difference leaving the extra pixel right and below; drawn from the offset on every other axis.
QRect TImageViewer::OnScreen(const QRect& APart) const
{
    if (FZoom >= 0)
        return QRect(APart.topLeft() * (1 << FZoom) + Origin(), APart.size() * (1 << FZoom));
    const int Shift = -FZoom;
    return QRect(
        QPoint(APart.left() >> Shift, APart.top() >> Shift), QPoint(APart.right() >> Shift, APart.bottom() >> Shift))
        .translated(Origin());
}

QPoint TImageViewer::Origin() const
{
    const QSize Shown = ShownSize();
    const int CW = FBuffer.width();
    const int CH = FBuffer.height();
    return {Shown.width() < CW ? (CW - Shown.width()) / 2 : -FOffset.x(),
        Shown.height() < CH ? (CH - Shown.height()) / 2 : -FOffset.y()};
}

double TImageViewer::Scale() const
{
    return std::ldexp(1.0, FZoom);
}

// At 1:1 a block copy from the picture; zoomed out a block copy from the reduced picture; zoomed
// in each picture pixel as a square of device pixels. Then the frame on the centred axes.
void TImageViewer::DrawPicture(QPainter& ABuffer) const
{
    const QPoint Shift = Origin();
    if (FZoom == 0) {
        const QRect Source = ShownPart();
        if (!Source.isEmpty())
            ABuffer.drawImage(Source.topLeft() + Shift, OpaqueView(*FBitmap), Source);
    } else if (FZoom < 0) {
        const QRect Source = QRect(-Shift, FBuffer.size()) & FReduced.rect();
        if (!Source.isEmpty())
            ABuffer.drawImage(Source.topLeft() + Shift, FReduced, Source);
    } else {
        const QRect Source = ShownPart();
        const int Side = 1 << FZoom;
        if (!Source.isEmpty())
            ABuffer.drawImage(
                QRect(Source.topLeft() * Side + Shift, Source.size() * Side), OpaqueView(*FBitmap), Source);
    }
    DrawFrame(ABuffer);
}

// The frame marks the picture's edges on the axes on which it is centred.
void TImageViewer::DrawFrame(QPainter& ABuffer) const
{
    const QSize Shown = ShownSize();
    const int W = Shown.width();
    const int H = Shown.height();
    const int CW = FBuffer.width();
    const int CH = FBuffer.height();
    const bool SmallX = W < CW;
    const bool SmallY = H < CH;
    if (!FFrame || !(SmallX || SmallY))
        return;
    const int X0 = Origin().x();
    const int Y0 = Origin().y();
    const QColor Colour = Opaque(FFrameColor);
    const auto Line = [&](int AX, int AY, int AWidth, int AHeight) {
        ABuffer.fillRect(AX, AY, AWidth, AHeight, Colour);
    };
    if (SmallX && SmallY) {
        // The outline lies on the picture's own outermost pixels.
        Line(X0, Y0, W, 1);
        Line(X0, Y0 + H - 1, W, 1);
        Line(X0, Y0, 1, H);
        Line(X0 + W - 1, Y0, 1, H);
    } else if (SmallX) {
        // The picture's first column and the column just right of it, full height.
        Line(X0, 0, 1, CH);
        Line(X0 + W, 0, 1, CH);
    } else {
        // The picture's first row and the row just below it, full width.
        Line(0, Y0, CW, 1);
        Line(0, Y0 + H, CW, 1);
    }
}

// An offset left over from an earlier picture may reach past the picture's edges: only what
// lies inside it is shown, the rest of the widget keeps the background.
QRect TImageViewer::ShownPart() const
{
    if (!FBitmap)
        return {};
    const QPoint Shift = Origin();
    const QPoint First = -Shift;
    const QPoint Last = QPoint(FBuffer.width(), FBuffer.height()) - Shift - QPoint(1, 1);
    QRect Shown;
    if (FZoom >= 0)
        Shown = QRect(QPoint(First.x() >> FZoom, First.y() >> FZoom), QPoint(Last.x() >> FZoom, Last.y() >> FZoom));
    else
        Shown = QRect(First * (1 << -FZoom), (Last + QPoint(1, 1)) * (1 << -FZoom) - QPoint(1, 1));
    return Shown & FBitmap->rect();
}

// The picture follows the pointer and stops at its edges; every step repaints, moved or not.
void TImageViewer::DragBy(const QPoint& ADistance)
{
    FOffset += ADistance;
    ClampOffset();
    repaint();
}

// Keeps the offset within the picture. Every caller repaints afterwards. Without a picture the
// offset is left as it is, to be brought into range when one is set.
void TImageViewer::ClampOffset()
{
    if (!FBitmap)
        return;
    const QSize Shown = ShownSize();
    FOffset.setX(EnsureRangeMinMax(FOffset.x(), 0, std::max(Shown.width() - FBuffer.width(), 0)));
    FOffset.setY(EnsureRangeMinMax(FOffset.y(), 0, std::max(Shown.height() - FBuffer.height(), 0)));
}

void TImageViewer::Reduce()
{
    FStale.clear();
    FStaleMarks.clear();
    if (!FBitmap || FZoom >= 0) {
        FReduced = QImage();
        return;
    }
    // Every pixel of the picture is read: on a large one the pointer shows the wait.
    constexpr qint64 BusyPixels = qint64{4096} * 4096;
    struct TWait {
        bool On;
        ~TWait()
        {
            if (On)
                QGuiApplication::restoreOverrideCursor();
        }
    } const Wait{qint64{FBitmap->width()} * FBitmap->height() >= BusyPixels};
    if (Wait.On)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    FReduced = ReducePicture(*FBitmap, -FZoom, FReduction);
    FStaleMarks.assign(static_cast<std::size_t>(FReduced.width()) * static_cast<std::size_t>(FReduced.height()), 0);
}

// Each reduced pixel that a part meets is made anew from its whole block, once however many
// parts meet it.
void TImageViewer::ReduceParts(const std::vector<QRect>& AParts)
{
    const int Shift = -FZoom;
    if (FReduced.size() != ReducedSize(FBitmap->size(), Shift)) {
        Reduce();
        return;
    }
    const std::size_t Across = static_cast<std::size_t>(FReduced.width());
    for (const QRect& Part : AParts) {
        const QRect Reduced = QRect(QPoint(Part.left() >> Shift, Part.top() >> Shift),
                                  QPoint(Part.right() >> Shift, Part.bottom() >> Shift))
            & FReduced.rect();
        for (int Y = Reduced.top(); Y <= Reduced.bottom(); ++Y)
            for (int X = Reduced.left(); X <= Reduced.right(); ++X)
                if (std::exchange(FStaleMarks[static_cast<std::size_t>(Y) * Across + static_cast<std::size_t>(X)], 1)
                    == 0)
                    FStale.push_back({QPoint(X, Y), std::max(Part.top(), Y << Shift)});
    }
    for (const TStale& Stale : FStale) {
        const QPoint At = Stale.Reduced;
        reinterpret_cast<QRgb*>(FReduced.scanLine(At.y()))[At.x()] = ReduceBlock(
            *FBitmap, Shift, FReduction, At, Stale.FirstRow);
        FStaleMarks[static_cast<std::size_t>(At.y()) * Across + static_cast<std::size_t>(At.x())] = 0;
    }
    FStale.clear();
}
