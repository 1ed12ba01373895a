// Lyrics written for staves that have none, one syllable per note: the note
// names of "FaSoLa.txt" by scale degree, scat syllables chosen by pitch from
// a bracketed list ("[ba;da,du]"), or a plain "La". Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "score/staff_record.h"

constexpr FourCharTag kScatListTag = MakeTag("taks");
constexpr FourCharTag kScatTextTag = MakeTag("sstr");

// One item of a scat list: its alternatives separated by ','.
struct ScatSyllable {
  uint16_t number;        // from 0, in the order of the text
  uint16_t alternatives;  // commas + 1
  uint16_t* text;         // owned block ('sstr'), terminated
};
// A handle of ScatSyllable items ('taks').
using ScatSyllableList = Handle;

// The list of a scat text (UTF-16, the part of a lyric after its '['), read
// up to its end or a ']': items separated by ';', trimmed of blanks, empty
// ones passed over; one item "La" when none is found. Null when memory ran out.
ScatSyllableList ParseScatSyllables(const uint16_t* text, int32_t length);
int32_t ScatSyllableCount(ScatSyllableList list);
const ScatSyllable* ScatSyllableAt(ScatSyllableList list, int32_t index);  // null outside
// A syllable for a MIDI pitch, at random among its item's alternatives,
// into out (capacity units with the terminator); its length, 0 when the
// list has no item for the pitch. Lists of fewer than 8 items are indexed
// by the pitch's scale degree, longer ones by its pitch class; a list of
// one item sings it on every pitch.
int32_t PickScatSyllable(ScatSyllableList list, int32_t pitch, uint16_t* out, int32_t capacity);
void FreeScatSyllables(ScatSyllableList list);

// The note names: 7 lines of 7 names (one per scale degree), each at most
// 31 units. Lines 0 to 2 serve staves naming notes in sol-fa (mode 1):
// plain, raised, lowered; lines 3 to 6 the others: the plain names with
// chromatic names off, then plain, raised and lowered with them on.
constexpr int32_t kNoteNameLines = 7;
constexpr int32_t kNoteNameLength = 31;
struct NoteNameTable {
  uint16_t names[kNoteNameLines][7][kNoteNameLength + 1];
};
constexpr const char* kNoteNameFile = "FaSoLa.txt";

// Reads the note names from a file's bytes (encoding from its byte-order
// mark, else detected): a line whose first unit is above '#' is a data line
// of seven blank-separated names; at most 7 are read. The names found are
// kept. The number of data lines; shortLines (may be null) gets the
// numbers (data lines before each) of those with fewer than seven names.
int32_t ReadNoteNameTable(const uint8_t* bytes, int32_t length, NoteNameTable* out, int32_t* shortLines,
                          int32_t shortCapacity, int32_t* shortCount);
// The table from "FaSoLa.txt" of the singing-voice data folder (the current
// folder is kept), and in chromaticNames (may be null) the preferences'
// sung note-name syllables switch. A missing file is reported and leaves
// the names empty; short lines are logged each and reported once. False
// when it is missing.
bool ReadNoteNameSyllables(NoteNameTable* out, bool* chromaticNames);
// The name of a scale degree (0..6) with its alteration for a staff's
// naming mode; "" outside the table.
const uint16_t* NoteNameFor(const NoteNameTable& table, uint16_t mode, bool chromaticNames, int16_t degree,
                            int16_t alteration);

// Writes generated lyrics into the first verse of every measure of the
// staff's lyrics band (nothing when the band is not shown): the note names
// of the staff's naming mode, or with a scat text its syllables, else "La";
// one syllable per note slot, tie ends and rests keeping only their blank.
// The language is not used.
void GenerateStaffLyrics(StaffHandle staff, uint16_t language, bool noteNames, const uint16_t* scatText,
                         int32_t scatLength);
