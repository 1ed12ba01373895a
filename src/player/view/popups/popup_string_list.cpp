/*
 * Builds, opens and tears down one pop-up menu at a time, with its state in gPopUp. The order is
 * PopUpMenuCreate, filling with items, ApplyPendingMenuMarks, PopUpMenuTrack, PopUpMenuDispose;
 * PopUpStringList runs that whole sequence for a string list. Queued marks wait in gPopUp because
 * items can be marked only once they exist. The byte flags written by the pending marks decide at
 * the end whether a tracked choice counts. The last two functions only draw pop-up buttons and do
 * not touch that state.
 */
#include "player/view/popups/popup_string_list.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/host/window_services.h"
#include "foundation/memory/memory.h"
#include "foundation/resources/resource_file.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/text_runs.h"
#include "graphics/fonts/port_text.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/screens.h"
#include "themes/appearance.h"
#include "ui/controls/control_manager.h"
#include "ui/controls/control_record.h"
#include "ui/dialogs/dialog_items.h"
#include "ui/menus/menu_tracking.h"
#include "ui/windows/window_manager.h"

namespace {

constexpr int16_t kFlagCount = 1024;
constexpr FourCharTag kFlagTableTag = MakeTag("oobt");
constexpr int16_t kSystemFont = 0;

// State of the open pop-up. It owns the flags handle, and menu is null while none is open;
// chosenMenuId alone outlives a disposal.
struct PopUpState {
  MenuHandle menu = nullptr;
  int16_t id = 0;
  Point anchor{0, 0};  // global
  int16_t lineHeight = 0;
  Handle flags = nullptr;  // kFlagCount bytes, 1 while an item may be chosen
  std::vector<int16_t> toCheck, toDisable;
  int16_t chosenMenuId = 0;
};

PopUpState gPopUp;

// Measures in the system font, then puts the port's font and size back. Without a port it
// estimates 1.25 times the size, so size 10 gives 12.5, rounded to 13.
int16_t LineHeightAt(float size) {
  if (!GetQDThePort()) return static_cast<int16_t>(std::lround(size * 1.25f));
  const int16_t font = GetPortTextFont(GetQDThePort());
  const float oldSize = GetPortTextSize(GetQDThePort());
  TextFont(kSystemFont);
  TextSize(size);
  FontInfoF info{};
  GetFontInfo(&info);
  TextFont(font);
  TextSize(oldSize);
  return static_cast<int16_t>(std::lround(info.ascent + info.descent + info.leading));
}

// The strings of a 'STR#' list; empty for a missing or damaged one.
std::vector<std::string> StringList(int16_t listId) {
  std::vector<std::string> out;
  Handle list = GetResource(MakeTag("STR#"), listId);
  if (!list) return out;
  const int16_t count = CountStringsInHandle(list);
  // String list indexes start at 1. A string that cannot be read ends the loop, keeping those
  // before it.
  for (int16_t i = 1; i <= count; ++i) {
    char text[256] = "";
    if (!GetIndStringFromHandle(list, i, text)) break;
    out.emplace_back(text);
  }
  return out;
}

}  // namespace

Point PopUpAnchorOnScreen(Point anchor, int32_t height, int16_t step, const Rect& screen) {
  // A step of zero or less would never move the menu, and the loop below might not end.
  if (step <= 0) return anchor;
  // Anchor 700, height 120, step 14 and screen bottom 768 give 686, 672, 658 and then 644, where
  // 764 fits. Only whole steps are taken, so a menu taller than the screen stops less than one
  // step below the top.
  Point at = anchor;
  while (at.v + height > screen.bottom && at.v - step >= screen.top) at.v = static_cast<int16_t>(at.v - step);
  return at;
}

MenuHandle PopUpMenuCreate(const Rect& rect, int16_t menuId) {
  // Disposing the open pop-up resets the whole state, queued marks included, so marks for the new
  // menu are queued after this call.
  if (gPopUp.menu) PopUpMenuDispose(gPopUp.menu);
  MenuHandle menu = NewMenu(menuId, "");
  if (!menu) return nullptr;
  Handle flags = NewHandleTagged(kFlagCount, kFlagTableTag);
  if (!flags) {
    DisposeMenu(menu);
    return nullptr;
  }
  // Every item starts as choosable; the byte index is the item number, so byte 0 stands for no
  // item.
  std::memset(*flags, 1, kFlagCount);
  gPopUp.anchor = Point{rect.top, rect.left};
  // The anchor is turned global now, while the port that rect belongs to is still current.
  if (GetQDThePort()) LocalToGlobal(&gPopUp.anchor);
  InsertMenu(menu, -1);
  gPopUp.menu = menu;
  gPopUp.id = menuId;
  gPopUp.lineHeight = LineHeightAt(10);
  gPopUp.flags = flags;
  gPopUp.chosenMenuId = 0;
  return menu;
}

int16_t PopUpMenuTrack(MenuHandle menu, int16_t item) {
  if (!menu || menu != gPopUp.menu || CountMenuItems(menu) == 0) return 0;
  // Two pixels are added to each line. The minimum of 1 keeps the step positive even when no line
  // height could be measured.
  const int16_t step = static_cast<int16_t>(std::max<int16_t>(gPopUp.lineHeight, 1) + 2);
  const Point at = PopUpAnchorOnScreen(gPopUp.anchor, static_cast<int32_t>(CountMenuItems(menu)) * step, step,
                                       GetMainScreenRect());
  if (item > 0) CheckMenuItem(menu, item, true);
  const int32_t choice = PopUpMenuSelect(menu, at.v, at.h, item > 0 ? item : 1);
  // The high word is the menu id and the low word the item: 0x00850003 means item 3 of menu 133.
  // The id is stored before the comparison, so PopUpChosenMenuId also reports a choice from
  // another menu, for which this function answers 0.
  gPopUp.chosenMenuId = static_cast<int16_t>(choice >> 16);
  if (gPopUp.chosenMenuId != gPopUp.id) return 0;
  const int16_t chosen = static_cast<int16_t>(choice & 0xFFFF);
  return PopUpItemEnabled(chosen) ? chosen : 0;
}

int16_t PopUpChosenMenuId() { return gPopUp.chosenMenuId; }

void PopUpMenuDispose(MenuHandle menu) {
  if (!menu) return;
  if (menu == gPopUp.menu) {
    // The menu leaves the menu list by its id before DisposeMenu frees it.
    DeleteMenu(gPopUp.id);
    if (gPopUp.flags) DisposeHandle(gPopUp.flags);
    // Carried over the reset so that PopUpChosenMenuId still answers after the menu is gone.
    const int16_t chosen = gPopUp.chosenMenuId;
    gPopUp = PopUpState{};
    gPopUp.chosenMenuId = chosen;
  }
  DisposeMenu(menu);
}

void QueuePopUpItemCheck(int16_t item) { gPopUp.toCheck.push_back(item); }
void QueuePopUpItemDisable(int16_t item) { gPopUp.toDisable.push_back(item); }

// Marks outside the menu's items are dropped, and both queues are emptied even for a null menu, so
// nothing carries over to the next one.
void ApplyPendingMenuMarks(MenuHandle menu) {
  if (menu) {
    const int16_t count = CountMenuItems(menu);
    for (int16_t item : gPopUp.toCheck)
      if (item >= 1 && item <= count) CheckMenuItem(menu, item, true);
    for (int16_t item : gPopUp.toDisable) {
      if (item < 1 || item > count) continue;
      DisableMenuItem(menu, item);
      // The flags describe the open pop-up alone; another menu gets its item disabled without
      // touching them.
      if (menu == gPopUp.menu && gPopUp.flags && item < kFlagCount) (*gPopUp.flags)[item] = 0;
    }
  }
  gPopUp.toCheck.clear();
  gPopUp.toDisable.clear();
}

bool PopUpItemEnabled(int16_t item) {
  if (item < 1 || item >= kFlagCount || !gPopUp.flags) return false;
  return (*gPopUp.flags)[item] != 0;
}

int16_t AppendStringListItems(MenuHandle menu, int16_t listId, int16_t checkedItem) {
  if (!menu) return 0;
  const std::vector<std::string> strings = StringList(listId);
  int16_t n = CountMenuItems(menu);
  for (const std::string& s : strings) {
    // A placeholder first, so that the text itself is never parsed.
    AppendMenu(menu, "A");
    ++n;
    // An empty string becomes a single space, so it still takes an item and later strings keep
    // their numbers.
    SetMenuItemText(menu, n, s.empty() ? " " : s.c_str());
    // checkedItem counts within the list, n within the menu. With two items already there,
    // checkedItem 1 checks menu item 3.
    if (static_cast<int16_t>(&s - strings.data() + 1) == checkedItem) CheckMenuItem(menu, n, true);
  }
  return static_cast<int16_t>(strings.size());
}

int16_t GetStringListPopUpWidth(int16_t listId) {
  const std::vector<std::string> strings = StringList(listId);
  if (strings.empty() || !GetQDThePort()) return 100;
  const int16_t font = GetPortTextFont(GetQDThePort());
  const float size = GetPortTextSize(GetQDThePort());
  TextFont(kSystemFont);
  TextSize(9);
  float widest = 0;
  for (const std::string& s : strings) widest = std::max(widest, MeasureUTF8CStringWidth(s.c_str()));
  TextFont(font);
  TextSize(size);
  // Text 70 pixels wide gives 86, raised to 100; the upper limit keeps the result within int16_t.
  return static_cast<int16_t>(std::clamp<long>(std::lround(widest) + 16, 100, 0x7FFF));
}

int16_t PopUpStringList(int16_t listId, int16_t current) {
  Point p{0, 0};
  GetMouse(&p);
  const int16_t top = static_cast<int16_t>(p.v + 4), left = static_cast<int16_t>(p.h + 4);
  const Rect rect{top, left, static_cast<int16_t>(top + 60),
                  static_cast<int16_t>(left + GetStringListPopUpWidth(listId))};
  // The list id doubles as the menu id.
  MenuHandle menu = PopUpMenuCreate(rect, listId);
  if (!menu) return 0;
  AppendStringListItems(menu, listId, current);
  ApplyPendingMenuMarks(menu);
  const int16_t chosen = CountMenuItems(menu) > 0 ? PopUpMenuTrack(menu, current < 0 ? 0 : current) : 0;
  PopUpMenuDispose(menu);
  return chosen;
}

void DrawPopUpMenuItem(const Rect& rect, const char* text, bool enabled, bool rollover) {
  const ThemeButtonDrawInfo info{enabled ? kThemeStateActive : kThemeStateInactive, kThemeButtonOff,
                                 static_cast<uint16_t>(rollover ? kThemeAdornmentRollover : 0)};
  DrawThemeButton(&rect, kThemePopupButton, &info, nullptr, nullptr, nullptr, nullptr);
  if (!text || !text[0]) return;
  FontInfoF f{};
  GetFontInfo(&f);
  const int32_t ascent = std::lround(f.ascent), descent = std::lround(f.descent);
  const int32_t height = rect.bottom - rect.top;
  // The baseline centres ascent plus descent: height 20, ascent 9 and descent 3 put it 13 below
  // the top.
  MoveTo(static_cast<int16_t>(rect.left + 4), static_cast<int16_t>(rect.top + ascent + (height - ascent - descent) / 2));
  DrawUTF8CString(text);
}

void DrawDialogPopUpItem(DialogRecord* dialog, int16_t item, const char* title) {
  if (!dialog) return;
  const DialogItemEntry* entry = GetDialogItemEntry(dialog, item);
  if (!entry || IsDialogItemRectHidden(entry->rect)) return;
  // An item's control carries its enabled state; a user item has none.
  const uint8_t hilite = entry->control ? GetControlHilite(entry->control) : 0;
  // Only hilite values below the inactive one count as enabled.
  const bool enabled = hilite < kControlInactiveHilite && FrontWindow() == &dialog->window;
  DrawPopUpMenuItem(entry->rect, title, enabled, false);
}
