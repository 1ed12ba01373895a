#include "text/strings/style_record.h"

#include <algorithm>

#include "graphics/fonts/fonts.h"
#include "score/score_resolution.h"

TEStyleRecord* NewTEStyleRecord() {
  TEStyleRecord* record = new TEStyleRecord;
  record->runs.push_back({1, -1});
  return record;
}

void DisposeTEStyleRecord(TEStyleRecord* record) { delete record; }

bool SameStyleEntry(const TEStyleEntry& a, const TEStyleEntry& b) {
  return a.font == b.font && a.face == b.face && a.size == b.size && a.colour.red == b.colour.red &&
         a.colour.green == b.colour.green && a.colour.blue == b.colour.blue;
}

TextStyle StyleEntryToTextStyle(const TEStyleEntry& entry) {
  TextStyle style{};
  style.font = entry.font;
  style.face = entry.face;
  style.size = entry.size;
  style.colour = entry.colour;
  return style;
}

namespace {

void Recount(TEStyleRecord* record) {
  record->runCount = static_cast<int16_t>(record->runs.size() - 1);
  record->styleCount = static_cast<int16_t>(record->styles.size());
  for (TEStyleEntry& e : record->styles) e.useCount = 0;
  for (size_t i = 0; i + 1 < record->runs.size(); ++i) {
    const int16_t index = record->runs[i].styleIndex;
    if (index >= 0 && index < record->styleCount) ++record->styles[index].useCount;
  }
}

}  // namespace

void MeasureStyleEntry(TEStyleEntry* entry) {
  FontMetricsF metrics{};
  GetFontMetrics(entry->font, entry->size, &metrics);
  entry->lineHeight = static_cast<int16_t>(metrics.ascent + metrics.descent + metrics.leading);
  entry->ascent = static_cast<int16_t>(metrics.ascent);
}

void ResetStyleRecord(TEStyleRecord* record, const TextStyle* style, int32_t length) {
  TEStyleEntry entry{};
  if (style) {
    entry.font = style->font;
    entry.face = style->face;
    entry.size = style->size;
    entry.colour = style->colour;
  }
  if (entry.size == 0) entry.size = 12;
  entry.size = static_cast<int16_t>(ScaleToResolution(entry.size));
  MeasureStyleEntry(&entry);
  entry.useCount = 1;
  record->styles.assign(1, entry);
  record->runs.assign({{0, 0}, {std::max(length, 0) + 1, -1}});
  Recount(record);
}

int16_t FindOrAddStyleEntry(TEStyleRecord* record, const TEStyleEntry& entry) {
  for (size_t i = 0; i < record->styles.size(); ++i)
    if (SameStyleEntry(record->styles[i], entry)) return static_cast<int16_t>(i);
  if (record->styles.size() >= 32767) return 0;
  record->styles.push_back(entry);
  record->styles.back().useCount = 0;
  record->styleCount = static_cast<int16_t>(record->styles.size());
  return static_cast<int16_t>(record->styles.size() - 1);
}

void SplitStyleRunAt(TEStyleRecord* record, int32_t offset, int16_t styleIndex) {
  std::vector<TEStyleRun>& runs = record->runs;
  const int32_t endStart = runs.back().start;
  if (offset < 0 || offset >= endStart) return;
  size_t i = 0;
  while (i + 1 < runs.size() && runs[i].start < offset) ++i;
  if (i + 1 < runs.size() && runs[i].start == offset) {
    runs[i].styleIndex = styleIndex;
  } else {
    if (runs.size() >= 32767) return;
    runs.insert(runs.begin() + static_cast<std::ptrdiff_t>(i), {offset, styleIndex});
  }
  Recount(record);
}

void CompactStyleRuns(TEStyleRecord* record) {
  std::vector<TEStyleRun>& runs = record->runs;
  std::vector<TEStyleRun> kept;
  for (size_t i = 0; i + 1 < runs.size(); ++i) {
    if (runs[i].start == runs[i + 1].start) continue;  // empty
    if (!kept.empty() && kept.back().styleIndex == runs[i].styleIndex) continue;
    kept.push_back(runs[i]);
  }
  kept.push_back(runs.back());
  runs = std::move(kept);
  Recount(record);
}

void OffsetStyleRuns(TEStyleRecord* record, int32_t from, int32_t delta) {
  for (TEStyleRun& run : record->runs)
    if (run.start >= from) run.start += delta;
}

void DeleteStyleRunRange(TEStyleRecord* record, int32_t from, int32_t to) {
  if (to <= from) return;
  for (TEStyleRun& run : record->runs) {
    if (run.start >= to)
      run.start -= to - from;
    else if (run.start > from)
      run.start = from;
  }
  // Of runs collapsed onto one start, the last one holds the text after it.
  CompactStyleRuns(record);
}

int32_t FindStyleRunAt(const TEStyleRecord& record, int32_t offset) {
  const std::vector<TEStyleRun>& runs = record.runs;
  for (size_t i = 0; i + 1 < runs.size(); ++i)
    if (runs[i].start <= offset && offset < runs[i + 1].start) return static_cast<int32_t>(i);
  return -1;
}

void SetStyleRecordLength(TEStyleRecord* record, int32_t length) {
  // Runs that would start at or past the end hold no text.
  std::vector<TEStyleRun>& runs = record->runs;
  while (runs.size() > 2 && runs[runs.size() - 2].start >= length) runs.erase(runs.end() - 2);
  runs.back().start = length + 1;
  Recount(record);
}
