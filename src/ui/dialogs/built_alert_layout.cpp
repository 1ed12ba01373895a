// The built alert's geometry from its measured texts: the dialog's size,
// the buttons right to left along the bottom, the icon and the two texts.
#include <algorithm>

#include "ui/dialogs/alerts.h"

namespace {

int32_t BaseWidth(const BuiltAlertMeasures& m) {
  int32_t width = 500;
  if (m.parentPortWidth > 0 && m.parentPortWidth < 516) width = std::max(220, m.parentPortWidth - 16);
  // Room for the buttons: each title plus 42 (the third plus 52).
  int32_t buttons = 0;
  for (int i = 0; i < 3; ++i)
    if (m.titleWidths[i] >= 0) buttons += m.titleWidths[i] + (i == 2 ? 52 : 42);
  return std::max(width, buttons + 36);
}

Rect MakeRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return Rect{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
              static_cast<int16_t>(right)};
}

}  // namespace

int16_t BuiltAlertTextBoxWidth(const BuiltAlertMeasures& measures) {
  return static_cast<int16_t>(BaseWidth(measures) - 100);
}

BuiltAlertLayout LayOutBuiltAlert(const BuiltAlertMeasures& m) {
  BuiltAlertLayout out{};
  const int32_t textWidth = std::max({BaseWidth(m), int32_t{m.messageWidth}, int32_t{m.informativeWidth}});
  const int32_t width = std::max(220, textWidth + 100);
  const int32_t height = std::max(114, m.messageHeight + m.informativeHeight + m.lineHeight + 58);
  out.width = static_cast<int16_t>(width);
  out.height = static_cast<int16_t>(height);

  const int32_t bottom = height - 16;
  const int32_t top = bottom - m.lineHeight - 8;
  // The default button always exists: an alert without one could not end.
  const int32_t defaultWidth = std::max<int32_t>(m.titleWidths[0], 0);
  int32_t right = width - 21;
  int32_t left = right - defaultWidth - 32;
  out.buttons[0] = MakeRect(left, top, right, bottom);
  out.buttonCount = 1;
  if (m.titleWidths[1] >= 0) {
    right = left - 10;
    left = right - m.titleWidths[1] - 32;
    out.buttons[out.buttonCount++] = MakeRect(left, top, right, bottom);
    out.cancelItem = 2;
  }
  if (m.titleWidths[2] >= 0) {
    right = left - (out.buttonCount == 2 ? 80 : 10);
    left = right - m.titleWidths[2] - 32;
    out.buttons[out.buttonCount++] = MakeRect(left, top, right, bottom);
  }

  out.icon = MakeRect(20, 20, 84, 84);
  out.message = MakeRect(96, 16, width - 16, m.messageHeight + 16);
  if (m.informativeHeight > 0)
    out.informative = MakeRect(96, m.messageHeight + 24, width - 16, m.messageHeight + 24 + m.informativeHeight);
  return out;
}
