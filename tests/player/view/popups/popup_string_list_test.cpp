// The player's pop-up menus on SDL's dummy video: string lists of a private
// resource file, keys posted into the queue before the menu is tracked.
#include "player/view/popups/popup_string_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/resource_bytes.h"
#include "graphics/fonts/port_text.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "ui/events/event_queue.h"
#include "ui/menus/menu_manager.h"
#include "ui/windows/window_fixture.h"

namespace {

constexpr uint8_t kDown = 31, kReturn = 13, kEscape = 27;
// Number 402 is never written to the test's resource file, so looking it up takes the missing-list
// path.
constexpr int16_t kShortList = 400, kLongList = 401, kMissingList = 402;
const char* const kLongText = "A rather long item of the list, wider than the narrowest pop-up";

class PopUpStringLists : public WindowTest {
 protected:
  // The text width test measures in the current port, so a port is made and set here once the
  // resource file is open.
  void SetUp() override {
    WindowTest::SetUp();
    ResetMenusForTesting();
    // The second string holds characters that the Menu Manager's AppendMenu reads as markup: "("
    // disables, ";" splits items, "<" sets a style and "/" a key. Taken as text, the list still
    // gives three items.
    app_.Write("popups.rsr", ResourceBytes({{MakeTag("STR#"), kShortList, StrList({"One", "Two (x);<B/Q", "Three"})},
                                            {MakeTag("STR#"), kLongList, StrList({"Short", kLongText})}})
                                 .Done());
    ASSERT_GT(OpenResFileAtPath(app_.File("popups.rsr").c_str()), 0);
    port_ = NewGWorld(200, 100, 32);
    ASSERT_NE(port_, nullptr);
    SetGWorld(port_);
  }
  // TearDown also runs after a failed assertion in SetUp, when port_ may still be null.
  void TearDown() override {
    if (port_) DisposeGWorld(port_);
    ResetMenusForTesting();
    WindowTest::TearDown();
  }
  PrivateAppFolder app_;
  GraphicsPort* port_ = nullptr;
};

TEST_F(PopUpStringLists, TheListsStringsAreItemsTakenAsTextWithTheCurrentOneChecked) {
  const Rect r{10, 10, 70, 110};
  MenuHandle menu = PopUpMenuCreate(r, kShortList);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(AppendStringListItems(menu, kShortList, 3), 3);
  ASSERT_EQ(CountMenuItems(menu), 3);
  char text[256];
  GetMenuItemText(menu, 2, text);
  EXPECT_STREQ(text, "Two (x);<B/Q") << "no menu metacharacter is read";
  EXPECT_NE(GetMenuItemPtr(menu, 3)->markChar, 0) << "the current item is checked";
  EXPECT_EQ(GetMenuItemPtr(menu, 1)->markChar, 0);
  EXPECT_EQ(AppendStringListItems(menu, kMissingList, 1), 0) << "a missing list adds nothing";
  EXPECT_EQ(CountMenuItems(menu), 3);
  PopUpMenuDispose(menu);
  EXPECT_FALSE(PopUpItemEnabled(1)) << "the pop-up's state ends with it";
}

// The whole key sequence must be queued before the call, since PopUpStringList returns only with
// the outcome. With 0 as the current item nothing is selected at first, so one down lands on item
// 1; with item 2 disabled, the second down goes from 1 to 3.
TEST_F(PopUpStringLists, KeysChooseAnItemPendingDisabledItemsAreSkippedAndEscapeChoosesNone) {
  const struct {
    const char* name;
    std::vector<uint8_t> keys;
    int16_t disabled;
    int16_t want;
  } cases[] = {
      {"down once chooses the first", {kDown, kReturn}, 0, 1},
      {"down twice chooses the second", {kDown, kDown, kReturn}, 0, 2},
      {"a disabled item is passed over", {kDown, kDown, kReturn}, 2, 3},
      {"escape chooses nothing", {kDown, kEscape}, 0, 0},
  };
  for (const auto& c : cases) {
    ResetEventQueue();
    // The disabling is queued before the menu exists and is picked up by the next pop-up; 0 means
    // that the case disables nothing.
    if (c.disabled) QueuePopUpItemDisable(c.disabled);
    for (uint8_t k : c.keys) PostEvent(keyDown, k);
    EXPECT_EQ(PopUpStringList(kShortList, 0), c.want) << c.name;
    EXPECT_EQ(GetMenuHandle(kShortList), nullptr) << c.name << ": the menu is out of the menu list";
  }
}

// Down and return would choose item 1 if a menu came up, so a result of 0 or less shows that none
// did.
TEST_F(PopUpStringLists, AMissingListShowsNothingAndChoosesNothing) {
  ResetEventQueue();
  PostEvent(keyDown, kDown);
  PostEvent(keyDown, kReturn);
  EXPECT_LE(PopUpStringList(kMissingList, 1), 0);
  EXPECT_EQ(GetMenuHandle(kMissingList), nullptr);
}

TEST_F(PopUpStringLists, TheWidthIsTheWidestStringAtNinePointsPlus16AndAtLeast100) {
  EXPECT_EQ(GetStringListPopUpWidth(kMissingList), 100);
  EXPECT_EQ(GetStringListPopUpWidth(kShortList), 100) << "short strings keep the narrowest width";
  TextFont(0);
  TextSize(9);
  const int16_t atNine = static_cast<int16_t>(MeasureUTF8CStringWidth(kLongText) + 0.5f);
  // A size other than 9 is left in the port, so the width comes out right only if the function
  // sets 9 itself, and the last check shows that it puts 14 back.
  TextSize(14);
  ASSERT_GT(atNine + 16, 100);
  EXPECT_NEAR(GetStringListPopUpWidth(kLongList), atNine + 16, 1);
  EXPECT_EQ(GetPortTextSize(GetQDThePort()), 14.0f) << "the port's text size is left alone";
}

TEST(PopUpAnchorOnScreen, AMenuThatPassesTheBottomMovesUpALineAtATimeButNotAboveTheTop) {
  const Rect screen{0, 0, 800, 1200};
  const struct {
    int16_t top;
    int32_t height;
    int16_t want;
  } cases[] = {
      {100, 200, 100},   // fits
      {700, 200, 592},   // up six steps of 18, to end at 792
      {790, 54, 736},    // three steps up
      {100, 2000, 10},   // taller than the screen: stops short of the top
      {0, 2000, 0},
  };
  for (const auto& c : cases) {
    // A top of 700 with height 200 ends at 900: five steps of 18 still end at 810, the sixth at
    // 792. From 100 with height 2000, five steps reach 10 and a sixth would give -8, above the
    // screen, so the menu stays there though it still passes the bottom.
    const Point at = PopUpAnchorOnScreen(Point{c.top, 50}, c.height, 18, screen);
    EXPECT_EQ(at.v, c.want) << c.top << " " << c.height;
    EXPECT_EQ(at.h, 50);
  }
}

}  // namespace
