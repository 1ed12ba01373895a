// Menu drawing and tracking: item and menu sizes, the standard menu
// definition procedure, a menu tracked in its own pop-up window with the
// mouse and the keys (pull-downs of the menu bar, pop-ups, submenus), and the
// hover feedback of title-bar widgets and control parts. The menu records
// are the menu manager's (menus.h). Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "foundation/installed_table.h"
#include "foundation/types.h"

struct MenuRecord;
using MenuHandle = MenuRecord**;
struct WindowRecord;
struct EventRecord;
struct ControlRecord;
struct MenuMnemonic;

// ---- Sizes ----
// In a scratch port with the menu item font (theme font 101) and the item's
// style; an item without text is 0 x 0.
void CalcMenuItemSize(MenuHandle menu, int16_t item);
// Every item of every listed menu, only while the in-window menu bar setting
// is on (the player turns it off, so this does nothing there).
void RecalcAllMenuItems();
void SetInWindowMenuBarSetting(bool on);
// "Ctrl+", "Alt+", "Shift+" and the key character, empty for key 0 (the
// Control bit adds nothing). Writes at most size - 1 bytes and a NUL.
void BuildShortcutText(uint8_t key, uint8_t modifiers, char* out, size_t size);
// Stacks the items in columns from top (where the menu will open, 0 for a
// menu of the bar) and sets the menu's width and height.
void CalcMenuSize(MenuHandle menu, int16_t top);
// The column layout itself: count items of the given sizes; screenBottom is
// the main screen's bottom, screensRight the right edge of all screens.
// Writes the item rectangles and the menu's size.
void LayOutMenuColumns(const int16_t* widths, const int16_t* heights, int16_t count, int16_t top,
                       int16_t menuBarHeight, int16_t screenBottom, int16_t screensRight, Rect* itemRects,
                       int16_t* menuWidth, int16_t* menuHeight);
// The text size of the theme's menu item font.
int16_t GetMenuItemFontSize();

// ---- Drawing ----
// In the current port and font; the mnemonic letter at its position is
// underlined when allowed; a trailing Roman ellipsis (201) becomes "...".
void DrawMenuText(const char* text, const MenuMnemonic& mnemonic, bool underline);

// Messages of the menu definition procedure.
constexpr int16_t mDrawMsg = 0;
constexpr int16_t mChooseMsg = 1;   // hitPt: global point
constexpr int16_t mSizeMsg = 2;     // hitPt.v: the top the menu opens at
constexpr int16_t mPopUpMsg = 3;    // rect out; hitPt: global point; *whichItem: the item put on it
// Item states of the appearance calls.
constexpr int16_t kMenuItemNormal = 0;
constexpr int16_t kMenuItemSelected = 1;
constexpr int16_t kMenuItemDisabled = 3;

// The definition procedure of every menu. rect: the menu's rectangle (global
// for pop-up placement, local to the menu window for drawing and choosing).
void StandardMenuDef(int16_t message, MenuHandle menu, Rect* rect, Point hitPt, int16_t* whichItem);

// ---- Placement (pure: the tests give the screens) ----
// A pop-up of size width x height whose item rectangle (menu coordinates)
// has its centre put on the point, then kept on the screens: bottom at the
// main screen's bottom - 6 when it passes bottom - 4; on the point's screen
// a right edge within 2 of the screen's right moves to 2 inside, a top above
// menu bar height + 2 moves down to it, a left edge within 2 of the screen's
// left moves to 2 inside. An empty item rectangle puts the top left on the
// point.
Rect PlacePopUpMenuRect(int16_t width, int16_t height, const Rect& itemRect, Point point,
                        const Rect& mainScreen, const Rect& pointScreen, int16_t menuBarHeight);
// A submenu at its parent item (global rectangle): to the right of it, or to
// the left when it passes the main screen's right and there is more room on
// the left (*toLeft set); moved up to end at the main screen's bottom.
Rect PlaceSubmenuRect(int16_t width, int16_t height, const Rect& parentItem, const Rect& mainScreen,
                      bool* toLeft);

// ---- Tracking ----
// One level of tracking. rect: the global rectangle of the menu window.
// start: where the mouse was when the menu opened. Sets *done when tracking
// is over and *result to (menu id << 16 | item) for a choice. Answers the
// menu of the bar to track next (arrow keys, or the mouse over another
// title), or null.
MenuHandle TrackMenu(MenuHandle menu, const Rect* rect, Point start, bool* done, int32_t* result,
                     bool popUp, bool topLevel);
// Where the release of the click that opened a menu is ignored (global;
// null: nowhere). A pop-up sets the 4-pixel square around its point; the
// menu bar sets the title that was clicked, so a click leaves it open.
void SetMenuClickSquare(const Rect* square);
// A new tracking session (a click on the bar, a pop-up) starts outside
// keyboard mode; the levels and bar menus of one session share it.
void BeginMenuTrackingSession();
// The item put on (top, left) in global coordinates: (menu id << 16 | item),
// 0 when nothing was chosen.
int32_t PopUpMenuSelect(MenuHandle menu, int16_t top, int16_t left, int16_t item);
// The in-window menu bar does not exist here: no title is ever found and the
// answer is 0 (the menu bar is our own window, menu_bar.h).
int32_t MenuSelect(Point where);
// MenuChoice, IsMenuTracking and the menu of the last choice are kept by the
// menu manager (menu_manager.h); tracking writes them.

// Where the tracking loop asks what is on the screen: the bar's titles
// (menu_bar.cpp installs it) and the keys' wrap between bar menus.
struct MenuTrackingBarProcs {
  // The bar menu whose title is under the global point, or null.
  MenuHandle (*MenuAtBarPoint)(Point where) = nullptr;
  // The bar menu before (direction -1) or after (+1) this one, wrapping.
  MenuHandle (*NeighbourBarMenu)(MenuHandle menu, int16_t direction) = nullptr;
};
InstalledTable<MenuTrackingBarProcs>& MenuTrackingBarTable();
class ScopedMenuTrackingBar : public InstalledTable<MenuTrackingBarProcs>::Scoped {
 public:
  explicit ScopedMenuTrackingBar(const MenuTrackingBarProcs& fake) : Scoped(MenuTrackingBarTable(), fake) {}
};

// The keyboard's decision in a tracked menu, apart from the records (so
// tests can give it tables). Items are numbered from 1.
struct MenuKeyItem {
  bool enabled;       // choosable: enabled, in an enabled menu, not a separator
  bool opensSubmenu;  // opens a submenu that has items
  uint8_t mnemonic;   // upper-case letter, 0 none
};
enum class MenuKeyAction : uint8_t {
  kNone,          // nothing happens
  kHighlight,     // the item becomes the highlighted one
  kChoose,        // the item is chosen and tracking ends
  kOpenSubmenu,   // the item's submenu opens
  kEndNoChoice,   // tracking ends without a choice (the item is highlighted first)
  kCloseLevel,    // a submenu closes back to its parent
  kPreviousMenu,  // the bar menu before this one is tracked next
  kNextMenu,      // the bar menu after this one
};
struct MenuKeyDecision {
  MenuKeyAction action;
  int16_t item;
};
MenuKeyDecision DecideMenuKey(const MenuKeyItem* items, int16_t count, int16_t highlighted,
                              uint8_t character, bool hierarchical);

// ---- The contextual Edit menu of dialogs ----
struct DialogRecord;
// The dialog manager's edit commands on its edit item; it installs them (the
// menus do not include the dialogs, which include the menus).
struct DialogEditProcs {
  void (*Cut)(DialogRecord* dialog) = nullptr;
  void (*Copy)(DialogRecord* dialog) = nullptr;
  void (*Paste)(DialogRecord* dialog) = nullptr;
  void (*Clear)(DialogRecord* dialog) = nullptr;
  void (*SelectAll)(DialogRecord* dialog) = nullptr;
};
InstalledTable<DialogEditProcs>& DialogEditTable();
class ScopedDialogEdit : public InstalledTable<DialogEditProcs>::Scoped {
 public:
  explicit ScopedDialogEdit(const DialogEditProcs& fake) : Scoped(DialogEditTable(), fake) {}
};
// Menu -2867 as a pop-up at the point (the dialog's local coordinates) with
// item 1 on it: items 1 to 5 run cut, copy, paste, clear and select-all on
// the dialog and answer 1; no choice answers 0.
int16_t DialogContextualMenu(DialogRecord* dialog, Point point);

// ---- Hover feedback ----
// Hover kinds.
constexpr int16_t kRolloverNone = 0;
constexpr int16_t kRolloverMenuTitle = 1;
constexpr int16_t kRolloverWidget = 2;
constexpr int16_t kRolloverControl = 3;
// For every polled event.
void UpdateRollover(const EventRecord* event);
void SetRollover(int16_t kind, WindowRecord* window, ControlRecord** control, int16_t part);
void DrawRolloverItem();
void SetRolloverEnabled(bool on);
// A control is being disposed: a control target is dropped without being
// drawn again.
void ForgetRolloverControl();
bool GetRolloverDrawingFlag();
// The hover state as it stands (tests).
struct RolloverState {
  int16_t kind;
  WindowRecord* window;
  ControlRecord** control;
  int16_t part;
};
RolloverState GetRolloverState();

// ---- Text and icons ----
void PlotIconByID(const Rect* rect, int16_t resourceID, bool enabled);
void ReplaceControlCharsWithSpaces(char16_t* text, int32_t length);

// Tests: the tracking and hover state back to their start.
void ResetMenuTrackingForTesting();
