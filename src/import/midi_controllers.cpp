// Controllers of the MIDI import: every control change, pitch bend and
// registered-parameter entry is recorded per channel while the file is
// replayed; each written note then takes its coarse tuning and raises its
// channel's highest volume, from which the driver sets the instrument's.
#include <algorithm>

#include <cmath>
#include <cstdlib>

#include "import/midi_state.h"
#include "score/measure_table.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"
#include "score/tempo_map.h"

namespace midi_import {

namespace {

// Scans the lists in order and returns the index of the match, or -1 when nothing was recorded for
// that controller on that channel.
int32_t FindControllerList(const MidiImportState& s, int32_t kind, int32_t channel, int32_t number) {
  // Expression (11) and volume (7) share one list, because RecordControllerEvent stores their
  // product; asking for either finds the same points.
  if (kind == 176 && number == 11) number = 7;
  for (size_t i = 0; i < s.controllers.size(); ++i) {
    const ControllerList& l = s.controllers[i];
    if (l.kind != kind || l.channel != channel) continue;
    // A channel has a single pitch bend list, so the number is ignored for kind 224.
    if (kind == 224 || l.number == number) return static_cast<int32_t>(i);
  }
  return -1;
}

// Points kept per list; a dense stream is bounded, its later points dropped.
constexpr size_t kMaxPointsPerList = 1 << 20;

// Cuts the half-open window t0 to t1 out of a list. The first point returned stands at t0 and
// carries the value in force there, or the fallback when nothing came earlier. With points 0:5 and
// 100:9, the window 50 to 200 gives 50:5 and 100:9.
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
  // A point at t0 that is not below t1 means the window is empty or reversed;
  // AnalyseControllerShape turns the empty result into false.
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
  // Index 0 is never rewritten, since it holds the value the window opens with. With a peak of
  // 4000, a neighbour of 3900 becomes 4000, while 3870 ends the walk.
  for (size_t k = m; k-- > 1;) {
    if (std::abs(v[k] - v[m]) >= 120) break;
    v[k] = v[m];
  }
  for (size_t k = m + 1; k < n; ++k) {
    if (std::abs(v[k] - v[m]) >= 120) break;
    v[k] = v[m];
  }
  for (size_t k = 0; k < n; ++k) {
    if (v[k] != 0) continue;
    // Values next to a zero are pulled down to it until one reaches 120, so 0, 80, 119, 300
    // becomes 0, 0, 0, 300. The index wraps when k is 0, but the comparison has already ended the
    // loop.
    for (size_t b = k; b-- > 1 && std::abs(v[b]) < 120;) v[b] = 0;
    for (size_t f = k; f < n && std::abs(v[f]) <= 119; ++f) v[f] = 0;
  }
}

int Sign(int64_t x) { return x > 0 ? 1 : x < 0 ? -1 : 0; }

}  // namespace

// Measures the curve in the window as delay, rise, hold and release around its peak. On false,
// *shape is left untouched.
bool AnalyseControllerShape(const MidiImportState& s, int32_t kind, int32_t number, int32_t channel, int64_t t0,
                            int64_t t1, int32_t fallback, ControllerShape* shape) {
  const std::vector<ControllerPoint> points = GetControllerPoints(s, kind, number, t0, t1, channel, fallback);
  if (points.empty()) return false;
  std::vector<int32_t> v;
  for (const ControllerPoint& p : points) v.push_back(p.value);
  if (kind == 224) SmoothBend(v);
  const size_t n = v.size();
  ControllerShape r;
  // These starting values cross each other, so a window with no non-zero point after its first is
  // recognised below by firstChange exceeding lastChange.
  r.firstChange = t1;
  r.lastChange = 0;
  for (size_t k = 1; k < n; ++k)
    if (v[k] != 0) {
      r.firstChange = std::min(r.firstChange, points[k].time);
      r.lastChange = std::max(r.lastChange, points[k].time);
    }
  if (r.firstChange > r.lastChange) r.firstChange = 0;
  r.minimum = 32737;
  r.maximum = -32767;
  size_t peak = 0;
  for (size_t k = 0; k < n; ++k) {
    r.minimum = std::min(r.minimum, v[k]);
    r.maximum = std::max(r.maximum, v[k]);
    // The strict comparison keeps the earliest of equal peaks, so the hold is counted from the
    // moment the peak is first reached.
    if (std::abs(v[k]) > std::abs(v[peak])) peak = k;
  }
  r.peak = v[peak];
  r.peakTime = std::max(points[peak].time, t0);
  // 9999 remains when the value never leaves the peak inside the window; the release then stays 0.
  r.hold = 9999;
  for (size_t k = peak + 1; k < n; ++k)
    if (v[k] != v[peak]) {
      r.hold = points[k].time - r.peakTime;
      break;
    }
  const int sign = Sign(r.peak);
  // Walks back while the values climb towards the peak and stops after a zero. For 0, 1000, 3000
  // at ticks 0, 10, 20 the rise starts at 10, giving a rise of 10 and a delay of 10.
  size_t k = peak;
  while (k > 0 && v[k - 1] != 0 && (Sign(v[k] - v[k - 1]) == sign || v[k] == v[k - 1])) --k;
  r.rise = r.peakTime - points[k].time;
  r.delay = r.peakTime - r.rise - t0;
  r.release = 0;
  if (r.hold < 9999) {
    // Walks forward until the curve reaches zero or turns back towards the peak's side. For 3000,
    // 2000, 0 at ticks 20, 30, 40 the hold is 10 and the release is 10.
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

// Converts with the tempo at `time` alone; changes during the span are not followed. At 120
// quarters a minute one quarter gives 6000 / 120 = 50 hundredths of a second.
int32_t TicksToHundredths(const MidiImportState& s, int64_t time, int64_t duration) {
  const float tempo = GetTempoAt(s.score, ToScoreTicks(s, time));
  // The lower clamp also keeps the divisor below from becoming zero.
  const int32_t quarter = static_cast<int32_t>(std::lround(std::clamp(tempo, 1.0f, 5000.0f) * kQuarterTicks));
  return MulDivRound(ToScoreTicks(s, duration), 6000, quarter);
}

// Events must arrive in time order, because points are appended at s.currentTime and
// ControllerValueAt searches them by bisection.
void RecordControllerEvent(MidiImportState& s, int32_t kind, int32_t channel, int32_t number, int32_t value) {
  if (!s.options.analyseControllers) return;
  int32_t index = FindControllerList(s, kind, channel, number);
  if (index < 0) {
    ControllerList list{};
    list.kind = static_cast<uint16_t>(kind);
    list.channel = static_cast<uint16_t>(channel);
    list.number = static_cast<uint16_t>(kind == 224 ? 0 : (kind == 176 && number == 11 ? 7 : number));
    s.controllers.push_back(list);
    index = static_cast<int32_t>(s.controllers.size()) - 1;
  }
  ControllerList& l = s.controllers[static_cast<size_t>(index)];
  int32_t stored = value;
  if (kind == 176 && number == 7) {
    // The other factor is remembered in the list, so either controller can change alone. Volume
    // 100 with expression 127 stores 12700, and the largest product, 127 * 127 = 16129, still fits
    // 16 bits.
    stored = value * l.lastExpression;
    l.lastVolume = static_cast<int16_t>(value);
  } else if (kind == 176 && number == 11) {
    stored = l.lastVolume * value;
    l.lastExpression = static_cast<int16_t>(value);
  }
  const int16_t v = static_cast<int16_t>(std::clamp(stored, -32768, 32767));
  // A second event at the same time replaces the value, so times within a list are unique and the
  // point budget is not charged again.
  if (!l.points.empty() && l.points.back().time == s.currentTime) {
    l.points.back().value = v;
  } else if (l.points.size() < kMaxPointsPerList && s.controllerPoints < kMaxControllerPoints) {
    l.points.push_back({s.currentTime, v});
    ++s.controllerPoints;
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

void AnalyseNoteControllers(MidiImportState& s, StaffHandle staff, int32_t symbol, int32_t channel, int64_t start,
                            int64_t end) {
  // Coarse tuning (RPN 2) moves the note by whole semitones.
  const int32_t tuning = ControllerValueAt(s, 1000, channel, 2, start, 8192);
  if (tuning != 8192) {
    if (StaffSymbol* sym = GetStaffSymbol(staff, symbol)) {
      const int32_t pitch = std::clamp(sym->pitch + (tuning - 8192) / 128, 0, 127);
      sym->pitch = static_cast<int8_t>(pitch);
      sym->playPitch = static_cast<uint8_t>(pitch);
    }
  }
  // A bend during the note becomes a bend mark.
  ControllerShape bend;
  // The window is at least one tick long, so a note of no length still yields a shape.
  if (!s.options.pitchCurve && AnalyseControllerShape(s, 224, 0, channel, start, std::max(end, start + 1), 0, &bend) &&
      bend.peak != 0) {
    // The bend range defaults to 256 / 128 = 2 semitones.
    const int32_t range = ControllerValueAt(s, 1000, channel, 0, start, 256) / 128;
    auto hundredths = [&](int64_t ticks) { return TicksToHundredths(s, start, ticks); };
    // Spans that round to less than a hundredth of a second are dropped first, since the choice of
    // mark below tests for exact zeros.
    if (hundredths(bend.hold) < 1) bend.hold = 0;
    if (hundredths(bend.delay) < 1) bend.delay = 0;
    if (hundredths(bend.rise) < 1) bend.rise = 0;
    if (hundredths(bend.release) < 1) bend.release = 0;
    const int64_t length = end - start;
    // Delay and rise lie within the window, so this holds for a note of positive length and fails
    // when end is not after start.
    if (2 * length >= bend.delay && 2 * length > bend.rise) {
      const uint8_t code = bend.release == 0 ? 8 : (bend.delay == 0 && bend.rise == 0) ? 9 : 10;
      if (AddSymbolAttributeItem(staff, symbol, code, 0, 0, 96) >= 0) {
        if (SymbolAttributeRecord* r = GetAttributeRecord(staff, GetOrCreateSymbolAttributeRecord(staff, symbol))) {
          auto sixteenths = [&](int64_t ticks) { return MulDivRound(ToScoreTicks(s, ticks), 256, kQuarterTicks); };
          r->bendFlag = 1;
          r->bend[0] = static_cast<uint16_t>(std::clamp(sixteenths(bend.delay), 0, 32767));
          r->bend[1] = static_cast<uint16_t>(std::clamp(hundredths(bend.rise), 0, 65535));
          // A quarter note counts 256 on this scale; a hold that outlasts the window is written as
          // 1024, four quarters.
          r->bend[2] = static_cast<uint16_t>(bend.hold == 9999 ? 1024 : std::clamp(sixteenths(bend.hold), 0, 32767));
          r->bend[3] = static_cast<uint16_t>(std::clamp(hundredths(bend.release), 0, 65535));
          // Written in hundredths of a semitone: a peak of 4096 with a range of 2 gives 4096 * 200
          // / 8192 = 100.
          r->bend[4] = static_cast<uint16_t>(std::clamp(MulDivRound(bend.peak, range * 100, 8192), -32768, 32767));
        }
      }
    }
  }
  // Modulation rising during the note: a vibrato mark.
  ControllerShape vibrato;
  // Modulation set before the note counts as well, because the window's first point carries the
  // value in force at its start.
  if (AnalyseControllerShape(s, 176, 1, channel, start, std::max(end, start + 1), 0, &vibrato) && vibrato.peak > 0)
    AddSymbolAttributeItem(staff, symbol, 35, 0, 0, 128);
  // The loudest volume the channel reaches during the note.
  const int32_t index = FindControllerList(s, 176, channel, 7);
  if (index < 0) return;
  // The negative fallback means no volume is known yet; if the note brings none either, the
  // channel is left alone.
  int32_t loudest = ControllerValueAt(s, 176, channel, 7, start, -32768);
  for (const ControllerPoint& p : s.controllers[static_cast<size_t>(index)].points)
    if (p.time >= start && p.time < std::max(end, start + 1)) loudest = std::max<int32_t>(loudest, p.value);
  if (loudest < 0) return;
  // `channel` indexes the state directly and must be a valid channel number.
  ChannelState& ch = s.channels[channel];
  ch.highestVolume = static_cast<int16_t>(std::max<int32_t>(ch.highestVolume, loudest));
}

// Later lookups find no list and return their fallbacks, so this must follow the last
// AnalyseNoteControllers call.
void FinishControllers(MidiImportState& s) { s.controllers.clear(); }

}  // namespace midi_import
