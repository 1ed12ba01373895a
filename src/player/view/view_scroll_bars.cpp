#include "player/view/view_scroll_bars.h"

#include <algorithm>

#include "graphics/geometry.h"
#include "player/instance/player_instance.h"
#include "foundation/saturate.h"
#include "player/view/karaoke/karaoke_pane.h"
#include "player/view/view_layout.h"

void GetScrollBarRect(const PlayerInstance* instance, bool horizontal, Rect* rect) {
  const int32_t right = ViewWindowRight(instance);
  const int32_t bottom = ViewWindowBottom(instance) - GetKeyboardPanelHeight(instance);
  if (!horizontal && IsKaraokeShown(*instance)) {
    // Beside the karaoke pane the bar spans the lyrics' text.
    Rect text;
    KaraokeTextRect(instance, &text);
    *rect = Rect{text.top, text.right, text.bottom, SaturateToPlaneInt16(right)};
    if (rect->right < rect->left) rect->right = rect->left;
    return;
  }
  if (horizontal) {
    *rect = Rect{SaturateToPlaneInt16(bottom - kScrollBarThickness), instance->viewLeft,
                 SaturateToPlaneInt16(bottom), SaturateToPlaneInt16(right - kScrollBarThickness)};
  } else {
    *rect = Rect{SaturateToPlaneInt16(instance->viewTop + TopAreaHeight(instance)), SaturateToPlaneInt16(right - kScrollBarThickness),
                 SaturateToPlaneInt16(bottom), SaturateToPlaneInt16(right)};
  }
  if (rect->bottom < rect->top) rect->bottom = rect->top;
  if (rect->right < rect->left) rect->right = rect->left;
}

int32_t GetScrollTrackLength(const PlayerInstance* instance, bool horizontal) {
  Rect bar;
  GetScrollBarRect(instance, horizontal, &bar);
  return (horizontal ? bar.right - bar.left : bar.bottom - bar.top) - 2 * kScrollBarThickness;
}

int32_t GetScrollThumbLength(const PlayerInstance* instance, bool horizontal) {
  Rect bar;
  GetScrollBarRect(instance, horizontal, &bar);
  const int64_t extent = horizontal ? bar.right - bar.left : bar.bottom - bar.top;
  const int64_t track = extent - 2 * kScrollBarThickness;
  const Rect& content = instance->viewArea;
  const int64_t contentExtent = horizontal ? content.right - content.left : content.bottom - content.top;
  int64_t t = contentExtent > 0 && track > 0 ? extent * track / contentExtent : 0;
  if (t > track) t = 0;
  return t > kMinimumThumbLength - 1 ? static_cast<int32_t>(t) : kMinimumThumbLength;
}

void UpdateScrollLimits(PlayerInstance* instance, bool force) {
  PlayerInstance& in = *instance;
  if (!in.pageViewShown) return;
  if (!force && EqualRect(&in.viewArea, &in.previousViewArea)) return;
  in.previousViewArea = in.viewArea;
  if (IsKaraokeShown(in)) {
    UpdateKaraokeScrollLimits(instance);
    return;
  }
  if (in.scrollViewMode) return;  // its own extent sets its limits
  if (!(in.zoom > 1.0f)) return;
  in.scrollLimitH = std::max(0, GetScrollTrackLength(instance, true) - GetScrollThumbLength(instance, true));
  in.scrollLimitV = std::max(0, GetScrollTrackLength(instance, false) - GetScrollThumbLength(instance, false));
  in.scrollPosV = std::min(in.scrollPosV, in.scrollLimitV);
}

void ResetScrollPositions(PlayerInstance* instance) { instance->scrollPosH = instance->scrollPosV = 0; }

int32_t ThumbDragPosition(const PlayerInstance* instance, bool horizontal, int16_t mouse, int16_t grab) {
  const int32_t limit = horizontal ? instance->scrollLimitH : instance->scrollLimitV;
  if (limit < 1) return 0;
  Rect bar;
  GetScrollBarRect(instance, horizontal, &bar);
  const int32_t arrow1End = (horizontal ? bar.left : bar.top) + kScrollBarThickness;
  const int32_t arrow2Start = (horizontal ? bar.right : bar.bottom) - kScrollBarThickness;
  // A bar with no room between its arrows gives no movement.
  if (arrow2Start <= arrow1End) return horizontal ? instance->scrollPosH : instance->scrollPosV;
  const int64_t p = (int64_t{mouse} - arrow1End - grab) * limit / (arrow2Start - arrow1End);
  return static_cast<int32_t>(std::clamp<int64_t>(p, 0, limit));
}

bool ScrollViewByWheel(PlayerInstance* instance, int32_t delta) {
  PlayerInstance& in = *instance;
  if (delta == 0 || !in.pageViewShown || !(in.zoom > 1.0f || in.scrollViewMode)) return false;
  const bool horizontal = in.scrollLimitV < 1;
  const int32_t limit = horizontal ? in.scrollLimitH : in.scrollLimitV;
  if (limit < 1) return false;
  Rect bar;
  GetScrollBarRect(instance, horizontal, &bar);
  // A page is the track's share of the limit over the bar's length; a wheel step an eighth of it.
  const int32_t length = horizontal ? bar.right - bar.left : bar.bottom - bar.top;
  const int64_t page = length > 0 ? int64_t{GetScrollTrackLength(instance, horizontal)} * limit / length : 0;
  const int64_t step = std::max<int64_t>(1, page / 8);
  int32_t& position = horizontal ? in.scrollPosH : in.scrollPosV;
  const int32_t moved = static_cast<int32_t>(std::clamp<int64_t>(position - int64_t{delta} * step, 0, limit));
  if (moved == position) return false;
  position = moved;
  RequestInstanceRedraw(instance);
  return true;
}
