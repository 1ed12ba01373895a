// The scrolling page view: the instance's score as one strip of staves in
// the page area, in time proportion from the horizontal scroll position,
// with the measure-number bar above the staves. Main thread only.
#pragma once

#include <functional>

#include "foundation/types.h"

struct PlayerInstance;
struct DocumentRecord;

// Switches the view on or off; off, the score goes back to its page view.
void ToggleScrollingPageView(PlayerInstance* instance);
// The document's score back in the page-view mode it had before the strip
// took it (the page view when none was kept), its pages laid out again.
void RestorePageViewMode(DocumentRecord* document);
// When the view is on: prepares the score for it the first time, then draws
// it into the page area.
void DrawScrollingPageViewIfShown(PlayerInstance* instance);
// Draws the visible stretch into rect (window coordinates of the current port).
void DrawScrollingPageView(PlayerInstance* instance, const Rect* rect);
// The strip's extent: the view area becomes (0, 0, width, height) of the
// whole score and the scroll limits follow from the page area.
void ComputeScrollingViewExtent(PlayerInstance* instance);
struct DocumentRecord;

// Two of the bands the layout may stand above the score besides the
// measure-number bar; this program draws neither, so both are 0 high.
int16_t ZeroBandHeightA(DocumentRecord* document);
int16_t ZeroBandHeightB(DocumentRecord* document);

// The size of a measure's large number behind the music: from 100, three
// quarters of it while the number is wider than half the measure (by
// textWidth at that size), never under 9.
int16_t ScrollingMeasureNumberSize(int32_t measureWidth, const std::function<int32_t(int16_t)>& textWidth);

// Where the scrolling view's horizontal scroll goes for the play position p
// (x in the strip, the header of width `header` before it) in a view this
// wide: page by page, a position past the right edge brings it next to the
// header and one before the left edge a view back; centred, it stays at the
// view's middle (0 near the start). Never below 0 nor past the limit.
int32_t ScrollingViewFollowScroll(int32_t p, int32_t header, int32_t scroll, int32_t viewWidth, int32_t limit,
                                  bool pageByPage);
// Keeps the heard time in sight while the view is on and prepared: true
// when the view is on (the page view's following is then left alone). A
// time that is negative or the same as the last one changes nothing.
bool FollowScrollingPageView(PlayerInstance* instance, int32_t playTime);
