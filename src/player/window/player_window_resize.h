// The player window resized by dragging its frame's edges (or its grow box):
// the grabbed edges follow the pointer, the window never smaller than 200
// pixels each way, nor narrower than the list pane and 200 pixels beside the
// score view. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"

struct DialogRecord;
struct WindowRecord;

// Edges: 1 left, 2 top, 4 right, 8 bottom.
inline constexpr int16_t kRightAndBottomEdges = 4 | 8;

int16_t PlayerWindowMinimumWidth(int16_t listPaneWidth, bool scoreViewShown);
// The content rectangle after the grabbed edges moved by (dh, dv); a size
// below the least one moves the right or bottom edge, never the left or top.
Rect ResizedPlayerContent(const Rect& content, int16_t edges, int16_t dh, int16_t dv, int16_t minimumWidth);
// While the button is down: the window takes the new rectangle and is laid
// out again (relayout) and drawn. The edges come from the frame under the
// pointer; none found means the right and bottom ones.
void ResizePlayerWindowByDrag(DialogRecord* dialog, int16_t listPaneWidth, bool scoreViewShown,
                              void (*relayout)(DialogRecord* dialog));

// The fill-screen toggle's geometry: the window's content rectangle, the
// rectangle saved before it filled the screen (empty when it does not) and
// the list pane's width.
struct FillScreenLayout {
  Rect content;
  Rect saved;
  int16_t listPaneWidth;
};
// Filling: the content saved, the window on the screen's usable area (the
// list as wide as the screen when the score view is hidden). Restoring: the
// saved place and size, the list narrowed to leave the score view 200
// pixels, and never below 64 pixels (the window then grows leftwards).
FillScreenLayout ToggledFillScreen(const FillScreenLayout& now, const Rect& screen, bool scoreViewShown);
// The toggle on the player window (the "F" key, a click in the status line):
// the window takes the new rectangle, is laid out and drawn again.
void ToggleFillScreen(DialogRecord* dialog);
// The score view shown or hidden (the "V" key, the toggle button): the window
// widens or narrows toward its new width 20 pixels every 2 ticks, then is
// laid out and drawn again.
void ToggleScoreView(DialogRecord* dialog);
// While the button stays down: the list pane as wide as at the press plus the
// pointer's horizontal movement, kept between 280 and the window width less 64.
void DragListDivider(DialogRecord* dialog, int16_t item);
