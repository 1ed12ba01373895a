// The test skin: a theme picture made here, cell by cell, in the layout with
// separate markers, so that tests know which pieces the loader cuts and
// which pixels each holds. Every cell is one solid colour made of its row
// and column (CellColour), except where a frame's corner pieces leave their
// outer corner pixel transparent. Rows the skin leaves out have a marker and
// no cells; a test may leave out more (TestSkin::Without).
#pragma once
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform_surface.h"
#include "support/test_support.h"

namespace test_skin {

constexpr uint32_t kTransparent = 0xFF00FF;  // pixel (0, 0)
constexpr uint32_t kEdge = 0x00FFFF;         // pixel (1, 0); pixel (2, 0) differs
constexpr uint32_t kMarker = 0xFF0000;       // pixel (0, 1)
constexpr uint32_t kSecond = 0x0000FF;       // pixel (1, 1)
constexpr int32_t kLastRow = 115;

// The colour of cell (row, column): no special colour, different for every cell.
constexpr uint32_t CellColour(int32_t row, int32_t column) {
  return static_cast<uint32_t>(0x10 + row) << 16 | static_cast<uint32_t>(0x20 + 8 * column) << 8 | 0x80u;
}

struct Row {
  int32_t height = 0;                // content lines; 0: a marker without cells
  std::vector<int32_t> widths;       // one per cell
  bool frameCorners = false;         // a frame block's top or bottom row
};

// The cells the loader's cutting table reads, row by row: glyph rows of
// 12 x 12 cells, frame blocks of 4-pixel edges around 8-pixel middles, and
// 20 x 6 brushes.
inline std::vector<Row> StandardRows() {
  std::vector<Row> rows(kLastRow + 1);
  auto glyphs = [&](int32_t row, int32_t cells) { rows[row] = Row{12, std::vector<int32_t>(cells, 12), false}; };
  auto frames = [&](int32_t row, int32_t blocks) {
    std::vector<int32_t> widths;
    for (int32_t b = 0; b < blocks; ++b) widths.insert(widths.end(), {4, 8, 4});
    rows[row] = Row{4, widths, true};
    rows[row + 1] = Row{8, widths, false};
    rows[row + 2] = Row{4, widths, true};
  };
  for (int32_t r = 1; r <= 6; ++r) glyphs(r, 6);
  glyphs(7, 3);
  for (int32_t r = 8; r <= 11; ++r) glyphs(r, 6);
  glyphs(12, 2);
  for (int32_t r = 13; r <= 16; ++r) glyphs(r, 6);
  for (int32_t r = 17; r <= 20; ++r) glyphs(r, 4);
  for (int32_t r = 21; r <= 23; ++r) glyphs(r, 2);
  for (int32_t r = 24; r <= 27; ++r) glyphs(r, 4);
  glyphs(28, 6);
  glyphs(29, 4);
  for (int32_t r = 30; r <= 32; ++r) glyphs(r, 1);
  glyphs(33, 4);
  glyphs(34, 3);
  for (int32_t kind = 0; kind < 10; ++kind) frames(35 + 3 * kind, 2);
  frames(65, 4);
  frames(68, 4);
  frames(71, 3);
  frames(74, 3);
  for (int32_t r = 77; r <= 89; r += 3) frames(r, 1);
  frames(92, 2);
  frames(95, 6);
  glyphs(98, 6);
  frames(99, 7);
  frames(102, 4);
  frames(105, 4);
  for (int32_t r = 108; r <= 112; ++r) rows[r] = Row{6, {20}, false};
  glyphs(113, 9);
  glyphs(114, 9);
  glyphs(115, 1);
  return rows;
}

struct TestSkin {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;  // host-order 0xAARRGGBB, opaque
  std::vector<int32_t> top;      // first content line of each row (index = row)
  std::vector<std::vector<int32_t>> left;  // first column of each cell (index = column - 1)

  explicit TestSkin(std::vector<Row> rows = StandardRows()) : rows_(std::move(rows)) { Draw(); }

  // The same skin without the cells of these rows (their markers stay).
  TestSkin Without(std::initializer_list<int32_t> dropped) const {
    std::vector<Row> rows = rows_;
    for (int32_t r : dropped) rows[static_cast<size_t>(r)] = Row{};
    return TestSkin(rows);
  }
  uint32_t At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF; }

  // A theme folder of the skin: "Setup.txt" naming the picture, and the
  // picture as "skin.png"; extra lines go to the end of "Setup.txt".
  bool WriteTheme(const std::string& folder, const std::string& extraSetup = "") const {
    WriteWholeFile(folder + "/Setup.txt", "# The test skin.\nTHEMEPICTURE skin.png\n" + extraSetup);
    return PlatformWritePng((folder + "/skin.png").c_str(), reinterpret_cast<const uint8_t*>(pixels.data()), width,
                            height, width * 4);
  }

 private:
  void Set(int32_t x, int32_t y, uint32_t c) { pixels[static_cast<size_t>(y) * width + x] = 0xFF000000u | c; }

  void Draw() {
    // Line 0 holds the special pixels; each row is a marker line, then its
    // content; a row without cells keeps one empty line.
    int32_t lines = 2, widest = 3;
    for (size_t r = 1; r < rows_.size(); ++r) {
      int32_t w = 1;
      for (int32_t c : rows_[r].widths) w += c;
      widest = std::max(widest, w + 2);
      lines += 1 + std::max(rows_[r].height, 1);
    }
    width = widest;
    height = lines + 1;  // the last row's closing marker
    pixels.assign(static_cast<size_t>(width) * height, 0xFF000000u | kTransparent);
    Set(1, 0, kEdge), Set(2, 0, 0x000000);
    Set(0, 1, kMarker), Set(1, 1, kSecond);
    top.assign(rows_.size(), -1);
    left.assign(rows_.size(), {});
    int32_t marker = 2;
    for (size_t r = 1; r < rows_.size(); ++r) {
      const Row& row = rows_[r];
      // The row's marker run (lines marker and marker + 1 in column 0) and
      // its column markers along the marker line.
      // A row without cells has a one-line run, so that its empty line
      // parts it from the next row's run.
      Set(0, marker, kMarker), Set(1, marker, kMarker);
      if (!row.widths.empty()) Set(0, marker + 1, kMarker);
      const int32_t first = marker + 1;
      top[r] = first;
      int32_t x = 1;
      for (size_t c = 0; c < row.widths.size(); ++c) {
        left[r].push_back(x);
        if (c > 0) Set(x, marker, kMarker);
        const uint32_t colour = CellColour(static_cast<int32_t>(r), static_cast<int32_t>(c + 1));
        for (int32_t y = first; y < first + row.height; ++y)
          for (int32_t i = 0; i < row.widths[c]; ++i) Set(x + i, y, colour);
        x += row.widths[c];
      }
      if (!row.widths.empty()) Set(x, marker, kMarker);  // the last cell's right end
      if (row.frameCorners) {
        // Each 3-cell block's outer corners are transparent: the top row's at
        // its first line, the bottom row's at its last.
        const bool topRow = r + 1 < rows_.size() && rows_[r + 1].height == 8;
        const int32_t y = topRow ? first : first + row.height - 1;
        for (size_t c = 0; c + 2 < row.widths.size(); c += 3) {
          Set(left[r][c], y, kTransparent);
          Set(left[r][c + 2] + row.widths[c + 2] - 1, y, kTransparent);
        }
      }
      marker = first + std::max(row.height, 1);
    }
    Set(0, marker, kMarker);  // closes the last row
  }

  std::vector<Row> rows_;
};

}  // namespace test_skin
