// Rehearsal marks: named marks attached to measures (tag 'cibl', the
// score's `rehearsalMarks`), and the labels "$" fields show for them:
// numbers, letters or the mark's name. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"

struct DocumentRecord;
struct ScoreRecord;
using ScoreHandle = ScoreRecord**;

struct RehearsalMark {
  char markName[256];
  uint16_t markId;  // the measure's index
  uint8_t excluded;  // not counted, no label
};

constexpr uint16_t kLabelNumbers = 35;  // '#'
constexpr uint16_t kLabelLetters = 65;  // 'A'
constexpr uint16_t kLabelNames = 78;    // 'N': any style but the two shows the mark's name

int32_t CountRehearsalMarks(ScoreHandle score);
RehearsalMark* GetRehearsalMark(ScoreHandle score, int32_t index);
// The current score's first mark of the measure, -1 when none.
int32_t FindRehearsalMark(DocumentRecord* document, int32_t id);
// The new mark's index, -1 when the list cannot grow.
int32_t AddRehearsalMark(DocumentRecord* document, int32_t id);
// Appends a mark as given; -1 when the list cannot grow.
int32_t AppendRehearsalMark(ScoreHandle score, const RehearsalMark& mark);
void FreeRehearsalMarks(ScoreHandle score);
// The label of the mark of the measure holding the tick; false (text
// empty) for none or an excluded mark. The text holds `size` bytes.
bool FormatRehearsalMarkLabel(DocumentRecord* document, uint16_t labelStyle, int32_t tick, char* text, int32_t size);
// The label of mark `index` of the score (its count among the marks
// before it that are not excluded); false (text empty) for none or an
// excluded mark.
bool FormatRehearsalMarkLabelAt(ScoreHandle score, uint16_t labelStyle, int32_t index, char* text, int32_t size);
// Letters for a count: 0 "A", 25 "Z", 26 "AA", 701 "ZZ", 702 "AAA".
void FormatMarkLetters(int32_t n, char* text, int32_t size);
