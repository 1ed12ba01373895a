// The frame every window gets until the standard window definition and the
// themes exist: a one-pixel black border, a title strip that drags the
// window (dark while the window is highlighted) and, for windows with a
// close box, a close box at the strip's left.
#include "graphics/colors/colors.h"
#include "graphics/drawing/frame_rect.h"
#include "graphics/drawing/shapes.h"
#include "graphics/geometry.h"
#include "ui/windows/window_manager.h"

namespace {

struct Insets {
  int16_t top, left, bottom, right;
};

// The top inset is the title strip, the other three a one-pixel border. Classes in the menu range
// get no frame at all, so their structure and content rectangles are equal and code below can take
// a zero top as having no strip.
Insets InsetsOf(const WindowRecord* w) {
  if (w->windowClass >= kMenuWindowClassFirst && w->windowClass <= kMenuWindowClassLast) return {0, 0, 0, 0};
  if (w->windowClass == kFloatingWindowClass) return {10, 1, 1, 1};
  return {16, 1, 1, 1};
}

// Global content rectangle: ScreenPosition gives the corner and PortRect only the size. At v 100,
// h 50 with a port 200 wide and 80 high the result is top 100, left 50, bottom 180, right 250.
Rect Content(const WindowRecord* w) {
  const Point at = w->port.ScreenPosition;
  const int16_t width = static_cast<int16_t>(w->port.PortRect.right - w->port.PortRect.left);
  const int16_t height = static_cast<int16_t>(w->port.PortRect.bottom - w->port.PortRect.top);
  return Rect{at.v, at.h, static_cast<int16_t>(at.v + height), static_cast<int16_t>(at.h + width)};
}

// Content grown outward by the insets. The content 100, 50, 180, 250 of a document window becomes
// 84, 49, 181, 251.
Rect Structure(const WindowRecord* w) {
  const Rect c = Content(w);
  const Insets in = InsetsOf(w);
  return Rect{static_cast<int16_t>(c.top - in.top), static_cast<int16_t>(c.left - in.left),
              static_cast<int16_t>(c.bottom + in.bottom), static_cast<int16_t>(c.right + in.right)};
}

// In structure coordinates (0, 0 at the frame's top left).
Rect CloseBox(const WindowRecord* w) {
  const Insets in = InsetsOf(w);
  // Follows the strip height: a 16-high strip gives a box of side 10, a 10-high one a side of 4,
  // leaving 3 above and below.
  const int16_t side = static_cast<int16_t>(in.top - 6);
  return Rect{3, 4, static_cast<int16_t>(3 + side), static_cast<int16_t>(4 + side)};
}

// Global coordinates, unlike CloseBox, and inside the content area, so HitTest must look for it
// before it answers wInContent.
Rect GrowBox(const WindowRecord* w) {
  const Rect c = Content(w);
  return Rect{static_cast<int16_t>(c.bottom - 15), static_cast<int16_t>(c.right - 15), c.bottom, c.right};
}

bool HasGrowBox(const WindowRecord* w) { return (w->procID == 0 || w->procID == 8) && w->windowClass == kDocumentWindowClass; }

void DrawPlainFrame(WindowRecord* w, int32_t pressed) {
  const Insets in = InsetsOf(w);
  if (in.top == 0 && in.left == 0) return;
  GraphicsPort* saved = GetCurrentPort();
  SetPort(&w->port);
  RGBColor fore{}, back{};
  GetForeColor(&fore);
  GetBackColor(&back);
  // Structure mode must be on before PortRect is read, because the rectangle is then used as the
  // whole frame with its origin at 0, 0.
  const uint8_t mode = SetPortStructureMode(&w->port, 1);
  const Rect all = w->port.PortRect;
  const RGBColor strip = w->hilited ? RGBColor{0x2000, 0x3000, 0x7000} : RGBColor{0xD000, 0xD000, 0xD000};
  const Rect title{0, 0, in.top, all.right};
  RGBForeColor(&strip);
  PaintRect(&title);
  const RGBColor black{0, 0, 0};
  RGBForeColor(&black);
  FrameRect(&all);
  if (w->goAwayFlag && in.top > 8) {
    const Rect box = CloseBox(w);
    const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
    RGBForeColor(pressed == wInGoAway ? &black : &white);
    PaintRect(&box);
    RGBForeColor(&black);
    FrameRect(&box);
  }
  // Undone while this port is still current, since the colour calls act on the current port; the
  // caller's port comes back last.
  SetPortStructureMode(&w->port, mode);
  RGBForeColor(&fore);
  RGBBackColor(&back);
  SetPort(saved);
}

// The point is global, v in the high 16 bits and h in the low 16: 0x00640032 is v 100, h 50. The
// signed casts keep coordinates left of or above the origin negative.
int32_t HitTest(const WindowRecord* w, int32_t packed) {
  const int16_t v = static_cast<int16_t>(static_cast<uint32_t>(packed) >> 16);
  const int16_t h = static_cast<int16_t>(packed & 0xFFFF);
  const Rect s = Structure(w), c = Content(w);
  if (!PtInRectHV(h, v, &s)) return wNoHit;
  if (PtInRectHV(h, v, &c)) {
    const Rect grow = GrowBox(w);
    return HasGrowBox(w) && PtInRectHV(h, v, &grow) ? wInGrow : wInContent;
  }
  if (w->goAwayFlag && InsetsOf(w).top > 8) {
    Rect box = CloseBox(w);
    // Moves the box from structure to global coordinates to match the point.
    OffsetRect(&box, s.left, s.top);
    if (PtInRectHV(h, v, &box)) return wInGoAway;
  }
  // Whatever is left of the frame drags, the thin side and bottom borders included.
  return wInDrag;
}

}  // namespace

// The meaning of parameter depends on the message: the pressed part for wDraw, the packed point
// for wHit. Other messages and a null window answer 0.
int32_t PlainWindowDef(int16_t, WindowRecord* window, int16_t message, int32_t parameter) {
  if (!window) return 0;
  switch (message) {
    case wDraw:
      DrawPlainFrame(window, parameter);
      return 0;
    case wHit:
      return HitTest(window, parameter);
    case wCalcRgns: {
      const Rect c = Content(window), s = Structure(window);
      if (window->contRgn) RectRgn(window->contRgn, &c);
      if (window->strucRgn) RectRgn(window->strucRgn, &s);
      return 0;
    }
    default:
      return 0;
  }
}
