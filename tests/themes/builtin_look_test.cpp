// The built-in look of a theme without pieces, and the choice between it
// and the native look.
#include <gtest/gtest.h>

#include <string>

#include "graphics/colors/colors.h"
#include "foundation/resources/resource_file.h"
#include "graphics/drawing/shapes.h"
#include "pictures/picture_player.h"
#include "themes/appearance.h"
#include "themes/native/native_look.h"
#include "themes/skins/skin_pieces.h"
#include "themes/theme_manager.h"
#include "themes/themes_test_support.h"

namespace {

// Turns hand drawing off after the base set-up, so each test starts in the built-in look. Tests
// that compare with the native look switch it on themselves, part way through.
class BuiltInLook : public ThemesTest {
 protected:
  void SetUp() override {
    ThemesTest::SetUp();
    SetThemeDrawnByHand(false);
  }
};

// The size of the content area. The ports made with these values are larger by the frame margins
// below.
constexpr int16_t kWidth = 200, kHeight = 120;
constexpr int16_t kTop = 24, kLeft = 4, kBottom = 4, kRight = 4;  // the built-in document frame

// Takes the rectangle and info by value, so callers can pass temporaries while the drawing call
// gets pointers that stay valid until it returns.
void Button(int16_t kind, Rect bounds, ThemeButtonDrawInfo info) {
  DrawThemeButton(&bounds, kind, &info, nullptr, nullptr, nullptr, nullptr);
}

// Draws one of each common control at fixed places, which the sample tables of two tests rely on:
// moving a control means changing the samples and reference images too. No port is passed, so a
// WindowLikePort must be made first. Coordinates start at the content's top left corner, which
// puts the frame at negative positions.
void DrawScene() {
  const Rect content = R(0, 0, kWidth, kHeight);
  BackColor(30);
  EraseRect(&content);
  // The frame goes around the content, not inside it: the title band is sampled at y -20 and the
  // left bevel at x -4.
  DrawThemeWindowFrame(kThemeDocumentWindow, &content, kThemeStateActive, nullptr,
                       kThemeWindowHasCloseBox | kThemeWindowHasFullZoom | kThemeWindowHasTitleText, nullptr, nullptr);
  Button(kThemePushButton, R(8, 8, 58, 28), ThemeButtonDrawInfo{kThemeStateActive, 0, 0});
  Button(kThemePushButton, R(66, 8, 116, 28), ThemeButtonDrawInfo{kThemeStatePressed, 0, 0});
  Button(kThemePushButton, R(124, 8, 174, 28), ThemeButtonDrawInfo{kThemeStateActive, 0, kThemeAdornmentDefault});
  Button(kThemeCheckBox, R(8, 36, 40, 52), ThemeButtonDrawInfo{kThemeStateActive, 1, 0});
  Button(kThemeRadioButton, R(48, 36, 80, 52), ThemeButtonDrawInfo{kThemeStateActive, 1, 0});
  Button(kThemePopupButton, R(88, 34, 168, 54), ThemeButtonDrawInfo{kThemeStateActive, 0, 0});
  ThemeTrackDrawInfo bar{};
  bar.kind = kThemeScrollBar;
  bar.bounds = R(184, 16, 199, 104);  // arrows above and below, 15 each
  // Half way along the range, so the thumb sits around y 60, the middle of 16 to 104. That leaves
  // y 20 as bare page for one sample and puts y 58 and 60 on the thumb for others.
  bar.min = 0, bar.max = 10, bar.value = 5;
  DrawThemeTrack(&bar, nullptr, nullptr, nullptr);
  // The whole bar with its arrows: 1 to 119 less 15 at each end leaves 16 to 104, the track bounds
  // above.
  const Rect outer = R(184, 1, 199, 119);
  DrawThemeScrollBarArrows(&outer, 0, 0, false, nullptr);
  // The frame is drawn outside this rectangle. Its top is 66, and the two frame lines are sampled
  // at y 63 and 64.
  const Rect edit = R(12, 66, 92, 84);
  DrawThemeEditTextFrame(&edit, kThemeStateActive);
  const Rect tab = R(104, 66, 150, 84);
  OxelMacDrawThemeBox(false, false, &tab, false, kSkinFrontTab, 1, 0);  // drawn by hand only
  ThemeTrackDrawInfo slider{};
  slider.kind = kThemeSlider;
  slider.bounds = R(12, 92, 160, 108);
  // At its maximum the thumb stands at the right end, so the groove is bare at x 30.
  slider.min = 0, slider.max = 10, slider.value = 10;
  slider.attributes = kThemeTrackHorizontal;
  DrawThemeTrack(&slider, nullptr, nullptr, nullptr);
}

TEST_F(BuiltInLook, BevelsGreysAndTheTitleBandMatchTheReference) {
  WindowLikePort window(kWidth, kHeight, kTop, kLeft, kBottom, kRight);
  DrawScene();
  struct Sample {
    const char* what;
    int16_t x, y;  // content coordinates
    uint32_t colour;
  };
  // Right and bottom edges are exclusive: the first button runs from 8 to 58 and 8 to 28, so its
  // last pixel is 57, 27 and its centre 33, 18.
  const Sample samples[] = {
      {"push button body", 33, 18, 0xC0C0C0},
      {"push button light edge", 9, 9, 0xFFFFFF},
      {"push button dark edge", 57, 27, 0x000000},
      {"pressed push button edge", 66, 8, 0x000000},
      {"default button ring", 124, 8, 0x000000},
      {"title band's start", 0, -20, 0x0A246A},
      {"window bevel", -4, 50, 0xC0C0C0},
      {"edit frame, outer top", 40, 63, 0x808080},
      {"edit frame, inner top", 40, 64, 0x000000},
      {"scroll bar page", 191, 20, 0xECE9D8},
      {"slider groove", 30, 100, 0x000000},
  };
  // At takes port coordinates, so the frame margins are added: the title band's sample at 0, -20
  // is read at 4, 4.
  for (const Sample& s : samples)
    EXPECT_LE(ColourDistance(window.At(s.x + kLeft, s.y + kTop), s.colour), 4)
        << s.what << std::hex << ": " << window.At(s.x + kLeft, s.y + kTop);
  int32_t w = 0, h = 0;
  const std::string pixels = PortPixelsAsArgb(window.port, &w, &h);
  // The samples name the part that is wrong, while the whole image catches changes anywhere else.
  EXPECT_TRUE(MatchesReference("builtin-light", pixels, w, h, 0.0, 0));
}

// The same rectangle, kind and info are drawn twice, with only the hand drawing switch changed
// between. The two greys lie far apart, 192 against about 237 of 255, so the small tolerance
// cannot take one look for the other.
TEST_F(BuiltInLook, DrawnByHandChoosesTheNativeLookForTheSameCall) {
  const Rect r = R(5, 5, 55, 25);
  const ThemeButtonDrawInfo info{kThemeStateActive, 0, 0};
  WindowLikePort builtIn(60, 30);
  DrawThemeButton(&r, kThemePushButton, &info, nullptr, nullptr, nullptr, nullptr);
  // The centre of the button. These ports are made without margins, so nothing is added to the
  // coordinates.
  EXPECT_EQ(builtIn.At(30, 15), 0xC0C0C0u);
  SetThemeDrawnByHand(true);
  // A new port, so the second drawing starts on a clean ground instead of over the first button.
  WindowLikePort native(60, 30);
  DrawThemeButton(&r, kThemePushButton, &info, nullptr, nullptr, nullptr, nullptr);
  EXPECT_LE(ColourDistance(native.At(30, 15), Grey(0.93f)), 3);
}

TEST_F(BuiltInLook, FrameMarginsComeFromTheThemeOrTheDefaults) {
  Rect insets;
  GetSkinFrameInsets(kThemeDocumentWindow, false, &insets);
  EXPECT_EQ(insets.top, 24);
  EXPECT_EQ(insets.left, 4);
  GetSkinFrameInsets(kThemeDialogWindow, false, &insets);  // a shadow of 1, 1
  EXPECT_EQ(insets.left, 4);
  // The shadow widens the sides it falls on: 4 + 1 = 5 on the right and at the bottom, while the
  // left stays 4.
  EXPECT_EQ(insets.right, 5);
  EXPECT_EQ(insets.bottom, 5);
  // A theme's margins, with a shadow to the left and above.
  const int16_t margins[10] = {10, 2, 3, 4, 0, 0, 0, 0, -2, -1};
  AddCollectionItem(GetCurrentThemeCollection(), MakeTag("twsh"), kThemeDocumentWindow, sizeof margins, margins);
  GetSkinFrameInsets(kThemeDocumentWindow, false, &insets);
  EXPECT_EQ(insets.top, 11);
  EXPECT_EQ(insets.left, 4);
  EXPECT_EQ(insets.bottom, 3);
  EXPECT_EQ(insets.right, 4);
  // Taken out again so that the added margins do not stay in the current theme's collection.
  RemoveCollectionItem(GetCurrentThemeCollection(), MakeTag("twsh"), kThemeDocumentWindow);
  SetThemeDrawnByHand(true);
  GetSkinFrameInsets(kThemeDocumentWindow, false, &insets);
  // The native look has its own margins, with 1 at the left instead of 4.
  EXPECT_EQ(insets.left, 1);
}

TEST_F(BuiltInLook, ScrollBarArrowsSitAtTheEndsOfTheBar) {
  const Rect bar = R(0, 0, 15, 150);
  struct Case {
    Point point;
    bool hit;
    int16_t part;
  };
  // Points are given as vertical, then horizontal: 5 and 145 lie in the 15-pixel arrows at the
  // ends of a bar 150 long, and 75 lies between them.
  const Case cases[] = {{{5, 7}, true, kThemeArrowBeforePart},
                        {{145, 7}, true, kThemeArrowAfterPart},
                        {{75, 7}, false, kThemeNoPart}};
  for (const Case& c : cases) {
    Rect track{};
    // Starts at -1, so a part number compared below must come from the call.
    int16_t part = -1;
    EXPECT_EQ(HitTestThemeScrollBarArrows(&bar, 0, 0, false, c.point, &track, &part), c.hit);
    EXPECT_EQ(part, c.part);
    // The track is filled in for a miss as well as for a hit: 0 + 15 = 15 and 150 - 15 = 135.
    EXPECT_EQ(track.top, 15);  // the span between the arrows
    EXPECT_EQ(track.bottom, 135);
  }
  // Drawn by hand there are no arrows: the whole bar is track.
  SetThemeDrawnByHand(true);
  Rect track{};
  int16_t part = -1;
  // The same point that hit the upper arrow above.
  EXPECT_FALSE(HitTestThemeScrollBarArrows(&bar, 0, 0, false, Point{5, 7}, &track, &part));
  EXPECT_EQ(track.top, 0);
  EXPECT_EQ(track.bottom, 150);
}

TEST_F(BuiltInLook, PressedArrowsDrawSunken) {
  WindowLikePort window(20, 160);
  const Rect bar = R(0, 0, 15, 150);
  // On an upright bar the left outside arrow is the upper one. The lower arrow starts at 150 - 15
  // = 135, where its light edge is sampled.
  DrawThemeScrollBarArrows(&bar, 0, kThemeLeftOutsideArrowPressed, false, nullptr);
  EXPECT_EQ(window.At(0, 0), 0x000000u);   // the pressed arrow's dark top-left edge
  EXPECT_EQ(window.At(0, 135), 0xFFFFFFu);  // the other arrow's light edge
}

TEST_F(BuiltInLook, WidgetsPackAgainstTheTitleBarsFarEnd) {
  const Rect content = R(0, 0, 200, 100);
  const uint32_t attributes = kThemeWindowHasCloseBox | kThemeWindowHasFullZoom | kThemeWindowHasTitleText;
  // One region serves both queries, because the bounds are copied out before the next call refills
  // it.
  RegionHandle region = NewRgn();
  Rect close, zoom;
  GetThemeWindowRegion(kThemeDocumentWindow, &content, 1, nullptr, attributes, kThemeCloseBoxRgn, region);
  CopyRegionBounds(region, &close);
  GetThemeWindowRegion(kThemeDocumentWindow, &content, 1, nullptr, attributes, kThemeZoomBoxRgn, region);
  CopyRegionBounds(region, &zoom);
  DisposeRgn(region);
  EXPECT_GT(close.left, zoom.left);
  // The content's right edge at 200 plus the frame's 4.
  EXPECT_LE(close.right, 204);
  EXPECT_EQ(close.bottom - close.top, 16);  // the 20-pixel band less 4
  EXPECT_LT(close.top, 0);                  // in the title band above the content
}

}  // namespace

namespace {

// The layer's own pictures, read from the staged system file, stand in for
// the glyphs the built-in look otherwise bevels by hand.
class BuiltInPictures : public BuiltInLook {
 protected:
  // A failed ASSERT here ends SetUp and the test body is skipped, but TearDown still runs, so it
  // has to cope with a file that was never opened.
  void SetUp() override {
    BuiltInLook::SetUp();
    refNum_ = OpenResFileAtPath(CAVELO_APP_DIR "/Woxel/WInit.rsr");
    ASSERT_GT(refNum_, 0) << "the staged layer file";
  }
  void TearDown() override {
    // Closed before the base class tears down, in the reverse order of SetUp.
    if (refNum_ > 0) CloseResFile(refNum_);
    BuiltInLook::TearDown();
  }
  int16_t refNum_ = 0;
};

TEST_F(BuiltInPictures, EveryFallbackPictureIsInTheLayersFile) {
  // Covers 21 ids, both ends included. EXPECT lets the loop go on, so one run names each picture
  // that is absent.
  for (int16_t id = -9018; id <= -8998; ++id) {
    Handle picture = GetPicture(id);
    EXPECT_NE(picture, nullptr) << "PICT " << id;
  }
}

TEST_F(BuiltInPictures, WidgetsArrowsThumbsAndBoxesDrawFromThePictures) {
  WindowLikePort window(kWidth, kHeight, kTop, kLeft, kBottom, kRight);
  DrawScene();
  const Rect outer = R(184, 1, 199, 119);
  // Draws over the arrows of the scene, now with the lower one pressed. On an upright bar that is
  // the right outside arrow.
  DrawThemeScrollBarArrows(&outer, 0, kThemeRightOutsideArrowPressed, false, nullptr);
  // Vertical first: the bottom right corner of the content.
  const Point corner{kHeight, kWidth};
  DrawThemeStandaloneGrowBox(corner, 0, false, kThemeStateActive);
  const Rect content = R(0, 0, kWidth, kHeight);
  RegionHandle region = NewRgn();
  // The close box is found by asking for its region instead of by fixed numbers, so its samples
  // follow it if the title bar's layout changes.
  GetThemeWindowRegion(kThemeDocumentWindow, &content, kThemeStateActive, nullptr,
                       kThemeWindowHasCloseBox | kThemeWindowHasFullZoom | kThemeWindowHasTitleText, kThemeCloseBoxRgn,
                       region);
  Rect close;
  CopyRegionBounds(region, &close);
  DisposeRgn(region);
  const int16_t cx = static_cast<int16_t>((close.left + close.right) / 2);
  const int16_t cy = static_cast<int16_t>((close.top + close.bottom) / 2);
  struct Sample {
    const char* what;
    int16_t x, y;  // content coordinates
    uint32_t colour;
  };
  // The lower arrow fills y 104 to 119, so 186, 106 is ground near its corner and 191, 111 the
  // middle of its triangle.
  const Sample samples[] = {
      {"close box face", static_cast<int16_t>(close.left + 3), static_cast<int16_t>(close.top + 2), 0xDDDDDD},
      {"close box cross", cx, cy, 0x000000},
      {"check box ticked: its mark", 13, 45, 0x000000},
      {"check box ticked: its ground", 18, 40, 0xFFFFFF},
      {"radio button on: its dot", 54, 44, 0x000000},
      {"radio button on: its ground", 57, 41, 0xFFFFFF},
      {"thumb face", 186, 58, 0xCCCCCC},
      {"thumb grip (a dark line thinner than a pixel)", 191, 60, 0x979797},
      {"up arrow's triangle", 191, 9, 0x000000},
      {"down arrow pressed: its ground", 186, 106, 0x888888},
      {"down arrow pressed: its triangle", 191, 111, 0xFFFFFF},
  };
  // A wider tolerance than the 4 for the bevelled look, since fine picture lines blend with their
  // surroundings, as the grip's grey shows.
  for (const Sample& s : samples)
    EXPECT_LE(ColourDistance(window.At(s.x + kLeft, s.y + kTop), s.colour), 24)
        << s.what << std::hex << ": " << window.At(s.x + kLeft, s.y + kTop);
  int32_t w = 0, h = 0;
  const std::string pixels = PortPixelsAsArgb(window.port, &w, &h);
  EXPECT_TRUE(MatchesReference("builtin-pictures-light", pixels, w, h, 0.0, 0));
}

}  // namespace
