// Antialiased shapes for the theme code: rectangles, rounded rectangles,
// ovals, tabs (rounded top corners) and lines, stroked with a width or
// filled with a plain colour or a two-, three- or four-colour gradient,
// drawn on the current port; and image files loaded and drawn for it.
// Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"

struct GraphicsPort;

struct SmoothShape {
  float left, top, right, bottom;
  float radius;  // rounded kinds; negative: the roundest corners
};

// Kinds: 0 rectangle, 1 rounded rectangle, 3 oval, 4 line from (left, top)
// to (right, bottom), 5 tab. 1 and 5 with radius 0 draw as 0.
enum SmoothShapeKind : int16_t {
  kSmoothRect = 0,
  kSmoothRoundRect = 1,
  kSmoothOval = 3,
  kSmoothLine = 4,
  kSmoothTab = 5,
};

struct SmoothShapeStyle {
  float lineWidth;
  uint16_t direction;  // 0 vertical (top to bottom), other horizontal
  uint8_t fillKind;    // 1 plain colour, 2, 3 or 4 colours of a gradient
  uint8_t unused;
  RGBColor colors[4];  // the first is also the stroke and plain colour
};

// flag 0: stroke the outline with the style's width; 1: fill.
void CreatePathFromShape(int16_t kind, const SmoothShape* shape, int16_t fill, const SmoothShapeStyle* style);

void DrawSmoothShape(uint32_t rgb, float x0, float y0, float x1, float y1, float width);
void FillSmoothOval(const Rect* rect, uint32_t rgb);
void FrameSmoothOval(const Rect* rect, uint32_t rgb, float width);
void FillSmoothRoundRectGradient(uint16_t direction, const Rect* rect, uint32_t c1, uint32_t c2, uint32_t c3,
                                 float radius);
void FrameSmoothRoundRect(const Rect* rect, uint32_t rgb, float width, float radius);
void DrawSmoothGreyLine(float x0, float y0, float x1, float y1, float width, float grey);
void FrameSmoothGreyRect(const Rect* rect, float width, float grey);
void FillSmoothGreyRect(const Rect* rect, float grey);
void FillSmoothGreyRectGradient(uint16_t direction, const Rect* rect, float grey1, float grey2);
void FrameSmoothGreyRoundRect(const Rect* rect, float width, float radius, float grey);
void FillSmoothGreyRoundRect(const Rect* rect, float radius, float grey);
// g3 below 0: a two-grey gradient of g1 and g2.
void FillSmoothGreyRoundRectGradient(uint16_t direction, const Rect* rect, float radius, float g1, float g2, float g3,
                                     float g4);

// A new offscreen of an image file, or null. The port's structure mode is
// put back afterwards.
GraphicsPort* LoadImageFileAsGWorld(const char* path);
// The whole offscreen blended into the destination; null draws nothing.
int16_t DrawImageInPort(const Rect* destination, GraphicsPort* image);
void ThemeImageHookStub(int32_t value, void* pointer);
