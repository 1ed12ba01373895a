#include "graphics/pixels/offscreen.h"

#include <cstdio>
#include <cstring>

#include "foundation/memory/memory.h"
#include "graphics/regions/clip_cache.h"
#include "graphics/geometry.h"
#include "graphics/graphics_host.h"
#include "graphics/colors/pixel_patterns.h"
#include "graphics/pixels/screen_host.h"
#include "graphics/pixels/screens.h"
#include "platform/platform_surface.h"

namespace {

constexpr FourCharTag kPlainBufferTag = 0x00686463;
constexpr FourCharTag kSurfaceBlockTag = MakeTag("Acb1");

SharedOffscreenNode* gSharedFirst = nullptr;
SharedOffscreenNode* gSharedLast = nullptr;

int32_t BytesPerPixelForDepth(uint16_t depth) { return depth == 8 ? 1 : 4; }

// Depths are stored as 8-bit indexes or 32-bit pixels: anything above 8 that
// is not 24 is kept as 32, so the pixel code never meets a layout it cannot address.
uint16_t StoredDepth(int32_t depth) {
  if (depth <= 8) return 8;
  return depth == 24 ? 24 : 32;
}

}  // namespace

bool PortHasPixelStore(const GraphicsPort* port) {
  return port && port->PixelStore.storePresent != 0;
}

int32_t PortBytesPerPixel(const GraphicsPort* port) {
  return port ? BytesPerPixelForDepth(port->PixelDepth) : 0;
}

// Made once and kept: the platform's surfaces hold premultiplied ARGB words
// in native order.
const DeviceColorSpace* GetDeviceRGBColorSpace() {
  static const DeviceColorSpace rgb{kPixelByteA, kPixelByteR, kPixelByteG, kPixelByteB, true};
  return &rgb;
}

PlatformSurface* CocoaCreateBitmapContext(int32_t width, int32_t height, int32_t depth,
                                          bool premultiplied, bool grey) {
  (void)depth;
  (void)premultiplied;  // the kept space is premultiplied; opaque pixels read the same either way
  (void)grey;           // grey contexts are kept as 32-bit pixels of the RGB space
  if (width < 1 || height < 1 || width > kMaxBufferSide || height > kMaxBufferSide) return nullptr;
  const int64_t rowBytes = int64_t{4} * width;
  const int64_t bytes = rowBytes * height;
  if (bytes > kMaxBufferBytes) return nullptr;
  Ptr block = NewPtrTagged(static_cast<int32_t>(bytes), kSurfaceBlockTag);
  if (!block) {
    std::fprintf(stderr, "CocoaCreateBitmapContext : Memory not allocated!\n");
    return nullptr;
  }
  std::memset(block, 255, static_cast<size_t>(bytes));
  PlatformSurface* surface = PlatformSurfaceCreate(reinterpret_cast<uint8_t*>(block), width,
                                                   height, static_cast<int32_t>(rowBytes));
  if (!surface) {
    DisposePtrTagged(block);
    std::fprintf(stderr, "CocoaCreateBitmapContext : Context not created!\n");
    return nullptr;
  }
  return surface;
}

void ReleaseBitmapContext(uintptr_t context) {
  if (context <= kPlainBufferMarker) return;
  auto* surface = reinterpret_cast<PlatformSurface*>(context);
  uint8_t* block = PlatformSurfaceData(surface);
  PlatformSurfaceRelease(surface);
  DisposePtrTagged(block);
}

uint8_t* GetBitmapContextData(uintptr_t context) {
  if (context <= kPlainBufferMarker) return nullptr;
  return PlatformSurfaceData(reinterpret_cast<PlatformSurface*>(context));
}

int32_t GetBitmapContextRowBytes(uintptr_t context) {
  if (context <= kPlainBufferMarker) return 0;
  return PlatformSurfaceRowBytes(reinterpret_cast<PlatformSurface*>(context));
}

int32_t GetBitmapContextHeight(uintptr_t context) {
  if (context == kPlainBufferMarker) return 1000;
  if (context == 0) return 0;
  return PlatformSurfaceHeight(reinterpret_cast<PlatformSurface*>(context));
}

void ReleasePortPixelStore(GraphicsPort* port) {
  if (!port) return;
  if (port->PixelStore.context == kPlainBufferMarker)
    DisposePtrTagged(port->BufferBase);
  else if (port->PixelStore.context != 0)
    ReleaseBitmapContext(port->PixelStore.context);
  port->PixelStore = PixelStoreDescriptor{};
  port->BufferBase = nullptr;
  port->PixelBase = nullptr;
  port->BufferWidth = 0;
  port->BufferHeight = 0;
  port->PortBits.rowBytes = 0;
  port->GWorldAlphaFlag = 0;
}

// The store's release clears the alpha flag with it.
void ReleaseOldPixelStore(GraphicsPort* port) { ReleasePortPixelStore(port); }

// The native view is the window layer's: it goes with the native window.
void ReleasePortNative(GraphicsPort* port) {
  if (!port) return;
  DisposePixPat(port->PnPixPat);
  DisposePixPat(port->BkPixPat);
  port->PnPixPat = nullptr;
  port->BkPixPat = nullptr;
  ReleasePortPixelStore(port);
}

// A size beyond the cap, or a failed allocation, leaves the old store as it
// was (a resize never wraps a 16-bit size and never loses the pixels).
bool AllocPortPixels(GraphicsPort* port, int32_t width, int32_t height, int32_t dh, int32_t dv,
                     bool force) {
  if (!port) return false;
  if (port->StructureMode == 0) {
    width += port->StructureInsets[1] + port->StructureInsets[3];
    height += port->StructureInsets[0] + port->StructureInsets[2];
  }
  const int32_t s = GetPortPixelScale(port);
  if (!force) {
    if (!PortHasPixelStore(port)) return false;
    if (port->BufferWidth / s == width && port->BufferHeight / s == height) return true;
  }
  if (width < 1) width = 1;
  if (height < 1) height = 1;
  const int64_t deviceW = int64_t{width} * s, deviceH = int64_t{height} * s;
  const uint16_t depth = StoredDepth(port->PixelDepth);
  const int32_t bpp = BytesPerPixelForDepth(depth);
  if (deviceW > kMaxBufferSide || deviceH > kMaxBufferSide ||
      deviceW * deviceH * bpp > kMaxBufferBytes)
    return false;
  const int32_t w = static_cast<int32_t>(deviceW), h = static_cast<int32_t>(deviceH);

  PixelStoreDescriptor store{};
  uint8_t* base = nullptr;
  int32_t rowBytes = 0;
  if (depth != 8) {
    PlatformSurface* surface = CocoaCreateBitmapContext(w, h, depth, true, port->PortKind == 255);
    if (!surface) return false;
    store.context = store.storePresent = reinterpret_cast<uintptr_t>(surface);
    base = PlatformSurfaceData(surface);
    rowBytes = PlatformSurfaceRowBytes(surface);
  } else {
    Ptr block = NewPtrTagged(w * h, kPlainBufferTag);
    if (!block) return false;
    // A new buffer starts white, as 32-bit ones do: index 0, or 255 in the grey table.
    std::memset(block, port->PortKind == 254 ? 255 : 0, static_cast<size_t>(w) * h);
    store.context = store.storePresent = kPlainBufferMarker;
    base = reinterpret_cast<uint8_t*>(block);
    rowBytes = w;
  }

  // The old pixels are carried over when both stores have the same layout;
  // between an 8-bit block and a 32-bit surface nothing is carried.
  const bool hadStore = PortHasPixelStore(port);
  const int32_t oldBpp = port->PixelStore.context == kPlainBufferMarker ? 1 : 4;
  if (hadStore && port->BufferBase && oldBpp == bpp) {
    PlatformSurface* target = store.context > kPlainBufferMarker
                                  ? reinterpret_cast<PlatformSurface*>(store.context)
                                  : nullptr;
    PlatformSurfaceBeginDirect(target);
    CopyScaledToNativeWindow(store.context, base, rowBytes, w, h, dh, dv, port->PixelStore.context,
                             port->BufferBase, static_cast<int32_t>(port->PortBits.rowBytes),
                             port->BufferWidth, port->BufferHeight, bpp, s);
    PlatformSurfaceEndDirect(target);
  }
  // Only a port that had a store loses its alpha flag with it.
  if (hadStore) ReleaseOldPixelStore(port);

  port->PixelDepth = depth;
  port->BufferBase = base;
  port->PixelBase = base;
  if (port->StructureMode == 0)
    port->PixelBase = base + static_cast<int64_t>(port->StructureInsets[0]) * s * rowBytes +
                      static_cast<int64_t>(port->StructureInsets[1]) * s * bpp;
  port->PortBits.rowBytes = static_cast<uint32_t>(rowBytes);
  if (depth >= 2) port->PortBits.flags = 1;
  port->PixelStore = store;
  port->BufferWidth = w;
  port->BufferHeight = h;
  if (auto changed = ScreenHost().EnableWindowTransparency) changed(port);
  return true;
}

namespace {

// Reallocates the pixels forced at the port rectangle's size; in structure
// mode the port rectangle then takes the buffer's size in port units.
void ReallocatePortPixelsToPortRect(GraphicsPort* port) {
  AllocPortPixels(port, port->PortRect.right - port->PortRect.left,
                  port->PortRect.bottom - port->PortRect.top, 0, 0, true);
  if (port->StructureMode == 1 && PortHasPixelStore(port)) {
    port->PortRect.right = static_cast<int16_t>(port->PortRect.left + GetPortBufferWidth(port));
    port->PortRect.bottom = static_cast<int16_t>(port->PortRect.top + GetPortBufferHeight(port));
  }
  InvalidateClipCache();
}

}  // namespace

void EnsurePortBuffer(GraphicsPort* port) {
  if (!port || PortHasPixelStore(port)) return;
  ScopedPort saved(port);
  port->PixelDepth = port->PixelDepth == 0 ? 32 : StoredDepth(port->PixelDepth);
  ReallocatePortPixelsToPortRect(port);
}

// The forced reallocation carries the pixels over where the layouts agree.
bool SetPortPixelDepth(GraphicsPort* port, uint16_t depth) {
  if (!port) return false;
  const uint16_t previous = port->PixelDepth;
  const uint8_t* oldBuffer = port->BufferBase;
  port->PixelDepth = StoredDepth(depth);
  ReallocatePortPixelsToPortRect(port);
  // A refused reallocation keeps the old store, which keeps its own depth.
  if (oldBuffer && port->BufferBase == oldBuffer) port->PixelDepth = previous;
  return PortHasPixelStore(port);
}

GWorldPtr NewOffscreenPort(int16_t width, int16_t height, int32_t depthCode, uint16_t pixelScale) {
  const int8_t code = static_cast<int8_t>(depthCode & 0xFF);
  uint16_t kind = 0, depth;
  FourCharTag tag = MakeTag("AoF2");
  if (code == 1 || code == 2) {
    kind = code == 1 ? 255 : 254;
    depth = 8;
    tag = MakeTag("AoF1");
  } else {
    depth = StoredDepth(code);
  }
  auto* port = reinterpret_cast<GraphicsPort*>(
      NewPtrClearTagged(static_cast<int32_t>(sizeof(GraphicsPort)), tag));
  if (!port) return nullptr;
  bool made = false;
  {
    ScopedPort saved;
    OpenPortWithScale(port, pixelScale);
    SetRect(&port->PortRect, 0, 0, width, height);
    port->PortBits.bounds = port->PortRect;
    port->PortKind = kind;
    // The colour indexes follow the kind's table.
    ForeColor(33);
    BackColor(30);
    SetRectRgn(port->ClipRgn, -32767, -32767, 32767, 32767);
    RectRgn(port->VisRgn, &port->PortRect);
    port->PixelDepth = depth;
    made = AllocPortPixels(port, width, height, 0, 0, true);
    InvalidateClipCache();
  }
  if (!made) {
    DisposeGWorld(port);
    return nullptr;
  }
  return port;
}

GWorldPtr NewGWorld(int16_t width, int16_t height, int32_t depthCode) {
  return NewOffscreenPort(width, height, depthCode, GetDefaultPixelScale());
}

void DisposeGWorld(GWorldPtr port) {
  if (!port) return;
  ClosePort(port);
  DisposePtrTagged(port);
}

// Without the picture layer the handle is decoded as a PNG image, one pixel
// a port unit.
GWorldPtr ImageOrPictureToGWorld(Handle image) {
  if (!image || !*image) return nullptr;
  // The picture layer decodes images, and draws pictures, when it is there.
  const GraphicsHostProcs& host = GraphicsHost();
  const bool isText = GetHandleSize(image) >= 4 && std::memcmp(*image, "FPCT", 4) == 0;
  if (host.ImageHandleToGWorld && !isText)
    if (GWorldPtr world = host.ImageHandleToGWorld(image)) return world;
  if (host.PictureToGWorld) return host.PictureToGWorld(image);
  if (host.ImageHandleToGWorld) return nullptr;
  int32_t w = 0, h = 0;
  uint8_t* pixels = PlatformDecodePng(reinterpret_cast<const uint8_t*>(*image),
                                      static_cast<size_t>(GetHandleSize(image)), &w, &h);
  if (!pixels) return nullptr;
  GWorldPtr world = w <= kMaxBufferSide && h <= kMaxBufferSide
                        ? NewOffscreenPort(static_cast<int16_t>(w), static_cast<int16_t>(h), 32, 1)
                        : nullptr;
  if (world && world->BufferWidth == w && world->BufferHeight == h) {
    // Both are premultiplied ARGB words in native order.
    PlatformSurface* surface = GetPortSurface(world);
    PlatformSurfaceBeginDirect(surface);
    for (int32_t y = 0; y < h; ++y)
      std::memcpy(world->BufferBase + static_cast<size_t>(y) * world->PortBits.rowBytes,
                  pixels + static_cast<size_t>(y) * w * 4, static_cast<size_t>(w) * 4);
    PlatformSurfaceEndDirect(surface);
    world->GWorldAlphaFlag = 1;
  }
  PlatformFreePixels(pixels);
  return world;
}

void LinkSharedOffscreen(SharedOffscreenNode* node) {
  if (!node) return;
  node->previous = gSharedLast;
  node->next = nullptr;
  if (gSharedLast)
    gSharedLast->next = node;
  else
    gSharedFirst = node;
  gSharedLast = node;
}

void ReleaseSharedOffscreen(SharedOffscreenNode* node) {
  if (!node) return;
  if (node->referenceCount > 0) --node->referenceCount;
  if (node->referenceCount != 0) return;
  if (node->previous)
    node->previous->next = node->next;
  else if (gSharedFirst == node)
    gSharedFirst = node->next;
  if (node->next)
    node->next->previous = node->previous;
  else if (gSharedLast == node)
    gSharedLast = node->previous;
  DisposeGWorld(node->port);
  DisposePtrTagged(node);
}
