// Track parts, hit tests and the thumb offset <-> value mapping.
#include <gtest/gtest.h>

#include "foundation/host/host_procs.h"
#include "graphics/regions/region.h"
#include "themes/appearance.h"
#include "themes/theme_manager.h"
#include "themes/themes_test_support.h"
#include "themes/track_geometry.h"

namespace {

class TrackGeometry : public ThemesTest {};

ThemeTrackDrawInfo Track(int16_t kind, Rect bounds, int32_t min, int32_t max, int32_t value, uint16_t attributes = 0,
                         int32_t view = 0) {
  ThemeTrackDrawInfo info{};
  info.kind = kind;
  info.bounds = bounds;
  info.min = min, info.max = max, info.value = value;
  info.attributes = attributes;
  info.trackInfo.scrollbar.viewsize = view;
  return info;
}

struct RangeCase {
  const char* name;
  int16_t kind;
  int16_t length;  // along the axis
  int32_t min, max;
  uint16_t attributes;
};

// From the one-value range and the one-offset track up to long ones, both
// directions and both orientations.
const RangeCase kRanges[] = {
    {"one value", kThemeSlider, 100, 5, 5, 0},
    {"two values", kThemeSlider, 100, 0, 1, 0},
    {"free length 1", kThemeSlider, 17, 0, 10, 0},
    {"free length 2", kThemeSlider, 18, 0, 1, kThemeTrackHorizontal},
    {"free length 3", kThemeSlider, 19, -1, 1, 0},
    {"no free length", kThemeSlider, 16, 0, 10, 0},
    {"as many values as offsets", kThemeSlider, 116, 0, 99, kThemeTrackHorizontal},
    {"fewer values than offsets", kThemeSmallSlider, 216, -50, 50, kThemeTrackHorizontal},
    {"more values than offsets", kThemeSlider, 116, 0, 100000, 0},
    {"reversed", kThemeSlider, 116, 10, 40, kThemeTrackHorizontal | kThemeTrackRightToLeft},
    {"scroll bar", kThemeScrollBar, 150, 0, 200, 0},
    {"negative range", kThemeSlider, 80, -2000000000, -1999999990, kThemeTrackHorizontal},
};

ThemeTrackDrawInfo ForRange(const RangeCase& c, int32_t value) {
  const bool horizontal = c.attributes & kThemeTrackHorizontal;
  const Rect bounds = horizontal ? R(10, 10, static_cast<int16_t>(10 + c.length), 26)
                                 : R(10, 10, 26, static_cast<int16_t>(10 + c.length));
  return Track(c.kind, bounds, c.min, c.max, value, c.attributes, 20);
}

TEST_F(TrackGeometry, ThumbOffsetAndValueRoundTripOverATableOfRanges) {
  for (const RangeCase& c : kRanges) {
    SCOPED_TRACE(c.name);
    ThemeTrackDrawInfo info = ForRange(c, c.min);
    const int32_t free = GetTrackFreeLength(&info);
    const int64_t values = int64_t{c.max} - c.min + 1;
    const int32_t lastOffset = std::max(free - 1, 0);
    // Value -> offset -> value while every value has an offset of its own.
    if (values <= std::max(free, 1)) {
      for (int64_t v = c.min; v <= c.max; ++v) {
        info.value = static_cast<int32_t>(v);
        int32_t offset = -1, back = 0;
        ASSERT_EQ(GetThemeTrackThumbPosition(&info, Point{0, 0}, &offset), 0);
        ASSERT_GE(offset, 0);
        ASSERT_LE(offset, lastOffset);
        ASSERT_EQ(GetThemeTrackLiveValue(&info, offset, &back), 0);
        ASSERT_EQ(back, v) << "offset " << offset;
      }
    }
    // Offset -> value -> offset while every offset has a value of its own.
    if (values >= free) {
      for (int32_t p = 0; p <= lastOffset; ++p) {
        int32_t value = 0, offset = -1;
        ASSERT_EQ(GetThemeTrackLiveValue(&info, p, &value), 0);
        ASSERT_GE(value, c.min);
        ASSERT_LE(value, c.max);
        info.value = value;
        ASSERT_EQ(GetThemeTrackThumbPosition(&info, Point{0, 0}, &offset), 0);
        ASSERT_EQ(offset, p) << "value " << value;
      }
    }
    // The ends: the first offset is the range's start (its end when
    // reversed), the last its end, and the thumb never goes past L - 1.
    int32_t first = 0, last = 0;
    GetThemeTrackLiveValue(&info, 0, &first);
    GetThemeTrackLiveValue(&info, lastOffset + 50, &last);
    const bool reversed = c.attributes & kThemeTrackRightToLeft;
    EXPECT_EQ(first, reversed ? c.max : c.min);
  if (free > 1) {
    EXPECT_EQ(last, reversed ? c.min : c.max);
  }
    info.value = reversed ? c.min : c.max;
    int32_t end = -1;
    GetThemeTrackThumbPosition(&info, Point{0, 0}, &end);
    EXPECT_LE(end, lastOffset);
  }
}

TEST_F(TrackGeometry, TheMouseOffsetMovesThePositionWithinTheTrack) {
  ThemeTrackDrawInfo info = Track(kThemeSlider, R(0, 0, 116, 16), 0, 99, 50, kThemeTrackHorizontal);
  int32_t at = 0, moved = 0, far = 0;
  GetThemeTrackThumbPosition(&info, Point{0, 0}, &at);
  GetThemeTrackThumbPosition(&info, Point{0, 7}, &moved);
  GetThemeTrackThumbPosition(&info, Point{0, 1000}, &far);
  EXPECT_EQ(moved, at + 7);
  EXPECT_EQ(far, 99);  // L - 1, never L
}

TEST_F(TrackGeometry, ScrollBarThumbsArePartsOfTheBar) {
  // Drawn by hand: no arrows, a proportional thumb.
  ThemeTrackDrawInfo info = Track(kThemeScrollBar, R(0, 0, 15, 150), 0, 100, 50, 0, 50);
  Rect track, thumb, before, after, up, down;
  ASSERT_TRUE(GetTrackRects(&info, &track, &thumb, &before, &after, &up, &down));
  EXPECT_EQ(track.top, 0);
  EXPECT_EQ(track.bottom, 150);
  EXPECT_EQ(thumb.bottom - thumb.top, 50);  // 150 x 50 / (100 + 50)
  EXPECT_EQ(thumb.top, 50);                 // half of the free 100
  EXPECT_EQ(before.bottom, thumb.top);
  EXPECT_EQ(after.top, thumb.bottom);
  EXPECT_EQ(up.bottom - up.top, 0);
  // A bar without a range: a thumb as wide as the bar, at the start.
  info.max = info.min;
  GetTrackRects(&info, nullptr, &thumb, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(thumb.top, 0);
  EXPECT_EQ(thumb.bottom, 15);
  // A proportional thumb is never shorter than the bar is wide.
  info.max = 100000;
  info.trackInfo.scrollbar.viewsize = 1;
  GetTrackRects(&info, nullptr, &thumb, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(thumb.bottom - thumb.top, 15);
  // The built-in look has arrows outside the bounds.
  SetThemeDrawnByHand(false);
  info = Track(kThemeScrollBar, R(0, 16, 15, 134), 0, 10, 0);
  GetTrackRects(&info, &track, nullptr, nullptr, nullptr, &up, &down);
  EXPECT_EQ(track.top, 1);
  EXPECT_EQ(track.bottom, 149);
  EXPECT_EQ(up.top, 1);
  EXPECT_EQ(down.bottom, 149);
}

TEST_F(TrackGeometry, HitTestsNameThePartsAndSwapPagesWhenReversed) {
  ThemeTrackDrawInfo info = Track(kThemeScrollBar, R(0, 0, 150, 15), 0, 100, 50, kThemeTrackHorizontal, 50);
  constexpr uint16_t kReversed = kThemeTrackHorizontal | kThemeTrackRightToLeft;
  struct Case {
    int16_t h;
    uint16_t attributes;
    int16_t part;
  };
  // Value 50 puts the thumb in the middle either way; reversed, the page
  // left of it is "after" and the page right of it "before".
  const Case cases[] = {
      {10, kThemeTrackHorizontal, kThemePageBeforePart}, {75, kThemeTrackHorizontal, kThemeThumbPart},
      {140, kThemeTrackHorizontal, kThemePageAfterPart}, {10, kReversed, kThemePageAfterPart},
      {75, kReversed, kThemeThumbPart},                  {140, kReversed, kThemePageBeforePart},
  };
  for (const Case& c : cases) {
    info.attributes = c.attributes;
    int16_t part = -1;
    EXPECT_TRUE(HitTestThemeTrack(&info, Point{7, c.h}, &part));
    EXPECT_EQ(part, c.part) << c.h << " attributes " << c.attributes;
  }
  int16_t part = -1;
  EXPECT_FALSE(HitTestThemeTrack(&info, Point{30, 10}, &part));
  EXPECT_EQ(part, kThemeNoPart);
}

TEST_F(TrackGeometry, SmallSliderThumbsAre12High) {
  ThemeTrackDrawInfo info = Track(kThemeSmallSlider, R(0, 0, 100, 20), 0, 10, 0, kThemeTrackHorizontal);
  Rect track, thumb;
  GetTrackRects(&info, &track, &thumb, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(thumb.bottom - thumb.top, 12);
  EXPECT_EQ(track.top, 8);  // raised to the thumb's height above the bottom
  RegionHandle region = NewRgn();
  GetThemeTrackThumbRgn(&info, region);
  Rect bounds;
  CopyRegionBounds(region, &bounds);
  DisposeRgn(region);
  EXPECT_EQ(bounds.left, thumb.left);
  EXPECT_EQ(bounds.bottom, thumb.bottom);
}

TEST_F(TrackGeometry, OtherKindsHaveNoPartsAndAreReportedOnce) {
  ThemeTrackDrawInfo info = Track(kThemeProgressBar, R(0, 0, 100, 10), 0, 10, 5, kThemeTrackHorizontal);
  Rect thumb{1, 1, 1, 1};
  static int alerts = 0;
  alerts = 0;
  ScopedFoundationHost quiet({.ShowErrorAlert = [](const char*) { return ++alerts, 0; }});
  EXPECT_FALSE(GetTrackRects(&info, nullptr, &thumb, nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(GetTrackRects(&info, nullptr, &thumb, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(thumb.right - thumb.left, 0);
  EXPECT_LE(alerts, 1);
}

}  // namespace
