// The scrolling page view: the instance's score as one strip of staves in
// the page area, in time proportion from the horizontal scroll position,
// with the measure-number bar above the staves. Main thread only.
#pragma once

#include "foundation/types.h"

struct PlayerInstance;

// Switches the view on or off; off, the score goes back to its page view.
void ToggleScrollingPageView(PlayerInstance* instance);
// When the view is on: prepares the score for it the first time, then draws
// it into the page area.
void DrawScrollingPageViewIfShown(PlayerInstance* instance);
// Draws the visible stretch into rect (window coordinates of the current port).
void DrawScrollingPageView(PlayerInstance* instance, const Rect* rect);
// The strip's extent: the view area becomes (0, 0, width, height) of the
// whole score and the scroll limits follow from the page area.
void ComputeScrollingViewExtent(PlayerInstance* instance);
