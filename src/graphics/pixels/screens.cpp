/*
 * Keeps the list of displays, the scale percentages and the rectangles derived from them, and
 * copies pixels between surfaces or buffers. ScreenDeviceList fills the list from the platform,
 * the first entry serves as the main screen, and each change to the list clears two cached
 * rectangles that are worked out again when next asked for. After a display change the list is
 * rebuilt, the system scale is taken from it, and only then are windows refitted through the host
 * table. CopyScaledToNativeWindow carries old pixels into a new buffer, using
 * DrawContextIntoContext when both are surfaces.
 */
#include "graphics/pixels/screens.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/host/app_settings.h"
#include "foundation/saturate.h"
#include "graphics/geometry.h"
#include "graphics/pixels/screen_host.h"
#include "platform/platform_screens.h"
#include "platform/platform_surface.h"

namespace {

int32_t gSystemScalePercent = 100;
Rect gScaled{};
Rect gMainCache{};
Rect gUnionCache{};
std::vector<ScreenDevice> gScreens;

}  // namespace

uint16_t GetDefaultPixelScale() {
  const int32_t zoom = GetUIZoomPercent();
  // Adding 9999 rounds up, so a fractional scale gets the next whole one: 150% at zoom 100 is
  // (15000 + 9999) / 10000 = 2, while 100% stays 1. The result is held between 1 and 16.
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
  // A stored 0 means unset and reads as 100; SetUIZoomPercent writes 0 for any value that is not
  // positive.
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
  // The answer points at one shared rectangle that the next call overwrites, so copy it before
  // calling again; a null rect hands back whatever the last call left. Edges are saturated: 20000
  // at scale 2 would be 40000 and is held at 32767.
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
  // Device pointers handed out by the Get and Find calls point into this vector, so they must not
  // be used once it has been cleared and refilled.
  gScreens.clear();
  for (int32_t i = 0; i < n; ++i) {
    const PlatformScreenInfo& d = info[i];
    const Rect rect{SaturateToInt16(d.top), SaturateToInt16(d.left), SaturateToInt16(d.bottom), SaturateToInt16(d.right)};
    // Four zeros are taken as no usable area given, and the whole display stands in.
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
    // The first overlap in list order wins, whatever its size: a rectangle mostly on the second
    // screen that overlaps the first by one pixel gets the first.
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
  // The order matters: the scale is read from the rebuilt list, and the window refit in
  // HandleDisplayChange then runs with the new displays and scale in place.
  ScreenDeviceList(true);
  GetDisplayResolution();
  HandleDisplayChange();
}

Rect GetMainScreenRect() {
  // An empty cache means not yet worked out. The fallback, 1600 wide and 1000 high (Rect is top,
  // left, bottom, right), is cached too, so it would outlast a newly filled list if list changes
  // did not call ResetScreenRectCaches.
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

void DrawContextIntoContext(uintptr_t source, const Rect* sourceRect, uintptr_t destination,
                            const Rect* destinationRect, int32_t /*sourceHeight*/) {
  // Neither 0 nor the plain-buffer marker is a surface address. One surface as both ends is
  // refused as well: the row copy below uses memcpy, which overlapping rows would break.
  if (source <= kPlainBufferMarker || destination <= kPlainBufferMarker || source == destination || !sourceRect ||
      !destinationRect)
    return;
  auto* from = reinterpret_cast<PlatformSurface*>(source);
  auto* to = reinterpret_cast<PlatformSurface*>(destination);
  const Rect& s = *sourceRect;
  const Rect& d = *destinationRect;
  if (EmptyRect(&s) || EmptyRect(&d)) return;
  if (s.right - s.left != d.right - d.left || s.bottom - s.top != d.bottom - d.top) {
    PlatformDrawSurface(to, kPlatformNoClip, from, PlatformRectF{double(s.left), double(s.top), double(s.right), double(s.bottom)},
                        PlatformRectF{double(d.left), double(d.top), double(d.right), double(d.bottom)},
                        PlatformFilter::kNearest, 1.0);
    return;
  }
  // Same size: the pixels themselves, so a resize keeps alpha exactly and
  // never blends old pixels over the new buffer's white.
  const int32_t fromW = PlatformSurfaceWidth(from), fromH = PlatformSurfaceHeight(from);
  const int32_t toW = PlatformSurfaceWidth(to), toH = PlatformSurfaceHeight(to);
  int32_t sx = s.left, sy = s.top, dx = d.left, dy = d.top;
  int32_t w = s.right - s.left, h = s.bottom - s.top;
  auto clip = [&](int32_t& a, int32_t& b, int32_t& n) {
    // Cutting a negative start moves the other start by the same amount, so pixels stay paired: a
    // = -3, b = 5, n = 10 becomes 0, 8, 7. The far edges are cut afterwards by the two min calls.
    if (a < 0) { b -= a; n += a; a = 0; }
    if (b < 0) { a -= b; n += b; b = 0; }
  };
  clip(sx, dx, w);
  clip(sy, dy, h);
  w = std::min({w, fromW - sx, toW - dx});
  h = std::min({h, fromH - sy, toH - dy});
  const uint8_t* fromBase = PlatformSurfaceData(from);
  uint8_t* toBase = PlatformSurfaceData(to);
  if (w <= 0 || h <= 0 || !fromBase || !toBase) return;
  const int32_t fromRow = PlatformSurfaceRowBytes(from), toRow = PlatformSurfaceRowBytes(to);
  PlatformSurfaceBeginDirect(to);
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(toBase + static_cast<size_t>(dy + y) * toRow + static_cast<size_t>(dx) * 4,
                fromBase + static_cast<size_t>(sy + y) * fromRow + static_cast<size_t>(sx) * 4, static_cast<size_t>(w) * 4);
  PlatformSurfaceEndDirect(to);
}

void CopyScaledToNativeWindow(uintptr_t destinationContext, uint8_t* destination,
                              int32_t destinationRowBytes, int32_t destinationWidth,
                              int32_t destinationHeight, int32_t dh, int32_t dv,
                              uintptr_t sourceContext, const uint8_t* source, int32_t sourceRowBytes,
                              int32_t sourceWidth, int32_t sourceHeight, int32_t bytesPerPixel,
                              int32_t scale) {
  if (!destination || !source || scale < 1 || bytesPerPixel < 1) return;
  // Port units: a negative shift starts inside the old buffer, a positive one inside the new.
  const int64_t srcLeft = dh < 0 ? -int64_t{dh} : 0, dstLeft = dh > 0 ? dh : 0;
  const int64_t srcTop = dv < 0 ? -int64_t{dv} : 0, dstTop = dv > 0 ? dv : 0;
  // Only whole port units count; leftover device pixels are not copied. At scale 1 with a 100-wide
  // source and a 120-wide destination, dh = 10 gives dstLeft 10 and w = min(110, 100) = 100, while
  // dh = -10 gives srcLeft 10 and w = min(120, 90) = 90.
  const int64_t dstW = destinationWidth / scale, dstH = destinationHeight / scale;
  const int64_t srcW = sourceWidth / scale, srcH = sourceHeight / scale;
  int64_t w = dstW - dstLeft, h = dstH - dstTop;
  if (srcW - srcLeft < w) w = srcW - srcLeft;
  if (srcH - srcTop < h) h = srcH - srcTop;
  if (w <= 0 || h <= 0) return;
  if (sourceContext > kPlainBufferMarker && destinationContext > kPlainBufferMarker) {
    // Buffers are at most 32767 pixels a side, so device rectangles fit 16 bits.
    auto device = [scale](int64_t v) { return static_cast<int16_t>(v * scale); };
    const Rect from{device(srcTop), device(srcLeft), device(srcTop + h), device(srcLeft + w)};
    const Rect to{device(dstTop), device(dstLeft), device(dstTop + h), device(dstLeft + w)};
    // Both rectangles have the same size, so this takes the straight pixel copy, not the scaling
    // one.
    DrawContextIntoContext(sourceContext, &from, destinationContext, &to, sourceHeight);
    return;
  }
  // Reached when at least one side is not a surface; rows are copied as bytes, with one
  // bytesPerPixel for both.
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
  // Built on the first call, so it can be used from a static initialiser whatever order the files
  // are initialised in.
  static InstalledTable<ScreenHostProcs> table;
  return table;
}
