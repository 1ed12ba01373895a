#include "engraving/page_items/rehearsal_mark_drawing.h"

#include <algorithm>
#include <cmath>

#include "engraving/drawing/drawn_tally.h"
#include "foundation/saturate.h"
#include "score/score_resolution.h"
#include "graphics/drawing/frame_rect.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/shapes.h"
#include "graphics/fonts/fonts.h"
#include "graphics/fonts/port_text.h"
#include "graphics/graphics_port.h"
#include "score/objects/rehearsal_marks.h"
#include "score/score_record.h"
#include "text/staff_texts/staff_texts.h"

namespace {


}  // namespace

void DrawSystemRehearsalMarks(DocumentRecord* document, int32_t first, int32_t end, const int16_t* measureX,
                              float topLine, float space) {
  ScoreHandle score = document ? document->currentScore : nullptr;
  if (!score || !measureX || end <= first) return;
  const RehearsalSettings& settings = (*score)->rehearsalSettings;
  const int32_t count = CountRehearsalMarks(score);
  if (!settings.shown || count == 0) return;
  TextStyle style{};
  style.tsFont = settings.font;
  style.tsFace = settings.face;
  ApplyTextStyle(&style);
  // The settings' size, but no taller than two and a half of the staff's
  // spaces: an imported staff is often far smaller than the size assumes.
  float size = static_cast<float>(ScaleToResolution(std::max<int16_t>(settings.size, 1)));
  if (space > 0) size = std::max(1.0f, std::min(size, 2.5f * space));
  TextSize(size);
  FontMetricsF metrics{};
  GetFontMetrics(settings.font, size, &metrics);
  const int32_t padding = std::max(1, ScaleToResolution(3));
  const int32_t apart = std::max(1, ScaleToResolution(4));
  // The box's bottom stands the settings' distance over the top line
  // (8 points by default), never on it.
  const double bottom = topLine - std::max(ScaleToResolution(-settings.offsetV), padding);
  const double top = bottom - (std::ceil(metrics.ascent + metrics.descent) + 2 * padding);
  PenNormal();
  PenSize(std::max(1, ScaleToResolution(1)), std::max(1, ScaleToResolution(1)));
  for (int32_t m = first; m < end; ++m) {
    double x = measureX[m - first] + ScaleToResolution(settings.offsetH);
    for (int32_t i = 0; i < count; ++i) {
      const RehearsalMark* mark = GetRehearsalMark(score, i);
      if (!mark || mark->markId != m) continue;
      char label[256];
      if (!FormatRehearsalMarkLabelAt(score, settings.labelStyle, i, label, sizeof label) || !label[0]) continue;
      const double width = std::ceil(MeasureUTF8CStringWidth(label));
      const Rect box{SaturateToPlaneInt16(top), SaturateToPlaneInt16(x), SaturateToPlaneInt16(bottom),
                     SaturateToPlaneInt16(x + width + 2 * padding)};
      FrameRect(&box);
      MoveTo(SaturateToPlaneInt16(x + padding), SaturateToPlaneInt16(bottom - padding - metrics.descent));
      DrawUTF8CString(label);
      TallyDrawnRehearsalMark(label);
      x = box.right + apart;
    }
  }
  PenNormal();
  ApplyDefaultTextStyle();
}
