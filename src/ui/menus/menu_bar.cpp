// Sections: the bar's window and port; titles and the application menu;
// drawing; clicks and choices; hiding.
#include "ui/menus/menu_bar.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/host/app_settings.h"
#include "foundation/resources/language.h"
#include "foundation/time/time_services.h"
#include "graphics/drawing/pen.h"
#include "graphics/fonts/port_text.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/pixels/screens.h"
#include "platform/platform_windows.h"
#include "themes/appearance.h"
#include "ui/controls/control_manager.h"
#include "ui/events/event_pump.h"
#include "ui/events/event_queue.h"
#include "ui/events/high_level_events.h"
#include "ui/menus/menu_manager.h"
#include "ui/menus/menu_tracking.h"
#include "ui/windows/native_window.h"
#include "ui/windows/screens.h"
#include "ui/windows/window_record.h"

namespace {

// In unscaled units: the port is drawn at this height, while the window's size goes through
// ToPixels.
constexpr int16_t kBarHeight = 22;
constexpr int16_t kFirstTitleLeft = 6;

// The window and its port are created lazily by EnsureBarWindow. The port's coordinates start at
// 0, 0, whereas gBarRect and each titleRect are global, so drawing has to shift titles by the
// bar's origin.
PlatformWindow* gBarWindow = nullptr;
GWorldPtr gBarPort = nullptr;
Rect gBarRect{0, 0, 0, 0};           // global
std::vector<OxelCocoaMenu*> gTitles;  // bar order
// Every title object ever made: a retired one (menu null) is reused, never
// freed while the program runs, since a menu taken out of the bar (or
// disposed with the bar it belonged to) may still point to it.
std::vector<OxelCocoaMenu*> gTitlePool;
// Owned here: built at the end of a layout and disposed by ForgetTitles, so a handle to it does
// not outlive the next layout. Null when there is no bar or the copy could not be made.
MenuHandle gAppShown = nullptr;       // the application menu as the bar shows it
int16_t gAppOwnItems = 0;             // the layer items at its head
bool gPendingClick = false;
Point gPendingWhere{0, 0};

// UiScale is a percentage: at 150, 22 units become 22 * 150 / 100 = 33 pixels. The division drops
// any fraction.
int32_t ToPixels(int32_t units) { return units * UiScale() / 100; }

Rect WantedBarRect() {
  Rect visible{};
  GetMainScreenVisibleRect(&visible);
  if (EmptyRect(&visible)) return Rect{0, 0, 0, 0};
  return Rect{visible.top, visible.left, static_cast<int16_t>(visible.top + kBarHeight), visible.right};
}

// The bar window and its port follow the main screen's usable area.
bool EnsureBarWindow() {
  const Rect want = WantedBarRect();
  if (EmptyRect(&want)) return false;
  const int16_t width = static_cast<int16_t>(want.right - want.left);
  // Only a change of width needs a new port, since the height is fixed; a bar that merely moved
  // keeps its pixels.
  if (gBarPort && (gBarRect.right - gBarRect.left) != width) {
    DisposeGWorld(gBarPort);
    gBarPort = nullptr;
  }
  if (!gBarPort) gBarPort = NewGWorld(width, kBarHeight, 32);
  if (!gBarPort) return false;
  if (!gBarWindow) {
    if (!PlatformInitWindows()) return false;
    gBarWindow = PlatformCreateWindow(ToPixels(want.left), ToPixels(want.top), ToPixels(width), ToPixels(kBarHeight),
                                      PlatformWindowLevel::kMenuBar);
    if (!gBarWindow) return false;
    PlatformSetWindowTitle(gBarWindow, "menu bar");
  } else if (want.left != gBarRect.left || want.top != gBarRect.top || width != gBarRect.right - gBarRect.left) {
    PlatformSetWindowPosition(gBarWindow, ToPixels(want.left), ToPixels(want.top));
    PlatformSetWindowSize(gBarWindow, ToPixels(width), ToPixels(kBarHeight));
  }
  // Stored only once everything has succeeded, because the comparisons above need the rectangle
  // the existing window and port were made for.
  gBarRect = want;
  return true;
}

// Null and emptied handles are skipped, so callers may dereference every menu returned. The first
// one is treated as the application menu by the layout.
std::vector<MenuHandle> RegularMenus() {
  std::vector<MenuHandle> menus;
  MenuListHandle list = GetMenuList();
  if (!list || !*list) return menus;
  for (int16_t i = 0; i < (*list)->regularCount; ++i)
    if (MenuHandle m = (*list)->menus[i]; m && *m) menus.push_back(m);
  return menus;
}

// Accepts either the layer's own menu or the displayed copy of the application menu, because the
// tracking loop works with the copy while the title records the original.
OxelCocoaMenu* TitleOf(MenuHandle shownOrLayer) {
  for (OxelCocoaMenu* t : gTitles)
    if (t->menu == shownOrLayer || (t->applicationMenu && shownOrLayer == gAppShown)) return t;
  return nullptr;
}

MenuHandle ShownMenuOf(const OxelCocoaMenu* title) {
  return (title->applicationMenu && gAppShown) ? gAppShown : title->menu;
}

OxelCocoaMenu* TitleAt(Point where) {
  for (OxelCocoaMenu* t : gTitles)
    if (PtInRectHV(where.h, where.v, &t->titleRect)) return t;
  return nullptr;
}

// ---- The application menu ----

void AppendShownItem(MenuHandle menu, const char* text, uint8_t key) {
  // Appended as a blank and given its text afterwards, so that characters AppendMenu treats as
  // markup, such as a semicolon or parenthesis, are not parsed out of the program's name.
  AppendMenu(menu, " ");
  const int16_t n = CountMenuItems(menu);
  char escaped[300];
  std::snprintf(escaped, sizeof escaped, "\\%s", text);
  SetMenuItemText(menu, n, escaped);
  if (key) SetItemCmd(menu, n, key);
}

void AppendSeparator(MenuHandle menu) {
  AppendMenu(menu, "(-");
}

// The format's one "%s" replaced by the name, cut to the buffer.
void FormatWithName(const char* format, const char* name, char* out, size_t size) {
  std::string text(format);
  // The name is inserted as plain text and never used as a format itself, so a percent sign in it
  // is harmless. Without a "%s" the format is copied unchanged.
  if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, name);
  std::snprintf(out, size, "%s", text.c_str());
}

// A copy of the application menu's own items followed by Hide and Quit,
// with the program's name, in the interface language.
MenuHandle BuildShownApplicationMenu(MenuHandle app) {
  // The copy keeps the original's menu ID, and its own items keep their numbers, so a choice among
  // them yields the same result as the layer menu would. If this fails, ShownMenuOf falls back to
  // the layer menu.
  MenuHandle shown = NewMenu((*app)->menuID, "");
  if (!shown) return nullptr;
  std::memcpy((*shown)->title, (*app)->title, sizeof (*shown)->title);
  const int16_t count = CountMenuItems(app);
  for (int16_t i = 1; i <= count; ++i) {
    MenuItemRecord* from = GetMenuItemPtr(app, i);
    char text[256];
    GetMenuItemText(app, i, text);
    AppendMenu(shown, " ");
    char escaped[300];
    std::snprintf(escaped, sizeof escaped, "\\%s", text);
    SetMenuItemText(shown, i, escaped);
    MenuItemRecord* to = GetMenuItemPtr(shown, i);
    // The blank item has already been appended by now, so skipping the attributes does not shift
    // the numbers of the items that follow.
    if (!from || !to) continue;
    to->iconNumber = from->iconNumber;
    to->keyEquivalent = from->keyEquivalent;
    to->modifiers = from->modifiers;
    to->markChar = from->markChar;
    to->itemStyle = from->itemStyle;
    to->submenuID = from->submenuID;
    // The items of a disabled application menu are shown disabled; Hide and
    // Quit stay available.
    to->enabled = ((*app)->enableFlags & 1) ? from->enabled : 0;
    to->mnemonic = from->mnemonic;
    to->fontKindMarker = from->fontKindMarker;
    CalcMenuItemSize(shown, i);
  }
  (*shown)->enableFlags = (*app)->enableFlags | 1;
  // Bit 0 was forced on above, so the copy as a whole is enabled even when the layer menu is not;
  // otherwise Hide and Quit could not be chosen.
  const char* name = GetLayerAppSettings().displayName;
  char text[256];
  AppendSeparator(shown);
  FormatWithName(ApplicationMenuItemFormat(GetInterfaceLanguage(), 1), name, text, sizeof text);
  AppendShownItem(shown, text, 'H');
  AppendSeparator(shown);
  FormatWithName(ApplicationMenuItemFormat(GetInterfaceLanguage(), 2), name, text, sizeof text);
  AppendShownItem(shown, text, 'Q');
  // Covers the two separators, Hide and Quit. enableFlags has one bit per item for items 1 to 31
  // only, so a later item gets no bit, just its size.
  for (int16_t i = count + 1; i <= CountMenuItems(shown); ++i) {
    if (i <= 31) (*shown)->enableFlags |= (1u << i);
    CalcMenuItemSize(shown, i);
  }
  gAppOwnItems = count;
  return shown;
}

// The item of the shown application menu for a tag of its own, else 0.
int32_t ApplicationTagOf(int32_t result) {
  // A result packs the menu ID in the high 16 bits and the item number in the low 16.
  if (!gAppShown || static_cast<int16_t>(static_cast<uint32_t>(result) >> 16) != (*gAppShown)->menuID) return 0;
  const int16_t item = static_cast<int16_t>(result & 0xFFFF);
  // The added items follow the layer's own in the order separator, Hide, separator, Quit. With 5
  // own items, Hide is item 7 (5 + 2) and Quit is item 9 (5 + 4).
  if (item == gAppOwnItems + 2) return kAppMenuHideTag;
  if (item == gAppOwnItems + 4) return kAppMenuQuitTag;
  return 0;
}

void ForgetTitles() {
  // Blanked in place rather than freed: the null menu is what marks an object as reusable for
  // FreeTitle, and stale pointers to it still read valid memory.
  for (OxelCocoaMenu* t : gTitles) *t = OxelCocoaMenu{nullptr, Rect{0, 0, 0, 0}, 0, false};
  gTitles.clear();
  if (gAppShown) DisposeMenu(gAppShown);
  gAppShown = nullptr;
  gAppOwnItems = 0;
}

OxelCocoaMenu* FreeTitle() {
  for (OxelCocoaMenu* t : gTitlePool)
    if (!t->menu && std::find(gTitles.begin(), gTitles.end(), t) == gTitles.end()) return t;
  auto* t = new OxelCocoaMenu{nullptr, Rect{0, 0, 0, 0}, 0, false};
  gTitlePool.push_back(t);
  return t;
}

// The titles stand for the menus of the list as the last layout saw it; a
// list that must be rebuilt (a menu inserted, deleted, or a new bar whose
// old menus are gone) is laid out again before the titles are used.
void EnsureTitlesCurrent() {
  MenuListHandle list = GetMenuList();
  // The layout does not clear needsRebuild; RebuildNativeMenuBar does. While the flag stays set,
  // each call here lays out anew, which resets title states and replaces gAppShown, so do not hold
  // either across such a call.
  if (!list || !*list || (*list)->needsRebuild) LayoutMenuBarTitles();
}

// ---- Drawing ----

void DrawTitleText(const Rect* bounds, int16_t, bool, void* data) {
  const auto* title = static_cast<const OxelCocoaMenu*>(data);
  if (!title || !title->menu || !*title->menu) return;
  FontInfoF info{};
  GetFontInfo(&info);
  const int32_t ascent = static_cast<int32_t>(info.ascent + 0.5f), descent = static_cast<int32_t>(info.descent + 0.5f);
  const int32_t height = bounds->bottom - bounds->top;
  int16_t extra = 14;
  GetThemeMenuTitleExtra(&extra);
  // Half of the extra width goes to the left of the text. The layout added the whole of it to the
  // title's width, so the text ends up centred.
  MoveTo(static_cast<int16_t>(bounds->left + extra / 2),
         static_cast<int16_t>(bounds->top + ascent + (height - ascent - descent) / 2));
  DrawUTF8CString((*title->menu)->title);
}

void CopyBarToWindow() {
  if (!gBarWindow || !gBarPort || !gBarPort->BufferBase) return;
  // The source is measured in the port's own pixels and the target in window pixels, and the two
  // can differ. For a bar 1000 units wide, a pixel scale of 2 and a UiScale of 150, 2000 by 44 is
  // copied to 1500 by 33.
  const int32_t s = gBarPort->PortBits.pixelScale > 0 ? gBarPort->PortBits.pixelScale : 1;
  const int32_t width = gBarRect.right - gBarRect.left;
  const PlatformRectI from{0, 0, width * s, kBarHeight * s};
  const PlatformRectI to{0, 0, ToPixels(width), ToPixels(kBarHeight)};
  if (PlatformBlitToWindow(gBarWindow, gBarPort->BufferBase, gBarPort->BufferWidth, gBarPort->BufferHeight,
                           static_cast<int32_t>(gBarPort->PortBits.rowBytes), from, to))
    PlatformUpdateWindowRects(gBarWindow, &to, 1);
}

void PostChoice(int32_t result) {
  if (result == 0) return;
  // Hide and Quit exist only in the displayed copy, so they are turned into their own tags before
  // the result is passed on as a command.
  const int32_t own = ApplicationTagOf(result);
  CocoaMenuSelect(own != 0 ? own : result);
}

// The tracking loop's view of the bar: shown menus (the application menu's
// copy in place of the layer menu).
MenuHandle MenuAtBarPoint(Point where) {
  OxelCocoaMenu* t = TitleAt(where);
  return t ? ShownMenuOf(t) : nullptr;
}

MenuHandle NeighbourBarMenu(MenuHandle menu, int16_t direction) {
  if (gTitles.empty()) return nullptr;
  OxelCocoaMenu* t = TitleOf(menu);
  if (!t) return nullptr;
  const auto at = std::find(gTitles.begin(), gTitles.end(), t) - gTitles.begin();
  const auto n = static_cast<ptrdiff_t>(gTitles.size());
  // Wraps round at both ends. The second "+ n" is needed because % keeps the sign in C++: with 4
  // titles, going -1 from title 0 gives (-1 + 4) % 4 = 3.
  return ShownMenuOf(gTitles[static_cast<size_t>(((at + direction) % n + n) % n)]);
}

}  // namespace

// Rebuilds every title from the menu list. It relies on gBarRect for positions and on gBarPort for
// measuring text, which is why RebuildNativeMenuBar calls EnsureBarWindow first.
void LayoutMenuBarTitles() {
  ForgetTitles();
  const std::vector<MenuHandle> menus = RegularMenus();
  if (menus.empty()) return;
  ScopedPort saver(gBarPort);
  UseThemeFont(kThemeMenuTitleFont, 0);
  int16_t extra = 14;
  GetThemeMenuTitleExtra(&extra);
  int32_t x = gBarRect.left + kFirstTitleLeft;
  for (size_t i = 0; i < menus.size(); ++i) {
    MenuHandle m = menus[i];
    OxelCocoaMenu* t = FreeTitle();
    *t = OxelCocoaMenu{m, Rect{0, 0, 0, 0}, 0, i == 0};
    // Rounds the text width and adds the theme's extra: 40.3 becomes 40, and with an extra of 14
    // the title is 54 wide. Titles touch each other, so there is no dead space between them for a
    // click.
    const int32_t width = static_cast<int32_t>(MeasureUTF8CStringWidth((*m)->title) + 0.5f) + extra;
    // Rectangle fields are 16 bits wide, so the right edge is capped at 32767 instead of wrapping
    // to a negative number.
    t->titleRect = Rect{gBarRect.top, static_cast<int16_t>(x), static_cast<int16_t>(gBarRect.top + kBarHeight),
                        static_cast<int16_t>(std::min<int32_t>(x + width, 32767))};
    // States used in this code: 0 normal, 1 highlighted, 3 disabled.
    t->state = ((*m)->enableFlags & 1) ? 0 : 3;
    x += width;
    (*m)->nativeMenu = t;
    gTitles.push_back(t);
  }
  gAppShown = BuildShownApplicationMenu(menus[0]);
}

void DrawNativeMenuBar() {
  if (!gBarPort) return;
  // Must come before the loop over gTitles, as it may replace the list's contents.
  EnsureTitlesCurrent();
  ScopedPort saver(gBarPort);
  const Rect bar{0, 0, kBarHeight, static_cast<int16_t>(gBarRect.right - gBarRect.left)};
  DrawThemeMenuBarBackground(&bar, kThemeMenuActive);
  for (OxelCocoaMenu* t : gTitles) {
    Rect local = t->titleRect;
    OffsetRect(&local, static_cast<int16_t>(-gBarRect.left), static_cast<int16_t>(-gBarRect.top));
    // Read from the menu itself and not from the stored state, so enabling or disabling a menu
    // shows at the next drawing without a new layout. A highlighted title is drawn selected even
    // when disabled.
    const bool disabled = !t->menu || !*t->menu || ((*t->menu)->enableFlags & 1) == 0;
    const uint32_t state = t->state == 1 ? kThemeMenuSelected : disabled ? kThemeMenuDisabled : kThemeMenuActive;
    DrawThemeMenuTitle(&bar, &local, state, 0, DrawTitleText, t);
  }
  CopyBarToWindow();
}

void RebuildNativeMenuBar() {
  MenuListHandle list = GetMenuList();
  if (!list || !*list) return;
  // Without a window the work goes ahead even if both flags are clear, so the first call creates
  // the bar.
  if (!(*list)->needsRebuild && !(*list)->needsRedraw && gBarWindow) return;
  if ((*list)->regularCount == 0) {
    // With no menus the window is kept and an empty background is drawn. needsRebuild is cleared
    // before drawing, or EnsureTitlesCurrent would lay out again.
    ForgetTitles();
    (*list)->needsRebuild = 0;
    DrawNativeMenuBar();
    return;
  }
  // On failure both flags stay as they were, so a later call tries again.
  if (!EnsureBarWindow()) return;
  LayoutMenuBarTitles();
  for (MenuHandle m : RegularMenus()) (*m)->needsRebuild = 0;
  (*list)->needsRebuild = 0;
  (*list)->needsRedraw = 0;
  // Shown first: what is copied into a window the server has not mapped yet is lost.
  if (!PlatformIsWindowShown(gBarWindow)) PlatformShowWindow(gBarWindow);
  DrawNativeMenuBar();
}

void GetNativeMenuBarRect(Rect* out) {
  if (!out) return;
  *out = gBarWindow ? gBarRect : Rect{0, 0, 0, 0};
}

void FlashNativeMenuTitle(OxelCocoaMenu* menu) {
  EnsureTitlesCurrent();
  // The caller's pointer may be to a retired title, which has a null menu or is absent from the
  // bar; such a title is ignored.
  if (!menu || !menu->menu || std::find(gTitles.begin(), gTitles.end(), menu) == gTitles.end()) return;
  const int16_t was = menu->state;
  menu->state = 1;
  DrawNativeMenuBar();
  // Delay counts in ticks of a sixtieth of a second, so the highlight stays for about 33
  // milliseconds and the caller waits meanwhile.
  Delay(2, nullptr);
  menu->state = was;
  DrawNativeMenuBar();
}

// Null toggles every title. Any nonzero state becomes 0, so a disabled title's 3 also goes to 0;
// it is still drawn disabled because drawing checks the menu's flags.
void ToggleNativeMenuHighlight(OxelCocoaMenu* menu) {
  EnsureTitlesCurrent();
  if (menu && std::find(gTitles.begin(), gTitles.end(), menu) == gTitles.end()) return;
  for (OxelCocoaMenu* title : gTitles)
    if (title && (!menu || title == menu)) title->state = title->state ? 0 : 1;
  DrawNativeMenuBar();
}

// Runs the whole interaction and returns only when it ends. Each pass shows one menu; TrackMenu
// hands back the menu to show next, or null, and fills in done and result. Returns the raw packed
// result, 0 when nothing was chosen.
int32_t TrackMenuBarClick(Point where) {
  EnsureTitlesCurrent();
  OxelCocoaMenu* title = TitleAt(where);
  if (!title) return 0;
  SetRollover(kRolloverNone, nullptr, nullptr, -1);
  BeginMenuTrackingSession();
  const bool wasTracking = IsMenuTracking();
  SetMenuTracking(true);
  MenuHandle menu = ShownMenuOf(title);
  bool done = false, first = true;
  int32_t result = 0;
  Rect all{};
  GetScreensUnion(&all);
  while (menu && !done) {
    OxelCocoaMenu* t = TitleOf(menu);
    if (!t) break;
    t->state = 1;
    DrawNativeMenuBar();
    // The size has to be computed before the rectangle below reads menuHeight and menuWidth.
    CalcMenuSize(menu, gBarRect.bottom);
    Rect r{gBarRect.bottom, t->titleRect.left, static_cast<int16_t>(gBarRect.bottom + (*menu)->menuHeight),
           static_cast<int16_t>(t->titleRect.left + (*menu)->menuWidth)};
    // Slides a menu back inside the screens' right edge: with the edge at 1920, a menu from 1800
    // to 2000 moves by -80 to 1720 to 1920.
    if (r.right > all.right) OffsetRect(&r, static_cast<int16_t>(all.right - r.right), 0);
    // Only the menu opened by the press itself gets its title as the click square; menus reached
    // by moving along the bar get none.
    SetMenuClickSquare(first ? &t->titleRect : nullptr);
    first = false;
    MenuHandle next = TrackMenu(menu, &r, where, &done, &result, false, true);
    t->state = ((*t->menu)->enableFlags & 1) ? 0 : 3;
    menu = next;
  }
  SetMenuClickSquare(nullptr);
  SetMenuTracking(wasTracking);
  DrawNativeMenuBar();
  // Comes last, so the choice takes effect after the tracking flag has been restored and the title
  // is no longer highlighted.
  PostChoice(result);
  return result;
}

// Only records the press and returns true to claim it; RunPendingMenuBarClick does the tracking
// later. A second press before then replaces the recorded place.
bool TakeMenuBarMouseDown(uint32_t nativeWindowId, Point where) {
  if (!gBarWindow || nativeWindowId == 0 || nativeWindowId != PlatformWindowId(gBarWindow)) return false;
  // A press on the bar while a menu is tracked is the tracking loop's.
  if (IsMenuTracking()) return false;
  gPendingClick = true;
  gPendingWhere = where;
  return true;
}

void RunPendingMenuBarClick() {
  if (!gPendingClick || IsMenuTracking()) return;
  // Cleared before tracking starts, so a nested call made during the loop cannot run the same
  // click twice.
  gPendingClick = false;
  TrackMenuBarClick(gPendingWhere);
}

// Takes either one of the two application menu tags or a packed menu result, which is posted as a
// menu command event.
void CocoaMenuSelect(int32_t tag) {
  switch (tag) {
    case kAppMenuHideTag: HideApplication(); return;
    case kAppMenuQuitTag: PostQuitEvent(); return;
    case 0: return;
    default: break;
  }
  PostEvent(kMenuCommandEvent, static_cast<uint32_t>(tag));
  ReassertLayerCursor();
}

void HideApplication() {
  for (WindowRecord* w = WindowList; w; w = w->nextWindow)
    if (w->visible && w->nativeWindow) PlatformMinimizeWindow(GetNativePlatformWindow(w->nativeWindow));
}

// Restores every minimised window in the list. HideApplication keeps no record of what it
// minimised, so windows minimised in other ways come back too.
void ShowApplication() {
  for (WindowRecord* w = WindowList; w; w = w->nextWindow)
    if (w->nativeWindow && PlatformIsWindowMinimized(GetNativePlatformWindow(w->nativeWindow)))
      PlatformRestoreWindow(GetNativePlatformWindow(w->nativeWindow));
}

void InitMenuDrawing() {
  // Starts from the table already installed, so entries other than the five set here survive. An
  // installed table is removed before the new one goes in.
  MenuDrawingProcs procs = MenuDrawingTable().IsInstalled() ? MenuDrawingTable().Get() : MenuDrawingProcs{};
  procs.StandardMenuDef = StandardMenuDef;
  procs.CalcMenuItemSize = CalcMenuItemSize;
  procs.RebuildNativeMenuBar = RebuildNativeMenuBar;
  procs.FlashNativeMenuTitle = FlashNativeMenuTitle;
  procs.ToggleNativeMenuHighlight = ToggleNativeMenuHighlight;
  if (MenuDrawingTable().IsInstalled()) MenuDrawingTable().Uninstall();
  MenuDrawingTable().Install(procs);
  MenuTrackingBarProcs bar;
  bar.MenuAtBarPoint = MenuAtBarPoint;
  bar.NeighbourBarMenu = NeighbourBarMenu;
  if (MenuTrackingBarTable().IsInstalled()) MenuTrackingBarTable().Uninstall();
  MenuTrackingBarTable().Install(bar);
  if (!ControlRolloverTable().IsInstalled()) ControlRolloverTable().Install({.ClearRollover = ForgetRolloverControl});
}

// Takes the layer's menu and returns what the bar displays for it, null if it has no title. The
// application menu's copy stays owned here and is valid only until the next layout.
MenuHandle GetMenuBarShownMenu(MenuHandle menu) {
  EnsureTitlesCurrent();
  for (OxelCocoaMenu* t : gTitles)
    if (t->menu == menu) return ShownMenuOf(t);
  return nullptr;
}

uint32_t GetMenuBarNativeWindowId() { return PlatformWindowId(gBarWindow); }

void DisposeMenuBarForTesting() {
  // Goes first because it writes to the title objects, which the next line deletes. After this, a
  // nativeMenu pointer kept by a menu must not be followed.
  ForgetTitles();
  for (OxelCocoaMenu* t : gTitlePool) delete t;
  gTitlePool.clear();
  if (gBarWindow) PlatformDestroyWindow(gBarWindow);
  gBarWindow = nullptr;
  if (gBarPort) DisposeGWorld(gBarPort);
  gBarPort = nullptr;
  gBarRect = Rect{0, 0, 0, 0};
  gPendingClick = false;
}
