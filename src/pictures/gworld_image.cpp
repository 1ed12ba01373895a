/*
 * Edits, copies and transforms the pixels of 32-bit worlds. Edits of single pixels run in place
 * through a PixelView, which hands out straight colour and premultiplies it again on writing.
 * Resizing, rotating, blending and blurring read the world into an Image, work there with the
 * raster functions and write the Image to a world of the same pixel size. Several operations turn
 * the alpha channel on first, because a PixelView without one writes 255.
 */
#include "pictures/gworld_image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/memory/memory.h"
#include "graphics/pixels/screens.h"
#include "pictures/gworld_access.h"
#include "pictures/gworld_raster.h"

namespace {

uint16_t ScaleOf(GWorldPtr world) { return world ? GetPortPixelScale(world) : 1; }

int32_t AlphaFromPercent(int32_t percent) { return std::clamp(percent * 255 / 100, 0, 255); }

// Hands f a straight-colour copy of each pixel, row by row, and stores what f leaves in it. The
// store premultiplies, so a pixel whose alpha becomes 0 loses its colour for good.
template <typename F>
void ForEachPixel(GWorldPtr world, F&& f) {
  PixelView view(world);
  if (!view.ok()) return;
  for (int32_t y = 0; y < view.height(); ++y)
    for (int32_t x = 0; x < view.width(); ++x) {
      Rgba c = view.Get(x, y);
      f(c, x, y);
      view.Set(x, y, c);
    }
}

// The rectangle in pixels, clipped to the pixel rectangle; false when empty.
bool ScaledClippedRect(GWorldPtr world, const Rect* rect, const PixelView& view, int32_t* l,
                       int32_t* t, int32_t* r, int32_t* b) {
  if (!rect) return false;
  // Units become pixels before the clipping: at scale 2, left 5 and right 10 give the pixels 10 to
  // 19, as r and b are exclusive.
  const int32_t s = ScaleOf(world);
  *l = std::max(0, rect->left * s);
  *t = std::max(0, rect->top * s);
  *r = std::min(view.width(), rect->right * s);
  *b = std::min(view.height(), rect->bottom * s);
  return *l < *r && *t < *b;
}

}  // namespace

bool GetGWorldPixelInfo(GWorldPtr world, GWorldPixelInfo* info) {
  PixelView view(world);
  if (!view.ok()) return false;
  if (info) {
    info->bounds = world->PortRect;
    info->pixelBase = view.base();
    info->rowBytes = static_cast<uint32_t>(view.rowBytes());
    info->bytesPerPixel = 4;
    info->alphaBase = view.alpha() ? view.base() + kPixelByteA : nullptr;
    info->alphaRowBytes = view.alpha() ? static_cast<uint32_t>(view.rowBytes()) : 0;
    info->alphaStep = view.alpha() ? 4 : 0;
    info->pixelRect = Rect{0, 0, static_cast<int16_t>(view.height()), static_cast<int16_t>(view.width())};
  }
  return true;
}

bool GWorldHasAlpha(GWorldPtr world) { return world && world->GWorldAlphaFlag != 0; }
int32_t GWorldPixelWidth(GWorldPtr world) { return PixelView(world).width(); }
int32_t GWorldPixelHeight(GWorldPtr world) { return PixelView(world).height(); }

void SetGWorldPixel(GWorldPtr world, int32_t x, int32_t y, uint8_t red, uint8_t green,
                    uint8_t blue, int16_t alpha) {
  PixelView view(world);
  if (!view.ok() || !view.Inside(x, y)) return;
  // The old pixel supplies the alpha that a negative argument keeps. The new colour is
  // premultiplied by it, so at alpha 0 the colour is not kept.
  Rgba c = view.Get(x, y);
  c.r = red;
  c.g = green;
  c.b = blue;
  if (alpha >= 0) c.a = static_cast<uint8_t>(std::min<int16_t>(alpha, 255));
  view.Set(x, y, c);
}

void GetGWorldPixel(GWorldPtr world, int32_t x, int32_t y, uint8_t* red, uint8_t* green,
                    uint8_t* blue, uint8_t* alpha) {
  Rgba c{0, 0, 0, 0};
  PixelView view(world);
  if (view.ok() && view.Inside(x, y)) c = view.Get(x, y);
  if (red) *red = c.r;
  if (green) *green = c.g;
  if (blue) *blue = c.b;
  if (alpha) *alpha = c.a;
}

void SetGWorldAlpha(GWorldPtr world, uint8_t percent) {
  TurnAlphaOn(world);
  // Expects 0..100 and truncates, so 50 gives 127; the mask keeps the low byte and does not clamp.
  const auto a = static_cast<uint8_t>((percent * 255 / 100) & 0xFF);
  ForEachPixel(world, [a](Rgba& c, int32_t, int32_t) { c.a = a; });
}

void EnableGWorldAlpha(GWorldPtr world) { TurnAlphaOn(world); }

// Scales the alphas instead of replacing them: 200 at 50 percent becomes 100. A world without the
// channel is left alone, not given one.
void SetGWorldOpacity(GWorldPtr world, float percent) {
  if (!GWorldHasAlpha(world)) return;
  ForEachPixel(world, [percent](Rgba& c, int32_t, int32_t) {
    const double v = std::min(c.a * static_cast<double>(percent) * 0.01, 255.0);
    c.a = static_cast<uint8_t>(v > 0 ? v : 0);
  });
}

void InvertGWorldAlpha(GWorldPtr world) {
  // A world that had no channel starts all opaque here, so it ends fully transparent and black.
  TurnAlphaOn(world);
  ForEachPixel(world, [](Rgba& c, int32_t, int32_t) { c.a = static_cast<uint8_t>(255 - c.a); });
}

void AlphaFromBrightness(GWorldPtr world) {
  TurnAlphaOn(world);
  ForEachPixel(world, [](Rgba& c, int32_t, int32_t) {
    c.a = static_cast<uint8_t>((c.r + c.g + c.b) / 3);
  });
}

void SetGWorldTransparentColor(GWorldPtr world, const char* colour) {
  TurnAlphaOn(world);
  unsigned int value = 0;
  // Null text, or text that holds no leading hexadecimal number, leaves value at 0, which makes
  // black the key.
  if (colour) std::sscanf(colour, "%x", &value);
  const Rgba key{static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
                 static_cast<uint8_t>(value), 255};
  ForEachPixel(world, [key](Rgba& c, int32_t, int32_t) {
    // An exact match on straight colour; everything else turns fully opaque, whatever its alpha
    // was. A pixel at alpha 0 reads as black, so it becomes opaque black unless black is the key.
    c.a = c.r == key.r && c.g == key.g && c.b == key.b ? 0 : 255;
  });
}

void MaskGWorldByAlpha(GWorldPtr mask, GWorldPtr world, int16_t mode) {
  if (mode != 0 || !mask || !world) return;
  TurnAlphaOn(world);
  // The mask is copied before the loop writes, so mask and world may be the same.
  const Image m = ReadImage(mask);
  ForEachPixel(world, [&](Rgba& c, int32_t x, int32_t y) { c.a = m.Inside(x, y) ? m.At(x, y).a : 0; });
}

void CombineGWorldAlpha(GWorldPtr source, GWorldPtr destination, int16_t operation) {
  if (operation < 0 || operation > 3) return;
  // The source gets the channel too, so this call can change the source world.
  TurnAlphaOn(source);
  TurnAlphaOn(destination);
  const Image src = ReadImage(source);
  const int32_t ox = (src.width - GWorldPixelWidth(destination)) / 2;
  const int32_t oy = (src.height - GWorldPixelHeight(destination)) / 2;
  ForEachPixel(destination, [&](Rgba& c, int32_t x, int32_t y) {
    const bool inside = src.Inside(x + ox, y + oy);
    const int32_t s = inside ? src.At(x + ox, y + oy).a : 0;
    const int32_t d = c.a;
    // Operation 0 sets 0 outside the source; the others keep the destination there. With d 200 and
    // s 100 they give 200 for the union, 100 for the subtraction and 78 for the product.
    switch (operation) {
      case 0: c.a = static_cast<uint8_t>(s); break;
      case 1: if (inside) c.a = static_cast<uint8_t>(std::max(d, s)); break;
      case 2: if (inside) c.a = static_cast<uint8_t>(d > s ? d - s : 0); break;
      default: if (inside) c.a = static_cast<uint8_t>(d * s / 255); break;
    }
  });
}

void FillGWorldRectRGBA(GWorldPtr world, const Rect* rect, uint8_t red, uint8_t green,
                        uint8_t blue, int16_t alphaPercent, int16_t mode) {
  // Done before the view is made, because the view holds its own alpha flag.
  if (mode == 2) TurnAlphaOn(world);
  PixelView view(world);
  int32_t l, t, r, b;
  if (!view.ok() || !ScaledClippedRect(world, rect, view, &l, &t, &r, &b)) return;
  const int32_t a = AlphaFromPercent(alphaPercent), i = 255 - a;
  const int32_t colour[3] = {red, green, blue};
  for (int32_t y = t; y < b; ++y)
    for (int32_t x = l; x < r; ++x) {
      Rgba c = view.Get(x, y);
      uint8_t* ch[3] = {&c.r, &c.g, &c.b};
      // A shortcut: with a at 255 the mix below would give the same colour.
      if (a == 255 && mode == 0) {
        c.r = red, c.g = green, c.b = blue;
      } else if (mode == 2) {
        c = Rgba{red, green, blue, static_cast<uint8_t>(a)};
      } else if (mode == 3) {
        if (!view.alpha()) continue;
        for (uint8_t* v : ch) *v = static_cast<uint8_t>(*v * c.a / 255);
      } else {
        // Old 100 and new 200 at a 127 give (12800 + 25400) / 255 = 149.
        for (int k = 0; k < 3; ++k) *ch[k] = static_cast<uint8_t>((*ch[k] * i + colour[k] * a) / 255);
        // Alphas combine as overlapping coverage: 127 and 127 give 254 - 63 = 191, and the sum
        // stays within 255.
        if (mode == 1 && view.alpha()) c.a = static_cast<uint8_t>(a + c.a - c.a * a / 255);
      }
      view.Set(x, y, c);
    }
}

void FillGWorldRectGradient(GWorldPtr world, const Rect* rect, const uint8_t topLeft[3],
                            const uint8_t topRight[3], const uint8_t bottomLeft[3],
                            const uint8_t bottomRight[3], int16_t alphaPercent,
                            bool updateAlpha) {
  PixelView view(world);
  int32_t l, t, r, b;
  if (!view.ok() || !ScaledClippedRect(world, rect, view, &l, &t, &r, &b)) return;
  const int32_t a = AlphaFromPercent(alphaPercent);
  // One pixel high or wide: the factor along that side stays 0.
  const double dy = b - 1 - t, dx = r - 1 - l;
  for (int32_t y = t; y < b; ++y) {
    // Measured to the last pixel, not the edge, so that the corners reach the given colours in
    // full: five rows make dy 4, and the third has ty 0.5.
    const double ty = dy > 0 ? (y - t) / dy : 0.0;
    for (int32_t x = l; x < r; ++x) {
      const double sx = dx > 0 ? (x - l) / dx : 0.0;
      Rgba c = view.Get(x, y);
      uint8_t* ch[3] = {&c.r, &c.g, &c.b};
      for (int k = 0; k < 3; ++k) {
        // Blends along the left and right sides by ty, then between them by sx.
        const double v = (1 - sx) * (ty * bottomLeft[k] + (1 - ty) * topLeft[k]) +
                         sx * (ty * bottomRight[k] + (1 - ty) * topRight[k]);
        const int32_t vi = static_cast<int32_t>(v);
        *ch[k] = static_cast<uint8_t>(!updateAlpha && a == 255 ? vi : (vi * a + *ch[k] * (255 - a)) / 255);
      }
      if (updateAlpha && view.alpha()) c.a = static_cast<uint8_t>(a + c.a - c.a * a / 255);
      view.Set(x, y, c);
    }
  }
}

GWorldPtr NewAlphaGWorld(const Rect* rect) {
  if (!rect) return nullptr;
  // Right and bottom serve as the size, at scale 1; NewGWorldForRect takes the differences
  // instead.
  return NewWorld(rect->right, rect->bottom, 1, true);
}

GWorldPtr NewGWorldForRect(const Rect* rect, GWorldPtr model) {
  if (!rect) return nullptr;
  return NewWorld(rect->right - rect->left, rect->bottom - rect->top, ScaleOf(model),
                  GWorldHasAlpha(model));
}

void CopyGWorldPixels(GWorldPtr source, GWorldPtr destination, uint8_t red, uint8_t green,
                      uint8_t blue, uint8_t alpha) {
  PixelView dst(destination);
  if (!dst.ok()) return;
  {
    // The block closes this view before ReadImage opens another on the same world.
    PixelView src(source);
    // Worlds of one layout copy as raw premultiplied rows, which avoids rounding through straight
    // colour. The alpha flags must agree, since raw rows would carry translucent pixels into a
    // world that has to stay opaque.
    if (src.ok() && src.width() == dst.width() && src.height() == dst.height() &&
        ScaleOf(source) == ScaleOf(destination) && src.rowBytes() == dst.rowBytes() &&
        src.alpha() == dst.alpha()) {
      for (int32_t y = 0; y < dst.height(); ++y)
        std::memcpy(dst.base() + static_cast<int64_t>(y) * dst.rowBytes(),
                    src.base() + static_cast<int64_t>(y) * src.rowBytes(),
                    static_cast<size_t>(dst.width()) * 4);
      return;
    }
  }
  const Image src = ReadImage(source);
  // Otherwise the source is centred, not scaled: 40 pixels across 100 gives ox -30, so columns 30
  // to 69 take the source and the rest the given colour.
  const int32_t ox = (src.width - dst.width()) / 2, oy = (src.height - dst.height()) / 2;
  for (int32_t y = 0; y < dst.height(); ++y)
    for (int32_t x = 0; x < dst.width(); ++x)
      dst.Set(x, y, src.Inside(x + ox, y + oy) ? src.At(x + ox, y + oy) : Rgba{red, green, blue, alpha});
}

GWorldPtr DuplicateGWorld(GWorldPtr world) {
  if (!world) return nullptr;
  GWorldPtr copy = NewWorld(world->PortRect.right, world->PortRect.bottom, ScaleOf(world),
                            GWorldHasAlpha(world));
  if (copy) CopyGWorldPixels(world, copy, 0, 0, 0, 0);
  return copy;
}

GWorldPtr DuplicateGWorldAtScale(GWorldPtr world, uint16_t newScale) {
  if (!world || newScale == 0) return nullptr;
  const int32_t old = ScaleOf(world);
  // Keeps the pixels and changes the units: 100 units at scale 2 become 200 units at scale 1. The
  // division truncates, so 101 units at scale 1 become 50 at scale 2 and one pixel column is
  // dropped.
  GWorldPtr copy = NewWorld(world->PortRect.right * old / newScale,
                            world->PortRect.bottom * old / newScale, newScale, GWorldHasAlpha(world));
  if (copy) CopyGWorldPixels(world, copy, 0, 0, 0, 0);
  return copy;
}

GWorldPtr CropGWorldOnColor(GWorldPtr world, const Rect* margins, uint8_t red, uint8_t green,
                            uint8_t blue, int16_t alphaPercent) {
  if (!world || !margins) return nullptr;
  const Rect& b = world->PortRect;
  const int32_t width = (b.right + margins->right) - (b.left - margins->left);
  const int32_t height = (b.bottom + margins->bottom) - (b.top - margins->top);
  GWorldPtr out = NewWorld(std::max(0, width), std::max(0, height), ScaleOf(world), true);
  if (!out) return nullptr;
  // Reading the new world yields an Image of just the size that WriteImage requires; the fill
  // replaces its pixels.
  Image image = ReadImage(out);
  image.Fill(Rgba{red, green, blue, static_cast<uint8_t>(AlphaFromPercent(alphaPercent))});
  const int32_t s = ScaleOf(world);
  BlendImages(ReadImage(world), &image, (margins->left - b.left) * s, (margins->top - b.top) * s, 1);
  WriteImage(out, image);
  return out;
}

GWorldPtr ResizeGWorld(GWorldPtr world, bool alphaOnly, float width, float height) {
  if (!world) return nullptr;
  const int32_t s = ScaleOf(world);
  // Rounds fractions up: 10.3 becomes 11, while 10 stays 10. A fraction under 0.001 is dropped.
  const auto W = static_cast<int32_t>(std::floor(static_cast<double>(width) + 0.999));
  const auto H = static_cast<int32_t>(std::floor(static_cast<double>(height) + 0.999));
  // A target of one unit is a real image; below that the result is empty.
  if (W < 1 || H < 1 || int64_t{W} * s > kMaxBufferSide || int64_t{H} * s > kMaxBufferSide)
    return NewWorld(0, 0, static_cast<uint16_t>(s), GWorldHasAlpha(world));
  // The pixel size must equal that of the world made next, or WriteImage writes nothing.
  const Image out = ResizeImage(ReadImage(world), W * s, H * s, alphaOnly);
  GWorldPtr result = NewWorld(W, H, static_cast<uint16_t>(s), GWorldHasAlpha(world));
  if (result) WriteImage(result, out);
  return result;
}

GWorldPtr ResampleGWorldBilinear(GWorldPtr world, int32_t width, int32_t height, bool alphaOnly) {
  if (!world) return nullptr;
  const int32_t s = ScaleOf(world);
  // An unchanged size gives null, not a copy, so null does not always mean failure here.
  if (width == world->PortRect.right && height == world->PortRect.bottom) return nullptr;
  if (width < 0 || height < 0 || int64_t{width} * s > kMaxBufferSide || int64_t{height} * s > kMaxBufferSide)
    return nullptr;
  // Goes straight to interpolation, without the block averaging that ResizeGWorld gets from
  // ResizeImage, so strong reductions skip source pixels.
  const Image out = ResampleImage(ReadImage(world), width * s, height * s, alphaOnly);
  GWorldPtr result = NewWorld(width, height, static_cast<uint16_t>(s), GWorldHasAlpha(world));
  if (result) WriteImage(result, out);
  return result;
}

// Keeps the size in units and resamples the pixels: 50 units go from 50 pixels at scale 1 to 100
// at scale 2. DuplicateGWorldAtScale does the reverse.
GWorldPtr ChangeGWorldPixelScale(GWorldPtr world, uint16_t newScale) {
  if (!world || newScale == 0) return nullptr;
  if (ScaleOf(world) == newScale) return DuplicateGWorld(world);
  // Changes the caller's world as well; an equal scale returns before this.
  TurnAlphaOn(world);
  const Rect b = world->PortRect;
  if (int64_t{b.right} * newScale > kMaxBufferSide || int64_t{b.bottom} * newScale > kMaxBufferSide)
    return nullptr;
  const Image out = ResizeImage(ReadImage(world), b.right * newScale, b.bottom * newScale, false);
  GWorldPtr result = NewWorld(b.right, b.bottom, newScale, true);
  if (result) WriteImage(result, out);
  return result;
}

GWorldPtr ResizeGWorldToRect(GWorldPtr world, const Rect* rect) {
  if (!world || !rect) return nullptr;
  TurnAlphaOn(world);
  return ResizeGWorld(world, false, static_cast<float>(rect->right - rect->left),
                      static_cast<float>(rect->bottom - rect->top));
}

GWorldPtr ResizeGWorldByPercent(GWorldPtr world, bool keepFractions, float horizontal,
                                float vertical) {
  if (!world) return nullptr;
  const Rect& b = world->PortRect;
  // Without fractions the size is cut to whole units: 33 percent of 50 is 16.5 and gives 16. With
  // them ResizeGWorld receives 16.5 and rounds up to 17, and the alpha channel is not turned on.
  if (!keepFractions) {
    TurnAlphaOn(world);
    const auto w = static_cast<int32_t>(b.right * horizontal / 100) - b.left;
    const auto h = static_cast<int32_t>(b.bottom * vertical / 100) - b.top;
    return ResizeGWorld(world, false, static_cast<float>(w), static_cast<float>(h));
  }
  return ResizeGWorld(world, false, b.right * horizontal / 100, b.bottom * vertical / 100);
}

GWorldPtr RotateGWorld(GWorldPtr world, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha,
                       float degrees) {
  if (!world) return nullptr;
  const int32_t s = ScaleOf(world);
  int32_t w = 0, h = 0;
  RotatedSize(world->PortRect.right, world->PortRect.bottom, degrees, &w, &h);
  if (int64_t{w} * s > kMaxBufferSide || int64_t{h} * s > kMaxBufferSide) return nullptr;
  GWorldPtr result = NewWorld(w, h, static_cast<uint16_t>(s), GWorldHasAlpha(world));
  if (!result) return nullptr;
  const Image out = RotateImage(ReadImage(world), w * s, h * s, degrees, Rgba{red, green, blue, alpha});
  WriteImage(result, out);
  return result;
}

GWorldSample SampleGWorldBilinear(GWorldPtr world, double x, double y, GWorldSample fallback) {
  // x and y are pixel positions. The whole world is read for each sample, so many samples are
  // cheaper with one ReadImage and SampleBilinear.
  const Rgba c = SampleBilinear(ReadImage(world), x, y,
                                Rgba{fallback.red, fallback.green, fallback.blue, fallback.alpha});
  return GWorldSample{c.r, c.g, c.b, c.a};
}

GWorldPtr NewShadowGWorld(GWorldPtr world, int16_t dx, int16_t dy, uint8_t red, uint8_t green,
                          uint8_t blue, int16_t radius, int16_t opacityPercent, int16_t* xOffset,
                          int16_t* yOffset) {
  if (!world) return nullptr;
  const Rect b = world->PortRect;
  // The shadow's rectangle is the world's, moved and grown by the radius; the result is the union
  // of both. A world from 0 to 100 with dx 5 and radius 8 has its shadow from -3 to 113, so xo is
  // 3 and the width 116.
  const int32_t sl = b.left + dx - radius, st = b.top + dy - radius;
  const int32_t sr = b.right + dx + radius, sb = b.bottom + dy + radius;
  const int32_t xo = sl < 0 ? -sl : 0, yo = st < 0 ? -st : 0;
  const int32_t ul = std::min<int32_t>(sl, b.left), ut = std::min<int32_t>(st, b.top);
  const int32_t ur = std::max<int32_t>(sr, b.right), ub = std::max<int32_t>(sb, b.bottom);
  const int32_t s = ScaleOf(world);
  GWorldPtr out = NewWorld(ur - ul, ub - ut, static_cast<uint16_t>(s), true);
  if (!out) return nullptr;
  Image image = ReadImage(out);
  // The shadow colour goes everywhere at alpha 0, because the blur spreads alpha only and the
  // colour must already be there.
  image.Fill(Rgba{red, green, blue, 0});
  const Image src = ReadImage(world);
  for (int32_t y = 0; y < src.height; ++y)
    for (int32_t x = 0; x < src.width; ++x) {
      const int32_t a = src.At(x, y).a;
      if (a <= 0) continue;
      const int32_t tx = x + (xo + dx) * s, ty = y + (yo + dy) * s;
      if (image.Inside(tx, ty)) image.At(tx, ty).a = static_cast<uint8_t>((a * opacityPercent / 100) & 0xFF);
    }
  if (radius > 0) BlurImageAlpha(&image, radius * s, false);
  // The blur comes before this step, or it would soften the world's own edges too.
  BlendImages(src, &image, xo * s, yo * s, 0);
  WriteImage(out, image);
  if (xOffset) *xOffset = static_cast<int16_t>(xo);
  if (yOffset) *yOffset = static_cast<int16_t>(yo);
  return out;
}

GWorldPtr RenderToAlphaGWorld(const Rect* rect, uint16_t pixelScale, bool renderAtScale,
                              RenderToAlphaProc procedure, void* reference) {
  if (!rect) return nullptr;
  if (pixelScale == 0) pixelScale = 1;
  const uint16_t s = renderAtScale ? pixelScale : 1;
  const int32_t w = rect->right - rect->left, h = rect->bottom - rect->top;
  GWorldPtr black = NewWorld(w, h, s, true);
  GWorldPtr white = NewWorld(w, h, s, true);
  if (!black || !white) {
    DisposeGWorld(black);
    DisposeGWorld(white);
    return nullptr;
  }
  // The whole of both worlds is filled, whatever the rectangle's origin.
  const Rect all{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
  FillGWorldRectRGBA(black, &all, 0, 0, 0, 100, 2);
  FillGWorldRectRGBA(white, &all, 255, 255, 255, 100, 2);
  if (procedure) {
    // The procedure runs twice and must draw the same each time, since the alpha comes from the
    // difference. The block ends ScopedPort before white, made current here, is disposed.
    ScopedPort saved(black);
    procedure(black, renderAtScale, reference);
    SetGWorld(white);
    procedure(white, renderAtScale, reference);
  }
  Image on = ReadImage(black);
  const Image off = ReadImage(white);
  if (on.pixels.size() == off.pixels.size()) {
    for (size_t k = 0; k < on.pixels.size(); ++k) {
      Rgba& c = on.pixels[k];
      // Over black a pixel shows its colour times alpha, over white the same plus 255 - a, so
      // black minus white plus 255 is the alpha. Colour 200 at alpha 128 reads 100 and 227, which
      // gives 128 back and then 100 * 255 / 128 = 199. Only red decides the alpha.
      const int32_t a = std::clamp(c.r - off.pixels[k].r + 255, 0, 255);
      if (a != 0) {
        c.r = static_cast<uint8_t>(std::min(255, c.r * 255 / a));
        c.g = static_cast<uint8_t>(std::min(255, c.g * 255 / a));
        c.b = static_cast<uint8_t>(std::min(255, c.b * 255 / a));
      }
      c.a = static_cast<uint8_t>(a);
    }
    WriteImage(black, on);
  }
  DisposeGWorld(white);
  // Drawn at scale 1 but wanted at another: the resampled copy replaces black, and is null when it
  // cannot be made.
  if (s != pixelScale) {
    GWorldPtr scaled = ChangeGWorldPixelScale(black, pixelScale);
    DisposeGWorld(black);
    return scaled;
  }
  return black;
}

void BlendGWorldAt(GWorldPtr source, GWorldPtr destination, int16_t x, int16_t y, int16_t mode) {
  if (!source || !destination) return;
  GWorldPtr temporary = nullptr;
  // BlendImages pairs pixel with pixel, so both worlds need one scale.
  if (ScaleOf(source) != ScaleOf(destination)) {
    temporary = ChangeGWorldPixelScale(source, ScaleOf(destination));
    if (!temporary) return;
    source = temporary;
  }
  const int32_t s = ScaleOf(destination);
  const int32_t ox = (x + source->PortRect.left - destination->PortRect.left) * s;
  const int32_t oy = (y + source->PortRect.top - destination->PortRect.top) * s;
  Image dst = ReadImage(destination);
  BlendImages(ReadImage(source), &dst, ox, oy, mode);
  WriteImage(destination, dst);
  DisposeGWorld(temporary);
}

void BlurGWorld(GWorldPtr world, int16_t radius, bool opaqueEdges) {
  if (radius < 1 || !world) return;
  Image image = ReadImage(world);
  // Only alpha is blurred, so a world without the channel keeps its look.
  BlurImageAlpha(&image, radius * ScaleOf(world), opaqueEdges);
  WriteImage(world, image);
}

void AdjustGWorldColors(GWorldPtr world, float brightness, float contrast, float saturation) {
  const double k = (contrast + 100.0) * 0.01, q = (saturation + 100.0) * 0.01;
  ForEachPixel(world, [&](Rgba& c, int32_t, int32_t) {
    // Contrast spreads around 128 after the brightness is added: 100 with brightness 10 and
    // contrast 50 gives -18 * 1.5 + 128 = 101.
    double c1[3] = {(c.r + brightness - 128.0) * k + 128, (c.g + brightness - 128.0) * k + 128,
                    (c.b + brightness - 128.0) * k + 128};
    const double m1 = (std::min({c1[0], c1[1], c1[2]}) + std::max({c1[0], c1[1], c1[2]})) / 2;
    double c2[3];
    // Saturation spreads the channels around m1, halfway between the least and the greatest: (200,
    // 100, 50) has 125, and factor 0 turns all three into it.
    for (int i = 0; i < 3; ++i) c2[i] = (c1[i] - m1) * q + m1;
    const double m2 = (std::min({c2[0], c2[1], c2[2]}) + std::max({c2[0], c2[1], c2[2]})) / 2;
    uint8_t* out[3] = {&c.r, &c.g, &c.b};
    for (int i = 0; i < 3; ++i) {
      // The spread keeps the midpoint, so m2 matches m1 up to rounding and the ratio is about 1;
      // for black both are 0 and the NaN becomes 0.
      double v = c2[i] * m1 / m2;
      if (std::isnan(v)) v = 0;
      v = std::clamp(v, 0.0, 255.0);
      *out[i] = static_cast<uint8_t>(v + 0.5 > 255 ? 255 : v + 0.5);
    }
  });
}
