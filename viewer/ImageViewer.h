// A widget that shows one picture at its natural size: centred on each axis on which it is
// smaller than the widget, pannable with the left mouse button on each axis on which it is not,
// with an optional one-pixel frame. It never owns or frees the picture it shows.
#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QWidget>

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

    // The picture pixel at the left and top edges on each axis on which the picture is not
    // smaller than the widget. Picture pixels are the screen's device pixels: on a scaled
    // screen the picture keeps its size in those and moves with the pointer in those.
    QPoint Offset() const { return FOffset; }
    // The part of the picture on screen, in picture pixels; empty without a picture. A picture
    // that changes in place needs a repaint only when the change meets this part.
    QRect ShownPart() const;

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;

private:
    // The widget's size and a pointer position in device pixels.
    QSize DeviceSize() const;
    QPoint DevicePoint(const QPointF& APosition) const;
    void FitBuffer();
    void DrawPicture(QPainter& ABuffer) const;
    void DragBy(const QPoint& ADistance);
    void ClampOffset();

    QPoint FLastMouse{0, 0}; // in device pixels, as the offset
    const QImage* FBitmap = nullptr;
    QImage FBuffer; // the widget in device pixels
    QPoint FOffset{0, 0};
    bool FFrame = false;
    QColor FFrameColor{128, 128, 128};
};
