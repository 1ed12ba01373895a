#include "player/view/view_scroll_bars.h"

#include <algorithm>

#include "graphics/geometry.h"
#include "player/instance/player_instance.h"
#include "foundation/saturate.h"
#include "player/view/view_command_support.h"
#include "player/view/view_layout.h"

void GetScrollBarRect(const PlayerInstance* instance, bool horizontal, Rect* rect) {
  const int32_t right = ViewWindowRight(instance);
  const int32_t bottom = ViewWindowBottom(instance) - GetKeyboardPanelHeight(instance);
  // FIXME(issue 93): beside the karaoke pane the vertical bar spans its text.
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
  if (IsKaraokeShown(in) || in.scrollViewMode) return;  // their own extents set their limits
  if (!(in.zoom > 1.0f)) return;
  in.scrollLimitH = std::max(0, GetScrollTrackLength(instance, true) - GetScrollThumbLength(instance, true));
  in.scrollLimitV = std::max(0, GetScrollTrackLength(instance, false) - GetScrollThumbLength(instance, false));
  in.scrollPosV = std::min(in.scrollPosV, in.scrollLimitV);
}

void ResetScrollPositions(PlayerInstance* instance) { instance->scrollPosH = instance->scrollPosV = 0; }
