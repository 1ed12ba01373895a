// Scroll bars and sliders: their parts, hit tests and the thumb offset <->
// value mapping.
#include "themes/track_geometry.h"

#include <algorithm>
#include <cmath>

#include "foundation/host/error_report.h"
#include "graphics/regions/region.h"
#include "themes/theme_manager.h"

namespace {

// Without theme glyphs the slider thumb is 16 x 16 and the small slider's
// horizontal thumb 12 high.
constexpr int kSliderThumb = 16;
constexpr int kSmallSliderThumbHeight = 12;

bool IsScrollBar(int16_t kind) { return kind == kThemeScrollBar || kind == kThemeSmallScrollBar; }
bool IsSlider(int16_t kind) { return kind == kThemeSlider || kind == kThemeSmallSlider; }

Rect R(int64_t left, int64_t top, int64_t right, int64_t bottom) {
  auto c = [](int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32767, 32767)); };
  return Rect{c(top), c(left), c(bottom), c(right)};
}

void Put(Rect* out, const Rect& r) {
  if (out) *out = r;
}

bool PointIn(Point p, const Rect& r) { return p.h >= r.left && p.h < r.right && p.v >= r.top && p.v < r.bottom; }

void ReportUnknownKind() {
  static bool reported = false;  // an alert at every redraw helps nobody
  if (reported) return;
  reported = true;
  ShowErrorAlert("%s", "GetTrackRects : type non implemente");
}

// The value's share of the free length (0 .. free), the value clamped to the
// range; 0 without a range.
int64_t LinearOffset(const ThemeTrackDrawInfo& info, int64_t free) {
  if (info.max <= info.min || free <= 0) return 0;
  const int64_t value = std::clamp(info.value, info.min, info.max);
  const float share = float(value - info.min) / float(int64_t{info.max} - info.min);
  return std::clamp<int64_t>(static_cast<int64_t>(float(free) * share), 0, free);
}

}  // namespace

bool GetTrackRects(const ThemeTrackDrawInfo* info, Rect* track, Rect* thumb, Rect* pageBefore, Rect* pageAfter,
                   Rect* arrowBefore, Rect* arrowAfter) {
  const Rect none{0, 0, 0, 0};
  for (Rect* r : {track, thumb, pageBefore, pageAfter, arrowBefore, arrowAfter}) Put(r, none);
  if (!info) return false;
  const Rect& b = info->bounds;
  Put(track, b);
  const bool horizontal = info->attributes & kThemeTrackHorizontal;
  const bool reversed = info->attributes & kThemeTrackRightToLeft;
  const int64_t width = b.right - b.left, height = b.bottom - b.top;
  if (IsScrollBar(info->kind)) {
    const int64_t thickness = horizontal ? height : width, length = horizontal ? width : height;
    // The arrows lie outside the bounds; the native look has none.
    const int64_t arrow = IsThemeDrawnByHand() ? 0 : std::min(width, height);
    int16_t custom = 0;
    IsCustomThemeActive(&custom);
    int64_t thumbLength = thickness;
    if (custom && info->max > info->min) {
      const int64_t view = info->trackInfo.scrollbar.viewsize;
      const int64_t span = (int64_t{info->max} - info->min) + view;
      if (span > 0) thumbLength = std::max(thumbLength, length * view / span);
    }
    thumbLength = std::clamp<int64_t>(thumbLength, 0, std::max<int64_t>(length, 0));
    const int64_t free = std::max<int64_t>(length - thumbLength, 0);
    // An inactive bar keeps its thumb at the value, one without a range at
    // the start, in both orientations.
    const int64_t offset = LinearOffset(*info, free);
    if (horizontal) {
      Put(track, R(b.left - arrow, b.top, b.right + arrow, b.bottom));
      Put(arrowBefore, R(b.left - arrow, b.top, b.left, b.bottom));
      Put(arrowAfter, R(b.right, b.top, b.right + arrow, b.bottom));
      const int64_t start = reversed ? b.right - offset - thumbLength : b.left + offset;
      const Rect t = R(start, b.top, start + thumbLength, b.bottom);
      Put(thumb, t);
      Put(pageBefore, R(b.left, b.top, t.left, b.bottom));
      Put(pageAfter, R(t.right, b.top, b.right, b.bottom));
    } else {
      Put(track, R(b.left, b.top - arrow, b.right, b.bottom + arrow));
      Put(arrowBefore, R(b.left, b.top - arrow, b.right, b.top));
      Put(arrowAfter, R(b.left, b.bottom, b.right, b.bottom + arrow));
      const int64_t start = reversed ? b.bottom - offset - thumbLength : b.top + offset;
      const Rect t = R(b.left, start, b.right, start + thumbLength);
      Put(thumb, t);
      Put(pageBefore, R(b.left, b.top, b.right, t.top));
      Put(pageAfter, R(b.left, t.bottom, b.right, b.bottom));
    }
    return true;
  }
  if (IsSlider(info->kind)) {
    Put(arrowBefore, R(b.left, b.top, b.left, b.top));
    Put(arrowAfter, R(b.right, b.bottom, b.right, b.bottom));
    if (horizontal) {
      const int64_t tw = kSliderThumb;
      const int64_t th = info->kind == kThemeSmallSlider ? kSmallSliderThumbHeight : kSliderThumb;
      const Rect raised = R(b.left, b.bottom - th, b.right, b.bottom);
      Put(track, raised);
      const int64_t offset = LinearOffset(*info, std::max<int64_t>(width - tw, 0));
      const int64_t left = reversed ? b.right - offset - tw : b.left + offset;
      const int64_t top = (raised.top + raised.bottom) / 2 - th / 2;
      const Rect t = R(left, top, left + tw, top + th);
      Put(thumb, t);
      Put(pageBefore, R(b.left, t.top, t.left, t.bottom));
      Put(pageAfter, R(t.right, t.top, b.right, t.bottom));
    } else {
      const int64_t tw = kSliderThumb, th = kSliderThumb;
      const int64_t offset = LinearOffset(*info, std::max<int64_t>(height - th, 0));
      const int64_t left = (b.left + b.right) / 2 - tw / 2;
      const int64_t top = reversed ? b.bottom - offset - th : b.top + offset;
      const Rect t = R(left, top, left + tw, top + th);
      Put(thumb, t);
      Put(pageBefore, R(t.left, b.top, t.right, t.top));
      Put(pageAfter, R(t.left, t.bottom, t.right, b.bottom));
    }
    return true;
  }
  ReportUnknownKind();
  return false;
}

int32_t GetTrackFreeLength(const ThemeTrackDrawInfo* info) {
  Rect thumb;
  if (!info || !GetTrackRects(info, nullptr, &thumb, nullptr, nullptr, nullptr, nullptr)) return 0;
  const bool horizontal = info->attributes & kThemeTrackHorizontal;
  const int32_t length = horizontal ? info->bounds.right - info->bounds.left : info->bounds.bottom - info->bounds.top;
  const int32_t thumbLength = horizontal ? thumb.right - thumb.left : thumb.bottom - thumb.top;
  return std::max(length - thumbLength, 0);
}

// ---- The appearance calls of tracks ----
// FIXME: the skin engine's glyph sizes (thumbs, bar widths) come with theme
// pictures; these use the built-in sizes.

bool HitTestThemeTrack(const ThemeTrackDrawInfo* info, Point point, int16_t* part) {
  if (part) *part = kThemeNoPart;
  Rect track, thumb, before, after;
  if (!info || !GetTrackRects(info, &track, &thumb, &before, &after, nullptr, nullptr)) return false;
  if (!PointIn(point, track)) return false;
  const bool reversed = info->attributes & kThemeTrackRightToLeft;
  int16_t hit = kThemeNoPart;
  if (PointIn(point, thumb))
    hit = kThemeThumbPart;
  else if (PointIn(point, before))
    hit = reversed ? kThemePageAfterPart : kThemePageBeforePart;
  else if (PointIn(point, after))
    hit = reversed ? kThemePageBeforePart : kThemePageAfterPart;
  if (part) *part = hit;
  return hit != kThemeNoPart;
}

int16_t GetThemeTrackBounds(const ThemeTrackDrawInfo* info, Rect* out) {
  if (!info || !out) return paramErr;
  const Rect& b = info->bounds;
  const bool horizontal = info->attributes & kThemeTrackHorizontal;
  *out = b;
  if (IsScrollBar(info->kind)) {
    if (horizontal) {
      out->top = static_cast<int16_t>(b.bottom - 16);
      if (info->kind == kThemeSmallScrollBar) out->bottom = static_cast<int16_t>(out->bottom - 4);
    } else {
      out->left = static_cast<int16_t>(b.right - 16);
      if (info->kind == kThemeSmallScrollBar) out->right = static_cast<int16_t>(out->right - 4);
    }
  } else if (IsSlider(info->kind)) {
    if (horizontal) {
      const int centre = (b.top + b.bottom) / 2;
      *out = R(b.left, centre - 8, b.right, centre + 8);
      if (info->kind == kThemeSmallSlider) out->bottom = static_cast<int16_t>(out->bottom - 4);
    } else {
      const int centre = (b.left + b.right) / 2;
      *out = R(centre - 8, b.top, centre + 8, b.bottom);
      if (info->kind == kThemeSmallSlider) out->right = static_cast<int16_t>(out->right - 4);
    }
  }
  return noErr;
}

int16_t GetThemeTrackThumbRgn(const ThemeTrackDrawInfo* info, RegionHandle region) {
  if (!info || !region) return paramErr;
  Rect thumb;
  GetTrackRects(info, nullptr, &thumb, nullptr, nullptr, nullptr, nullptr);
  RectRgn(region, &thumb);
  return noErr;
}

int16_t GetThemeTrackDragRect(const ThemeTrackDrawInfo* info, Rect* out) {
  if (!info || !out) return paramErr;
  Rect track, before, after;
  GetTrackRects(info, &track, nullptr, &before, &after, nullptr, nullptr);
  if (info->attributes & kThemeTrackHorizontal) {
    track.left = std::max(track.left, before.left);
    track.right = std::min(track.right, after.right);
  } else {
    track.top = std::max(track.top, before.top);
    track.bottom = std::min(track.bottom, after.bottom);
  }
  *out = track;
  return noErr;
}

// The thumb offset of a value: each of the d values owns L / d pixels and
// sits at the rounded start of its share; clamped to 0 .. L - 1.
int16_t GetThemeTrackThumbPosition(const ThemeTrackDrawInfo* info, Point offset, int32_t* position) {
  if (!info || !position) return paramErr;
  const int64_t free = GetTrackFreeLength(info);
  const int64_t d = int64_t{info->max} - info->min + 1;
  const bool horizontal = info->attributes & kThemeTrackHorizontal;
  const int64_t value = std::clamp(info->value, std::min(info->min, info->max), std::max(info->min, info->max));
  const int64_t share = (info->attributes & kThemeTrackRightToLeft) ? int64_t{info->max} - value : value - info->min;
  const int64_t at = d > 0 ? (2 * share * free + d) / (2 * d) : 0;
  const int64_t p = at + (horizontal ? offset.h : offset.v);
  *position = static_cast<int32_t>(std::clamp<int64_t>(p, 0, std::max<int64_t>(free - 1, 0)));
  return noErr;
}

// The inverse of the thumb position: the first value whose offset is at or
// after `position` (the last value at the last offset), so value -> offset
// -> value holds while there are no more values than offsets, offset ->
// value -> offset otherwise, and the ends give the range's ends. A track
// with no free length (L <= 1) has the one offset 0: the range's start.
int16_t GetThemeTrackLiveValue(const ThemeTrackDrawInfo* info, int32_t position, int32_t* value) {
  if (!info || !value) return paramErr;
  const int64_t free = GetTrackFreeLength(info);
  const int64_t d = int64_t{info->max} - info->min + 1;
  const bool reversed = info->attributes & kThemeTrackRightToLeft;
  int64_t share = 0;
  if (free > 1 && d > 0) {
    const int64_t p = std::clamp<int64_t>(position, 0, free - 1);
    // Offset p(v) = floor(v L / d + 1/2) >= p  <=>  v >= (2p - 1) d / 2L.
    share = p == 0 ? 0 : ((2 * p - 1) * d + 2 * free - 1) / (2 * free);
    if (p == free - 1) share = d - 1;  // the clamped end stands for every value past it
  }
  share = std::clamp<int64_t>(share, 0, std::max<int64_t>(d - 1, 0));
  *value = static_cast<int32_t>(reversed ? int64_t{info->max} - share : int64_t{info->min} + share);
  return noErr;
}
