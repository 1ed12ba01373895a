// Tempo list and time maps.
//   tempo values; the list and its edits; building the list; time maps.
#include "score/time/tempo_map.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "score/score_host.h"
#include "score/score_internal.h"
#include "score/objects/staff_objects.h"
#include "score/staff_record.h"
#include "score/symbol_attributes.h"
#include "score/staff_symbols.h"

namespace {

constexpr FourCharTag kTempoListTag = MakeTag("tcrb");
constexpr FourCharTag kTimeMapTag = MakeTag("T106");

// Division drops the remainder toward zero: on the 2520 grid, 5100 becomes 5040 and -100 becomes
// 0.
int32_t ToGrid(int32_t tick) { return tick / kTempoGridTicks * kTempoGridTicks; }

// Clamping first keeps the divisor above zero. At 120 the ticks of one quarter add up to 500 ms.
double MsPerTick(double tempo) { return 60000.0 / (static_cast<double>(ClampTempo(tempo)) * kQuarterTicks); }

// The pointer goes straight into the record, which may move when it is resized, so fetch it again
// after each insert or removal instead of keeping it.
TempoChange* Entries(ScoreHandle score) { return (*score)->tempoList ? *(*score)->tempoList : nullptr; }

// Compares the fields one by one, since TempoChange ends in padding bytes that say nothing about
// equality.
bool SameList(TempoChange** a, TempoChange** b) {
  const int32_t n = RecordCount(a);
  if (n != RecordCount(b)) return false;
  for (int32_t i = 0; i < n; ++i) {
    const TempoChange& x = (*a)[i];
    const TempoChange& y = (*b)[i];
    if (x.tickPosition != y.tickPosition || x.tempo != y.tempo || x.rampToNext != y.rampToNext) return false;
  }
  return true;
}

// The map is built on first use and kept in the score until DisposeTimeMaps. The list edits below
// do not drop it, so code that changes tempos outside BuildTempoListFromSpans has to do so itself.
// After a failed build the slot stays null and the next call tries again.
TimeMapEntry** MapFor(ScoreHandle score, bool playOrder) {
  TimeMapEntry**& map = playOrder ? (*score)->playTimeMap : (*score)->scoreTimeMap;
  if (!map) map = BuildTimeMap(score, playOrder);
  return map;
}

// Marks are applied in order of their start, each to the list the earlier ones left behind. The
// sort is stable, so of two marks at the same tick the later one in the input is also applied
// later.
void ApplyMarks(ScoreHandle score, const TempoSpan* marks, int32_t count) {
  std::vector<TempoSpan> spans(marks, marks + count);
  std::stable_sort(spans.begin(), spans.end(), [](const TempoSpan& a, const TempoSpan& b) { return a.start < b.start; });
  for (const TempoSpan& span : spans) {
    if (span.start == span.end) {
      SetTempoAtPosition(score, span.start, span.value);
      continue;
    }
    // In 64 bits: a span may reach across most of the tick range.
    const int64_t d = static_cast<int64_t>(span.end) - span.start;
    // A ramp mark becomes three straight ramps over equal thirds, with the percentages telling how
    // much of the change is done at each joint. From 120 to 60 over 0..30240 with 50 and 80
    // percent, the joints lie at 10080 with tempo 90 and at 20160 with tempo 72.
    const int32_t third = static_cast<int32_t>(span.start + d / 3);  // between start and end
    const int32_t twoThirds = static_cast<int32_t>(span.start + 2 * d / 3);
    // The curve starts from the tempo the list already gives here, so the mark itself stores only
    // its target.
    const double current = GetTempoAt(score, span.start);
    const double diff = span.value - current;
    const double a = current + static_cast<float>(span.percent1 * diff) / 100.0;
    const double b = current + static_cast<float>(span.percent2 * diff) / 100.0;
    AddTempoRamp(score, span.start, third, static_cast<float>(current), static_cast<float>(a));
    AddTempoRamp(score, third, twoThirds, static_cast<float>(a), static_cast<float>(b));
    AddTempoRamp(score, twoThirds, span.end, static_cast<float>(b), span.value);
  }
}

// Slows the stretch under each fermata to a percentage of its tempo and restores the old tempo at
// its end. It works on the finished tempos, which is why it runs after the marks.
void ApplyFermatas(ScoreHandle score, const TempoSpan* fermatas, int32_t count) {
  std::vector<TempoSpan> spans(fermatas, fermatas + count);
  std::stable_sort(spans.begin(), spans.end(), [](const TempoSpan& a, const TempoSpan& b) { return a.start < b.start; });
  for (size_t g = 0; g < spans.size();) {
    size_t h = g;
    int32_t end = 0;
    // 400 is also the upper limit: a fermata length of 10 percent gives 1000, which is not below
    // 400, so 400 is used.
    int32_t factor = 400;
    // Fermatas that start together, as in several staves, count as one with the latest end and the
    // lowest percentage. Ends of 5040 and 7560 with 50 and 66 percent give one fermata up to 7560
    // at 50, so the tempo is not reduced twice.
    for (; h < spans.size() && spans[h].start == spans[g].start; ++h) {
      if (spans[h].end > end) end = spans[h].end;
      const int32_t percent = static_cast<int32_t>(spans[h].value);
      if (percent < factor) factor = percent;
    }
    const int32_t s = ToGrid(spans[g].start);
    const int32_t e = ToGrid(end);
    g = h;
    // Indices and tempos at both ends are read before any edit, because scaling and inserting
    // change what the list would answer.
    int32_t i = FindTempoChange(score, s);
    const float tempoS = GetTempoAt(score, s);
    int32_t j = FindTempoChange(score, e);
    const float tempoE = GetTempoAt(score, e);
    while (j > i && Entries(score)[j].tickPosition == e) --j;
    // Changes inside the fermata keep their shape and are scaled in place. Entry i belongs to the
    // time before it and keeps its tempo.
    for (int32_t k = i + 1; k <= j; ++k) Entries(score)[k].tempo = ClampTempo(Entries(score)[k].tempo * factor / 100.0);
    const bool rampJ = j >= 0 && Entries(score)[j].rampToNext;
    // The end is inserted before the start, so that index i is still right afterwards. Both
    // inserts use j + 1, and the second pushes the first back, leaving e - 1 in front of e. The
    // ramp flag is read beforehand because the indices shift.
    InsertTempoChange(score, j + 1, e, rampJ, tempoE);
    InsertTempoChange(score, j + 1, e - 1, false, static_cast<float>(tempoE * factor / 100.0));
    // A ramp that was running goes on from s at the reduced tempo. With a steady 120 from tick 0
    // and 50 percent over 5040..7560, the list becomes 120 at 0, 120 at 5039, 60 at 5040, 60 at
    // 7559 and 120 at 7560.
    const bool rampI = i >= 0 && Entries(score)[i].rampToNext;
    InsertTempoChange(score, i + 1, s - 1, false, tempoS);
    InsertTempoChange(score, i + 2, s, rampI, static_cast<float>(tempoS * factor / 100.0));
  }
}

}  // namespace

float ClampTempo(double tempo) {
  if (!(tempo >= kMinTempo)) return kMinTempo;  // also NaN
  if (tempo > kMaxTempo) return kMaxTempo;
  return static_cast<float>(tempo);
}

// Integer division: 200 gives 50 and 300 gives 33. Lengths above 10000 give 0, and ClampTempo then
// lifts the scaled tempo to kMinTempo.
int32_t FermataTempoPercent(int32_t lengthPercent) { return lengthPercent <= 0 ? 25 : 10000 / lengthPercent; }

// ---- Tempo values -------------------------------------------------------------------

float GetTempoStaffSymbolTempo(const StaffSymbol* symbol) {
  if (!symbol) return 0.0f;
  // The whole part of the tempo sits in playPercent and the fraction, in 32000ths, in playOffset.
  return static_cast<float>(static_cast<double>(symbol->playPercent) + static_cast<double>(symbol->playOffset) / 32000.0);
}

void SetTempoStaffSymbolTempo(StaffSymbol* symbol, float tempo) {
  if (!symbol) return;
  const double value = ClampTempo(tempo);
  const double integer = std::trunc(value);
  symbol->playPercent = static_cast<uint16_t>(integer);
  // 120.5 is stored as 120 and 16000. The fraction stays below 32000 and the whole part at or
  // below 5000, so both fit their 16-bit fields; what is finer than a 32000th is cut off.
  symbol->playOffset = static_cast<int16_t>(std::trunc((value - integer) * 32000.0));
}

double LegacyTempoCodeToPercent(int32_t code) {
  if (code < 1) code = 1;
  // Each code step multiplies the percentage by the same ratio: code 1 is 25 percent, and 63 steps
  // further, code 64 is 100 percent. Lower codes count as 1.
  return 25.0 * std::pow(1.022248561, code - 1);
}

// ---- The list and its edits ------------------------------------------------------------

void DisposeTempoList(ScoreHandle score) {
  if (score) DisposeRecordHandle((*score)->tempoList);
}

int32_t CountTempoChanges(ScoreHandle score) { return score ? RecordCount((*score)->tempoList) : 0; }

// The result points into the list itself, so use it before the next insert, removal or rebuild.
const TempoChange* GetTempoChange(ScoreHandle score, int32_t index) {
  if (index < 0 || index >= CountTempoChanges(score)) return nullptr;
  return &Entries(score)[index];
}

StaffHandle FindTempoStaff(ScoreHandle score) {
  if (!score) return nullptr;
  for (int32_t i = 0; i < (*score)->staffCount; ++i)
    if ((*(*score)->staves[i])->kind == kTempoStaff) return (*score)->staves[i];
  return nullptr;
}

// The tick is rounded down to the grid before the search, while entries may lie off the grid, as
// those ApplyFermatas puts one tick before a boundary. The result is -1 for an empty list, and
// callers take any negative index as "no entry in force yet".
int32_t FindTempoChange(ScoreHandle score, int32_t tick) {
  const int32_t count = CountTempoChanges(score);
  if (count <= 0) return -1;
  return BinarySearchInt32Field(Entries(score), count, sizeof(TempoChange), offsetof(TempoChange, tickPosition),
                                ToGrid(tick));
}

float GetScoreBaseTempo(ScoreHandle score) {
  if (!score) return 120.0f;
  // The whole part is read as a signed 16-bit number and the fraction counts in 65535ths: 90 and
  // 13107 give 90.2. Zero or negative values come out as kMinTempo.
  return ClampTempo(static_cast<double>(static_cast<int16_t>((*score)->tempo)) +
                    static_cast<double>((*score)->tempoFraction) / 65535.0);
}

float GetTempoAt(ScoreHandle score, int32_t tick) {
  if (!score) return 120.0f;
  // A missing list is built on demand, so a mere query can cost a full pass over the staves. If
  // that fails, the answer is 120.
  if (!(*score)->tempoList) BuildTempoList(score);
  if (!(*score)->tempoList) return 120.0f;
  const int32_t t = ToGrid(tick);
  const int32_t i = FindTempoChange(score, t);
  if (i < 0) return GetScoreBaseTempo(score);
  const TempoChange* e = Entries(score);
  if (i + 1 < CountTempoChanges(score) && e[i].rampToNext) {
    // Two entries at one tick leave no length to ramp over; returning here avoids a division by
    // zero below.
    if (e[i + 1].tickPosition == e[i].tickPosition) return ClampTempo(e[i].tempo);
    // Linear between the two entries: a ramp from 120 at 0 to 60 at 10080 gives 90 at 5040.
    // Doubles keep the tick difference from overflowing.
    const double span = static_cast<double>(e[i + 1].tickPosition) - e[i].tickPosition;
    return ClampTempo(e[i].tempo + (static_cast<double>(t) - e[i].tickPosition) *
                                       (static_cast<double>(e[i + 1].tempo) - e[i].tempo) / span);
  }
  return ClampTempo(e[i].tempo);
}

// Neither sorts nor rounds: the caller picks the index that keeps the ticks ascending for
// FindTempoChange, and may pass a tick off the grid.
bool InsertTempoChange(ScoreHandle score, int32_t index, int32_t tick, bool ramp, float tempo) {
  if (!score) return false;
  const int32_t count = CountTempoChanges(score);
  if (index < 0 || index > count) return false;
  if (!(*score)->tempoList) {
    (*score)->tempoList = NewRecordHandle<TempoChange>(1, kTempoListTag);
    if (!(*score)->tempoList) return false;
  } else if (!ResizeRecordHandle((*score)->tempoList, count + 1)) {
    return false;
  }
  // Fetched only now, after the resize, since the old address may no longer hold.
  TempoChange* e = Entries(score);
  std::memmove(&e[index + 1], &e[index], sizeof(TempoChange) * static_cast<size_t>(count - index));
  std::memset(&e[index], 0, sizeof e[index]);
  e[index].tickPosition = tick;
  e[index].tempo = ClampTempo(tempo);
  e[index].rampToNext = ramp ? 1 : 0;
  return true;
}

// The ramp flag of the entry before is left alone: if the removed entry ended a ramp, that ramp
// now runs on to the following entry, or holds its tempo when none follows.
void RemoveTempoChange(ScoreHandle score, int32_t index) {
  const int32_t count = CountTempoChanges(score);
  if (index < 0 || index >= count) return;
  TempoChange* e = Entries(score);
  // The tail moves down before the record shrinks, otherwise the last entry would be cut off.
  std::memmove(&e[index], &e[index + 1], sizeof(TempoChange) * static_cast<size_t>(count - index - 1));
  ResizeRecordHandle((*score)->tempoList, count - 1);
}

namespace {

// A ramp running through the tick is cut there: the entry after the ramp's
// start becomes (tick, no ramp, the tempo the ramp had reached). False when
// entry i does not ramp or is the last entry, and nothing changes.
bool CutRampAt(ScoreHandle score, int32_t i, int32_t tick) {
  if (i < 0 || !Entries(score)[i].rampToNext || i + 1 >= CountTempoChanges(score)) return false;
  // Read before the next entry is changed, because the interpolation runs toward that entry. A
  // ramp from 120 at 0 to 60 at 10080, cut at 5040, ends there at 90, and its former end is gone.
  const float was = GetTempoAt(score, tick);
  TempoChange& next = Entries(score)[i + 1];
  next.tickPosition = tick;
  next.rampToNext = 0;
  next.tempo = was;
  return true;
}

}  // namespace

void SetTempoAtPosition(ScoreHandle score, int32_t tick, float tempo) {
  if (!score) return;
  const int32_t t = ToGrid(tick);
  int32_t i = FindTempoChange(score, t);
  // After a cut, the next entry is the ramp's new end at this same tick. Stepping over it puts the
  // new tempo behind it, so the ramp still arrives at its own value before the jump.
  if (CutRampAt(score, i, t)) ++i;
  InsertTempoChange(score, i + 1, t, false, tempo);
}

void AddTempoRamp(ScoreHandle score, int32_t startTick, int32_t endTick, float startTempo, float endTempo) {
  if (!score) return;
  const int32_t f = ToGrid(startTick);
  int32_t i = FindTempoChange(score, f);
  if (CutRampAt(score, i, f)) ++i;
  // The end is added only when the start went in. It carries no ramp flag, so its tempo holds
  // until the next entry.
  if (InsertTempoChange(score, i + 1, f, true, startTempo))
    InsertTempoChange(score, i + 2, ToGrid(endTick), false, endTempo);
}

// ---- Building the list -------------------------------------------------------------------

void BuildTempoListFromSpans(ScoreHandle score, const TempoSpan* marks, int32_t markCount, const TempoSpan* fermatas,
                             int32_t fermataCount) {
  if (!score) return;
  // The old list is kept aside for the comparison at the end. The new, empty one is stored in the
  // score before any edit, because the edits ask GetTempoAt, which would start another build if it
  // found no list.
  TempoChange** old = (*score)->tempoList;
  (*score)->tempoList = NewRecordHandle<TempoChange>(0, kTempoListTag);
  DisposeTimeMaps(score);
  if (!(*score)->tempoList) {
    DisposeRecordHandle(old);
    return;
  }
  if (StaffHandle tempoStaff = FindTempoStaff(score)) {
    // Summed in 64 bits, since long staves may pass the 32-bit range; ClampTick brings each
    // position back.
    int64_t position = 0;
    for (int32_t i = 0; i < (*tempoStaff)->symbolCount; ++i) {
      const StaffSymbol* s = GetStaffSymbol(tempoStaff, i);
      // A symbol with a negative pitch sets no tempo but still takes up its duration. Symbols
      // flagged chordNext share their position with the next one and do not advance it.
      if (s->pitch >= 0) SetTempoAtPosition(score, ClampTick(position), GetTempoStaffSymbolTempo(s));
      if (!(s->flags & chordNext)) position += s->duration;
    }
  }
  // The order matters: marks build on the tempo staff's values, and fermatas scale whatever is
  // then in force.
  if (marks && markCount > 0) ApplyMarks(score, marks, markCount);
  if (fermatas && fermataCount > 0) ApplyFermatas(score, fermatas, fermataCount);
  // Without an earlier list the result counts as changed.
  const bool unchanged = old && SameList(old, (*score)->tempoList);
  DisposeRecordHandle(old);
  // Sung voices follow the tempo: every staff is offered to the singing voice, which picks the sung ones.
  if (!unchanged)
    if (auto sung = ScoreVoice().InvalidateSungStaff)
      for (int32_t i = 0; i < (*score)->staffCount; ++i) sung((*score)->staves[i]);
}

void BuildTempoList(ScoreHandle score) {
  if (!score || !*score) return;
  std::vector<TempoSpan> marks;
  std::vector<TempoSpan> fermatas;
  for (int32_t i = 0; i < (*score)->staffCount && (*score)->staves; ++i) {
    StaffHandle staff = (*score)->staves[i];
    if (!staff || (*staff)->kind == kTempoStaff) continue;
    int32_t count = 0;
    const DynamicsObject* objects = GetStaffObjects(staff, &count);
    for (int32_t k = 0; k < count; ++k) {
      const DynamicsObject& o = objects[k];
      if (o.objectType != kTempoMarkObject) continue;
      // Equal start and end tell ApplyMarks to set a single tempo; only a ramp flag gives the span
      // a length and percentages.
      TempoSpan span{o.startTick, o.startTick, ClampTempo(GetTempoMarkQuarterTempo(&o)), 0, 0};
      if (o.rampFlag) {
        span.end = o.endTick;
        span.percent1 = static_cast<int16_t>(o.rampPercent1);
        span.percent2 = static_cast<int16_t>(o.rampPercent2);
      }
      marks.push_back(span);
    }
    if (!(*staff)->attrTable) continue;
    for (int32_t k = 0; k < (*staff)->symbolCount; ++k) {
      const StaffSymbol* s = GetStaffSymbol(staff, k);
      // The index comes from the file: GetAttributeRecord checks it against the table.
      const SymbolAttributeRecord* record = s ? GetAttributeRecord(staff, s->attrIndex) : nullptr;
      if (!record || record->freeSlot) continue;
      const int32_t items = CountRecordItems(record);
      for (int32_t n = 0; n < items; ++n) {
        const AttributeItem* item = GetAttributeItem(record, n);
        // Two matching items on one symbol give two equal spans, which ApplyFermatas folds into
        // one.
        if (!item || !item->active || (item->code != '1' && item->code != '2')) continue;
        const int64_t start = GetSymbolTime(staff, k);
        fermatas.push_back({static_cast<int32_t>(start), ClampTick(start + s->duration),
                            static_cast<float>(FermataTempoPercent(record->fermataLength)), 0, 0});
      }
    }
  }
  BuildTempoListFromSpans(score, marks.data(), static_cast<int32_t>(marks.size()), fermatas.data(),
                          static_cast<int32_t>(fermatas.size()));
}

void RebuildTempoListLocked(ScoreHandle score) { BuildTempoList(score); }

// ---- Time maps -------------------------------------------------------------------------------

void DisposeTimeMaps(ScoreHandle score) {
  if (!score) return;
  DisposeRecordHandle((*score)->playTimeMap);
  DisposeRecordHandle((*score)->scoreTimeMap);
}

bool AppendTimeMapEntry(TimeMapEntry** map, int32_t tick, double timeMs, double msPerTick) {
  if (!map) return false;
  const int32_t count = RecordCount(map);
  // A second entry at the same tick replaces the first, so one tick never holds two rates.
  // BuildTimeMap relies on this when the tempo at tick 0 differs from the base tempo it started
  // with.
  if (count > 0 && (*map)[count - 1].startTick == tick) {
    (*map)[count - 1].timeMs = timeMs;
    (*map)[count - 1].msPerTick = msPerTick;
    return true;
  }
  if (!ResizeRecordHandle(map, count + 1)) return false;
  (*map)[count] = TimeMapEntry{tick, timeMs, msPerTick};
  return true;
}

// Samples the tempo once per grid step and adds an entry only where it changed, so a ramp turns
// into a staircase of constant rates. The caller owns the result; on failure the partial map is
// freed and null returned.
TimeMapEntry** BuildTimeMap(ScoreHandle score, bool playOrder) {
  if (!score) return nullptr;
  double previous = GetScoreBaseTempo(score);
  TimeMapEntry** map = NewRecordHandle<TimeMapEntry>(0, kTimeMapTag);
  if (!map || !AppendTimeMapEntry(map, 0, 0.0, MsPerTick(previous))) {
    DisposeRecordHandle(map);
    return nullptr;
  }
  // With a play order, its own length: steps past it would replay measure 0.
  const bool hasOrder = playOrder && (*score)->playOrder && (*score)->playOrderCount > 0;
  const int32_t steps = hasOrder ? std::min<int32_t>((*score)->playOrderCount, RecordCount((*score)->playOrder))
                                 : (*score)->targetMeasureCount;
  int64_t p = 0;
  for (int32_t k = 0; k < steps; ++k) {
    int32_t m = playOrder ? PlayIndexToMeasure(score, k) : k;
    if (m < 0) m = 0;
    const int64_t s = GetMeasureStartTime(score, m);
    const int64_t length = GetMeasureDuration(score, m);
    // x runs through the score and picks the tempo, q runs along the output and gets the time.
    // They part when the play order repeats or skips measures: x jumps back, q only grows.
    for (int64_t x = s, q = p; x < s + length; x += kTempoGridTicks, q += kTempoGridTicks) {
      const double tempo = GetTempoAt(score, ClampTick(x));
      if (tempo != previous || std::isnan(tempo) || std::isnan(previous)) {
        const TimeMapEntry& last = (*map)[RecordCount(map) - 1];
        // The time follows from the last entry at its own rate, so one quarter after an entry at
        // 120 is 500 ms later.
        const double time = last.timeMs + static_cast<double>(q - last.startTick) * last.msPerTick;
        if (!AppendTimeMapEntry(map, ClampTick(q), time, MsPerTick(tempo))) {
          DisposeRecordHandle(map);
          return nullptr;
        }
        previous = tempo;
      }
    }
    // Adds the measure's true length, so one that is no multiple of the grid step does not shift
    // those after it.
    p += length;
  }
  return map;
}

double PositionToTimeExact(ScoreHandle score, int32_t tick, bool playOrder) {
  if (!score) return 0.0;
  TimeMapEntry** map = MapFor(score, playOrder);
  const int32_t count = RecordCount(map);
  if (count <= 0) return 0.0;
  int32_t i = BinarySearchInt32Field(*map, count, sizeof(TimeMapEntry), offsetof(TimeMapEntry, startTick), tick);
  // A tick before the first entry uses that entry and gives a negative time; past the last entry
  // its rate simply continues.
  if (i < 0) i = 0;
  const TimeMapEntry& e = (*map)[i];
  return (static_cast<double>(tick) - e.startTick) * e.msPerTick + e.timeMs;
}

uint32_t PositionToTime(ScoreHandle score, int32_t tick, bool playOrder) {
  const double ms = PositionToTimeExact(score, tick, playOrder);
  if (!(ms > 0.0)) return 0;
  const double rounded = std::floor(ms + 0.5);
  // Values beyond the range are held at the maximum, since converting them to uint32_t would be
  // undefined.
  return rounded >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(rounded);
}

double TimeToPositionExact(ScoreHandle score, double ms, bool playOrder) {
  if (!score) return 0.0;
  TimeMapEntry** map = MapFor(score, playOrder);
  const int32_t count = RecordCount(map);
  if (count <= 0) return 0.0;
  const TimeMapEntry* e = *map;
  if (!(ms >= e[0].timeMs)) return 0.0;
  // The search needs ascending times, which holds because each entry's rate is positive.
  const int32_t low = LastIndexAtOrBelow(0, count - 1, ms, [e](int32_t i) { return static_cast<double>(e[i].timeMs); });
  return (ms - e[low].timeMs) / e[low].msPerTick + e[low].startTick;
}

int32_t TimeToPosition(ScoreHandle score, int32_t ms, bool playOrder) {
  // As PositionToTime rounds and this truncates, going there and back need not return the same
  // tick.
  const double tick = std::trunc(TimeToPositionExact(score, ms, playOrder));
  return ClampTick(static_cast<int64_t>(tick > 2147483647.0 ? 2147483647.0 : tick));
}
