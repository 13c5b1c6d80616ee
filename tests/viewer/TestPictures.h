// Test pictures whose every pixel names its own position, so that a probe of the screen knows
// which picture pixel it sees.
#pragma once

#include <QImage>
#include <QSize>

inline QRgb At(int AX, int AY)
{
    return qRgb(AX & 0xFF, AY & 0xFF, ((AX >> 8) << 4) | (AY >> 8));
}

inline QImage Picture(QSize ASize)
{
    QImage Result(ASize, QImage::Format_RGB32);
    for (int Y = 0; Y < ASize.height(); ++Y)
        for (int X = 0; X < ASize.width(); ++X)
            Result.setPixel(X, Y, At(X, Y));
    return Result;
}
