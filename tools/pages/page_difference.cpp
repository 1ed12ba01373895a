// page_difference A.png B.png: the fraction of pixels in which two pages of
// the same size differ, after a 3x3 box blur of their grey levels (so that a
// shift of the smoothing along an edge does not count), by more than 48 of
// 255 levels. Prints the fraction; exit 0 when it was measured, 1 when a file
// cannot be read or the sizes differ. Used by the page reference tests.
// With --exact first it prints instead how many pixels differ at all, so
// that two encodings of the same pixels compare equal.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/platform_surface.h"

namespace {

std::vector<float> Blurred(const uint8_t* rgba, int32_t w, int32_t h) {
  std::vector<float> grey(static_cast<size_t>(w) * h), out(grey.size());
  for (size_t i = 0; i < grey.size(); ++i) {
    const uint8_t* p = rgba + 4 * i;
    // The mean of the three colour channels, whatever their order; pages are opaque.
    grey[i] = (p[0] + p[1] + p[2]) / 3.0f;
  }
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      float sum = 0;
      int32_t n = 0;
      for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx) {
          const int32_t u = x + dx, v = y + dy;
          if (u < 0 || v < 0 || u >= w || v >= h) continue;
          sum += grey[static_cast<size_t>(v) * w + u];
          ++n;
        }
      out[static_cast<size_t>(y) * w + x] = sum / n;
    }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const bool exact = argc == 4 && std::strcmp(argv[1], "--exact") == 0;
  if (exact) ++argv, --argc;
  if (argc != 3) {
    std::fprintf(stderr, "usage: page_difference [--exact] A.png B.png\n");
    return 2;
  }
  int32_t wa = 0, ha = 0, wb = 0, hb = 0;
  uint8_t* a = PlatformReadPng(argv[1], &wa, &ha);
  uint8_t* b = PlatformReadPng(argv[2], &wb, &hb);
  int status = 1;
  if (!a || !b) {
    std::fprintf(stderr, "page_difference: cannot read %s\n", !a ? argv[1] : argv[2]);
  } else if (wa != wb || ha != hb) {
    std::fprintf(stderr, "page_difference: sizes differ (%dx%d, %dx%d)\n", wa, ha, wb, hb);
  } else if (exact) {
    size_t differing = 0;
    for (size_t i = 0; i < static_cast<size_t>(wa) * ha; ++i) differing += std::memcmp(a + 4 * i, b + 4 * i, 4) != 0;
    std::printf("%zu\n", differing);
    status = 0;
  } else {
    const std::vector<float> ga = Blurred(a, wa, ha), gb = Blurred(b, wb, hb);
    size_t differing = 0;
    for (size_t i = 0; i < ga.size(); ++i)
      if (std::abs(ga[i] - gb[i]) > 48) ++differing;
    std::printf("%.6f\n", ga.empty() ? 0.0 : static_cast<double>(differing) / ga.size());
    status = 0;
  }
  if (a) PlatformFreePixels(a);
  if (b) PlatformFreePixels(b);
  return status;
}
