/*
 * Checks the procedures that fill, copy and read pixels of the current port, at 8 and 32 bits and
 * at scales 1 and 2. Small tests paint into a ScopedWorld and read the bytes back, while the chart
 * tests paint the modes in kModes against five patterns and compare the result with stored
 * references or with the same chart at another scale. The port carries pen mode, pattern and
 * colours from one fill to the next, so they are set before the fill they are meant for.
 */
#include "graphics/pixels/pixel_procs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "graphics/colors/colors.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/graphics_test_support.h"

namespace {

class PixelProcs : public GraphicsTest {};

// Takes device pixels, whereas FillPixelRect takes units with both corners included. The top byte
// is masked off, so alpha takes no part in comparisons.
uint32_t Pixel32(GraphicsPort* port, int32_t x, int32_t y) {
  uint32_t w;
  std::memcpy(&w, port->PixelBase + static_cast<size_t>(y) * port->PortBits.rowBytes + 4 * x, 4);
  return w & 0xFFFFFF;
}

uint8_t Pixel8(GraphicsPort* port, int32_t x, int32_t y) {
  return port->PixelBase[static_cast<size_t>(y) * port->PortBits.rowBytes + x];
}

// Makes a world current for one scope. The old port is restored before the world is disposed of,
// so the disposed world is not left current, and two of them in one scope unwind in reverse order.
struct ScopedWorld {
  ScopedWorld(int16_t w, int16_t h, int32_t depth, uint16_t scale) {
    GetPort(&saved);
    world = NewOffscreenPort(w, h, depth, scale);
    SetPort(world);
  }
  ~ScopedWorld() {
    SetPort(saved);
    DisposeGWorld(world);
  }
  GraphicsPort* world = nullptr;
  GraphicsPort* saved = nullptr;
};

TEST_F(PixelProcs, ScaleTwoFillsTwoByTwoDevicePixelsAndMarksOneUnitDirty) {
  ScopedWorld w(8, 8, 32, 2);
  ASSERT_NE(w.world, nullptr);
  w.world->DirtyRect = Rect{0, 0, 0, 0};
  FillPixelRect(0, 0, 0, 0);
  EXPECT_EQ(Pixel32(w.world, 0, 0), 0u);
  EXPECT_EQ(Pixel32(w.world, 1, 1), 0u);
  EXPECT_EQ(Pixel32(w.world, 2, 0), 0xFFFFFFu);
  EXPECT_EQ(Pixel32(w.world, 0, 2), 0xFFFFFFu);
  EXPECT_EQ(w.world->DirtyRect.left, 0);
  EXPECT_EQ(w.world->DirtyRect.top, 0);
  EXPECT_EQ(w.world->DirtyRect.right, 1);
  EXPECT_EQ(w.world->DirtyRect.bottom, 1);
}

TEST_F(PixelProcs, GrayCopyIsACheckerboardStartingWithBackground) {
  ScopedWorld w(8, 8, 32, 1);
  // Position (0, 0) of the gray pattern is a clear bit, which a copy paints in the background
  // colour; the colour then alternates with x + y.
  w.world->PnPat = QDGlobals().gray;
  FillPixelRect(0, 0, 7, 7);
  EXPECT_EQ(Pixel32(w.world, 0, 0), 0xFFFFFFu);
  EXPECT_EQ(Pixel32(w.world, 1, 0), 0u);
  EXPECT_EQ(Pixel32(w.world, 0, 1), 0u);
  EXPECT_EQ(Pixel32(w.world, 1, 1), 0xFFFFFFu);
}

TEST_F(PixelProcs, InvertedBlackPatternCopiesBackground) {
  ScopedWorld w(4, 4, 32, 1);
  ForeColorRGB(0, 0, 0);
  BackColorRGB(0xFF00, 0, 0);
  // Mode 12 inverts the pattern before copying, so the all-set black pattern paints background
  // throughout, here red.
  w.world->PnMode = 12;
  FillPixelRect(0, 0, 3, 3);
  EXPECT_EQ(Pixel32(w.world, 2, 2), 0xFF0000u);
}

TEST_F(PixelProcs, SolidCopyWithAlphaBlendsIntoThePixels) {
  ScopedWorld w(4, 4, 32, 1);
  w.world->FgAlpha = 128;
  FillPixelRect(0, 0, 3, 3);
  EXPECT_EQ(Pixel32(w.world, 1, 1), 0x7F7F7Fu);  // (255 x 127 + 0) / 255
}

TEST_F(PixelProcs, EightBitHiliteSwapsBackgroundAndHiliteIndexes) {
  ScopedWorld w(3, 1, 8, 1);
  w.world->PixelBase[0] = 0;
  w.world->PixelBase[1] = 10;
  w.world->PixelBase[2] = 7;
  w.world->BkIndex = 0;
  w.world->PnMode = 0x80 | 8;
  // The hilite index is 10 here: 0 turns to 10 and 10 to 0, while 7 is neither and stays.
  FillPixelRect(0, 0, 2, 0);
  EXPECT_EQ(Pixel8(w.world, 0, 0), 10);
  EXPECT_EQ(Pixel8(w.world, 1, 0), 0);
  EXPECT_EQ(Pixel8(w.world, 2, 0), 7);
}

TEST_F(PixelProcs, CopyPixelRowMovesOneRow) {
  ScopedWorld w(16, 8, 32, 1);
  for (int x = 2; x <= 4; ++x) {
    uint32_t v = 0xFF000000u | static_cast<uint32_t>(x);
    std::memcpy(w.world->PixelBase + 5 * w.world->PortBits.rowBytes + 4 * x, &v, 4);
  }
  w.world->DirtyRect = Rect{0, 0, 0, 0};
  CopyPixelRow(2, 5, 4, 10, 7);
  // Only the destination is dirty: x 10..12 of row 7.
  const Rect dirty = w.world->DirtyRect;
  EXPECT_TRUE((dirty.left == 10 && dirty.top == 7 && dirty.right == 13 && dirty.bottom == 8))
      << dirty.left << "," << dirty.top << "," << dirty.right << "," << dirty.bottom;
  EXPECT_EQ(Pixel32(w.world, 10, 7), 2u);
  EXPECT_EQ(Pixel32(w.world, 12, 7), 4u);
  EXPECT_EQ(Pixel32(w.world, 13, 7), 0xFFFFFFu);
  EXPECT_EQ(Pixel32(w.world, 9, 7), 0xFFFFFFu);
}

TEST_F(PixelProcs, GetPixelRGBReadsBothDepthsAndWhiteOutside) {
  ScopedWorld w(4, 4, 8, 1);
  w.world->PixelBase[1] = 1;  // black in the standard table
  RGBColor c;
  GetPixelRGB(1, 0, &c);
  EXPECT_EQ(c.red, 0);
  GetPixelRGB(0, 0, &c);
  EXPECT_EQ(c.red, 0xFFFF);
  GetPixelRGB(100, 100, &c);
  EXPECT_EQ(c.green, 0xFFFF);
}

TEST_F(PixelProcs, FillsOutsideTheBufferAreDroppedNotWritten) {
  ScopedWorld w(4, 4, 32, 2);
  FillPixelRect(-100, -100, 3000, 3000);  // ASan reports any write past the block
  EXPECT_EQ(Pixel32(w.world, 7, 7), 0u);
  CopyPixelRow(0, 0, 3, 2, 3);  // would run past the right edge: dropped
  ScopedWorld eight(4, 4, 8, 1);
  FillPixelRect(-5, -5, 40, 40);
  EXPECT_EQ(Pixel8(eight.world, 3, 3), 1);
}

// Every transfer mode with every standard pattern, over a cell whose left
// half holds another colour, at depths 1, 8 and 32 and scales 1 and 2.
struct ModeRow {
  uint16_t mode;
};
// The row order is part of the chart, so changing it means new reference images.
const uint16_t kModes[] = {8, 9, 10, 11, 12, 13, 14, 15, 32, 0x80 | 8};
constexpr int16_t kCell = 10;

// Paints one cell per mode and pattern: two halves laid down by plain copies, then the fill under
// test over the middle. Returns the pixels read before the world goes, or an empty string with the
// sizes untouched if no world was made. EXPECT with a return stands in for ASSERT, which cannot be
// used in a function that returns a value.
std::string PaintModeChart(int32_t depthCode, uint16_t scale, int32_t* width, int32_t* height) {
  const Pattern patterns[5] = {QDGlobals().black, QDGlobals().dkGray, QDGlobals().gray,
                               QDGlobals().ltGray, QDGlobals().white};
  const int16_t columns = 5, rows = static_cast<int16_t>(std::size(kModes));
  GraphicsPort* saved = nullptr;
  GetPort(&saved);
  GraphicsPort* world = NewOffscreenPort(columns * kCell, rows * kCell, depthCode, scale);
  EXPECT_NE(world, nullptr);
  if (!world) return {};
  SetPort(world);
  const RGBColor blue{0x3333, 0x6666, 0xCCCC}, red{0xCCCC, 0, 0}, yellow{0xFFFF, 0xFFFF, 0x6666};
  for (int16_t r = 0; r < rows; ++r)
    for (int16_t c = 0; c < columns; ++c) {
      const int16_t left = c * kCell, top = r * kCell;
      const bool hilite = (kModes[r] & 0x80) != 0;
      // The left half: the hilite colour on the hilite row, blue elsewhere.
      world->PnMode = 8;
      world->PnPat = QDGlobals().black;
      world->FgAlpha = 255;
      RGBBackColor(&yellow);
      // At 8 bits hiliting compares indexes, so the index is set directly instead of through
      // colour matching. Depth code 1 also comes here, since its pixels are 8 bits deep.
      if (hilite && world->PixelDepth == 8) {
        world->FgIndex = kHiliteIndex;
      } else if (hilite) {
        // The hilite colour (00, F0, 80) over the yellow background (FF, FF, 66),
        // whose channels average 204: scaled by 204 / 510 + 0.5 = 0.9 it is
        // (00, D8, 73), worked out by hand.
        const RGBColor scaled{0x0000, 0xD800, 0x7300};
        RGBForeColor(&scaled);
      } else {
        RGBForeColor(&blue);
      }
      FillPixelRect(left, top, static_cast<int16_t>(left + kCell / 2 - 1), static_cast<int16_t>(top + kCell - 1));
      // The right half: the background colour.
      RGBForeColor(&yellow);
      // Corners are inclusive: with left 0 the halves are 0..4 and 5..9, and the fill under test
      // covers 1..8.
      FillPixelRect(static_cast<int16_t>(left + kCell / 2), top, static_cast<int16_t>(left + kCell - 1),
                    static_cast<int16_t>(top + kCell - 1));
      // The fill under test, leaving a one-unit frame.
      RGBForeColor(&red);
      RGBBackColor(&yellow);
      const RGBColor op{0x8000, 0x4000, 0xC000};
      OpColor(&op);
      world->PnMode = kModes[r];
      world->PnPat = patterns[c];
      FillPixelRect(static_cast<int16_t>(left + 1), static_cast<int16_t>(top + 1),
                    static_cast<int16_t>(left + kCell - 2), static_cast<int16_t>(top + kCell - 2));
    }
  std::string pixels = PortPixelsAsArgb(world, width, height);
  SetPort(saved);
  DisposeGWorld(world);
  return pixels;
}

TEST_F(PixelProcs, EveryModeAndPatternMatchesItsReference) {
  for (int32_t depth : {1, 8, 32})
    for (uint16_t scale : {1, 2}) {
      const std::string name = "modes-depth" + std::to_string(depth) + "-scale" + std::to_string(scale);
      SCOPED_TRACE(name);
      int32_t w = 0, h = 0;
      const std::string pixels = PaintModeChart(depth, scale, &w, &h);
      EXPECT_EQ(w, 5 * kCell * scale);
      EXPECT_TRUE(MatchesReference(name, pixels, w, h, 0, 0));
    }
}

TEST_F(PixelProcs, ScaleTwoChartIsTheScaleOneChartWithPatternsAtDevicePixels) {
  // Solid cells (black and white patterns) are the same at both scales, unit for unit.
  int32_t w1, h1, w2, h2;
  const std::string one = PaintModeChart(32, 1, &w1, &h1);
  const std::string two = PaintModeChart(32, 2, &w2, &h2);
  auto at = [](const std::string& p, int32_t width, int32_t x, int32_t y) {
    uint32_t v;
    std::memcpy(&v, p.data() + 4 * (static_cast<size_t>(y) * width + x), 4);
    return v;
  };
  for (int32_t y = 0; y < h1; ++y)
    for (int32_t x = 0; x < kCell; ++x) {
      ASSERT_EQ(at(one, w1, x, y), at(two, w2, 2 * x, 2 * y)) << x << "," << y;
      // Column 4 is the white pattern, from x = 40. This reads the lower right device pixel of
      // each doubled unit, where the black column above reads the upper left.
      ASSERT_EQ(at(one, w1, x + 4 * kCell, y), at(two, w2, 2 * (x + 4 * kCell) + 1, 2 * y + 1));
    }
}

// A source row shorter than its pixels is not read past: a 9-pixel 1-bit row
// needs two bytes, and a one-byte row answers 0 for the ninth pixel.
TEST_F(PixelProcs, MapSourcePixelIndexStaysInsideShortRows) {
  // Adding 10 sets a mapped index apart from the 0 given for a missing pixel: index 0 maps to 10.
  uint8_t map[256];
  for (int i = 0; i < 256; ++i) map[i] = static_cast<uint8_t>(i + 10);
  // Exactly one byte on the heap, so that ASan can report a read of the second.
  const auto row = std::make_unique<uint8_t[]>(1);
  row[0] = 0x81;  // pixels 0 and 7 set
  const PixelIndexSource source{row.get(), 1, 9, 1, 1, map};
  SetPixelIndexSource(&source);
  EXPECT_EQ(MapSourcePixelIndex(0, 0), 11);
  EXPECT_EQ(MapSourcePixelIndex(1, 0), 10);
  EXPECT_EQ(MapSourcePixelIndex(7, 0), 11);
  EXPECT_EQ(MapSourcePixelIndex(8, 0), 0);
  const auto nibbles = std::make_unique<uint8_t[]>(1);
  nibbles[0] = 0x3C;
  const PixelIndexSource four{nibbles.get(), 1, 3, 1, 4, map};
  SetPixelIndexSource(&four);
  // 0x3C holds 3 in its high half and 12 in its low half, so the map gives 13 and 22. The third
  // pixel would need a second byte.
  EXPECT_EQ(MapSourcePixelIndex(0, 0), 13);
  EXPECT_EQ(MapSourcePixelIndex(1, 0), 22);
  EXPECT_EQ(MapSourcePixelIndex(2, 0), 0);
  // The source, rows and map are locals, so the pointer is withdrawn before they go out of scope.
  SetPixelIndexSource(nullptr);
}

}  // namespace
