// Straight RGBA images in memory, on which the world operations do their
// work before writing the result back once.
#pragma once
#include <cstdint>
#include <vector>

#include "pictures/gworld_access.h"

struct Image {
  int32_t width = 0;
  int32_t height = 0;
  bool alpha = false;
  std::vector<Rgba> pixels;

  bool Inside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  Rgba& At(int32_t x, int32_t y) { return pixels[static_cast<size_t>(y) * width + x]; }
  const Rgba& At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  void Fill(Rgba c) { pixels.assign(pixels.size(), c); }
};

Image MakeImage(int32_t width, int32_t height, bool alpha);
Image ReadImage(GWorldPtr world);
void WriteImage(GWorldPtr world, const Image& image);

// Pixel sizes. Reductions by whole factors average blocks first, so that
// every source pixel counts; the rest is bilinear.
Image ResizeImage(const Image& source, int32_t width, int32_t height, bool alphaOnly);
Image ResampleImage(const Image& source, int32_t width, int32_t height, bool alphaOnly);
// The bounding size of a width x height image turned by the angle.
void RotatedSize(int32_t width, int32_t height, double degrees, int32_t* outWidth,
                 int32_t* outHeight);
Image RotateImage(const Image& source, int32_t width, int32_t height, double degrees, Rgba fallback);
Rgba SampleBilinear(const Image& source, double x, double y, Rgba fallback);
// The source's pixel (i, j) lands on (x + i, y + j) of the destination.
void BlendImages(const Image& source, Image* destination, int32_t x, int32_t y, int32_t mode);
// Box blur of the alpha channel over 2 x radius pixels, across then down.
void BlurImageAlpha(Image* image, int32_t radius, bool opaqueEdges);
