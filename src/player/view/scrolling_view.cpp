/*
 * Draws a score as one horizontal strip and keeps its scroll position in step with playback.
 * Switching the view on just resets its state; the next DrawScrollingPageViewIfShown puts the
 * score in view mode 0, measures the strip and draws it. Drawing goes through an offscreen, while
 * gDrawn carries the view's rectangle and scroll to the callbacks that engraving uses. During
 * playback FollowScrollingPageView stores the time and the new scroll position and asks for a
 * redraw, which paints the position band.
 */
#include "player/view/scrolling_view.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "engraving/drawing/page_drawing.h"
#include "engraving/page_items/measure_number_bar.h"
#include "engraving/resolution.h"
#include "engraving/layout/staff_measure_geometry.h"
#include "engraving/layout/view_modes.h"
#include "foundation/saturate.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/text_runs.h"
#include "graphics/drawing/shapes.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/bitmap_transfer.h"
#include "graphics/pixels/offscreen.h"
#include "player/instance/document_loading.h"
#include "player/instance/player_instance.h"
#include "player/settings/digital_settings.h"
#include "player/view/view_layout.h"
#include "player/view/view_scroll_bars.h"
#include "score/links/link_geometry.h"
#include "score/score_handles.h"
#include "score/score_record.h"
#include "score/staff_record.h"
#include "score/score_resolution.h"
#include "score/structure/score_maintenance.h"
#include "score/time/measure_table.h"

namespace {

constexpr uint32_t kTempoStaffKind = 4;
// Height kept free at the top for the measure-number bar; the extent's height and the bar's
// rectangle both use it, so they must change together.
constexpr int16_t kBarRoom = 19;

// What engraving asks of the view while it is drawn: its rectangle (the
// offscreen's), the vertical scroll, and that the bar stands above it.
struct DrawnView {
  Rect view{};
  int32_t scrollV = 0;
};
// The callbacks below capture nothing and read the current drawing from here, so it has to be
// filled before they are installed.
DrawnView gDrawn;

ScrollingViewProcs DrawnViewProcs() {
  ScrollingViewProcs procs;
  procs.GetViewRect = [](DocumentRecord*, Rect* out) { *out = gDrawn.view; };
  procs.GetVerticalScroll = [](DocumentRecord*) { return gDrawn.scrollV; };
  procs.IsMeasureNumberBarShown = [](DocumentRecord*) { return true; };
  procs.GetOtherTopBarsHeight = [](DocumentRecord* document) {
    return static_cast<int32_t>(ZeroBandHeightA(document)) + ZeroBandHeightB(document);
  };
  return procs;
}

ScoreHandle ScoreOf(PlayerInstance* instance) {
  return instance && instance->document ? instance->document->currentScore : nullptr;
}

}  // namespace

int16_t ZeroBandHeightA(DocumentRecord*) { return 0; }
int16_t ZeroBandHeightB(DocumentRecord*) { return 0; }

void ComputeScrollingViewExtent(PlayerInstance* instance) {
  ScoreHandle score = ScoreOf(instance);
  if (!score || !*score) return;
  // A band shared by several staves counts once.
  int32_t height = kBarRoom;
  for (int32_t i = 0; i < (*score)->staffCount; ++i)
    if (StaffHandle staff = GetScoreStaff(score, i))
      if ((*staff)->visible && !(*staff)->joinedToNext) height += (*staff)->geometry.bodyHeightOut;
  const int32_t width = (*score)->headerWidth + GetMeasureNotesX(score, (*score)->measureCount + 1);
  Rect area;
  PageAreaInnerRect(instance, &area);
  instance->viewArea =
      Rect{0, 0, SaturateToInt16Between(height, 0, INT16_MAX), SaturateToInt16Between(width, 0, INT16_MAX)};
  // The limits use the full 32-bit sizes, not the saturated view area. A strip 40000 wide in an
  // area of 800 gives 39200, although viewArea stops at 32767; content smaller than the area gives
  // -1.
  instance->scrollLimitV = std::max(-1, height - (area.bottom - area.top));
  instance->scrollLimitH = std::max(-1, width - (area.right - area.left));
}

void ToggleScrollingPageView(PlayerInstance* instance) {
  if (!instance) return;
  instance->scrollViewMode = !instance->scrollViewMode;
  // Clearing this makes the next draw prepare the score again, and a follow time of -1 lets the
  // first play time count as new.
  instance->scrollViewPrepared = 0;
  instance->scrollFollowTime = -1;
  instance->scrollPosH = instance->scrollPosV = 0;
  if (!instance->scrollViewMode && instance->document) RestorePageViewMode(instance->document);
}

void RestorePageViewMode(DocumentRecord* document) {
  ScoreHandle score = document ? document->currentScore : nullptr;
  if (!score || !*score) return;
  const int16_t saved = document->savedPageViewMode;
  document->savedPageViewMode = 0;
  // Mode 2 or 3 is taken back as it was saved; another value, such as the 0 of a document that
  // never had one stored, becomes 2.
  SetViewMode(score, saved == 2 || saved == 3 ? saved : 2);
  RefreshDirtyScore(score, kDirtyAll);
  RelayoutPageView(document, false);
}

void DrawScrollingPageViewIfShown(PlayerInstance* instance) {
  if (!instance || !instance->scrollViewMode) return;
  if (!instance->document && !EnsureInstanceDocument(instance)) return;
  ScoreHandle score = ScoreOf(instance);
  if (!score) return;
  // A document loaded since (another tune) comes in its page view.
  if (!instance->scrollViewPrepared || (*score)->scoreViewMode != 0) {
    const int32_t mode = (*score)->scoreViewMode;
    // The mode is kept before SetViewMode replaces it. A score already in mode 0 leaves the
    // earlier saved value alone, so preparing twice does not lose it.
    if (mode == 2 || mode == 3) instance->document->savedPageViewMode = static_cast<int16_t>(mode);
    SetViewMode(score, 0);
    RefreshDirtyScore(score, kDirtyAll);
    // Measured after the mode switch and the refresh, because it adds up staff heights and measure
    // positions as the score then has them.
    ComputeScrollingViewExtent(instance);
    instance->scrollViewPrepared = 1;
  }
  Rect area;
  PageAreaInnerRect(instance, &area);
  DrawScrollingPageView(instance, &area);
  SetInstanceBackColour(0xF0F0F0);
}

void DrawScrollingPageView(PlayerInstance* instance, const Rect* rect) {
  ScoreHandle score = ScoreOf(instance);
  if (!score || !*score || !rect || EmptyRect(rect)) return;
  DocumentRecord* document = instance->document;
  RefreshDirtyScore(score, kDirtyAll);
  const int16_t width = static_cast<int16_t>(rect->right - rect->left);
  const int16_t height = static_cast<int16_t>(rect->bottom - rect->top);
  GraphicsPort* target = GetCurrentPort();
  GWorldPtr strip = NewGWorld(width, height, 32);
  if (!target || !strip) {
    if (strip) DisposeGWorld(strip);
    return;
  }
  // From here on drawing lands in the strip, in coordinates starting at 0, 0, until the target
  // port is set again near the end.
  SetGWorld(strip);
  const Rect view{0, 0, height, width};
  const RGBColor paper{0xF8F8, 0xF7F7, 0xE4E4};
  RGBForeColor(&paper);
  PaintRect(&view);
  ForeColor(33);
  gDrawn = DrawnView{view, std::max(0, instance->scrollPosV)};
  ScopedScrollingView scoped(DrawnViewProcs());
  const int16_t savedResolution = GetResolution();
  // The staves' metrics and the header's width at the strip's resolution.
  UpdateScoreStaffGeometry(score);
  PlaceStaffFramesInView(document);

  // The visible stretch, in measures of the base table.
  const int32_t scrollX = std::max(0, instance->scrollPosH);
  const int32_t header = (*score)->headerWidth;
  const int32_t t0 = XPositionToTime(score, scrollX), t1 = XPositionToTime(score, scrollX + width);
  const int32_t count = (*score)->measureCount;
  // Both ends are clamped so the range holds at least one measure. With 10 measures, t0 in measure
  // 3 and t1 in measure 6, first is 3 and end, which is exclusive, is 7; an empty score gives 0
  // and 1.
  const int32_t first = std::clamp(FindMeasureAtTime(score, t0), 0, std::max(count - 1, 0));
  const int32_t end = std::clamp(FindMeasureAtTime(score, t1) + 1, first + 1, std::max(count, first + 1));
  const int16_t left = GetScrollingLeftMargin(false);
  std::vector<int16_t> xs;
  // Runs to end inclusive, so the last measure's right edge is there too: measures 3 to 6 need
  // five positions.
  for (int32_t m = first; m <= end; ++m)
    xs.push_back(SaturateToPlaneInt16(left + header + GetMeasureXStart(score, m) - scrollX));
  // Same position as in xs but unsaturated, so that widths taken as differences stay right for
  // measures reaching far outside the view.
  const auto measureX = [&](int32_t m) { return int64_t{left} + header + GetMeasureXStart(score, m) - scrollX; };

  // The play range behind everything, then the large numbers over it: the
  // range drawn last would hide the numbers it holds.
  if (instance->loopStartMeasure >= 0 && instance->loopEndMeasure >= instance->loopStartMeasure) {
    // Clipping to the view keeps the casts to 16 bits in range: a range from -120 to 900 in a view
    // 640 wide is painted from 0 to 640. One wholly outside fails the test below.
    const int64_t from = std::max<int64_t>(measureX(instance->loopStartMeasure), 0);
    const int64_t to = std::min<int64_t>(measureX(int32_t{instance->loopEndMeasure} + 1), width);
    if (from < to) {
      const Rect range{0, static_cast<int16_t>(from), height, static_cast<int16_t>(to)};
      const RGBColor green{0xDEDE, 0xF8F8, 0xC3C3};
      RGBForeColor(&green);
      PaintRect(&range);
      ForeColor(33);
    }
  }
  if (instance->measureNumbersShown) {
    const int32_t contentHeight = instance->viewArea.bottom - instance->viewArea.top;
    // Content that scrolls vertically puts the numbers at mid-view; shorter content puts them at
    // its own middle, so 200 of content in a view of 600 gives 100.
    const int32_t middle = instance->scrollLimitV > 0 ? height / 2 : std::min<int32_t>(contentHeight, height) / 2;
    const int16_t shadow = static_cast<int16_t>(ScaleToResolution(3));
    // The second test matters for an empty score, where end is 1 though there is no measure to
    // number.
    for (int32_t m = first; m < end && m < count; ++m) {
      char number[16];
      std::snprintf(number, sizeof number, "%d", static_cast<int>(m + 1));
      const int64_t x0 = measureX(m), measureWidth = measureX(m + 1) - x0;
      if (x0 >= width) break;
      // The size has to be set in the port before measuring, since CStringWidth answers for the
      // current text size.
      const int16_t size = ScrollingMeasureNumberSize(static_cast<int32_t>(measureWidth), [&](int16_t s) {
        SetScaledTextSize(score, s);
        return static_cast<int32_t>(CStringWidth(number));
      });
      SetScaledTextSize(score, size);
      FontInfoF font{};
      GetFontInfo(&font);
      const int16_t x = SaturateToPlaneInt16(x0 + (measureWidth - CStringWidth(number)) / 2);
      // The baseline goes half the ascent below the middle, which centres the digits: a middle of
      // 300 and an ascent of 72 give 336.
      const int16_t y = SaturateToPlaneInt16(middle + static_cast<int32_t>(font.ascent / 2));
      const RGBColor shade{0x9090, 0x9090, 0x9090}, face{0xC4C4, 0xE0E0, 0xD0D0};
      RGBForeColor(&shade);
      MoveTo(static_cast<int16_t>(x + shadow), static_cast<int16_t>(y + shadow));
      DrawCString(number);
      RGBForeColor(&face);
      MoveTo(x, y);
      DrawCString(number);
    }
    ForeColor(33);
    TextSize(12);
  }
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = GetScoreStaff(score, i);
    if (!staff || !(*staff)->visible || (*staff)->kind == kTempoStaffKind) continue;
    const Rect& frame = (*staff)->frame;
    if (frame.bottom <= frame.top) continue;
    StaffHandle before = i > 0 ? GetScoreStaff(score, i - 1) : nullptr;
    // The staff before shares its band with this one, so this one is drawn over lines that are
    // already there.
    if (before && (*before)->joinedToNext)
      DrawStaffRangeOverLines(staff, &view, first, end, xs.data(), first == 0, true);
    else
      DrawStaffRange(staff, &view, first, end, xs.data(), first == 0, true);
  }
  FlushPendingTies(score);

  // The measure-number bar across the top, its cells at the measures' x.
  const Rect bar{0, SaturateToInt16Between(left + header + GetTimeX(score, t0) - scrollX, 0, kPlaneInt16Limit),
                 kBarRoom, width};
  // Comes after the staves so that music scrolled up into the top of the view does not cover the
  // bar.
  DrawMeasureNumberBar(document, &bar, 0, t0, t1, &view, false, false);
  PenNormal();

  // The play position: a green band over the view's height.
  if (instance->scrollFollowTime >= 0 && PlayingInstance == instance) {
    const int32_t x = TimeToXProportional(score, instance->scrollFollowTime, true) + left + header - scrollX;
    // The band is 8 wide and starts 4 right of the position: x of 100 paints 104 to 112. The test
    // drops a band wholly outside the view.
    if (x + 12 > 0 && x + 4 < width) {
      const Rect band{0, SaturateToPlaneInt16(x + 4), height, SaturateToPlaneInt16(x + 12)};
      const RGBColor green{0, 0xFFFF, 0};
      RGBForeColor(&green);
      PaintRect(&band);
      ForeColor(33);
    }
  }

  // The resolution goes back first, so that the metrics recomputed below are for the caller's
  // resolution and not the strip's.
  SetResolution(savedResolution);
  for (int32_t i = 0; i < (*score)->staffCount; ++i)
    if (StaffHandle staff = GetScoreStaff(score, i)) (*staff)->kindHandlers.UpdateMetrics(staff);
  // The target has to be current again before the copy and before the strip is disposed. Source
  // and destination have the same size, so nothing is scaled.
  SetGWorld(target);
  CopyBits(GetPortBitMapForCopyBits(strip), GetPortBitMapForCopyBits(target), &view, rect, 0, nullptr);
  DisposeGWorld(strip);
}

// Integer steps give 100, 75, 56, 42, 31, 23, 17, 12 and 9; from 9 the next would be 6, under 8,
// so 9 is returned even if still too wide. A text as wide as its size in a measure of 120 stops at
// 56, the first not over 60.
int16_t ScrollingMeasureNumberSize(int32_t measureWidth, const std::function<int32_t(int16_t)>& textWidth) {
  int16_t size = 100;
  while (textWidth(size) > measureWidth / 2 && size * 3 / 4 >= 8) size = static_cast<int16_t>(size * 3 / 4);
  return size;
}

int32_t ScrollingViewFollowScroll(int32_t p, int32_t header, int32_t scroll, int32_t viewWidth, int32_t limit,
                                  bool pageByPage) {
  const int32_t most = std::max(limit, 0);
  const int32_t w = viewWidth - kScrollBarThickness;
  int32_t next = scroll;
  if (w <= 0) return std::clamp(scroll, 0, most);
  if (pageByPage) {
    const int32_t at = p + header - scroll;
    // The position lands just after the header: with header 60, w 800 and scroll 0, p of 740 is at
    // 800, so the scroll becomes 740 and p shows at 60.
    if (at >= w) next = p;
    else if (at < 0) next = p - w;
  } else {
    const int32_t half = viewWidth / 2;
    // With a view 816 wide and header 60, p of 1000 gives 1060 - 408 = 652, then the final clamp
    // applies the limit.
    next = p + header - half <= 0 ? 0 : p + header - half;
  }
  return std::clamp(next, 0, most);
}

bool FollowScrollingPageView(PlayerInstance* instance, int32_t playTime) {
  if (!instance || !instance->scrollViewMode) return false;
  if (!instance->scrollViewPrepared) return true;
  if (playTime < 0 || playTime == instance->scrollFollowTime) return true;
  ScoreHandle score = ScoreOf(instance);
  if (!score || !*score) return true;
  instance->scrollFollowTime = playTime;
  Rect area;
  PageAreaInnerRect(instance, &area);
  const int32_t p = TimeToXProportional(score, playTime, true);
  // The thickness is added because ScrollingViewFollowScroll takes it off again, leaving the page
  // area's own width as the usable one.
  instance->scrollPosH = ScrollingViewFollowScroll(p, (*score)->headerWidth, std::max(0, instance->scrollPosH),
                                                   area.right - area.left + kScrollBarThickness,
                                                   instance->scrollLimitH,
                                                   PlayerDigitalSettings().scrollPageByPage != 0);
  RequestInstanceRedraw(instance);
  return true;
}
