// The exchange picture: 32 bits per pixel, rows top-down and contiguous, each pixel the four
// bytes blue, green, red and a fourth byte that carries no transparency. The viewer can wrap
// it in a QImage (Format_RGB32) without converting a pixel; the bitmap codec reads and writes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class TPicture {
public:
    // Asks for a picture whose bytes the caller overwrites, every one of them, before use.
    struct TUninitialised {};

    TPicture() = default;
    // A picture of AWidth x AHeight pixels, every byte 0. Raises ERangeError for a negative size
    // and EOutOfMemory, before anything is allocated, when the pixels would not fit in the
    // memory the process can still use.
    TPicture(std::int32_t AWidth, std::int32_t AHeight);
    // The same with bytes of no particular value, for callers that fill every row.
    TPicture(std::int32_t AWidth, std::int32_t AHeight, TUninitialised);

    std::int32_t Width() const { return FWidth; }
    std::int32_t Height() const { return FHeight; }
    std::size_t BytesPerLine() const { return static_cast<std::size_t>(FWidth) * 4; }

    // Row Y (0 = top) as Width x 4 bytes.
    std::uint8_t* ScanLine(std::int32_t Y) { return FBits.get() + static_cast<std::size_t>(Y) * BytesPerLine(); }
    const std::uint8_t* ScanLine(std::int32_t Y) const
    {
        return FBits.get() + static_cast<std::size_t>(Y) * BytesPerLine();
    }
    // All rows, top row first; nullptr for a picture without pixels.
    std::uint8_t* Bits() { return FBits.get(); }
    const std::uint8_t* Bits() const { return FBits.get(); }

    // Gives the system back the pixel block that a freed large picture left for the next one of
    // its size: once the pictures change size (a new, opened or resized grid) it is of no use,
    // and would hold as much memory as the old picture did.
    static void ReleaseSpare();

private:
    // Hands large pixel blocks back for the next picture of the same size (see Picture.cpp).
    struct TRelease {
        std::size_t Bytes;
        void operator()(std::uint8_t* ABits) const;
    };

    TPicture(std::int32_t AWidth, std::int32_t AHeight, bool AZeroed);

    std::int32_t FWidth = 0;
    std::int32_t FHeight = 0;
    std::unique_ptr<std::uint8_t[], TRelease> FBits;
};
