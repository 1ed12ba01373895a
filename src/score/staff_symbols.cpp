// Staff symbols.
//   the record and the array; symbol times and the tick search; plain
//   insertion and deletion; filler time; chords; note insertion at a tick.
// Tiling: a symbol starts where the previous one ends, except that a symbol
// with chordNext is followed by a member of its chord at the same start;
// a chord therefore advances time by its last member's duration.
#include "score/staff_symbols.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "foundation/host/logs.h"
#include "score/document_record.h"
#include "score/objects/graphic_objects.h"
#include "score/score_host.h"
#include "score/score_internal.h"
#include "score/structure/score_maintenance.h"
#include "score/symbol_attributes.h"

namespace {

constexpr FourCharTag kSymbolTag = MakeTag("T061");

// Each thread its own: the render thread seeks while the main thread draws.
thread_local int32_t gLastFoundTick = 0;

// Edits hold the score's update lock, so that no query made half-way
// through an edit refreshes the score from a staff that is not yet whole.
class EditLock {
 public:
  // The score is read once at the start, so the update that ends is the one that began even if the
  // staff changes in between. A null staff, or one outside any score, passes a null score to both
  // calls. Locks nest freely here, since editing functions call one another with their own lock
  // held.
  explicit EditLock(StaffHandle staff) : score_(staff ? (*staff)->score : nullptr) { BeginScoreUpdate(score_); }
  ~EditLock() { EndScoreUpdate(score_); }
  EditLock(const EditLock&) = delete;
  EditLock& operator=(const EditLock&) = delete;

 private:
  ScoreHandle score_;
};

// The pointer leads into the staff's array, which an insertion or deletion may resize and move.
// Fetch it again after either one, and don't hold it across a call that edits the staff.
StaffSymbol* Sym(StaffHandle staff, int32_t index) { return &(*(*staff)->symbols)[index]; }
int32_t Count(StaffHandle staff) { return (*staff)->symbolCount; }
bool IsRestOrFiller(const StaffSymbol& s) { return s.pitch == kRestPitch || s.pitch == kFillerPitch; }

// Sizes the array to the smallest whole number of blocks holding `count`.
bool ReserveSymbols(StaffHandle staff, int32_t count) {
  // The upper bound keeps the rounding on the next line inside 32 bits. A count one above a whole
  // number of blocks takes a full further block, and a count of 0 gives a capacity of 0.
  if (count < 0 || count > INT32_MAX - kSymbolBlock) return false;
  const int32_t blocks = (count + kSymbolBlock - 1) / kSymbolBlock;
  const int32_t capacity = blocks * kSymbolBlock;
  if (!(*staff)->symbols) {
    if (capacity == 0) return true;
    // Past the count the records are spare room, as a grown array's are:
    // clearing a block of them for every new staff cost more than the
    // notes an imported tune puts in it.
    auto symbols = NewRecordHandleUnfilled<StaffSymbol>(capacity, kSymbolTag);
    if (!symbols) return false;
    (*staff)->symbols = symbols;
    return true;
  }
  if (RecordCount((*staff)->symbols) == capacity) return true;
  return ResizeRecordHandle((*staff)->symbols, capacity);
}

// The staff's measures, or a plain 4/4 grid for a staff outside any score.
int64_t MeasureStartOf(ScoreHandle score, int32_t measure) {
  return score ? GetMeasureStartTime(score, measure) : static_cast<int64_t>(measure) * kWholeTicks;
}

int32_t MeasureLengthOf(ScoreHandle score, int32_t measure) {
  return score ? GetMeasureDuration(score, measure) : kWholeTicks;
}

// The measure whose span holds the tick (its start at or before the tick).
int32_t MeasureHolding(ScoreHandle score, int64_t tick) {
  const int32_t t = ClampTick(tick);
  if (score && ((*score)->dirtyBits & kDirtyTiming) && (*score)->updateLock) {
    // The start ticks are stale until the next refresh: walk the durations.
    MeasureTableHandle table = QueryTable(score);
    const int32_t count = TableCount(score, table);
    int64_t start = 0;
    int32_t m = 0;
    for (; m < count; ++m) {
      const int64_t length = EntryDuration((*table)[m]);
      // The last measure's length repeats beyond the table. With two measures of 100 ticks and t =
      // 350, the walk stops at measure 1, start becomes 200 and m becomes 2, and 2 + 150 / 100
      // gives measure 3, which spans 300 to 400. A last measure without length counts in whole
      // notes, which also avoids dividing by zero.
      if (start + length > t || m == count - 1) {
        if (start + length > t) return m;
        start += length;
        ++m;
        return ClampToInt32(m + (t - start) / (length > 0 ? length : kWholeTicks));
      }
      start += length;
    }
    // Reached when the table has no measures, since the loop returns at its last entry.
    return static_cast<int32_t>(t / kWholeTicks);
  }
  int32_t m = score ? FindMeasureAtTime(score, t) : static_cast<int32_t>(t / kWholeTicks);
  while (m > 0 && MeasureStartOf(score, m) > t) --m;
  return m;
}

// The sum is 64-bit, so a measure near the top of the tick range does not wrap.
int64_t MeasureEndOf(ScoreHandle score, int32_t measure) {
  return MeasureStartOf(score, measure) + MeasureLengthOf(score, measure);
}

// Time the chord at [first, last] advances: its last member's duration.
int64_t ChordAdvance(StaffHandle staff, int32_t last) { return Sym(staff, last)->duration; }

// Opens a blank place and then overwrites it whole, chord link and attribute index included, so
// the caller must have set those as it wants them. The symbol must not lie in this staff's own
// array, because the insertion shifts the records before the copy is read.
int32_t InsertSymbolCopy(StaffHandle staff, int32_t index, const StaffSymbol& symbol) {
  const int32_t at = InsertStaffSymbol(staff, index);
  if (at < 0) return -1;
  *Sym(staff, at) = symbol;
  // A start time copied along with the symbol belongs to the place it came from, so it is marked
  // unknown and worked out again on demand.
  Sym(staff, at)->cachedTime = -1;
  return at;
}

StaffSymbol MakeGapSymbol(int8_t pitch, int64_t duration, bool visible) {
  StaffSymbol s;
  InitStaffSymbol(&s, pitch, ClampTick(duration));
  if (!visible) s.flags |= kHiddenFiller;
  return s;
}

// Fills from the content's end to `tick`, one piece per measure. False when
// memory ran out (the pieces written so far are removed again).
bool FillGapTo(StaffHandle staff, int64_t tick, bool fillWithRests, bool visible, bool restsForPartial) {
  // With measures of 400 ticks, content ending at 100 and a target of 1000, the pieces are 300,
  // 400 and 200. Under restsForPartial the first and last become rests and the full middle measure
  // a filler; under fillWithRests all three are rests.
  ScoreHandle score = (*staff)->score;
  const int32_t before = Count(staff);
  int64_t position = GetSymbolTime(staff, before);
  while (position < tick) {
    const int32_t m = MeasureHolding(score, position);
    const int64_t measureStart = MeasureStartOf(score, m);
    const int64_t measureLength = MeasureLengthOf(score, m);
    int64_t end = MeasureEndOf(score, m);
    // A measure without length would give a piece of zero and the loop would not move on, so a
    // whole note is taken instead.
    if (end <= position) end = position + kWholeTicks;
    const int64_t piece = (end < tick ? end : tick) - position;
    const bool full = position == measureStart && piece == measureLength;
    const int8_t pitch = (!full && restsForPartial) || fillWithRests ? kRestPitch : kFillerPitch;
    if (InsertSymbolCopy(staff, Count(staff), MakeGapSymbol(pitch, piece, visible)) < 0) {
      while (Count(staff) > before) DeleteStaffSymbol(staff, Count(staff) - 1);
      return false;
    }
    position += piece;
  }
  return true;
}

}  // namespace

// ---- The record and the array ----------------------------------------------------

void InitStaffSymbol(StaffSymbol* symbol, int32_t pitch, int32_t duration) {
  // Clearing the whole record first leaves the fields not set below, and any padding, at zero. The
  // -1 in cachedTime means unknown to GetSymbolTime, and the -1 in attrIndex tells
  // DeleteStaffSymbol that there is no record to release.
  std::memset(symbol, 0, sizeof *symbol);
  symbol->pitch = static_cast<int8_t>(pitch);
  symbol->playPitch = static_cast<uint8_t>(pitch);
  symbol->duration = static_cast<uint32_t>(duration < 0 ? 0 : duration);
  symbol->velocity = 64;
  symbol->playPercent = 100;
  symbol->level2 = 100;
  symbol->voice = 2;
  symbol->marks[2] = 3;
  symbol->attrIndex = -1;
  symbol->playOffset = 32767;
  symbol->cachedTime = -1;
  const int16_t none = -1;
  std::memcpy(&symbol->extra[0], &none, sizeof none);
}

// Drops what is derived from the symbols: tablature fingering, chord names and the sung version.
// The fingering and singing hooks may be absent, in which case that step is skipped. Insertion and
// deletion call this themselves.
void MarkStaffChanged(StaffHandle staff) {
  if (!staff) return;
  if (auto forget = ScoreNotation().InvalidateTablatureFingering) forget(staff);
  InvalidateStaffChordNames(staff);
  if (auto sung = ScoreVoice().InvalidateSungStaff) sung(staff);
}

void InvalidateStaffChordNames(StaffHandle staff) {
  if (staff) (*staff)->chordNamesComputed = 0;
}

// Returns the index of the new blank symbol, or -1 with the staff unchanged. An index equal to the
// count appends. Neighbouring chord links are not adjusted, so a symbol put in behind a member
// with chordNext becomes part of that chord.
int32_t InsertStaffSymbol(StaffHandle staff, int32_t index) {
  if (!staff) return -1;
  EditLock lock(staff);
  const int32_t count = Count(staff);
  if (index < 0 || index > count || count == INT32_MAX) return -1;
  // Room is made before anything else is touched, so a failure leaves the staff whole. The base
  // pointer is taken further down because resizing may move the array.
  if (!ReserveSymbols(staff, count + 1)) return -1;
  InvalidateSymbolTimes(staff, index);
  StaffSymbol* base = *(*staff)->symbols;
  std::memmove(&base[index + 1], &base[index], sizeof(StaffSymbol) * static_cast<size_t>(count - index));
  InitStaffSymbol(&base[index], 0, 0);
  (*staff)->symbolCount = count + 1;
  MarkStaffChanged(staff);
  return index;
}

int32_t InsertStaffSymbols(StaffHandle staff, int32_t index, int32_t n, int32_t duration) {
  if (!staff || n <= 0) return -1;
  EditLock lock(staff);
  const int32_t count = Count(staff);
  if (index < 0 || index > count || n > INT32_MAX - count || !ReserveSymbols(staff, count + n)) return -1;
  ScoreHandle score = (*staff)->score;
  // A negative duration asks for one filler per measure, starting with the measure that holds the
  // insertion point: three fillers put in at measure 5 take the lengths of measures 5, 6 and 7.
  // Zero or more gives them all that same length.
  int32_t measure = duration < 0 ? MeasureHolding(score, GetSymbolTime(staff, index)) : 0;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t length = duration >= 0 ? duration : MeasureLengthOf(score, measure++);
    StaffSymbol filler = MakeGapSymbol(kFillerPitch, length, true);
    // Each insertion sizes the array again, so a later one can still run out of memory.
    if (InsertSymbolCopy(staff, index + k, filler) < 0) {
      while (k-- > 0) DeleteStaffSymbol(staff, index);
      return -1;
    }
  }
  return index;
}

// Later symbols move down by one index. The chordNext flag of the member before is left alone, so
// a caller that deletes the last member of a chord must clear it there, or the chord would run on
// into whatever follows.
void DeleteStaffSymbol(StaffHandle staff, int32_t index) {
  if (!staff || index < 0 || index >= Count(staff)) return;
  EditLock lock(staff);
  InvalidateSymbolTimes(staff, index);
  // The record goes with the symbol, and the images its marks show with it.
  const int16_t record = Sym(staff, index)->attrIndex;
  DeleteAttributeGraphicObjects(staff, static_cast<uint16_t>(record));
  if (record >= 0) ReleaseAttributeRecord(staff, record);
  // The array is addressed afresh after the attribute calls, and the record's index was read
  // before the move, which overwrites the deleted symbol.
  StaffSymbol* base = *(*staff)->symbols;
  const int32_t count = Count(staff);
  std::memmove(&base[index], &base[index + 1], sizeof(StaffSymbol) * static_cast<size_t>(count - index - 1));
  (*staff)->symbolCount = count - 1;
  ReserveSymbols(staff, count - 1);  // a failed shrink keeps the larger block
  MarkStaffChanged(staff);
}

// Walks back while the previous symbol links forward. A negative index becomes 0, and an index at
// or past the count comes back as it is, so the end position can be passed in.
int32_t FindChordStart(StaffHandle staff, int32_t index) {
  if (!staff || index <= 0) return index < 0 ? 0 : index;
  if (index >= Count(staff)) return index;
  while (index > 0 && (Sym(staff, index - 1)->flags & chordNext)) --index;
  return index;
}

// The bound on the count stops the walk at the last symbol even if that symbol still carries
// chordNext. An index outside the array is returned unchanged.
int32_t FindChordEnd(StaffHandle staff, int32_t index) {
  if (!staff || index < 0 || index >= Count(staff)) return index;
  while (index + 1 < Count(staff) && (Sym(staff, index)->flags & chordNext)) ++index;
  return index;
}

// ---- Symbol times --------------------------------------------------------------------

int32_t GetSymbolTime(StaffHandle staff, int32_t index) {
  if (!staff || index < 0) return 0;
  const int32_t count = Count(staff);
  if (count <= 0) return 0;
  if (index >= count) {
    const int32_t last = count - 1;
    return ClampTick(static_cast<int64_t>(GetSymbolTime(staff, last)) + Sym(staff, last)->duration);
  }
  StaffSymbol* s = *(*staff)->symbols;
  // A known time is only read: playback fills every staff's times before
  // it starts, so the render thread and the drawing then share them unwritten.
  if (s[0].cachedTime != 0) s[0].cachedTime = 0;
  if (s[index].cachedTime >= 0) return s[index].cachedTime;
  // Steps back to the nearest known time and sums forward from there, filling the gap on the way.
  // The walk must stop, because symbol 0 was just set to 0. The sum is kept in 64 bits and clamped
  // when stored.
  int32_t k = index;
  while (k > 0 && s[k].cachedTime < 0) --k;
  int64_t t = s[k].cachedTime;
  for (int32_t i = k; i < index; ++i) {
    if (!(s[i].flags & chordNext)) t += s[i].duration;
    s[i + 1].cachedTime = ClampTick(t);
  }
  return s[index].cachedTime;
}

// Goes through MeasureHolding, so the answer also holds during an edit, while the stored measure
// starts are out of date.
int32_t GetSymbolMeasure(StaffHandle staff, int32_t index) {
  if (!staff) return 0;
  return MeasureHolding((*staff)->score, GetSymbolTime(staff, index));
}

// Times before the index stay valid, since they depend on earlier durations alone. Code that
// writes a duration directly must call this from that symbol on, or later starts keep their old
// values. The search cache falls back to symbol 0 at tick 0, which is true of any staff with
// symbols.
void InvalidateSymbolTimes(StaffHandle staff, int32_t index) {
  if (!staff) return;
  if (index < 0) index = 0;
  for (int32_t i = index; i < Count(staff); ++i) Sym(staff, i)->cachedTime = -1;
  if ((*staff)->searchCache.index >= index) (*staff)->searchCache = StaffSearchCache{0, 0};
  (*staff)->endTickCache = 0;
}

// Gives the first symbol that starts at or after the tick, or the count when there is none, and
// leaves that symbol's start for GetLastFoundSymbolTime. With symbols of 100 ticks each, tick 100
// gives symbol 1 at 100, and tick 150 gives symbol 2 at 200. The exception is a long filler, where
// the search steps back to the filler itself.
int32_t FindSymbolIndexAtTime(StaffHandle staff, int32_t tick) {
  if (!staff) return 0;
  const int32_t count = Count(staff);
  int32_t index = 0;
  int64_t running = 0;
  if (count > 0) {
    // Every time is computed first, so the bisection never meets an unknown one.
    GetSymbolTime(staff, count - 1);
    const StaffSymbol* s = *(*staff)->symbols;
    const StaffSearchCache cache = (*staff)->searchCache;
    // The cached place is a hint, used if that symbol still starts at the cached tick and does not
    // lie beyond the one wanted. Otherwise the search begins at symbol 0.
    if (cache.index >= 0 && cache.index < count && cache.tick <= tick && s[cache.index].cachedTime == cache.tick) {
      index = cache.index;
      running = cache.tick;
    }
    if (running < tick) {
      // The start itself lies below the tick, so the search finds a symbol.
      // Times only grow along the staff: a tick at or past the last start
      // (notes put in one after another) is found without a search.
      const int32_t low = s[count - 1].cachedTime <= tick
                              ? count - 1
                              : LastIndexAtOrBelow(index, count - 1, tick, [s](int32_t i) { return s[i].cachedTime; });
      // Members of a chord share one start and the search lands on the last of them. Going back to
      // the first gives callers the chord's beginning.
      index = FindChordStart(staff, low);
      running = s[index].cachedTime;
    }
    // Steps over the chord that contains the tick. Linked members add nothing, so running grows by
    // the last member's duration.
    while (index < count && running < tick) {
      if (!(s[index].flags & chordNext)) running += s[index].duration;
      ++index;
    }
    // A tick lying more than kTempoGridTicks before the end of a filler returns that filler, with
    // its start as the found tick. Callers then see a found tick below the one asked for and can
    // split the filler there. Drum staves keep the following symbol.
    if (index > 0 && (*staff)->kind != kDrumStaff && running - tick > kTempoGridTicks &&
        s[index - 1].pitch == kFillerPitch) {
      --index;
      running = s[index].cachedTime;
    }
  }
  const int32_t found = ClampTick(running);
  (*staff)->searchCache = StaffSearchCache{index, found};
  gLastFoundTick = found;
  return index;
}

// Belongs to the latest search on the same thread. Read it straight after FindSymbolIndexAtTime,
// before any other search replaces it.
int32_t GetLastFoundSymbolTime() { return gLastFoundTick; }

int32_t FindSymbolBeforeTime(StaffHandle staff, int32_t tick) {
  const int32_t index = FindSymbolIndexAtTime(staff, tick);
  return index > 0 ? index - 1 : 0;
}

int32_t FindSymbolAtMeasureStart(ScoreHandle score, StaffHandle staff, int32_t measure) {
  return FindSymbolIndexAtTime(staff, GetMeasureStartTime(score, measure));
}

// ---- Filler time ------------------------------------------------------------------------

void RemoveFillerTime(StaffHandle staff, int32_t index, int32_t amount) {
  if (!staff || index < 0) return;
  EditLock lock(staff);
  int64_t remaining = amount;
  int32_t i = index;
  while (remaining > 0 && i < Count(staff)) {
    StaffSymbol* s = Sym(staff, i);
    if (s->pitch == kFillerPitch) {
      if (s->duration <= remaining) {
        remaining -= s->duration;
        // The next symbol slides into this index, so i stays where it is.
        DeleteStaffSymbol(staff, i);
        continue;
      }
      s->duration = static_cast<uint32_t>(s->duration - remaining);
      s->touched = 1;
      remaining = 0;
      break;
    }
    s->touched = 1;
    ++i;
  }
  InvalidateSymbolTimes(staff, index);
}

// Gives time back after a chord has become shorter. The first filler behind the chord grows, so
// everything past that filler returns to its old start.
void AddFillerTime(StaffHandle staff, int32_t index, int32_t amount, bool /*atNext*/) {
  if (!staff || amount <= 0 || index < 0 || index >= Count(staff)) return;
  EditLock lock(staff);
  const int32_t after = FindChordEnd(staff, index) + 1;
  int32_t i = after;
  while (i < Count(staff) && Sym(staff, i)->pitch != kFillerPitch) ++i;
  if (i >= Count(staff)) {
    // No filler to take it: a new one keeps the symbols after the chord in place.
    InsertSymbolCopy(staff, after, MakeGapSymbol(kFillerPitch, amount, true));
    return;
  }
  ScoreHandle score = (*staff)->score;
  const int64_t total = static_cast<int64_t>(Sym(staff, i)->duration) + amount;
  // The filler may grow to the length of the measure it starts in, and what is left goes into a
  // second filler. With a limit of 400, a filler of 300 given 200 more becomes 400 followed by
  // 100.
  const int32_t limit = MeasureLengthOf(score, MeasureHolding(score, GetSymbolTime(staff, i)));
  if (total > limit) {
    Sym(staff, i)->duration = static_cast<uint32_t>(limit);
    InsertSymbolCopy(staff, i + 1, MakeGapSymbol(kFillerPitch, total - limit, true));
  } else {
    Sym(staff, i)->duration = static_cast<uint32_t>(total);
  }
  InvalidateSymbolTimes(staff, i);
}

// The amount is the time by which the symbol at the index outgrew the place it took. It is taken
// from the rests and fillers right behind, so that later notes keep their starts. An amount of 0
// changes nothing, padding included.
void FillAfterInsertedSymbol(ScoreHandle score, StaffHandle staff, int32_t index, int32_t /*tick*/, int32_t amount,
                             bool fillWithRests) {
  if (!staff || amount == 0 || index < 0 || index >= Count(staff)) return;
  EditLock lock(staff);
  if (!score) score = (*staff)->score;
  int64_t remaining = amount;
  int32_t next = index + 1;
  while (remaining > 0 && next < Count(staff) && IsRestOrFiller(*Sym(staff, next))) {
    StaffSymbol* s = Sym(staff, next);
    if (s->duration <= remaining) {
      remaining -= s->duration;
      DeleteStaffSymbol(staff, next);
    } else {
      s->duration = static_cast<uint32_t>(s->duration - remaining);
      remaining = 0;
    }
  }
  InvalidateSymbolTimes(staff, index);
  if (remaining > 0 && next < Count(staff)) {
    // A note follows: a rest in the chord keeps it where it was.
    const int64_t keep = static_cast<int64_t>(Sym(staff, index)->duration) - remaining;
    StaffSymbol rest = MakeGapSymbol(kRestPitch, keep > 0 ? keep : 0, true);
    if (InsertSymbolCopy(staff, index + 1, rest) >= 0) Sym(staff, index)->flags |= chordNext;
    return;
  }
  if (next >= Count(staff)) {
    const int64_t end = GetSymbolTime(staff, Count(staff));
    // Looking one tick before the end picks the measure the content finishes in. With measures of
    // 400, content ending at 400 belongs to measure 0 and needs nothing, while content ending at
    // 300 gets 100 more.
    const int32_t m = MeasureHolding(score, end - 1 < 0 ? 0 : end - 1);
    const int64_t bar = MeasureEndOf(score, m);
    if (bar > end)
      InsertSymbolCopy(staff, Count(staff), MakeGapSymbol(fillWithRests ? kRestPitch : kFillerPitch, bar - end, true));
  }
}

// True when a filler was added. False covers an empty staff, one already ending in a filler, one
// ending on the bar line, and a failed insertion.
bool PadStaffToMeasureEnd(StaffHandle staff, bool* added) {
  if (added) *added = false;
  if (!staff || Count(staff) == 0) return false;
  EditLock lock(staff);
  if (Sym(staff, Count(staff) - 1)->pitch == kFillerPitch) return false;
  ScoreHandle score = (*staff)->score;
  const int64_t end = GetSymbolTime(staff, Count(staff));
  const int32_t m = MeasureHolding(score, end - 1 < 0 ? 0 : end - 1);
  const int64_t bar = MeasureEndOf(score, m);
  if (bar <= end) return false;
  if (InsertSymbolCopy(staff, Count(staff), MakeGapSymbol(kFillerPitch, bar - end, true)) < 0) return false;
  if (added) *added = true;
  return true;
}

// ---- Chords -----------------------------------------------------------------------------

int32_t NormalizeChord(StaffHandle staff, int32_t index, bool dropTrailingRest) {
  if (!staff || index < 0 || index >= Count(staff)) return index;
  EditLock lock(staff);
  int32_t first = FindChordStart(staff, index);
  int32_t last = FindChordEnd(staff, index);
  int32_t tracked = index;
  // Longest first; among equal durations, highest pitch first. Sorted by
  // insertion, which gives the order of exchanging neighbours but costs one
  // pass when only a new member is out of place (imported chords can hold
  // thousands of unisons).
  for (int32_t i = first + 1; i <= last; ++i) {
    for (int32_t j = i; j > first; --j) {
      StaffSymbol* a = Sym(staff, j - 1);
      StaffSymbol* b = Sym(staff, j);
      // The test is strict, so equal members are not exchanged and keep their order. The whole
      // record moves, chord flag included, which is why the links are written again after the
      // sort.
      if (!(a->duration < b->duration || (a->duration == b->duration && a->pitch < b->pitch))) break;
      const StaffSymbol t = *a;
      *a = *b;
      *b = t;
      if (tracked == j - 1) tracked = j;
      else if (tracked == j) tracked = j - 1;
    }
  }
  for (int32_t i = first; i <= last; ++i) {
    if (i < last) Sym(staff, i)->flags |= chordNext;
    else Sym(staff, i)->flags &= static_cast<uint16_t>(~chordNext);
  }
  // Rests inside the chord carry nothing; the last member sets the chord's advance and stays.
  for (int32_t i = last - 1; i >= first; --i) {
    if (!IsRestOrFiller(*Sym(staff, i))) continue;
    DeleteStaffSymbol(staff, i);
    --last;
    if (tracked == i) tracked = first;
    else if (tracked > i) --tracked;
  }
  // A trailing rest as long as the member before it adds nothing.
  if (dropTrailingRest && last > first && Sym(staff, last)->pitch == kRestPitch &&
      Sym(staff, last)->duration == Sym(staff, last - 1)->duration) {
    DeleteStaffSymbol(staff, last);
    // The member before is now the last one and must lose its link, or the symbol after the chord
    // would join it.
    Sym(staff, last - 1)->flags &= static_cast<uint16_t>(~chordNext);
    if (tracked == last) tracked = last - 1;
  }
  InvalidateSymbolTimes(staff, first);
  return tracked;
}

// Puts neighbouring members of equal duration in order of falling pitch and leaves the order of
// durations as it is. A staff already in order returns early, with its times still cached.
void PrepareStaffChords(StaffHandle staff) {
  if (!staff || !*staff || Count(staff) == 0) return;
  bool moved = false;
  for (int32_t first = 0; first < Count(staff);) {
    const int32_t last = FindChordEnd(staff, first);
    for (bool swapped = true; swapped && last > first;) {
      swapped = false;
      for (int32_t i = first; i < last; ++i) {
        StaffSymbol* a = Sym(staff, i);
        StaffSymbol* b = Sym(staff, i + 1);
        // Rests and fillers have negative pitches and are not moved ahead of a note.
        if (a->duration != b->duration || a->pitch >= b->pitch || b->pitch < 0) continue;
        // The chord flag stays with the place, the rest of the symbol moves.
        const uint16_t flagA = a->flags & chordNext, flagB = b->flags & chordNext;
        std::swap(*a, *b);
        a->flags = static_cast<uint16_t>((a->flags & ~chordNext) | flagA);
        b->flags = static_cast<uint16_t>((b->flags & ~chordNext) | flagB);
        swapped = moved = true;
      }
    }
    first = std::max(last, first) + 1;
  }
  if (!moved) return;
  // The symbols took their attribute records along, so the owner index in the records has to
  // follow them to their new places.
  for (int32_t i = 0; i < Count(staff); ++i)
    if (SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(staff, i)) r->ownerIndex = i;
  InvalidateSymbolTimes(staff, 0);
}

// Marks one member of a chord of mixed durations as stem carrier. If the hook is absent or
// declines, or the durations are all equal, the flags stay as they are.
void UpdateChordStemFlags(StaffHandle staff, int32_t index) {
  if (!staff || index < 0 || index >= Count(staff)) return;
  auto needs = ScoreNotation().NeedsChordStemFlag;
  if (!needs || !needs(staff, index)) return;
  const int32_t first = FindChordStart(staff, index);
  const int32_t last = FindChordEnd(staff, index);
  bool differ = false;
  for (int32_t i = first + 1; i <= last; ++i)
    if (Sym(staff, i)->duration != Sym(staff, first)->duration) differ = true;
  if (!differ) return;
  for (int32_t i = first; i <= last; ++i) Sym(staff, i)->flags &= static_cast<uint16_t>(~kChordStemCarrier);
  // The first member's stem direction decides for the chord: stem down picks the last member in
  // stored order, otherwise the first.
  const int32_t carrier = (Sym(staff, first)->flags & kStemDown) ? last : first;
  Sym(staff, carrier)->flags |= kChordStemCarrier;
}

// Adds a symbol to the chord at the index and returns its place, or -1. The refusals come before
// the first change, so the chord is then as it was. The chord should already be in the order
// NormalizeChord gives, since the new place is found by one pass over it.
int32_t InsertIntoChord(StaffHandle staff, const StaffSymbol* symbol, int32_t index, int32_t /*mode*/) {
  if (!staff || !symbol || index < 0 || index >= Count(staff)) return -1;
  EditLock lock(staff);
  const int32_t first = FindChordStart(staff, index);
  const int32_t last = FindChordEnd(staff, index);
  const int64_t oldAdvance = ChordAdvance(staff, last);
  // At most 64 distinct durations in one chord.
  int32_t distinct = 0;
  bool known = false;
  for (int32_t i = first; i <= last; ++i) {
    bool seen = false;
    for (int32_t j = first; j < i; ++j)
      if (Sym(staff, j)->duration == Sym(staff, i)->duration) seen = true;
    if (!seen) ++distinct;
    if (Sym(staff, i)->duration == symbol->duration) known = true;
  }
  // A duration the chord already has adds no new one, so it is accepted even at the limit.
  if (!known && distinct >= kMaxChordDurations) return -1;
  const bool rest = IsRestOrFiller(*symbol);
  int32_t at = first;
  while (at <= last) {
    const StaffSymbol* m = Sym(staff, at);
    if (rest && IsRestOrFiller(*m) && m->duration == symbol->duration) {
      // An equal rest is replaced in place. The link describes the position and not the symbol, so
      // the old one is kept.
      const int16_t flags = static_cast<int16_t>(m->flags & chordNext);
      *Sym(staff, at) = *symbol;
      Sym(staff, at)->flags = static_cast<uint16_t>((symbol->flags & ~chordNext) | flags);
      return at;
    }
    // Stops at the first member that is shorter, or as long but lower, which keeps longest first
    // and highest first among equals.
    if (m->duration < symbol->duration || (m->duration == symbol->duration && m->pitch < symbol->pitch)) break;
    ++at;
  }
  // A rest goes last in a chord, never before a note.
  if (rest && at <= last) return -1;
  const int32_t inserted = InsertSymbolCopy(staff, at, *symbol);
  if (inserted < 0) return -1;
  const int32_t newLast = last + 1;
  for (int32_t i = first; i <= newLast; ++i) {
    if (i < newLast) Sym(staff, i)->flags |= chordNext;
    else Sym(staff, i)->flags &= static_cast<uint16_t>(~chordNext);
  }
  const int64_t newAdvance = ChordAdvance(staff, newLast);
  InvalidateSymbolTimes(staff, first);
  // A shorter last member makes the chord advance less. Adding 100 to a chord of 200 leaves 100
  // ticks, which go into filler time behind it. That filler lies after the chord, so the inserted
  // index stays valid.
  if (newAdvance < oldAdvance) AddFillerTime(staff, newLast, ClampTick(oldAdvance - newAdvance), false);
  else if (newAdvance > oldAdvance) RemoveFillerTime(staff, newLast + 1, ClampTick(newAdvance - oldAdvance));
  UpdateChordStemFlags(staff, inserted);
  PadStaffToMeasureEnd(staff, nullptr);
  return inserted;
}

// Tidies the trailing rests of chords between two indices and returns the upper index, lowered by
// one for each symbol removed, so that a caller can go on from the same symbol.
int32_t MergeChordRests(StaffHandle staff, int32_t from, int32_t to) {
  if (!staff) return to;
  EditLock lock(staff);
  if (from < 0) from = 0;
  int32_t i = from;
  while (i <= to && i < Count(staff)) {
    const int32_t first = FindChordStart(staff, i);
    const int32_t last = FindChordEnd(staff, i);
    if (last > first && Sym(staff, last)->pitch == kRestPitch) {
      const int64_t wanted = Sym(staff, last - 1)->duration;
      if (Sym(staff, last)->duration < wanted) {
        // Following plain rests merge into the trailing rest, up to the member before it.
        while (last + 1 < Count(staff) && Sym(staff, last + 1)->pitch == kRestPitch &&
               !(Sym(staff, last + 1)->flags & chordNext) && Sym(staff, last)->duration < wanted) {
          // With a member of 400, a trailing rest of 100 and two plain rests of 200, the first is
          // absorbed whole for 300, and the second gives 100 and keeps 100. The total time stays
          // the same, so later symbols do not move.
          const int64_t total = static_cast<int64_t>(Sym(staff, last)->duration) + Sym(staff, last + 1)->duration;
          if (total > wanted) {
            Sym(staff, last)->duration = static_cast<uint32_t>(wanted);
            Sym(staff, last + 1)->duration = static_cast<uint32_t>(total - wanted);
          } else {
            Sym(staff, last)->duration = static_cast<uint32_t>(total);
            DeleteStaffSymbol(staff, last + 1);
            --to;
          }
        }
      } else {
        // A rest at least as long as the member before it goes, and the chord then advances by
        // that member. The walk resumes at the same index, where the following symbol now lies.
        DeleteStaffSymbol(staff, last);
        Sym(staff, last - 1)->flags &= static_cast<uint16_t>(~chordNext);
        --to;
        i = last;
        continue;
      }
      InvalidateSymbolTimes(staff, first);
    }
    i = last + 1;
  }
  return to;
}

// ---- Note insertion ------------------------------------------------------------------------

namespace {

// Works in two stages. First the time line is cut so that some symbol s starts exactly at the
// tick, then the note replaces s, takes the front of it, or joins its chord. Content that ends at
// or before the tick is extended instead. Returns the note's index, or -1.
int32_t InsertNote(StaffHandle staff, const StaffSymbol* symbol, int32_t tick, bool fillWithRests, bool visible,
                   bool keepUnisons) {
  if (!staff || !symbol) return -1;
  EditLock lock(staff);
  if (tick < 0) tick = 0;
  ScoreHandle score = (*staff)->score;
  StaffSymbol rest = MakeGapSymbol(kRestPitch, kQuarterTicks, visible);
  StaffSymbol note = *symbol;
  // Whether the note links to a neighbour is decided by where it lands, so a link from the caller
  // must not survive.
  note.flags &= static_cast<uint16_t>(~(chordNext | kInsertCleared));
  note.cachedTime = -1;

  int32_t found = FindSymbolIndexAtTime(staff, tick);
  const int64_t foundTick = GetLastFoundSymbolTime();
  int32_t s = -1;
  if (foundTick == tick && found < Count(staff)) {
    s = found;
  } else if (foundTick > tick && found > 0) {
    // The tick lies inside the symbol before the one found.
    const int32_t p = found - 1;
    const int64_t pStart = GetSymbolTime(staff, p);
    int32_t at = found;
    if (IsRestOrFiller(*Sym(staff, p))) {
      Sym(staff, p)->duration = static_cast<uint32_t>(tick - pStart);
    } else {
      // A sounding note is not cut. A rest linked behind it makes its chord advance only as far as
      // the tick: for a note of 200 with the tick 50 into it, the linked rest is 50, the rest
      // inserted after it is 150, and the note keeps its 200.
      StaffSymbol head = rest;
      head.duration = static_cast<uint32_t>(tick - pStart);
      if (InsertSymbolCopy(staff, found, head) < 0) return -1;
      Sym(staff, p)->flags |= chordNext;
      at = found + 1;
    }
    StaffSymbol tail = rest;
    tail.duration = static_cast<uint32_t>(foundTick - tick);
    s = InsertSymbolCopy(staff, at, tail);
    if (s < 0) return -1;
  } else if (foundTick < tick && found < Count(staff)) {
    // A filler covers the tick: split it there.
    StaffSymbol* f = Sym(staff, found);
    const int64_t fStart = foundTick;
    const int64_t fEnd = fStart + f->duration;
    // The part from the tick on stays a filler and the part before it becomes a rest. The copy is
    // made before the insertion and f is fetched again after it, because the array may move.
    StaffSymbol copy = *f;
    copy.duration = static_cast<uint32_t>(fEnd - tick);
    s = InsertSymbolCopy(staff, found + 1, copy);
    if (s < 0) return -1;
    f = Sym(staff, found);
    f->pitch = kRestPitch;
    if (!visible) f->flags |= kHiddenFiller;
    f->duration = static_cast<uint32_t>(tick - fStart);
    InvalidateSymbolTimes(staff, found);
  } else {
    // At or past the end of the content.
    if (!FillGapTo(staff, tick, fillWithRests, visible, true)) return -1;
    const int32_t at = InsertSymbolCopy(staff, Count(staff), note);
    if (at < 0) return -1;
    FillAfterInsertedSymbol(score, staff, at, tick, static_cast<int32_t>(note.duration), fillWithRests);
    (*staff)->searchCache = StaffSearchCache{0, 0};
    return at;
  }

  int32_t result = -1;
  const int32_t first = FindChordStart(staff, s);
  const int32_t last = FindChordEnd(staff, s);
  StaffSymbol* sym = Sym(staff, s);
  const bool alone = first == last;
  // The note takes over a lone silence no longer than itself. A filler gives way in any case, a
  // rest only under fillWithRests; otherwise the rest is treated as a chord member below. With a
  // filler of 100 and a note of 250, the excess of 150 is taken from what follows.
  if (alone && IsRestOrFiller(*sym) && sym->duration <= note.duration && (fillWithRests || sym->pitch == kFillerPitch)) {
    const int32_t excess = ClampTick(static_cast<int64_t>(note.duration) - sym->duration);
    *sym = note;
    InvalidateSymbolTimes(staff, s);
    FillAfterInsertedSymbol(score, staff, s, tick, excess, fillWithRests);
    result = s;
  } else if (alone && IsRestOrFiller(*sym) && sym->duration > note.duration) {
    // A longer silence gives up its front. A rest of 400 shrinks to 300 and the note of 100 goes
    // in before it, so the rest now starts where the note ends and nothing later moves.
    sym->duration -= note.duration;
    result = InsertSymbolCopy(staff, s, note);
  } else {
    // A member of the same pitch is turned into a rest, not deleted, so the indices and the
    // chord's advance hold until NormalizeChord clears such rests away.
    if (!keepUnisons) {
      for (int32_t i = first; i <= last; ++i)
        if (Sym(staff, i)->pitch == note.pitch) Sym(staff, i)->pitch = kRestPitch;
    } else {
      // A flood of one key at one place (only a damaged file has one) keeps
      // the chord bounded: past the limit the new note takes a member's place.
      int32_t same = 0, firstSame = -1;
      for (int32_t i = first; i <= last; ++i)
        if (Sym(staff, i)->pitch == note.pitch && same++ == 0) firstSame = i;
      if (same >= kMaxUnisonMembers) Sym(staff, firstSame)->pitch = kRestPitch;
    }
    const int64_t lastDuration = Sym(staff, last)->duration;
    // Where the symbol after the chord begins before the chord shortens.
    const int64_t nextStart = static_cast<int64_t>(GetSymbolTime(staff, first)) + lastDuration;
    const int32_t at = InsertSymbolCopy(staff, last + 1, note);
    if (at < 0) return -1;
    Sym(staff, last)->flags |= chordNext;
    // The appended note is now last and sets the advance. If it is shorter than the old last
    // member, the difference must be put back after the chord. If it is longer, the sort in
    // NormalizeChord moves it forward again.
    if (lastDuration > note.duration) {
      int64_t giveBack = lastDuration - note.duration;
      const int32_t after = at + 1;
      if (after < Count(staff) && IsRestOrFiller(*Sym(staff, after))) {
        // The rest behind the chord may grow backwards only as far as its bar line. With measures
        // of 400, a next start of 500 and 300 to give back, room is 100: that rest grows by 100
        // and now starts at 400, and a new rest of 200 fills the time before it.
        const int64_t room = nextStart - MeasureStartOf(score, MeasureHolding(score, nextStart));
        const int64_t taken = giveBack < room ? giveBack : room;
        Sym(staff, after)->duration = static_cast<uint32_t>(Sym(staff, after)->duration + taken);
        giveBack -= taken;
      }
      if (giveBack > 0) InsertSymbolCopy(staff, after, MakeGapSymbol(kRestPitch, giveBack, visible));
    }
    InvalidateSymbolTimes(staff, first);
    result = NormalizeChord(staff, at, true);
  }
  (*staff)->searchCache = StaffSearchCache{0, 0};
  return result;
}

}  // namespace

int32_t InsertNoteSymbolAt(StaffHandle staff, const StaffSymbol* symbol, int32_t tick, bool fillWithRests,
                           bool visible) {
  return InsertNote(staff, symbol, tick, fillWithRests, visible, false);
}

// Accepts notes only; a rest or filler is refused here, while InsertNoteSymbolAt would take it. A
// note of the same pitch at that place is replaced.
int32_t InsertSymbolAtTime(StaffHandle staff, const StaffSymbol* symbol, int32_t tick, bool fillWithRests) {
  if (!symbol || IsRestOrFiller(*symbol)) return -1;
  return InsertNoteSymbolAt(staff, symbol, tick, fillWithRests, true);
}

// Like InsertSymbolAtTime, but notes of the same pitch may sound together at one tick, up to
// kMaxUnisonMembers of them.
int32_t InsertSymbolKeepingUnisons(StaffHandle staff, const StaffSymbol* symbol, int32_t tick, bool fillWithRests) {
  if (!symbol || IsRestOrFiller(*symbol)) return -1;
  return InsertNote(staff, symbol, tick, fillWithRests, true, true);
}

// The chord is sorted once more after the insertion, so the index to use is the one returned here
// and not the one the insertion gave.
int32_t InsertSymbolAsChord(StaffHandle staff, const StaffSymbol* symbol, int32_t tick) {
  if (!staff || !symbol) return -1;
  const int32_t at = InsertNoteSymbolAt(staff, symbol, tick, false, true);
  if (at < 0) return -1;
  Sym(staff, at)->pitch = symbol->pitch;
  return NormalizeChord(staff, at, false);
}

int32_t AddSymbolToStaff(StaffHandle staff, const StaffSymbol* symbol, int32_t tick, int32_t mode) {
  if (!staff || !symbol) return -1;
  // Done before the staves part ways, so that the drum hook's path is covered too. A drum staff
  // without that hook is handled as notation.
  if (auto sung = ScoreVoice().InvalidateSungStaff) sung(staff);
  if ((*staff)->kind == kDrumStaff)
    if (auto drums = ScoreNotation().AjouteEvenementBatterie) return drums(staff, symbol, tick);
  return AddSymbolToNotationStaff(staff, symbol, tick, mode);
}

// Chooses by what lies at the tick. A note or rest starting there gets a chord member, the end of
// the content is extended, a filler starting there gives up time, and a tick inside a symbol goes
// to InsertNoteSymbolAt. The last measure is then padded.
int32_t AddSymbolToNotationStaff(StaffHandle staff, const StaffSymbol* symbol, int32_t tick, int32_t mode) {
  if (!staff || !symbol) return -1;
  EditLock lock(staff);
  if (tick < 0) tick = 0;
  StaffSymbol copy = *symbol;
  copy.cachedTime = -1;
  copy.flags &= static_cast<uint16_t>(~(chordNext | kInsertCleared));
  copy.touched = 1;
  const int32_t found = FindSymbolIndexAtTime(staff, tick);
  const int64_t foundTick = GetLastFoundSymbolTime();
  int32_t result = -1;
  if (foundTick == tick && found < Count(staff) && Sym(staff, found)->pitch != kFillerPitch) {
    result = InsertIntoChord(staff, &copy, found, mode);
    if (result < 0) return -1;  // refused: the chord is left as it was
  } else if (tick >= GetSymbolTime(staff, Count(staff))) {
    if (!FillGapTo(staff, tick, false, true, false)) return -1;
    result = InsertSymbolCopy(staff, Count(staff), copy);
  } else if (foundTick == tick) {
    // Time is taken first and the note put in second. A filler of 400 gives up 100 to a note of
    // 100 and starts after it, so what follows keeps its place. Nothing before found changes, so
    // that index still holds.
    RemoveFillerTime(staff, found, static_cast<int32_t>(copy.duration));
    result = InsertSymbolCopy(staff, found, copy);
  } else {
    result = InsertNoteSymbolAt(staff, &copy, tick, false, true);
  }
  if (result >= 0) PadStaffToMeasureEnd(staff, nullptr);
  return result;
}

// Follows staff, score and document, stopping at the first one that is absent. No document leads
// to Collapse.
DocumentRecord* GetDialogPortee(StaffHandle staff) {
  ScoreHandle score = staff ? (*staff)->score : nullptr;
  DocumentRecord* document = score ? (*score)->document : nullptr;
  if (!document) Collapse("%s", "GetDialogPortee");
  return document;
}

// ---- Splitting at a bar line --------------------------------------------------------------

int32_t SplitSymbolAtBar(StaffHandle staff, int32_t index, int32_t barTick) {
  if (!staff || index < 0 || index >= Count(staff)) return -1;
  EditLock lock(staff);
  const int32_t first = FindChordStart(staff, index);
  const int32_t last = FindChordEnd(staff, index);
  const int64_t start = GetSymbolTime(staff, first);
  const int64_t bar = barTick;
  if (start >= bar) return -1;
  // The second parts: copies without attribute record, marked as passed over.
  std::vector<StaffSymbol> parts;
  for (int32_t i = first; i <= last; ++i) {
    const StaffSymbol& s = *Sym(staff, i);
    if (start + s.duration <= bar) continue;
    StaffSymbol part = s;
    part.duration = static_cast<uint32_t>(start + s.duration - bar);
    // Two symbols must not share one attribute record, because deleting either would release it.
    // The record stays with the first part.
    part.attrIndex = -1;
    part.touched = 1;
    part.cachedTime = -1;
    part.splitLength = 0;
    part.flags &= static_cast<uint16_t>(~chordNext);
    parts.push_back(part);
  }
  if (parts.empty()) return -1;
  const int32_t partCount = static_cast<int32_t>(parts.size());
  // Read before the durations are cut. The last member is the shortest in a sorted chord, so if it
  // crosses the bar, all of them do.
  const bool chordCrosses = start + Sym(staff, last)->duration > bar;
  for (int32_t i = first; i <= last; ++i) {
    StaffSymbol* s = Sym(staff, i);
    if (start + s->duration <= bar) continue;
    s->duration = static_cast<uint32_t>(bar - start);
    s->splitLength = 0;
  }
  // The cut changes where later symbols start, and the insertion at the bar below searches by
  // those times.
  InvalidateSymbolTimes(staff, first);
  int32_t result = -1;
  if (chordCrosses) {
    // Every member crosses: the second parts follow as one chord, so what
    // comes after keeps its place.
    for (int32_t k = 0; k < partCount; ++k) {
      if (k + 1 < partCount) parts[k].flags |= chordNext;
      const int32_t at = InsertSymbolCopy(staff, last + 1 + k, parts[k]);
      if (at < 0) break;
      if (result < 0) result = at;
    }
  } else {
    // Longer members hang over later symbols: their rest joins what lies at the bar.
    for (int32_t k = 0; k < partCount; ++k) {
      const int32_t at = InsertNoteSymbolAt(staff, &parts[k], static_cast<int32_t>(bar), false, true);
      if (at < 0) continue;
      Sym(staff, at)->touched = 1;
      if (result < 0) result = at;
    }
  }
  (*staff)->searchCache = StaffSearchCache{0, 0};
  return result;
}

// Cuts what sounds across the start of the measure on every staff of the score. It goes back to
// the first chord because a long member can hang over many shorter symbols and still reach the
// bar. A bar at tick 0 has nothing before it.
void SplitSymbolsAtMeasureStart(ScoreHandle score, int32_t measure) {
  if (!score) return;
  const int32_t bar = GetMeasureStartTime(score, measure);
  if (bar <= 0) return;
  for (int32_t s = 0; s < (*score)->staffCount; ++s) {
    StaffHandle staff = (*score)->staves[s];
    // Chords from the last one before the bar back to the first: a split adds
    // symbols only after the chord it cuts.
    int32_t i = FindSymbolIndexAtTime(staff, bar);
    // The search may return the filler that holds the bar. Starting one place after it brings that
    // filler into the backward walk.
    if (i >= Count(staff)) i = Count(staff);
    else if (GetSymbolTime(staff, i) < bar) i = FindChordEnd(staff, i) + 1;  // a filler over the bar
    while (i > 0) {
      const int32_t first = FindChordStart(staff, i - 1);
      if (GetSymbolTime(staff, first) < bar) SplitSymbolAtBar(staff, first, bar);
      i = first;
    }
  }
}

// ---- Shifting the selected notes -----------------------------------------------------------

namespace {

// One selected symbol moved by `semitones`; true when it changed.
bool ShiftSymbol(StaffHandle staff, int32_t index, int64_t semitones, bool tablature, bool notes) {
  StaffSymbol* s = Sym(staff, index);
  if (s->pitch < 0) return false;  // rests and fillers stay
  if (tablature) {
    // The fret is held between 0 and 255 and the pitch follows the step really made. Fret 2 moved
    // by -5 becomes 0, a step of -2, so without the tablature hook pitch 60 becomes 58.
    const int64_t fret = static_cast<int64_t>(s->fretting[0]) + semitones;
    const uint8_t moved = static_cast<uint8_t>(fret < 0 ? 0 : fret > 255 ? 255 : fret);
    const int32_t step = moved - s->fretting[0];
    s->fretting[0] = moved;
    const int32_t old = s->pitch;
    int32_t pitch = old + step;
    if (auto tab = ScoreNotation().GetTablaturePitch) pitch = tab(staff, s);
    s->pitch = static_cast<int8_t>(pitch < 0 ? 0 : pitch > 127 ? 127 : pitch);
    return step != 0 || s->pitch != old;
  }
  if (!notes) return false;
  // A note pushed below the range becomes a rest.
  const int64_t pitch = s->pitch + semitones;
  const int8_t moved = static_cast<int8_t>(pitch < kRestPitch ? kRestPitch : pitch > 127 ? 127 : pitch);
  if (moved == s->pitch) return false;
  s->pitch = moved;
  return true;
}

}  // namespace

// Shifts the notes that start in the selected time, end excluded, on the selected staves. A note
// that began earlier and still sounds is left alone. Chord names and chord grids go through their
// own hooks first.
int16_t ShiftSelectedNotes(ScoreHandle score, int32_t semitones, int32_t mode) {
  if (!score) return 1;
  const ScoreLyricsProcs& chords = ScoreLyrics();
  const int32_t firstStaff = (*score)->selFirstStaff < 0 ? 0 : (*score)->selFirstStaff;
  // Clipped to the staves that exist. A score without staves gives -1, and the loop below does not
  // run.
  const int32_t lastStaff =
      (*score)->selLastStaff < (*score)->staffCount ? (*score)->selLastStaff : (*score)->staffCount - 1;
  const int64_t from = (*score)->selStart;
  const int64_t to = (*score)->selEnd;
  if ((*score)->hasSelection) {
    int32_t firstMeasure = 0;
    int32_t lastMeasure = 0;
    GetSelectionMeasures(score, &firstMeasure, &lastMeasure, false);
    if (chords.TransposeChordGridBars) chords.TransposeChordGridBars(score, firstMeasure, lastMeasure, semitones, nullptr);
  }
  if (chords.TransposeChordNamesOfStaves)
    chords.TransposeChordNamesOfStaves(score, ClampTick(from), firstStaff, ClampTick(to), lastStaff, semitones,
                                       nullptr);
  const ScoreNotationProcs& notation = ScoreNotation();
  bool changed = false;
  for (int32_t i = firstStaff; i <= lastStaff; ++i) {
    StaffHandle staff = (*score)->staves[i];
    const bool tablature = IsTablatureStaff(staff);
    // Staves of kStaffKind8 are shifted as notes in mode 1 only. The tablature path in ShiftSymbol
    // does not look at this flag.
    const bool notes = StaffShowsNotes(staff) && ((*staff)->kind != kStaffKind8 || mode == 1);
    bool staffChanged = false;
    for (int32_t k = 0; k < Count(staff); ++k) {
      const int64_t t = GetSymbolTime(staff, k);
      if (t < from || t >= to) continue;
      if (ShiftSymbol(staff, k, semitones, tablature, notes)) staffChanged = true;
      if (notation.DrawSymbolTechniqueMarks) notation.DrawSymbolTechniqueMarks(staff, k);
    }
    if (staffChanged)
      if (auto sung = ScoreVoice().InvalidateSungStaff) sung(staff);
    changed = changed || staffChanged;
  }
  if (changed && notation.RefreshSelectionLayout) notation.RefreshSelectionLayout(score);
  // Runs whether or not a note moved, unlike the layout refresh above it.
  if (notation.RespellKind9Staves) notation.RespellKind9Staves(score);
  return 1;
}

