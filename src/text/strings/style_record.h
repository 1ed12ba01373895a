// The style record of styled text: a table of styles and the runs that use
// them, as the styled-text editor keeps them. Only the calls that styled
// strings need are here.
#pragma once
#include <cstdint>
#include <vector>

#include "score/text_style.h"

struct TEStyleEntry {
  int16_t useCount;
  int16_t lineHeight;
  int16_t ascent;
  int16_t font;
  uint8_t face;
  int16_t size;
  RGBColor colour;
};

struct TEStyleRun {
  int32_t start;       // byte offset of the text part
  int16_t styleIndex;  // -1 in the end mark
};

// runs holds runCount + 1 entries: the last is the end mark (text length + 1).
struct TEStyleRecord {
  int16_t runCount = 0;
  int16_t styleCount = 0;
  std::vector<TEStyleEntry> styles;
  std::vector<TEStyleRun> runs;
};

TEStyleRecord* NewTEStyleRecord();
void DisposeTEStyleRecord(TEStyleRecord* record);

// Line height (ascent + descent + leading) and ascent of the entry's font and size.
void MeasureStyleEntry(TEStyleEntry* entry);
// One style used once over length bytes (size 0 becomes 12 at the output
// resolution); a null style is all zero.
void ResetStyleRecord(TEStyleRecord* record, const TextStyle* style, int32_t length);
// The index of an entry equal in font, face, size and colour, added when missing.
int16_t FindOrAddStyleEntry(TEStyleRecord* record, const TEStyleEntry& entry);
// Makes a run of the style start at offset (before the end mark).
void SplitStyleRunAt(TEStyleRecord* record, int32_t offset, int16_t styleIndex);
// Merges neighbouring runs of one style and drops empty runs; recounts uses.
void CompactStyleRuns(TEStyleRecord* record);
// Moves every run starting at or after from (the end mark too) by delta.
void OffsetStyleRuns(TEStyleRecord* record, int32_t from, int32_t delta);
// Removes the bytes from..to from the runs: later runs move back, runs inside
// collapse to from, empty runs go.
void DeleteStyleRunRange(TEStyleRecord* record, int32_t from, int32_t to);
// The index of the run holding offset, -1 when none does.
int32_t FindStyleRunAt(const TEStyleRecord& record, int32_t offset);
// Sets the end mark to length + 1 and recounts uses.
void SetStyleRecordLength(TEStyleRecord* record, int32_t length);
TextStyle StyleEntryToTextStyle(const TEStyleEntry& entry);
bool SameStyleEntry(const TEStyleEntry& a, const TEStyleEntry& b);
