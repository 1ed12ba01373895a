/*
 * Checks the standard window definition by sending it window messages (new, dispose, hit, draw,
 * grow) and reading back the record, the regions, the port's insets and the part codes. Further
 * tests draw titles into a hidden window and look for dark pixels in its port, or flush a
 * hand-drawn frame and read it from the native window. The no-interface setting and the hand-drawn
 * flag are global, so a test that changes one puts it back. Pixels in the native window are read
 * only after FlushWindowContents has brought the drawing there.
 */
#include "ui/windows/standard_window_def.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/host/app_settings.h"
#include "foundation/memory/memory.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/shapes.h"
#include "graphics/fonts/fonts.h"
#include "graphics/geometry.h"
#include "graphics/pixels/screens.h"
#include "graphics/regions/region.h"
#include "platform/platform_windows.h"
#include "themes/skins/skin_windows.h"
#include "themes/theme_manager.h"
#include "ui/windows/native_window.h"
#include "ui/windows/window_fixture.h"

namespace {

using StandardWindow = WindowTest;

// The new-window message alone, on a bare record (the window manager sets
// the native class afterwards, which would hide the theme class).
struct NewResult {
  int32_t windowClass;
  uint16_t frameKind;
  uint32_t bits;
};
// Sends the new-window message to a zeroed record seeded with marker values, so the caller can
// tell a field the message set from one it left alone. The dispose message then has to release the
// state data and clear its handle.
NewResult New(int16_t procID, bool dialog, bool goAway) {
  WindowRecord w{};
  w.procID = procID;
  w.windowKind = dialog ? dialogKind : userKind;
  w.goAwayFlag = goAway ? 1 : 0;
  w.windowClass = -7;  // what an unknown procID must leave
  w.frameKind = 77;
  w.attributes = 0xFFFFFFFF;  // the message starts from 0
  // Made state data answers 1; without interface there is none.
  EXPECT_EQ(StandardWindowDef(procID, &w, wNew, 0), GetLayerAppSettings().noGui ? 0 : 1);
  // Taken before the dispose message, so the result shows what the new-window message alone chose.
  const NewResult out{w.windowClass, w.frameKind, w.attributes};
  StandardWindowDef(procID, &w, wDispose, 0);
  EXPECT_EQ(w.dataHandle, nullptr);
  return out;
}

TEST_F(StandardWindow, ProcedureIdsChooseClassFrameKindAndBits) {
  // A close box adds 0x20 to the bits: procedure 8 as a dialog goes from 0x0899 to 0x08B9. The
  // dialog flag turns class 15 into 1 for 0, 4 and 12, but 16 stays 15 with it. Unknown ids such
  // as 1058 and 9 keep the markers -7 and 77, yet their attributes are still cleared and still
  // take the close box bit.
  struct Case {
    int16_t procID;
    bool dialog, goAway;
    NewResult want;
  } cases[] = {
      {0, false, false, {15, 0, 0x0881}},   {0, true, false, {1, 0, 0x0881}},
      {8, true, false, {1, 0, 0x0899}},     {8, true, true, {1, 0, 0x08B9}},
      {8, false, true, {15, 0, 0x08B9}},    {1, false, false, {1, 1, 0x80}},
      {2, false, true, {1, 5, 0x20}},       {3, false, false, {1, 6, 0}},
      {4, false, false, {15, 0, 0x80}},     {4, true, false, {1, 0, 0x80}},
      {5, false, false, {5, 2, 0x80}},      {6, false, false, {103, 7, 0}},
      {7, false, false, {3, 3, 0}},         {12, false, false, {15, 0, 0x98}},
      {12, true, false, {1, 0, 0x98}},      {16, true, false, {15, 0, 0x80}},
      {20, false, false, {103, 1, 0}},      {1057, false, false, {7, 8, 0x80}},
      {1059, false, false, {7, 8, 0x81}},   {1087, false, false, {7, 9, 0x99}},
      {1069, false, false, {7, 8, 0x98}},   {1073, false, true, {7, 9, 0xA0}},
      {1058, false, false, {-7, 77, 0}},    {9, false, true, {-7, 77, 0x20}},
      {1089, false, false, {-7, 77, 0}},
  };
  for (const Case& c : cases) {
    const NewResult got = New(c.procID, c.dialog, c.goAway);
    EXPECT_EQ(got.windowClass, c.want.windowClass) << c.procID << (c.dialog ? " dialog" : "");
    EXPECT_EQ(got.frameKind, c.want.frameKind) << c.procID;
    EXPECT_EQ(got.bits, c.want.bits) << c.procID << (c.goAway ? " close box" : "");
  }
}

TEST_F(StandardWindow, WithoutInterfaceOnlyTheFrameKindIsSet) {
  GetLayerAppSettings().noGui = 1;
  const NewResult got = New(8, true, true);
  // The setting is global, so it goes back to 0 before the results are checked. The close box
  // asked for above leaves no bit behind here, unlike in the case table.
  GetLayerAppSettings().noGui = 0;
  EXPECT_EQ(got.frameKind, kFrameKindNoInterface);
  EXPECT_EQ(got.bits, 0u);
  EXPECT_EQ(got.windowClass, -7);
}

TEST_F(StandardWindow, TheStandardStateIsTheScreenLessMenuBarAndFrame) {
  WindowRecord* w = Document(100, 100, 200, 120);
  Rect standard{};
  ASSERT_TRUE(GetWindowStandardState(w, &standard));
  Rect insets{};
  GetWindowStructureInsets(w, &insets);  // left, top, right, bottom
  ASSERT_GT(insets.top, 0);
  // 22 is the menu bar's height, taken off the top although the bar's rectangle has no width. The
  // result is a content rectangle, so each edge moves in by the frame's inset to leave the whole
  // structure on the 1600 x 1000 screen.
  EXPECT_EQ(standard.top, 22 + insets.top);
  EXPECT_EQ(standard.left, insets.left);
  EXPECT_EQ(standard.bottom, 1000 - insets.bottom);
  EXPECT_EQ(standard.right, 1600 - insets.right);
  ASSERT_EQ(GetHandleSize(w->dataHandle), 16);
}

TEST_F(StandardWindow, RegionsSurroundTheContentAndGiveThePortItsInsets) {
  WindowRecord* w = Document(100, 100, 200, 120);
  Rect content{}, structure{};
  GetRegionBounds(w->contRgn, &content);
  GetRegionBounds(w->strucRgn, &structure);
  const Rect want{100, 100, 220, 300};
  EXPECT_TRUE(EqualRect(&content, &want));
  EXPECT_LT(structure.top, content.top) << "a title bar above";
  EXPECT_LE(structure.left, content.left);
  // The port's array runs top, left, bottom, right, and each entry is a distance outward from the
  // content edge to the structure edge.
  const int16_t* in = w->port.StructureInsets;
  EXPECT_EQ(in[0], content.top - structure.top);
  EXPECT_EQ(in[1], content.left - structure.left);
  EXPECT_EQ(in[2], structure.bottom - content.bottom);
  EXPECT_EQ(in[3], structure.right - content.right);
  // A floating window's bar is thinner than a document's.
  WindowRecord* f = Floating(700, 300);
  EXPECT_LT(f->port.StructureInsets[0], in[0]);
  EXPECT_GT(f->port.StructureInsets[0], 0);
}

TEST_F(StandardWindow, HitTestsGiveThePartCodes) {
  const Rect bounds{100, 100, 220, 300};
  WindowRecord* w = NewCWindow(nullptr, &bounds, nullptr, true, 8, kFrontmost, true, 0);  // close, zoom, grow
  // The message parameter packs v into the high 16 bits and h into the low 16. Going through
  // uint16_t keeps the sign bits of a negative h from spilling into v.
  auto hit = [w](int16_t h, int16_t v) {
    return StandardWindowDef(8, w, wHit, static_cast<int32_t>((uint32_t(uint16_t(v)) << 16) | uint16_t(h)));
  };
  // The widgets lie where the look's regions put them.
  const Point close = PartCentre(w, kThemeCloseBoxRgn);
  const Point zoom = PartCentre(w, kThemeZoomBoxRgn);
  ASSERT_GE(close.h, 0);
  ASSERT_GE(zoom.h, 0);
  EXPECT_LT(close.v, 100) << "in the title bar";
  EXPECT_EQ(hit(200, 150), wInContent);
  EXPECT_EQ(hit(close.h, close.v), wInGoAway);
  // At the same height as the close box but clear of the widgets, so the bare title bar answers as
  // the drag area.
  EXPECT_EQ(hit(230, close.v), wInDrag);
  // Five units in from the content's bottom right corner at (300, 220), where the grow box lies
  // over the content.
  EXPECT_EQ(hit(295, 215), wInGrow);
  EXPECT_EQ(hit(50, 50), wNoHit) << "outside the frame";
  EXPECT_EQ(hit(zoom.h, zoom.v), wInZoomOut);
  // The same point now answers wInZoomIn: the part code depends on the zoomed attribute, not on
  // where the widget is.
  w->attributes |= kWindowZoomed;
  EXPECT_EQ(hit(zoom.h, zoom.v), wInZoomIn);
  // The collapse widget (region 7) answers 8 and the title icon (region 8)
  // 7, as the Part pairs them.
  w->attributes |= 0x40;  // a collapse box
  // The attribute has to be set first, as the part's place is looked up for the window as it
  // stands.
  const Point collapse = PartCentre(w, kThemeCollapseBoxRgn);
  ASSERT_GE(collapse.h, 0);
  EXPECT_EQ(hit(collapse.h, collapse.v), 8);
  const Point icon = PartCentre(w, kThemeTitleProxyIconRgn);
  if (icon.h >= 0) {  // where the look gives the icon a place
    EXPECT_EQ(hit(icon.h, icon.v), 7);
  }
  HideWindow(w);
  EXPECT_EQ(hit(200, 150), wNoHit) << "an invisible window is never hit";
  // The messages 7 and 42 are answered with 0.
  EXPECT_EQ(StandardWindowDef(8, w, 7, 0), 0);
  EXPECT_EQ(StandardWindowDef(8, w, 42, 0), 0);
}

TEST_F(StandardWindow, TitlesDropTheIconPrefixAndShowTheModifiedBullet) {
  char out[264];
  // The prefix runs up to and including the comma. A title that is only "ICON:128" has no comma
  // and no text after it, so nothing is left to show, and a null title also gives an empty string.
  WindowTitleForDisplay("ICON:128,Score", out);
  EXPECT_STREQ(out, "Score");
  WindowTitleForDisplay("ICON:128", out);
  EXPECT_STREQ(out, "");
  WindowTitleForDisplay("Score, two", out);
  EXPECT_STREQ(out, "Score, two") << "a comma without the prefix stays";
  WindowTitleForDisplay(nullptr, out);
  EXPECT_STREQ(out, "");

  const Rect bounds{100, 100, 220, 300};
  WindowRecord* w = NewCWindow(nullptr, &bounds, "ICON:5,Song", true, 0, kFrontmost, true, 0);
  // The same modified window is asked twice: with hand drawing off the title gains a space and a
  // bullet (three bytes in UTF-8), with it on the title is only stripped of its prefix.
  w->attributes |= kWindowDocumentModified;
  SetThemeDrawnByHand(false);
  WindowFrameTitle(w, out);
  EXPECT_STREQ(out, "Song \xE2\x80\xA2");
  SetThemeDrawnByHand(true);
  WindowFrameTitle(w, out);
  EXPECT_STREQ(out, "Song") << "the native look shows the modified state itself";
  SetThemeDrawnByHand(false);
}

TEST_F(StandardWindow, TheTitleIconIsTheTitlesIconNumberElseTheWindowsColourIcon) {
  struct Case {
    const char* title;
    int16_t colourIcon;  // 'wcic', -9997 for none
    int16_t id;
  };
  // The number in the title wins over the window's own icon, and a negative one counts. It is
  // refused when another character follows the digits (12x), when it does not fit in 16 bits
  // (99999), when it is missing, or when no comma ends it; the colour icon is used then, and -9997
  // there gives 0.
  const Case cases[] = {
      {"ICON:128,Score", -9997, 128},  {"ICON:-3,Score", -9997, -3},  {"ICON:128,Score", 300, 128},
      {"Score", 300, 300},             {"Score", -9997, 0},           {"ICON:12x,Score", -9997, 0},
      {"ICON:128", -9997, 0},          {"ICON:99999,Score", 7, 7},    {"ICON:,Score", -9997, 0},
  };
  for (const Case& c : cases) {
    WindowRecord w{};
    std::snprintf(w.title, sizeof w.title, "%s", c.title);
    w.iconIds[1] = c.colourIcon;
    EXPECT_EQ(WindowTitleIconId(&w), c.id) << c.title << " / " << c.colourIcon;
  }
  // Drawing the frame hands the window's icon to the skin.
  const Rect bounds{100, 100, 220, 300};
  WindowRecord* w = NewCWindow(nullptr, &bounds, "ICON:42,Song", true, 0, kFrontmost, true, 0);
  ASSERT_NE(w, nullptr);
  // Cleared first, so the 42 found afterwards can only have come from the draw message.
  SetSkinWindowIconId(0);
  StandardWindowDef(w->procID, w, wDraw, 0);
  EXPECT_EQ(GetSkinWindowIconId(), 42);
}

TEST_F(StandardWindow, GrowingResizesAtOnceAndLeavesTheZoomedState) {
  WindowRecord* w = Document(100, 100, 200, 120);
  // Set by hand so that the test can see the resize clear it; a window the user has sized no
  // longer has its zoomed size.
  w->attributes |= kWindowZoomed;
  const Rect to{100, 100, 300, 450};
  StandardWindowGrow(w, &to);
  Rect content{};
  GetWindowContentRect(w, &content);
  EXPECT_TRUE(EqualRect(&content, &to));
  EXPECT_EQ(w->attributes & kWindowZoomed, 0u);
  EXPECT_EQ(StandardWindowDef(0, w, wGrow, 12345), 0) << "the message itself carries no rectangle";
}

}  // namespace

namespace {

// The title procedure on a hidden window's white content.
class TitleText : public WindowTest {
 protected:
  // The window stays hidden, so the tests read only its port. Dark() steps four bytes per pixel,
  // hence the check for a depth of 32.
  void SetUp() override {
    WindowTest::SetUp();
    const Rect bounds{100, 100, 300, 400};
    w_ = NewCWindow(nullptr, &bounds, nullptr, false, 6, kFrontmost, false, 0);
    ASSERT_NE(w_, nullptr);
    ASSERT_EQ(w_->port.PixelDepth, 32);
  }
  // Paints the port white and sets black, font 0 and size 12 again, so every drawing starts from
  // the same state. Ink left by an earlier title would otherwise be counted with the next.
  void Clear() {
    SetPort(&w_->port);
    const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF}, black{0, 0, 0};
    RGBForeColor(&white);
    PaintRect(&w_->port.PortRect);
    RGBForeColor(&black);
    TextFont(0);
    TextSize(12);
  }
  // Takes x and y in port units and reads the first pixel of that unit: at pixel scale 2, (10, 5)
  // is row 10, byte 80. Only the red byte is tested, which is enough to tell black text from white
  // ground.
  bool Dark(int x, int y) const {
    const int32_t s = GetPortPixelScale(&w_->port);
    uint32_t argb = 0;
    std::memcpy(&argb, w_->port.PixelBase + static_cast<size_t>(y * s) * w_->port.PortBits.rowBytes + x * s * 4, 4);
    return ((argb >> 16) & 0xFF) < 0x80;
  }
  // Lists the pixels row by row, right and bottom excluded, so results for the same rectangle can
  // be compared element by element.
  std::vector<bool> Ink(const Rect& r) const {
    std::vector<bool> out;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) out.push_back(Dark(x, y));
    return out;
  }
  static int Count(const std::vector<bool>& v) { return static_cast<int>(std::count(v.begin(), v.end(), true)); }
  WindowRecord* w_ = nullptr;
};

TEST_F(TitleText, TheIconPrefixIsNotDrawn) {
  const Rect bar{10, 10, 30, 250};
  // Larger than the bar on every side, so a stray mark outside it would also break the match.
  const Rect area{0, 0, 40, 300};
  Clear();
  DrawWindowTitleText(&bar, "ICON:128,Score");
  const std::vector<bool> withPrefix = Ink(area);
  Clear();
  DrawWindowTitleText(&bar, "Score");
  const std::vector<bool> plain = Ink(area);
  // Two blank ports would be equal as well; this makes sure there is a title to compare.
  EXPECT_GT(Count(plain), 20) << "the title is drawn";
  EXPECT_EQ(withPrefix, plain);
}

TEST_F(TitleText, ALongTitleStaysInItsBarAndEndsInDots) {
  const Rect bar{10, 10, 30, 90};
  Clear();
  DrawWindowTitleText(&bar, "A title far too long for the bar it is given");
  // Starts at 90, the bar's right edge, which is the first column the title must not touch.
  const Rect outside{0, 90, 40, 300};
  EXPECT_EQ(Count(Ink(outside)), 0) << "nothing drawn past the bar";
  const Rect end{10, 70, 30, 90};
  EXPECT_GT(Count(Ink(end)), 0) << "the dots at the end";
  // Turned by 90 degrees in a vertical bar, still inside it.
  Clear();
  // Taller than wide (200 by 20), which is what makes the text turn.
  const Rect side{0, 200, 200, 220};
  DrawWindowTitleText(&side, "Palette");
  EXPECT_GT(Count(Ink(side)), 10);
  const Rect left{0, 0, 200, 199};
  EXPECT_EQ(Count(Ink(left)), 0);
}

}  // namespace

namespace {

// What the native window shows at (x, y) of the frame.
uint32_t ShownAt(WindowRecord* w, int32_t x, int32_t y) {
  // The start value stays in the result if the read fails; the failed expectation is recorded, but
  // the test goes on.
  uint32_t rgb = 0xDEADBEEF;
  EXPECT_TRUE(PlatformReadWindowSurfacePixel(GetNativePlatformWindow(w->nativeWindow), x, y, &rgb)) << x << "," << y;
  return rgb;
}

// The hand-drawn frame outlines the whole structure: on screen, its right
// column and bottom row have the colour of its left column, not of what lies
// inside (the content's background or the buffer's first white).
TEST_F(StandardWindow, TheHandDrawnFrameReachesItsLastColumnAndRowOnScreen) {
  SetThemeDrawnByHand(true);
  struct Case {
    int16_t procID;
    const char* what;
  };
  const Case cases[] = {{0, "document"}, {8, "document with grow box"}, {1, "dialog"}, {5, "movable modal"}};
  for (const Case& c : cases) {
    const Rect bounds{100, 100, 220, 300};
    WindowRecord* w = NewCWindow(nullptr, &bounds, "Nocturne", true, c.procID, kFrontmost, true, 0);
    ASSERT_NE(w, nullptr) << c.what;
    FlushWindowContents();
    int32_t width = 0, height = 0;
    ASSERT_TRUE(PlatformGetWindowFrame(GetNativePlatformWindow(w->nativeWindow), nullptr, nullptr, &width, &height));
    // Frame coordinates start at the structure's corner, so the top inset plus 60 is the middle of
    // the 120 unit high content.
    const int32_t midY = w->port.StructureInsets[0] + 60, midX = width / 2;
    const uint32_t edge = ShownAt(w, 0, midY);
    // If the frame had the colour of the inside, the edge comparisons below would pass without a
    // frame being there.
    ASSERT_NE(edge, ShownAt(w, w->port.StructureInsets[1] + 20, midY)) << c.what << ": the frame differs from inside";
    EXPECT_EQ(ShownAt(w, width - 1, midY), edge) << c.what << ": right column";
    EXPECT_EQ(ShownAt(w, midX, height - 1), edge) << c.what << ": bottom row";
    // A redraw leaves the same frame.
    StandardWindowDef(w->procID, w, wDraw, 0);
    FlushWindowContents();
    EXPECT_EQ(ShownAt(w, width - 1, midY), edge) << c.what << ": right column, redrawn";
    DisposeWindow(w);
  }
  SetThemeDrawnByHand(false);
}

}  // namespace
