// Upward calls of playback: the player's hooks (keyboard panel, play
// history, the message hook), the singing voice, the page layout. The layers
// above install it at start-up; every slot may be empty and the caller then
// does the neutral thing noted beside the slot (in brackets).
#pragma once
#include <cstdint>

#include "foundation/installed_table.h"
#include "score/score_record.h"

struct PlaybackHostProcs {
  // The player (keyboard panel and play history).
  void (*OnPlaybackAllNotesOff)() = nullptr;
  // The keyboard panel's keys (render thread): a key sounds with its velocity,
  // finger (0..5, -1 none) and colour (0xRRGGBB, 0 the default); a key, or
  // every key of the instrument, fades.
  void (*OnPlaybackNoteOn)(int32_t instrument, int32_t key, int32_t velocity, int32_t finger, uint32_t colour,
                           int32_t reserved) = nullptr;
  void (*OnPlaybackNoteOff)(int32_t instrument, int32_t key, bool allNotes) = nullptr;
  void (*ResetPlaybackHistory)() = nullptr;
  void (*FreePlaybackHistory)() = nullptr;
  // Called on the render thread, under the synthesizer mutex, once a slot and
  // once a chunk, with the 60 Hz tick count the state belongs to.
  void (*RecordPlaybackHistory)(uint32_t tickCount) = nullptr;
  int32_t (*GetAudiblePlayPosition)() = nullptr;  // [the play position]
  // The player's volume setting, applied to the document an instance
  // resumes. [nothing]
  void (*ApplyPlayerVolume)(DocumentRecord* document) = nullptr;
  // The current graphics port, remembered before a start (whose preparation
  // may draw) and made current again after it. [nothing]
  void* (*SaveCurrentPort)() = nullptr;
  void (*RestoreCurrentPort)(void* port) = nullptr;
  // The message hook; shows nothing in this program. [nothing]
  void (*AlertMessage)(const char* text) = nullptr;
  void (*NotifyPlaybackStartFailed)() = nullptr;
  void (*NotifyTimingChanged)() = nullptr;
  // The editor's change brackets.
  void (*BeginScoreChange)(ScoreHandle score) = nullptr;
  void (*EndScoreChange)(ScoreHandle score) = nullptr;
  // The singing voice.
  bool (*ComputeSungVoices)(ScoreHandle score, bool redo) = nullptr;  // [true]
  bool (*InvalidateSungStaves)(ScoreHandle score) = nullptr;          // [false]
  void (*FreeSungVoices)() = nullptr;
  bool (*IsSungStaff)(StaffHandle staff) = nullptr;  // [false]
  bool (*IsSingingEnabled)() = nullptr;              // [false]
  // The page layout, after the generated staves changed.
  void (*RecomputeStaffPlacement)(DocumentRecord* document) = nullptr;
  // Whether a staff is shown in the document's current view. [true]
  bool (*IsStaffVisibleInView)(DocumentRecord* document, StaffHandle staff) = nullptr;
  // A chord symbol's tones (root, third, fifth, seventh, ninth; -1 absent),
  // from the text layer. [every tone -1: the accompaniment rests]
  void (*GetChordTones)(const struct ChordRecord* chord, int16_t tones[5]) = nullptr;
  // Builds the score's chord grid from its staves. [the grid as it is]
  int32_t (*BuildChordGrid)(ScoreHandle score) = nullptr;
  // Names the chord of the pitches in the key with 3, 4 or 5 tones and gives
  // its tones (as GetChordTones). [every tone -1]
  void (*FormatChordNameWithExtensions)(const struct KeyRecord* key, int32_t toneCount, const int16_t* pitches,
                                        int32_t count, char* name, int16_t tones[5]) = nullptr;
  // Selects characters start..end of a styled-text edit field (the play
  // order typed by the user). [nothing]
  void (*SelectFieldText)(void* field, int32_t start, int32_t end) = nullptr;
};

InstalledTable<PlaybackHostProcs>& PlaybackHostTable();
inline const PlaybackHostProcs& PlaybackHost() { return PlaybackHostTable().Get(); }
inline void InstallPlaybackHostProcs(const PlaybackHostProcs& procs) { PlaybackHostTable().Install(procs); }
inline void UninstallPlaybackHostProcs() { PlaybackHostTable().Uninstall(); }
class ScopedPlaybackHost : public InstalledTable<PlaybackHostProcs>::Scoped {
 public:
  explicit ScopedPlaybackHost(const PlaybackHostProcs& fake) : Scoped(PlaybackHostTable(), fake) {}
};

void BeginScoreChange(ScoreHandle score);
void EndScoreChange(ScoreHandle score);
// The output device of an instrument's device kind and port: never told
// apart in this program (-1).
int32_t FindOutputDeviceIndex(FourCharTag kind, uint32_t port);
// Whether a staff's notes are driven by its note rules (no step hook then):
// never for a drum staff; for others when they have rules or are of kind 8.
bool IsStaffRuleDriven(StaffHandle staff);

// A staff sung by the singing voice while singing is on: its device is not used.
bool IsStaffSungNow(StaffHandle staff);
// Sung now, or a copy that only sings: its notes play no instrument.
bool PlaysNoInstrument(StaffHandle staff);

// Installs playback's procedures in the score model's upward table.
void InstallPlaybackLayer();
// Before playback: every instrument's controller value (the sustain pedal's
// share of its voices' release) back to 0.
void ResetInstrumentControllers(ScoreHandle score);
