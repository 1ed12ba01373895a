// The Standard MIDI File reader: header, track chunks, variable-length
// numbers, the replay of all tracks in time order, and the tempo, time and
// key signature meta events, which it applies to the score itself.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <queue>
#include <utility>

#include "import/midi/midi_state.h"
#include "score/instruments/instrument_table.h"
#include "score/time/key_signatures.h"
#include "score/time/measure_attributes.h"
#include "score/time/measure_table.h"
#include "score/structure/score_maintenance.h"
#include "score/objects/staff_objects.h"
#include "score/time/tempo_map.h"

namespace midi_import {

namespace {

uint32_t ReadU32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// One byte of the track, or -1 (and the track ended) past its data.
int32_t NextByte(MidiTrackReader& t) {
  if (t.position >= t.data.size()) {
    t.ended = true;
    return -1;
  }
  return t.data[t.position++];
}

// At most four bytes, as the format allows; a read past the data stops it.
uint32_t ReadVariableLength(MidiTrackReader& t) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    const int32_t b = NextByte(t);
    if (b < 0) return value;
    value = (value << 7) | static_cast<uint32_t>(b & 0x7F);
    if (!(b & 0x80)) break;
  }
  return value;
}

// The note-ons of the track from its position to its end, read as the
// replay would read them (the event after the last delta-time first).
int64_t CountNoteOnsLeft(const MidiTrackReader& t) {
  const std::vector<uint8_t>& d = t.data;
  size_t p = t.position;
  uint8_t running = t.runningStatus;
  int64_t count = 0;
  auto byte = [&]() -> int32_t { return p < d.size() ? d[p++] : -1; };
  auto length = [&]() -> int64_t {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const int32_t b = byte();
      if (b < 0) return -1;
      v = (v << 7) | static_cast<uint32_t>(b & 0x7F);
      if (!(b & 0x80)) break;
    }
    return v;
  };
  for (bool first = true; p < d.size(); first = false) {
    if (!first && length() < 0) break;
    const int32_t status = byte();
    if (status < 0) break;
    if (status == 0xFF || status == 0xF0 || status == 0xF7) {
      const int32_t type = status == 0xFF ? byte() : 0;
      const int64_t n = length();
      if (type < 0 || n < 0 || static_cast<size_t>(n) > d.size() - p || type == 0x2F) break;
      p += static_cast<size_t>(n);
      continue;
    }
    if (status >= 0xF0) continue;
    if (status >= 0x80) {
      running = static_cast<uint8_t>(status);
      if (byte() < 0) break;
    } else if (!running) {
      continue;
    }
    const int32_t kind = running & 0xF0;
    if (kind == 0xC0 || kind == 0xD0) continue;
    const int32_t second = byte();
    if (second < 0) break;
    if (kind == 0x90 && (second & 127) != 0) ++count;
  }
  return count;
}

void ReadTrackDeltaTime(MidiImportState& s, MidiTrackReader& t) {
  const int64_t before = t.nextTime;
  const uint32_t delta = ReadVariableLength(t);
  t.nextTime += delta;
  if (!t.ended && delta > s.longestDelta) {
    s.longestDelta = delta;
    s.longestDeltaAt = before;
    s.longestDeltaTrack = t.index;
  }
  // Past the longest piece the score can hold the track ends; what it
  // still holds is counted, so that the cut is told.
  if (!t.ended && static_cast<int64_t>(t.nextTime) * kQuarterTicks / s.division > kMaxScoreTick) {
    t.ended = true;
    t.cutByLength = true;
    CountCut(s, ImportCut::kLength, CountNoteOnsLeft(t));
  }
}

void ReportCaps(MidiImportState& s);
void ReportDamagedTimes(MidiImportState& s, int64_t end);

// The warnings of the caps, with what was kept and what was dropped.
void ReportCuts(MidiImportState& s, int64_t end) {
  const auto cut = [&s](ImportCut what) { return static_cast<long long>(s.cuts[static_cast<int>(what)]); };
  char text[320];
  bool lengthCut = false;
  for (const MidiTrackReader& t : s.tracks) lengthCut = lengthCut || t.cutByLength;
  if (lengthCut) {
    const int64_t limit = kMaxScoreTick * s.division / kQuarterTicks;
    std::snprintf(text, sizeof text,
                  "The file lasts longer than a score can hold: it is cut at %s; %lld notes kept, %lld after the cut "
                  "dropped",
                  DurationText(MidiTimeToSeconds(s, limit)).c_str(), static_cast<long long>(s.notesWritten),
                  cut(ImportCut::kLength));
    WarnCut(s, text);
  }
  ReportCaps(s);
  // The jump that crossed the length is told by the cut.
  if (lengthCut) return;
  ReportDamagedTimes(s, end);
}

void ReportCaps(MidiImportState& s) {
  const auto cut = [&s](ImportCut what) { return static_cast<long long>(s.cuts[static_cast<int>(what)]); };
  char text[320];
  const struct {
    ImportCut what;
    const char* cap;   // what there were too many of
    const char* kept;  // what the count kept counts
    long long count;
  } kinds[] = {
      {ImportCut::kNotes, "notes", "notes", static_cast<long long>(s.notesWritten)},
      {ImportCut::kSounding, "notes sounding at once", "notes", static_cast<long long>(s.notesWritten)},
      {ImportCut::kStaves, "staves (the notes of further channels and programs are dropped)", "notes",
       static_cast<long long>(s.notesWritten)},
      {ImportCut::kTempos, "tempo changes", "changes", static_cast<long long>(s.tempos.size())},
      {ImportCut::kMarks, "pedal and tempo marks", "marks", static_cast<long long>(s.objectsMade)},
      {ImportCut::kTexts, "texts and lyric lines", "texts", static_cast<long long>(s.textsMade)},
      {ImportCut::kControllerPoints, "controller changes", "changes", static_cast<long long>(s.controllerPoints)},
  };
  for (const auto& k : kinds) {
    if (cut(k.what) == 0) continue;
    std::snprintf(text, sizeof text, "Too many %s: %lld %s kept, %lld dropped", k.cap, k.count, k.kept, cut(k.what));
    WarnCut(s, text);
  }
}

void ReportDamagedTimes(MidiImportState& s, int64_t end) {
  char text[320];
  // A byte lost or changed in a delta-time makes a jump far beyond the
  // file's other gaps, or a track that ends far after the others: both
  // are read as they stand, and told.
  constexpr double kDamagedGapSeconds = 300;
  const double total = MidiTimeToSeconds(s, end);
  if (s.longestDeltaTrack >= 0) {
    const double from = MidiTimeToSeconds(s, s.longestDeltaAt);
    const int64_t gapEnd = s.longestDeltaAt + s.longestDelta;
    const double gap = MidiTimeToSeconds(s, gapEnd) - from;
    // A track that waits while the others play, as a conductor track waits
    // for the end of the music, is whole.
    int64_t othersEnd = -1;
    for (const MidiTrackReader& t : s.tracks)
      if (t.index != s.longestDeltaTrack) othersEnd = std::max<int64_t>(othersEnd, t.nextTime);
    if (gap >= kDamagedGapSeconds && gap > total - gap && gapEnd > othersEnd) {
      std::snprintf(text, sizeof text,
                    "Track %d waits %s without an event at %s, longer than the rest of the file together (%s): the "
                    "file may be damaged; the score lasts %s",
                    s.longestDeltaTrack + 1, DurationText(gap).c_str(), DurationText(from).c_str(),
                    DurationText(total - gap).c_str(), DurationText(total).c_str());
      WarnCut(s, text);
      return;
    }
  }
  int64_t latest = -1, second = -1;
  int16_t latestTrack = -1;
  for (size_t i = 0; i < s.lastNoteOn.size(); ++i) {
    const int64_t at = s.lastNoteOn[i];
    if (at > latest) {
      second = latest;
      latest = at;
      latestTrack = static_cast<int16_t>(i);
    } else if (at > second) {
      second = at;
    }
  }
  if (second < 0) return;
  const double last = MidiTimeToSeconds(s, latest), others = MidiTimeToSeconds(s, second);
  if (last - others >= kDamagedGapSeconds && last > 2 * others) {
    std::snprintf(text, sizeof text,
                  "Track %d plays on %s after the last note of every other track (at %s): the file may be damaged",
                  latestTrack + 1, DurationText(last - others).c_str(), DurationText(others).c_str());
    WarnCut(s, text);
  }
}

void AddTempo(MidiImportState& s, const uint8_t* bytes, size_t n) {
  uint8_t b[3] = {0, 0, 0};
  std::memcpy(b, bytes, std::min<size_t>(n, 3));
  const uint32_t micro = (uint32_t{b[0]} << 16) | (uint32_t{b[1]} << 8) | b[2];
  // A tempo of zero microseconds per quarter would divide by zero: it is passed over.
  if (micro == 0) {
    Warn(s, "Tempo event of zero ignored");
    return;
  }
  if (s.tempos.size() >= kMaxTempoChanges) {
    CountCut(s, ImportCut::kTempos);
    return;
  }
  s.tempos.push_back({ToScoreTicks(s, s.currentTime), static_cast<float>(60000000.0 / micro)});
}

void ApplyTimeSignature(MidiImportState& s, const uint8_t* bytes, size_t n) {
  int32_t numerator = n >= 1 ? bytes[0] : 4;
  if (numerator >= 17) numerator = 4;
  const int32_t power = n >= 2 ? bytes[1] : 2;
  const int32_t denominator = power > 30 ? 0 : (1 << power);
  if (numerator == s.lastNumerator && denominator == s.lastDenominator) return;
  s.lastNumerator = numerator;
  s.lastDenominator = denominator;
  EnsureImportStaff(s, s.currentTrack);
  const int32_t tick = ToScoreTicks(s, s.currentTime);
  FindMeasureAtTime(s.score, tick);
  MarkScoreDirty(s.score, 7);
  const int32_t measure = FindMeasureAtTime(s.score, tick);
  SetTimeSignatureAt(s.score, measure, numerator, denominator);
}

void ApplyKeySignature(MidiImportState& s, const uint8_t* bytes, size_t n) {
  int32_t index = 8;
  if (n >= 1) {
    const int32_t v = static_cast<int8_t>(bytes[0]);
    index = v >= 0 ? v : 7 - v;
  }
  const int32_t major = (n >= 2 && bytes[1] == 0) ? 1 : 0;
  if (index == s.lastKeyIndex && major == s.lastKeyMajor) return;
  s.lastKeyIndex = index;
  s.lastKeyMajor = major;
  StaffHandle noted = nullptr;
  for (int32_t i = 0; i < (*s.score)->staffCount && !noted; ++i)
    if (StaffShowsNotes((*s.score)->staves[i])) noted = (*s.score)->staves[i];
  EnsureImportStaff(s, s.currentTrack);
  const int32_t measure = FindMeasureAtTime(s.score, ToScoreTicks(s, s.currentTime));
  KeyRecord key;
  std::memset(&key, 0, sizeof key);
  MakeKeySignature(index, major, &key);
  uint32_t flags = 2;
  if (measure == 0)
    flags = 7;
  else if (noted && (GetMeasureAttributeFlags(noted, measure) & 4))
    flags = 6;
  SetKeyAtMeasure(s.score, nullptr, measure, &key, 0);
  SetMeasureAttributeFlags(s.score, nullptr, measure, flags, 7);
}

void HandleMeta(MidiImportState& s, MidiTrackReader& t) {
  const int32_t type = NextByte(t);
  if (type < 0) return;
  const uint32_t length = ReadVariableLength(t);
  if (t.ended) return;
  const size_t available = std::min<size_t>(length, t.data.size() - t.position);
  const uint8_t* bytes = t.data.data() + t.position;
  switch (type) {
    case 0x00: case 0x08: case 0x09: case 0x12: case 0x20: case 0x54: case 0x62: case 0x7F:
      break;
    case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: case 0x07: case 0x4B: {
      size_t n = std::min<size_t>(available, 254);
      const void* nul = std::memchr(bytes, 0, n);
      if (nul) n = static_cast<size_t>(static_cast<const uint8_t*>(nul) - bytes);
      HandleTextEvent(s, type, std::string(reinterpret_cast<const char*>(bytes), n), t);
      break;
    }
    case 0x10: {
      const size_t strings = length >= 2 ? std::min<size_t>(length - 2, 16) : 0;
      t.tabStrings = static_cast<uint8_t>(strings);
      t.tabChannel = available >= 1 ? bytes[0] : 0;
      t.tabExtra = available >= 2 ? bytes[1] : 0;
      std::memset(t.tabPitches, 0, sizeof t.tabPitches);
      for (size_t i = 0; i < strings && 2 + i < available; ++i) t.tabPitches[i] = bytes[2 + i];
      t.tabPresent = true;
      break;
    }
    case 0x11:
      if (available >= 1) t.pendingString = bytes[0];
      if (available >= 2) t.pendingTechnique = bytes[1];
      if (available >= 3) t.pendingExtra = bytes[2];
      break;
    case 0x21:
      if (available >= 1) t.outputPort = bytes[0];
      break;
    case 0x2F:
      t.ended = true;
      break;
    case 0x51:
      AddTempo(s, bytes, available);
      break;
    case 0x58:
      ApplyTimeSignature(s, bytes, std::min<size_t>(available, 4));
      break;
    case 0x59:
      ApplyKeySignature(s, bytes, std::min<size_t>(available, 2));
      break;
    default:
      if (!s.unknownMetaReported) {
        char text[96];
        std::snprintf(text, sizeof text, "Bad meta event FF [0x%02x] %lx. Next errors will be ignored.", type,
                      static_cast<unsigned long>(length));
        Warn(s, text);
        s.unknownMetaReported = true;
      }
      break;
  }
  // Whatever was read of it, the next event starts after the meta data.
  if (length > t.data.size() - t.position) {
    t.position = t.data.size();
    t.ended = true;
  } else {
    t.position += length;
  }
}

void HandleChannelEvent(MidiImportState& s, MidiTrackReader& t, uint8_t status, int32_t first) {
  const int32_t channel = status & 15;
  const int32_t kind = status & 0xF0;
  auto data = [&]() -> int32_t { return first >= 0 ? std::exchange(first, -1) : NextByte(t); };
  switch (kind) {
    case 0x80: {
      const int32_t note = data();
      const int32_t velocity = data();
      if (velocity < 0) return;
      EndMidiNote(s, channel, note & 127, t.index);
      break;
    }
    case 0x90: {
      const int32_t note = data();
      const int32_t velocity = data();
      if (velocity < 0) return;
      if ((velocity & 127) == 0) {
        EndMidiNote(s, channel, note & 127, t.index);
        break;
      }
      if (static_cast<size_t>(t.index) < s.lastNoteOn.size()) s.lastNoteOn[t.index] = s.currentTime;
      StartMidiNote(s, channel, note & 127, velocity & 127, t);
      ReleaseHeldLyrics(s);
      break;
    }
    case 0xA0:
      data();
      data();
      break;
    case 0xB0: {
      const int32_t controller = data();
      const int32_t value = data();
      if (value < 0) return;
      ChangeMidiControl(s, channel, controller & 127, value & 127, t.index);
      break;
    }
    case 0xC0: {
      const int32_t program = data();
      if (program < 0) return;
      ChangeMidiProgram(s, channel, program & 127);
      break;
    }
    case 0xD0:
      data();
      break;
    case 0xE0: {
      const int32_t lsb = data();
      const int32_t msb = data();
      if (msb < 0) return;
      RecordControllerEvent(s, 224, channel, 0, (msb & 127) * 128 + (lsb & 127) - 8192);
      break;
    }
    default:
      break;
  }
}

// Handles every event of the track at or before the limit; false once it has ended.
bool ProcessTrackEvents(MidiImportState& s, int64_t limit, MidiTrackReader& t) {
  while (!t.ended && t.nextTime <= limit) {
    s.currentTime = t.nextTime;
    s.currentTrack = t.index;
    const int32_t status = NextByte(t);
    if (status < 0) break;
    if (status == 0xFF) {
      HandleMeta(s, t);
    } else if (status == 0xF0 || status == 0xF7) {
      const uint32_t length = ReadVariableLength(t);
      if (length > t.data.size() - t.position) {
        t.position = t.data.size();
        t.ended = true;
      } else {
        t.position += length;
      }
    } else if (status >= 0x80) {
      if (status < 0xF0) {
        t.runningStatus = static_cast<uint8_t>(status);
        HandleChannelEvent(s, t, t.runningStatus, -1);
      }
    } else if (t.runningStatus) {
      HandleChannelEvent(s, t, t.runningStatus, status);
    }
    if (t.ended) break;
    ReadTrackDeltaTime(s, t);
  }
  return !t.ended;
}

// ---- Gradual changes that keep the file's time ------------------------------------
// Playback ramps a gradual change in three straight pieces between the tempo
// before it, the mark's two percentages of the way at a third and two thirds
// of its range, and its tempo at the end, reading the tempo at each step of
// the tempo grid. The file instead holds each of its steps until the next, so
// a straight ramp can run tens of ms ahead of it. A run stays one mark only
// when percentages are found that keep every grid point of the run within a
// few ms of the file's time; otherwise its steps become marks of their own.

constexpr double kRampToleranceMs = 5.0;
// Grid steps of ramp evaluation one import may spend searching: bounds the
// cost of a file made of thousands of runs.
constexpr int64_t kRampSearchBudget = 20000000;

double RampMsPerTick(double tempo) { return 60000.0 / (std::clamp(tempo, 1.0, 5000.0) * kQuarterTicks); }
int64_t GridOf(int64_t tick) { return tick / kTempoGridTicks * kTempoGridTicks; }

struct RampRun {
  const TempoEntry* e;  // entries i .. j - 1 of the run
  size_t count;
  double before;        // the tempo played before the run
  int64_t first;        // the grid point the ramp starts at
  std::vector<double> fileMs;  // the file's time at each grid point from first, one past the end
};

// The file's time at each grid point of the run, from its first grid point.
void MeasureFileTime(RampRun& r) {
  r.first = GridOf(r.e[0].tick);
  const int64_t last = GridOf(r.e[r.count - 1].tick) + kTempoGridTicks;
  r.fileMs.clear();
  double ms = 0, tempo = r.before;
  size_t next = 0;  // the first entry not yet in force
  for (int64_t x = r.first; x <= last; x += kTempoGridTicks) {
    r.fileMs.push_back(ms);
    const int64_t to = x + kTempoGridTicks;
    for (int64_t y = x; y < to;) {
      while (next < r.count && r.e[next].tick <= y) tempo = r.e[next++].tempo;
      const int64_t stop = next < r.count ? std::min<int64_t>(r.e[next].tick, to) : to;
      ms += static_cast<double>(stop - y) * RampMsPerTick(tempo);
      y = stop;
    }
  }
}

// The largest distance, in ms, between the ramp's time and the file's over
// the run's grid points; after the run both play its last tempo.
double RampLagMs(const RampRun& r, int32_t percent1, int32_t percent2) {
  const int64_t start = r.e[0].tick, end = r.e[r.count - 1].tick;
  const int64_t d = end - start;
  const double current = r.before, value = r.e[r.count - 1].tempo, diff = value - current;
  const int64_t knotTick[4] = {GridOf(start), GridOf(start + d / 3), GridOf(start + 2 * d / 3), GridOf(end)};
  const double knotTempo[4] = {current, current + static_cast<float>(percent1 * diff) / 100.0,
                               current + static_cast<float>(percent2 * diff) / 100.0, value};
  double ms = 0, worst = 0;
  int k = 0;
  int64_t x = r.first;
  for (size_t n = 0; n < r.fileMs.size(); ++n, x += kTempoGridTicks) {
    worst = std::max(worst, std::fabs(ms - r.fileMs[n]));
    while (k < 3 && knotTick[k + 1] <= x) ++k;
    double tempo = knotTempo[k];
    if (k < 3 && knotTick[k + 1] > knotTick[k])
      tempo += static_cast<double>(x - knotTick[k]) * (knotTempo[k + 1] - knotTempo[k]) / (knotTick[k + 1] - knotTick[k]);
    ms += kTempoGridTicks * RampMsPerTick(tempo);
  }
  return worst;
}

// Percentages that keep the run within the tolerance, the defaults first;
// false when none is found (or the budget is spent).
bool FindRampPercents(RampRun& r, int64_t* budget, int32_t* percent1, int32_t* percent2) {
  const int64_t cost = (GridOf(r.e[r.count - 1].tick) - GridOf(r.e[0].tick)) / kTempoGridTicks + 2;
  if (*budget < cost) return false;
  *budget -= cost;
  MeasureFileTime(r);
  if (RampLagMs(r, *percent1, *percent2) <= kRampToleranceMs) return true;
  double best = 1e300;
  int32_t b1 = *percent1, b2 = *percent2;
  auto tryPair = [&](int32_t a, int32_t b) {
    const double lag = RampLagMs(r, a, b);
    if (lag < best) best = lag, b1 = a, b2 = b;
  };
  // Coarse, then around the best coarse pair.
  if (*budget < cost * (121 + 361)) return false;
  *budget -= cost * (121 + 361);
  for (int32_t a = 0; a <= 100; a += 10)
    for (int32_t b = 0; b <= 100; b += 10) tryPair(a, b);
  const int32_t c1 = b1, c2 = b2;
  for (int32_t a = std::max(0, c1 - 9); a <= std::min(100, c1 + 9); ++a)
    for (int32_t b = std::max(0, c2 - 9); b <= std::min(100, c2 + 9); ++b) tryPair(a, b);
  if (best > kRampToleranceMs) return false;
  *percent1 = b1;
  *percent2 = b2;
  return true;
}

// The tempo list becomes tempo marks on a staff of their own; gradual runs
// become one "Rit." or "Acc." mark over their range.
void WriteTempoMarks(MidiImportState& s) {
  if (s.tempos.empty()) return;
  ScoreHandle score = s.score;
  (*score)->tempo = static_cast<uint16_t>(std::clamp(s.tempos[0].tempo, 1.0f, 5000.0f));
  StaffHandle staff = CreateStaffWithInstrument(score, kStandardStaff, 0, false);
  if (!staff) return;
  s.tempoStaff = staff;
  SetStaffSourceTrack(s, staff, -1);
  const std::vector<TempoEntry>& e = s.tempos;
  const size_t count = e.size();
  float p = -1;
  int32_t lastMark = -1;
  int32_t lastTick = 0;
  size_t i = 0;
  int64_t budget = kRampSearchBudget;
  while (i < count && s.objectsMade < kMaxImportObjects) {
    if (e[i].tempo == p) {
      ++i;
      continue;
    }
    size_t j = i + 1;
    if (static_cast<int32_t>(p) > 0) {
      const float direction = e[i].tempo - p;
      // Longer runs are cut: checking a run is quadratic in its length.
      while (j < count && j - i < kMaxGradualRun) {
        if (e[j].tick - e[j - 1].tick >= kQuarterTicks || e[j].tick < e[i].tick) break;
        if ((e[j].tempo - e[i].tempo) * direction < 0) break;
        const double span = e[j].tick - e[i].tick;
        const double slope = span == 0 ? 0 : (e[j].tempo - e[i].tempo) / span;
        bool straight = true;
        for (size_t m = i + 1; m < j && straight; ++m) {
          const double v = e[i].tempo + slope * (e[m].tick - e[i].tick);
          if (v <= 0 || std::fabs(v - e[m].tempo) * 100 / v > 10) straight = false;
        }
        if (!straight) break;
        ++j;
      }
    }
    const bool gradual = j - i >= 4 && std::fabs(e[i].tempo - e[j - 1].tempo) > 3.0f;
    int32_t percent1 = 33, percent2 = 66;
    RampRun run{&e[i], j - i, p, 0, {}};
    if (gradual && !FindRampPercents(run, &budget, &percent1, &percent2)) {
      // Each step its own mark, none merged into the one before: the file's time.
      for (size_t m = i; m < j && s.objectsMade < kMaxImportObjects; ++m) {
        if (e[m].tempo == p) continue;
        lastMark = CreateTempoMark(score, staff, std::max(e[m].tick, 0), e[m].tempo);
        ++s.objectsMade;
        lastTick = e[m].tick;
        p = e[m].tempo;
      }
      i = j;
      continue;
    }
    if (gradual) {
      const int32_t index = CreateTempoMark(score, staff, std::max(e[i].tick, 0), e[j - 1].tempo);
      ++s.objectsMade;
      int32_t n = 0;
      DynamicsObject* objects = GetStaffObjects(staff, &n);
      if (index >= 0 && objects && index < n) {
        DynamicsObject& mark = objects[index];
        std::snprintf(mark.text, sizeof mark.text, "%s", p > e[j - 1].tempo ? "Rit." : "Acc.");
        mark.startTick = e[i].tick;
        mark.endTick = e[j - 1].tick;
        mark.rampFlag = 2;
        mark.rampPercent1 = static_cast<uint16_t>(percent1);
        mark.rampPercent2 = static_cast<uint16_t>(percent2);
        mark.extensionLine = 1;
        mark.printable = 1;
      }
      lastMark = -1;
      p = e[j - 1].tempo;
      i = j;
      continue;
    }
    if (lastMark < 0 || e[i].tick - lastTick >= kQuarterTicks / 2) {
      lastMark = CreateTempoMark(score, staff, std::max(e[i].tick, 0), e[i].tempo);
      ++s.objectsMade;
      lastTick = e[i].tick;
    } else {
      int32_t n = 0;
      DynamicsObject* objects = GetStaffObjects(staff, &n);
      if (objects && lastMark < n) SetTempoValue(&objects[lastMark], e[i].tempo);
    }
    p = e[i].tempo;
    ++i;
  }
  if (i < count) CountCut(s, ImportCut::kMarks, static_cast<int64_t>(count - i));
  RebuildTempoListLocked(score);
}

// The tempo marks move to the first staff with notes, so the tempo staff
// can go when the empty staves are removed. A staff of the tenth channel is
// passed over while another has notes: finishing splits it into drum staves
// and removes it, and the marks would go with it.
void MoveTempoMarks(MidiImportState& s) {
  if (!s.tempoStaff) return;
  ScoreHandle score = s.score;
  auto splitLater = [score](StaffHandle staff) {
    const InstrumentRecord* r = GetScoreInstrument(score, (*staff)->instrumentIndex);
    return (*staff)->kind == kStandardStaff && r && r->channel == 9;
  };
  StaffHandle chosen = nullptr;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle target = (*score)->staves[i];
    if ((*target)->kind == kTempoStaff || (*target)->symbolCount <= 0) continue;
    if (!chosen) chosen = target;
    if (!splitLater(target)) {
      chosen = target;
      break;
    }
  }
  if (chosen) {
    StaffHandle target = chosen;
    if (target == s.tempoStaff) return;
    int32_t n = 0;
    const DynamicsObject* objects = GetStaffObjects(s.tempoStaff, &n);
    std::vector<DynamicsObject> copies(objects, objects + (objects ? n : 0));
    for (const DynamicsObject& o : copies) {
      const int32_t index = AddDynamicsObject(target);
      int32_t m = 0;
      DynamicsObject* into = GetStaffObjects(target, &m);
      if (index >= 0 && into && index < m) into[index] = o;
    }
    ClearDynamicsObjects(s.tempoStaff);
    RebuildTempoListLocked(score);
  }
}

}  // namespace

bool ReadMidiHeader(MidiImportState& s, const uint8_t* data, size_t size, size_t* position, std::string* error) {
  size_t at = 0;
  if (size < 4 || std::memcmp(data, "MThd", 4) != 0) {
    at = 20;
    if (size < 24 || std::memcmp(data + 20, "MThd", 4) != 0) {
      *error = "Can't find 'Mthd' header";
      return false;
    }
  }
  at += 4;
  if (size - at < 6) {
    *error = "The MIDI header is truncated";
    return false;
  }
  const uint32_t headerLength = ReadU32(data + at);
  if (headerLength != 6) Warn(s, "Bad header chunk");
  at += 4;
  const uint16_t format = ReadU16(data + at);
  at += 2;
  // A longer header whose extra bytes are followed by the first track is skipped
  // to that track; any other length is read as if it were 6.
  if (headerLength > 6 && size - at >= 4 && headerLength - 6 <= size - at - 4) {
    const size_t track = at + 4 + (headerLength - 6);
    if (size - track >= 4 && std::memcmp(data + track, "MTrk", 4) == 0) s.headerExtra = headerLength - 6;
  }
  if (format >= 3) {
    *error = "This MIDI file format is unknown : not a 0,1 or 2 MIDI, perhaps this is **not** a MIDI file.";
    return false;
  }
  s.format = static_cast<int16_t>(format == 2 ? 1 : format);
  *position = at;
  return true;
}

bool ReadMidiTracks(MidiImportState& s, const uint8_t* data, size_t size, size_t position, std::string* error) {
  if (size - position < 4) {
    *error = "The MIDI header is truncated";
    return false;
  }
  const uint16_t count = ReadU16(data + position);
  const int16_t division = static_cast<int16_t>(ReadU16(data + position + 2));
  position += 4 + s.headerExtra;
  // Each track needs at least its eight-byte chunk header.
  const size_t room = (size - position) / 8;
  if (count > 1 && count > room) {
    char text[128];
    std::snprintf(text, sizeof text, "The file declares %u tracks but has room for at most %zu", count, room);
    *error = text;
    return false;
  }
  if (division == 0) {
    *error = "The MIDI time division is zero";
    return false;
  }
  s.division = division;
  if (division < 0) {
    Warn(s, "This is a valid format but I can't load time division format. Sorry.");
    s.division = 96;
  }
  s.tracks.resize(count);
  s.lastNoteOn.assign(count, -1);
  s.notes.resize(16);
  for (uint16_t i = 0; i < count; ++i) {
    MidiTrackReader& t = s.tracks[i];
    t.index = static_cast<int16_t>(i);
    t.ended = true;
  }
  for (uint16_t i = 0; i < count; ++i) {
    MidiTrackReader& t = s.tracks[i];
    if (size - position < 8 || std::memcmp(data + position, "MTrk", 4) != 0) {
      WarnCut(s, "Some tracks are incorrect and will not be processed.");
      break;
    }
    size_t length = ReadU32(data + position + 4);
    position += 8;
    const size_t remaining = size - position;
    if (length >= 0x1000000 && count == 1) length = remaining;
    // A track that overruns the file ends where the file does.
    if (length > remaining) {
      if (length < 0x1000000 || count != 1) WarnCut(s, "A track is longer than the file and ends where the file does");
      length = remaining;
    }
    t.data.assign(data + position, data + position + length);
    position += length;
    t.ended = false;
    ReadTrackDeltaTime(s, t);
  }

  // Track 0 first, then the others together in time order (track order at equal times).
  int64_t t = 0;
  if (count > 0) {
    while (ProcessTrackEvents(s, t, s.tracks[0])) t = std::max(s.tracks[0].nextTime, t + 1);
  }
  int64_t end = t;
  if (count > 1) {
    // Each pass handles the tracks due at the earliest next time, in track order; a
    // track handled at t has its next event after t. Only due tracks are visited, so
    // many tracks cost no more than their events.
    using Due = std::pair<int64_t, uint16_t>;
    std::priority_queue<Due, std::vector<Due>, std::greater<Due>> queue;
    for (uint16_t i = 1; i < count; ++i)
      if (!s.tracks[i].ended) queue.push({s.tracks[i].nextTime, i});
    std::vector<uint16_t> due;
    t = 0;
    while (!queue.empty()) {
      t = std::max(t, queue.top().first);
      due.clear();
      while (!queue.empty() && queue.top().first <= t) {
        due.push_back(queue.top().second);
        queue.pop();
      }
      std::sort(due.begin(), due.end());
      for (uint16_t i : due)
        if (ProcessTrackEvents(s, t, s.tracks[i])) queue.push({s.tracks[i].nextTime, i});
    }
    end = std::max(end, t);
  }
  s.endTime = end;
  s.currentTime = end;

  WriteTempoMarks(s);
  WriteMidiNotes(s, -1, end);
  MoveTempoMarks(s);
  FlushLyricLines(s);
  ReportCuts(s, end);
  for (MidiTrackReader& track : s.tracks) std::vector<uint8_t>().swap(track.data);
  s.charset = ChooseTextCharset(s);
  EnsureImportStaff(s, 0);
  NameImportStaves(s);
  s.notes.clear();
  return true;
}

}  // namespace midi_import
