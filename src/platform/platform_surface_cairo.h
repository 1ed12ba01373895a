// The drawing surface's inside, for the platform files that hand cairo
// surfaces of their own (print jobs) to the drawing calls.
#pragma once
#include <cairo.h>

#include <cstdint>

struct PlatformSurface {
  cairo_surface_t* surface;
  uint8_t* pixels;  // the caller's block; null for vector targets
  int32_t width, height, rowBytes;
  // The drawing switches (CGContextSet...): what later drawing into the
  // surface takes; all on for a new surface.
  bool shouldAntialias = true, allowsAntialiasing = true;
  bool shouldSmoothFonts = true, allowsFontSmoothing = true;
  bool shouldSubpixelQuantizeFonts = true, allowsFontSubpixelPositioning = true;
};
