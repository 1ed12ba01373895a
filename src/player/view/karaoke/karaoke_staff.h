// The sung staff the karaoke pane shows and its lyrics as one text with
// the syllable map that ties the text's characters to the played measures.
#pragma once
#include <cstdint>
#include <string>

#include "score/score_record.h"
#include "player/instance/sung_staves_count.h"
#include "score/staff_record.h"
#include "text/lyrics/lyrics_import.h"

struct PlayerInstance;
struct StyledTextRecord;

// The same for the instance's document and its chosen sung staff.
StaffHandle FindKaraokeStaff(const PlayerInstance* instance);
int16_t CountKaraokeStaves(const PlayerInstance* instance);
// The no-karaoke option clear and a sung staff in the document.
bool HasKaraokeStaff(const PlayerInstance* instance);

// The staff's lyric band 1 in display form (null when the band gives no
// text); `map` gets a new syllable map the caller disposes.
StyledTextRecord* BuildKaraokeLyrics(StaffHandle staff, BandTextIndex* map);
