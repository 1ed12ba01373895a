/*
 * Tests how flattened graphics records and stored pixel patterns are read, and how patterns are
 * then drawn. The record cases turn big-endian bytes into native structures and back, and check
 * that short input or a small output converts nothing. The pattern cases draw on a white 32 x 32
 * offscreen that the fixture makes current, then read its buffer directly. Expected pixels come
 * from one tile formula, so a drawn pixel can be traced to its place in the tile. Damaged patterns
 * are made by changing single bytes or offsets in a good one.
 */
#include "graphics/colors/pixel_patterns.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "graphics/regions/clip_cache.h"
#include "graphics/flattened_records.h"
#include "graphics/geometry.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/drawing/pen.h"
#include "graphics/regions/region.h"
#include "graphics/drawing/shapes.h"
#include "graphics/graphics_test_support.h"
#include "graphics/pixel_pattern_fixture.h"

namespace {

// Writes each value as two bytes, high byte first. Bits above 15 are dropped, so a 32-bit field
// takes two values.
std::vector<uint8_t> Be(std::initializer_list<uint32_t> words16) {
  std::vector<uint8_t> out;
  for (uint32_t w : words16) {
    out.push_back(static_cast<uint8_t>(w >> 8));
    out.push_back(static_cast<uint8_t>(w));
  }
  return out;
}

TEST(FlattenedRecords, BitmapsAndPixelMapsReadEveryFieldIntoItsOwn) {
  // Fourteen bytes: a 32-bit address, the row bytes word and four bounds. The top bit of 0x8010
  // goes to the flags and the rest, 0x10, is the row length of 16. The pixel scale is not stored
  // and is set to 1.
  const std::vector<uint8_t> bitmap = Be({0x1234, 0x5678, 0x8010, 1, 2, 30, 40});
  BitMapRecord b{};
  ASSERT_EQ(UnflattenQDRecord(bitmap.data(), 14, kRecordBitMap, true, &b, sizeof b), 14);
  EXPECT_EQ(b.baseAddress, 0x12345678u);
  EXPECT_EQ(b.rowBytes, 16u);
  EXPECT_EQ(b.flags, 1u);
  EXPECT_EQ(b.pixelScale, 1);
  EXPECT_EQ(b.bounds.top, 1);
  EXPECT_EQ(b.bounds.left, 2);
  EXPECT_EQ(b.bounds.bottom, 30);
  EXPECT_EQ(b.bounds.right, 40);

  const std::vector<uint8_t> stored = StoredPixPat(8, 8, 8);
  PixelMapRecord m{};
  // The pixel map starts 28 bytes into the stored pattern and is 50 bytes long. Its resolutions
  // are fixed-point numbers with 16 fraction bits, hence 72 << 16.
  ASSERT_EQ(UnflattenQDRecord(stored.data() + 28, 50, kRecordPixelMap, true, &m, sizeof m), 50);
  EXPECT_EQ(m.hRes, 72u << 16);
  EXPECT_EQ(m.vRes, 72u << 16);
  EXPECT_EQ(m.pixelSize, 8);
  EXPECT_EQ(m.bitmap.rowBytes, 8u);
  EXPECT_EQ(m.bitmap.flags, 1u);
  // The two resolutions were equal until now; making them differ exposes a conversion that mixes
  // them up.
  m.vRes = 144u << 16;
  m.pmTable = 0xABCDEF0012345678ull;
  for (bool swap : {true, false}) {
    SCOPED_TRACE(swap);
    int32_t size = 0;
    Ptr flat = FlattenQDRecord(&m, kRecordPixelMap, swap, &size);
    ASSERT_NE(flat, nullptr);
    ASSERT_EQ(size, 50);
    PixelMapRecord back{};
    ASSERT_EQ(UnflattenQDRecord(flat, size, kRecordPixelMap, swap, &back, sizeof back), 50);
    EXPECT_EQ(back.pmTable, 0x12345678u);  // only the low 32 bits travel
    // The table's upper half and the pixel scale do not survive flattening, so both are put back
    // before the records are compared byte for byte.
    back.pmTable = m.pmTable;
    back.bitmap.pixelScale = m.bitmap.pixelScale;
    EXPECT_EQ(std::memcmp(&back, &m, sizeof m), 0);
    EXPECT_EQ(back.vRes, 144u << 16);
    DisposePtrTagged(flat);
  }
  // Starts at 7 so that the 0 written on refusal can be seen. Palettes can be read by these
  // functions, but not flattened.
  int32_t size = 7;
  EXPECT_EQ(FlattenQDRecord(&m, kRecordPalette, true, &size), nullptr);
  EXPECT_EQ(size, 0);
}

TEST(FlattenedRecords, ShortRecordsAndUnknownKindsConvertNothing) {
  std::vector<uint8_t> bytes(100, 0x7F);
  struct Case {
    int16_t kind;
    int32_t storedSize;
  };
  const Case cases[] = {{kRecordBitMap, 14}, {kRecordPixelMap, 50}, {kRecordColorIcon, 84}, {kRecordDialogItem, 14}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    alignas(8) uint8_t out[256];
    // Tries each length below the stored size. Only the full size converts, and the return value
    // is then the number of stored bytes used.
    for (int32_t n = 0; n < c.storedSize; ++n)
      EXPECT_EQ(UnflattenQDRecord(bytes.data(), n, c.kind, true, out, sizeof out), 0) << n;
    EXPECT_EQ(UnflattenQDRecord(bytes.data(), c.storedSize, c.kind, true, out, sizeof out), c.storedSize);
    EXPECT_EQ(UnflattenQDRecord(bytes.data(), c.storedSize, c.kind, true, out, 8), 0);  // no room
  }
  alignas(8) uint8_t out[256];
  EXPECT_EQ(UnflattenQDRecord(bytes.data(), 100, 5, true, out, sizeof out), 0);
  EXPECT_EQ(UnflattenQDRecord(bytes.data(), 100, -1, true, out, sizeof out), 0);

  // A dialog item's handle is sign-extended.
  const std::vector<uint8_t> item = Be({0xFFFF, 0xFFF0, 1, 2, 3, 4, 0x0A05});
  DialogItemRecord d{};
  ASSERT_EQ(UnflattenQDRecord(item.data(), 14, kRecordDialogItem, true, &d, sizeof d), 14);
  EXPECT_EQ(d.itemHandle, 0xFFFFFFFFFFFFFFF0ull);
  EXPECT_EQ(d.typeAndLength[0], 0x0A);

  // A palette: its count decides its size, which must fit both sides.
  std::vector<uint8_t> palette(16 + 2 * 16, 0);
  palette[0] = 2;  // native order: copied without swapping
  alignas(8) uint8_t wide[sizeof(PaletteRecordHeader) + 2 * 16];
  // The 48 bytes are a 16-byte stored header and two 16-byte entries. The output needs the native
  // header plus the same entries; one byte less on either side converts nothing, as the next two
  // checks show.
  EXPECT_EQ(UnflattenQDRecord(palette.data(), static_cast<int32_t>(palette.size()), kRecordPalette, true, wide,
                              sizeof wide),
            48);
  EXPECT_EQ(UnflattenQDRecord(palette.data(), 47, kRecordPalette, true, wide, sizeof wide), 0);
  EXPECT_EQ(UnflattenQDRecord(palette.data(), 48, kRecordPalette, true, wide, sizeof wide - 1), 0);
}

class PixelPatterns : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    world_ = NewOffscreenPort(32, 32, 32, 1);
    ASSERT_NE(world_, nullptr);
    SetPort(world_);
    // Rows are stepped by rowBytes, which may exceed the 128 bytes that 32 pixels of four bytes
    // fill.
    for (int32_t y = 0; y < 32; ++y) std::memset(world_->BufferBase + y * world_->PortBits.rowBytes, 0xFF, 128);
  }
  void TearDown() override {
    GraphicsTest::TearDown();
    DisposeGWorld(world_);
  }
  // Takes buffer positions, not port coordinates, and drops the top byte so that only the colour
  // is compared.
  uint32_t At(int x, int y) {
    uint32_t w;
    std::memcpy(&w, world_->BufferBase + static_cast<size_t>(y) * world_->PortBits.rowBytes + 4 * x, 4);
    return w & 0xFFFFFF;
  }
  GraphicsPort* world_ = nullptr;
};

// Colours run along diagonals in a cycle of four: (1, 0) and (0, 1) are both red. The coordinates
// must not be negative, since the remainder would then index before the array.
uint32_t TileRgb(int x, int y) {
  static const uint32_t colors[4] = {0xFFFFFF, 0xFF0000, 0x0000FF, 0x008000};
  return colors[(x + y) % 4];
}

TEST_F(PixelPatterns, EveryDepthReadsItsTileColours) {
  for (int depth : {1, 2, 4, 8, 16, 32}) {
    SCOPED_TRACE(depth);
    PixPatHandle p = MakeTestPixPat(depth, 8, 4);
    ASSERT_NE(p, nullptr);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x) {
        RGBColor c{};
        ASSERT_TRUE(GetPixPatColor(p, x, y, &c));
        const uint32_t rgb = uint32_t{static_cast<uint8_t>(c.red >> 8)} << 16 |
                             uint32_t{static_cast<uint8_t>(c.green >> 8)} << 8 | static_cast<uint8_t>(c.blue >> 8);
        // A one-bit tile has two colours: index (x + y) % 2 of the table.
        const uint32_t want = depth == 1 ? TileRgb((x + y) % 2, 0) : TileRgb(x, y);
        // A 16-bit pixel keeps five bits per channel, so the low three bits of each byte are
        // ignored.
        if (depth == 16) {
          EXPECT_EQ(rgb & 0xF8F8F8, want & 0xF8F8F8) << x << ", " << y;
        } else {
          EXPECT_EQ(rgb, want) << x << ", " << y;
        }
      }
    RGBColor c{};
    // Column 8 is the first one past a tile of width 8.
    EXPECT_FALSE(GetPixPatColor(p, 8, 0, &c));
    DisposePixPat(p);
  }
}

TEST_F(PixelPatterns, DamagedPatternsAreRefused) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> good = StoredPixPat(4, 8, 8);
  auto with = [&](StoredPixPatLayout layout) { return StoredPixPat(4, 8, 8, layout); };
  std::vector<uint8_t> bigTable = good;
  // This is the high byte of the table's last index. It was 3 for four colours, and becomes 0x0103
  // = 259, which means 260 entries.
  bigTable[good.size() - 4 * 8 - 2] = 0x01;  // the table claims 260 entries
  std::vector<uint8_t> tallTile = good;
  // Byte 10 of the map is the high byte of the bottom bound, so 8 becomes 0x7F08, or 32520 rows.
  tallTile[28 + 10] = 0x7F;  // bounds bottom: rows the data does not hold
  std::vector<uint8_t> negativeBounds = good;
  negativeBounds[28 + 6] = 0x40;  // top past bottom
  std::vector<uint8_t> badDepth = good;
  // Low byte of the pixel size, turning 4 into 3.
  badDepth[28 + 33] = 3;
  // The three numbers are the offsets of the map, the pixel data and the colour table. A good
  // pattern of this size has them at 28, 78 and 110.
  const Case cases[] = {
      {"map offset past the end", with({5000, 78, 0})},
      {"map cut by the end", with({static_cast<uint32_t>(good.size() - 20), 78, 0})},
      {"data after the table", with({28, 200, 110})},
      {"table past the end", with({28, 78, 100000})},
      {"table larger than the bytes", bigTable},
      {"tile taller than its data", tallTile},
      {"reversed bounds", negativeBounds},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadPixPat(c.bytes.data(), static_cast<int32_t>(c.bytes.size())), nullptr);
  }
  // A pixel size that no tile has reads, but never draws.
  PixPatHandle odd = ReadPixPat(badDepth.data(), static_cast<int32_t>(badDepth.size()));
  RGBColor c{};
  EXPECT_FALSE(GetPixPatColor(odd, 0, 0, &c));
  const Rect r{0, 0, 10, 10};
  FillRectWithPixPat(&r, odd);
  EXPECT_EQ(At(1, 1), 0xFFFFFFu);
  DisposePixPat(odd);
  // Every truncation is refused or whole, never read past.
  for (size_t n = 0; n < good.size(); ++n) {
    PixPatHandle p = ReadPixPat(good.data(), static_cast<int32_t>(n));
    EXPECT_EQ(p, nullptr) << n;
    DisposePixPat(p);
  }
  EXPECT_EQ(ReadPixPat(nullptr, 100), nullptr);
}

TEST_F(PixelPatterns, TilesAreAnchoredAtTheOriginAndClipped) {
  PixPatHandle p = MakeTestPixPat(8, 8, 8);
  ASSERT_NE(p, nullptr);
  const Rect r{5, 5, 20, 20};
  FillRectWithPixPat(&r, p);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const bool inside = x >= 5 && x < 20 && y >= 5 && y < 20;
      // The tile is anchored at the port's origin, not at the rectangle's corner: pixel (5, 5)
      // shows tile position (5, 5), not (0, 0).
      ASSERT_EQ(At(x, y), inside ? TileRgb(x % 8, y % 8) : 0xFFFFFFu) << x << ", " << y;
    }
  // Negative coordinates continue the tiling without a gap.
  OffsetRect(&world_->PortRect, -10, -10);
  // Moving the port rectangle and the bitmap bounds together makes local -10 the first buffer
  // column. The fields are changed directly, so the visible region has to be rebuilt and the
  // cached clip dropped before drawing.
  OffsetRect(&world_->PortBits.bounds, -10, -10);
  RectRgn(world_->VisRgn, &world_->PortRect);
  InvalidateClipCache();
  const Rect across{-10, -10, 10, 10};
  FillRectWithPixPat(&across, p);
  // The remainder of a negative number is negative in C++, so 8 is added and the remainder taken
  // again: -3 gives 5, the column that continues the tile to the left.
  for (int y = -10; y < 10; ++y)
    for (int x = -10; x < 10; ++x)
      ASSERT_EQ(At(x + 10, y + 10), TileRgb(((x % 8) + 8) % 8, ((y % 8) + 8) % 8)) << x << ", " << y;

  // A one-bit pattern record (type 0) draws nothing.
  (*reinterpret_cast<PixPatRecord**>(p))->patType = 0;
  // Clears the earlier tiles, otherwise the check could not tell old pixels from new ones.
  for (int32_t y = 0; y < 32; ++y) std::memset(world_->BufferBase + y * world_->PortBits.rowBytes, 0xFF, 128);
  FillRectWithPixPat(&across, p);
  EXPECT_EQ(At(3, 3), 0xFFFFFFu);
  DisposePixPat(p);
}

TEST_F(PixelPatterns, PenAndBackgroundPatternsAreDeepCopies) {
  PixPatHandle p = MakeTestPixPat(32, 4, 4);
  SetPenPixPat(p);
  SetBackPixPat(p);
  // Disposing of the original before drawing shows that the port does not depend on it.
  DisposePixPat(p);  // the port keeps its own copies
  const Rect r{0, 0, 8, 8};
  PaintRect(&r);
  EXPECT_EQ(At(1, 0), TileRgb(1, 0));
  EXPECT_EQ(At(3, 2), TileRgb(3, 2));
  const Rect lower{10, 0, 14, 4};
  EraseRect(&lower);
  // Row 11 is row 3 of the four-row tile, so the colour index is (2 + 3) % 4 = 1, red. Row 20
  // further down is tile row 0.
  EXPECT_EQ(At(2, 11), TileRgb(2, 11 % 4));
  // A line of the pen tiles its pixels too.
  MoveTo(0, 20);
  LineTo(7, 20);
  EXPECT_EQ(At(5, 20), TileRgb(5, 0));
  PenPat(&QDGlobals().black);  // a plain pattern clears the pixel pattern
  EXPECT_EQ(world_->PnPixPat, nullptr);
  PixPatHandle copy = CopyPixPat(world_->BkPixPat);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, world_->BkPixPat);
  // Drops the port's own pattern, so the copy must hold its own pixels and table to answer the
  // next query.
  SetBackPixPat(nullptr);
  RGBColor c{};
  EXPECT_TRUE(GetPixPatColor(copy, 1, 0, &c));
  EXPECT_EQ(c.red, 0xFFFF);
  DisposePixPat(copy);
  EXPECT_EQ(CopyPixPat(nullptr), nullptr);
  // Both copying and disposing accept null.
  DisposePixPat(nullptr);
}

}  // namespace
