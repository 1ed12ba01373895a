// Note rules of a staff: each selects notes by conditions (pitch, exactly,
// by pitch class, relative to the key or to a reference staff; accidental;
// velocity; mark values; an attribute item) and labels them above the staff.
// Playback applies their actions to generated staves.
#pragma once
#include <cstdint>
#include <vector>

#include "foundation/rect32.h"
#include "score/objects/chord_records.h"
#include "score/staff_record.h"
#include "score/staff_symbols.h"

enum : uint32_t { kLabelFirstNote = 1, kLabelAfterNumberedMeasure = 2, kLabelEveryNote = 3 };

NoteRule* GetNoteRule(StaffHandle staff, int32_t index);  // null outside
int32_t AddNoteRule(StaffHandle staff);
Handle DuplicateNoteRules(StaffHandle staff);
void FreeNoteRules(StaffHandle staff);
bool NoteMatchesRule(StaffHandle staff, const StaffSymbol* symbol, int32_t rule, int32_t tick);
int32_t FindMatchingNoteRule(StaffHandle staff, int32_t start, const StaffSymbol* symbol, int32_t tick);
bool IsNoteRuleUsed(StaffHandle staff, int32_t rule);
int32_t FindReferencePitch(ScoreHandle score, int32_t tick);
bool StaffUsesNoteRules(StaffHandle staff);

// A label being placed (score resolution units, y downwards).
struct NoteRuleLabel {
  int32_t x, y;  // the note's
  int32_t symbol;
  int32_t rule;
  int32_t staff;
  Rect32 rect;     // the label's place; its width given on entry
  uint8_t toPlace;  // 0: a label item already fixes it
};
struct LabelBands {
  int32_t areaTop;     // top edge of the staff's area
  int32_t areaBottom;  // bottom edge of the staff's area
  int32_t staffTop;    // the top line
  int32_t staffBottom;  // the bottom line
  int32_t halfSpace;
  int32_t labelHeight;  // the label font's ascent
  int32_t halfHeadWidth;
  int32_t maxShift;  // 127 points at the resolution
};
// Sorts the labels (fixed ones first, then x and y descending) and gives each
// one to place a rectangle that meets no label placed before it.
void PlaceNoteRuleLabels(std::vector<NoteRuleLabel>& labels, const LabelBands& bands);
void LayOutNoteRuleLabels(StaffHandle staff);
void LayOutAllNoteRuleLabels(ScoreHandle score);
