/*
 * Paints one staff effect entry as a clipped box, with its name as text and its icon as small
 * filled rectangles. DrawStaffEffectBox saves the foreground colour and the clip, draws the text
 * and then the icon, and puts both back, since each icon pixel sets its own colour.
 */
#include "notation/marks/staff_effect_drawing.h"

#include <algorithm>
#include <cstring>

#include "engraving/drawing/styled_text_rect.h"
#include "engraving/resolution.h"
#include "engraving/layout/view_modes.h"
#include "foundation/saturate.h"
#include "graphics/colors/colors.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/shapes.h"
#include "score/score_resolution.h"

namespace {

// The icon: a palette of 256 entries (red, green, blue, spare) in the
// colour data and one palette index per pixel, row by row, in the icon data.
void DrawEffectIcon(const StaffEffectEntry& e, int16_t left, int16_t top) {
  // At least one device pixel, so the square never vanishes at a tiny scale.
  const int32_t side = std::max(ScaleToResolution(32), 1);
  for (int32_t row = 0; row < 32; ++row) {
    // Neighbouring cells share an edge, so rounding leaves no gaps. With side 48, row 0 covers 0
    // to 1 and row 1 covers 1 to 3; with side 16, row 0 is empty and skipped.
    const int32_t y0 = top + row * side / 32, y1 = top + (row + 1) * side / 32;
    if (y1 <= y0) continue;
    for (int32_t column = 0; column < 32; ++column) {
      const uint8_t* p = &e.colour[e.icon[row * 32 + column] * 4];
      if (p[0] >= 254 && p[1] >= 254 && p[2] >= 254) continue;
      const int32_t x0 = left + column * side / 32, x1 = left + (column + 1) * side / 32;
      if (x1 <= x0) continue;
      // 257 stretches 8 bits to 16: 255 gives 65535.
      const RGBColor c{static_cast<uint16_t>(p[0] * 257), static_cast<uint16_t>(p[1] * 257),
                       static_cast<uint16_t>(p[2] * 257)};
      RGBForeColor(&c);
      const Rect pixel{static_cast<int16_t>(y0), static_cast<int16_t>(x0), static_cast<int16_t>(y1),
                       static_cast<int16_t>(x1)};
      PaintRect(&pixel);
    }
  }
}

}  // namespace

void DrawStaffEffectBox(StaffHandle staff, const StaffEffectEntry* entry, const Rect* box) {
  if (!staff || !*staff || !entry || !box) return;
  if (!entry->shown && !IsScreenMarkupVisible((*staff)->score)) return;
  RGBColor foreground{};
  GetForeColor(&foreground);
  RegionHandle saved = ClipToRect(box);
  const TextStyleRecord style{entry->style.tsFont, entry->style.tsFace, entry->style.tsSize, entry->style.tsColor};
  ApplyTextStyleRecord(nullptr, &style);
  Rect text = *box;
  text.left = SaturateToInt16(box->left + ScaleToResolution(36));
  // strnlen bounds the length by the field, so a name that fills it without a terminator is not
  // read past its end.
  DrawTextLinesInRect(entry->name, static_cast<int32_t>(strnlen(entry->name, sizeof entry->name)), &text,
                      kJustifyLeft, 0);
  DrawEffectIcon(*entry, box->left, box->top);
  RestoreClip(saved);
  RGBForeColor(&foreground);
}
