/*
 * Keeps the runs and style table of a style record consistent while its text changes. The last
 * entry of the run list is an end mark, not a run, so a record with two runs holds three entries.
 * Edits first move or collapse run starts, then drop the runs left without text and count the uses
 * of each style again.
 */
#include "text/strings/style_record.h"

#include <algorithm>

#include "graphics/fonts/fonts.h"
#include "score/score_resolution.h"

namespace {

// Counts from scratch and leaves the end mark out. The list must hold at least that mark, since
// the loops and counts here subtract one from its size.
void Recount(TEStyleRecord* record) {
  record->nRuns = static_cast<int16_t>(record->runs.size() - 1);
  record->nStyles = static_cast<int16_t>(record->styleTable.size());
  for (StyleTableEntry& e : record->styleTable) e.stCount = 0;
  for (size_t i = 0; i + 1 < record->runs.size(); ++i) {
    const int16_t index = record->runs[i].styleIndex;
    if (index >= 0 && index < record->nStyles) ++record->styleTable[index].stCount;
  }
}

}  // namespace

void MeasureStyleEntry(StyleTableEntry* entry) {
  FontMetricsF metrics{};
  GetFontMetrics(entry->stFont, entry->stSize, &metrics);
  entry->stHeight = static_cast<int16_t>(metrics.ascent + metrics.descent + metrics.leading);
  entry->stAscent = static_cast<int16_t>(metrics.ascent);
}

void ResetScoreStyleRecord(TEStyleRecord* record, const TextStyle* style, int32_t length) {
  StyleTableEntry entry{};
  if (style) {
    entry.stFont = style->tsFont;
    entry.stFace = style->tsFace;
    entry.stSize = style->tsSize;
    entry.stColor = style->tsColor;
  }
  if (entry.stSize == 0) entry.stSize = 12;
  entry.stSize = static_cast<int16_t>(ScaleToResolution(entry.stSize));
  MeasureStyleEntry(&entry);
  ResetStyleRecordWithEntry(record, entry, length);
}

// With starts 0, 3, 3 and the mark at 9, the first run at 3 is empty and goes. Styles left without
// uses stay in the table with a count of 0, so indexes remain valid.
void CompactStyleRuns(TEStyleRecord* record) {
  std::vector<StyleRun>& runs = record->runs;
  std::vector<StyleRun> kept;
  for (size_t i = 0; i + 1 < runs.size(); ++i) {
    if (runs[i].startChar == runs[i + 1].startChar) continue;  // empty
    if (!kept.empty() && kept.back().styleIndex == runs[i].styleIndex) continue;
    kept.push_back(runs[i]);
  }
  kept.push_back(runs.back());
  runs = std::move(kept);
  Recount(record);
}

void OffsetStyleRuns(TEStyleRecord* record, int32_t from, int32_t delta) {
  for (StyleRun& run : record->runs)
    if (run.startChar >= from) run.startChar += delta;
}

// Deleting 2..5 from starts 0, 3, 4 and a mark at 8 gives 0, 2, 2 and 5.
void DeleteStyleRunRange(TEStyleRecord* record, int32_t from, int32_t to) {
  if (to <= from) return;
  for (StyleRun& run : record->runs) {
    if (run.startChar >= to)
      run.startChar -= to - from;
    else if (run.startChar > from)
      run.startChar = from;
  }
  // Of runs collapsed onto one start, the last one holds the text after it.
  CompactStyleRuns(record);
}

// Two entries are kept at least, so even an empty text retains a style.
void SetStyleRecordLength(TEStyleRecord* record, int32_t length) {
  // Runs that would start at or past the end hold no text.
  std::vector<StyleRun>& runs = record->runs;
  while (runs.size() > 2 && runs[runs.size() - 2].startChar >= length) runs.erase(runs.end() - 2);
  runs.back().startChar = length + 1;
  Recount(record);
}
