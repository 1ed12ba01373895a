/*
 * Turns played onsets and lengths into written start ticks and note values, and maps written ticks
 * back to played ones. RebuildStaffRhythm lifts the notes off a staff, RenotateDurations groups
 * them into chords and fits each to grid and bar lines, and the results go back in with percent
 * and offset keeping the heard timing. The same pass stores the tick pairs that MapRhythmTime
 * interpolates between. The grid exponent is shared state, so it must be set before a rebuild.
 * SplitStaggeredChords is independent of this path and edits a staff's chords in place.
 */
#include "score/time/rhythm_renotation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "foundation/saturate.h"
#include "score/time/measure_table.h"
#include "score/score_handles.h"
#include "score/symbol_attributes.h"

namespace {

constexpr int32_t kQuarter = 40320;
constexpr int32_t kGrid = 2520;  // a sixty-fourth
// Neighbouring onsets 5039 ticks apart may still share a chord; at 5040 a new one begins.
constexpr int32_t kChordGap = 5039;

int32_t gExponent = 3;

struct Settings {
  int32_t deviation;  // D
  int32_t window;     // W
  int32_t quantum;    // G
};

Settings CurrentSettings() {
  // Exponent 3 gives 5040 << 3 = 40320. The clamp to 12 keeps the shift within 32 bits.
  const int32_t q = 5040 << std::clamp(gExponent, 0, 12);
  Settings s;
  s.deviation = std::max(q, 5040);
  s.window = std::clamp(q, kGrid, kQuarter);
  // Only exponent 0 starts from a finer quantum, 5040; the others start at a quarter and are
  // halved per chord.
  s.quantum = gExponent != 0 ? kQuarter : s.window;
  return s;
}

bool IsPowerOfTwo(int64_t v) { return v > 0 && (v & (v - 1)) == 0; }

// Rounds towards minus infinity, so -1 / 5 gives -1. The 64-bit step lets INT32_MIN be negated.
int32_t FloorDiv(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-static_cast<int64_t>(a) + b - 1) / b); }

// A range of indices into the sorted entries, valid only while their order stays unchanged.
struct Chord {
  int32_t first;
  int32_t end;  // one past the last member
};

int32_t MeasureStart(ScoreHandle score, int32_t tick) {
  return score ? GetMeasureStartTime(score, FindMeasureAtTime(score, tick)) : 0;
}

// The start of the measure after the one holding the tick.
int32_t NextMeasureStart(ScoreHandle score, int32_t tick) {
  // Without a score the bar line lies a whole note after whatever tick is asked about.
  if (!score) return tick + 4 * kQuarter;
  const int32_t m = FindMeasureAtTime(score, tick);
  const int32_t start = GetMeasureStartTime(score, m);
  // At least one tick, so the result lies past the measure's start even for an empty measure.
  const int32_t length = std::max(GetMeasureDuration(score, m), 1);
  return start + length;
}

int32_t MeasureLengthAt(ScoreHandle score, int32_t tick) {
  return score ? GetMeasureDuration(score, FindMeasureAtTime(score, tick)) : 4 * kQuarter;
}

int32_t Played(const RhythmEntry& e) { return static_cast<int32_t>(std::min<uint32_t>(e.symbol.duration, INT32_MAX)); }

bool Within(int32_t v, int32_t low, int32_t high) { return v >= low && v <= high; }

// Replaces the low byte only: first in the low four bits, second above it, so 3 and 2 give 0x23.
void SetTuplet(StaffSymbol* s, uint16_t first, uint16_t second) {
  s->flags2 = static_cast<uint16_t>((s->flags2 & ~0xFF) | first | second << 4);
}

}  // namespace

// Reads just the low 16 bits of the first value, as a signed number. It writes the same variable
// as SetRenotationOptions, so the later call wins.
void SetRhythmSettings(const int32_t* pair) { gExponent = pair ? static_cast<int16_t>(pair[0] & 0xFFFF) : 3; }

void SetRenotationOptions(const RenotationOptions* options) { gExponent = options ? options->gridExponent : 3; }

bool IsNoteValue(int32_t length) {
  if (length <= 0) return false;
  // The bases are a plain, dotted, triplet and double-dotted sixty-fourth. 30240 = 3780 x 8
  // passes; 50400 fits none of them.
  for (int32_t base : {2520, 3780, 1680, 4410})
    if (length % base == 0 && IsPowerOfTwo(length / base)) return true;
  return false;
}

// Keeps the candidate with the smallest weighted error; on a tie the one tried first stays. Plain
// values come first, then dotted ones, then long multiples of a quarter.
int32_t NearestNoteValue(int32_t length, int32_t deviation, bool preferDotted) {
  const int64_t n = length;
  const int64_t limit = std::max<int64_t>(2 * n, deviation);
  int64_t best = kNoNoteValue;
  int64_t bestError = kNoNoteValue;
  for (int64_t v = 2520; v < limit && v <= 161280; v *= 2) {
    const int64_t error = std::llabs(n - v);
    if (error < bestError) {
      best = v;
      bestError = error;
    }
  }
  // With preferDotted, dotted values below 30240 are not tried. Otherwise the search starts just
  // under the plain pick.
  for (int64_t v = preferDotted ? 30240 : best * 3 / 4; v > 0 && v < limit && v <= 241920; v *= 2) {
    int64_t error = std::llabs(n - v);
    // Short dotted values must fit much better to win. For 35000, 30240 misses by 4760, counted as
    // 9520, so 40320 with its error of 5320 is kept.
    if (v < 40320) error *= 2;
    if (v < 20160) error *= 2;
    if (error < bestError) {
      best = v;
      bestError = error;
    }
  }
  // Long lengths may also be any whole number of quarters from six up: 280000 becomes 282240.
  if (n >= 120960) {
    for (int64_t v = 241920; v <= 2 * n; v += 40320) {
      const int64_t error = std::llabs(n - v);
      if (error < bestError) {
        best = v;
        bestError = error;
      }
    }
  }
  return static_cast<int32_t>(best);
}

// Moves the whole chord that holds index to tick while each member keeps its end, so an earlier
// start lengthens it. An unplaced member counts from its onset.
bool SetChordStart(RhythmEntry* entries, int32_t index, int32_t count, int32_t tick) {
  if (!entries || index < 0 || index >= count) return false;
  const uint32_t id = entries[index].chordId;
  int32_t first = index, end = index + 1;
  while (first > 0 && entries[first - 1].chordId == id) --first;
  while (end < count && entries[end].chordId == id) ++end;
  for (int32_t i = first; i < end; ++i) {
    const RhythmEntry& e = entries[i];
    const int64_t from = e.newStart >= 0 ? e.newStart : e.onset;
    // Checked for every member before anything is written, so a refusal leaves the chord
    // untouched.
    if (from + e.newDuration - tick < kGrid) return false;
  }
  for (int32_t i = first; i < end; ++i) {
    RhythmEntry& e = entries[i];
    const int64_t from = e.newStart >= 0 ? e.newStart : e.onset;
    e.newDuration = static_cast<int32_t>(from + e.newDuration - tick);
    e.newStart = tick;
  }
  return true;
}

// newDuration changes meaning on the way: first the time to the next chord, then, for a chord's
// first member, the written length. The last passes settle all members and set the tuplet bits.
void RenotateDurations(ScoreHandle score, RhythmEntry* entries, int32_t count, bool drumStaff) {
  if (!entries || count <= 0) return;
  const Settings set = CurrentSettings();
  const int32_t D = set.deviation, W = set.window, G = set.quantum;
  if (drumStaff)
    for (int32_t i = 0; i < count; ++i) entries[i].symbol.duration = std::min<uint32_t>(entries[i].symbol.duration, kQuarter);
  std::stable_sort(entries, entries + count, [](const RhythmEntry& a, const RhythmEntry& b) { return a.onset < b.onset; });

  std::vector<Chord> chords;
  for (int32_t i = 0; i < count;) {
    int32_t j = i + 1;
    // Both the step between neighbours and the spread of the whole chord are limited. With W =
    // 5040, onsets 0, 4000 and 8000 give two chords, the second starting at 8000.
    while (j < count && static_cast<int64_t>(entries[j].onset) - entries[j - 1].onset <= kChordGap &&
           static_cast<int64_t>(entries[j].onset) - entries[i].onset < W)
      ++j;
    for (int32_t k = i; k < j; ++k) {
      RhythmEntry& e = entries[k];
      e.chordId = static_cast<uint32_t>(chords.size());
      // -1 marks an entry as not yet placed; later steps test for it.
      e.newStart = -1;
      if (j < count) {
        const int64_t gap = static_cast<int64_t>(entries[j].onset) - e.onset;
        e.newDuration = gap >= kGrid ? static_cast<int32_t>(std::min<int64_t>(gap, INT32_MAX)) : kGrid;
      } else {
        e.newDuration = std::max(Played(e), kGrid);
      }
    }
    chords.push_back({i, j});
    i = j;
  }

  for (size_t k = 0; k < chords.size(); ++k) {
    RhythmEntry& e = entries[chords[k].first];
    const int32_t d = Played(e);
    if (e.newStart < 0) {
      // The time to the next chord sets the grid only if it is within D of the played length.
      const int32_t b = (e.newDuration > d - D && e.newDuration < d + D) ? e.newDuration : d;
      int32_t q = G;
      while (q > 1 && q > b / 2) q /= 2;
      const int32_t t = e.onset;
      const int32_t n = FloorDiv(t, q);
      const int64_t lower = static_cast<int64_t>(n) * q, upper = lower + q, r = t - lower;
      // Even grid lines attract up to two thirds of a step, odd ones only up to half. With q =
      // 10080, onset 6000 goes down to 0, but 16080 goes up to 20160.
      const int32_t start = static_cast<int32_t>(r < 2 * (upper - t) && (n % 2 == 0 || r < upper - t) ? lower : upper);
      if (!SetChordStart(entries, chords[k].first, count, start)) SetChordStart(entries, chords[k].first, count, start - q);
    }
    if (e.newStart < 0) SetChordStart(entries, chords[k].first, count, std::max(e.onset, 0));
    // A chord that could not be placed keeps -1, and RebuildStaffRhythm then leaves it out.
    if (e.newStart < 0) continue;

    // The written length.
    const int32_t s = e.newStart, n = e.newDuration;
    // The range in which the time to the next chord counts as the written length. For d = 20160
    // and D = 40320 it is 5040 to 60480, so an eighth's sound may be written as a quarter.
    const int32_t low = std::max(d / 4, d - D);
    const int32_t high = static_cast<int32_t>(std::min<int64_t>(32LL * d, static_cast<int64_t>(d) + D));
    const int32_t toBar = NextMeasureStart(score, s) - s;
    int32_t L;
    if (!Within(n, low, high)) {
      if (Within(toBar, low, high) && toBar > 3 * (d / 4) && NearestNoteValue(toBar, D, false) == toBar) {
        L = toBar;
      } else {
        // A very short note with enough room is written as D / 2 rather than as its tiny played
        // length.
        const int32_t x = (n >= D / 2 && d < D / 2 && toBar >= D / 2) ? D / 2 : d;
        L = NearestNoteValue(x, D, true);
      }
    } else {
      if (n > toBar) {
        // The 2 ticks taken off keep an end exactly on a bar line in the bar before it. From
        // 120960 for 60480 in 4/4, o is 20160, and only that tail is rounded.
        const int32_t o = s + n - MeasureStart(score, s + n - 2);
        L = o < 5040 ? NearestNoteValue(n, D, false) : n - o + NearestNoteValue(o, D, false);
      } else {
        L = NearestNoteValue(n, D, false);
      }
      if (IsNoteValue(toBar) && std::llabs(static_cast<int64_t>(toBar) - d) < std::llabs(static_cast<int64_t>(L) - d))
        L = toBar;
    }
    L = std::clamp(L, kGrid, kNoNoteValue);

    // The start grid.
    int32_t g = 1;
    bool triplet = false;
    for (int64_t v = 1680; v <= L; v *= 2)
      if (v == L) triplet = true;
    if (!triplet) {
      int32_t p = kGrid;
      while (static_cast<int64_t>(p) * 2 <= L) p *= 2;
      // The start grid is half the plain value up to an eighth and a quarter of it beyond: 20160
      // and 60480 both give 10080. Triplet lengths keep g = 1, so their start is not moved.
      g = p <= 20160 ? p / 2 : p / 4;
      g = std::min({g, kQuarter, G});
      g = std::max(g, 1);
    }
    if (e.newStart % g != 0) {
      int32_t c = FloorDiv(e.newStart, g) * g;
      // Rounds down unless that lands less than a sixty-fourth after the previous chord's start or
      // the remainder reaches two thirds of a step.
      const int32_t rem = e.newStart - c;
      if (k > 0 && entries[chords[k - 1].first].newStart >= 0 && c < entries[chords[k - 1].first].newStart + kGrid)
        c += g;
      else if (rem >= 2 * (c + g - e.newStart))
        c += g;
      if (!SetChordStart(entries, chords[k].first, count, c)) SetChordStart(entries, chords[k].first, count, c - g);
    }

    // The bar fit.
    {
      const int32_t end = e.newStart + L;
      const int32_t barStart = MeasureStart(score, end - 2);
      // True only when the note crosses a bar line. The part before the line is kept exact and
      // only the tail after it is chosen anew.
      if (L > end - barStart) {
        const int32_t gapEnd = e.newStart + e.newDuration - barStart;
        const int32_t after =
            gapEnd >= 5040 && gapEnd < MeasureLengthAt(score, end - 2) ? gapEnd : NearestNoteValue(end - barStart, D, false);
        L = barStart - e.newStart + after;
      }
      e.newDuration = L;
    }

    // Joining the next chord.
    if (k + 1 < chords.size()) {
      RhythmEntry& next = entries[chords[k + 1].first];
      const int32_t E = e.newStart + L;
      const int32_t o2 = next.onset;
      const int32_t d2 = Played(next);
      // A next chord that begins slightly before this one ends is pushed to the end, if it loses
      // less than half its time.
      if (E > o2 && E - o2 < W / 2 && E - o2 < d2 / 2 && E - o2 < next.newDuration / 2) {
        SetChordStart(entries, chords[k + 1].first, count, E);
      }
      // A small gap is closed by pulling the next chord back to E, which is why a chord may
      // already be placed when its turn comes.
      if (next.newStart < 0 && o2 >= E && o2 - E < W && o2 - E < d2 && o2 - E < next.newDuration)
        SetChordStart(entries, chords[k + 1].first, count, E);
    }
  }

  // Final lengths.
  for (size_t k = 0; k < chords.size(); ++k) {
    for (int32_t i = chords[k].first; i < chords[k].end; ++i) {
      RhythmEntry& m = entries[i];
      if (m.newStart < 0) continue;
      const int32_t barEnd = NextMeasureStart(score, m.newStart);
      int32_t limit = barEnd;
      if (k + 1 < chords.size()) {
        const RhythmEntry& next = entries[chords[k + 1].first];
        limit = next.newStart >= 0 ? next.newStart : next.onset;
      }
      const int32_t gap = limit - m.newStart;
      const int32_t toBar = barEnd - m.newStart;
      const int64_t d = Played(m);
      if (m.newDuration == gap) continue;
      if (m.newDuration != toBar) {
        // Fills up to the next chord when that gap is itself a note value near the played length.
        if (gap > d - D && gap > d / 10 && gap <= 4 * d && gap < d + D && IsNoteValue(gap)) {
          m.newDuration = gap;
          continue;
        }
        // With D = 40320, a note played for 15000 before a gap of 50400 becomes a quarter, since
        // the gap is no note value.
        if (d < D && D <= 4 * d && IsNoteValue(D)) {
          m.newDuration = D;
          continue;
        }
      }
      if (toBar < gap && toBar > d - D && toBar < d / 2 && toBar < 4 * d && toBar < d + D && IsNoteValue(toBar))
        m.newDuration = toBar;
    }
  }

  for (int32_t i = 0; i < count; ++i) {
    // Plain and dotted values divide by 9, triplet ones such as 13440 do not.
    if (entries[i].newDuration % 9 == 0)
      SetTuplet(&entries[i].symbol, 1, 1);
    else
      SetTuplet(&entries[i].symbol, 3, 2);
  }
}

// Negative pitches are not collected, so only the notes are inserted again. Each entry owns its
// copied attributes until they reach a new slot or are freed.
int32_t RebuildStaffRhythm(ScoreHandle score, StaffHandle staff) {
  if (!staff || !*staff) return 1;
  std::vector<RhythmEntry> entries;
  const int32_t count = (*staff)->symbolCount;
  for (int32_t i = 0; i < count; ++i) {
    StaffSymbol* s = GetStaffSymbol(staff, i);
    if (!s || s->pitch < 0) continue;
    RhythmEntry e{};
    e.symbol = *s;
    const int32_t offset = s->playOffset == 32767 ? 0 : s->playOffset;
    // Offsets count 256ths of a quarter, so 128 adds 20160 ticks; 32767 means no offset.
    e.onset = GetSymbolTime(staff, i) + MulDivRound(offset, kQuarter, 256);
    e.symbol.playOffset = 0;
    const int64_t product = static_cast<int64_t>(s->playPercent) * s->duration;
    // A product past the 32-bit range stands for a damaged length.
    e.symbol.duration = product > INT32_MAX ? kQuarter : static_cast<uint32_t>(product / 100);
    e.symbol.playPercent = 100;
    e.symbol.attrIndex = -1;
    e.newStart = -1;
    if (SymbolAttributeRecord* record = GetAttributeRecord(staff, s->attrIndex)) {
      e.attributes = new SymbolAttributeRecord(*record);
      record->items = nullptr;  // the copy owns them now
      record->freeSlot = 1;
      record->ownerIndex = -1;
      // Must come before attrIndex is reset, since it is passed the old slot.
      NoteStaffAttributeRecordFreed(staff, s->attrIndex);
      s->attrIndex = -1;
    }
    entries.push_back(e);
  }
  const bool drum = (*staff)->kind == kDrumStaff || (*staff)->kind == kStaffKind8;
  RenotateDurations(score, entries.data(), static_cast<int32_t>(entries.size()), drum);

  DisposeStaffRhythmMap(staff);
  std::vector<RhythmMapPair> pairs;
  for (const RhythmEntry& e : entries) {
    if (e.newStart < 0) continue;
    // Both columns must rise strictly, so a chord adds one pair at most and no segment has zero
    // width. The origin 0, 0 is implied.
    if (pairs.empty() ? (e.onset > 0 && e.newStart > 0)
                      : (e.onset > pairs.back().played && e.newStart > pairs.back().written))
      pairs.push_back({e.onset, e.newStart});
  }
  if (!pairs.empty()) {
    if (auto map = NewRecordHandle<RhythmMapPair>(static_cast<int32_t>(pairs.size()), kRhythmMapTag)) {
      std::copy(pairs.begin(), pairs.end(), *map);
      (*staff)->rhythmMap = AsHandle(map);
    }
  }

  ClearStaffSymbols(staff);
  for (RhythmEntry& e : entries) {
    std::unique_ptr<SymbolAttributeRecord> attributes(e.attributes);
    e.attributes = nullptr;
    if (e.newDuration <= 0 || e.newStart < 0) {
      // The items handle is not released with the record, so each path that drops the attributes
      // disposes of it first.
      if (attributes && attributes->items) DisposeHandle(attributes->items);
      continue;
    }
    StaffSymbol s = e.symbol;
    const int32_t played = Played(e);
    s.duration = static_cast<uint32_t>(e.newDuration);
    if (drum) {
      s.playPercent = 100;
    } else {
      // Played 20160 over written 40320 gives 50 percent.
      const int32_t percent = MulDivRound(played, 100, e.newDuration);
      s.playPercent = static_cast<uint16_t>(percent < 3 ? 2 : std::min(percent, 65535));
    }
    // Stops at 32766 because 32767 is the mark for no offset.
    s.playOffset = SaturateToInt16Between(MulDivRound(e.onset - e.newStart, 256, kQuarter), INT16_MIN, INT16_MAX - 1);
    s.cachedTime = -1;
    s.flags &= static_cast<uint16_t>(~chordNext);
    const int32_t at = (*staff)->kind == kStaffKind8 ? InsertSymbolAsChord(staff, &s, e.newStart)
                                                      : InsertSymbolKeepingUnisons(staff, &s, e.newStart, true);
    if (attributes) {
      const int32_t slot = at >= 0 ? AllocAttributeRecordSlot(&(*staff)->attrTable, &(*staff)->attrCount) : -1;
      if (slot < 0) {
        if (attributes->items) DisposeHandle(attributes->items);
        continue;
      }
      SymbolAttributeRecord* record = GetAttributeRecord(staff, slot);
      *record = *attributes;
      record->freeSlot = 0;
      record->ownerIndex = at;
      GetStaffSymbol(staff, at)->attrIndex = static_cast<int16_t>(slot);
    }
  }
  return 1;
}

// Written to played ticks, linear between pairs. With played/written pairs 42000/40320 and
// 80000/80640, tick 60480 gives 42000 + 19000 = 61000. Without a map the tick comes back
// unchanged.
int32_t MapRhythmTime(StaffHandle staff, int32_t tick) {
  if (!staff || !*staff || !(*staff)->rhythmMap) return tick;
  auto map = reinterpret_cast<RhythmMapPair**>((*staff)->rhythmMap);
  const int32_t n = RecordCount(map);
  if (n <= 0) return tick;
  StaffRecord& s = **staff;
  // The cached index only helps while ticks rise; an earlier tick searches from the start.
  int32_t i = (s.rhythmCacheTick <= tick && s.rhythmCacheIndex >= 0 && s.rhythmCacheIndex <= n) ? s.rhythmCacheIndex : 0;
  if (i > 0 && (*map)[i - 1].written >= tick) i = 0;
  while (i < n && (*map)[i].written < tick) ++i;
  s.rhythmCacheTick = tick;
  s.rhythmCacheIndex = i;
  const RhythmMapPair before = i > 0 ? (*map)[i - 1] : RhythmMapPair{0, 0};
  // Past the last pair, the last shift carries on unchanged.
  if (i >= n) return static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(before.played) + tick - before.written, INT32_MIN, INT32_MAX));
  const RhythmMapPair after = (*map)[i];
  if (after.written == before.written) return before.played;
  return before.played + MulDivRound(tick - before.written, after.played - before.played, after.written - before.written);
}

void DisposeStaffRhythmMap(StaffHandle staff) {
  if (!staff || !*staff) return;
  if ((*staff)->rhythmMap) DisposeHandle((*staff)->rhythmMap);
  (*staff)->rhythmMap = nullptr;
  (*staff)->rhythmCacheTick = 0;
  (*staff)->rhythmCacheIndex = 0;
}

void DisposeRhythmMaps(ScoreHandle score) {
  if (!score || !*score || !(*score)->staves) return;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) DisposeStaffRhythmMap((*score)->staves[i]);
}

// Drops the maps themselves, not just the cached index, so MapRhythmTime returns ticks unchanged
// until a staff is rebuilt.
void ClearStaffRhythmCache(ScoreHandle score) { DisposeRhythmMaps(score); }

// ---- Staggered chords ----

namespace {

constexpr int16_t kNoPlayOffset = 32767;

int32_t OffsetOf(const StaffSymbol& s) { return s.playOffset == kNoPlayOffset ? 0 : s.playOffset; }
int32_t OffsetTicks(int32_t offset) { return MulDivRound(offset, 40320, 256); }
int32_t Length(const StaffSymbol& s) { return static_cast<int32_t>(std::min<uint32_t>(s.duration, INT32_MAX)); }

// The chord at [first, first + n) as a sequence of sub-chords; false when it
// must stay as it is (the rest after it cannot give up the time).
bool Stagger(StaffHandle staff, int32_t first, int32_t n) {
  // Works on a copy, so returning false leaves the staff as it was.
  std::vector<StaffSymbol> members((*(*staff)->symbols) + first, (*(*staff)->symbols) + first + n);
  const int32_t L = Length(members.back());
  std::stable_sort(members.begin(), members.end(),
                   [](const StaffSymbol& a, const StaffSymbol& b) { return OffsetOf(a) < OffsetOf(b); });
  const int32_t firstOffset = OffsetOf(members.front());
  int64_t T = 0;
  size_t lastGroup = 0;
  for (size_t g = 0; g < members.size();) {
    size_t e = g;
    while (e + 1 < members.size() && OffsetOf(members[e + 1]) == OffsetOf(members[g])) ++e;
    if (e + 1 < members.size()) {
      const StaffSymbol& next = members[e + 1];
      const int32_t nextTick = next.pitch < 0 ? Length(next) : OffsetTicks(OffsetOf(next));
      const int32_t length = std::max(nextTick - OffsetTicks(OffsetOf(members[g])), 1);
      // The longest first, so that the last member, which carries the
      // sub-chord's time, lasts exactly until the next one.
      std::stable_sort(members.begin() + static_cast<std::ptrdiff_t>(g),
                       members.begin() + static_cast<std::ptrdiff_t>(e) + 1,
                       [](const StaffSymbol& a, const StaffSymbol& b) { return a.duration > b.duration; });
      for (size_t k = g; k <= e; ++k)
        if (Length(members[k]) < length) members[k].duration = static_cast<uint32_t>(length);
      members[e].duration = static_cast<uint32_t>(length);
      T += length;
    } else {
      lastGroup = g;
    }
    for (size_t k = g; k <= e; ++k) {
      if (k < e) members[k].flags |= chordNext;
      else members[k].flags &= static_cast<uint16_t>(~chordNext);
    }
    g = e + 1;
  }
  // Two members of 40320 at offsets 0 and 64: the first is cut to 10080, so T = 10080 and S =
  // 50400. The last is then cut to 30240, and the sum is 40320 again.
  const int64_t S = T + Length(members.back());
  int32_t restIndex = -1;
  if (S < L) {
    // Filled to the chord's end, so the sequence lasts exactly as long.
    for (size_t k = lastGroup; k < members.size(); ++k)
      if (Length(members[k]) < L - T) members[k].duration = static_cast<uint32_t>(L - T);
  } else if (S > L && T < L) {
    members.back().duration = static_cast<uint32_t>(L - T);
  } else if (S > L) {
    const int32_t after = first + n;
    const StaffSymbol* rest = after < (*staff)->symbolCount ? GetStaffSymbol(staff, after) : nullptr;
    // The rest must be longer than the overrun, so at least one tick of it remains.
    if (!rest || rest->pitch != -1 || static_cast<int64_t>(rest->duration) <= S - L) return false;
    restIndex = after;
  }
  for (StaffSymbol& m : members) {
    // The stagger now lies in the durations, so all members share the smallest offset.
    m.playOffset = static_cast<int16_t>(firstOffset);
    m.cachedTime = -1;
  }
  std::copy(members.begin(), members.end(), (*(*staff)->symbols) + first);
  if (restIndex >= 0) GetStaffSymbol(staff, restIndex)->duration -= static_cast<uint32_t>(S - L);
  return true;
}

}  // namespace

// Chords are runs linked by chordNext; single symbols are left alone. Offsets are rounded first,
// so small differences do not split a chord.
void SplitStaggeredChords(StaffHandle staff) {
  if (!staff || !*staff || !(*staff)->symbols) return;
  const int32_t count = (*staff)->symbolCount;
  bool changed = false;
  for (int32_t i = 0; i < count;) {
    int32_t end = i;
    while (end + 1 < count && (GetStaffSymbol(staff, end)->flags & chordNext)) ++end;
    const int32_t n = end - i + 1;
    if (n >= 2) {
      bool differ = false;
      for (int32_t k = i; k <= end; ++k) {
        StaffSymbol* m = GetStaffSymbol(staff, k);
        // Steps of 16 are 2520 ticks: 7 becomes 0 and 9 becomes 16. The upper bound 32752 stays
        // clear of the no-offset mark.
        if (m->playOffset != kNoPlayOffset)
          m->playOffset = SaturateToInt16Between(std::lround(m->playOffset / 16.0) * 16, INT16_MIN, kNoPlayOffset - 15);
        m->cachedTime = -1;
        differ |= OffsetOf(*m) != OffsetOf(*GetStaffSymbol(staff, i));
      }
      changed = true;
      // The number of symbols does not change, so end still holds afterwards, even if the chord
      // was refused.
      if (differ) Stagger(staff, i, n);
    }
    i = end + 1;
  }
  if (changed) InvalidateSymbolTimes(staff, 0);
}
