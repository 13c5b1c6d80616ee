#include "ImageViewer.h"

#include "Types.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// The fourth byte of a pixel is never transparency. Qt's 32-bit formats with an alpha channel
// share the layout of Format_RGB32, which ignores that byte, so they are read as that format in
// place; every other format is drawn with a plain source copy, which blends nothing either.
QImage OpaqueView(const QImage& APicture)
{
    switch (APicture.format()) {
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return QImage(APicture.constBits(), APicture.width(), APicture.height(),
                      APicture.bytesPerLine(), QImage::Format_RGB32);
    default:
        return APicture;
    }
}

QColor Opaque(const QColor& AColor)
{
    return QColor::fromRgb(AColor.rgb());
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
    ClampOffset();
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
void TImageViewer::paintEvent(QPaintEvent*)
{
    FitBuffer(); // the widget may have moved to a screen of another pixel ratio
    QPainter Buffer(&FBuffer);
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
    ClampOffset();
}

// Centres the picture on each axis on which it is smaller than the widget and shows it from the
// offset on every other axis; the frame marks the picture's edges on the centred axes. All of it
// in device pixels: one picture pixel is one screen pixel.
void TImageViewer::DrawPicture(QPainter& ABuffer) const
{
    const int W = FBitmap->width();
    const int H = FBitmap->height();
    const int CW = FBuffer.width();
    const int CH = FBuffer.height();
    const bool SmallX = W < CW;
    const bool SmallY = H < CH;
    const int X0 = (CW - W) / 2;
    const int Y0 = (CH - H) / 2;

    // The shift from picture to buffer coordinates.
    const QPoint Shift(SmallX ? X0 : -FOffset.x(), SmallY ? Y0 : -FOffset.y());
    const QRect Source = ShownPart();
    if (!Source.isEmpty())
        ABuffer.drawImage(Source.topLeft() + Shift, OpaqueView(*FBitmap), Source);

    if (!FFrame || !(SmallX || SmallY))
        return;
    const QColor Colour = Opaque(FFrameColor);
    const auto Line = [&](int AX, int AY, int AWidth, int AHeight) { ABuffer.fillRect(AX, AY, AWidth, AHeight, Colour); };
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
    const int W = FBitmap->width();
    const int H = FBitmap->height();
    const bool SmallX = W < FBuffer.width();
    const bool SmallY = H < FBuffer.height();
    const QRect Shown(SmallX ? 0 : FOffset.x(), SmallY ? 0 : FOffset.y(), SmallX ? W : FBuffer.width(),
                      SmallY ? H : FBuffer.height());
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
    FOffset.setX(EnsureRangeMinMax(FOffset.x(), 0, std::max(FBitmap->width() - FBuffer.width(), 0)));
    FOffset.setY(EnsureRangeMinMax(FOffset.y(), 0, std::max(FBitmap->height() - FBuffer.height(), 0)));
}
