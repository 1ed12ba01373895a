// Straight colour access to a world's premultiplied pixels, for the image
// operations and codecs of this layer.
#pragma once
#include <cstdint>
#include <vector>

#include "graphics/pixels/offscreen.h"
#include "platform/platform_surface.h"

struct Rgba {
  uint8_t r, g, b, a;
  bool operator==(const Rgba&) const = default;
};

inline uint8_t Premultiply(uint8_t c, uint8_t a) {
  return static_cast<uint8_t>((c * a + 127) / 255);
}
inline uint8_t Unpremultiply(uint8_t p, uint8_t a) {
  if (a == 0) return 0;
  const uint32_t v = (p * 255u + a / 2u) / a;
  return static_cast<uint8_t>(v > 255 ? 255 : v);
}

// The pixels of a 32-bit world as the operations see them.
class PixelView {
 public:
  explicit PixelView(GWorldPtr world);
  ~PixelView();
  PixelView(const PixelView&) = delete;
  PixelView& operator=(const PixelView&) = delete;

  bool ok() const { return base_ != nullptr; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  bool alpha() const { return alpha_; }
  bool Inside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

  Rgba Get(int32_t x, int32_t y) const {
    const uint8_t* p = base_ + static_cast<int64_t>(y) * rowBytes_ + int64_t{x} * 4;
    const uint8_t a = p[kPixelByteA];
    return Rgba{Unpremultiply(p[kPixelByteR], a), Unpremultiply(p[kPixelByteG], a),
                Unpremultiply(p[kPixelByteB], a), a};
  }
  // Without an alpha channel the pixel stays opaque.
  void Set(int32_t x, int32_t y, Rgba c) {
    uint8_t* p = base_ + static_cast<int64_t>(y) * rowBytes_ + int64_t{x} * 4;
    const uint8_t a = alpha_ ? c.a : 255;
    p[kPixelByteA] = a;
    p[kPixelByteR] = Premultiply(c.r, a);
    p[kPixelByteG] = Premultiply(c.g, a);
    p[kPixelByteB] = Premultiply(c.b, a);
  }
  std::vector<Rgba> ReadAll() const;
  void WriteAll(const std::vector<Rgba>& pixels);
  uint8_t* base() const { return base_; }
  int32_t rowBytes() const { return rowBytes_; }

 private:
  GWorldPtr world_;
  uint8_t* base_ = nullptr;
  int32_t rowBytes_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  bool alpha_ = false;
};

// Turns the alpha channel on (all opaque) when the world has none.
void TurnAlphaOn(GWorldPtr world);
// A new 32-bit world of width x height units at the scale, alpha as asked
// (all 255), or null.
GWorldPtr NewWorld(int32_t width, int32_t height, uint16_t scale, bool alpha);
