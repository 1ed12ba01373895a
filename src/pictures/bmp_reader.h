// Windows bitmaps (BMP): uncompressed 1, 4, 8, 24 and 32 bits per pixel and
// the RLE8 and RLE4 encodings, rows stored bottom up or top down, with an
// information header of 40 bytes or longer. Every field, count and row is
// checked against the file.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/types.h"
#include "graphics/pixels/offscreen.h"

constexpr int32_t kMaxBmpSide = 16384;
constexpr int64_t kMaxBmpPixels = int64_t{1} << 25;

// The read position in one file; a read beyond the end gives 0 and marks
// the field incomplete.
struct BmpStreamCursor {
  const uint8_t* data;
  size_t size;
  size_t position;
  bool incomplete;
};

// 1 and (0, 0, width, |height|), and the horizontal pixels per metre when it
// is 11 or more; 0 for a file that is no readable BMP.
int16_t GetBmpInfo(Handle file, Rect* out, int16_t* horizontalResolution);

// Decodes the bitmap and draws it into the current port at the destination:
// white pixels are left out, or every pixel is copied when dither is set.
// 1, or 0 with the reason in `error`.
int16_t ReadBmpFile(Handle file, const Rect* destination, int32_t foreColorIndex,
                    std::string* error, bool dither);

// The bitmap as a new opaque 32-bit world of its size, or null with the reason.
GWorldPtr ReadBmpToGWorld(Handle file, std::string* error);
