/*
 * Decides which neighbouring chords share a beam and which way stems point, and stores both
 * answers in the symbols' flags. AutoBeamRange turns times into beat codes, sets or clears
 * kBeamedToNext chord by chord and, when asked, hands the touched beam groups to
 * AssignStemDirections. That pass finds its groups by reading the beamed flags, so beams have to
 * be settled before stems. Where a routine here also reshapes slurs, it does so after the stems
 * are set. SplitDurationAtBeats uses the same beat codes to cut a duration into pieces.
 */
#include "notation/notes/stem_directions.h"

#include "notation/notes/note_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "notation/notes/note_glyphs.h"
#include "notation/notes/note_values.h"
#include "score/score_handles.h"
#include "score/score_record.h"
#include "score/links/slur_shapes.h"

namespace {

// A quarter: outside tuplets a displayed piece has to be strictly shorter than this to take a beam
// when beaming by beats.
constexpr int32_t kBeamLimit = 40320;
constexpr int32_t kEighthTicks = 20160;

// A note whose stem was just set places its marks again.
void PlaceMarksForStem(StaffHandle staff, int32_t index) {
  // The placing function comes from a call table, and the step is skipped while its slot is empty.
  if (auto place = NoteMarkCalls().AutoPlaceSymbolMarks) place(staff, index);
}

// Gives 0 for a missing staff or symbol table too, so callers can test for zero before
// dereferencing the staff.
int32_t Count(StaffHandle staff) { return staff && *staff && (*staff)->symbols ? (*staff)->symbolCount : 0; }

StaffSymbol* At(StaffHandle staff, int32_t index) { return GetStaffSymbol(staff, index); }

// The beamed flag is kept on every member of a chord, so that readers of the
// first member and of the last agree.
void SetChordBeamed(StaffHandle staff, int32_t first, int32_t last, bool on) {
  for (int32_t i = first; i <= last; ++i) {
    StaffSymbol* s = At(staff, i);
    if (!s) continue;
    s->flags = static_cast<uint16_t>(on ? (s->flags | kBeamedToNext) : (s->flags & ~kBeamedToNext));
  }
}

// Length in ticks of the first or last tied piece the symbol is shown as, 0 when there are no
// pieces. The handle from SplitSymbolForDisplay belongs to this function, which reads the value
// before disposing of it.
int32_t PieceDuration(StaffHandle staff, int32_t index, bool last) {
  StaffSymbol** pieces = SplitSymbolForDisplay(staff, index);
  if (!pieces) return 0;
  const int32_t n = RecordCount(pieces);
  const int32_t d = n > 0 ? static_cast<int32_t>((*pieces)[last ? n - 1 : 0].duration) : 0;
  DisposeRecordHandle(pieces);
  return d;
}

// A duration with fewer factors 3 than a whole note is shown as a triplet.
bool HasImplicitTuplet(int32_t duration) {
  if (duration <= 0) return false;
  int32_t d = duration, w = kWholeTicks;
  // Common factors of 3 are cancelled; a 3 left over in the whole note alone means a triplet.
  // 13440, an eighth triplet, has one factor against the whole note's two, so it qualifies; 20160
  // has two and does not.
  while (d % 3 == 0 && w % 3 == 0) {
    d /= 3;
    w /= 3;
  }
  return d % 3 != 0 && w % 3 == 0;
}

int32_t BeatLength(const TimeSignature& ts) {
  const int32_t den = ts.denominator <= 0 ? 1 : ts.denominator;
  // 40320 for a denominator of 4, 20160 for 8. The floor of 1 keeps the divisions and loops that
  // use the beat from meeting zero.
  return std::max(1, kWholeTicks / den);
}

}  // namespace

// Staff steps from the middle line, positive above it. The reference line lies four steps below:
// with a half spacing of 5, a y equal to the reference gives -4 and a y 20 less gives 0. When
// cachedTime is negative the time is looked up by index in the staff, so the array must then match
// the staff's own order.
int32_t GetNoteStepsAboveMiddle(StaffHandle staff, const StaffSymbol* symbols, int32_t index) {
  if (!staff || !*staff || !symbols || index < 0) return 0;
  const StaffGeometry& g = (*staff)->geometry;
  const double half = g.layoutLineSpacing * 0.5;
  auto slot = (*staff)->kindHandlers.NoteYLayout;
  if (!slot || !(half > 0)) return 0;
  const StaffSymbol& s = symbols[index];
  const int32_t tick = s.cachedTime >= 0 ? s.cachedTime : GetSymbolTime(staff, index);
  uint8_t flags = 0;
  const int32_t y = slot(staff, tick, 0, &s, &flags);
  const double ref = static_cast<double>(g.layoutFrame.top) + g.layoutRefLineDistance;
  return -4 - static_cast<int32_t>(std::lround((y - ref) / half));
}

// Counts the marked beats completed by this offset; accent bit i takes effect when beat i ends. In
// 4/4 an offset of 80640 completes two beats, so bits 0 and 1 are counted. An offset inside the
// first beat gives 0.
int32_t CountMarkedBeats(int32_t offset, const TimeSignature* timeSig) {
  if (!timeSig || timeSig->numerator < 1) return 0;
  const int32_t beat = BeatLength(*timeSig);
  if (offset < beat) return 0;
  const int32_t k = std::min<int32_t>(offset / beat, timeSig->numerator);
  int32_t n = 0;
  for (int32_t i = 0; i < k && i < 128; ++i) n += TestBit128(i, timeSig->accents) ? 1 : 0;
  return n;
}

// Packs the measure and its count of completed marked beats into one number, so two ticks get
// equal codes when no marked boundary or barline separates them.
int32_t TimeToBeatCode(ScoreHandle score, int32_t tick) {
  const int32_t m = FindMeasureAtTime(score, tick);
  TimeSignature ts{};
  GetMeasureTimeSignature(score, m, &ts);
  return m * 128 + CountMarkedBeats(tick - GetMeasureStartTime(score, m), &ts);
}

// Inverse of TimeToBeatCode, giving the tick where a code begins. A count the measure never
// reaches yields the measure's end, which lets callers ask for code + 1 in the last group.
int32_t BeatCodeToTime(ScoreHandle score, int32_t code) {
  const int32_t m = code / 128, wanted = code % 128;
  TimeSignature ts{};
  GetMeasureTimeSignature(score, m, &ts);
  const int32_t start = GetMeasureStartTime(score, m), length = GetMeasureDuration(score, m);
  const int32_t beat = BeatLength(ts);
  int32_t t = 0;
  while (t < length && CountMarkedBeats(t, &ts) < wanted) t += beat;
  return start + std::min(t, length);
}

bool GetTupletBlock(const StaffSymbol* symbol, TupletBlock* out) {
  if (!symbol) return false;
  const uint16_t word = symbol->flags2;
  // Either nibble above 1 means a stored tuplet, so the 0x11 of kNoTuplet falls through to the
  // test on the duration.
  if ((word & 0x0E) || (word & 0xE0)) {
    if (out) *out = SymbolTupletBlock(word);
    return true;
  }
  if (!HasImplicitTuplet(static_cast<int32_t>(symbol->duration))) return false;
  if (out) {
    *out = TupletBlock{};
    // 35 is 0x23, three notes in the time of two, written to the word's low byte on a
    // little-endian machine; the display bits stay 0.
    reinterpret_cast<uint8_t*>(&out->word)[0] = 35;
  }
  return true;
}

uint8_t GetMeasureTupletByteAtTime(ScoreHandle score, int32_t tick) {
  if (!score || !*score || tick < 0) return 0;
  const int32_t m = FindMeasureAtTime(score, tick);
  if (m < 0) return 0;
  TimeSignature ts{};
  GetMeasureTimeSignature(score, m, &ts);  // the last measure's beyond the table
  return ts.byte1;
}

void SetChordStemDirection(StaffHandle, int32_t) {}

// Takes a lone note's direction from bit 0x80 that the layout handler reports, and returns the
// index to go on from. A chord of several members is stepped over as a whole, and a negative pitch
// is left as it is.
int32_t ResetStemDirection(StaffHandle staff, int32_t index) {
  StaffSymbol* s = At(staff, index);
  if (!s) return index + 1;
  if (s->pitch < 0) return index + 1;
  const int32_t first = FindChordStart(staff, index), last = FindChordEnd(staff, index);
  if (first == last) {
    auto slot = (*staff)->kindHandlers.NoteYLayout;
    if (!slot) return index + 1;
    const StaffSymbol copy = *s;
    uint8_t flags = 0;
    slot(staff, GetSymbolTime(staff, index), 0, &copy, &flags);
    // Fetched again because the handler may have moved the symbol block; the copy passed to it
    // guards against the same thing.
    s = At(staff, index);
    s->flags = static_cast<uint16_t>((flags & 0x80) ? (s->flags | kStemDown) : (s->flags & ~kStemDown));
    PlaceMarksForStem(staff, index);
    return index + 1;
  }
  SetChordStemDirection(staff, index);
  return last + 1;
}

void AssignSelectionStemDirections(ScoreHandle score) {
  if (!score || !*score) return;
  for (int32_t n = 0; n < (*score)->staffCount; ++n) {
    int32_t first = 0, count = 0;
    StaffHandle staff = GetStaffSelection(score, n, &first, &count);
    if (!staff || count <= 0) continue;
    AssignStemDirections(staff, first, first + count);
    // The slur range includes its last index, while the stem range above excludes its end.
    ReshapeSlursInRange(staff, first, first + count - 1, false);
  }
}

namespace {
bool gStemsHook = false;
}  // namespace

void SetStemsHookSetting(bool on) { gStemsHook = on; }

void ScoreStemsHook(ScoreHandle) {}

void AssignScoreStemDirections(ScoreHandle score) {
  if (!score || !*score) return;
  if (gStemsHook) ScoreStemsHook(score);
  else AssignSelectionStemDirections(score);
}

int32_t GetFirstPieceDuration(StaffHandle staff, int32_t index) { return PieceDuration(staff, index, false); }
int32_t GetLastPieceDuration(StaffHandle staff, int32_t index) { return PieceDuration(staff, index, true); }

// Gives each beam group in the range one direction from the summed weights of its chords. A group
// is cut at either end of the range, so callers should pass whole groups.
void AssignStemDirections(StaffHandle staff, int32_t first, int32_t end) {
  const int32_t count = Count(staff);
  if (count == 0) return;
  end = std::min(end, count);
  const uint8_t mode = (*staff)->geometry.stemMode;
  int32_t i = FindChordStart(staff, std::clamp(first, 0, count - 1));
  while (i < end) {
    // The beam group: chords joined by the beamed flag of their first member.
    int32_t groupEnd = i;
    int32_t sum = 0;
    for (int32_t c = i; c < end;) {
      const int32_t last = FindChordEnd(staff, c);
      const StaffSymbol* symbols = *(*staff)->symbols;
      const int32_t duration = static_cast<int32_t>(symbols[c].duration);
      // The member farthest from the middle line weighs; the farthest above
      // and below cancel when they are equally far.
      int32_t above = 0, below = 0, weight = 0;
      bool differed = false;
      for (int32_t k = c; k <= last; ++k) {
        const int32_t steps = GetNoteStepsAboveMiddle(staff, symbols, k);
        // The larger of the two extremes so far, with a tie going to the one above.
        const int32_t running = above >= -below ? above : below;
        if (static_cast<int32_t>(symbols[k].duration) != duration) {
          weight = steps > running ? 99 : -99;
          differed = true;
          break;
        }
        above = std::max(above, steps);
        below = std::min(below, steps);
      }
      // Steps of +5 and -2 weigh 5; +3 and -3 weigh 0.
      if (!differed) weight = above > -below ? above : above < -below ? below : 0;
      sum += weight;
      groupEnd = last + 1;
      if (!(symbols[c].flags & kBeamedToNext)) break;
      c = last + 1;
    }
    // Zero counts as down, so a single note on the middle line gets a down stem. Chords weighing
    // +1 and -4 sum to -3 and point up. Modes 1 and 2 override the sum.
    bool down = sum >= 0;
    if (mode == 1) down = true;
    if (mode == 2) down = false;
    for (int32_t c = i; c < groupEnd;) {
      const int32_t last = FindChordEnd(staff, c);
      // Linked chords keep the direction they have, although their weight has counted in the sum
      // above.
      if (!IsChordLinked(staff, *(*staff)->symbols, c)) {
        bool d = down;
        uint32_t previous = At(staff, last)->duration;
        for (int32_t k = last; k >= c; --k) {
          StaffSymbol* s = At(staff, k);
          // The last member takes the group's direction, and it flips wherever the duration
          // changes on the way back. A half followed by two quarters in one chord thus gets
          // opposed stems.
          if (s->duration != previous) d = !d;
          previous = s->duration;
          s->flags = static_cast<uint16_t>(d ? (s->flags | kStemDown) : (s->flags & ~kStemDown));
          PlaceMarksForStem(staff, k);
        }
      }
      c = last + 1;
    }
    i = groupEnd;
  }
}

void AssignStaffStemDirections(StaffHandle staff) {
  if (Count(staff) == 0 || IsKind9Staff(staff)) return;
  AssignStemDirections(staff, 0, Count(staff));
}

void ComputeBeams(StaffHandle staff, int32_t first, int32_t count, bool byBeats, bool value, bool resetStems) {
  if (count <= 0 || first < 0) return;
  // The count is clipped to the symbols left after first; a first beyond the end produces an empty
  // range, which AutoBeamRange ignores.
  AutoBeamRange(staff, first, first + std::min(count, Count(staff) - first), byBeats, value, resetStems);
}

void RecomputeStaffStems(StaffHandle staff) {
  if (Count(staff) == 0 || IsKind9Staff(staff)) return;
  AssignStaffStemDirections(staff);
  ReshapeSlursInRange(staff, 0, Count(staff) - 1, false);
}

// Rewrites the beamed flag of each chord in the range, widened to whole chords. With value false
// the flags are cleared. Slurs are not reshaped here, even when stems change.
void AutoBeamRange(StaffHandle staff, int32_t first, int32_t end, bool byBeats, bool value, bool resetStems) {
  const int32_t count = Count(staff);
  if (count == 0 || end <= first) return;
  ScoreHandle score = (*staff)->score;
  const int32_t start = FindChordStart(staff, std::clamp(first, 0, count - 1));
  const int32_t rangeLast = FindChordEnd(staff, std::clamp(end - 1, 0, count - 1));
  const int32_t lastChordTick = GetSymbolTime(staff, FindChordStart(staff, rangeLast));
  int32_t walk = start;
  // Whether the first chord is joined to the one before is stored on that earlier chord, so the
  // walk starts there.
  if (byBeats && start > 0) walk = FindChordStart(staff, start - 1);
  if (resetStems)
    for (int32_t i = start; i <= rangeLast;) {
      const StaffSymbol* symbols = *(*staff)->symbols;
      i = IsChordLinked(staff, symbols, FindChordStart(staff, i)) ? FindChordEnd(staff, i) + 1 : ResetStemDirection(staff, i);
    }

  int32_t previousChord = -1;
  for (int32_t c = walk; c <= rangeLast;) {
    const int32_t last = FindChordEnd(staff, c);
    const StaffSymbol self = *At(staff, c);
    const StaffSymbol lastMember = *At(staff, last);
    const int32_t tick = GetSymbolTime(staff, c);
    const int32_t e = tick + static_cast<int32_t>(lastMember.duration);
    // Tied pieces count separately: the last one decides whether a beam can leave this chord, the
    // next chord's first one whether it can arrive.
    const int32_t p = GetLastPieceDuration(staff, last);
    const int32_t next = last + 1;
    const StaffSymbol* nextSymbol = At(staff, next);

    bool closes;
    int32_t limit = kBeamLimit;
    StaffSymbol* own = At(staff, c);
    if (GetTupletBlock(own, nullptr) && GetMeasureTupletByteAtTime(score, tick) != 0) {
      // Inside a tuplet: bit 12 tells whether this ends a tuplet beat; groups
      // close on counted beats and bars, and reach up to a whole note.
      own->flags2 = static_cast<uint16_t>(own->flags2 & ~0x1000);
      bool longEnough = p >= kBeamLimit;
      if (!longEnough && nextSymbol && nextSymbol->pitch >= 0 && GetTupletBlock(nextSymbol, nullptr)) {
        const int32_t n = nextSymbol->flags2 & 0x0F, mm = (nextSymbol->flags2 >> 4) & 0x0F;
        // Scales the sounding length back to the written one: a quarter triplet of 26880 times 3 /
        // 2 is 40320 and reaches the limit, an eighth triplet of 13440 gives 20160 and does not.
        longEnough = mm > 0 && MulDivRound(static_cast<int32_t>(nextSymbol->duration), n, mm) >= kBeamLimit;
      }
      if (longEnough) own->flags2 = static_cast<uint16_t>(own->flags2 | 0x1000);
      // Comparing the tick before the end with the end itself asks whether the note stops exactly
      // on a boundary, whatever its length.
      closes = TimeToBeatCode(score, e - 1) != TimeToBeatCode(score, e) ||
               FindMeasureAtTime(score, e - p) != FindMeasureAtTime(score, e);
      limit = kWholeTicks;
    } else if (byBeats) {
      // With each beat of 4/4 marked, an eighth at offset 0 ends at 20160 inside the same code and
      // stays open; the one at 20160 ends at 40320 under a new code and closes.
      closes = TimeToBeatCode(score, e - p) != TimeToBeatCode(score, e);
    } else {
      closes = FindMeasureAtTime(score, tick) != FindMeasureAtTime(score, e);
    }
    // Under the common-time sign the four eighths of a half bar share a beam.
    if (closes && byBeats && nextSymbol && previousChord >= 0) {
      const int32_t m = FindMeasureAtTime(score, tick);
      TimeSignature ts{};
      GetMeasureTimeSignature(score, m, &ts);
      const int32_t code = TimeToBeatCode(score, tick) % 128;
      const int32_t offset = tick - GetMeasureStartTime(score, m);
      const int32_t beat = BeatLength(ts);
      // With each beat marked, the eighth at offset 20160 has code 0 and carries the beam on to
      // the second beat, while the one at 60480 has code 1 and still closes, giving groups of
      // four. The chords on both sides must be eighths as well.
      if (ts.commonTime && IsCommonTimeEligible(&ts) && self.duration == kEighthTicks && p == kEighthTicks &&
          code % 2 == 0 && offset % beat == beat / 2 && nextSymbol->duration == kEighthTicks &&
          At(staff, previousChord)->duration == kEighthTicks)
        closes = false;
    }

    if (closes || !nextSymbol) {
      SetChordBeamed(staff, c, last, false);
    } else {
      // Without byBeats the range's last chord is not joined to what follows it, since that lies
      // outside the request.
      const bool possible = (byBeats || tick < lastChordTick) && next < count && self.pitch != kFillerPitch &&
                            nextSymbol->pitch != kFillerPitch;
      const StaffSymbol* symbols = *(*staff)->symbols;
      if (IsChordLinked(staff, symbols, c) || IsChordLinked(staff, symbols, next)) {
        SetChordBeamed(staff, c, last, false);
      } else if (!byBeats) {
        // Here the caller's value is applied whatever the durations are, and rests do not break
        // the beam.
        SetChordBeamed(staff, c, last, possible && value);
      } else if (!possible || (self.pitch < 0 && !HasImplicitTuplet(static_cast<int32_t>(self.duration))) ||
                 (nextSymbol->pitch < 0 && !HasImplicitTuplet(static_cast<int32_t>(nextSymbol->duration)))) {
        SetChordBeamed(staff, c, last, false);
      } else {
        SetChordBeamed(staff, c, last, value && p < limit && GetFirstPieceDuration(staff, next) < limit);
      }
    }
    previousChord = c;
    c = last + 1;
  }

  if (resetStems) {
    // From the start of the first beam group touching the range to the end of the last.
    int32_t from = walk;
    // A direction comes from the sum over a whole group, so starting in the middle could give one
    // beam opposed stems.
    while (from > 0) {
      const int32_t before = FindChordStart(staff, from - 1);
      if (!(At(staff, before)->flags & kBeamedToNext)) break;
      from = before;
    }
    int32_t to = rangeLast;
    while (to + 1 < count && (At(staff, FindChordStart(staff, to))->flags & kBeamedToNext)) to = FindChordEnd(staff, to + 1);
    AssignStemDirections(staff, from, to + 1);
  }
}

// Cuts a duration starting at tick into pieces that respect the marked beats; the pieces add up to
// the duration. A duration of zero or less gives an empty list.
std::vector<int32_t> SplitDurationAtBeats(StaffHandle staff, int32_t tick, int32_t duration) {
  std::vector<int32_t> pieces;
  if (!staff || !*staff || duration <= 0) return pieces;
  ScoreHandle score = (*staff)->score;
  int64_t t = tick, remaining = duration;
  while (remaining > 0 && pieces.size() < 4096) {
    const int32_t b = TimeToBeatCode(score, static_cast<int32_t>(t));
    const int64_t beatStart = BeatCodeToTime(score, b), next = BeatCodeToTime(score, b + 1);
    const int64_t B = next - beatStart;
    // With no later boundary to be found, the whole remainder is taken as the distance.
    const int64_t toBeat = next > t ? next - t : remaining;
    const int64_t p = std::min(remaining, toBeat);
    int64_t piece = p;
    // Less than a full group is left, so the smallest component goes first and the larger ones
    // start on stronger positions. From offset 10080 to a boundary at 40320, p is 30240, or 20160
    // + 10080: the first piece is 10080 and the next 20160. A p under 315 stays whole.
    if (B <= 0 || p < B) {
      // The smallest note value among those that make up p.
      int64_t left = p, smallest = 0;
      for (int64_t v = kWholeTicks; v >= 315 && left > 0; v /= 2)
        if (left >= v) {
          left -= v;
          smallest = v;
        }
      if (smallest > 0) piece = smallest;
    } else {
      piece = B;
      const int32_t m = FindMeasureAtTime(score, static_cast<int32_t>(t));
      TimeSignature ts{};
      GetMeasureTimeSignature(score, m, &ts);
      const int32_t n = ts.numerator;
      // Full groups may merge into one note. With each beat of 4/4 marked, 80640 from the barline
      // stays one piece, while 120960 is no plain value and becomes 40320 then 80640. In 3/4 the
      // half is cut into two quarters.
      if (remaining > B && n % 3 != 0 && n % 5 != 0 && n % 7 != 0) {
        int64_t sum = B, code = b + 1;
        while (remaining > sum && code < b + 128) {
          const int64_t a = BeatCodeToTime(score, static_cast<int32_t>(code)),
                        z = BeatCodeToTime(score, static_cast<int32_t>(code + 1));
          // Codes past the measure's last group all map to its end, so a merge cannot cross the
          // barline.
          if (z <= a) break;
          sum += z - a;
          ++code;
        }
        bool plain = false;
        for (int64_t v = 645120; v >= 1 && !plain; v /= 2) plain = v == remaining;
        if (remaining == sum && plain) piece = remaining;
      }
    }
    if (piece <= 0) piece = remaining;
    pieces.push_back(static_cast<int32_t>(piece));
    t += piece;
    remaining -= piece;
  }
  return pieces;
}
