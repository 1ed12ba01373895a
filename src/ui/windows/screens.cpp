/*
 * Answers window placement's questions about the screens by walking the shared device list and
 * converting each screen's pixel rectangles to layer units on every call. Queries such as
 * FindScreenForRect first call SystemDependantInitScreens(false), which builds the list only when
 * it is empty. They therefore do not notice a display that changes later: ScreensChanged compares
 * the list with the platform, and RebuildScreenList replaces it. A ScreenHandle must not be kept
 * across such a rebuild.
 */
#include "ui/windows/screens.h"

#include <algorithm>
#include <cstdio>

#include "foundation/saturate.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/screens.h"
#include "platform/platform_screens.h"
#include "platform/platform_windows.h"
#include "ui/windows/native_window.h"

namespace {

// Native pixels to layer units, held inside 16 bits.
int16_t ToLayer(int32_t pixels) { return SaturateToInt16(int64_t{pixels} * 100 / UiScale()); }

// Each edge is converted on its own, so two screens sharing a pixel edge still share it in layer
// units. At a UI scale of 150, pixel 2880 becomes 1920.
Rect ToLayerRect(const Rect& r) { return Rect{ToLayer(r.top), ToLayer(r.left), ToLayer(r.bottom), ToLayer(r.right)}; }

int32_t ScreenCount() { return CountScreenDevices(); }

ScreenHandle ScreenAt(int32_t i) {
  ScreenHandle s = GetFirstScreenDevice();
  for (int32_t k = 0; s && k < i; ++k) s = GetNextScreenDevice(s);
  // The loop does not run for a negative index and would leave the first screen in s, hence the
  // test. An index past the end has already run s to null.
  return i < 0 ? nullptr : s;
}

// Callers rule out a null b before coming here; the intersection itself is thrown away.
bool Meets(const Rect& a, const Rect* b) {
  Rect meet{};
  return SectRect(&a, b, &meet);
}

Rect UsableOfScreen(int32_t i) {
  ScreenHandle s = ScreenAt(i);
  return s ? ToLayerRect(s->usable) : Rect{0, 0, 0, 0};
}

// The handle is only compared, not read, so a handle that is no longer in the list gives -1.
int32_t IndexOf(ScreenHandle h) {
  int32_t i = 0;
  for (ScreenHandle s = GetFirstScreenDevice(); s; s = GetNextScreenDevice(s), ++i)
    if (s == h) return i;
  return -1;
}

// The list's rectangles have 16-bit edges, so the platform's 32-bit ones are clamped the same way
// before ScreensChanged compares them.
Rect PixelRect(int32_t top, int32_t left, int32_t bottom, int32_t right) {
  return Rect{SaturateToInt16(top), SaturateToInt16(left), SaturateToInt16(bottom), SaturateToInt16(right)};
}

}  // namespace

// Made from the shared device list when asked, so that a change of the UI
// scale is seen at once.
ScreenRecord GetScreenRecord(ScreenHandle screen) {
  const int32_t index = screen ? IndexOf(screen) : -1;
  // The screen's fields are read only once it has been found in the list.
  if (index < 0) return ScreenRecord{-1, Rect{0, 0, 0, 0}};
  return ScreenRecord{static_cast<int16_t>(index), ToLayerRect(screen->rect)};
}

int16_t ScreenIndex(ScreenHandle screen) { return GetScreenRecord(screen).index; }

Rect ScreenBounds(ScreenHandle screen) { return GetScreenRecord(screen).bounds; }

void DisposeScreenList() { ClearScreenDeviceList(); }

// The callers below ignore the result and cope with an empty list themselves, by testing
// ScreenCount() or by finding no screen to walk.
bool SystemDependantInitScreens(bool force) {
  if (ScreenCount() > 0 && !force) return true;
  ScreenDeviceList(true);
  const int32_t n = ScreenCount();
  std::fprintf(stderr, "SystemDependantInitScreens : %d screen(s) founds\n", n);
  for (ScreenHandle s = GetFirstScreenDevice(); s; s = GetNextScreenDevice(s)) {
    const ScreenRecord r = GetScreenRecord(s);
    std::fprintf(stderr, "                    screen %d [L%d,T%d,R%d,B%d]\n", r.index + 1, r.bounds.left,
                 r.bounds.top, r.bounds.right, r.bounds.bottom);
  }
  return true;
}

void RebuildScreenList() { SystemDependantInitScreens(true); }

bool ScreensChanged() {
  // With no list there is nothing to be out of date: the next query that needs one builds it.
  if (ScreenCount() == 0) return false;
  PlatformScreenInfo info[kPlatformMaxScreens];
  const int32_t n = std::clamp(PlatformListScreens(info, kPlatformMaxScreens), 0, kPlatformMaxScreens);
  // A platform that reports no displays counts as no change, so the present list stays in use.
  if (n == 0) return false;
  if (n != ScreenCount()) return true;
  // Screens are compared place by place, so the same displays in another order count as a change.
  // The comparison is in native pixels, which keeps a new UI scale from counting as one.
  ScreenHandle s = GetFirstScreenDevice();
  for (int32_t i = 0; i < n && s; ++i, s = GetNextScreenDevice(s)) {
    const PlatformScreenInfo& d = info[i];
    const Rect now = PixelRect(d.top, d.left, d.bottom, d.right);
    // An all-zero usable area means that none was given, and the full frame takes its place. The
    // comparison below relies on the list holding the same substitute.
    const bool noUsable = d.usableLeft == 0 && d.usableTop == 0 && d.usableRight == 0 && d.usableBottom == 0;
    const Rect usable = noUsable ? now : PixelRect(d.usableTop, d.usableLeft, d.usableBottom, d.usableRight);
    if (!EqualRect(&now, &s->rect) || !EqualRect(&usable, &s->usable)) return true;
  }
  return false;
}

ScreenHandle GetDeviceList() {
  SystemDependantInitScreens(false);
  return ScreenAt(0);
}

ScreenHandle GetMainDevice() { return GetDeviceList(); }

// Membership is checked before the handle is followed, so a handle from outside the list ends the
// walk with null. Unlike GetDeviceList, this does not build a list.
ScreenHandle GetNextDevice(ScreenHandle device) { return device && IndexOf(device) >= 0 ? GetNextScreenDevice(device) : nullptr; }

// List order decides, not the size of the overlap. With screens at 0..1440 and 1440..2640, a
// rectangle from 1400 to 2400 belongs to the first, though only 40 units of it lie there.
ScreenHandle FindScreenForRect(const Rect* rect) {
  if (!rect) return nullptr;
  SystemDependantInitScreens(false);
  for (ScreenHandle s = GetFirstScreenDevice(); s; s = GetNextScreenDevice(s))
    if (Meets(ScreenBounds(s), rect)) return s;
  return nullptr;
}

int16_t GetScreenHeightAtPoint(int16_t h, int16_t v) {
  SystemDependantInitScreens(false);
  for (ScreenHandle s = GetFirstScreenDevice(); s; s = GetNextScreenDevice(s)) {
    const Rect b = ScreenBounds(s);
    if (PtInRectHV(h, v, &b)) return static_cast<int16_t>(b.bottom - b.top);
  }
  return 0;
}

int16_t GetScreenHeightForRect(const Rect* rect) {
  ScreenHandle s = FindScreenForRect(rect);
  // ScreenBounds accepts null and gives zeros, so it may run before s is tested.
  const Rect b = ScreenBounds(s);
  return s ? static_cast<int16_t>(b.bottom - b.top) : 0;
}

// The answer is in native pixels, unlike the two queries above. At a scale of 150 a screen 1080
// pixels high has 720 layer units, and 720 * 150 / 100 gives 1080 again.
int16_t GetScreenHeightForWindow(OxelCocoaWindow* native) {
  SystemDependantInitScreens(false);
  ScreenHandle screen = ScreenAt(0);
  if (native) {
    Rect frame{};
    GetNativeWindowRect(native, &frame);
    // The native frame is in pixels; the queries are in layer units.
    const Rect layer = ToLayerRect(frame);
    if (ScreenHandle s = FindScreenForRect(&layer)) screen = s;
  }
  if (!screen) return 0;
  const Rect b = ScreenBounds(screen);
  return SaturateToInt16(int64_t{b.bottom - b.top} * UiScale() / 100);
}

// Every term is scaled to layer units (the usable frame comes top-left based).
void GetMainScreenVisibleRect(Rect* out) {
  if (!out) return;
  SystemDependantInitScreens(false);
  *out = ScreenCount() > 0 ? UsableOfScreen(0) : Rect{0, 0, 0, 0};
}

// This is the box around the full bounds, not the usable areas, so with screens of unequal height
// it also covers places that no screen shows.
void GetScreensUnion(Rect* out) {
  if (!out) return;
  SystemDependantInitScreens(false);
  Rect u{0, 0, 0, 0};
  for (ScreenHandle s = GetFirstScreenDevice(); s; s = GetNextScreenDevice(s)) {
    const Rect b = ScreenBounds(s);
    UnionRect(&u, &b, &u);
  }
  *out = u;
}

namespace {
// The first screen meeting the rectangle, else the main screen.
int32_t ScreenIndexForRect(const Rect* rect) {
  // The index advances together with the handle, so it can be passed straight to UsableOfScreen.
  int32_t i = 0;
  for (ScreenHandle s = GetFirstScreenDevice(); s; s = GetNextScreenDevice(s), ++i)
    if (Meets(ScreenBounds(s), rect)) return i;
  return 0;
}
}  // namespace

// The result is cleared before rect is read, so that the early returns leave zeros; rect and out
// must therefore be different objects.
void GetVisibleRectOfScreenForRect(const Rect* rect, Rect* out) {
  if (!out) return;
  *out = Rect{0, 0, 0, 0};
  if (!rect) return;
  SystemDependantInitScreens(false);
  if (ScreenCount() > 0) *out = UsableOfScreen(ScreenIndexForRect(rect));
}

int16_t ConstrainRectToScreen(Rect* rect) {
  if (!rect) return 0;
  SystemDependantInitScreens(false);
  if (ScreenCount() == 0) return 0;
  const Rect visible = UsableOfScreen(ScreenIndexForRect(rect));
  Rect all{};
  GetScreensUnion(&all);
  // Left and right are held to the union, so a window may straddle two screens side by side; top
  // and bottom are held to its own screen's usable area. Edges are cut here, not moved, so the
  // rectangle shrinks where FitRectToScreens would slide it.
  if (rect->right > all.right) rect->right = all.right;
  if (rect->left < all.left) rect->left = all.left;
  if (rect->top < visible.top) rect->top = visible.top;
  if (rect->bottom > visible.bottom) rect->bottom = visible.bottom;
  return visible.bottom;
}

void FitRectToScreens(Rect* rect, int16_t minimum) {
  if (!rect) return;
  SystemDependantInitScreens(false);
  if (ScreenCount() == 0) return;
  const Rect area = UsableOfScreen(ScreenIndexForRect(rect));
  // One axis at a time: the side's length is kept within the area, then the
  // start is slid so that the whole side lies in it (the start wins when the
  // minimum is longer than the area).
  const auto fit = [minimum](int16_t& start, int16_t& end, int16_t low, int16_t high) {
    const int32_t room = std::max<int32_t>(high - low, 0);
    // For an area of 0..1000 and a minimum of 100, a side of 900..1300 keeps its length of 400 and
    // is slid to 600..1000. An inverted side has a negative length and is raised to the minimum,
    // or to 0.
    const int32_t length = std::max<int32_t>(std::min<int32_t>(end - start, room), std::max<int16_t>(minimum, 0));
    int32_t from = std::min<int32_t>(start, high - length);
    // This step comes last so that the start wins: with a minimum of 1200 in the same area, from
    // is first -200 and then 0, and the side becomes 0..1200.
    from = std::max<int32_t>(from, low);
    start = SaturateToInt16(from);
    end = SaturateToInt16(from + length);
  };
  fit(rect->left, rect->right, area.left, area.right);
  fit(rect->top, rect->bottom, area.top, area.bottom);
}

// The mode is ignored. Without screens the QuickDraw bounds become all zero.
int16_t SetScreenBitsFromMainScreen(int16_t) {
  Rect visible{};
  GetMainScreenVisibleRect(&visible);
  QDGlobals().screenBits.bounds = visible;
  // The theme idle hook of the full mode does nothing on this platform.
  return 1;
}

// The width is zero but the height of 22 still counts: the standard window definition takes it off
// the top of a window's standard state.
void GetMenuBarRect(Rect* out) {
  if (out) *out = Rect{0, 0, 22, 0};
}
