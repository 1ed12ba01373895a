// Sung staves: which staves the singing voice sings, and their set-up after
// a document is loaded or imported (language, voice settings centred on the
// staff's range, other instruments turned down on request).
#pragma once
#include <cstdint>

#include "score/score_record.h"
#include "score/staff_record.h"

// The pitches a voice sings as written: E2 to C6.
inline constexpr int32_t kLowestSungPitch = 40;
inline constexpr int32_t kHighestSungPitch = 84;
// The octaves a staff's notes from `lowest` to `highest` are sung shifted
// by: none inside the sung pitches, the fewest that bring the range into
// them, and for a range wider than them its middle moved toward middle C.
// 0 without notes (a negative lowest).
int32_t SungOctaveShift(int32_t lowest, int32_t highest);

// The two-letter lyric code of a language id ("fr", "en", ...); "" for the
// others.
const char* LyricLanguageCodeOf(uint16_t language);

// Kind 9 always; standard and tablature staves whose sung flag is set or
// whose lyrics band is on; text staves whose sung flag is set.
bool IsSungStaff(StaffHandle staff);
// The language the staff sings in: its own, or for a staff not yet set up
// the one the set-up gives it (its lyrics' detected language, else 3).
uint16_t SungStaffLanguage(StaffHandle staff);
// True when the staff is sung and set up.
bool SetUpSungStaffVoice(StaffHandle staff);
// Every sung staff set up; with adjustVolumes, when a sung staff was set up,
// the other instruments play at 40 % and each sung staff's at full volume.
// The result of the last staff's set-up, or 0 without a voice or staves.
int16_t SetUpSungStaves(ScoreHandle score, bool adjustVolumes);
// The staff's two-letter lyric language code, from the language of its
// lyrics, when it has none yet ("fr", "en", "es", "it", "ja", "de"; other
// languages leave it empty). A code already set is kept.
void SetStaffLyricLanguageCode(StaffHandle staff);
