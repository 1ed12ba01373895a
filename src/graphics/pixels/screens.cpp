#include "graphics/pixels/screens.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/host/app_settings.h"
#include "foundation/saturate.h"
#include "graphics/geometry.h"
#include "graphics/pixels/screen_host.h"
#include "platform/platform_screens.h"

namespace {

int32_t gSystemScalePercent = 100;
Rect gScaled{};
Rect gMainCache{};
Rect gUnionCache{};
std::vector<ScreenDevice> gScreens;

}  // namespace

uint16_t GetDefaultPixelScale() {
  const int32_t zoom = GetUIZoomPercent();
  const int64_t scale = (int64_t{gSystemScalePercent} * zoom + 9999) / 10000;
  return static_cast<uint16_t>(scale < 1 ? 1 : scale > 16 ? 16 : scale);
}

uint16_t GetPortPixelScale(const GraphicsPort* port) {
  if (!port || port->PictureSlot || port->PortBits.pixelScale == 0) return 1;
  return port->PortBits.pixelScale;
}

uint16_t GetBitMapPixelScale(const PortBitMapHeader* header) {
  return (!header || header->pixelScale == 0) ? 1 : header->pixelScale;
}

// The zoom percent lives in the layer's application settings.
int32_t GetUIZoomPercent() {
  const uint32_t zoom = GetLayerAppSettings().uiScalePercent;
  return zoom == 0 ? 100 : static_cast<int32_t>(zoom);
}
int32_t GetUIScalePercent() { return GetUIZoomPercent(); }
int32_t UiScale() {
  const int32_t scale = GetUIScalePercent();
  return scale > 0 ? scale : 100;
}
void SetSystemDisplayScalePercent(int32_t percent) { gSystemScalePercent = percent > 0 ? percent : 100; }
int32_t GetSystemDisplayScalePercent() { return gSystemScalePercent; }
void SetUIZoomPercent(int32_t percent) {
  GetLayerAppSettings().uiScalePercent = percent > 0 ? static_cast<uint32_t>(percent) : 0;
}

const Rect* ScaleRectToDevice(const GraphicsPort* port, const Rect* rect) {
  if (!rect) return &gScaled;
  gScaled = *rect;
  if (!port || port->PictureSlot || port->PortBits.pixelScale <= 1) return &gScaled;
  const float s = port->PortBits.pixelScale;
  auto scale = [s](int16_t v) {
    const float f = static_cast<float>(v) * s;
    return SaturateToInt16(f);
  };
  gScaled = Rect{scale(rect->top), scale(rect->left), scale(rect->bottom), scale(rect->right)};
  return &gScaled;
}

void SetScreenRects(const Rect* rects, int32_t count) {
  gScreens.clear();
  for (int32_t i = 0; rects && i < count && i < kPlatformMaxScreens; ++i)
    gScreens.push_back(ScreenDevice{rects[i], 100, rects[i]});
  ResetScreenRectCaches();
}

// Global coordinates are 16-bit: a display beyond them is held at the edge.
void ScreenDeviceList(bool rebuild) {
  if (!rebuild && !gScreens.empty()) return;
  PlatformScreenInfo info[kPlatformMaxScreens];
  const int32_t n = std::min(PlatformListScreens(info, kPlatformMaxScreens), kPlatformMaxScreens);
  gScreens.clear();
  for (int32_t i = 0; i < n; ++i) {
    const PlatformScreenInfo& d = info[i];
    const Rect rect{SaturateToInt16(d.top), SaturateToInt16(d.left), SaturateToInt16(d.bottom), SaturateToInt16(d.right)};
    const bool noUsable = d.usableLeft == 0 && d.usableTop == 0 && d.usableRight == 0 && d.usableBottom == 0;
    const Rect usable = noUsable ? rect
                                 : Rect{SaturateToInt16(d.usableTop), SaturateToInt16(d.usableLeft),
                                        SaturateToInt16(d.usableBottom), SaturateToInt16(d.usableRight)};
    gScreens.push_back(ScreenDevice{rect, d.scalePercent, usable});
  }
  ResetScreenRectCaches();
}

void ClearScreenDeviceList() {
  gScreens.clear();
  ResetScreenRectCaches();
}

int32_t CountScreenDevices() { return static_cast<int32_t>(gScreens.size()); }

ScreenDevice* GetFirstScreenDevice() { return gScreens.empty() ? nullptr : &gScreens.front(); }
ScreenDevice* GetMainScreenDevice() { return GetFirstScreenDevice(); }

ScreenDevice* GetNextScreenDevice(const ScreenDevice* device) {
  if (!device || gScreens.empty() || device < &gScreens.front() || device >= &gScreens.back()) return nullptr;
  return const_cast<ScreenDevice*>(device + 1);
}

ScreenDevice* FindScreenDeviceForRect(const Rect* rect) {
  if (!rect) return nullptr;
  for (ScreenDevice& d : gScreens) {
    Rect meet{};
    if (SectRect(&d.rect, rect, &meet)) return &d;
  }
  return nullptr;
}

ScreenDevice* GetScreenDeviceForRect(const Rect* rect) { return FindScreenDeviceForRect(rect); }

void GetDisplayResolution() {
  ScreenDeviceList(false);
  if (const ScreenDevice* main = GetMainScreenDevice()) SetSystemDisplayScalePercent(main->scalePercent);
}

int32_t GetSystemDisplayScale(int16_t* flag) {
  if (flag) *flag = 1;
  return gSystemScalePercent;
}

int32_t GetSystemDisplayScaleOf(const ScreenDevice*) { return GetSystemDisplayScale(nullptr); }

void HandleDisplayChange() {
  ScopedPort saved;
  ResetScreenRectCaches();
  ScreenDeviceList(false);
  if (auto refit = ScreenHost().RefitWindowsToScreens) refit();
  InitDesktopMetrics(-1, -1);
}

void OnDisplayConfigurationChanged() {
  ScreenDeviceList(true);
  GetDisplayResolution();
  HandleDisplayChange();
}

Rect GetMainScreenRect() {
  if (EmptyRect(&gMainCache))
    gMainCache = gScreens.empty() ? Rect{0, 0, 1000, 1600} : gScreens.front().rect;
  return gMainCache;
}

Rect GetScreensUnionRect() {
  if (EmptyRect(&gUnionCache)) {
    Rect u{0, 0, 0, 0};
    for (const ScreenDevice& d : gScreens) UnionRect(&u, &d.rect, &u);
    gUnionCache = u;
  }
  return gUnionCache;
}

void ResetScreenRectCaches() {
  gMainCache = Rect{0, 0, 0, 0};
  gUnionCache = Rect{0, 0, 0, 0};
}

void GetScreenRectAtPoint(int16_t h, int16_t v, Rect* out) {
  if (!out) return;
  for (const ScreenDevice& d : gScreens)
    if (PtInRectHV(h, v, &d.rect)) {
      *out = d.rect;
      return;
    }
  *out = GetScreensUnionRect();
}

void CopyScaledToNativeWindow(uint8_t* destination, int32_t destinationRowBytes,
                              int32_t destinationWidth, int32_t destinationHeight, int32_t dh,
                              int32_t dv, const uint8_t* source, int32_t sourceRowBytes,
                              int32_t sourceWidth, int32_t sourceHeight, int32_t bytesPerPixel,
                              int32_t scale) {
  if (!destination || !source || scale < 1 || bytesPerPixel < 1) return;
  // Port units: a negative shift starts inside the old buffer, a positive one inside the new.
  const int64_t srcLeft = dh < 0 ? -int64_t{dh} : 0, dstLeft = dh > 0 ? dh : 0;
  const int64_t srcTop = dv < 0 ? -int64_t{dv} : 0, dstTop = dv > 0 ? dv : 0;
  const int64_t dstW = destinationWidth / scale, dstH = destinationHeight / scale;
  const int64_t srcW = sourceWidth / scale, srcH = sourceHeight / scale;
  int64_t w = dstW - dstLeft, h = dstH - dstTop;
  if (srcW - srcLeft < w) w = srcW - srcLeft;
  if (srcH - srcTop < h) h = srcH - srcTop;
  if (w <= 0 || h <= 0) return;
  const size_t rowBytes = static_cast<size_t>(w * scale * bytesPerPixel);
  for (int64_t y = 0; y < h * scale; ++y) {
    const uint8_t* s = source + static_cast<size_t>((srcTop * scale + y) * sourceRowBytes +
                                                    srcLeft * scale * bytesPerPixel);
    uint8_t* d = destination + static_cast<size_t>((dstTop * scale + y) * destinationRowBytes +
                                                   dstLeft * scale * bytesPerPixel);
    std::memmove(d, s, rowBytes);
  }
}

InstalledTable<ScreenHostProcs>& ScreenHostTable() {
  static InstalledTable<ScreenHostProcs> table;
  return table;
}
