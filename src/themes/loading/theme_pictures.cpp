/*
 * Cuts a marked theme picture into icons, shade masks, frame pieces and brushes for a theme
 * collection, and supplies the theme's background picture. CutThemePicture holds the fixed layout
 * and hands cells to the row, frame and mask cutters; FindThemeCell locates each cell by one of
 * two marker styles, an Extract function copies it, and StoreImage packs it into a tagged item.
 * Frames need a second pass, because their margins are measured from pieces already in the
 * collection. The cell counter and the cached background are file-wide state without locking.
 */
#include "themes/loading/theme_pictures.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/files/files.h"
#include "foundation/memory/memory.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "pictures/gworld_image.h"

namespace {

constexpr uint32_t kRGB = 0xFFFFFF;
constexpr uint32_t kOpaque = 0xFFFFFF;

// CutThemePicture sets this to 0 before its first cut; every stored icon, frame piece, mask or
// brush then adds one, while cells that are not found add nothing.
int32_t gCellsCut = 0;  // cells stored by the current cut (main thread only)

// The picture's special pixels, read once per cell search.
struct Grid {
  const ThemePicture& p;
  uint32_t transparent = 0, edge = 0, marker = 0, second = 0;

  explicit Grid(const ThemePicture& picture) : p(picture) {
    transparent = At(0, 0);
    // The pixel at (1, 0) names the edge colour only when it differs from its neighbour at (2, 0).
    // When the two agree, 0x010203 is used, so an evenly coloured top row does not shift cell
    // borders.
    edge = At(1, 0) == At(2, 0) ? 0x010203 : At(1, 0);
    marker = At(0, 1);
    second = At(1, 1);
  }
  bool Inside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < p.width && y < p.height; }
  // Red, green and blue of a pixel; outside the picture a value no pixel has.
  uint32_t At(int32_t x, int32_t y) const {
    if (!Inside(x, y)) return 0xFF000000;
    uint32_t word;
    // Rows are rowBytes apart, which may be more than width × 4: with rowBytes 400, pixel (3, 2)
    // lies at byte 2 × 400 + 12 = 812. Copying the word avoids any need for the buffer to be
    // aligned.
    std::memcpy(&word, p.pixels + static_cast<size_t>(y) * p.rowBytes + 4 * static_cast<size_t>(x), 4);
    return word & kRGB;
  }
  bool IsMarker(int32_t x, int32_t y) const { return Inside(x, y) && At(x, y) == marker; }
  bool IsEitherMarker(int32_t x, int32_t y) const {
    return Inside(x, y) && (At(x, y) == marker || At(x, y) == second);
  }
  bool IsEdge(int32_t x, int32_t y) const { return Inside(x, y) && At(x, y) == edge; }
};

// Markers apart from their cells: a run of marker pixels down column 0 opens
// a row, and a run along the marker line opens a column.
bool FindSeparate(const Grid& g, int32_t row, int32_t column, int32_t* top, int32_t* bottom, int32_t* left,
                  int32_t* right) {
  if (row < 1 || column < 1) return false;
  // The scan starts at y = 1 because (0, 0) holds the transparent colour. The marker colour is
  // itself read from (0, 1), so the first run opens at once.
  int32_t runs = 0, markerLine = -1, y = 1, runEnd = -1;
  while (y < g.p.height && runs < row) {
    if (!g.IsMarker(0, y)) {
      ++y;
      continue;
    }
    ++runs;
    for (; y < g.p.height && g.IsMarker(0, y); ++y) {
      // The marker line is a row whose marker continues into column 1. The last such row up to the
      // end of the requested run wins, so a line found in an earlier run also serves later rows
      // that have none.
      if (g.IsMarker(1, y)) markerLine = y;
      runEnd = y;
    }
  }
  if (runs < row || markerLine < 0) return false;
  *top = runEnd;
  // The cell starts on the last pixel of its own run and ends before the next run. With markers at
  // y = 1, 2 and 20, 21, row 1 spans 2 to 20, exclusive. The last row therefore needs a closing
  // marker below it.
  int32_t b = runEnd + 1;
  while (b < g.p.height && !g.IsMarker(0, b)) ++b;
  if (b >= g.p.height) return false;
  const int32_t found = b;
  // Both tests look around the marker as found, not around the moved value, so the first
  // correction cannot disturb the second. In the example above, an edge pixel at y = 19 makes
  // bottom 19, and one at y = 21 makes it 21.
  if (g.IsEdge(0, found - 1)) --b;
  if (g.IsEdge(0, found + 1)) ++b;
  *bottom = b;

  runs = 0;
  // Columns work as rows did, along the marker line. Both (0, markerLine) and (1, markerLine) are
  // markers, so the first run always begins at x = 0.
  int32_t x = 0;
  runEnd = -1;
  while (x < g.p.width && runs < column) {
    if (!g.IsMarker(x, markerLine)) {
      ++x;
      continue;
    }
    ++runs;
    for (; x < g.p.width && g.IsMarker(x, markerLine); ++x) runEnd = x;
  }
  if (runs < column) return false;
  *left = runEnd;
  int32_t r = runEnd + 1;
  while (r < g.p.width && !g.IsMarker(r, markerLine)) ++r;
  if (r >= g.p.width) return false;
  const int32_t foundRight = r;
  if (g.IsEdge(foundRight - 1, markerLine)) --r;
  if (g.IsEdge(foundRight + 1, markerLine)) ++r;
  *right = r;
  return *bottom > *top && *right > *left;
}

// Markers spanning their cells, in two alternating colours so that
// neighbouring cells may touch.
bool FindSpanning(const Grid& g, int32_t row, int32_t column, int32_t* top, int32_t* bottom, int32_t* left,
                  int32_t* right) {
  if (row < 1 || column < 1 || g.p.width < 2) return false;
  // Row 1 holds the samples of the two marker colours at (0, 1) and (1, 1), so the markers proper
  // are searched from y = 2.
  int32_t runs = 0, markerLine = -1, y = 2;
  while (y < g.p.height) {
    // This is tested on unmarked rows and on the first row of each run, not inside a run, so the
    // marker line has to lie on one of those at or above the start of the requested row.
    if (g.IsEitherMarker(1, y)) markerLine = y;
    if (!g.IsEitherMarker(0, y)) {
      ++y;
      continue;
    }
    // A run ends where its colour changes, even straight into the other marker colour. With one
    // colour at y = 4 to 9 and the other at 10 to 15, row 1 is 4 to 10 and row 2 is 10 to 16,
    // exclusive. Two touching runs of the same colour would count as one.
    const uint32_t colour = g.At(0, y);
    const int32_t first = y;
    ++y;
    while (y < g.p.height && g.At(0, y) == colour) ++y;
    if (++runs == row) {
      if (markerLine < 0) return false;
      *top = first;
      *bottom = y;
      break;
    }
  }
  if (runs < row) return false;
  runs = 0;
  // Column 0 carries the row markers, so column runs are counted from x = 1. The run itself is the
  // width of the cell, and no closing marker is needed.
  for (int32_t x = 1; x < g.p.width;) {
    if (!g.IsEitherMarker(x, markerLine)) {
      ++x;
      continue;
    }
    const uint32_t colour = g.At(x, markerLine);
    const int32_t first = x;
    ++x;
    while (x < g.p.width && g.At(x, markerLine) == colour) ++x;
    if (++runs == column) {
      *left = first;
      *right = x;
      return true;
    }
  }
  return false;
}

// Packs width and height as two 16-bit values, then the planes. The pixels must lie packed by the
// image's own width, since each plane is copied as one block from the start of its array. A 16 ×
// 16 piece with two planes takes 4 + 2 × 256 × 4 = 2052 bytes. The planes argument must be 2
// exactly when a second plane is passed.
template <typename T>
void StoreImage(ThemeCollection collection, const char (&tag)[5], int32_t id, const T& image, int32_t planes,
                const uint32_t* first, const uint32_t* second = nullptr) {
  const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  std::vector<uint8_t> bytes(4 + static_cast<size_t>(planes) * count * 4);
  std::memcpy(bytes.data(), &image.width, 2);
  std::memcpy(bytes.data() + 2, &image.height, 2);
  std::memcpy(bytes.data() + 4, first, count * 4);
  if (second) std::memcpy(bytes.data() + 4 + count * 4, second, count * 4);
  AddCollectionItem(collection, MakeTag(tag), id, static_cast<int32_t>(bytes.size()), bytes.data());
}

// Reads a stored piece back (its planes unpacked); false when absent.
bool ReadPiece(ThemeCollection collection, int32_t id, SkinPiece* piece) {
  int32_t size = 0;
  // The first call asks for the size only; anything shorter than the 4-byte header is refused
  // before the header is read.
  if (GetCollectionItem(collection, MakeTag("tbed"), id, &size, nullptr) != 0 || size < 4) return false;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  GetCollectionItem(collection, MakeTag("tbed"), id, &size, bytes.data());
  std::memcpy(&piece->width, bytes.data(), 2);
  std::memcpy(&piece->height, bytes.data() + 2, 2);
  const size_t count = static_cast<size_t>(piece->width) * static_cast<size_t>(piece->height);
  // The size check comes before the planes are copied, because the piece has room for 64 × 64
  // pixels at most. The byte count must also match two planes exactly. On failure the piece's
  // width and height may already be overwritten, so its contents count only after true.
  if (piece->width <= 0 || piece->height <= 0 || piece->width > kSkinPieceMax || piece->height > kSkinPieceMax ||
      bytes.size() != 4 + count * 8)
    return false;
  std::memcpy(piece->colour, bytes.data() + 4, count * 4);
  std::memcpy(piece->mask, bytes.data() + 4 + count * 4, count * 4);
  return true;
}

// There is no range check here: callers keep x and y inside the piece.
bool Opaque(const SkinPiece& p, int32_t x, int32_t y) { return p.mask[y * p.width + x] != 0; }

// Part codes of a 3 × 3 block, by line and column.
constexpr int32_t kBlockParts[3][3] = {{3, 1, 5}, {2, 15, 4}, {10, 8, 12}};

}  // namespace

// The result points into the port's own buffer and is usable only as long as that buffer stays in
// place.
ThemePicture ThemePictureOfPort(GraphicsPort* port) {
  ThemePicture picture;
  if (!port || port->PixelDepth != 32 || !port->BufferBase) return picture;
  picture.pixels = port->BufferBase;
  picture.width = port->BufferWidth;
  picture.height = port->BufferHeight;
  picture.rowBytes = port->PortBits.rowBytes;
  // A row shorter than its pixels would let reads run past it, so such a port yields an empty
  // picture: a width of 100 needs at least 400 bytes per row.
  if (picture.rowBytes < static_cast<uint32_t>(picture.width) * 4) picture = ThemePicture{};
  return picture;
}

bool FindThemeCell(const ThemePicture& picture, int32_t row, int32_t column, int32_t* top, int32_t* bottom,
                   int32_t* left, int32_t* right) {
  // The special pixels (2, 0) and (0, 2) must exist before any grid can.
  if (!picture.pixels || picture.width < 3 || picture.height < 3) return false;
  const Grid grid(picture);
  int32_t t = 0, b = 0, l = 0, r = 0;
  // (0, 1) is a marker by definition, so a marker at (0, 2) means a run of at least two pixels,
  // which selects the separate style. Any other colour there selects the spanning style.
  const bool found = grid.IsMarker(0, 2) ? FindSeparate(grid, row, column, &t, &b, &l, &r)
                                         : FindSpanning(grid, row, column, &t, &b, &l, &r);
  if (!found) return false;
  // Edge corrections may reach one pixel past the picture: keep inside it.
  b = std::min(b, picture.height), r = std::min(r, picture.width);
  // Each result pointer may be null, and none is written when the cell is not found.
  if (top) *top = t;
  if (bottom) *bottom = b;
  if (left) *left = l;
  if (right) *right = r;
  return true;
}

bool ExtractThemeCell(const ThemePicture& picture, int32_t row, int32_t column, SkinPiece* piece) {
  int32_t top, bottom, left, right;
  if (!piece || !FindThemeCell(picture, row, column, &top, &bottom, &left, &right)) return false;
  if (bottom <= top || right <= left) return false;
  const Grid grid(picture);
  // Larger cells are cropped to their top left 64 × 64 pixels. Pixels are then packed by this
  // cropped width, which the storing code relies on.
  piece->height = static_cast<int16_t>(std::min(bottom - top, kSkinPieceMax));
  piece->width = static_cast<int16_t>(std::min(right - left, kSkinPieceMax));
  for (int32_t y = 0; y < piece->height; ++y)
    for (int32_t x = 0; x < piece->width; ++x) {
      const uint32_t colour = grid.At(left + x, top + y);
      // Transparent pixels get colour 0, as black ones do, so only the mask plane tells the two
      // apart.
      const bool clear = colour == grid.transparent;
      piece->colour[y * piece->width + x] = clear ? 0 : colour;
      piece->mask[y * piece->width + x] = clear ? 0 : kOpaque;
    }
  return true;
}

bool ExtractThemeMask(const ThemePicture& picture, int32_t row, int32_t column, SkinShadeMask* mask,
                      bool inverted) {
  int32_t top, bottom, left, right;
  if (!mask || !FindThemeCell(picture, row, column, &top, &bottom, &left, &right)) return false;
  if (bottom <= top || right <= left) return false;
  const Grid grid(picture);
  mask->height = static_cast<int16_t>(std::min(bottom - top, kSkinPieceMax));
  mask->width = static_cast<int16_t>(std::min(right - left, kSkinPieceMax));
  for (int32_t y = 0; y < mask->height; ++y)
    for (int32_t x = 0; x < mask->width; ++x) {
      const uint32_t colour = grid.At(left + x, top + y);
      // The transparent colour gets no special treatment in a shade mask. Inverting turns 0xFFFFFF
      // into 0 and 0x202020 into 0xDFDFDF; the AND clears the top byte that the complement sets.
      mask->pixels[y * mask->width + x] = inverted ? (~colour & kRGB) : colour;
    }
  return true;
}

// A brush is always the first cell of its row, cropped to 128 × 128, and keeps the transparent
// colour as an ordinary pixel.
bool ExtractThemeBrush(const ThemePicture& picture, int32_t row, ThemeBrushImage* brush) {
  int32_t top, bottom, left, right;
  if (!brush || !FindThemeCell(picture, row, 1, &top, &bottom, &left, &right)) return false;
  if (bottom <= top || right <= left) return false;
  const Grid grid(picture);
  brush->height = static_cast<int16_t>(std::min(bottom - top, kThemeBrushMax));
  brush->width = static_cast<int16_t>(std::min(right - left, kThemeBrushMax));
  for (int32_t y = 0; y < brush->height; ++y)
    for (int32_t x = 0; x < brush->width; ++x) brush->pixels[y * brush->width + x] = grid.At(left + x, top + y);
  return true;
}

namespace {

bool CutCell(ThemeCollection c, const ThemePicture& p, int32_t row, int32_t column, const char (&tag)[5],
             int32_t id) {
  // The piece has room for two full planes, about 32 KB, so it is kept on the heap rather than the
  // stack.
  auto piece = std::make_unique<SkinPiece>();
  if (!ExtractThemeCell(p, row, column, piece.get())) return false;
  StoreImage(c, tag, id, *piece, 2, piece->colour, piece->mask);
  ++gCellsCut;
  return true;
}

bool CutMask(ThemeCollection c, const ThemePicture& p, int32_t row, int32_t column, int32_t id, bool inverted) {
  auto mask = std::make_unique<SkinShadeMask>();
  if (!ExtractThemeMask(p, row, column, mask.get(), inverted)) return false;
  StoreImage(c, "ticl", id, *mask, 1, mask->pixels);
  ++gCellsCut;
  return true;
}

// The result is dropped on purpose of the layout: a cell the picture lacks simply stores no icon.
// States must stay below 256 to keep ids apart; group 33 in state 2 becomes 33 × 256 + 2 = 8450.
void CutIcon(ThemeCollection c, const ThemePicture& p, int32_t row, int32_t column, int32_t group, int32_t state) {
  CutCell(c, p, row, column, "tico", group * 256 + state);
}

}  // namespace

void CutThemeRow(ThemeCollection collection, const ThemePicture& picture, int32_t row, int32_t group,
                 const int16_t* states) {
  int32_t n = 0;
  // The loop leaves n at the number of states, so the masks follow directly: four states use
  // columns 1 to 4, and the masks columns 5 and 6. A list without its final -1 would be read past
  // its end.
  for (; states[n] != -1; ++n) CutIcon(collection, picture, row, n + 1, group, states[n]);
  CutMask(collection, picture, row, n + 1, group * 256, true);
  CutMask(collection, picture, row, n + 2, group * 256 + 1, false);
}

void CutThemeFrame(const ThemePicture& picture, int32_t row, int32_t column, int32_t element, int32_t state,
                   bool withCentre, ThemeCollection collection) {
  for (int32_t dy = 0; dy < 3; ++dy)
    for (int32_t dx = 0; dx < 3; ++dx) {
      // The part codes add up sides: 1 top, 2 left, 4 right, 8 bottom. The top left corner is thus
      // 3, the bottom right one 12 and the centre 15.
      const int32_t part = kBlockParts[dy][dx];
      if (part == 15 && !withCentre) continue;
      CutCell(collection, picture, row + dy, column + dx, "tbed", MakeSkinPieceId(element, part, state));
    }

  auto piece = std::make_unique<SkinPiece>();
  // All measurements share this one buffer, and each successful read replaces the previous piece,
  // so a side must be measured before the next part is asked for. A missing part leaves its
  // measure at 0.
  auto has = [&](int32_t part) { return ReadPiece(collection, MakeSkinPieceId(element, part, state), piece.get()); };
  int32_t top = 0, bottom = 0, left = 0, right = 0, corner = 0;
  if (has(1)) {
    int32_t clear = 0;
    // Counts clear pixels from the inner side outwards, along the middle column. A top piece 16
    // high with 12 clear pixels at its bottom gives a top margin of 4. The other three sides are
    // measured likewise, each from its inner side.
    for (int32_t y = piece->height - 1; y >= 0 && !Opaque(*piece, piece->width / 2, y); --y) ++clear;
    top = piece->height - clear;
  }
  if (has(8)) {
    int32_t clear = 0;
    for (int32_t y = 0; y < piece->height && !Opaque(*piece, piece->width / 2, y); ++y) ++clear;
    bottom = piece->height - clear;
  }
  if (has(2)) {
    int32_t clear = 0;
    for (int32_t x = piece->width - 1; x >= 0 && !Opaque(*piece, x, piece->height / 2); --x) ++clear;
    left = piece->width - clear;
  }
  if (has(4)) {
    int32_t clear = 0;
    for (int32_t x = 0; x < piece->width && !Opaque(*piece, x, piece->height / 2); ++x) ++clear;
    right = piece->width - clear;
  }
  if (has(3)) {
    int32_t clear = 0;
    // Counts the clear pixels that begin the top row of the top left corner; three of them give a
    // corner value of 6.
    for (int32_t x = 0; x < piece->width && !Opaque(*piece, x, 0); ++x) ++clear;
    corner = 2 * clear;
  }
  int16_t fields[10] = {0};
  int32_t d;
  if (element != 9) {
    fields[4] = fields[5] = static_cast<int16_t>(corner);
    // The difference between opposite sides is taken from left and right here, and from top and
    // bottom for element 9. With left 4 and right 6, d is 2; if the bottom left corner has 6 clear
    // pixels up its first column, fields 6 and 7 become 2 × (6 - 1 - 2) = 6.
    d = right - left;
    int32_t k = 0;
    if (has(10))
      for (int32_t y = piece->height - 1; y >= 0 && !Opaque(*piece, 0, y); --y) ++k;
    if (k - 1 - d > 0) fields[6] = fields[7] = static_cast<int16_t>(2 * (k - 1 - d));
  } else {
    fields[4] = fields[6] = static_cast<int16_t>(corner);
    d = bottom - top;
    int32_t k = 0;
    if (has(5))
      for (int32_t x = piece->width - 1; x >= 0 && !Opaque(*piece, x, 0); --x) ++k;
    if (k - 1 - d > 0) fields[5] = fields[7] = static_cast<int16_t>(2 * (k - 1 - d));
  }
  fields[8] = fields[9] = static_cast<int16_t>(d);
  // Takes the difference off the thicker side, so the measured pair ends equal: left 4 and right 6
  // become 4 and 4, left 6 and right 4 also 4 and 4. The other pair is changed by the same amount
  // on the matching side.
  if (d < 1) {
    left += d, top += d;
  } else {
    right -= d, bottom -= d;
  }
  int16_t stored[10];
  int32_t size = sizeof stored;
  // Margins already stored for the element are kept, so the first state cut decides them and later
  // states renew only fields 4 to 9. Eight bytes cover the four 16-bit margins read here, in the
  // order top, left, bottom, right.
  if (GetCollectionItem(collection, MakeTag("twsh"), element, &size, stored) == 0 && size >= 8) {
    top = stored[0], left = stored[1], bottom = stored[2], right = stored[3];
  }
  fields[0] = static_cast<int16_t>(top), fields[1] = static_cast<int16_t>(left);
  fields[2] = static_cast<int16_t>(bottom), fields[3] = static_cast<int16_t>(right);
  AddCollectionItem(collection, MakeTag("twsh"), element, sizeof fields, fields);
}

void CutThemeFrameMasks(const ThemePicture& picture, int32_t row, int32_t column, int32_t element,
                        ThemeCollection collection) {
  for (int32_t dy = 0; dy < 3; ++dy)
    for (int32_t dx = 0; dx < 3; ++dx) {
      // These ids share the 'ticl' tag with the row masks but cannot meet them: the elements cut
      // here start at 1000, giving ids from 65536000, while row masks stay below 48 × 256. State 0
      // leaves the lowest bit free for the plain copy.
      const int32_t id = MakeSkinPieceId(element, kBlockParts[dy][dx], 0);
      CutMask(collection, picture, row + dy, column + dx, id, true);
      CutMask(collection, picture, row + dy, column + 3 + dx, id + 1, false);
    }
}

int32_t CutThemePicture(ThemeCollection c, const ThemePicture& p) {
  gCellsCut = 0;
  static const int16_t kFour[] = {0, 1, 2, 4, -1};
  static const int16_t kRow6[] = {3, 0, 1, 4, -1};
  static const int16_t kOne[] = {1, -1};
  // Holds the same states as kFour but no final -1, so it suits the loops with a fixed count and
  // not CutThemeRow.
  const int16_t four[] = {0, 1, 2, 4};
  for (int32_t r = 1; r <= 5; ++r) CutThemeRow(c, p, r, 32 + r, kFour);
  CutThemeRow(c, p, 6, 39, kRow6);
  CutThemeRow(c, p, 7, 40, kOne);
  const int32_t groups8[] = {31, 29, 28, 30};
  for (int32_t i = 0; i < 4; ++i) CutThemeRow(c, p, 8 + i, groups8[i], kFour);
  CutIcon(c, p, 12, 1, 26, 1);
  CutIcon(c, p, 12, 2, 27, 1);
  for (int32_t i = 0; i < 4; ++i) CutThemeRow(c, p, 13 + i, i, kFour);
  for (int32_t i = 0; i < 4; ++i)
    for (int32_t col = 1; col <= 4; ++col) CutIcon(c, p, 17 + i, col, 7 + col, four[i]);
  for (int32_t i = 0; i < 3; ++i)
    for (int32_t col = 1; col <= 2; ++col) CutIcon(c, p, 21 + i, col, 15 + i, col - 1);
  // Rows 24 to 27 are the states, columns 1 to 4 the groups 4 to 7.
  for (int32_t i = 0; i < 4; ++i)
    for (int32_t col = 1; col <= 4; ++col) CutIcon(c, p, 24 + i, col, 3 + col, four[i]);
  // Columns 1 to 3 are groups 12 to 14 in state 0, and columns 4 to 6 the same groups in state 1.
  // Column 5 gives 12 + 4 % 3 = 13.
  for (int32_t col = 1; col <= 6; ++col) CutIcon(c, p, 28, col, 12 + (col - 1) % 3, col <= 3 ? 0 : 1);
  for (int32_t col = 1; col <= 4; ++col) CutIcon(c, p, 29, col, 22, four[col - 1]);
  for (int32_t i = 0; i < 3; ++i) CutIcon(c, p, 30 + i, 1, 23 + i, 1);
  for (int32_t col = 1; col <= 4; ++col) CutIcon(c, p, 33, col, 18, four[col - 1]);
  for (int32_t col = 1; col <= 3; ++col) CutIcon(c, p, 34, col, 18 + col, 1);
  for (int32_t kind = 0; kind <= 9; ++kind) {
    // Each block takes three rows, so kinds 0 to 9 fill rows 35 to 64. State 0 is cut first and so
    // sets the margins when none are stored yet.
    CutThemeFrame(p, 35 + 3 * kind, 1, kind, 0, false, c);
    CutThemeFrame(p, 35 + 3 * kind, 4, kind, 1, false, c);
  }
  for (int32_t i = 0; i < 2; ++i) {
    CutThemeFrame(p, 65 + 3 * i, 1, 1000 + i, 0, false, c);
    CutThemeFrame(p, 65 + 3 * i, 4, 1000 + i, 1, false, c);
    CutThemeFrameMasks(p, 65 + 3 * i, 7, 1000 + i, c);
  }
  for (int32_t i = 0; i < 2; ++i) {
    CutThemeFrame(p, 71 + 3 * i, 1, 1002 + i, 1, false, c);
    CutThemeFrameMasks(p, 71 + 3 * i, 4, 1002 + i, c);
  }
  const int32_t pushStates[] = {0, 1, 2, 4, 5};
  // The five states stand one below another in rows 77 to 91, with the masks under them from row
  // 92. Elements 1005 and 1007 instead place their states side by side, three columns each, with
  // the masks to the right.
  for (int32_t i = 0; i < 5; ++i) CutThemeFrame(p, 77 + 3 * i, 1, 1004, pushStates[i], true, c);
  CutThemeFrameMasks(p, 92, 1, 1004, c);
  for (int32_t i = 0; i < 4; ++i) CutThemeFrame(p, 95, 1 + 3 * i, 1005, four[i], true, c);
  CutThemeFrameMasks(p, 95, 13, 1005, c);
  CutThemeRow(c, p, 98, 38, kFour);
  const int32_t bevelStates[] = {0, 1, 2, 4, 6};
  for (int32_t i = 0; i < 5; ++i) CutThemeFrame(p, 99, 1 + 3 * i, 1007, bevelStates[i], true, c);
  CutThemeFrameMasks(p, 99, 16, 1007, c);
  for (int32_t i = 0; i < 2; ++i) {
    CutThemeFrame(p, 102 + 3 * i, 1, 1009 + i, 0, true, c);
    CutThemeFrame(p, 102 + 3 * i, 4, 1009 + i, 1, true, c);
    CutThemeFrameMasks(p, 102 + 3 * i, 7, 1009 + i, c);
  }
  const int32_t brushes[] = {1, 3, 7, 15, 103};
  auto brush = std::make_unique<ThemeBrushImage>();
  for (int32_t i = 0; i < 5; ++i)
    if (ExtractThemeBrush(p, 108 + i, brush.get())) {
      StoreImage(c, "tbrh", brushes[i], *brush, 1, brush->pixels);
      ++gCellsCut;
    }
  for (int32_t i = 0; i < 2; ++i) {
    // The two rows hold groups 41 to 43 and 44 to 46: icons in columns 1 to 3, inverted masks in 4
    // to 6 and plain masks in 7 to 9.
    const int32_t row = 113 + i, first = 41 + 3 * i;
    for (int32_t k = 0; k < 3; ++k) {
      CutIcon(c, p, row, 1 + k, first + k, 1);
      CutMask(c, p, row, 4 + k, (first + k) * 256, true);
      CutMask(c, p, row, 7 + k, (first + k) * 256 + 1, false);
    }
  }
  CutIcon(c, p, 115, 1, 47, 1);
  return gCellsCut;
}

Handle ReadThemeFileToHandle(const char* path) {
  if (!path) return nullptr;
  FILE* file = OpenOutsideFileForReading(path);
  if (!file) return nullptr;
  std::vector<uint8_t> bytes;
  uint8_t chunk[8192];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  // The error flag has to be read before the file is closed, and the length must fit the signed
  // 32-bit size of a handle.
  const bool failed = std::ferror(file) != 0 || bytes.size() > INT32_MAX;
  std::fclose(file);
  if (failed) return nullptr;
  // An empty file asks for a handle of size 0, so it is not reported as a failure. The caller owns
  // the handle.
  Handle handle = NewHandleTagged(static_cast<int32_t>(bytes.size()), MakeTag("Asl1"));
  if (!handle) return nullptr;
  if (!bytes.empty()) std::memcpy(*handle, bytes.data(), bytes.size());
  return handle;
}

namespace {

// The decoded background picture and the size and byte sum of its data.
struct ThemeBackgroundCache {
  GWorldPtr port = nullptr;
  int32_t size = -1;
  uint32_t sum = 0;
};
ThemeBackgroundCache gBackground;
int32_t gBackgroundDecodes = 0;

}  // namespace

GraphicsPort* GetThemeBackgroundPicture() {
  const ThemeCollection theme = GetCurrentThemeCollection();
  int32_t size = 0;
  if (GetCollectionItem(theme, MakeTag("tpct"), 0, &size, nullptr) != 0 || size <= 0) return nullptr;
  Handle data = NewHandleTagged(size, MakeTag("Asl2"));
  if (!data) return nullptr;
  GetCollectionItem(theme, MakeTag("tpct"), 0, &size, *data);
  uint32_t sum = 0;
  // The byte sum, kept to 31 bits, and the size together stand for the data, so the cache need not
  // keep a copy of the bytes.
  for (int32_t i = 0; i < size; ++i) sum = (sum + static_cast<uint8_t>((*data)[i])) & 0x7FFFFFFF;
  if (!gBackground.port || gBackground.size != size || gBackground.sum != sum) {
    if (gBackground.port) DisposeGWorld(gBackground.port);
    // A failed decode leaves the port null, so the next call tries again even with the same data.
    // The counter goes up for failed attempts too.
    gBackground.port = ImageOrPictureToGWorld(data);
    ++gBackgroundDecodes;
    if (gBackground.port) gBackground.port->GWorldAlphaFlag = 0;  // the picture counts as opaque
    gBackground.size = size;
    gBackground.sum = sum;
  }
  DisposeHandle(data);
  // The caller gets its own duplicate, so disposing of it leaves the cached port intact for the
  // next call.
  return gBackground.port ? DuplicateGWorld(gBackground.port) : nullptr;
}

int32_t CountThemeBackgroundDecodesForTesting() { return gBackgroundDecodes; }
