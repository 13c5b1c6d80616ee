// A widget that shows one picture at its natural size or zoomed by a power of two: centred on
// each axis on which it is smaller than the widget, pannable with the left mouse button on each
// axis on which it is not, with an optional one-pixel frame. It never owns or frees the picture
// it shows.
#pragma once

#include "Reduction.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QWidget>

#include <vector>

class QPainter;

class TImageViewer : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool Frame READ Frame WRITE SetFrame)
    Q_PROPERTY(QColor FrameColor READ FrameColor WRITE SetFrameColor)

public:
    explicit TImageViewer(QWidget* AOwner = nullptr);

    // The picture shown, not owned; nullptr for none. Setting it always repaints at once.
    // Its fourth byte is never transparency: a 32-bit picture shows its colours as stored.
    const QImage* Bitmap() const { return FBitmap; }
    void SetBitmap(const QImage* AValue);
    // Setting either of these repaints at once, and only when the value changes.
    bool Frame() const { return FFrame; }
    void SetFrame(bool AValue);
    QColor FrameColor() const { return FFrameColor; }
    void SetFrameColor(const QColor& AValue);

    // The shown pixel at the left and top edges on each axis on which the picture as shown is
    // not smaller than the widget; at 1:1 a picture pixel. Shown pixels are the screen's device
    // pixels: on a scaled screen the picture keeps its size in those and moves with the pointer
    // in those.
    QPoint Offset() const { return FOffset; }
    // The part of the picture on screen, in picture pixels; empty without a picture. A picture
    // that changes in place needs a repaint only when the change meets this part.
    QRect ShownPart() const;
    // The picture shown has changed in place within AParts (picture pixels): what the zoomed-out
    // view keeps of them is brought up to date, and the part of the widget that they are on, if
    // any, repaints at once.
    void PictureChanged(const std::vector<QRect>& AParts);

    // The zoom: 2^Zoom device pixels to a picture pixel, 0 (1:1) at first; below 0 one device
    // pixel shows a block of 2^-Zoom x 2^-Zoom picture pixels, reduced by Reduction. Any change
    // repaints at once and signals ZoomChanged.
    static constexpr int ZoomMin = -12;
    static constexpr int ZoomMax = 5;
    int Zoom() const { return FZoom; }
    // Zooms to ALevel (kept within ZoomMin..ZoomMax) so that the picture point at the device
    // pixel AAnchor stays there, as far as the panning bounds allow.
    void SetZoom(int ALevel, QPointF AAnchor);
    // The same about the widget's centre.
    void SetZoom(int ALevel);
    // Zooms by ASteps powers of two about the pointer when it is over the widget, else about
    // the centre.
    void ZoomBy(int ASteps);
    // The largest zoom at which all of the picture fits in the widget (0 without a picture).
    int FitZoom() const;
    // Puts the picture point APoint (in picture pixels) in the middle of the widget, as far as
    // the panning bounds allow.
    void CentreOn(QPointF APoint);
    // The picture point at a device pixel of the widget, in picture pixels.
    QPointF PicturePointAt(QPointF ADevicePoint) const;
    TReduction Reduction() const { return FReduction; }
    void SetReduction(TReduction AValue);

signals:
    void ZoomChanged();

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void wheelEvent(QWheelEvent* AEvent) override;

private:
    // The widget's size and a pointer position in device pixels.
    QSize DeviceSize() const;
    QPoint DevicePoint(const QPointF& APosition) const;
    void FitBuffer();
    // The picture's size as shown at the zoom, in device pixels.
    QSize ShownSizeAt(int ALevel) const;
    QSize ShownSize() const;
    // Where the picture's top left corner lies in the buffer.
    QPoint Origin() const;
    // Where a part of the picture lies in the buffer.
    QRect OnScreen(const QRect& APart) const;
    double Scale() const;
    void DrawPicture(QPainter& ABuffer) const;
    void DrawFrame(QPainter& ABuffer) const;
    void DragBy(const QPoint& ADistance);
    void ClampOffset();
    // Makes the reduced picture anew for a zoom below 0; drops it otherwise.
    void Reduce();
    void ReduceParts(const std::vector<QRect>& AParts);

    QPoint FLastMouse{0, 0}; // in device pixels, as the offset
    const QImage* FBitmap = nullptr;
    QImage FBuffer;         // the widget in device pixels
    bool FBufferNew = true; // made anew since the last paint
    QPoint FOffset{0, 0};   // in device pixels of the picture as shown at the zoom
    bool FFrame = false;
    QColor FFrameColor{128, 128, 128};
    int FZoom = 0;
    TReduction FReduction = TReduction::rdDarkest;
    QImage FReduced; // the picture reduced, while the zoom is below 0
    struct TStale {
        QPoint Reduced;
        int FirstRow; // the top row of the first part that met it
    };
    std::vector<TStale> FStale;            // reduced pixels to make anew, each once
    std::vector<std::uint8_t> FStaleMarks; // one a reduced pixel: listed in FStale
    int FWheel = 0;                        // wheel turns not yet a whole step
};
