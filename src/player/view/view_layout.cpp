/*
 * Works out the bands of the player view from the instance's fields: status line, control bar and
 * position strip from the top, then the page area, with the mix pane and keyboard panel taken off
 * the bottom. Nothing is stored, so a changed setting counts from the next call. A hidden band has
 * height 0, and those below it move up. Without a host view the right and bottom edges are 0.
 */
#include "player/view/view_layout.h"

#include <algorithm>

#include "player/instance/player_instance.h"
#include "player/view/karaoke/lower_pane_heights.h"

int16_t KeyboardPanelHeight = 128;

int16_t GetKeyboardPanelHeight(const PlayerInstance* instance) {
  // The shared height is raised to the minimum here, at each reading, so a smaller value in the
  // variable does no harm.
  return instance->keyboardShown ? std::max(KeyboardPanelHeight, kMinimumKeyboardPanelHeight) : 0;
}

int16_t ViewWindowRight(const PlayerInstance* instance) {
  return instance->hostView ? instance->hostView->viewRight : 0;
}

int16_t ViewWindowBottom(const PlayerInstance* instance) {
  return instance->hostView ? instance->hostView->viewBottom : 0;
}

bool ViewHasWindow(const PlayerInstance* instance) { return instance->hostView != nullptr; }

int16_t StatusLineHeight(const PlayerInstance* instance) {
  return instance->statusLineShown ? static_cast<int16_t>(instance->statusLineHeight) : 0;
}

int16_t ControlBarHeight(const PlayerInstance* instance) {
  if (!instance->controlBarShown) return 0;
  // Padding counts once above and once below the rows: 2 rows of 24 with padding 3 make 54.
  return static_cast<int16_t>(instance->slotRows * instance->slotHeight + 2 * instance->barPadding);
}

int16_t PositionStripHeight(const PlayerInstance* instance) {
  // FIXME(issue 91): a second strip row (32 pixels) comes with the position
  // bar's two-row form.
  return instance->positionStripShown ? 16 : 0;
}

int16_t TopAreaHeight(const PlayerInstance* instance) {
  return static_cast<int16_t>(StatusLineHeight(instance) + ControlBarHeight(instance) +
                              PositionStripHeight(instance));
}

void PositionStripRect(const PlayerInstance* instance, Rect* rect) {
  *rect = Rect{0, 0, 0, 0};
  // Without a window the caller gets the empty rectangle set above, not edges made from a right
  // side of 0.
  if (!ViewHasWindow(instance)) return;
  rect->left = instance->viewLeft;
  rect->top = static_cast<int16_t>(instance->viewTop + StatusLineHeight(instance) + ControlBarHeight(instance));
  rect->right = ViewWindowRight(instance);
  rect->bottom = static_cast<int16_t>(rect->top + PositionStripHeight(instance));
}

void PageAreaRect(const PlayerInstance* instance, Rect* rect) {
  // Starts where PositionStripRect ends, since TopAreaHeight adds up the same three heights.
  rect->left = instance->viewLeft;
  rect->top = static_cast<int16_t>(instance->viewTop + TopAreaHeight(instance));
  rect->right = ViewWindowRight(instance);
  rect->bottom = ViewWindowBottom(instance);
  // The bottom never rises above the top: with a window ending at 300, a top of 100 and panes of
  // 128 and 90, 82 is raised to 100 and the area has no height.
  rect->bottom = static_cast<int16_t>(
      std::max<int32_t>(rect->top, rect->bottom - GetKeyboardPanelHeight(instance) - MixPaneHeight(instance)));
}

bool IsKaraokeShown(const PlayerInstance& in) { return in.karaokeAvailable && in.karaokePaneShown; }

void PageAreaInnerRect(const PlayerInstance* instance, Rect* rect) {
  PageAreaRect(instance, rect);
  // A limit of 0 still takes 14 pixels off; only a negative one leaves the edge alone. The
  // vertical limit narrows the width, and the horizontal one the height.
  if (instance->scrollLimitV >= 0) rect->right = static_cast<int16_t>(rect->right - 14);
  if (instance->scrollLimitH >= 0) rect->bottom = static_cast<int16_t>(rect->bottom - 14);
}

bool PointInStatusLine(const PlayerInstance* instance, Point point) {
  return point.h >= instance->viewLeft && point.h < ViewWindowRight(instance) && point.v >= instance->viewTop &&
         point.v < instance->viewTop + static_cast<int32_t>(instance->statusLineHeight);
}

bool HasViewDocument(const PlayerInstance* instance, Rect*) { return instance->document != nullptr; }

void ViewDrawingDone(PlayerInstance*, Rect*) {}
