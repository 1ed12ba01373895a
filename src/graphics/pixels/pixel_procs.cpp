/*
 * Fills rectangles, reads pixels and moves rows in the current port's buffer, for one-byte indexes
 * and for 32-bit words. InstallPixelProcs puts these routines into the process-wide table.
 * FillPixelRect and CopyPixelRow take port units, have a buffer made, note the dirty area and
 * multiply by the pixel scale, while FillPixelRect32 works in device pixels and leaves those steps
 * to its caller. ClampToBuffer checks spans before the buffer is touched. A separate part near the
 * end maps pixels of a source bitmap to indexes, keeping its source and last row in file-level
 * state.
 */
#include "graphics/pixels/pixel_procs.h"

#include <cstring>

#include "graphics/colors/colors.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/pixels/screen_host.h"
#include "graphics/pixels/screens.h"
#include "platform/platform_surface.h"

// 32-bit pixels are handled as native 32-bit words 0xAARRGGBB, whatever the
// byte order; the A byte is never written here.
namespace {

constexpr uint32_t kAlphaMask = 0xFF000000u;

PixelProcTable gTable{};
PixelIndexSource gIndexSource{};
// Row number whose start gIndexRow holds; -1 means none and can never match, because
// MapSourcePixelIndex turns negative rows away first.
int32_t gIndexRowY = -1;
const uint8_t* gIndexRow = nullptr;

struct DeviceSpan {
  int32_t x0, y0, x1, y1;  // inclusive, relative to PixelBase
};

// The device rectangles a port may write: the whole buffer, wherever PixelBase
// lies inside it. Writes outside are dropped, never made.
bool ClampToBuffer(const GraphicsPort* port, DeviceSpan* span) {
  // Turns PixelBase's byte offset into a row and a column, then limits the span to what lies on
  // each side. With 400-byte rows, 4-byte pixels, a 100-pixel-wide buffer and an offset of 4100,
  // oy is 10 and ox is 25, so x may run from -25 to 74 and y starts at -10. On false, callers must
  // not use the span.
  const int32_t bpp = PortBytesPerPixel(port);
  const int64_t offset = port->PixelBase - port->BufferBase;
  const int32_t rowBytes = static_cast<int32_t>(port->PortBits.rowBytes);
  if (bpp < 1 || rowBytes < 1 || offset < 0) return false;
  const int32_t oy = static_cast<int32_t>(offset / rowBytes);
  const int32_t ox = static_cast<int32_t>((offset % rowBytes) / bpp);
  const int32_t minX = -ox, maxX = port->BufferWidth - ox - 1;
  const int32_t minY = -oy, maxY = port->BufferHeight - oy - 1;
  if (span->x0 < minX) span->x0 = minX;
  if (span->y0 < minY) span->y0 = minY;
  if (span->x1 > maxX) span->x1 = maxX;
  if (span->y1 > maxY) span->y1 = maxY;
  return span->x0 <= span->x1 && span->y0 <= span->y1;
}

uint8_t PatternRow(const GraphicsPort* port, int32_t y) {
  // The pattern repeats every 8 device rows counted from PixelBase, and y & 7 also wraps negative
  // rows (-1 gives 7). Mode bit 4 inverts the pattern here, so the fill loops see it already
  // applied.
  uint8_t row = port->PnPat.pat[y & 7];
  if (port->PnMode & 4) row = static_cast<uint8_t>(~row);
  return row;
}

bool PatternBit(uint8_t row, int32_t x) { return (row >> (7 - (x & 7))) & 1; }

uint32_t Rgb(const RGBColor& c) {
  return (uint32_t{static_cast<uint8_t>(c.red >> 8)} << 16) |
         (uint32_t{static_cast<uint8_t>(c.green >> 8)} << 8) | static_cast<uint8_t>(c.blue >> 8);
}

uint32_t Channel(uint32_t word, int shift) { return (word >> shift) & 0xFF; }

uint32_t* Row32(const GraphicsPort* port, int32_t y) {
  return reinterpret_cast<uint32_t*>(port->PixelBase + static_cast<int64_t>(y) * port->PortBits.rowBytes);
}

void Fill8(GraphicsPort* port, const DeviceSpan& d) {
  const uint16_t mode = port->PnMode;
  const uint8_t fg = static_cast<uint8_t>(port->FgIndex), bk = static_cast<uint8_t>(port->BkIndex);
  for (int32_t y = d.y0; y <= d.y1; ++y) {
    uint8_t* row = port->PixelBase + static_cast<int64_t>(y) * port->PortBits.rowBytes;
    const uint8_t pat = PatternRow(port, y);
    // Highlighting swaps two indexes and ignores the pattern; other indexes stay as they are. A
    // second pass over the same area swaps them back.
    if (mode & 0x80) {
      for (int32_t x = d.x0; x <= d.x1; ++x) {
        if (row[x] == kHiliteIndex)
          row[x] = bk;
        else if (row[x] == bk)
          row[x] = kHiliteIndex;
      }
      continue;
    }
    switch (mode & 3) {
      case 0:
        if (pat == 0xFF || pat == 0) {
          std::memset(row + d.x0, pat ? fg : bk, static_cast<size_t>(d.x1 - d.x0 + 1));
        } else {
          for (int32_t x = d.x0; x <= d.x1; ++x) row[x] = PatternBit(pat, x) ? fg : bk;
        }
        break;
      case 1:
        for (int32_t x = d.x0; x <= d.x1; ++x)
          if (PatternBit(pat, x)) row[x] = fg;
        break;
      case 2:
        for (int32_t x = d.x0; x <= d.x1; ++x)
          if (PatternBit(pat, x)) row[x] = ComplementIndexForKind(port->PortKind, row[x]);
        break;
      default:
        break;
    }
  }
}

void FillHilite32(GraphicsPort* port, const DeviceSpan& d) {
  const uint32_t bk = Rgb(port->RGBBkColor);
  // The factor runs from 0.5 on a black background to 1.0 on white (255 / 510 + 0.5), so on black
  // the highlight colour is halved before it is compared and stored.
  const double f =
      static_cast<double>(Channel(bk, 16) + Channel(bk, 8) + Channel(bk, 0)) / 3.0 / 510.0 + 0.5;
  const RGBColor hc = GetHiliteColor();
  const uint32_t h = (static_cast<uint32_t>((hc.red >> 8) * f) << 16) |
                     (static_cast<uint32_t>((hc.green >> 8) * f) << 8) |
                     static_cast<uint32_t>((hc.blue >> 8) * f);
  for (int32_t y = d.y0; y <= d.y1; ++y) {
    uint32_t* row = Row32(port, y);
    for (int32_t x = d.x0; x <= d.x1; ++x) {
      const uint32_t rgb = row[x] & ~kAlphaMask;
      // The match is exact on all three channels, with alpha left out. Repeating the swap undoes
      // it, but only while the background and highlight colours are unchanged.
      if (rgb == h)
        row[x] = (row[x] & kAlphaMask) | bk;
      else if (rgb == bk)
        row[x] = (row[x] & kAlphaMask) | h;
    }
  }
}

// Each channel has its own weight from 0 (keep the pixel) to 255 (take src), and the result is
// rounded down. A pixel value of 100, a source of 200 and a weight of 51 give (100 * 204 + 200 *
// 51) / 255 = 120. The pixel's alpha is passed through.
uint32_t Blend(uint32_t pixel, uint32_t src, uint32_t wr, uint32_t wg, uint32_t wb) {
  auto mix = [](uint32_t p, uint32_t s, uint32_t w) { return (p * (255 - w) + s * w) / 255; };
  return (pixel & kAlphaMask) | (mix(Channel(pixel, 16), Channel(src, 16), wr) << 16) |
         (mix(Channel(pixel, 8), Channel(src, 8), wg) << 8) | mix(Channel(pixel, 0), Channel(src, 0), wb);
}

void FillSolid32(GraphicsPort* port, const DeviceSpan& d, uint32_t color) {
  const uint32_t alpha = port->FgAlpha;
  for (int32_t y = d.y0; y <= d.y1; ++y) {
    uint32_t* row = Row32(port, y) + d.x0;
    const int32_t n = d.x1 - d.x0 + 1;
    if (alpha >= 255) {
      for (int32_t i = 0; i < n; ++i) row[i] = (row[i] & kAlphaMask) | color;
    } else {
      const uint32_t a = alpha & 0xFF;
      for (int32_t i = 0; i < n; ++i) row[i] = Blend(row[i], color, a, a, a);
    }
  }
}

}  // namespace

PixelProcTable& GetPixelProcTable() { return gTable; }

int16_t ScreenSyncHook(int32_t, int16_t mode) {
  if (auto refresh = ScreenHost().RefreshScreenBits) refresh(mode);
  return 1;
}

void InstallPixelProcs(int16_t mode) {
  gTable.screenSync = ScreenSyncHook;
  gTable.fillRect = FillPixelRect;
  gTable.getPixel = GetPixelRGB;
  gTable.copyRow = CopyPixelRow;
  ScreenSyncHook(0, mode);
}

void FillPixelRect32(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  GraphicsPort* port = GetQDThePort();
  // No buffer is made and no dirty area noted here. Other pixel sizes are turned away because the
  // rows are read as 32-bit words.
  if (!port || !port->PixelBase || port->PortBits.rowBytes == 0 || PortBytesPerPixel(port) != 4) return;
  DeviceSpan d{x0, y0, x1, y1};
  if (!ClampToBuffer(port, &d)) return;
  PlatformSurface* surface = GetPortSurface(port);
  PlatformSurfaceBeginDirect(surface);
  const uint16_t mode = port->PnMode;
  const uint32_t fg = Rgb(port->RGBFgColor), bk = Rgb(port->RGBBkColor);
  if (mode & 0x80) {
    FillHilite32(port, d);
  } else if (mode == 32) {
    // The operand colour gives a weight per channel: a component of 0xFFFF replaces that channel
    // fully, 0 leaves it as it was.
    const uint32_t wr = port->RGBOpColor.red >> 8, wg = port->RGBOpColor.green >> 8,
                   wb = port->RGBOpColor.blue >> 8;
    for (int32_t y = d.y0; y <= d.y1; ++y) {
      const uint8_t pat = PatternRow(port, y);
      if (pat == 0) continue;
      uint32_t* row = Row32(port, y);
      for (int32_t x = d.x0; x <= d.x1; ++x)
        row[x] = Blend(row[x], PatternBit(pat, x) ? fg : bk, wr, wg, wb);
    }
  } else {
    switch (mode & 3) {
      case 0: {
        // Looks at all eight rows because only a wholly uniform pattern goes to FillSolid32, the
        // one path of this function that applies FgAlpha; mixed patterns are written at full
        // strength.
        bool allOnes = true, allZeros = true;
        for (int i = 0; i < 8; ++i) {
          const uint8_t r = PatternRow(port, i);
          allOnes = allOnes && r == 0xFF;
          allZeros = allZeros && r == 0;
        }
        if (allOnes || allZeros) {
          FillSolid32(port, d, allOnes ? fg : bk);
          break;
        }
        for (int32_t y = d.y0; y <= d.y1; ++y) {
          const uint8_t pat = PatternRow(port, y);
          uint32_t* row = Row32(port, y);
          for (int32_t x = d.x0; x <= d.x1; ++x)
            row[x] = (row[x] & kAlphaMask) | (PatternBit(pat, x) ? fg : bk);
        }
        break;
      }
      case 1:
        for (int32_t y = d.y0; y <= d.y1; ++y) {
          const uint8_t pat = PatternRow(port, y);
          uint32_t* row = Row32(port, y);
          for (int32_t x = d.x0; x <= d.x1; ++x)
            if (PatternBit(pat, x)) row[x] = (row[x] & kAlphaMask) | fg;
        }
        break;
      case 2:
        for (int32_t y = d.y0; y <= d.y1; ++y) {
          const uint8_t pat = PatternRow(port, y);
          uint32_t* row = Row32(port, y);
          for (int32_t x = d.x0; x <= d.x1; ++x)
            if (PatternBit(pat, x)) row[x] ^= ~kAlphaMask;
        }
        break;
      default:
        break;
    }
  }
  PlatformSurfaceEndDirect(surface);
}

void FillPixelRect(int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t, int16_t) {
  GraphicsPort* port = GetQDThePort();
  if (!port) return;
  const int32_t s = GetPortPixelScale(port);
  EnsurePortBuffer(port);
  if (!port->PixelBase || port->PortBits.rowBytes == 0) return;
  AddPortDirtyRect(left, top, right, bottom);
  // Inclusive port units become inclusive device pixels: at scale 2, left 2 and right 3 cover 4 to
  // 7. The arithmetic is done in int, so right + 1 does not overflow at 32767.
  DeviceSpan d{left * s, top * s, (right + 1) * s - 1, (bottom + 1) * s - 1};
  if (d.x1 < d.x0 || d.y1 < d.y0) return;
  if (port->PixelDepth >= 24) {
    FillPixelRect32(d.x0, d.y0, d.x1, d.y1);
    return;
  }
  if (!ClampToBuffer(port, &d)) return;
  Fill8(port, d);
}

void GetPixelRGB(int32_t h, int32_t v, RGBColor* out) {
  if (!out) return;
  *out = RGBColor{65535, 65535, 65535};
  // White, set above, stays the answer when there is no port, no buffer or the point lies outside
  // it.
  GraphicsPort* port = GetQDThePort();
  if (!port) return;
  EnsurePortBuffer(port);
  if (!port->PixelBase || port->PortBits.rowBytes == 0) return;
  DeviceSpan d{h, v, h, v};
  if (!ClampToBuffer(port, &d) || d.x0 != h || d.y0 != v) return;
  if (PortBytesPerPixel(port) == 1) {
    Index2ColorForKind(port->PortKind,
                       port->PixelBase[static_cast<int64_t>(v) * port->PortBits.rowBytes + h], out);
    return;
  }
  PlatformSurfaceBeginDirect(GetPortSurface(port));
  // Each byte lands in the high half of its 16-bit channel, so full red reads back as 0xFF00, not
  // 0xFFFF.
  const uint32_t p = Row32(port, v)[h];
  *out = RGBColor{static_cast<uint16_t>(Channel(p, 16) << 8), static_cast<uint16_t>(Channel(p, 8) << 8),
                  static_cast<uint16_t>(Channel(p, 0) << 8)};
}

void CopyPixelRow(int16_t left, int16_t sourceRow, int16_t right, int16_t destinationLeft,
                  int16_t destinationRow) {
  GraphicsPort* port = GetQDThePort();
  if (!port) return;
  EnsurePortBuffer(port);
  const int32_t s = GetPortPixelScale(port);
  if (!port->PixelBase || port->PortBits.rowBytes == 0 || s < 1 || right < left) return;
  AddPortDirtyRect(destinationLeft, destinationRow,
                   static_cast<int16_t>(destinationLeft + right - left), destinationRow);
  const int32_t bpp = PortBytesPerPixel(port);
  // Both ends are inclusive: at scale 2, left 3 to right 5 is 6 device pixels, and source row 4
  // covers device rows 8 and 9.
  const int32_t count = (right - left + 1) * s;
  // Both ends must lie inside the buffer; a move that would leave it is dropped.
  DeviceSpan src{left * s, sourceRow * s, left * s + count - 1, sourceRow * s + s - 1};
  DeviceSpan dst{destinationLeft * s, destinationRow * s, destinationLeft * s + count - 1,
                 destinationRow * s + s - 1};
  const DeviceSpan srcWant = src, dstWant = dst;
  if (!ClampToBuffer(port, &src) || !ClampToBuffer(port, &dst)) return;
  if (std::memcmp(&src, &srcWant, sizeof src) != 0 || std::memcmp(&dst, &dstWant, sizeof dst) != 0)
    return;
  PlatformSurface* surface = GetPortSurface(port);
  PlatformSurfaceBeginDirect(surface);
  for (int32_t i = 0; i < s; ++i) {
    const uint8_t* from = port->PixelBase +
                          static_cast<int64_t>(sourceRow * s + i) * port->PortBits.rowBytes +
                          static_cast<int64_t>(left) * s * bpp;
    uint8_t* to = port->PixelBase +
                  static_cast<int64_t>(destinationRow * s + i) * port->PortBits.rowBytes +
                  static_cast<int64_t>(destinationLeft) * s * bpp;
    // memmove, because the two ranges can overlap when a row is shifted along itself. Whole pixels
    // move, alpha included.
    std::memmove(to, from, static_cast<size_t>(count) * bpp);
  }
  PlatformSurfaceEndDirect(surface);
}

void BeginPixelAccess(int16_t, int16_t, int16_t, int16_t) {}
void EndPixelAccess() {}
void PixelLayerStartHook() {}
void PixelLayerStopHook() {}
void PixelLayerExitHook() {}

void SetPixelIndexSource(const PixelIndexSource* source) {
  // The record is copied but the bitmap and index map it points to are not, so both must stay in
  // place while it is in use. The cached row is dropped because the same y starts elsewhere in a
  // new bitmap.
  gIndexSource = source ? *source : PixelIndexSource{};
  gIndexRowY = -1;
  gIndexRow = nullptr;
}

uint8_t MapSourcePixelIndex(int32_t x, int32_t y) {
  const PixelIndexSource& s = gIndexSource;
  if (!s.baseAddress || !s.indexMap || x < 0 || y < 0 || x >= s.width || y >= s.height) return 0;
  if (s.depth != 1 && s.depth != 2 && s.depth != 4 && s.depth != 8) return 0;
  // A row shorter than its pixels (say a 9-pixel 1-bit row of one byte) is never read past.
  if ((int64_t{x} + 1) * s.depth > int64_t{s.rowBytes} * 8) return 0;
  if (y != gIndexRowY) {
    gIndexRowY = y;
    gIndexRow = s.baseAddress + static_cast<int64_t>(y) * s.rowBytes;
  }
  // Pixels are packed from the high bits down. At depth 4, x = 2 gives bit 8, the high half of
  // byte 1 (shift 4), and x = 3 gives bit 12, its low half (shift 0).
  const int32_t bit = x * s.depth;
  const uint8_t byte = gIndexRow[bit / 8];
  const int shift = 8 - s.depth - (bit % 8);
  const uint8_t value = static_cast<uint8_t>((byte >> shift) & ((1 << s.depth) - 1));
  return s.indexMap[value];
}
