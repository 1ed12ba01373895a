/*
 * Ties the native look's drawing to the current port and turns its rectangles, greys and colours
 * into smooth-shape calls. A caller opens a NativeDrawScope, moves its content rectangle with
 * ToStructure, draws with the fill, frame and line helpers, and then passes the same structure
 * rectangle to MarkDirty. The helpers keep no state of their own; they look up the current port at
 * each call, so the port must stay the same throughout a scope. Fills in greys are converted and
 * passed on to the colour fill, while frames and lines build their own one-colour style.
 */
#include "themes/native/native_support.h"

#include <algorithm>

#include "foundation/saturate.h"
#include "graphics/float/smooth_shapes.h"
#include "graphics/graphics_port.h"

// Without a port nothing is saved or switched, and the destructor does nothing either. Otherwise
// the drawing state is saved before structure mode is entered.
NativeDrawScope::NativeDrawScope(bool structureMode)
    : port_(GetQDThePort()), previousMode_(0), structure_(structureMode), saved_(nullptr) {
  if (!port_) return;
  GetThemeDrawingState(&saved_);
  if (structure_) previousMode_ = SetPortStructureMode(port_, 1);
}

NativeDrawScope::~NativeDrawScope() {
  if (!port_) return;
  // Undone in the reverse order of the constructor. The previous mode is put back rather than
  // cleared, so a scope nested in another one leaves the outer structure mode on.
  if (structure_) SetPortStructureMode(port_, previousMode_);
  if (saved_) SetThemeDrawingState(saved_, true);
}

int16_t StructureTop() {
  const GraphicsPort* port = GetQDThePort();
  return port ? port->StructureInsets[0] : 0;
}
int16_t StructureLeft() {
  const GraphicsPort* port = GetQDThePort();
  return port ? port->StructureInsets[1] : 0;
}

Rect ToStructure(const Rect& content) {
  // The insets are added to both edges, so the size stays the same: with a top inset of 22, a
  // content rectangle from 10 to 30 becomes 32 to 52. Without a port the shift is zero.
  const int16_t dh = StructureLeft(), dv = StructureTop();
  return Rect{static_cast<int16_t>(content.top + dv), static_cast<int16_t>(content.left + dh),
              static_cast<int16_t>(content.bottom + dv), static_cast<int16_t>(content.right + dh)};
}

void MarkDirty(const Rect& rect) {
  const GraphicsPort* port = GetQDThePort();
  if (!port || IsEmpty(rect)) return;
  // Dirty rectangles count from the port's bounds origin: with bounds starting at -5, a left edge
  // of 0 is marked as 5.
  const Rect& b = port->PortBits.bounds;
  AddPortDirtyRect(static_cast<int16_t>(rect.left - b.left), static_cast<int16_t>(rect.top - b.top),
                   static_cast<int16_t>(rect.right - b.left), static_cast<int16_t>(rect.bottom - b.top));
}

Rect Outset(const Rect& r, int by) { return MakeRect(r.left - by, r.top - by, r.right + by, r.bottom + by); }
bool IsEmpty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

uint32_t GreyRGB(float grey) {
  // Out-of-range greys are clamped, and the added 0.5 rounds to nearest: 0.5 gives 127.5 + 0.5 =
  // 128, so 0x808080.
  const auto v = static_cast<uint32_t>(std::clamp(grey, 0.0f, 1.0f) * 255.0f + 0.5f);
  return v << 16 | v << 8 | v;
}

namespace {

RGBColor Colour(uint32_t rgb) {
  auto channel = [](uint32_t v) { return static_cast<uint16_t>((v & 0xFF) * 257); };
  return RGBColor{channel(rgb >> 16), channel(rgb >> 8), channel(rgb)};
}

SmoothShape Shape(const Rect& r, float radius) {
  return SmoothShape{float(r.left), float(r.top), float(r.right), float(r.bottom), radius};
}

}  // namespace

void FillNative(int16_t kind, const Rect& r, float radius, const uint32_t* colours, int count, uint16_t direction) {
  if (IsEmpty(r) || count < 1) return;
  // The style holds four colours, so further stops are ignored. Slots past count keep the zeros of
  // the initialiser.
  count = std::min(count, 4);
  SmoothShapeStyle style{0, direction, static_cast<uint8_t>(count), 0, {}};
  for (int i = 0; i < count; ++i) style.colors[i] = Colour(colours[i]);
  const SmoothShape shape = Shape(r, radius);
  CreatePathFromShape(kind, &shape, 1, &style);
}

void FillNativeGreys(int16_t kind, const Rect& r, float radius, const float* greys, int count, uint16_t direction) {
  uint32_t colours[4];
  // Clamped before the loop to protect the four-element array. A count of zero or less becomes 0,
  // and FillNative then draws nothing.
  count = std::clamp(count, 0, 4);
  for (int i = 0; i < count; ++i) colours[i] = GreyRGB(greys[i]);
  FillNative(kind, r, radius, colours, count, direction);
}

void FrameNative(int16_t kind, const Rect& r, float radius, float width, uint32_t colour) {
  if (IsEmpty(r)) return;
  SmoothShapeStyle style{width, 0, 1, 0, {Colour(colour), {}, {}, {}}};
  const SmoothShape shape = Shape(r, radius);
  CreatePathFromShape(kind, &shape, 0, &style);
}

void LineNative(float x0, float y0, float x1, float y1, float width, uint32_t colour) {
  SmoothShapeStyle style{width, 0, 1, 0, {Colour(colour), {}, {}, {}}};
  // The shape's left, top, right and bottom carry the two end points. There is no IsEmpty test as
  // in FrameNative, because a horizontal line has equal y values and would be dropped as empty.
  const SmoothShape shape{x0, y0, x1, y1, 0};
  CreatePathFromShape(kSmoothLine, &shape, 0, &style);
}
