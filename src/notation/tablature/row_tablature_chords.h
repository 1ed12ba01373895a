// The bass and chord buttons of a button-row tablature as the chord band
// sees them: the button that best matches the notes of a chord at a time
// (single-note basses on strong beats, chord buttons elsewhere) and the
// notes of a button named in the band. Main thread only.
#pragma once
#include <cstdint>

#include "score/staff_record.h"
#include "text/chords/chord_names.h"

constexpr int32_t kMaxRowButtonNotes = 6;

// Note names (letters or syllables, found from the text itself) read into
// pitches, at most six, ended by -1 (pitches holds 7). Returns the count.
int32_t ParseNoteNameList(const char* text, int16_t* pitches);
// How well a button's notes match the chord's pitches (ended by a negative
// value); 0 when the button does not qualify for the beat.
int32_t ScoreRowChordButton(const int16_t* chordPitches, const char* entryNotes, bool strongBeat);
// The best-matching button's name at a time; out (kChordNameSize bytes) is
// empty when none scores above 0 or the staff has no button rows.
void FindRowChordButton(ScoreHandle score, StaffHandle staff, int32_t time, const int16_t* chordPitches,
                        bool usePull, bool usePush, char* outName);
// The notes of the button with that push or pull name; 0 when none.
int32_t GetRowButtonNotes(StaffHandle staff, const char* name, int16_t* pitches);

// The chord band's calls (ChordBandTablatureProcs).
void NameRowTablatureChord(ScoreHandle score, StaffHandle staff, int32_t tick, const ChordNote* notes, bool usePull,
                           bool usePush, char* out);
int32_t FindRowTablatureChord(StaffHandle staff, const char* symbol, int16_t* pitches);
void InstallChordBandTablatureProcs();
