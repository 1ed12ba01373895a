// The skin's menus and tabs drawn into offscreen ports from a small
// generated theme: every piece in its own colour, sampled where it lands;
// pieces the theme lacks fall back to the flat colours and lines, and tabs
// to the look of their element.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/memory/memory.h"
#include "foundation/resource_bytes.h"
#include "foundation/resources/resource_file.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/shapes.h"
#include "graphics/pixels/offscreen.h"
#include "themes/appearance.h"
#include "themes/effects/text_effects.h"
#include "themes/skins/skin_menus.h"
#include "themes/theme_manager.h"
#include "themes/themes_host.h"
#include "themes/themes_test_support.h"

namespace {

// A 'tico' or 'tbed' piece: width, height, then a colour and a mask plane
// of host-order 0x00RRGGBB words. The two columns at each end get their own
// colours when given, so a stretched middle shows where the ends went.
std::vector<uint8_t> Piece(int16_t w, int16_t h, uint32_t rgb, uint32_t leftRgb = 0xFFFFFFFF,
                           uint32_t rightRgb = 0xFFFFFFFF) {
  std::vector<uint8_t> bytes(4 + static_cast<size_t>(w) * h * 8);
  std::memcpy(bytes.data(), &w, 2);
  std::memcpy(bytes.data() + 2, &h, 2);
  const size_t plane = static_cast<size_t>(w) * h * 4;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t c = rgb;
      if (x < 2 && leftRgb != 0xFFFFFFFF) c = leftRgb;
      if (x >= w - 2 && rightRgb != 0xFFFFFFFF) c = rightRgb;
      const size_t at = 4 + (static_cast<size_t>(y) * w + x) * 4;
      const uint32_t colour = c & 0xFFFFFF, opaque = 0xFFFFFF;
      std::memcpy(bytes.data() + at, &colour, 4);
      std::memcpy(bytes.data() + plane + at, &opaque, 4);
    }
  return bytes;
}

void AddItem(FourCharTag tag, int32_t id, const std::vector<uint8_t>& bytes) {
  ASSERT_EQ(noErr, AddCollectionItem(GetCurrentThemeCollection(), tag, id,
                                     static_cast<int32_t>(bytes.size()), bytes.data()));
}

// The nine pieces of a framed element in a state, in colours by part.
void AddElement(int16_t element, int32_t state, uint32_t edgeRgb, uint32_t centreRgb) {
  for (int32_t part : {3, 5, 10, 12, 1, 2, 4, 8})
    AddItem(MakeTag("tbed"), element << 16 | part << 8 | state, Piece(3, 3, edgeRgb));
  AddItem(MakeTag("tbed"), element << 16 | 15 << 8 | state, Piece(3, 3, centreRgb));
}

void AddEffect(int32_t element, int32_t state, std::initializer_list<ThemeTextEffectLayer> layers) {
  ThemeTextEffect e{};
  for (const ThemeTextEffectLayer& l : layers) e.layers[e.count++] = l;
  std::vector<uint8_t> bytes(sizeof e);
  std::memcpy(bytes.data(), &e, sizeof e);
  AddItem(MakeTag("ttxe"), element * 256 + state, bytes);
}

struct Call {
  Rect rect;
  uint32_t fore;
  int32_t a, b;
};
std::vector<Call> gCalls;

uint32_t ForeNow() {
  RGBColor c;
  GetForeColor(&c);
  return uint32_t(c.red >> 8) << 16 | uint32_t(c.green >> 8) << 8 | uint32_t(c.blue >> 8);
}
void TextProc(const Rect* r, int16_t, bool, void*) { gCalls.push_back({*r, ForeNow(), 0, 0}); }
void TabLabel(const Rect* r, int16_t style, int16_t direction, int16_t, bool, void*) {
  gCalls.push_back({*r, ForeNow(), style, direction});
}

class SkinMenus : public ThemesTest {
 protected:
  void SetUp() override {
    ThemesTest::SetUp();
    SetCurrentThemeCollection(nullptr);  // a skin theme without pieces
    gCalls.clear();
  }
  void TearDown() override {
    SetCurrentThemeCollection(nullptr);
    ThemesTest::TearDown();
  }
};

TEST_F(SkinMenus, ABarWithoutItsGlyphIsFlatWithTwoLinesAtItsFoot) {
  struct Row {
    uint32_t state;
    bool dark;
    uint32_t fill;
  };
  const Row rows[] = {{0, false, 0xECE9D8}, {1, false, 0x0000FF}, {3, false, 0xECE9D8}, {4, false, 0xC0C0FF},
                      {0, true, 0xE0E0E0},  {1, true, 0x0000FF},  {4, true, 0x00FFFF}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.state << (r.dark ? " dark" : " light"));
    SetThemeDarkMode(r.dark ? kThemeDarkOn : kThemeDarkOff);
    WindowLikePort port(100, 30);
    const Rect bar = R(0, 0, 100, 22);
    ASSERT_EQ(noErr, DrawThemeMenuBarBackground(&bar, r.state));
    EXPECT_EQ(r.fill, port.At(50, 10));
    EXPECT_EQ(r.fill, port.At(99, 19));
    EXPECT_EQ(0xFFFFFFu, port.At(50, 20));
    EXPECT_EQ(0x7F9DB9u, port.At(0, 21));
    EXPECT_EQ(0x7F9DB9u, port.At(99, 21));
    EXPECT_EQ(0xFFFFFFu, port.At(50, 22));  // nothing below the bar
  }
}

TEST_F(SkinMenus, TheBarGlyphKeepsItsEndsAndStretchesItsMiddle) {
  AddItem(MakeTag("tico"), kSkinMenuBarGlyph + 1, Piece(8, 22, 0xFF0000, 0x00FF00, 0x0000FF));
  WindowLikePort port(120, 30);
  const Rect bar = R(10, 0, 110, 22);
  DrawThemeMenuBarBackground(&bar, 1);
  EXPECT_EQ(0x00FF00u, port.At(10, 10));
  EXPECT_EQ(0xFF0000u, port.At(60, 10));
  EXPECT_EQ(0x0000FFu, port.At(109, 10));
  EXPECT_EQ(0xFF0000u, port.At(60, 21));  // no lines over the glyph
  EXPECT_EQ(0xFFFFFFu, port.At(9, 10));
  DrawThemeMenuBarBackground(&bar, 0);  // no glyph for this state
  EXPECT_EQ(0xECE9D8u, port.At(60, 10));
}

TEST_F(SkinMenus, TitlesTakeTheirStatesInkOrTheThemesEffect) {
  WindowLikePort port(120, 30);
  const Rect bar = R(0, 0, 120, 22), title = R(20, 0, 60, 22);
  struct Row {
    uint32_t state;
    uint32_t ink;
  };
  for (const Row& r : {Row{0, 0x000000}, Row{1, 0xFFFFFF}, Row{3, 0xA0A0A0}, Row{4, 0x000000}}) {
    SCOPED_TRACE(r.state);
    gCalls.clear();
    DrawThemeMenuTitle(&bar, &title, r.state, 0, TextProc, nullptr);
    ASSERT_EQ(1u, gCalls.size());
    EXPECT_EQ(r.ink, gCalls[0].fore);
    EXPECT_EQ(title.left, gCalls[0].rect.left);
  }
  SetThemeDarkMode(kThemeDarkOn);
  gCalls.clear();
  DrawThemeMenuTitle(&bar, &title, 3, 0, TextProc, nullptr);
  EXPECT_EQ(0xA0A0A0u, gCalls.at(0).fore);  // grey whatever the appearance
  AddEffect(kTextEffectMenuTitle, 1, {{0x1100, 0x2200, 0x3300, 1, 1}, {0xFF00, 0xFF00, 0, 0, 0}});
  gCalls.clear();
  DrawThemeMenuTitle(&bar, &title, 1, 0, TextProc, nullptr);
  ASSERT_EQ(2u, gCalls.size());
  EXPECT_EQ(0x112233u, gCalls[0].fore);
  EXPECT_EQ(title.left + 1, gCalls[0].rect.left);
  EXPECT_EQ(0xFFFF00u, gCalls[1].fore);
  EXPECT_EQ(0x0000FFu, port.At(40, 10));  // the background still in the title's state
}

TEST_F(SkinMenus, DisabledItemsAreEmbossedInASkinThemeAndGreyWhenDrawnByHand) {
  WindowLikePort port(120, 60);
  const Rect menu = R(0, 0, 120, 60), item = R(0, 10, 120, 28);
  ThemeMenuItemInfo info{"Open", item, 0, 0, nullptr, 0};
  DrawThemeMenuItem(&menu, &item, 0, 60, kThemeMenuDisabled, kThemeMenuItemPlain, TextProc, &info);
  ASSERT_EQ(2u, gCalls.size());
  EXPECT_EQ(0xFFFFFFu, gCalls[0].fore);
  EXPECT_EQ(item.left + 16 + 1, gCalls[0].rect.left);
  EXPECT_EQ(item.top + 1, gCalls[0].rect.top);
  EXPECT_EQ(0xA0A0A0u, gCalls[1].fore);
  EXPECT_EQ(item.left + 16, gCalls[1].rect.left);
  EXPECT_EQ(item.top, gCalls[1].rect.top);
  SetThemeDrawnByHand(true);
  for (bool dark : {false, true}) {
    SetThemeDarkMode(dark ? kThemeDarkOn : kThemeDarkOff);
    gCalls.clear();
    DrawThemeMenuItem(&menu, &item, 0, 60, kThemeMenuDisabled, kThemeMenuItemPlain, TextProc, &info);
    ASSERT_EQ(1u, gCalls.size());
    EXPECT_EQ(dark ? 0x606060u : 0x606020u, gCalls[0].fore);
  }
}

TEST_F(SkinMenus, ItemBackgroundsByStateWithTheChosenItemsGlyph) {
  WindowLikePort port(120, 60);
  const Rect menu = R(0, 0, 120, 60), item = R(0, 10, 120, 28);
  ThemeMenuItemInfo info{"Open", item, 0, 0, nullptr, 0};
  DrawThemeMenuItem(&menu, &item, 0, 60, kThemeMenuSelected, kThemeMenuItemPlain, TextProc, &info);
  EXPECT_EQ(0x0000FFu, port.At(60, 20));
  EXPECT_EQ(0xFFFFFFu, gCalls.at(0).fore);
  DrawThemeMenuItem(&menu, &item, 0, 60, kSkinMenuUnderMouse, kThemeMenuItemPlain, nullptr, nullptr);
  EXPECT_EQ(0xC0C0FFu, port.At(60, 20));
  EXPECT_EQ(0xFFFFFFu, port.At(60, 28));  // the flat colour stays in the item
  AddItem(MakeTag("tico"), kSkinMenuItemGlyph, Piece(6, 6, 0x804000));
  DrawThemeMenuItem(&menu, &item, 0, 60, kThemeMenuSelected, kThemeMenuItemPlain, nullptr, nullptr);
  EXPECT_EQ(0x804000u, port.At(60, 20));
  EXPECT_EQ(0x804000u, port.At(60, 28));  // the glyph fills the item one pixel taller
  // Normal and disabled items take the menu's brush over the same height.
  DrawThemeMenuBackground(&menu);
  const uint32_t brush = port.At(60, 40);
  DrawThemeMenuItem(&menu, &item, 0, 60, kThemeMenuActive, kThemeMenuItemPlain, nullptr, nullptr);
  EXPECT_EQ(brush, port.At(60, 20));
  EXPECT_EQ(brush, port.At(60, 28));
  EXPECT_TRUE(gCalls.size() == 1);  // no procedure, no text
}

TEST_F(SkinMenus, ASeparatorItemDrawsItsBackgroundAndALineOnly) {
  WindowLikePort port(120, 60);
  const Rect menu = R(0, 0, 120, 60), item = R(0, 10, 120, 20);
  ThemeMenuItemInfo info{"-", item, 0, 0, nullptr, 0x12};
  DrawThemeMenuItem(&menu, &item, 0, 60, kThemeMenuDisabled, kThemeMenuItemHierarchical, TextProc, &info);
  EXPECT_TRUE(gCalls.empty());
  EXPECT_EQ(0xA0A0A0u, port.At(60, 15));
  EXPECT_EQ(0xFFFFFFu, port.At(60, 16));
  const uint32_t brush = port.At(60, 12);
  for (int y : {11, 13, 17, 19}) EXPECT_EQ(brush, port.At(8, y)) << y;  // no check mark
}

TEST_F(SkinMenus, SeparatorsRunAcrossOrDownTheirRectangle) {
  WindowLikePort port(60, 60);
  const Rect across = R(10, 10, 50, 14);
  DrawThemeMenuSeparator(&across);
  EXPECT_EQ(0xA0A0A0u, port.At(14, 12));
  EXPECT_EQ(0xA0A0A0u, port.At(46, 12));
  EXPECT_EQ(0xFFFFFFu, port.At(14, 13));
  EXPECT_EQ(0xFFFFFFu, port.At(13, 12));  // nothing before left + 4
  EXPECT_EQ(0xFFFFFFu, port.At(47, 12));  // nor past right - 4
  port.port->PortRect = port.port->PortRect;
  const Rect down = R(20, 20, 22, 50);
  DrawThemeMenuSeparator(&down);
  EXPECT_EQ(0xA0A0A0u, port.At(20, 20));
  EXPECT_EQ(0xA0A0A0u, port.At(20, 49));
  EXPECT_EQ(0xFFFFFFu, port.At(21, 30));
  EXPECT_EQ(0xFFFFFFu, port.At(20, 50));
  int16_t height = 0, extra = 0;
  GetThemeMenuSeparatorHeight(&height);
  GetThemeMenuTitleExtra(&extra);
  EXPECT_EQ(2, height);
  EXPECT_EQ(14, extra);
  GetThemeMenuBarHeight(&height);
  EXPECT_EQ(22, height);
}

TEST_F(SkinMenus, IconsMarksAndSubmenuArrowsTakeTheirPlaces) {
  // A 'SICN' list in the resource chain stands for icon 5.
  ThemeHostProcs host;
  static int plotted = 0;
  static Rect plottedAt;
  plotted = 0;
  host.PlotIconByID = [](const Rect* r, int16_t id, bool) {
    plotted = id;
    plottedAt = *r;
  };
  host.GetMenuItemIconSize = [](int16_t, int16_t* w, int16_t* h) { *w = 24, *h = 20; };
  ScopedThemeHost fake(host);
  WindowLikePort port(160, 60);
  const Rect menu = R(0, 0, 160, 60), item = R(0, 10, 160, 30);
  ThemeMenuItemInfo colour{"Open", item, 5, 0, nullptr, 0};
  DrawThemeMenuItem(&menu, &item, 0, 60, kThemeMenuActive, kThemeMenuItemPlain, TextProc, &colour);
  EXPECT_EQ(261, plotted);
  EXPECT_EQ(16, plottedAt.left);
  EXPECT_EQ(40, plottedAt.right);   // its own size
  EXPECT_EQ(10, plottedAt.top);     // centred: 20 - 20 / 2
  EXPECT_EQ(16 + 24, gCalls.at(0).rect.left);  // after the icon
  ThemeMenuItemInfo reduced{"Open", item, 5, kThemeMenuIconReduced, nullptr, 7};
  gCalls.clear();
  DrawThemeMenuItem(&menu, &item, 0, 60, kThemeMenuActive, kThemeMenuItemPlain, TextProc, &reduced);
  EXPECT_EQ(32, plottedAt.right);  // a 16 x 16 square
  EXPECT_EQ(12, plottedAt.top);
  EXPECT_EQ(16 + 16, gCalls.at(0).rect.left);

  // The check mark: ink left of the text, none without a mark.
  const Rect clear = R(0, 0, 160, 60);
  auto inkIn = [&](int x0, int x1) {
    int ink = 0;
    for (int y = item.top; y < item.bottom; ++y)
      for (int x = x0; x < x1; ++x) ink += port.At(x, y) == 0x000000 ? 1 : 0;
    return ink;
  };
  ThemeMenuItemInfo plain{"Open", item, 0, 0, nullptr, 0};
  EraseRect(&clear);
  DrawThemeMenuItem(&menu, &item, 0, 60, kThemeMenuActive, kThemeMenuItemPlain, TextProc, &plain);
  EXPECT_EQ(0, inkIn(0, 16));
  ThemeMenuItemInfo checked{"Open", item, 0, 0, nullptr, 0x12};
  DrawThemeMenuItem(&menu, &item, 0, 60, kThemeMenuActive, kThemeMenuItemPlain, TextProc, &checked);
  EXPECT_GT(inkIn(0, 16), 4);
  // A submenu item's mark byte is its submenu's id: no mark drawn.
  ThemeMenuItemInfo submenu{"More", item, 0, kThemeMenuIconSubmenu, nullptr, 0x12};
  DrawThemeMenuItem(&menu, &item, 0, 60, kThemeMenuActive, kThemeMenuItemHierarchical, TextProc, &submenu);
  EXPECT_EQ(0, inkIn(0, 16));
  // Its arrow points right, its tip at the text's right - 2.
  EXPECT_GT(inkIn(140, 158), 10);
  EXPECT_EQ(0x000000u, port.At(155, 20));
  EXPECT_EQ(0x000000u, port.At(154, 17));
  EXPECT_NE(0x000000u, port.At(159, 20));
  EXPECT_NE(0x000000u, port.At(155, 15));
}

TEST_F(SkinMenus, SmallIconListsPlotAtTheItemsLeft) {
  PrivateAppFolder app;
  app.Write("icons.rsr", ResourceBytes({{MakeTag("SICN"), 256 + 9, std::string(32, '\xFF')}}).Done());
  ASSERT_GT(OpenResFileAtPath(app.File("icons.rsr").c_str()), 0);
  WindowLikePort port(160, 60);
  const Rect menu = R(0, 0, 160, 60), item = R(0, 10, 160, 30);
  ThemeMenuItemInfo small{"Open", item, 9, kThemeMenuIconSmall, nullptr, 0};
  DrawThemeMenuItem(&menu, &item, 0, 60, kThemeMenuActive, kThemeMenuItemPlain, TextProc, &small);
  EXPECT_EQ(0x000000u, port.At(16, 12));
  EXPECT_EQ(0x000000u, port.At(31, 27));
  EXPECT_NE(0x000000u, port.At(32, 20));
  EXPECT_EQ(16 + 16, gCalls.at(0).rect.left);
}

TEST_F(SkinMenus, AnItemImageIsCopiedAtItsSizeAndHalfFadedWhenDisabled) {
  GraphicsPort* image = NewOffscreenPort(8, 6, 32, 1);
  ASSERT_NE(nullptr, image);
  {
    GraphicsPort* saved = nullptr;
    GetPort(&saved);
    SetPort(image);
    ForeColorRGB24(0xFF0000);
    const Rect all = R(0, 0, 8, 6);
    PaintRect(&all);
    SetPort(saved);
  }
  WindowLikePort port(160, 60);
  const Rect menu = R(0, 0, 160, 60), item = R(0, 10, 160, 30);
  ThemeMenuItemInfo info{"Open", item, 0, 0, image, 0};
  DrawThemeMenuItem(&menu, &item, 0, 60, kThemeMenuActive, kThemeMenuItemPlain, TextProc, &info);
  EXPECT_EQ(0xFF0000u, port.At(16, 17));  // centred: 20 - 6 / 2
  EXPECT_EQ(0xFF0000u, port.At(23, 22));
  EXPECT_NE(0xFF0000u, port.At(24, 20));
  EXPECT_NE(0xFF0000u, port.At(20, 16));
  EXPECT_EQ(16 + 8, gCalls.at(0).rect.left);  // the text after the image
  const Rect clear = R(0, 0, 160, 60);
  EraseRect(&clear);
  DrawThemeMenuItem(&menu, &item, 0, 60, kThemeMenuDisabled, kThemeMenuItemPlain, TextProc, &info);
  const uint32_t faded = port.At(20, 20);
  EXPECT_GT((faded >> 8) & 0xFF, 0x40);  // the background shows through
  EXPECT_GT((faded >> 16) & 0xFF, (faded >> 8) & 0xFF);
  DisposeGWorld(image);
}

TEST_F(SkinMenus, TabPanesSmallerThanSevenPixelsAreNotDrawn) {
  WindowLikePort port(60, 60);
  const Rect tiny = R(0, 0, 6, 40);
  DrawThemeTabPane(&tiny, 1);
  EXPECT_EQ(0xFFFFFFu, port.At(2, 2));
  const Rect pane = R(10, 10, 50, 40);  // R: 10..48 x 10..38
  DrawThemeTabPane(&pane, 1);
  EXPECT_EQ(0xC0C0C0u, port.At(30, 25));
  EXPECT_EQ(0x909090u, port.At(10, 25));
  EXPECT_EQ(0x909090u, port.At(47, 25));
  EXPECT_EQ(0xB0B0B0u, port.At(48, 25));
  EXPECT_EQ(0xB0B0B0u, port.At(30, 38));
  EXPECT_EQ(0xC0C0C0u, port.At(49, 25));
  EXPECT_EQ(0xC0C0C0u, port.At(30, 39));
  EXPECT_EQ(0xFFFFFFu, port.At(48, 10));  // the shadow starts a pixel down
  EXPECT_EQ(0xFFFFFFu, port.At(50, 25));
  // Lighter once the theme has the bar's glyph for the state.
  AddItem(MakeTag("tico"), kSkinMenuBarGlyph + 1, Piece(4, 4, 0x123456));
  DrawThemeTabPane(&pane, 1);
  EXPECT_EQ(0xE0E0E0u, port.At(30, 25));
  DrawThemeTabPane(&pane, 0);
  EXPECT_EQ(0xC0C0C0u, port.At(30, 25));
}

TEST_F(SkinMenus, TabsDrawFromTheirElementsPiecesWithTheirLabels) {
  AddElement(1009, 1, 0x00FF00, 0xFF0000);
  AddElement(1010, 1, 0x0000FF, 0xFFFF00);
  AddEffect(kTextEffectTab, kThemeTabFront, {{0x0100, 0x0200, 0x0300, 0, 2}});
  WindowLikePort port(120, 40);
  const Rect front = R(10, 10, 50, 30), back = R(60, 10, 100, 30);
  DrawThemeTab(&front, kThemeTabFront, kThemeTabNorth, TabLabel, nullptr);
  DrawThemeTab(&back, kThemeTabNonFront, kThemeTabNorth, TabLabel, nullptr);
  // Front: moved down one and one wider; centre red, edges green.
  EXPECT_EQ(0xFF0000u, port.At(30, 20));
  EXPECT_EQ(0x00FF00u, port.At(10, 20));
  EXPECT_EQ(0x00FF00u, port.At(50, 20));
  EXPECT_LE(ColourDistance(0x00FF00u, port.At(30, 11)), 2);  // a stretched edge, filtered
  EXPECT_EQ(0xFFFFFFu, port.At(30, 10));
  EXPECT_EQ(0xE0E0E0u, port.At(30, 30));  // the join to its pane
  EXPECT_EQ(0xFFFFFFu, port.At(10, 30));
  // Back: moved in at the top and the left.
  EXPECT_EQ(0xFFFF00u, port.At(80, 20));
  EXPECT_EQ(0x0000FFu, port.At(61, 20));
  EXPECT_EQ(0xFFFFFFu, port.At(60, 20));
  EXPECT_EQ(0xFFFFFFu, port.At(80, 10));
  ASSERT_EQ(2u, gCalls.size());
  // The front label through its effect (moved 2 right), inset by 2 in the
  // tab's own rectangle.
  EXPECT_EQ(0x010203u, gCalls[0].fore);
  EXPECT_EQ(10 + 2 + 2, gCalls[0].rect.left);
  EXPECT_EQ(11 + 2, gCalls[0].rect.top);
  EXPECT_EQ(50 - 2 + 2, gCalls[0].rect.right);
  EXPECT_EQ(kThemeTabFront, gCalls[0].a);
  EXPECT_EQ(kThemeTabNorth, gCalls[0].b);
  EXPECT_EQ(61 + 2, gCalls[1].rect.left);
  EXPECT_EQ(kThemeTabNonFront, gCalls[1].a);
}

TEST_F(SkinMenus, TabsWithoutPiecesTakeTheirElementsOwnLook) {
  WindowLikePort port(120, 40);
  const Rect front = R(10, 10, 50, 30), back = R(60, 10, 100, 30);
  DrawThemeTab(&front, kThemeTabFront, kThemeTabNorth, nullptr, nullptr);
  DrawThemeTab(&back, kThemeTabNonFront, kThemeTabNorth, nullptr, nullptr);
  EXPECT_EQ(0xE0E0E0u, port.At(30, 22));  // the front tab's light face
  EXPECT_EQ(0xB0B0B0u, port.At(80, 16));  // the back tab's darker one
  EXPECT_NE(0xFFFFFFu, port.At(10, 20));  // an outline at the side
  // A theme drawn by hand has no pieces: its tabs are the native look's.
  SetThemeDrawnByHand(true);
  const Rect clear = R(0, 0, 120, 40);
  EraseRect(&clear);
  DrawThemeTab(&front, kThemeTabFront, kThemeTabNorth, nullptr, nullptr);
  EXPECT_LE(ColourDistance(0x00A4FFu, port.At(30, 20)), 3);  // the look's "on" blue
}

}  // namespace
