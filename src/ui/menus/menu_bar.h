// The menu bar: the desktop has no menu bar of its own, so the layer shows
// its regular menus' titles in a borderless bar window of its own, 22 pixels
// high across the top of the main screen's usable area. The bar window is
// not a layer window (it is in neither window list), so FindWindow never
// answers the menu bar. A click on a title tracks that menu as a pull-down;
// a choice posts a menu event (kind 24, menu id << 16 | item) as the
// desktop's own menus would. The first regular menu is the application
// menu: its own items end with Hide and Quit. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"

struct MenuRecord;
using MenuHandle = MenuRecord**;

// What the layer calls the "native" menu of a layer menu: its title's place
// in the bar and what the bar shows of its items.
struct OxelCocoaMenu {
  MenuHandle menu;       // the layer menu it shows
  Rect titleRect;        // global coordinates
  int16_t state;         // title state: 0 normal, 1 pressed (open or flashed), 3 disabled
  bool applicationMenu;  // the first regular menu: Hide and Quit follow its items
};

// Tags of the application menu's own items (after the layer's items).
constexpr int32_t kAppMenuHideTag = -1;
constexpr int32_t kAppMenuQuitTag = -4;

// DrawMenuBar calls it: lays the titles out again and redraws the bar when
// the menu list asks for it (its rebuild or redraw flag), and clears the
// flags. The bar window is made the first time there is a regular menu.
void RebuildNativeMenuBar();
// Lays out the titles (title width + GetThemeMenuTitleExtra) from the bar's
// left edge, fills each menu's nativeMenu.
void LayoutMenuBarTitles();
// Draws the bar (DrawThemeMenuBarBackground, DrawThemeMenuTitle) and copies
// it to its window.
void DrawNativeMenuBar();
// The bar's rectangle (global), empty while there is no bar window.
void GetNativeMenuBarRect(Rect* out);
// Highlights the title for 2 ticks.
void FlashNativeMenuTitle(OxelCocoaMenu* menu);
// The highlight of the menu's title (null: every title) turned over.
void ToggleNativeMenuHighlight(OxelCocoaMenu* menu);
// A click on the bar: the title under the point is tracked as a pull-down
// (and the arrow keys or the mouse move to the other titles); a choice posts
// the menu event. Answers the posted message, 0 for none.
int32_t TrackMenuBarClick(Point where);
// The event pump's question for a mouse-down: true when it came to the bar
// window (the click then runs from the next GetNextEvent, outside the pump).
bool TakeMenuBarMouseDown(uint32_t nativeWindowId, Point where);
// Runs the click the pump set aside, if any.
void RunPendingMenuBarClick();
// The application menu's items: the layer menu's item count, then a
// separator, Hide %s, a separator and Quit %s (with the application's name).
// The text of the application item at position (1 = Hide, 2 = Quit) in the
// interface language.
const char* ApplicationMenuItemFormat(int16_t language, int16_t which);
// The choice of an application-menu item or of a layer item (tag = menu id
// << 16 | item): hide minimises every layer window, quit posts the quit
// event, a layer item posts the menu event.
void CocoaMenuSelect(int32_t tag);
// Minimises every layer window; shows them again.
void HideApplication();
void ShowApplication();

// Start-up: the menu manager's drawing table (keeping slots others filled)
// and the tracking loop's questions about the bar.
void InitMenuDrawing();

// The menu the bar shows for a regular menu: the menu itself, or for the
// application menu its copy that ends with Hide and Quit. Null when the menu
// has no title in the bar.
MenuHandle GetMenuBarShownMenu(MenuHandle menu);

// The bar's window, for tests (its platform id; 0 when there is none).
uint32_t GetMenuBarNativeWindowId();
// Tests: the bar window closed, the bar's state forgotten.
void DisposeMenuBarForTesting();
