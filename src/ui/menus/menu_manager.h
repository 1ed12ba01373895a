// The menu manager: menu records and their item lists, the process-wide menu
// list (the bar's menus, then the hierarchical ones), menus from 'MENU' and
// 'MBAR' resources, item strings with their metacharacters, and the change
// flags that tell the menu bar what to redraw. Drawing, sizing and tracking
// live in the menu drawing files; this file calls them through
// MenuDrawingProcs so that a headless test can watch them. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/installed_table.h"
#include "foundation/memory/collection.h"
#include "foundation/types.h"

struct MenuRecord;
struct MenuItemRecord;
using MenuHandle = MenuRecord**;
struct WindowRecord;
struct OxelCocoaMenu;  // the menu bar's own menu object

// (message, menu, rectangle, point or item parameter, item number).
// Messages: 0 draw, 1 choose, 2 size, 3 pop up.
using MenuDefProcPtr = void (*)(int16_t message, MenuHandle menu, Rect* rect, Point hitPoint,
                                int16_t* whichItem);
// (item number, item rectangle) after an item is drawn; (-1, rectangle of the
// item's computed size) when an item is sized: the result widens the item.
using MenuItemHookPtr = int16_t (*)(int16_t item, const Rect* rect);

constexpr FourCharTag kMenuListTag = MakeTag("Amm1");
constexpr FourCharTag kMenuRecordTag = MakeTag("Amm2");
constexpr FourCharTag kMenuBarTag = MakeTag("Amm3");
constexpr FourCharTag kMenuItemTag = MakeTag("amm1");
constexpr FourCharTag kMenuItemTextTag = MakeTag("amm2");
constexpr FourCharTag kMenuBarStateTag = MakeTag("amm3");

// Key equivalents with a meaning of their own.
constexpr uint8_t kMenuKeySubmenu = 27;     // markChar holds the submenu id
constexpr uint8_t kMenuKeyReducedIcon = 29;  // the icon is drawn at 16 pixels
constexpr uint8_t kMenuKeySmallIcon = 30;    // the icon is a 'SICN'
constexpr uint8_t kMenuCheckMark = 18;
// The menu icon resource id is the item's icon number plus this.
constexpr int16_t kMenuIconIdBase = 256;

// The underlined letter of a menu title or item.
struct MenuMnemonic {
  int16_t position;  // byte offset in the text; -1 none
  uint8_t letter;    // upper case
};

// What an item image's handle holds: the offscreen image and the number of
// items that share it.
struct GraphicsPort;
struct SharedItemImage {
  int32_t references;
  GraphicsPort* image;
};

// A pointer block tagged 'amm1', zero-filled, owned by its menu.
struct MenuItemRecord {
  char* itemText;        // UTF-8, a pointer block tagged 'amm2' of strlen + 1 bytes; null: none
  uint8_t iconNumber;    // resource id iconNumber + 256; 0 none
  Handle itemImage;      // a SharedItemImage, shared between items; null none
  uint8_t keyEquivalent;  // 0 none; 27, 29, 30 as above
  uint8_t modifiers;     // bit 0 Shift, bit 1 Option, bit 2 Control, bit 3 no Command key
  uint8_t markChar;      // 0 none, 18 check mark; the submenu id when keyEquivalent is 27
  uint8_t itemStyle;     // bold 1, italic 2, underline 4, outline 8, shadow 16
  uint16_t submenuID;    // 0 none
  int16_t itemWidth;     // computed by CalcMenuItemSize
  int16_t itemHeight;
  Rect itemRect;         // inside the menu, computed by the size message
  uint8_t enabled;       // 1 enabled, 0 disabled
  MenuMnemonic mnemonic;     // position -1 at creation
  uint8_t fontKindMarker;    // 0, or 14 / 15 for font menus: 32 pixels wider
  MenuItemRecord* next;
};

// A handle tagged 'Amm2', zero-filled.
struct MenuRecord {
  int16_t menuID;
  int16_t menuWidth;  // set by the size message
  int16_t menuHeight;
  MenuDefProcPtr menuProc;  // StandardMenuDef
  MenuItemHookPtr itemHook;  // null by default
  Collection properties;     // created and disposed with the menu
  uint32_t enableFlags;      // bit 0 the whole menu, bit i item i (1..31)
  char title[256];           // UTF-8, at most 255 bytes, NUL-terminated
  MenuItemRecord* firstItem;  // null: no item
  int16_t isHierarchical;     // 1 inserted with before-id -1
  Rect titleRect;             // in the in-window bar
  MenuMnemonic mnemonic;      // of the title; position -1 at creation
  WindowRecord* popupWindow;  // while tracked
  uint8_t openedToTheLeft;
  uint8_t needsRebuild;       // changed since its native menu was built
  OxelCocoaMenu* nativeMenu;  // built for this menu by the menu bar
  MenuHandle parentMenu;      // the menu holding this one as a submenu in the bar
};

// The menu list, a handle tagged 'Amm1' (a menu bar from GetNewMBar, tagged
// 'Amm3', has the same layout): the regular menus in bar order, then the
// hierarchical ones. Entries may be null (a missing 'MENU' of an 'MBAR').
struct MenuList {
  int16_t regularCount;
  int16_t hierarchicalCount;
  uint8_t needsRebuild;  // the bar must be rebuilt from nothing
  uint8_t needsRedraw;   // at least one menu changed since the bar was refreshed
  MenuHandle menus[1];   // regularCount + hierarchicalCount entries
};
using MenuListHandle = MenuList**;
// Bytes of a menu list of `entries` menus.
int32_t MenuListSize(int32_t entries);

// What this file asks of the menu drawing and the menu bar. The layer's
// start-up installs it; any slot may be empty and is then skipped (an empty
// definition procedure leaves menuProc null).
struct MenuDrawingProcs {
  MenuDefProcPtr StandardMenuDef = nullptr;
  void (*CalcMenuItemSize)(MenuHandle menu, int16_t item) = nullptr;
  // Lays out and draws the in-window bar's titles.
  void (*DrawInWindowMenuBar)() = nullptr;
  void (*RebuildNativeMenuBar)() = nullptr;
  // Flashes the bar title of the menu (its nativeMenu).
  void (*FlashNativeMenuTitle)(OxelCocoaMenu* nativeMenu) = nullptr;
  // Turns the highlight of the bar title of the menu (null: every title) on
  // when it is off and off when it is on, and redraws the bar.
  void (*ToggleNativeMenuHighlight)(OxelCocoaMenu* nativeMenu) = nullptr;
  // The icon or image of an item: releases one reference of a shared image.
  void (*ReleaseMenuItemImage)(Handle image) = nullptr;
};
InstalledTable<MenuDrawingProcs>& MenuDrawingTable();
inline const MenuDrawingProcs& MenuDrawing() { return MenuDrawingTable().Get(); }
class ScopedMenuDrawing : public InstalledTable<MenuDrawingProcs>::Scoped {
 public:
  explicit ScopedMenuDrawing(const MenuDrawingProcs& fake) : Scoped(MenuDrawingTable(), fake) {}
};

// ---- The menu list and the bar ----

void InitMenus();
// The list made by InitMenus, null before.
MenuListHandle GetMenuList();
void InsertMenu(MenuHandle menu, int16_t beforeID);
void DeleteMenu(int16_t menuID);
MenuHandle GetMenuHandle(int16_t menuID);
// A menu bar in the menu-list layout (tag 'Amm3'); null when the 'MBAR' is
// missing or damaged, or memory is short. The caller disposes the handle.
Handle GetNewMBar(int16_t mbarID);
void SetMenuBar(Handle menuBar);
void DrawMenuBar();
void HiliteMenu(int16_t menuID);
void FlashMenuTitle(int16_t menuID);
// One flash of the menu bar: the title of the menu (0: every title) turns
// highlighted when it was not and back when it was; the alert beep calls it
// twice around its wait.
void FlashMenuById(int16_t menuID);
// The menu id (high 16 bits) and item (low 16 bits) last under the mouse in
// a tracked menu.
int32_t MenuChoice();
bool IsMenuTracking();
// The tracking state that the menu drawing writes: the MenuChoice value, the
// id of the menu of the last choice (HiliteMenu (0) reads and forgets it) and
// the tracking flag.
void SetMenuChoice(int32_t choice);
void SetLastChoiceMenuID(int16_t menuID);
int16_t GetLastChoiceMenuID();
void SetMenuTracking(bool tracking);

// ---- Menus ----

// title: zero-terminated, in the layer's default text encoding.
MenuHandle NewMenu(int16_t menuID, const char* title);
MenuHandle GetMenuFromResource(int16_t menuID);
// The same from the bytes of a 'MENU' (big-endian); null, with one log line,
// when they are damaged: nothing of a damaged resource is used.
MenuHandle MenuFromResourceBytes(int16_t menuID, const void* data, int32_t size);
MenuHandle GetMenu(int16_t menuID);  // GetMenuFromResource
void DisposeMenu(MenuHandle menu);
void MarkMenuChanged(MenuHandle menu);
// The menu's handler collection (its properties); null for null.
Collection GetMenuProperties(MenuHandle menu);

// Item strings: text in the layer's default text encoding, segments split at
// ';', metacharacters at the start of each. 0, -108 (memory), -109 (no menu).
OSErr AppendMenu(MenuHandle menu, const char* text);
OSErr InsertMenuItem(MenuHandle menu, const char* text, int16_t afterItem);
OSErr InsertMenuItemsFromString(MenuHandle menu, const char* text, int16_t afterItem);
OSErr ParseMenuItemString(MenuHandle menu, int16_t item, const char* segment);
// One item per named resource of the type (for 'FONT' one per installed font,
// marked 14) after afterItem; AppendResMenu after the last item.
void AddResMenu(MenuHandle menu, FourCharTag resourceType, int16_t afterItem);
void AppendResMenu(MenuHandle menu, FourCharTag resourceType);

int16_t CountMenuItems(MenuHandle menu);
MenuItemRecord* GetMenuItemPtr(MenuHandle menu, int16_t item);
void SetMenuItemText(MenuHandle menu, int16_t item, const char* text);
// At most 255 bytes in the layer's default text encoding, plus the
// terminator: buffer holds at least 256 bytes.
void GetMenuItemText(MenuHandle menu, int16_t item, char* buffer);
void EnableMenuItem(MenuHandle menu, int16_t item);
void DisableMenuItem(MenuHandle menu, int16_t item);
int16_t IsMenuItemEnabled(MenuHandle menu, int16_t item);
void CheckMenuItem(MenuHandle menu, int16_t item, bool on);
void GetMenuItemIconSize(int16_t iconNumber, int16_t* width, int16_t* height);
// The id of the menu the item opens: its submenuID, else its markChar when
// its key is 27, else 0. 0, or -50 when the item does not exist.
OSErr GetMenuItemHierarchicalID(MenuHandle menu, int16_t item, int16_t* id);

// The other item fields, each followed by the item's size and the change mark
// when it changed.
void SetItemMark(MenuHandle menu, int16_t item, uint8_t markChar);
void SetItemCmd(MenuHandle menu, int16_t item, uint8_t keyEquivalent);
void SetItemIcon(MenuHandle menu, int16_t item, uint8_t iconNumber);
void SetItemStyle(MenuHandle menu, int16_t item, uint8_t style);

// 1 and the id of the first enabled listed menu with Cut 'X' on item 3, Copy
// 'C' on 4 and Paste 'V' on 5; else 0.
int16_t FindEditMenu(int16_t* menuID);

// The contextual Edit menu of dialogs and text fields, id -2867: the 'MENU'
// when one exists, else built here in the interface language. The caller
// disposes it.
constexpr int16_t kContextualEditMenuID = -2867;
MenuHandle GetContextualEditMenu();

// While a modal dialog runs its record keeps the menu list, the regular count
// and the saved enable flags (a pointer block tagged 'amm3').
struct MenuBarState {
  MenuListHandle menuList;
  int16_t regularCount;
  uint32_t* savedFlags;
};
void SaveMenuBarState(MenuBarState* dialogState);
void RestoreMenuBarState(MenuBarState* dialogState);

// Test hook: disposes every listed menu and the list (InitMenus not called).
void ResetMenusForTesting();
