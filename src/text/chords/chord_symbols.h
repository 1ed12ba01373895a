// Note names and chord symbols: pitch names in letters or syllables, chord
// symbols typed as text (Cm7, F#dim, V7, Bb/D) parsed into ChordRecords and
// written back, their tones, and chords rebuilt from tones. Texts are Mac
// Roman bytes. Steps 0..6 are C D E F G A B; pitches are note numbers, C4 60.
#pragma once
#include <cstdint>

#include "score/objects/chord_records.h"
#include "score/objects/chord_storage.h"  // ClearChordRecord, SetEmptyChord
#include "score/time/key_signatures.h"

// Naming flags of FormatChordName and ParseChordSymbol.
enum : uint32_t {
  kChordRomanForm = 0x1,
  kChordRomanLowerMinor = 0x4,
  kChordRomanSuffix = 0x10,
  kChordRomanSuffix2 = 0x20,
  kChordRomanOctave = 0x80,
  kChordRomanBass = 0x200,
  kChordRomanBass2 = 0x400,
};

// Room for any chord name this layer writes, with its UTF-8 form.
constexpr int32_t kChordNameSize = 128;

extern const int32_t kStepSemitones[7];  // 0 2 4 5 7 9 11
int32_t AlterationSemitones(int32_t alteration);  // 1 +1, 3 -1, 4 +2, 5 -2, else 0

// ---- Note names ----------------------------------------------------------------
int32_t ParseNoteNamePrefix(const char** cursor);
// out holds at least 4 bytes.
void NoteNameAt(char* out, int32_t step);
// The name of a step in either list (letters or syllables), whatever the flag.
void NoteNameInLanguage(char* out, int32_t step, bool letters);
// The current name of step 0..6 (Mac Roman); empty for other steps. out
// holds at least 4 bytes.
void GetNoteName(char* out, int32_t step);
void LoadNoteNames();
// Sets the process-wide letterNoteNames flag (text-style preferences) and
// reloads the names when it changes.
void SetLetterNoteNames(bool letters);
// out holds at least 16 bytes.
void FormatNoteName(int32_t pitch, int32_t alteration, int32_t hiddenOctave, char* out);
int32_t ParseNoteName(const char* text, uint8_t* outAlteration);

// The step and alteration (2 natural) naming pitch class 0..11 in a key; the
// default naming (C C# D Eb E F F# G G# A Bb B) without one.
void SpellPitchClassInKey(int32_t pitchClass, const KeyRecord* key, int8_t* step, uint8_t* alteration);

// ---- Chord symbols -----------------------------------------------------------------
int32_t ParseChordSymbol(const char* text, const KeyRecord* key, uint32_t flags, ChordRecord* record);
// out holds kChordNameSize bytes.
void FormatChordName(const ChordRecord* record, uint32_t flags, const KeyRecord* key, char* out);
void FormatChordSuffix(const ChordRecord* record, bool withMinorMark, char* out);
// tones: root, third, fifth, seventh, ninth, thirteenth; -1 absent.
void GetChordTones(const ChordRecord* record, int16_t tones[kChordTonePlaces], bool withBass);
// The present tones with the bass applied, ascending, then -1.
void GetSortedChordTones(const ChordRecord* record, int16_t out[kChordTonePlaces + 1]);
// A thirteenth is a sixth place whose pitch class lies 9 semitones above the root.
void ChordRecordFromTones(uint32_t neck, const KeyRecord* key, const int16_t tones[kChordTonePlaces], ChordRecord* out);
void FormatTransposedChord(const ChordRecord* record, char* out, uint32_t flags, const KeyRecord* key,
                           int32_t semitones);
void FormatChordFromTones(const int16_t tones[kChordTonePlaces], char* out, uint32_t flags, const KeyRecord* key);
