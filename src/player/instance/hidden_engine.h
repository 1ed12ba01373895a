// The player's front end and the hidden engine document: a document that is
// never shown, into which files are opened to read their information for
// the play list and to play them while the player window shows only its
// list; the output modes of that playback, its range and loop, the
// program's default audio settings and the player's volumes. Main thread
// only.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "score/document_record.h"

// Never shown; its current score is the hidden song (null when none).
extern DocumentRecord HiddenEngineDocument;
// 20..255 when changed by keys: up to 127 the metronome's volume, above it
// the excess is a boost. 64 at start.
extern int16_t MetronomeVolume;

void SetPlayerVolume(int16_t volume);
// The digital output's defaults, set once at start-up before the settings
// file is read.
void SetDefaultAudioSettings();

// The hidden song's base tempo; its tempo marks keep their proportion to
// it. Nothing below 1 or without a song.
void SetHiddenSongTempo(int16_t tempo);
// The hidden song's metronome staves' instruments play at the volume (up
// to 127) with the excess as a velocity boost.
void SetMetronomeVolume(int16_t volume);
// Every instrument in use but drum sets: its own transposition (taken the
// first time) plus the semitones.
void TransposeHiddenSong(int16_t semitones);

// The first staff made from the given MusicXML part; null when none.
StaffHandle FindStaffByXmlPart(ScoreHandle song, int16_t part);

bool IsHiddenRangeArmed();
void SetHiddenRangeArmed(bool armed);
// Parts by their MusicXML numbers, ticks of the score; an end not after the
// start disarms the range.
void SetHiddenPlayRange(int16_t firstPart, int16_t lastPart, int32_t start, int32_t end);
void ApplyHiddenPlayRange(ScoreHandle song);
bool GetHiddenPlayRange(int16_t* firstPart, int16_t* lastPart, int32_t* start, int32_t* end);
// Bars by their numbers; a negative first bar and part clear the range.
void SetHiddenPlayRangeByBars(int16_t firstPart, int16_t lastPart, int16_t firstBar, int16_t lastBar);
void SetHiddenLoop(bool loop);

// Points the hidden song at another document's score (which the hidden
// document does not own: point it back before the next open).
void SetHiddenSong(DocumentRecord* document);
int16_t PlayDocumentThroughHiddenEngine(DocumentRecord* document);

// Opens a file (or, with a memory handle, its MusicXML bytes) into the
// hidden document, replacing the hidden song; 1 on success. The tune index
// is 0-based.
int16_t OpenFileIntoCurrentScore(const char* path, Handle bytes, const char* playOrderText, int16_t tuneIndex,
                                 bool structureOnly);
// Opens and plays a file through the hidden document with an output mode
// ("DIGIT_QUALITE_OPTIMISE", "DIGIT_QUALITE", "DIGIT_VITESSE",
// "DIGIT_NO_TOUCH", "MIDI"; empty: as it is) and overrides (a volume below
// 0, a tempo below 1 or a transposition of 0 change nothing). Non-zero when
// playback started.
int16_t PlayFile(const char* path, Handle bytes, const char* playOrderText, int16_t tuneIndex, const char* mode,
                 int16_t volume, int16_t tempo, int16_t transposition, bool metronome, bool countIn);
struct PlayListEntry;
// Fills the entry from its file (located first): its title, composer,
// remarks, length and modification time, the file read once into the
// hidden document and removed again. 1 when read; 0 leaves the entry
// marked unavailable.
int16_t ReadPlayListEntryInfo(PlayListEntry* entry);
// Why the last open failed; empty after a success.
const char* HiddenEngineError();
