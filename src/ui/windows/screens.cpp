#include "ui/windows/screens.h"

#include <algorithm>
#include <cstdio>

#include "foundation/memory/memory.h"
#include "foundation/saturate.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/screens.h"
#include "platform/platform_screens.h"
#include "platform/platform_windows.h"
#include "ui/windows/native_window.h"

namespace {

constexpr FourCharTag kScreenTag = MakeTag("coco");

// A handle of ScreenHandle, one per native screen in the system's order.
Handle gScreenList = nullptr;

int32_t ScreenCount() {
  return gScreenList ? GetHandleSize(gScreenList) / static_cast<int32_t>(sizeof(ScreenHandle)) : 0;
}

ScreenHandle ScreenAt(int32_t i) {
  if (i < 0 || i >= ScreenCount()) return nullptr;
  return reinterpret_cast<ScreenHandle*>(*gScreenList)[i];
}

int32_t UIScale() {
  const int32_t u = GetUIScalePercent();
  return u > 0 ? u : 100;
}

// Native pixels to layer units, held inside 16 bits.
int16_t ToLayer(int32_t pixels) { return SaturateToInt16(int64_t{pixels} * 100 / UIScale()); }

Rect LayerBounds(const PlatformScreenInfo& s) {
  return Rect{ToLayer(s.top), ToLayer(s.left), ToLayer(s.bottom), ToLayer(s.right)};
}

Rect LayerUsable(const PlatformScreenInfo& s) {
  return Rect{ToLayer(s.usableTop), ToLayer(s.usableLeft), ToLayer(s.usableBottom), ToLayer(s.usableRight)};
}

int32_t AskScreens(PlatformScreenInfo* info) {
  return std::clamp(PlatformListScreens(info, kPlatformMaxScreens), 0, kPlatformMaxScreens);
}

bool Meets(const Rect& a, const Rect* b) {
  Rect meet{};
  return SectRect(&a, b, &meet);
}

// The usable area of the screen at list position i, asked again of the
// desktop (the record keeps only its bounds).
Rect UsableOfScreen(int32_t i) {
  PlatformScreenInfo info[kPlatformMaxScreens];
  const int32_t n = AskScreens(info);
  if (i >= 0 && i < n) return LayerUsable(info[i]);
  ScreenHandle h = ScreenAt(i);
  return h ? (*h)->bounds : Rect{0, 0, 0, 0};
}

int32_t IndexOf(ScreenHandle h) {
  for (int32_t i = 0; i < ScreenCount(); ++i)
    if (ScreenAt(i) == h) return i;
  return -1;
}

}  // namespace

void DisposeScreenList() {
  for (int32_t i = 0; i < ScreenCount(); ++i) DisposeHandle(reinterpret_cast<Handle>(ScreenAt(i)));
  DisposeHandle(gScreenList);
  gScreenList = nullptr;
}

bool SystemDependantInitScreens(bool force) {
  if (gScreenList && !force) return true;
  DisposeScreenList();
  PlatformScreenInfo info[kPlatformMaxScreens];
  const int32_t n = AskScreens(info);
  std::fprintf(stderr, "SystemDependantInitScreens : %d screen(s) founds\n", n);
  gScreenList = NewHandleClearTagged(0, kScreenTag);
  if (!gScreenList) return false;
  for (int32_t i = 0; i < n; ++i) {
    auto record = reinterpret_cast<ScreenHandle>(NewHandleClearTagged(sizeof(ScreenRecord), kScreenTag));
    if (!record) break;
    (*record)->index = static_cast<int16_t>(i);
    (*record)->bounds = LayerBounds(info[i]);
    if (AppendToHandle(&record, gScreenList, sizeof record) != 0) {
      DisposeHandle(reinterpret_cast<Handle>(record));
      break;
    }
    const Rect& b = (*record)->bounds;
    std::fprintf(stderr, "                    screen %d [L%d,T%d,R%d,B%d]\n", i + 1, b.left, b.top, b.right, b.bottom);
  }
  // The graphics core's own list (pixel scale, desktop size) follows the same screens.
  ScreenDeviceList(true);
  return true;
}

void RebuildScreenList() { SystemDependantInitScreens(true); }

bool ScreensChanged() {
  if (!gScreenList) return false;
  PlatformScreenInfo info[kPlatformMaxScreens];
  const int32_t n = AskScreens(info);
  if (n == 0) return false;
  if (n != ScreenCount()) return true;
  for (int32_t i = 0; i < n; ++i) {
    const Rect now = LayerBounds(info[i]);
    if (!EqualRect(&now, &(*ScreenAt(i))->bounds)) return true;
  }
  return false;
}

ScreenHandle GetDeviceList() {
  SystemDependantInitScreens(false);
  return ScreenAt(0);
}

ScreenHandle GetMainDevice() { return GetDeviceList(); }

ScreenHandle GetNextDevice(ScreenHandle device) {
  const int32_t i = IndexOf(device);
  return i < 0 ? nullptr : ScreenAt(i + 1);
}

ScreenHandle FindScreenForRect(const Rect* rect) {
  if (!rect) return nullptr;
  SystemDependantInitScreens(false);
  for (int32_t i = 0; i < ScreenCount(); ++i)
    if (Meets((*ScreenAt(i))->bounds, rect)) return ScreenAt(i);
  return nullptr;
}

int16_t GetScreenHeightAtPoint(int16_t h, int16_t v) {
  SystemDependantInitScreens(false);
  for (int32_t i = 0; i < ScreenCount(); ++i) {
    const Rect& b = (*ScreenAt(i))->bounds;
    if (PtInRectHV(h, v, &b)) return static_cast<int16_t>(b.bottom - b.top);
  }
  return 0;
}

int16_t GetScreenHeightForRect(const Rect* rect) {
  ScreenHandle s = FindScreenForRect(rect);
  return s ? static_cast<int16_t>((*s)->bounds.bottom - (*s)->bounds.top) : 0;
}

int16_t GetScreenHeightForWindow(OxelCocoaWindow* native) {
  SystemDependantInitScreens(false);
  ScreenHandle screen = ScreenAt(0);
  if (native) {
    Rect frame{};
    GetNativeWindowRect(native, &frame);
    // The native frame is in pixels; the list is in layer units.
    const Rect layer{ToLayer(frame.top), ToLayer(frame.left), ToLayer(frame.bottom), ToLayer(frame.right)};
    if (ScreenHandle s = FindScreenForRect(&layer)) screen = s;
  }
  if (!screen) return 0;
  return SaturateToInt16(int64_t{(*screen)->bounds.bottom - (*screen)->bounds.top} * UIScale() / 100);
}

// Every term is scaled to layer units (the usable frame comes top-left based).
void GetMainScreenVisibleRect(Rect* out) {
  if (!out) return;
  SystemDependantInitScreens(false);
  *out = ScreenCount() > 0 ? UsableOfScreen(0) : Rect{0, 0, 0, 0};
}

void GetScreensUnion(Rect* out) {
  if (!out) return;
  SystemDependantInitScreens(false);
  Rect u{0, 0, 0, 0};
  for (int32_t i = 0; i < ScreenCount(); ++i) UnionRect(&u, &(*ScreenAt(i))->bounds, &u);
  *out = u;
}

namespace {
// The first screen meeting the rectangle, else the main screen.
int32_t ScreenIndexForRect(const Rect* rect) {
  for (int32_t i = 0; i < ScreenCount(); ++i)
    if (Meets((*ScreenAt(i))->bounds, rect)) return i;
  return 0;
}
}  // namespace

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
  if (rect->right > all.right) rect->right = all.right;
  if (rect->left < all.left) rect->left = all.left;
  if (rect->top < visible.top) rect->top = visible.top;
  if (rect->bottom > visible.bottom) rect->bottom = visible.bottom;
  return visible.bottom;
}

int16_t SetScreenBitsFromMainScreen(int16_t) {
  Rect visible{};
  GetMainScreenVisibleRect(&visible);
  QDGlobals().screenBits.bounds = visible;
  // The theme idle hook of the full mode does nothing on this platform.
  return 1;
}

void GetMenuBarRect(Rect* out) {
  if (out) *out = Rect{0, 0, 22, 0};
}
