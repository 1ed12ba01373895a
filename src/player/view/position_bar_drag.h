// The position bar's clicks and drags: a click that seeks, a drag that
// seeks or selects the play range. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "player/view/position_bar.h"

struct PlayerInstance;

// A range drag released sooner than this many 60 Hz ticks clears the range.
constexpr uint32_t kShortRangeClickTicks = 10;

// A press in the bar (local coordinates): playback stops; with shift the
// nearer end of the play range moves to the measure under the point;
// otherwise a click that is no range selection clears a range there is, or
// the drag begins (a seek, or with rangeSelect a play range). False when the
// point is not in the bar.
bool ClickPositionBar(PlayerInstance* instance, Point point, bool shift, bool rangeSelect);
// The drag's continuous handler (the mouse read), and its step at x in the
// bar with the tick it is made at.
void PositionBarDrag(PlayerInstance* instance, bool stillDown);
void StepPositionBarDrag(PlayerInstance* instance, int16_t x, bool stillDown, uint32_t tick);
bool IsPositionBarRangeDrag();
void RedrawPositionBarAndScore(PlayerInstance* instance);
