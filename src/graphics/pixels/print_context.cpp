/*
 * Draws into the print target, puts system icons into ports, and makes and releases pixel stores.
 * BeginPrintDrawing resets the one shared record and must come before the other print calls,
 * because DrawGWorldInPrint draws into the context it stores and a new page starts without a clip.
 * Images and curve paths get their clip from ClipOf, which applies the list set by
 * ClipPrintToFRectList only when the target is the print context.
 */
#include "graphics/pixels/print_context.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/files/bundle_paths.h"
#include "foundation/memory/memory.h"
#include "graphics/float/float_drawing.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/pixels/screens.h"
#include "platform/platform_image.h"

namespace {

PrintDrawingContext gPrint{};

PlatformClip ClipOf(const PlatformSurface* context) {
  // The result points into gPrint.clip, so it holds only until that vector changes; each draw call
  // asks for it afresh.
  if (context && context == gPrint.context && gPrint.clipped)
    return PlatformClip{gPrint.clip.data(), static_cast<int32_t>(gPrint.clip.size())};
  return kPlatformNoClip;
}

}  // namespace

PrintDrawingContext* BeginPrintDrawing(PlatformSurface* context, int16_t pageWidth, int16_t pageHeight) {
  // Assigning a fresh record also drops the clip of an earlier page. The returned address is the
  // same on each call, and the context is stored, not owned: nothing here releases it.
  gPrint = PrintDrawingContext{};
  gPrint.context = context;
  gPrint.pageWidth = pageWidth;
  gPrint.pageHeight = pageHeight;
  gPrint.lineWidths[0] = gPrint.lineWidths[1] = 1.0f;
  gPrint.lineWidth = 1.0f;
  return &gPrint;
}

PrintDrawingContext* GetPrintDrawingContext() { return &gPrint; }

void SetPrintLineWidth(float wx, float wy) {
  gPrint.lineWidths[0] = wx;
  gPrint.lineWidths[1] = wy;
  gPrint.lineWidth = std::max(wx, wy);
}

void ClipPrintToFRectList(int32_t, Handle list) {
  gPrint.clip.clear();
  gPrint.clipped = false;
  if (!list || !*list) return;
  const int32_t n = GetHandleSize(list) / static_cast<int32_t>(sizeof(FRect));
  if (n < 1) return;
  const auto* r = reinterpret_cast<const FRect*>(*list);
  // Entry 0 is passed over once there is a second entry; a list of one is itself the clip. Edges
  // are rounded outwards, so 10.3 to 20.2 becomes 10 to 21 and partly covered pixels stay inside.
  for (int32_t i = n > 1 ? 1 : 0; i < n; ++i) {
    if (EmptyFRect(&r[i])) continue;
    gPrint.clip.push_back(PlatformRectI{static_cast<int32_t>(std::floor(r[i].left)), static_cast<int32_t>(std::floor(r[i].top)),
                                        static_cast<int32_t>(std::ceil(r[i].right)), static_cast<int32_t>(std::ceil(r[i].bottom))});
  }
  // Set even when every rectangle was empty; a missing list or one with no entries returns earlier
  // and leaves drawing unclipped.
  gPrint.clipped = true;
}

PlatformSurface* GetPortNativeContext(GraphicsPort* port) {
  if (!port || port->PixelDepth == 8) return nullptr;
  EnsurePortBuffer(port);
  return GetPortSurface(port);
}

int16_t DrawGWorldInPrint(GraphicsPort* port, const Rect* destination) {
  if (!port || !destination || !gPrint.context) return 0;
  PlatformImage* image = CGBitmapContextCreateImage(GetPortNativeContext(port));
  if (!image) return 0;
  PlatformSurface* pixels = PlatformImageSurface(image);
  // The whole image is mapped onto the rectangle, so a port at pixel scale 2 keeps its detail: 200
  // device pixels across can go into 100 points.
  const PlatformRectF src{0, 0, static_cast<double>(PlatformSurfaceWidth(pixels)),
                          static_cast<double>(PlatformSurfaceHeight(pixels))};
  const PlatformRectF dst{double(destination->left), double(destination->top), double(destination->right),
                          double(destination->bottom)};
  PlatformDrawSurface(gPrint.context, ClipOf(gPrint.context), pixels, src, dst, PlatformFilter::kBilinear, 1.0);
  PlatformImageRelease(image);
  return 1;
}

void DrawCurvePathInContext(PlatformSurface* context, const CurvePoint* p, int32_t n, int32_t mode, int32_t,
                            int32_t cap, int32_t join, const RGBColor* color, uint8_t antialias, float,
                            float miterLimit, float lineWidth, uint8_t alpha) {
  if (!context || !p || n < 1 || !color) return;
  std::vector<PlatformPathVerb> verbs{PlatformPathVerb::kMove};
  std::vector<double> pts{p[0].x, p[0].y};
  // The segment count rule of the port's paths.
  const bool loop = n > 1 && p[n - 1].x == p[0].x && p[n - 1].y == p[0].y;
  // Mode 1 leaves the path open, other modes close it. Four points with distinct ends give 3
  // curves in mode 1 and 4 otherwise, the fourth running back to point 0 through j. When the last
  // point repeats the first, the closed modes need only 3, while mode 1 takes 4, its last curve
  // joining the two equal points by their handles.
  const int32_t k = mode == 1 ? (loop ? n : n - 1) : (loop ? n - 1 : n);
  for (int32_t i = 0; i < k; ++i) {
    const int32_t j = i + 1 == n ? 0 : i + 1;
    verbs.push_back(PlatformPathVerb::kCurve);
    pts.insert(pts.end(), {p[i].outX, p[i].outY, p[j].inX, p[j].inY, p[j].x, p[j].y});
  }
  if (mode != 1) verbs.push_back(PlatformPathVerb::kClose);
  // path only points into the two vectors, so they must not change from here on.
  const PlatformPath path{verbs.data(), static_cast<int32_t>(verbs.size()), pts.data(), static_cast<int32_t>(pts.size() / 2)};
  const PlatformRGBA rgba{color->red / 65535.0, color->green / 65535.0, color->blue / 65535.0, alpha / 255.0};
  if (mode == 0) {
    PlatformFillPath(context, kPlatformIdentity, ClipOf(context), path, PlatformFillRule::kWinding, rgba, antialias != 0);
    return;
  }
  const PlatformLineCap c = cap == 1 ? PlatformLineCap::kSquare : cap == 0 ? PlatformLineCap::kRound : PlatformLineCap::kButt;
  const PlatformLineJoin j = join == 1 ? PlatformLineJoin::kBevel : join == 0 ? PlatformLineJoin::kMiter : PlatformLineJoin::kRound;
  PlatformStrokePath(context, kPlatformIdentity, ClipOf(context), path, PlatformStrokeStyle{lineWidth, c, j, miterLimit},
                     rgba, antialias != 0);
}

int16_t DrawSystemIcon(int16_t kind, int32_t, GraphicsPort* port) {
  char path[1024];
  const char* file = nullptr;
  if (kind >= 0 && kind <= 2) {
    file = PlatformAlertIconPath(kind);
  } else if (kind == 6 || kind == 7) {
    char bundle[900];
    if (GetAppBundlePath(bundle, sizeof bundle) != 0) return 0;
    const int n = std::snprintf(path, sizeof path, "%s/Contents/Resources/%s", bundle,
                                kind == 6 ? "application.png" : "document.png");
    if (n <= 0 || n >= static_cast<int>(sizeof path)) return 0;  // never a cut path
    file = path;
  }
  if (!file || !port || port->PixelDepth == 8) return 0;
  EnsurePortBuffer(port);
  PlatformSurface* target = GetPortSurface(port);
  if (!target) return 0;
  // Loaded before the port's pixels are cleared, so an icon that cannot be read leaves the old
  // picture in place.
  PlatformImage* image = OxelLoadImage(file);
  if (!image) return 0;
  PlatformSurface* icon = PlatformImageSurface(image);
  // The port's pixels become transparent, then the icon covers its bounds.
  PlatformSurfaceBeginDirect(target);
  for (int32_t y = 0; y < port->BufferHeight; ++y)
    std::memset(port->BufferBase + static_cast<int64_t>(y) * port->PortBits.rowBytes, 0, static_cast<size_t>(port->BufferWidth) * 4);
  PlatformSurfaceEndDirect(target);
  const Rect b = port->PortBits.bounds;
  const double s = GetPortPixelScale(port);
  const PlatformRectF dst{b.left * s, b.top * s, b.right * s, b.bottom * s};
  PlatformDrawSurface(target, kPlatformNoClip, icon,
                      PlatformRectF{0, 0, double(PlatformSurfaceWidth(icon)), double(PlatformSurfaceHeight(icon))}, dst,
                      PlatformFilter::kBilinear, 1.0);
  PlatformImageRelease(image);
  return 1;
}

int16_t CreatePixelStore(uint16_t portKind, int32_t width, int32_t height, uint16_t scale, uint16_t depth,
                         uint8_t** outBase, PixelStoreDescriptor* outStore, uint32_t* outRowBytes) {
  if (outStore) *outStore = PixelStoreDescriptor{};
  if (outBase) *outBase = nullptr;
  if (outRowBytes) *outRowBytes = 0;
  // Sizes below 1 count as 1, and so does scale 0. The sums are done in 64 bits so that they
  // cannot wrap before the caps are checked: 100 by 50 at scale 2 is 200 * 100 * 4 = 80000 bytes,
  // or 20000 at depth 8. A refusal also answers 1, so callers must judge success by the outputs,
  // which were zeroed first.
  const int64_t s = scale ? scale : 1;
  const int64_t w = std::max<int64_t>(1, width) * s, h = std::max<int64_t>(1, height) * s;
  if (w > kMaxBufferSide || h > kMaxBufferSide || w * h * (depth == 8 ? 1 : 4) > kMaxBufferBytes) return 1;
  PixelStoreDescriptor store{};
  if (depth == 8) {
    Ptr block = NewPtrTagged(static_cast<int32_t>(w * h), 0x00686463);
    if (!block) return 1;
    // The marker stands for "no surface". The block's address goes out through outBase alone, and
    // ReleasePixelStore does not free it.
    store.context = store.storePresent = kPlainBufferMarker;
    if (outBase) *outBase = reinterpret_cast<uint8_t*>(block);
    if (outRowBytes) *outRowBytes = static_cast<uint32_t>(w);
  } else {
    PlatformSurface* surface =
        CocoaCreateBitmapContext(static_cast<int32_t>(w), static_cast<int32_t>(h), depth, true, portKind == 255);
    if (!surface) return 1;
    store.context = store.storePresent = reinterpret_cast<uintptr_t>(surface);
    if (outBase) *outBase = PlatformSurfaceData(surface);
    if (outRowBytes) *outRowBytes = static_cast<uint32_t>(PlatformSurfaceRowBytes(surface));
  }
  if (outStore) *outStore = store;
  return 1;
}

void ReleasePixelStore(uintptr_t context) {
  if (context != 0 && context != kPlainBufferMarker) ReleaseBitmapContext(context);
}

void PictureDrawHookStub(void*, int32_t) {}
