// The symbols of a staff: one array of fixed-size records in time order that
// tiles time from tick 0 without gaps (chord members share one start), and
// the insertions and deletions that keep rests, fillers and chords sound.
#pragma once
#include <cstdint>
#include <cstring>

#include "score/staff_record.h"

constexpr int8_t kRestPitch = -1;
constexpr int8_t kFillerPitch = -2;
constexpr int32_t kSymbolBlock = 1024;  // the array grows and shrinks by this many records
constexpr int32_t kMaxChordDurations = 64;

enum : uint16_t {
  chordNext = 0x1,  // the next symbol belongs to the same chord
  kBeamedToNext = 0x2,
  kStemDown = 0x4,
  kHiddenFiller = 0x8,     // a rest or filler inserted to fill a gap
  kChordStemCarrier = 0x10,
  kInsertCleared = 0x200,
};

// The playing-mark bytes of `fretting`, after the fret and the string.
enum : int32_t {
  kStemLengthByte = 2,
  kStemDirectionByte = 3,  // kStemAutomatic, kStemSetDown, kStemSetUp
  kRestPositionByte = 4,   // signed points above the middle line
  kHorizontalOffsetByte = 5,
};
enum : uint8_t { kStemAutomatic = 0, kStemSetDown = 1, kStemSetUp = 2 };

// What the plucked-string preparation finds for a note: its string and
// fret, the next note on that string, its chord and strum, its place in
// the measure. Cleared and filled anew each time playback is prepared.
struct SymbolPlayAnnotations {
  uint8_t fret;
  int8_t string;     // -1 none
  int16_t gap;       // ms to the next note on the same string, at most 32000; 0 none
  int8_t nextFret;   // that note's fret
  uint8_t followedBySilence;
  uint32_t chordNumber;  // from 1 in each pass; 0 outside a chord
  int16_t rank;          // in the chord by rising pitch, from 1
  int16_t chordSize;     // 0 outside a chord
  int16_t strumDirection;  // 1 down, -1 up, 0 none
  uint8_t sameVoice;
  float beatPosition;  // beats from the start of its measure
};

struct StaffSymbol {
  int8_t pitch;  // 0..127 a note; -1 rest; -2 filler
  uint8_t velocity;
  uint16_t flags;
  uint8_t voice;
  uint32_t duration;  // ticks
  uint16_t playPercent;
  int16_t playOffset;  // 1/256 of a quarter; 32767 none
  int16_t attrIndex;   // -1 none
  uint8_t markByte;
  uint16_t markValue;
  int32_t splitLength;
  uint8_t fretting[6];  // fret, string, then the playing-mark bytes above
  uint8_t readerBytes[2];
  uint16_t flags2;
  uint8_t marks[5];
  int32_t cachedTime;  // -1 until computed
  uint8_t playPitch;
  uint8_t level2;
  uint8_t touched;
  uint8_t extra[32];
  uint16_t readerWord;
  SymbolPlayAnnotations play;
  uint16_t colourIndex;  // the head's own colour in the fixed table; 0 the staff's
};

void InitStaffSymbol(StaffSymbol* symbol, int32_t pitch, int32_t duration);
// The identity number a structural edit gives each symbol beforehand (its
// first four extra bytes), by which what hangs on it finds it again.
inline int32_t GetSymbolIdentity(const StaffSymbol& symbol) {
  int32_t id = 0;
  std::memcpy(&id, symbol.extra, sizeof id);
  return id;
}
// The symbol at an index, or null outside 0..count-1. Inline: layout and
// import ask for symbols hundreds of thousands of times a score.
inline StaffSymbol* GetStaffSymbol(StaffHandle staff, int32_t index) {
  if (!staff || !(*staff)->symbols || index < 0 || index >= (*staff)->symbolCount) return nullptr;
  return &(*(*staff)->symbols)[index];
}

// Each answers the index of the new symbol, or -1 (nothing changed) when the
// array cannot grow or the index lies outside 0..count.
int32_t InsertStaffSymbol(StaffHandle staff, int32_t index);
int32_t InsertStaffSymbols(StaffHandle staff, int32_t index, int32_t n, int32_t duration);
void DeleteStaffSymbol(StaffHandle staff, int32_t index);
void MarkStaffChanged(StaffHandle staff);
void InvalidateStaffChordNames(StaffHandle staff);
int32_t FindChordStart(StaffHandle staff, int32_t index);
int32_t FindChordEnd(StaffHandle staff, int32_t index);

int32_t InsertSymbolAtTime(StaffHandle staff, const StaffSymbol* symbol, int32_t tick, bool fillWithRests);
int32_t InsertNoteSymbolAt(StaffHandle staff, const StaffSymbol* symbol, int32_t tick, bool fillWithRests,
                           bool visible);
// As InsertSymbolAtTime, except that a member of the chord at the tick with
// the new note's pitch stays: the two sound as a unison. Imported notes are
// written this way, so a file's doubled notes are all kept. A chord keeps at
// most kMaxUnisonMembers notes of one pitch; past that a new one takes the
// place of one of them.
constexpr int32_t kMaxUnisonMembers = 32;
int32_t InsertSymbolKeepingUnisons(StaffHandle staff, const StaffSymbol* symbol, int32_t tick, bool fillWithRests);
int32_t InsertSymbolAsChord(StaffHandle staff, const StaffSymbol* symbol, int32_t tick);
int32_t AddSymbolToStaff(StaffHandle staff, const StaffSymbol* symbol, int32_t tick, int32_t mode);
int32_t AddSymbolToNotationStaff(StaffHandle staff, const StaffSymbol* symbol, int32_t tick, int32_t mode);
int32_t InsertIntoChord(StaffHandle staff, const StaffSymbol* symbol, int32_t index, int32_t mode);
int32_t NormalizeChord(StaffHandle staff, int32_t index, bool dropTrailingRest);
// Before lyrics are attached: within every chord, the members of one length
// highest first, so a syllable goes to the top note. The chords' lengths and
// advances stay; the members' attribute records follow them.
void PrepareStaffChords(StaffHandle staff);
void RemoveFillerTime(StaffHandle staff, int32_t index, int32_t amount);
void AddFillerTime(StaffHandle staff, int32_t index, int32_t amount, bool atNext);
void FillAfterInsertedSymbol(ScoreHandle score, StaffHandle staff, int32_t index, int32_t tick, int32_t amount,
                             bool fillWithRests);
void UpdateChordStemFlags(StaffHandle staff, int32_t index);
bool PadStaffToMeasureEnd(StaffHandle staff, bool* added);
int32_t MergeChordRests(StaffHandle staff, int32_t from, int32_t to);
// Cuts the chord holding the symbol at a bar tick inside it: the first part
// keeps its place and attribute records and ends at the bar, the rest
// follows from the bar as copies marked `touched`. The index of the first
// copy, or -1 when nothing crosses the bar.
int32_t SplitSymbolAtBar(StaffHandle staff, int32_t index, int32_t barTick);
// Every staff's symbols that cross the start of the measure are cut there.
void SplitSymbolsAtMeasureStart(ScoreHandle score, int32_t measure);
// Moves the selected notes (ticks selStart to selEnd, staves selFirstStaff to
// selLastStaff) by semitones: frets on tablature staves, pitches on staves
// that show notes (kind 8 only with mode 1). Always 1.
int16_t ShiftSelectedNotes(ScoreHandle score, int32_t semitones, int32_t mode);
DocumentRecord* GetDialogPortee(StaffHandle staff);

// ---- Symbol times -----------------------------------------------------------------
int32_t GetSymbolTime(StaffHandle staff, int32_t index);
int32_t GetSymbolMeasure(StaffHandle staff, int32_t index);
void InvalidateSymbolTimes(StaffHandle staff, int32_t index);
int32_t FindSymbolIndexAtTime(StaffHandle staff, int32_t tick);
int32_t GetLastFoundSymbolTime();
int32_t FindSymbolBeforeTime(StaffHandle staff, int32_t tick);
int32_t FindSymbolAtMeasureStart(ScoreHandle score, StaffHandle staff, int32_t measure);
