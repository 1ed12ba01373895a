/*
 * Copies rectangles of pixels between bitmaps of different depth and scale by bringing both sides
 * to 32-bit words at the destination's scale. CopyBits either records the call into a picture or
 * passes it to CopyDeepMask, first turning the alpha of an alpha-carrying source port into a mask.
 * CopyDeepMask makes a view of source, mask and destination, in place where the layout permits and
 * otherwise as a converted or resampled block that the blit cache may supply, then runs Transfer
 * over the rectangles left by the clip, the destination and the mask region. An 8-bit port gets
 * the result written back as colour indexes, and the touched area of a port is added to its dirty
 * rectangles. The port colours are read once at the start of a transfer and handed down, since
 * they affect both the reading of pixels and the transfer modes. The row packing functions serve
 * the picture recording.
 */
#include "graphics/pixels/bitmap_transfer.h"

#include <xxhash.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/host/error_report.h"
#include "foundation/memory/memory.h"
#include "foundation/saturate.h"
#include "graphics/pixels/blit_cache.h"
#include "graphics/regions/clip_cache.h"
#include "graphics/colors/colors.h"
#include "graphics/flattened_records.h"
#include "graphics/geometry.h"
#include "graphics/graphics_host.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/regions/region_engine.h"
#include "graphics/pixels/screens.h"
#include "platform/platform_surface.h"

// A stand-alone pixel map is read through the head it shares with the port
// bitmap header.
static_assert(offsetof(BitMapRecord, baseAddress) == offsetof(PortBitMapHeader, baseAddress));
static_assert(offsetof(BitMapRecord, rowBytes) == offsetof(PortBitMapHeader, rowBytes));
static_assert(offsetof(BitMapRecord, flags) == offsetof(PortBitMapHeader, flags));
static_assert(offsetof(BitMapRecord, pixelScale) == offsetof(PortBitMapHeader, pixelScale));
static_assert(offsetof(BitMapRecord, bounds) == offsetof(PortBitMapHeader, bounds));
// Base addresses and table handles travel between integer fields and pointers by casts here, so a
// build with pointers of another width is refused.
static_assert(sizeof(uintptr_t) == sizeof(uint64_t));

namespace {

// Opaque white. It stands for pixels outside a bitmap, and as a mask value for full coverage.
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// The top bytes of the current port's three colours. With valid false, ReadPixel leaves black and
// white as they are, which is how masks are read. DigestOf hashes the struct as raw bytes, so a
// new member must not bring padding with it.
struct Colors {
  uint8_t fore[3];
  uint8_t back[3];
  uint8_t op[3];
  bool valid;
};

// Takes the top byte of each 16-bit component, so 0xFFFF gives 255 and 0x00FF gives 0. Without a
// current port the result stays zeroed with valid false, and pixels are then read without colour
// substitution.
Colors CurrentColors() {
  Colors c{};
  GraphicsPort* port = GetQDThePort();
  if (!port) return c;
  const RGBColor& f = port->RGBFgColor;
  const RGBColor& b = port->RGBBkColor;
  const RGBColor& o = port->RGBOpColor;
  c.fore[0] = f.red >> 8, c.fore[1] = f.green >> 8, c.fore[2] = f.blue >> 8;
  c.back[0] = b.red >> 8, c.back[1] = b.green >> 8, c.back[2] = b.blue >> 8;
  c.op[0] = o.red >> 8, c.op[1] = o.green >> 8, c.op[2] = o.blue >> 8;
  c.valid = true;
  return c;
}

// A bitmap's pixels as the readers see them.
struct Bits {
  // Kept as bytes because rows are found by rowBytes. For a port it is PixelBase, which may lie
  // inside the buffer rather than at its start.
  uint8_t* base = nullptr;  // device pixel (0, 0) of the bounds
  uint32_t rowBytes = 0;
  int16_t depth = 1;
  Handle table = nullptr;
  uint32_t scale = 1;
  Rect bounds{};
  int32_t deviceWidth = 0, deviceHeight = 0;  // the pixels that may be read or written
  GraphicsPort* port = nullptr;
};

// Depth 24 is stored as 4 bytes a pixel, so it counts as 32 bits. Depth 0 gives 0, which
// ResolveBits tests before it divides.
int32_t BitsPerPixel(int16_t depth) { return depth >= 24 ? 32 : depth; }

// Turns a header into a base, a depth, a table and the device size that can really be reached. The
// size starts as units x scale and is cut to the memory behind it: 100 units at scale 2 ask for
// 200 pixels, but a buffer 150 wide whose PixelBase starts at column 10 leaves 140. Null headers,
// empty bounds and missing pixels fail, and *out is written on success alone.
bool ResolveBits(const PortBitMapHeader* header, Bits* out) {
  if (!header) return false;
  Bits b;
  b.scale = GetBitMapPixelScale(header);
  if (b.scale == 0) b.scale = 1;
  b.bounds = header->bounds;
  const int64_t unitsW = int64_t{b.bounds.right} - b.bounds.left, unitsH = int64_t{b.bounds.bottom} - b.bounds.top;
  if (unitsW <= 0 || unitsH <= 0) return false;
  int64_t devW = unitsW * b.scale, devH = unitsH * b.scale;
  if (IsBitMapInPortBuffer(header)) {
    GraphicsPort* port = PortOfBitMapHeader(header);
    if (!port) return false;
    // Runs before the buffer fields are read, so the checks and sizes below describe the buffer as
    // this call leaves it.
    EnsurePortBuffer(port);
    if (!port->PixelBase || !port->BufferBase) return false;
    b.port = port;
    b.base = port->PixelBase;
    b.rowBytes = port->PortBits.rowBytes;
    b.depth = static_cast<int16_t>(port->PixelDepth);
    // The table is chosen by port kind, and CopyDeepMask uses the same kind when it turns colours
    // back into indexes.
    if (b.depth == 8) b.table = ColorTableForPortKind(port->PortKind);
    // Only the buffer behind PixelBase is ever touched.
    const int32_t bpp = PortBytesPerPixel(port);
    // Splits the distance of PixelBase from the buffer start into whole rows and a column. With
    // 400 bytes a row and 4 bytes a pixel, an offset of 1220 is row 3 (1200) and column 5 (20 /
    // 4), and both are taken off the buffer's size.
    const int64_t offset = port->PixelBase - port->BufferBase;
    if (bpp < 1 || b.rowBytes < 1 || offset < 0) return false;
    const int64_t oy = offset / b.rowBytes, ox = (offset % b.rowBytes) / bpp;
    devW = std::min<int64_t>(devW, port->BufferWidth - ox);
    devH = std::min<int64_t>(devH, port->BufferHeight - oy);
  } else {
    b.base = reinterpret_cast<uint8_t*>(header->baseAddress);
    if (!b.base) return false;
    b.rowBytes = header->rowBytes;
    // Bit 0 says that the header is the head of a larger pixel map record, so the fields behind it
    // may be read. A stand-alone header with this bit set must therefore sit in such a record;
    // without it the bitmap is 1 bit deep and has no table.
    if (header->flags & 1) {
      const auto* map = reinterpret_cast<const PixelMapRecord*>(header);
      b.depth = static_cast<int16_t>(map->pixelSize);
      b.table = reinterpret_cast<Handle>(static_cast<uintptr_t>(map->pmTable));
    }
    const int32_t bits = BitsPerPixel(b.depth);
    // A row cannot hold more pixels than its bytes: 2 bytes at depth 1 limit the width to 16. The
    // height of a stand-alone bitmap comes from its bounds alone, so the caller must supply that
    // many rows.
    if (bits > 0) devW = std::min<int64_t>(devW, int64_t{b.rowBytes} * 8 / bits);
  }
  // The cap also lets the device size fit the 16-bit fields of the clamp rectangles built from it
  // later.
  if (devW <= 0 || devH <= 0 || devW > kMaxBufferSide || devH > kMaxBufferSide) return false;
  b.deviceWidth = static_cast<int32_t>(devW);
  b.deviceHeight = static_cast<int32_t>(devH);
  *out = b;
  return true;
}

// Entries of a colour table: highest index (clamped to what the handle
// holds) and the entries' base; -1 without a usable table.
int32_t TableHighest(Handle table, const uint8_t** entries) {
  // The entries pointer leads straight into the handle's block, so it holds only while that block
  // stays where it is.
  if (!table || !*table) return -1;
  const int32_t size = GetHandleSize(table);
  if (size < kColorTableHeaderSize + kColorTableEntrySize) return -1;
  uint16_t highest = 0;
  std::memcpy(&highest, *table + 6, 2);
  // The index of the last entry that fits the block: room for 4 entries gives 3. Taking the lesser
  // of this and the stored value keeps a table that claims too many entries from being read past
  // its end.
  const int32_t held = (size - kColorTableHeaderSize) / kColorTableEntrySize - 1;
  *entries = reinterpret_cast<const uint8_t*>(*table) + kColorTableHeaderSize;
  return std::min<int32_t>(highest, held);
}

// Skips the entry's first 2 bytes and keeps the top byte of each 16-bit component. The index is
// not checked here, so callers compare it with the result of TableHighest first.
void TableColor(const uint8_t* entries, int32_t index, uint8_t rgb[3]) {
  uint16_t c[3];
  std::memcpy(c, entries + index * kColorTableEntrySize + 2, 6);
  rgb[0] = c[0] >> 8, rgb[1] = c[1] >> 8, rgb[2] = c[2] >> 8;
}

// Limits the alert for an unknown depth to one a transfer, as ReadPixel runs once or more for each
// pixel. GetRectRGB32Buffer and CopyDeepMask clear it when they start.
bool gDepthReported = false;

// GetPixmapPixel with the colours already read.
void ReadPixel(const uint8_t* base, uint32_t rowBytes, int16_t depth, Handle table, int32_t x, int32_t y,
               const Rect& clamp, const Colors& colors, uint8_t rgb[3]) {
  // A coordinate past an edge reads the nearest edge pixel, which lets the scaling code ask for
  // the neighbour xi + 1 in the last column. The clamp rectangle must not be empty, since
  // std::clamp needs its low bound to be no greater than the high one. The two max calls cover a
  // rectangle that starts below 0.
  x = std::clamp<int32_t>(x, clamp.left, clamp.right - 1);
  y = std::clamp<int32_t>(y, clamp.top, clamp.bottom - 1);
  x = std::max(x, 0);
  y = std::max(y, 0);
  const uint8_t* row = base + static_cast<int64_t>(y) * rowBytes;
  const uint8_t* entries = nullptr;
  int32_t highest = TableHighest(table, &entries);
  if (highest < 0 && (depth == 2 || depth == 4 || depth == 8)) {
    // Indexed pixels without a table read the standard one.
    highest = TableHighest(GetStandardColorTable(), &entries);
  }
  // An index beyond the table reads as black, which the substitution at the end then turns into
  // the foreground colour when port colours are given.
  auto indexed = [&](int32_t index) {
    if (index > highest || !entries) {
      rgb[0] = rgb[1] = rgb[2] = 0;
    } else {
      TableColor(entries, index, rgb);
    }
  };
  switch (depth) {
    case 1: {
      // The leftmost pixel is the top bit of its byte: x = 10 is byte 1, mask 0x80 >> 2 = 0x20.
      const bool set = (row[x / 8] & (0x80 >> (x & 7))) != 0;
      // Needs a table of at least two entries; otherwise a set bit is black and a clear bit white.
      if (highest > 0)
        TableColor(entries, set ? 1 : 0, rgb);
      else
        rgb[0] = rgb[1] = rgb[2] = set ? 0 : 255;
      break;
    }
    // Four pixels a byte, leftmost in the top bits: x = 5 is byte 1 shifted right by 4.
    case 2: indexed((row[x / 4] >> (6 - 2 * (x & 3))) & 3); break;
    case 4: indexed((x & 1) ? (row[x / 2] & 0x0F) : (row[x / 2] >> 4)); break;
    case 8: indexed(row[x]); break;
    // Five bits a component, with the top bit ignored. Repeating the upper bits below makes the
    // range reach its end: 31 becomes 248 | 7 = 255, and 16 becomes 128 | 4 = 132.
    case 16: {
      uint16_t v;
      std::memcpy(&v, row + 2 * x, 2);
      auto widen = [](uint32_t c) { return static_cast<uint8_t>((c << 3) | (c >> 2)); };
      rgb[0] = widen((v >> 10) & 31), rgb[1] = widen((v >> 5) & 31), rgb[2] = widen(v & 31);
      break;
    }
    case 24:
    case 32: {
      uint32_t w;
      std::memcpy(&w, row + 4 * x, 4);
      rgb[0] = (w >> 16) & 0xFF, rgb[1] = (w >> 8) & 0xFF, rgb[2] = w & 0xFF;
      break;
    }
    default:
      // Reported once a transfer; the outputs keep what they hold.
      if (!gDepthReported) {
        gDepthReported = true;
        ShowErrorAlert("Profondeur non geree en CopyBits ");
      }
      break;
  }
  // Colourises the pixel: pure black becomes the port's foreground and pure white its background.
  // The else matters when the foreground is white, as a black pixel just turned white must not be
  // turned again. It happens before scaling, so averages are made of port colours.
  if (!colors.valid) return;
  if (rgb[0] == 0 && rgb[1] == 0 && rgb[2] == 0) {
    std::memcpy(rgb, colors.fore, 3);
  } else if (rgb[0] >= 255 && rgb[1] >= 255 && rgb[2] == 255) {
    std::memcpy(rgb, colors.back, 3);
  }
}

// Sets the alpha to 255, since ReadPixel delivers no alpha.
uint32_t Word(const uint8_t rgb[3]) {
  return 0xFF000000u | (uint32_t{rgb[0]} << 16) | (uint32_t{rgb[1]} << 8) | rgb[2];
}

// The product is taken in 64 bits, as rows x row bytes can pass 32 bits. Rows are then used as
// words, so the base and the row bytes have to be multiples of 4.
uint32_t* RowOf(uint8_t* base, uint32_t rowBytes, int64_t y) {
  return reinterpret_cast<uint32_t*>(base + y * static_cast<int64_t>(rowBytes));
}
const uint32_t* RowOf(const uint8_t* base, uint32_t rowBytes, int64_t y) {
  return reinterpret_cast<const uint32_t*>(base + y * static_cast<int64_t>(rowBytes));
}

// A 32-bit block of w x h device pixels, or null past the cap.
uint8_t* NewPixelBlock(int64_t w, int64_t h, bool clear) {
  // The side limits alone do not bound the product: 30000 x 20000 pixels pass them but need
  // 2400000000 bytes, more than kMaxBufferBytes, and are refused. The block is released with
  // std::free.
  if (w <= 0 || h <= 0 || w > kMaxBufferSide || h > kMaxBufferSide) return nullptr;
  const int64_t bytes = w * h * 4;
  if (bytes > kMaxBufferBytes) return nullptr;
  return static_cast<uint8_t*>(clear ? std::calloc(static_cast<size_t>(bytes), 1)
                                     : std::malloc(static_cast<size_t>(bytes)));
}

// The digest of everything a converted or scaled buffer depends on: the
// source's device rows, its colour table and the port colours.
uint64_t DigestOf(const Bits& b, const Bits* mask, const Colors& colors) {
  XXH64_state_t* state = XXH64_createState();
  if (!state) return 0;
  XXH64_reset(state, kBlitCacheSeed);
  // Hashes only the bytes that hold pixels, so that differing padding at the row ends does not
  // make equal pictures look different. At 1 bit a pixel, 13 pixels use (13 + 7) / 8 = 2 bytes.
  auto rows = [&](const Bits& bits) {
    const int64_t used = (int64_t{bits.deviceWidth} * BitsPerPixel(bits.depth) + 7) / 8;
    const size_t n = static_cast<size_t>(std::min<int64_t>(used, bits.rowBytes));
    for (int32_t y = 0; y < bits.deviceHeight; ++y)
      XXH64_update(state, bits.base + static_cast<int64_t>(y) * bits.rowBytes, n);
    const uint8_t* entries = nullptr;
    const int32_t highest = TableHighest(bits.table, &entries);
    if (highest > 0) XXH64_update(state, entries, static_cast<size_t>(highest) * kColorTableEntrySize);
  };
  rows(b);
  if (mask) rows(*mask);
  // The colours belong in the digest because ReadPixel writes them into the converted pixels: the
  // same source under another foreground gives another block.
  XXH64_update(state, &colors, sizeof colors);
  const uint64_t digest = XXH64_digest(state);
  XXH64_freeState(state);
  return digest;
}

// Fills from x0, y0 up to but not including x1, y1; an empty range writes nothing.
void FillWhite(uint8_t* base, uint32_t rowBytes, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  for (int64_t y = y0; y < y1; ++y) {
    uint32_t* row = RowOf(base, rowBytes, y);
    for (int64_t x = x0; x < x1; ++x) row[x] = kWhite;
  }
}

// The device pixels of the target that the part of rect inside the bitmap
// covers (rect reaching beyond the right or bottom edge).
int64_t CoveredPixels(int64_t rectStartDev, int64_t rectDev, int64_t deviceSize, int64_t targetDev) {
  // Example: a rectangle from 80, 40 wide, in a bitmap 100 wide has 20 pixels inside, so a target
  // of 80 is covered for 20 x 80 / 40 = 40 pixels. Only the far edge is treated here; a start
  // below 0 does not reduce the result, and those pixels repeat the bitmap's edge.
  const int64_t inside = std::min(rectStartDev + rectDev, deviceSize) - rectStartDev;
  if (inside >= rectDev) return targetDev;
  if (inside <= 0) return 0;
  return inside * targetDev / rectDev;
}

// Column (or row) weights of the area-average footprint [a0, a1].
struct Span {
  int32_t first, last;
  float firstWeight, lastFactor;
};
// For the footprint 1.25 to 3.5 the pixels are 1 to 3, the first weighs 2 - 1.25 = 0.75 and the
// last 0.5. With the full pixel between them that makes 2.25, the footprint's length.
Span FootprintSpan(float a0, float a1) {
  Span s{static_cast<int32_t>(std::floor(a0)), static_cast<int32_t>(std::floor(a1)), 0, 0};
  s.firstWeight = static_cast<float>(s.first) + 1.0f - a0;
  s.lastFactor = a1 - std::floor(a1);
  return s;
}
// Both factors would apply to a footprint within a single pixel. The callers widen a footprint to
// at least one pixel before they ask, so first and last differ and each factor acts on its own
// end.
float SpanWeight(const Span& s, int32_t i) {
  float w = 1.0f;
  if (i == s.first) w = s.firstWeight;
  if (i == s.last) w *= s.lastFactor;
  return w;
}

// Scales the source rectangle (l, t, w, h in units from the bounds' corner) to W x H units at
// scale S. Each target pixel is mapped back to a footprint in source device pixels; a footprint
// longer than one pixel in either direction is area averaged, a smaller one is interpolated
// between four pixels. The covered part and the white fills together write the whole target, so
// the block's earlier contents do not matter.
void Resample(const Bits& b, int32_t l, int32_t t, int32_t w, int32_t h, int32_t W, int32_t H, uint32_t S,
              uint8_t* out, uint32_t outRowBytes, const Colors& colors) {
  const int64_t targetW = int64_t{W} * S, targetH = int64_t{H} * S;
  const int64_t s = b.scale;
  // Source device pixels for each target pixel: 100 units at scale 2 drawn into 50 units at scale
  // 1 give 200 / 50 = 4.
  const float sx = static_cast<float>(w * s) / static_cast<float>(targetW);
  const float sy = static_cast<float>(h * s) / static_cast<float>(targetH);
  const int64_t coveredW = CoveredPixels(l * s, w * s, b.deviceWidth, targetW);
  const int64_t coveredH = CoveredPixels(t * s, h * s, b.deviceHeight, targetH);
  // White goes to the strip right of the covered part over the full height, then to the strip
  // below it up to coveredW, so no pixel is filled twice.
  FillWhite(out, outRowBytes, coveredW, 0, targetW, targetH);
  FillWhite(out, outRowBytes, 0, coveredH, coveredW, targetH);
  const Rect clamp{0, 0, SaturateToInt16Between(b.deviceHeight, 1, INT16_MAX),
                   SaturateToInt16Between(b.deviceWidth, 1, INT16_MAX)};
  // Held slightly below the edge, so that a footprint reaching it ends in the last column or row
  // and not in the one after.
  const float maxX = static_cast<float>(b.deviceWidth) - 0.001f, maxY = static_cast<float>(b.deviceHeight) - 0.001f;
  uint8_t rgb[3];
  for (int64_t j = 0; j < coveredH; ++j) {
    uint32_t* row = RowOf(out, outRowBytes, j);
    const float y = static_cast<float>(j) * sy + static_cast<float>(t * s);
    const float y0 = std::max(y, 0.0f);
    // The 0.0001 keeps an end that falls on a pixel edge out of the next pixel: row 1 at sy = 4
    // runs from 4 to 7.9999 and so averages rows 4 to 7.
    float y1 = std::min(y + sy - 0.0001f, maxY);
    for (int64_t i = 0; i < coveredW; ++i) {
      const float x = static_cast<float>(i) * sx + static_cast<float>(l * s);
      const float x0 = std::max(x, 0.0f);
      float x1 = std::min(x + sx - 0.0001f, maxX);
      // A copy for this column, because the widening below must not carry over to the next columns
      // of the row.
      float yy1 = y1;
      // One long direction is enough to choose averaging. The short one is then widened to a full
      // pixel: with sx = 4 and sy = 0.5 the average takes four columns and one pixel's height.
      if (x1 - x0 > 1 || yy1 - y0 > 1) {
        if (x1 - x0 < 1) x1 = x0 + 1;
        if (yy1 - y0 < 1) yy1 = y0 + 1;
        const Span cs = FootprintSpan(x0, x1), rs = FootprintSpan(y0, yy1);
        double sum[3] = {0, 0, 0}, total = 0;
        for (int32_t yi = rs.first; yi <= rs.last; ++yi) {
          const float wy = SpanWeight(rs, yi);
          for (int32_t xi = cs.first; xi <= cs.last; ++xi) {
            const float wgt = wy * SpanWeight(cs, xi);
            ReadPixel(b.base, b.rowBytes, b.depth, b.table, xi, yi, clamp, colors, rgb);
            for (int c = 0; c < 3; ++c) sum[c] += rgb[c] * wgt;
            total += wgt;
          }
        }
        if (total <= 0) {
          row[i] = kWhite;
          continue;
        }
        // Dividing by the weights actually added keeps the brightness right for footprints cut at
        // the edge; 0.5 rounds to nearest.
        for (int c = 0; c < 3; ++c) rgb[c] = static_cast<uint8_t>(std::min(sum[c] / total + 0.5, 255.0));
        row[i] = Word(rgb);
        continue;
      }
      const float cx = (x0 + x1) / 2, cy = y0;
      const int32_t xi = static_cast<int32_t>(std::floor(cx)), yi = static_cast<int32_t>(std::floor(cy));
      const float fx = cx - static_cast<float>(xi), fy = cy - static_cast<float>(yi);
      uint8_t p[4][3];
      ReadPixel(b.base, b.rowBytes, b.depth, b.table, xi, yi, clamp, colors, p[0]);
      ReadPixel(b.base, b.rowBytes, b.depth, b.table, xi + 1, yi, clamp, colors, p[1]);
      ReadPixel(b.base, b.rowBytes, b.depth, b.table, xi, yi + 1, clamp, colors, p[2]);
      ReadPixel(b.base, b.rowBytes, b.depth, b.table, xi + 1, yi + 1, clamp, colors, p[3]);
      // The weights add up to 1: fx = 0.25 and fy = 0.5 give 0.375, 0.125, 0.375 and 0.125. Past
      // the last column or row the neighbour is the edge pixel again, through the clamp.
      const float wt[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
      for (int c = 0; c < 3; ++c) {
        const float v = p[0][c] * wt[0] + p[1][c] * wt[1] + p[2][c] * wt[2] + p[3][c] * wt[3] + 0.5f;
        rgb[c] = static_cast<uint8_t>(std::min(v, 255.0f));
      }
      row[i] = Word(rgb);
    }
  }
}

// forDestination: the view may point at pixels outside the bitmap, which
// the transfer then never touches (its spans are clipped to the bitmap).
bool MakeView(const PortBitMapHeader* bitmap, const Rect* rect, const Rect* target, RGB32RectView* out,
              uint32_t S, bool boundsTest, bool forDestination, const Colors& colors) {
  // Tries three ways in turn: a pointer into the bitmap itself, a converted copy at the same size,
  // and a resampled copy. The owned field tells DisposeRGB32RectView whether there is a block to
  // free. The view is emptied before anything can fail, so a failed view can be disposed of like a
  // good one.
  if (!out) return false;
  *out = RGB32RectView{};
  Bits b;
  if (!bitmap || !rect || !target || !ResolveBits(bitmap, &b)) return false;
  if (S == 0) S = 1;
  const int32_t l = rect->left - b.bounds.left, t = rect->top - b.bounds.top;
  const int32_t w = rect->right - rect->left, h = rect->bottom - rect->top;
  const int32_t W = target->right - target->left, H = target->bottom - target->top;
  if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return false;
  const int32_t unitsW = b.bounds.right - b.bounds.left, unitsH = b.bounds.bottom - b.bounds.top;
  // With boundsTest, a rectangle that leaves the bounds goes through Resample even at equal size;
  // without it the rectangle counts as fitting and pixels outside are handled one by one.
  const bool fits = !boundsTest || (l >= 0 && t >= 0 && l + w <= unitsW && t + h <= unitsH);
  const bool same = b.scale == S && w == W && h == H;
  // These offsets use the target scale S, and are device offsets in the bitmap only where its own
  // scale is S too. Both places that use them are guarded by same.
  const int64_t devL = int64_t{l} * S, devT = int64_t{t} * S;
  // The bounds may promise more pixels than the buffer has, so fitting the bounds is not enough
  // for a source that will be read in place.
  const bool insideBuffer = devL >= 0 && devT >= 0 && devL + int64_t{w} * S <= b.deviceWidth &&
                            devT + int64_t{h} * S <= b.deviceHeight;
  // Views are read and written as 32-bit words: only aligned rows are used in place.
  const bool aligned = reinterpret_cast<uintptr_t>(b.base) % 4 == 0 && b.rowBytes % 4 == 0;
  if ((b.depth == 24 || b.depth == 32) && fits && same && aligned && (insideBuffer || forDestination)) {
    // Example: row 2, column 3 with 400 bytes a row is 800 + 12 = 812. The sum is done on integers
    // because a destination rectangle may begin before the bitmap, where pointer arithmetic is not
    // defined.
    const intptr_t offset = static_cast<intptr_t>(devT * b.rowBytes + devL * 4);
    out->base = reinterpret_cast<uint8_t*>(reinterpret_cast<intptr_t>(b.base) + offset);
    out->rowBytes = b.rowBytes;
    out->bounds = Rect{0, 0, static_cast<int16_t>(H), static_cast<int16_t>(W)};
    out->pixelScale = S;
    out->owned = 0;
    return true;
  }
  const int64_t targetW = int64_t{W} * S, targetH = int64_t{H} * S;
  uint8_t* block = NewPixelBlock(targetW, targetH, true);
  if (!block) return false;
  out->base = block;
  out->rowBytes = static_cast<uint32_t>(targetW * 4);
  out->bounds = Rect{0, 0, static_cast<int16_t>(H), static_cast<int16_t>(W)};
  out->pixelScale = S;
  out->owned = 1;
  const Rect clamp{0, 0, static_cast<int16_t>(b.deviceHeight), static_cast<int16_t>(b.deviceWidth)};
  if (same && fits) {
    uint8_t rgb[3];
    for (int64_t j = 0; j < targetH; ++j) {
      uint32_t* row = RowOf(block, out->rowBytes, j);
      const int64_t y = devT + j;
      for (int64_t i = 0; i < targetW; ++i) {
        const int64_t x = devL + i;
        // Pixels outside the bitmap become white here, unlike in ReadPixel, which would repeat the
        // edge.
        if (x < 0 || y < 0 || x >= b.deviceWidth || y >= b.deviceHeight) {
          row[i] = kWhite;
          continue;
        }
        ReadPixel(b.base, b.rowBytes, b.depth, b.table, static_cast<int32_t>(x), static_cast<int32_t>(y), clamp,
                  colors, rgb);
        row[i] = Word(rgb);
      }
    }
    return true;
  }
  // Fits 32 bits, since NewPixelBlock has already refused anything above kMaxBufferBytes.
  const uint32_t bytes = static_cast<uint32_t>(targetW * targetH * 4);
  BlitCache* cache = GetProcessBlitCache();
  TransferCacheKey key{};
  if (cache) {
    // The key joins the digest of the pixels with the geometry, as one source gives a different
    // block for each rectangle, target size and scale. Only resampled blocks are cached; in-place
    // views and same-size copies return earlier.
    key = MakeTransferCacheKey(DigestOf(b, nullptr, colors), static_cast<int16_t>(l), static_cast<int16_t>(t),
                               static_cast<int16_t>(l + w), static_cast<int16_t>(t + h), static_cast<uint16_t>(W),
                               static_cast<uint16_t>(H), S, boundsTest ? 1 : 0, bytes);
    // A result of any other length counts as a miss, and Resample then writes the whole block.
    if (BlitCacheLookup(cache, key.bucket, kTransferKeyLength, key.bytes, bytes, block) == bytes) return true;
  }
  Resample(b, l, t, w, h, W, H, S, block, out->rowBytes, colors);
  if (cache) BlitCacheInsert(cache, key.bucket, kTransferKeyLength, key.bytes, bytes, block);
  return true;
}

// Alpha is left out of the test, so a transparent black pixel counts as black too.
bool IsBlack(uint32_t w) { return (w & 0xFFFFFF) == 0; }
bool IsWhite(uint32_t w) {
  return ((w >> 16) & 0xFF) >= 255 && ((w >> 8) & 0xFF) >= 255 && (w & 0xFF) == 255;
}
// Component 0 is red, 1 green and 2 blue: 0x00123456 gives 0x12, 0x34 and 0x56.
uint32_t Ch(uint32_t w, int c) { return (w >> (16 - 8 * c)) & 0xFF; }
// Each component must already be at most 255, or it would spill into its neighbour.
uint32_t Pack(uint32_t a, const uint32_t c[3]) { return (a << 24) | (c[0] << 16) | (c[1] << 8) | c[2]; }
uint32_t WithRGB(uint32_t d, const uint8_t c[3]) {
  return (d & 0xFF000000u) | (uint32_t{c[0]} << 16) | (uint32_t{c[1]} << 8) | c[2];
}

// Gives the destination pixel before any mask, with the destination's alpha kept. The order of the
// tests counts: 32 has low bits 0 and 36 has low bits 4, so both must be caught before the general
// cases for those bits.
uint32_t ModeResult(int16_t mode, uint32_t s, uint32_t d, const Colors& k) {
  uint32_t out[3];
  const int low = mode & 7;
  if (mode == 32) {
    // The op colour is the source's share for each component: source 200 over destination 100 with
    // op 64 gives (100 x 191 + 200 x 64) / 255 = 125.
    for (int c = 0; c < 3; ++c) out[c] = (Ch(d, c) * (255 - k.op[c]) + Ch(s, c) * k.op[c]) / 255;
    return Pack(d >> 24, out);
  }
  if (low == 2) {
    // Not-exclusive-or by component: a white source leaves the destination alone, a black one
    // inverts it.
    for (int c = 0; c < 3; ++c) out[c] = ~(Ch(s, c) ^ Ch(d, c)) & 0xFF;
    return Pack(d >> 24, out);
  }
  if (low == 1) {
    if (IsBlack(s)) return WithRGB(d, k.fore);
    // White source pixels leave the destination showing; this is what draws only the set bits of a
    // glyph in DrawGlyph16.
    if (IsWhite(s)) return d;
    return (d & 0xFF000000u) | (s & 0xFFFFFF);
  }
  if (mode == 36) {
    // Source pixels equal to the background leave the destination alone. CopyDeepMask reaches this
    // only with a mask from the caller, because without one it changes mode 36 to 0.
    const uint32_t bk = (uint32_t{k.back[0]} << 16) | (uint32_t{k.back[1]} << 8) | k.back[2];
    if ((s & 0xFFFFFF) == bk) return d;
    return (d & 0xFF000000u) | (s & 0xFFFFFF);
  }
  if (low >= 3) return (d & 0xFF000000u) | (s & 0xFFFFFF);
  // Only low bits 0 remain here. A view used in place has not passed through ReadPixel, so its
  // white and black take the port colours at this point.
  if (IsWhite(s)) return WithRGB(d, k.back);
  if (IsBlack(s)) return WithRGB(d, k.fore);
  return (d & 0xFF000000u) | (s & 0xFFFFFF);
}

// Mixes by component with the mask as the share of the result: 255 takes the result, 0 keeps the
// destination. Result 200 over destination 100 with mask 51 gives (10200 + 20400) / 255 = 120.
uint32_t Blend(uint32_t result, uint32_t d, uint32_t m) {
  uint32_t out[3];
  for (int c = 0; c < 3; ++c) {
    const uint32_t mc = Ch(m, c);
    out[c] = (Ch(result, c) * mc + Ch(d, c) * (255 - mc)) / 255;
  }
  return Pack(result >> 24, out);
}

// Applies a mode to one rectangle. The edges are in units, right and bottom inclusive, and count
// from the same corner in source, mask and destination, so the three views must share size and
// scale. A null mask means full coverage.
void Transfer(uint32_t scale, int32_t left, int32_t top, int32_t right, int32_t bottom, const uint8_t* src,
              uint32_t srcRb, const uint8_t* mask, uint32_t maskRb, uint8_t* dst, uint32_t dstRb, int16_t mode,
              const Colors& k) {
  if (!src || !dst || right < left || bottom < top) return;
  // Inclusive units become a half-open device range: left 2 and right 4 at scale 2 give pixels 4
  // to 9, so x1 is 10.
  const int64_t x0 = int64_t{left} * scale, x1 = (int64_t{right} + 1) * scale;
  const int64_t y0 = int64_t{top} * scale, y1 = (int64_t{bottom} + 1) * scale;
  const bool blackOnWhite = k.back[0] == 255 && k.back[1] == 255 && k.back[2] == 255 && k.fore[0] == 0 &&
                            k.fore[1] == 0 && k.fore[2] == 0;
  for (int64_t y = y0; y < y1; ++y) {
    const uint32_t* s = RowOf(src, srcRb, y);
    const uint32_t* m = mask ? RowOf(mask, maskRb, y) : nullptr;
    uint32_t* d = RowOf(dst, dstRb, y);
    // A short cut for modes whose bits 0 to 2 and bit 5 are clear, such as 0, 8 and 16: with black
    // on white, replacing black and white by the port colours would change nothing. Without a mask
    // the pixel is made opaque.
    if (blackOnWhite && (mode & 39) == 0) {
      if (!m) {
        for (int64_t x = x0; x < x1; ++x) d[x] = s[x] | 0xFF000000u;
        continue;
      }
      for (int64_t x = x0; x < x1; ++x) {
        // The destination keeps its own alpha, as in the general path below.
        const uint32_t colour = (d[x] & 0xFF000000u) | (s[x] & 0xFFFFFF);
        // A black mask pixel leaves the destination colour untouched, a white one takes the source
        // colour without the blending arithmetic.
        if (!IsBlack(m[x])) d[x] = IsWhite(m[x]) ? colour : Blend(colour, d[x], m[x]);
        if (mode == 16) d[x] = (d[x] & 0xFFFFFF) | (Ch(m[x], 0) << 24);
      }
      continue;
    }
    for (int64_t x = x0; x < x1; ++x) {
      uint32_t r = ModeResult(mode, s[x], d[x], k);
      if (m) r = Blend(r, d[x], m[x]);
      // Mode 16 carries the mask into the destination's alpha; without a
      // mask the pixel is opaque, as the plain copy makes it.
      if (mode == 16) r = (r & 0xFFFFFF) | ((m ? Ch(m[x], 0) : 255u) << 24);
      d[x] = r;
    }
  }
}

// The rectangles of a region in its own coordinates.
std::vector<Rect> RegionRects(RegionHandle region) {
  // Expands the region's rows into rectangles, one for each span between two successive row
  // positions. A null or unreadable region gives an empty list, and CopyDeepMask then draws
  // nothing.
  std::vector<Rect> out;
  RegionRows rows{};
  if (!region || !ReadRegionRows(region, &rows)) return out;
  if (rows.isRect) {
    if (!EmptyRect(&rows.bounds)) out.push_back(rows.bounds);
    return out;
  }
  // Filled with the end mark, so the walk starts from a row without spans.
  std::vector<int16_t> state(kWorkBufferValues, kRowEnd);
  const int16_t* next = rows.rows;
  bool failed = false;
  while (*next != kRowEnd && !failed) {
    const int16_t y = *next;
    // Updates the spans by the changes stored at y and moves on to the next row's position. The
    // spans are left and right pairs up to the end mark, and hold until that position: a span 5 to
    // 20 set at y = 10 with the next row at 30 gives the rectangle 10, 5, 30, 20. A failure ends
    // the walk with the rectangles found so far.
    next = AdvanceRowState(state.data(), y, next, &failed);
    if (failed || *next == kRowEnd) break;
    for (const int16_t* s = state.data(); *s != kRowEnd; s += 2) out.push_back(Rect{y, s[0], *next, s[1]});
  }
  return out;
}

// Rectangles that only touch do not intersect. The output is written in either case, so it is
// meaningful only when the result is true.
bool Intersect(const Rect& a, const Rect& b, Rect* out) {
  out->left = std::max(a.left, b.left);
  out->top = std::max(a.top, b.top);
  out->right = std::min(a.right, b.right);
  out->bottom = std::min(a.bottom, b.bottom);
  return out->left < out->right && out->top < out->bottom;
}

bool SameRect(const Rect& a, const Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A stand-alone 32-bit pixel map over a block the caller owns.
PixelMapRecord PixelMapOver(uint8_t* block, uint32_t rowBytes, uint16_t scale, const Rect& bounds) {
  // The record only points to the block, which must outlive it and be large enough for bounds x
  // scale. Flag bit 0 has to be set, or ResolveBits would read the pixels as 1 bit deep.
  PixelMapRecord pm{};
  pm.bitmap.baseAddress = reinterpret_cast<uintptr_t>(block);
  pm.bitmap.rowBytes = rowBytes;
  pm.bitmap.flags = 1;
  pm.bitmap.pixelScale = scale;
  pm.bitmap.bounds = bounds;
  pm.pixelType = 16;
  pm.pixelSize = 32;
  pm.cmpCount = 3;
  pm.cmpSize = 8;
  return pm;
}
// The reverse of the cast in ResolveBits, resting on the matching offsets asserted at the top.
const PortBitMapHeader* HeaderOf(const PixelMapRecord* pm) { return reinterpret_cast<const PortBitMapHeader*>(pm); }

// Mode 36 without a mask: the background-coloured pixels become a black
// mask, and in the copy take the mean of their non-background neighbours so
// that scaling draws no background into the edges.
bool TransparentCopy(const Bits& b, const Colors& k, uint8_t** copyOut, uint8_t** maskOut) {
  // Both blocks have the bitmap's device size, and on success they pass to the caller, who frees
  // them with std::free. On failure nothing is kept and the outputs are not written.
  uint8_t* copy = NewPixelBlock(b.deviceWidth, b.deviceHeight, true);
  uint8_t* mask = NewPixelBlock(b.deviceWidth, b.deviceHeight, true);
  if (!copy || !mask) {
    std::free(copy);
    std::free(mask);
    return false;
  }
  const uint32_t rb = static_cast<uint32_t>(b.deviceWidth) * 4;
  const Rect clamp{0, 0, static_cast<int16_t>(b.deviceHeight), static_cast<int16_t>(b.deviceWidth)};
  // The whole bitmap is read before anything is filled in, so the neighbour means use original
  // colours and a filled pixel does not spread into the next one.
  std::vector<uint32_t> px(static_cast<size_t>(b.deviceWidth) * b.deviceHeight);
  uint8_t rgb[3];
  for (int32_t y = 0; y < b.deviceHeight; ++y)
    for (int32_t x = 0; x < b.deviceWidth; ++x) {
      ReadPixel(b.base, b.rowBytes, b.depth, b.table, x, y, clamp, k, rgb);
      px[static_cast<size_t>(y) * b.deviceWidth + x] = Word(rgb);
    }
  // Built in the layout of Word for a single comparison. ReadPixel has already turned white into
  // the background, so with a yellow background both white and yellow source pixels match.
  const uint32_t bk = 0xFF000000u | (uint32_t{k.back[0]} << 16) | (uint32_t{k.back[1]} << 8) | k.back[2];
  for (int32_t y = 0; y < b.deviceHeight; ++y) {
    uint32_t* c = RowOf(copy, rb, y);
    uint32_t* m = RowOf(mask, rb, y);
    for (int32_t x = 0; x < b.deviceWidth; ++x) {
      const uint32_t p = px[static_cast<size_t>(y) * b.deviceWidth + x];
      if (p != bk) {
        c[x] = p;
        m[x] = kWhite;
        continue;
      }
      m[x] = 0xFF000000u;
      uint32_t sum[3] = {0, 0, 0}, n = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int32_t nx = x + dx, ny = y + dy;
          // Skips the pixel itself and places outside the bitmap; background neighbours are
          // skipped just below. Neighbours with red 200 and 100 therefore give 150, with no
          // background mixed in.
          if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= b.deviceWidth || ny >= b.deviceHeight) continue;
          const uint32_t q = px[static_cast<size_t>(ny) * b.deviceWidth + nx];
          if (q == bk) continue;
          for (int ch = 0; ch < 3; ++ch) sum[ch] += Ch(q, ch);
          ++n;
        }
      // A pixel deep inside the background has no usable neighbour and stays black; the test also
      // avoids a division by zero.
      if (n) {
        for (int ch = 0; ch < 3; ++ch) sum[ch] /= n;
      }
      c[x] = Pack(255, sum);
    }
  }
  *copyOut = copy;
  *maskOut = mask;
  return true;
}

// The masked scaling: the source and the mask scaled together, each colour
// weighted by its mask value, into two blocks of the destination's size.
void ScaleMasked(const Bits& src, const Bits& mask, int32_t l, int32_t t, int32_t w, int32_t h, int64_t DW,
                 int64_t DH, uint8_t* colors, uint8_t* masks, const Colors& k) {
  // Writes only the covered part of the two blocks, which must come in cleared and with rows of DW
  // x 4 bytes. The mask is read at the source's device coordinates, so the pixels pair up when
  // both have the same scale and origin.
  const uint32_t rb = static_cast<uint32_t>(DW * 4);
  const int64_t s = src.scale;
  const float sx = static_cast<float>(w * s) / static_cast<float>(DW);
  const float sy = static_cast<float>(h * s) / static_cast<float>(DH);
  const int64_t coveredW = CoveredPixels(l * s, w * s, src.deviceWidth, DW);
  const int64_t coveredH = CoveredPixels(t * s, h * s, src.deviceHeight, DH);
  // Beyond the bitmap nothing contributes: black with mask 0 (the blocks are cleared).
  const Rect clamp{0, 0, static_cast<int16_t>(src.deviceHeight), static_cast<int16_t>(src.deviceWidth)};
  const Rect mclamp{0, 0, static_cast<int16_t>(mask.deviceHeight), static_cast<int16_t>(mask.deviceWidth)};
  // Interpolation is used only if neither direction shrinks, equal size included; shrinking in one
  // direction is enough for averaging.
  const bool enlarge = DW >= w * s && DH >= h * s;
  const float maxX = static_cast<float>(src.deviceWidth) - 0.001f, maxY = static_cast<float>(src.deviceHeight) - 0.001f;
  uint8_t rgb[3], mv[3];
  // Mask values are read as they are: a white mask pixel is full coverage
  // whatever the port's background.
  const Colors raw{};
  // Reads the colour into c and returns the mask's blue byte as the coverage, from 0 to 255.
  auto sample = [&](int32_t x, int32_t y, uint8_t c[3]) {
    ReadPixel(src.base, src.rowBytes, src.depth, src.table, x, y, clamp, k, c);
    ReadPixel(mask.base, mask.rowBytes, mask.depth, mask.table, x, y, mclamp, raw, mv);
    return static_cast<float>(mv[2]);
  };
  for (int64_t j = 0; j < coveredH; ++j) {
    uint32_t* crow = RowOf(colors, rb, j);
    uint32_t* mrow = RowOf(masks, rb, j);
    for (int64_t i = 0; i < coveredW; ++i) {
      float sum[3] = {0, 0, 0}, total = 0;
      uint32_t out[3] = {0, 0, 0}, mOut = 0;
      if (enlarge) {
        const float x = static_cast<float>(i) * sx + static_cast<float>(l * s);
        const float y = static_cast<float>(j) * sy + static_cast<float>(t * s);
        const int32_t xi = static_cast<int32_t>(std::floor(x)), yi = static_cast<int32_t>(std::floor(y));
        const float fx = x - static_cast<float>(xi), fy = y - static_cast<float>(yi);
        const float wt[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
        const int32_t px[4] = {xi, xi + 1, xi, xi + 1}, py[4] = {yi, yi, yi + 1, yi + 1};
        for (int q = 0; q < 4; ++q) {
          // The mask scales each neighbour's weight, so a masked-out pixel adds no colour. If only
          // a neighbour of weight 0.25 has mask 255 and its red is 200, total is 63.75: the red
          // stays 200 and the mask becomes 63.
          const float m = sample(px[q], py[q], rgb) * wt[q];
          for (int c = 0; c < 3; ++c) sum[c] += rgb[c] * m;
          total += m;
        }
        // Without any coverage the pixel stays black with mask 0, and the division is avoided.
        if (total > 0) {
          for (int c = 0; c < 3; ++c) out[c] = static_cast<uint32_t>(std::min(sum[c] / total, 255.0f));
          mOut = static_cast<uint32_t>(std::min(total, 255.0f));
        }
      } else {
        const float x = static_cast<float>(i) * sx + static_cast<float>(l * s);
        const float y = static_cast<float>(j) * sy + static_cast<float>(t * s);
        const float x0 = std::max(x, 0.0f), y0 = std::max(y, 0.0f);
        float x1 = std::min(x + sx - 0.0001f, maxX), y1 = std::min(y + sy - 0.0001f, maxY);
        if (x1 - x0 < 1) x1 = x0 + 1;
        if (y1 - y0 < 1) y1 = y0 + 1;
        const Span cs = FootprintSpan(x0, x1), rs = FootprintSpan(y0, y1);
        float wsum = 0;
        for (int32_t yi = rs.first; yi <= rs.last; ++yi)
          for (int32_t xi = cs.first; xi <= cs.last; ++xi) {
            const float wgt = SpanWeight(rs, yi) * SpanWeight(cs, xi);
            // Coverage is brought to 0..1 here, so that total / wsum is the covered share of the
            // footprint: one covered pixel among four of equal weight gives 1 / 4 x 255, stored as
            // 63.
            const float m = wgt * sample(xi, yi, rgb) / 255.0f;
            for (int c = 0; c < 3; ++c) sum[c] += rgb[c] * m;
            total += m;
            wsum += wgt;
          }
        if (total > 0 && wsum > 0) {
          for (int c = 0; c < 3; ++c) out[c] = static_cast<uint32_t>(std::min(sum[c] / total, 255.0f));
          mOut = static_cast<uint32_t>(std::min(total / wsum * 255.0f, 255.0f));
        }
      }
      crow[i] = Pack(255, out);
      // The value is repeated in the three components because Blend applies the mask to each one
      // separately.
      const uint32_t mm[3] = {mOut, mOut, mOut};
      mrow[i] = Pack(255, mm);
    }
  }
}

// Records a transfer into the picture being recorded in the current port:
// a text picture gets the pixels through the picture layer; a PICT gets
// packed rows (1-bit bitmaps and 32-bit ports; 8-bit ports are not
// recorded). Nothing is drawn.
void RecordCopyBits(const PortBitMapHeader* source, const Rect* sourceRect, const Rect* destinationRect,
                    int16_t mode) {
  GraphicsPort* port = GetQDThePort();
  if (!port || !sourceRect || !destinationRect || EmptyRect(sourceRect)) return;
  // A port in float mode passes the call on with its bitmap and rectangles, without packing
  // anything. Without an installed procedure nothing is recorded.
  if (!port->IntegerCoordinatesFlag) {
    FloatDrawingCall call;
    call.kind = kFloatDrawBits;
    call.bits = source;
    call.sourceRect = *sourceRect;
    call.verb = mode;
    call.v[0] = destinationRect->left, call.v[1] = destinationRect->top;
    call.v[2] = destinationRect->right, call.v[3] = destinationRect->bottom;
    const GraphicsHostProcs& host = GraphicsHost();
    if (host.RecordFloatDrawing) host.RecordFloatDrawing(call);
    return;
  }
  if (!PortRecordsPicture(port)) return;
  Bits b;
  if (!ResolveBits(source, &b)) return;
  const int32_t unitsW = b.bounds.right - b.bounds.left, unitsH = b.bounds.bottom - b.bounds.top;
  std::vector<uint8_t> data;
  auto put = [&](const void* bytes, size_t n) {
    const auto* c = static_cast<const uint8_t*>(bytes);
    data.insert(data.end(), c, c + n);
  };
  uint16_t opcode = 0;
  Ptr packed = nullptr;
  int32_t packedLength = 0;
  if (!b.port && b.depth == 1) {
    // A 1-bit bitmap: its record without the base address, then the rows.
    BitMapRecord record{};
    // The bitmap's own row bytes are kept, and the rows below are packed at that full length, so
    // the record and the data agree.
    record.rowBytes = source->rowBytes;
    record.bounds = source->bounds;
    int32_t size = 0;
    Ptr flat = FlattenQDRecord(&record, kRecordBitMap, false, &size);
    if (!flat || size < 4) return DisposePtr(flat);
    // Drops the first 4 bytes of the flattened record, which hold the base address; the length
    // test before it keeps the remaining size from going negative.
    put(flat + 4, static_cast<size_t>(size - 4));
    DisposePtr(flat);
    const int32_t rows = std::min<int32_t>(unitsH, b.deviceHeight);
    packed = PackBitsRows(b.base, b.rowBytes, b.rowBytes, rows, &packedLength);
    opcode = 0x98;
  } else if (b.port && (b.depth == 24 || b.depth == 32)) {
    // A 32-bit port: a direct pixel map of four planes a row.
    const int32_t width = std::min<int32_t>(unitsW, b.deviceWidth), height = std::min<int32_t>(unitsH, b.deviceHeight);
    const int64_t rowBytes = int64_t{width} * 4;
    // 16383 bytes is the limit, so the widest row recorded is 4095 pixels (16380 bytes). Wider
    // ports are left out of the picture.
    if (rowBytes > 0x3FFF) return;  // the stored row bytes hold 14 bits
    PixelMapRecord record{};
    record.bitmap.baseAddress = 0xFF;
    record.bitmap.rowBytes = static_cast<uint32_t>(rowBytes);
    record.bitmap.flags = 1;
    record.bitmap.bounds = Rect{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    record.packType = 4;
    // 72 dots per inch in 16.16 fixed point.
    record.hRes = record.vRes = 72u << 16;
    record.pixelType = 16;
    record.pixelSize = 32;
    record.cmpCount = 4;
    record.cmpSize = 8;
    int32_t size = 0;
    Ptr flat = FlattenQDRecord(&record, kRecordPixelMap, false, &size);
    if (!flat) return;
    put(flat, static_cast<size_t>(size));
    DisposePtr(flat);
    // Each row is split into alpha, red, green and blue runs of width bytes: for 4 pixels, bytes 0
    // to 3 are alpha and 4 to 7 red. Equal neighbours in one component then lie side by side,
    // which the run packing needs to save space.
    std::vector<uint8_t> planes(static_cast<size_t>(rowBytes) * height);
    const bool alpha = b.port->GWorldAlphaFlag != 0;
    for (int32_t y = 0; y < height; ++y) {
      const uint32_t* from = RowOf(b.base, b.rowBytes, y);
      uint8_t* to = planes.data() + static_cast<size_t>(y) * rowBytes;
      for (int32_t x = 0; x < width; ++x) {
        // Without the port's alpha flag the stored alpha bytes are not used, and the plane is
        // written as opaque.
        to[x] = alpha ? static_cast<uint8_t>(from[x] >> 24) : 255;
        to[width + x] = (from[x] >> 16) & 0xFF;
        to[2 * width + x] = (from[x] >> 8) & 0xFF;
        to[3 * width + x] = from[x] & 0xFF;
      }
    }
    packed = PackBitsRows(planes.data(), static_cast<uint32_t>(rowBytes), static_cast<uint32_t>(rowBytes), height,
                          &packedLength);
    opcode = 0x9A;
  } else {
    return;
  }
  if (!packed) return;
  // The order is fixed by the opcode's layout: the bitmap record first, then the source and
  // destination rectangles, the mode in two bytes, and the packed rows last.
  put(sourceRect, sizeof *sourceRect);
  put(destinationRect, sizeof *destinationRect);
  put(&mode, 2);
  put(packed, static_cast<size_t>(packedLength));
  DisposePtr(packed);
  RecordPortOpcode(port, opcode, data.data(), static_cast<int32_t>(data.size()));
}

}  // namespace

// Packs count bytes into run and literal packets and moves both pointers past what was read and
// written. AA AA AA 01 02 becomes FE AA 01 01 02: a run of 3, then a literal packet of 2. The
// destination needs room for one extra byte for each 127 literals. Null pointers or a count of 0
// leave everything unchanged.
void PackBitsRow(const uint8_t** source, uint8_t** destination, int32_t count) {
  if (!source || !destination || !*source || !*destination || count <= 0) return;
  const uint8_t* s = *source;
  uint8_t* d = *destination;
  int32_t i = 0;
  while (i < count) {
    int32_t run = 1;
    while (i + run < count && run < 128 && s[i + run] == s[i]) ++run;
    // Two equal bytes stay in the literal packet, since a run packet of two would take two bytes
    // as well and could split the literals around it.
    if (run >= 3) {
      // The search can count to 128, but a packet carries at most 127; a longer run goes on in the
      // next packet. The stored byte is 1 - run modulo 256, so 3 becomes 0xFE and 127 becomes
      // 0x82.
      run = std::min(run, 127);
      *d++ = static_cast<uint8_t>(1 - run);
      *d++ = s[i];
      i += run;
      continue;
    }
    // A literal packet ends where three equal bytes begin.
    int32_t n = 0;
    // Takes at least one byte: three equal bytes at i would have been handled as a run above, so
    // the outer loop moves on each time.
    while (i + n < count && n < 127) {
      if (i + n + 2 < count && s[i + n] == s[i + n + 1] && s[i + n] == s[i + n + 2]) break;
      ++n;
    }
    *d++ = static_cast<uint8_t>(n - 1);
    std::memcpy(d, s + i, static_cast<size_t>(n));
    d += n;
    i += n;
  }
  *source = s + count;
  *destination = d;
}

// Packs bytesPerRow bytes of each row, with rowBytes as the distance between rows. The result is a
// new block that the caller releases with DisposePtr, as RecordCopyBits does; on failure it is
// null and the length 0.
Ptr PackBitsRows(const uint8_t* pixels, uint32_t rowBytes, uint32_t bytesPerRow, int32_t rows, int32_t* outLength) {
  if (outLength) *outLength = 0;
  if (!pixels || rows <= 0 || bytesPerRow == 0 || bytesPerRow > rowBytes) return nullptr;
  // Rows shorter than 8 bytes are stored as they are, without packing or length bytes.
  if (rowBytes < 8) {
    const int64_t total = int64_t{bytesPerRow} * rows;
    if (total > kMaxBufferBytes) return nullptr;
    Ptr out = NewPtrTagged(static_cast<int32_t>(total), MakeTag("awc4"));
    if (!out) return nullptr;
    for (int32_t y = 0; y < rows; ++y)
      std::memcpy(out + int64_t{y} * bytesPerRow, pixels + int64_t{y} * rowBytes, bytesPerRow);
    if (outLength) *outLength = static_cast<int32_t>(total);
    return out;
  }
  // Each packed row is preceded by its length, in two bytes from 251 row bytes on. Below that one
  // byte is enough: 250 literal bytes need two packets and take 252 bytes at worst.
  const bool wide = rowBytes >= 251;
  // Room for the worst case, a count byte for each started group of 127 literals, as PackBitsRow
  // does not check the space itself.
  std::vector<uint8_t> scratch((bytesPerRow + 126) / 127 + bytesPerRow + 2);
  std::vector<uint8_t> all;
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* from = pixels + int64_t{y} * rowBytes;
    uint8_t* to = scratch.data();
    PackBitsRow(&from, &to, static_cast<int32_t>(bytesPerRow));
    const size_t n = static_cast<size_t>(to - scratch.data());
    if (wide) {
      // High byte first: a length of 300 is stored as 1, 44.
      all.push_back(static_cast<uint8_t>(n >> 8));
      all.push_back(static_cast<uint8_t>(n & 0xFF));
    } else {
      all.push_back(static_cast<uint8_t>(n));
    }
    all.insert(all.end(), scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(n));
    // Keeps the total within the 32-bit length used for the allocation and the result.
    if (all.size() > static_cast<size_t>(kMaxBufferBytes)) return nullptr;
  }
  Ptr out = NewPtrTagged(static_cast<int32_t>(all.size()), MakeTag("awc6"));
  if (!out) return nullptr;
  std::memcpy(out, all.data(), all.size());
  if (outLength) *outLength = static_cast<int32_t>(all.size());
  return out;
}

// Frees the block only when the view owns it; an in-place view merely forgets its pointer. The
// view is emptied afterwards, so a second call does nothing.
void DisposeRGB32RectView(RGB32RectView* view) {
  if (!view) return;
  if (view->owned) std::free(view->base);
  *view = RGB32RectView{};
}

// The view may point straight into the bitmap, so it is valid only as long as those pixels are,
// and writing to it then changes the bitmap. It has to be given to DisposeRGB32RectView when done.
bool GetRectRGB32Buffer(const PortBitMapHeader* bitmap, const Rect* rect, const Rect* target, RGB32RectView* out,
                        uint32_t scale, bool boundsTest) {
  gDepthReported = false;
  return MakeView(bitmap, rect, target, out, scale, boundsTest, false, CurrentColors());
}

void GetPixmapPixel(const uint8_t* base, uint32_t rowBytes, int16_t depth, Handle colorTable, int32_t x, int32_t y,
                    const Rect* clamp, uint8_t* red, uint8_t* green, uint8_t* blue) {
  if (!base || !clamp || !red || !green || !blue || clamp->right <= clamp->left || clamp->bottom <= clamp->top)
    return;
  // Starts from the caller's values, because ReadPixel stores no component for a depth it does not
  // know.
  uint8_t rgb[3] = {*red, *green, *blue};
  ReadPixel(base, rowBytes, depth, colorTable, x, y, *clamp, CurrentColors(), rgb);
  *red = rgb[0], *green = rgb[1], *blue = rgb[2];
}

// Transfer with the current port's colours. Right and bottom are inclusive units, and a scale of 0
// counts as 1.
void TransferPixelsWithColors(uint32_t scale, int32_t left, int32_t top, int32_t right, int32_t bottom,
                              const uint8_t* sourceBase, uint32_t sourceRowBytes, const uint8_t* maskBase,
                              uint32_t maskRowBytes, uint8_t* destinationBase, uint32_t destinationRowBytes,
                              int16_t mode) {
  Transfer(scale ? scale : 1, left, top, right, bottom, sourceBase, sourceRowBytes, maskBase, maskRowBytes,
           destinationBase, destinationRowBytes, mode, CurrentColors());
}

// Draws source into destination through an optional mask bitmap and an optional region. Steps:
// settle the mask, make the views at the destination's scale, collect the visible rectangles,
// transfer each of them, then bring an 8-bit port and the dirty area up to date. A null
// destination is the current port, and a null mask rectangle means the source's.
void CopyDeepMask(const PortBitMapHeader* source, const PortBitMapHeader* mask, const PortBitMapHeader* destination,
                  const Rect* sourceRect, const Rect* maskRect, const Rect* destinationRect, int16_t mode,
                  RegionHandle maskRegion) {
  GraphicsPort* port = GetQDThePort();
  if (!port || !source || !sourceRect || !destinationRect) return;
  if (!GetClipCacheRegion() || EmptyRect(sourceRect) || EmptyRect(destinationRect)) return;
  if (!destination) destination = &port->PortBits;
  gDepthReported = false;
  const Colors colors = CurrentColors();
  Rect dstRect = *destinationRect;
  // The width is cut in a local copy before W and the views are derived from it, so the later
  // steps work with one and the same rectangle.
  if (int32_t{dstRect.right} - dstRect.left > kMaxTransferWidth)
    dstRect.right = static_cast<int16_t>(dstRect.left + kMaxTransferWidth);
  Bits dst;
  if (!ResolveBits(destination, &dst)) return;
  const uint32_t S = dst.scale;

  uint8_t* tempCopy = nullptr;
  uint8_t* tempMask = nullptr;
  PixelMapRecord copyMap{}, maskMap{};
  Rect localMaskRect = maskRect ? *maskRect : *sourceRect;
  // Turns the background of a transparent copy into a mask and goes on as a masked copy in mode 0.
  // The two temporary maps keep the source's bounds, so the source rectangle selects the same part
  // of both.
  if (mode == 36 && !mask) {
    Bits src;
    if (!ResolveBits(source, &src) || !TransparentCopy(src, colors, &tempCopy, &tempMask)) return;
    const uint32_t rb = static_cast<uint32_t>(src.deviceWidth) * 4;
    copyMap = PixelMapOver(tempCopy, rb, static_cast<uint16_t>(src.scale), src.bounds);
    maskMap = PixelMapOver(tempMask, rb, static_cast<uint16_t>(src.scale), src.bounds);
    source = HeaderOf(&copyMap);
    mask = HeaderOf(&maskMap);
    localMaskRect = *sourceRect;
    mode = 0;
  }

  RGB32RectView srcView{}, maskView{}, dstView{};
  // May be called at any exit from here on: views not yet made are empty and own nothing, and
  // std::free accepts null. The temporary blocks must last until then, since a view may point
  // straight into them.
  auto cleanup = [&]() {
    DisposeRGB32RectView(&srcView);
    DisposeRGB32RectView(&maskView);
    DisposeRGB32RectView(&dstView);
    std::free(tempCopy);
    std::free(tempMask);
  };
  const int32_t W = dstRect.right - dstRect.left, H = dstRect.bottom - dstRect.top;
  Bits srcBits, maskBits;
  // Source and mask are scaled together only when they use the same rectangle and the size or
  // scale changes. Scaled apart, colours under the black part of the mask would mix into the
  // visible edges.
  const bool scaledPair = mask && SameRect(localMaskRect, *sourceRect) && ResolveBits(source, &srcBits) &&
                          ResolveBits(mask, &maskBits) &&
                          !(srcBits.scale == S && sourceRect->right - sourceRect->left == W &&
                            sourceRect->bottom - sourceRect->top == H);
  bool made = false;
  if (scaledPair) {
    const int64_t DW = int64_t{W} * S, DH = int64_t{H} * S;
    uint8_t* c = NewPixelBlock(DW, DH, true);
    uint8_t* m = NewPixelBlock(DW, DH, true);
    if (c && m) {
      const uint32_t bytes = static_cast<uint32_t>(DW * DH * 4);
      const int32_t l = sourceRect->left - srcBits.bounds.left, t = sourceRect->top - srcBits.bounds.top;
      const int32_t w = sourceRect->right - sourceRect->left, h = sourceRect->bottom - sourceRect->top;
      BlitCache* cache = GetProcessBlitCache();
      TransferCacheKey key{};
      bool hit = false;
      if (cache) {
        key = MakeTransferCacheKey(DigestOf(srcBits, &maskBits, colors), static_cast<int16_t>(l),
                                   static_cast<int16_t>(t), static_cast<int16_t>(l + w), static_cast<int16_t>(t + h),
                                   static_cast<uint16_t>(W), static_cast<uint16_t>(H), S, 1, bytes);
        // A cached entry is the colour block followed by the mask block, so the first look-up has
        // to report twice the size and the second, at offset bytes, just one. Twice the size still
        // fits 32 bits because a block is at most 0x7FFFFFFF bytes.
        hit = BlitCacheLookupAt(cache, key.bucket, kTransferKeyLength, key.bytes, bytes, c, 0) == 2 * bytes &&
              BlitCacheLookupAt(cache, key.bucket, kTransferKeyLength, key.bytes, bytes, m, bytes) == bytes;
      }
      if (!hit) {
        ScaleMasked(srcBits, maskBits, l, t, w, h, DW, DH, c, m, colors);
        if (cache) {
          const BlitCachePiece pieces[2] = {{bytes, c}, {bytes, m}};
          BlitCacheInsertPieces(cache, key.bucket, kTransferKeyLength, key.bytes, pieces, 2);
        }
      }
      const Rect bounds{0, 0, static_cast<int16_t>(H), static_cast<int16_t>(W)};
      // Both blocks now belong to the views, and cleanup frees them through the owned field of 1.
      srcView = RGB32RectView{c, static_cast<uint32_t>(DW * 4), bounds, S, 1};
      maskView = RGB32RectView{m, static_cast<uint32_t>(DW * 4), bounds, S, 1};
      made = true;
    } else {
      // If either block cannot be had, both are given up and the separate views below are tried
      // instead.
      std::free(c);
      std::free(m);
    }
  }
  if (!made) {
    // The mask is read with empty colours, so its black and white are not replaced by the port's
    // colours.
    if (!MakeView(source, sourceRect, &dstRect, &srcView, S, true, false, colors) ||
        (mask && !MakeView(mask, &localMaskRect, &dstRect, &maskView, S, true, false, Colors{}))) {
      cleanup();
      return;
    }
  }
  // Asks for no bounds test and allows a start outside the bitmap, so a 32-bit destination is
  // written in place. Other depths get a converted copy, which an 8-bit port needs written back
  // afterwards.
  if (!MakeView(destination, &dstRect, &dstRect, &dstView, S, false, true, colors)) {
    cleanup();
    return;
  }

  // The clip (local coordinates), the destination rectangle and the
  // destination's pixels.
  const Rect deviceArea{dst.bounds.top, dst.bounds.left,
                        static_cast<int16_t>(dst.bounds.top + dst.deviceHeight / static_cast<int32_t>(S)),
                        static_cast<int16_t>(dst.bounds.left + dst.deviceWidth / static_cast<int32_t>(S))};
  Rect limit;
  std::vector<Rect> spans;
  // Each span is the overlap of a clip rectangle, the destination rectangle and the destination's
  // pixels, and of a mask region rectangle if there is a region. Since the destination view may
  // reach outside the bitmap, this limit is what keeps the writes inside.
  if (Intersect(dstRect, deviceArea, &limit)) {
    const std::vector<Rect> maskRects = maskRegion ? RegionRects(maskRegion) : std::vector<Rect>{};
    for (const Rect& clip : GetClipCacheLocalRects()) {
      Rect r;
      if (!Intersect(clip, limit, &r)) continue;
      if (!maskRegion) {
        spans.push_back(r);
        continue;
      }
      for (const Rect& m : maskRects) {
        Rect q;
        if (Intersect(r, m, &q)) spans.push_back(q);
      }
    }
  }
  // Only a port that is not 8-bit has its surface opened for direct access, and the calls before
  // and after the loop must stay paired.
  PlatformSurface* surface = dst.port && dst.depth != 8 ? GetPortSurface(dst.port) : nullptr;
  if (surface) PlatformSurfaceBeginDirect(surface);
  Rect drawn{0, 0, 0, 0};
  for (const Rect& r : spans) {
    // The views start at dstRect's corner, so spans are shifted by it; the 1 taken off makes right
    // and bottom inclusive, as Transfer expects.
    Transfer(S, r.left - dstRect.left, r.top - dstRect.top, r.right - 1 - dstRect.left, r.bottom - 1 - dstRect.top,
             srcView.base, srcView.rowBytes, maskView.base, maskView.rowBytes, dstView.base, dstView.rowBytes, mode,
             colors);
    UnionRect(&drawn, &r, &drawn);
  }
  if (surface) PlatformSurfaceEndDirect(surface);
  if (dst.port && dst.depth == 8 && dstView.owned) {
    // An 8-bit port gets the transferred pixels back as indexes.
    for (const Rect& r : spans) {
      for (int64_t y = int64_t{r.top - dstRect.top} * S; y < int64_t{r.bottom - dstRect.top} * S; ++y) {
        const uint32_t* from = RowOf(dstView.base, dstView.rowBytes, y);
        // The copy counts rows from dstRect and the port from its bounds, so the distance between
        // the two is added in device pixels. With bounds at 0, dstRect.top 10 and scale 2, row 0
        // of the copy is row 20 of the port.
        uint8_t* to = dst.base + (y + int64_t{dstRect.top - dst.bounds.top} * S) * dst.rowBytes;
        for (int64_t x = int64_t{r.left - dstRect.left} * S; x < int64_t{r.right - dstRect.left} * S; ++x) {
          const uint32_t p = from[x];
          // The bytes go back to the top half of the 16-bit components, the half that the readers
          // here use.
          const RGBColor c{static_cast<uint16_t>(((p >> 16) & 0xFF) << 8), static_cast<uint16_t>(((p >> 8) & 0xFF) << 8),
                           static_cast<uint16_t>((p & 0xFF) << 8)};
          to[x + int64_t{dstRect.left - dst.bounds.left} * S] =
              static_cast<uint8_t>(Color2IndexForKind(dst.port->PortKind, &c));
        }
      }
    }
  }
  if (dst.port && !EmptyRect(&drawn)) {
    // AddPortDirtyRect works on the current port, which need not be the destination, so the
    // destination is made current for this block only. The rectangle is taken relative to the
    // bounds with inclusive edges: with bounds.left 10, a drawn area from 15 to 25 is passed as 5
    // to 14.
    ScopedPort saved(dst.port);
    AddPortDirtyRect(static_cast<int16_t>(drawn.left - dst.bounds.left), static_cast<int16_t>(drawn.top - dst.bounds.top),
                     static_cast<int16_t>(drawn.right - 1 - dst.bounds.left),
                     static_cast<int16_t>(drawn.bottom - 1 - dst.bounds.top));
  }
  cleanup();
}

// Recording comes first and replaces drawing: with a picture open in the current port nothing
// reaches the destination, even if the destination is another bitmap.
void CopyBits(const PortBitMapHeader* source, const PortBitMapHeader* destination, const Rect* sourceRect,
              const Rect* destinationRect, int16_t mode, RegionHandle maskRegion) {
  GraphicsPort* port = GetQDThePort();
  if (!port || !source) return;
  if (port->PictureSlot) {
    RecordCopyBits(source, sourceRect, destinationRect, mode);
    return;
  }
  GraphicsPort* sourcePort = IsBitMapInPortBuffer(source) ? PortOfBitMapHeader(source) : nullptr;
  // Only a 32-bit port with its alpha flag set is copied through its alpha; other sources go on
  // without a mask.
  if (!sourcePort || !sourcePort->GWorldAlphaFlag || sourcePort->PixelDepth != 32) {
    CopyDeepMask(source, nullptr, destination, sourceRect, nullptr, destinationRect, mode, maskRegion);
    return;
  }
  // The source's alpha becomes the mask: its red, green and blue bytes.
  Bits src;
  if (!ResolveBits(source, &src)) return;
  uint8_t* block = NewPixelBlock(src.deviceWidth, src.deviceHeight, true);
  if (!block) return;
  const uint32_t rb = static_cast<uint32_t>(src.deviceWidth) * 4;
  for (int32_t y = 0; y < src.deviceHeight; ++y) {
    const uint32_t* from = RowOf(src.base, src.rowBytes, y);
    uint32_t* to = RowOf(block, rb, y);
    for (int32_t x = 0; x < src.deviceWidth; ++x) {
      const uint32_t a = from[x] >> 24;
      // The alpha is spread over the three colour bytes, as masks are read by colour: alpha 0x80
      // gives 0xFF808080.
      to[x] = 0xFF000000u | (a << 16) | (a << 8) | a;
    }
  }
  // The mask shares the source's coordinates, so that a part of the
  // source takes the same part of its alpha.
  const PixelMapRecord maskMap = PixelMapOver(block, rb, static_cast<uint16_t>(src.scale), src.bounds);
  // Because a mask is passed, mode 36 is not turned into a background mask here. The block can be
  // freed right after, as CopyDeepMask disposes of its views before it returns.
  CopyDeepMask(source, HeaderOf(&maskMap), destination, sourceRect, sourceRect, destinationRect, mode, maskRegion);
  std::free(block);
}

// Draws one 16 x 16 glyph from a table of 1-bit pictures, 16 rows of 2 bytes each, so glyph 65
// starts at byte 2080. The caller must keep index within the table, as only negative values are
// refused. The last parameter is not used.
void DrawGlyph16(const uint8_t* table, int32_t index, int32_t position, int32_t) {
  GraphicsPort* port = nullptr;
  GetPort(&port);
  if (!table || index < 0 || !port) return;
  PortBitMapHeader glyph{};
  glyph.baseAddress = reinterpret_cast<uintptr_t>(table + static_cast<size_t>(index) * 32);
  glyph.rowBytes = 2;
  glyph.bounds = Rect{0, 0, 16, 16};
  // The position holds v in the upper 16 bits and h in the lower: 0x00140032 is v = 20, h = 50.
  // The casts to int16_t bring back negative coordinates.
  const int16_t v = static_cast<int16_t>(static_cast<uint32_t>(position) >> 16);
  const int16_t h = static_cast<int16_t>(position & 0xFFFF);
  const Rect destination{v, h, static_cast<int16_t>(v + 16), static_cast<int16_t>(h + 16)};
  RGBColor fore, back;
  GetForeColor(&fore);
  GetBackColor(&back);
  const RGBColor black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
  // Black on white for the length of the copy, so the glyph comes out black whatever the port's
  // colours are. Mode 1 draws the set bits and leaves the rest of the square alone, and the saved
  // colours are put back afterwards.
  RGBForeColor(&black);
  RGBBackColor(&white);
  CopyBits(&glyph, GetPortBitMapForCopyBits(port), &glyph.bounds, &destination, 1, nullptr);
  RGBForeColor(&fore);
  RGBBackColor(&back);
}
