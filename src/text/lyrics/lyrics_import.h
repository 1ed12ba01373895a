// Lyrics as one long text: a text with '/' between lines spread over the
// measures of a staff (one line per measure played), the band items joined
// back into one styled text record (in the same '/' form or as display
// text), the choice of the staff that sings imported karaoke text, and the
// karaoke text events turned into that staff's lyrics.
#pragma once
#include <cstdint>
#include <string>

#include "score/score_record.h"
#include "score/staff_record.h"
#include "score/objects/text_items.h"

struct StyledTextRecord;

#pragma pack(push, 2)
struct BandTextIndexEntry {
  int16_t itemIndex;  // -1 none
  int16_t position;
  int16_t measure;
  int32_t textOffset;
  int32_t firstTick;  // played time
  int32_t lastTick;
};
#pragma pack(pop)
static_assert(sizeof(BandTextIndexEntry) == 18);
using BandTextIndex = BandTextIndexEntry**;

// A new record (the caller disposes it with DisposeStyledTERecord), or null
// when the band is off or no record can be made. index may be null; a
// repeat filter of n >= 1 takes only the n-th playing of each measure; with
// first < last only those play positions are taken.
StyledTextRecord* BuildBandTextRecord(StaffHandle staff, int32_t band, bool slashForm, bool keepHyphens,
                              BandTextIndex* index, int32_t repeatFilter, int32_t firstPosition,
                              int32_t lastPosition);
int32_t AppendStyledTextToTE(const char* string, StyledTextRecord* record, const TextStyle* defaultStyle);
int32_t FindBandTextEntryByPosition(int32_t position, BandTextIndex index);
int32_t FindBandTextEntryAtTick(int32_t tick, BandTextIndex index);

// The longest line taken from the '/' form; the rest of a longer line is skipped.
constexpr int32_t kMaxLyricLineBytes = 511;
int16_t DistributeLyricsOverMeasures(StaffHandle staff, int32_t band, const char* text, int32_t byteLength,
                                     const TextStyle* style, bool extendMeasures);

using TuneStaffFilter = int16_t (*)(StaffHandle candidate, StaffHandle textStaff);
int16_t DefaultTuneStaffFilter(StaffHandle candidate, StaffHandle textStaff);
// The score a candidate gets (without the filter), for tests and tools.
int32_t ScoreTuneStaffCandidate(ScoreHandle score, StaffHandle candidate, StaffHandle textStaff);
StaffHandle FindTuneStaff(ScoreHandle score, StaffHandle textStaff, TuneStaffFilter filter);
int16_t ImportKaraokeLyrics(StaffHandle textStaff, StaffHandle tuneStaff);
// The three cleaning passes over karaoke text built from events, in place.
void CleanKaraokeText(std::string* text);
