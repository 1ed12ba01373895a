// Fingering for the plucked-string model: the notes of a staff group get a
// string and a fret on the model's own strings, unless the staff's fretted
// tablature is already tuned as the model is. Main thread only, while
// playback is prepared.
#pragma once
#include <cstdint>

#include "score/staff_record.h"

enum : int16_t {
  kFingeringFailed = 0,
  kTablatureFingeringKept = 1,   // the staff's tablature matches the strings: its fingering stands
  kFingeredOnModelStrings = 2,   // fingered on a stand-in tablature of the strings
  // The tablature lists the same strings from the other end (highest
  // first, as tablatures are read): its string s is the model's count-1-s.
  kTablatureFingeringKeptReversed = 3,
};

// A fretted tablature record ('tabl', shared with the group, written
// pitches) of at most kMaxTablatureStrings strings with these open pitches
// and fret counts; null when memory ran out. The caller disposes of it.
Handle BuildPhysicalTablature(const int16_t* openPitches, const int16_t* fretCounts, int16_t count);

// Writes string and fret into the tablature bytes of every note of the
// group `leader` leads. The staff's own tablature reference is left as it
// was; the caller keeps and restores the notes' stored bytes.
int16_t FingerStaffOnModelStrings(StaffHandle leader, const int16_t* openPitches, const int16_t* fretCounts,
                                  int16_t count);
