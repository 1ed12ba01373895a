#include "player/view/following/follow_display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engraving/layout/page_layout.h"
#include "foundation/saturate.h"
#include "graphics/drawing/shapes.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/regions/region.h"
#include "player/instance/document_loading.h"
#include "player/instance/measure_time_tables.h"
#include "player/instance/playback_history.h"
#include "player/instance/player_instance.h"
#include "player/player_state.h"
#include "player/view/scrolling_view.h"
#include "player/view/karaoke/karaoke_pane.h"
#include "player/view/view_layout.h"
#include "score/document_record.h"
#include "score/score_handles.h"
#include "score/score_record.h"
#include "score/time/measure_table.h"

namespace {

// The start tick of a measure by the instance's copy; the end of the score
// (as far as a position can go) for the measure after the last.
int64_t MeasureStart(const PlayerInstance* instance, int32_t measure) {
  return measure >= InstanceMeasureCount(instance) ? int64_t{INT32_MAX} + 1 : InstanceMeasureStart(instance, measure);
}

// The x of the position on the page, in the coordinates of the page's
// systems: the measure's edges placed as the page draws them (the page
// table's x, scaled so the system's measures fill its width), the position
// in time proportion between them.
double PositionX(ScoreHandle score, const PlayerInstance* instance, const PageSystemRecord& system,
                 int32_t position) {
  const int32_t first = system.firstMeasure, end = system.endMeasure;
  int32_t m = first;
  while (m + 1 < end && MeasureStart(instance, m + 1) <= position) ++m;
  const double left = system.viewRect.left, right = system.viewRect.right;
  MeasureTableHandle table = (*score)->measureTables[3];
  const int32_t measures = RecordCount(table);
  auto edge = [&](int32_t k) -> double {
    if (k >= end) return right;
    if (first >= 0 && first < measures && k < measures) {
      const int64_t origin = (*table)[first].xStart;
      const int64_t last = end < measures ? int64_t{(*table)[end].xStart}
                                          : int64_t{(*table)[measures - 1].xStart} + (*table)[measures - 1].totalWidth;
      // A system whose measures take no room gives no movement.
      if (last <= origin) return left;
      return left + static_cast<double>((*table)[k].xStart - origin) * (right - left) / static_cast<double>(last - origin);
    }
    return end > first ? left + (right - left) * (k - first) / (end - first) : left;
  };
  const int64_t start = MeasureStart(instance, m);
  // The last measure of the copy ends where a measure of its predecessor's length would.
  const int64_t next = m + 1 < InstanceMeasureCount(instance) ? MeasureStart(instance, m + 1)
                                                              : start + GetInstanceMeasureDuration(instance, m);
  const double a = edge(m), b = edge(m + 1);
  if (next <= start) return a;
  const double fraction = std::clamp(static_cast<double>(position - start) / static_cast<double>(next - start), 0.0, 1.0);
  return a + fraction * (b - a);
}

bool RectInside(const Rect& inner, const Rect& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// The scroll positions that keep the cursor in sight on a zoomed page
// (pages are never drawn rotated). Divisions by a size that can be 0 give
// no movement.
void AutoScroll(const PlayerInstance& in, const Rect& cursorInWindow, FollowState* state) {
  if (!(in.zoom > 1.0f)) return;
  Rect view;
  GetInstanceViewArea(&in, &view);
  if (EmptyRect(&view) || RectInside(cursorInWindow, view)) return;
  const int32_t VW = view.right - view.left, VH = view.bottom - view.top;
  Rect cursor = cursorInWindow, frame = in.currentPageRect;
  OffsetRect(&cursor, static_cast<int16_t>(-view.left), static_cast<int16_t>(-view.top));
  OffsetRect(&frame, static_cast<int16_t>(-view.left), static_cast<int16_t>(-view.top));
  int32_t frameLeft = frame.left, frameWidth = frame.right - frame.left;
  if (in.twoPages) {
    // The facing page widens the frame: to the right of an odd page, to the left of an even one.
    if ((in.currentPage & 1) == 0) frameLeft -= frameWidth;
    frameWidth *= 2;
  }
  const int32_t frameHeight = frame.bottom - frame.top;
  const int32_t LX = in.scrollLimitH, LY = in.scrollLimitV;
  int64_t x = in.scrollPosH, y = in.scrollPosV;
  if (LX > 0 && frameWidth - VW > 0) {
    const double scale = static_cast<double>(LX) / (frameWidth - VW);
    if (cursor.right > VW) x = static_cast<int64_t>((cursor.right - frameLeft) * scale);
    else if (cursor.left < 0) x = static_cast<int64_t>((cursor.left - frameLeft - VW / 2) * scale);
    x = std::clamp<int64_t>(x, 0, LX);
  }
  if (LY > 0 && frameHeight - VH > 0) {
    const double scale = static_cast<double>(LY) / (frameHeight - VH);
    // A cursor taller than the view shows its top; otherwise the edge that is out comes in.
    if (cursor.bottom - cursor.top >= VH || cursor.top < 0) y = static_cast<int64_t>((cursor.top - frame.top) * scale);
    else if (cursor.bottom > VH) y = static_cast<int64_t>((cursor.bottom - VH - frame.top) * scale);
    y = std::clamp<int64_t>(y, 0, LY);
  }
  state->scrollPosH = static_cast<int32_t>(x);
  state->scrollPosV = static_cast<int32_t>(y);
}


}  // namespace


bool ComputeFollowState(const PlayerInstance* instance, DocumentRecord* document, int32_t position,
                        FollowState* state) {
  const PlayerInstance& in = *instance;
  *state = FollowState{};
  state->page = in.currentPage;
  state->scrollPosH = in.scrollPosH;
  state->scrollPosV = in.scrollPosV;
  ScoreHandle score = document ? document->currentScore : nullptr;
  if (in.followDisabled || !score || position < 0) return false;
  const int32_t pages = GetScorePageCount(score);
  for (int32_t p = 0; p < pages; ++p) {
    PageRecord* page = GetScorePage(score, p);
    const int32_t blocks = page ? CountPageBlocks(page) : 0;
    for (int32_t b = 0; b < blocks; ++b) {
      const PageSystemRecord* system = GetPageBlock(page, b);
      if (!system || system->kind != kBlockMusicSystem || system->endMeasure <= system->firstMeasure) continue;
      // The system that starts at the position holds it (the tune's first tick included).
      if (!(MeasureStart(instance, system->firstMeasure) <= position &&
            position < MeasureStart(instance, system->endMeasure)))
        continue;
      state->page = static_cast<int16_t>(p + 1);
      // Into the page's own coordinates, then into the frame the page is shown in.
      const Rect paper = page->paperWindow;
      const int64_t W = paper.right - paper.left, H = paper.bottom - paper.top;
      const Rect& frame = in.currentPageRect;
      const int64_t PW = frame.right - frame.left, PH = frame.bottom - frame.top;
      if (W > 0 && H > 0 && PW > 0 && PH > 0) {
        const int64_t x = static_cast<int64_t>(std::floor(PositionX(score, instance, *system, position))) - paper.left;
        const int64_t top = system->viewRect.top - paper.top, bottom = system->viewRect.bottom - paper.top;
        Rect& c = state->cursor;
        c.left = SaturateToPlaneInt16(frame.left + PW * x / W);
        c.right = SaturateToPlaneInt16(c.left + 2);
        c.top = SaturateToPlaneInt16(frame.top + PH * top / H);
        c.bottom = SaturateToPlaneInt16(frame.top + PH * bottom / H);
        if (c.bottom < c.top) std::swap(c.top, c.bottom);
        // A page about to turn is scrolled once it is drawn.
        if (state->page == in.currentPage) AutoScroll(in, c, state);
      }
      return true;
    }
  }
  return false;
}

void FollowPlayback(PlayerInstance* instance, DocumentRecord* document, int32_t position) {
  PlayerInstance& in = *instance;
  FollowState state;
  if (!ComputeFollowState(instance, document, position, &state)) return;
  bool redraw = false;
  if (state.page != in.currentPage) {
    in.currentPage = state.page;
    DisposePagePictures(instance);
    redraw = true;
  }
  if (state.scrollPosH != in.scrollPosH || state.scrollPosV != in.scrollPosV) {
    in.scrollPosH = state.scrollPosH;
    in.scrollPosV = state.scrollPosV;
    redraw = true;
  }
  if (redraw) {
    if (PlayingInstance == instance) ForgetCursor(instance);
    RequestInstanceRedraw(instance);
    // The requested redraw puts the mixer back over the pages.
  }
  if (in.optionFlags[4]) return;
  EraseCursor(instance);
  if (redraw) {
    // Drawn with the page: the redraw puts it back.
    if (PlayingInstance == instance) in.cursorRect = state.cursor;
    in.cursorShown = 0;
  } else {
    DrawCursor(instance, &state.cursor);
  }
}

int32_t GetHeardScorePosition(const PlayerInstance* instance) {
  if (PlayingInstance != instance || !instance->document || !instance->document->currentScore) return -1;
  const int32_t paused = instance->document->savedPlayPosition;
  if (paused > 0) return PlayTimeToScoreTime(instance->document->currentScore, paused);
  return GetAudiblePlayPosition();
}

void UpdateFollowDisplay(PlayerInstance* instance) {
  PlayerInstance& in = *instance;
  const int32_t position = GetHeardScorePosition(instance);
  if (position < 0 || !in.pageViewShown) return;
  if (IsKaraokeShown(in)) {
    UpdateKaraokeText(instance, position);
    return;
  }
  if (FollowScrollingPageView(instance, position)) return;
  FollowPlayback(instance, in.document, position);
}

void MoveCursorToPosition(PlayerInstance* instance, int32_t position) {
  PlayerInstance& in = *instance;
  if (in.document && in.pageViewShown && !IsKaraokeShown(in)) FollowPlayback(instance, in.document, position);
}

