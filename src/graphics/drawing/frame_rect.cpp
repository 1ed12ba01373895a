/*
 * Sends a rectangle's frame to one of three places: the float layer when the port is not in
 * integer mode, the region being captured, or the pen's line drawing.
 */
#include "graphics/drawing/frame_rect.h"

#include <cstdint>

#include "graphics/float/float_drawing.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/drawing/pen.h"
#include "graphics/regions/region.h"

namespace {
constexpr uint16_t kFrameRectOpcode = 0x30;
}  // namespace

void FrameRect(const Rect* rect) {
  GraphicsPort* port = GetQDThePort();
  if (!port || !rect) return;
  if (port->IntegerCoordinatesFlag == 0 && !IsCapturingRegion(port)) {
    FRect f;
    RectToFRect(rect, &f);
    return FrameRectF(&f);
  }
  if (IsCapturingRegion(port)) {
    CollectShapeOutline(0, rect->left, rect->top, rect->right, rect->bottom, 0, 0, 0, 0);
    return;
  }
  if (port->PnVis >= 0 && rect->right > rect->left && rect->bottom > rect->top) {
    const Point saved = port->PnLoc;
    const float savedF[2] = {port->PnLocF[0], port->PnLocF[1]};
    FrameRectLines(rect->left, rect->top, rect->right, rect->bottom);
    // FrameRectLines leaves the pen at the inner bottom right corner; framing must not move it.
    port->PnLoc = saved;
    port->PnLocF[0] = savedF[0];
    port->PnLocF[1] = savedF[1];
  }
  // Outside the test above, so a hidden pen or an empty rectangle is still recorded.
  RecordPortOpcode(port, kFrameRectOpcode, rect, sizeof *rect);
}

void FrameRect32(const Rect32* rect) {
  if (!rect) return;
  Rect r{};
  if (!ClampRect32To16(rect, &r)) return;
  FrameRect(&r);
}
