// The built-in look of framed elements: bevel lines in greys on the integer
// pen, drawn on the frame rectangle F (the content outset by the margins).
#include "foundation/saturate.h"
#include "themes/skins/skin_builtin_look.h"

#include <algorithm>

#include "graphics/colors/colors.h"
#include "graphics/drawing/frame_rect.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/shapes.h"
#include "graphics/graphics_port.h"
#include "themes/appearance.h"

namespace {

// Takes left, top, right, bottom, while Rect stores top, left, bottom, right. Callers do their
// sums in int, and saturating here keeps a sum beyond the 16-bit range from wrapping round to the
// other side.
Rect R(int left, int top, int right, int bottom) {
  return Rect{SaturateToSymmetricInt16(top), SaturateToSymmetricInt16(left), SaturateToSymmetricInt16(bottom),
              SaturateToSymmetricInt16(right)};
}
// A negative amount grows the rectangle, which element 1009 uses for its outline.
Rect Inset(const Rect& r, int by) { return R(r.left + by, r.top + by, r.right - by, r.bottom - by); }
bool Empty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

void Grey(uint16_t level) {
  const RGBColor c{level, level, level};
  RGBForeColor(&c);
}
void Colour(uint16_t red, uint16_t green, uint16_t blue) {
  const RGBColor c{red, green, blue};
  RGBForeColor(&c);
}

// The pen draws to the right of and below its point, so the far edges are at right - 1 and bottom
// - 1. The pen is left at the top right corner, and BottomRightLines depends on that.
void TopLeftLines(const Rect& r, uint16_t grey) {
  Grey(grey);
  MoveTo(r.left, SaturateToSymmetricInt16(r.bottom - 1));
  LineTo(r.left, r.top);
  LineTo(SaturateToSymmetricInt16(r.right - 1), r.top);
}
// Drawn right after TopLeftLines, from where its pen stopped.
void BottomRightLines(const Rect& r, uint16_t grey) {
  Grey(grey);
  // Steps down from the corner so the top right pixel keeps the first grey. For a rectangle from 0
  // to 10, the first pass runs (0,9), (0,0), (9,0) and this one (9,1), (9,9), (1,9), so the bottom
  // left pixel keeps the first grey too.
  Move(0, 1);
  LineTo(SaturateToSymmetricInt16(r.right - 1), SaturateToSymmetricInt16(r.bottom - 1));
  LineTo(SaturateToSymmetricInt16(r.left + 1), SaturateToSymmetricInt16(r.bottom - 1));
}
// The two calls must stay together and in this order, with no pen move between them. A light first
// grey and a dark second one look raised; swapped, they look sunken.
void Bevel(const Rect& r, uint16_t topLeft, uint16_t bottomRight) {
  TopLeftLines(r, topLeft);
  BottomRightLines(r, bottomRight);
}
void PaintGrey(const Rect& r, uint16_t grey) {
  Grey(grey);
  PaintRect(&r);
}
void FrameGrey(const Rect& r, uint16_t grey) {
  Grey(grey);
  FrameRect(&r);
}

// Fills the band with one line per pixel: columns for a horizontal band, rows for a vertical one.
// An active band runs through a blue gradient and an inactive one is flat grey.
void TitleBandLines(const Rect& band, bool active, bool vertical) {
  const int n = vertical ? band.bottom - band.top : band.right - band.left;
  // Also keeps n above zero for the division in mix.
  if (n <= 0 || Empty(band)) return;
  for (int i = 0; i < n; ++i) {
    if (active) {
      // Weights start and end by position. The first line is exactly the start colour, and the
      // last stays just short of the end: with n = 4 and i = 3, red is (3 * 0xA600 + 0x0A00) / 4 =
      // 0x7F00.
      auto mix = [&](int start, int end) { return static_cast<uint16_t>((i * end + (n - i) * start) / n); };
      Colour(mix(0x0A00, 0xA600), mix(0x2400, 0xCA00), mix(0x6A00, 0xF000));
    } else {
      Grey(0xA000);
    }
    if (vertical) {
      MoveTo(band.left, SaturateToSymmetricInt16(band.top + i));
      LineTo(SaturateToSymmetricInt16(band.right - 1), SaturateToSymmetricInt16(band.top + i));
    } else {
      MoveTo(SaturateToSymmetricInt16(band.left + i), band.top);
      LineTo(SaturateToSymmetricInt16(band.left + i), SaturateToSymmetricInt16(band.bottom - 1));
    }
  }
}

void WindowBevel(const Rect& f, const SkinFrameMargins& m) {
  Grey(0xC000);
  // The left margin sets the thickness on all four sides; a taller top margin is left for the
  // title band. The pen must return to 1 by 1 before the thin lines below.
  PenSize(m.left, m.left);
  FrameRect(&f);
  PenSize(1, 1);
  Grey(0xFFFF);
  // One pixel inside the edge, white runs along the top and down the left. The dark grey then
  // carries on from the same pen position along the bottom and up the right, stopping at top + 2
  // so the white corner survives.
  MoveTo(SaturateToSymmetricInt16(f.right - 2), SaturateToSymmetricInt16(f.top + 1));
  LineTo(SaturateToSymmetricInt16(f.left + 1), SaturateToSymmetricInt16(f.top + 1));
  LineTo(SaturateToSymmetricInt16(f.left + 1), SaturateToSymmetricInt16(f.bottom - 2));
  Grey(0x8000);
  LineTo(SaturateToSymmetricInt16(f.right - 2), SaturateToSymmetricInt16(f.bottom - 2));
  LineTo(SaturateToSymmetricInt16(f.right - 2), SaturateToSymmetricInt16(f.top + 2));
  Grey(0x0000);
  // Black goes on the outermost bottom and right edges only, which lifts the window off what lies
  // behind it.
  MoveTo(f.left, SaturateToSymmetricInt16(f.bottom - 1));
  LineTo(SaturateToSymmetricInt16(f.right - 1), SaturateToSymmetricInt16(f.bottom - 1));
  LineTo(SaturateToSymmetricInt16(f.right - 1), f.top);
}

void PopupWindowFrame(const Rect& f) {
  // The shadow takes the last row and column, and the black frame is made one pixel smaller to
  // leave them visible. For a frame from 0 to 20, the shadow lies on 19 and the black lines on 0
  // and 18.
  Grey(0x7000);
  MoveTo(SaturateToSymmetricInt16(f.left + 1), SaturateToSymmetricInt16(f.bottom - 1));
  LineTo(SaturateToSymmetricInt16(f.right - 1), SaturateToSymmetricInt16(f.bottom - 1));
  LineTo(SaturateToSymmetricInt16(f.right - 1), SaturateToSymmetricInt16(f.top + 2));
  FrameGrey(R(f.left, f.top, f.right - 1, f.bottom - 1), 0x0000);
}

}  // namespace

// Chooses the drawing by element number, and numbers not listed draw nothing. The pen is reset
// first because the helpers count on a solid one-pixel pen. Colours are not restored, so the
// caller has to save the drawing state.
void DrawBuiltInElementFrame(const Rect& f, int16_t element, uint32_t state, uint16_t adornment, const SkinFrameMargins& m) {
  PenNormal();
  switch (element) {
    case 0: case 2: case 4:
      WindowBevel(f, m);
      // Drawn after the bevel, over its top part. With margins left 6 and top 22, the band starts
      // 6 below the frame's top and is 16 high.
      TitleBandLines(R(f.left + m.left, f.top + m.left, f.right - m.left, f.top + m.top), state == 1, false);
      break;
    case 1: case 3: case 6: WindowBevel(f, m); break;
    case 5: FrameGrey(f, 0x0000); break;
    case 7: PopupWindowFrame(f); break;
    case 8:
      PopupWindowFrame(f);
      TitleBandLines(R(f.left + m.left, f.top + m.left, f.right - m.left, f.top + m.top), state == 1, false);
      break;
    case 9:
      PopupWindowFrame(f);
      // The title band stands on the left here, so the margins swap roles: top gives the border
      // thickness, and the band fills from there to the left margin.
      TitleBandLines(R(f.left + m.top, f.top + m.top, f.left + m.left, f.bottom - m.top), state == 1, true);
      break;
    case 1000:
      // Dark greys at the top left make both rings sunken, with the second ring one pixel inside
      // the first.
      Bevel(f, 0x8000, 0xD000);
      Bevel(Inset(f, 1), 0x0000, 0xF000);
      break;
    case 1001:
      Grey(0x7000);
      MoveTo(SaturateToSymmetricInt16(f.left + 1), SaturateToSymmetricInt16(f.bottom - 1));
      LineTo(SaturateToSymmetricInt16(f.right - 1), SaturateToSymmetricInt16(f.bottom - 1));
      LineTo(SaturateToSymmetricInt16(f.right - 1), SaturateToSymmetricInt16(f.top + 2));
      FrameGrey(R(f.left, f.top, f.right - 1, f.bottom - 1), 0x0000);
      break;
    case 1002: {
      Grey(0x0000);
      // The pattern pen gives a dotted ring. PenNormal afterwards keeps the pattern from reaching
      // later drawing.
      PenPat(&QDGlobals().gray);
      const Rect ring = Inset(f, 1);
      FrameRect(&ring);
      PenNormal();
      break;
    }
    case 1003: {
      // An etched frame: a dark line with a light one inside it.
      FrameGrey(R(f.left, f.top, f.right - 1, f.bottom - 1), 0x8000);
      FrameGrey(R(f.left + 1, f.top + 1, f.right, f.bottom), 0xFFFF);
      break;
    }
    case 1004: case 1006: case 1007: case 1008: {
      // A default button that is not inactive gives its outermost pixel to a black ring, and the
      // body shrinks by one to make room. The ring is drawn last.
      const bool isDefault = (adornment & kThemeAdornmentDefault) && state != 0;
      const Rect body = isDefault ? Inset(f, 1) : f;
      PaintGrey(body, 0xC000);
      // Pressing swaps the light and dark sides of both bevels, so the body appears pushed in.
      if (state == kThemeStatePressed) {
        Bevel(body, 0x0000, 0xC000);
        Bevel(Inset(body, 1), 0x8000, 0xFFFF);
      } else {
        Bevel(body, 0xC000, 0x0000);
        Bevel(Inset(body, 1), 0xFFFF, 0x8000);
      }
      if (isDefault) FrameGrey(f, 0x0000);
      break;
    }
    case 1005:
      PaintGrey(f, 0xC000);
      Bevel(f, 0xF000, 0x8000);
      Bevel(Inset(f, 1), 0xD000, 0x0000);
      break;
    case 1009: {
      Grey(0xE000);
      PaintRect(&f);
      int y = f.top;
      // Shades the top edge from dark to light in steps of 0x800: 0xB000 up to 0xD800 makes six
      // rows over the 0xE000 fill. The test on y stops it early in a lower rectangle.
      for (uint16_t g = 0xB000; g < 0xE000 && y < f.bottom; g = static_cast<uint16_t>(g + 0x800), ++y) {
        Grey(g);
        MoveTo(f.left, SaturateToSymmetricInt16(y));
        LineTo(SaturateToSymmetricInt16(f.right - 1), SaturateToSymmetricInt16(y));
      }
      // The outline lies one pixel outside the fill. It climbs the left side, cuts both top
      // corners with a short diagonal and comes down the right side. The bottom stays open.
      const Rect o = Inset(f, -1);
      Grey(0x0000);
      MoveTo(o.left, SaturateToSymmetricInt16(o.bottom - 3));
      LineTo(o.left, SaturateToSymmetricInt16(o.top + 2));
      LineTo(SaturateToSymmetricInt16(o.left + 2), o.top);
      LineTo(SaturateToSymmetricInt16(o.right - 3), o.top);
      LineTo(SaturateToSymmetricInt16(o.right - 1), SaturateToSymmetricInt16(o.top + 2));
      LineTo(SaturateToSymmetricInt16(o.right - 1), SaturateToSymmetricInt16(o.bottom - 3));
      Grey(0xA000);
      MoveTo(o.right, SaturateToSymmetricInt16(o.bottom - 3));
      LineTo(o.right, SaturateToSymmetricInt16(o.top + 3));
      break;
    }
    case 1010: {
      Grey(0xB000);
      PaintRect(&f);
      int y = f.bottom - 1;
      // Here the shading starts at the bottom row and lightens upwards, six rows from 0x8000 to
      // 0xA800, and stops at the top of a low rectangle.
      for (uint16_t g = 0x8000; g < 0xB000 && y >= f.top; g = static_cast<uint16_t>(g + 0x800), --y) {
        Grey(g);
        MoveTo(SaturateToSymmetricInt16(f.left + 1), SaturateToSymmetricInt16(y));
        LineTo(SaturateToSymmetricInt16(f.right - 2), SaturateToSymmetricInt16(y));
      }
      Grey(0x0000);
      // Unlike 1009, this outline lies on the frame rectangle itself, and its sides run on to
      // f.bottom, one row below the fill. The bottom is again left open.
      MoveTo(f.left, f.bottom);
      LineTo(f.left, SaturateToSymmetricInt16(f.top + 2));
      LineTo(SaturateToSymmetricInt16(f.left + 2), f.top);
      LineTo(SaturateToSymmetricInt16(f.right - 3), f.top);
      LineTo(SaturateToSymmetricInt16(f.right - 1), SaturateToSymmetricInt16(f.top + 2));
      LineTo(SaturateToSymmetricInt16(f.right - 1), f.bottom);
      Grey(0xA000);
      // The shadow falls on column f.right, just outside the rectangle, so it is not covered by a
      // repaint of f alone.
      MoveTo(f.right, f.bottom);
      LineTo(f.right, SaturateToSymmetricInt16(f.top + 3));
      break;
    }
    default: break;
  }
}

