/*
 * Builds classic cursor resources byte by byte, writes them to a resource file and checks what the
 * cursor calls make of them. A test opens its resources first, reads a cursor with GetCursor or
 * GetCCursor, and may then show it with SetCursor or SetCCursor and look at the platform
 * statistics: pixels, hot spot and the number of native cursors made. That number and the current
 * cursor record would carry over between tests, so the fixture resets them before and after each
 * one.
 */
#include "ui/events/cursors.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/host/app_settings.h"
#include "foundation/memory/memory.h"
#include "foundation/resource_bytes.h"
#include "foundation/resources/resource_file.h"
#include "platform/platform_cursors.h"

namespace {

void Put16(std::string& b, size_t at, uint16_t v) {
  b[at] = char(v >> 8);
  b[at + 1] = char(v & 0xFF);
}
void Put32(std::string& b, size_t at, uint32_t v) {
  Put16(b, at, uint16_t(v >> 16));
  Put16(b, at + 2, uint16_t(v & 0xFFFF));
}

// A 4-bit 'crsr': the left half red (pixel 0), the right half blue (pixel 1),
// rows 12 to 15 outside the mask, hot spot (8, 8).
constexpr size_t kMapAt = 96, kDataAt = 146, kTableAt = 146 + 128;
// The parts follow one another: header up to 96, pixel map at 96, 16 rows of 8 bytes from 146, and
// at 274 the colour table with an 8-byte head and two 8-byte entries, 298 bytes in all. Later
// tests patch or cut at these offsets, so they depend on this layout.
std::string ColorCursorBytes() {
  std::string b(kTableAt + 8 + 2 * 8, '\0');
  Put16(b, 0, 0x8001);
  Put32(b, 2, kMapAt);
  Put32(b, 6, kDataAt);
  for (int row = 0; row < 16; ++row) Put16(b, 20 + size_t(row) * 2, 0x0FF0);         // black-and-white image
  for (int row = 0; row < 12; ++row) Put16(b, 52 + size_t(row) * 2, 0xFFFF);         // mask
  Put16(b, 84, 8);  // v
  Put16(b, 86, 8);  // h
  Put16(b, kMapAt + 4, 0x8000 | 8);  // row bytes
  Put16(b, kMapAt + 10, 16);         // bounds bottom
  Put16(b, kMapAt + 12, 16);         // bounds right
  Put16(b, kMapAt + 32, 4);          // pixel size
  Put16(b, kMapAt + 34, 1);
  Put16(b, kMapAt + 36, 4);
  Put32(b, kMapAt + 42, kTableAt);   // colour table
  // A byte holds two 4-bit pixels, so 0x11 in bytes 4 to 7 gives pixels 8 to 15 the index 1. Bytes
  // 0 to 3 stay at index 0.
  for (int row = 0; row < 16; ++row)
    for (int byte = 4; byte < 8; ++byte) b[kDataAt + size_t(row) * 8 + size_t(byte)] = 0x11;
  // The count is stored less one. An entry is a pixel value and then 16-bit red, green and blue,
  // so the entry at +16 has its blue at +22.
  Put16(b, kTableAt + 6, 1);  // two entries
  Put16(b, kTableAt + 8, 0);
  Put16(b, kTableAt + 10, 0xFFFF);  // red
  Put16(b, kTableAt + 16, 1);
  Put16(b, kTableAt + 22, 0xFFFF);  // blue
  return b;
}

std::string BlackWhiteCursorBytes() {
  std::string b(68, '\0');
  for (int row = 0; row < 16; ++row) {
    // One bit moves right by a column per row (0x8000, 0x4000, down to 0x0001), so swapped bytes
    // or misplaced rows would show.
    Put16(b, size_t(row) * 2, uint16_t(0x8000 >> row));
    Put16(b, 32 + size_t(row) * 2, 0xFFFF);
  }
  Put16(b, 64, 3);
  Put16(b, 66, 5);
  return b;
}

class Cursors : public ::testing::Test {
 protected:
  void SetUp() override { ResetCursorsForTesting(); }
  void TearDown() override { ResetCursorsForTesting(); }
  void OpenResources(const std::vector<TestResource>& resources) {
    app_.Write("cursors.rsr", ResourceBytes(resources).Done());
    ASSERT_GT(OpenResFileAtPath(app_.File("cursors.rsr").c_str()), 0);
  }
  PrivateAppFolder app_;
};

TEST_F(Cursors, PlaceholdersAreCachedAndResourcesAreRead) {
  OpenResources({{MakeTag("CURS"), 128, BlackWhiteCursorBytes()}});
  // The file holds no cursor 4, so this handle is a placeholder. A second request must give the
  // same handle, while an ID such as 129 gets null.
  CursHandle four = GetCursor(4);
  ASSERT_NE(four, nullptr);
  EXPECT_EQ(GetCursor(4), four);
  EXPECT_NE(GetCursor(5), four);
  uint32_t mark = 0;
  std::memcpy(&mark, *four, 4);
  EXPECT_EQ(mark, 0xC0DEF0CAu);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(*four)[32], 4);

  CursHandle resource = GetCursor(128);
  ASSERT_NE(resource, nullptr);
  for (int row = 0; row < 16; ++row) EXPECT_EQ((**resource).data[row], 0x8000 >> row) << row;
  EXPECT_EQ((**resource).mask[7], 0xFFFF);
  EXPECT_EQ((**resource).hotSpot.v, 3);
  EXPECT_EQ((**resource).hotSpot.h, 5);
  EXPECT_EQ(GetCursor(129), nullptr);
}

TEST_F(Cursors, AShortCursResourceIsRefused) {
  // A whole resource is 32 image bytes, 32 mask bytes and 4 for the hot spot, 68 together; this
  // one lacks the last byte.
  OpenResources({{MakeTag("CURS"), 130, BlackWhiteCursorBytes().substr(0, 67)}});
  EXPECT_EQ(GetCursor(130), nullptr);
}

TEST_F(Cursors, AColourCursorBecomesATwentyPixelNativeCursorWithItsHotSpot) {
  OpenResources({{MakeTag("crsr"), 200, ColorCursorBytes()}});
  CCrsrHandle cursor = GetCCursor(200);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ((**cursor).identity >> 16, 200u);
  SetCCursor(cursor);
  const PlatformCursorStats stats = PlatformCursorStatsForTesting();
  ASSERT_EQ(stats.side, 20);
  EXPECT_EQ(stats.hotX, 8);
  EXPECT_EQ(stats.hotY, 8);
  ASSERT_NE(stats.pixels, nullptr);
  auto at = [&](int x, int y) { return stats.pixels[y * 20 + x]; };
  // Stretching 16 pixels to 20 makes a step of 0.8. The blended values fit a sample point of 0.8 *
  // n + 0.125: n = 14 gives 11.325 and n = 19 gives 15.325. A white share of 0.325 * 255 is 82.9,
  // which rounds to 0x53.
  EXPECT_EQ(at(0, 0), 0xFFFF0000u);   // red, fully inside
  EXPECT_EQ(at(18, 0), 0xFF0000FFu);  // blue
  // Source row 11.325: 0.675 of red with the mask, 0.325 of white without.
  EXPECT_EQ(at(0, 14), 0xFFFF5353u);
  EXPECT_EQ(at(0, 15), 0u);           // below the mask: transparent
  EXPECT_EQ(at(0, 19), 0u);
  // Past the right edge the grid counts as uncovered white: 0.675 coverage.
  EXPECT_EQ(at(19, 0), 0xFF5353FFu);
  DisposeCCursor(cursor);
}

TEST_F(Cursors, TheSameCursorTwiceBuildsTheNativeCursorOnce) {
  OpenResources({{MakeTag("crsr"), 200, ColorCursorBytes()}, {MakeTag("CURS"), 128, BlackWhiteCursorBytes()}});
  CCrsrHandle cursor = GetCCursor(200);
  ASSERT_NE(cursor, nullptr);
  SetCCursor(cursor);
  SetCCursor(cursor);
  EXPECT_EQ(PlatformCursorStatsForTesting().cursorsMade, 1);
  // The same colour cursor read again has the same identity.
  CCrsrHandle again = GetCCursor(200);
  SetCCursor(again);
  EXPECT_EQ(PlatformCursorStatsForTesting().cursorsMade, 1);
  CursHandle arrow = GetCursor(128);
  SetCursor(*arrow);
  SetCursor(*arrow);
  EXPECT_EQ(PlatformCursorStatsForTesting().cursorsMade, 2);
  EXPECT_EQ(GetCurrentCursorRecordForTesting().kind, kBlackWhiteCursorKind);
  // Only the cursor now showing is compared, so going back to an earlier one builds it again.
  SetCCursor(cursor);
  EXPECT_EQ(PlatformCursorStatsForTesting().cursorsMade, 3);
  EXPECT_EQ(GetCurrentCursorRecordForTesting().kind, kColorCursorKind);
  // A forced apply shows the same record again.
  ForceNextCursorApply();
  ApplyCursor(&GetCurrentCursorRecordForTesting());
  EXPECT_EQ(PlatformCursorStatsForTesting().cursorsMade, 4);
  SetCursor(nullptr);
  SetCCursor(nullptr);
  EXPECT_EQ(PlatformCursorStatsForTesting().cursorsMade, 4);
  DisposeCCursor(cursor);
  DisposeCCursor(again);
}

TEST_F(Cursors, NoGuiModeShowsNoCursor) {
  OpenResources({{MakeTag("crsr"), 200, ColorCursorBytes()}, {MakeTag("CURS"), 128, BlackWhiteCursorBytes()}});
  CCrsrHandle cursor = GetCCursor(200);
  ASSERT_NE(cursor, nullptr);
  GetLayerAppSettings().noGui = 1;
  SetCCursor(cursor);
  SetCursor(*GetCursor(128));
  GetLayerAppSettings().noGui = 0;
  EXPECT_EQ(PlatformCursorStatsForTesting().cursorsMade, 0);
  EXPECT_EQ(GetCurrentCursorRecordForTesting().kind, 0);
  // Had the calls under noGui been remembered as current, this one would count as a repeat and
  // build nothing.
  SetCCursor(cursor);
  EXPECT_EQ(PlatformCursorStatsForTesting().cursorsMade, 1);
  DisposeCCursor(cursor);
}

TEST_F(Cursors, DamagedColourCursorsAreRefused) {
  const std::string good = ColorCursorBytes();
  struct Damaged {
    const char* name;
    std::string bytes;
  };
  auto with = [&](size_t at, uint32_t value, bool wide) {
    std::string b = good;
    if (wide) Put32(b, at, value);
    else Put16(b, at, uint16_t(value));
    return b;
  };
  // Each entry breaks one thing in an otherwise good resource. Cutting 4 bytes removes green and
  // blue from the last colour, a count of 0x7FFF asks for 32768 entries, and 7 bytes a row hold
  // just 14 pixels of 4 bits.
  const Damaged kDamaged[] = {
      {"shorter than the header", good.substr(0, 95)},
      {"cut inside the pixel map", good.substr(0, kMapAt + 20)},
      {"cut inside the colour table", good.substr(0, good.size() - 4)},
      {"pixel map past the end", with(2, 0xFFFFFF00u, true)},
      {"pixel data after the colour table", with(6, kTableAt + 4, true)},
      {"colour table past the end", with(kMapAt + 42, 0x7FFFFFFFu, true)},
      {"colour count past the end", with(kTableAt + 6, 0x7FFF, false)},
      {"three bits a pixel", with(kMapAt + 32, 3, false)},
      {"rows too short for 16 pixels", with(kMapAt + 4, 0x8000 | 7, false)},
  };
  std::vector<TestResource> resources;
  int16_t id = 300;
  for (const Damaged& d : kDamaged) resources.push_back({MakeTag("crsr"), id++, d.bytes});
  OpenResources(resources);
  id = 300;
  for (const Damaged& d : kDamaged) EXPECT_EQ(GetCCursor(id++), nullptr) << d.name;
  EXPECT_EQ(GetCCursor(999), nullptr);
}

TEST_F(Cursors, AColourCursorWithShortPixelDataSamplesNoFurther) {
  // Pixel data of one row only: the rows below read as pixel 0.
  std::string b = ColorCursorBytes();
  Put32(b, 6, kTableAt - 8);
  OpenResources({{MakeTag("crsr"), 201, b}});
  CCrsrHandle cursor = GetCCursor(201);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ((**cursor).pixelDataSize, 8u);
  SetCCursor(cursor);
  // Row 5 samples near source row 4, past the single row present. Column 18 would be blue with
  // full data, so red proves the fallback to index 0.
  EXPECT_EQ(PlatformCursorStatsForTesting().pixels[5 * 20 + 18], 0xFFFF0000u);
  DisposeCCursor(cursor);
}

}  // namespace
