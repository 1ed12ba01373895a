// The current theme's settings, the drawn-by-hand and dark switches, and
// the graphics core's theme slots.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/colors/colors.h"
#include "graphics/graphics_host.h"
#include "themes/appearance.h"
#include "themes/theme_manager.h"
#include "themes/themes_test_support.h"

namespace {

// Drives the current theme's settings from outside: values go in through the setters or as raw
// collection items, and come back through GetThemeValue, the switches and the graphics core's
// slots. The current collection, the custom flag and the dark mode are shared by the whole
// process, so what one test leaves set the next one sees. TearDown therefore takes back the
// drawn-by-hand and dark switches, while a test that sets the custom flag, its own collection or
// the slots puts those back itself.
class ThemeManager : public GraphicsTest {
 protected:
  void TearDown() override {
    SetThemeDrawnByHand(false);
    SetThemeDarkMode(kThemeDarkAutomatic);
    GraphicsTest::TearDown();
  }
};

TEST_F(ThemeManager, TheEmptyThemeIsTheBuiltInLook) {
  // Null does not leave the process without a theme: an empty collection becomes current, so
  // callers can go on reading from it.
  SetCurrentThemeCollection(nullptr);
  ASSERT_NE(GetCurrentThemeCollection(), nullptr);
  EXPECT_EQ(CountCollectionItems(GetCurrentThemeCollection()), 0);
  EXPECT_FALSE(IsThemeDrawnByHand());
  // Starts at 1 so that the 0 below shows the call wrote to it.
  int16_t custom = 1;
  EXPECT_EQ(IsCustomThemeActive(&custom), 0);
  EXPECT_EQ(custom, 0);
  int32_t value = 7;
  EXPECT_EQ(GetThemeValue(kThemeValueDrawByHand, &value), collectionItemNotFoundErr);
  EXPECT_STREQ(GetCurrentThemeFolderPath(), "");
}

// Covers the switch as a stored item: absent, present but 0, and present in widths of one, two and
// four bytes. GetThemeValue goes by the item's size, so each width has its own sign rule.
TEST_F(ThemeManager, DrawnByHandIsTheValueFiveAndTheSelectionSetsTheCustomFlag) {
  SetThemeDrawnByHand(true);
  EXPECT_TRUE(IsThemeDrawnByHand());
  int32_t value = 0;
  EXPECT_EQ(GetThemeValue(kThemeValueDrawByHand, &value), 0);
  EXPECT_EQ(value, 1);
  // The custom flag is the selected name's, not the look's.
  int16_t custom = 1;
  IsCustomThemeActive(&custom);
  EXPECT_EQ(custom, 0);
  SetCustomThemeActive(true);
  IsCustomThemeActive(&custom);
  EXPECT_EQ(custom, 1);
  SetCustomThemeActive(false);
  SetThemeValue(kThemeValueDrawByHand, 0);  // present but 0
  EXPECT_FALSE(IsThemeDrawnByHand());
  // Switching off removes the item instead of storing 0, which is why the read now fails where the
  // stored 0 above was merely false.
  SetThemeDrawnByHand(false);
  EXPECT_EQ(GetThemeValue(kThemeValueDrawByHand, &value), collectionItemNotFoundErr);
  // A 32-bit setting reads whole.
  const int32_t wide = 100000;
  // 100000 needs more than 16 bits; cut to a signed 16-bit value it would read as -31072.
  AddCollectionItem(GetCurrentThemeCollection(), kThemeValueTag, 77, sizeof wide, &wide);
  EXPECT_EQ(GetThemeValue(77, &value), 0);
  EXPECT_EQ(value, 100000);
  // Setting -1 takes the item away, so the next read fails instead of giving -1.
  SetThemeValue(77, -1);
  EXPECT_NE(GetThemeValue(77, &value), 0);
  // One-byte switches, as "Setup.txt" stores them, read as unsigned bytes.
  SetThemeDrawnByHand(false);
  // 200 has its top bit set: read as a signed byte it would come out as -56.
  const uint8_t one = 1, high = 200;
  AddCollectionItem(GetCurrentThemeCollection(), kThemeValueTag, kThemeValueDrawByHand, 1, &one);
  EXPECT_TRUE(IsThemeDrawnByHand());
  AddCollectionItem(GetCurrentThemeCollection(), kThemeValueTag, 78, 1, &high);
  EXPECT_EQ(GetThemeValue(78, &value), 0);
  EXPECT_EQ(value, 200);
  SetThemeValue(78, -1);
  // A two-byte one keeps its sign.
  const int16_t negative = -3;
  // The bytes of -3 would read as 65533 if the sign were dropped.
  AddCollectionItem(GetCurrentThemeCollection(), kThemeValueTag, 79, sizeof negative, &negative);
  EXPECT_EQ(GetThemeValue(79, &value), 0);
  EXPECT_EQ(value, -3);
  SetThemeValue(79, -1);
}

TEST_F(ThemeManager, ANewThemeReplacesTheOldOne) {
  Collection theme = NewCollection();
  const int16_t on = 1;
  AddCollectionItem(theme, kThemeValueTag, kThemeValueDrawByHand, sizeof on, &on);
  SetCurrentThemeCollection(theme);
  // The very collection passed in becomes current, not a copy of it.
  EXPECT_EQ(GetCurrentThemeCollection(), theme);
  EXPECT_TRUE(IsThemeDrawnByHand());
  SetCurrentThemeCollection(nullptr);
  // The switch went with the replaced collection; nothing of it carries over.
  EXPECT_FALSE(IsThemeDrawnByHand());
}

TEST_F(ThemeManager, TheDarkSwitchOverridesTheSystem) {
  SetThemeDarkMode(kThemeDarkOn);
  EXPECT_TRUE(IsThemeDark());
  SetThemeDarkMode(kThemeDarkOff);
  EXPECT_FALSE(IsThemeDark());
  SetThemeDarkMode(kThemeDarkAutomatic);
  // Compared with the system's own answer, so the test holds on a light or a dark desktop.
  EXPECT_EQ(IsThemeDark(), IsDarkModeActive());
  RGBColor active{}, inactive{};
  // Dark is forced so that the expected greys do not depend on the system's setting.
  SetThemeDarkMode(kThemeDarkOn);
  GetThemeTextColor(kThemeTextColorDocumentWindowTitleActive, 32, true, &active);
  GetThemeTextColor(kThemeTextColorPushButtonInactive, 32, true, &inactive);
  // Colour channels are 16 bits wide; the shift keeps the high byte, the usual 8-bit value.
  EXPECT_EQ(active.red >> 8, 0xB8);
  EXPECT_EQ(inactive.red >> 8, 0x9D);
}

TEST_F(ThemeManager, TheGraphicsCoreAsksTheThemeThroughItsSlots) {
  // The slots may already be installed, so the test installs them only when needed and removes
  // only what it installed itself.
  const bool wasInstalled = GraphicsHostTable().IsInstalled();
  if (!wasInstalled) {
    InitThemesLayer();
    ASSERT_TRUE(GraphicsHostTable().IsInstalled());
  }
  const GraphicsHostProcs& host = GraphicsHost();
  ASSERT_NE(host.IsThemeDrawnByHand, nullptr);
  ASSERT_NE(host.GetThemeValue, nullptr);
  ASSERT_NE(host.GetThemeFont, nullptr);
  ASSERT_NE(host.SetThemeBrush, nullptr);
  EXPECT_NE(host.PictureToGWorld, nullptr);  // the picture layer's slots stay
  // Set through the theme's own call and read through the slot, which shows that both work on the
  // same state.
  SetThemeDrawnByHand(true);
  EXPECT_TRUE(host.IsThemeDrawnByHand());
  int32_t value = 0;
  EXPECT_EQ(host.GetThemeValue(kThemeValueDrawByHand, &value), 0);
  char name[64] = {0};
  int16_t size = 0;
  // Starts at 9 so that the 0 expected below must have been written by the call.
  uint8_t style = 9;
  EXPECT_EQ(host.GetThemeFont(1, name, sizeof name, &size, &style), 0);
  EXPECT_EQ(size, 11);
  EXPECT_EQ(style, 0);
  InitThemesLayer();  // a second start-up changes nothing
  if (!wasInstalled) UninstallGraphicsHostProcs();
}

TEST_F(ThemeManager, FontsAndMetricsOfTheBuiltInSizes) {
  SetThemeDrawnByHand(true);  // the sizes of a hand-drawn theme without FONT lines
  struct Case {
    int16_t kind;
    int16_t size;
    uint8_t style;
  };
  const Case cases[] = {{kThemeSystemFont, 13, 0},      {kThemeSmallEmphasizedSystemFont, 11, 1},
                        {kThemeMenuTitleFont, 12, 0},   {kThemeMenuItemFont, 11, 0},
                        {kThemeUtilityWindowTitleFont, 10, 0}, {kThemeAlertHeaderFont, 12, 1},
                        {kThemeLabelFont, 11, 0}};
  for (const Case& c : cases) {
    // Room for seven characters and the closing zero.
    char name[8];  // a short buffer is cut, never overrun
    int16_t size = 0;
    uint8_t style = 0;
    EXPECT_EQ(GetThemeFont(c.kind, 0, name, sizeof name, &size, &style), 0);
    EXPECT_LT(std::strlen(name), sizeof name);
    EXPECT_EQ(size, c.size) << c.kind;
    EXPECT_EQ(style, c.style) << c.kind;
  }
  int32_t value = 0;
  EXPECT_EQ(GetThemeMetric(kThemeMetricMenuTitleExtra, &value), 0);
  EXPECT_EQ(value, 14);
  GetThemeMetric(kThemeMetricTitleBarHeight, &value);
  EXPECT_EQ(value, 24);
  // An unknown metric is refused with an error, not answered with a default.
  EXPECT_EQ(GetThemeMetric(999, &value), paramErr);
  int16_t height = 0;
  GetThemeMenuBarHeight(&height);
  EXPECT_EQ(height, 22);
}

}  // namespace
