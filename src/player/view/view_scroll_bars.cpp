/*
 * Lays out the view's two scroll bars, draws them, and turns the wheel and presses into scroll
 * positions. Positions and limits live in the instance, while GetScrollBarRect supplies the
 * geometry that drawing, hit testing and dragging share. A press passes from PlanScrollBarClick
 * into one shared tracking record, which TrackScrollBar, installed as the instance's dragCallback,
 * applies until it is called with the button up. DrawScrollBars brings the limits up to date
 * before it draws, because the thumb's place is worked out from them.
 */
#include "player/view/view_scroll_bars.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "foundation/host/window_services.h"
#include "foundation/saturate.h"
#include "foundation/time/time_services.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/shapes.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "player/instance/player_instance.h"
#include "player/startup_probe.h"
#include "player/view/band_drawing.h"
#include "player/view/karaoke/karaoke_pane.h"
#include "player/view/view_layout.h"

namespace {

// One record serves every instance, so a mode other than kNone does not tell whose bar is held.
// DrawScrollBar therefore also checks that the instance's dragCallback is TrackScrollBar before it
// darkens a thumb.
ScrollTracking& Tracking() {
  static ScrollTracking tracking;
  return tracking;
}

bool Holds(const Rect& r, Point p) { return p.h >= r.left && p.h < r.right && p.v >= r.top && p.v < r.bottom; }

// A small filled triangle pointing along the bar, drawn line by line: the
// arrow when the view's resources lack its icon.
void DrawTriangle(const Rect& box, bool horizontal, bool forward) {
  const int16_t ch = static_cast<int16_t>((box.left + box.right) / 2);
  const int16_t cv = static_cast<int16_t>((box.top + box.bottom) / 2);
  for (int16_t i = 0; i < 4; ++i) {
    const int16_t along = static_cast<int16_t>(forward ? 2 - i : i - 2);
    if (horizontal) {
      MoveTo(static_cast<int16_t>(ch + along), static_cast<int16_t>(cv - i));
      LineTo(static_cast<int16_t>(ch + along), static_cast<int16_t>(cv + i));
    } else {
      MoveTo(static_cast<int16_t>(ch - i), static_cast<int16_t>(cv + along));
      LineTo(static_cast<int16_t>(ch + i), static_cast<int16_t>(cv + along));
    }
  }
}

// The arrow's icon (left, right, up, down: 3008 to 3011) in its box, the
// vertical bar's one pixel right.
void DrawArrow(Rect box, bool horizontal, bool forward) {
  const int16_t id = static_cast<int16_t>((horizontal ? 3008 : 3010) + (forward ? 1 : 0));
  if (!horizontal) OffsetRect(&box, 1, 0);
  if (!PlotViewIcon(id, &box)) DrawTriangle(box, horizontal, forward);
}

}  // namespace

int16_t GetInstanceBarsHeight(const PlayerInstance* instance) { return TopAreaHeight(instance); }

// Outside the karaoke case the horizontal bar stops 14 pixels short of the right edge and leaves
// the corner to the vertical bar. With a right edge of 800, a bottom of 600 and an 80-pixel
// keyboard panel, the horizontal bar covers 506 to 520 down and ends at 786, where the vertical
// one begins.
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
    *rect = Rect{SaturateToPlaneInt16(instance->viewTop + GetInstanceBarsHeight(instance)), SaturateToPlaneInt16(right - kScrollBarThickness),
                 SaturateToPlaneInt16(bottom), SaturateToPlaneInt16(right)};
  }
  if (rect->bottom < rect->top) rect->bottom = rect->top;
  if (rect->right < rect->left) rect->right = rect->left;
}

// Negative for a bar shorter than its two arrows: an empty bar gives -28. Callers must test or
// clamp the result before they place anything by it.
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
  // Bar length times track over content: a 500-pixel bar has a 472-pixel track, and 1000 pixels of
  // content give 500 * 472 / 1000 = 236. The test on the content keeps the division from meeting
  // zero.
  int64_t t = contentExtent > 0 && track > 0 ? extent * track / contentExtent : 0;
  // Content shorter than the bar gives more than the track, which falls to 0 and so to the
  // 32-pixel minimum. That minimum can itself exceed a very short track, so callers clamp the
  // difference of the two.
  if (t > track) t = 0;
  return t > kMinimumThumbLength - 1 ? static_cast<int32_t>(t) : kMinimumThumbLength;
}

void UpdateScrollLimits(PlayerInstance* instance, bool force) {
  PlayerInstance& in = *instance;
  if (!in.pageViewShown) return;
  // A change to anything else the limits depend on, such as the keyboard panel's height, goes
  // unnoticed while viewArea stays equal; the caller then has to pass force.
  if (!force && EqualRect(&in.viewArea, &in.previousViewArea)) return;
  in.previousViewArea = in.viewArea;
  if (IsKaraokeShown(in)) {
    UpdateKaraokeScrollLimits(instance);
    return;
  }
  if (in.scrollViewMode) return;  // its own extent sets its limits
  if (!(in.zoom > 1.0f)) return;
  // The limit is the thumb's free travel in pixels: a 472-pixel track with a 236-pixel thumb gives
  // 236, so one unit of position moves the thumb by one pixel. A thumb longer than its track gives
  // 0, which means nothing to scroll.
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

namespace {

// A page is the track's share of the limit over the bar's length; a wheel step an eighth of it.
int64_t WheelStep(const PlayerInstance* instance, bool horizontal, int32_t limit) {
  Rect bar;
  GetScrollBarRect(instance, horizontal, &bar);
  const int32_t length = horizontal ? bar.right - bar.left : bar.bottom - bar.top;
  // With a 500-pixel bar, a 472-pixel track and a limit of 236, a page is 472 * 236 / 500 = 222
  // and a step 222 / 8 = 27. The lower bound of 1 below keeps the wheel working when the eighth
  // rounds to 0.
  const int64_t page = length > 0 ? int64_t{GetScrollTrackLength(instance, horizontal)} * limit / length : 0;
  return std::max<int64_t>(1, page / 8);
}

}  // namespace

bool ScrollViewByWheel(PlayerInstance* instance, int32_t delta) {
  PlayerInstance& in = *instance;
  if (delta == 0 || !in.pageViewShown) return false;
  // The lyrics move along their own bar beside them.
  if (IsKaraokeShown(in)) {
    if (in.scrollLimitV < 1) return false;
    // Wheel up is positive but moves towards the start, hence the minus. A large delta times the
    // step can pass 32 bits, hence the clamp below.
    const int64_t moved = -int64_t{delta} * WheelStep(instance, false, in.scrollLimitV);
    return ScrollKaraokeText(instance, static_cast<int32_t>(std::clamp<int64_t>(moved, INT32_MIN, INT32_MAX))) != 0;
  }
  if (!(in.zoom > 1.0f || in.scrollViewMode)) return false;
  const bool horizontal = in.scrollLimitV < 1;
  const int32_t limit = horizontal ? in.scrollLimitH : in.scrollLimitV;
  if (limit < 1) return false;
  const int64_t step = WheelStep(instance, horizontal, limit);
  int32_t& position = horizontal ? in.scrollPosH : in.scrollPosV;
  // From position 100 with a step of 27, a delta of 2 gives 46, and a delta of 4 gives -8, which
  // becomes 0. At an end the value stays the same, so the method returns false without a redraw.
  const int32_t moved = static_cast<int32_t>(std::clamp<int64_t>(position - int64_t{delta} * step, 0, limit));
  if (moved == position) return false;
  position = moved;
  RequestInstanceRedraw(instance);
  // Where the wheel left the page, for the end-to-end checks.
  char probe[64];
  std::snprintf(probe, sizeof probe, "view scrolled to %d %d", static_cast<int>(in.scrollPosH),
                static_cast<int>(in.scrollPosV));
  MarkStartupStep(probe);
  return true;
}

bool GetScrollBarParts(const PlayerInstance* instance, bool horizontal, Rect* arrow1, Rect* arrow2, Rect* thumb) {
  *arrow1 = *arrow2 = *thumb = Rect{};
  const int32_t limit = horizontal ? instance->scrollLimitH : instance->scrollLimitV;
  if (limit <= 0) return false;
  Rect bar;
  GetScrollBarRect(instance, horizontal, &bar);
  const int32_t track = GetScrollTrackLength(instance, horizontal);
  if (track <= 0) return false;
  const int32_t length = GetScrollThumbLength(instance, horizontal);
  const int32_t position = std::clamp(horizontal ? instance->scrollPosH : instance->scrollPosV, 0, limit);
  // Scales the position to the free part of the track: with a 472-pixel track, a 236-pixel thumb
  // and a limit of 1000, position 500 gives 236 * 500 / 1000 = 118, so the thumb starts 132 pixels
  // into the bar. A thumb longer than the track gets offset 0 and is cut at the second arrow.
  const int32_t offset = static_cast<int32_t>(int64_t{std::max(track - length, 0)} * position / limit);
  const int16_t t = kScrollBarThickness;
  if (horizontal) {
    *arrow1 = Rect{bar.top, bar.left, bar.bottom, static_cast<int16_t>(bar.left + t)};
    *arrow2 = Rect{bar.top, static_cast<int16_t>(bar.right - t), bar.bottom, bar.right};
    const int16_t start = SaturateToPlaneInt16(bar.left + t + offset);
    *thumb = Rect{bar.top, start, bar.bottom, SaturateToPlaneInt16(std::min<int32_t>(start + length, bar.right - t))};
  } else {
    *arrow1 = Rect{bar.top, bar.left, static_cast<int16_t>(bar.top + t), bar.right};
    *arrow2 = Rect{static_cast<int16_t>(bar.bottom - t), bar.left, bar.bottom, bar.right};
    const int16_t start = SaturateToPlaneInt16(bar.top + t + offset);
    *thumb = Rect{start, bar.left, SaturateToPlaneInt16(std::min<int32_t>(start + length, bar.bottom - t)), bar.right};
  }
  return true;
}

bool AreViewScrollBarsShown(const PlayerInstance* instance) {
  return instance->pageViewShown && (instance->zoom > 1.0f || instance->scrollViewMode);
}

void DrawScrollBar(PlayerInstance* instance, bool horizontal) {
  const int32_t limit = horizontal ? instance->scrollLimitH : instance->scrollLimitV;
  if (limit < 0 || !GetQDThePort()) return;
  Rect bar;
  GetScrollBarRect(instance, horizontal, &bar);
  const RGBColor track{0xF0F0, 0xF0F0, 0xF0F0};
  RGBForeColor(&track);
  PaintRect(&bar);
  Rect arrow1, arrow2, thumb;
  // A limit of 0 fails here, so such a bar shows its empty track without arrows or thumb; a
  // negative limit has already returned above with nothing painted.
  if (GetScrollBarParts(instance, horizontal, &arrow1, &arrow2, &thumb) && thumb.right > thumb.left &&
      thumb.bottom > thumb.top) {
    const RGBColor dark{0x6060, 0x6060, 0x6060};
    const RGBColor grey{0xB0B0, 0xB0B0, 0xB0B0};
    RGBForeColor(&dark);
    DrawArrow(arrow1, horizontal, false);
    DrawArrow(arrow2, horizontal, true);
    // The bar being dragged shows its thumb darker.
    const bool dragged = Tracking().mode != ScrollTrackMode::kNone && Tracking().horizontal == horizontal &&
                         instance->dragCallback == TrackScrollBar;
    RGBForeColor(dragged ? &dark : &grey);
    Rect inset = thumb;
    if (horizontal) InsetRect(&inset, 0, 2);
    else InsetRect(&inset, 2, 0);
    PaintRect(&inset);
  }
  const RGBColor black{0, 0, 0};
  RGBForeColor(&black);
}

void DrawScrollBars(PlayerInstance* instance) {
  if (!AreViewScrollBarsShown(instance)) return;
  UpdateScrollLimits(instance, false);
  DrawScrollBar(instance, true);
  DrawScrollBar(instance, false);
}

ScrollTracking PlanScrollBarClick(const PlayerInstance* instance, Point point, bool horizontal) {
  ScrollTracking tracking;
  tracking.horizontal = horizontal;
  Rect bar;
  GetScrollBarRect(instance, horizontal, &bar);
  if (!Holds(bar, point)) return tracking;
  tracking.limit = std::max(horizontal ? instance->scrollLimitH : instance->scrollLimitV, 0);
  Rect arrow1, arrow2, thumb;
  // With no limit the three parts are empty, so the press falls through to the page case with a
  // step of 0: the bar still takes the click, but nothing moves.
  GetScrollBarParts(instance, horizontal, &arrow1, &arrow2, &thumb);
  const int32_t length = horizontal ? bar.right - bar.left : bar.bottom - bar.top;
  const int32_t width = bar.right - bar.left;
  const int32_t page =
      width > 0 ? static_cast<int32_t>(int64_t{std::max(length - 2 * kScrollBarThickness, 0)} * tracking.limit / width)
                : 0;
  const int32_t arrow = page / 8;
  const int16_t along = horizontal ? point.h : point.v;
  if (Holds(arrow1, point)) {
    tracking.mode = ScrollTrackMode::kArrow;
    tracking.step = -arrow;
  } else if (Holds(arrow2, point)) {
    tracking.mode = ScrollTrackMode::kArrow;
    tracking.step = arrow;
  } else if (Holds(thumb, point)) {
    tracking.mode = ScrollTrackMode::kThumb;
    tracking.grab = static_cast<int16_t>(along - (horizontal ? thumb.left : thumb.top));
  } else {
    tracking.mode = ScrollTrackMode::kPage;
    const int16_t thumbStart = horizontal ? thumb.left : thumb.top;
    tracking.step = along < thumbStart ? -page : page;
  }
  return tracking;
}

// Arrow and page steps start from the current position, so each call moves on by one more step in
// the direction chosen at the press, until 0 or the limit stops it. A thumb drag is worked out
// from the mouse instead.
int32_t TrackedScrollPosition(const PlayerInstance* instance, const ScrollTracking& tracking, int16_t mouse) {
  const int32_t position = tracking.horizontal ? instance->scrollPosH : instance->scrollPosV;
  switch (tracking.mode) {
    case ScrollTrackMode::kNone: return position;
    case ScrollTrackMode::kThumb: return ThumbDragPosition(instance, tracking.horizontal, mouse, tracking.grab);
    case ScrollTrackMode::kArrow:
    case ScrollTrackMode::kPage:
      return static_cast<int32_t>(std::clamp<int64_t>(int64_t{position} + tracking.step, 0, tracking.limit));
  }
  return position;
}

bool ClickScrollBar(PlayerInstance* instance, Point point, bool horizontal) {
  const ScrollTracking tracking = PlanScrollBarClick(instance, point, horizontal);
  if (tracking.mode == ScrollTrackMode::kNone) return false;
  Tracking() = tracking;
  // Back-dated by the 10 ticks that TrackScrollBar waits between repeats, so the call below moves
  // at once instead of being turned away.
  Tracking().lastTick = TickCount() - 10;
  instance->dragCallback = TrackScrollBar;
  TrackScrollBar(instance, true);
  return true;
}

bool ClickViewScrollBars(PlayerInstance* instance, Point point) {
  // The karaoke pane's own bar is offered the click before these.
  if (!AreViewScrollBarsShown(instance)) return false;
  return ClickScrollBar(instance, point, true) || ClickScrollBar(instance, point, false);
}

void TrackScrollBar(PlayerInstance* instance, bool stillDown) {
  ScrollTracking& tracking = Tracking();
  // The release takes no last step. Clearing the mode before the redraw lets DrawScrollBar paint
  // the thumb in its normal grey, even if dragCallback is still set.
  if (!stillDown) {
    instance->scrollState = 0xFFFF;
    tracking.mode = ScrollTrackMode::kNone;
    RequestInstanceRedraw(instance);
    return;
  }
  // Arrows and the track repeat every 10 ticks; the thumb follows at once.
  const uint32_t now = TickCount();
  // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFFA to 4 it is
  // 10.
  if (tracking.mode != ScrollTrackMode::kThumb && now - tracking.lastTick < 10) return;
  tracking.lastTick = now;
  instance->scrollState = tracking.horizontal ? 1 : 0;
  Point mouse{};
  GetMouse(&mouse);
  const int32_t next = TrackedScrollPosition(instance, tracking, tracking.horizontal ? mouse.h : mouse.v);
  int32_t& position = tracking.horizontal ? instance->scrollPosH : instance->scrollPosV;
  if (next == position) return;
  position = next;
  RequestInstanceRedraw(instance);
}
