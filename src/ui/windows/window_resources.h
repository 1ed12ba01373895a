// Small window services around the window manager: the per-window resources
// a dialog reads when it is built ('wicn', 'wcic', 'wwnd'), the pop-up menu
// windows the menu manager keeps outside the window list, and drawers
// (windows of class 20 beside a parent window). Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "ui/windows/window_record.h"

constexpr int16_t kNoWindowIconId = -9999;       // no 'wicn'
constexpr int16_t kNoColorWindowIconId = -9997;  // no 'wcic'

// Read the window's resources of that id (the dialog's resource id) and
// redraw its frame. 'wicn' and 'wcic': an i16 icon id, the defaults above
// when missing. 'wwnd': byte 0 sets (non-zero) or clears the close-box
// option attribute, byte 2 the zoom-box frame flag; without it the option
// follows the go-away flag and the zoom box is off.
void SetWindowIconIds(WindowRecord* window, int16_t id);
void SetWindowFrameOptions(WindowRecord* window, int16_t id);

// A pop-up menu window (classes 10 to 13): invisible, procedure id 6, no
// title and no close box, at the head of MenuWindowList. `unused` has no
// effect. The current port is kept. Null when no window can be made.
WindowRecord* NewMenuWindow(const Rect* bounds, int32_t unused, int32_t windowClass);
// Hidden without activating another window, unlinked and disposed.
void DisposeMenuWindow(WindowRecord* window);

// Drawers: windows of class 20 whose extra properties (tag 'drwr') hold the
// parent window (id 'fthr', 8 bytes) and the side (id 'isrt', 1 byte: 1 the
// parent's right side, the default; 0 its left).
constexpr FourCharTag kDrawerPropertyTag = MakeTag("drwr");
constexpr int32_t kDrawerParentId = static_cast<int32_t>(MakeTag("fthr"));
constexpr int32_t kDrawerSideId = static_cast<int32_t>(MakeTag("isrt"));
// Writes the two properties (no call of the layer does; tests and callers
// that make drawers do). False when they cannot be stored.
bool SetDrawerParent(WindowRecord* drawer, WindowRecord* parent, bool rightSide);
// The parent of a drawer, or null (not a drawer, or no parent).
WindowRecord* GetDrawerParent(WindowRecord* window);
// After the window was selected, moved, sized, shown or hidden: a drawer
// goes right behind its parent; the window's own drawers go right behind it
// and beside it, frames touching, as tall as its content.
void PlaceDrawers(WindowRecord* window);
// Slides the drawer in (hides it); answers 0.
int16_t CloseDrawer(WindowRecord* drawer);
// Closes the window's drawers, theirs first; for null every drawer without
// properties.
void CloseDrawersOf(WindowRecord* window);

// Small services the list, menu and text code call.
struct ListRecord;
struct MenuRecord;
struct GraphicsPort;
// Makes the list's port current; GetListPort answers it (null for none).
void SetPortListPort(ListRecord** list);
GraphicsPort* GetListPort(ListRecord** list);
// The window the list draws in, or null.
WindowRecord* GetListWindow(ListRecord** list);
void LSetRefCon(ListRecord** list, uint32_t value);
uint32_t LGetRefCon(ListRecord** list);  // 0 for no list
// Item 0 disables the whole menu (bit 0 of its enable flags), another item
// that item alone.
void DisableMenuOrItem(MenuRecord** menu, int16_t item);
// The UTF-8 string, converted to the layer's default text encoding, becomes
// the menu's title (at most 255 bytes, never cutting a character); 0, or -1
// when there is no menu or string or the conversion fails.
int16_t SetMenuTitleFromEncodedString(MenuRecord** menu, const char* utf8);

// The list box frame: with theme text the theme's list box frame, else the
// rectangle grown by 2 framed in colour 33.
void DrawListBoxFrame(const Rect* rect, bool active);
// Writes "Aqua107" (out holds at least 8 bytes).
void GetDefaultThemeName(char* out);
