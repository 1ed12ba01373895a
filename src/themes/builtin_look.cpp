// The built-in look of themes without pieces: bevel lines in greys on the
// integer pen, the layer's 'PICT' glyphs where the resource files hold
// them, small bevelled stand-ins where they do not. Sections: bevel
// helpers; framed elements; buttons. The skin's tracks and window frames
// draw their own (themes/skins).
#include "foundation/saturate.h"
#include "themes/builtin_look.h"

#include <algorithm>

#include "foundation/memory/collection.h"
#include "foundation/host/error_report.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/frame_rect.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/shapes.h"
#include "graphics/fonts/fonts.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "graphics/regions/region.h"
#include "pictures/picture_player.h"
#include "themes/native/native_look.h"
#include "themes/skins/skin_builtin_look.h"
#include "themes/skins/skin_glyphs.h"
#include "themes/skins/skin_pieces.h"
#include "themes/theme_manager.h"

namespace {

// ---- Bevel helpers (integer pen, current port) ----

Rect R(int left, int top, int right, int bottom) {
  return Rect{SaturateToSymmetricInt16(top), SaturateToSymmetricInt16(left), SaturateToSymmetricInt16(bottom),
              SaturateToSymmetricInt16(right)};
}
// A negative amount grows the rectangle; BuiltInDrawGlyph uses -1 to frame just outside a glyph.
Rect Inset(const Rect& r, int by) { return R(r.left + by, r.top + by, r.right - by, r.bottom - by); }
bool Empty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

// Sets the port's foreground colour and leaves it so. level is a 16-bit channel: 0 is black,
// 0xFFFF white.
void Grey(uint16_t level) {
  const RGBColor c{level, level, level};
  RGBForeColor(&c);
}

void FrameGrey(const Rect& r, uint16_t grey) {
  Grey(grey);
  FrameRect(&r);
}

// Grows a content rectangle to its outer frame and also fills in m for the caller. With margins of
// 3, a content span of 10 to 50 becomes 7 to 53.
Rect FrameAround(const Rect& content, int16_t element, SkinFrameMargins* m) {
  GetSkinFrameMargins(element, m);
  return R(content.left - m->left, content.top - m->top, content.right + m->right, content.bottom + m->bottom);
}

bool IsCheckKind(int16_t kind) {
  return kind == kThemeCheckBox || kind == kThemeSmallCheckBox || kind == kThemeMiniCheckBox;
}

}  // namespace

void BuiltInDrawElement(const Rect* rect, int16_t element, uint32_t state, uint16_t adornment) {
  if (!rect) return;
  ThemeDrawingState saved = nullptr;
  // If the state cannot be saved, saved stays null and the element is drawn anyway, with nothing
  // put back afterwards.
  GetThemeDrawingState(&saved);
  NormalizeThemeDrawingState();
  SkinFrameMargins m;
  DrawBuiltInElementFrame(FrameAround(*rect, element, &m), element, state, adornment, m);
  // Passing true also frees the record, so saved must not be used after this.
  if (saved) SetThemeDrawingState(saved, true);
}

void BuiltInDrawFocusRect(const Rect* rect, bool hasFocus) {
  if (!rect) return;
  if (hasFocus) {
    BuiltInDrawElement(rect, kSkinFocusRing, 0, 0);
    return;
  }
  // Without focus the ring's pixels take the background back.
  SkinFrameMargins m;
  // The line to erase runs one pixel inside the outer edge of the frame.
  const Rect ring = Inset(FrameAround(*rect, kSkinFocusRing, &m), 1);
  ThemeDrawingState saved = nullptr;
  GetThemeDrawingState(&saved);
  // Only the pen is reset here. NormalizeThemeDrawingState would also turn the background colour
  // white, and the ring would then be erased to white instead of the caller's background.
  PenNormal();
  PenMode(11);  // patBic: the background colour
  FrameRect(&ring);
  if (saved) SetThemeDrawingState(saved, true);
}

// ---- Buttons ----

void BuiltInDrawPopupArrow(const Rect* bounds, uint32_t state) {
  if (!bounds || Empty(*bounds)) return;
  if (DrawLayerGlyphPicture(-9009, *bounds)) return;
  DrawArrowStandIn(*bounds, 1);
  if (state == kThemeStateInactive) {
    Grey(0xC000);
    // Dims the arrow by painting a grey stipple over it. PenNormal then clears the pattern, but
    // the foreground colour stays changed, as this function saves no state of its own.
    PenPat(&QDGlobals().gray);
    PaintRect(bounds);
    PenNormal();
  }
}

void BuiltInDrawGlyph(int16_t kind, uint16_t value, uint32_t state, const Rect* glyph) {
  if (!glyph || Empty(*glyph) || state == kThemeStateInactive) return;
  const Rect& g = *glyph;
  const bool on = value == kThemeButtonOn;  // mixed shows the unticked glyph
  const bool check = IsCheckKind(kind);
  const int16_t id = check ? (on ? -9016 : -9015) : (on ? -9018 : -9017);
  if (!DrawLayerGlyphPicture(id, g)) {
    PenNormal();
    Grey(0xFFFF);
    if (check) {
      PaintRect(&g);
      FrameGrey(g, 0x0000);
      if (on) {
        // Draws a cross. In a 12-pixel glyph at 0 the strokes run between 2 and 9; the pen hangs
        // right and down, hence 3 off the far edges for an even margin.
        MoveTo(SaturateToSymmetricInt16(g.left + 2), SaturateToSymmetricInt16(g.top + 2));
        LineTo(SaturateToSymmetricInt16(g.right - 3), SaturateToSymmetricInt16(g.bottom - 3));
        MoveTo(SaturateToSymmetricInt16(g.left + 2), SaturateToSymmetricInt16(g.bottom - 3));
        LineTo(SaturateToSymmetricInt16(g.right - 3), SaturateToSymmetricInt16(g.top + 2));
      }
    } else {
      PaintOval(&g);
      Grey(0x0000);
      FrameOval(&g);
      if (on) {
        // Leaves a dot about 4 pixels wide: a width of 12 gives an inset of 6 - 2 = 4, so the dot
        // spans 4 to 8.
        const Rect dot = Inset(g, (g.right - g.left) / 2 - 2);
        PaintOval(&dot);
      }
    }
  }
  if (state == kThemeStatePressed) FrameGrey(Inset(g, -1), 0x0000);
}
