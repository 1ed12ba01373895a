/*
 * Prepares the records of a staff's words: one routine fills both text bands with the defaults of
 * a new staff, the other orders the staff's text list in place.
 */
#include "score/objects/text_items.h"

#include <algorithm>
#include <cstring>

#include "score/score_handles.h"
#include "score/staff_record.h"

void InitStaffTextBands(StaffTextBands* bands) {
  if (!bands) return;
  std::memset(bands, 0, sizeof *bands);
  TextBand& lyrics = bands->lyricsBand;
  lyrics.number = 1;
  lyrics.syllableMode = 3;
  lyrics.divisionCount = 0;
  lyrics.utf8 = 1;
  lyrics.lineCount = 1;
  TextBand& chords = bands->chordBand;
  chords.number = 2;
  chords.alignment = kAlignEnd;
  chords.syllableMode = 2;
  chords.divisionCount = 1;
  chords.guideLines = 1;
  chords.utf8 = 1;
  chords.lineCount = 1;
  bands->showLyrics = bands->showChordNames = bands->showFreeTexts = 1;
  bands->staffSize = 72;
}

void SortStaffTextItems(StaffHandle staff) {
  if (!staff || !(*staff)->texts || (*staff)->textCount < 2) return;
  TextItem** list = reinterpret_cast<TextItem**>((*staff)->texts);
  // The smaller of textCount and the list's own record count bounds the sort, so a count that runs
  // ahead of the list cannot carry it past the last record.
  const int32_t count = std::min<int32_t>((*staff)->textCount, RecordCount(list));
  std::stable_sort(*list, *list + count, [](const TextItem& a, const TextItem& b) {
    if (a.start != b.start) return a.start < b.start;
    if (a.top != b.top) return a.top < b.top;
    return a.bottom < b.bottom;
  });
}
