/*
 * Draws a byte range of a string at the current port's pen and reports the greatest ascent met. A
 * styled range is first copied out as a string of its own, so its runs count from 0, and its style
 * record then drives the drawing run by run. The port keeps the last run's font, face, size and
 * colour afterwards.
 */
#include <algorithm>
#include <cstring>

#include "graphics/colors/colors.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_port.h"
#include "graphics/fonts/port_text.h"
#include "text/strings/styled_string.h"

namespace {

int16_t AscentOf(int16_t font, float size) {
  FontMetricsF metrics{};
  GetFontMetrics(font, size, &metrics);
  return static_cast<int16_t>(metrics.ascent);
}

// from is clamped before count, so that length - from cannot fall below 0: with 10 bytes, from 8
// and count 5 draw 2 bytes.
int16_t DrawPlain(GraphicsPort* port, const char* text, int32_t from, int32_t count, int16_t angle) {
  const int32_t length = static_cast<int32_t>(std::strlen(text));
  from = std::clamp(from, 0, length);
  count = std::clamp(count, 0, length - from);
  if (count == 0) return 0;
  DrawPortText(port, text, from, count, angle);
  return AscentOf(GetPortTextFont(port), GetPortTextSize(port));
}

}  // namespace

int16_t DrawStyledStringRange(const char* string, int32_t from, int32_t count, int16_t angle) {
  GraphicsPort* port = GetCurrentPort();
  if (!string || !port) return 0;
  if (!IsStyledString(string)) return DrawPlain(port, string, from, count, angle);
  if (count <= 0) return 0;
  StyledString range = CopyStyledSubstring(string, from, from + count, nullptr);
  int16_t ascent = 0;
  if (TEStyleRecord* record = CvtTextDataToStyleHandle(range)) {
    const char* text = GetStyledStringText(range);
    const int32_t length = static_cast<int32_t>(std::strlen(text));
    // The last run only marks the end and is not drawn. With runs at 0, 5 and 9 in a 9-byte text,
    // the loop draws 0 to 5, then 5 to 9.
    for (size_t i = 0; i + 1 < record->runs.size(); ++i) {
      const StyleTableEntry& style = record->styleTable[static_cast<size_t>(record->runs[i].styleIndex)];
      const int32_t start = std::min(record->runs[i].startChar, length);
      const int32_t end = i + 2 < record->runs.size() ? std::min(record->runs[i + 1].startChar, length) : length;
      TextFont(style.stFont);
      TextFace(style.stFace);
      TextSize(style.stSize);
      RGBForeColor(&style.stColor);
      // An empty run draws nothing, but its ascent still counts.
      if (end > start) DrawPortText(port, text, start, end - start, angle);
      ascent = std::max(ascent, AscentOf(style.stFont, style.stSize));
    }
    DisposeTEStyleRecord(record);
  } else if (range) {
    ascent = DrawPlain(port, range, 0, count, angle);  // a damaged header: its text, plain
  }
  DisposeStyledString(range);
  return ascent;
}
