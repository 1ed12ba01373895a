/*
 * Checks the arithmetic and decisions behind menus as plain functions: where a pop-up or submenu
 * lands, what a key does, how a shortcut reads, how items fall into columns, and how Hide and Quit
 * are worded. Each test passes plain values in and compares what comes back, with no fixture and
 * no shared mutable state, so the tests can run in any order. Most walk a table of cases whose
 * name is printed on failure. Rectangles are written top, left, bottom, right and points vertical
 * first, so numbers copied in the usual x, y order give wrong expectations.
 */
#include <gtest/gtest.h>

#include <string>

#include "ui/menus/menu_bar.h"
#include "ui/menus/menu_tracking.h"

namespace {

bool operator==(const Rect& a, const Rect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}
// Prints in the same top, left, bottom, right order as the case tables, so a failed result can be
// compared with the wanted rectangle directly.
std::string Show(const Rect& r) {
  return "(" + std::to_string(r.top) + "," + std::to_string(r.left) + "," + std::to_string(r.bottom) + "," +
         std::to_string(r.right) + ")";
}

// Two screens side by side; the main one's usable area starts below a 22
// pixel bar.
const Rect kMain{0, 0, 800, 1280};
// Starts at 1280, exactly where the main screen ends, and reaches further down (1024 against 800),
// so a result clamped to the wrong screen shows up in the numbers.
const Rect kRight{0, 1280, 1024, 2560};

// One placement: the menu's size, the item that should land on the point, the screen holding the
// point, and the resulting menu rectangle.
struct PopUpCase {
  const char* name;
  int16_t width, height;
  // Relative to the menu's own top left corner. An all-zero rectangle means no item, and then the
  // corner itself goes on the point.
  Rect item;  // in the menu
  Point point;
  Rect pointScreen;
  Rect want;
};

// In the first case item 2 has its centre 30 down and 60 across, so the menu starts at 400 - 30 =
// 370 and 600 - 60 = 540. The clamps follow: right edge at most 1280 - 2 = 1278, bottom at most
// 800 - 6 = 794, left at least 2, top at least 22 + 2 = 24. The top clamp has the last word: a 900
// high menu would be pulled up to -106, is set back to 24 and runs off the bottom to 924.
TEST(PopUpPlacement, ThePutItemLandsOnThePointAndTheMenuStaysOnItsScreen) {
  const PopUpCase cases[] = {
      {"centre of item 2 on the point", 120, 84, Rect{20, 0, 40, 120}, Point{400, 600}, kMain,
       Rect{370, 540, 454, 660}},
      {"no item: top left on the point", 120, 4, Rect{0, 0, 0, 0}, Point{300, 500}, kMain, Rect{300, 500, 304, 620}},
      {"near the right edge: 2 pixels inside", 200, 60, Rect{0, 0, 20, 200}, Point{300, 1270}, kMain,
       Rect{290, 1078, 350, 1278}},
      {"right edge within 2 pixels moves too", 100, 40, Rect{0, 0, 20, 100}, Point{300, 1229}, kMain,
       Rect{290, 1178, 330, 1278}},
      {"right edge 2 inside stays", 100, 40, Rect{0, 0, 20, 100}, Point{300, 1228}, kMain,
       Rect{290, 1178, 330, 1278}},
      {"below the bottom: ends 6 above it", 100, 200, Rect{0, 0, 20, 100}, Point{780, 400}, kMain,
       Rect{594, 350, 794, 450}},
      {"above the bar: moved below it", 100, 200, Rect{180, 0, 200, 100}, Point{30, 400}, kMain,
       Rect{24, 350, 224, 450}},
      {"past the left edge: 2 inside", 100, 40, Rect{0, 0, 20, 100}, Point{300, 10}, kMain, Rect{290, 2, 330, 102}},
      {"the point's screen decides the right edge", 200, 40, Rect{0, 0, 20, 200}, Point{300, 2550}, kRight,
       Rect{290, 2358, 330, 2558}},
      {"taller than the screen: the top wins", 100, 900, Rect{0, 0, 20, 100}, Point{400, 400}, kMain,
       Rect{24, 350, 924, 450}},
  };
  for (const PopUpCase& c : cases) {
    // The main screen and the point's screen are separate arguments because the 22 pixel bar
    // belongs to the main one, while the right edge comes from the other: 2560 - 2 = 2558 for the
    // second screen.
    const Rect got = PlacePopUpMenuRect(c.width, c.height, c.item, c.point, kMain, c.pointScreen, 22);
    EXPECT_TRUE(got == c.want) << c.name << ": " << Show(got) << " want " << Show(c.want);
    // Clamping may move the menu but must not shrink it.
    EXPECT_EQ(got.right - got.left, c.width) << c.name;
    EXPECT_EQ(got.bottom - got.top, c.height) << c.name;
  }
}

// A submenu starts at its parent item's right edge and top. With the parent ending at 1250, a
// width of 150 would reach 1400, past 1280, so it opens leftwards from 1100 to 950. With 30 pixels
// on either side it stays on the right. A bottom of 760 + 100 = 860 is pulled up to 800, giving a
// top of 700.
TEST(SubmenuPlacement, OpensRightOrLeftOfItsParentAndEndsOnTheScreen) {
  struct Case {
    const char* name;
    Rect parent;
    int16_t width, height;
    Rect want;
    bool toLeft;
  } const cases[] = {
      {"room on the right", Rect{100, 200, 120, 350}, 150, 80, Rect{100, 350, 180, 500}, false},
      {"past the right, more room on the left", Rect{100, 1100, 120, 1250}, 150, 80, Rect{100, 950, 180, 1100}, true},
      {"past the right, but less room on the left", Rect{100, 30, 120, 1250}, 150, 80,
       Rect{100, 1250, 180, 1400}, false},
      {"past the bottom: moved up to end there", Rect{760, 200, 780, 350}, 150, 100, Rect{700, 350, 800, 500}, false},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected answer, so the check passes only if the function
    // writes the flag in both directions.
    bool left = !c.toLeft;
    const Rect got = PlaceSubmenuRect(c.width, c.height, c.parent, kMain, &left);
    EXPECT_TRUE(got == c.want) << c.name << ": " << Show(got);
    EXPECT_EQ(left, c.toLeft) << c.name;
  }
}

// Items: 1 "Open" (O), 2 disabled "Save" (S), 3 separator, 4 "Recent" with a
// submenu (R), 5 "Quit" (Q).
const MenuKeyItem kItems[] = {
    {true, false, 'O'}, {false, false, 'S'}, {false, false, 0}, {true, true, 'R'}, {true, false, 'Q'},
};

// Item numbers count from 1 and 0 stands for no item, both for the highlight passed in and for the
// item returned. The returned item matters even when nothing is chosen: the mnemonic of disabled
// item 2 ends tracking and still reports 2.
TEST(MenuKeys, EachKeyGivesItsAction) {
  using A = MenuKeyAction;
  struct Case {
    const char* name;
    int16_t highlighted;
    uint8_t key;
    bool hierarchical;
    A action;
    int16_t item;
  } const cases[] = {
      {"down from nothing: the first enabled", 0, 31, false, A::kHighlight, 1},
      {"down skips the disabled and the separator", 1, 31, false, A::kHighlight, 4},
      {"down from the last wraps", 5, 31, false, A::kHighlight, 1},
      {"up from the first enabled wraps to the last", 1, 30, false, A::kHighlight, 5},
      {"up from nothing: the last enabled", 0, 30, false, A::kHighlight, 5},
      {"return chooses the highlighted", 5, 13, false, A::kChoose, 5},
      {"keypad enter chooses too", 1, 3, false, A::kChoose, 1},
      {"return on a submenu item opens it", 4, 13, false, A::kOpenSubmenu, 4},
      {"return with nothing highlighted ends", 0, 13, false, A::kEndNoChoice, 0},
      {"escape at top level ends without a choice", 1, 27, false, A::kEndNoChoice, 0},
      {"escape in a submenu closes it", 1, 27, true, A::kCloseLevel, 0},
      {"left at top level: the previous bar menu", 1, 28, false, A::kPreviousMenu, 0},
      {"left in a submenu closes it", 1, 28, true, A::kCloseLevel, 0},
      {"right: the next bar menu", 1, 29, false, A::kNextMenu, 0},
      {"right on a submenu item opens it", 4, 29, false, A::kOpenSubmenu, 4},
      {"a mnemonic, lower case, chooses", 0, 'q', false, A::kChoose, 5},
      {"a disabled item's mnemonic ends without a choice", 0, 's', false, A::kEndNoChoice, 2},
      {"a submenu item's mnemonic opens it", 0, 'R', false, A::kOpenSubmenu, 4},
      {"a letter no mnemonic carries does nothing", 1, 'x', false, A::kNone, 0},
      {"a Roman accent is no upper-case letter", 1, 0xEF, false, A::kNone, 0},
  };
  for (const Case& c : cases) {
    const MenuKeyDecision d = DecideMenuKey(kItems, 5, c.highlighted, c.key, c.hierarchical);
    EXPECT_EQ(d.action, c.action) << c.name;
    EXPECT_EQ(d.item, c.item) << c.name;
  }
}

TEST(MenuKeys, NoEnabledItemGivesNoHighlight) {
  // The search for an enabled item has to stop after one full round here. The last call passes a
  // count of 0, where there is no item to look at.
  const MenuKeyItem none[] = {{false, false, 'A'}, {false, false, 0}};
  EXPECT_EQ(DecideMenuKey(none, 2, 0, 31, false).item, 0);
  EXPECT_EQ(DecideMenuKey(none, 2, 0, 30, false).item, 0);
  EXPECT_EQ(DecideMenuKey(none, 0, 0, 31, false).item, 0);
}

// Bit 1 adds Shift, bit 2 adds Alt, bit 4 adds nothing to the text, and bit 8 takes away the Ctrl
// that is otherwise there. So 9 is 8 + 1 and gives "Shift+P". A key of 0 means no shortcut and
// gives empty text.
TEST(ShortcutText, ModifiersPrefixTheKey) {
  struct Case {
    uint8_t key, modifiers;
    const char* want;
  } const cases[] = {
      {0, 0, ""}, {'O', 0, "Ctrl+O"}, {'S', 1, "Ctrl+Shift+S"}, {'H', 2, "Ctrl+Alt+H"},
      {'Z', 3, "Ctrl+Alt+Shift+Z"}, {'K', 4, "Ctrl+K"}, {'P', 8, "P"}, {'P', 9, "Shift+P"},
  };
  for (const Case& c : cases) {
    char text[32];
    BuildShortcutText(c.key, c.modifiers, text, sizeof text);
    EXPECT_STREQ(text, c.want) << int(c.key) << "/" << int(c.modifiers);
  }
  // Four bytes hold three characters and the terminator, so the text is cut but still ends
  // properly.
  char tiny[4];
  BuildShortcutText('O', 0, tiny, sizeof tiny);
  EXPECT_STREQ(tiny, "Ctr") << "cut to the buffer";
}

TEST(ControlChars, BecomeSpaces) {
  // Codes below 32 are replaced in place. The space itself and the accented letter beyond ASCII
  // must come through unchanged.
  char16_t text[] = {u'a', 9, u'b', 13, 31, 32, 0x00E9};
  ReplaceControlCharsWithSpaces(text, 7);
  const char16_t want[] = {u'a', 32, u'b', 32, 32, 32, 0x00E9};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(text[i], want[i]) << i;
}

}  // namespace

namespace {

TEST(MenuColumns, ItemsStackUntilTheScreenBottomThenANewColumnStarts) {
  // Bottom 200, bar 22: from top 0 a column holds items while
  // column height + item height + 22 stays below 196.
  const int16_t widths[] = {80, 120, 60, 90, 70};
  // The second column holds 60 + 60 + 20 = 140, and 140 + 4 gives the menu height of 144. Its
  // widest item is 90, so the menu is 122 + 90 = 212 wide.
  const int16_t heights[] = {60, 60, 60, 60, 20};
  Rect rects[5];
  int16_t width = 0, height = 0;
  LayOutMenuColumns(widths, heights, 5, 0, 22, 200, 1280, rects, &width, &height);
  // 60 + 60 + 22 = 142 < 196; 120 + 60 + 22 = 202 >= 196: item 3 starts column 2.
  EXPECT_EQ(rects[0].left, 0);
  EXPECT_EQ(rects[0].right, 120) << "a column is as wide as its widest item";
  EXPECT_EQ(rects[1].top, 60);
  EXPECT_EQ(rects[2].left, 122) << "the next column starts 2 pixels right";
  EXPECT_EQ(rects[2].top, 0);
  EXPECT_EQ(rects[3].top, 60);
  EXPECT_EQ(rects[4].top, 120);
  EXPECT_EQ(rects[4].right, 122 + 90);
  EXPECT_EQ(width, 212);
  EXPECT_EQ(height, 144) << "the tallest column + 4";
}

TEST(MenuColumns, AMenuOpeningLowMovesUpInsteadOfAddingAColumn) {
  const int16_t widths[] = {50, 50, 50};
  const int16_t heights[] = {40, 40, 40};
  Rect rects[3];
  int16_t width = 0, height = 0;
  LayOutMenuColumns(widths, heights, 3, 150, 22, 300, 1280, rects, &width, &height);
  for (const Rect& r : rects) EXPECT_EQ(r.left, 0) << "one column: there was room above";
  EXPECT_EQ(height, 124);
  // The outputs still hold the first call's results, so this also shows that a count of 0
  // overwrites them.
  LayOutMenuColumns(widths, heights, 0, 0, 22, 300, 1280, rects, &width, &height);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 4) << "a menu without items";
}

// Each item alone fails the height test, yet the first must stay in column 1 instead of leaving it
// empty. The second starts at 50 + 2 = 52 and ends at 52 + 60 = 112.
TEST(MenuColumns, AnItemTallerThanTheScreenMakesNoEmptyColumn) {
  const int16_t widths[] = {50, 60};
  const int16_t heights[] = {500, 500};
  Rect rects[2];
  int16_t width = 0, height = 0;
  LayOutMenuColumns(widths, heights, 2, 0, 22, 300, 1280, rects, &width, &height);
  EXPECT_EQ(rects[0].left, 0);
  EXPECT_EQ(rects[1].left, 52);
  EXPECT_EQ(width, 112);
}

// The formats carry the application's name as %s, and its place depends on the language, so code
// using them cannot just append the name. The numbers 42 and -1 fall back to English. Item 1 is
// Hide and item 2 is Quit.
TEST(ApplicationMenu, HideAndQuitFollowTheInterfaceLanguage) {
  struct Case {
    int16_t language;
    const char* hide;
    const char* quit;
  } const cases[] = {
      {0, "Masquer %s", "Quitter %s"}, {1, "Hide %s", "Quit %s"},      {3, "%s Ausblenden", "%s beenden"},
      {5, "Hide %s", "Quit %s"},       {7, "Verberg %s", "Stop %s"},   {42, "Hide %s", "Quit %s"},
      {-1, "Hide %s", "Quit %s"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(ApplicationMenuItemFormat(c.language, 1), c.hide) << c.language;
    EXPECT_STREQ(ApplicationMenuItemFormat(c.language, 2), c.quit) << c.language;
  }
}

}  // namespace
