// Score texts keep their styles in the layer's style record
// (ui/text_editing/te_styles.h); these are the calls styled strings add to it.
#pragma once
#include <cstdint>

#include "score/text_style.h"
#include "ui/text_editing/te_styles.h"

// Line height (ascent + descent + leading) and ascent of the entry's font and size.
void MeasureStyleEntry(StyleTableEntry* entry);
// One style used once over length bytes (size 0 becomes 12 at the output
// resolution); a null style is all zero.
void ResetScoreStyleRecord(TEStyleRecord* record, const TextStyle* style, int32_t length);
// Merges neighbouring runs of one style and drops empty runs; recounts uses.
void CompactStyleRuns(TEStyleRecord* record);
// Moves every run starting at or after from (the end mark too) by delta.
void OffsetStyleRuns(TEStyleRecord* record, int32_t from, int32_t delta);
// Removes the bytes from..to from the runs: later runs move back, runs inside
// collapse to from, empty runs go.
void DeleteStyleRunRange(TEStyleRecord* record, int32_t from, int32_t to);
// Sets the end mark to length + 1 and recounts uses.
void SetStyleRecordLength(TEStyleRecord* record, int32_t length);
