/*
 * Draws part of an image into the current port. The pixels are first copied to a temporary world,
 * with their alpha rewritten to suit the blit mode, and the platform then draws that world's
 * surface scaled into the port's surface. Port coordinates are turned into device pixels on the
 * way, and the touched area is marked dirty at the end.
 */
#include "pictures/port_blit.h"

#include <algorithm>

#include "graphics/regions/clip_cache.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/pixels/screens.h"
#include "platform/platform_surface.h"

void DrawImageInCurrentPort(const Image& image, int32_t sourceLeft, int32_t sourceTop,
                            int32_t sourceRight, int32_t sourceBottom, const Rect& destination,
                            BlitMode mode) {
  GraphicsPort* port = GetQDThePort();
  if (!port || image.pixels.empty() || destination.right <= destination.left ||
      destination.bottom <= destination.top)
    return;
  sourceLeft = std::max(0, sourceLeft);
  sourceTop = std::max(0, sourceTop);
  sourceRight = std::min(image.width, sourceRight);
  sourceBottom = std::min(image.height, sourceBottom);
  if (sourceLeft >= sourceRight || sourceTop >= sourceBottom) return;
  EnsurePortBuffer(port);
  PlatformSurface* target = GetPortSurface(port);
  if (!target) return;

  GWorldPtr temporary = NewWorld(image.width, image.height, 1, true);
  if (!temporary) return;
  Image copy = image;
  if (mode == BlitMode::kAlphaKey) {
    // Coverage becomes all or nothing: an alpha of 1 already counts as opaque.
    for (Rgba& c : copy.pixels) c.a = c.a ? 255 : 0;
  } else if (mode != BlitMode::kBlend) {
    // The port's colour channels have 16 bits, so the high byte is compared with the image's 8-bit
    // values.
    const Rgba key{static_cast<uint8_t>(port->RGBBkColor.red >> 8),
                   static_cast<uint8_t>(port->RGBBkColor.green >> 8),
                   static_cast<uint8_t>(port->RGBBkColor.blue >> 8), 255};
    for (Rgba& c : copy.pixels) {
      // Outside the two alpha modes the image's own alpha is ignored; only pixels of the
      // background colour drop out, and only in transparent mode.
      c.a = 255;
      if (mode == BlitMode::kTransparent && c.r == key.r && c.g == key.g && c.b == key.b) c.a = 0;
    }
  }
  WriteImage(temporary, copy);

  const bool content = port->StructureMode == 0;
  const double L = content ? port->StructureInsets[1] : 0, T = content ? port->StructureInsets[0] : 0;
  const double s = GetPortPixelScale(port);
  // Port coordinates to device pixels: with scale 2, PortRect.left 0 and a left inset of 5, x = 10
  // becomes 2 * (10 - 0 + 5) = 30.
  auto dx = [&](double x) { return s * (x - port->PortRect.left + L); };
  auto dy = [&](double y) { return s * (y - port->PortRect.top + T); };
  const Rect clipRect = GetClipCacheRect();
  const PlatformRectI deviceClip{static_cast<int32_t>(dx(clipRect.left)), static_cast<int32_t>(dy(clipRect.top)),
                                 static_cast<int32_t>(dx(clipRect.right)),
                                 static_cast<int32_t>(dy(clipRect.bottom))};
  // Smoothing is used only for blending; in the keyed modes it would mix the hard edges between
  // opaque and transparent pixels.
  PlatformDrawSurface(target, PlatformClip{&deviceClip, 1}, GetPortSurface(temporary),
                      PlatformRectF{double(sourceLeft), double(sourceTop), double(sourceRight), double(sourceBottom)},
                      PlatformRectF{dx(destination.left), dy(destination.top), dx(destination.right),
                                    dy(destination.bottom)},
                      mode == BlitMode::kBlend ? PlatformFilter::kBilinear : PlatformFilter::kNearest, 1.0);
  DisposeGWorld(temporary);
  // The dirty area is given by its last column and row, hence the minus one: a right edge of 100
  // is passed as 99.
  AddPortDirtyRect(destination.left, destination.top, static_cast<int16_t>(destination.right - 1),
                   static_cast<int16_t>(destination.bottom - 1));
}
