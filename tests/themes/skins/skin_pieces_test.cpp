// The skin engine's primitives over pieces generated in the test: which
// piece lands where in rows, columns and framed elements, the state
// selection, frame margins, brushes and their cache, the built-in look of
// an element whose pieces are missing, and damaged items.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "graphics/colors/colors.h"
#include "graphics/drawing/shapes.h"
#include "graphics/drawing/theme_background.h"
#include "graphics/graphics_host.h"
#include "graphics/regions/region.h"
#include "themes/appearance.h"
#include "themes/native/native_look.h"
#include "themes/skins/skin_pieces.h"
#include "themes/skins/skin_test_support.h"
#include "themes/themes_host.h"

namespace {

using SkinPieces = SkinTest;

// Calls both functions with piece coordinates, origin at the top left, and stores row by row with
// the width as stride. Without a mask function every pixel is covered. The size goes into the
// piece unchecked, so callers must stay within what a piece holds; the damaged-item test below
// treats 65 as too wide and too tall.
std::unique_ptr<SkinPiece> Piece(int16_t width, int16_t height, PixelFn colour, PixelFn mask = nullptr) {
  auto p = std::make_unique<SkinPiece>();
  p->width = width, p->height = height;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      p->colour[y * width + x] = colour(x, y);
      p->mask[y * width + x] = mask ? mask(x, y) : kCovered;
    }
  return p;
}
std::unique_ptr<SkinPiece> Solid(int16_t width, int16_t height, uint32_t colour, PixelFn mask = nullptr) {
  return Piece(width, height, [colour](int, int) { return colour; }, mask);
}
// The single index is split back into coordinates: with a width of 8, index 11 is x 3, y 1. A
// shade mask has coverage but no colours, since the grey is given only when it is drawn.
std::unique_ptr<SkinShadeMask> Mask(int16_t width, int16_t height, PixelFn mask = nullptr) {
  auto m = std::make_unique<SkinShadeMask>();
  m->width = width, m->height = height;
  for (int i = 0; i < width * height; ++i) m->pixels[i] = mask ? mask(i % width, i / width) : kCovered;
  return m;
}

// One row of the port as a string of letters, one per pixel, from a legend.
std::string Row(const WindowLikePort& port, int y, int from, int to,
                const std::vector<std::pair<uint32_t, char>>& legend) {
  // The span is half open: from is read, to is not. A pixel near no legend colour becomes '?', so
  // a stray blend fails the comparison visibly instead of passing for background. There is no
  // break in the inner loop, so with overlapping legend colours the last match would win; keep
  // legend entries more than a few steps apart.
  std::string out;
  for (int x = from; x < to; ++x) {
    char c = '?';
    for (const auto& [colour, letter] : legend)
      if (ColourDistance(port.At(x, y), colour) <= 2) c = letter;
    out += c;
  }
  return out;
}
std::string Column(const WindowLikePort& port, int x, int from, int to,
                   const std::vector<std::pair<uint32_t, char>>& legend) {
  // The same reading as Row, turned by ninety degrees: x is fixed and from and to are rows.
  std::string out;
  for (int y = from; y < to; ++y) {
    char c = '?';
    for (const auto& [colour, letter] : legend)
      if (ColourDistance(port.At(x, y), colour) <= 2) c = letter;
    out += c;
  }
  return out;
}

constexpr uint32_t kRed = 0xC01010, kGreen = 0x10C010, kBlue = 0x1010C0, kYellow = 0xC0C010, kWhite = 0xFFFFFF;
// White has the letter '.' because a fresh port is white, so a dot in an expected string means
// that nothing was painted there.
const std::vector<std::pair<uint32_t, char>> kLegend = {
    {kRed, 'r'}, {kGreen, 'g'}, {kBlue, 'b'}, {kYellow, 'y'}, {kWhite, '.'}, {0x000000, 'k'}};

TEST_F(SkinPieces, APieceIsScaledIntoItsRectangleThroughItsMask) {
  {
    WindowLikePort port(16, 8);
    auto p = Solid(3, 2, kRed);
    // R takes left, top, right, bottom, whereas a braced Rect is filled as top, left, bottom,
    // right. Here 9 by 6 pixels are filled from a 3 by 2 piece, so rows 1 to 6 and columns 2 to 10
    // must turn red and their neighbours stay white.
    const Rect r = R(2, 1, 11, 7);  // three times as large
    DrawSkinPiece(p.get(), &r, false);
    EXPECT_EQ(Row(port, 0, 0, 12, kLegend), "............");
    EXPECT_EQ(Row(port, 1, 0, 12, kLegend), "..rrrrrrrrr.");
    EXPECT_EQ(Row(port, 6, 0, 12, kLegend), "..rrrrrrrrr.");
    EXPECT_EQ(Row(port, 7, 0, 12, kLegend), "............");
    // No width but four rows of height, which include row 6. If the empty rectangle were drawn at
    // all, blue would show in the row read next.
    const Rect empty = R(4, 4, 4, 8);
    auto blue = Solid(2, 2, kBlue);
    DrawSkinPiece(blue.get(), &empty, false);
    EXPECT_EQ(Row(port, 6, 0, 12, kLegend), "..rrrrrrrrr.");
  }
  {
    // At its own size: every pixel where it is, the transparent one left alone.
    WindowLikePort port(8, 4);
    // Each column has its own colour, so a shift or a mirrored copy would show. The clear mask
    // pixel (1, 1) lands on port pixel (2, 2), which has to stay white.
    auto p = Piece(
        3, 2, [](int x, int) { return x == 0 ? kRed : x == 1 ? kGreen : kBlue; },
        [](int x, int y) { return x == 1 && y == 1 ? kClear : kCovered; });
    const Rect r = R(1, 1, 4, 3);
    DrawSkinPiece(p.get(), &r, false);
    EXPECT_EQ(Row(port, 1, 0, 5, kLegend), ".rgb.");
    EXPECT_EQ(Row(port, 2, 0, 5, kLegend), ".r.b.");
  }
}

// The last argument of the shade call is the grey itself, 0 for black and 255 for white. Each is
// drawn over the opposite background, as a shade in the background's own colour could not be seen.
TEST_F(SkinPieces, AShadeIsPaintedInItsGreyWhereTheMaskCovers) {
  WindowLikePort port(8, 4);
  auto m = Mask(8, 4, [](int x, int) { return x < 4 ? kCovered : kClear; });
  const Rect r = R(0, 0, 8, 4);
  DrawSkinShade(m.get(), &r, 0);
  EXPECT_EQ(Row(port, 2, 0, 8, kLegend), "kkkk....");
  // Turns the background black for the erase that follows, so that the white shade stands out in
  // the covered half and the clear half stays black.
  BackColor(33);
  const Rect all = R(0, 0, 8, 4);
  EraseRect(&all);
  DrawSkinShade(m.get(), &r, 255);
  EXPECT_EQ(Row(port, 2, 0, 8, kLegend), "....kkkk");
  // Covers just the half the first mask left out. With the left half already white, the entire row
  // ends white.
  auto inverted = Mask(8, 4, [](int x, int) { return x < 4 ? kClear : kCovered; });
  DrawSkinShade(inverted.get(), &r, 255);
  EXPECT_EQ(Row(port, 2, 0, 8, kLegend), "........");
}

// Caps are 4 and 5 wide. In 16 pixels they leave 16 - 9 = 7 for the middle. In 6 pixels the start
// gets 4 * 6 / 9, cut down to 2, and the end gets the remaining 4, so no gap opens between them
// and the middle vanishes.
TEST_F(SkinPieces, ThreePartRowsPlaceSqueezeAndWidenTheirCaps) {
  auto start = Solid(4, 3, kRed), middle = Solid(3, 3, kGreen), end = Solid(5, 3, kBlue);
  struct Case {
    const char* what;
    bool withStart, withEnd;
    // Filled as top, left, bottom, right. In the last case the left 2 widens the start cap from 4
    // to 6 and the right 1 widens the end cap from 5 to 6, which leaves 4 pixels for the middle.
    Rect adjust;
    int16_t width;
    const char* row;
  };
  const Case cases[] = {
      {"caps at their widths", true, true, {0, 0, 0, 0}, 16, "rrrrgggggggbbbbb"},
      {"squeezed in proportion", true, true, {0, 0, 0, 0}, 6, "rrbbbb"},
      {"no end: the start takes all", true, false, {0, 0, 0, 0}, 3, "rrr"},
      {"no start", false, true, {0, 0, 0, 0}, 8, "gggbbbbb"},
      {"widened caps", true, true, {0, 2, 0, 1}, 16, "rrrrrrggggbbbbbb"},
  };
  for (const Case& c : cases) {
    WindowLikePort port(20, 3);
    const Rect r = R(0, 0, c.width, 3);
    // A null piece stands for a missing cap, and its room goes to the others: without a start, 8
    // pixels are 3 of middle and 5 of end.
    DrawThemeThreePartH(c.withStart ? start.get() : nullptr, middle.get(), c.withEnd ? end.get() : nullptr, &r,
                        &c.adjust, true, false);
    EXPECT_EQ(Row(port, 1, 0, c.width, kLegend), c.row) << c.what;
  }
}

// Column 9 tells the two routines apart. It lies under the clear column of the end cap, so
// whatever the last tile put there remains visible: nothing for the piece, the tile's second
// column for the shade.
TEST_F(SkinPieces, ATiledMiddleIsClippedAtTheEndCapButATiledShadeIsNot) {
  // The end cap's first column is transparent, so what lies under it shows.
  auto start = Solid(2, 2, kRed), end = Solid(3, 2, kBlue, [](int x, int) { return x == 0 ? kClear : kCovered; });
  // Only the first column is green, so each green letter in the result marks where a tile begins.
  auto middle = Piece(3, 2, [](int x, int) { return x == 0 ? kGreen : kYellow; });
  {
    WindowLikePort port(16, 2);
    const Rect r = R(0, 0, 12, 2);  // middle 2..9: tiles at 2, 5, 8 (the last cut at 9)
    DrawThemeThreePartH(start.get(), middle.get(), end.get(), &r, nullptr, false, false);
    EXPECT_EQ(Row(port, 0, 0, 12, kLegend), "rrgyygyyg.bb");
  }
  {
    WindowLikePort port(16, 2);
    // The clear third column of the middle mask leaves a white gap at 4 and 7, which separates one
    // copy from the next in a row that is otherwise all black.
    auto s = Mask(2, 2), e = Mask(3, 2, [](int x, int) { return x == 0 ? kClear : kCovered; });
    auto m = Mask(3, 2, [](int x, int) { return x == 2 ? kClear : kCovered; });
    const Rect r = R(0, 0, 12, 2);
    DrawSkinShadeThreePartH(s.get(), m.get(), e.get(), &r, nullptr, false, 0);
    // Copies at 2, 5, 8: the one at 8 reaches 10, under the end cap's clear column.
    EXPECT_EQ(Row(port, 0, 0, 12, kLegend), "kkkk.kk.kkkk");
  }
}

// With 13 rows the caps take 0 to 3 and 9 to 12, and the five rows between hold two and a half
// tiles, hence a final green without its yellow.
TEST_F(SkinPieces, ColumnsKeepTheirCapsAndTileDownwards) {
  auto top = Solid(2, 4, kRed), bottom = Solid(2, 4, kBlue), middle = Piece(2, 2, [](int, int y) {
    return y == 0 ? kGreen : kYellow;
  });
  {
    WindowLikePort port(2, 16);
    const Rect r = R(0, 0, 2, 13);
    DrawThemeThreePartV(top.get(), middle.get(), bottom.get(), &r, nullptr, false, false);
    EXPECT_EQ(Column(port, 0, 0, 14, kLegend), "rrrrgygygbbbb.");
  }
  {
    WindowLikePort port(2, 8);
    // Unlike the row version, the column does not squeeze its caps: the bottom one keeps its 4
    // rows, 2 to 5, and covers the lower half of the top one.
    const Rect r = R(0, 0, 2, 6);  // shorter than both caps: the bottom cap overlaps the top one
    DrawThemeThreePartV(top.get(), middle.get(), bottom.get(), &r, nullptr, true, false);
    EXPECT_EQ(Column(port, 0, 0, 7, kLegend), "rrbbbb.");
  }
}

TEST_F(SkinPieces, AStretchedMiddleKeepsThePieceEnds) {
  // Six columns: the first three and the last two keep their widths, the
  // middle two are stretched over the rest.
  auto p = Piece(6, 1, [](int x, int) {
    // Columns 2 to 4 share one colour, so the result does not depend on which of them is
    // stretched. What it fixes is that red, green and blue stay one pixel wide each while yellow
    // fills the other nine of twelve.
    const uint32_t c[] = {kRed, kGreen, kYellow, kYellow, kYellow, kBlue};
    return c[x];
  });
  {
    WindowLikePort port(14, 1);
    const Rect r = R(0, 0, 12, 1);
    DrawSkinPieceStretchedMiddle(p.get(), &r);
    EXPECT_EQ(Row(port, 0, 0, 13, kLegend), "rgyyyyyyyyyb.");
  }
  {
    WindowLikePort port(8, 1);
    // One colour only, because shrinking six columns to four would make the expected letters
    // depend on how the scaler samples. The case checks the extent, not the sampling.
    auto solid = Solid(6, 1, kRed);
    const Rect r = R(0, 0, 4, 1);  // not wider than the piece: scaled whole
    DrawSkinPieceStretchedMiddle(solid.get(), &r);
    EXPECT_EQ(Row(port, 0, 0, 5, kLegend), "rrrr.");
  }
}

TEST_F(SkinPieces, FrameMarginsComeFromTheThemeOrTheDefaultsWithTheShadowFolded) {
  struct Case {
    int16_t element;
    Rect insets;  // top, left, bottom, right
  };
  // The pairs are an element number and its margins when the theme stores none. This loop has to
  // run before the items are added below, as those replace defaults for their elements.
  const Case defaults[] = {
      {0, {24, 4, 4, 4}},   {2, {24, 4, 4, 4}},  {1, {4, 4, 5, 5}},     {6, {4, 4, 5, 5}},
      {5, {1, 1, 1, 1}},    {7, {1, 1, 2, 2}},   {8, {12, 1, 2, 2}},    {9, {1, 10, 2, 2}},
      {1000, {3, 3, 3, 3}}, {1001, {2, 2, 2, 2}}, {1002, {1, 1, 1, 1}}, {1004, {0, 0, 0, 0}},
  };
  for (const Case& c : defaults) {
    Rect in{};
    GetSkinFrameInsets(c.element, true, &in);
    EXPECT_EQ(in.top, c.insets.top) << c.element;
    EXPECT_EQ(in.left, c.insets.left) << c.element;
    EXPECT_EQ(in.bottom, c.insets.bottom) << c.element;
    EXPECT_EQ(in.right, c.insets.right) << c.element;
  }
  // Negative offsets widen the left and top margins, positive ones the right and bottom.
  const int16_t stored[10] = {5, 6, 7, 8, 11, 12, 13, 14, -2, 3};
  AddCollectionItem(GetCurrentThemeCollection(), MakeTag("twsh"), 1004, sizeof stored, stored);
  SkinFrameMargins m{};
  GetSkinFrameMargins(1004, &m);
  EXPECT_EQ(m.top, 5);
  EXPECT_EQ(m.left, 8);
  EXPECT_EQ(m.bottom, 10);
  EXPECT_EQ(m.right, 8);
  EXPECT_EQ(m.further[0], 11);
  EXPECT_EQ(m.further[3], 14);
  // A short item is not read: the defaults stand.
  AddCollectionItem(GetCurrentThemeCollection(), MakeTag("twsh"), 1000, 8, stored);
  GetSkinFrameMargins(1000, &m);
  EXPECT_EQ(m.top, 3);
  EXPECT_EQ(m.right, 3);
  // Drawn by hand: the native look's margins.
  SetThemeDrawnByHand(true);
  // Compared with the native function's own result instead of fixed numbers, so the native margins
  // can change without touching this test.
  SkinFrameMargins native{};
  GetMacFrameMargins(kSkinFocusRing, &native);
  GetSkinFrameMargins(kSkinFocusRing, &m);
  EXPECT_EQ(m.left, native.left);
  EXPECT_EQ(m.top, native.top);
}

// Order of precedence as the table has it: inactive ignores the mouse, rollover beats default, and
// pressed beats rollover unless the theme has state-6 art, when the two combine into a state of
// their own.
TEST_F(SkinPieces, TheDrawStateFollowsTheAdornmentAndTheThemesStateSixPieces) {
  struct Case {
    uint32_t state;
    uint16_t adornment;
    SkinDrawState without, with;  // without and with the state-6 top-left piece
  };
  const Case cases[] = {
      {kThemeStateInactive, kThemeAdornmentRollover, kSkinStateInactive, kSkinStateInactive},
      {kThemeStateActive, 0, kSkinStateActive, kSkinStateActive},
      {kThemeStateActive, kThemeAdornmentDefault, kSkinStateDefault, kSkinStateDefault},
      {kThemeStateActive, kThemeAdornmentDefault | kThemeAdornmentRollover, kSkinStateRollover, kSkinStateRollover},
      {kThemeStatePressed, 0, kSkinStatePressed, kSkinStatePressed},
      {kThemeStatePressed, kThemeAdornmentRollover, kSkinStatePressed, kSkinStatePressedRollover},
      {kSkinStateDisabledOrSelected, 0, kSkinStateDisabledOrSelected, kSkinStateDisabledOrSelected},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetSkinDrawState(kSkinBevelButtonOther, c.state, c.adornment), c.without) << c.state << " " << c.adornment;
  // The top-left piece alone is enough to switch the answer; the state choice does not ask for the
  // other parts. The whole table then runs again to show that only the pressed rollover case
  // changes.
  StoreSolidPiece(MakeTag("tbed"), MakeSkinPieceId(kSkinBevelButtonOther, kSkinPartTopLeft, 6), 4, 4, kRed);
  for (const Case& c : cases)
    EXPECT_EQ(GetSkinDrawState(kSkinBevelButtonOther, c.state, c.adornment), c.with) << c.state << " " << c.adornment;
  // Another element's state-6 piece does not count.
  EXPECT_EQ(GetSkinDrawState(kSkinPushButton, kThemeStatePressed, kThemeAdornmentRollover), kSkinStatePressed);
}

TEST_F(SkinPieces, AFramedElementPlacesItsNinePieces) {
  // The pieces are stored for state 1 with a size of 4 and a centre, and RingColour gives the
  // colour expected for a part and state, so each sample names the piece that painted it.
  StoreElementPieces(kSkinPushButton, 1, 4, true);
  WindowLikePort port(40, 30);
  const Rect content = R(5, 5, 35, 25);  // margins 0: the frame is the content
  DrawSkinElement(false, true, &content, false, kSkinPushButton, kThemeStateActive, 0);
  struct Sample {
    int x, y;
    int16_t part;
  };
  // The frame covers columns 5 to 34 and rows 5 to 24. (8, 8) is the last pixel of a 4 by 4
  // corner, and the other samples sit on the outer corners, within the edge strips and in the
  // middle.
  const Sample samples[] = {
      {5, 5, kSkinPartTopLeft},     {8, 8, kSkinPartTopLeft},     {34, 5, kSkinPartTopRight},
      {5, 24, kSkinPartBottomLeft}, {34, 24, kSkinPartBottomRight}, {20, 6, kSkinPartTop},
      {6, 15, kSkinPartLeft},       {33, 15, kSkinPartRight},     {20, 23, kSkinPartBottom},
      {20, 15, kSkinPartCentre},
  };
  for (const Sample& s : samples)
    EXPECT_EQ(port.At(s.x, s.y), RingColour(s.part, 1)) << s.x << "," << s.y;
  // Both points lie just outside, since a rectangle's right and bottom coordinates are not part of
  // it.
  EXPECT_EQ(port.At(4, 4), kWhite);
  EXPECT_EQ(port.At(35, 25), kWhite);
  // Without the centre flag the middle stays as it was.
  WindowLikePort hollow(40, 30);
  DrawSkinElement(false, false, &content, false, kSkinPushButton, kThemeStateActive, 0);
  EXPECT_EQ(hollow.At(20, 15), kWhite);
  EXPECT_EQ(hollow.At(5, 5), RingColour(kSkinPartTopLeft, 1));
}

TEST_F(SkinPieces, BottomCornersTakeTheTopCornersWidthsAndShortFramesSqueezeTheirCorners) {
  StoreElementPieces(kSkinListBoxFrame, 1, 6, false);
  // A narrower bottom-left and a wider bottom-right piece.
  StoreSolidPiece(MakeTag("tbed"), MakeSkinPieceId(kSkinListBoxFrame, kSkinPartBottomLeft, 1), 2, 6,
                  RingColour(kSkinPartBottomLeft, 1));
  StoreSolidPiece(MakeTag("tbed"), MakeSkinPieceId(kSkinListBoxFrame, kSkinPartBottomRight, 1), 10, 6,
                  RingColour(kSkinPartBottomRight, 1));
  const uint32_t BL = RingColour(kSkinPartBottomLeft, 1), BR = RingColour(kSkinPartBottomRight, 1);
  const uint32_t B = RingColour(kSkinPartBottom, 1), TL = RingColour(kSkinPartTopLeft, 1);
  {
    WindowLikePort port(60, 40);
    // The frame is 44 wide. With the top corners' width of 6 at both ends, 44 - 12 = 32 columns
    // are left for the bottom edge; the pieces' own widths of 2 and 10 would give other counts of
    // L and R.
    const Rect content = R(10, 10, 50, 30);  // frame (8, 8, 52, 32)
    DrawSkinElement(false, false, &content, false, kSkinListBoxFrame, kThemeStateActive, 0);
    const std::vector<std::pair<uint32_t, char>> legend = {{BL, 'L'}, {BR, 'R'}, {B, 'b'}, {kWhite, '.'}};
    EXPECT_EQ(Row(port, 30, 7, 53, legend), "." + std::string(6, 'L') + std::string(32, 'b') + std::string(6, 'R') + ".");
  }
  {
    WindowLikePort port(60, 40);
    // The two corners share the height in proportion: 10 * 6 / 12 = 5 rows each, so they meet
    // without overlap and no left edge appears between them.
    const Rect content = R(10, 10, 50, 16);  // frame height 10 < 6 + 6: corners 5 and 5
    DrawSkinElement(false, false, &content, false, kSkinListBoxFrame, kThemeStateActive, 0);
    const std::vector<std::pair<uint32_t, char>> legend = {{TL, 'T'}, {BL, 'L'}, {kWhite, '.'}};
    EXPECT_EQ(Column(port, 9, 7, 19, legend), ".TTTTTLLLLL.");
  }
}

// The state-6 pieces are added between two identical draws and show at once. Pieces therefore need
// no cache to be freed, unlike the brush pictures tested further down.
TEST_F(SkinPieces, APressedElementUnderTheMouseUsesStateSixPiecesOnlyWhenTheThemeHasThem) {
  StoreElementPieces(kSkinBevelButtonOther, 2, 4, true);
  const Rect content = R(4, 4, 24, 24);
  {
    WindowLikePort port(30, 30);
    DrawSkinElement(false, true, &content, false, kSkinBevelButtonOther, kThemeStatePressed, kThemeAdornmentRollover);
    EXPECT_EQ(port.At(4, 4), RingColour(kSkinPartTopLeft, 2));
  }
  StoreElementPieces(kSkinBevelButtonOther, 6, 4, true);
  {
    WindowLikePort port(30, 30);
    DrawSkinElement(false, true, &content, false, kSkinBevelButtonOther, kThemeStatePressed, kThemeAdornmentRollover);
    EXPECT_EQ(port.At(4, 4), RingColour(kSkinPartTopLeft, 6));
    EXPECT_EQ(port.At(14, 14), RingColour(kSkinPartCentre, 6));
  }
}

TEST_F(SkinPieces, InStructureTheFrameMovesByThePortsInsets) {
  StoreElementPieces(kSkinPopupWindow, 1, 2, false);
  WindowLikePort port(40, 30, 6, 3, 2, 2);  // content (0, 0) is buffer pixel (3, 6)
  // The frame reaches outside the content, to negative port coordinates and beyond the right and
  // bottom edges, so the clip has to be opened that far or those pixels would be cut off.
  const Rect open = R(-100, -100, 100, 100);  // as a window's clip is
  ClipRect(&open);
  // The content is given in port coordinates, but At reads buffer pixels. The frame begins at (3 -
  // 1, 6 - 1) = (2, 5) and ends before (3 + 40 + 2, 6 + 30 + 2) = (45, 38), so (43, 37) is inside
  // the last 2 by 2 corner and (1, 4) is just outside the first.
  const Rect content = R(0, 0, 40, 30);
  DrawSkinElement(true, false, &content, false, kSkinPopupWindow, kThemeStateActive, 0);
  // Pop-up window margins 1, 1, 2, 2 with their shadow: the frame starts one pixel outside.
  EXPECT_EQ(port.At(2, 5), RingColour(kSkinPartTopLeft, 1));
  EXPECT_EQ(port.At(43, 37), RingColour(kSkinPartBottomRight, 1));
  EXPECT_EQ(port.At(1, 4), kWhite);
}

TEST_F(SkinPieces, ShadeLayersNeedAllEightMasks) {
  // The bottom part must stay last: the loop below stores the first seven and the test adds that
  // one by name.
  const int16_t parts[] = {kSkinPartTopLeft, kSkinPartTopRight, kSkinPartBottomLeft, kSkinPartBottomRight,
                           kSkinPartTop,     kSkinPartLeft,     kSkinPartRight,      kSkinPartBottom};
  for (int i = 0; i < 7; ++i) StoreShadeMask(MakeSkinPieceId(kSkinEditTextFrame, parts[i], 0), 3, 3);
  WindowLikePort port(30, 30);
  const Rect content = R(5, 5, 25, 25);  // frame (2, 2, 28, 28)
  // One missing mask suppresses the whole layer, so even the top-left corner, whose mask is
  // present, stays white.
  DrawSkinElementShades(&content, kSkinEditTextFrame, 0);
  EXPECT_EQ(port.At(2, 2), kWhite);
  StoreShadeMask(MakeSkinPieceId(kSkinEditTextFrame, kSkinPartBottom, 0), 3, 3);
  DrawSkinElementShades(&content, kSkinEditTextFrame, 0);
  for (auto [x, y] : {std::pair{2, 2}, {27, 27}, {15, 3}, {3, 15}, {26, 15}, {15, 26}})
    EXPECT_EQ(port.At(x, y), 0x000000u) << x << "," << y;
  EXPECT_EQ(port.At(15, 15), kWhite);  // no centre mask
  EXPECT_EQ(port.At(1, 1), kWhite);
  // Starts again on black, which removes the first layer's result and lets a lighter shade show if
  // layer 1 wrongly borrowed the masks of layer 0.
  BackColor(33);
  const Rect all = R(0, 0, 30, 30);
  EraseRect(&all);
  DrawSkinElementShades(&content, kSkinEditTextFrame, 1);  // layer 1 looks for its own masks
  EXPECT_EQ(port.At(2, 2), 0x000000u);
}

// The built-in look where an element's pieces are missing, sampled on the
// frame rectangle F.
TEST_F(SkinPieces, AnElementWithoutItsPiecesDrawsTheBuiltInLook) {
  // State is a plain number here: 0 inactive, 1 active, 2 pressed. The coordinates follow from the
  // content plus the element's margins: edit text has 3 all round, so its frame is (17, 37, 103,
  // 73), its outer lines are rows 37 and 72 and its inner ones 38 and 71.
  struct Sample {
    const char* what;
    int16_t element;
    uint32_t state;
    uint16_t adornment;
    int x, y;
    uint32_t colour;
  };
  // Content (20, 40, 100, 70) in a 120 x 90 port.
  const Sample samples[] = {
      {"edit text: outer top line", kSkinEditTextFrame, 1, 0, 50, 37, 0x808080},
      {"edit text: outer bottom line", kSkinEditTextFrame, 1, 0, 50, 72, 0xD0D0D0},
      {"edit text: inner top line", kSkinEditTextFrame, 1, 0, 50, 38, 0x000000},
      {"edit text: inner bottom line", kSkinEditTextFrame, 1, 0, 50, 71, 0xF0F0F0},
      {"list box: black frame", kSkinListBoxFrame, 1, 0, 18, 50, 0x000000},
      {"list box: shadow line", kSkinListBoxFrame, 1, 0, 101, 50, 0x707070},
      {"push button body", kSkinPushButton, 1, 0, 60, 55, 0xC0C0C0},
      {"push button light edge", kSkinPushButton, 1, 0, 21, 41, 0xFFFFFF},
      {"push button dark edge", kSkinPushButton, 1, 0, 99, 69, 0x000000},
      {"pressed push button edge", kSkinPushButton, 2, 0, 20, 40, 0x000000},
      {"default push button ring", kSkinPushButton, 1, kThemeAdornmentDefault, 20, 40, 0x000000},
      {"pop-up button's light edge", kSkinPopupButton, 1, 0, 20, 50, 0xF0F0F0},
      {"pop-up button's dark edge", kSkinPopupButton, 1, 0, 98, 50, 0x000000},
      {"document frame's title band start", kSkinDocumentWindow, 1, 0, 20, 25, 0x0A246A},
      {"document frame's title band end", kSkinDocumentWindow, 1, 0, 99, 25, 0xA4C7EE},
      {"inactive title band", kSkinDocumentWindow, 0, 0, 60, 25, 0xA0A0A0},
      {"document frame's bevel", kSkinDocumentWindow, 1, 0, 18, 50, 0xC0C0C0},
      {"dialog frame's black outer line", kSkinDialogWindow, 1, 0, 104, 50, 0x000000},
      {"plain dialog frame", kSkinPlainDialogWindow, 1, 0, 19, 50, 0x000000},
  };
  for (const Sample& s : samples) {
    // A new port for each sample, so no earlier element's drawing can supply the expected colour.
    WindowLikePort port(120, 90);
    const Rect content = R(20, 40, 100, 70);
    DrawSkinElement(false, false, &content, false, s.element, s.state, s.adornment);
    EXPECT_LE(ColourDistance(port.At(s.x, s.y), s.colour), 2) << s.what << ": " << std::hex << port.At(s.x, s.y);
  }
}

TEST_F(SkinPieces, DamagedPiecesAreNeverReadAndGiveTheBuiltInLook) {
  const int32_t id = MakeSkinPieceId(kSkinPushButton, kSkinPartTopLeft, 1);
  const FourCharTag tbed = MakeTag("tbed");
  struct Case {
    const char* what;
    int16_t width, height;
    // A piece needs a header of 4 bytes, two 16-bit sizes, and 8 bytes per pixel, so 4 by 4 takes
    // 132. With -1 the item has exactly the bytes its sizes ask for, which leaves the size limit
    // as the only reason to refuse it.
    int32_t bytes;  // the item's size; -1: as the size needs
  };
  const Case cases[] = {
      {"one pixel short", 4, 4, 4 + 4 * 4 * 8 - 4},
      {"header only", 4, 4, 4},
      {"wider than a piece", 65, 1, -1},
      {"taller than a piece", 1, 65, -1},
      {"negative width", -4, 4, 4 + 4 * 4 * 8},
      {"zero height", 4, 0, 64},
      {"height overflowing the sum", 32767, 32767, 64},
  };
  for (const Case& c : cases) {
    // Restores a complete set each time, which overwrites the item damaged in the previous round.
    // Exactly one piece, the top-left, is then bad.
    StoreElementPieces(kSkinPushButton, 1, 4, true);
    // The product is worked out only for the -1 cases, whose sizes are small. For 32767 by 32767,
    // multiplying by 8 would overflow an int in the test itself, so that case states its bytes
    // directly.
    const int32_t needed = c.bytes >= 0 ? c.bytes : 4 + std::max(0, c.width * c.height * 8);
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max(needed, 2)), 0x7F);
    std::memcpy(bytes.data(), &c.width, 2);
    if (bytes.size() >= 4) std::memcpy(bytes.data() + 2, &c.height, 2);
    AddCollectionItem(GetCurrentThemeCollection(), tbed, id, static_cast<int32_t>(bytes.size()), bytes.data());
    auto piece = std::make_unique<SkinPiece>();
    // Refusal has two signs, the false result and a width of 0, so the sizes found in a bad item
    // must not be left in the caller's piece.
    EXPECT_FALSE(GetSkinPiece(tbed, id, piece.get())) << c.what;
    EXPECT_EQ(piece->width, 0) << c.what;
    WindowLikePort port(40, 30);
    const Rect content = R(5, 5, 35, 25);
    // A single unusable corner turns the whole element over to the built-in look: the centre piece
    // is intact, yet the middle shows the built-in grey.
    DrawSkinElement(false, true, &content, false, kSkinPushButton, kThemeStateActive, 0);
    EXPECT_EQ(port.At(20, 15), 0xC0C0C0u) << c.what;  // the built-in body
  }
  // Damaged masks and brushes are refused alike.
  const uint8_t shortMask[8] = {4, 0, 4, 0, 1, 2, 3, 4};
  AddCollectionItem(GetCurrentThemeCollection(), MakeTag("ticl"), 77, sizeof shortMask, shortMask);
  auto mask = std::make_unique<SkinShadeMask>();
  EXPECT_FALSE(GetSkinShadeMask(77, mask.get()));
  const int16_t bigBrush[2] = {129, 1};
  AddCollectionItem(GetCurrentThemeCollection(), MakeTag("tbrh"), 1, sizeof bigBrush, bigBrush);
  auto brush = std::make_unique<ThemeBrushImage>();
  EXPECT_FALSE(GetSkinBrushImage(1, brush.get()));
}

// ---- Brushes ----

uint32_t ErasedColour(int16_t brush, int x = 1, int y = 1) {
  // A new port becomes the current one, so the brush and the erase both act on it. The brush cache
  // outlives the port, and several tests below depend on that between calls.
  WindowLikePort port(8, 8);
  SetThemeBrush(brush);
  const Rect all = R(0, 0, 8, 8);
  EraseRect(&all);
  return port.At(x, y);
}

TEST_F(SkinPieces, BrushesWithoutPicturesTakeTheirColourOrTheDefaultGreys) {
  struct Case {
    const char* what;
    int16_t brush;
    uint32_t colour;
  };
  // The result 1 means the brush was set. The call may also fill a cache slot, so the cache is
  // freed afterwards and the count below starts from nothing.
  EXPECT_EQ(SetThemeBrush(1), 1);
  // Channels have 16 bits and the port shows the high byte of each: 0x1234, 0x5678 and 0x9ABC come
  // out as 0x12, 0x56 and 0x9A.
  const RGBColor plain{0x1234, 0x5678, 0x9ABC};
  AddCollectionItem(GetCurrentThemeCollection(), MakeTag("rgbb"), 7, sizeof plain, &plain);
  FreeSkinPixmapCache();
  const Case cases[] = {
      {"black", -1, 0x000000}, {"white", -2, 0xFFFFFF},       {"a window brush", 1, 0xC0C0C0},
      {"menus", 103, 0xF0F0F0}, {"a plain colour", 7, 0x12569A}, {"no cache slot", 300, 0xC0C0C0},
      {"negative, no slot", -30, 0xC0C0C0},
  };
  for (const Case& c : cases) EXPECT_EQ(ErasedColour(c.brush), c.colour) << c.what;
  // Black and white, and ids past the table, never take a slot.
  EXPECT_EQ(CountCachedSkinBrushesForTesting(), 3);
  SetThemeDrawnByHand(true);
  // The cache must be emptied after every change of look or dark mode, before the next erase;
  // otherwise brush 1 would come back in the colour it was cached with.
  FreeSkinPixmapCache();
  SetThemeDarkMode(kThemeDarkOff);
  EXPECT_EQ(ErasedColour(1), 0xEEEEEEu);  // 60947
  FreeSkinPixmapCache();
  SetThemeDarkMode(kThemeDarkOn);
  EXPECT_EQ(ErasedColour(1), 0x2B2B2Bu);  // 11140
}

TEST_F(SkinPieces, ABrushPictureIsTiledAndRebuiltOnlyAfterTheCacheIsFreed) {
  // The picture is 2 by 1, red then blue, so column 2 being red again shows the repeat. The three
  // erases that follow share one slot.
  StoreSkinItem(MakeTag("tbrh"), 3, 2, 1, {[](int x, int) { return x == 0 ? kRed : kBlue; }});
  EXPECT_EQ(ErasedColour(3, 0, 0), kRed);
  EXPECT_EQ(ErasedColour(3, 1, 0), kBlue);
  EXPECT_EQ(ErasedColour(3, 2, 0), kRed);
  EXPECT_EQ(CountCachedSkinBrushesForTesting(), 1);
  // A new picture for the brush shows only once the cache is freed.
  StoreSkinItem(MakeTag("tbrh"), 3, 1, 1, {[](int, int) { return kGreen; }});
  // Column 1 is read because it was blue in the old picture and is green in the new one, so it
  // tells which of them was used.
  EXPECT_EQ(ErasedColour(3, 1, 0), kBlue);
  FreeSkinPixmapCache();
  EXPECT_EQ(CountCachedSkinBrushesForTesting(), 0);
  EXPECT_EQ(ErasedColour(3, 1, 0), kGreen);
}

TEST_F(SkinPieces, TheGraphicsCoresThemeBackgroundIsTheThemeBrush) {
  // Connects the graphics core's theme brush hook to the skin engine's function, so
  // SetThemeBackground reaches the same brushes. The cases take a default grey, a picture, white
  // and black through that path.
  ScopedGraphicsHost host({.SetThemeBrush = SetThemeBrush});
  StoreSkinItem(MakeTag("tbrh"), 3, 1, 1, {[](int, int) { return kGreen; }});
  struct Case {
    int16_t brush;
    uint32_t colour;
  };
  for (const Case& c : {Case{1, 0xC0C0C0}, Case{3, kGreen}, Case{-2, 0xFFFFFF}, Case{-1, 0x000000}}) {
    WindowLikePort port(4, 4);
    SetThemeBackground(c.brush, 32, true);
    const Rect all = R(0, 0, 4, 4);
    EraseRect(&all);
    EXPECT_EQ(port.At(1, 1), c.colour) << c.brush;
  }
}

// The host callbacks in the next test capture nothing, so they reach the port and report the brush
// through these two globals. Both are set at the start of that test, before any callback can run.
GraphicsPort* gBrushPort = nullptr;
int16_t gRecordedBrush = 0;

TEST_F(SkinPieces, AWindowBrushIsRecordedAppliedAndErasedIntoItsPort) {
  WindowLikePort window(10, 10);
  gBrushPort = window.port;
  gRecordedBrush = 0;
  ScopedThemeHost host({.SetWindowThemeBrush = [](WindowRecord*, int16_t brush, bool) {
                          gRecordedBrush = brush;
                          return true;
                        },
                        .GetWindowPort = [](WindowRecord*) { return gBrushPort; }});
  // Built after the window's port and therefore current when the brush is set. The call has to
  // draw into the window's port and then switch back, leaving this one current and unpainted.
  WindowLikePort other(4, 4);  // current, and kept so
  // Serves only as a handle: both callbacks above ignore their window argument, and the port comes
  // from the global.
  auto* someWindow = reinterpret_cast<WindowRecord*>(&window);
  EXPECT_EQ(SetWindowThemeBrush(someWindow, 103, false), 1);
  EXPECT_EQ(gRecordedBrush, 103);
  EXPECT_EQ(window.At(5, 5), kWhite);  // not erased
  // The last argument asks for an immediate erase. The first call only records and applies the
  // brush, leaving the pixels white; this one also fills the window with the menu grey.
  EXPECT_EQ(SetWindowThemeBrush(someWindow, 103, true), 1);
  EXPECT_EQ(window.At(5, 5), 0xF0F0F0u);
  EXPECT_EQ(GetQDThePort(), other.port);
  EXPECT_EQ(other.At(1, 1), kWhite);
}

}  // namespace
