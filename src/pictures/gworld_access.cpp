/*
 * Gives pixel access to offscreen ports through a view that holds the surface open while it
 * exists. TurnAlphaOn uses such a view to make present pixels opaque, and NewWorld creates ports
 * with the alpha flag already chosen. Sizes in a view are buffer pixels, not port units.
 */
#include "pictures/gworld_access.h"

#include <algorithm>

#include "graphics/pixels/screens.h"

PixelView::PixelView(GWorldPtr world) : world_(world) {
  if (!world || !world->PixelBase || world->PixelStore.context <= kPlainBufferMarker ||
      world->PixelDepth < 24)
    return;
  const int32_t s = GetPortPixelScale(world);
  // A port 100 wide at scale 2 has 200 pixels, cut to the buffer's real width. The 64-bit product
  // cannot overflow before the clamp.
  const int64_t w = int64_t{world->PortRect.right} * s, h = int64_t{world->PortRect.bottom} * s;
  width_ = static_cast<int32_t>(std::clamp<int64_t>(w, 0, world->BufferWidth));
  height_ = static_cast<int32_t>(std::clamp<int64_t>(h, 0, world->BufferHeight));
  base_ = world->PixelBase;
  rowBytes_ = static_cast<int32_t>(world->PortBits.rowBytes);
  alpha_ = world->GWorldAlphaFlag != 0;
  PlatformSurfaceBeginDirect(GetPortSurface(world));
}

PixelView::~PixelView() {
  // Matches the begin call in the constructor, which is reached only after base_ is set.
  if (base_) PlatformSurfaceEndDirect(GetPortSurface(world_));
}

std::vector<Rgba> PixelView::ReadAll() const {
  std::vector<Rgba> out(static_cast<size_t>(width_) * height_);
  for (int32_t y = 0; y < height_; ++y)
    for (int32_t x = 0; x < width_; ++x) out[static_cast<size_t>(y) * width_ + x] = Get(x, y);
  return out;
}

void PixelView::WriteAll(const std::vector<Rgba>& pixels) {
  // A size mismatch writes nothing.
  if (pixels.size() != static_cast<size_t>(width_) * height_) return;
  for (int32_t y = 0; y < height_; ++y)
    for (int32_t x = 0; x < width_; ++x) Set(x, y, pixels[static_cast<size_t>(y) * width_ + x]);
}

void TurnAlphaOn(GWorldPtr world) {
  if (!world || world->GWorldAlphaFlag != 0) return;
  // Must precede the view, whose constructor reads the flag.
  world->GWorldAlphaFlag = 1;
  PixelView view(world);
  if (!view.ok()) return;
  for (int32_t y = 0; y < view.height(); ++y)
    for (int32_t x = 0; x < view.width(); ++x) {
      Rgba c = view.Get(x, y);
      c.a = 255;
      view.Set(x, y, c);
    }
}

GWorldPtr NewWorld(int32_t width, int32_t height, uint16_t scale, bool alpha) {
  if (scale == 0) scale = 1;
  // The limit applies to scaled pixels, not port units.
  if (width < 0 || height < 0 || int64_t{width} * scale > kMaxBufferSide ||
      int64_t{height} * scale > kMaxBufferSide)
    return nullptr;
  GWorldPtr world =
      NewOffscreenPort(static_cast<int16_t>(width), static_cast<int16_t>(height), 32, scale);
  if (!world) return nullptr;
  // A new buffer is opaque white, which is the same in both alpha layouts.
  world->GWorldAlphaFlag = alpha ? 1 : 0;
  return world;
}
