/*
 * Turns a press in the position bar into a seek, a play range or a cleared range. ClickPositionBar
 * stops playback and, unless the press is settled at once, installs PositionBarDrag as the
 * instance's drag callback. That handler reads the mouse and passes it to StepPositionBarDrag,
 * which updates positions while the button is down and finishes the job on release. gDrag carries
 * the press's settings between these calls, so there is one drag at a time.
 */
#include "player/view/position_bar_drag.h"

#include "player/view/position_bar.h"

#include <algorithm>
#include <cstdio>

#include "foundation/host/window_services.h"
#include "foundation/time/time_services.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/shapes.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "playback/transport.h"
#include "player/instance/document_loading.h"
#include "player/instance/measure_time_tables.h"
#include "player/instance/player_instance.h"
#include "player/player_state.h"
#include "player/view/following/follow_display.h"
#include "player/view/playback_commands.h"
#include "player/view/view_command_support.h"
#include "player/view/view_layout.h"
#include "score/document_record.h"
#include "score/score_record.h"
#include "score/time/measure_table.h"

namespace {

constexpr int16_t kThumbWidth = 8;

int32_t BarWidth(const Rect& bar) { return bar.right - bar.left; }

// Kept from press to release: the keepDocument value to put back, the kind of drag, and the tick
// that tells a short click from a drag.
struct BarDrag {
  uint8_t savedKeep = 0;
  bool rangeSelect = false;
  uint32_t startTick = 0;
};
BarDrag gDrag;

// The played measure at x for a range: proportional to the visible
// measures with a play order, else the one played at x's time.
int32_t RangeMeasureAt(const PlayerInstance* instance, int16_t x, int32_t* position) {
  Rect bar;
  PositionBarRect(instance, &bar);
  const int32_t width = BarWidth(bar);
  // With a play order, x = 100 in a bar 400 wide with 20 visible measures gives measure 5. This
  // scale uses the full width, whereas the time path below leaves out the thumb.
  if (instance->playOrder) {
    const int32_t visible = CountVisibleMeasures(instance);
    const int32_t measure = width > 0 ? std::max(0, int32_t{x} * visible / width) : 0;
    *position = PlayedMeasuresDuration(instance, measure);
    return measure;
  }
  *position = TimeToPlayPosition(instance, PositionBarTime(instance, x));
  int32_t remainder = 0;
  return std::max(0, FindPlayedMeasure(instance, *position, &remainder));
}

}  // namespace

bool ClickPositionBar(PlayerInstance* instance, Point point, bool shift, bool rangeSelect) {
  PlayerInstance& in = *instance;
  Rect bar;
  PositionBarRect(instance, &bar);
  if (!in.positionStripShown || EmptyRect(&bar) || !PtInRectHV(point.h, point.v, &bar)) return false;
  // FIXME(issue 90): the bar ignores clicks while the sung line it shows is still being made.
  if (PlayingInstance && PlayingInstance != instance) {
    // Another instance was playing: it is remembered as the previous one before it is stopped.
    PreviouslyPlayingInstance = PlayingInstance;
    StopInstancePlayback(PlayingInstance, true);
  } else {
    StopPlayback(1);
  }
  // True although nothing moves: the press was in the bar and counts as handled.
  if (!EnsureInstanceDocument(instance) || !in.document) return true;
  // The old value is saved before keepDocument is raised for the drag; each way out has to put it
  // back, here or at the release.
  gDrag.savedKeep = in.keepDocument;
  in.keepDocument = 1;
  gDrag.rangeSelect = rangeSelect;
  if (!shift) {
    // A plain press with a range set only clears that range; no drag starts, so the play position
    // is not moved to the point.
    if (!rangeSelect && in.loopStartMeasure >= 0) {
      in.loopStartMeasure = in.loopEndMeasure = -1;
      in.playRangeActive = 0;
      StopInstancePlayback(instance, true);
      in.keepDocument = gDrag.savedKeep;
      RedrawPositionBarAndScore(instance);
      return true;
    }
    gDrag.startTick = TickCount();
    in.dragCallback = PositionBarDrag;
    return true;
  }
  // A shift press ends here without a drag, so no release will restore the value.
  in.keepDocument = gDrag.savedKeep;
  const float span = static_cast<float>(BarWidth(bar) - kThumbWidth);
  if (!(span > 0)) return true;  // a bar too narrow to point into gives no movement
  // With 40 measures and a bar 408 wide, a point 100 pixels in gives 40 * 100 / 400 = 10.
  const int32_t measure =
      static_cast<int32_t>(static_cast<float>(in.measureCount) * static_cast<float>(point.h - bar.left) / span);
  // Only a measure before the start moves the start; one inside or after the range moves the end.
  // With 8..12, measure 5 gives 5..12 and measure 10 gives 8..10.
  if (measure < in.loopStartMeasure) in.loopStartMeasure = static_cast<int16_t>(std::max(measure, 0));
  else in.loopEndMeasure = static_cast<int16_t>(std::min<int32_t>(measure, std::max(in.measureCount - 1, 0)));
  RedrawPositionBarAndScore(instance);
  return true;
}

bool IsPositionBarRangeDrag() { return gDrag.rangeSelect; }

void StepPositionBarDrag(PlayerInstance* instance, int16_t x, bool stillDown, uint32_t tick) {
  PlayerInstance& in = *instance;
  if (stillDown) {
    if (!in.document) return;
    int32_t position = TimeToPlayPosition(instance, PositionBarTime(instance, x));
    if (gDrag.rangeSelect) {
      const int32_t measure = RangeMeasureAt(instance, x, &position);
      // The start is set by the first step that finds none and then stays, while the end follows
      // the mouse. A drag to the left therefore leaves start above end until the release.
      if (in.loopStartMeasure < 0) in.loopStartMeasure = static_cast<int16_t>(std::min<int32_t>(measure, INT16_MAX));
      in.loopEndMeasure = static_cast<int16_t>(std::min<int32_t>(EndOfHiddenRun(instance, measure), INT16_MAX));
      RedrawPositionBarAndScore(instance);
      if (ScoreHandle score = in.document->currentScore)
        MoveCursorToPosition(instance, PlayTimeToScoreTime(score, position));
    } else {
      // The position goes to the document as well as the instance, and the cursor follows when
      // there is a score.
      in.document->savedPlayPosition = position;
      in.pausedPosition = position;
      if (ScoreHandle score = in.document->currentScore)
        MoveCursorToPosition(instance, PlayTimeToScoreTime(score, position));
    }
    return;
  }
  in.keepDocument = gDrag.savedKeep;
  if (gDrag.rangeSelect) {
    // The unsigned difference stays right when the tick counter wraps. Pressed at 1000, a release
    // at 1009 clears the range and one at 1010 keeps it.
    if (tick - gDrag.startTick >= kShortRangeClickTicks && in.document && in.loopStartMeasure >= 0) {
      // Puts a leftward drag in order: 12 to 7 becomes 7..12.
      if (in.loopStartMeasure > in.loopEndMeasure) std::swap(in.loopStartMeasure, in.loopEndMeasure);
      in.pausedPosition = 0;
      in.playRangeActive = 1;
    } else {
      in.loopStartMeasure = in.loopEndMeasure = -1;
      in.playRangeActive = 0;
      StopInstancePlayback(instance, true);
    }
    RedrawPositionBarAndScore(instance);
  } else {
    // A quick click can be released before any step saw the button down:
    // the release's place is where playback goes on.
    if (in.document) {
      const int32_t position = TimeToPlayPosition(instance, PositionBarTime(instance, x));
      in.document->savedPlayPosition = position;
      in.pausedPosition = position;
      if (ScoreHandle score = in.document->currentScore)
        MoveCursorToPosition(instance, PlayTimeToScoreTime(score, position));
    }
    StartInstancePlayback(instance);
  }
  // Reset only now, as the branches above still needed the kind of drag.
  gDrag.rangeSelect = false;
  RedrawInstanceControlBar(instance);
}

void PositionBarDrag(PlayerInstance* instance, bool stillDown) {
  Point mouse{0, 0};
  GetMouse(&mouse);
  Rect bar;
  PositionBarRect(instance, &bar);
  // x is relative to the bar and can be negative or beyond its width once the mouse leaves it.
  StepPositionBarDrag(instance, static_cast<int16_t>(mouse.h - bar.left), stillDown, TickCount());
}

void RedrawPositionBarAndScore(PlayerInstance* instance) {
  if (!instance->documentReady) return;
  // The page pictures are disposed of before the redraw is requested, so the redraw cannot reuse
  // them.
  DisposePagePictures(instance);
  RequestInstanceRedraw(instance);
}
