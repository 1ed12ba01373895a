// The position bar in the position strip: where the tune is, a click that
// seeks, a drag that seeks or selects the play range, and the label over it
// ("m:ss (n/N)"). Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "foundation/types.h"

struct PlayerInstance;

// A range drag released sooner than this many 60 Hz ticks clears the range.
constexpr uint32_t kShortRangeClickTicks = 10;

// The bar's rectangle (the position strip); empty when it is not shown.
void PositionBarRect(const PlayerInstance* instance, Rect* rect);
// The play time at x in the bar: the total time over the bar's width less
// the thumb's 8 pixels; 0 when the bar has no such width.
int32_t PositionBarTime(const PlayerInstance* instance, int16_t x);
// The label's text for the mouse at x: "%d/%d" (the measure's displayed
// number of the visible count) in the upper row of a two-row bar, else
// "m:ss (n/N)".
void FormatPositionLabel(const PlayerInstance* instance, int16_t x, bool upperRow, char* text, size_t capacity);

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
// The thumb's x in the bar for the heard time; the bar is drawn again only
// when it moved unless forced.
void DrawPositionBar(PlayerInstance* instance, bool onlyIfMoved);
void RedrawPositionBarAndScore(PlayerInstance* instance);
