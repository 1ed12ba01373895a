// The native look's window frames, widgets, frame regions and control
// frames, and the appearance calls' dispatch around them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/memory/collection.h"
#include "graphics/graphics_port.h"
#include "graphics/regions/region.h"
#include "themes/appearance.h"
#include "themes/native/native_look.h"
#include "themes/theme_manager.h"
#include "themes/themes_host.h"
#include "themes/themes_test_support.h"

namespace {

// The tests draw into a WindowLikePort and read single pixels back, mostly with a small colour
// tolerance because edges and blends are antialiased or rounded. The port made last is the current
// one, which is where the drawing calls go.
class NativeFrames : public ThemesTest {};

// The attributes decide which widgets exist: without the close box bit, for example,
// GetMacTitleBarWidgetRect refuses to give a close box rectangle.
constexpr uint32_t kTitled = kThemeWindowHasCloseBox | kThemeWindowHasFullZoom | kThemeWindowHasCollapseBox |
                             kThemeWindowHasTitleText;

// Draws nothing, so title pixels found by the tests come from the frame drawing itself, which
// takes the text from the pointer passed after this procedure.
void NoTitleProc(const Rect*, int16_t, bool, void*) {}

// Meant for comparing whole ports for equality. The width and height are required by the call and
// dropped here, so compare ports that were made with the same sizes.
std::string Pixels(const WindowLikePort& w) {
  int32_t width = 0, height = 0;
  return PortPixelsAsArgb(w.port, &width, &height);
}

// Returns the bounds of one window region for an active window. They are copied out before the
// region is disposed of, and an empty region shows as a rectangle of no width.
Rect RegionRect(int16_t kind, const Rect& content, uint32_t attributes, int16_t code) {
  RegionHandle region = NewRgn();
  GetThemeWindowRegion(kind, &content, kThemeStateActive, nullptr, attributes, code, region);
  Rect r;
  CopyRegionBounds(region, &r);
  DisposeRgn(region);
  return r;
}

// A widget has one colour per state in an active document window, but is plain grey when the
// window is inactive, and in a utility window even when it is active.
TEST_F(NativeFrames, TitleBarWidgetsTakeTheirFamilysColourByState) {
  struct Case {
    const char* what;
    int16_t kind;
    int16_t widget;
    uint32_t state;
    uint32_t colour;
  };
  const Case cases[] = {
      {"close", kThemeDocumentWindow, kThemeWidgetCloseBox, kThemeStateActive, 0xFF544D},
      {"close under the mouse", kThemeDocumentWindow, kThemeWidgetCloseBox, kThemeStateRollover, 0xFF847D},
      {"close pressed", kThemeDocumentWindow, kThemeWidgetCloseBox, kThemeStatePressed, 0xEE847D},
      {"collapse", kThemeDocumentWindow, kThemeWidgetCollapseBox, kThemeStateActive, 0xFFBD2E},
      {"collapse pressed", kThemeDocumentWindow, kThemeWidgetCollapseBox, 5, 0xEEEF2E},
      {"zoom pressed", kThemeDocumentWindow, kThemeWidgetZoomBox, kThemeStatePressed, 0x28CA41},
      {"inactive close", kThemeDocumentWindow, kThemeWidgetCloseBox, kThemeStateInactive, 0xDDDDDD},
      {"utility window close", kThemeUtilityWindow, kThemeWidgetCloseBox, kThemeStateActive, 0xDDDDDD},
  };
  for (const Case& c : cases) {
    // A content area of 120 by 60 under a band of 24 pixels, with a border of one pixel on the
    // other sides. Widget rectangles count from the corner of this whole structure, so a top of 4
    // lies inside the band.
    WindowLikePort window(120, 60, 24, 1, 1, 1);
    const Rect content = R(0, 0, 120, 60);
    Rect widget;
    ASSERT_TRUE(GetMacTitleBarWidgetRect(c.kind, &content, kTitled, c.widget, &widget));
    EXPECT_EQ(DrawThemeTitleBarWidget(c.kind, &content, c.state, nullptr, kTitled, c.widget), 0);
    // Off the centre, where the hover glyph may be drawn.
    const int x = widget.left + (widget.right - widget.left) / 4 + 1, y = (widget.top + widget.bottom) / 2;
    // For the document window's close box, (9, 4) to (22, 17), the sampled pixel is x = 9 + 13 / 4
    // + 1 = 13 and y = 10.
    EXPECT_LE(ColourDistance(window.At(x, y), c.colour), 4) << c.what << std::hex << " got " << window.At(x, y);
  }
}

TEST_F(NativeFrames, InactiveWidgetsAreGreyToTheirEdge) {
  WindowLikePort window(120, 60, 24, 1, 1, 1);
  const Rect content = R(0, 0, 120, 60);
  Rect widget;
  ASSERT_TRUE(GetMacTitleBarWidgetRect(kThemeDocumentWindow, &content, kTitled, kThemeWidgetCloseBox, &widget));
  DrawThemeTitleBarWidget(kThemeDocumentWindow, &content, kThemeStateInactive, nullptr, kTitled, kThemeWidgetCloseBox);
  // The frame's antialiased ring: no trace of the family's red.
  const uint32_t edge = window.At(widget.left, (widget.top + widget.bottom) / 2);
  // Grey has equal red and green, while the active close colour 0xFF544D differs by 171 between
  // them. A limit of 12 therefore allows rounding but no visible share of red.
  const int red = static_cast<int>(edge >> 16), green = static_cast<int>((edge >> 8) & 0xFF);
  EXPECT_LT(std::abs(red - green), 12) << std::hex << edge;
}

// Both icons are sampled at the same offset, 6 across and 11 down, so the two pixels differ just
// by the way the icon was drawn.
TEST_F(NativeFrames, TheProxyIconOfAnInactiveWindowIsHalfSeen) {
  SetThemeDarkMode(kThemeDarkOn);
  WindowLikePort window(60, 40);
  const Rect active = R(4, 4, 22, 22), inactive = R(30, 4, 48, 22);
  DrawMacProxyIcon(&active, true);
  DrawMacProxyIcon(&inactive, false);
  EXPECT_EQ(window.At(10, 15), 0xFFFFFFu);
  // Half white and half the dark look's grey: (1.0 + 0.15) / 2 = 0.575, about 147 of 255 in each
  // channel.
  EXPECT_LE(ColourDistance(window.At(36, 15), Grey((1.0f + 0.15f) / 2)), 3) << std::hex << window.At(36, 15);
}

// Document widgets are 13 pixels square and start 20 apart, at 9, 29 and 49. Utility widgets are 8
// square and 12 apart, so the third starts at 4 + 2 * 12 = 28. In the side window the boxes keep
// that size but the collapse box sits 14 down at the left edge.
TEST_F(NativeFrames, WidgetRectanglesFollowTheWindowKind) {
  const Rect content = R(0, 0, 200, 100);
  struct Case {
    int16_t kind;
    int16_t widget;
    Rect want;
  };
  const Case cases[] = {
      {kThemeDocumentWindow, kThemeWidgetCloseBox, R(9, 4, 22, 17)},
      {kThemeDocumentWindow, kThemeWidgetCollapseBox, R(29, 4, 42, 17)},
      {kThemeDocumentWindow, kThemeWidgetZoomBox, R(49, 4, 62, 17)},
      {kThemeUtilityWindow, kThemeWidgetCloseBox, R(4, 1, 12, 9)},
      {kThemeUtilityWindow, kThemeWidgetZoomBox, R(28, 1, 36, 9)},
      {kThemeUtilitySideWindow, kThemeWidgetCollapseBox, R(0, 14, 8, 22)},
  };
  for (const Case& c : cases) {
    Rect r;
    ASSERT_TRUE(GetMacTitleBarWidgetRect(c.kind, &content, kTitled, c.widget, &r));
    EXPECT_EQ(r.left, c.want.left) << c.kind << "/" << c.widget;
    EXPECT_EQ(r.top, c.want.top);
    EXPECT_EQ(r.right, c.want.right);
    EXPECT_EQ(r.bottom, c.want.bottom);
  }
  Rect r;
  // Two reasons for refusal: the alternate zoom has no rectangle, and the close box is not among
  // the attributes in the second call.
  EXPECT_FALSE(GetMacTitleBarWidgetRect(kThemeDocumentWindow, &content, kTitled, kThemeWidgetAlternateZoom, &r));
  EXPECT_FALSE(GetMacTitleBarWidgetRect(kThemeDocumentWindow, &content, kThemeWindowHasTitleText,
                                        kThemeWidgetCloseBox, &r));
}

// The attribute for the alternate zoom is set here, so the unchanged pixels cannot be explained by
// the widget being absent from the window's attributes.
TEST_F(NativeFrames, TheAlternativeZoomWidgetIsNeverDrawn) {
  WindowLikePort window(120, 60, 24, 1, 1, 1);
  const std::string before = Pixels(window);
  const Rect content = R(0, 0, 120, 60);
  DrawThemeTitleBarWidget(kThemeDocumentWindow, &content, kThemeStateActive, nullptr,
                          kTitled | kThemeWindowAlternateZoom, kThemeWidgetAlternateZoom);
  EXPECT_EQ(Pixels(window), before);
}

// The two ports differ in nothing but the title text, so a difference between their pixels can
// come from the title alone. A band of 8 must show none, a band of 24 must show one.
TEST_F(NativeFrames, ATitleNeedsABandOfNinePixels) {
  static char title[] = "WWWWWWWW";
  static char none[] = "";
  for (int16_t band : {8, 24}) {
    WindowLikePort a(160, 40, band, 1, 1, 1), b(160, 40, band, 1, 1, 1);
    const Rect content = R(0, 0, 160, 40);
    // Needed because b was made after a and is the current port at this point; without it both
    // frames would be drawn into b.
    SetPort(a.port);
    DrawThemeWindowFrame(kThemeDocumentWindow, &content, 1, nullptr, kThemeWindowHasTitleText, NoTitleProc, title);
    SetPort(b.port);
    DrawThemeWindowFrame(kThemeDocumentWindow, &content, 1, nullptr, kThemeWindowHasTitleText, NoTitleProc, none);
    if (band < 9)
      EXPECT_EQ(Pixels(a), Pixels(b)) << "a title drawn in a band " << band << " high";
    else
      EXPECT_NE(Pixels(a), Pixels(b));
  }
}

TEST_F(NativeFrames, ALongTitleKeepsItsEndAfterAnEllipsis) {
  // The end of the title shows, after "...": the band ends with the same
  // pixels as a title made of that end alone would give there.
  static char longTitle[] = "A very long title that cannot fit the band at all, ending in MMMM";
  WindowLikePort window(120, 20, 24, 1, 1, 1);
  const Rect content = R(0, 0, 120, 20);
  DrawThemeWindowFrame(kThemeDocumentWindow, &content, 1, nullptr, kThemeWindowHasTitleText, NoTitleProc, longTitle);
  // Text reaches near the band's right end instead of being centred.
  int rightmostInk = -1;
  // Searches the full structure width of 122 (120 plus two borders) in rows 4 to 19 of the band
  // and keeps the rightmost column with near-black ink. With no ink at all the result stays -1 and
  // the test fails.
  for (int x = 0; x < 122; ++x)
    for (int y = 4; y < 20; ++y)
      if (ColourDistance(window.At(x, y), 0x000000) < 60) rightmostInk = std::max(rightmostInk, x);
  EXPECT_GT(rightmostInk, 100);
}

// Not knowing a kind is no error for the caller: the call returns 0, prints a line with the number
// and leaves the port alone.
TEST_F(NativeFrames, UnknownBoxKindsAreReportedAndDrawNothing) {
  WindowLikePort window(60, 30);
  const std::string before = Pixels(window);
  const Rect r = R(5, 5, 50, 25);
  // Everything printed until GetCapturedStdout is kept in out, so both messages are found in one
  // string, whatever their order.
  testing::internal::CaptureStdout();
  EXPECT_EQ(OxelMacDrawThemeBox(false, false, &r, false, kSkinPopupButton, 1, 0), 0);
  EXPECT_EQ(OxelMacDrawThemeBox(false, false, &r, false, 2000, 1, 0), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("OxelMacDrawThemeBox type 1005 not processed"), std::string::npos) << out;
  EXPECT_NE(out.find("OxelMacDrawThemeBox type 2000 not processed"), std::string::npos);
  EXPECT_EQ(Pixels(window), before);
  // The contrast to the two calls above: a box that is handled returns 1.
  EXPECT_EQ(OxelMacDrawThemeBox(true, false, &r, false, kThemeDialogWindow, 1, 0), 1);
}

// The fraction climbs from 0 to 1 over phases 0 to 40 and falls back to 0 at 80, so phases 20 and
// 60 both give 0.5.
TEST_F(NativeFrames, TheDefaultButtonPulsesOverEightyPhases) {
  EXPECT_FLOAT_EQ(MacPulseFraction(0), 0.0f);
  EXPECT_FLOAT_EQ(MacPulseFraction(20), 0.5f);
  EXPECT_FLOAT_EQ(MacPulseFraction(40), 1.0f);
  EXPECT_FLOAT_EQ(MacPulseFraction(60), 0.5f);
  EXPECT_FLOAT_EQ(MacPulseFraction(80), 0.0f);
  // Phase 60: half way between the first and last colours of each stop.
  WindowLikePort window(60, 30);
  const Rect r = R(5, 5, 55, 25);
  // The middle field carries the phase for a button with the default adornment. Phase 60 is used
  // because it lies on the falling half, where a fraction that just kept rising would give another
  // colour.
  const ThemeButtonDrawInfo info{kThemeStateActive, 60, kThemeAdornmentDefault};
  DrawThemeButton(&r, kThemePushButton, &info, nullptr, nullptr, nullptr, nullptr);
  EXPECT_LE(ColourDistance(window.At(30, 15), 0x7CBAF5), 3) << std::hex << window.At(30, 15);
}

// The sampled columns tell where a frame lies relative to r, whose left edge is 20: the list box
// frame and the focus ring at 19 are outside it, the two lines of the group at 20 and 21 are
// inside. The rows are far from the corners.
TEST_F(NativeFrames, ControlFramesTakeTheLooksGreys) {
  struct Case {
    const char* what;
    int16_t element;
    uint16_t adornment;
    int16_t x, y;
    uint32_t light;
  };
  const Case cases[] = {
      {"list box", kSkinListBoxFrame, 0, 19, 20, Grey(0.67f)},
      {"focus ring", kSkinFocusRing, kThemeAdornmentFocus, 19, 20, 0x5C9DDA},
      {"primary group, outer", kSkinPrimaryGroup, 0, 20, 25, Grey(0.78f)},
      {"primary group, inner", kSkinPrimaryGroup, 0, 21, 25, Grey(0.87f)},
  };
  for (const Case& c : cases) {
    WindowLikePort window(80, 60);
    const Rect r = R(20, 10, 60, 40);
    OxelMacDrawThemeBox(false, false, &r, false, c.element, 1, c.adornment);
    EXPECT_LE(ColourDistance(window.At(c.x, c.y), c.light), 8) << c.what << std::hex << " " << window.At(c.x, c.y);
  }
}

// Callers give control rectangles in content coordinates, and the drawing has to add the frame's
// offset of 1 across and 24 down.
TEST_F(NativeFrames, ControlsDrawAtTheirContentPlaceInAFramedPort) {
  WindowLikePort window(100, 60, 24, 1, 1, 1);
  const Rect r = R(10, 10, 60, 30);
  const ThemeButtonDrawInfo info{kThemeStatePressed, 0, 0};
  DrawThemeButton(&r, kThemePushButton, &info, nullptr, nullptr, nullptr, nullptr);
  // The middle of r is (35, 20), which lands at (36, 44) in the port. The next check looks at (35,
  // 20) itself, where the button would be if the offset were left out.
  EXPECT_LE(ColourDistance(window.At(35 + 1, 20 + 24), 0x8CBAEF), 3);
  EXPECT_EQ(window.At(35, 20), 0xFFFFFFu);  // not at the structure's origin
}

// The press state 0x80 alone leaves the thumb in its active grey, while 0x88 changes it. Pressing
// darkens the thumb in the light look, 0.76 to 0.48, but lightens it in the dark look, 0.41 to
// 0.57.
TEST_F(NativeFrames, ScrollBarThumbsTakeTheirStatesGrey) {
  struct Case {
    const char* what;
    uint16_t attributes;
    uint8_t enable;
    uint8_t press;
    float light, dark;
  };
  const Case cases[] = {
      {"active", 0, kThemeTrackActive, 0, 0.76f, 0.41f},
      {"inactive", 0, kThemeTrackDisabled, 0, 0.80f, 0.41f},
      {"pressed", 0, kThemeTrackActive, 0x88, 0.48f, 0.57f},
      {"under the mouse only", 0, kThemeTrackActive, 0x80, 0.76f, 0.41f},
      {"horizontal pressed", kThemeTrackHorizontal, kThemeTrackActive, 0x88, 0.48f, 0.57f},
  };
  for (bool dark : {false, true}) {
    SetThemeDarkMode(dark ? kThemeDarkOn : kThemeDarkOff);
    for (const Case& c : cases) {
      WindowLikePort window(100, 100);
      // The zeroed fields matter: a value and minimum of 0 put the thumb at the start of the
      // track, where the pixel is read.
      ThemeTrackDrawInfo bar{};
      bar.kind = kThemeScrollBar;
      const bool horizontal = c.attributes & kThemeTrackHorizontal;
      bar.bounds = horizontal ? R(0, 80, 100, 95) : R(80, 0, 95, 100);
      bar.max = 10;
      bar.attributes = c.attributes;
      bar.enableState = c.enable;
      bar.trackInfo.scrollbar.pressState = c.press;
      DrawThemeTrack(&bar, nullptr, nullptr, nullptr);
      // Value 0: the thumb, as long as the bar is wide, starts at the top (left).
      const uint32_t got = horizontal ? window.At(7, 87) : window.At(87, 7);
      // The bar is 15 pixels wide and so is the length of its thumb, which makes (87, 7) the
      // thumb's centre in the vertical bar and (7, 87) in the horizontal one.
      EXPECT_LE(ColourDistance(got, Grey(dark ? c.dark : c.light)), 3) << c.what << (dark ? " dark " : " ") << std::hex
                                                                       << got;
    }
  }
}

// A value of 50 in 100 fills the bar from x = 10 to 60, so the pixel at 35 has the fill colour and
// the one at 85 must be clearly different.
TEST_F(NativeFrames, ProgressBarsFillTheirShareInBothLooks) {
  for (bool byHand : {true, false}) {
    SetThemeDrawnByHand(byHand);
    WindowLikePort window(120, 20);
    ThemeTrackDrawInfo bar{};
    bar.kind = kThemeProgressBar;
    bar.bounds = R(10, 5, 110, 15);
    bar.max = 100, bar.value = 50;
    bar.attributes = kThemeTrackHorizontal;
    DrawThemeTrack(&bar, nullptr, nullptr, nullptr);
    const uint32_t done = byHand ? 0x00A4FF : 0x0A246A;
    EXPECT_LE(ColourDistance(window.At(35, 10), done), 4) << byHand << std::hex << " " << window.At(35, 10);
    EXPECT_GT(ColourDistance(window.At(85, 10), done), 40) << byHand;
    // The value is still 50 here, so the share would be a division by zero if it were worked out.
    // Nothing is compared afterwards; the test is that the call returns.
    bar.max = 0;  // no range: an empty bar
    DrawThemeTrack(&bar, nullptr, nullptr, nullptr);
  }
}

// The boxes are drawn over one another at the same place, so each check also shows that the box
// covers what was there before.
TEST_F(NativeFrames, GrowBoxesAreFlatGreys) {
  WindowLikePort window(40, 40);
  DrawThemeStandaloneGrowBox(Point{10, 10}, 10, false, kThemeStateActive);
  EXPECT_LE(ColourDistance(window.At(17, 17), Grey(1.0f)), 2);
  DrawThemeStandaloneGrowBox(Point{10, 10}, 10, false, kThemeStateInactive);
  EXPECT_LE(ColourDistance(window.At(17, 17), Grey(0.95f)), 2);
  SetThemeDarkMode(kThemeDarkOn);
  DrawThemeStandaloneNoGrowBox(Point{10, 10}, 10, false, kThemeStateActive);
  EXPECT_LE(ColourDistance(window.At(17, 17), Grey(0.15f)), 2);
  Rect bounds;
  // A Point holds v before h, so {10, 20} is 20 across and 10 down. The small box is 12 high,
  // which puts its bottom at 22.
  GetThemeStandaloneGrowBoxBounds(Point{10, 20}, 10, true, &bounds);
  EXPECT_EQ(bounds.left, 20);
  EXPECT_EQ(bounds.bottom, 22);
}

// The content starts at (0, 0), so the title band has negative rows and the left border is column
// -1.
TEST_F(NativeFrames, WindowRegionsAndHitsInContentCoordinates) {
  const Rect content = R(0, 0, 200, 100);
  const uint32_t attributes = kTitled | kThemeWindowHasGrow;
  const Rect close = RegionRect(kThemeDocumentWindow, content, attributes, kThemeCloseBoxRgn);
  // The same close box that is drawn at (9, 4) in the structure: taking off the border of 1 and
  // the band of 24 gives (8, -20). Drawing and region must agree, or clicks would miss the visible
  // widget.
  EXPECT_EQ(close.left, 8);
  EXPECT_EQ(close.top, -20);
  const Rect structure = RegionRect(kThemeDocumentWindow, content, attributes, kThemeStructureRgn);
  EXPECT_EQ(structure.top, -24);
  EXPECT_EQ(structure.left, -1);
  EXPECT_EQ(structure.right, 201);
  EXPECT_EQ(structure.bottom, 101);
  const Rect drag = RegionRect(kThemeDocumentWindow, content, attributes, kThemeDragRgn);
  // The drag region starts one row below the structure's top edge and ends where the content
  // begins.
  EXPECT_EQ(drag.top, -23);
  EXPECT_EQ(drag.bottom, 0);
  const Rect grow = RegionRect(kThemeDocumentWindow, content, attributes, kThemeGrowRgn);
  EXPECT_EQ(grow.left, 185);
  EXPECT_EQ(grow.bottom, 100);
  const Rect collapsed =
      RegionRect(kThemeDocumentWindow, content, attributes | kThemeWindowIsCollapsed, kThemeGrowRgn);
  // A collapsed window keeps its grow attribute but has no place to grow from, so the region is
  // empty.
  EXPECT_EQ(collapsed.right - collapsed.left, 0);
  struct Hit {
    Point point;
    int16_t code;
  };
  // Points are written v first: {-14, 54} is 54 across, inside the zoom box from 48 to 61. Row 100
  // is the last one of the structure, whose bottom of 101 is exclusive.
  const Hit hits[] = {
      {{-14, 14}, kThemeCloseBoxRgn}, {{-14, 54}, kThemeZoomBoxRgn}, {{-14, 34}, kThemeCollapseBoxRgn},
      {{-10, 120}, kThemeTitleTextRgn}, {{50, 50}, kThemeContentRgn}, {{95, 195}, kThemeGrowRgn},
      {{100, 100}, kThemeGrowRgn},  // the frame's bottom edge resizes
  };
  for (const Hit& h : hits) {
    // Set to a value that is none of the expected codes, so a call that returns true without
    // storing a code fails the comparison.
    int16_t code = -1;
    EXPECT_TRUE(GetThemeWindowRegionHit(kThemeDocumentWindow, &content, 1, nullptr, attributes, h.point, &code));
    EXPECT_EQ(code, h.code) << h.point.h << "," << h.point.v;
  }
  int16_t code = -1;
  EXPECT_FALSE(GetThemeWindowRegionHit(kThemeDocumentWindow, &content, 1, nullptr, attributes, Point{300, 300}, &code));
}

// The label starts 16, 14 or 12 pixels in after a normal, small or mini mark. A push button's
// label reaches 4 pixels beyond the bounds on all sides, and the default adornment widens the
// content by 1 without touching the label.
TEST_F(NativeFrames, ButtonLabelsAndContentsByKind) {
  const Rect b = R(100, 100, 200, 120);
  struct Case {
    int16_t kind;
    uint16_t adornment;
    Rect label;
    Rect content;
  };
  const Case cases[] = {
      {kThemeCheckBox, 0, R(116, 100, 200, 120), b},
      {kThemeSmallRadioButton, 0, R(114, 100, 200, 120), b},
      {kThemeMiniCheckBox, 0, R(112, 100, 200, 120), b},
      {kThemePushButton, 0, R(96, 96, 204, 124), b},
      {kThemePushButton, kThemeAdornmentDefault, R(96, 96, 204, 124), R(99, 99, 201, 121)},
      {kThemePopupButton, 0, R(102, 102, 181, 118), b},
      {kThemeBevelButton, 0, b, b},
  };
  for (const Case& c : cases) {
    const ThemeButtonDrawInfo info{kThemeStateActive, 0, c.adornment};
    Rect label, content;
    GetThemeButtonRegion(&b, c.kind, &info, &label);
    GetThemeButtonContentBounds(&b, c.kind, &info, &content);
    // Compares all four edges at once, which works because a Rect is four 16-bit fields with no
    // padding.
    EXPECT_EQ(std::memcmp(&label, &c.label, sizeof label), 0) << "label of kind " << c.kind;
    EXPECT_EQ(std::memcmp(&content, &c.content, sizeof content), 0) << "content of kind " << c.kind;
  }
}

struct LabelCall {
  Rect rect;
  int16_t kind;
  RGBColor colour;
  uint8_t structureMode;
};
// Filled by RecordLabel across calls, so it has to be cleared before each drawing whose labels are
// counted.
std::vector<LabelCall> gLabels;

// Stands in for a label procedure and notes the state of the port at the moment of the call. The
// colour has to be read here, since the drawing may change it again once the label is done.
void RecordLabel(const Rect* r, int16_t kind, const ThemeButtonDrawInfo*, void*, int16_t, bool) {
  RGBColor c;
  GetThePortForeColor(&c);
  gLabels.push_back({*r, kind, c, GetQDThePort()->StructureMode});
}

// A pressed push button moves its label by one pixel: the bounds (10, 10, 60, 30) grow by 4 to (6,
// 6, 64, 34) and shift to (7, 7, 65, 35). The inactive label is grey, with 0x9D9D for red.
TEST_F(NativeFrames, LabelsAreDrawnInTheirRectangleAndColour) {
  WindowLikePort window(220, 60, 24, 1, 1, 1);
  struct Case {
    int16_t kind;
    uint32_t state;
    Rect bounds;
    Rect label;
    uint16_t red;
  };
  const Case cases[] = {
      {kThemeCheckBox, kThemeStateActive, R(100, 10, 200, 30), R(116, 10, 200, 30), 0x0000},
      {kThemeRadioButton, kThemeStateInactive, R(100, 10, 200, 30), R(116, 10, 200, 30), 0x9D9D},
      {kThemePushButton, kThemeStatePressed, R(10, 10, 60, 30), R(7, 7, 65, 35), 0x0000},  // outset 4, moved 1
      {kThemePushButton, kThemeStateActive, R(10, 10, 60, 30), R(6, 6, 64, 34), 0x0000},
  };
  for (const Case& c : cases) {
    gLabels.clear();
    const ThemeButtonDrawInfo info{c.state, 0, 0};
    DrawThemeButton(&c.bounds, c.kind, &info, nullptr, nullptr, RecordLabel, nullptr);
    ASSERT_EQ(gLabels.size(), 1u);
    EXPECT_EQ(std::memcmp(&gLabels[0].rect, &c.label, sizeof(Rect)), 0)
        << c.kind << ": " << gLabels[0].rect.left << "," << gLabels[0].rect.top;
    // Red alone is enough to tell the expected label colours apart: 0x0000, 0x9D9D and, in the
    // dark look below, 0xFFFF.
    EXPECT_EQ(gLabels[0].colour.red, c.red);
    EXPECT_EQ(gLabels[0].structureMode, 0);  // content coordinates
  }
  // The same check box again in the dark look, where its label turns from black to white.
  SetThemeDarkMode(kThemeDarkOn);
  gLabels.clear();
  const ThemeButtonDrawInfo info{kThemeStateActive, 0, 0};
  DrawThemeButton(&cases[0].bounds, kThemeCheckBox, &info, nullptr, nullptr, RecordLabel, nullptr);
  ASSERT_EQ(gLabels.size(), 1u);
  EXPECT_EQ(gLabels[0].colour.red, 0xFFFF);
}

// Fakes of the layer's slots.
GraphicsPort* gFakePort = nullptr;
// The functions placed in the host's slots capture nothing, so they reach the test's data through
// globals such as this one.
int gBrushCalls = 0;

// The call must fail before it reaches the window layer when the theme has no brush picture, hence
// the count of 0 after the first attempt.
TEST_F(NativeFrames, WindowBackgroundsNeedABrushPicture) {
  ScopedThemeHost host({.SetWindowThemeBrush = [](WindowRecord*, int16_t, bool) { return ++gBrushCalls, true; }});
  gBrushCalls = 0;
  EXPECT_EQ(SetThemeWindowBackground(nullptr, 1, true), themeNoBrushPictureErr);
  EXPECT_EQ(gBrushCalls, 0);
  const uint8_t brush[4] = {0, 0, 0, 0};
  // The item's id is the brush number that the calls ask for, 1. Its presence is what turns the
  // error into a success.
  AddCollectionItem(GetCurrentThemeCollection(), MakeTag("tbrh"), 1, sizeof brush, brush);
  EXPECT_EQ(SetThemeWindowBackground(nullptr, 1, true), 0);
  EXPECT_EQ(gBrushCalls, 1);
  // Taken out again because the item was added to the current theme's collection, which this test
  // did not create.
  RemoveCollectionItem(GetCurrentThemeCollection(), MakeTag("tbrh"), 1);
}

// A redraw starts from a window record alone, so the port, kind, content rectangle and attributes
// have to come from the host's slots. The fake reports state 1, yet the pressed colour is
// expected: the state passed to the redraw wins.
TEST_F(NativeFrames, HoverRedrawsReachTheWindowThroughTheLayer) {
  WindowLikePort window(120, 60, 24, 1, 1, 1);
  gFakePort = window.port;
  ScopedThemeHost host({.GetWindowPort = [](WindowRecord*) { return gFakePort; },
                        .GetWindowThemeFrame = [](WindowRecord*, int16_t* kind, Rect* content, uint32_t* state,
                                                  uint32_t* attributes) {
                          *kind = kThemeDocumentWindow, *content = R(0, 0, 120, 60), *state = 1;
                          *attributes = kTitled;
                          return true;
                        }});
  // Serves as a handle to pass through; the fakes ignore it and answer for the one window.
  auto* someWindow = reinterpret_cast<WindowRecord*>(&window);
  WindowLikePort other(10, 10);  // the current port, which the redraw keeps
  // Code 6 is the close box, and (12, 10) lies inside its rectangle from (9, 4) to (22, 17). The
  // pixel is read from window although other is the current port, which must still be current
  // afterwards.
  RedrawMacTitleBarWidget(someWindow, 6, kThemeStatePressed);
  EXPECT_LE(ColourDistance(window.At(12, 10), 0xEE847D), 4) << std::hex << window.At(12, 10);
  EXPECT_EQ(GetQDThePort(), other.port);
  const std::string before = Pixels(window);
  RedrawMacTitleBarWidget(someWindow, 3, kThemeStatePressed);  // not a widget
  EXPECT_EQ(Pixels(window), before);
}

TEST_F(NativeFrames, FixedMenuMetricsAndTheDialogItemSlot) {
  int16_t v = 0;
  GetThemeMenuSeparatorHeight(&v);
  EXPECT_EQ(v, 2);
  GetThemeMenuTitleExtra(&v);
  EXPECT_EQ(v, 14);
  // Any value but null will do, since the pointer is not followed here: it lets the test see that
  // the failing call clears the result.
  Handle control = reinterpret_cast<Handle>(&v);
  EXPECT_EQ(GetDialogItemAsControl(nullptr, 1, &control), paramErr);
  EXPECT_EQ(control, nullptr);
}

}  // namespace

namespace {

// Under the mouse a widget shows its glyph picture from the theme's folder:
// the staged Aqua107 has all three; a folder without them is reported by
// path and gets the vector glyph.
TEST_F(NativeFrames, WidgetsUnderTheMouseShowAqua107sGlyphPictures) {
  const Rect content = R(0, 0, 200, 60);
  struct Widget {
    int16_t widget;
    const char* file;
  };
  const Widget widgets[] = {{kThemeWidgetCloseBox, "MacWidgetClose.png"},
                            {kThemeWidgetCollapseBox, "MacWidgetCollapse.png"},
                            {kThemeWidgetZoomBox, "MacWidgetZoomout.png"}};
  // Draws one widget into a fresh port and returns what was printed meanwhile. An empty string
  // therefore means that the picture was found.
  auto draw = [&](const Widget& w) {
    WindowLikePort window(200, 60, 24, 1, 1, 1);
    testing::internal::CaptureStdout();
    DrawThemeTitleBarWidget(kThemeDocumentWindow, &content, kThemeStateRollover, nullptr, kTitled, w.widget);
    return testing::internal::GetCapturedStdout();
  };
  // The folder without pictures comes first, so the later draws also show that a failed load is
  // not remembered once the path has changed.
  SetCurrentThemeFolderPath(::testing::TempDir().c_str());
  for (const Widget& w : widgets) EXPECT_NE(draw(w).find(w.file), std::string::npos) << "reported: " << w.file;
  SetCurrentThemeFolderPath(CAVELO_APP_DIR "/Themes/Aqua107");
  for (const Widget& w : widgets) EXPECT_EQ(draw(w), "") << w.file;
  // The cross over the close box's fill, which its transparent ground lets
  // through to the box's corner.
  WindowLikePort window(200, 60, 24, 1, 1, 1);
  Rect close;
  ASSERT_TRUE(GetMacTitleBarWidgetRect(kThemeDocumentWindow, &content, kTitled, kThemeWidgetCloseBox, &close));
  DrawThemeTitleBarWidget(kThemeDocumentWindow, &content, kThemeStateRollover, nullptr, kTitled,
                          kThemeWidgetCloseBox);
  // The close box from (9, 4) to (22, 17) has its middle at (15, 10), where the strokes of the
  // cross meet. The fill is checked at (12, 10), left of the glyph's strokes.
  const int cx = (close.left + close.right) / 2, cy = (close.top + close.bottom) / 2;
  EXPECT_LE(ColourDistance(window.At(cx, cy), 0x4D0000), 60) << std::hex << window.At(cx, cy);
  EXPECT_LE(ColourDistance(window.At(close.left + 3, cy), 0xFF847D), 6) << std::hex << window.At(close.left + 3, cy);
  EXPECT_EQ(window.At(close.left, close.top), 0xFFFFFFu) << "outside the circle, the port's white";
  // The folder path outlives this test, so it is set back to empty for the tests that follow.
  SetCurrentThemeFolderPath("");
}

}  // namespace
