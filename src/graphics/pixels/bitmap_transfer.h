// Pixel access and bitmap transfer: any rectangle of any bitmap presented as
// 32-bit pixels at a wanted size and pixel scale (GetRectRGB32Buffer), one
// pixel of any depth read as red, green and blue (GetPixmapPixel), the
// per-pixel loop of the transfer modes (TransferPixelsWithColors), and
// CopyBits / CopyDeepMask, which scale, colour, mask and clip a rectangle of
// one bitmap onto another, or record it into the picture being recorded.
//
// 32-bit pixels are native 0xAARRGGBB words (platform_surface.h). A bitmap
// is a PortBitMapHeader: inside a port (base kPortBufferMarker) its pixels
// are the port's buffer; a stand-alone header is 1 bit deep, unless its flag
// bit 0 is set, in which case it is the head of a PixelMapRecord whose pixel
// size and colour table (pmTable, a colour-table handle) apply.
//
// Every transfer is clipped to the source's and the destination's buffers,
// and sizes are computed in 64 bits and refused past the buffer cap. Scaled
// and converted pixels are kept in the blit cache under a digest of the
// source pixels, its colour table and the port colours they were made with.
// Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "graphics/graphics_port.h"
#include "graphics/regions/region.h"

struct RGB32RectView {
  uint8_t* base;  // the first pixel
  uint32_t rowBytes;
  Rect bounds;  // (0, 0, width, height) in port units
  uint32_t pixelScale;
  uint8_t owned;  // 1: base is a block of the view, freed with DisposeRGB32RectView
};
void DisposeRGB32RectView(RGB32RectView* view);

// Presents `rect` of the bitmap (in its own coordinates) as the target's
// size at pixel scale `scale`. With boundsTest the rectangle must lie inside
// the bitmap's bounds for the view to point into the bitmap. False when the
// buffer cannot be made (the caller skips the transfer).
bool GetRectRGB32Buffer(const PortBitMapHeader* bitmap, const Rect* rect, const Rect* target,
                        RGB32RectView* out, uint32_t scale, bool boundsTest);

// One pixel as 8-bit channels: the position is clamped into `clamp` and to
// 0 or more; black becomes the current port's foreground and white its
// background. Depths 2, 4 and 8 without a table read the standard table.
void GetPixmapPixel(const uint8_t* base, uint32_t rowBytes, int16_t depth, Handle colorTable, int32_t x,
                    int32_t y, const Rect* clamp, uint8_t* red, uint8_t* green, uint8_t* blue);

// The transfer loop over 32-bit buffers: device rows top x scale to
// (bottom + 1) x scale - 1 and the columns alike (inclusive port units),
// with the current port's colours. maskBase may be null.
void TransferPixelsWithColors(uint32_t scale, int32_t left, int32_t top, int32_t right, int32_t bottom,
                              const uint8_t* sourceBase, uint32_t sourceRowBytes, const uint8_t* maskBase,
                              uint32_t maskRowBytes, uint8_t* destinationBase, uint32_t destinationRowBytes,
                              int16_t mode);

// Transfers, or records into the picture being recorded in the current port.
void CopyBits(const PortBitMapHeader* source, const PortBitMapHeader* destination, const Rect* sourceRect,
              const Rect* destinationRect, int16_t mode, RegionHandle maskRegion);
// The transfer core; a null destination is the current port's bitmap.
void CopyDeepMask(const PortBitMapHeader* source, const PortBitMapHeader* mask,
                  const PortBitMapHeader* destination, const Rect* sourceRect, const Rect* maskRect,
                  const Rect* destinationRect, int16_t mode, RegionHandle maskRegion);

// Packs `rows` rows of `bytesPerRow` bytes each (every rowBytes) with
// PackBits behind their lengths (one byte when rowBytes < 251, else two,
// big-endian); rows of rowBytes below 8 are copied unpacked. A new pointer
// block, its length through outLength; null when it cannot be made.
Ptr PackBitsRows(const uint8_t* pixels, uint32_t rowBytes, uint32_t bytesPerRow, int32_t rows,
                 int32_t* outLength);
// One row with PackBits; both pointers advance. The destination needs
// count + (count + 126) / 127 bytes.
void PackBitsRow(const uint8_t** source, uint8_t** destination, int32_t count);

// The widest destination a transfer writes, in port units.
constexpr int16_t kMaxTransferWidth = 10900;

// Draws glyph `index` of a table of 16 x 16 one-bit glyphs (32 bytes each,
// two bytes a row) into the current port with its top left at `position`
// (vertical in the high 16 bits, horizontal in the low), black on white in
// mode 1 (white leaves the port). The port's colours are restored; the last
// value is not used.
void DrawGlyph16(const uint8_t* table, int32_t index, int32_t position, int32_t unused);
