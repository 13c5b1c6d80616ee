#include "ImageViewer.h"

TImageViewer::TImageViewer(QWidget* AOwner) : QWidget(AOwner) {}
void TImageViewer::SetBitmap(const QImage* AValue) { FBitmap = AValue; repaint(); }
void TImageViewer::SetFrame(bool AValue) { FFrame = AValue; }
void TImageViewer::SetFrameColor(const QColor& AValue) { FFrameColor = AValue; }
void TImageViewer::paintEvent(QPaintEvent*) {}
void TImageViewer::mousePressEvent(QMouseEvent*) {}
void TImageViewer::mouseMoveEvent(QMouseEvent*) {}
void TImageViewer::mouseReleaseEvent(QMouseEvent*) {}
void TImageViewer::resizeEvent(QResizeEvent*) {}
void TImageViewer::ClampOffset(bool) {}
