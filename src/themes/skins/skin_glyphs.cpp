/*
 * Answers how large a glyph of the current theme is and paints the substitutes for one that cannot
 * be drawn. The size query copies just the four-byte header, so layout can be settled before
 * pixels are read. The drawing helpers work directly in the current port and do not put its
 * colours and pen back, so a caller that needs them must save them first.
 */
#include "themes/skins/skin_glyphs.h"

#include <algorithm>
#include <cstring>

#include "foundation/memory/collection.h"
#include "foundation/saturate.h"
#include "foundation/types.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/shapes.h"
#include "graphics/graphics_port.h"
#include "pictures/picture_player.h"
#include "themes/theme_manager.h"

bool GetSkinGlyphSize(int32_t id, int16_t* width, int16_t* height) {
  int32_t size = 0;
  const ThemeCollection theme = GetCurrentThemeCollection();
  // This first call passes no buffer and just learns the item's length; the second copies the
  // header.
  if (!theme || GetCollectionItem(theme, MakeTag("tico"), id, &size, nullptr) != 0 || size < 4) return false;
  uint8_t head[4];
  int32_t room = sizeof head;
  if (GetCollectionItem(theme, MakeTag("tico"), id, &room, head) != 0 || room < 4) return false;
  // A 16 x 16 glyph must hold at least 4 + 16 * 16 * 8 = 2052 bytes to pass the check below.
  int16_t w = 0, h = 0;
  std::memcpy(&w, head, 2);
  std::memcpy(&h, head + 2, 2);
  // A glyph is its size, then a colour and a mask plane of w x h pixels.
  if (w < 1 || h < 1 || w > 64 || h > 64 || size < 4 + int32_t{w} * h * 8) return false;
  if (width) *width = w;
  if (height) *height = h;
  return true;
}

namespace {

bool Empty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

void Grey(uint16_t level) {
  const RGBColor c{level, level, level};
  RGBForeColor(&c);
}

}  // namespace

bool DrawLayerGlyphPicture(int16_t id, const Rect& r) {
  if (Empty(r)) return false;
  Handle picture = GetPicture(id);
  if (!picture) return false;
  PenNormal();
  ForeColor(33);
  BackColor(30);
  DrawPicture(picture, &r);
  return true;
}

void DrawGlyphStandIn(const Rect& r, bool pressed) {
  if (Empty(r)) return;
  PenNormal();
  Grey(0xC000);
  PaintRect(&r);
  const uint16_t topLeft = pressed ? 0x0000 : 0xFFFF, bottomRight = pressed ? 0xFFFF : 0x0000;
  Grey(topLeft);
  MoveTo(r.left, SaturateToSymmetricInt16(r.bottom - 1));
  LineTo(r.left, r.top);
  LineTo(SaturateToSymmetricInt16(r.right - 1), r.top);
  Grey(bottomRight);
  // One step down from the top right corner keeps that pixel in the first colour; the last line
  // stops at left + 1 for the same reason.
  Move(0, 1);
  LineTo(SaturateToSymmetricInt16(r.right - 1), SaturateToSymmetricInt16(r.bottom - 1));
  LineTo(SaturateToSymmetricInt16(r.left + 1), SaturateToSymmetricInt16(r.bottom - 1));
}

void DrawArrowStandIn(const Rect& r, int direction) {
  const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  // In a 16 x 16 square half is 4: the up arrow fills rows 6 to 10, widening from 1 to 9 pixels.
  // The pen size is not set here, so the caller must have a one-pixel pen.
  const int half = std::max(1, std::min(r.right - r.left, r.bottom - r.top) / 4);
  Grey(0);
  for (int i = 0; i <= half; ++i) {
    switch (direction) {
      case 0:
        MoveTo(SaturateToSymmetricInt16(cx - i), SaturateToSymmetricInt16(cy - half / 2 + i)),
            LineTo(SaturateToSymmetricInt16(cx + i), SaturateToSymmetricInt16(cy - half / 2 + i));
        break;
      case 1:
        MoveTo(SaturateToSymmetricInt16(cx - i), SaturateToSymmetricInt16(cy + half / 2 - i)),
            LineTo(SaturateToSymmetricInt16(cx + i), SaturateToSymmetricInt16(cy + half / 2 - i));
        break;
      case 2:
        MoveTo(SaturateToSymmetricInt16(cx - half / 2 + i), SaturateToSymmetricInt16(cy - i)),
            LineTo(SaturateToSymmetricInt16(cx - half / 2 + i), SaturateToSymmetricInt16(cy + i));
        break;
      default:
        MoveTo(SaturateToSymmetricInt16(cx + half / 2 - i), SaturateToSymmetricInt16(cy - i)),
            LineTo(SaturateToSymmetricInt16(cx + half / 2 - i), SaturateToSymmetricInt16(cy + i));
        break;
    }
  }
}
