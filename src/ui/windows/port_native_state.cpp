/*
 * Manages the life of a port's pixel store and draws parts of that store into a platform surface.
 * Reset and close both go through ReleasePortNativeContext, which frees the store before its
 * descriptor is cleared. After a reset the port has no buffer, and DrawBitmapPart refuses it until
 * one has been made. Drawing checks the bitmap, the context and both rectangles before it creates
 * a temporary surface over the port's pixels.
 */
#include "ui/windows/port_native_state.h"

#include "graphics/colors/pixel_patterns.h"
#include "graphics/pixels/offscreen.h"
#include "platform/platform_surface.h"

// Overwrites the descriptor without freeing anything, so a port that may hold a store has to be
// released first.
void InitPortNativeContext(GraphicsPort* port) {
  if (!port) return;
  port->PixelStore = PixelStoreDescriptor{};
  port->PixelDepth = 32;
}

void FreePortNativeContext(GraphicsPort* port) { ReleasePortPixelStore(port); }

void ReleasePortNativeContext(GraphicsPort* port) {
  if (!port) return;
  FreePortNativeContext(port);
  // Cleared after the free so that the port keeps no reference to the released store.
  port->PixelStore = PixelStoreDescriptor{};
}

void ResetPortNativeState(GraphicsPort* port, uint16_t pixelScale) {
  if (!port) return;
  // Clearing the fields of a live store would lose its block.
  ReleasePortNativeContext(port);
  port->DirtyRect = GetDesktopPort()->PortRect;
  port->BufferBase = nullptr;
  port->PixelBase = nullptr;
  port->BufferWidth = 0;
  port->BufferHeight = 0;
  port->PortBits.baseAddress = kPortBufferMarker;
  port->PortBits.rowBytes = 0;
  port->PortBits.pixelScale = pixelScale;
  InitPortNativeContext(port);
}

// Unlike a reset, this also gives up the two pixel patterns and leaves the buffer fields as they
// are, so it suits a port that is going away.
void ClosePortNativeState(GraphicsPort* port) {
  if (!port) return;
  ReleasePortNativeContext(port);
  DisposePixPat(port->PnPixPat);
  DisposePixPat(port->BkPixPat);
  port->PnPixPat = nullptr;
  port->BkPixPat = nullptr;
}

// Either out pointer may be null when the caller needs only one dimension or just the check.
bool GetBitmapContextSize(const PlatformSurface* context, int32_t* width, int32_t* height) {
  if (!context || !PlatformSurfaceData(context)) return false;
  const int32_t w = PlatformSurfaceWidth(context), h = PlatformSurfaceHeight(context);
  if (w <= 0 || h <= 0) return false;
  if (width) *width = w;
  if (height) *height = h;
  return true;
}

bool DrawBitmapPart(const PortBitMapHeader* bitmap, const Rect* source, PlatformSurface* context,
                    const Rect* destination, int32_t contextHeight) {
  if (!bitmap || !source || !destination || !IsBitMapInPortBuffer(bitmap)) return false;
  int32_t cw = 0, ch = 0;
  if (!GetBitmapContextSize(context, &cw, &ch)) return false;
  const GraphicsPort* port = PortOfBitMapHeader(bitmap);
  // Only 32-bit stores are surfaces; 24 is kept as 4 bytes a pixel too.
  if (!port->BufferBase || (port->PixelDepth != 32 && port->PixelDepth != 24)) return false;
  // Right and bottom are exclusive, so they may equal the buffer's width and height; a source
  // reaching outside is refused, not clipped.
  if (source->left < 0 || source->top < 0 || source->right > port->BufferWidth ||
      source->bottom > port->BufferHeight || source->left >= source->right || source->top >= source->bottom)
    return false;
  if (destination->left >= destination->right || destination->top >= destination->bottom) return false;
  PlatformSurface* pixels = PlatformSurfaceCreate(port->BufferBase, port->BufferWidth, port->BufferHeight,
                                                  static_cast<int32_t>(port->PortBits.rowBytes));
  if (!pixels) return false;
  // Top-down rows of a contextHeight-high space resting on the context's bottom.
  const double shift = static_cast<double>(ch) - contextHeight;
  const PlatformRectF from{static_cast<double>(source->left), static_cast<double>(source->top),
                           static_cast<double>(source->right), static_cast<double>(source->bottom)};
  // With a context 600 high and contextHeight 500 the shift is 100, so a destination top of 20
  // lands on row 120. Equal heights leave the rectangle unchanged.
  const PlatformRectF to{static_cast<double>(destination->left), destination->top + shift,
                         static_cast<double>(destination->right), destination->bottom + shift};
  PlatformDrawSurface(context, kPlatformNoClip, pixels, from, to, PlatformFilter::kNearest, 1.0);
  PlatformSurfaceRelease(pixels);
  return true;
}
