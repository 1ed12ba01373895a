// Menus tracked headless: menu windows on SDL's dummy driver, keys posted
// into the event queue before the tracking loop runs, the menu bar's window
// and titles without a display.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "foundation/host/host_procs.h"
#include "foundation/memory/memory.h"
#include "foundation/resource_bytes.h"
#include "foundation/time/time_services.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/shapes.h"
#include "graphics/pixels/offscreen.h"
#include "support/test_support.h"
#include "ui/controls/control_manager.h"
#include "ui/controls/control_properties.h"
#include "ui/events/deferred_events.h"
#include "ui/events/event_queue.h"
#include "ui/events/keyboard.h"
#include "ui/events/mouse.h"
#include "ui/events/high_level_events.h"
#include "ui/layer_startup.h"
#include "ui/menus/menu_bar.h"
#include "ui/menus/menu_manager.h"
#include "ui/menus/menu_tracking.h"
#include "ui/scrap/scrap.h"
#include "ui/text_editing/te_editing.h"
#include "ui/text_editing/te_record.h"
#include "ui/windows/window_fixture.h"

namespace {

constexpr uint8_t kDown = 31, kUp = 30, kLeft = 28, kRight = 29, kReturn = 13, kEscape = 27;

// A level of tracking flushes the queue when it ends, so each key is typed
// on a tracking pass of the menu it is meant for (the menus' notification).
struct Typed {
  MenuHandle menu;  // as the bar shows it
  uint8_t key;
};
// Consumed strictly from the front: a key whose menu is not being tracked holds back the keys
// behind it.
std::deque<Typed> gTyped;

// Tracking ends only on the keys a test types: should a menu never take
// them, an Escape on every pass past the bound ends it, and the test fails.
using Clock = std::chrono::steady_clock;
// Counted from SetUp, so the cases of one test share these seconds.
constexpr int kTrackingBoundSeconds = 20;
Clock::time_point gTrackingDeadline;
bool gTrackingOverran = false;
// True tells the caller that an Escape has been posted, and the handlers then type nothing else on
// that pass. The flag stays set so that TearDown can report the overrun.
bool EndTrackingPastItsBound() {
  if (Clock::now() < gTrackingDeadline) return false;
  gTrackingOverran = true;
  PostEvent(keyDown, kEscape);
  return true;
}

// Posts at most one key per pass, and only when the front entry is meant for the menu being
// tracked, which arrives as the event's target. This keeps a submenu's keys from being swallowed
// by its parent, or lost when a level ends and flushes the queue.
OSStatus TypeNextKey(EventRef* event, Collection, void*) {
  if (EndTrackingPastItsBound()) return 0;
  if (!gTyped.empty() && gTyped.front().menu == static_cast<MenuHandle>(event->target)) {
    PostEvent(keyDown, gTyped.front().key);
    gTyped.pop_front();
  }
  return 0;
}
const EventTypeSpec kTrackingPass{static_cast<uint32_t>(MakeTag("menu")), 6};

// Sets up the event host, menus and menu drawing on top of the window fixture, and takes them down
// again before the windows go. It also gives each test a fresh tracking deadline.
class MenuTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    InstallLayerEventHost();
    InitMenus();
    InitMenuDrawing();
    ResetMenuTrackingForTesting();
    InitMenuDrawing();
    gTrackingDeadline = Clock::now() + std::chrono::seconds(kTrackingBoundSeconds);
    gTrackingOverran = false;
  }
  void TearDown() override {
    // Checked here for every test, so a loop that had to be forced to end fails even if its result
    // happened to match.
    EXPECT_FALSE(gTrackingOverran) << "a menu was still tracking after " << kTrackingBoundSeconds
                                   << " s: its keys or its window never came";
    // Leftover entries name menus of this test, so they must not reach the next one.
    gTyped.clear();
    DisposeMenuBarForTesting();
    ResetMenusForTesting();
    ResetMenuTrackingForTesting();
    WindowTest::TearDown();
  }
  // Builds a menu from an AppendMenu item string, sizes its items and attaches the key typing
  // handler. With list true it joins the menu list behind the menus already there, so the order of
  // calls is the order of titles. Pop-ups pass false and are disposed by their test.
  static MenuHandle Menu(int16_t id, const char* title, const char* items, bool list = true) {
    MenuHandle m = NewMenu(id, title);
    AppendMenu(m, items);
    for (int16_t i = 1; i <= CountMenuItems(m); ++i) CalcMenuItemSize(m, i);
    if (list) InsertMenu(m, 0);
    InstallEventHandler(GetMenuProperties(m), TypeNextKey, 1, &kTrackingPass, nullptr, nullptr);
    return m;
  }
  // The menu and high-level events left in the queue.
  static std::vector<EventRecord> Posted() {
    // As large as the queue itself, so no event is cut off. The events are copied and stay queued,
    // which is why tests reset the queue before each run.
    EventRecord events[kEventQueueSlots];
    const int n = CopyQueuedEvents(events, kEventQueueSlots);
    std::vector<EventRecord> out;
    for (int i = 0; i < n; ++i)
      if (events[i].what == kMenuCommandEvent || events[i].what == kHighLevelEvent) out.push_back(events[i]);
    return out;
  }
  // Needs a menu that already has a title: nativeMenu is null until the bar has been laid out. The
  // point is vertical first, like every Point here.
  static Point TitleCentre(MenuHandle m) {
    const auto* t = (*m)->nativeMenu;
    return Point{static_cast<int16_t>((t->titleRect.top + t->titleRect.bottom) / 2),
                 static_cast<int16_t>((t->titleRect.left + t->titleRect.right) / 2)};
  }
};

// In the item string "(" disables Green and "-" makes a separator, leaving items 1, 3 and 5 to
// choose. The result packs the menu ID in the high 16 bits and the item in the low ones: (200 <<
// 16) | 3 is 13107203, and 0 means no choice.
TEST_F(MenuTest, KeysInAPopUpMoveOverEnabledItemsAndChoose) {
  MenuHandle m = Menu(200, "Colour", "Red;(Green;Blue;-;Black", false);
  struct Case {
    const char* name;
    std::vector<uint8_t> keys;
    int32_t want;
  } const cases[] = {
      {"down twice skips the disabled item", {kDown, kDown, kReturn}, (200 << 16) | 3},
      {"up from nothing wraps to the last", {kUp, kReturn}, (200 << 16) | 5},
      {"down past the last wraps to the first", {kUp, kDown, kReturn}, (200 << 16) | 1},
      {"escape chooses nothing", {kDown, kEscape}, 0},
      {"return with nothing highlighted chooses nothing", {kReturn}, 0},
  };
  for (const Case& c : cases) {
    ResetEventQueue();
    // Only one level of tracking runs here, so all the keys can be queued ahead of it without
    // gTyped.
    for (uint8_t k : c.keys) PostEvent(keyDown, k);
    EXPECT_EQ(PopUpMenuSelect(m, 300, 400, 1), c.want) << c.name;
    EXPECT_EQ(MenuWindowList, nullptr) << c.name << ": the menu window is gone";
    EXPECT_EQ((*m)->popupWindow, nullptr);
    EXPECT_FALSE(IsMenuTracking());
  }
  DisposeMenu(m);
}

TEST_F(MenuTest, APopUpNearTheRightEdgeEndsInsideTheScreen) {
  MenuHandle m = Menu(201, "Zoom", "50 %;100 %;200 %;Fit the page width", false);
  Rect r{};
  // Goes in as the item to lay over the point. The menu rectangle comes back through r.
  int16_t item = 2;
  StandardMenuDef(mPopUpMsg, m, &r, Point{500, 1595}, &item);
  // The point is 5 pixels from the screen's right edge at 1600, so a menu centred on it would
  // stick out. It is moved left to end at 1598, while its vertical place is kept.
  EXPECT_EQ(r.right, 1600 - 2);
  EXPECT_EQ(r.right - r.left, (*m)->menuWidth);
  EXPECT_GT((*m)->menuWidth, 0);
  const Rect second = GetMenuItemPtr(m, 2)->itemRect;
  EXPECT_EQ(r.top + (second.top + second.bottom) / 2, 500) << "item 2 stays on the point's line";
  DisposeMenu(m);
}

// A "/O" in front of the text sets the shortcut, while one behind the text is kept as letters. The
// three Open items therefore differ only in what stands beside the same word.
TEST_F(MenuTest, ItemSizesGrowByTheirShortcutIconAndMarker) {
  MenuHandle m = Menu(202, "Sizes", "Open;/OOpen;Open/O;-", false);
  MenuItemRecord* plain = GetMenuItemPtr(m, 1);
  MenuItemRecord* key = GetMenuItemPtr(m, 2);
  MenuItemRecord* literal = GetMenuItemPtr(m, 3);
  EXPECT_GT(plain->itemWidth, 22);
  EXPECT_GT(plain->itemHeight, 4);
  EXPECT_GT(key->itemWidth, plain->itemWidth) << "room for the shortcut text";
  EXPECT_EQ(key->itemHeight, plain->itemHeight);
  EXPECT_GT(literal->itemWidth, plain->itemWidth) << "Open/O is all text";
  EXPECT_LT(literal->itemWidth, key->itemWidth) << "\"/O\" is narrower than \"Ctrl+O\"";
  plain->fontKindMarker = 14;
  // Taken after the marker is set but before the item is sized again, so it is still the plain
  // width.
  const int16_t before = plain->itemWidth;
  CalcMenuItemSize(m, 1);
  EXPECT_EQ(plain->itemWidth, before + 32);
  (*m)->itemHook = [](int16_t item, const Rect*) -> int16_t { return item == -1 ? 10 : 0; };
  // The hook is asked with item -1 for extra width and answers 10. The marker is still set, so the
  // total is 32 + 10 = 42 over the plain width.
  CalcMenuItemSize(m, 1);
  EXPECT_EQ(plain->itemWidth, before + 42) << "the item hook widens it";
  (*m)->itemHook = nullptr;
  DisposeMenu(m);
}

// An item's image takes the place of its icon: the item grows by the
// image's width and is at least as high as the image.
TEST_F(MenuTest, AnItemImageSizesItsItemInPlaceOfTheIcon) {
  MenuHandle m = Menu(204, "Images", "Open;Open", false);
  MenuItemRecord* plain = GetMenuItemPtr(m, 1);
  MenuItemRecord* pictured = GetMenuItemPtr(m, 2);
  // The first image is wide and low, so it mainly tests the width. The second is 60 high, which
  // needs an item of at least 60 + 4 = 64 and tests the height.
  struct Case {
    int16_t width, height;
  } cases[] = {{40, 6}, {12, 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    GWorldPtr image = NewGWorld(c.width, c.height, 32);
    ASSERT_NE(nullptr, image);
    Handle shared = NewHandleClearTagged(sizeof(SharedItemImage), MakeTag("mimg"));
    ASSERT_NE(nullptr, shared);
    *reinterpret_cast<SharedItemImage*>(*shared) = {1, image};
    pictured->itemImage = shared;
    pictured->iconNumber = 3;  // the image wins over the icon
    CalcMenuItemSize(m, 1);
    CalcMenuItemSize(m, 2);
    EXPECT_EQ(plain->itemWidth + c.width, pictured->itemWidth);
    EXPECT_EQ(std::max<int32_t>(plain->itemHeight, c.height + 4), pictured->itemHeight);
    // Detached before the handle is disposed, so the menu is not left pointing at freed memory
    // when it is sized or disposed later.
    pictured->itemImage = nullptr;
    DisposeHandle(shared);
    DisposeGWorld(image);
  }
  DisposeMenu(m);
}

// Two results come from one message: the item to highlight, returned through the last argument,
// and the menu choice, which also records a disabled item under the pointer.
TEST_F(MenuTest, TheChooseMessageHighlightsOnlyEnabledItemsButRemembersEvery) {
  MenuHandle m = Menu(203, "Pick", "One;(Two;Three", false);
  // Has to come first: the port is made to the menu's size, and the item rectangles below are read
  // from this layout.
  CalcMenuSize(m, 0);
  GWorldPtr port = NewGWorld((*m)->menuWidth, (*m)->menuHeight, 32);
  ASSERT_NE(port, nullptr);
  SetPort(port);
  Rect local = port->PortRect;
  const Rect two = GetMenuItemPtr(m, 2)->itemRect, three = GetMenuItemPtr(m, 3)->itemRect;
  int16_t which = 0;
  SetMenuChoice(0);
  // The points are in the port's own coordinates, 2 pixels below the top of the item they aim at.
  // The variable is passed on from call to call, so the later calls start from the previous
  // highlight.
  StandardMenuDef(mChooseMsg, m, &local, Point{static_cast<int16_t>(three.top + 2), 5}, &which);
  EXPECT_EQ(which, 3);
  EXPECT_EQ(MenuChoice(), (203 << 16) | 3);
  StandardMenuDef(mChooseMsg, m, &local, Point{static_cast<int16_t>(two.top + 2), 5}, &which);
  EXPECT_EQ(which, 0) << "a disabled item is never highlighted";
  EXPECT_EQ(MenuChoice(), (203 << 16) | 2) << "but it is the menu choice";
  // Item 0 stands for the whole menu. Item 3 keeps its own enabled state and still must not be
  // highlighted.
  DisableMenuItem(m, 0);
  StandardMenuDef(mChooseMsg, m, &local, Point{static_cast<int16_t>(three.top + 2), 5}, &which);
  EXPECT_EQ(which, 0) << "nothing of a disabled menu";
  // The fixture's port is made current again first, so that the current port is not the one being
  // disposed.
  SetPort(saved_);
  DisposeGWorld(port);
  DisposeMenu(m);
}

// The first menu in the list becomes the application menu and starts 6 pixels in. Each title's
// left edge is the previous one's right edge, so a change in the width of one moves all that
// follow.
TEST_F(MenuTest, TheBarLaysOutItsTitlesInOrderInItsOwnWindow) {
  MenuHandle app = Menu(128, "Cavelo", "About Cavelo");
  MenuHandle file = Menu(129, "File", "/OOpen;/WClose");
  DrawMenuBar();
  ASSERT_NE(GetMenuBarNativeWindowId(), 0u);
  Rect bar{};
  GetNativeMenuBarRect(&bar);
  EXPECT_EQ(bar.top, 0);
  EXPECT_EQ(bar.bottom, 22);
  EXPECT_EQ(bar.right, 1600);
  const auto* a = (*app)->nativeMenu;
  const auto* f = (*file)->nativeMenu;
  ASSERT_TRUE(a && f);
  EXPECT_TRUE(a->applicationMenu);
  EXPECT_FALSE(f->applicationMenu);
  EXPECT_EQ(f->titleRect.left, a->titleRect.right);
  EXPECT_EQ(a->titleRect.left, 6);
  EXPECT_GT(f->titleRect.right - f->titleRect.left, 14) << "the text and the theme's title extra";
  EXPECT_GT(a->titleRect.right - a->titleRect.left, f->titleRect.right - f->titleRect.left)
      << "\"Cavelo\" is wider than \"File\"";
  EXPECT_EQ(WindowList, nullptr) << "the bar is no layer window";
  // The layer's own hit testing does not know the bar, since the bar is a separate native window.
  // Clicks on titles go through TrackMenuBarClick instead.
  WindowRecord* hit = nullptr;
  EXPECT_NE(FindWindow(TitleCentre(file), &hit), inMenuBar);
}

// Each case clicks a title and types keys menu by menu. A menu reached with an arrow opens with
// nothing highlighted, so one Down lands on item 1. In Edit, Up lands on item 3, the last one. The
// posted message packs ID and item like a pop-up's result: (129 << 16) | 2 is 8454146.
TEST_F(MenuTest, AChoiceInTheBarPostsTheMenuEventAndTheKeysMoveBetweenTitles) {
  MenuHandle app = Menu(128, "Cavelo", "About Cavelo");
  MenuHandle file = Menu(129, "File", "/OOpen;/WClose");
  MenuHandle edit = Menu(130, "Edit", "/ZUndo;-;/XCut");
  DrawMenuBar();
  MenuHandle shownApp = GetMenuBarShownMenu(app);
  ASSERT_NE(shownApp, nullptr);
  ASSERT_NE(shownApp, app) << "the application menu is shown with Hide and Quit";
  EXPECT_EQ(GetMenuBarShownMenu(file), file);
  // The bar tracks its own version of the application menu, not the one built above, so that
  // version needs the typing handler and is the one named in the key lists.
  InstallEventHandler(GetMenuProperties(shownApp), TypeNextKey, 1, &kTrackingPass, nullptr, nullptr);
  struct Case {
    const char* name;
    MenuHandle clicked;
    std::vector<Typed> keys;
    uint64_t message;  // 0: nothing posted
  } const cases[] = {
      {"down and return", file, {{file, kDown}, {file, kDown}, {file, kReturn}}, (129u << 16) | 2},
      {"right goes to the next title", file, {{file, kRight}, {edit, kDown}, {edit, kReturn}}, (130u << 16) | 1},
      {"right from the last wraps to the first", edit, {{edit, kRight}, {shownApp, kDown}, {shownApp, kReturn}},
       (128u << 16) | 1},
      {"left from the first wraps to the last", app, {{shownApp, kLeft}, {edit, kUp}, {edit, kReturn}},
       (130u << 16) | 3},
      {"escape closes without a choice", file, {{file, kDown}, {file, kEscape}}, 0},
  };
  for (const Case& c : cases) {
    ResetEventQueue();
    gTyped.assign(c.keys.begin(), c.keys.end());
    const int32_t result = TrackMenuBarClick(TitleCentre(c.clicked));
    // An empty queue proves that tracking really passed through each named menu, in order. A
    // matching result alone would not show that.
    EXPECT_TRUE(gTyped.empty()) << c.name;
    const std::vector<EventRecord> posted = Posted();
    if (c.message == 0) {
      EXPECT_EQ(result, 0) << c.name;
      EXPECT_TRUE(posted.empty()) << c.name;
    } else {
      ASSERT_EQ(posted.size(), 1u) << c.name;
      EXPECT_EQ(posted[0].what, kMenuCommandEvent) << c.name;
      EXPECT_EQ(posted[0].message, c.message) << c.name;
    }
    // State 1 is the pressed look. It has to be gone after a choice, an Escape or a move to
    // another title.
    for (MenuHandle m : {app, file, edit})
      EXPECT_NE((*m)->nativeMenu->state, 1) << c.name << ": no title stays pressed";
    EXPECT_EQ(MenuWindowList, nullptr) << c.name;
    EXPECT_FALSE(IsMenuTracking()) << c.name;
  }
}

TEST_F(MenuTest, TheApplicationMenuEndsWithQuitWhichPostsTheQuitEvent) {
  MenuHandle app = Menu(128, "Cavelo", "About Cavelo;-;Settings...");
  Menu(129, "File", "/OOpen");
  DrawMenuBar();
  ResetEventQueue();
  PostEvent(keyDown, kUp);  // from nothing: the last item, Quit
  PostEvent(keyDown, kReturn);
  TrackMenuBarClick(TitleCentre(app));
  const std::vector<EventRecord> posted = Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].what, kHighLevelEvent);
  // The event's message is a handle to the data, here the code that tells Quit from other
  // high-level events. It is read before the discard below.
  const auto* data = reinterpret_cast<const HighLevelEventData*>(*reinterpret_cast<Handle>(posted[0].message));
  EXPECT_EQ(data->code, kQuitApplicationEventCode);
  DiscardHighLevelEvent(posted[0].message);
  // About, the separator and Settings: Hide and Quit go into the shown version, so code that
  // counts or changes the original's items is not disturbed.
  EXPECT_EQ(CountMenuItems(app), 3) << "the layer's menu keeps its own items";
}

TEST_F(MenuTest, AMenuWithItsWholeMenuBitClearOffersNothing) {
  Menu(128, "Cavelo", "About Cavelo");
  MenuHandle file = Menu(129, "File", "Open;Close");
  // Clears the bit for the menu as a whole, while Open and Close keep theirs. Down then finds
  // nothing to highlight, and Return ends tracking without a choice.
  DisableMenuItem(file, 0);
  DrawMenuBar();
  ResetEventQueue();
  PostEvent(keyDown, kDown);
  PostEvent(keyDown, kReturn);
  EXPECT_EQ(TrackMenuBarClick(TitleCentre(file)), 0);
  EXPECT_TRUE(Posted().empty());
}

}  // namespace

namespace {

// Covers two levels of tracking, which is why the keys go through gTyped. The result carries the
// ID of the menu the item belongs to: 141 for a choice in the submenu, 140 for one in the parent.
// After Escape the parent goes on from item 2, so one Down reaches item 3.
TEST_F(MenuTest, ASubmenuOpensWithTheRightArrowAndEscapeClosesItBackToItsParent) {
  MenuHandle view = Menu(140, "View", "Zoom;Pages;Fit", false);
  MenuHandle pages = Menu(141, "Pages", "One;Two;Four", false);
  // A position of -1 puts the menu among the submenus: it can be found by its ID but gets no title
  // in the bar.
  InsertMenu(pages, -1);
  // The link is by ID, not by handle, so it works only while a menu with ID 141 is in the list.
  // The item is sized again afterwards because it has changed.
  GetMenuItemPtr(view, 2)->submenuID = 141;
  CalcMenuItemSize(view, 2);
  InstallEventHandler(GetMenuProperties(pages), TypeNextKey, 1, &kTrackingPass, nullptr, nullptr);
  struct Case {
    const char* name;
    std::vector<Typed> keys;
    int32_t want;
  } const cases[] = {
      // Opened by a key, a submenu highlights its first enabled item.
      {"right on the submenu item, down twice, return", {{view, kDown}, {view, kDown}, {view, kRight}, {pages, kDown},
                                                         {pages, kDown}, {pages, kReturn}}, (141 << 16) | 3},
      {"return on the submenu item opens it too", {{view, kDown}, {view, kDown}, {view, kReturn}, {pages, kDown},
                                                    {pages, kReturn}}, (141 << 16) | 2},
      {"return at once takes the first item", {{view, kDown}, {view, kDown}, {view, kRight}, {pages, kReturn}},
       (141 << 16) | 1},
      {"escape in the submenu, then down and return in the parent",
       {{view, kDown}, {view, kDown}, {view, kRight}, {pages, kEscape}, {view, kDown}, {view, kReturn}},
       (140 << 16) | 3},
      {"left closes the submenu too", {{view, kUp}, {view, kUp}, {view, kRight}, {pages, kLeft}, {view, kEscape}}, 0},
  };
  for (const Case& c : cases) {
    ResetEventQueue();
    gTyped.assign(c.keys.begin(), c.keys.end());
    EXPECT_EQ(PopUpMenuSelect(view, 300, 400, 1), c.want) << c.name;
    EXPECT_TRUE(gTyped.empty()) << c.name << ": keys left over";
    EXPECT_EQ(MenuWindowList, nullptr) << c.name;
  }
  EXPECT_EQ((*pages)->openedToTheLeft, 0) << "room on the right";
  DisposeMenu(view);
}

// Inserting and deleting differ in timing. A new menu has no title until the bar is next drawn,
// while a deleted one loses its title at once, because its handle may be disposed before any
// redraw.
TEST_F(MenuTest, TheBarFollowsTheMenuListAndFlashesATitle) {
  Menu(128, "Cavelo", "About Cavelo");
  DrawMenuBar();
  MenuHandle help = Menu(131, "Help", "Index");
  EXPECT_EQ((*help)->nativeMenu, nullptr) << "not laid out before the bar is drawn again";
  DrawMenuBar();
  ASSERT_NE((*help)->nativeMenu, nullptr) << "an inserted menu gets its title";
  // Drawing the bar settles both flags, so a second draw has nothing left to rebuild.
  EXPECT_EQ((*GetMenuList())->needsRebuild, 0);
  EXPECT_EQ((*GetMenuList())->needsRedraw, 0);
  OxelCocoaMenu* title = (*help)->nativeMenu;
  FlashMenuTitle(131);
  EXPECT_EQ(title->state, 0) << "the flash ends with the title as it was";
  // Takes the menu out of the list without disposing it, so the test still owns the handle and
  // disposes it at the end.
  DeleteMenu(131);
  EXPECT_EQ(GetMenuBarShownMenu(help), nullptr) << "a deleted menu loses its title, even before the bar is drawn";
  DrawMenuBar();
  EXPECT_EQ(GetMenuBarShownMenu(help), nullptr);
  DisposeMenu(help);
}

TEST_F(MenuTest, ANewMenuBarDisposesTheOldMenusAndTheTitlesNeverReachThem) {
  Menu(128, "Cavelo", "About Cavelo");
  Menu(129, "File", "/OOpen");
  DrawMenuBar();
  // Read while the File menu still exists. After SetMenuBar only the position is left to click on.
  const Point oldFile = TitleCentre(GetMenuHandle(129));
  // Made without the fixture's helper because it must not join the current list. It has no typing
  // handler either, so its keys are queued directly.
  MenuHandle fresh = NewMenu(140, "Player");
  AppendMenu(fresh, "Play;Stop");
  // Builds a menu bar by hand: a tagged, cleared block with room for one menu, its count, and the
  // menu's handle.
  Handle bar = NewHandleClearTagged(MenuListSize(1), kMenuBarTag);
  ASSERT_NE(bar, nullptr);
  reinterpret_cast<MenuList*>(*bar)->regularCount = 1;
  reinterpret_cast<MenuList*>(*bar)->menus[0] = fresh;
  SetMenuBar(bar);  // disposes the two old menus
  // Disposes only the block that carried the list. The menu inside is now in use by the layer and
  // must stay alive.
  DisposeHandle(bar);
  // Before DrawMenuBar: a click, a flash and a redraw see the new list only.
  ResetEventQueue();
  // Should tracking start after all, this key ends it at once instead of running to the deadline.
  PostEvent(keyDown, kEscape);
  EXPECT_EQ(TrackMenuBarClick(oldFile), 0) << "no title there any more";
  // Redrawing and flashing are enough to give the new menu a title, without a call to DrawMenuBar.
  DrawNativeMenuBar();
  FlashMenuTitle(140);
  ASSERT_NE((*fresh)->nativeMenu, nullptr) << "the new bar's menu has its title";
  ResetEventQueue();
  PostEvent(keyDown, kDown);
  PostEvent(keyDown, kReturn);
  EXPECT_EQ(TrackMenuBarClick(TitleCentre(fresh)), (140 << 16) | 1);
}

// Follows one target through each condition that can switch it off: leaving the widget, rollover
// disabled, a menu being tracked, and the window made inactive. Each UpdateRollover call looks at
// the event's position afresh, so a changed condition shows only after the next call.
TEST_F(MenuTest, HoverFollowsTheTitleBarWidgetsOfTheActiveWindowOnly) {
  WindowRecord* w = Document(200, 200);
  ASSERT_NE(w, nullptr);
  SelectWindow(w);
  ActivateWindow(w);
  ASSERT_TRUE(w->hilited);
  Rect frame{};
  GetWindowStructureRect(w, &frame);
  Point closeBox{};
  bool found = false;
  // Searches the frame row by row for the first point that hits the close box, so the test does
  // not depend on where the theme puts it.
  for (int16_t v = frame.top; v < frame.bottom && !found; ++v)
    for (int16_t h = frame.left; h < frame.right && !found; ++h) {
      WindowRecord* hit = nullptr;
      if (FindWindow(Point{v, h}, &hit) == inGoAway) {
        closeBox = Point{v, h};
        found = true;
      }
    }
  ASSERT_TRUE(found) << "the document frame has a close box";
  EventRecord e{};
  e.where = closeBox;
  UpdateRollover(&e);
  EXPECT_EQ(GetRolloverState().kind, kRolloverWidget);
  EXPECT_EQ(GetRolloverState().window, w);
  EXPECT_EQ(GetRolloverState().part, inGoAway);
  EXPECT_FALSE(GetRolloverDrawingFlag()) << "set only while the hover look is drawn";
  e.where = Point{static_cast<int16_t>(frame.bottom - 20), static_cast<int16_t>(frame.left + 50)};
  UpdateRollover(&e);
  EXPECT_EQ(GetRolloverState().kind, kRolloverNone) << "content: no hover";
  SetRolloverEnabled(false);
  e.where = closeBox;
  UpdateRollover(&e);
  EXPECT_EQ(GetRolloverState().kind, kRolloverNone) << "rollover off";
  SetRolloverEnabled(true);
  SetMenuTracking(true);
  UpdateRollover(&e);
  EXPECT_EQ(GetRolloverState().kind, kRolloverNone) << "nothing while a menu is tracked";
  SetMenuTracking(false);
  UpdateRollover(&e);
  EXPECT_EQ(GetRolloverState().kind, kRolloverWidget) << "and back after tracking";
  HiliteWindow(w, false);
  // The pointer first goes over the content and then back, so the last check sees a new entry into
  // the widget and not a target kept from before.
  e.where = Point{static_cast<int16_t>(frame.bottom - 20), static_cast<int16_t>(frame.left + 50)};
  UpdateRollover(&e);
  e.where = closeBox;
  UpdateRollover(&e);
  EXPECT_EQ(GetRolloverState().kind, kRolloverNone) << "an inactive window's widgets give no hover";
}

}  // namespace

namespace {

// The edit procedures below capture nothing, so they report through this list. It is cleared
// before each case.
std::vector<std::string> gEdits;

TEST_F(MenuTest, TheContextualEditMenuRunsTheDialogsEditCommands) {
  WindowRecord* w = Document(300, 200);
  ASSERT_NE(w, nullptr);
  auto* dialog = reinterpret_cast<DialogRecord*>(w);
  DialogEditProcs edits;
  edits.Cut = [](DialogRecord*) { gEdits.push_back("cut"); };
  edits.Copy = [](DialogRecord*) { gEdits.push_back("copy"); };
  edits.Paste = [](DialogRecord*) { gEdits.push_back("paste"); };
  edits.Clear = [](DialogRecord*) { gEdits.push_back("clear"); };
  edits.SelectAll = [](DialogRecord*) { gEdits.push_back("select all"); };
  // Puts the procedures in place until the end of the test.
  ScopedDialogEdit scoped(edits);
  struct Case {
    std::vector<uint8_t> keys;
    int16_t answer;
    const char* command;  // null: none
  } const cases[] = {
      {{kDown, kReturn}, 1, "cut"},       {{kDown, kDown, kReturn}, 1, "copy"},
      {{kUp, kReturn}, 1, "select all"},  {{kUp, kUp, kReturn}, 1, "clear"},
      {{kDown, kEscape}, 0, nullptr},
  };
  for (const Case& c : cases) {
    gEdits.clear();
    ResetEventQueue();
    for (uint8_t k : c.keys) PostEvent(keyDown, k);
    EXPECT_EQ(DialogContextualMenu(dialog, Point{40, 60}), c.answer);
    if (c.command) {
      EXPECT_EQ(gEdits, std::vector<std::string>{c.command});
    } else {
      EXPECT_TRUE(gEdits.empty());
    }
    EXPECT_EQ(GetMenuHandle(kContextualEditMenuID), nullptr) << "the menu is taken out of the list again";
  }
  // Without a dialog the answer is 0 and no keys are needed, since no menu is tracked.
  EXPECT_EQ(DialogContextualMenu(nullptr, Point{40, 60}), 0);
}

}  // namespace

namespace {

// Returns the text on the scrap. Getscrap fills the empty handle and gives the length; zero or a
// negative result becomes an empty string, so a missing text and an empty one look the same to the
// caller.
std::string ScrapText() {
  Handle out = NewHandleTagged(0, MakeTag("test"));
  const int32_t length = Getscrap(out, kScrapTextType, nullptr);
  std::string data = length > 0 ? std::string(*out, static_cast<size_t>(length)) : std::string{};
  DisposeHandle(out);
  return data;
}

// A secondary click in a text opens its Edit menu; a read-only text (the
// karaoke lyrics, whose syllable map indexes every byte) offers Copy and
// Select All alone, and commands that need a selection wait for one.
TEST_F(MenuTest, ATextsContextualMenuRunsWhatTheTextAllows) {
  // Declared before the variable that points to it, so the variable is restored first and the
  // folder goes last. Anything stored under the configuration folder stays out of the user's own.
  TempFolder config;
  ScopedEnv xdg("XDG_CONFIG_HOME", config.path());
  ResetScrapForTesting();
  WindowRecord* w = Document(300, 200, 300, 200);
  ASSERT_NE(w, nullptr);
  SetPort(GetWindowPort(w));
  const std::string words = "twinkle little star";
  struct Case {
    bool readOnly;
    // Byte offsets into the text; equal values mean a caret. The item expected further on is the
    // number in the full menu (Cut 1, Copy 2, Paste 3, Clear 4, Select All 5), even if some items
    // are disabled. So in a read-only text with a selection, two Downs go from 2 to 5, and Select
    // All ends at 19, the length of the text.
    int32_t selStart, selEnd;
    std::vector<uint8_t> keys;
    int16_t item;
    std::string text, scrap;
    int32_t afterStart, afterEnd;
  } const cases[] = {
      {true, 0, 7, {kDown, kReturn}, 2, words, "twinkle", 0, 7},                       // Cut is not offered
      {true, 0, 7, {kDown, kDown, kReturn}, 5, words, "", 0, 19},                      // nor Paste and Clear
      {true, 8, 8, {kDown, kReturn}, 5, words, "", 0, 19},                             // Copy needs a selection
      {true, 0, 7, {kDown, kEscape}, 0, words, "", 0, 7},
      {false, 0, 8, {kDown, kReturn}, 1, "little star", "twinkle ", 0, 0},             // an editable one cuts
      {false, 8, 8, {kDown, kReturn}, 3, "twinkle little star", "", 8, 8},             // Paste with an empty scrap
      {false, 0, 8, {kUp, kUp, kReturn}, 4, "little star", "", 0, 0},                  // Clear
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "read-only " << c.readOnly << " item " << c.item);
    // Emptied for each case, so text found afterwards was put there by this case's command. Clear
    // must leave it empty where Cut does not.
    ResetScrapForTesting();
    const Rect box{10, 10, 100, 290};
    TEHandle te = TENew(&box, &box);
    ASSERT_NE(te, nullptr);
    TESetText(words.data(), static_cast<int32_t>(words.size()), te);
    TESetSelect(c.selStart, c.selEnd, te);
    ResetEventQueue();
    for (uint8_t k : c.keys) PostEvent(keyDown, k);
    {
      // The click's own button is the secondary one; tracking then sees it up.
      static int gButtonAsks;
      // Static so that the captureless Button function can use it, and therefore set back to 0 for
      // each case. Without that, later cases would never report the secondary button.
      gButtonAsks = 0;
      // The first question is answered with 2, the secondary button, and later ones with 0. The
      // block ends the replacement host right after the click, so the checks below run with the
      // usual one.
      ScopedFoundationHost host({.GetKeys = LayerGetKeys,
                                 .Button = []() -> int16_t { return gButtonAsks++ == 0 ? 2 : 0; },
                                 .GetMouse = LayerGetMouse});
      EXPECT_EQ(c.item, TEContextualMenu(Point{30, 40}, 0, te, c.readOnly));
    }
    // Built from the record's length, because the text handle is not to be read as a terminated
    // string.
    EXPECT_EQ(c.text, std::string(*(*te)->hText, static_cast<size_t>((*te)->teLength)));
    EXPECT_EQ(c.scrap, ScrapText());
    EXPECT_EQ(c.afterStart, (*te)->selStart);
    EXPECT_EQ(c.afterEnd, (*te)->selEnd);
    EXPECT_EQ(GetMenuHandle(kContextualEditMenuID), nullptr);
    TEDispose(te);
  }
  // The primary button places the caret, with no menu.
  const Rect box{10, 10, 100, 290};
  TEHandle te = TENew(&box, &box);
  ASSERT_NE(te, nullptr);
  TESetText(words.data(), static_cast<int32_t>(words.size()), te);
  TESetSelect(0, 7, te);
  ResetEventQueue();
  // The replacement host is gone, so this click is not a secondary one. No keys are queued, since
  // no menu should open to read them.
  EXPECT_EQ(0, TEContextualMenu(Point{12, 11}, 0, te, true));
  // The selection from 0 to 7 has collapsed to a caret.
  EXPECT_EQ((*te)->selStart, (*te)->selEnd);
  TEDispose(te);
  ResetScrapForTesting();
}

}  // namespace

namespace {

TEST_F(MenuTest, HoverOverAControlOfTheContentTargetsItsPartAndForgetsItWhenDisposed) {
  WindowRecord* w = Document(200, 200, 300, 200);
  ASSERT_NE(w, nullptr);
  SelectWindow(w);
  ActivateWindow(w);
  InitControlManager();
  const Rect bounds{20, 20, 40, 120};
  ControlHandle button = NewControlOfKind(w, &bounds, "OK", true, 0, 0, 1, 0, 0);
  ASSERT_NE(button, nullptr);
  // A control takes part in hovering only after this is switched on for it.
  SetControlRollover(button, true);
  Rect content{};
  GetWindowContentRect(w, &content);
  EventRecord e{};
  // The button's bounds are relative to the content. Adding 30 down and 60 across to the content's
  // corner gives a point inside 20 to 40 and 20 to 120.
  e.where = Point{static_cast<int16_t>(content.top + 30), static_cast<int16_t>(content.left + 60)};
  UpdateRollover(&e);
  EXPECT_EQ(GetRolloverState().kind, kRolloverControl);
  EXPECT_EQ(GetRolloverState().control, button);
  EXPECT_NE(GetRolloverState().part, 0);
  EXPECT_EQ((*button)->stateWord & 0x0740, 0) << "the hover bits last only while it is drawn";
  // The target holds the control's handle, so it must be dropped during disposal and not at the
  // next mouse move. The check right after makes no UpdateRollover call in between for that
  // reason.
  DisposeControl(button);
  EXPECT_EQ(GetRolloverState().kind, kRolloverNone) << "a disposed control is no target";
  UpdateRollover(&e);
  EXPECT_EQ(GetRolloverState().kind, kRolloverNone) << "no control there any more";
}

}  // namespace

namespace {

// Adds the four bytes of a 32-bit pixel, so the order of the channels does not matter. Opaque
// black gives 255, from alpha alone, and white gives 4 * 255 = 1020. The row offset uses rowBytes
// because rows may be padded.
int PixelSum(GWorldPtr port, int x, int y) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(port->BufferBase) +
                     static_cast<size_t>(y) * port->PortBits.rowBytes + static_cast<size_t>(x) * 4;
  return p[0] + p[1] + p[2] + p[3];
}

TEST_F(MenuTest, PlotIconByIdDrawsTheOneBitIconWhenNoColourIconHasTheId) {
  PrivateAppFolder app;
  // A one-bit icon of 32 by 32 takes 32 rows of 4 bytes, 128 in all. Setting the first 16 rows
  // makes the upper half solid, so y = 5 is drawn and y = 25 is not.
  std::string icon(128, '\0');
  for (int row = 0; row < 16; ++row)
    for (int byte = 0; byte < 4; ++byte) icon[static_cast<size_t>(row * 4 + byte)] = static_cast<char>(0xFF);
  app.Write("icons.rsr", ResourceBytes({{MakeTag("ICON"), 300, icon}}).Done());
  ASSERT_GT(OpenResFileAtPath(app.File("icons.rsr").c_str()), 0);
  GWorldPtr port = NewGWorld(32, 32, 32);
  ASSERT_NE(port, nullptr);
  SetPort(port);
  EraseRect(&port->PortRect);
  ForeColor(33);
  const Rect whole{0, 0, 32, 32};
  PlotIconByID(&whole, 300, true);
  EXPECT_EQ(PixelSum(port, 10, 5), 255) << "a set bit: black";
  EXPECT_EQ(PixelSum(port, 10, 25), 4 * 255) << "a clear bit: left white";
  // Wiped first, or the icon drawn before would hide whether the unknown ID drew something.
  EraseRect(&port->PortRect);
  PlotIconByID(&whole, 301, true);
  EXPECT_EQ(PixelSum(port, 10, 5), 4 * 255) << "no icon of that id: nothing drawn";
  EXPECT_NE(GetResource(MakeTag("ICON"), 300), nullptr) << "the resource itself is still there";
  SetPort(saved_);
  DisposeGWorld(port);
}

}  // namespace

namespace {

// What the mouse hook reports during the submenu delay test. The handlers move it while tracking
// runs.
Point gFakeMouse{0, 0};
// Tick counts of the moment the pointer reached the submenu's item and of the submenu's first
// pass. Zero means not yet, which also makes each handler act only once.
uint32_t gHoverTick = 0, gOpenTick = 0;

// Waits until the menu has a window, since the item's rectangle is relative to that window's
// content. It then places the pointer on the middle of item 2 and notes the time. Later passes
// leave both alone.
OSStatus ParentPass(EventRef* event, Collection, void*) {
  auto menu = static_cast<MenuHandle>(event->target);
  if (gHoverTick == 0 && (*menu)->popupWindow) {
    Rect content{};
    GetWindowContentRect((*menu)->popupWindow, &content);
    const Rect item = GetMenuItemPtr(menu, 2)->itemRect;
    gFakeMouse = Point{static_cast<int16_t>(content.top + (item.top + item.bottom) / 2),
                       static_cast<int16_t>(content.left + 10)};
    gHoverTick = TickCount();
  }
  return 0;
}

// The first pass shows that the submenu is open. It notes the time and types the Escape that
// closes this level.
OSStatus SubmenuPass(EventRef*, Collection, void*) {
  if (EndTrackingPastItsBound()) return 0;
  if (gOpenTick == 0) {
    gOpenTick = TickCount();
    PostEvent(keyDown, kEscape);
  }
  return 0;
}

TEST_F(MenuTest, WithoutAThemeDelayASubmenuOpens25TicksAfterItsItemIsHighlighted) {
  MenuHandle view = Menu(150, "View", "Zoom;Pages;Fit", false);
  MenuHandle pages = Menu(151, "Pages", "One;Two", false);
  InsertMenu(pages, -1);
  GetMenuItemPtr(view, 2)->submenuID = 151;
  CalcMenuItemSize(view, 2);
  InstallEventHandler(GetMenuProperties(view), ParentPass, 1, &kTrackingPass, nullptr, nullptr);
  InstallEventHandler(GetMenuProperties(pages), SubmenuPass, 1, &kTrackingPass, nullptr, nullptr);
  // Starts away from the menu, so item 2 is not highlighted before ParentPass has noted the time.
  gFakeMouse = Point{0, 0};
  gHoverTick = gOpenTick = 0;
  SetMousePositionHook([](Point* where) { *where = gFakeMouse; });
  // The submenu closes on its first pass; the parent then ends on the second
  // Escape, typed once the submenu has been seen.
  struct Ender {
    // Wraps ParentPass for the parent menu and adds the way out: once the submenu has been seen,
    // each pass of the parent types an Escape. Typed earlier, it would close the parent before the
    // delay had run out.
    static OSStatus Pass(EventRef* event, Collection parameters, void* data) {
      if (EndTrackingPastItsBound()) return 0;
      ParentPass(event, parameters, data);
      if (gOpenTick != 0) PostEvent(keyDown, kEscape);
      return 0;
    }
  };
  InstallEventHandler(GetMenuProperties(view), Ender::Pass, 1, &kTrackingPass, nullptr, nullptr);
  EXPECT_EQ(PopUpMenuSelect(view, 300, 400, 1), 0);
  // Taken out before the assertions, because a failing ASSERT leaves the test at once and would
  // leave the fake pointer in place for later tests.
  SetMousePositionHook(nullptr);
  ASSERT_NE(gHoverTick, 0u);
  ASSERT_NE(gOpenTick, 0u) << "the submenu never opened";
  // Allows 24 rather than 25, a margin of one tick for times read in whole ticks.
  EXPECT_GE(gOpenTick - gHoverTick, 24u) << "25 ticks after the highlight";
  DisposeMenu(view);
}

}  // namespace
