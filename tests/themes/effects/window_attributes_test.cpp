// The theme's window attributes by class: the built-in values of every
// class, the theme's own items read from a parsed "Setup.txt", its item -1
// standing for every class without one, and the menu flash count.
#include <gtest/gtest.h>

#include <cstring>

#include "themes/effects/window_attributes.h"
#include "themes/loading/theme_setup.h"
#include "themes/theme_manager.h"

namespace {

// Each test parses a short setup text into a collection, makes that the current theme and asks for
// a window class's effects, its shadow or the menu flash count. The answers show an order of
// precedence: the item of the class itself, then the theme's item for any window, then the
// built-in values. The current theme is global, so UseTheme must run before the getters and
// TearDown clears it after each test.
class WindowAttributes : public ::testing::Test {
 protected:
  void TearDown() override { SetCurrentThemeCollection(nullptr); }
  static void UseTheme(const char* setup) {
    ThemeCollection theme = NewCollection();
    // A fatal assertion needs a function returning void and leaves only that function, not the
    // test that called it.
    ASSERT_TRUE(ParseThemeSetupBytes(reinterpret_cast<const uint8_t*>(setup), std::strlen(setup), "T", theme));
    SetCurrentThemeCollection(theme);
  }
};

struct BuiltIn {
  int32_t windowClass;
  int32_t open, openDuration, close, closeDuration, transparency;
};
// The last four rows share one set of values, no effect and a duration of 100; the unlikely class
// -1 among them shows that a class need not be known to get an answer.
const BuiltIn kBuiltIn[] = {
    {10, 1, 100, 0, 100, 75},  {11, 2, 200, 0, 100, 75},  {20, 2, 200, 0, 100, 75},
    {12, 7, 100, 7, 100, 75},  {13, 0, 100, 0, 100, 75},  {101, 1, 100, 1, 100, 85},
    {102, 1, 100, 1, 100, 85}, {103, 7, 200, 7, 200, 0},  {104, 7, 200, 7, 200, 0},
    {105, 7, 100, 7, 100, 200}, {106, 7, 300, 7, 300, 0}, {0, 0, 100, 0, 100, 0},
    {14, 0, 100, 0, 100, 0},   {107, 0, 100, 0, 100, 0},  {-1, 0, 100, 0, 100, 0},
};

TEST_F(WindowAttributes, AThemeWithoutItemsGivesEachClassItsBuiltInValues) {
  // A valid line that adds no window item, so a theme is current but has nothing to say about
  // windows.
  UseTheme("DRAWBYHAND 1\n");
  for (const BuiltIn& b : kBuiltIn) {
    SCOPED_TRACE(b.windowClass);
    WindowClassEffects e{};
    GetWindowClassEffects(b.windowClass, &e);
    EXPECT_EQ(b.open, e.openEffect);
    EXPECT_EQ(b.openDuration, e.openDuration);
    EXPECT_EQ(b.close, e.closeEffect);
    EXPECT_EQ(b.closeDuration, e.closeDuration);
    EXPECT_EQ(b.transparency, e.transparency);
    EXPECT_EQ(0, e.fadeLevel);
    WindowClassShadow s{};
    // A value set beforehand proves that the getter overwrites the record with zeros and does not
    // merely leave it alone.
    s.values[2] = 9;
    GetWindowClassShadow(b.windowClass, &s);
    const WindowClassShadow zero{};
    EXPECT_EQ(0, std::memcmp(&zero, &s, sizeof s));
  }
}

TEST_F(WindowAttributes, TheClassItemWinsThenTheThemesDefaultItem) {
  // An effect line gives the opening effect and its duration, the closing effect and its duration,
  // then transparency and fade. By the rows below, FROMRIGHT is stored as 5, FROMBOTTOM as 4,
  // FROMBOTRIGHT as 6 and NONE as 0.
  UseTheme(
      "WINDOWEFFECT MODALWINDOW FROMRIGHT 10 FROMBOTTOM 20 900 3\n"
      "WINDOWEFFECT ANYWINDOW FROMBOTRIGHT 11 NONE 22 333 4\n"
      "WINDOWSHADOW FLOATINGWINDOW 1 2 3 4 5 80FF01\n"
      "WINDOWSHADOW ANYWINDOW 6 7 8 9 1000 000000\n");
  struct Row {
    int32_t windowClass;
    int32_t open, openDuration, close, closeDuration, transparency, fade;
  };
  const Row rows[] = {
      {103, 5, 10, 4, 20, 900, 3},  // its own item
      {104, 5, 10, 4, 20, 900, 3},  // a modal window's item names the movable one too
      {105, 6, 11, 0, 22, 333, 4},  // item -1 in place of the built-in 200
      {106, 6, 11, 0, 22, 333, 4},
      {10, 6, 11, 0, 22, 333, 4},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.windowClass);
    WindowClassEffects e{};
    GetWindowClassEffects(r.windowClass, &e);
    EXPECT_EQ(r.open, e.openEffect);
    EXPECT_EQ(r.openDuration, e.openDuration);
    EXPECT_EQ(r.close, e.closeEffect);
    EXPECT_EQ(r.closeDuration, e.closeDuration);
    EXPECT_EQ(r.transparency, e.transparency);
    EXPECT_EQ(r.fade, e.fadeLevel);
  }
  WindowClassShadow s{};
  // Class 105 has its own shadow here but no effect item, so each kind of item falls back
  // separately. The FF in the middle of 80FF01 becomes green 0xFF00.
  GetWindowClassShadow(105, &s);
  EXPECT_EQ(1, s.values[0]);
  EXPECT_EQ(5, s.values[4]);
  EXPECT_EQ(0xFF00, s.green);
  GetWindowClassShadow(106, &s);
  EXPECT_EQ(6, s.values[0]);
  EXPECT_EQ(1000, s.values[4]);
}

TEST_F(WindowAttributes, AnItemOfAnotherSizeCountsAsAbsent) {
  UseTheme("DRAWBYHAND 1\n");
  // Six bytes, too short for either record. The built-in opening effect of class 105 is 7 as well,
  // so it is the transparency of 200 that shows the item was ignored.
  const int16_t shortItem[3] = {7, 7, 7};
  AddCollectionItem(GetCurrentThemeCollection(), MakeTag("ttra"), 105, sizeof shortItem, shortItem);
  AddCollectionItem(GetCurrentThemeCollection(), MakeTag("tsha"), 105, sizeof shortItem, shortItem);
  WindowClassEffects e{};
  GetWindowClassEffects(105, &e);
  EXPECT_EQ(200, e.transparency);
  EXPECT_EQ(7, e.openEffect);
  WindowClassShadow s{};
  GetWindowClassShadow(105, &s);
  EXPECT_EQ(0, s.values[0]);
}

TEST_F(WindowAttributes, MenuFlashCountIsTheThemesSettingOrNone) {
  UseTheme("DRAWBYHAND 1\n");
  EXPECT_EQ(0, GetThemeMenuFlashCount());
  // Replaces the current theme, so the second answer must come from the new setting and not from
  // the first call.
  UseTheme("NBFLASHESMENU 3\n");
  EXPECT_EQ(3, GetThemeMenuFlashCount());
}

}  // namespace
