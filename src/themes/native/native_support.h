// Helpers of the native-look files: the structure-mode scope, coordinate
// moves, dirty marking and the shape calls in the look's terms. Every
// rectangle handed to the shape calls is in structure coordinates.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "graphics/geometry.h"
#include "themes/appearance.h"

struct GraphicsPort;

// Saves the drawing state, optionally enters structure mode, and puts both
// back at the end of the scope.
class NativeDrawScope {
 public:
  explicit NativeDrawScope(bool structureMode = true);
  ~NativeDrawScope();
  NativeDrawScope(const NativeDrawScope&) = delete;
  NativeDrawScope& operator=(const NativeDrawScope&) = delete;
  GraphicsPort* port() const { return port_; }

 private:
  GraphicsPort* port_;
  uint8_t previousMode_;
  bool structure_;
  ThemeDrawingState saved_;
};

// Content coordinates to structure coordinates of the current port.
Rect ToStructure(const Rect& content);
int16_t StructureTop();
int16_t StructureLeft();
// Marks a structure rectangle of the current port dirty.
void MarkDirty(const Rect& rect);

Rect Outset(const Rect& r, int by);
bool IsEmpty(const Rect& r);
uint32_t GreyRGB(float grey);

// Fills a shape: kind 0 rectangle, 1 rounded (radius < 0 roundest), 3 oval;
// one colour, or a gradient of two to four stops (direction 0 top to
// bottom, else left to right).
void FillNative(int16_t kind, const Rect& r, float radius, const uint32_t* colours, int count, uint16_t direction = 0);
void FillNativeGreys(int16_t kind, const Rect& r, float radius, const float* greys, int count, uint16_t direction = 0);
void FrameNative(int16_t kind, const Rect& r, float radius, float width, uint32_t colour);
void LineNative(float x0, float y0, float x1, float y1, float width, uint32_t colour);
