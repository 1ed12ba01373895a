// The karaoke text's lyric walk: which syllable of the sung staff's lyrics
// is heard at a play time, and the play times of a character of the text.
// The text is the band's display form (hyphens dropped, escapes and markers
// left out); the syllable map holds one entry per played measure with the
// offset of its first character and its ticks in play order.
#pragma once
#include <cstdint>

#include "score/staff_record.h"
#include "text/lyrics/lyrics_import.h"

// One map entry's lyrics as the walk reads them: the band item's plain text
// and its measure's syllable slots (tick offsets from the measure start).
struct KaraokeLine {
  const char* text = nullptr;  // may hold anything; null for no text
  int32_t textLength = 0;
  bool utf8 = false;
  const int32_t* slotOffsets = nullptr;
  int32_t slotCount = 0;
};

// A syllable of a line: its display offset from the line's first character
// and its display byte count, hyphens and trailing joins left out.
struct KaraokeSyllable {
  int32_t offset = 0;
  int32_t length = 0;
  int32_t slot = 0;
};

// The syllable heard `r` ticks after the line's measure starts; false when
// r lies before the first slot or the line has no slot.
bool FindSungSyllable(const KaraokeLine& line, int32_t r, KaraokeSyllable* out);
// The slot of the character `d` display bytes into the line; false when d
// is not the start of a character of the line.
bool FindCharSlot(const KaraokeLine& line, int32_t d, int32_t* slot);

// What the walk reads of a sung staff: a line per map entry and the
// milliseconds of a play tick. The staff's own reader and the tests' tables
// both provide it.
class KaraokeLyrics {
 public:
  virtual ~KaraokeLyrics() = default;
  // False when the entry has no text (a gap). The line stays valid until
  // the next call.
  virtual bool Line(const BandTextIndexEntry& entry, KaraokeLine* line) = 0;
  virtual int32_t TickToMs(int32_t playTick) = 0;
};

// The entry playing at a tick, or -1.
int32_t FindSyllableMapEntry(int32_t playTick, BandTextIndex map);

// The start and last tick (play order) of the syllable holding the
// character at `offset` of the karaoke text.
bool KaraokeCharToTime(KaraokeLyrics& lyrics, BandTextIndex map, int32_t offset, int32_t* start, int32_t* end);
// The offset of the syllable heard at a play tick (its byte count in
// `length`, its start in milliseconds in `syllableTime`), or -1. In a gap,
// `wait` (when given) gets the milliseconds left until the next entry with
// text; elsewhere it is set to 0.
int32_t KaraokeTimeToChar(KaraokeLyrics& lyrics, int32_t playTick, int32_t* length, BandTextIndex map,
                          int32_t* syllableTime, int32_t* wait);

// The same over a staff's lyric band 1.
bool KaraokeCharToTime(StaffHandle staff, BandTextIndex map, int32_t offset, int32_t* start, int32_t* end);
int32_t KaraokeTimeToChar(StaffHandle staff, int32_t playTick, int32_t* length, BandTextIndex map,
                          int32_t* syllableTime, int32_t* wait);
