// The MIDI and karaoke import ("mid", "kar", "cmf"): a Standard MIDI File
// (format 0, 1 or 2, also inside a RIFF wrapper) becomes an ordinary score
// of the document, with one staff per track, channel and program, drum
// staves per sound, tempo marks, time and key signatures, instruments,
// document texts and karaoke lyrics under a tune staff.
//
// The import either replaces the document's content with a whole new score
// or leaves the document as it was and reports why it failed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "score/document_record.h"
#include "score/import_result.h"

// The import options of the preferences: the player keeps them; each import
// copies them at its start.
struct MidiImportOptions {
  int16_t drumChannel = 10;  // one-based; channel c is a drum channel when c + 1 equals it
  int16_t charset = -1;      // -1: chosen from the texts; else a set of CharsetToUtf8
  bool nameStavesAfterTracks = false;
  bool analyseControllers = true;
  // Controllers that become the staves' control curves; with the pitch
  // curve off, bends during a note become bend marks instead.
  bool volumeCurve = true;
  bool panCurve = true;
  bool pitchCurve = true;
  bool reverbCurve = true;
  bool chorusCurve = true;
  bool transposingInstruments = true;
  bool sortAndJoin = true;
  // Instruments without effects take the preset the sound base gives their
  // program ("MidiFx.rsrc" in the resource folder), and the master effects
  // their defaults. Off unless the player turns it on: headless tools have
  // no resource folder.
  bool effectPresets = false;
};
MidiImportOptions& MidiImportPreferences();

// The warnings are what was read around (bad header length, bad tracks...).
struct MidiImportResult : ImportResult {
  int16_t charset = -1;  // the character set the texts were read in
};

// Imports the bytes of a MIDI file; `fileName` (may be null) chooses the
// karaoke ("kar") or style ("sty") mode and gives the title when the file
// has none. True when the document now holds the imported score.
bool ImportMidiBytes(DocumentRecord* document, const uint8_t* bytes, size_t size, const char* fileName,
                     MidiImportResult* result);
// Imports the current score stream (opened on the file by the caller).
// 1 on success, 0 on failure.
int16_t ImportMidiFile(DocumentRecord* document, bool showProgress, const char* fileName = nullptr,
                       MidiImportResult* result = nullptr);
// Opens and imports a file, for a caller without the score stream. On success `error`
// holds the import's warnings, one a line (empty when there are none).
bool LoadMidiFile(const char* path, DocumentRecord* document, std::string* error);
// Whether the first bytes are a MIDI file's (also RIFF-wrapped).
bool LooksLikeMidiFile(const uint8_t* head, size_t size);
// The transposition of a transposing instrument by its program code.
int32_t GetProgramTransposition(int32_t programCode);
// The General MIDI sound name for a program code; "???" outside the table.
const char* GetProgramSoundName(int32_t programCode);
