// The native look drawn light and dark into an offscreen port that stands
// for a document window: sampled at points against the look's colours, and
// compared with reviewed reference images.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "graphics/graphics_port.h"
#include "themes/appearance.h"
#include "themes/native/native_look.h"
#include "themes/theme_manager.h"
#include "themes/themes_test_support.h"

namespace {

// Draws one fixed scene of controls and checks the pixels, once in light and once in dark.
// DrawScene paints in content coordinates, where (0, 0) is the corner inside the window frame, and
// the sample table names its points in those same coordinates. The test sets the appearance, makes
// the port, draws, and only then reads, first point by point and then as a whole image. Moving a
// control in the scene therefore means moving its samples and renewing both references.
constexpr int16_t kWidth = 240, kHeight = 170;  // content
// Frame widths around the content. They let samples have negative coordinates: the outline at x =
// -1 is read from port column -1 + 1 = 0, and the title band at y = -22 from row -22 + 24 = 2.
constexpr int16_t kTop = 24, kLeft = 1, kBottom = 1, kRight = 1;

ThemeButtonDrawInfo Info(uint32_t state, uint16_t value = 0, uint16_t adornment = 0) {
  return ThemeButtonDrawInfo{state, value, adornment};
}

// No label procedure is passed, so a sample at a button's centre meets its bare face, not text.
void Button(int16_t kind, Rect bounds, ThemeButtonDrawInfo info) {
  DrawThemeButton(&bounds, kind, &info, nullptr, nullptr, nullptr, nullptr);
}

// Every control of the look, in content coordinates, under a titled frame.
void DrawScene() {
  const Rect content = R(0, 0, kWidth, kHeight);
  // The background goes down first because it fills the whole content. The window background
  // sample at (236, 165) relies on nothing covering it later: the scroll bar ends at 160.
  EraseMacBackground(&content);
  static char title[] = "Score";
  DrawThemeWindowFrame(kThemeDocumentWindow, &content, kThemeStateActive, nullptr,
                       kThemeWindowHasCloseBox | kThemeWindowHasFullZoom | kThemeWindowHasCollapseBox |
                           kThemeWindowHasTitleText,
                       [](const Rect*, int16_t, bool, void*) {}, title);
  Button(kThemePushButton, R(8, 8, 58, 28), Info(kThemeStateActive));
  Button(kThemePushButton, R(64, 8, 114, 28), Info(kThemeStateActive, 0, kThemeAdornmentRollover));
  Button(kThemePushButton, R(120, 8, 170, 28), Info(kThemeStatePressed));
  Button(kThemePushButton, R(176, 8, 226, 28), Info(kThemeStateInactive));
  // For a default button the value is its pulse phase. Fixing it at 40 gives the sample one
  // definite colour.
  Button(kThemePushButton, R(8, 36, 58, 56), Info(kThemeStateActive, 40, kThemeAdornmentDefault));
  Button(kThemeCheckBox, R(68, 38, 92, 54), Info(kThemeStateActive, 1));
  Button(kThemeCheckBox, R(96, 38, 120, 54), Info(kThemeStateActive, 0));
  Button(kThemeRadioButton, R(128, 38, 152, 54), Info(kThemeStateActive, 1));
  Button(kThemeRadioButton, R(160, 38, 184, 54), Info(kThemeStateActive, 0));
  Button(kThemePopupButton, R(8, 64, 108, 84), Info(kThemeStateActive));
  const Rect front = R(116, 64, 166, 84), back = R(170, 64, 220, 84);
  DrawThemeTab(&front, kThemeTabFront, kThemeTabNorth, nullptr, nullptr);
  DrawThemeTab(&back, kThemeTabNonFront, kThemeTabNorth, nullptr, nullptr);
  ThemeTrackDrawInfo bar{};
  bar.kind = kThemeScrollBar;
  bar.bounds = R(222, 8, 237, 160);
  // These values put the thumb over y = 63 and leave y = 120 to the bare track, which the two
  // scroll bar samples depend on.
  bar.min = 0, bar.max = 100, bar.value = 30;
  bar.trackInfo.scrollbar.viewsize = 50;
  DrawThemeTrack(&bar, nullptr, nullptr, nullptr);
  ThemeTrackDrawInfo slider{};
  slider.kind = kThemeSlider;
  slider.bounds = R(8, 92, 120, 108);
  // Half of the range puts the knob near the middle, (8 + 120) / 2 = 64, under the sample at x =
  // 65 and well clear of the bar's sample at x = 20.
  slider.min = 0, slider.max = 100, slider.value = 50;
  slider.attributes = kThemeTrackHorizontal;
  DrawThemeTrack(&slider, nullptr, nullptr, nullptr);
  // The last item ends at 158 and the menu at 166, so the sample at y = 163 sees the plain menu
  // background.
  const Rect menu = R(8, 116, 120, 166), chosen = R(9, 118, 119, 136), separator = R(9, 137, 119, 139),
             item = R(9, 140, 119, 158);
  DrawThemeMenuBackground(&menu);
  DrawThemeMenuItem(&menu, &chosen, 116, 166, kThemeMenuSelected, kThemeMenuItemPlain, nullptr, nullptr);
  DrawThemeMenuSeparator(&separator);
  DrawThemeMenuItem(&menu, &item, 116, 166, kThemeMenuActive, kThemeMenuItemPlain, nullptr, nullptr);
  // The frame lies outside this rectangle: its two rings are sampled at x = 128 and 129, left of
  // the edge at 130.
  const Rect edit = R(130, 120, 210, 140);
  DrawThemeEditTextFrame(&edit, kThemeStateActive);
}

struct Sample {
  const char* what;
  int16_t x, y;  // content coordinates
  uint32_t light, dark;
  // Largest ColourDistance accepted, from 2 on the window background to 48 on the check mark and
  // the radio dot.
  int tolerance;
};

// The look's colours at points where the drawing is flat or at a known
// gradient stop (a gradient of 2n stops reaches stop n at half height).
const Sample kSamples[] = {
    {"title band, top", 120, -22, Grey(0.90f), Grey(0.24f), 8},
    {"title band, bottom", 120, -3, Grey(0.70f), Grey(0.20f), 8},
    {"window outline", -1, 100, Grey(0.42f), Grey(0.0f), 10},
    {"push button, active", 33, 18, Grey(0.93f), Grey(0.37f), 3},
    {"push button, under the mouse", 89, 18, 0xD8D8D8, 0x00B6FF, 3},
    {"push button, pressed", 145, 18, 0x8CBAEF, 0x00D6FF, 3},
    {"push button, inactive", 201, 18, Grey(0.92f), Grey(0.28f), 3},
    {"default button, pulse phase 40", 33, 46, 0x70ADEF, 0x0063FF, 3},
    {"check box on", 71, 49, 0x00A4FF, 0x00A4FF, 6},
    {"check mark", 74, 48, 0x0F0F0F, 0xC0F2FF, 48},
    {"check box off", 102, 46, Grey(0.93f), Grey(0.37f), 4},
    {"radio button on", 134, 42, 0x00A4FF, 0x00A4FF, 6},
    {"radio dot", 134, 46, 0x000000, 0xBDF2FF, 48},
    {"pop-up button", 58, 74, Grey(0.93f), Grey(0.37f), 3},
    {"front tab", 141, 74, 0x00A4FF, 0x00A4FF, 3},
    {"back tab", 195, 75, Grey(0.93f), Grey(0.37f), 3},  // its face starts a pixel lower
    {"scroll bar thumb", 229, 63, Grey(0.76f), Grey(0.41f), 4},
    {"scroll bar track", 229, 120, Grey(0.96f), Grey(0.16f), 4},
    {"slider knob", 65, 100, Grey(0.98f), Grey(0.75f), 6},
    {"slider bar", 20, 100, Grey(0.525f), Grey(0.525f), 12},
    {"menu background", 60, 163, Grey(0.93f), Grey(0.17f), 3},
    {"chosen menu item", 60, 127, 0x0000FF, 0x0000FF, 3},  // menus are the skin's in every theme
    {"menu item", 60, 149, Grey(0.93f), Grey(0.17f), 3},
    {"edit text frame, outer", 128, 130, Grey(0.96f), Grey(0.20f), 6},
    {"edit text frame, inner", 129, 130, Grey(0.61f), Grey(0.30f), 6},
    {"window background", 236, 165, Grey(0.93f), Grey(0.17f), 2},
};

class NativeLook : public ThemesTest, public ::testing::WithParamInterface<bool> {};

TEST_P(NativeLook, ControlsSampleToTheLooksColoursAndMatchTheReference) {
  const bool dark = GetParam();
  SetThemeDarkMode(dark ? kThemeDarkOn : kThemeDarkOff);
  WindowLikePort window(kWidth, kHeight, kTop, kLeft, kBottom, kRight);
  DrawScene();
  for (const Sample& s : kSamples) {
    const uint32_t expected = dark ? s.dark : s.light;
    const uint32_t got = window.At(s.x + kLeft, s.y + kTop);
    // An expectation, not an assertion, so one run reports all the points that are off.
    EXPECT_LE(ColourDistance(got, expected), s.tolerance)
        << s.what << ": got " << std::hex << got << ", want " << expected;
  }
  int32_t w = 0, h = 0;
  const std::string pixels = PortPixelsAsArgb(window.port, &w, &h);
  // The title's glyphs depend on the installed fonts: a few pixels may differ.
  EXPECT_TRUE(MatchesReference(dark ? "native-dark" : "native-light", pixels, w, h, 0.02, 24));
}

// The generator turns the parameter into a test name suffix, which gtest requires to be unique
// within the suite.
INSTANTIATE_TEST_SUITE_P(LightAndDark, NativeLook, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
