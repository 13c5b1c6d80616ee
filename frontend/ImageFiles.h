// Picture files of the tool: the engine's bitmap files, and PNG through libpng.
#pragma once

#include "Colouring.h"
#include "GrowOptions.h"
#include "frostmoss/Frostmoss.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// How an opened picture is held: in 32-bit pixels, as a display needs them, or, for a 1-bit grey
// PNG (black and white, as grow writes one), packed at one bit a pixel: a picture as large as a
// grown unbounded canvas then fits, for the tool and Python, which only measure and grow it.
enum class TPixelStorage { Full, PackTwoTone };

// Opens a picture into the grid as the program opens a bitmap: a PNG (told by its signature)
// or anything the engine's bitmap reader takes; pure white becomes the empty value -1.
// Raises the engine's errors; on failure the grid is as it was.
void LoadImage(TDLAFractal& AFractal, const std::string& AFileName, TPixelStorage AStorage = TPixelStorage::Full);

// Writes the grid by the file name's extension: .png as 1-bit grey when every pixel is black or
// white and as 8-bit RGB otherwise, .bmp through the engine's 32-bit writer. The file appears
// only once it is complete.
void SaveImage(const TDLAFractal& AFractal, const std::string& AFileName);
// The same in the format given, whatever the name says.
void SaveImage(const TDLAFractal& AFractal, const std::string& AFileName, TImageFormat AFormat);

// Writes a coloured picture by the file name's extension: .png as 8-bit indexed with its
// palette; .bmp by painting the colours into AGrid, of the picture's size, and writing that.
void SaveColouredImage(const TIndexedPicture& APicture, TDLAFractal& AGrid, const std::string& AFileName);

// Runs a file operation and puts the file's name before any error that does not name it (an
// EFOpenError or EFCreateError, or a text that begins with the name and a colon, does). The
// error raised then is an Exception that holds the original one nested (std::nested_exception),
// for callers that tell errors apart by their kind.
void OnFile(const std::string& AFileName, const std::function<void()>& AOperation);

// Decodes a PNG of any colour type and depth into a picture with a fourth byte of 0; a
// transparent pixel is laid over white. Raises EFOpenError, EReadError (the file ends early, or
// before anything is allocated, declares more pixels than its size can hold), EOutOfMemory or,
// for an index beyond the palette and anything else libpng refuses, an Exception naming the
// fault.
std::unique_ptr<TPicture> ReadPngFile(const std::string& AFileName);

// Encodes the picture as an opaque 8-bit RGB PNG (its fourth bytes are dropped). Writes a
// hidden file beside the target and renames it once complete; raises EFCreateError or
// EWriteError and leaves nothing behind on failure.
void WritePngFile(const TPicture& APicture, const std::string& AFileName);
// The same for an indexed picture: 8 bits a pixel and its palette of 256 colours.
void WriteIndexedPngFile(const TIndexedPicture& APicture, const std::string& AFileName);

// A picture drawn a band of rows at a time, top to bottom, for one larger than memory: Draw(B)
// draws band B, BandRows rows from row B x BandRows on (the last band may have fewer), and gives
// its pixels, row after row, valid until the next call.
struct TPictureBands {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::int32_t BandRows = 1;
    std::function<const std::uint8_t*(std::int32_t ABand)> Draw;
};
// As WritePngFile, of four bytes a pixel drawn in bands.
void WritePngFile(const TPictureBands& APicture, const std::string& AFileName);
// As WriteIndexedPngFile, of one palette index a pixel drawn in bands; with ATwoTone, when every
// index is WhiteIndex or BlackIndex, as 1-bit grey.
void WriteIndexedPngFile(
    const TPictureBands& APicture, const std::array<TRgb, 256>& APalette, bool ATwoTone, const std::string& AFileName);
