// What the control bar and the position bar show without a click: a slot's
// tip after the mouse rests on it, the label over the position bar, the play
// button's blink; and the page dragged with the Command key. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/types.h"

struct PlayerInstance;

// The slots' button resource ids by slot number.
struct ControlButtonId {
  int16_t button;
  int16_t id;
};
extern const ControlButtonId ControlBarButtonIds[32];
// -1 when the slot has no button.
int16_t ControlBarButtonId(int16_t button);

// The string list of the control-bar tips for an interface language.
int16_t HoverHelpStringListId(int16_t language);
// Slot b's tip: item 2b + 1 (+ 1 in a state other than 0) of the language's
// list, or of list 301 when that item is empty.
void ControlSlotTipText(int16_t language, int16_t slot, uint8_t state, char* text, size_t capacity);

// The tip's box for a text this wide with the mouse at `where`: 16 pixels
// high, 16 below the point (32 with the position bar), centred on it and
// kept inside the view; empty when it cannot fit.
Rect InstanceTipRect(Point where, int16_t textWidth, bool positionBarShown, const Rect& view);
// After the mouse rested on a slot for more than 30 ticks, the slot's tip is
// drawn over the view; a move hides it.
void UpdateInstanceTip(PlayerInstance* instance);
// The shown tip is taken away (its instance drawn again) and forgotten.
void HideInstanceTip();
bool IsInstanceTipShown();

// The label over the position bar for a text this wide, centred on the
// mouse's x and kept within the bar: from 19 to 2 pixels above it.
Rect PositionLabelRect(int16_t mouseX, int16_t textWidth, const Rect& bar);
// The label at the mouse ("m:ss (n/N)"); with onlyOverBar nothing is drawn
// while the mouse is outside the bar. A label drawn before is taken away.
void UpdatePositionLabel(PlayerInstance* instance, bool onlyOverBar);

// The play button's blink: at most once a second (60 ticks) the phase
// flips. True when it flipped.
struct BlinkState {
  uint32_t lastTick = 0;
  uint8_t phase = 0;
};
bool StepBlink(BlinkState* blink, uint32_t now);
// For the playing instance only: the play button (style 0) shows the phase,
// and the status line blinks when its option is set.
void BlinkPlayButton(PlayerInstance* instance);

// Where a page drag puts the scroll positions: the start ones plus the
// mouse's movement against the drag over the zoom (truncated), kept within
// 0..the limits when the page is zoomed in. A zoom of 0 moves nothing.
struct ScrollPair {
  int32_t h, v;
  friend bool operator==(const ScrollPair&, const ScrollPair&) = default;
};
ScrollPair PageDragScroll(ScrollPair start, Point pressed, Point mouse, float zoom, ScrollPair limits);
// Starts a page drag at the point (Command-click on the score).
void BeginPageDrag(PlayerInstance* instance, Point pressed);
// The drag's continuous handler.
void PageDrag(PlayerInstance* instance, bool stillDown);

// The web address a click on the logo area opens (control-bar style 3);
// empty, the default, opens nothing.
std::string& LogoWebAddress();
// The logo area: 20 by 17 pixels at the control bar's top right.
Rect LogoAreaRect(const Rect& controlBar);
