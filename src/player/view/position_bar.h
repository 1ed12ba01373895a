// The position bar in the position strip: where the tune is and the label
// over it ("m:ss (n/N)"); its clicks and drags are in position_bar_drag.
// Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "foundation/types.h"

struct PlayerInstance;

// The bar's rectangle (the position strip); empty when it is not shown.
void PositionBarRect(const PlayerInstance* instance, Rect* rect);
// The play time at x in the bar: the total time over the bar's width less
// the thumb's 8 pixels; 0 when the bar has no such width.
int32_t PositionBarTime(const PlayerInstance* instance, int16_t x);
// The label's text for the mouse at x: "%d/%d" (the measure's displayed
// number of the visible count) in the upper row of a two-row bar, else
// "m:ss (n/N)".
void FormatPositionLabel(const PlayerInstance* instance, int16_t x, bool upperRow, char* text, size_t capacity);

// The thumb's x in the bar for the heard time; the bar is drawn again only
// when it moved unless forced.
void DrawPositionBar(PlayerInstance* instance, bool onlyIfMoved);
