// A picture shrunk by a power of two, as the viewer shows it zoomed out: each reduced pixel
// stands for a square block of 2^AShift x 2^AShift picture pixels (cut short at the right and
// bottom edges). Thin dark lines must stay visible, so the default rule takes the darkest of the
// block; another greys the pixel by the share of dark in the block. Only rdYoungest reads the
// fourth byte of a pixel, as a rank and never as transparency: the reduced pixels are opaque.
#pragma once

#include <QImage>
#include <QRect>

#include <cstdint>

enum class TReduction : std::uint8_t {
    rdDarkest,  // each colour channel the least of the block: one black pixel makes it black
    rdShare,    // each colour channel grey by the block's share of black: any black at least
                // mid grey, so that thin branches stay visible, a full block black
    rdYoungest, // the pixel of the highest rank (YoungestRank), the first of them in rows
};

// The rank of a pixel under rdYoungest: 0 for white, else its fourth byte plus one, a fourth
// byte of 255 counting as 0: any colour outranks white, the grid's black ranks 1, and a fourth
// byte of 254 ranks highest.
inline int YoungestRank(QRgb APixel)
{
    if ((APixel & 0xFFFFFF) == 0xFFFFFF)
        return 0;
    const int Fourth = static_cast<int>(APixel >> 24);
    return Fourth == 0xFF ? 1 : Fourth + 1;
}

// The size of APicture reduced by 2^AShift: every partial block counts.
QSize ReducedSize(QSize APicture, int AShift);
// The whole picture reduced, in Format_RGB32.
QImage ReducePicture(const QImage& APicture, int AShift, TReduction ARule);
// The reduced pixel at AReduced from its whole block, opaque. The block's row AFirstRow, where a
// change has just darkened it most likely, is looked at first: under rdDarkest the first black
// pixel settles the block, and the rest of it is not read.
QRgb ReduceBlock(const QImage& APicture, int AShift, TReduction ARule, QPoint AReduced, int AFirstRow = -1);
// The block of picture pixels behind a reduced pixel, cut at the picture's edges.
QRect BlockOf(QPoint AReduced, int AShift, QSize APicture);
