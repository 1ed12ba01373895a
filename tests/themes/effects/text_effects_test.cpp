// Captions drawn through theme text effects into an offscreen port: each
// layer lands at its offset in its colour and nowhere outside its moved
// rectangle; the kinds each drawing procedure takes; effects read from a
// parsed "Setup.txt".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/host/host_procs.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/shapes.h"
#include "graphics/regions/region.h"
#include "themes/effects/text_effects.h"
#include "themes/loading/theme_setup.h"
#include "themes/themes_test_support.h"

namespace {

// The tests draw through OxelDrawEffectText with four callbacks that append what they were handed,
// plus the port's foreground colour at that moment, to the shared gCalls, and then paint far
// outside their rectangle. A layer can therefore be checked twice: by its recorded call and by the
// pixels of a small offscreen port. The fixture empties gCalls before each test, so call counts
// start at zero. The static text and theme reading tests use no callback and look at the pixels or
// at the effect record instead.
struct Call {
  Rect rect;
  RGBColor fore;
  int16_t depth;
  bool colour;
  int32_t a, b;
  void* data;
};
// Entries stand in call order, so index i belongs to the i-th layer drawn.
std::vector<Call> gCalls;

// Paints far past the rectangle it is given, so only the clip keeps it in.
void PaintBeyond(const Rect* r) {
  // A box from 10 to 20 grows to -20 to 50 and covers the whole 40 by 40 port, so a missing clip
  // would show at every point the tests sample.
  const Rect wide = R(static_cast<int16_t>(r->left - 30), static_cast<int16_t>(r->top - 30),
                      static_cast<int16_t>(r->right + 30), static_cast<int16_t>(r->bottom + 30));
  PaintRect(&wide);
}
// Reads the current port, so a callback has to call it while it runs to catch the colour set for
// its layer.
RGBColor Fore() {
  RGBColor c;
  GetForeColor(&c);
  return c;
}
void TitleProc(const Rect* r, int16_t depth, bool colour, void* data) {
  gCalls.push_back({*r, Fore(), depth, colour, 0, 0, data});
  PaintBeyond(r);
}
// Style goes into a and direction into b, which is how the table of cases further down expects 3
// and 2.
void TabProc(const Rect* r, int16_t style, int16_t direction, int16_t depth, bool colour, void* data) {
  gCalls.push_back({*r, Fore(), depth, colour, style, direction, data});
  PaintBeyond(r);
}
void ButtonProc(const Rect* r, int16_t kind, const ThemeButtonDrawInfo* info, void* data, int16_t depth,
                bool colour) {
  // A null info is recorded as -1 instead of being dereferenced.
  gCalls.push_back({*r, Fore(), depth, colour, kind, info ? static_cast<int32_t>(info->state) : -1, data});
  PaintBeyond(r);
}
void StaticProc(const Rect* r, int16_t just, int16_t depth, bool colour, void* data) {
  gCalls.push_back({*r, Fore(), depth, colour, just, 0, data});
  PaintBeyond(r);
}

// Fills the layers from index 0 and lets count follow. The list may hold five layers at most, the
// size of the record.
ThemeTextEffect Effect(std::initializer_list<ThemeTextEffectLayer> layers) {
  ThemeTextEffect e{};
  for (const ThemeTextEffectLayer& l : layers) e.layers[e.count++] = l;
  return e;
}
// Layers: colour, vertical offset, horizontal offset.
constexpr ThemeTextEffectLayer kRedRight{0xFFFF, 0, 0, 0, 3};
// The vertical offset comes before the horizontal one, so this 3 moves the box down, not right.
constexpr ThemeTextEffectLayer kGreenDown{0, 0xFFFF, 0, 3, 0};
constexpr ThemeTextEffectLayer kBlueInPlace{0, 0, 0xFFFF, 0, 0};

class TextEffects : public ThemesTest {
 protected:
  void SetUp() override {
    ThemesTest::SetUp();
    // The list is global and would otherwise still hold the calls of the test before.
    gCalls.clear();
  }
};

TEST_F(TextEffects, EachLayerLandsAtItsOffsetInItsColourAndTheLastLiesOnTop) {
  WindowLikePort port(40, 40);
  const ThemeTextEffect effect = Effect({kRedRight, kGreenDown, kBlueInPlace});
  const Rect box = R(10, 10, 20, 20);
  // Only its address matters: it must come back from each call unchanged.
  static int data;
  ASSERT_EQ(noErr, OxelDrawEffectText(&effect, kEffectVectorMenuTitle, TitleProc, &box, &data));

  ASSERT_EQ(3u, gCalls.size());
  // The box runs from 10 to 20 both ways. Red adds 3 to left and right, green adds 3 to top and
  // bottom, and blue leaves it alone.
  const Rect expected[] = {R(13, 10, 23, 20), R(10, 13, 20, 23), R(10, 10, 20, 20)};
  // Green is not compared here; the pixel sampled at 12,21 covers it.
  const uint16_t reds[] = {0xFFFF, 0, 0}, blues[] = {0, 0, 0xFFFF};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(expected[i].left, gCalls[i].rect.left);
    EXPECT_EQ(expected[i].top, gCalls[i].rect.top);
    EXPECT_EQ(expected[i].right, gCalls[i].rect.right);
    EXPECT_EQ(expected[i].bottom, gCalls[i].rect.bottom);
    EXPECT_EQ(reds[i], gCalls[i].fore.red);
    EXPECT_EQ(blues[i], gCalls[i].fore.blue);
    EXPECT_EQ(24, gCalls[i].depth);
    EXPECT_TRUE(gCalls[i].colour);
    EXPECT_EQ(&data, gCalls[i].data);
  }
  struct Sample {
    int x, y;
    uint32_t rgb;
  };
  // Right and bottom edges are exclusive: red covers columns 13 to 22, so 23,15 must stay white.
  // The last four points lie just outside the union of the three rectangles on each side.
  const Sample samples[] = {
      {21, 12, 0xFF0000},  // only the red layer's rectangle
      {12, 21, 0x00FF00},  // only the green one's
      {15, 15, 0x0000FF},  // all three: the last on top
      {22, 22, 0xFFFFFF},  // beyond every moved rectangle
      {9, 15, 0xFFFFFF},   {15, 9, 0xFFFFFF}, {23, 15, 0xFFFFFF}, {15, 23, 0xFFFFFF},
  };
  for (const Sample& s : samples) EXPECT_EQ(s.rgb, port.At(s.x, s.y)) << s.x << "," << s.y;
  EXPECT_EQ(0xFFFF, Fore().blue);  // the last layer's colour stays
  // The port's own clip is back: a paint reaches the corner again.
  const Rect all = R(0, 0, 40, 40);
  // Paints with the blue left over from the last layer. The point 1,1 lies outside each layer's
  // rectangle, so it turns blue only if no layer's clip is still in force.
  PaintRect(&all);
  EXPECT_EQ(0x0000FFu, port.At(1, 1));
}

TEST_F(TextEffects, LayersStayInsideTheClipTheyFound) {
  WindowLikePort port(40, 40);
  RegionHandle narrow = NewRgn();
  SetRectRgn(narrow, 0, 0, 15, 40);
  // The clip now ends at column 15, in the middle of the red layer's rectangle, which runs from 13
  // to 23.
  SetClip(narrow);
  const ThemeTextEffect effect = Effect({kRedRight});
  const Rect box = R(10, 10, 20, 20);
  OxelDrawEffectText(&effect, kEffectVectorWindowTitle, TitleProc, &box, nullptr);
  // Column 14 is in both the clip and the moved rectangle, while column 16 is in the rectangle
  // alone. Replacing the clip instead of intersecting with it would paint 16 too.
  EXPECT_EQ(0xFF0000u, port.At(14, 12));
  EXPECT_EQ(0xFFFFFFu, port.At(16, 12));
  RegionHandle after = NewRgn();
  // GetClip copies into a region the caller has made, so both regions belong to the test and are
  // disposed of below.
  GetClip(after);
  EXPECT_TRUE(EqualRgn(narrow, after));
  DisposeRgn(after);
  DisposeRgn(narrow);
}

TEST_F(TextEffects, AnEffectWithoutLayersDrawsNothing) {
  WindowLikePort port(40, 40);
  const ThemeTextEffect none = Effect({});
  ThemeTextEffect damaged = Effect({kRedRight});
  // The record keeps a valid first layer, so nothing but the negative count can stop the drawing.
  damaged.count = -3;
  const Rect box = R(10, 10, 20, 20);
  OxelDrawEffectText(&none, kEffectVectorMenuItem, TitleProc, &box, nullptr);
  OxelDrawEffectText(&damaged, kEffectVectorMenuItem, TitleProc, &box, nullptr);
  EXPECT_TRUE(gCalls.empty());
  EXPECT_EQ(0xFFFFFFu, port.At(15, 15));
}

TEST_F(TextEffects, ACountPastTheRecordDrawsItsFiveLayersOnly) {
  WindowLikePort port(40, 40);
  ThemeTextEffect effect = Effect({kBlueInPlace, kBlueInPlace, kBlueInPlace, kBlueInPlace, kBlueInPlace});
  // The record has five layers, all filled in. A sixth call would mean that the loop trusted the
  // count and read past the array.
  effect.count = 300;
  const Rect box = R(10, 10, 20, 20);
  OxelDrawEffectText(&effect, kEffectVectorMenuItem, TitleProc, &box, nullptr);
  EXPECT_EQ(5u, gCalls.size());
}

// Every drawing procedure with the kinds it draws and the arguments it is
// handed; any other kind draws nothing and is reported once at most.
TEST_F(TextEffects, EachProcedureDrawsOnlyItsKindsWithItsArguments) {
  WindowLikePort port(40, 40);
  int alerts = 0;
  // The alert hook below captures nothing, so it reaches the local count through this static
  // pointer. Its comma expression counts first and then returns 0.
  static int* counter;
  counter = &alerts;
  ScopedFoundationHost quiet({.ShowErrorAlert = [](const char*) { return ++*counter, 0; }});
  const ThemeTextEffect effect = Effect({kGreenDown});
  const Rect box = R(10, 10, 20, 20);
  const ThemeButtonDrawInfo info{kThemeStatePressed, 0, 0};
  static int data;
  // 999 and 1006 lie just outside the range of kinds that some procedure draws, 1000 to 1005.
  for (int16_t kind : {int16_t{999}, int16_t{1000}, int16_t{1001}, int16_t{1002}, int16_t{1003}, int16_t{1004},
                       int16_t{1005}, int16_t{1006}}) {
    SCOPED_TRACE(kind);
    struct Case {
      const char* what;
      bool draws;
      int32_t a, b;
      // One signature for four different overloads: each lambda ignores what its overload does not
      // take and fills in the fixed arguments.
      int16_t (*run)(int16_t kind, const ThemeTextEffect*, const Rect*, const ThemeButtonDrawInfo*, void*);
    };
    // Built anew for each kind because draws depends on it: for 1003 only the title row expects a
    // call.
    const Case cases[] = {
        {"tab", kind == 1000, 3, 2,
         [](int16_t k, const ThemeTextEffect* e, const Rect* r, const ThemeButtonDrawInfo*, void* d) {
           return OxelDrawEffectText(e, k, TabProc, r, 3, 2, d);
         }},
        {"button", kind == 1001, kThemeCheckBox, kThemeStatePressed,
         [](int16_t k, const ThemeTextEffect* e, const Rect* r, const ThemeButtonDrawInfo* i, void* d) {
           return OxelDrawEffectText(e, k, ButtonProc, r, kThemeCheckBox, i, d);
         }},
        {"title", kind >= 1002 && kind <= 1004, 0, 0,
         [](int16_t k, const ThemeTextEffect* e, const Rect* r, const ThemeButtonDrawInfo*, void* d) {
           return OxelDrawEffectText(e, k, TitleProc, r, d);
         }},
        {"static text", kind == 1005, 1, 0,
         [](int16_t k, const ThemeTextEffect* e, const Rect* r, const ThemeButtonDrawInfo*, void* d) {
           return OxelDrawEffectText(e, k, StaticProc, r, int16_t{1}, d);
         }},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      gCalls.clear();
      const int16_t result = c.run(kind, &effect, &box, &info, &data);
      EXPECT_EQ(c.draws ? noErr : paramErr, result);
      ASSERT_EQ(c.draws ? 1u : 0u, gCalls.size());
      // After a refused kind gCalls is empty, so its first entry must not be read.
      if (!c.draws) continue;
      // The green layer moves the top from 10 to 13, which shows that the callback got the moved
      // rectangle and not the original box.
      EXPECT_EQ(13, gCalls[0].rect.top);
      EXPECT_EQ(c.a, gCalls[0].a);
      EXPECT_EQ(c.b, gCalls[0].b);
      EXPECT_EQ(&data, gCalls[0].data);
      EXPECT_EQ(24, gCalls[0].depth);
    }
  }
  // Eight kinds times four procedures make 32 runs. Six of them draw, and the 26 refused ones may
  // raise one alert between them.
  EXPECT_LE(alerts, 1);  // dozens of wrong kinds, never an alert per redraw
}

// The rightmost column holding ink where `channel` (16 red, 0 blue) leads.
int RightmostInk(const WindowLikePort& port, int shift, int width, int height) {
  // Stays -1 when no pixel qualifies, which a caller has to rule out before comparing columns.
  int right = -1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t p = port.At(x, y);
      // With shift 16 the lead is red and other is blue; with shift 0 they change places. The
      // margin of 80 drops white and grey pixels, whose channels are about equal.
      const int lead = (p >> shift) & 0xFF, other = (p >> (16 - shift)) & 0xFF, green = (p >> 8) & 0xFF;
      if (lead > other + 80 && lead > green + 80) right = std::max(right, x);
    }
  return right;
}

TEST_F(TextEffects, StaticTextIsWrappedInItsBoxOncePerLayer) {
  WindowLikePort port(120, 60);
  const ThemeTextEffect effect = Effect({kRedRight, kBlueInPlace});
  const Rect box = R(10, 10, 60, 50);
  DrawStaticTextEffectBox(&effect, "WWW WWW WWW", &box, 0);
  const int red = RightmostInk(port, 16, 120, 60), blue = RightmostInk(port, 0, 120, 60);
  // Rules out the -1 for no ink, without which the difference below would mean nothing.
  ASSERT_GT(blue, 10);
  EXPECT_NEAR(red - blue, 3, 1);  // the red copy three pixels right, under the blue one
  EXPECT_LT(red, 63);             // wrapped and clipped in its moved box
  int lines = 0;
  // A text line is counted where a row with ink follows a row without. As inkBefore starts at 0,
  // ink in the very first row counts as a line too.
  for (int y = 10, inkBefore = 0; y < 50; ++y) {
    int ink = 0;
    for (int x = 10; x < 60; ++x) ink += port.At(x, y) != 0xFFFFFF ? 1 : 0;
    if (ink > 0 && inkBefore == 0) ++lines;
    inkBefore = ink;
  }
  EXPECT_GE(lines, 2);  // "WWW WWW WWW" does not fit one 50-pixel line
  // Empty and null text have no expectation after them: the calls only have to return.
  DrawStaticTextEffectBox(&effect, "", &box, 0);
  DrawStaticTextEffectBox(&effect, nullptr, &box, 0);
}

TEST_F(TextEffects, EffectsComeFromTheParsedThemeByElementAndState) {
  // In a DISPLAY line the horizontal offset comes first, the reverse of the layer record: "1 -2"
  // is read back as horizontal 1 and vertical -2.
  const char setup[] =
      "EFFECT TABBACK UNDERMOUSE\nDISPLAY FF8000 1 -2\nDISPLAY 0000FF 3 4\n"
      "EFFECT MENUTITLE SELECTED\nDISPLAY FFFFFF 1 1\n";
  ThemeCollection theme = NewCollection();
  ASSERT_TRUE(ParseThemeSetupBytes(reinterpret_cast<const uint8_t*>(setup), std::strlen(setup), "T", theme));
  SetCurrentThemeCollection(theme);
  ThemeTextEffect effect{};
  // UNDERMOUSE is read back as state 0, and SELECTED further down as state 1.
  ASSERT_TRUE(GetThemeTextEffect(kTextEffectTab, 0, &effect));
  ASSERT_EQ(2, effect.count);
  EXPECT_EQ(0xFF00, effect.layers[0].red);  // the parser keeps a byte in the high half
  EXPECT_EQ(0x8000, effect.layers[0].green);
  EXPECT_EQ(1, effect.layers[0].horizontal);
  EXPECT_EQ(-2, effect.layers[0].vertical);
  EXPECT_EQ(4, effect.layers[1].vertical);
  ASSERT_TRUE(GetThemeTextEffect(kTextEffectMenuTitle, 1, &effect));
  EXPECT_EQ(1, effect.count);
  // An effect given for one state does not serve the other, and an element without any line has
  // none.
  EXPECT_FALSE(GetThemeTextEffect(kTextEffectMenuTitle, 0, &effect));
  EXPECT_FALSE(GetThemeTextEffect(kTextEffectPushButton, 1, &effect));
  // The current theme outlives the test body, and this fixture declares no TearDown that would
  // clear it.
  SetCurrentThemeCollection(nullptr);
}

}  // namespace
