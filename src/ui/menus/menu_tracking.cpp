// Sections: item and menu sizes; item drawing and the definition procedure;
// tracking (TrackMenu, PopUpMenuSelect, MenuSelect); hover feedback; icons.
#include "foundation/saturate.h"
#include "ui/menus/menu_tracking.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "foundation/host/app_settings.h"
#include "foundation/host/window_services.h"
#include "foundation/memory/memory.h"
#include "foundation/resources/language.h"
#include "foundation/resources/resource_file.h"
#include "foundation/time/time_services.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/shapes.h"
#include "graphics/fonts/port_text.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/pixels/screens.h"
#include "graphics/regions/region.h"
#include "pictures/icons.h"
#include "platform/platform_windows.h"
#include "themes/appearance.h"
#include "themes/effects/window_attributes.h"
#include "themes/skins/skin_windows.h"
#include "themes/theme_manager.h"
#include "ui/controls/control_manager.h"
#include "ui/controls/control_properties.h"
#include "ui/controls/control_record.h"
#include "ui/events/deferred_events.h"
#include "ui/events/event_queue.h"
#include "ui/events/event_wait.h"
#include "ui/events/mouse.h"
#include "ui/menus/menu_manager.h"
#include "ui/windows/screens.h"
#include "ui/windows/standard_window_def.h"
#include "ui/windows/window_manager.h"
#include "ui/windows/window_record.h"
#include "ui/windows/window_resources.h"

namespace {

constexpr int16_t kMenuBarHeight = 22;
constexpr uint8_t kUnderlineFace = 4;
constexpr uint8_t kRomanEllipsis = 201;
constexpr int16_t kJapaneseLanguage = 5;
constexpr int32_t kThemeValueSubmenuDelay = 3;
constexpr int32_t kThemeValueSubmenuSpeed = 2;
constexpr int32_t kThemeValueRollover = 6;
constexpr int16_t kSourceCopyMode = 0;
constexpr int16_t kBlendMode = 32;
constexpr uint16_t kTrackedEvents = 0x0002 | 0x0004 | 0x0008 | autoKeyMask;  // mouse down, up, key down, auto-key

InstalledTable<MenuTrackingBarProcs> gBar;
InstalledTable<DialogEditProcs> gDialogEdit;
// While false, RecalcAllMenuItems does nothing.
bool gInWindowMenuBar = false;  // the player turns the in-window bar off
bool gOptionUnderline = false;
bool gOptionWasDown = false;
// Global square around the click that opened a menu. A mouse-up inside it does not end tracking;
// the next mouse-down empties it, so the release after that counts.
Rect gClickSquare{0, 0, 0, 0};
// Set by a key and shared by all open levels. While it is set the pointer does not change the
// highlight.
bool gKeyboardMode = false;
// Pointer position at the last key, compared to tell a moved mouse from a resting one.
Point gKeyMouse{0, 0};
bool gRolloverEnabled = true;
// The target last drawn in its hover look. It owns neither the window nor the control, so
// DrawRolloverItem checks the window against the window list before it reads it.
RolloverState gHover{kRolloverNone, nullptr, nullptr, -1};

// Made on first use and kept. CalcMenuItemSize measures text in it, so its 8 by 8 pixels are never
// drawn on here.
GraphicsPort* ScratchPort() {
  static GWorldPtr scratch = NewGWorld(8, 8, 32);
  return scratch;
}

bool MenuEnabled(MenuHandle menu) { return menu && *menu && ((*menu)->enableFlags & 1) != 0; }

bool IsSeparator(const MenuItemRecord* item) { return item->itemText && item->itemText[0] == '-'; }

// submenuID wins over the older form with key 27 and the id in markChar. The cast brings back
// negative ids: 62669 becomes -2867.
int16_t SubmenuIdOf(const MenuItemRecord* item) {
  if (item->submenuID != 0) return static_cast<int16_t>(item->submenuID);
  if (item->keyEquivalent == kMenuKeySubmenu) return item->markChar;
  return 0;
}

// A submenu counts only when it is found by its id and has at least one item; otherwise the item
// behaves like a plain one.
MenuHandle SubmenuOf(const MenuItemRecord* item) {
  const int16_t id = SubmenuIdOf(item);
  if (id == 0) return nullptr;
  MenuHandle sub = GetMenuHandle(id);
  return (sub && CountMenuItems(sub) > 0) ? sub : nullptr;
}

// Choosable: enabled, in an enabled menu, not a separator.
bool ItemChoosable(MenuHandle menu, int16_t item) { return IsMenuItemEnabled(menu, item) != 0 && item > 0; }

// Menu 128, item 3 gives 0x00800003. The casts to unsigned keep a negative item from spilling into
// the menu's half.
int32_t ChoiceOf(MenuHandle menu, int16_t item) {
  return (static_cast<int32_t>(static_cast<uint16_t>((*menu)->menuID)) << 16) | static_cast<uint16_t>(item);
}

// The fallback is used when the theme call returns an error.
int16_t ThemeValueOr(int32_t id, int16_t fallback) {
  int32_t value = 0;
  return GetThemeValue(id, &value) == 0 ? static_cast<int16_t>(value) : fallback;
}

// Main screen: its usable area (below a desktop panel, if any).
Rect MainScreenRect() {
  Rect r{};
  GetMainScreenVisibleRect(&r);
  // Callers divide the space of this rectangle, so an empty answer is replaced by a screen 1024
  // wide and 768 high.
  if (EmptyRect(&r)) r = Rect{0, 0, 768, 1024};
  return r;
}

Point GlobalMouse() {
  Point where{};
  int32_t x = 0, y = 0;
  if (PlatformGetGlobalPointer(&x, &y)) {
    // UiScale is a percentage: at 200, a pointer at 600 becomes 300 in menu coordinates.
    const int32_t scale = UiScale();
    where.h = static_cast<int16_t>(x * 100 / scale);
    where.v = static_cast<int16_t>(y * 100 / scale);
    return where;
  }
  GetMousePositionHook()(&where);
  return where;
}

bool InRect(Point p, const Rect& r) { return PtInRectHV(p.h, p.v, &r); }

// A hover target may outlive its window: only a window still listed is drawn.
bool IsListedWindow(const WindowRecord* window) {
  // The pointer is compared and not read, so it may belong to a window that is gone.
  for (WindowRecord* w = WindowList; w; w = w->nextWindow)
    if (w == window) return true;
  return false;
}

// ---- Item content ----

// The skin reads the item through the head the appearance calls define.
struct ItemDrawData {
  ThemeMenuItemInfo info;
  MenuHandle menu;
  int16_t item;
};
// DrawMenuItemContent gets the address of the whole record and casts it back, while the skin reads
// the same address as a ThemeMenuItemInfo.
static_assert(offsetof(ItemDrawData, info) == 0);

// A continuation byte or a bad lead byte counts as one, so the length is at least 1.
size_t Utf8Length(uint8_t lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

// Callback of DrawThemeMenuItem: bounds is the area for the content in the current port, and the
// menu and item come from data. Separators do not get here, since DrawOneItem passes no callback
// for them.
void DrawMenuItemContent(const Rect* bounds, int16_t, bool, void* data) {
  const auto* d = static_cast<const ItemDrawData*>(data);
  MenuItemRecord* item = GetMenuItemPtr(d->menu, d->item);
  if (!item || !item->itemText) return;
  FontInfoF info{};
  GetFontInfo(&info);
  const int32_t height = bounds->bottom - bounds->top;
  const int32_t ascent = static_cast<int32_t>(info.ascent + 0.5f), descent = static_cast<int32_t>(info.descent + 0.5f);
  // Centres the line in the item: top 100, height 20, ascent 12 and descent 4 give a baseline at
  // 114.
  const int16_t baseline = static_cast<int16_t>(bounds->top + ascent + (height - ascent - descent) / 2);
  const uint8_t face = GetCurrentTextFace();
  TextFace(item->itemStyle);
  MoveTo(static_cast<int16_t>(bounds->left + 2), baseline);
  DrawMenuText(item->itemText, item->mnemonic, gOptionUnderline);
  const uint8_t key = item->keyEquivalent;
  // Keys 27, 29 and 30 are markers for a submenu or an icon form and have no shortcut text.
  if (key != 0 && key != kMenuKeySubmenu && key != kMenuKeyReducedIcon && key != kMenuKeySmallIcon) {
    char shortcut[32];
    BuildShortcutText(key, item->modifiers, shortcut, sizeof shortcut);
    // Measured in the face it is drawn in, so that the text ends 2 pixels before the right edge.
    const float width = MeasureUTF8CStringWidth(shortcut);
    MoveTo(static_cast<int16_t>(bounds->right - 2 - static_cast<int32_t>(width + 0.5f)), baseline);
    DrawUTF8CString(shortcut);
  }
  TextFace(face);
}

uint32_t ItemState(MenuHandle menu, int16_t index, const MenuItemRecord* item, bool selected) {
  // Disabled wins over selected, so a disabled item or a separator never takes the selected look.
  if (IsSeparator(item) || !MenuEnabled(menu) || !item->enabled) return kThemeMenuDisabled;
  return selected ? kThemeMenuSelected : kThemeMenuActive;
  (void)index;
}

void DrawOneItem(MenuHandle menu, const Rect* menuRect, int16_t index, MenuItemRecord* item, bool selected) {
  Rect itemRect = item->itemRect;
  // Item rectangles are relative to the menu; menuRect gives its origin in the current port.
  OffsetRect(&itemRect, menuRect->left, menuRect->top);
  // The arrow follows the item's fields alone, so it also shows when the submenu is empty or not
  // listed.
  const bool arrow = !IsSeparator(item) && (item->keyEquivalent == kMenuKeySubmenu || item->submenuID != 0);
  // Item images are not drawn yet (see the sizing below): only icons.
  ItemDrawData data{ThemeMenuItemInfo{item->itemText, itemRect, item->iconNumber, item->keyEquivalent, nullptr,
                                      item->markChar},
                    menu, index};
  const bool separator = IsSeparator(item);
  DrawThemeMenuItem(menuRect, &itemRect, menuRect->top, menuRect->bottom, ItemState(menu, index, item, selected),
                    arrow ? kThemeMenuItemHierarchical : kThemeMenuItemPlain,
                    separator ? nullptr : DrawMenuItemContent, &data);
  // The appearance call sees no item text: the separator line is drawn here.
  if (separator) DrawThemeMenuSeparator(&itemRect);
  if (MenuItemHookPtr hook = (*menu)->itemHook) hook(index, &itemRect);
}

void DrawWholeMenu(MenuHandle menu, const Rect* rect) {
  DrawThemeMenuBackground(rect);
  int16_t index = 1;
  int16_t previousLeft = 0;
  for (MenuItemRecord* item = (*menu)->firstItem; item; item = item->next, ++index) {
    // A change of the left edge marks the first item of a new column; the line fills the 2 pixels
    // that LayOutMenuColumns left before it.
    if (index > 1 && item->itemRect.left != previousLeft) {
      const Rect column{rect->top, static_cast<int16_t>(rect->left + item->itemRect.left - 2), rect->bottom,
                        static_cast<int16_t>(rect->left + item->itemRect.left)};
      DrawThemeMenuSeparator(&column);
    }
    previousLeft = item->itemRect.left;
    DrawOneItem(menu, rect, index, item, false);
  }
}

// The choose message: finds the item under the point, redraws the old and new highlight and
// returns the new one in whichItem. rect is local and the point global, so the current port must
// be the menu window's.
void ChooseItem(MenuHandle menu, Rect* rect, Point global, int16_t* whichItem) {
  Point local = global;
  GlobalToLocal(&local);
  int16_t under = 0, index = 1;
  for (MenuItemRecord* item = (*menu)->firstItem; item; item = item->next, ++index) {
    Rect r = item->itemRect;
    OffsetRect(&r, rect->left, rect->top);
    if (InRect(local, r)) {
      under = index;
      break;
    }
  }
  // Recorded for a disabled item too, so MenuChoice can name an item that cannot be chosen.
  if (under != 0) SetMenuChoice(ChoiceOf(menu, under));
  const int16_t highlight = (under != 0 && ItemChoosable(menu, under)) ? under : 0;
  const int16_t old = whichItem ? *whichItem : 0;
  if (highlight != old) {
    if (MenuItemRecord* item = GetMenuItemPtr(menu, old)) DrawOneItem(menu, rect, old, item, false);
    if (MenuItemRecord* item = GetMenuItemPtr(menu, highlight)) DrawOneItem(menu, rect, highlight, item, true);
  }
  if (whichItem) *whichItem = highlight;
}

// ---- Tracking ----

struct Level {
  MenuHandle menu;
  WindowRecord* window;
  Rect rect;        // global
  Rect parentItem;  // global; empty at the top
  // Item number from 1, 0 for none. It must match what is on screen, because Highlight redraws
  // just the old and the new item.
  int16_t highlighted;
};

// For highlight changes that do not come from the pointer: keys and blinking. Pointer changes are
// drawn by the choose message.
void Highlight(Level& level, int16_t item) {
  if (item == level.highlighted) return;
  ScopedPort saver(GetWindowPort(level.window));
  // Drawing is in the window's own coordinates, so the port's rectangle is used and not
  // level.rect, which is global.
  Rect local = level.window->port.PortRect;
  if (MenuItemRecord* old = GetMenuItemPtr(level.menu, level.highlighted))
    DrawOneItem(level.menu, &local, level.highlighted, old, false);
  if (MenuItemRecord* now = GetMenuItemPtr(level.menu, item)) DrawOneItem(level.menu, &local, item, now, true);
  level.highlighted = item;
}

// Disabled items and separators get an entry as well, so that index + 1 stays the item number that
// DecideMenuKey answers.
std::vector<MenuKeyItem> KeyItems(MenuHandle menu) {
  std::vector<MenuKeyItem> items;
  int16_t index = 1;
  for (MenuItemRecord* item = (*menu)->firstItem; item; item = item->next, ++index) {
    const bool choosable = ItemChoosable(menu, index);
    items.push_back(MenuKeyItem{choosable, choosable && SubmenuOf(item) != nullptr,
                                item->mnemonic.position >= 0 ? item->mnemonic.letter : uint8_t{0}});
  }
  return items;
}

// An empty rectangle when the item does not exist.
Rect GlobalItemRect(const Level& level, int16_t item) {
  Rect r{0, 0, 0, 0};
  if (MenuItemRecord* it = GetMenuItemPtr(level.menu, item)) {
    r = it->itemRect;
    OffsetRect(&r, level.rect.left, level.rect.top);
  }
  return r;
}

// Tests the structure regions of the other menu windows; self is left out because the pointer may
// still be over its frame.
bool OverOtherMenuWindow(Point where, WindowRecord* self) {
  for (WindowRecord* w = MenuWindowList; w; w = w->nextWindow)
    if (w != self && w->strucRgn && PtInRgn(where, w->strucRgn)) return true;
  return false;
}

// Declared early because TrackLevel and OpenSubmenu call each other, one call of TrackLevel for
// each open level.
MenuHandle TrackLevel(MenuHandle menu, const Rect* rect, const Rect& parentItem, bool* done, int32_t* result,
                      bool popUp, bool topLevel);

// Opens the submenu of the highlighted item; answers what the submenu level
// answered (the bar menu to track next, or null).
MenuHandle OpenSubmenu(Level& level, bool* done, int32_t* result, bool* opened) {
  *opened = false;
  MenuItemRecord* item = GetMenuItemPtr(level.menu, level.highlighted);
  MenuHandle sub = item ? SubmenuOf(item) : nullptr;
  if (!sub) return nullptr;
  const Rect parent = GlobalItemRect(level, level.highlighted);
  // Must come before the placement, which needs the width and height this computes; it also sets
  // the item rectangles used for drawing and hit testing.
  CalcMenuSize(sub, parent.top);
  bool toLeft = false;
  const Rect r = PlaceSubmenuRect((*sub)->menuWidth, (*sub)->menuHeight, parent, MainScreenRect(), &toLeft);
  (*sub)->openedToTheLeft = toLeft ? 1 : 0;
  *opened = true;
  // Returns only when the submenu has closed. With topLevel false, Escape and the left arrow close
  // that level and not the whole menu.
  return TrackLevel(sub, &r, parent, done, result, false, false);
}

void Blink(Level& level) {
  // Each flash takes 4 ticks, about a fifteenth of a second, so 3 flashes hold the caller for
  // about 0.2 seconds.
  const int32_t times = std::min<int32_t>(GetThemeMenuFlashCount(), 32767);
  const int16_t item = level.highlighted;
  for (int32_t i = 0; i < times && item != 0; ++i) {
    Highlight(level, 0);
    // Without this the window might not show the state before the wait starts.
    FlushWindowContents();
    Delay(2, nullptr);
    Highlight(level, item);
    FlushWindowContents();
    Delay(2, nullptr);
  }
}

// Runs one open menu until it ends, in one of three ways. *done set: the whole session is over. A
// menu returned: every level closes and the caller tracks that menu next. Neither: this level
// alone closes and its parent goes on. *result is written only when an item is chosen.
MenuHandle TrackLevel(MenuHandle menu, const Rect* rect, const Rect& parentItem, bool* done, int32_t* result,
                      bool popUp, bool topLevel) {
  // The first match decides: a pop-up is 12 even when its menu is in the list as hierarchical.
  const int32_t windowClass = popUp ? 12 : (*menu)->isHierarchical ? 11 : topLevel ? 10 : 13;
  WindowRecord* window = NewMenuWindow(rect, 0, windowClass);
  // Without a window there is nothing to track, so the parents are told to stop too.
  if (!window) {
    *done = true;
    return nullptr;
  }
  (*menu)->popupWindow = window;
  // OpenSubmenu set the flag. Kinds 2 and 5 change places for a menu on the left and other kinds
  // stay; this has to happen before ShowWindow below.
  if ((*menu)->openedToTheLeft) {
    const auto swap25 = [](uint16_t v) -> uint16_t { return v == 2 ? 5 : v == 5 ? 2 : v; };
    window->showKind = swap25(window->showKind);
    window->hideKind = swap25(window->hideKind);
  }
  Level level{menu, window, *rect, parentItem, 0};
  {
    // The menu is drawn before its window is shown.
    ScopedPort saver(GetWindowPort(window));
    Rect local = window->port.PortRect;
    (*menu)->menuProc ? (*menu)->menuProc(mDrawMsg, menu, &local, Point{0, 0}, nullptr)
                      : StandardMenuDef(mDrawMsg, menu, &local, Point{0, 0}, nullptr);
  }
  ShowWindow(window);

  const bool hierarchical = !topLevel;
  // In ticks: 25, when the theme gives no value, is about 0.4 seconds. A speed of 100 removes the
  // wait.
  const int16_t delay = ThemeValueOr(kThemeValueSubmenuSpeed, 0) == 100 ? 0 : ThemeValueOr(kThemeValueSubmenuDelay, 25);
  uint32_t deadline = 0;
  MenuHandle next = nullptr;
  bool levelOver = false;
  while (!levelOver) {
    // A submenu opened by key starts with its first enabled item lit: 31 is the down arrow, and
    // stepping from 0 tries item 1 first. parentItem is empty for a top menu, which starts with
    // nothing lit.
    if (gKeyboardMode && !EmptyRect(&parentItem) && level.highlighted == 0) {
      const std::vector<MenuKeyItem> items = KeyItems(menu);
      const MenuKeyDecision d = DecideMenuKey(items.data(), static_cast<int16_t>(items.size()), 0, 31, true);
      Highlight(level, d.item);
    }
    EventRecord event{};
    // Waits at most 2 ticks, so the loop also runs without events and can follow the pointer and
    // the submenu delay.
    const bool got = WaitNextEvent(kTrackedEvents, &event, 2, nullptr);
    const Point mouse = GlobalMouse();
    if (got && event.what == mouseDown) {
      gKeyboardMode = false;
      gClickSquare = Rect{0, 0, 0, 0};
    } else if (got && event.what == mouseUp) {
      gKeyboardMode = false;
      if (!EmptyRect(&gClickSquare) && InRect(event.where, gClickSquare)) {
        // The release of the click that opened the menu.
      } else {
        MenuItemRecord* item = GetMenuItemPtr(menu, level.highlighted);
        // A release on an item with a submenu does not end tracking. The deadline is set to now,
        // so a following pass without an event opens the submenu without the rest of the delay.
        if (item && !popUp && SubmenuOf(item)) {
          deadline = TickCount();
        } else {
          // A pop-up takes a choice only when the release is inside its rectangle; the other menus
          // rely on the highlight alone.
          const bool inside = !popUp || InRect(event.where, level.rect);
          // When this fails, tracking still ends and *result keeps the caller's value.
          if (item && ItemChoosable(menu, level.highlighted) && inside) {
            *result = ChoiceOf(menu, level.highlighted);
            SetLastChoiceMenuID((*menu)->menuID);
          }
          *done = true;
          levelOver = true;
        }
      }
    } else if (got && (event.what == keyDown || event.what == autoKey)) {
      gKeyboardMode = true;
      gKeyMouse = mouse;
      const std::vector<MenuKeyItem> items = KeyItems(menu);
      const MenuKeyDecision d = DecideMenuKey(items.data(), static_cast<int16_t>(items.size()), level.highlighted,
                                              static_cast<uint8_t>(event.message & 0xFF), hierarchical);
      switch (d.action) {
        case MenuKeyAction::kNone: break;
        case MenuKeyAction::kHighlight: Highlight(level, d.item); break;
        case MenuKeyAction::kChoose:
          Highlight(level, d.item);
          *result = ChoiceOf(menu, d.item);
          SetLastChoiceMenuID((*menu)->menuID);
          *done = true;
          levelOver = true;
          break;
        case MenuKeyAction::kEndNoChoice:
          // Only a letter that belongs to a disabled item arrives here with an item number.
          if (d.item) Highlight(level, d.item);
          *done = true;
          levelOver = true;
          break;
        case MenuKeyAction::kOpenSubmenu: {
          Highlight(level, d.item);
          bool opened = false;
          next = OpenSubmenu(level, done, result, &opened);
          // When the submenu merely closed, neither is set and this level goes on with its
          // highlight.
          if (*done || next) levelOver = true;
          break;
        }
        case MenuKeyAction::kCloseLevel: levelOver = true; break;
        case MenuKeyAction::kPreviousMenu:
        case MenuKeyAction::kNextMenu:
          // A pop-up has no neighbours, and without an installed bar procedure the key does
          // nothing.
          if (gBar.Get().NeighbourBarMenu && !popUp) {
            next = gBar.Get().NeighbourBarMenu(menu, d.action == MenuKeyAction::kNextMenu ? 1 : -1);
            // The bar may answer the same menu, for instance when it holds only one; that menu
            // then stays open.
            if (next == menu) next = nullptr;
            // From a submenu the answer passes up through each parent, since a returned menu ends
            // their loops as well.
            if (next) levelOver = true;
          }
          break;
      }
    } else {
      bool overItem = false;
      for (MenuItemRecord* item = (*menu)->firstItem; item && !overItem; item = item->next) {
        Rect r = item->itemRect;
        OffsetRect(&r, level.rect.left, level.rect.top);
        overItem = InRect(mouse, r);
      }
      // Needs both a moved pointer and an item under it. Otherwise a mouse resting on the menu
      // would take the highlight back after each arrow key.
      if (gKeyboardMode && overItem && (mouse.h != gKeyMouse.h || mouse.v != gKeyMouse.v)) gKeyboardMode = false;
      if (!gKeyboardMode) {
        const int16_t before = level.highlighted;
        {
          ScopedPort saver(GetWindowPort(window));
          Rect local = window->port.PortRect;
          // Carries the old highlight in and the new one out. The procedure has already redrawn
          // both items, so the result is stored directly and Highlight is not called.
          int16_t which = level.highlighted;
          (*menu)->menuProc ? (*menu)->menuProc(mChooseMsg, menu, &local, mouse, &which)
                            : StandardMenuDef(mChooseMsg, menu, &local, mouse, &which);
          level.highlighted = which;
        }
        if (level.highlighted != before) {
          // A new highlight restarts the wait, so crossing items quickly opens no submenus.
          deadline = TickCount() + static_cast<uint32_t>(delay);
        } else if (level.highlighted != 0 && TickCount() >= deadline) {
          MenuItemRecord* item = GetMenuItemPtr(menu, level.highlighted);
          if (item && SubmenuOf(item)) {
            bool opened = false;
            next = OpenSubmenu(level, done, result, &opened);
            // Keeps a submenu that has just closed from opening again at once under a pointer that
            // has not moved. A new highlight or a release on the item sets a fresh deadline.
            deadline = ~uint32_t{0};
            if (*done || next) levelOver = true;
          }
        }
        // A submenu closes when the pointer is over another menu window and outside both the
        // submenu and the item that opened it. Crossing the bare screen leaves it open, so the
        // pointer may cut a corner.
        if (!levelOver && !InRect(mouse, level.rect) && !InRect(mouse, parentItem) &&
            OverOtherMenuWindow(mouse, window) && !topLevel)
          levelOver = true;
        // Sliding to another title of the bar hands that menu back to the caller to track next.
        if (!levelOver && gBar.Get().MenuAtBarPoint && !popUp && topLevel) {
          MenuHandle other = gBar.Get().MenuAtBarPoint(mouse);
          if (other && other != menu) {
            next = other;
            levelOver = true;
          }
        }
      }
    }
    // While no item has been under the pointer, the choice names this menu with item 0.
    if (MenuChoice() == 0) SetMenuChoice(ChoiceOf(menu, 0));
    EventRef ref{menu, GetMenuProperties(menu), static_cast<uint32_t>(MakeTag("menu")), 6};
    // Queued on each pass, the last one included, with the menu and its property collection.
    QueueDeferredTask(&ref, nullptr);
  }
  // Runs however the level ended and does nothing when no item is lit. It needs the window, so it
  // comes before the disposal. With nested menus the innermost blinks first.
  Blink(level);
  // Drops the events still waiting, so clicks and keys made during the blinking do not reach the
  // application.
  FlushEvents(everyEvent, 0);
  (*menu)->popupWindow = nullptr;
  DisposeMenuWindow(window);
  // done wins: a menu to track next is dropped once the session is over.
  return *done ? nullptr : next;
}

}  // namespace

// ---- Sizes ----

int16_t GetMenuItemFontSize() {
  char name[64];
  // Stays when the theme call does not set a size.
  int16_t size = 12;
  uint8_t style = 0;
  GetThemeFont(kThemeMenuItemFont, 0, name, sizeof name, &size, &style);
  return size;
}

// Computes the width and height that CalcMenuSize lays out, so it must run after a change to the
// text, style, icon, key or hook. The icon or image adds to the width and can raise the height.
void CalcMenuItemSize(MenuHandle menu, int16_t index) {
  MenuItemRecord* item = GetMenuItemPtr(menu, index);
  if (!item) return;
  if (!item->itemText) {
    // An item without text takes no room in the menu.
    item->itemWidth = item->itemHeight = 0;
    return;
  }
  ScopedPort saver;
  // Font and face are set on the scratch port, so the caller's port keeps its own.
  SetPort(ScratchPort());  // null when the scratch port could not be made
  UseThemeFont(kThemeMenuItemFont, 0);
  TextFace(item->itemStyle);
  const float textWidth = MeasureUTF8CStringWidth(item->itemText);
  FontInfoF info{};
  GetFontInfo(&info);
  // Text of 50.3 pixels gives 50 + 22 = 72 before any icon or shortcut.
  int32_t width = static_cast<int32_t>(textWidth + 0.5f) + 22;
  int32_t height = static_cast<int32_t>(info.ascent + 0.5f + info.descent);
  // The handle's block holds a SharedItemImage. An image present wins over the icon number.
  const auto* shared = item->itemImage ? reinterpret_cast<const SharedItemImage*>(*item->itemImage) : nullptr;
  if (shared && shared->image) {
    const Rect& bounds = shared->image->PortRect;
    width += std::max(bounds.right - bounds.left, 0);
    height = std::max<int32_t>(height, bounds.bottom - bounds.top);
  } else if (item->iconNumber != 0) {
    if (item->keyEquivalent == kMenuKeyReducedIcon || item->keyEquivalent == kMenuKeySmallIcon) {
      // The same 22 pixels plus 16 for the small icon.
      width = static_cast<int32_t>(textWidth + 0.5f) + 38;
      height = std::max<int32_t>(height, 16);
    } else {
      int16_t w = 0, h = 0;
      GetMenuItemIconSize(item->iconNumber, &w, &h);
      width += w;
      height = std::max<int32_t>(height, h);
    }
  }
  const uint8_t key = item->keyEquivalent;
  if (key != 0 && key != kMenuKeyReducedIcon && key != kMenuKeySmallIcon) {
    char shortcut[32];
    BuildShortcutText(key, item->modifiers, shortcut, sizeof shortcut);
    width += static_cast<int32_t>(MeasureUTF8CStringWidth(shortcut) + 0.5f);
  }
  if (item->fontKindMarker != 0) width += 32;
  height += 4;
  // Item number -1 tells the hook that it is asked for extra width and not called after drawing.
  if (MenuItemHookPtr hook = (*menu)->itemHook) {
    const Rect sized{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    width += hook(-1, &sized);
  }
  // The hook's result may be negative or very large, so the size is held in 0..32767 before it is
  // stored in 16 bits.
  item->itemWidth = SaturateToInt16Between(width, 0, INT16_MAX);
  item->itemHeight = SaturateToInt16Between(height, 0, INT16_MAX);
}

void RecalcAllMenuItems() {
  if (!gInWindowMenuBar) return;
  MenuListHandle list = GetMenuList();
  if (!list || !*list) return;
  const int32_t n = (*list)->regularCount + (*list)->hierarchicalCount;
  for (int32_t i = 0; i < n; ++i) {
    MenuHandle menu = (*list)->menus[i];
    // The test of menu skips null entries of the list.
    for (int16_t item = 1; menu && item <= CountMenuItems(menu); ++item) CalcMenuItemSize(menu, item);
  }
}

// Lays out the sizes stored by CalcMenuItemSize and measures no text itself. Writes each itemRect
// and the menu's width and height. top is the global position where the menu is to open and
// decides how early a new column starts.
void CalcMenuSize(MenuHandle menu, int16_t top) {
  if (!menu || !*menu) return;
  std::vector<int16_t> widths, heights;
  for (MenuItemRecord* item = (*menu)->firstItem; item; item = item->next) {
    widths.push_back(item->itemWidth);
    heights.push_back(item->itemHeight);
  }
  std::vector<Rect> rects(widths.size());
  Rect all{};
  GetScreensUnion(&all);
  int16_t width = 0, height = 0;
  LayOutMenuColumns(widths.data(), heights.data(), static_cast<int16_t>(widths.size()), top, kMenuBarHeight,
                    MainScreenRect().bottom, all.right, rects.data(), &width, &height);
  size_t i = 0;
  // The same walk as the one that filled widths and heights, so rects[i] belongs to this item.
  for (MenuItemRecord* item = (*menu)->firstItem; item; item = item->next) item->itemRect = rects[i++];
  (*menu)->menuWidth = width;
  (*menu)->menuHeight = height;
}

// ---- Drawing ----

void DrawMenuText(const char* text, const MenuMnemonic& mnemonic, bool underline) {
  if (!text) return;
  const int16_t mnemonicPosition = mnemonic.position;
  // Underline is taken out of the face so that it marks only the mnemonic. The port is left in
  // this face; DrawMenuItemContent restores its own afterwards.
  const uint8_t face = static_cast<uint8_t>(GetCurrentTextFace() & ~kUnderlineFace);
  TextFace(face);
  int32_t length = static_cast<int32_t>(std::strlen(text));
  bool ellipsis = false;
  if (GetInterfaceLanguage() != kJapaneseLanguage && length > 0 &&
      static_cast<uint8_t>(text[length - 1]) == kRomanEllipsis) {
    // The last byte is cut off and drawn as three dots at the end.
    --length;
    ellipsis = true;
  }
  // The letter at the stored position must still match, so a stale position after a change of text
  // draws no underline. Clearing bit 5 makes 'f' (0x66) equal 'F' (0x46).
  const bool mark = underline && mnemonicPosition >= 0 && mnemonicPosition < length &&
                    (static_cast<uint8_t>(text[mnemonicPosition]) & ~0x20) == mnemonic.letter;
  if (mark) {
    // Cut to the bytes that remain, so a truncated character does not read past the end.
    const int32_t charLength =
        std::min<int32_t>(static_cast<int32_t>(Utf8Length(static_cast<uint8_t>(text[mnemonicPosition]))),
                          length - mnemonicPosition);
    // Three pieces in a row: each starts where the pen stopped after the one before.
    DrawUTF8Text(text, 0, mnemonicPosition);
    TextFace(static_cast<uint8_t>(face | kUnderlineFace));
    DrawUTF8Text(text, mnemonicPosition, charLength);
    TextFace(face);
    DrawUTF8Text(text, mnemonicPosition + charLength, length - mnemonicPosition - charLength);
  } else {
    DrawUTF8Text(text, 0, length);
  }
  if (ellipsis) DrawUTF8CString("...");
}

void StandardMenuDef(int16_t message, MenuHandle menu, Rect* rect, Point hitPt, int16_t* whichItem) {
  // The size message needs a rectangle too, though it does not use it.
  if (!menu || !*menu || !rect) return;
  switch (message) {
    case mDrawMsg: DrawWholeMenu(menu, rect); return;
    case mChooseMsg: ChooseItem(menu, rect, hitPt, whichItem); return;
    // For this message the point's v is the top at which the menu will open.
    case mSizeMsg: CalcMenuSize(menu, hitPt.v); return;
    case mPopUpMsg: {
      // Placement reads the menu's size and the item's rectangle, so the layout is made first.
      CalcMenuSize(menu, hitPt.v);
      // Here whichItem is an input: the item to put under the point. Without one, the menu's
      // corner goes there.
      const int16_t item = whichItem ? *whichItem : 0;
      MenuItemRecord* it = GetMenuItemPtr(menu, item);
      const Rect itemRect = (it && CountMenuItems(menu) > 0) ? it->itemRect : Rect{0, 0, 0, 0};
      // One pixel at the point, enough to find the screen that holds it.
      Rect pointRect{hitPt.v, hitPt.h, static_cast<int16_t>(hitPt.v + 1), static_cast<int16_t>(hitPt.h + 1)};
      Rect screen{};
      GetVisibleRectOfScreenForRect(&pointRect, &screen);
      if (EmptyRect(&screen)) screen = MainScreenRect();
      *rect = PlacePopUpMenuRect((*menu)->menuWidth, (*menu)->menuHeight, itemRect, hitPt, MainScreenRect(), screen,
                                 kMenuBarHeight);
      return;
    }
    default: return;
  }
}

// ---- Tracking ----

InstalledTable<MenuTrackingBarProcs>& MenuTrackingBarTable() { return gBar; }

// Checks its arguments and starts the outermost level, with an empty parent item. *done and
// *result are not cleared here: the caller sets them to false and 0 first, as PopUpMenuSelect
// does.
MenuHandle TrackMenu(MenuHandle menu, const Rect* rect, Point start, bool* done, int32_t* result, bool popUp,
                     bool topLevel) {
  bool localDone = false;
  int32_t localResult = 0;
  if (!done) done = &localDone;
  if (!result) result = &localResult;
  if (!menu || !*menu || !rect) {
    *done = true;
    return nullptr;
  }
  (void)start;
  return TrackLevel(menu, rect, Rect{0, 0, 0, 0}, done, result, popUp, topLevel);
}

void SetInWindowMenuBarSetting(bool on) { gInWindowMenuBar = on; }

void BeginMenuTrackingSession() { gKeyboardMode = false; }

void SetMenuClickSquare(const Rect* square) { gClickSquare = square ? *square : Rect{0, 0, 0, 0}; }

// Returns the menu id and item packed as in ChoiceOf, or 0 when nothing was chosen.
int32_t PopUpMenuSelect(MenuHandle menu, int16_t top, int16_t left, int16_t item) {
  if (!menu || !*menu) return 0;
  // TrackLevel overwrites this id on a choice. It is put back at the end, so a pop-up does not
  // change what HiliteMenu (0) finds.
  const int16_t remembered = GetLastChoiceMenuID();
  const Point point{top, left};
  Rect rect{};
  int16_t which = item;
  const MenuDefProcPtr proc = (*menu)->menuProc ? (*menu)->menuProc : StandardMenuDef;
  proc(mSizeMsg, menu, &rect, point, &which);
  proc(mPopUpMsg, menu, &rect, point, &which);
  // A click at top 100, left 50 gives 98 to 102 by 48 to 52. The release of that click then leaves
  // the menu open instead of ending it.
  gClickSquare = Rect{static_cast<int16_t>(top - 2), static_cast<int16_t>(left - 2), static_cast<int16_t>(top + 2),
                      static_cast<int16_t>(left + 2)};
  gKeyboardMode = false;
  // Saved and restored, so a pop-up opened during other tracking does not switch the flag off.
  const bool wasTracking = IsMenuTracking();
  SetMenuTracking(true);
  bool done = false;
  int32_t result = 0;
  TrackMenu(menu, &rect, point, &done, &result, true, true);
  SetMenuTracking(wasTracking);
  gClickSquare = Rect{0, 0, 0, 0};
  SetLastChoiceMenuID(remembered);
  return result;
}

int32_t MenuSelect(Point where) {
  // Must come before the tracking flag: SetRollover returns at once while a menu is tracked, and
  // the old target would keep its hover look.
  SetRollover(kRolloverNone, nullptr, nullptr, -1);
  SetMenuTracking(true);
  DrawMenuBar();
  // No in-window bar: no title rectangle holds the point.
  (void)where;
  SetMenuTracking(false);
  return 0;
}

// ---- The contextual Edit menu of dialogs ----

InstalledTable<DialogEditProcs>& DialogEditTable() { return gDialogEdit; }

// Returns 1 when an editing command was chosen, else 0. point is in the dialog's local
// coordinates.
int16_t DialogContextualMenu(DialogRecord* dialog, Point point) {
  if (!dialog) return 0;
  MenuHandle menu = GetContextualEditMenu();
  if (!menu) return 0;
  // Listed for the time of the tracking as a hierarchical menu, with before-id -1.
  InsertMenu(menu, -1);
  int32_t choice = 0;
  {
    // A dialog record begins with its window record.
    ScopedPort saver(GetWindowPort(reinterpret_cast<WindowRecord*>(dialog)));
    Point global = point;
    // Uses the current port, so the dialog's port is set first.
    LocalToGlobal(&global);
    choice = PopUpMenuSelect(menu, global.v, global.h, 1);
  }
  // Taken out of the list before it is disposed, so the list does not keep a dead handle.
  DeleteMenu(kContextualEditMenuID);
  DisposeMenu(menu);
  // 0xF4CD0002 has the high half -2867 and item 2, Copy. With no choice the high half is 0 and
  // fails the test.
  if (static_cast<int16_t>(static_cast<uint32_t>(choice) >> 16) != kContextualEditMenuID) return 0;
  void (*command)(DialogRecord*) = nullptr;
  switch (choice & 0xFFFF) {
    case 1: command = gDialogEdit.Get().Cut; break;
    case 2: command = gDialogEdit.Get().Copy; break;
    case 3: command = gDialogEdit.Get().Paste; break;
    case 4: command = gDialogEdit.Get().Clear; break;
    case 5: command = gDialogEdit.Get().SelectAll; break;
    default: return 0;
  }
  // An empty slot is skipped, and the choice still counts as handled.
  if (command) command(dialog);
  return 1;
}

// ---- Hover feedback ----

void UpdateRollover(const EventRecord* event) {
  if (!event) return;
  if (GetMouseButtonState() != 0 || IsMenuTracking()) {
    // Forgotten without a redraw.
    gHover = RolloverState{kRolloverNone, nullptr, nullptr, -1};
    return;
  }
  // Caps Lock (0x0400) is not in the mask, so it does not matter; Command, Shift or Control held
  // with Option does.
  const bool optionAlone = (event->modifiers & 0x3B00) == optionKey;
  // Acts only on a change, so the bar is redrawn once when Option goes down and once when it comes
  // up.
  if (optionAlone != gOptionWasDown) {
    gOptionWasDown = optionAlone;
    gOptionUnderline = optionAlone;
    DrawMenuBar();
    gHover = RolloverState{kRolloverNone, nullptr, nullptr, -1};
  }
  WindowRecord* window = nullptr;
  const int16_t part = FindWindow(event->where, &window);
  // Only a highlighted window's title bar widgets react; their parts run from inGoAway to 10.
  if (window && window->hilited && part >= inGoAway && part <= 10) {
    SetRollover(kRolloverWidget, window, nullptr, part);
    return;
  }
  if (window && part == inContent) {
    Point local = event->where;
    {
      // FindControlUnderMouse takes a local point, and the conversion uses the current port.
      ScopedPort saver(GetWindowPort(window));
      GlobalToLocal(&local);
    }
    int16_t controlPart = 0;
    if (ControlHandle control = FindControlUnderMouse(local, window, &controlPart); control && controlPart != 0) {
      SetRollover(kRolloverControl, window, control, controlPart);
      return;
    }
  }
  SetRollover(kRolloverNone, nullptr, nullptr, -1);
}

void SetRollover(int16_t kind, WindowRecord* window, ControlRecord** control, int16_t part) {
  // gHover stays as it is in this case, so callers that want it cleared must call before tracking
  // starts or rollover is disabled.
  if (IsMenuTracking() || !gRolloverEnabled) return;
  if (ThemeValueOr(kThemeValueRollover, 1) == 0) return;
  const RolloverState next{kind, window, control, part};
  // The same target again is left alone, so a mouse moving inside it causes no redraw.
  if (next.kind == gHover.kind && next.window == gHover.window && next.control == gHover.control &&
      next.part == gHover.part)
    return;
  // The old target in its normal look, then the new one in its hover look.
  // The flag is the foundation's: control drawing reads it there.
  SetDrawingRolloverFlag(false);
  // Draws whatever gHover names, so this call must come before the assignment and the second one
  // after it.
  DrawRolloverItem();
  gHover = next;
  // Parts 22 and 23 become the target but are drawn in the normal look.
  SetDrawingRolloverFlag(kind != kRolloverNone && part != 0 && part != 22 && part != 23);
  DrawRolloverItem();
  SetDrawingRolloverFlag(false);
}

// Draws the target in gHover, in its hover look when the drawing flag is set and in its normal
// look otherwise.
void DrawRolloverItem() {
  if (!gHover.window || !IsListedWindow(gHover.window)) return;
  WindowRecord* w = gHover.window;
  ScopedPort saver(GetWindowPort(w));
  if (gHover.kind == kRolloverControl) {
    ControlHandle control = gHover.control;
    // A control that now belongs to another window is not drawn.
    if (!control || !*control || (*control)->owner != w) return;
    uint32_t features = 0;
    GetControlFeatures(control, &features);
    if (!(features & kControlFeatureRollover)) return;
    constexpr uint16_t kHoverBits = kControlStateMouseOver | kControlStateOverIndicator | kControlStateOverPart20 |
                                    kControlStateOverPart21;
    uint16_t bit = kControlStateMouseOver;
    switch (gHover.part) {
      case 20: bit = kControlStateOverPart20; break;
      case 21: bit = kControlStateOverPart21; break;
      case 22:
      case 23: bit = 0; break;
      case 129: bit = kControlStateOverIndicator; break;
      default: break;
    }
    // The bit is in the state word only for the length of the draw call; the hover bits are
    // cleared right after it.
    if (IsDrawingRollover()) (*control)->stateWord = static_cast<uint16_t>((*control)->stateWord | bit);
    Draw1Control(control);
    if (*control) (*control)->stateWord = static_cast<uint16_t>((*control)->stateWord & ~kHoverBits);
    return;
  }
  if (gHover.kind != kRolloverWidget) return;
  static constexpr int16_t kWidgetOfPart[] = {0, 4, 1, 3, 2};  // parts 6 to 10
  // Keeps the index into the table of five entries within 0..4: part 7 reads entry 1, which is 4.
  if (gHover.part < 6 || gHover.part > 10) return;
  Rect content{};
  GetWindowContentRect(w, &content);
  ThemeWindowMetrics metrics{sizeof(ThemeWindowMetrics), 0, 0, 0, 0, 0};
  SetSkinWindowIconId(WindowTitleIconId(w));
  DrawThemeTitleBarWidget(static_cast<int16_t>(w->frameKind), &content,
                          IsDrawingRollover() ? kThemeStateRollover : kThemeStateActive, &metrics, w->attributes,
                          kWidgetOfPart[gHover.part - 6]);
}

// Clears the target without drawing it, so the control handle is not used again.
void ForgetRolloverControl() {
  if (gHover.kind == kRolloverControl) gHover = RolloverState{kRolloverNone, nullptr, nullptr, -1};
}

void SetRolloverEnabled(bool on) {
  // Must run before the flag is cleared, since SetRollover does nothing when rollover is off.
  if (!on) SetRollover(kRolloverNone, nullptr, nullptr, -1);
  gRolloverEnabled = on;
}

bool GetRolloverDrawingFlag() { return IsDrawingRollover(); }
RolloverState GetRolloverState() { return gHover; }

// ---- Icons ----

void PlotIconByID(const Rect* rect, int16_t resourceID, bool enabled) {
  if (!rect) return;
  // A colour icon is preferred; the plain icon resource below is tried only when there is none.
  if (ColorIconHandle icon = GetColorIcon(resourceID)) {
    if (!enabled) {
      // The weight for the blend mode: 0x4000 of 0xFFFF, so about a quarter of the icon over three
      // quarters of the background.
      const RGBColor grey{0x4000, 0x4000, 0x4000};
      OpColor(&grey);
    }
    PlotColorIcon(rect, icon, enabled ? kSourceCopyMode : kBlendMode);
    DisposeColorIcon(icon);
    // The colour icon is a separate object from its 'cicn' resource, which is released too if it
    // can be found.
    if (Handle resource = GetResource(MakeTag("cicn"), resourceID)) ReleaseResource(resource);
    return;
  }
  Handle icon = GetIconResource(resourceID);
  if (!icon) return;
  // A handle still owned by the resource file must not be passed to DisposeHandle; detaching makes
  // it ours.
  DetachResource(icon);
  PlotIcon(rect, icon);
  DisposeHandle(icon);
}

void ResetMenuTrackingForTesting() {
  gBar.Uninstall();
  gOptionUnderline = gOptionWasDown = false;
  gInWindowMenuBar = false;
  gClickSquare = Rect{0, 0, 0, 0};
  gKeyboardMode = false;
  gRolloverEnabled = true;
  SetDrawingRolloverFlag(false);
  // Assigned directly, because SetRollover would draw the old target.
  gHover = RolloverState{kRolloverNone, nullptr, nullptr, -1};
}
