// Measure tables and tick/time queries.
//   searching and arithmetic; time signatures; measure queries; positions;
//   play order.
#include "score/time/measure_table.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "score/score_host.h"
#include "score/score_internal.h"
#include "score/structure/score_maintenance.h"
#include "score/score_resolution.h"

namespace {

// While set, TimeToXProportional drops its even spread over the measure and answers with
// TimeToXPosition. It is one switch for the whole program, not per score.
bool gPlainPositions = false;

// Copies the bytes because a field at an arbitrary offset need not be aligned for T. The index is
// widened first so that index times stride cannot overflow 32 bits.
template <class T>
T ReadKey(const void* base, int32_t index, int32_t stride, int32_t offset) {
  T key;
  std::memcpy(&key, static_cast<const char*>(base) + static_cast<int64_t>(index) * stride + offset, sizeof key);
  return key;
}

// Finds the entry at or below the value in records sorted ascending by the field, or -1 when the
// value lies before the first. Among equal keys an exact match gives the first: keys 0, 10, 10, 20
// give index 1 for 10, but index 2 for 15.
template <class T>
int32_t BinarySearchField(const void* base, int32_t count, int32_t stride, int32_t offset, T value) {
  if (!base || count <= 0) return -1;
  const T first = ReadKey<T>(base, 0, stride, offset);
  if (first > value) return -1;
  if (first == value) return 0;
  int32_t low = 0;
  int32_t high = count - 1;
  // The key at low stays below the value, while high is either the last index or an entry at or
  // above the value. The loop ends with the two adjacent, so one last comparison decides between
  // them.
  while (high - low > 1) {
    const int32_t middle = low + (high - low) / 2;
    if (ReadKey<T>(base, middle, stride, offset) < value) low = middle;
    else high = middle;
  }
  return ReadKey<T>(base, high, stride, offset) <= value ? high : low;
}

int32_t ScaledSixteen() { return ScaleToResolution(16); }

// The part of a measure's width that does not depend on its duration, used for measures past the
// end of the table.
int32_t FixedMeasureWidth(ScoreHandle score) {
  if (auto fixed = ScoreEngraving().GetMeasureFixedWidth) return fixed(score);
  return ScaledSixteen();
}

// The last entry whose start is at or below the key (0 when the key lies
// before the first).
int32_t LastEntryStartingBy(const MeasureEntry* entries, int32_t count, int64_t key) {
  auto start = [entries](int32_t i) { return static_cast<int64_t>(entries[i].startTick); };
  // Queries come in runs along the score (notes, slurs, anchors in order):
  // the entry last answered and the one after it are tried before a
  // bisection. The starts ascend, so an entry whose span holds the key is
  // the one the bisection finds.
  thread_local int32_t hint = 0;
  // The hint is shared by all scores queried on this thread, so it is a mere guess and is checked
  // against this table's count and both ends of the span. With starts 0, 4000, 8000, key 5000 and
  // hint 0, entry 0 fails because entry 1 starts by 5000, and entry 1 is taken.
  for (const int32_t m : {hint, hint + 1})
    if (m >= 0 && m < count && start(m) <= key && (m == count - 1 || start(m + 1) > key)) {
      hint = m;
      return m;
    }
  const int32_t found = LastIndexAtOrBelow(0, count - 1, key, start);
  hint = found < 0 ? 0 : found;
  return hint;
}

// Looks one tick ahead, so the tick just before a barline already belongs to the next measure:
// with a start at 4000, tick 3999 finds that measure. Callers that subtract the start can
// therefore get an offset of -1.
int32_t MeasureAtTick(ScoreHandle score, int64_t tick) {
  MeasureTableHandle table = QueryTable(score);
  const int32_t count = TableCount(score, table);
  if (count <= 0) return 0;
  const MeasureEntry* entries = *table;
  const int64_t key = tick + 1;
  const int32_t m = LastEntryStartingBy(entries, count, key);
  // The last entry also catches ticks beyond the table, which are counted on in measures of its
  // duration. If entry 3 starts at 12000 and lasts 4000, tick 20000 gives 8001 / 4000 = 2 more, so
  // measure 5. The result can thus be at or above the table count.
  if (m < count - 1) return m;
  const int64_t duration = EntryDuration(entries[m]);
  const int64_t beyond = key - static_cast<int64_t>(entries[m].startTick);
  if (beyond <= 0 || duration <= 0) return m;
  return ClampToInt32(m + beyond / duration);
}

int64_t MeasureStart(ScoreHandle score, int32_t measure) {
  MeasureTableHandle table = QueryTable(score);
  const int32_t count = TableCount(score, table);
  if (count <= 0) return 0;
  if (measure < 0) measure = 0;
  const MeasureEntry* entries = *table;
  if ((*score)->dirtyBits & kDirtyTiming) {
    // Timing still pending under the update lock: sum the durations.
    int64_t sum = 0;
    const int32_t within = measure < count ? measure : count;
    for (int32_t i = 0; i < within; ++i) sum += EntryDuration(entries[i]);
    // Measures past the table count as copies of the last entry. With 4 entries, measure 6 adds
    // two more durations to the full sum.
    if (measure > count) sum += static_cast<int64_t>(measure - count) * EntryDuration(entries[count - 1]);
    return sum;
  }
  if (measure < count) return entries[measure].startTick;
  const int32_t last = count - 1;
  // Agrees with the pending-timing branch above: with 4 entries, the last starting at 12000 and
  // lasting 4000, measure 6 starts at 12000 + 3 * 4000 = 24000.
  return static_cast<int64_t>(entries[last].startTick) +
         static_cast<int64_t>(measure - last) * EntryDuration(entries[last]);
}

// Needs a count above 0; with a count of 0 it would return -1 for measure 0.
int32_t ClampIndex(int32_t measure, int32_t count) { return measure < 0 ? 0 : measure >= count ? count - 1 : measure; }

// Gives null outside the table, but still reports the count so that the caller can extrapolate
// from the last entry. The pointer leads into the table's own block, so do not hold it across
// anything that may resize the table.
const MeasureEntry* EntryOrNull(ScoreHandle score, int32_t measure, int32_t* count = nullptr) {
  MeasureTableHandle table = QueryTable(score);
  const int32_t n = TableCount(score, table);
  if (count) *count = n;
  if (measure < 0 || measure >= n) return nullptr;
  return &(*table)[measure];
}

// Takes the nearest entry instead of failing: a negative measure reads the first, one past the end
// reads the last. Null means an empty table.
const MeasureEntry* ClampedEntry(ScoreHandle score, int32_t measure) {
  MeasureTableHandle table = QueryTable(score);
  const int32_t n = TableCount(score, table);
  if (n <= 0) return nullptr;
  return &(*table)[ClampIndex(measure, n)];
}

// A table not laid out by us (or damaged) may hold no usable scale: such a
// measure is placed unscaled.
double UsableNoteScale(float noteScale) {
  // A NaN fails both comparisons and so also ends up at 1000, which is a factor of one here.
  return noteScale > 0.0f && noteScale < 1.0e6f ? static_cast<double>(noteScale) : 1000.0;
}

// The scale is in thousandths and the result is cut toward zero: width 200 at scale 950.5 gives
// 190.
int32_t ScaleByNoteScale(int32_t width, float noteScale) {
  return ClampToInt32(static_cast<int64_t>(static_cast<double>(width) * UsableNoteScale(noteScale) / 1000.0));
}

bool HasPlayOrder(ScoreHandle score) {
  return (*score)->playOrder && (*score)->playOrderCount > 0 && RecordCount((*score)->playOrder) > 0;
}

// The order of the marks, or one the user typed.
bool FollowsPlayOrder(ScoreHandle score) {
  // A list may exist without being in force. Time conversions that ask this run straight through
  // the score unless there are jump marks or the order is switched on.
  return ((*score)->jumpMarkCount > 0 || (*score)->playOrderOn) && HasPlayOrder(score);
}

// Takes the smaller of the count field and the records really held, so that loops over the list
// stay inside its block.
int32_t PlayOrderCount(ScoreHandle score) {
  const int32_t stored = RecordCount((*score)->playOrder);
  return (*score)->playOrderCount < stored ? (*score)->playOrderCount : stored;
}

}  // namespace

// ---- Searching and arithmetic ----------------------------------------------

int32_t BinarySearchInt32Field(const void* base, int32_t count, int32_t stride, int32_t offset, int32_t value) {
  return BinarySearchField<int32_t>(base, count, stride, offset, value);
}

int32_t BinarySearchInt16Field(const void* base, int32_t count, int32_t stride, int32_t offset, int16_t value) {
  return BinarySearchField<int16_t>(base, count, stride, offset, value);
}

int32_t BinarySearchFloatField(const void* base, int32_t count, int32_t stride, int32_t offset, float value) {
  return BinarySearchField<float>(base, count, stride, offset, value);
}

int32_t MulDivRound(int32_t a, int32_t b, int32_t c) {
  // Division by zero gives the largest int32 whatever the sign of the product, or 0 when either
  // factor is 0.
  if (c == 0) return (a != 0 && b != 0) ? 0x7fffffff : 0;
  return ClampToInt32(RoundDivide(static_cast<int64_t>(b) * a, c));
}

// ---- Time signatures --------------------------------------------------------

void MakeDefaultTimeSignature(TimeSignature* out) {
  // Clearing first matters for the accent bits too, as MakeBeatAccentSet writes just the bits it
  // needs. For 4 beats these are bits 0 to 2.
  std::memset(out, 0, sizeof *out);
  out->numerator = 4;
  out->denominator = 4;
  out->partA = 4;
  out->partB = 0;
  out->partDenominator = 4;
  out->byte0 = 0;
  out->byte1 = 1;
  out->commonTime = 1;
  MakeBeatAccentSet(4, out->accents);
}

bool IsValidTimeSignature(int32_t numerator, int32_t denominator) {
  if (numerator < 1 || numerator > 128) return false;
  // A power of two shares no bit with the number below it: 8 & 7 is 0 and passes, 6 & 5 is 4 and
  // fails.
  return denominator >= 1 && denominator <= 64 && (denominator & (denominator - 1)) == 0;
}

// A missing or unusable signature counts as a whole note, so the result stays positive, and a long
// one is capped at kMaxMeasureTicks. The product is formed in 64 bits before the division.
int32_t GetTimeSignatureDuration(const TimeSignature* timeSig) {
  if (!timeSig || timeSig->numerator <= 0 || timeSig->denominator <= 0) return kWholeTicks;
  const int64_t ticks = static_cast<int64_t>(timeSig->numerator) * kWholeTicks / timeSig->denominator;
  if (ticks <= 0) return kWholeTicks;
  return ticks > kMaxMeasureTicks ? kMaxMeasureTicks : static_cast<int32_t>(ticks);
}

// Uses the two-part form when there is one: parts 3 and 2 over 8 last five eighths of a whole
// note. Where the parts give no positive length, the plain numerator and denominator decide.
int32_t GetCompoundSignatureDuration(const TimeSignature* timeSig) {
  if (!timeSig || timeSig->partDenominator == 0) return GetTimeSignatureDuration(timeSig);
  const int64_t beats = static_cast<int64_t>(timeSig->partA) + timeSig->partB;
  if (beats <= 0 || timeSig->partDenominator < 0) return GetTimeSignatureDuration(timeSig);
  const int64_t ticks = RoundDivide(beats * kWholeTicks, timeSig->partDenominator);
  if (ticks <= 0) return GetTimeSignatureDuration(timeSig);
  return ticks > kMaxMeasureTicks ? kMaxMeasureTicks : static_cast<int32_t>(ticks);
}

int32_t GetBeatGrouping(int32_t numerator) {
  if (numerator < 1) return 0;
  // The order of the divisors decides the result: 4 stands before 2, so 8 gives 4, and 2 before 3,
  // so 6 gives 2. 9 gives 3, and 11, which none divides, gives 11 itself.
  for (int32_t g : {7, 5, 4, 2, 3})
    if (numerator % g == 0) return g;
  return numerator;
}

// The set must be 16 bytes long. The index wraps at 128, so 130 reads bit 2 and a negative index
// still lands inside the set.
bool TestBit128(int32_t n, const uint8_t* set) {
  const uint32_t bit = static_cast<uint32_t>(n) & 127u;
  return (set[bit >> 3] >> (bit & 7u)) & 1u;
}

void SetBit128(int32_t n, bool value, uint8_t* set) {
  const uint32_t bit = static_cast<uint32_t>(n) & 127u;
  if (value) set[bit >> 3] = static_cast<uint8_t>(set[bit >> 3] | (1u << (bit & 7u)));
  else set[bit >> 3] = static_cast<uint8_t>(set[bit >> 3] & ~(1u << (bit & 7u)));
}

// Bit n stands for beat n + 1 and is set where a group ends. For 6 beats the grouping is 2 and k
// is 3, so of bits 0 to 4 just bit 2 is set. The final beat gets no bit, and bits above the top
// one keep what they held.
void MakeBeatAccentSet(int32_t numerator, uint8_t* set) {
  const int32_t g = GetBeatGrouping(numerator);
  if (g == 0) {
    set[0] = 0;
    set[1] = 0;
    return;
  }
  const int32_t k = numerator / g;
  const int32_t top = (numerator < 128 ? numerator : 128) - 2;
  for (int32_t n = 0; n <= top; ++n) SetBit128(n, k > 0 && (n + 1) % k == 0, set);
}

// The parts must be a plain 4 over 4 as well; a 4/4 split into 2 + 2 does not qualify.
bool IsCommonTimeEligible(const TimeSignature* timeSig) {
  return timeSig && timeSig->numerator == 4 && timeSig->denominator == 4 && timeSig->partA == 4 &&
         timeSig->partB == 0 && timeSig->partDenominator == 4;
}

// ---- Measure queries --------------------------------------------------------

int32_t FindMeasureAtTime(ScoreHandle score, int32_t tick) {
  if (!score) return 0;
  RefreshDirtyScore(score, kDirtyTiming);
  return MeasureAtTick(score, tick);
}

int32_t GetMeasureStartTime(ScoreHandle score, int32_t measure) {
  if (!score) return 0;
  RefreshDirtyScore(score, kDirtyTiming);
  return ClampTick(MeasureStart(score, measure));
}

int32_t GetMeasureDuration(ScoreHandle score, int32_t measure) {
  if (!score) return kWholeTicks;
  RefreshDirtyScore(score, kDirtyTiming);
  const MeasureEntry* entry = ClampedEntry(score, measure);
  // Past the end the last entry's duration applies, the same rule by which MeasureAtTick counts
  // measures beyond the table.
  return entry ? EntryDuration(*entry) : kWholeTicks;
}

// Works from the signature alone, so it can differ from the duration that GetMeasureDuration takes
// from the entry.
int32_t GetMeasureSignatureDuration(ScoreHandle score, int32_t measure) {
  if (!score) return kWholeTicks;
  RefreshDirtyScore(score, kDirtyTiming);
  const MeasureEntry* entry = ClampedEntry(score, measure);
  return entry ? GetCompoundSignatureDuration(&entry->timeSig) : kWholeTicks;
}

// Fills the output in every case: without a score or an entry it is the default 4/4.
void GetMeasureTimeSignature(ScoreHandle score, int32_t measure, TimeSignature* out) {
  if (score) RefreshDirtyScore(score, kDirtyTiming);
  const MeasureEntry* entry = score ? ClampedEntry(score, measure) : nullptr;
  if (entry) *out = entry->timeSig;
  else MakeDefaultTimeSignature(out);
}

void GetFirstTimeSignature(ScoreHandle score, TimeSignature* out) { GetMeasureTimeSignature(score, 0, out); }

uint8_t GetMeasureChangeMark(ScoreHandle score, int32_t measure) {
  if (!score) return 0;
  RefreshDirtyScore(score, kDirtyTiming);
  const MeasureEntry* entry = ClampedEntry(score, measure);
  return entry ? entry->changeMark : 0;
}

// Does not ask for a refresh itself. The result is at least 1, so it can be used as a divisor.
int32_t GetMeasureBeatGrouping(ScoreHandle score, int32_t measure) {
  const MeasureEntry* entry = score ? ClampedEntry(score, measure) : nullptr;
  const int32_t g = entry ? GetBeatGrouping(entry->timeSig.numerator) : 0;
  return g == 0 ? 1 : g;
}

int32_t GetMeasurePartGrouping(ScoreHandle score, int32_t measure) {
  const MeasureEntry* entry = score ? ClampedEntry(score, measure) : nullptr;
  const int32_t g = entry ? GetBeatGrouping(entry->timeSig.partDenominator) : 0;
  return g == 0 ? 1 : g;
}

// Both ends are moved 3 ticks inward so that an edge on a barline does not pull in the
// neighbouring measure. With starts 0, 4000 and 8000, a selection from 4000 to 8000 looks up 4003
// and 7997 and gives measure 1 twice.
void GetSelectionMeasures(ScoreHandle score, int32_t* first, int32_t* last, bool keepOrder) {
  if (!score) {
    *first = *last = 0;
    return;
  }
  *first = FindMeasureAtTime(score, ClampTick(static_cast<int64_t>((*score)->selStart) + 3));
  *last = FindMeasureAtTime(score, ClampTick(static_cast<int64_t>((*score)->selEnd) - 3));
  // An empty selection on a barline comes out reversed: at 4000 the lookups are 4003 and 3997, so
  // first is 1 and last is 0. Unless the caller wants that order, last is raised to first.
  if (!keepOrder && *last < *first) *last = *first;
}

bool IsMultiRestContinued(ScoreHandle score, int32_t measure) {
  if (!score) return false;
  int32_t count = 0;
  const MeasureEntry* entry = EntryOrNull(score, measure, &count);
  if (!entry || measure >= (*score)->targetMeasureCount - 1 || measure + 1 >= count) return false;
  // The join is confirmed by the next measure being marked as not counted, which is why the last
  // measure of the table or score cannot continue.
  return entry->restJoin == 1 && entry->multiRest == 1 && (*QueryTable(score))[measure + 1].notCounted == 1;
}

// The loop adds the measures that continue and stops on the last of the run, which is added after
// it. For a rest over measures 5 to 7 it adds 5 and 6, then 7. A measure outside a rest gives its
// own duration.
int32_t GetMultiRestDuration(ScoreHandle score, int32_t measure) {
  int64_t sum = 0;
  int32_t m = measure;
  const int32_t count = TableCount(score, QueryTable(score));
  while (m < count && IsMultiRestContinued(score, m)) sum += GetMeasureDuration(score, m++);
  sum += GetMeasureDuration(score, m);
  return ClampTick(sum);
}

// Walks the run in the same way as GetMultiRestDuration, so both cover the same measures.
int32_t GetMultiRestWidth(ScoreHandle score, int32_t measure) {
  int64_t sum = 0;
  int32_t m = measure;
  const int32_t count = TableCount(score, QueryTable(score));
  while (m < count && IsMultiRestContinued(score, m)) sum += GetMeasureWidth(score, m++);
  sum += GetMeasureWidth(score, m);
  return ClampToInt32(sum);
}

// ---- Positions ---------------------------------------------------------------

int32_t DurationToWidth(ScoreHandle, int32_t ticks) {
  return ClampToInt32(RoundDivide(static_cast<int64_t>(ScaleToResolution(ticks)) * 10, 10080));
}

// The inverse of DurationToWidth except for rounding; durations finer than one unit of width are
// lost on the way.
int32_t WidthToDuration(ScoreHandle, int32_t width) {
  return ScaleFromResolution(ClampToInt32(RoundDivide(static_cast<int64_t>(width) * 10080, 10)));
}

int32_t MeasureDurationToWidth(ScoreHandle score, int32_t ticks, int32_t measure) {
  const MeasureEntry* entry = score ? EntryOrNull(score, measure) : nullptr;
  if (!entry) return DurationToWidth(score, ticks);
  // A full measure takes the stored width, so its end meets the edge of the note area without a
  // rounding error from the scale.
  if (ticks == EntryDuration(*entry)) return entry->noteAreaWidth;
  return ScaleByNoteScale(DurationToWidth(score, ticks), entry->noteScale);
}

// Shrinks the width factor so that the notes leave the trailing space free. With factor 1000,
// trailing space 20 and a natural width of 200, the scale is 1000 - 100 - 0.001 = 899.999, and the
// measure's end falls at 179, just inside the 180 available.
float GetMeasureNoteScale(ScoreHandle score, const MeasureEntry* entry) {
  const int16_t w = static_cast<int16_t>(DurationToWidth(score, GetCompoundSignatureDuration(&entry->timeSig)));
  double scale = entry->widthFactor;
  if (w > 0) scale = entry->widthFactor - 1000.0 * entry->trailingSpace / w - 0.001;
  // When the trailing space uses up the whole width, a small positive scale keeps the notes
  // squeezed together. Zero or less would be read by UsableNoteScale as no scale and place them at
  // full width.
  if (!(scale > 0.0)) scale = 10.0;
  return static_cast<float>(scale);
}

uint16_t GetMeasureWidthFactor(ScoreHandle score, int32_t measure) {
  const MeasureEntry* entry = score ? ClampedEntry(score, measure) : nullptr;
  return entry ? entry->widthFactor : 1000;
}

int32_t TimeToXPosition(ScoreHandle score, int32_t tick) {
  if (!score) return 0;
  // Engraved positions take precedence; -1 from the hook means it has no answer, and the table is
  // used.
  if ((*score)->engraveSettings[0])
    if (auto engraved = ScoreEngraving().GetEngraveXOfTimeOrNone) {
      const int32_t x = engraved(score, tick);
      if (x != -1) return x;
    }
  RefreshDirtyScore(score, kDirtyContent | kDirtyTiming);
  MeasureTableHandle table = QueryTable(score);
  const int32_t count = TableCount(score, table);
  if (count <= 0) return 0;
  const int32_t m = MeasureAtTick(score, tick);
  const MeasureEntry* entries = *table;
  if (m < count) {
    const MeasureEntry& e = entries[m];
    const int64_t offset = static_cast<int64_t>(tick) - e.startTick;
    return ClampToInt32(static_cast<int64_t>(e.xStart) + e.notesOffset +
                        ScaleByNoteScale(DurationToWidth(score, ClampToInt32(offset)), e.noteScale));
  }
  // Beyond the table the notes run on unscaled from the end of the last note area, and each
  // measure begun since then adds one fixed width.
  const MeasureEntry& last = entries[count - 1];
  const int64_t lastEnd = static_cast<int64_t>(last.startTick) + EntryDuration(last);
  const int64_t endX = static_cast<int64_t>(last.xStart) + last.notesOffset + last.noteAreaWidth;
  return ClampToInt32(endX + DurationToWidth(score, ClampToInt32(tick - lastEnd)) +
                      static_cast<int64_t>(m - (count - 1)) * FixedMeasureWidth(score));
}

// Spreads ticks evenly over the measure's whole width, including the space before its notes. A
// measure at x 500, 200 wide and 4000 ticks long puts its tick 1000 at 550. Measure 0, the plain
// layout measure and plain mode use the real note positions.
int32_t TimeToXProportional(ScoreHandle score, int32_t tick, bool plain) {
  if (!score) return 0;
  const int32_t m = FindMeasureAtTime(score, tick);
  if (m >= 1 && !plain && !gPlainPositions && m != (*score)->plainLayoutMeasure) {
    const int64_t start = GetMeasureStartTime(score, m);
    const int64_t duration = GetMeasureDuration(score, m);
    const double fraction = static_cast<double>(tick - start) / static_cast<double>(duration);
    return ClampToInt32(static_cast<int64_t>(GetMeasureXStart(score, m) + fraction * GetMeasureWidth(score, m)));
  }
  return TimeToXPosition(score, tick);
}

int32_t GetTimeX(ScoreHandle score, int32_t tick) {
  if (!score) return 0;
  const int32_t m = FindMeasureAtTime(score, tick);
  // A tick exactly on a measure's start gives the measure's left edge, not the x of its first
  // note, which lies further right by the notes offset.
  if (GetMeasureStartTime(score, m) == tick) return GetMeasureXStart(score, m);
  return TimeToXPosition(score, tick);
}

int32_t XPositionToTime(ScoreHandle score, int32_t x) {
  if (!score) return 0;
  if ((*score)->engraveSettings[0])
    if (auto engraved = ScoreEngraving().GetEngraveTimeOfXOrNone) {
      const int32_t t = engraved(score, x);
      if (t != -1) return t;
    }
  // Must come before the table is read, since this call does the refresh. Its result may lie past
  // the table.
  const int32_t m = FindMeasureAtXInMode(score, x);
  MeasureTableHandle table = QueryTable(score);
  const int32_t count = TableCount(score, table);
  if (count <= 0) return 0;
  if (m < count) {
    const MeasureEntry& e = (*table)[m];
    int64_t offset = static_cast<int64_t>(x) - e.xStart - e.notesOffset;
    // An x in the margin or among the change marks belongs to the first tick of the measure.
    if (offset <= 0) return ClampTick(e.startTick);
    // An x in the trailing space is pulled back to the last unit of the note area, so that the
    // time found does not run into the next measure.
    if (e.noteAreaWidth > 0 && offset >= e.noteAreaWidth) offset = e.noteAreaWidth - 1;
    // Rounded up, so that the tick found maps back to the same x.
    const double width = static_cast<double>(offset) * 1000.0 / UsableNoteScale(e.noteScale);
    // The small allowance absorbs floating-point error: offset 90 at scale 900 is 100, and a
    // result a hair above that must not be rounded up to 101.
    const int32_t unscaled = ClampToInt32(static_cast<int64_t>(std::ceil(width - 1e-6)));
    return ClampTick(static_cast<int64_t>(e.startTick) + WidthToDuration(score, unscaled));
  }
  const int64_t start = GetMeasureStartTime(score, m);
  const int64_t offset = static_cast<int64_t>(x) - GetMeasureNotesX(score, m);
  if (offset <= 0) return ClampTick(start);
  return ClampTick(start + WidthToDuration(score, ClampToInt32(offset)));
}

int32_t FindMeasureAtXInMode(ScoreHandle score, int32_t x) {
  if (!score) return 0;
  RefreshDirtyScore(score, kDirtyContent | kDirtyTiming);
  MeasureTableHandle table = QueryTable(score);
  const int32_t count = TableCount(score, table);
  if (count <= 0) return 0;
  const MeasureEntry* entries = *table;
  // An x left of the first measure gives measure 0. Any entry but the last is final, as the next
  // one starts to the right of x.
  const int32_t low = LastIndexAtOrBelow(0, count - 1, x, [entries](int32_t i) { return entries[i].xStart; });
  if (low < 0) return 0;
  if (low < count - 1) return low;
  const MeasureEntry& last = entries[count - 1];
  const int64_t end = static_cast<int64_t>(last.xStart) + last.totalWidth;
  if (x < end) return low;
  // Measures past the table are taken as equally wide, modelled on the last entry. With 4 entries
  // ending at 1000 and a step of 220, x 1450 gives 4 + 450 / 220 = 6. The test below guards the
  // division.
  const int64_t step =
      static_cast<int64_t>(GetMeasureLeftMargin(score, count - 1)) + DurationToWidth(score, EntryDuration(last));
  if (step <= 0) return count;
  return ClampToInt32(count + (x - end) / step);
}

int32_t GetMeasureXStart(ScoreHandle score, int32_t measure) {
  if (!score) return 0;
  RefreshDirtyScore(score, kDirtyContent | kDirtyTiming);
  int32_t count = 0;
  if (const MeasureEntry* entry = EntryOrNull(score, measure < 0 ? 0 : measure, &count)) return entry->xStart;
  if (count <= 0) return 0;
  const MeasureEntry& last = (*QueryTable(score))[count - 1];
  const int64_t end = static_cast<int64_t>(last.xStart) + last.totalWidth;
  // Measure number count starts exactly where the last entry ends, and later ones follow at equal
  // steps. Negative measures were already read as measure 0.
  return ClampToInt32(end + static_cast<int64_t>(measure - count) *
                                (FixedMeasureWidth(score) + DurationToWidth(score, EntryDuration(last))));
}

int32_t GetMeasureNotesX(ScoreHandle score, int32_t measure) {
  if (!score) return 0;
  RefreshDirtyScore(score, kDirtyContent | kDirtyTiming);
  if (const MeasureEntry* entry = EntryOrNull(score, measure < 0 ? 0 : measure))
    return ClampToInt32(static_cast<int64_t>(entry->xStart) + entry->notesOffset);
  // A measure past the table has no stored offset, so the default margin stands between its left
  // edge and its notes.
  return ClampToInt32(static_cast<int64_t>(GetMeasureXStart(score, measure)) + ScaledSixteen());
}

int32_t GetMeasureWidth(ScoreHandle score, int32_t measure) {
  if (!score) return 0;
  RefreshDirtyScore(score, kDirtyContent | kDirtyTiming);
  int32_t count = 0;
  if (const MeasureEntry* entry = EntryOrNull(score, measure < 0 ? 0 : measure, &count)) return entry->totalWidth;
  if (count <= 0) return 0;
  // Without an entry the width is the default margin plus the unscaled length of the last measure.
  return ScaledSixteen() + DurationToWidth(score, EntryDuration((*QueryTable(score))[count - 1]));
}

// The distance from the measure's left edge to its notes. Unlike GetMeasureXStart, a negative
// measure is not read as measure 0 but gives the default margin.
int32_t GetMeasureNotesStart(ScoreHandle score, int32_t measure) {
  if (!score) return 0;
  RefreshDirtyScore(score, kDirtyContent | kDirtyTiming);
  const MeasureEntry* entry = EntryOrNull(score, measure);
  return entry ? entry->notesOffset : ScaledSixteen();
}

int32_t GetMeasureLeftMargin(ScoreHandle score, int32_t measure) {
  if (!score) return 0;
  RefreshDirtyScore(score, kDirtyContent | kDirtyTiming);
  const MeasureEntry* entry = EntryOrNull(score, measure);
  // The notes offset includes the change marks, so they are taken off: an offset of 90 with marks
  // 50 wide leaves a margin of 40.
  return entry ? entry->notesOffset - entry->changeWidth : ScaledSixteen();
}

// Asks for no refresh and gives 0 outside the table, where GetMeasureNotesStart refreshes first
// and falls back on the default margin.
int32_t GetMeasureNotesOffsetRaw(ScoreHandle score, int32_t measure) {
  const MeasureEntry* entry = score ? EntryOrNull(score, measure) : nullptr;
  return entry ? entry->notesOffset : 0;
}

int32_t GetMeasureTrailingSpaceRaw(ScoreHandle score, int32_t measure) {
  const MeasureEntry* entry = score ? EntryOrNull(score, measure) : nullptr;
  return entry ? entry->trailingSpace : 0;
}

int32_t GetMeasureNoteAreaWidth(ScoreHandle score, int32_t measure) {
  if (!score) return 0;
  RefreshDirtyScore(score, kDirtyContent | kDirtyTiming);
  // Past the end this repeats the last measure's note area, whereas the trailing space and change
  // width give 0 there.
  const MeasureEntry* entry = ClampedEntry(score, measure);
  return entry ? entry->noteAreaWidth : 0;
}

int32_t GetMeasureHeaderWidth2(ScoreHandle score, int32_t measure) {
  if (!score) return 0;
  RefreshDirtyScore(score, kDirtyContent | kDirtyTiming);
  const MeasureEntry* entry = EntryOrNull(score, measure);
  return entry ? entry->changeWidth : 0;
}

int32_t GetMeasureTrailingSpace(ScoreHandle score, int32_t measure) {
  if (!score) return 0;
  RefreshDirtyScore(score, kDirtyContent | kDirtyTiming);
  const MeasureEntry* entry = EntryOrNull(score, measure);
  return entry ? entry->trailingSpace : 0;
}

int32_t GetMeasureStartSpace(ScoreHandle score, int32_t measure) {
  const MeasureEntry* entry = score ? EntryOrNull(score, measure) : nullptr;
  return entry ? entry->startSpace : 0;
}

int32_t GetMeasureEndSpace(ScoreHandle score, int32_t measure) {
  const MeasureEntry* entry = score ? EntryOrNull(score, measure) : nullptr;
  return entry ? entry->endSpace : 0;
}

void SetPlainPositionSwitch(bool on) { gPlainPositions = on; }

// ---- Play order -------------------------------------------------------------

int32_t PlayIndexToMeasure(ScoreHandle score, int32_t index) {
  if (!score) return -1;
  if (!HasPlayOrder(score)) return index;
  if (index < 0 || index >= PlayOrderCount(score)) return -1;
  return static_cast<int16_t>((*(*score)->playOrder)[index].measure);
}

// The result is an index into the play order when one is followed, otherwise a measure number. The
// offset is the ticks since that entry began, and callers that do not need it may pass null.
int32_t FindPlayOrderEntryAtTime(ScoreHandle score, int32_t tick, int32_t* offset) {
  int32_t unused = 0;
  if (!offset) offset = &unused;
  if (!score) {
    *offset = tick;
    return 0;
  }
  if (FollowsPlayOrder(score)) {
    const PlayOrderItem* items = *(*score)->playOrder;
    int32_t i = BinarySearchInt32Field(items, PlayOrderCount(score), sizeof(PlayOrderItem),
                                       offsetof(PlayOrderItem, playTick), tick);
    // A tick before the first entry uses entry 0 and leaves a negative offset.
    if (i < 0) i = 0;
    *offset = ClampToInt32(static_cast<int64_t>(tick) - items[i].playTick);
    return i;
  }
  const int32_t m = FindMeasureAtTime(score, tick);
  *offset = ClampToInt32(static_cast<int64_t>(tick) - GetMeasureStartTime(score, m));
  return m;
}

// Keeps the distance into the entry and swaps its play start for its score start. If an entry
// repeats score tick 0 at play tick 8000, play tick 9000 becomes score tick 1000.
int32_t PlayTimeToScoreTime(ScoreHandle score, int32_t tick) {
  if (!score || !FollowsPlayOrder(score)) return tick;
  int32_t offset = 0;
  const int32_t i = FindPlayOrderEntryAtTime(score, tick, &offset);
  return ClampTick(static_cast<int64_t>((*(*score)->playOrder)[i].scoreTick) + offset);
}

int32_t PlayTimeToScoreTimeAlias(ScoreHandle score, int32_t tick) { return PlayTimeToScoreTime(score, tick); }

// The play time before entry n. Without a followed order this is the start of measure n; with one,
// the durations are added entry by entry, because repeats and jumps break the link to score time.
int64_t SumPlayedMeasureDurations(ScoreHandle score, int32_t n) {
  if (!score || n <= 0) return 0;
  if (FollowsPlayOrder(score)) {
    int64_t sum = 0;
    for (int32_t i = 0; i < n; ++i) sum += GetMeasureDuration(score, PlayIndexToMeasure(score, i));
    return sum;
  }
  return GetMeasureStartTime(score, n);
}

// Searches from the front because the play order need not ascend by measure, and gives the first
// playing of the measure. One that is not in the list is counted on from the last entry: if entry
// 7 of 8 plays measure 5, measure 6 gives 8.
int32_t MeasureToPlayIndex(ScoreHandle score, int32_t measure) {
  if (!score || !HasPlayOrder(score)) return measure;
  const PlayOrderItem* items = *(*score)->playOrder;
  const int32_t count = PlayOrderCount(score);
  for (int32_t i = 0; i < count; ++i)
    if (static_cast<int16_t>(items[i].measure) == measure) return i;
  return ClampToInt32(static_cast<int64_t>(measure) + (count - 1) - static_cast<int16_t>(items[count - 1].measure));
}

int32_t ScoreTimeToPlayTime(ScoreHandle score, int32_t tick, bool last) {
  if (!score) return tick;
  int32_t m = FindMeasureAtTime(score, tick);
  int64_t offset = static_cast<int64_t>(tick) - GetMeasureStartTime(score, m);
  // Undoes the one-tick look-ahead of FindMeasureAtTime. Tick 3999 before a start at 4000 would be
  // measure 1 with offset -1; it becomes measure 0 with offset 3999, which matters when the two
  // are not played in succession.
  if (offset < 0 && m > 0) {
    --m;
    offset = static_cast<int64_t>(tick) - GetMeasureStartTime(score, m);
  }
  if (!HasPlayOrder(score)) return ClampTick(SumPlayedMeasureDurations(score, m) + offset);
  const PlayOrderItem* items = *(*score)->playOrder;
  const int32_t count = PlayOrderCount(score);
  int32_t found = -1;
  // A repeated measure occurs several times; the search stops at its first playing, or runs on to
  // the last one if asked.
  for (int32_t i = 0; i < count; ++i)
    if (static_cast<int16_t>(items[i].measure) == m) {
      found = i;
      if (!last) break;
    }
  // A measure that the order leaves out has no play time, so the score tick is returned unchanged.
  if (found < 0) return tick;
  return ClampTick(SumPlayedMeasureDurations(score, found) + offset);
}
