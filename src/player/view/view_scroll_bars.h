// The view's own scroll bars, 14 pixels thick: one along the bottom, one
// along the right edge, shown while a page is zoomed past 100 % or the
// scrolling page view is on. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"

struct PlayerInstance;

constexpr int16_t kScrollBarThickness = 14;
constexpr int32_t kMinimumThumbLength = 32;

void GetScrollBarRect(const PlayerInstance* instance, bool horizontal, Rect* rect);
// The bar's length less its two arrow boxes.
int32_t GetScrollTrackLength(const PlayerInstance* instance, bool horizontal);
// The thumb's share of the track as the view's share of the content; never
// below 32 pixels (nor when the content is empty or shorter than the view).
int32_t GetScrollThumbLength(const PlayerInstance* instance, bool horizontal);
// With a zoomed page, the limits the bars' thumbs can travel; kept as they
// are otherwise. Nothing changes while the content's extent stays the same,
// unless forced.
void UpdateScrollLimits(PlayerInstance* instance, bool force);
void ResetScrollPositions(PlayerInstance* instance);

// Where a thumb grabbed `grab` pixels from its start lies with the mouse at
// `mouse` (along the bar, window coordinates): in proportion along the track
// between the arrows, never past 0 or the limit.
int32_t ThumbDragPosition(const PlayerInstance* instance, bool horizontal, int16_t mouse, int16_t grab);
// The wheel over the view: `delta` steps (positive up) of an eighth of a
// page each, along the vertical bar, or the horizontal one when only it is
// shown. False when nothing could move.
bool ScrollViewByWheel(PlayerInstance* instance, int32_t delta);
