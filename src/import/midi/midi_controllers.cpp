// Controllers of the MIDI import: every control change, pitch bend and
// registered-parameter entry is recorded per channel while the file is
// replayed; each written note then takes its coarse tuning and raises its
// channel's highest volume, from which the driver sets the instrument's.
// At the end of the file the lists become the staves' control curves.
#include <algorithm>

#include <cmath>
#include <cstdlib>

#include "foundation/saturate.h"
#include "import/midi/midi_state.h"
#include "score/objects/control_curves.h"
#include "score/instruments/instrument_table.h"
#include "score/structure/score_maintenance.h"
#include "score/time/measure_table.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"
#include "score/time/tempo_map.h"

namespace midi_import {

namespace {

// Volume (7) and expression (11) share one list, because what is stored is their product; a lookup
// for 11 therefore lands on the list of 7. The answer is -1 when the channel has recorded nothing
// of that kind.
int32_t FindControllerList(const MidiImportState& s, int32_t kind, int32_t channel, int32_t number) {
  if (kind == 176 && number == 11) number = 7;
  for (size_t i = 0; i < s.controllers.size(); ++i) {
    const ControllerList& l = s.controllers[i];
    if (l.kind != kind || l.channel != channel) continue;
    // Pitch bend has no controller number, so kind and channel alone identify its list.
    if (kind == 224 || l.number == number) return static_cast<int32_t>(i);
  }
  return -1;
}

// Points kept per list; a dense stream is bounded, its later points dropped.
constexpr size_t kMaxPointsPerList = 1 << 20;

// Answers the points in [t0, t1), led by the value already in force at t0. With points 0:10, 50:20
// and 100:30, the window 60 to 120 gives 60:20 and 100:30. Before the first point, or without a
// list, the leading value is the fallback.
std::vector<ControllerPoint> GetControllerPoints(const MidiImportState& s, int32_t kind, int32_t number, int64_t t0,
                                                 int64_t t1, int32_t channel, int32_t fallback) {
  const int32_t index = FindControllerList(s, kind, channel, number);
  if (index < 0) return {{t0, static_cast<int16_t>(fallback)}};
  const std::vector<ControllerPoint>& p = s.controllers[static_cast<size_t>(index)].points;
  size_t i = 0;
  while (i < p.size() && p[i].time < t0) ++i;
  size_t j = i;
  while (j < p.size() && p[j].time < t1) ++j;
  std::vector<ControllerPoint> out;
  const bool atStart = i < p.size() && p[i].time == t0;
  // Reached when t1 is not after t0 and a point sits exactly on t0: the window holds nothing, and
  // the caller gets an empty list.
  if (atStart && i == j) return {};
  if (!atStart) out.push_back({t0, i > 0 ? p[i - 1].value : static_cast<int16_t>(fallback)});
  out.insert(out.end(), p.begin() + static_cast<std::ptrdiff_t>(i), p.begin() + static_cast<std::ptrdiff_t>(j));
  out[0].time = t0;
  return out;
}

// Small wobbles around the peak and around zero are flattened, so a bend reads as one gesture.
void SmoothBend(std::vector<int32_t>& v) {
  const size_t n = v.size();
  size_t m = 0;
  for (size_t k = 1; k < n; ++k)
    if (std::abs(v[k]) > std::abs(v[m])) m = k;
  // The walk back stops at index 1, so the value in force at the window's start is never changed.
  // For 0, 50, 4000, 4100, 4050, 100, 0 the peak is 4100, and both 4000 and 4050 become 4100.
  for (size_t k = m; k-- > 1;) {
    if (std::abs(v[k] - v[m]) >= 120) break;
    v[k] = v[m];
  }
  for (size_t k = m + 1; k < n; ++k) {
    if (std::abs(v[k] - v[m]) >= 120) break;
    v[k] = v[m];
  }
  // Neighbours of a zero within 119 of it become zero too, up to the first larger value. In the
  // example above 50 and 100 vanish, leaving 0, 0, 4100, 4100, 4100, 0, 0, so the rise and release
  // are measured from real movement.
  for (size_t k = 0; k < n; ++k) {
    if (v[k] != 0) continue;
    for (size_t b = k; b-- > 1 && std::abs(v[b]) < 120;) v[b] = 0;
    for (size_t f = k; f < n && std::abs(v[f]) <= 119; ++f) v[f] = 0;
  }
}

int Sign(int64_t x) { return x > 0 ? 1 : x < 0 ? -1 : 0; }

// a x b / c rounded, 0 when c is 0 (a flat stretch has no slope).
int64_t Scale(int64_t a, int64_t b, int64_t c) {
  if (c == 0) return 0;
  // Integer division cuts toward zero, so half the divisor is added with the product's sign: -7
  // over 2 becomes -8 / 2 = -4. The 64-bit product leaves room for long time spans.
  const int64_t p = a * b;
  return (p + (p >= 0 ? c / 2 : -c / 2)) / c;
}

// A swelling volume becomes an envelope through its peaks: the level holds
// until a peak differs from it by 384 or more, and moves linearly in time
// between the peaks.
void SmoothVolume(std::vector<int32_t>& v, const std::vector<ControllerPoint>& p) {
  const std::vector<size_t> e = FindExtrema(v);
  const size_t m = e.size(), n = v.size();
  // Fewer than five extrema is taken as a plain swell or fade, and the values stay as recorded.
  if (m < 5) return;
  bool levelSet = false;
  int32_t level = 0;
  size_t start = 0;
  for (size_t k = 0; k < m; ++k) {
    // A valley is skipped in favour of the higher extremum after it, so the envelope runs over the
    // peaks.
    if (k + 1 < m && v[e[k + 1]] > v[e[k]]) ++k;
    // The level starts at the first peak, so the stretch leading up to that peak is flat.
    if (!levelSet) {
      level = v[e[k]];
      levelSet = true;
    }
    // The last stretch runs to the end of the values and aims at the final one, so no point is
    // left unsmoothed.
    const size_t end = k == m - 1 ? n : e[k];
    const int32_t target = k == m - 1 ? v[n - 1] : v[e[k]];
    // Levels are volume times expression: at full expression, three volume steps make 381 and the
    // level holds, while four make 508 and it moves.
    const int32_t next = std::abs(target - level) >= 384 ? target : level;
    const int64_t span = p[end - 1].time - p[start].time;
    // The writes stop before the extremum just read, so the peaks still to be read keep their
    // recorded values.
    for (size_t j = start; j < end; ++j)
      v[j] = static_cast<int32_t>(level + Scale(next - level, p[j].time - p[start].time, span));
    start = end;
    level = next;
  }
}

// An expression that comes and goes becomes a tremolo depth (percent of the
// louder extremum) moving linearly between the extrema; its period is twice
// the mean distance of the extrema. Fewer than five extrema: no tremolo.
void ExpressionDepth(std::vector<int32_t>& v, const std::vector<ControllerPoint>& p, int32_t* period) {
  const std::vector<size_t> e = FindExtrema(v);
  const size_t m = e.size();
  // All depths zero makes minimum and maximum equal, which is how AnalyseNoteControllers knows to
  // write no tremolo.
  if (m < 5) {
    std::fill(v.begin(), v.end(), 0);
    *period = -1;
    return;
  }
  size_t start = 0;
  int32_t depth = 0;
  for (size_t k = 0; k + 1 < m; ++k) {
    // Steps on to the quieter extremum, so that the one after it is the louder one the ratio is
    // taken against.
    if (v[e[k + 1]] < v[e[k]]) ++k;
    if (k + 1 >= m) break;
    // A silent extremum gives no ratio: the stretch keeps the depth so far.
    if (v[e[k + 1]] == 0) continue;
    // A valley of 4000 before a peak of 16000 gives 100 - 25 = 75 percent.
    const int32_t next = 100 - MulDivRound(v[e[k]], 100, v[e[k + 1]]);
    const int64_t span = p[e[k]].time - p[start].time;
    for (size_t j = start; j < e[k]; ++j)
      v[j] = static_cast<int32_t>(depth + Scale(next - depth, p[j].time - p[start].time, span));
    start = e[k];
    depth = next;
  }
  // Past the last measured valley the depth stays as it was.
  for (size_t j = start; j < v.size(); ++j) v[j] = depth;
  *period = std::clamp<int32_t>(MulDivRound(static_cast<int32_t>(std::min<int64_t>(p[e[m - 1]].time - p[e[0]].time, INT32_MAX)), 2,
                                            static_cast<int32_t>(m - 1)),
                                INT16_MIN, INT16_MAX);
}

}  // namespace

// Indices of the inner turning points; the two ends never count. A high plateau is marked at its
// last point and a low one at its first, so 1, 3, 3, 2, 2, 5 gives indices 2 and 3. Fewer than
// three values give none.
std::vector<size_t> FindExtrema(const std::vector<int32_t>& v) {
  std::vector<size_t> e;
  for (size_t k = 1; k + 1 < v.size(); ++k)
    if ((v[k] >= v[k - 1] && v[k + 1] < v[k]) || (v[k] < v[k - 1] && v[k + 1] >= v[k])) e.push_back(k);
  return e;
}

// Measures one gesture: GetControllerPoints cuts the window, the smoothing for the kind reshapes
// the values, and the times are read off the result. Volume and expression start from the same
// points; the number asked for decides whether they are read as an envelope or as a tremolo depth.
// False, with the shape untouched, when the window is empty.
bool AnalyseControllerShape(const MidiImportState& s, int32_t kind, int32_t number, int32_t channel, int64_t t0,
                            int64_t t1, int32_t fallback, ControllerShape* shape) {
  const std::vector<ControllerPoint> points = GetControllerPoints(s, kind, number, t0, t1, channel, fallback);
  if (points.empty()) return false;
  std::vector<int32_t> v;
  for (const ControllerPoint& p : points) v.push_back(p.value);
  ControllerShape r;
  if (kind == 224) SmoothBend(v);
  if (kind == 176 && number == 7) SmoothVolume(v, points);
  if (kind == 176 && number == 11) ExpressionDepth(v, points, &r.period);
  const size_t n = v.size();
  r.firstChange = t1;
  r.lastChange = 0;
  for (size_t k = 1; k < n; ++k)
    if (v[k] != 0) {
      r.firstChange = std::min(r.firstChange, points[k].time);
      r.lastChange = std::max(r.lastChange, points[k].time);
    }
  // When no value after the first differs from zero, both change times come out as 0.
  if (r.firstChange > r.lastChange) r.firstChange = 0;
  r.minimum = 32737;
  r.maximum = -32767;
  size_t peak = 0;
  for (size_t k = 0; k < n; ++k) {
    r.minimum = std::min(r.minimum, v[k]);
    r.maximum = std::max(r.maximum, v[k]);
    if (std::abs(v[k]) > std::abs(v[peak])) peak = k;
  }
  r.peak = v[peak];
  r.peakTime = std::max(points[peak].time, t0);
  // 9999 stands for a value that does not leave its peak before the window ends;
  // AnalyseNoteControllers tests for it.
  r.hold = 9999;
  for (size_t k = peak + 1; k < n; ++k)
    if (v[k] != v[peak]) {
      r.hold = points[k].time - r.peakTime;
      break;
    }
  // The peak's sign makes one walk serve upward and downward gestures. For 0, 1000, 2000, 3000,
  // 3000, 1000, 0 at times 0 to 60 in tens, the peak is at 30, the hold 20, the rise 20 (from the
  // first nonzero point at 10), the delay 10 and the release 10.
  const int sign = Sign(r.peak);
  size_t k = peak;
  while (k > 0 && v[k - 1] != 0 && (Sign(v[k] - v[k - 1]) == sign || v[k] == v[k - 1])) --k;
  r.rise = r.peakTime - points[k].time;
  r.delay = r.peakTime - r.rise - t0;
  r.release = 0;
  // A peak held to the window's end has no release to measure.
  if (r.hold < 9999) {
    k = peak;
    while (k + 1 < n && v[k] != 0 && Sign(v[k + 1] - v[k]) != sign) ++k;
    r.release = points[k].time - (r.peakTime + r.hold);
    if (r.release < 0 || r.rise < 0) r.release = 0;
  }
  r.first = v[0];
  r.last = v[n - 1];
  *shape = r;
  return true;
}

// Tempo times the ticks of a quarter is the score ticks in a minute, and a minute has 6000
// hundredths: a quarter at tempo 120 gives 50. The tempo is the one at `time`, so a change within
// the duration is not counted. The clamp keeps the divisor above zero.
int32_t TicksToHundredths(const MidiImportState& s, int64_t time, int64_t duration) {
  const float tempo = GetTempoAt(s.score, ToScoreTicks(s, time));
  const int32_t quarter = static_cast<int32_t>(std::lround(std::clamp(tempo, 1.0f, 5000.0f) * kQuarterTicks));
  return MulDivRound(ToScoreTicks(s, duration), 6000, quarter);
}

// Events must arrive in time order, since ControllerValueAt searches the points by halves and
// GetControllerPoints scans them forward. With the analysis option off nothing is recorded, and
// later lookups answer their fallbacks.
void RecordControllerEvent(MidiImportState& s, int32_t kind, int32_t channel, int32_t number, int32_t value) {
  if (!s.options.analyseControllers) return;
  int32_t index = FindControllerList(s, kind, channel, number);
  if (index < 0) {
    ControllerList list{};
    list.kind = static_cast<uint16_t>(kind);
    list.channel = static_cast<uint16_t>(channel);
    // The number is stored as FindControllerList looks it up: 0 for bends, 7 for expression.
    list.number = static_cast<uint16_t>(kind == 224 ? 0 : (kind == 176 && number == 11 ? 7 : number));
    s.controllers.push_back(list);
    index = static_cast<int32_t>(s.controllers.size()) - 1;
  }
  ControllerList& l = s.controllers[static_cast<size_t>(index)];
  int32_t stored = value;
  // Either controller stores the product with the last value of the other: volume 100 with
  // expression 64 gives 6400. The largest, 127 x 127 = 16129, fits 16 bits.
  if (kind == 176 && number == 7) {
    stored = value * l.lastExpression;
    l.lastVolume = static_cast<int16_t>(value);
  } else if (kind == 176 && number == 11) {
    stored = l.lastVolume * value;
    l.lastExpression = static_cast<int16_t>(value);
  }
  const int16_t v = SaturateToInt16(stored);
  // Events at one time collapse into the last, so a volume and an expression sent together leave a
  // single point with their joint level.
  if (!l.points.empty() && l.points.back().time == s.currentTime) {
    l.points.back().value = v;
  } else if (l.points.size() < kMaxPointsPerList && s.controllerPoints < kMaxControllerPoints) {
    l.points.push_back({s.currentTime, v});
    ++s.controllerPoints;
  } else {
    CountCut(s, ImportCut::kControllerPoints);
  }
}

int32_t ControllerValueAt(const MidiImportState& s, int32_t kind, int32_t channel, int32_t number, int64_t time,
                          int32_t fallback) {
  const int32_t index = FindControllerList(s, kind, channel, number);
  if (index < 0) return fallback;
  const std::vector<ControllerPoint>& p = s.controllers[static_cast<size_t>(index)].points;
  // Finds the first point later than `time`; the one before it is in force, so an event exactly at
  // `time` already counts.
  auto after = std::upper_bound(p.begin(), p.end(), time,
                                [](int64_t t, const ControllerPoint& point) { return t < point.time; });
  return after == p.begin() ? fallback : std::prev(after)->value;
}

// Turns what the channel's controllers did between start and end into marks on one symbol. Marks
// whose movement a curve will carry are left out when that curve's option is on.
void AnalyseNoteControllers(MidiImportState& s, StaffHandle staff, int32_t symbol, int32_t channel, int64_t start,
                            int64_t end) {
  // Coarse tuning (RPN 2) moves the note by whole semitones.
  const int32_t tuning = ControllerValueAt(s, 1000, channel, 2, start, 8192);
  // 8192 is no transposition and 128 a semitone, so 8448 moves the note up by 2. Written and
  // played pitch move together.
  if (tuning != 8192) {
    if (StaffSymbol* sym = GetStaffSymbol(staff, symbol)) {
      const int32_t pitch = std::clamp(sym->pitch + (tuning - 8192) / 128, 0, 127);
      sym->pitch = static_cast<int8_t>(pitch);
      sym->playPitch = static_cast<uint8_t>(pitch);
    }
  }
  // A bend during the note becomes a bend mark.
  ControllerShape bend;
  if (!s.options.pitchCurve && AnalyseControllerShape(s, 224, 0, channel, start, std::max(end, start + 1), 0, &bend) &&
      bend.peak != 0) {
    // The bend range in whole semitones: the fallback 256 gives 2.
    const int32_t range = ControllerValueAt(s, 1000, channel, 0, start, 256) / 128;
    auto hundredths = [&](int64_t ticks) { return TicksToHundredths(s, start, ticks); };
    // Parts shorter than a hundredth of a second become zero before the mark is chosen, so that a
    // trace of a rise does not pick the wrong one.
    if (hundredths(bend.hold) < 1) bend.hold = 0;
    if (hundredths(bend.delay) < 1) bend.delay = 0;
    if (hundredths(bend.rise) < 1) bend.rise = 0;
    if (hundredths(bend.release) < 1) bend.release = 0;
    const int64_t length = end - start;
    // Delay and rise lie within the note's window, so this turns away notes without length.
    if (2 * length >= bend.delay && 2 * length > bend.rise) {
      // No release gives 8, a release from a bend present at the start gives 9, and a release
      // after a delay or rise gives 10.
      const uint8_t code = bend.release == 0 ? 8 : (bend.delay == 0 && bend.rise == 0) ? 9 : 10;
      if (AddSymbolAttributeItem(staff, symbol, code, 0, 0, 96) >= 0) {
        if (SymbolAttributeRecord* r = GetAttributeRecord(staff, GetOrCreateSymbolAttributeRecord(staff, symbol))) {
          auto sixteenths = [&](int64_t ticks) { return MulDivRound(ToScoreTicks(s, ticks), 256, kQuarterTicks); };
          r->bendFlag = 1;
          // Delay and hold are stored in note lengths, a quarter being 256, while rise and release
          // are stored in hundredths of a second. A hold that lasts to the end becomes 1024, four
          // quarters.
          r->bend[0] = static_cast<uint16_t>(SaturateToInt16Between(sixteenths(bend.delay), 0, INT16_MAX));
          r->bend[1] = static_cast<uint16_t>(std::clamp(hundredths(bend.rise), 0, 65535));
          r->bend[2] = static_cast<uint16_t>(
              bend.hold == 9999 ? 1024 : SaturateToInt16Between(sixteenths(bend.hold), 0, INT16_MAX));
          r->bend[3] = static_cast<uint16_t>(std::clamp(hundredths(bend.release), 0, 65535));
          // The bend in hundredths of a semitone: a peak of 4096 with range 2 gives 100. A
          // downward bend is negative and keeps its 16-bit pattern in the unsigned field.
          r->bend[4] = static_cast<uint16_t>(SaturateToInt16(MulDivRound(bend.peak, range * 100, 8192)));
        }
      }
    }
  }
  const int64_t until = std::max(end, start + 1);
  auto hundredths = [&](int64_t ticks) { return std::clamp(TicksToHundredths(s, start, ticks), 0, 65535); };
  auto record = [&]() { return GetAttributeRecord(staff, GetOrCreateSymbolAttributeRecord(staff, symbol)); };
  // Modulation rising during the note: a vibrato mark.
  ControllerShape vibrato;
  // Adding the item comes last in the condition, so a note without modulation gets no mark.
  // Modulation already on when the note starts counts too.
  if (AnalyseControllerShape(s, 176, 1, channel, start, until, 0, &vibrato) && vibrato.peak > 0 &&
      AddSymbolAttributeItem(staff, symbol, 35, 0, 0, 128) >= 0) {
    if (SymbolAttributeRecord* r = record()) {
      r->mark13Flag = 1;
      r->mark13[0] = static_cast<uint16_t>(hundredths(vibrato.delay));
      r->mark13[1] = static_cast<uint16_t>(hundredths(vibrato.rise));
      r->mark13[2] = 17;
      r->mark13[3] = static_cast<uint16_t>(std::clamp(MulDivRound(vibrato.peak, 50, 127), 0, 65535));
    }
  }
  ChannelState& ch = s.channels[channel];
  auto raiseHighest = [&ch](int32_t level) {
    if (level >= 0)
      ch.highestVolume = SaturateToInt16Between(std::max<int32_t>(ch.highestVolume, level), -1, INT16_MAX);
  };
  ControllerShape volume;
  // The negative fallback marks a channel without a volume so far; raiseHighest ignores it, so
  // such a note does not touch the channel's highest volume.
  if (!AnalyseControllerShape(s, 176, 7, channel, start, until, -32768, &volume)) return;
  // Expression is part of the recorded volume, so with a volume curve the tremolo below is skipped
  // along with the envelope.
  if (s.options.volumeCurve) {
    raiseHighest(volume.maximum);
    return;
  }
  // Without a volume curve, a swell during the note becomes a volume envelope mark.
  if (hundredths(volume.hold) < 1) volume.hold = 0;
  if (hundredths(volume.rise) < 1) volume.rise = 0;
  if (hundredths(volume.release) < 1) volume.release = 0;
  bool swell = false;
  if (volume.maximum != volume.minimum && (volume.rise > 0 || volume.release > 0)) {
    // 43 stands for a rise and a release, 57 for a rise alone, 58 for a release alone.
    const uint8_t code = volume.rise > 0 && volume.release > 0 ? 43 : volume.rise > 0 ? 57 : 58;
    if (AddSymbolAttributeItem(staff, symbol, code, 0, 0, 64) >= 0) {
      if (SymbolAttributeRecord* r = record()) {
        auto percent = [](int32_t level) { return static_cast<uint16_t>(std::clamp(MulDivRound(level, 100, 16129), 0, 100)); };
        r->lengthMarkFlag = 1;
        r->values3[0] = percent(volume.first);
        r->values3[1] = percent(volume.maximum);
        r->values3[2] = percent(volume.last);
        r->lengthMark[0] = static_cast<uint16_t>(hundredths(volume.rise));
        r->lengthMark[1] = static_cast<uint16_t>(hundredths(volume.release));
        swell = true;
      }
    }
  }
  // A note with an envelope mark carries its own level and does not raise the channel's; if the
  // mark could not be made, its maximum counts after all.
  if (!swell) raiseHighest(volume.maximum);
  // Expression coming and going during the note: a tremolo mark.
  ControllerShape tremolo;
  if (AnalyseControllerShape(s, 176, 11, channel, start, until, 16129, &tremolo) &&
      tremolo.maximum != tremolo.minimum && tremolo.period > 0 && AddSymbolAttributeItem(staff, symbol, 21, 0, 0, 128) >= 0) {
    if (SymbolAttributeRecord* r = record()) {
      r->mark21Flag = 1;
      r->mark21[0] = static_cast<uint16_t>(hundredths(tremolo.delay));
      r->mark21[1] = static_cast<uint16_t>(hundredths(tremolo.rise));
      r->mark21[2] = static_cast<uint16_t>(hundredths(tremolo.period));
      // The depths begin at 0, so this difference is the deepest percentage reached.
      r->mark21[3] = static_cast<uint16_t>(std::clamp(tremolo.maximum - tremolo.minimum, 0, 65535));
    }
  }
}

namespace {

// One row ties a recorded list to a staff curve. A value becomes value x 1000 / range + base, so a
// full volume of 16129 gives 1000 and a centred bend gives 500. The member pointer names the
// option that turns the row on.
struct CurveKind {
  FourCharTag code;
  int32_t kind, number, base, range;
  bool MidiImportOptions::*enabled;
};
constexpr CurveKind kCurveKinds[] = {
    {MakeTag("Volu"), 176, 7, 0, 16129, &MidiImportOptions::volumeCurve},
    {MakeTag("Ster"), 176, 10, 0, 127, &MidiImportOptions::panCurve},
    {MakeTag("Freq"), 224, 0, 500, 16384, &MidiImportOptions::pitchCurve},
    {MakeTag("Revp"), 176, 91, 0, 127, &MidiImportOptions::reverbCurve},
    {MakeTag("Flap"), 176, 93, 0, 127, &MidiImportOptions::chorusCurve},
};

void BuildControllerCurves(MidiImportState& s, const CurveKind& c) {
  ScoreHandle score = s.score;
  // The measures must cover the content and their times be fresh before the end of the last
  // measure is read as `after`.
  ExtendMeasureCountToContent(score, true);
  RefreshDirtyScore(score, kDirtyTiming);
  const bool pitch = c.code == MakeTag("Freq");
  const int64_t window = ToScoreTicks(s, pitch ? 1 : 10);
  // In thousandths of the curve: 78 for the 7-bit controllers, about ten of their 127 steps, and 0
  // for volume and bend, where the smallest visible change qualifies.
  const int32_t threshold = 10000 / c.range;
  const uint32_t after = static_cast<uint32_t>(std::max(0, GetMeasureStartTime(score, (*score)->measureCount)));
  for (const ControllerList& list : s.controllers) {
    if (list.kind != c.kind || (c.kind != 224 && list.number != c.number)) continue;
    // A bend list that never leaves the centre makes no curve, nor does another controller with a
    // single point: its steady value can stay with the instrument.
    if (pitch ? std::all_of(list.points.begin(), list.points.end(), [](const ControllerPoint& p) { return p.value == 0; })
              : list.points.size() < 2)
      continue;
    ChannelState& ch = s.channels[list.channel & 15];
    // A channel with a curve of this kind gets no fixed instrument value for it.
    if (c.code == MakeTag("Volu")) ch.highestVolume = -1;
    if (c.code == MakeTag("Ster")) ch.pan = -1;
    if (c.code == MakeTag("Revp")) ch.reverb = -1;
    if (c.code == MakeTag("Flap")) ch.chorus = -1;
    // Several staves may play on one channel, split drum staves among them, and they all get the
    // same curve.
    std::vector<StaffHandle> staves;
    for (int32_t i = 0; i < (*score)->staffCount; ++i) {
      StaffHandle staff = (*score)->staves[i];
      const InstrumentRecord* r = GetScoreInstrument(score, (*staff)->instrumentIndex);
      if (r && r->channel == list.channel) staves.push_back(staff);
    }
    if (staves.empty()) continue;
    int64_t previousTick = 0;
    int32_t previous = 0;
    for (size_t k = 0; k < list.points.size(); ++k) {
      const ControllerPoint& p = list.points[k];
      int32_t value = p.value * 1000 / c.range + c.base;
      if (pitch) {
        // Onto +-24 semitones through the bend range in force (RPN 0, in 128ths of a semitone).
        const int32_t r = ControllerValueAt(s, 1000, list.channel, 0, p.time, 256);
        // Dividing by 64000 takes out both the 128ths and the half span of 500, leaving semitones.
        // The centre stays at 500; range 256 with value 999 gives about 2 semitones, and so 541.
        value = static_cast<int32_t>((r * (value - 500) / 64000.0 + 24.0) * 1000.0 / 48.0);
      }
      const int64_t tick = std::clamp<int64_t>(ToScoreTicks(s, p.time), 0, kMaxScoreTick);
      // A jump is a step, not a ramp from the previous point.
      const bool step = k > 0 && tick - previousTick > window && std::abs(value - previous) > threshold;
      for (StaffHandle staff : staves) {
        // Pinning the old value one tick before the new one makes the jump; without it the curve
        // would slope across the whole gap.
        if (step) SetStaffCurveValue(staff, c.code, static_cast<uint32_t>(tick - 1), previous);
        SetStaffCurveValue(staff, c.code, static_cast<uint32_t>(tick), value);
      }
      previousTick = tick;
      previous = value;
    }
    // The last value is repeated at the end of the last measure, so the curve holds it to there.
    for (StaffHandle staff : staves) SetStaffCurveValue(staff, c.code, after, previous);
  }
}

}  // namespace

// Runs after the last note has been analysed, because the lists are given up here and the curves
// reset the channel values that the notes raised.
void FinishControllers(MidiImportState& s) {
  if (!s.controllers.empty()) {
    for (const CurveKind& c : kCurveKinds)
      if (s.options.*c.enabled) BuildControllerCurves(s, c);
    SimplifyStaffCurves(s.score, 0.5f);
    ClearCurveOverrides(s.score);
  }
  // Swapping with an empty vector releases the memory at once, where clear() would keep the
  // capacity.
  std::vector<ControllerList>().swap(s.controllers);
}

}  // namespace midi_import
