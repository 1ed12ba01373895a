// Per-staff measure attribute changes (the key, clef, change marks and
// verse-line table in force from a measure on), the change-mark widths that
// the measure layout asks for, and the per-staff measure events.
#pragma once
#include <cstdint>

#include "score/time/key_signatures.h"

constexpr uint32_t kClefChangeShown = 1;
constexpr uint32_t kKeyChangeShown = 2;
constexpr uint32_t kTimeChangeShown = 4;

constexpr int32_t kVerseLineCount = 256;

struct MeasureAttributeRecord {
  int16_t measure;
  KeyRecord key;
  ClefRecord clef;
  uint32_t changeFlags;
  int16_t changeColour;
  uint32_t courtesyFlags;
  int16_t verseLines[kVerseLineCount];  // first two entries both 0: absent
  int16_t attachedAttr;                 // -1 none
};

struct StaffMeasureEvent {
  uint32_t eventType;
  int16_t measure;
  int32_t value;
};

int32_t CountAttributeChanges(StaffHandle staff);
MeasureAttributeRecord* GetAttributeChange(StaffHandle staff, int32_t index);
int32_t SearchAttributeRecords(const MeasureAttributeRecord* list, int32_t count, int32_t measure, bool exact);
int32_t FindAttributeChange(StaffHandle staff, int32_t measure);
int32_t FindAttributeChangeAt(StaffHandle staff, int32_t measure);
uint32_t GetMeasureAttributeFlags(StaffHandle staff, int32_t measure);
uint32_t GetCourtesyFlagsAt(StaffHandle staff, int32_t measure);
int16_t GetChangeColourAtMeasure(StaffHandle staff, int32_t measure);
// A change in force at the measure whose clef's first flag byte is 0.
bool IsClefFlagClearAtMeasure(StaffHandle staff, int32_t measure);
// The names the drawing code asks it by: whether the staff is shown at the measure.
inline bool IsStaffShownAtMeasure(StaffHandle staff, int32_t measure) { return IsClefFlagClearAtMeasure(staff, measure); }
inline bool IsClefByte8ClearAtMeasure(StaffHandle staff, int32_t measure) {
  return IsClefFlagClearAtMeasure(staff, measure);
}
const int16_t* GetVerseLineTableAtMeasure(StaffHandle staff, int32_t measure);
// The value through the 256-entry table of the attributes in force at the
// measure: itself without a table, or outside 0..255. The verse map is
// the table's one use: a pass or verse gives its line, negative for none.
int32_t MapPitchAtMeasure(StaffHandle staff, int32_t measure, int32_t value);
int32_t MapVerseToLineAtMeasure(StaffHandle staff, int32_t measure, int32_t verse);
bool IsVerseShownAtMeasure(StaffHandle staff, int32_t measure, int32_t verse);
int32_t MapLineToVerseAtMeasure(StaffHandle staff, int32_t measure, int32_t line);
void GetKeyOfLastKeyChange(StaffHandle staff, int32_t measure, KeyRecord* key);
void FindClefAndKeyChanges(StaffHandle staff, int32_t measure, KeyRecord* key, KeyRecord* previousKey,
                           bool* keyFound, ClefRecord* clef, bool* clefFound);
bool AnyStaffHasChangeFlags(ScoreHandle score, int32_t measure);
bool AnyStaffHasExtraChangeFlags(ScoreHandle score, int32_t measure);
int32_t GetLastChangeMeasure(ScoreHandle score);

void SetMeasureAttributes(ScoreHandle score, StaffHandle staff, int32_t measure, const KeyRecord* key,
                          const ClefRecord* clef, int32_t noteMode, uint32_t changeFlags, uint32_t courtesyFlags,
                          int16_t attachedAttr);
// False (nothing changed) when the list cannot grow.
bool StoreAttributeChange(StaffHandle staff, int32_t measure, const KeyRecord* key, const ClefRecord* clef,
                          uint32_t changeFlags, uint32_t courtesyFlags, int16_t attachedAttr);
void SetMeasureAttributeFlags(ScoreHandle score, StaffHandle staff, int32_t measure, uint32_t bits, uint32_t mask);
void SetMeasureAttributeExtraFlags(ScoreHandle score, StaffHandle staff, int32_t measure, uint32_t bits,
                                   uint32_t mask);
void RemoveAttributeChange(StaffHandle staff, int32_t index);
bool RemoveRedundantAttributeChanges(StaffHandle staff);
void ClearMeasureAttributes(StaffHandle staff);
Handle CopyMeasureAttributes(StaffHandle staff, bool keepAttached);
void RemoveMeasuresFromAttributeChanges(StaffHandle staff, int32_t first, int32_t count);
// Letters that the new key alters, and the cancelling naturals it shows.
int32_t CountKeyChangeAccidentals(const KeyRecord* key, const KeyRecord* oldKey, int32_t* naturals);
int32_t ChangeMarkWidth(StaffHandle staff, const KeyRecord* key, const KeyRecord* oldKey, uint32_t markFlags,
                        const TimeSignature* timeSig);
int32_t ComputeSystemStartWidth(ScoreHandle score, int32_t measure);
int32_t GetMaxChangeWidth(ScoreHandle score);

// ---- Measure events ------------------------------------------------------------
int32_t CountStaffMeasureEvents(StaffHandle staff);
int32_t FindStaffMeasureEvent(StaffHandle staff, uint32_t type, int32_t firstMeasure, int32_t lastMeasure);
bool SetStaffMeasureEvent(StaffHandle staff, uint32_t type, int32_t measure, int32_t value);
void SetStaffMeasureEventRange(StaffHandle staff, uint32_t type, int32_t first, int32_t last, int32_t value);
void RemoveStaffMeasureEvent(StaffHandle staff, int32_t index);
void ClearStaffMeasureEvents(StaffHandle staff);
void RemoveMeasureEventsRange(ScoreHandle score, int32_t first, int32_t count);
void ShiftStaffMeasureEvents(ScoreHandle score, int32_t first, int32_t count);
void ValidateStaffMeasureEvents(ScoreHandle score);
