// The skin's menus and tabs: the menu bar and its titles, menu panes, items
// with their icons, marks and submenu arrows, separators, tab panes and
// tabs. Every theme draws menus and tabs here (a hand-drawn theme too);
// pieces the theme lacks fall back to flat colours and lines. Each call
// leaves the current port's drawing state as it found it. Main thread only.
#pragma once
#include <cstdint>

#include "themes/appearance.h"

// Menu states of these calls: 0 normal, 1 selected, 3 disabled, 4 under
// the mouse.
enum : uint32_t { kSkinMenuUnderMouse = 4 };

// Glyphs ('tico') of the menus.
constexpr int32_t kSkinMenuBarGlyph = 0x2700;       // + menu state: the bar and title backgrounds
constexpr int32_t kSkinMenuItemGlyph = 0x2801;      // the chosen item's background

int16_t DrawSkinMenuBarBackground(const Rect* rect, uint32_t state);
int16_t DrawSkinMenuTitle(const Rect* menuBarRect, const Rect* titleRect, uint32_t state,
                          MenuTitleDrawingProc titleProc, void* titleData);
int16_t GetSkinMenuBarHeight();  // 22
int16_t DrawSkinMenuBackground(const Rect* rect);
// itemRecord: a ThemeMenuItemInfo (appearance.h), or the start of the
// caller's record that begins with one; the item procedure gets it as it is.
int16_t DrawSkinMenuItem(const Rect* menuRect, const Rect* itemRect, int16_t virtualTop, int16_t virtualBottom,
                         uint32_t state, uint16_t itemType, MenuItemDrawingProc itemProc, void* itemRecord);
int16_t DrawSkinMenuSeparator(const Rect* rect);
int16_t GetSkinMenuSeparatorHeight();  // 2
int16_t GetSkinMenuTitleExtra(int16_t* width);  // 14
int16_t DrawSkinTabPane(const Rect* rect, uint32_t state);
int16_t DrawSkinTab(const Rect* rect, int16_t style, int16_t direction, ThemeTabTitleDrawProc labelProc,
                    void* userData);
