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

// The height of the bars above the score: status line, control bar and
// position strip.
int16_t GetInstanceBarsHeight(const PlayerInstance* instance);
// The bar's two 14-pixel arrow boxes at its ends and its thumb, placed along
// the track in proportion to the position; false (all empty) when the bar
// has no limit to travel.
bool GetScrollBarParts(const PlayerInstance* instance, bool horizontal, Rect* arrow1, Rect* arrow2, Rect* thumb);
// Whether the view's bars show and take clicks: a page zoomed past 100 % or
// the scrolling page view.
bool AreViewScrollBarsShown(const PlayerInstance* instance);
void DrawScrollBar(PlayerInstance* instance, bool horizontal);
// Both bars, after their limits were brought up to date.
void DrawScrollBars(PlayerInstance* instance);

// What a press in a bar does while the button stays down: an arrow or the
// track steps the position, the thumb follows the mouse.
enum class ScrollTrackMode : uint8_t { kNone, kArrow, kPage, kThumb };
struct ScrollTracking {
  bool horizontal = false;
  ScrollTrackMode mode = ScrollTrackMode::kNone;
  int32_t step = 0;   // arrow and page modes
  int16_t grab = 0;   // thumb mode: the press's distance from the thumb's start
  int32_t limit = 0;
  uint32_t lastTick = 0;
};
// The tracking a press at point begins in the bar; kNone outside it. A page
// is the track's share of the limit over the bar's length, an arrow step an
// eighth of a page (both 0 for a bar of no length).
ScrollTracking PlanScrollBarClick(const PlayerInstance* instance, Point point, bool horizontal);
// The position after one step of the tracking with the mouse at `mouse`
// (along the bar), within 0..the limit.
int32_t TrackedScrollPosition(const PlayerInstance* instance, const ScrollTracking& tracking, int16_t mouse);
// A press in the bar starts its tracking (TrackScrollBar as the instance's
// continuous handler, run once now); false outside it.
bool ClickScrollBar(PlayerInstance* instance, Point point, bool horizontal);
// A press in the view's bars (window coordinates); false when neither took it.
bool ClickViewScrollBars(PlayerInstance* instance, Point point);
void TrackScrollBar(PlayerInstance* instance, bool stillDown);
