#include "ui/inverse_color_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/memory/memory.h"
#include "graphics/colors/colors.h"
#include "graphics/graphics_init.h"

namespace {

// A colour table of the graphics core's layout with these colours; the size
// field is the entry count less one unless told otherwise.
Handle MakeTable(const std::vector<RGBColor>& colors, int16_t sizeField = -2, uint32_t seed = 77) {
  const int32_t count = static_cast<int32_t>(colors.size());
  Handle h = NewHandleClearTagged(8 + 8 * count, MakeTag("test"));
  std::memcpy(*h, &seed, 4);
  const int16_t size = sizeField == -2 ? static_cast<int16_t>(count - 1) : sizeField;
  std::memcpy(*h + 6, &size, 2);
  for (int32_t i = 0; i < count; ++i) {
    const uint16_t value = static_cast<uint16_t>(i);
    std::memcpy(*h + 8 + 8 * i, &value, 2);
    std::memcpy(*h + 8 + 8 * i + 2, &colors[i], 6);
  }
  return h;
}

uint8_t Cell(Handle itable, int32_t r, int32_t g, int32_t b, int32_t res) {
  const int32_t n = 1 << res;
  return static_cast<uint8_t>((*itable)[6 + (r * n + g) * n + b]);
}

TEST(InverseColorTable, HsvTriplesFollowTheHexconeOnEverySide) {
  struct Case {
    RGBColor rgb;
    int32_t hue, saturation, value;
  } cases[] = {
      {{0, 0, 0}, -1, 0, 0},                        // black: no saturation, no hue
      {{0x8000, 0x8000, 0x8000}, -1, 0, 0x8000},    // grey
      {{65535, 0, 0}, 65535, 65536, 65535},         // red, at the end of the circle
      {{65535, 65535, 0}, 10922, 65536, 65535},     // yellow: the tie goes to red
      {{0, 65535, 0}, 21845, 65536, 65535},         // green
      {{0, 65535, 65535}, 32767, 65536, 65535},     // cyan: the tie goes to green
      {{0, 0, 65535}, 43690, 65536, 65535},         // blue
      {{0, 0x8000, 65535}, 38228, 65536, 65535},    // blue largest, red smallest: towards cyan
      {{0x8000, 0, 65535}, 49151, 65536, 65535},    // blue largest, green smallest: towards magenta
      {{65535, 0, 65535}, 54612, 65536, 65535},     // magenta: the tie goes to red
  };
  for (const Case& c : cases) {
    const HsvTriple t = RGBToHsvTriple(c.rgb.red, c.rgb.green, c.rgb.blue);
    EXPECT_EQ(t.hue, c.hue) << c.rgb.red << "," << c.rgb.green << "," << c.rgb.blue;
    EXPECT_EQ(t.saturation, c.saturation) << c.rgb.red << "," << c.rgb.green << "," << c.rgb.blue;
    EXPECT_EQ(t.value, c.value);
  }
}

TEST(InverseColorTable, DistanceWrapsTheHueAndIgnoresItForGreys) {
  EXPECT_EQ(HsvTripleDistance({1000, 100, 200}, {64000, 100, 200}), 2 * 2536);
  EXPECT_EQ(HsvTripleDistance({64000, 100, 200}, {1000, 100, 200}), 2 * 2536);
  EXPECT_EQ(HsvTripleDistance({1000, 100, 201}, {3000, 103, 200}), 0 + 1 + 4000);  // halves truncated
  EXPECT_EQ(HsvTripleDistance({-1, 100, 300}, {20000, 150, 200}), 100 + 50);
}

TEST(InverseColorTable, ResolutionOutsideTheRangeBuildsAFiveBitTable) {
  Handle colors = MakeTable({{0, 0, 0}, {65535, 65535, 65535}}, -2, 0xABCD1234);
  for (int16_t res : {int16_t{2}, int16_t{6}, int16_t{0}}) {
    Handle itable = NewHandleClearTagged(0, MakeTag("test"));
    MakeITable(colors, itable, res);
    EXPECT_EQ(GetHandleSize(itable), 32768 + 8) << res;
    uint32_t seed = 0;
    uint16_t stored = 0;
    std::memcpy(&seed, *itable, 4);
    std::memcpy(&stored, *itable + 4, 2);
    EXPECT_EQ(seed, 0xABCD1234u);
    EXPECT_EQ(stored, 5);
    DisposeHandle(itable);
  }
  Handle small = NewHandleClearTagged(0, MakeTag("test"));
  MakeITable(colors, small, 3);
  EXPECT_EQ(GetHandleSize(small), 512 + 8);
  DisposeHandle(small);
  DisposeHandle(colors);
}

TEST(InverseColorTable, TheLastEntryOfTheTableIsACandidate) {
  // The size field is the count less one: entry 2 (black) is the table's last
  // and the only dark colour, so the dark cells must name it.
  Handle colors = MakeTable({{65535, 65535, 65535}, {65535, 0, 0}, {0, 0, 0}});
  Handle itable = NewHandleClearTagged(0, MakeTag("test"));
  MakeITable(colors, itable, 3);
  EXPECT_EQ(Cell(itable, 0, 0, 0, 3), 2);
  EXPECT_EQ(Cell(itable, 7, 7, 7, 3), 0);
  EXPECT_EQ(Cell(itable, 7, 0, 0, 3), 1);
  const RGBColor nearBlack{0x0100, 0x0200, 0x0100};
  EXPECT_EQ(InverseTableColorIndex(itable, &nearBlack), 2);
  DisposeHandle(itable);
  DisposeHandle(colors);
}

TEST(InverseColorTable, GreyCellsMatchByValueAndSaturationOnly) {
  // A dark grey cell: the saturated dark red has a hue but the cell has none,
  // so only value and saturation count, and the grey of the same value wins
  // over the red even though the red comes first.
  Handle colors = MakeTable({{0x2000, 0, 0}, {0x1000, 0x1000, 0x1000}, {65535, 65535, 65535}});
  Handle itable = NewHandleClearTagged(0, MakeTag("test"));
  MakeITable(colors, itable, 3);
  EXPECT_EQ(Cell(itable, 0, 0, 0, 3), 1);  // centre 0x1000 on each side
  DisposeHandle(itable);
  DisposeHandle(colors);
}

TEST(InverseColorTable, BlueCellsTowardsCyanChooseTheCyanSide) {
  // Blue largest with red smallest sits between cyan and blue: the hexcone
  // rule puts it near the azure entry rather than the pure blue one (a rule
  // that ignored green would give both the hue of blue, and the first win).
  Handle colors = MakeTable({{0, 0, 65535}, {0, 0x8000, 65535}, {0x8000, 0, 65535}});
  Handle itable = NewHandleClearTagged(0, MakeTag("test"));
  MakeITable(colors, itable, 3);
  EXPECT_EQ(Cell(itable, 0, 3, 7, 3), 1);  // centre (0x1000, 0x7000, 0xF000)
  EXPECT_EQ(Cell(itable, 3, 0, 7, 3), 2);  // centre (0x7000, 0x1000, 0xF000)
  DisposeHandle(itable);
  DisposeHandle(colors);
}

TEST(InverseColorTable, ADamagedSizeFieldReadsOnlyWhatTheTableHolds) {
  Handle colors = MakeTable({{65535, 65535, 65535}, {0, 0, 0}}, 900);
  Handle itable = NewHandleClearTagged(0, MakeTag("test"));
  MakeITable(colors, itable, 3);  // ASan would catch a read past the two entries
  EXPECT_EQ(Cell(itable, 0, 0, 0, 3), 1);
  DisposeHandle(itable);
  DisposeHandle(colors);
  Handle empty = MakeTable({}, -1);
  Handle zero = NewHandleClearTagged(0, MakeTag("test"));
  MakeITable(empty, zero, 3);
  EXPECT_EQ(Cell(zero, 5, 5, 5, 3), 0);  // no candidate: every cell 0
  DisposeHandle(zero);
  DisposeHandle(empty);
  const RGBColor any{1, 2, 3};
  EXPECT_EQ(InverseTableColorIndex(nullptr, &any), 0);
  Handle shortTable = NewHandleClearTagged(8, MakeTag("test"));
  const uint16_t res = 5;
  std::memcpy(*shortTable + 4, &res, 2);
  const RGBColor white{65535, 65535, 65535};
  EXPECT_EQ(InverseTableColorIndex(shortTable, &white), 0);
  DisposeHandle(shortTable);
}

TEST(InverseColorTable, NullArgumentsBuildTheLayersTableFromTheStandardColours) {
  ASSERT_TRUE(InitGraphicsLayer());
  ASSERT_TRUE(BuildStandardPalette());
  DisposeLayerInverseTable();
  MakeITable(nullptr, nullptr, 4);
  Handle mine = GetLayerInverseTable();
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(GetHandleSize(mine), 4096 + 8);
  // Every cell names an entry whose colour is at least as near (in the
  // table's measure) to the cell's centre as the entry of any other cell.
  Handle standard = GetStandardColorTable();
  auto entry = [&](int32_t i) {
    uint16_t rgb[3];
    std::memcpy(rgb, *standard + 8 + 8 * i + 2, sizeof rgb);
    return RGBToHsvTriple(rgb[0], rgb[1], rgb[2]);
  };
  const RGBColor white{65535, 65535, 65535}, black{0, 0, 0};
  RGBColor got{};
  Index2ColorForKind(0, InverseTableColorIndex(mine, &white), &got);
  EXPECT_GT(got.red, 0xF000);
  Index2ColorForKind(0, InverseTableColorIndex(mine, &black), &got);
  EXPECT_LT(got.red + got.green + got.blue, 0x3000);
  for (int32_t c = 0; c < 4096; c += 97) {
    const int32_t r = c >> 8, g = (c >> 4) & 15, b = c & 15;
    const HsvTriple centre = RGBToHsvTriple(static_cast<uint16_t>((2 * r + 1) << 11),
                                            static_cast<uint16_t>((2 * g + 1) << 11),
                                            static_cast<uint16_t>((2 * b + 1) << 11));
    const int32_t chosen = HsvTripleDistance(centre, entry(Cell(mine, r, g, b, 4)));
    for (int32_t i = 0; i < 256; ++i) EXPECT_LE(chosen, HsvTripleDistance(centre, entry(i))) << c << " " << i;
  }
  DisposeLayerInverseTable();
}

}  // namespace
