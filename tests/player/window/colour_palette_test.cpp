// The entries' colour palette from the program's resources, and the picker's
// placement, cells and answers.
#include "player/window/colour_palette.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "foundation/memory/memory.h"
#include "foundation/resources/resource_file.h"
#include "graphics/colors/colors.h"
#include "graphics/colors/palette_resource.h"
#include "graphics/geometry.h"
#include "graphics/graphics_init.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "pictures/gworld_image.h"
#include "support/test_support.h"

namespace {

// Follows a palette from the program's resources to a chosen colour. LoadColourPalette turns the
// palette into a list of colour table indexes, ColourPickerLayoutFor places a picker around the
// pointer, ColourPickerCellAt turns a local point into a cell, and ApplyColourPickerCell turns the
// cell into a colour. The picker has two shapes: a grid of 32 by 8 small cells over the fixed
// table in kSystemColoursMode, and one row of larger cells over the loaded list in mode 129. The
// loaded list is shared state outside the fixture, so tests that read it load it first and the
// fixture drops it before and after.
class ColourPalette : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(files.ok());
    DisposeColourPalette();
  }
  void TearDown() override { DisposeColourPalette(); }
  // Built before SetUp runs, which is why SetUp can check it; a failed check there skips the test
  // body.
  StagedResourceFiles files{CAVELO_APP_DIR};
};

TEST_F(ColourPalette, EachOfferedColourIsTheNearestTableIndexOfTheNextPaletteColour) {
  Handle palette = GetNewPalette(kColourPaletteId);
  ASSERT_NE(palette, nullptr) << "the palette is in the program's resources";
  const uint16_t count = PaletteEntryCount(palette);
  ASSERT_GE(count, 8) << "enough colours to tell entries apart";
  LoadColourPalette();
  ASSERT_TRUE(ColourPaletteLoaded());
  const std::vector<uint16_t>& table = ColourPaletteIndexes();
  // Palette entry 0 is not offered, so a palette of 8 entries gives 7 colours and table[i] belongs
  // to palette entry i + 1.
  ASSERT_EQ(table.size(), count - 1u);
  std::set<uint16_t> distinct;
  for (size_t i = 0; i < table.size(); ++i) {
    RGBColor wanted{}, got{};
    ASSERT_TRUE(GetPaletteEntryColor(palette, static_cast<int32_t>(i + 1), &wanted));
    EXPECT_EQ(table[i], FindNearestIndexedColor(&wanted)) << i;
    EXPECT_LE(table[i], 255);
    // The table's colour is close to the authored one (the fixed table has
    // a step of 0x3333 a channel).
    GetIndexedColor(table[i], &got);
    // A channel lies at most half a step, 0x1999, from its nearest table value. 0x1A00 is just
    // above that, and the sum allows it once for red, green and blue.
    EXPECT_LE(std::abs(got.red - wanted.red) + std::abs(got.green - wanted.green) + std::abs(got.blue - wanted.blue), 3 * 0x1A00) << i;
    distinct.insert(table[i]);
  }
  EXPECT_EQ(distinct.size(), table.size()) << "no two offered colours are the same";
  DisposeHandle(palette);
  // A second load keeps the table.
  const std::vector<uint16_t> first = table;
  // The comparison after this load uses the copy in first, because table is a reference and could
  // follow a change to the list.
  LoadColourPalette();
  EXPECT_EQ(ColourPaletteIndexes(), first);
}

// A stored palette of `count` entries (big-endian), entry i grey i * 0x1111.
Handle StoredPalette(uint16_t count, size_t entriesStored) {
  // The layout is a 16-byte header followed by 16 bytes an entry. The count in the header is
  // written apart from entriesStored, so a handle can claim more entries than it holds.
  std::string b(16 + 16 * entriesStored, '\0');
  b[0] = static_cast<char>(count >> 8), b[1] = static_cast<char>(count & 0xFF);
  // Both bytes of a channel get the same value, so entry 2 is 0x2222 in red, green and blue and
  // reads the same in either byte order.
  for (size_t i = 0; i < entriesStored; ++i)
    for (int c = 0; c < 3; ++c) b[16 + 16 * i + 2 * c] = b[16 + 16 * i + 2 * c + 1] = static_cast<char>(i * 0x11);
  Handle h = NewHandleTagged(static_cast<int32_t>(b.size()), MakeTag("pltt"));
  std::memcpy(*h, b.data(), b.size());
  return h;
}

TEST(BuildColourPaletteTable, ShortOrMissingPalettesGiveNoColours) {
  EXPECT_TRUE(BuildColourPaletteTable(nullptr).empty());
  // True on a little-endian machine, where the low byte of 1 comes first in memory. The stored
  // palette is big-endian, so its numbers need swapping there.
  const bool swap = [] {
    const uint16_t one = 1;
    uint8_t first = 0;
    std::memcpy(&first, &one, 1);
    return first == 1;
  }();
  // The first entry is never a colour, so a count of 1 gives none and 5 gives 4. With a count of 5
  // but only 2 stored, the result is empty rather than the one colour that could still be read.
  const struct {
    uint16_t count;
    size_t stored;
    size_t colours;
  } cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 2, 1}, {5, 5, 4}, {5, 2, 0} /* shorter than its count */};
  for (const auto& c : cases) {
    Handle stored = StoredPalette(c.count, c.stored);
    Handle palette = ConvertPaletteResource(stored, swap);
    const std::vector<uint16_t> table = BuildColourPaletteTable(palette);
    EXPECT_EQ(table.size(), c.colours) << c.count << " " << c.stored;
    // The converted palette is a handle of its own, disposed apart from the stored one, and it may
    // be null.
    if (palette) DisposeHandle(palette);
    DisposeHandle(stored);
  }
}

TEST(ColourPickerLayoutFor, TheCurrentColourLiesUnderThePointerThenThePickerStaysOnScreen) {
  const Rect screen = MakeRect(0, 0, 1024, 768);
  // Colour 255 sits in row 7, column 31, which is 310 pixels right and 70 down from the grid's
  // corner. Putting it under a pointer at 20, 20 would need a negative left and top, so the picker
  // is shifted and another cell ends up there.
  const struct {
    uint16_t colour;
    Point pointer;  // v, h
    bool moved;     // the screen correction moves it
  } cases[] = {
      {0, {300, 500}, false},    {37, {300, 500}, false}, {255, {300, 500}, false},
      {255, {20, 20}, true},     // its last cell at the top-left corner: mostly off screen
      {0, {760, 1020}, true},    // its first cell at the bottom-right corner
      {0xFFFF, {300, 500}, false},  // no colour: the "none" cell
  };
  for (const auto& c : cases) {
    const ColourPickerLayout layout = ColourPickerLayoutFor(kSystemColoursMode, c.colour, c.pointer, 0, screen);
    EXPECT_EQ(layout.bounds.right - layout.bounds.left, 320);
    EXPECT_EQ(layout.bounds.bottom - layout.bounds.top, 80);
    EXPECT_GE(layout.bounds.left, screen.left);
    EXPECT_GE(layout.bounds.top, screen.top);
    EXPECT_LE(layout.bounds.right, screen.right);
    EXPECT_LE(layout.bounds.bottom, screen.bottom);
    // Cells are found in the picker's own coordinates, so its top left corner is taken off the
    // pointer first.
    const Point local{static_cast<int16_t>(c.pointer.v - layout.bounds.top), static_cast<int16_t>(c.pointer.h - layout.bounds.left)};
    const int16_t under = ColourPickerCellAt(layout, local);
    const int16_t expected = c.colour < 256 ? static_cast<int16_t>(c.colour) : static_cast<int16_t>(0);
    if (c.moved)
      EXPECT_NE(under, expected) << c.colour;
    else
      EXPECT_EQ(under, expected) << c.colour;
  }
  // The palette: one row of 20-pixel cells from the pointer, moved in from
  // the right edge; without a palette only the "none" cell.
  ColourPickerLayout row = ColourPickerLayoutFor(129, 0, Point{100, 200}, 12, screen);
  EXPECT_EQ(row.bounds.left, 200);
  EXPECT_EQ(row.bounds.top, 100);
  EXPECT_EQ(row.bounds.right, 200 + 12 * 20);
  EXPECT_EQ(row.bounds.bottom, 120);
  // Twelve cells are 240 pixels wide, so the row's left edge moves from 1000 back to 784 and its
  // top from 760 to 748.
  row = ColourPickerLayoutFor(129, 0, Point{760, 1000}, 12, screen);
  EXPECT_EQ(row.bounds.right, screen.right);
  EXPECT_EQ(row.bounds.bottom, screen.bottom);
  row = ColourPickerLayoutFor(129, 0, Point{100, 200}, 0, screen);
  EXPECT_EQ(row.cells, 1);
  EXPECT_EQ(row.bounds.right - row.bounds.left, 20);
}

TEST(ColourPickerCellAt, CellsCountByRowsOf32AndNothingOutsideIsACell) {
  const ColourPickerLayout grid = ColourPickerLayoutFor(kSystemColoursMode, 0, Point{300, 300}, 0, MakeRect(0, 0, 1024, 768));
  const ColourPickerLayout row = ColourPickerLayoutFor(129, 0, Point{300, 300}, 5, MakeRect(0, 0, 1024, 768));
  // Right and bottom edges are outside. In the grid, v 79 and h 319 give row 7, column 31, so 7 *
  // 32 + 31 = 255, while v 80 or h 320 gives -1. In the row, h 99 is still cell 4 and h 100 is
  // past the fifth cell.
  const struct {
    const ColourPickerLayout* layout;
    Point local;  // v, h
    int16_t cell;
  } cases[] = {
      {&grid, {0, 0}, 0},     {&grid, {9, 9}, 0},     {&grid, {0, 10}, 1},   {&grid, {10, 0}, 32},
      {&grid, {79, 319}, 255}, {&grid, {80, 0}, -1},  {&grid, {0, 320}, -1}, {&grid, {-1, 5}, -1},
      {&row, {5, 5}, 0},       {&row, {19, 99}, 4},   {&row, {5, 100}, -1},  {&row, {20, 5}, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(ColourPickerCellAt(*c.layout, c.local), c.cell) << c.local.v << "," << c.local.h;
}

TEST_F(ColourPalette, AReleasedCellGivesItsColourAndNoCellChangesNothing) {
  LoadColourPalette();
  const std::vector<uint16_t>& table = ColourPaletteIndexes();
  ASSERT_GE(table.size(), 4u);
  // The answer tells whether a cell was hit, not whether the colour changed: a cell one past the
  // last answers true and leaves the colour alone.
  const struct {
    int16_t mode, cell;
    bool answer;
    int32_t colour;  // -1: unchanged
  } cases[] = {
      {kSystemColoursMode, -1, false, -1}, {kSystemColoursMode, 0, true, 0}, {kSystemColoursMode, 200, true, 200},
      {kSystemColoursMode, 256, true, -1}, {129, -1, false, -1},           {129, 0, true, 0},
      {129, 3, true, table[3]},            {129, static_cast<int16_t>(table.size()), true, -1},
  };
  for (const auto& c : cases) {
    // 77 is a marker that none of the fixed expected colours uses, so an unchanged value can be
    // recognised.
    uint16_t colour = 77;
    EXPECT_EQ(ApplyColourPickerCell(c.mode, c.cell, &colour), c.answer) << c.mode << " " << c.cell;
    EXPECT_EQ(colour, c.colour < 0 ? 77 : c.colour) << c.mode << " " << c.cell;
  }
  // Cell 0 is the "none" cell even though the list has an entry 0; from cell 1 on, the cell number
  // is the list index.
  EXPECT_EQ(ColourPickerCellValue(129, 0), kNoColourValue);
  EXPECT_EQ(ColourPickerCellValue(129, 2), table[2]);
  EXPECT_EQ(ColourPickerCellValue(kSystemColoursMode, 9), 9);
}

uint32_t PixelAt(GWorldPtr port, int x, int y) {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  GetGWorldPixel(port, x, y, &r, &g, &b, &a);
  return (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
}

uint32_t IndexRgb(uint16_t index) {
  RGBColor c{};
  GetIndexedColor(index, &c);
  // The cast to unsigned comes before the shift, so a channel of 0x8000 or more cannot carry its
  // sign into the result.
  const uint32_t r = static_cast<uint16_t>(c.red) >> 8, g = static_cast<uint16_t>(c.green) >> 8, b = static_cast<uint16_t>(c.blue) >> 8;
  return (r << 16) | (g << 8) | b;
}

TEST_F(ColourPalette, ThePickerShowsNoneThenEachColourAndFramesTheCurrentOne) {
  ASSERT_TRUE(InitGraphicsLayer());
  LoadColourPalette();
  const std::vector<uint16_t>& table = ColourPaletteIndexes();
  ASSERT_GE(table.size(), 4u);
  const int16_t cells = static_cast<int16_t>(table.size());
  // Placed at 0, 0, the picker has the same coordinates as the world it is drawn into, so pixels
  // can be read without an offset.
  const ColourPickerLayout row = ColourPickerLayoutFor(129, table[3], Point{0, 0}, cells, MakeRect(0, 0, 1024, 768));
  GWorldPtr port = NewGWorld(static_cast<int16_t>(cells * 20), 20, 32);
  ASSERT_NE(port, nullptr);
  SetGWorld(port);
  DrawColourPicker(129, row, table[3], -1);
  for (int16_t cell = 1; cell < cells; ++cell) {
    EXPECT_EQ(PixelAt(port, cell * 20 + 10, 10), IndexRgb(table[cell])) << cell;
    // The inset ring: black around the current colour, white elsewhere.
    EXPECT_EQ(PixelAt(port, cell * 20, 10), cell == 3 ? 0x000000u : 0xFFFFFFu) << cell;
  }
  // The "none" cell is a checker of two greys.
  std::set<uint32_t> none;
  // Starts and ends one pixel inside the cell to leave out the ring, whose colour would join the
  // set.
  for (int y = 1; y < 19; ++y)
    for (int x = 1; x < 19; ++x) none.insert(PixelAt(port, x, y));
  EXPECT_EQ(none, (std::set<uint32_t>{0xC0C0C0, 0x808080}));
  // The hovered cell is inverted; the others stay.
  DrawColourPicker(129, row, table[3], 2);
  // With 20-pixel cells, x 50 is the middle of cell 2, the hovered one, and x 90 the middle of
  // cell 4.
  EXPECT_NE(PixelAt(port, 50, 10), IndexRgb(table[2]));
  EXPECT_EQ(PixelAt(port, 90, 10), IndexRgb(table[4]));
  // The world stops being the current port before it is disposed, so no later drawing can reach
  // freed memory.
  SetGWorld(nullptr);
  DisposeGWorld(port);

  // The fixed table: 32 a row, cell 37 at row 1, column 5.
  const ColourPickerLayout grid = ColourPickerLayoutFor(kSystemColoursMode, 37, Point{300, 300}, 0, MakeRect(0, 0, 1024, 768));
  port = NewGWorld(320, 80, 32);
  ASSERT_NE(port, nullptr);
  SetGWorld(port);
  DrawColourPicker(kSystemColoursMode, grid, 37, -1);
  // Reads the middle of a 10-pixel cell: 37 is column 5, row 1, so the point is 55, 15.
  for (int cell : {1, 37, 100, 255}) EXPECT_EQ(PixelAt(port, cell % 32 * 10 + 5, cell / 32 * 10 + 5), IndexRgb(static_cast<uint16_t>(cell))) << cell;
  EXPECT_EQ(PixelAt(port, 50, 15), 0x000000u) << "the current cell's frame";
  // x 60 is the left edge of cell 38, the neighbour, whose ring stays white.
  EXPECT_EQ(PixelAt(port, 60, 15), 0xFFFFFFu);
  SetGWorld(nullptr);
  DisposeGWorld(port);
}

}  // namespace
