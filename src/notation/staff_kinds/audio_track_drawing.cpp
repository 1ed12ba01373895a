#include "notation/staff_kinds/audio_track_drawing.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "engraving/drawing/drawing_helpers.h"
#include "engraving/drawing/mirror.h"
#include "engraving/resolution.h"
#include "engraving/layout/view_modes.h"
#include "foundation/memory/memory.h"
#include "foundation/saturate.h"
#include "foundation/time/time_services.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/pen.h"
#include "graphics/geometry.h"
#include "graphics/drawing/shapes.h"
#include "graphics/drawing/text_runs.h"
#include "graphics/fonts/system_font.h"
#include "graphics/graphics_port.h"
#include "score/score_resolution.h"
#include "score/time/measure_table.h"
#include "score/time/tempo_map.h"
#include "synth/samples/audio_streams.h"
#include "synth/tracks/audio_tracks.h"
#include "synth/tracks/track_playback.h"

namespace {

constexpr int32_t kLightGrey = 0xE000;

// Where the measures of the drawing stand: the x offset of each from its
// score x, for the markers drawn after them.
struct DrawnMeasures {
  int32_t first = 0, end = 0;
  const int16_t* measureX = nullptr;
};
DrawnMeasures gDrawn;

int32_t MeasureOffset(ScoreHandle score, int32_t measure) {
  if (!gDrawn.measureX || measure < gDrawn.first || measure >= gDrawn.end) return 0;
  return gDrawn.measureX[measure - gDrawn.first] - GetMeasureXStart(score, measure);
}

void UseTableColour(int32_t index, int32_t fallback, bool foreground) {
  RGBColor c{};
  Index2Color(index != 0 ? index : fallback, &c);
  if (foreground) RGBForeColor(&c);
  else RGBBackColor(&c);
}

// Calls draw(measure, playIndex, repetition) for every playing of the measures.
template <class Draw>
void ForEachPlaying(ScoreHandle score, int32_t first, int32_t last, Draw draw) {
  const int32_t count = (*score)->playOrder ? (*score)->playOrderCount : 0;
  for (int32_t m = first; m <= last; ++m) {
    if (count <= 0) {
      draw(m, m, 0);
      continue;
    }
    const PlayOrderItem* items = *(*score)->playOrder;
    int32_t repetition = 0;
    for (int32_t i = 0; i < count; ++i) {
      if (static_cast<int16_t>(items[i].measure) != m) continue;
      draw(m, i, repetition++);
      items = *(*score)->playOrder;  // drawing may move the handle
    }
    if (repetition == 0) draw(m, count - 1 + m - static_cast<int16_t>(items[count - 1].measure), 0);
  }
}

// The score measure holding a score tick (the measure table's, whatever
// the play order).
int32_t MeasureHolding(ScoreHandle score, int32_t tick) {
  const int32_t count = (*score)->measureCount;
  int32_t m = 0;
  while (m + 1 < count && GetMeasureStartTime(score, m + 1) <= tick) ++m;
  return m;
}

void DrawMarkers(ScoreHandle score, StaffHandle staff) {
  for (int32_t i = 0; i < (*staff)->audioTrack.markerCount; ++i) {
    (void)score;
    DrawAudioTrackMarker(staff, i);
  }
}

}  // namespace

int32_t AudioTrackLaneCount(ScoreHandle score) {
  const int32_t count = score && (*score)->playOrder ? (*score)->playOrderCount : 0;
  if (count <= 0) return 1;
  std::vector<int32_t> plays;
  int32_t most = 1;
  const PlayOrderItem* items = *(*score)->playOrder;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t m = static_cast<int16_t>(items[i].measure);
    if (m < 0) continue;
    if (static_cast<size_t>(m) >= plays.size()) plays.resize(static_cast<size_t>(m) + 1, 0);
    most = std::max(most, ++plays[static_cast<size_t>(m)]);
  }
  return most;
}

int32_t ComputeAudioTrackRect(ScoreHandle score, StaffHandle staff, int32_t measure, int32_t repetition, Rect* out,
                              int32_t xOffset) {
  const StaffRecord& s = **staff;
  const int32_t left = GetMeasureXStart(score, measure) + GetMeasureNotesOffsetRaw(score, measure) + xOffset;
  const int32_t right = TimeToXPosition(score, GetMeasureStartTime(score, measure + 1) - 2) + xOffset - 1;
  int32_t h = s.frame.bottom - s.frame.top;
  const int32_t lanes = AudioTrackLaneCount(score);
  if (lanes > 1) h /= lanes;
  const int32_t top = s.frame.top + h * repetition;
  *out = Rect{static_cast<int16_t>(top), SaturateToSymmetricInt16(left), static_cast<int16_t>(top + h),
              SaturateToSymmetricInt16(right)};
  return 1;
}

void DrawWaveform(const int32_t* samples, int32_t count, const Rect* rect) {
  PenSize(1, 1);
  const int32_t width = rect->right - rect->left;
  if (width <= 0 || !samples || count < 0) return;
  // Samples per column: 32-bit, so that long measures in narrow lanes do not wrap.
  const int32_t perColumn = count / width;
  const int32_t stepping = std::max(1, perColumn);
  const int32_t every = perColumn / 100 + 1;
  const int32_t half = (rect->bottom - rect->top) / 2;
  const int32_t mid = rect->top + half;
  int64_t at = 0;
  for (int32_t x = rect->left; x < rect->right; ++x) {
    int64_t highest = 0, lowest = 0;
    const int64_t end = std::min<int64_t>(at + stepping, count);
    for (int64_t i = at; i < end; i += every) {
      highest = std::max<int64_t>(highest, samples[i]);
      lowest = std::min<int64_t>(lowest, samples[i]);
    }
    const auto y1 = static_cast<int16_t>(mid - highest * half / 2147483648LL);
    const auto y2 = static_cast<int16_t>(mid - lowest * half / 2147483648LL);
    MirrorMoveTo(static_cast<int16_t>(x), y1);
    MirrorLineTo(static_cast<int16_t>(x), y2);
    at += stepping;
  }
}

Ptr ReadMeasureSamples32(ScoreHandle score, StaffHandle staff, int32_t playIndex, int32_t* count) {
  if (count) *count = 0;
  const int32_t rate = GetAudioTrackSampleRate(staff);
  const int32_t length = GetAudioTrackLength(staff);
  if (rate <= 0) return nullptr;
  int32_t start = 0, end = 0;
  MeasureSampleRange(score, rate, playIndex, &start, &end);
  end = std::min(end, length);
  if (end <= start) return nullptr;
  const int32_t n = end - start;
  if (n > INT32_MAX / 4) return nullptr;
  Ptr buffer = NewPtrTagged(n * 4, MakeTag("gdpm"));
  if (!buffer) return nullptr;
  LockTrackDataMutex();
  const int32_t ok = ReadAudioTrack32b(staff, start, reinterpret_cast<int32_t*>(buffer), n);
  UnlockTrackDataMutex();
  if (!ok) {
    DisposePtr(buffer);
    return nullptr;
  }
  if (count) *count = n;
  return buffer;
}

int32_t TickToTrackMs(ScoreHandle score, int32_t playIndex) {
  const int64_t ticks = std::clamp<int64_t>(SumPlayedMeasureDurations(score, playIndex), 0, INT32_MAX);
  return static_cast<int32_t>(PositionToTime(score, static_cast<int32_t>(ticks), true));
}

void FormatTrackTime(int32_t ms, char* out, size_t size) {
  const int64_t centiseconds = (static_cast<int64_t>(std::max(ms, 0)) + 5) / 10;
  std::snprintf(out, size, "%02ld:%02ld:%02ld", static_cast<long>(centiseconds / 6000),
                static_cast<long>(centiseconds / 100 % 60), static_cast<long>(centiseconds % 100));
}

void DrawAudioTrackMeasure(ScoreHandle score, StaffHandle staff, int32_t measure, int32_t playIndex,
                           int32_t repetition, int32_t, int32_t xOffset) {
  if (!score || !staff) return;
  Rect lane;
  ComputeAudioTrackRect(score, staff, measure, repetition, &lane, xOffset);
  const AudioTrackFields a = (*staff)->audioTrack;
  if (a.frameShown) {
    if (a.backgroundColour) {
      UseTableColour(a.backgroundColour, 0, true);
      Rect r = lane;
      MirrorRect(&r);
      PaintRect(&r);
    }
    SetScaledPenSizeInt(1, 1, 72);
    UseTableColour(a.frameColour, 254, true);
    MirrorFrameRect(&lane);
  }
  if (lane.right > lane.left && a.waveformShown) {
    int32_t count = 0;
    Ptr samples = ReadMeasureSamples32(score, staff, playIndex, &count);
    if (samples) {
      if (a.waveformColour) UseTableColour(a.waveformColour, 0, true);
      else ForeColor(409);
      DrawWaveform(reinterpret_cast<const int32_t*>(samples), count, &lane);
      DisposePtr(samples);
    } else {
      // Past the track's end: a light grey box.
      ForeColorRGB(kLightGrey, kLightGrey, kLightGrey);
      Rect r = lane;
      InsetRect(&r, 2, 2);
      MirrorRect(&r);
      PaintRect(&r);
    }
  }
  if (a.timeLabelShown) {
    ApplyTextStyleUnscaled(&a.timeLabelStyle);
    SetScaledTextSize(score, a.timeLabelStyle.tsSize);
    char text[32];
    FormatTrackTime(TickToTrackMs(score, playIndex), text, sizeof text);
    MirrorMoveTo(static_cast<int16_t>(lane.left + ScaleToResolution(2)), static_cast<int16_t>(lane.top + ScaleToResolution(9)));
    DrawCString(text);
  }
  if (measure == 0 && playIndex == 0 && !IsScorePageViewMode(score)) {
    ForeColorRGB(kLightGrey, kLightGrey, kLightGrey);
    const int32_t size = std::max(1, std::min((lane.bottom - lane.top) / 4, (lane.right - lane.left) / 8));
    TextFont(GetSystemFontNumber(0));
    TextFace(0);
    TextSize(static_cast<float>(size));
    char text[32];
    std::snprintf(text, sizeof text, "%dkHz/%db", static_cast<int>(a.trackRate / 1000), static_cast<int>(a.trackBits));
    MirrorMoveTo(static_cast<int16_t>(lane.left + 4), static_cast<int16_t>(lane.top + size + 4));
    DrawCString(text);
  }
  ForeColor(33);
}

void DrawAudioTrackRange(ScoreHandle score, StaffHandle staff, int32_t mode, int32_t firstTick, int32_t lastTick) {
  if (!score || !staff || (*staff)->kind != kAudioTrackStaff) return;
  const int32_t first = MeasureHolding(score, firstTick);
  const int32_t last = MeasureHolding(score, std::max(firstTick, lastTick));
  ForEachPlaying(score, first, last, [&](int32_t m, int32_t index, int32_t repetition) {
    DrawAudioTrackMeasure(score, staff, m, index, repetition, mode, MeasureOffset(score, m));
  });
  DrawMarkers(score, staff);
}

void DrawAudioTrackMeasures(ScoreHandle score, StaffHandle staff, int32_t first, int32_t end,
                            const int16_t* measureX) {
  if (!score || !staff || !measureX || end <= first) return;
  const DrawnMeasures saved = gDrawn;
  gDrawn = DrawnMeasures{first, end, measureX};
  ForEachPlaying(score, first, end - 1, [&](int32_t m, int32_t index, int32_t repetition) {
    DrawAudioTrackMeasure(score, staff, m, index, repetition, 0, MeasureOffset(score, m));
  });
  DrawMarkers(score, staff);
  gDrawn = saved;
}

int32_t MarkerViewX(ScoreHandle score, StaffHandle staff, int32_t sample, int16_t* top, int16_t* bottom) {
  if (!score || !staff) return 0;
  const int32_t rate = GetAudioTrackSampleRate(staff);
  int32_t measure = 0, repetition = 0;
  SampleToPlayedMeasure(score, rate, sample, &measure, &repetition);
  if (gDrawn.measureX && (measure < gDrawn.first || measure >= gDrawn.end)) return 0;
  const int32_t offset = MeasureOffset(score, measure);
  Rect lane;
  ComputeAudioTrackRect(score, staff, measure, repetition, &lane, offset);
  if (top) *top = lane.top;
  if (bottom) *bottom = lane.bottom;
  return TimeToXPosition(score, SamplesToScoreTicks(score, rate, sample)) + offset;
}

void DrawAudioTrackMarker(StaffHandle staff, int32_t index) {
  if (!staff) return;
  const int32_t sample = GetAudioTrackMarker(staff, index);
  if (sample < 0) return;
  int16_t top = 0, bottom = 0;
  const int32_t x = MarkerViewX((*staff)->score, staff, sample, &top, &bottom);
  if (x == 0) return;
  const int32_t width = std::max<int32_t>(1, ScaleToResolution(4));
  Rect bar{top, static_cast<int16_t>(x - width / 2), bottom, static_cast<int16_t>(x - width / 2 + width)};
  MirrorRect(&bar);
  BackColor(205);
  EraseRect(&bar);
  BackColor(30);
}
