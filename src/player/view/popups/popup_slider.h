// The pop-up slider: a small horizontal slider that opens under the mouse
// while a control-bar slot is held, 116 pixels wide, its thumb starting
// under the mouse. The instance's drag callback tracks it at every idle
// step until the button is released. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "player/instance/player_instance.h"
#include "ui/menus/menu_manager.h"

struct PopupSlider {
  Rect rect;
  int16_t minimum, maximum;
  // Where the slider opened: until the mouse moves, the value is the one it
  // opened with.
  int16_t startH, startValue;
  char label[256];
};

// The one slider of the process (the last one started).
const PopupSlider& CurrentPopupSlider();

// Opens the slider at the mouse for `value` in minimum..maximum and makes
// `callback` the instance's drag callback.
void StartPopupSlider(PlayerInstance* instance, InstanceContinuousHandler callback, int16_t value, int16_t minimum,
                      int16_t maximum, const char* label);
// The value under the mouse, limited to the slider's range; the slider is
// drawn with it.
int16_t TrackPopupSlider(PlayerInstance* instance);
// The value for a mouse abscissa, without drawing: one step a pixel over
// 100 pixels, rounded to the nearest value.
int16_t PopupSliderValueAt(const PopupSlider& slider, int16_t mouseH);
// The thumb's offset (0..100) of a value in the range; 0 for an empty range.
int16_t PopupSliderThumbOffset(int16_t value, int16_t minimum, int16_t maximum);
void DrawPopupSlider(int16_t value, const Rect* rect, int16_t minimum, int16_t maximum);
void DrawSliderValueBox(int16_t value, const Rect* rect);
