// Skin window frames: widget rectangles as the title bar shrinks, the
// regions of a frame, hit tests, frame edges, grow boxes, and drawing from
// glyphs with the layer's look where the theme has none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/colors/colors.h"
#include "themes/loading/theme_setup.h"

#include "graphics/regions/region.h"
#include "themes/appearance.h"
#include "themes/skins/skin_test_support.h"
#include "themes/skins/skin_windows.h"

namespace {

// Checks where the parts of a skin window frame lie, which part a point hits and which pixels are
// drawn. The tests work in three steps of growing scope: widgets in a bare title bar, regions and
// hits around the content rectangle kContent, and drawing into a DocumentPort whose buffer exactly
// holds a frame around kDocument. Pieces and glyphs go into the current theme collection before a
// call, and without them the same calls give the built-in measures and look. Region and S reduce
// results to text, and RecordTitle collects the title callbacks in a global list, which a test
// clears before it draws.
class SkinWindows : public SkinTest {};

// Writes left, top, right, bottom, the order of R's arguments, so "279,2,297,18" is 18 wide and 16
// high.
std::string S(const Rect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// The grow box is left out because it also turns the frame edges into grow areas; tests that want
// it add kThemeWindowHasGrow.
constexpr uint32_t kAllWidgets = kThemeWindowHasCloseBox | kThemeWindowHasFullZoom | kThemeWindowHasCollapseBox |
                                 kThemeWindowHasTitleText;

// On a 20-thick bar a widget is 20 - 4 = 16 high and 16 * 16 / 14 = 18 long. Packing starts 3 from
// the end, 279 to 297, and goes on with gaps of 2: 259 to 277, then 239 to 257. An absent widget
// gives its place to the next one. On the 100-pixel bar 18 x 16 becomes 13 x 12, on the 70-pixel
// bar 9 x 8, both centred across the bar. A small widget is 10 high and 11 long, 2 from the end.
TEST_F(SkinWindows, WidgetsPackAgainstTheFarEndAndShrinkWhenTheBarIsShort) {
  struct Case {
    const char* name;
    Rect bar;
    bool horizontal, small;
    uint32_t attributes;
    int16_t widget;
    const char* rect;
  };
  // Without glyphs a widget is 4 less than the bar thick (2 when small),
  // 16/14 of that long.
  const Case cases[] = {
      {"close", R(0, 0, 300, 20), true, false, kAllWidgets, kThemeWidgetCloseBox, "279,2,297,18"},
      {"zoom", R(0, 0, 300, 20), true, false, kAllWidgets, kThemeWidgetZoomBox, "259,2,277,18"},
      {"collapse", R(0, 0, 300, 20), true, false, kAllWidgets, kThemeWidgetCollapseBox, "239,2,257,18"},
      {"collapse without zoom", R(0, 0, 300, 20), true, false, kAllWidgets & ~kThemeWindowHasFullZoom,
       kThemeWidgetCollapseBox, "259,2,277,18"},
      {"zoom alone", R(0, 0, 300, 20), true, false, kThemeWindowHasFullZoom, kThemeWidgetZoomBox, "279,2,297,18"},
      {"absent: empty where it would start", R(0, 0, 300, 20), true, false, kThemeWindowHasCloseBox,
       kThemeWidgetCollapseBox, "279,10,279,10"},
      {"title icon beside a close box", R(0, 0, 300, 20), true, false, kAllWidgets, kThemeWidgetTitleIcon,
       "2,2,18,18"},
      {"no title icon without a close box", R(0, 0, 300, 20), true, false, kThemeWindowHasFullZoom,
       kThemeWidgetTitleIcon, "2,10,2,10"},
      {"three quarters on a 100-pixel bar", R(0, 0, 100, 20), true, false, kAllWidgets, kThemeWidgetCloseBox,
       "84,4,97,16"},
      {"half on a 70-pixel bar", R(0, 0, 70, 20), true, false, kAllWidgets, kThemeWidgetCloseBox, "58,6,67,14"},
      {"no room for the zoom box", R(0, 0, 25, 20), true, false, kAllWidgets, kThemeWidgetZoomBox, "2,10,2,10"},
      {"small widgets do not shrink", R(0, 0, 60, 12), true, true, kAllWidgets, kThemeWidgetCloseBox, "47,1,58,11"},
      {"small widgets have no title icon", R(0, 0, 60, 12), true, true, kAllWidgets, kThemeWidgetTitleIcon,
       "2,6,2,6"},
      {"side bar: down from the bottom", R(0, 0, 12, 200), false, true, kAllWidgets, kThemeWidgetCloseBox,
       "1,190,11,198"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rect r{-1, -1, -1, -1};
    int16_t nearExtent = -1, farExtent = -1;
    GetSkinTitleWidgetRect(c.horizontal, c.small, c.attributes, &c.bar, c.widget, kThemeStateActive, &r, &nearExtent,
                           &farExtent);
    EXPECT_EQ(S(r), c.rect);
    // The near extent is 2 for the title icon, even in the cases where the icon's rectangle is
    // empty, and 0 for the widgets at the far end.
    EXPECT_EQ(nearExtent, c.widget == kThemeWidgetTitleIcon ? 2 : 0);
    // The same bar on the screen, 1000 pixels on: the same widget, moved.
    const Rect moved = c.horizontal ? R(c.bar.left + 1000, c.bar.top, c.bar.right + 1000, c.bar.bottom)
                                    : R(c.bar.left, c.bar.top + 1000, c.bar.right, c.bar.bottom + 1000);
    Rect there{};
    // The extents may be left out by passing null.
    GetSkinTitleWidgetRect(c.horizontal, c.small, c.attributes, &moved, c.widget, kThemeStateActive, &there, nullptr,
                           nullptr);
    const Rect back = c.horizontal ? R(there.left - 1000, there.top, there.right - 1000, there.bottom)
                                   : R(there.left, there.top - 1000, there.right, there.bottom - 1000);
    EXPECT_EQ(S(back), c.rect) << "moved by 1000";
  }
}

TEST_F(SkinWindows, WidgetsTakeTheirGlyphsSizes) {
  AddGlyph(0x1C01, 14, 12, 0xFF0000);  // close, active
  AddGlyph(0x1C00, 10, 12, 0x800000);  // close, inactive: its width spaces the others
  AddGlyph(0x1D01, 30, 30, 0x00FF00);  // zoom, taller than the bar: scaled to fit
  const Rect bar = R(0, 0, 300, 20);
  Rect close, zoom;
  GetSkinTitleWidgetRect(true, false, kAllWidgets, &bar, kThemeWidgetCloseBox, kThemeStateActive, &close, nullptr,
                         nullptr);
  GetSkinTitleWidgetRect(true, false, kAllWidgets, &bar, kThemeWidgetZoomBox, kThemeStateActive, &zoom, nullptr,
                         nullptr);
  // The start is 300 - 1 - (10 + 2) = 287, from the inactive width, while the active glyph's own
  // 14 pixels carry the right side to 301, one past the bar. Spacing by one state's width keeps
  // the widgets from moving when the window changes state.
  EXPECT_EQ(S(close), "287,4,301,16") << "14 x 12, one inactive close glyph (10 + 2) and 1 from the end";
  // The zoom glyph scaled by 19/30 to 19 x 19, after the inactive close
  // glyph at that scale (8) and its own width with the gap (21).
  EXPECT_EQ(S(zoom), "270,0,289,19");
}

// A document window's content (100, 100)-(400, 300) in the layer's look:
// margins 4 around, 24 at the top, so the frame is (96, 76)-(404, 304) and
// the title band (100, 80)-(400, 100).
const Rect kContent = R(100, 100, 400, 300);

// Returns the bounds of one window region as text. Two results look alike but differ in meaning:
// "0,0,0,0" is a region the call emptied because the window has no such part, and "-5,-5,-4,-4" is
// one it did not touch. The region belongs to this helper and is freed before returning, so the
// bounds are copied out first.
std::string Region(int16_t kind, uint32_t state, uint32_t attributes, int16_t code) {
  RegionHandle region = NewRgn();
  SetRectRgn(region, -5, -5, -4, -4);  // a region left untouched shows
  GetThemeWindowRegion(kind, &kContent, state, nullptr, attributes, code, region);
  Rect r;
  CopyRegionBounds(region, &r);
  DisposeRgn(region);
  return S(r);
}

// The widget numbers are those of a 300 x 20 bar moved to the band's origin (100, 80): the close
// box 279,2 becomes 379,82 and the collapse box starts at 339, where the title text ends. The side
// window's structure is 100 - 10 = 90 at the left and 400 + 1 + 1 = 402 at the right, and its grow
// box is 12 wide, 388 to 400, where the document window's is 15.
TEST_F(SkinWindows, TheRegionsOfAFrame) {
  struct Case {
    const char* name;
    int16_t kind;
    uint32_t state, attributes;
    int16_t code;
    const char* rect;
  };
  const uint32_t grow = kAllWidgets | kThemeWindowHasGrow;
  const Case cases[] = {
      {"drag area", 0, 1, grow, kThemeDragRgn, "100,80,400,100"},
      {"title bar", 0, 1, grow, kThemeTitleBarRgn, "100,80,400,100"},
      {"no title bar without title text", 0, 1, kThemeWindowHasCloseBox, kThemeTitleBarRgn, "0,0,0,0"},
      {"title text: from the icon to the collapse box", 0, 1, grow, kThemeTitleTextRgn, "120,80,339,100"},
      {"title text: to the nearest widget", 0, 1, kThemeWindowHasCloseBox | kThemeWindowHasTitleText,
       kThemeTitleTextRgn, "120,80,379,100"},
      {"close box", 0, 1, grow, kThemeCloseBoxRgn, "379,82,397,98"},
      {"inactive, no inactive glyph: no close box", 0, 0, grow, kThemeCloseBoxRgn, "0,0,0,0"},
      {"title icon", 0, 1, grow, kThemeTitleProxyIconRgn, "102,82,118,98"},
      {"grow box", 0, 1, grow, kThemeGrowRgn, "385,285,400,300"},
      {"no grow box when collapsed", 0, 1, grow | kThemeWindowIsCollapsed, kThemeGrowRgn, "0,0,0,0"},
      {"structure", 0, 1, grow, kThemeStructureRgn, "96,76,404,304"},
      {"content", 0, 1, grow, kThemeContentRgn, "100,100,400,300"},
      {"a code without meaning is left alone", 0, 1, grow, 4, "-5,-5,-4,-4"},
      // The side utility window: margins 10 left, 1 elsewhere and its shadow's
      // 1 at the right and bottom.
      {"side window's drag area", 9, 1, grow, kThemeDragRgn, "91,100,100,301"},
      {"side window's structure", 9, 1, grow, kThemeStructureRgn, "90,99,402,302"},
      {"side window's grow box: small", 9, 1, grow, kThemeGrowRgn, "388,288,400,300"},
      {"a dialog has no drag area", 1, 1, grow, kThemeDragRgn, "0,0,0,0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Region(c.kind, c.state, c.attributes, c.code), c.rect);
  }
  // The theme's TITLETOPOFFSET "NO" keeps the band at the frame's top.
  AddCollectionItem(GetCurrentThemeCollection(), MakeTag("tstg"), 0, 3, "NO");
  // The band grows upwards from 80 to the frame's top at 76 and still ends at the content, so it
  // is 24 high instead of 20. The item's length of 3 counts the terminating zero of "NO".
  EXPECT_EQ(Region(0, 1, kAllWidgets, kThemeDragRgn), "100,76,400,100");
  // An inactive glyph brings the inactive close box back.
  AddGlyph(0x1C00, 18, 16, 0x808080);
  // The same region was empty in the table above, while no glyph 0x1C00 was stored. Whether it is
  // empty is what matters here, not its size.
  EXPECT_NE(Region(0, 0, kAllWidgets, kThemeCloseBoxRgn), "0,0,0,0");
}

// Areas overlap, so the order of the tests decides: the close box lies within the title bar, and
// the grow box within the content. When a part is absent, the point falls through to what lies
// beneath, so the inactive close box's place reports the title bar, and the edge of a window that
// cannot grow reports the structure.
TEST_F(SkinWindows, HitTestsFindWidgetsBeforeEdgesAndBars) {
  const uint32_t grow = kAllWidgets | kThemeWindowHasGrow;
  struct Case {
    const char* name;
    uint32_t state, attributes;
    Point point;  // v, h
    int16_t code;  // -1: nothing hit
  };
  const Case cases[] = {
      {"close box", 1, grow, {90, 385}, kThemeCloseBoxRgn},
      {"zoom box", 1, grow, {90, 365}, kThemeZoomBoxRgn},
      {"collapse box", 1, grow, {90, 345}, kThemeCollapseBoxRgn},
      {"title icon", 1, grow, {90, 110}, kThemeTitleProxyIconRgn},
      {"title text", 1, grow, {90, 200}, kThemeTitleTextRgn},
      {"inactive: the close box's place is title bar", 0, grow, {90, 385}, kThemeTitleBarRgn},
      {"grow box", 1, grow, {295, 395}, kThemeGrowRgn},
      {"left frame edge grows", 1, grow, {200, 97}, kThemeGrowRgn},
      {"left frame edge of a window that cannot grow", 1, kAllWidgets, {200, 97}, kThemeStructureRgn},
      {"collapsed: no grow box, no edges", 1, grow | kThemeWindowIsCollapsed, {200, 97}, kThemeStructureRgn},
      {"content", 1, grow, {200, 200}, kThemeContentRgn},
      {"outside", 1, grow, {200, 50}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int16_t code = -1;
    // The return value and the code have to agree: false goes with -1, true with a region code.
    EXPECT_EQ(GetThemeWindowRegionHit(0, &kContent, c.state, nullptr, c.attributes, c.point, &code), c.code >= 0);
    EXPECT_EQ(code, c.code);
  }
}

TEST_F(SkinWindows, FrameEdgesAreAtLeastThreePixelsWide) {
  // A plain dialog's margins are 1: its frame is (99, 99)-(401, 301).
  struct Case {
    Point point;
    uint32_t attributes;
    // A sum of 1 for left, 2 for top, 4 for right and 8 for bottom: the corner (99, 99) gives 1 +
    // 2 = 3, and the bottom right gives 4 + 8 = 12.
    int16_t edges;
  };
  // Points are v, h. The left edge takes h 99, 100 and 101 although the margin is 1 wide, and 102
  // is free again; the right edge takes 398 to 400, and 401 is outside the frame. Without the grow
  // attribute, or when collapsed, a point on the edge gives 0.
  const Case cases[] = {
      {{200, 99}, kThemeWindowHasGrow, 1},   {{200, 101}, kThemeWindowHasGrow, 1},
      {{200, 102}, kThemeWindowHasGrow, 0},  {{99, 200}, kThemeWindowHasGrow, 2},
      {{200, 400}, kThemeWindowHasGrow, 4},  {{200, 398}, kThemeWindowHasGrow, 4},
      {{300, 400}, kThemeWindowHasGrow, 12}, {{99, 99}, kThemeWindowHasGrow, 3},
      {{200, 401}, kThemeWindowHasGrow, 0},  {{200, 99}, 0, 0},
      {{200, 99}, kThemeWindowHasGrow | kThemeWindowIsCollapsed, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HitTestSkinFrameEdges(c.point, c.attributes, &kContent, kThemePlainDialogWindow), c.edges)
        << c.point.v << "," << c.point.h << " attributes " << c.attributes;
  }
}

// The origin is v 50, h 40, so the box starts at left 40, top 50. It is 15 x 15 by default, takes
// the size of glyph 0x1A01 when there is one, here 20 x 18, and is 12 x 12 when small.
TEST_F(SkinWindows, GrowBoxBoundsAndTheStructureRegion) {
  Rect r;
  EXPECT_EQ(GetThemeStandaloneGrowBoxBounds(Point{50, 40}, 10, false, &r), 0);
  EXPECT_EQ(S(r), "40,50,55,65");
  GetThemeStandaloneGrowBoxBounds(Point{50, 40}, 10, true, &r);
  EXPECT_EQ(S(r), "40,50,52,62");
  AddGlyph(0x1A01, 20, 18, 0x0000FF);
  GetThemeStandaloneGrowBoxBounds(Point{50, 40}, 10, false, &r);
  EXPECT_EQ(S(r), "40,50,60,68");
  GetThemeStandaloneGrowBoxBounds(Point{50, 40}, 10, true, &r);
  EXPECT_EQ(S(r), "40,50,52,62") << "small boxes stay 12 x 12";

  RegionHandle region = NewRgn();
  GetSkinWindowStructureRgn(kThemeShadowDialogWindow, false, &kContent, region);
  CopyRegionBounds(region, &r);
  EXPECT_EQ(S(r), "96,96,405,305") << "4 around, the shadow's 1 more at the right and bottom";
  DisposeRgn(region);
}

// ---- Drawing ----

// A document window's content of 200 x 120 in a port holding its frame:
// content (0, 0) is buffer pixel (4, 24), the frame the whole buffer.
struct DocumentPort : WindowLikePort {
  // The buffer is 4 + 200 + 4 = 208 wide and 24 + 120 + 4 = 148 high. The 24 is the top margin and
  // the 4s are the others. At takes buffer coordinates, so a content point is sampled 4 further
  // right and 24 further down.
  DocumentPort() : WindowLikePort(208, 148, 24, 4, 4, 4) {}
};
const Rect kDocument = R(0, 0, 200, 120);

// Stores the frame pieces of one element in one state, with a colour per piece so that a sample
// tells which one was drawn. The sizes match the document frame's margins: 24 high along the top,
// 4 elsewhere. An id holds the element, the part and the state: element 0, part 3, state 1 is 3 *
// 256 + 1 = 769.
void AddFramePieces(int16_t element, int32_t state) {
  struct Piece {
    int16_t part, w, h;
    uint32_t rgb;
  };
  const Piece pieces[] = {{3, 4, 24, 0xFF0000},  {1, 4, 24, 0x00FF00},  {5, 4, 24, 0x0000FF},
                          {2, 4, 4, 0x808000},   {4, 4, 4, 0x008080},   {10, 4, 4, 0x800080},
                          {8, 4, 4, 0x404040},   {12, 4, 4, 0xC08040}};
  for (const Piece& p : pieces)
    AddThemeItem("tbed", element * 65536 + p.part * 256 + state, PieceBytes(p.w, p.h, p.rgb));
}

TEST_F(SkinWindows, AFrameAndItsWidgetsDrawFromThePieces) {
  AddFramePieces(0, 1);
  AddGlyph(0x1C01, 18, 16, 0xFF8000);  // close, active
  AddGlyph(0x1A01, 15, 15, 0x8000FF);  // grow box, active
  DocumentPort port;
  const uint32_t attributes = kThemeWindowHasCloseBox | kThemeWindowHasTitleText | kThemeWindowHasGrow;
  DrawThemeWindowFrame(0, &kDocument, kThemeStateActive, nullptr, attributes, nullptr, nullptr);
  struct Sample {
    int16_t x, y;
    uint32_t rgb;
    const char* what;
  };
  // Corners keep their size, so x 0 to 4 and 204 to 208 belong to them and x 100 must come from an
  // edge piece stretched from 4 to 200 pixels.
  const Sample samples[] = {
      {1, 10, 0xFF0000, "top-left corner"},
      {100, 2, 0x00FF00, "top edge, stretched"},
      {206, 10, 0x0000FF, "top-right corner"},
      {1, 80, 0x808000, "left edge"},
      {206, 80, 0x008080, "right edge"},
      {100, 146, 0x404040, "bottom edge"},
      {206, 146, 0xC08040, "bottom-right corner"},
      {100, 60, 0xFFFFFF, "the content is not drawn"},
  };
  for (const Sample& p : samples) EXPECT_EQ(port.At(p.x, p.y), p.rgb) << p.what;
  // The close glyph at its own size 1 from the title band's far end: the
  // band is (4, 4)-(204, 24) in the buffer.
  EXPECT_EQ(port.At(194, 14), 0xFF8000u) << "the close widget";
  // The grow box in the content's bottom-right corner.
  const Point origin{105, 185};
  DrawThemeStandaloneGrowBox(origin, 10, false, kThemeStateActive);
  // The box starts at content (185, 105) and is 15 x 15, so it ends at the content's corner (200,
  // 120). The sample, content (190, 110), lies inside it.
  EXPECT_EQ(port.At(4 + 190, 24 + 110), 0x8000FFu) << "the grow box glyph (drawn in content coordinates)";
}

TEST_F(SkinWindows, AFrameWithoutItsStatesPiecesFallsBackToTheBuiltInLook) {
  AddFramePieces(0, 1);  // active pieces only
  DocumentPort port;
  // The active pieces are in the collection but must not stand in for the missing inactive ones.
  DrawThemeWindowFrame(0, &kDocument, kThemeStateInactive, nullptr, kThemeWindowHasCloseBox, nullptr, nullptr);
  EXPECT_EQ(port.At(2, 80), 0xC0C0C0u) << "the built-in grey frame";
  EXPECT_NE(port.At(1, 10), 0xFF0000u);
  // A damaged piece of the active set sends that set to the built-in look
  // too, and reads nothing past the item.
  std::vector<uint8_t> damaged = PieceBytes(4, 24, 0xFF0000);
  // A 4 x 24 piece takes 4 + 2 * 96 * 4 = 772 bytes, so 40 keep the size fields and a few pixels.
  damaged.resize(40);
  // This id, 769, is the top-left piece stored at the start, so the damaged bytes take its place.
  AddThemeItem("tbed", 0 * 65536 + 3 * 256 + 1, damaged);
  DocumentPort again;
  DrawThemeWindowFrame(0, &kDocument, kThemeStateActive, nullptr, 0, nullptr, nullptr);
  // The sample is on the left edge, whose own piece is intact and 0x808000. Grey there shows that
  // one bad piece replaces the whole set, so a frame is not mixed from two looks.
  EXPECT_EQ(again.At(2, 80), 0xC0C0C0u);
}

TEST_F(SkinWindows, WidgetsWithoutGlyphsDrawTheLayersLookAndInactiveOnesNothing) {
  DocumentPort port;
  const uint32_t attributes = kThemeWindowHasCloseBox | kThemeWindowHasTitleText;
  DrawThemeTitleBarWidget(0, &kDocument, kThemeStateActive, nullptr, attributes, kThemeWidgetCloseBox);
  // The close box is (179, -18)-(197, -2) in content coordinates: buffer
  // (183, 6)-(201, 22).
  EXPECT_EQ(port.At(195, 14), 0xC0C0C0u) << "the stand-in where the layer has no picture";
  DocumentPort inactive;
  // Inactive and without an inactive glyph, the widget has an empty region, as in the region test,
  // so the port stays white.
  DrawThemeTitleBarWidget(0, &kDocument, kThemeStateInactive, nullptr, attributes, kThemeWidgetCloseBox);
  EXPECT_EQ(inactive.At(195, 14), 0xFFFFFFu);
}

struct TitleCall {
  Rect rect;
  uint32_t rgb;
};
// Filled by RecordTitle during DrawThemeWindowFrame, one entry per call and in drawing order. It
// outlives a test, so it is cleared before a drawing whose calls are counted.
std::vector<TitleCall> gTitleCalls;
// Stands in for the caller's title drawing. It reads the foreground colour at the moment of the
// call, because the frame code sets the colour of a text layer before asking for that layer's
// copy.
void RecordTitle(const Rect* bounds, int16_t, bool, void*) {
  RGBColor c{};
  GetForeColor(&c);
  // Colour components have 16 bits, and the upper 8 are kept: 0xFFFF becomes 0xFF. The result is
  // packed as 0x00RRGGBB like the pixels At returns.
  gTitleCalls.push_back({*bounds, static_cast<uint32_t>(c.red >> 8) << 16 | (c.green >> 8) << 8 | (c.blue >> 8)});
}

TEST_F(SkinWindows, TheTitleIsDrawnInTheTitleTextRegionWithTheThemesEffect) {
  const uint32_t attributes = kThemeWindowHasCloseBox | kThemeWindowHasTitleText;
  // The title text region (20, -20)-(179, 0) in content coordinates, in the
  // buffer 4 right and 24 down.
  {
    DocumentPort port;
    gTitleCalls.clear();
    DrawThemeWindowFrame(0, &kDocument, kThemeStateActive, nullptr, attributes, RecordTitle, nullptr);
    // The count is asserted, not just expected, because the lines below index the list.
    ASSERT_EQ(gTitleCalls.size(), 2u) << "a black shadow, then the white title";
    // The shadow is the title's rectangle moved by 1 both ways: 24,4,183,24 becomes 25,5,184,25.
    // It has to come first, or it would cover the title.
    EXPECT_EQ(S(gTitleCalls[0].rect), "25,5,184,25");
    EXPECT_EQ(gTitleCalls[0].rgb, 0x000000u);
    EXPECT_EQ(S(gTitleCalls[1].rect), "24,4,183,24");
    EXPECT_EQ(gTitleCalls[1].rgb, 0xFFFFFFu);
  }
  {
    DocumentPort port;
    gTitleCalls.clear();
    DrawThemeWindowFrame(0, &kDocument, kThemeStateInactive, nullptr, attributes, RecordTitle, nullptr);
    // An inactive title has no shadow, so a single call is made.
    ASSERT_EQ(gTitleCalls.size(), 1u);
    EXPECT_EQ(gTitleCalls[0].rgb, 0x606020u);
  }
  {
    // The theme's window-title effect: one copy per layer, in its colour.
    ThemeTextEffect effect{};
    effect.count = 2;
    // A layer holds red, green and blue in 16 bits and then its offset. Layer 0 is drawn first,
    // red and moved by 2, which turns 24,4,183,24 into 26,6,185,26; layer 1 goes over it in blue
    // without an offset.
    effect.layers[0] = ThemeTextEffectLayer{0xFFFF, 0, 0, 2, 2};
    effect.layers[1] = ThemeTextEffectLayer{0, 0, 0xFFFF, 0, 0};
    AddCollectionItem(GetCurrentThemeCollection(), MakeTag("ttxe"), 1002 << 8 | 1, sizeof effect, &effect);
    DocumentPort port;
    gTitleCalls.clear();
    DrawThemeWindowFrame(0, &kDocument, kThemeStateActive, nullptr, attributes, RecordTitle, nullptr);
    ASSERT_EQ(gTitleCalls.size(), 2u);
    EXPECT_EQ(gTitleCalls[0].rgb, 0xFF0000u);
    EXPECT_EQ(S(gTitleCalls[0].rect), "26,6,185,26");
    EXPECT_EQ(gTitleCalls[1].rgb, 0x0000FFu);
  }
}

}  // namespace
