/*
 * Converts between a vertical scroll bar position and the pixel offset of the lyrics in their
 * view, and handles clicks and thumb drags in that bar. The bar runs from 0 to scrollLimitV, the
 * track length less the thumb's, while the text runs from 0 to its overflow in pixels, so both
 * conversions scale by the ratio of the two. A movement changes scrollPosV first, then shifts the
 * text record's destination, then redraws. The limit has to be set beforehand, since a limit of
 * zero means nothing scrolls.
 */
#include <algorithm>
#include <cmath>

#include "foundation/host/window_services.h"
#include "player/instance/player_instance.h"
#include "player/view/karaoke/karaoke_pane.h"
#include "player/view/view_scroll_bars.h"
#include "ui/text_editing/te_record.h"

namespace {

int32_t TextHeight(TERecord** te) { return static_cast<int32_t>(std::ceil(TEGetHeight((*te)->nLines, 1, te))); }

// The pixels the text can move: its height past its view's.
int32_t Overflow(TERecord** te) {
  return std::max(0, TextHeight(te) - ((*te)->viewRect.bottom - (*te)->viewRect.top));
}

bool Inside(const Rect& r, Point p) { return p.h >= r.left && p.h < r.right && p.v >= r.top && p.v < r.bottom; }

int16_t gGrab = 0;

// Installed as dragCallback by a click on the thumb. Release clears the callback and the scroll
// state; until then a redraw happens only when the mouse yields a new position.
void TrackKaraokeThumb(PlayerInstance* instance, bool stillDown) {
  if (!stillDown) {
    instance->dragCallback = nullptr;
    instance->scrollState = 0xFFFF;
    return;
  }
  Point mouse{};
  GetMouse(&mouse);
  const int32_t position = ThumbDragPosition(instance, false, mouse.v, gGrab);
  if (position == instance->scrollPosV) return;
  instance->scrollPosV = position;
  PlaceKaraokeTextAtScroll(instance);
  RedrawKaraokeText(instance);
}

}  // namespace

void UpdateKaraokeScrollLimits(PlayerInstance* instance) { SetUpKaraokeScroll(instance); }

void SetUpKaraokeScroll(PlayerInstance* instance) {
  PlayerInstance& in = *instance;
  TERecord** te = in.karaokeText;
  if (!te) return;
  in.scrollLimitH = -1;
  in.scrollPosH = 0;
  // Capped at 32767, the largest value a Rect's 16-bit edge can hold.
  in.viewArea = Rect{0, 0, static_cast<int16_t>(std::min(TextHeight(te), 32767)), 0};
  const int32_t limit = GetScrollTrackLength(instance, false) - GetScrollThumbLength(instance, false);
  // A text that fits its view has nothing to scroll.
  if (limit <= 0 || Overflow(te) == 0) {
    in.scrollLimitV = in.scrollPosV = 0;
    return;
  }
  in.scrollLimitV = limit;
  in.scrollPosV = std::clamp(in.scrollPosV, 0, limit);
}

void PlaceKaraokeTextAtScroll(PlayerInstance* instance) {
  TERecord** te = instance->karaokeText;
  if (!te) return;
  const int32_t limit = instance->scrollLimitV;
  // With an overflow of 300 pixels, a limit of 120 and a position of 40, the text stands 100
  // pixels above the view's top. The product is taken in 64 bits before dividing.
  const int64_t offset = limit > 0 ? int64_t{Overflow(te)} * std::clamp(instance->scrollPosV, 0, limit) / limit : 0;
  const int32_t height = (*te)->destBottom - (*te)->destTop;
  (*te)->destTop = (*te)->viewRect.top - static_cast<int32_t>(offset);
  (*te)->destBottom = (*te)->destTop + height;
}

void ScrollPositionFromKaraokeText(PlayerInstance* instance) {
  TERecord** te = instance->karaokeText;
  if (!te || instance->scrollLimitV <= 0) return;
  const int32_t overflow = Overflow(te);
  const int64_t moved = std::clamp<int64_t>(int64_t{(*te)->viewRect.top} - (*te)->destTop, 0, overflow);
  // A position that places the text where it stands is kept: a bar unit can
  // be less than a pixel, and the way back would round it off.
  const int32_t limit = instance->scrollLimitV;
  // With overflow 10 and limit 100, position 37 places the text 3 pixels up, but 3 pixels convert
  // back to 30.
  if (int64_t{overflow} * std::clamp(instance->scrollPosV, 0, limit) / limit == moved) return;
  instance->scrollPosV = overflow > 0 ? static_cast<int32_t>(moved * instance->scrollLimitV / overflow) : 0;
}

void RefreshKaraokeScrollBar(PlayerInstance* instance) {
  if (!instance->karaokeText) return;
  UpdateScrollLimits(instance, false);
  if (instance->scrollLimitV > 0) ScrollPositionFromKaraokeText(instance);
}

int32_t ScrollKaraokeText(PlayerInstance* instance, int32_t delta) {
  PlayerInstance& in = *instance;
  if (!in.karaokeText || !in.pageViewShown || !IsKaraokeMode(instance)) return 0;
  UpdateScrollLimits(instance, false);
  if (in.scrollLimitV <= 0) return 0;
  const int32_t before = in.scrollPosV;
  in.scrollPosV = static_cast<int32_t>(std::clamp<int64_t>(int64_t{before} + delta, 0, in.scrollLimitV));
  if (in.scrollPosV == before) return 0;
  PlaceKaraokeTextAtScroll(instance);
  RedrawKaraokeText(instance);
  // The distance after clamping, which is shorter than delta when an end of the range is reached.
  return in.scrollPosV - before;
}

bool ClickKaraokeScrollBar(PlayerInstance* instance, Point point) {
  PlayerInstance& in = *instance;
  if (!IsKaraokeMode(instance) || !in.karaokeText || in.scrollLimitV <= 0) return false;
  Rect bar;
  GetScrollBarRect(instance, false, &bar);
  if (!Inside(bar, point)) return false;
  const int32_t limit = in.scrollLimitV;
  const int32_t track = GetScrollTrackLength(instance, false), thumb = GetScrollThumbLength(instance, false);
  const int32_t thumbTop = bar.top + kScrollBarThickness + (track - thumb) * in.scrollPosV / limit;
  const int32_t overflow = Overflow(in.karaokeText);
  // For a 200-pixel view, an overflow of 300 and a limit of 120, a page is 80 units, which moves
  // the text 200 pixels; an arrow click moves 10.
  const int32_t viewHeight = (*in.karaokeText)->viewRect.bottom - (*in.karaokeText)->viewRect.top;
  // A page is the view's height of text, in the bar's units.
  const int32_t page = overflow > 0 ? std::max<int32_t>(1, static_cast<int32_t>(int64_t{viewHeight} * limit / overflow)) : limit;
  int32_t position = in.scrollPosV;
  if (point.v < bar.top + kScrollBarThickness) {
    position -= std::max(1, page / 8);
  } else if (point.v >= bar.bottom - kScrollBarThickness) {
    position += std::max(1, page / 8);
  } else if (point.v >= thumbTop && point.v < thumbTop + thumb) {
    // Where in the thumb the mouse went down, handed to ThumbDragPosition on each tracking call.
    gGrab = static_cast<int16_t>(point.v - thumbTop);
    in.scrollState = 1;
    in.dragCallback = TrackKaraokeThumb;
    return true;
  } else {
    position += point.v < thumbTop ? -page : page;
  }
  // The steps above may pass either end, so the position is clamped before the text is placed.
  in.scrollPosV = std::clamp(position, 0, limit);
  PlaceKaraokeTextAtScroll(instance);
  RedrawKaraokeText(instance);
  return true;
}
