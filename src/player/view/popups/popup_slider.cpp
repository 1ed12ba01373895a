/*
 * Computes, draws and reads back a horizontal slider whose state lives in gSlider.
 * StartPopupSlider fills that state from the mouse and installs the caller's callback;
 * TrackPopupSlider then turns the current mouse into a value and draws it, so a start has to come
 * before tracking. PopupSliderThumbOffset and PopupSliderValueAt are opposite mappings and must
 * keep the same scale. Drawing takes its rectangle and range as arguments but reads the label from
 * gSlider.
 */
#include "player/view/popups/popup_slider.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/host/window_services.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/frame_rect.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/shapes.h"
#include "graphics/drawing/text_runs.h"
#include "graphics/graphics_port.h"
#include "player/capped_text.h"
#include "player/view/band_drawing.h"
#include "ui/menus/menu_tracking.h"
#include "ui/text_editing/te_editing.h"

namespace {

PopupSlider gSlider{};

// The slider's track is 100 pixels: the thumb moves one pixel a percent.
constexpr int32_t kTrackLength = 100;

}  // namespace

const PopupSlider& CurrentPopupSlider() { return gSlider; }

// Integer division drops the fraction: 555 in 0..1000 gives 55500 / 1000 = 55. An empty or
// reversed range answers 0 before the division. The value itself is not clamped here.
int16_t PopupSliderThumbOffset(int16_t value, int16_t minimum, int16_t maximum) {
  if (maximum <= minimum) return 0;
  return static_cast<int16_t>((int32_t{value} - minimum) * kTrackLength / (int32_t{maximum} - minimum));
}

void StartPopupSlider(PlayerInstance* instance, InstanceContinuousHandler callback, int16_t value, int16_t minimum,
                      int16_t maximum, const char* label) {
  Point mouse{0, 0};
  GetMouse(&mouse);
  const int16_t p = PopupSliderThumbOffset(value, minimum, maximum);
  // Left is set back by p + 8, so the thumb, drawn from left + p + 4 to left + p + 12, is centred
  // on the mouse. With the mouse at 200 and p = 55 the rectangle runs from 137 to 253.
  gSlider.rect = Rect{static_cast<int16_t>(mouse.v - 6), static_cast<int16_t>(mouse.h - p - 8),
                      static_cast<int16_t>(mouse.v + 6), static_cast<int16_t>(mouse.h - p + 108)};
  gSlider.minimum = minimum;
  gSlider.maximum = maximum;
  gSlider.startH = mouse.h;
  // std::clamp needs its lower bound first, hence the min and max for a reversed range.
  gSlider.startValue = std::clamp(value, std::min(minimum, maximum), std::max(minimum, maximum));
  CopyCappedText(gSlider.label, sizeof gSlider.label, label ? label : "");
  instance->dragCallback = callback;
}

int16_t PopupSliderValueAt(const PopupSlider& slider, int16_t mouseH) {
  // The thumb's pixel of a value is rounded down: read back the same way the
  // slider would open one step lower.
  if (mouseH == slider.startH) return slider.startValue;
  const int32_t span = int32_t{slider.maximum} - slider.minimum;
  // The minimum sits at left + 8. For 0..1000 with left at 137, a mouse at 201 is 56 pixels in and
  // gives 560. Half the divisor is added away from zero, so both signs round to nearest.
  const int32_t offset = span * (int32_t{mouseH} - 8 - slider.rect.left);
  const int32_t value = slider.minimum + (offset >= 0 ? offset + kTrackLength / 2 : offset - kTrackLength / 2) / kTrackLength;
  return static_cast<int16_t>(std::clamp<int32_t>(value, std::min(slider.minimum, slider.maximum),
                                                  std::max(slider.minimum, slider.maximum)));
}

int16_t TrackPopupSlider(PlayerInstance* instance) {
  (void)instance;
  Point mouse{0, 0};
  GetMouse(&mouse);
  const int16_t value = PopupSliderValueAt(gSlider, mouse.h);
  DrawPopupSlider(value, &gSlider.rect, gSlider.minimum, gSlider.maximum);
  return value;
}

void DrawPopupSlider(int16_t value, const Rect* rect, int16_t minimum, int16_t maximum) {
  if (!GetQDThePort()) return;
  DrawFlatButtonFrame(rect, true);
  TextFont(3);
  TextSize(9);
  TextFace(0);
  const int32_t length = static_cast<int32_t>(std::strlen(gSlider.label));
  const int16_t width = TextWidth(gSlider.label, 0, length);
  ForeColorRGB24(0xDEDEDE);
  MoveTo(static_cast<int16_t>((rect->left + rect->right - width) / 2), static_cast<int16_t>(rect->bottom - 2));
  DrawText(gSlider.label, 0, length);
  ForeColor(33);
  const int16_t p = PopupSliderThumbOffset(value, minimum, maximum);
  const Rect thumb{static_cast<int16_t>(rect->top + 2), static_cast<int16_t>(rect->left + p + 4),
                   static_cast<int16_t>(rect->top + 10), static_cast<int16_t>(rect->left + p + 12)};
  PlotViewIcon(302, &thumb);
  const int16_t x = static_cast<int16_t>((rect->left + rect->right) / 2);
  const Rect box{rect->bottom, static_cast<int16_t>(x - 20), static_cast<int16_t>(rect->bottom + 14),
                 static_cast<int16_t>(x + 20)};
  DrawSliderValueBox(value, &box);
}

void DrawSliderValueBox(int16_t value, const Rect* rect) {
  if (!GetQDThePort()) return;
  char text[16];
  const int length = std::snprintf(text, sizeof text, "%d", value);
  TextFont(3);
  TextSize(9);
  TextFace(0);
  const RGBColor fore{24576, 24576, 24576}, back{65535, 65535, 61439};
  RGBForeColor(&fore);
  RGBBackColor(&back);
  // EraseRect fills with the background colour, so the colours must be set before it.
  EraseRect(rect);
  TETextBox(text, length, rect, 1);  // centred
  FrameRect(rect);
  ForeColor(33);
  BackColor(30);
}
