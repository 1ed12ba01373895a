/*
 * Splits measures into syllable slots and ties lyric text to them. CollectMeasureSyllableSlots
 * makes one measure's slots from its notes or from time divisions, and the walk counts syllables
 * through the measures with it. The walk keeps its position in one shared state, so
 * BeginSyllableWalk has to come before NextSyllable and GetCurrentSyllableText, and each step
 * needs the same slots buffer back, still filled. Around a structural edit, NumberScoreSymbols
 * writes ids into the symbols, SaveScoreSyllables records syllables relative to those ids, and the
 * restore finds the symbols again and rebuilds the text of each measure.
 */
#include "text/lyrics/lyric_syllables.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/text/text_encoding.h"
#include "graphics/graphics_port.h"
#include "graphics/fonts/port_text.h"
#include "score/time/measure_table.h"
#include "score/objects/object_anchors.h"
#include "score/score_handles.h"
#include "score/score_host.h"
#include "score/score_record.h"
#include "score/score_resolution.h"
#include "score/staff_symbols.h"
#include "score/links/symbol_geometry.h"
#include "text/staff_texts/staff_texts.h"
#include "text/strings/styled_string.h"

namespace {

// Without an engraving hook the output position equals the layout position, so callers need no
// test for the hook.
int32_t OutputXOfTime(ScoreHandle score, int32_t tick) {
  if (auto x = ScoreEngraving().GetXOfTime) return x(score, tick);
  return TimeToXPosition(score, tick);
}

// Saturates instead of wrapping: -3 becomes 0 and 70000 becomes 65535. A position left of its
// measure's start therefore reads as 0, not as a huge value.
uint16_t U16(int64_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535)); }

// The clamps keep the count within the kMaxSyllableSlots entries that callers provide. An unknown
// mode yields no slot.
int32_t DivisionSlotCount(ScoreHandle score, int32_t mode, int32_t divisionCount, int32_t measure) {
  switch (mode) {
    // One slot in every divisionCount-th measure: with 4, measures 0, 4 and 8 get one and the
    // others none. Testing for a positive count first also keeps the modulo from dividing by zero.
    case 0: return divisionCount > 0 && measure % divisionCount == 0 ? 1 : 0;
    case 1: return std::clamp(divisionCount, 0, kMaxSyllableSlots);
    case 2: case 3: return std::clamp(GetMeasureBeatGrouping(score, measure), 0, kMaxSyllableSlots);
    case 4: {
      TimeSignature sig{};
      GetMeasureTimeSignature(score, measure, &sig);
      return std::clamp<int32_t>(sig.numerator, 0, kMaxSyllableSlots);
    }
    default: return 0;
  }
}

// Start of division k, relative to the measure's start. The 64-bit duration makes the products
// 64-bit too, so they are narrowed only after the division.
int32_t DivisionOffset(int32_t mode, int32_t k, int64_t duration, int32_t n) {
  if (n <= 0 || mode == 0) return 0;
  // Adding n before dividing by 2n rounds to the nearest tick. For k = 2, duration 100 and n = 3
  // this gives 403 / 6 = 67, where the truncating line below gives 66.
  if (mode == 2 || mode == 3) return static_cast<int32_t>((k * duration * 2 + n) / (2 * n));  // rounded
  return static_cast<int32_t>(k * duration / n);
}

// Tries the most specific source first: the symbol's own bounds if they are not empty, then the
// notation hook's width for the staff, then the value stored with the text bands.
int32_t HeadWidth(StaffHandle staff, int32_t index) {
  Rect32 bounds{};
  if (auto b = (*staff)->kindHandlers.GetStaffSymbolBounds)
    if (b(staff, index, &bounds) && bounds.right > bounds.left) return bounds.right - bounds.left;
  if (auto w = ScoreNotation().GetNoteHeadWidth) return w(staff);
  return static_cast<int32_t>((*staff)->textBands.noteHeadValue);
}

}  // namespace

// Returns the number of slots filled; the array needs room for kMaxSyllableSlots. Offsets and
// positions are relative to the measure's start, and fields that were not asked for stay zero in
// the slots built here. Divisions are used only when the notes gave no slot and withFallback is
// set.
int32_t CollectMeasureSyllableSlots(SyllableSlot* slots, StaffHandle staff, int32_t mode, int32_t divisionCount,
                                    int32_t measure, bool withPositions, bool withTimes, bool withFallback) {
  if (!slots || !staff || !(*staff)->score || measure < 0) return 0;
  ScoreHandle score = (*staff)->score;
  // The step can lead to an earlier measure, and everything below then describes that one. The
  // lower bound keeps the measure from going negative.
  if (auto step = ScoreEngraving().StepBackOverSpecialMeasures) measure = std::max(step(staff, measure), 0);
  // Sung staves give one slot per neume whatever the band's mode; a measure
  // without notes falls back to its divisions as any other.
  const bool sungStaff = (*staff)->kind == kFourLineStaff;
  if (sungStaff)
    if (auto sung = ScoreNotation().CollectSungSyllableSlots)
      if (const int32_t n = sung(slots, staff, measure, withPositions, withTimes); n > 0 || !withFallback) return n;
  // Two adjacent start times give the measure's span; the end is exclusive, so a note exactly at
  // next belongs to the following measure.
  const int64_t start = GetMeasureStartTime(score, measure);
  const int64_t next = GetMeasureStartTime(score, measure + 1);
  const int32_t startX = TimeToXPosition(score, static_cast<int32_t>(start));
  const int32_t startOutX = OutputXOfTime(score, static_cast<int32_t>(start));
  int32_t n = 0;
  // Only mode 3 takes slots from notes. A sung staff arriving here has no slots from its hook and
  // goes straight on to the divisions.
  if ((*staff)->kind != kLyricsLineStaff && !sungStaff && mode == 3) {
    const int32_t count = (*staff)->symbolCount;
    int32_t i = 0;
    while (i < count && GetSymbolTime(staff, i) < start) ++i;
    const StaffSymbol* first = GetStaffSymbol(staff, i);
    // A filler at the first position skips the note scan, so n stays 0 and the divisions can take
    // over.
    if (first && first->pitch != kFillerPitch) {
      while (i < count && n < kMaxSyllableSlots) {
        // Read before the chord loop moves i on: the slot's time comes from the first chord
        // member, while its duration and position come from the last.
        const int32_t tick = GetSymbolTime(staff, i);
        if (tick >= next) break;
        bool memberWasNote = false;
        // Runs to the last member of a chord, so a whole chord makes one slot. memberWasNote
        // covers the members passed over; the last one is judged by its own pitch below.
        while (i + 1 < count && ((*(*staff)->symbols)[i].flags & chordNext)) {
          memberWasNote = memberWasNote || (*(*staff)->symbols)[i].pitch >= 0;
          ++i;
        }
        const StaffSymbol& s = (*(*staff)->symbols)[i];
        bool makes = s.pitch >= 0;
        // A rest makes no slot but marks the slot before it, if this measure has one. When the
        // chord's last member is a rest and an earlier member was a note, the chord still gets its
        // slot. The marking has to precede n++, or it would hit the new slot.
        if (s.pitch == kRestPitch) {
          if (n > 0) slots[n - 1].slotKind = kNoteBeforeRestSlot;
          makes = memberWasNote;
        }
        if (makes) {
          SyllableSlot& slot = slots[n++];
          std::memset(&slot, 0, sizeof slot);
          slot.slotKind = kNoteSlot;
          if (withTimes) {
            slot.timeOffset = static_cast<int32_t>(tick - start);
            // The value 32767 stands for no offset. Others are scaled from 256ths of a quarter to
            // ticks, so 128 gives half of kQuarterTicks.
            slot.playOffset = s.playOffset == 32767 ? 0 : MulDivRound(s.playOffset, kQuarterTicks, 256);
          }
          // Added in 64 bits so that a long duration cannot overflow. A note ending exactly at
          // next does not count as running past the end.
          slot.pastMeasureEnd = static_cast<int64_t>(tick) + s.duration > next;
          if (withPositions) {
            slot.x = U16(GetSymbolLayoutX(staff, i) - startX);
            slot.outputX = U16(GetSymbolDisplayX(staff, i) - startOutX);
            slot.headWidth = U16(HeadWidth(staff, i));
          }
        }
        ++i;
      }
    }
  }
  if (n == 0 && withFallback) {
    const int32_t divisions = DivisionSlotCount(score, mode, divisionCount, measure);
    for (int32_t k = 0; k < divisions; ++k) {
      SyllableSlot& slot = slots[n++];
      std::memset(&slot, 0, sizeof slot);
      slot.slotKind = kDivisionSlot;
      const int32_t offset = DivisionOffset(mode, k, next - start, divisions);
      if (withTimes) slot.timeOffset = offset;
      if (withPositions) {
        slot.x = U16(TimeToXPosition(score, static_cast<int32_t>(start + offset)) - startX);
        slot.outputX = U16(OutputXOfTime(score, static_cast<int32_t>(start + offset)) - startOutX);
      }
    }
  }
  // A slot is as wide as the distance to the next one, and the last runs to the end of the note
  // area. Only the layout width adds the trailing space. With x at 10 and 40, an area of 100 and
  // 20 trailing, the widths are 30 and 80; the same output positions would give 30 and 60.
  if (withPositions && n > 0) {
    for (int32_t k = 0; k + 1 < n; ++k) {
      slots[k].width = U16(static_cast<int32_t>(slots[k + 1].x) - slots[k].x);
      slots[k].outputWidth = U16(static_cast<int32_t>(slots[k + 1].outputX) - slots[k].outputX);
    }
    const int32_t area = GetMeasureNoteAreaWidth(score, measure);
    slots[n - 1].width = U16(area + GetMeasureTrailingSpace(score, measure) - slots[n - 1].x);
    slots[n - 1].outputWidth = U16(area - slots[n - 1].outputX);
  }
  return n;
}

// Changes the font of the current port and leaves it changed. A null style keeps the font as it
// is.
void SetLyricRunFont(StaffHandle staff, const TextStyle* style) {
  if (!style) return;
  int32_t size = style->tsSize;
  // Scales relative to a staff size of 72: a 12 point style on a staff of size 36 becomes 6. This
  // happens before the conversion to the output resolution.
  if (staff && (*staff)->textBands.textFollowsSize) size = size * (*staff)->textBands.staffSize / 72;
  TextFont(style->tsFont);
  TextFace(static_cast<uint8_t>(style->tsFace & 0x7F));
  TextSize(static_cast<float>(ScaleToResolution(size)));
}

// Writes into each slot the x where its syllable's text ends, every syllable starting afresh at
// startX. Slots that the text does not reach keep 0. Without runs, the font already set in the
// port is used throughout, so the caller has to set it.
void MeasureSyllableTextEnds(StaffHandle staff, SyllableSlot* slots, int32_t startX, int32_t slotCount,
                             const char* text, const TEStyleRecord* runs) {
  if (!slots || slotCount <= 0) return;
  for (int32_t k = 0; k < slotCount; ++k) slots[k].textEndX = 0;
  if (!text) return;
  GraphicsPort* port = GetCurrentPort();
  const int32_t length = static_cast<int32_t>(std::strlen(text));
  double x = startX;
  int32_t slot = 0;
  size_t run = 0;
  const auto width = [&](int32_t offset, int32_t count) {
    return port ? static_cast<double>(MeasurePortText(port, text, offset, count)) : 0.0;
  };
  bool pending = false;  // text measured since the last separator
  for (int32_t i = 0; i < length && slot < slotCount;) {
    // Switches fonts before the character at i is measured. The loop catches up on all runs begun
    // by then, because skipped text can pass several at once; the last one applied wins. The final
    // entry of runs is never applied as a style.
    if (runs)
      while (run + 1 < runs->runs.size() && runs->runs[run].startChar <= i) {
        const int16_t index = runs->runs[run].styleIndex;
        if (index >= 0 && index < static_cast<int16_t>(runs->styleTable.size())) {
          const TextStyle s = StyleEntryToTextStyle(runs->styleTable[static_cast<size_t>(index)]);
          SetLyricRunFont(staff, &s);
        }
        ++run;
      }
    const char c = text[i];
    // A group of line breaks counts as one blank in width and does not end the syllable.
    if (c == '\r' || c == '\n') {
      while (i < length && (text[i] == '\r' || text[i] == '\n')) ++i;
      x = static_cast<int32_t>(x + width(0, 0) + (port ? MeasurePortText(port, " ", 0, 1) : 0));
      pending = true;
      continue;
    }
    // Text from "$(" to ")" takes no width, and a separator inside it does not end the syllable.
    // Without a closing character the rest of the text is skipped. The square brackets below work
    // the same way.
    if (c == '$' && i + 1 < length && text[i + 1] == '(') {
      const char* close = std::strchr(text + i, ')');
      i = close ? static_cast<int32_t>(close - text) + 1 : length;
      continue;
    }
    if (c == '[') {
      const char* close = std::strchr(text + i, ']');
      i = close ? static_cast<int32_t>(close - text) + 1 : length;
      continue;
    }
    // Two separators in a row use up a slot whose text end is startX, which keeps later syllables
    // on their own slots.
    if (IsSyllableSeparator(c)) {
      slots[slot++].textEndX = U16(static_cast<int64_t>(x));
      x = startX;
      pending = false;
      ++i;
      continue;
    }
    // Steps by whole UTF-8 characters so that a multi-byte one is measured in one piece. The
    // minimum of one byte guarantees that the loop moves on.
    const int32_t next = NextUtf8CharOffset(reinterpret_cast<const uint8_t*>(text), i, length);
    const int32_t step = next > i ? next - i : 1;
    // The sum is cut to a whole number after each character: three characters of 5.6 end at 15,
    // not 16.
    x = static_cast<int32_t>(x + width(i, step));
    pending = true;
    i += step;
  }
  // The last syllable usually has no separator behind it to store its end, so it is stored here.
  if (pending && slot < slotCount) slots[slot].textEndX = U16(static_cast<int64_t>(x));
}

// Finds the byte range of a syllable by counting separators; the end includes the syllable's own
// separator. In "la le lu", index 1 gives 3 to 6. Index 5 gives the empty range 8 to 8 and a
// remainder of 3, the number of separators that were lacking.
void StyledStringSyllableBounds(const char* string, int32_t index, int32_t* start, int32_t* end,
                                int32_t* remainder) {
  const char* text = GetStyledStringText(string);
  if (!text) text = "";
  const int32_t length = static_cast<int32_t>(std::strlen(text));
  int32_t s = 0, found = 0;
  for (int32_t i = 0; i < length && found < index; ++i)
    if (IsSyllableSeparator(text[i])) {
      ++found;
      s = i + 1;
    }
  if (found < index) s = length;
  int32_t e = length;
  for (int32_t i = s; i < length; ++i)
    if (IsSyllableSeparator(text[i])) {
      e = i + 1;
      break;
    }
  if (start) *start = s;
  if (end) *end = e;
  if (remainder) *remainder = index - found;
}

// ---- The walk ----

namespace {

// The syllable number runs through the whole staff from 0, so syllable minus before is the index
// within the current measure. The cached text is valid only for the verse and measure stored
// beside it.
struct SyllableWalk {
  StaffHandle staff = nullptr;
  int32_t band = 0;
  int32_t measure = 0;
  int32_t before = 0;  // syllables in the measures before the current one
  int32_t slotCount = 0;
  int32_t syllable = 0;
  std::string cache;
  int32_t cacheVerse = -1;
  int32_t cacheMeasure = -1;
};
// There is a single walk at a time: beginning another one discards the position of the first.
SyllableWalk gWalk;

// Moves forward until the current syllable lies in the current measure, relying on slots still
// holding that measure. With slot counts 3, 0 and 2, syllable 3 passes measure 1 and lands on
// index 0 of measure 2. Past the last measure it returns 0, with outMeasure set to the measure
// count.
int16_t WalkTo(SyllableSlot* slots, SyllableSlot* outSlot, int32_t* outMeasure, int32_t* outIndex) {
  StaffHandle staff = gWalk.staff;
  const TextBand* band = GetStaffTextBand(staff, gWalk.band);
  if (outSlot) std::memset(outSlot, 0, sizeof *outSlot);
  if (!band || !slots) return 0;
  ScoreHandle score = (*staff)->score;
  const int32_t measures = (*score)->targetMeasureCount;
  while (gWalk.measure < measures) {
    if (gWalk.syllable < gWalk.before + gWalk.slotCount) {
      const int32_t index = gWalk.syllable - gWalk.before;
      if (outSlot) {
        *outSlot = slots[index];
        const int32_t start = GetMeasureStartTime(score, gWalk.measure);
        // Slots are relative to their measure; the copy handed out is made absolute, while the
        // buffer stays relative for the next step.
        outSlot->timeOffset += start;
        outSlot->x = U16(outSlot->x + TimeToXPosition(score, start));
        outSlot->outputX = U16(outSlot->outputX + OutputXOfTime(score, start));
      }
      if (outMeasure) *outMeasure = gWalk.measure;
      if (outIndex) *outIndex = index;
      return 1;
    }
    // The old count has to be added before the new measure's count replaces it.
    gWalk.before += gWalk.slotCount;
    ++gWalk.measure;
    gWalk.slotCount = gWalk.measure < measures
                          ? CollectMeasureSyllableSlots(slots, staff, band->syllableMode, band->divisionCount,
                                                        gWalk.measure, true, true, true)
                          : 0;
  }
  if (outMeasure) *outMeasure = measures;
  if (outIndex) *outIndex = 0;
  // The slot was zeroed at the top, so it now holds just the time and position of the score's end.
  if (outSlot) {
    const int32_t end = GetMeasureStartTime(score, measures);
    outSlot->timeOffset += end;
    outSlot->x = U16(outSlot->x + TimeToXPosition(score, end));
    outSlot->outputX = U16(outSlot->outputX + OutputXOfTime(score, end));
  }
  return 0;
}

}  // namespace

// Starts from a fresh state, which also drops the cached text. A negative syllable counts as 0.
int16_t BeginSyllableWalk(SyllableSlot* slots, StaffHandle staff, int32_t band, int32_t syllable,
                          SyllableSlot* outSlot, int32_t* outMeasure, int32_t* outIndex) {
  gWalk = SyllableWalk{};
  gWalk.staff = staff;
  gWalk.band = band;
  gWalk.syllable = syllable < 0 ? 0 : syllable;
  const TextBand* b = GetStaffTextBand(staff, band);
  if (!b || !slots) {
    if (outSlot) std::memset(outSlot, 0, sizeof *outSlot);
    return 0;
  }
  // WalkTo collects slots only when it moves to a new measure, so those of measure 0 must be
  // loaded here.
  gWalk.slotCount = CollectMeasureSyllableSlots(slots, staff, b->syllableMode, b->divisionCount, 0, true, true, true);
  return WalkTo(slots, outSlot, outMeasure, outIndex);
}

// The caller must pass the buffer of the previous step unchanged, since it is refilled only at a
// measure change. Returns 0 when no walk was begun.
int16_t NextSyllable(SyllableSlot* slots, SyllableSlot* outSlot, int32_t* outMeasure, int32_t* outIndex) {
  if (!gWalk.staff) return 0;
  ++gWalk.syllable;
  return WalkTo(slots, outSlot, outMeasure, outIndex);
}

// Copies the syllable without its separator; out needs room for kBandTextBufferSize bytes. Measure
// text is fetched once and kept until the verse or measure changes or a new walk begins, so edits
// made in between do not show. Too few syllables in the text give an empty string.
void GetCurrentSyllableText(char* out, int32_t verse) {
  if (!out) return;
  out[0] = 0;
  if (!gWalk.staff) return;
  if (verse != gWalk.cacheVerse || gWalk.measure != gWalk.cacheMeasure) {
    char buffer[kBandTextBufferSize];
    GetStaffTextAt(gWalk.staff, gWalk.measure, verse, gWalk.band, buffer, nullptr);
    gWalk.cache = buffer;
    gWalk.cacheVerse = verse;
    gWalk.cacheMeasure = gWalk.measure;
  }
  const std::string& text = gWalk.cache;
  size_t at = 0;
  // The increment also runs after the last counted separator, so at ends on the first character
  // behind it.
  for (int32_t skip = gWalk.syllable - gWalk.before; skip > 0 && at < text.size(); ++at)
    if (IsSyllableSeparator(text[at])) --skip;
  size_t n = 0;
  while (at + n < text.size() && !IsSyllableSeparator(text[at + n]) && n < kBandTextBufferSize - 1) ++n;
  std::memcpy(out, text.data() + at, n);
  out[n] = 0;
}

// ---- Around structural edits ----

void NumberScoreSymbols(ScoreHandle score) {
  if (!score) return;
  for (int32_t s = 0; s < (*score)->staffCount; ++s) {
    StaffHandle staff = GetScoreStaff(score, s);
    for (int32_t i = 0; i < (*staff)->symbolCount; ++i) {
      // Ids start at 1 because lookups treat 0 as no id. They are unique only within a staff.
      const int32_t id = i + 1;
      // Overwrites the first four bytes of extra; copying bytes makes no demand on the field's
      // alignment.
      std::memcpy((*(*staff)->symbols)[i].extra, &id, sizeof id);
    }
  }
}

// Gives the symbol's present time, which may differ from its time when it was numbered, or -1 when
// no symbol carries the id any more.
int32_t FindSymbolTimeById(StaffHandle staff, int32_t id) {
  if (!staff || id <= 0) return -1;
  for (int32_t i = 0; i < (*staff)->symbolCount; ++i) {
    int32_t own = 0;
    std::memcpy(&own, (*(*staff)->symbols)[i].extra, sizeof own);
    if (own == id) return GetSymbolTime(staff, i);
  }
  return -1;
}

namespace {

// Takes the last symbol not later than the tick, relying on symbols being in time order. Returns
// -1 when there is none or when it was never numbered.
int32_t SymbolIdAtOrBefore(StaffHandle staff, int32_t tick, int32_t* noteTick) {
  int32_t found = -1;
  for (int32_t i = 0; i < (*staff)->symbolCount; ++i) {
    const int32_t t = GetSymbolTime(staff, i);
    if (t > tick) break;
    found = i;
  }
  if (found < 0) return -1;
  *noteTick = GetSymbolTime(staff, found);
  int32_t id = 0;
  std::memcpy(&id, (*(*staff)->symbols)[found].extra, sizeof id);
  return id > 0 ? id : -1;
}

bool AppendSaved(std::vector<SavedSyllable>* list, const SavedSyllable& entry) {
  list->push_back(entry);
  return true;
}

}  // namespace

// The syllable number decides last: the text left over after the last slot shares that slot's tick
// and must stay behind it.
bool CompareSavedSyllables(const SavedSyllable& a, const SavedSyllable& b) {
  const int32_t sa = (*a.staff)->index, sb = (*b.staff)->index;
  if (sa != sb) return sa < sb;
  if (a.verse != b.verse) return a.verse < b.verse;
  if (a.tick != b.tick) return a.tick < b.tick;
  return a.syllable < b.syllable;
}

// NumberScoreSymbols has to run first, since the entries refer to symbols by the ids it writes.
// The returned list owns its texts, and RestoreScoreSyllables or DisposeSavedSyllables releases
// both. Null means no score or no memory for the list.
SavedSyllableList SaveScoreSyllables(ScoreHandle score, int32_t band) {
  if (!score) return nullptr;
  std::vector<SavedSyllable> saved;
  SyllableSlot slots[kMaxSyllableSlots];
  for (int32_t s = 0; s < (*score)->staffCount; ++s) {
    StaffHandle staff = GetScoreStaff(score, s);
    const TextBand* b = GetStaffTextBand(staff, band);
    if (!b) continue;
    // Band 1 is always split by notes, whatever mode it stores; measures without notes still fall
    // back to divisions.
    const int32_t mode = band == 1 ? 3 : b->syllableMode;
    const int32_t divisions = band == 1 ? 0 : b->divisionCount;
    for (int32_t m = 0; m < (*score)->targetMeasureCount; ++m) {
      const int32_t n = CollectMeasureSyllableSlots(slots, staff, mode, divisions, m, false, true, true);
      if (n == 0) continue;
      const int32_t start = GetMeasureStartTime(score, m);
      for (int32_t verse = 0; verse < 256; ++verse) {
        if (FindBandItemAt(staff, band, m, verse) < 0) continue;
        const char* string = GetBandItemText(staff, m, verse, band, nullptr);
        const int32_t textLength = static_cast<int32_t>(std::strlen(GetStyledStringText(string)));
        // One round more than there are slots, to catch surplus text. With two slots and "a b c
        // d", the entries are "a ", "b " and "c d".
        for (int32_t k = 0; k <= n; ++k) {
          int32_t from = 0, to = 0;
          StyledStringSyllableBounds(string, k, &from, &to, nullptr);
          if (k == n) to = textLength;  // the text after the last slot's syllable
          if (to <= from) continue;
          SavedSyllable e{};
          e.staff = staff;
          e.measure = static_cast<int16_t>(m);
          e.verse = static_cast<int16_t>(verse);
          e.syllable = static_cast<int16_t>(k);
          // The extra entry keeps the last slot's time, so that it comes back
          // into the same measure right after it.
          e.timeOffset = slots[k < n ? k : n - 1].timeOffset;
          e.tick = start + e.timeOffset;
          int32_t noteTick = e.tick;
          e.noteId = SymbolIdAtOrBefore(staff, e.tick, &noteTick);
          // Keeps the distance to the symbol: a syllable at 600 over a symbol at 480 stores 120,
          // and comes back at 1080 if that symbol moves to 960.
          e.noteOffset = e.noteId < 0 ? 0 : e.tick - noteTick;
          GetStyledStringStyleAt(string, from, &e.style);
          e.text = CopyStyledSubstring(string, from, to, nullptr);
          if (!e.text) continue;
          AppendSaved(&saved, e);
        }
      }
    }
  }
  std::stable_sort(saved.begin(), saved.end(), CompareSavedSyllables);
  auto list = NewRecordHandle<SavedSyllable>(static_cast<int32_t>(saved.size()), MakeTag("xtsh"));
  if (!list) {
    // Until the list exists the texts belong to the entries in the vector, so they must be
    // released here. After the copy below, the list owns them.
    for (SavedSyllable& e : saved) DisposeStyledString(e.text);
    return nullptr;
  }
  if (!saved.empty()) std::memcpy(*list, saved.data(), sizeof(SavedSyllable) * saved.size());
  return list;
}

namespace {

// Works out the new times first, then rebuilds the text measure by measure. The entries' sort
// order puts the syllables of a measure in sequence, and the texts stay owned by the list.
void RestoreSyllableTexts(ScoreHandle score, int32_t band, SavedSyllableList list) {
  const int32_t count = RecordCount(list);
  for (int32_t i = 0; i < count; ++i) {
    SavedSyllable& e = (*list)[i];
    // When the symbol is gone or none was recorded, the syllable returns to its old tick.
    const int32_t t = e.noteId >= 0 ? FindSymbolTimeById(e.staff, e.noteId) : -1;
    e.newTick = t >= 0 ? t + e.noteOffset : e.tick;
  }
  for (int32_t s = 0; s < (*score)->staffCount; ++s) {
    StaffHandle staff = GetScoreStaff(score, s);
    bool any = false;
    for (int32_t i = 0; i < count && !any; ++i) any = (*list)[i].staff == staff;
    // A staff without saved entries is passed over, so its texts are not deleted.
    if (!any) continue;
    // The old texts go first; otherwise measures that no longer receive a syllable would keep
    // theirs.
    DeleteStaffTextsOfKind(staff, band);
    for (int32_t verse = 0; verse < 256; ++verse)
      for (int32_t m = 0; m < (*score)->targetMeasureCount; ++m) {
        const int32_t from = GetMeasureStartTime(score, m), to = GetMeasureStartTime(score, m + 1);
        std::string joined;
        TextStyle style{};
        bool first = true;
        for (int32_t i = 0; i < count; ++i) {
          const SavedSyllable& e = (*list)[i];
          // The start is inclusive and the end exclusive, so a syllable exactly on a boundary
          // joins the later measure only.
          if (e.staff != staff || e.verse != verse || e.newTick < from || e.newTick >= to) continue;
          const char* text = GetStyledStringText(e.text);
          // One style serves the whole measure text, that of its first syllable. Later pieces
          // bring their own separator; a blank is put in only where the text so far lacks one, so
          // that two syllables do not merge.
          if (first) style = e.style;
          else if (!joined.empty() && !IsSyllableSeparator(joined.back())) joined += ' ';
          joined += text ? text : "";
          first = false;
        }
        if (!first) SetStaffTextAt(staff, m, verse, band, joined.c_str(), &style);
      }
    UpdateLyricItemLines(staff);
  }
}

// Releases the texts but not the list's handle, which either the anchor store or
// DisposeSavedSyllables frees.
void FreeSavedTexts(SavedSyllableList list) {
  for (int32_t i = 0; i < RecordCount(list); ++i) {
    DisposeStyledString((*list)[i].text);
    (*list)[i].text = nullptr;
  }
}

Handle SaveBand1(ScoreHandle score, int16_t) { return AsHandle(SaveScoreSyllables(score, 1)); }
Handle SaveBand2(ScoreHandle score, int16_t) { return AsHandle(SaveScoreSyllables(score, 2)); }
// The anchor store frees the handle itself; the texts it holds are ours.
void RestoreBand(ScoreHandle score, int32_t band, Handle saved) {
  auto list = reinterpret_cast<SavedSyllableList>(saved);
  if (!list) return;
  // Without a score nothing is put back, but the texts are still freed below.
  if (score) RestoreSyllableTexts(score, band, list);
  FreeSavedTexts(list);
}
void RestoreBand1(ScoreHandle score, int16_t, Handle saved) { RestoreBand(score, 1, saved); }
void RestoreBand2(ScoreHandle score, int16_t, Handle saved) { RestoreBand(score, 2, saved); }

}  // namespace

// Uses up the list in either case: the caller must not touch it afterwards.
void RestoreScoreSyllables(ScoreHandle score, int32_t band, SavedSyllableList list) {
  if (score && list) RestoreSyllableTexts(score, band, list);
  DisposeSavedSyllables(list);
}

// Hooks the syllables into the anchor store's save and restore. The numbering proc belongs with
// them, because the saved entries rely on its ids.
void FillSyllableAnchorKeepers(ObjectAnchorProcs* procs) {
  if (!procs) return;
  procs->NumberStaffSymbols = NumberScoreSymbols;
  procs->band1Syllables = {SaveBand1, RestoreBand1};
  procs->band2Syllables = {SaveBand2, RestoreBand2};
}

void DisposeSavedSyllables(SavedSyllableList list) {
  if (!list) return;
  // The texts are reached through the list, so they have to go before its handle.
  FreeSavedTexts(list);
  DisposeRecordHandle(list);
}
