#include "graphics/frame_rect.h"

#include <algorithm>
#include <cstdint>

#include "graphics/clip_cache.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "graphics/offscreen.h"
#include "graphics/pixel_procs.h"

namespace {

constexpr uint16_t kFrameRectOpcode = 0x30;

// Fills an inclusive rectangle of local coordinates, clipped to the visible
// and clip regions and to the port's pixels, through the span-fill slot so
// that region capture sees it too.
void FillLocalRectClipped(GraphicsPort* port, int32_t left, int32_t top, int32_t right,
                          int32_t bottom) {
  FillPixelRectProc fill = GetPixelProcTable().fillRect;
  if (!fill || right < left || bottom < top) return;
  const int32_t bl = port->PortBits.bounds.left, bt = port->PortBits.bounds.top;
  const Rect clip = GetClipCacheRect();
  // Exclusive limits in bitmap coordinates.
  int32_t cl = clip.left - bl, ct = clip.top - bt, cr = clip.right - bl, cb = clip.bottom - bt;
  if (port->StructureMode == 1) {
    cl = std::max(cl, 0);
    ct = std::max(ct, 0);
    cr = std::min(cr, GetPortBufferWidth(port));
    cb = std::min(cb, GetPortBufferHeight(port));
  } else {
    cl = std::max(cl, 0);
    ct = std::max(ct, 0);
    cr = std::min(cr, port->PortRect.right - port->PortRect.left);
    cb = std::min(cb, port->PortRect.bottom - port->PortRect.top);
  }
  const int32_t l = std::max(left - bl, cl), t = std::max(top - bt, ct);
  const int32_t r = std::min(right - bl, cr - 1), b = std::min(bottom - bt, cb - 1);
  if (r < l || b < t) return;
  // Every value lies inside the clip, which came from 16-bit rectangles.
  const auto i16 = [](int32_t v) { return static_cast<int16_t>(v); };
  BeginPixelAccess(i16(l), i16(t), i16(r), i16(b));
  fill(i16(l), i16(t), i16(r), i16(b), i16(t + bt), i16(bl));
  EndPixelAccess();
}

}  // namespace

// FIXME: the float layer takes over a port in float mode, and the pen's pixel
// pattern tiles the edges, once the pen and integer lines arrive; until then
// every port is framed with the solid or 8x8 pen pattern here.
void FrameRect(const Rect* rect) {
  GraphicsPort* port = GetQDThePort();
  if (!port || !rect) return;
  const int32_t left = rect->left, top = rect->top, right = rect->right, bottom = rect->bottom;
  const int32_t penW = port->PnSize.h, penH = port->PnSize.v;
  if (port->PnVis >= 0 && right > left && bottom > top && penW > 0 && penH > 0) {
    EnsurePortBuffer(port);
    // Each pixel is drawn once, so an xor pen leaves no corner inverted back.
    if (2 * penW >= right - left || 2 * penH >= bottom - top) {
      FillLocalRectClipped(port, left, top, right - 1, bottom - 1);
    } else {
      FillLocalRectClipped(port, left, top, right - 1, top + penH - 1);
      FillLocalRectClipped(port, left, bottom - penH, right - 1, bottom - 1);
      FillLocalRectClipped(port, left, top + penH, left + penW - 1, bottom - penH - 1);
      FillLocalRectClipped(port, right - penW, top + penH, right - 1, bottom - penH - 1);
    }
  }
  RecordPortOpcode(port, kFrameRectOpcode, rect, sizeof *rect);
}

void FrameRect32(const Rect32* rect) {
  if (!rect) return;
  Rect r{};
  if (!ClampRect32To16(rect, &r)) return;
  FrameRect(&r);
}
