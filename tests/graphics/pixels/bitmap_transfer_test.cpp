/*
 * Checks how pixels are copied between bitmaps: transfer modes, masks, alpha, depths, scaling,
 * clipping, the cache of scaled views, row packing and glyph drawing. Most tests build a World,
 * whose offscreen port becomes the current one, set its colours, copy from a Pixmap or Bitmap1
 * held in test memory, and read single pixels back. The order matters, because colours and clip
 * belong to whichever port is current. One test compares a whole sheet with a stored image
 * instead.
 */
#include "graphics/pixels/bitmap_transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "graphics/pixels/blit_cache.h"
#include "graphics/colors/colors.h"
#include "graphics/flattened_records.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/graphics_test_support.h"

namespace {

// The blit cache belongs to the process, so it is emptied before each test; otherwise the entry
// counts checked below would depend on which tests ran earlier.
class BitmapTransfer : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    ClearProcessBlitCache();
  }
};

// Colours are 0xRRGGBB with a zero top byte, to match World::At, which strips the alpha.
constexpr uint32_t kRed = 0xFF0000, kYellow = 0xFFFF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

// An offscreen port that is current for as long as the object lives. Nested Worlds restore each
// other correctly because C++ destroys them in reverse order, so the one built last is the current
// port.
struct World {
  World(int16_t w, int16_t h, uint16_t scale = 1, int32_t depth = 32) {
    GetPort(&saved);
    // The port call wants depth before scale, the reverse of this constructor, where scale comes
    // first.
    port = NewOffscreenPort(w, h, depth, scale);
    SetPort(port);
  }
  ~World() {
    // The old port comes back first, so the port being disposed of is no longer the current one.
    SetPort(saved);
    DisposeGWorld(port);
  }
  // Reads a buffer pixel directly, so the port must be 32 bits deep and x and y must lie inside
  // the buffer. memcpy avoids reading the bytes through a pointer of another type.
  uint32_t At(int32_t x, int32_t y) const {
    uint32_t w;
    std::memcpy(&w, port->PixelBase + static_cast<size_t>(y) * port->PortBits.rowBytes + 4 * x, 4);
    return w & 0xFFFFFF;
  }
  uint32_t Alpha(int32_t x, int32_t y) const {
    uint32_t w;
    std::memcpy(&w, port->PixelBase + static_cast<size_t>(y) * port->PortBits.rowBytes + 4 * x, 4);
    return w >> 24;
  }
  // Writes straight into the buffer with opaque alpha, past the clip and the dirty rectangle, so a
  // test can set up a background whatever the port's state.
  void Fill(uint32_t rgb) {
    for (int32_t y = 0; y < port->BufferHeight; ++y)
      for (int32_t x = 0; x < port->BufferWidth; ++x) {
        const uint32_t w = 0xFF000000u | rgb;
        std::memcpy(port->PixelBase + static_cast<size_t>(y) * port->PortBits.rowBytes + 4 * x, &w, 4);
      }
  }
  const PortBitMapHeader* Bits() { return GetPortBitMapForCopyBits(port); }
  GraphicsPort* port = nullptr;
  GraphicsPort* saved = nullptr;
};

// A stand-alone 32-bit pixel map over words the test owns.
struct Pixmap {
  // The bounds stay in unscaled units while the width and the row bytes are multiplied by the
  // scale: w 4 at scale 2 gives 8 pixels and 32 bytes a row. The record points into px, so px must
  // not be resized, and a copy of the object would still point at the first one's pixels.
  Pixmap(int16_t w, int16_t h, uint16_t scale = 1) : width(w * scale), px(static_cast<size_t>(w) * h * scale * scale, kWhite) {
    pm.bitmap.baseAddress = reinterpret_cast<uintptr_t>(px.data());
    pm.bitmap.rowBytes = static_cast<uint32_t>(width * 4);
    pm.bitmap.flags = 1;
    pm.bitmap.pixelScale = scale;
    pm.bitmap.bounds = Rect{0, 0, h, w};
    pm.pixelSize = 32;
  }
  uint32_t& At(int32_t x, int32_t y) { return px[static_cast<size_t>(y) * width + x]; }
  // Works because the record begins with its bitmap header, the part that the copy calls are
  // declared to take.
  const PortBitMapHeader* Bits() const { return reinterpret_cast<const PortBitMapHeader*>(&pm); }
  int32_t width;
  std::vector<uint32_t> px;
  PixelMapRecord pm{};
};

// A 1-bit stand-alone bitmap.
struct Bitmap1 {
  // Rows are rounded up to whole bytes, so 8 pixels take one byte and 9 take two. The caller must
  // supply h such rows.
  Bitmap1(int16_t w, int16_t h, std::vector<uint8_t> rows) : bytes(std::move(rows)) {
    header.baseAddress = reinterpret_cast<uintptr_t>(bytes.data());
    header.rowBytes = static_cast<uint32_t>((w + 7) / 8);
    header.bounds = Rect{0, 0, h, w};
  }
  std::vector<uint8_t> bytes;
  PortBitMapHeader header{};
};

// Multiplying by 257 repeats the byte in both halves, 0x80 to 0x8080 and 0xFF to 0xFFFF, so taking
// the high byte later gives back the exact value.
RGBColor Rgb16(uint32_t rgb) {
  return RGBColor{static_cast<uint16_t>(((rgb >> 16) & 0xFF) * 257), static_cast<uint16_t>(((rgb >> 8) & 0xFF) * 257),
                  static_cast<uint16_t>((rgb & 0xFF) * 257)};
}

// Both calls act on the current port, so this belongs after the World that is to be drawn into.
void SetColors(uint32_t fore, uint32_t back) {
  const RGBColor f = Rgb16(fore), b = Rgb16(back);
  RGBForeColor(&f);
  RGBBackColor(&b);
}

// Takes left before top and swaps them into the order Rect stores: R(1, 2, 3, 4) has top 2, left
// 1, bottom 4 and right 3.
Rect R(int16_t left, int16_t top, int16_t right, int16_t bottom) { return Rect{top, left, bottom, right}; }

struct ModeCase {
  const char* name;
  int16_t mode;
  uint32_t fore, back, op;
  uint32_t source, destination;
  // Wider than a colour, so that -1 cannot be mistaken for a black mask of 0.
  int64_t mask;  // -1: no mask
  uint32_t expected;
};

TEST_F(BitmapTransfer, TransferModesApplyThePortColoursAndTheMask) {
  World w(1, 1);
  // For xor, 0x0F0F0F with 0x00FF00 gives 0x0FF00F, and its inverse is 0xF00FF0. The op colour
  // 0x80 weighs the source by 128 and the destination by 127 of 255, hence 0x80007F. In the mode
  // 16 case the mask's red 0x40 scales the source's 255 to 0x40 and is written as alpha too.
  const ModeCase cases[] = {
      {"copy black on white", 0, 0x000000, kWhite, 0, 0x123456, kBlue, -1, 0xFF123456},
      {"mode 0 black is the foreground", 0, kRed, kYellow, 0, 0x000000, kBlue, -1, 0xFFFF0000},
      {"mode 0 white is the background", 0, kRed, kYellow, 0, kWhite, kBlue, -1, 0xFFFFFF00},
      {"mode 0 other colours stay", 0, kRed, kYellow, 0, 0x102030, kBlue, -1, 0xFF102030},
      {"or: white leaves the destination", 1, kRed, kYellow, 0, kWhite, kBlue, -1, 0xFF0000FF},
      {"or: black is the foreground", 1, kRed, kYellow, 0, 0x000000, kBlue, -1, 0xFFFF0000},
      {"xor: not (s xor d)", 2, 0, kWhite, 0, 0x0F0F0F, 0x00FF00, -1, 0xFFF00FF0},
      {"transparent: the background is skipped", 36, 0, kYellow, 0, kYellow, kBlue, -1, 0xFF0000FF},
      {"transparent: other colours are copied", 36, 0, kYellow, 0, 0x00FF00, kBlue, -1, 0xFF00FF00},
      {"blend by the op colour", 32, 0, kWhite, 0x808080, 0xFF0000, 0x0000FF, -1,
       0xFF000000 | ((0xFF * 128 / 255) << 16) | (0xFF * 127 / 255)},
      {"a black mask leaves the destination", 0, 0, kWhite, 0, kRed, kBlue, 0x000000, 0xFF0000FF},
      {"a black mask leaves it in mode 3 too", 3, kRed, kYellow, 0, kRed, kBlue, 0x000000, 0xFF0000FF},
      {"a grey mask blends per channel", 3, kRed, kYellow, 0, 0xFF0000, 0x0000FF, 0x808080,
       0xFF000000 | ((0xFF * 0x80 / 255) << 16) | (0xFF * 0x7F / 255)},
      {"mode 16 writes the mask's red as alpha", 16, 0, kWhite, 0, kRed, kBlue, 0x40FFFF, 0x40400000},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetColors(c.fore, c.back);
    const RGBColor op = Rgb16(c.op);
    OpColor(&op);
    // For -1 the cast gives a meaningless mask word, which is never read because a null mask is
    // passed below.
    uint32_t s = 0xFF000000u | c.source, d = 0xFF000000u | c.destination, m = 0xFF000000u | static_cast<uint32_t>(c.mask);
    TransferPixelsWithColors(1, 0, 0, 0, 0, reinterpret_cast<uint8_t*>(&s), 4,
                             c.mask < 0 ? nullptr : reinterpret_cast<uint8_t*>(&m), 4, reinterpret_cast<uint8_t*>(&d), 4,
                             c.mode);
    EXPECT_EQ(d, c.expected) << std::hex << d;
  }
}

TEST_F(BitmapTransfer, PixelsOfEveryDepthReadAsColours) {
  World w(1, 1);
  SetColors(kRed, kYellow);
  // Sixteen pixels wide and one high, which is exactly the two bytes of a 1-bit row.
  const Rect clamp = R(0, 0, 16, 1);
  uint8_t r, g, b;
  const uint8_t bits[2] = {0x80, 0x00};
  GetPixmapPixel(bits, 2, 1, nullptr, 0, 0, &clamp, &r, &g, &b);
  EXPECT_EQ((r << 16 | g << 8 | b), static_cast<int>(kRed));  // a set bit: black, the foreground
  GetPixmapPixel(bits, 2, 1, nullptr, 1, 0, &clamp, &r, &g, &b);
  EXPECT_EQ((r << 16 | g << 8 | b), static_cast<int>(kYellow));
  const uint16_t white16[1] = {0x7FFF};
  GetPixmapPixel(reinterpret_cast<const uint8_t*>(white16), 2, 16, nullptr, 0, 0, &clamp, &r, &g, &b);
  EXPECT_EQ((r << 16 | g << 8 | b), static_cast<int>(kYellow));  // white, so the background
  // Channels of five bits are widened to the full range: 1 gives 8, 2 gives 16 and 31 gives 255,
  // where a plain shift would stop at 248. The colour is neither black nor white, so the port's
  // red and yellow leave it alone.
  const uint16_t some16[1] = {static_cast<uint16_t>((1 << 10) | (2 << 5) | 31)};
  GetPixmapPixel(reinterpret_cast<const uint8_t*>(some16), 2, 16, nullptr, 0, 0, &clamp, &r, &g, &b);
  EXPECT_EQ(r, 8);
  EXPECT_EQ(g, 16);
  EXPECT_EQ(b, 255);
  // Positions are clamped into the rectangle: x 40 reads x 15.
  const uint8_t wide[2] = {0x00, 0x01};
  // Row 3 is clamped to row 0 as well, and the last bit of that row is the only one set.
  GetPixmapPixel(wide, 2, 1, nullptr, 40, 3, &clamp, &r, &g, &b);
  EXPECT_EQ((r << 16 | g << 8 | b), static_cast<int>(kRed));
  // Depth 8 without a table reads the standard table.
  const uint8_t index[1] = {5};
  RGBColor standard;
  GetIndexedColor(5, &standard);
  // With black and white as the port's colours the recolouring changes nothing, so the table entry
  // comes through as it is.
  SetColors(0x000000, kWhite);
  GetPixmapPixel(index, 1, 8, nullptr, 0, 0, &clamp, &r, &g, &b);
  EXPECT_EQ(r, standard.red >> 8);
  EXPECT_EQ(b, standard.blue >> 8);
}

TEST_F(BitmapTransfer, OneBitBitmapTakesTheForeAndBackColours) {
  World w(8, 2);
  SetColors(kRed, kYellow);
  // The leftmost pixel is the high bit: 0xF0 sets the first four pixels of row 0 and 0x0F the last
  // four of row 1.
  Bitmap1 bits(8, 2, {0xF0, 0x0F});
  const Rect r = R(0, 0, 8, 2);
  CopyBits(&bits.header, w.Bits(), &r, &r, 0, nullptr);
  EXPECT_EQ(w.At(0, 0), kRed);
  EXPECT_EQ(w.At(4, 0), kYellow);
  EXPECT_EQ(w.At(0, 1), kYellow);
  EXPECT_EQ(w.At(7, 1), kRed);
}

TEST_F(BitmapTransfer, SourceAlphaIsTheMask) {
  World src(2, 1), dst(2, 1);
  src.Fill(kRed);
  uint32_t clearPixel = 0x00000000;
  // Four bytes in is the second pixel; all its bits go to zero, alpha included, while the first
  // keeps the opaque alpha from Fill.
  std::memcpy(src.port->PixelBase + 4, &clearPixel, 4);
  src.port->GWorldAlphaFlag = 1;
  dst.Fill(kBlue);
  const Rect r = R(0, 0, 2, 1);
  CopyBits(src.Bits(), dst.Bits(), &r, &r, 0, nullptr);
  EXPECT_EQ(dst.At(0, 0), kRed);
  EXPECT_EQ(dst.At(1, 0), kBlue);  // transparent: unchanged
}

// A half-transparent source (a soft shadow) is blended over an opaque
// destination, which stays opaque, in the port's plain colours and in any
// other colours alike.
TEST_F(BitmapTransfer, AHalfTransparentSourceBlendsAndTheDestinationKeepsItsAlpha) {
  // White with a black foreground is the plain pair; the grey background makes the pair an
  // uncommon one, and both must give the same blend.
  for (uint32_t back : {kWhite, 0x808080u}) {
    SCOPED_TRACE(back);
    World src(1, 1), dst(1, 1);
    const uint32_t shadow = 0x80000000u;  // black at half strength
    std::memcpy(src.port->PixelBase, &shadow, 4);
    src.port->GWorldAlphaFlag = 1;
    dst.Fill(0xC0C0C0);
    SetColors(0x000000, back);
    const Rect r = R(0, 0, 1, 1);
    CopyBits(src.Bits(), dst.Bits(), &r, &r, 0, nullptr);
    // Black at 0x80 leaves 127 of 255 of the destination: 192 * 127 / 255 is about 96, or 0x60.
    EXPECT_NEAR(0x60, static_cast<int>(dst.At(0, 0) & 0xFF), 2);
    EXPECT_EQ(0xFFu, dst.Alpha(0, 0));
  }
}

TEST_F(BitmapTransfer, TransparentModeScaledUpDrawsNoBackgroundIntoTheEdges) {
  World dst(12, 12);
  dst.Fill(kBlue);
  SetColors(0x000000, kWhite);
  Pixmap src(4, 4);
  // Only the middle 2 by 2 block is red; the border keeps the Pixmap's white, which is the
  // background colour that mode 36 skips.
  for (int y = 1; y < 3; ++y)
    for (int x = 1; x < 3; ++x) src.At(x, y) = 0xFFFF0000;
  const Rect s = R(0, 0, 4, 4), d = R(0, 0, 12, 12);
  CopyBits(src.Bits(), dst.Bits(), &s, &d, 36, nullptr);
  int redSeen = 0;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) {
      const uint32_t p = dst.At(x, y);
      // Neither blue nor red has any green in it, so a green value above zero can only come from
      // white mixed in while scaling.
      EXPECT_EQ((p >> 8) & 0xFF, 0u) << "white bled in at " << x << "," << y;
      if (p == kRed) ++redSeen;
    }
  EXPECT_GT(redSeen, 4);
  EXPECT_EQ(dst.At(0, 0), kBlue);
  EXPECT_EQ(dst.At(6, 6), kRed);
}

TEST_F(BitmapTransfer, EnlargingByThreeInterpolatesAtTheFootprintCentre) {
  World dst(6, 1);
  SetColors(0x000000, kWhite);
  Pixmap src(2, 1);
  src.At(0, 0) = 0xFF0000FE;  // blue 254: neither black nor white
  src.At(1, 0) = 0xFF000001;
  const Rect s = R(0, 0, 2, 1), d = R(0, 0, 6, 1);
  CopyBits(src.Bits(), dst.Bits(), &s, &d, 0, nullptr);
  // Centre of target pixel i: (i + 0.5) / 3 source pixels, less 0.00005.
  const int expected[6] = {212, 128, 43, 1, 1, 1};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(static_cast<int>(dst.At(i, 0) & 0xFF), expected[i], 1) << i;
}

TEST_F(BitmapTransfer, ReducingByThreeAveragesTheFootprint) {
  World dst(2, 1);
  SetColors(0x000000, kWhite);
  Pixmap src(6, 3);
  // The left 3 by 3 block has rows of 0x30, 0x90 and 0x30, whose mean is (48 + 144 + 48) / 3 = 80,
  // or 0x50. Reading only the centre pixel would give 0x90.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x) src.At(x, y) = 0xFF000000u | (x < 3 ? (y == 1 ? 0x90 : 0x30) : 0x600000);
  const Rect s = R(0, 0, 6, 3), d = R(0, 0, 2, 1);
  CopyBits(src.Bits(), dst.Bits(), &s, &d, 0, nullptr);
  EXPECT_NEAR(static_cast<int>(dst.At(0, 0) & 0xFF), 0x50, 1);
  EXPECT_NEAR(static_cast<int>(dst.At(1, 0) >> 16), 0x60, 1);
}

TEST_F(BitmapTransfer, MaskedScalingWeighsColoursByTheMask) {
  SetColors(0x000000, kWhite);
  Pixmap src(6, 3), mask(6, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x) {
      // The left half is visible and the right half is pure green behind a black mask, so green in
      // the result would reveal a colour that was meant to be hidden.
      src.At(x, y) = x < 3 ? 0xFF204060 : 0xFF00FF00;
      mask.At(x, y) = x < 3 ? 0xFFFFFFFF : 0xFF000000;
    }
  {
    World dst(2, 1);
    dst.Fill(kBlue);
    const Rect s = R(0, 0, 6, 3), d = R(0, 0, 2, 1);
    CopyDeepMask(src.Bits(), mask.Bits(), dst.Bits(), &s, &s, &d, 0, nullptr);
    EXPECT_NEAR(static_cast<int>(dst.At(0, 0) >> 16), 0x20, 1);
    EXPECT_NEAR(static_cast<int>(dst.At(0, 0) & 0xFF), 0x60, 1);
    EXPECT_EQ(dst.At(1, 0), kBlue);  // masked out
  }
  {
    World dst(18, 3);
    dst.Fill(kBlue);
    // Three times wider but no taller, so the mask's edge is stretched in one direction only.
    const Rect s = R(0, 0, 6, 3), d = R(0, 0, 18, 3);
    CopyDeepMask(src.Bits(), mask.Bits(), dst.Bits(), &s, &s, &d, 0, nullptr);
    EXPECT_EQ(dst.At(0, 1), 0x204060u);
    EXPECT_EQ(dst.At(17, 1), kBlue);
    // Across the edge the masked-out green is given no weight.
    for (int x = 0; x < 18; ++x) EXPECT_NE((dst.At(x, 1) >> 8) & 0xFF, 0xFFu) << x;
  }
}

TEST_F(BitmapTransfer, SourceBeyondTheRightEdgeGivesWhite) {
  World dst(8, 1);
  dst.Fill(kBlue);
  SetColors(0x000000, kWhite);
  Pixmap src(4, 1);
  for (int x = 0; x < 4; ++x) src.At(x, 0) = 0xFF102030;
  // The source rectangle is twice as wide as the bitmap and the target doubles it again: targets 0
  // to 7 come from columns 0 to 3, targets 8 to 15 from columns that do not exist.
  const Rect s = R(0, 0, 8, 1), d = R(0, 0, 16, 1);
  World big(16, 1);
  CopyBits(src.Bits(), big.Bits(), &s, &d, 0, nullptr);
  EXPECT_EQ(big.At(0, 0), 0x102030u);
  // The last real column is not mixed with the white beyond it.
  EXPECT_EQ(big.At(7, 0), 0x102030u);
  EXPECT_EQ(big.At(8, 0), kWhite);
  EXPECT_EQ(big.At(15, 0), kWhite);
}

TEST_F(BitmapTransfer, ScaledViewsAreCachedUntilTheirPixelsOrColoursChange) {
  World dst(9, 9);
  SetColors(0x000000, kWhite);
  Pixmap src(3, 3);
  src.At(1, 1) = 0xFF000000;
  const Rect s = R(0, 0, 3, 3), d = R(0, 0, 9, 9);
  CopyBits(src.Bits(), dst.Bits(), &s, &d, 0, nullptr);
  BlitCache* cache = GetProcessBlitCache();
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(cache->entryCount, 1u);
  const uint32_t first = dst.At(4, 4);
  // Wiping the target first makes the next comparison prove that the cached view was really drawn.
  dst.Fill(kBlue);
  CopyBits(src.Bits(), dst.Bits(), &s, &d, 0, nullptr);
  EXPECT_EQ(cache->entryCount, 1u);  // a hit
  EXPECT_EQ(dst.At(4, 4), first);
  SetColors(kRed, kWhite);
  CopyBits(src.Bits(), dst.Bits(), &s, &d, 0, nullptr);
  EXPECT_EQ(cache->entryCount, 2u);  // the colours are part of the key
  // (3, 3) lies a sixth of the way from the middle pixel to its white neighbour.
  auto near = [&](uint32_t rgb) {
    const uint32_t p = dst.At(3, 3);
    for (int shift = 0; shift < 24; shift += 8)
      EXPECT_NEAR(static_cast<int>((p >> shift) & 0xFF), static_cast<int>((rgb >> shift) & 0xFF), 1) << std::hex << p;
  };
  // Red is full in both colours, while green and blue get a sixth of white's 255, about 42 or
  // 0x2A.
  near(0xFF2A2A);
  // The pixel changes in place, at the same address and size, so the cache has to notice the
  // content itself. The older entries stay, which makes the count 3.
  src.At(1, 1) = 0xFF00FF00;
  CopyBits(src.Bits(), dst.Bits(), &s, &d, 0, nullptr);
  EXPECT_EQ(cache->entryCount, 3u);
  near(0x2AFF2A);
  // An unscaled copy is neither asked nor stored.
  const Rect same = R(0, 0, 3, 3);
  CopyBits(src.Bits(), dst.Bits(), &same, &same, 0, nullptr);
  EXPECT_EQ(cache->entryCount, 3u);
}

TEST_F(BitmapTransfer, WideDestinationsAreCutAndHostileRectanglesStayInTheBuffers) {
  World dst(11000, 1);
  dst.Fill(kBlue);
  SetColors(0x000000, kWhite);
  Pixmap src(1, 1);
  src.At(0, 0) = 0xFF102030;
  const Rect s = R(0, 0, 1, 1), d = R(0, 0, 20000, 1);
  // The target is 20000 wide but the copy stops after 10900 columns, although the buffer has
  // 11000.
  CopyBits(src.Bits(), dst.Bits(), &s, &d, 0, nullptr);
  EXPECT_EQ(dst.At(10899, 0), 0x102030u);
  EXPECT_EQ(dst.At(10900, 0), kBlue);
  // Far outside, huge, inverted or null: nothing is written outside the buffers.
  World small(4, 4);
  // The first source is 64000 wide, more than an int16_t can hold, so sizes must be worked out in
  // a wider type. The last target has its right and bottom before its left and top. These calls
  // pass by returning; no pixel is compared.
  const Rect cases[][2] = {{R(-32000, -32000, 32000, 32000), R(-5, -5, 9, 9)},
                           {R(0, 0, 1, 1), R(-32000, -32000, 32000, 32000)},
                           {R(2, 2, 30000, 30000), R(1, 1, 3, 3)},
                           {R(0, 0, 1, 1), R(3, 3, 1, 1)}};
  for (const auto& c : cases) CopyBits(src.Bits(), small.Bits(), &c[0], &c[1], 0, nullptr);
  CopyBits(nullptr, small.Bits(), &s, &s, 0, nullptr);
  CopyBits(src.Bits(), nullptr, &s, &s, 0, nullptr);
  CopyBits(src.Bits(), small.Bits(), nullptr, &s, 0, nullptr);
}

TEST_F(BitmapTransfer, EightBitPortsGetIndexesBack) {
  World dst(4, 1, 1, 8);
  // The bytes below are read as colour indexes, which makes sense only at this depth.
  ASSERT_EQ(dst.port->PixelDepth, 8);
  SetColors(0x000000, kWhite);
  Pixmap src(4, 1);
  src.At(0, 0) = 0xFF000000;
  src.At(1, 0) = 0xFFFF0000;
  const Rect r = R(0, 0, 4, 1);
  CopyBits(src.Bits(), dst.Bits(), &r, &r, 0, nullptr);
  RGBColor c;
  // The index is turned back into a colour because its number depends on the port's table.
  Index2ColorForKind(dst.port->PortKind, dst.port->PixelBase[0], &c);
  EXPECT_EQ(c.red >> 8, 0);
  Index2ColorForKind(dst.port->PortKind, dst.port->PixelBase[1], &c);
  EXPECT_EQ(c.red >> 8, 255);
  EXPECT_EQ(c.green >> 8, 0);
}

TEST_F(BitmapTransfer, TheClipLimitsTheTransfer) {
  World dst(8, 8);
  dst.Fill(kBlue);
  SetColors(0x000000, kWhite);
  RegionHandle clip = NewRgn();
  SetRectRgn(clip, 2, 2, 4, 4);
  SetClip(clip);
  // The handle goes before the copy runs, so the port's clip must not depend on it.
  DisposeRgn(clip);
  Pixmap src(8, 8);
  for (uint32_t& p : src.px) p = 0xFFFF0000;
  const Rect r = R(0, 0, 8, 8);
  // Emptied so that only this copy's area is recorded: the clipped columns 2 to 4, not the full 0
  // to 8.
  dst.port->DirtyRect = Rect{0, 0, 0, 0};
  CopyBits(src.Bits(), dst.Bits(), &r, &r, 0, nullptr);
  EXPECT_EQ(dst.At(1, 1), kBlue);
  EXPECT_EQ(dst.At(2, 2), kRed);
  EXPECT_EQ(dst.At(3, 3), kRed);
  EXPECT_EQ(dst.At(4, 4), kBlue);
  EXPECT_EQ(dst.port->DirtyRect.left, 2);
  EXPECT_EQ(dst.port->DirtyRect.right, 4);
}


// A sheet of the transfer modes, each a column: the source (a black, white
// and coloured image) copied over a striped destination with red on yellow,
// unscaled, three times larger and a third, with and without a mask.
TEST_F(BitmapTransfer, TransferModesAndScalesMatchTheirReference) {
  // Seven modes across and four rows down, in cells of 40 pixels, which makes 280 by 160.
  World sheet(7 * 40, 4 * 40);
  sheet.Fill(0x808080);
  Pixmap src(12, 12), mask(12, 12);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) {
      // Four black columns, four white ones, then a colour whose green grows by 20 a row up to
      // 220. Black and white matter because several modes treat them specially.
      src.At(x, y) = x < 4 ? 0xFF000000 : x < 8 ? 0xFFFFFFFF : 0xFF000000u | static_cast<uint32_t>(y * 20 << 8 | 0x40);
      // The mask is a diagonal ramp from 0 to 252; only the last corner, 22 * 12 = 264, needs the
      // cap.
      const uint32_t m = static_cast<uint32_t>(std::min(255, (x + y) * 12));
      mask.At(x, y) = 0xFF000000u | m << 16 | m << 8 | m;
    }
  const int16_t modes[7] = {0, 1, 2, 3, 32, 36, 16};
  for (int col = 0; col < 7; ++col) {
    // A margin of 2 on each side leaves 36 pixels, just enough for the 12 pixel source at three
    // times its size.
    const int16_t left = static_cast<int16_t>(col * 40 + 2);
    for (int row = 0; row < 4; ++row) {
      const int16_t top = static_cast<int16_t>(row * 40 + 2);
      // Stripes of blue and green under every cell.
      for (int y = top; y < top + 36; ++y)
        for (int x = left; x < left + 36; ++x) {
          const uint32_t w = 0xFF000000u | (((x / 3) & 1) ? 0x0000C0u : 0x00A000u);
          std::memcpy(sheet.port->PixelBase + static_cast<size_t>(y) * sheet.port->PortBits.rowBytes + 4 * x, &w, 4);
        }
      SetColors(kRed, kYellow);
      const RGBColor op{0x8000, 0x8000, 0x8000};
      OpColor(&op);
      const Rect s = R(0, 0, 12, 12);
      // Rows are unscaled, enlarged, reduced and enlarged through the mask.
      const int16_t size = row == 0 ? 12 : row == 1 ? 36 : row == 2 ? 4 : 36;
      const Rect d = R(left, top, static_cast<int16_t>(left + size), static_cast<int16_t>(top + size));
      if (row == 3)
        CopyDeepMask(src.Bits(), mask.Bits(), sheet.Bits(), &s, &s, &d, modes[col], nullptr);
      else
        CopyBits(src.Bits(), sheet.Bits(), &s, &d, modes[col], nullptr);
    }
  }
  int32_t width = 0, height = 0;
  const std::string pixels = PortPixelsAsArgb(sheet.port, &width, &height);
  // No pixel may be off by more than one level in a channel, which leaves room for rounding only.
  EXPECT_TRUE(MatchesReference("transfer-modes", pixels, width, height, 0, 1));
}


TEST_F(BitmapTransfer, ViewsPointIntoTheBitmapWheneverTheyCan) {
  World w(1, 1);
  SetColors(0x000000, kWhite);
  Pixmap src(8, 4);
  src.At(2, 1) = 0xFF123456;
  struct Case {
    const char* name;
    Rect rect, target;
    uint32_t scale;
    uint8_t owned;
  };
  // The view borrows the bitmap's memory only when size and scale both match and the rectangle
  // lies inside the 8 by 4 bounds. In the last case columns 8 and 9 are outside, so a copy is
  // needed.
  const Case cases[] = {
      {"same size and scale", R(2, 1, 6, 3), R(0, 0, 4, 2), 1, 0},
      {"another scale", R(2, 1, 6, 3), R(0, 0, 4, 2), 2, 1},
      {"another size", R(2, 1, 6, 3), R(0, 0, 8, 4), 1, 1},
      {"beyond the bounds", R(6, 1, 10, 3), R(0, 0, 4, 2), 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RGB32RectView view{};
    ASSERT_TRUE(GetRectRGB32Buffer(src.Bits(), &c.rect, &c.target, &view, c.scale, true));
    EXPECT_EQ(view.owned, c.owned);
    EXPECT_EQ(view.pixelScale, c.scale);
    EXPECT_EQ(view.bounds.right, c.target.right);
    uint32_t first;
    std::memcpy(&first, view.base, 4);
    if (c.owned == 0) {
      EXPECT_EQ(first & 0xFFFFFF, 0x123456u);  // the bitmap's own pixel
      EXPECT_EQ(view.base, reinterpret_cast<uint8_t*>(&src.At(2, 1)));
    }
    if (c.rect.left == 6) {
      // The fourth pixel of the view stands for column 9.
      std::memcpy(&first, view.base + 3 * 4, 4);
      EXPECT_EQ(first, 0xFFFFFFFFu);  // outside the bitmap: white
    }
    // Called for borrowed and owned views alike; src is used again in the next round, so its own
    // pixels must survive.
    DisposeRGB32RectView(&view);
  }
  RGB32RectView view{};
  const Rect empty = R(0, 0, 0, 0), target = R(0, 0, 4, 4);
  EXPECT_FALSE(GetRectRGB32Buffer(src.Bits(), &empty, &target, &view, 1, true));
  // At scale 2 this asks for 60000 by 60000 pixels, over 14 billion bytes, and a 32-bit size would
  // wrap.
  const Rect huge = R(0, 0, 30000, 30000);
  EXPECT_FALSE(GetRectRGB32Buffer(src.Bits(), &target, &huge, &view, 2, true));  // past the cap
}

struct PackCase {
  std::vector<uint8_t> row;
  std::vector<uint8_t> packed;
};

TEST(PackBits, RowsPackIntoRepeatAndLiteralPackets) {
  // A count byte n below 0x80 is followed by n + 1 literal bytes; above 0x80 the next byte is
  // repeated 257 - n times, so 0xFB means six and 0xFE three. A run of two stays literal, as it
  // would save nothing.
  const PackCase cases[] = {
      {{7, 7, 7, 7, 7, 7}, {0xFB, 7}},
      {{'A', 'B', 'C'}, {0x02, 'A', 'B', 'C'}},
      {{1, 1}, {0x01, 1, 1}},
      {{1, 2, 3, 3, 3, 4}, {0x01, 1, 2, 0xFE, 3, 0x00, 4}},
  };
  for (const PackCase& c : cases) {
    std::vector<uint8_t> out(c.row.size() * 2 + 2);
    const uint8_t* from = c.row.data();
    uint8_t* to = out.data();
    // Moves both pointers on: from must end just past the row, and to gives the packed length.
    PackBitsRow(&from, &to, static_cast<int32_t>(c.row.size()));
    out.resize(static_cast<size_t>(to - out.data()));
    EXPECT_EQ(out, c.packed);
    EXPECT_EQ(from, c.row.data() + c.row.size());
  }
  std::vector<uint8_t> long_run(300, 9);
  std::vector<uint8_t> out(400);
  const uint8_t* from = long_run.data();
  uint8_t* to = out.data();
  PackBitsRow(&from, &to, 300);
  EXPECT_EQ(to - out.data(), 6);  // 127 + 127 + 46
}

TEST(PackBits, RowLengthsTakeTwoBytesFromRowBytes251) {
  // Sized for two of the wider rows, so every call below stays within it.
  std::vector<uint8_t> pixels(251 * 2, 0);
  int32_t length = 0;
  Ptr narrow = PackBitsRows(pixels.data(), 250, 250, 2, &length);
  ASSERT_NE(narrow, nullptr);
  // Each row starts with its packed length, one byte here: two rows of 1 + 4 bytes make 10.
  EXPECT_EQ(static_cast<uint8_t>(narrow[0]), 4);  // 127 + 123: two packets of two bytes
  EXPECT_EQ(length, 10);
  DisposePtr(narrow);
  Ptr wide = PackBitsRows(pixels.data(), 251, 251, 2, &length);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(static_cast<uint8_t>(wide[0]), 0);
  // The length now takes two bytes, high byte first, so two rows of 2 + 4 bytes make 12.
  EXPECT_EQ(static_cast<uint8_t>(wide[1]), 4);
  EXPECT_EQ(length, 12);
  DisposePtr(wide);
  // Rows this short are stored unpacked and without lengths: 3 bytes times 2 rows.
  Ptr raw = PackBitsRows(pixels.data(), 4, 3, 2, &length);
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(length, 6);
  DisposePtr(raw);
}

}  // namespace

namespace {

// The second glyph of a two-glyph table: a diagonal with a bar along its
// top row. Its set bits go black at the position, its clear bits leave the
// port, and the port's red foreground comes back afterwards.
TEST_F(BitmapTransfer, ASixteenPixelGlyphDrawsItsSetBitsBlackAtItsPosition) {
  World w(40, 24);
  w.Fill(kYellow);
  std::vector<uint8_t> table(64, 0xFF);  // glyph 0 all set: drawing it would show
  for (int32_t row = 0; row < 16; ++row) {
    // A glyph row is 16 bits, high byte first, with the leftmost pixel in the top bit. Sixteen
    // rows take 32 bytes, so glyph 1 starts at byte 32.
    const uint16_t bits = static_cast<uint16_t>(0x8000u >> row) | (row == 0 ? 0xFFFFu : 0u);
    table[32 + 2 * row] = static_cast<uint8_t>(bits >> 8);
    table[32 + 2 * row + 1] = static_cast<uint8_t>(bits & 0xFF);
  }
  // Neither colour may show in the result: red would mean the glyph ignored its black, blue that
  // the clear bits were painted.
  SetColors(kRed, kBlue);
  // The position packs the top in the high half and the left in the low half, here top 5 and left
  // 7.
  DrawGlyph16(table.data(), 1, (5 << 16) | 7, 0);
  for (int32_t y = 0; y < 24; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      const int32_t gx = x - 7, gy = y - 5;
      // Works out the glyph's shape independently for every pixel of the port, so a stray mark
      // outside the 16 by 16 square fails too.
      const bool set = gx >= 0 && gx < 16 && gy >= 0 && gy < 16 && (gy == 0 || gx == gy);
      ASSERT_EQ(set ? 0u : kYellow, w.At(x, y)) << x << "," << y;
    }
  RGBColor fore;
  GetForeColor(&fore);
  EXPECT_EQ(0xFFFF, fore.red);
  EXPECT_EQ(0, fore.green);
  // A null table must simply return.
  DrawGlyph16(nullptr, 0, 0, 0);
}

}  // namespace
