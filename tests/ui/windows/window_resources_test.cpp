/*
 * Checks what windows take from resources and how menu windows, drawers, lists and menus are tied
 * to window records. The resource tests write a small file into a private folder and open it
 * before asking by id; missing or damaged data falls back to defaults. A drawer starts as an
 * ordinary window, then gets its class, its parent and its place, in that order, and from then on
 * follows what happens to the parent. Ports and theme values are shared state, so the tests set
 * them before a call and check or restore them afterwards.
 */
#include "ui/windows/window_resources.h"
#include "ui/windows/list_window_services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/resource_bytes.h"
#include "support/test_support.h"
#include "graphics/fonts/fonts.h"
#include "graphics/geometry.h"
#include "themes/appearance.h"
#include "themes/theme_manager.h"
#include "ui/lists/list_manager.h"
#include "ui/menus/menu_manager.h"
#include "ui/windows/native_window.h"
#include "ui/windows/window_fixture.h"

namespace {

class WindowResources : public WindowTest {
 protected:
  // The file must be written before it is opened, and opened before a lookup. ASSERT_GT returns
  // from this helper only, not from the test that called it.
  void Open(const std::vector<TestResource>& resources) {
    app_.Write("windows.rsr", ResourceBytes(resources).Done());
    ASSERT_GT(OpenResFileAtPath(app_.File("windows.rsr").c_str()), 0);
  }
  // Built byte by byte because the data contains zeros, at which a string made from a plain
  // literal would end.
  static std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s.push_back(static_cast<char>(v));
    return s;
  }
  PrivateAppFolder app_;
};

TEST_F(WindowResources, IconIdsComeFromTheirResourcesOrTheDefaults) {
  // Ids are signed 16-bit numbers with the high byte first: 0x01, 0x2C is 256 + 44 = 300, and
  // 0xFF, 0x38 is 65336 - 65536 = -200.
  Open({{MakeTag("wicn"), 200, Bytes({0x01, 0x2C})},            // 300
        {MakeTag("wcic"), 200, Bytes({0xFF, 0x38, 9, 9})},      // -200, more bytes ignored
        {MakeTag("wicn"), 201, Bytes({0x01})}});                // damaged: one byte
  WindowRecord* w = Document(100, 100);
  SetWindowIconIds(w, 200);
  EXPECT_EQ(w->iconIds[0], 300);
  EXPECT_EQ(w->iconIds[1], -200);
  // Id 201 has a one-byte wicn and no wcic at all, so both defaults appear.
  SetWindowIconIds(w, 201);
  EXPECT_EQ(w->iconIds[0], kNoWindowIconId) << "a damaged resource reads as missing";
  EXPECT_EQ(w->iconIds[1], kNoColorWindowIconId);
  SetWindowIconIds(w, 999);
  // Written as numbers, so that a change to the default constants is noticed.
  EXPECT_EQ(w->iconIds[0], -9999);
  EXPECT_EQ(w->iconIds[1], -9997);
  SetWindowIconIds(nullptr, 200);  // nothing happens
}

// A readable wwnd resource decides alone: ids 300 and 301 give the same result with either goAway
// value. With id 999 (missing) or 302 (two bytes) the close-box option follows goAway and there is
// no zoom box.
TEST_F(WindowResources, FrameOptionsFollowWwndElseTheGoAwayFlag) {
  Open({{MakeTag("wwnd"), 300, Bytes({0, 1, 1})},   // no close-box option, a zoom box
        {MakeTag("wwnd"), 301, Bytes({1, 0, 0})},
        {MakeTag("wwnd"), 302, Bytes({1, 0})}});    // damaged: too short
  struct Case {
    bool goAway;
    int16_t id;
    bool closeOption, zoomBox;
  } cases[] = {
      {true, 300, false, true},  {false, 300, false, true}, {false, 301, true, false}, {true, 301, true, false},
      {true, 999, true, false},  {false, 999, false, false}, {true, 302, true, false},
  };
  for (const Case& c : cases) {
    const Rect bounds{100, 100, 200, 300};
    WindowRecord* w = NewCWindow(nullptr, &bounds, nullptr, false, 0, kFrontmost, c.goAway, 0);
    // Set beforehand so that rows without a zoom box prove the call clears the flag, not merely
    // that it was never set.
    w->frameFlags |= kFrameShowsZoomBox;  // whatever was there before
    // Likewise set only where the row expects the option to be off.
    if (!c.closeOption) w->attributes |= kWindowCloseBoxOption;
    SetWindowFrameOptions(w, c.id);
    EXPECT_EQ((w->attributes & kWindowCloseBoxOption) != 0, c.closeOption) << c.id << " goAway " << c.goAway;
    EXPECT_EQ((w->frameFlags & kFrameShowsZoomBox) != 0, c.zoomBox) << c.id << " goAway " << c.goAway;
    DisposeWindow(w);
  }
}

TEST_F(WindowResources, MenuWindowsLiveOutsideTheWindowList) {
  WindowRecord* doc = Document(100, 100);
  const Rect bounds{50, 60, 150, 200};
  GraphicsPort* before = GetCurrentPort();
  WindowRecord* first = NewMenuWindow(&bounds, 77, 10);
  WindowRecord* second = NewMenuWindow(&bounds, 0, 13);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetCurrentPort(), before) << "the current port is kept";
  EXPECT_EQ(MenuWindowList, second) << "newest first";
  // Menu windows are chained through the same nextWindow field as the others, so a record can be
  // in only one of the two lists at a time.
  EXPECT_EQ(second->nextWindow, first);
  EXPECT_EQ(first->windowClass, 10);
  EXPECT_EQ(second->windowClass, 13);
  EXPECT_EQ(first->procID, 6);
  EXPECT_FALSE(first->visible);
  EXPECT_FALSE(first->goAwayFlag);
  EXPECT_EQ(first->title[0], 0);
  for (WindowRecord* w = WindowList; w; w = w->nextWindow) EXPECT_TRUE(w != first && w != second);
  ShowHide(first, true);
  EXPECT_EQ(FrontWindow(), doc) << "FrontWindow never answers a menu window";
  ASSERT_NE(first->nativeWindow, nullptr);
  EXPECT_STREQ(first->nativeWindow->levelName, "popupmenu");
  // Removes the older window, at the end of the chain; the newer one stays the head and must lose
  // its link to it.
  DisposeMenuWindow(first);
  EXPECT_EQ(MenuWindowList, second);
  EXPECT_EQ(second->nextWindow, nullptr);
  EXPECT_EQ(FrontWindow(), doc);
  EXPECT_TRUE(doc->hilited) << "disposing a menu window activates nothing else";
  DisposeMenuWindow(second);
  EXPECT_EQ(MenuWindowList, nullptr);
  // Classes 10 and 13 were kept as given above; 106 is replaced by 12.
  WindowRecord* odd = NewMenuWindow(&bounds, 0, 106);  // not a menu class
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(odd->windowClass, 12);
  EXPECT_EQ(MenuWindowList, odd);
}

class Drawers : public WindowTest {
 protected:
  // Makes a visible drawer and places it. The position and the height of 40 are provisional:
  // PlaceDrawers sets both from the parent, and only the width survives.
  WindowRecord* Drawer(WindowRecord* parent, bool right, int16_t width = 80) {
    const Rect bounds{300, 700, 340, static_cast<int16_t>(700 + width)};
    WindowRecord* d = NewCWindow(nullptr, &bounds, nullptr, true, 0, kFrontmost, false, 0);
    SetWindowClass(d, kDrawerWindowClass);
    // An EXPECT, since ASSERT macros cannot be used in a function that returns a value.
    EXPECT_TRUE(SetDrawerParent(d, parent, right));
    PlaceDrawers(parent);
    return d;
  }
  static Rect Structure(WindowRecord* w) {
    Rect r{};
    GetWindowStructureRect(w, &r);
    return r;
  }
  static Rect Content(WindowRecord* w) {
    Rect r{};
    GetWindowContentRect(w, &r);
    return r;
  }
};

// Frames are what touch, while heights are matched by content: the drawer's content takes the
// parent's top and bottom.
TEST_F(Drawers, ADrawerSitsBesideItsParentFramesTouching) {
  WindowRecord* parent = Document(200, 150, 300, 200);
  WindowRecord* right = Drawer(parent, true, 80);
  WindowRecord* left = Drawer(parent, false, 60);
  EXPECT_EQ(GetDrawerParent(right), parent);
  EXPECT_EQ(Structure(right).left, Structure(parent).right);
  EXPECT_EQ(Structure(left).right, Structure(parent).left);
  for (WindowRecord* d : {right, left}) {
    EXPECT_EQ(Content(d).top, Content(parent).top);
    EXPECT_EQ(Content(d).bottom, Content(parent).bottom);
  }
  EXPECT_EQ(Content(right).right - Content(right).left, 80) << "the width stays";
  EXPECT_EQ(Content(left).right - Content(left).left, 60);

  // PlaceDrawers is not called again here; the move and the later resize have to place the drawers
  // themselves.
  MoveWindow(parent, 400, 250, false);
  EXPECT_EQ(Structure(right).left, Structure(parent).right) << "moving the parent moves its drawer";
  EXPECT_EQ(Content(right).top, 250);
  EXPECT_EQ(Structure(left).right, Structure(parent).left);
  SizeWindow(parent, 320, 260, true);
  EXPECT_EQ(Structure(right).left, Structure(parent).right);
  EXPECT_EQ(Content(right).bottom, Content(parent).bottom) << "sizing the parent sizes its drawers' height";
}

TEST_F(Drawers, DrawersFollowTheirParentInTheListAndSelectingOneSelectsIt) {
  WindowRecord* parent = Document(200, 150);
  WindowRecord* drawer = Drawer(parent, true);
  WindowRecord* other = Document(700, 500);
  EXPECT_EQ(WindowList, other);
  // The parent comes forward with the drawer directly behind it, so other drops to third.
  SelectWindow(drawer);
  EXPECT_EQ(WindowList, parent) << "selecting a drawer selects its parent";
  EXPECT_EQ(parent->nextWindow, drawer) << "right behind it";
  SelectWindow(other);
  EXPECT_EQ(parent->nextWindow, drawer);
}

// Closing works down through nested drawers. hideKind records the side they slide to, and the
// animation speed is set only for the duration of the slide.
TEST_F(Drawers, ClosingAParentSlidesItsDrawersInFirst) {
  WindowRecord* parent = Document(200, 150);
  WindowRecord* drawer = Drawer(parent, false);
  WindowRecord* inner = Drawer(drawer, true);
  ASSERT_TRUE(drawer->visible && inner->visible);
  // Removes the theme's own speed first, so that the check below shows whether the closing left
  // one behind.
  SetThemeValue(2, -1);
  // CloseWindow, not DisposeWindow, so that parent can still be disposed of at the end.
  CloseWindow(parent);
  EXPECT_FALSE(drawer->visible);
  EXPECT_FALSE(inner->visible) << "a drawer's own drawers close too";
  EXPECT_EQ(drawer->hideKind, 5) << "left side";
  EXPECT_EQ(inner->hideKind, 2) << "right side";
  EXPECT_EQ(drawer->showDuration, 100);
  int32_t speed = 0;
  // A nonzero answer means that the theme has no such value.
  EXPECT_NE(GetThemeValue(2, &speed), 0) << "the animation speed is removed again";
  EXPECT_EQ(GetDrawerParent(drawer), nullptr) << "a closed parent is no parent";
  DisposeWindow(parent);
}

TEST_F(Drawers, CloseDrawerKeepsTheThemesSpeedAndDrawersWithoutParentStay) {
  WindowRecord* parent = Document(200, 150);
  WindowRecord* drawer = Drawer(parent, true);
  // Here a speed exists beforehand, so closing must leave it at 7 instead of removing it.
  SetThemeValue(2, 7);
  EXPECT_EQ(CloseDrawer(drawer), 0);
  int32_t speed = 0;
  ASSERT_EQ(GetThemeValue(2, &speed), 0);
  EXPECT_EQ(speed, 7);
  // Removed again, so that later tests do not find it.
  SetThemeValue(2, -1);
  // A class-20 window without properties: left where it is, closed only by
  // CloseDrawersOf(null).
  const Rect bounds{600, 900, 650, 980};
  WindowRecord* orphan = NewCWindow(nullptr, &bounds, nullptr, true, 0, kFrontmost, false, 0);
  SetWindowClass(orphan, kDrawerWindowClass);
  PlaceDrawers(orphan);
  EXPECT_EQ(Content(orphan).left, 900);
  // The orphan does not belong to parent, so only the null call, which means drawers without a
  // parent, reaches it.
  CloseDrawersOf(parent);
  EXPECT_TRUE(orphan->visible);
  CloseDrawersOf(nullptr);
  EXPECT_FALSE(orphan->visible);
}

TEST_F(WindowResources, ListAndMenuServicesReachTheirRecords) {
  WindowRecord* w = Document(100, 100, 300, 200);
  const Rect view{10, 10, 110, 150};
  const Rect data{0, 0, 5, 1};
  ListHandle list = NewListRecord(&view, &data, Point{16, 140}, w, false, false, false, false);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(GetListWindow(list), w);
  EXPECT_EQ(GetListPort(list), &w->port);
  // Another port is made current first, so that SetPortListPort has something to change.
  SetPort(saved_);
  SetPortListPort(list);
  EXPECT_EQ(GetCurrentPort(), &w->port);
  LSetRefCon(list, 0xCAFE1234u);
  EXPECT_EQ(LGetRefCon(list), 0xCAFE1234u);
  // The cells' font: the theme's system font at 10 points, into the list's
  // port, with the current port kept.
  SetPort(saved_);
  // Values the theme does not use, so that both must be overwritten to pass.
  w->port.TxFont = 12345, w->port.TxSize = 33;
  SetListDefaultFont(list);
  char themeFont[256] = {};
  int16_t themeSize = 0;
  uint8_t themeStyle = 0;
  // The font is asked of the theme, not named here, so the test holds for whichever theme is
  // active. The size it reports is not used: the list's is 10.
  GetThemeFont(0, 0, themeFont, sizeof themeFont, &themeSize, &themeStyle);
  int16_t number = 0;
  GetFNum(themeFont, &number);
  EXPECT_EQ(w->port.TxFont, number);
  EXPECT_EQ(w->port.TxSize, 10.0f);
  EXPECT_EQ(GetCurrentPort(), saved_);
  SetRecordFontAndSize(list, 3, 14);
  EXPECT_EQ(w->port.TxFont, 3);
  EXPECT_EQ(w->port.TxSize, 14.0f);
  SetRecordFontAndSize(nullptr, 3, 14);  // no list: nothing happens
  EXPECT_EQ(GetListWindow(nullptr), nullptr);
  EXPECT_EQ(LGetRefCon(nullptr), 0u);
  LDispose(list);
  SetPort(saved_);

  MenuHandle menu = NewMenu(300, "File");
  ASSERT_NE(menu, nullptr);
  // Semicolons separate the items, so this adds items 1 to 3.
  AppendMenu(menu, "Open;Save;Close");
  DisableMenuOrItem(menu, 2);
  EXPECT_TRUE(IsMenuItemEnabled(menu, 1));
  EXPECT_FALSE(IsMenuItemEnabled(menu, 2));
  // Bit 0 of enableFlags stands for the menu as a whole. Disabling item 2 must leave it set.
  EXPECT_NE((*menu)->enableFlags & 1u, 0u);
  DisableMenuOrItem(menu, 0);
  EXPECT_EQ((*menu)->enableFlags & 1u, 0u) << "item 0: the whole menu";
  DisableMenuOrItem(menu, 99);  // no such item: nothing happens
  const std::set<void*> slots = FreeScratchSlots();
  EXPECT_EQ(SetMenuTitleFromEncodedString(menu, "Fen\xC3\xAAtre"), 0);
  EXPECT_STREQ((*menu)->title, "Fen\xC3\xAAtre") << "Mac Roman holds the e with circumflex";
  // One byte for each character, so the cut falls exactly at 255.
  const std::string longTitle(300, 'x');
  EXPECT_EQ(SetMenuTitleFromEncodedString(menu, longTitle.c_str()), 0);
  EXPECT_EQ(std::strlen((*menu)->title), 255u);
  EXPECT_EQ(SetMenuTitleFromEncodedString(menu, nullptr), -1);
  EXPECT_EQ(SetMenuTitleFromEncodedString(nullptr, "x"), -1);
  EXPECT_EQ(slots, FreeScratchSlots()) << "the conversions' scratch slots are given back";
  DisposeMenu(menu);
}

TEST(WindowServices, TheDefaultThemeName) {
  // Filled with x up to the terminator, so a name copied without its own ending zero would show as
  // a longer string.
  char name[16] = "xxxxxxxxxxxxxxx";
  GetDefaultThemeName(name);
  EXPECT_STREQ(name, "Aqua107");
}

}  // namespace
