// The MusicXML import ("xml", "musicxml", "mxl"): a partwise MusicXML
// document, plain or in its compressed container, becomes an ordinary
// score of the document: a staff per part, MusicXML staff and voice, a
// measure table of the exact lengths the measures hold, keys, clefs, time
// signatures, repeats and endings, and the notes, rests, chords, tuplets
// and ties of every part.
//
// Like the MIDI import it builds into a fresh document and moves it into
// the caller's only on success; a refused file leaves the document as it
// was, with the reason in the result. Every value the file gives is checked
// before it is used: divisions and durations (zero, negative, overflowing)
// before any division, staff and voice numbers against caps, and a note
// that would overrun its measure is cut at the measure's end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "import/musicxml/musicxml_notes.h"
#include "score/document_record.h"
#include "score/import_result.h"

// The warnings are what was read around (orphan ties, private tags...). The
// import's own passes still call the result by this name.
using MusicXmlImportResult = ImportResult;

// Caps on what a file may ask for.
inline constexpr int32_t kMaxMusicXmlStavesPerPart = 16;
inline constexpr int32_t kMaxMusicXmlVoicesPerStaff = 16;
inline constexpr int32_t kMaxMusicXmlParts = 128;
inline constexpr int32_t kMaxMusicXmlInstrumentsPerPart = 16;
// Staves of the whole score: staves x voices x instruments would reach far past any real score.
inline constexpr int32_t kMaxMusicXmlStaves = 1024;
inline constexpr int32_t kMaxMusicXmlDivisions = 1 << 20;
// The longest measure the import writes: 64 whole notes.
inline constexpr int32_t kMaxMusicXmlMeasureTicks = 161280 * 64;

// The bytes of a document, plain or a compressed container; `fileName`
// (may be null) names the container's fallback entry.
bool ImportMusicXmlBytes(DocumentRecord* document, const uint8_t* bytes, size_t size, const char* fileName,
                         ImportResult* result);
// Opens and imports a file, for a caller without the score stream. On success `error`
// holds the import's warnings, one a line (empty when there are none).
bool LoadMusicXmlFile(const char* path, DocumentRecord* document, std::string* error);
// The score measure (from 1) of the n-th bar number (from 1) of the file the
// score was imported from; n itself when the score has no such bar number.
int32_t MeasureIndexFromBarNumber(ScoreHandle score, int32_t n);
// Each sung staff's voice takes its instrument's transposition: whole
// octaves into its octave shift, the rest as semitones from -11 to 11.
void ApplyTranspositionToSungVoices(DocumentRecord* document);
// Whether the first bytes look like a MusicXML document or container.
bool LooksLikeMusicXmlFile(const uint8_t* head, size_t size);
// The real signature of a measure length: the beat type when it divides
// the length, else the first of 2..64 that does, else 128ths.
void TimeSignatureFromLength(int32_t length, int32_t beatType, struct TimeSignature* out);
