// Sung syllables: what a staff's lyrics and notes become before the voice
// lines turn them into phonemes. One record per syllable, or per part of a
// note that an ornament splits, in time order. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "score/staff_record.h"

struct Document;

constexpr FourCharTag kSungSyllablesTag = MakeTag("Paro");
constexpr int32_t kSungTextCapacity = 128;      // units with the terminator
constexpr int32_t kSungTextMax = 127;
constexpr int32_t kPhonemeOverrideCapacity = 128;  // bytes with the NUL
constexpr int32_t kSungChordNotes = 4;
constexpr uint16_t kNoOrnamentRecord = 65535;

// One note of the chord a syllable is sung on.
struct SungChordNote {
  int16_t pitch;  // MIDI number, after the voice's transposition
  uint8_t velocityStart;
  uint8_t velocityMiddle;
  uint8_t velocityEnd;
  int16_t detune;  // cents
};

struct SungSyllable {
  int32_t start;       // ms, with the random time shift
  int32_t scoreStart;  // ms as the score gives it; text staves: play-order item
  // UTF-16, terminated. "*" goes on with the previous vowel, "@ " is sung
  // from the phoneme override alone, "-" is a melisma note.
  uint16_t text[kSungTextCapacity];
  char phonemeOverride[kPhonemeOverrideCapacity];  // NUL-terminated
  int32_t duration;       // ms
  int16_t transposition;  // cents, for the parts of an ornament
  int16_t glideRate;      // -1 outside a glide part
  uint16_t noteCount;     // 0 to 4
  SungChordNote notes[kSungChordNotes];
  uint8_t textStaff;  // 1 on a text staff (spoken phrase by phrase)
  uint16_t language;
  uint16_t choirFlag;   // 1 once a choir command was met
  int16_t choirValue;   // unison voices to set when this syllable starts
  uint64_t carried[2];  // from the note's attribute record, when flagged
};

// A handle of SungSyllable records ('Paro').
using SungSyllables = Handle;
int32_t SungSyllableCount(SungSyllables records);
SungSyllable* SungSyllableAt(SungSyllables records, int32_t index);  // null outside
void FreeSungSyllables(SungSyllables records);

struct DocumentRecord;

// Lyric modes: how phrase breaks are marked in the joined lyrics.
enum : int32_t {
  kLyricModeNone = 0,
  kLyricModePunctuation = 1,
  kLyricModeLineBreaks = 2,
  kLyricModeCapitals = 3,  // also when scat syllables are sung
  kLyricModeGenerated = 4,
};

// The staff's sung syllables, or null when it has no lyric text at all.
// count (may be null) gets the number of syllables processed, or for a
// text staff the number of play-order items read. Generated lyrics are
// taken out of the staff again before it returns unless keepGenerated.
SungSyllables PrepareSungLyrics(DocumentRecord* document, StaffHandle staff, int32_t* count,
                                bool keepGenerated = false);

// The state that carries from one syllable to the next within one preparation.
struct SungTextState {
  bool previousEndedWord = true;  // the last syllable ended with ' ', '-' or '_'
  bool hyphen = false;            // the last syllable ended with '-'
  uint16_t choirFlag = 0;
  int16_t choirValue = 0;
  uint16_t language = 0;
};

// One syllable's text interpreted and appended as one or more records.
// pitches: up to 4, a negative one ends them; velocities 3 per note.
// ornament: the note's attribute record index, or kNoOrnamentRecord.
// previousIsRest: the symbol before the note is a rest (a blank hums).
struct SungNoteInput {
  int32_t symbolIndex = -1;
  int32_t start = 0;
  int32_t scoreStart = 0;
  int32_t duration = 0;
  int16_t pitches[kSungChordNotes] = {-1, -1, -1, -1};
  int16_t detunes[kSungChordNotes] = {};
  uint8_t velocities[kSungChordNotes][3] = {};
  uint16_t ornament = kNoOrnamentRecord;
  // ms of a quarter note at the note: the unit of the record's lengths,
  // which are in 1/256 of a quarter.
  int32_t noteLength = 0;
  bool previousIsRest = false;
};
// With an ornament record the syllable may be shaped (its first note's
// three velocities) and split into parts sung one after the other, each
// with its transposition in cents; every part after the first is "*":
// a bend (parts A, B, C), or the notes before and after the note with the
// note itself between them, cut into trill steps when it trills.
void AddSungSyllable(StaffHandle staff, SungSyllables records, const SungNoteInput& note, const uint16_t* text,
                     int32_t length, SungTextState* state, bool raw);

// The next character of a lyric after the typographic clean-up; 0 for a
// dropped one (the caller takes the next). cursor moves past what was read
// and stops at end.
uint16_t NextSungChar(const uint16_t** cursor, const uint16_t* end, uint16_t previous, int32_t mode,
                      bool* capital);
// Compares the first n characters of a UTF-16 text, upper-cased, with a Mac
// Roman text upper-cased and without accents: -1, 0 or 1; -1 for a missing
// argument or n = 0.
int32_t ComparePrefixNoCase(const uint16_t* text, const char* macRoman, int32_t n);

// How the joined lyrics (UTF-8 bytes) mark phrase ends: 1 punctuation,
// 2 line breaks, 3 capitals, 0 none found.
int32_t ClassifyPhraseMarks(const char* text, int32_t length);
