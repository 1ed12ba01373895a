/*
 * Fits lyric and chord text to the notes of a staff. A LyricLineIterator holds the text of one
 * measure and verse: LoadLyricLine fills it with the note slots and the text, FitLyricLineText
 * brings the number of syllables to the number of slots, StoreLyricLine writes the line back, and
 * NextLyricLine moves on, for lyrics in play order if there is one. WidenMeasuresForLyrics leaves
 * the text alone and raises measure width factors where syllables need more room. The verse line
 * functions change on which line a verse is shown and then set the lyrics out again.
 */
#include "text/lyrics/lyric_fitting.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "score/time/measure_attributes.h"
#include "score/time/measure_table.h"
#include "score/objects/object_anchors.h"
#include "score/score_handles.h"
#include "score/score_host.h"
#include "score/structure/score_maintenance.h"
#include "score/score_record.h"
#include "score/score_resolution.h"
#include "text/lyrics/lyric_syllables.h"
#include "text/lyrics/lyrics_import.h"
#include "text/measuring_port.h"
#include "text/strings/styled_string.h"
#include "text/strings/text_edit_record.h"
#include "text/text_host.h"

namespace {

bool HasOrder(ScoreHandle score) {
  return (*score)->playOrder && (*score)->playOrderCount > 0 && RecordCount((*score)->playOrder) > 0;
}

// The host's own mapping goes first when it is installed; the score's time mapping is the
// fallback.
int32_t OutputXOfTime(ScoreHandle score, int32_t tick) {
  if (auto x = ScoreEngraving().GetXOfTime) return x(score, tick);
  return TimeToXPosition(score, tick);
}

bool EngraveSpacingOn(ScoreHandle score) { return (*score)->engraveSettings[0] != 0; }

}  // namespace

// Without a play order each measure counts as played once.
int32_t CountPlayPositions(ScoreHandle score) {
  if (!score) return 0;
  if (!HasOrder(score)) return (*score)->targetMeasureCount;
  return std::min<int32_t>((*score)->playOrderCount, RecordCount((*score)->playOrder));
}

int32_t FindPlayOrderPosition(ScoreHandle score, int32_t measure, int32_t occurrence) {
  if (!score) return -1;
  if (!HasOrder(score)) return occurrence == 0 ? measure : -1;
  const int32_t count = CountPlayPositions(score);
  // The occurrence counts from 0 and rises only on a match. In the order 0, 1, 0, 1, 2, measure 1
  // with occurrence 1 is position 3.
  for (int32_t p = 0, seen = 0; p < count; ++p)
    if (PlayIndexToMeasure(score, p) == measure && seen++ == occurrence) return p;
  return -1;
}

// The caller owns the result and must dispose of it. With load set, null also comes back for a
// measure without slots, since LoadLyricLine then returns false.
LyricLineIterator* NewLyricLineIterator(DocumentRecord* document, StaffHandle staff, int32_t band, int32_t measure,
                                        int32_t verse, bool load) {
  if (!staff) return nullptr;
  auto* it = new (std::nothrow) LyricLineIterator{};
  if (!it) return nullptr;
  it->document = document;
  it->band = band;
  // The band settings are copied when the iterator is made; later changes to the staff's band do
  // not reach it.
  it->bandCopy = band == 1 ? (*staff)->textBands.lyricsBand : (*staff)->textBands.chordBand;
  it->staff = staff;
  it->measure = static_cast<int16_t>(measure);
  it->verse = static_cast<int16_t>(verse);
  it->playPosition = -1;
  if (load && !LoadLyricLine(it, true)) {
    DisposeLyricLineIterator(it);
    return nullptr;
  }
  return it;
}

void DisposeLyricLineIterator(LyricLineIterator* iterator) {
  if (!iterator) return;
  DisposeStyledTERecord(iterator->styledText);
  delete iterator;
}

// Returns whether the measure has slots. The text is loaded in either case, so a false result does
// not mean that the iterator is empty.
bool LoadLyricLine(LyricLineIterator* it, bool withFrame) {
  if (!it) return false;
  StaffHandle staff = it->staff;
  ScoreHandle score = (*staff)->score;
  const TextBand& band = it->bandCopy;
  it->slotCount = static_cast<int16_t>(CollectMeasureSyllableSlots(it->slots, staff, band.syllableMode,
                                                                   band.divisionCount, it->measure, true, true, true));
  TextStyle style = band.style;
  // Without an item, the style in force at the end of the previous measure's line.
  if (it->measure > 0) GetBandItemText(staff, it->measure - 1, it->verse, it->band, &style);
  GetStaffTextAt(staff, it->measure, it->verse, it->band, it->lineText, &style);
  it->lineStyle = style;
  // The iterator is loaded again for each line, so the styled record of the previous line has to
  // go first.
  DisposeStyledTERecord(it->styledText);
  it->styledText = NewStyledTERecord();
  if (it->styledText) {
    const char* string = GetBandItemText(staff, it->measure, it->verse, it->band, nullptr);
    InsertStyledString(it->styledText, string, static_cast<int32_t>(std::strlen(string)), &it->lineStyle);
  }
  it->playPosition = static_cast<int16_t>(FindPlayOrderPosition(score, it->measure, it->verse));
  if (withFrame) {
    const int32_t start = GetMeasureStartTime(score, it->measure);
    it->frame.left = OutputXOfTime(score, start);
    it->frame.right = OutputXOfTime(score, GetMeasureStartTime(score, it->measure + 1));
    int32_t line = it->verse;
    // A lyric verse may be shown on another line than its number; other bands use the verse number
    // itself.
    if (it->band == 1) line = MapVerseToLineAtMeasure(staff, it->measure, it->verse);
    const StaffTextBands& bands = (*staff)->textBands;
    it->frame.top = bands.viewPosition + band.viewOffset + ScaleToResolution(line * band.lineHeight + 2);
    it->frame.bottom = it->frame.top + ScaleToResolution(band.lineHeight);
  }
  return it->slotCount > 0;
}

// Writes the edited line back to the staff. Separators beyond the last slot are turned into
// joining signs first, so surplus words stay with the last syllable instead of counting as new
// ones.
void StoreLyricLine(LyricLineIterator* it) {
  if (!it) return;
  char* text = it->lineText;
  const int32_t length = static_cast<int32_t>(std::strlen(text));
  if (it->slotCount > 0) {
    // The text after the separator that ends the last slot's syllable joins it.
    int32_t from = 0;
    // Finds where the last slot's text starts. With 3 slots, "a b c d " gives from = 4 and becomes
    // "a b c^d "; the separator at the very end stays.
    for (int32_t i = 0, found = 0; i < length && found < it->slotCount - 1; ++i)
      if (IsSyllableSeparator(text[i]) && ++found == it->slotCount - 1) from = i + 1;
    // With several slots and too few separators, from stays 0 and the text must not be joined.
    if (it->slotCount == 1 || from > 0)
      for (int32_t i = from; i < length - 1; ++i) {
        if (text[i] == '-') text[i] = '=';
        else if (text[i] == ' ') text[i] = '^';
      }
  }
  SetStaffTextAt(it->staff, it->measure, it->verse, it->band, text, &it->lineStyle);
  // The style of the very first line also becomes the band's default style.
  if (it->measure == 0 && it->verse == 0) {
    TextBand& band = it->band == 1 ? (*it->staff)->textBands.lyricsBand : (*it->staff)->textBands.chordBand;
    band.style = it->lineStyle;
  }
  UpdateLyricItemLines(it->staff);
}

int16_t NextLyricLine(LyricLineIterator* it, bool withFrame) {
  if (!it) return 0;
  ScoreHandle score = (*it->staff)->score;
  if (it->band == 1 && HasOrder(score)) {
    const int32_t count = CountPlayPositions(score);
    int32_t p = FindPlayOrderPosition(score, it->measure, it->verse);
    // A position that is not found is -1 and becomes 0 here, which fails p > 0 and ends the walk.
    for (++p; p > 0 && p < count; ++p) {
      const int32_t measure = PlayIndexToMeasure(score, p);
      if (measure < 0) return 0;
      int32_t verse = 0;
      // The verse is the number of earlier times the measure was played: in the order 0, 1, 0,
      // position 2 is verse 1 of measure 0. A verse mapped to a negative line is hidden and
      // skipped.
      for (int32_t q = 0; q < p; ++q) verse += PlayIndexToMeasure(score, q) == measure;
      if (MapVerseToLineAtMeasure(it->staff, measure, verse) < 0) continue;
      it->measure = static_cast<int16_t>(measure);
      it->verse = static_cast<int16_t>(verse);
      // The result is ignored on purpose of the step: a measure without slots still counts as a
      // line, and the caller tests slotCount.
      LoadLyricLine(it, withFrame);
      return 1;
    }
    return 0;
  }
  if (it->measure + 1 >= (*score)->targetMeasureCount) return 0;
  ++it->measure;
  it->verse = 0;
  LoadLyricLine(it, withFrame);
  return 1;
}

// Edits the text in place and returns whether it changed. The buffer must hold kBandTextBufferSize
// bytes, because the text can grow up to that size.
bool FitLyricLineText(char* text, int32_t slotCount) {
  if (!text || !text[0] || slotCount <= 0) return false;
  int32_t length = static_cast<int32_t>(std::strlen(text));
  // Read before a closing space is added, because the padding below depends on how the text ended
  // originally.
  const char lastBefore = text[length - 1];
  bool changed = false;
  if (!IsSyllableSeparator(text[length - 1]) && length < kBandTextBufferSize - 1) {
    text[length++] = ' ';
    text[length] = 0;
    changed = true;
  }
  int32_t syllables = 0;
  for (int32_t i = 0; i < length; ++i) syllables += IsSyllableSeparator(text[i]);
  if (syllables > slotCount) {
    int32_t surplus = syllables - slotCount;
    // Joins from the end backwards and spares the final separator: "a b c d " with 3 slots becomes
    // "a b c^d ".
    for (int32_t i = length - 2; i >= 0 && surplus > 0; --i) {
      if (text[i] == '_' || text[i] == ' ') text[i] = '^';
      else if (text[i] == '-') text[i] = '=';
      else continue;
      --surplus;
    }
    changed = true;
  } else if (syllables < slotCount) {
    // A text that ended in a hyphen goes on with hyphens: "glo-" with 3 slots becomes "glo---",
    // while "la" gets three spaces.
    const char pad = lastBefore == '-' ? '-' : ' ';
    for (int32_t k = syllables; k < slotCount && length < kBandTextBufferSize - 1; ++k) text[length++] = pad;
    text[length] = 0;
    changed = true;
  }
  return changed;
}

void FitLyricsToNotes(StaffHandle staff, int32_t band) {
  if (!GetStaffTextBand(staff, band)) return;
  ScoreHandle score = (*staff)->score;
  const int32_t first = band == 1 && HasOrder(score) ? PlayIndexToMeasure(score, 0) : 0;
  // Made without loading, because a first measure that has no slots would otherwise give null and
  // stop the whole run.
  LyricLineIterator* it = NewLyricLineIterator(nullptr, staff, band, first < 0 ? 0 : first, 0, false);
  if (!it) return;
  // If the first played measure hides verse 0, the walk starts at the next visible line, or ends
  // when there is none.
  if (band != 1 || !HasOrder(score) || MapVerseToLineAtMeasure(staff, it->measure, 0) >= 0) {
    LoadLyricLine(it, false);
  } else if (!NextLyricLine(it, false)) {
    DisposeLyricLineIterator(it);
    return;
  }
  do {
    if (it->lineText[0] && it->slotCount > 0 && FitLyricLineText(it->lineText, it->slotCount)) StoreLyricLine(it);
  } while (NextLyricLine(it, false));
  DisposeLyricLineIterator(it);
}

// Returns 1 if a width factor changed. Factors are raised to make room but not lowered to fit
// short text; for that, reset puts them back to 1000 first.
int16_t WidenMeasuresForLyrics(bool reset, StaffHandle staff, int32_t band) {
  if (!staff || !(*staff)->score) return 0;
  ScoreHandle score = (*staff)->score;
  if (EngraveSpacingOn(score)) {
    MarkScoreDirty(score, kDirtyContent | kDirtyPages);
    return 0;
  }
  // Saved before any width changes; each return from here on has to restore the anchors.
  SaveObjectAnchors(score);
  if (reset)
    for (int32_t m = 0; m < (*score)->targetMeasureCount; ++m) SetMeasureWidthFactorAt(score, m, 1000);
  const TextBand* b = GetStaffTextBand(staff, band);
  if (!b) {
    RestoreObjectAnchors(score);
    return 0;
  }
  const TextBand bandCopy = *b;
  ScopedMeasuringPort measuring;
  SetLyricRunFont(staff, &bandCopy.style);
  // The host may renew the play order, so this has to precede the counting of positions.
  if (auto rebuild = TextHost().RebuildPlayOrder) rebuild(score);
  const int32_t positions = CountPlayPositions(score);
  std::vector<int32_t> counters(static_cast<size_t>(std::max<int32_t>((*score)->targetMeasureCount, 0)), 0);
  auto* slots = new (std::nothrow) SyllableSlot[kMaxSyllableSlots];
  if (!slots) {
    RestoreObjectAnchors(score);
    return 0;
  }
  bool changed = false;
  const int32_t startX = ScaleToResolution((*staff)->textBands.lyricsStartX);
  for (int32_t p = 0; p < positions; ++p) {
    const int32_t measure = band == 1 ? PlayIndexToMeasure(score, p) : p;
    // The measure is an index into counters, so positions that name no measure are skipped.
    if (measure < 0 || measure >= static_cast<int32_t>(counters.size())) continue;
    // Counts the visits to each measure: the first visit is verse 0, the next verse 1.
    const int32_t verse = counters[static_cast<size_t>(measure)]++;
    const int32_t n = CollectMeasureSyllableSlots(slots, staff, bandCopy.syllableMode, bandCopy.divisionCount,
                                                  measure, true, true, true);
    if (n == 0) continue;
    const char* string = GetBandItemText(staff, measure, verse, band, nullptr);
    const char* text = GetStyledStringText(string);
    if (!text || !text[0]) continue;
    TEStyleRecord* runs = CvtTextDataToStyleHandle(string);
    SetLyricRunFont(staff, &bandCopy.style);
    MeasureSyllableTextEnds(staff, slots, startX, n, text, runs);
    DisposeTEStyleRecord(runs);
    double factor = 1.0;
    if (bandCopy.alignment == kAlignCentre) {
      // Centred syllables reach half their width into the gap on each side: ends of 40 and 60 need
      // 50, so a gap of 40 gives a factor of 1.25.
      for (int32_t k = 0; k + 1 < n; ++k) {
        const int32_t gap = static_cast<int32_t>(slots[k + 1].outputX) - slots[k].outputX;
        if (gap > 0) factor = std::max(factor, (slots[k].textEndX + slots[k + 1].textEndX) / 2.0 / gap);
      }
      // Each measure's own right end: the room of its last syllable.
      const int32_t start = GetMeasureStartTime(score, measure);
      const int32_t right =
          OutputXOfTime(score, GetMeasureStartTime(score, measure + 1)) - OutputXOfTime(score, start);
      const int32_t room = right - slots[n - 1].outputX;
      // The last syllable has no neighbour and needs half its width before the measure's end: an
      // end of 60 in a room of 24 gives 30 / 24 = 1.25.
      if (room > 0) factor = std::max(factor, slots[n - 1].textEndX / 2.0 / room);
    } else {
      // In the other alignments the text has to fit the width of its own slot: an end of 45 in a
      // width of 30 gives 1.5.
      for (int32_t k = 0; k < n; ++k)
        if (slots[k].outputWidth > 0) factor = std::max(factor, static_cast<double>(slots[k].textEndX) / slots[k].outputWidth);
    }
    if (factor > 1.0) {
      // Multiplies the present factor: 1000 times 1.25 gives 1250. A measure already at the limit
      // of 6000 gets the same value again and does not count as changed.
      const double wanted = factor * GetMeasureWidthFactor(score, measure);
      const int32_t value = static_cast<int32_t>(std::clamp(wanted, 20.0, 6000.0));
      if (value != GetMeasureWidthFactor(score, measure)) {
        SetMeasureWidthFactor(score, measure, value);
        changed = true;
      }
    }
  }
  delete[] slots;
  if (changed) MarkScoreDirty(score, kDirtyContent | kDirtyPages);
  RestoreObjectAnchors(score);
  return changed ? 1 : 0;
}

// The table gives the line for each verse; a negative entry is a hidden verse. The verse argument
// is compared with the entries, so it is a line number, not an index.
void EditVerseLineTable(int16_t* table, int32_t operation, int32_t verse) {
  if (!table) return;
  int32_t at = 0;
  switch (operation) {
    case kInsertVerseLine:
      while (at < kVerseLineCount && table[at] < verse) ++at;
      // Makes room by moving later lines down: inserting at 1 turns 0, 1, 2 into 0, 2, 3. Hidden
      // entries stay as they are.
      for (int32_t i = at; i < kVerseLineCount; ++i)
        if (table[i] >= 0 && table[i] < INT16_MAX) ++table[i];
      break;
    case kDeleteVerseLine:
      while (at < kVerseLineCount && table[at] < verse) ++at;
      if (at >= kVerseLineCount) break;
      // The deleted line is hidden and the later ones close up: deleting 1 from 0, 1, 2, 3 gives
      // 0, -2, 1, 2.
      if (table[at] == verse) {
        table[at] = static_cast<int16_t>(-(at + 1));
        ++at;
      }
      for (int32_t i = at; i < kVerseLineCount; ++i)
        if (table[i] >= 0) --table[i];
      break;
    case kCompactVerseLines:
      // Numbers the visible entries without gaps: 0, -2, 3, 5 becomes 0, -2, 1, 2.
      for (int32_t i = 0, next = 0; i < kVerseLineCount; ++i)
        if (table[i] >= 0) table[i] = static_cast<int16_t>(next++);
      break;
    case kShowAllVerseLines: {
      int32_t restored = 0;
      for (int32_t i = 0; i < kVerseLineCount; ++i) {
        if (table[i] < 0) {
          // A restored verse takes the line after the one before it, and each later verse moves
          // down by the number restored so far: 0, -2, 1, 2 becomes 0, 1, 2, 3.
          table[i] = static_cast<int16_t>(i > 0 ? table[i - 1] + 1 : 0);
          ++restored;
        } else {
          table[i] = static_cast<int16_t>(std::min<int32_t>(table[i] + restored, INT16_MAX));
        }
      }
      break;
    }
    default:
      break;
  }
}

void EditVerseLineTables(ScoreHandle score, StaffHandle staff, int32_t operation, int32_t firstMeasure,
                         int32_t lastMeasure, int32_t verse) {
  if (!score || !staff || firstMeasure < 0 || lastMeasure < firstMeasure) return;
  // The lyrics are gathered before the tables change and distributed again afterwards, so the text
  // follows the new line arrangement.
  StyledTextRecord* text = BuildBandTextRecord(staff, 1, true, true, nullptr, 0, 0, 0);
  SetMeasureAttributes(score, staff, firstMeasure, nullptr, nullptr, 0, 0, 0, -1);
  if (lastMeasure + 1 < (*score)->targetMeasureCount)
    SetMeasureAttributes(score, staff, lastMeasure + 1, nullptr, nullptr, 0, 0, 0, -1);
  for (int32_t m = firstMeasure; m <= lastMeasure; ++m) {
    const int32_t index = FindAttributeChangeAt(staff, m);
    MeasureAttributeRecord* change = GetAttributeChange(staff, index);
    if (!change) continue;
    // Two zeros at the start stand for a table not yet filled in. It becomes 0, 1, 2 and so on, as
    // the edit needs distinct lines.
    if (change->verseLines[0] == 0 && change->verseLines[1] == 0)
      for (int32_t v = 0; v < kVerseLineCount; ++v) change->verseLines[v] = static_cast<int16_t>(v);
    EditVerseLineTable(change->verseLines, operation, verse);
  }
  (*staff)->attrCacheMeasure = 65535;
  if (text) {
    DistributeLyricsOverMeasures(staff, 1, text->text.c_str(), static_cast<int32_t>(text->text.size()), nullptr,
                                 false);
    DisposeStyledTERecord(text);
  }
  // Comes last, after the edit has given the change records their final contents.
  RemoveRedundantAttributeChanges(staff);
}
