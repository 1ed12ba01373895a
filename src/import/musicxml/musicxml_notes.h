// The part reader's note lookups that the direction readers share.
#pragma once
#include <cstdint>

#include "score/staff_record.h"

struct XmlNode;

// The member of the chord starting at the time that has the pitch (below
// -1: the chord's first member); -1 when there is none.
int32_t FindChordNoteAt(StaffHandle staff, int32_t time, int32_t pitch);
// The note's line counted from the staff's own reference line (the clef's
// pitch, a diatonic step number, plus 8); `shownAccidental` (may be null)
// gets the accidental the score would show.
int32_t GetNoteStaffStep(StaffHandle staff, int32_t index, int32_t* shownAccidental);
// 1 "above", 0 "below", -1 missing or anything else (compared exactly).
int32_t GetPlacementCode(const XmlNode* element);
// The ticks of a MusicXML note type ("quarter" 40320); unknown names 1260.
int32_t NoteTypeTicks(const char* type);
