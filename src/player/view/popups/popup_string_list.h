// Pop-up menus of the player: one at a time, made from a string list or item
// by item, opened at the pointer. Used by the list header, the list view,
// the score view and the settings dialog. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "ui/dialogs/dialog_record.h"
#include "ui/menus/menu_manager.h"

// The pop-up's menu, made empty with its id for a rectangle of the current
// port (its top left is where it opens) and put in the menu list as a
// pop-up. A pop-up still open is disposed first. Null when no menu can be had.
MenuHandle PopUpMenuCreate(const Rect& rect, int16_t menuId);
// Opens the menu with `item` under its anchor (item 1 when not positive),
// moved up a line at a time while it would pass the screen's bottom, never
// above the screen's top; a positive item is checked. Answers the item
// chosen, 0 for none.
int16_t PopUpMenuTrack(MenuHandle menu, int16_t item);
// Where a menu of `height` pixels opened at anchor (global) stands: moved
// up `step` pixels at a time while it passes the screen's bottom, never
// above the screen's top.
Point PopUpAnchorOnScreen(Point anchor, int32_t height, int16_t step, const Rect& screen);
// The menu id of the last choice PopUpMenuTrack made (0 for none).
int16_t PopUpChosenMenuId();
void PopUpMenuDispose(MenuHandle menu);

// Marks asked for before the menu is filled, applied by
// ApplyPendingMenuMarks once it is: items to check and items to disable.
void QueuePopUpItemCheck(int16_t item);
void QueuePopUpItemDisable(int16_t item);
void ApplyPendingMenuMarks(MenuHandle menu);
// Whether an item of the open pop-up may be chosen (false once disabled by
// a pending mark, and outside the 1024 items the pop-up keeps).
bool PopUpItemEnabled(int16_t item);

// Appends every string of 'STR#' listId as items, taken as text (menu
// metacharacters are not read), checking item checkedItem. Answers the
// count, 0 for a missing or damaged list.
int16_t AppendStringListItems(MenuHandle menu, int16_t listId, int16_t checkedItem);
// With the 9-point system font: the widest string of the list plus 16, at
// least 100; 100 for a missing list.
int16_t GetStringListPopUpWidth(int16_t listId);
// A pop-up of list listId's strings at the pointer, item `current` checked
// and under the pointer. Answers the item chosen, below 1 for none.
int16_t PopUpStringList(int16_t listId, int16_t current);

// A pop-up button of the theme in rect, its text in the current font,
// centred vertically and indented by 4; rollover draws it as under the mouse.
void DrawPopUpMenuItem(const Rect& rect, const char* text, bool enabled, bool rollover);
// A dialog's item drawn as a pop-up button with title, enabled while the
// item is and the dialog is the front window; a hidden item draws nothing.
void DrawDialogPopUpItem(DialogRecord* dialog, int16_t item, const char* title);
