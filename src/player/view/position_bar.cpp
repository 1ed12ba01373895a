/*
 * Converts between pixels in the position strip and play time, and draws the strip with its thumb
 * and loop range. PositionBarTime and DrawPositionBar both scale over the bar's width less the
 * thumb, so a drawn thumb and the time read at its left edge agree. FormatPositionLabel scales
 * over the full width instead. The thumb's last place is kept in the instance, which lets repeated
 * draws skip an unchanged bar.
 */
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
#include "player/startup_probe.h"
#include "player/view/view_layout.h"
#include "score/document_record.h"
#include "score/score_record.h"
#include "score/time/measure_table.h"

namespace {

constexpr int16_t kThumbWidth = 8;

int32_t BarWidth(const Rect& bar) { return bar.right - bar.left; }

}  // namespace

void PositionBarRect(const PlayerInstance* instance, Rect* rect) { PositionStripRect(instance, rect); }

// x is measured from the bar's left edge. In a bar 408 wide with a total of 200000 ms, x = 100
// gives 200000 * 100 / 400 = 50000 ms. The result is not limited to the total time.
int32_t PositionBarTime(const PlayerInstance* instance, int16_t x) {
  Rect bar;
  PositionBarRect(instance, &bar);
  const float span = static_cast<float>(BarWidth(bar) - kThumbWidth);
  if (!(span > 0)) return 0;
  const float t = static_cast<float>(instance->totalTime) * static_cast<float>(x) / span;
  // 2147483520 is the largest float below 2^31, so the cast cannot overflow; a negative x gives 0.
  return t > 0 ? static_cast<int32_t>(std::min(t, 2147483520.0f)) : 0;
}

void FormatPositionLabel(const PlayerInstance* instance, int16_t x, bool upperRow, char* text, size_t capacity) {
  if (!text || capacity == 0) return;
  Rect bar;
  PositionBarRect(instance, &bar);
  const int32_t width = BarWidth(bar);
  const int32_t visible = CountVisibleMeasures(instance);
  // The upper row differs only with a play order; without one, both rows get the time label.
  if (instance->playOrder && upperRow) {
    const int32_t measure = width > 0 ? std::max(0, int32_t{x} * visible / width) : 0;
    std::snprintf(text, capacity, "%d/%d", static_cast<int>(DisplayedMeasureNumber(instance, measure)),
                  static_cast<int>(visible));
    return;
  }
  // Times use the full bar width here, as the label sits over the mouse.
  const float t = width > 0 ? static_cast<float>(instance->totalTime) * x / static_cast<float>(width) : 0.0f;
  const long ms = t > 0 ? static_cast<long>(std::min(t, 2147483520.0f)) : 0;
  int32_t remainder = 0;
  const int32_t measure =
      std::clamp(FindPlayedMeasure(instance, TimeToPlayPosition(instance, static_cast<int32_t>(ms)), &remainder), 0,
                 std::max(visible, 0));
  // 125000 ms prints as " 2:05", since %2ld pads the minutes with a space.
  std::snprintf(text, capacity, "%2ld:%02ld (%d/%d)", ms / 60000, (ms / 1000) % 60,
                static_cast<int>(DisplayedMeasureNumber(instance, measure)), static_cast<int>(visible));
}

void DrawPositionBar(PlayerInstance* instance, bool onlyIfMoved) {
  PlayerInstance& in = *instance;
  if (!in.positionStripShown) return;
  Rect bar;
  PositionBarRect(instance, &bar);
  if (EmptyRect(&bar)) return;
  const int32_t time = GetInstancePlayTime(instance);
  // The old place stands when the play time is negative or the total is zero, which also avoids
  // dividing by zero.
  int16_t thumb = in.positionBarThumb;
  // The product is taken in 64 bits, as pixels times milliseconds can pass 32. At 50000 of 200000
  // ms in a bar 408 wide the thumb lies at 400 * 50000 / 200000 = 100.
  if (time >= 0 && in.totalTime > 0)
    thumb = static_cast<int16_t>(std::clamp<int64_t>(int64_t{BarWidth(bar) - kThumbWidth} * time / in.totalTime, 0,
                                                     std::max(0, BarWidth(bar) - kThumbWidth)));
  if (onlyIfMoved && thumb == in.positionBarThumb) return;
  in.positionBarThumb = thumb;
  if (!GetQDThePort() || !in.hostView) return;
  // Where the bar lies on the screen and the time it spans, for the
  // end-to-end checks, each time either changes.
  static Rect probed{};
  static int64_t probedTotal = -1;
  if (!EqualRect(&bar, &probed) || int64_t{in.totalTime} != probedTotal) {
    probed = bar;
    probedTotal = in.totalTime;
    Point topLeft{bar.top, bar.left};
    LocalToGlobal(&topLeft);
    char step[96];
    std::snprintf(step, sizeof step, "position bar at %d %d %d %d total %d ms", topLeft.h, topLeft.v,
                  topLeft.h + bar.right - bar.left, topLeft.v + bar.bottom - bar.top, static_cast<int>(in.totalTime));
    MarkStartupStep(step);
  }
  const RGBColor track{0xE000, 0xE000, 0xE000}, ink{0x4000, 0x4000, 0x4000}, black{0, 0, 0};
  RGBForeColor(&track);
  PaintRect(&bar);
  if (in.loopStartMeasure >= 0 && in.totalTime > 0) {
    const int32_t span = BarWidth(bar) - kThumbWidth;
    const int64_t from = PlayedMeasureStartTime(instance, in.loopStartMeasure);
    // The end measure belongs to the range, so the range reaches to the start of the measure after
    // it.
    const int64_t to = PlayedMeasureStartTime(instance, in.loopEndMeasure + 1);
    Rect range{bar.top, static_cast<int16_t>(bar.left + std::clamp<int64_t>(span * from / in.totalTime, 0, span)),
               bar.bottom, static_cast<int16_t>(bar.left + std::clamp<int64_t>(span * to / in.totalTime, 0, span))};
    // Inverting works on the track already painted. A range whose end lies before its start makes
    // an empty rectangle and shows nothing.
    if (!EmptyRect(&range)) InvertRect(&range);
  }
  // The knob is painted after the inversion so that the loop range cannot change its colour.
  RGBForeColor(&ink);
  const Rect knob{bar.top, static_cast<int16_t>(bar.left + thumb), bar.bottom,
                  static_cast<int16_t>(bar.left + thumb + kThumbWidth)};
  PaintRect(&knob);
  RGBForeColor(&black);
}
