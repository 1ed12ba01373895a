// Skin-drawn buttons and boxes through the appearance calls: button
// geometry with and without the theme's margins, which piece or glyph lands
// where, the fallbacks of a theme that lacks them, labels and their effects,
// the focus ring.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/colors/colors.h"
#include "graphics/drawing/shapes.h"
#include "graphics/graphics_port.h"
#include "themes/appearance.h"
#include "themes/loading/theme_setup.h"
#include "themes/skins/skin_buttons.h"
#include "themes/skins/skin_pieces.h"
#include "themes/skins/skin_test_support.h"

namespace {

using SkinButtons = SkinTest;

// Checks where skin buttons put their parts and what they paint there, using themes the tests
// build item by item. Margins, glyphs and pieces are stored in the current theme collection, and
// the geometry or drawing call that follows picks them up, so steps within a test depend on order:
// fallbacks are measured before the items that replace them are added. Geometry tests compare
// rectangles side by side; drawing tests paint into a small port and read single pixels, where
// distinct colours tell which piece, state or value was used. Label tests record the calls made to
// a label procedure instead.
constexpr uint32_t kOff = 0xC02020, kOn = 0x20C020, kOffInactive = 0x2020C0, kHover = 0xC0C020, kArrow = 0x20C0C0;

// Taking the tag as an array of five characters makes the compiler reject a literal that is not
// exactly four letters long.
void StoreMargins(const char (&tag)[5], int32_t id, int16_t top, int16_t left, int16_t bottom, int16_t right) {
  const int16_t v[10] = {top, left, bottom, right, 0, 0, 0, 0, 0, 0};
  // The second letter picks the item's size: 'twsh' stores all ten values, 20 bytes, with six
  // trailing zeros, while 'trct' stores just the four margins, 8 bytes.
  AddCollectionItem(GetCurrentThemeCollection(), MakeTag(tag), id, tag[1] == 'w' ? 20 : 8, v);
}

struct RectCase {
  const char* what;
  int16_t kind;
  ThemeButtonDrawInfo info;
  Rect expected;  // top, left, bottom, right
};

// Compares side by side, so a failure shows which edge is wrong, and carries on to the remaining
// cases.
void ExpectRect(const Rect& got, const Rect& expected, const char* what) {
  EXPECT_EQ(got.top, expected.top) << what;
  EXPECT_EQ(got.left, expected.left) << what;
  EXPECT_EQ(got.bottom, expected.bottom) << what;
  EXPECT_EQ(got.right, expected.right) << what;
}

// Braces fill a Rect as top, left, bottom, right, whereas R() in the drawing tests takes left,
// top, right, bottom. Mixing the two up still compiles.
const Rect kBounds{10, 20, 30, 100};  // top, left, bottom, right
constexpr ThemeButtonDrawInfo kActive{kThemeStateActive, 0, 0};
constexpr ThemeButtonDrawInfo kDefault{kThemeStateActive, 0, kThemeAdornmentDefault};
constexpr ThemeButtonDrawInfo kInactiveDefault{kThemeStateInactive, 0, kThemeAdornmentDefault};

TEST_F(SkinButtons, ContentRectanglesAddTheDefaultRingOnlyToActivePushButtons) {
  const RectCase plain[] = {
      {"push", kThemePushButton, kActive, {10, 20, 30, 100}},
      {"default push: one pixel all round", kThemePushButton, kDefault, {9, 19, 31, 101}},
      {"default small push", kThemePushButtonSmall, kDefault, {9, 19, 31, 101}},
      {"inactive default push", kThemePushButton, kInactiveDefault, {10, 20, 30, 100}},
      {"default bevel: no ring", kThemeBevelButton, kDefault, {10, 20, 30, 100}},
      {"check box", kThemeCheckBox, kDefault, {10, 20, 30, 100}},
  };
  // No margins are stored yet, so these rows show the built-in geometry. They must run before the
  // StoreMargins calls below.
  for (const RectCase& c : plain) {
    Rect r{};
    GetThemeButtonContentBounds(&kBounds, c.kind, &c.info, &r);
    ExpectRect(r, c.expected, c.what);
  }
  // The theme's push-button margins, then its ring.
  StoreMargins("twsh", kSkinPushButton, 1, 2, 3, 4);
  // Item 0 holds the margins of the default ring, which add to the button's own.
  StoreMargins("trct", 0, 2, 2, 1, 1);
  // Margins move each edge outwards. The push button goes from {10, 20, 30, 100} by 1, 2, 3, 4 to
  // {9, 18, 33, 104}, and the ring's 2, 2, 1, 1 then give {7, 16, 34, 105}. The bevel button has
  // no stored margins and takes no ring, so it stays put.
  const RectCase themed[] = {
      {"themed push", kThemePushButton, kActive, {9, 18, 33, 104}},
      {"themed default push", kThemePushButton, kDefault, {7, 16, 34, 105}},
      {"themed bevel", kThemeBevelButton, kDefault, {10, 20, 30, 100}},
  };
  for (const RectCase& c : themed) {
    Rect r{};
    GetSkinButtonContentRect(&kBounds, c.kind, &c.info, &r);
    ExpectRect(r, c.expected, c.what);
  }
  Rect m{};
  // The mini button uses the push button's item, and both sets are summed: 1 + 2, 2 + 2, 3 + 1 and
  // 4 + 1 make {3, 4, 4, 5}.
  GetSkinButtonMargins(kThemePushButtonMini, kThemeStateActive, kThemeAdornmentDefault, &m);
  ExpectRect(m, Rect{3, 4, 4, 5}, "mini push margins");
}

TEST_F(SkinButtons, LabelRectanglesFollowTheGlyphTheMarginsAndTheArrow) {
  // Boxes start their label at left + glyph + 4: 20 + 12 + 4 = 36. The small and mini kinds count
  // 10 and 8 pixels for the glyph, giving 34 and 32.
  const RectCase plain[] = {
      {"check box: 4 right of a 12-pixel glyph", kThemeCheckBox, kActive, {10, 36, 30, 100}},
      {"small radio button", kThemeSmallRadioButton, kActive, {10, 34, 30, 100}},
      {"mini check box", kThemeMiniCheckBox, kActive, {10, 32, 30, 100}},
      {"push: 4 outside", kThemePushButton, kActive, {6, 16, 34, 104}},
      {"pop-up: one left of the 11-pixel arrow", kThemePopupButton, kActive, {10, 20, 30, 89}},
      {"bevel: the bounds", kThemeBevelButton, kActive, {10, 20, 30, 100}},
  };
  for (const RectCase& c : plain) {
    Rect r{};
    GetThemeButtonRegion(&kBounds, c.kind, &c.info, &r);
    ExpectRect(r, c.expected, c.what);
  }
  // Only the ticked glyph is stored, yet the cases below have value 0: an unticked box still takes
  // its label offset from this width, 20 + 3 + 4 = 27. The small kind takes 2 off, is held at 2,
  // and gives 26.
  StoreSolidPiece(MakeTag("tico"), 0x2201, 3, 3, kOn);    // a tiny ticked box
  StoreSolidPiece(MakeTag("tico"), 0x2601, 15, 8, kArrow);  // the active arrow
  // Item 1 holds the arrow's margins, item 2 those of the push button's label and item 3 those of
  // the pop-up's label.
  StoreMargins("trct", 1, 2, 1, 3, 0);
  StoreMargins("trct", 2, 1, 1, 1, 1);
  // A negative margin moves an edge inwards: the pop-up label's left becomes 20 + 3 = 23.
  StoreMargins("trct", 3, 0, -3, 0, 2);
  const RectCase themed[] = {
      {"check box after a 3-pixel glyph", kThemeCheckBox, kActive, {10, 27, 30, 100}},
      {"small check box: the glyph never below 2", kThemeSmallCheckBox, kActive, {10, 26, 30, 100}},
      {"themed push", kThemePushButton, kActive, {9, 19, 31, 101}},
      // Arrow: left = 100 - 15 - 1 = 84; the label ends at 83, plus the item's 2.
      {"themed pop-up", kThemePopupButton, kActive, {10, 23, 30, 85}},
  };
  for (const RectCase& c : themed) {
    Rect r{};
    GetSkinButtonLabelRect(&kBounds, c.kind, &c.info, &r);
    ExpectRect(r, c.expected, c.what);
  }
}

TEST_F(SkinButtons, ThePopupArrowStripIsTheGlyphsOfTheStateOrElevenPixels) {
  Rect r{};
  // Without a glyph the strip is the last 11 pixels, 89 to 100, before the inset.
  GetSkinPopupArrowRect(&kBounds, kThemeStateActive, &r);
  ExpectRect(r, Rect{11, 90, 29, 99}, "no glyph: the strip inset by 1");
  StoreSolidPiece(MakeTag("tico"), 0x2601, 9, 8, kArrow);
  // The right edge is 100 - 1 = 99 and the left 100 - 9 + 1 = 92, so the default margins act as -1
  // on each side.
  GetSkinPopupArrowRect(&kBounds, kThemeStateActive, &r);
  ExpectRect(r, Rect{11, 92, 29, 99}, "the glyph's width, default margins");
  StoreMargins("trct", 1, 2, 1, 3, 0);
  // Now top is 10 - 2 = 8, left 100 - 9 - 1 = 90, bottom 30 + 3 = 33 and right 100 + 0.
  GetSkinPopupArrowRect(&kBounds, kThemeStateActive, &r);
  ExpectRect(r, Rect{8, 90, 33, 100}, "the theme's margins");
  // The stored margins count only together with a glyph of the same state, so this falls back to
  // the first result.
  GetSkinPopupArrowRect(&kBounds, kThemeStateInactive, &r);
  ExpectRect(r, Rect{11, 90, 29, 99}, "another state has no glyph");
}

void Draw(int16_t kind, Rect bounds, ThemeButtonDrawInfo info, ThemeButtonDrawProc label = nullptr) {
  DrawThemeButton(&bounds, kind, &info, nullptr, nullptr, label, nullptr);
}

TEST_F(SkinButtons, PushAndBevelButtonsDrawTheirPiecesOfTheState) {
  StoreElementPieces(kSkinPushButton, 1, 4, true);
  // State 5 is the default button, as 1 is active and 2 pressed. Push buttons get no pressed
  // pieces and bevel buttons only pressed ones, so the last two cases reach the built-in drawing.
  StoreElementPieces(kSkinPushButton, 5, 4, true);
  StoreElementPieces(kSkinBevelButtonOther, 2, 4, true);
  struct Case {
    const char* what;
    int16_t kind;
    ThemeButtonDrawInfo info;
    int x, y;
    uint32_t colour;
  };
  const Case cases[] = {
      {"active push centre", kThemePushButton, kActive, 40, 20, RingColour(kSkinPartCentre, 1)},
      {"default push corner", kThemePushButton, kDefault, 10, 10, RingColour(kSkinPartTopLeft, 5)},
      {"small push inset by 2", kThemePushButtonSmall, kActive, 12, 12, RingColour(kSkinPartTopLeft, 1)},
      {"mini push inset by 4", kThemePushButtonMini, kActive, 14, 14, RingColour(kSkinPartTopLeft, 1)},
      {"pressed bevel", kThemeBevelButton, {kThemeStatePressed, 0, 0}, 69, 29, RingColour(kSkinPartBottomRight, 2)},
      {"pressed push without its pieces: the built-in edge", kThemePushButton, {kThemeStatePressed, 0, 0}, 10, 10,
       0x000000},
      {"active bevel without its pieces: the built-in body", kThemeBevelButton, kActive, 40, 20, 0xC0C0C0},
  };
  for (const Case& c : cases) {
    // A new port for each case keeps pixels of an earlier button from satisfying a later check.
    WindowLikePort port(80, 40);
    Draw(c.kind, R(10, 10, 70, 30), c.info);
    EXPECT_EQ(port.At(c.x, c.y), c.colour) << c.what << ": " << std::hex << port.At(c.x, c.y);
  }
  // Drawn by hand, the native look draws even though the theme has pieces.
  SetThemeDrawnByHand(true);
  WindowLikePort port(80, 40);
  Draw(kThemePushButton, R(10, 10, 70, 30), kActive);
  // Two checks are needed: the first rules out the theme's piece, the second rules out that
  // nothing was drawn.
  EXPECT_NE(port.At(40, 20), RingColour(kSkinPartCentre, 1));
  EXPECT_NE(port.At(40, 20), 0xFFFFFFu);
}

TEST_F(SkinButtons, CheckBoxesAndRadioButtonsDrawTheGlyphOfTheirValueAndState) {
  // The upper byte of the id picks the glyph (0x21 box off, 0x22 box on, 0x24 radio off, 0x25
  // radio on) and the lower byte the state: 0 inactive, 1 active, 4 under the mouse.
  StoreSolidPiece(MakeTag("tico"), 0x2101, 12, 12, kOff);
  StoreSolidPiece(MakeTag("tico"), 0x2201, 12, 12, kOn);
  StoreSolidPiece(MakeTag("tico"), 0x2100, 12, 12, kOffInactive);
  StoreSolidPiece(MakeTag("tico"), 0x2104, 12, 12, kHover);
  StoreSolidPiece(MakeTag("tico"), 0x2501, 12, 12, kOn);
  StoreSolidPiece(MakeTag("tico"), 0x2400, 12, 12, kOffInactive);
  struct Case {
    const char* what;
    int16_t kind;
    ThemeButtonDrawInfo info;
    uint32_t colour;  // at the glyph's centre
  };
  const Case cases[] = {
      {"off", kThemeCheckBox, {kThemeStateActive, 0, 0}, kOff},
      {"on", kThemeCheckBox, {kThemeStateActive, 1, 0}, kOn},
      {"mixed shows the unticked glyph", kThemeCheckBox, {kThemeStateActive, 2, 0}, kOff},
      {"inactive", kThemeCheckBox, {kThemeStateInactive, 0, 0}, kOffInactive},
      {"under the mouse", kThemeCheckBox, {kThemeStateActive, 0, kThemeAdornmentRollover}, kHover},
      {"radio on", kThemeRadioButton, {kThemeStateActive, 1, 0}, kOn},
      {"inactive radio with its glyph", kThemeRadioButton, {kThemeStateInactive, 0, 0}, kOffInactive},
      {"inactive radio on, no glyph: blank", kThemeRadioButton, {kThemeStateInactive, 1, 0}, 0xFFFFFF},
      {"inactive check box on, no glyph: blank", kThemeCheckBox, {kThemeStateInactive, 1, 0}, 0xFFFFFF},
  };
  for (const Case& c : cases) {
    WindowLikePort port(80, 40);
    // Black backdrop, colour 33. A blank glyph is white, so on a white port it could not be told
    // from no drawing at all. White, colour 30, is restored before the button is drawn.
    BackColor(33);
    const Rect all = R(0, 0, 80, 40);
    EraseRect(&all);
    BackColor(30);
    // Bounds 10..30 high: the 12-pixel glyph sits at 14..26, left at 10.
    Draw(c.kind, R(10, 10, 70, 30), c.info);
    EXPECT_EQ(port.At(16, 20), c.colour) << c.what << ": " << std::hex << port.At(16, 20);
    EXPECT_EQ(port.At(16, 13), 0x000000u) << c.what << ": above the glyph is left alone";
    EXPECT_EQ(port.At(9, 20), 0x000000u) << c.what;
  }
}

TEST_F(SkinButtons, GlyphsShrinkForSmallKindsButNeverBelowTwoPixels) {
  StoreSolidPiece(MakeTag("tico"), 0x2201, 3, 3, kOn);
  WindowLikePort port(40, 40);
  // The mini kind takes 4 off the glyph, and 3 - 4 would leave nothing, so the floor of 2 applies:
  // columns and rows 10 and 11 are covered, 12 is not.
  Draw(kThemeMiniCheckBox, R(10, 10, 30, 12), ThemeButtonDrawInfo{kThemeStateActive, 1, 0});
  EXPECT_LE(ColourDistance(port.At(10, 10), kOn), 2);
  EXPECT_LE(ColourDistance(port.At(11, 11), kOn), 2);
  EXPECT_EQ(port.At(12, 10), 0xFFFFFFu);
  EXPECT_EQ(port.At(10, 12), 0xFFFFFFu);
}

TEST_F(SkinButtons, GlyphShadesLieUnderAndOverTheGlyph) {
  // A glyph with a transparent centre over its black shade, and a white
  // shade over its top-left pixel.
  StoreSolidPiece(MakeTag("tico"), 0x2101, 12, 12, kOff, [](int x, int y) {
    return x >= 4 && x < 8 && y >= 4 && y < 8 ? kClear : kCovered;
  });
  // The black shade covers the full glyph area, so it shows only where the glyph is clear: glyph
  // pixels 4 to 7, which are port columns 14 to 17 and rows 18 to 21.
  StoreShadeMask(0x2100, 12, 12);
  StoreShadeMask(0x2101, 12, 12, [](int x, int y) { return x == 0 && y == 0 ? kCovered : kClear; });
  WindowLikePort port(80, 40);
  Draw(kThemeCheckBox, R(10, 10, 70, 30), kActive);
  EXPECT_EQ(port.At(16, 20), 0x000000u);  // the glyph's hole shows the black shade
  EXPECT_EQ(port.At(12, 16), kOff);
  EXPECT_EQ(port.At(10, 14), 0xFFFFFFu);  // the white shade over the corner
}

TEST_F(SkinButtons, PopupButtonsDrawTheirFrameOnTheContentAndTheArrowGlyph) {
  StoreElementPieces(kSkinPopupButton, 1, 4, true);
  StoreSolidPiece(MakeTag("tico"), 0x2601, 9, 12, kArrow);
  WindowLikePort port(120, 40);
  Draw(kThemePopupButton, R(10, 10, 110, 30), kActive);
  EXPECT_EQ(port.At(10, 10), RingColour(kSkinPartTopLeft, 1));
  EXPECT_LE(ColourDistance(port.At(40, 20), RingColour(kSkinPartCentre, 1)), 2);
  // The arrow strip: (110 - 9 + 1, 11) to (109, 29).
  EXPECT_LE(ColourDistance(port.At(105, 20), kArrow), 2);
  // Column 100 is left of the strip, which starts at 102, so the arrow has not spread into the
  // frame's centre.
  EXPECT_NE(port.At(100, 20), kArrow);
  // Another state has no arrow glyph: the layer's arrow is drawn instead.
  WindowLikePort inactive(120, 40);
  Draw(kThemePopupButton, R(10, 10, 110, 30), ThemeButtonDrawInfo{kThemeStateInactive, 0, 0});
  EXPECT_NE(inactive.At(105, 20), kArrow);
}

struct LabelCall {
  Rect rect;
  RGBColor colour;
};
// Filled by RecordLabel and shared by the cases, so it is cleared before each Draw whose calls are
// counted.
std::vector<LabelCall> gLabels;
// Reads the foreground colour during the call, because an effect sets a different one for each
// layer.
void RecordLabel(const Rect* r, int16_t, const ThemeButtonDrawInfo*, void*, int16_t, bool) {
  RGBColor c{};
  GetForeColor(&c);
  gLabels.push_back({*r, c});
}

TEST_F(SkinButtons, LabelsGetTheirRectangleAndColourOrTheThemesEffect) {
  struct Case {
    const char* what;
    int16_t kind;
    ThemeButtonDrawInfo info;
    int16_t left, top;  // of the label rectangle
    uint16_t red, blue;
  };
  // A push button's label starts 4 outside its bounds, 10 - 4 = 6, and pressing moves it to 7 both
  // ways. The check box's starts at 10 + 12 + 4 = 26.
  const Case cases[] = {
      {"active push", kThemePushButton, kActive, 6, 6, 0, 0},
      {"pressed push moves by one", kThemePushButton, {kThemeStatePressed, 0, 0}, 7, 7, 0, 0},
      {"pressed small push stays", kThemePushButtonSmall, {kThemeStatePressed, 0, 0}, 6, 6, 0, 0},
      {"inactive push", kThemePushButton, {kThemeStateInactive, 0, 0}, 6, 6, 0x6060, 0x2020},
      {"check box", kThemeCheckBox, kActive, 26, 10, 0, 0},
  };
  for (const Case& c : cases) {
    gLabels.clear();
    WindowLikePort port(120, 40);
    Draw(c.kind, R(10, 10, 110, 30), c.info, RecordLabel);
    // Asserted, because the lines below index the first entry.
    ASSERT_EQ(gLabels.size(), 1u) << c.what;
    EXPECT_EQ(gLabels[0].rect.left, c.left) << c.what;
    EXPECT_EQ(gLabels[0].rect.top, c.top) << c.what;
    EXPECT_EQ(gLabels[0].colour.red, c.red) << c.what;
    EXPECT_EQ(gLabels[0].colour.blue, c.blue) << c.what;
  }
  // A theme effect for default push buttons (kind 0, state 5): one call per
  // layer, each in its colour, the last one in place.
  ThemeTextEffect effect{};
  effect.count = 2;
  // The last two numbers move the layer. Only the first layer is shifted, so the second must be
  // recorded at the plain label's left, 6.
  effect.layers[0] = ThemeTextEffectLayer{0xFFFF, 0, 0, 1, 1};
  effect.layers[1] = ThemeTextEffectLayer{0, 0, 0xFFFF, 0, 0};
  AddCollectionItem(GetCurrentThemeCollection(), MakeTag("ttxe"), 0 << 8 | 5, sizeof effect, &effect);
  gLabels.clear();
  WindowLikePort port(120, 40);
  Draw(kThemePushButton, R(10, 10, 110, 30), kDefault, RecordLabel);
  ASSERT_EQ(gLabels.size(), 2u);
  EXPECT_EQ(gLabels[0].colour.red, 0xFFFF);
  EXPECT_EQ(gLabels[1].colour.blue, 0xFFFF);
  EXPECT_EQ(gLabels[1].rect.left, 6);
  // The small push button's label takes the push button's effect too.
  gLabels.clear();
  Draw(kThemePushButtonSmall, R(10, 10, 110, 30), kDefault, RecordLabel);
  EXPECT_EQ(gLabels.size(), 2u);
}

TEST_F(SkinButtons, TheFocusRingFramesTheLabel) {
  StoreElementPieces(kSkinFocusRing, 0, 2, false);
  WindowLikePort port(120, 40);
  // A push button's label is its bounds outset by 4; the ring's margins (1) lie outside that.
  Draw(kThemePushButton, R(10, 10, 110, 30), ThemeButtonDrawInfo{kThemeStateActive, 0, kThemeAdornmentFocus});
  // The label spans 6 to 114 by 6 to 34, and one more pixel makes the ring 5 to 115 by 5 to 35.
  // Right and bottom are exclusive, so its last pixel is (114, 34).
  EXPECT_EQ(port.At(5, 5), RingColour(kSkinPartTopLeft, 0));
  EXPECT_EQ(port.At(114, 34), RingColour(kSkinPartBottomRight, 0));
  // Without the pieces: the built-in dotted ring.
  SetCurrentThemeCollection(NewCollection());
  WindowLikePort plain(120, 40);
  Draw(kThemePushButton, R(10, 10, 110, 30), ThemeButtonDrawInfo{kThemeStateActive, 0, kThemeAdornmentFocus});
  EXPECT_NE(plain.At(6, 6), plain.At(7, 6));  // dotted, one pixel inside the ring's frame
  // Either neighbour may be the black dot, so the check does not depend on where the dotting
  // starts.
  EXPECT_TRUE(plain.At(6, 6) == 0 || plain.At(7, 6) == 0);
  EXPECT_EQ(plain.At(5, 5), 0xFFFFFFu);
}

TEST_F(SkinButtons, EditTextAndListBoxFramesDrawTheirPiecesAndShades) {
  StoreElementPieces(kSkinEditTextFrame, 1, 3, false);
  WindowLikePort port(60, 40);
  const Rect edit = R(10, 10, 50, 30);  // frame (7, 7, 53, 33)
  DrawThemeEditTextFrame(&edit, kThemeStateActive);
  EXPECT_EQ(port.At(7, 7), RingColour(kSkinPartTopLeft, 1));
  // The frame's bottom edge is 33, exclusive, so row 32 is the last one of the bottom piece.
  EXPECT_EQ(port.At(30, 32), RingColour(kSkinPartBottom, 1));
  EXPECT_EQ(port.At(30, 20), 0xFFFFFFu);  // no centre
  // The list box lacks its pieces: the built-in black frame.
  const Rect list = R(10, 10, 50, 30);  // frame (8, 8, 52, 32)
  // The list box has the same rectangle as the edit text, so it needs a port without the first
  // frame.
  WindowLikePort other(60, 40);
  DrawThemeListBoxFrame(&list, kThemeStateActive);
  EXPECT_EQ(other.At(8, 20), 0x000000u);
}

}  // namespace
