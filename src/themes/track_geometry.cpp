// Scroll bars and sliders cut into their parts.
#include "foundation/saturate.h"
#include "themes/track_geometry.h"

#include <algorithm>

#include "foundation/host/error_report.h"
#include "themes/skins/skin_glyphs.h"
#include "themes/theme_manager.h"

namespace {

// The slider thumb takes the size of the theme's thumb glyph, 16 x 16
// without one; the small slider's horizontal thumb is 12 high whatever the
// glyph.
constexpr int16_t kSliderThumb = 16;
constexpr int kSmallSliderThumbHeight = 12;
constexpr int32_t kHorizontalSliderThumbGlyph = 0x1201;
constexpr int32_t kVerticalSliderThumbGlyph = 0x1601;

bool IsScrollBar(int16_t kind) { return kind == kThemeScrollBar || kind == kThemeSmallScrollBar; }
bool IsSlider(int16_t kind) { return kind == kThemeSlider || kind == kThemeSmallSlider; }

// Takes left, top, right, bottom, while Rect stores top first. The 64-bit arguments let callers
// add and subtract freely; the result is saturated to 16 bits here instead of wrapping.
Rect R(int64_t left, int64_t top, int64_t right, int64_t bottom) {
  return Rect{SaturateToSymmetricInt16(top), SaturateToSymmetricInt16(left), SaturateToSymmetricInt16(bottom),
              SaturateToSymmetricInt16(right)};
}

void Put(Rect* out, const Rect& r) {
  if (out) *out = r;
}

void ReportUnknownKind() {
  // Static, so the alert shows once per process and not once per control.
  static bool reported = false;  // an alert at every redraw helps nobody
  if (reported) return;
  reported = true;
  ShowErrorAlert("%s", "GetTrackRects : type non implemente");
}

// The value's share of the free length (0 .. free), the value clamped to the
// range; 0 without a range.
int64_t LinearOffset(const ThemeTrackDrawInfo& info, int64_t free) {
  // With a range of 0 to 100, a value of 25 and 180 free pixels the share is 0.25 and the offset
  // 45. The early return also keeps the division below from dividing by zero.
  if (info.max <= info.min || free <= 0) return 0;
  const int64_t value = std::clamp(info.value, info.min, info.max);
  const float share = float(value - info.min) / float(int64_t{info.max} - info.min);
  return std::clamp<int64_t>(static_cast<int64_t>(float(free) * share), 0, free);
}

}  // namespace

bool GetTrackRects(const ThemeTrackDrawInfo* info, Rect* track, Rect* thumb, Rect* pageBefore, Rect* pageAfter,
                   Rect* arrowBefore, Rect* arrowAfter) {
  const Rect none{0, 0, 0, 0};
  // The parts are emptied first, so a null info or an unknown kind leaves no stale rectangles with
  // the caller.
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
    // Only a custom theme gets a proportional thumb. A length of 200, a view of 50 and a range of
    // 0 to 150 give a span of 200 and a thumb of 50; the bar's thickness stays the minimum.
    if (custom && info->max > info->min) {
      const int64_t view = info->trackInfo.scrollbar.viewsize;
      const int64_t span = (int64_t{info->max} - info->min) + view;
      if (span > 0) thumbLength = std::max(thumbLength, length * view / span);
    }
    // A bar shorter than it is thick would otherwise get a thumb longer than its track.
    thumbLength = std::clamp<int64_t>(thumbLength, 0, std::max<int64_t>(length, 0));
    const int64_t free = std::max<int64_t>(length - thumbLength, 0);
    // An inactive bar keeps its thumb at the value, one without a range at
    // the start, in both orientations.
    const int64_t offset = LinearOffset(*info, free);
    if (horizontal) {
      Put(track, R(b.left - arrow, b.top, b.right + arrow, b.bottom));
      Put(arrowBefore, R(b.left - arrow, b.top, b.left, b.bottom));
      Put(arrowAfter, R(b.right, b.top, b.right + arrow, b.bottom));
      // Reversed bars measure from the far end. For bounds 0 to 200, a thumb of 50 and an offset
      // of 30, the thumb runs from 120 to 170. The "before" page stays on the left in both
      // directions.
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
    // Sliders have no arrows; these are empty rectangles at opposite corners of the bounds.
    Put(arrowBefore, R(b.left, b.top, b.left, b.top));
    Put(arrowAfter, R(b.right, b.bottom, b.right, b.bottom));
    int16_t gw = kSliderThumb, gh = kSliderThumb;
    // The sizes are preset to 16 because a theme without this glyph leaves them to the default.
    GetSkinGlyphSize(horizontal ? kHorizontalSliderThumbGlyph : kVerticalSliderThumbGlyph, &gw, &gh);
    if (horizontal) {
      const int64_t tw = gw;
      const int64_t th = info->kind == kThemeSmallSlider ? kSmallSliderThumbHeight : gh;
      // The horizontal track is a band as high as the thumb, resting on the bottom of the bounds.
      // With a bottom of 40 and a small thumb of 12 it covers 28 to 40, and the centring below
      // puts the thumb's top at 34 - 6 = 28.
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
      const int64_t tw = gw, th = gh;
      const int64_t offset = LinearOffset(*info, std::max<int64_t>(height - th, 0));
      // Centred across the bounds: a 16-wide thumb in bounds 0 to 20 starts at 10 - 8 = 2.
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

// Derives the length from the thumb GetTrackRects lays out, so both agree on its size. A null info
// or an unknown kind gives 0, and so does a thumb longer than the bounds.
int32_t GetTrackFreeLength(const ThemeTrackDrawInfo* info) {
  Rect thumb;
  if (!info || !GetTrackRects(info, nullptr, &thumb, nullptr, nullptr, nullptr, nullptr)) return 0;
  const bool horizontal = info->attributes & kThemeTrackHorizontal;
  const int32_t length = horizontal ? info->bounds.right - info->bounds.left : info->bounds.bottom - info->bounds.top;
  const int32_t thumbLength = horizontal ? thumb.right - thumb.left : thumb.bottom - thumb.top;
  return std::max(length - thumbLength, 0);
}
