#include "player/view/following/follow_trace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "player/instance/headless_document.h"
#include "player/instance/measure_time_tables.h"
#include "player/instance/player_instance.h"
#include "player/player_state.h"
#include "player/view/following/follow_display.h"
#include "player/view/view_drawing.h"
#include "score/document_record.h"
#include "score/score_record.h"

namespace {

// The number shown for the measure that holds a score position, as the
// cursor places it: the last measure starting at or before the position.
int32_t MeasureNumberAt(const PlayerInstance* instance, int32_t position) {
  const int32_t count = InstanceMeasureCount(instance);
  int32_t m = 0;
  while (m + 1 < count && InstanceMeasureStart(instance, m + 1) <= position) ++m;
  return DisplayedMeasureNumber(instance, m);
}

}  // namespace

bool TraceFollowDisplay(const char* path, float zoom, const Rect& view, const int32_t* times,
                        int32_t timeCount, std::vector<FollowTracePoint>* points, std::string* error) {
  points->clear();
  if (view.left < 0 || view.top < 0 || view.right <= view.left || view.bottom <= view.top) {
    *error = "the view has no size";
    return false;
  }
  HeadlessInstanceDocument headless(path, view.right, view.bottom, &view);
  PlayerInstance* instance = headless.instance();
  if (!instance) {
    *error = headless.error();
  } else {
    PlayerInstance& in = *instance;
    in.keepDocument = 1;
    in.zoom = std::clamp(zoom, kMinimumZoom, kMaximumZoom);
    // Twice: the first drawing gives the pages' extent the scroll limits come from.
    DrawPageArea(instance);
    DrawPageArea(instance);
    PlayingInstance = instance;
    for (int32_t i = 0; i < timeCount; ++i) {
      const int32_t played = TimeToPlayPosition(instance, std::max(times[i], 0));
      const int32_t position = PlayTimeToScoreTime(in.document->currentScore, played);
      // A page turned or scrolled is drawn again, and the cursor placed on it.
      for (int step = 0; step < 3; ++step) {
        in.redrawPending = 0;
        FollowPlayback(instance, in.document, position);
        if (!in.redrawPending) break;
        DrawPageArea(instance);
      }
      const bool cursor = !EmptyRect(&in.cursorRect);
      points->push_back(FollowTracePoint{times[i], in.currentPage, static_cast<int16_t>(cursor ? in.cursorRect.left : -1),
                                         in.scrollPosH, in.scrollPosV, cursor ? MeasureNumberAt(instance, position) : 0});
    }
    EraseCursor(instance);
    PlayingInstance = nullptr;
  }
  return instance != nullptr;
}
