// Wiring between layers that may not call each other: playback asks the
// text layer for chord tones through its host table, which is filled here,
// above both. Each tool calls it once at start-up, before playback runs.
#pragma once
#include <algorithm>

#include "notation/tablature/physical_tablature.h"
#include "playback/devices/physical_playback.h"
#include "playback/playback_host.h"
#include "text/chords/chord_grid.h"
#include "text/chords/chord_names.h"
#include "text/chords/chord_symbols.h"

namespace tools {

// The accompaniment reads the chord as written: no bass inversion. Its
// chords have five places (root to ninth): a thirteenth is not played.
inline void TextChordTonesForPlayback(const ChordRecord* chord, int16_t tones[5]) {
  int16_t all[kChordTonePlaces];
  GetChordTones(chord, all, false);
  std::copy(all, all + 5, tones);
}

inline PlaybackHostProcs ToolPlaybackHostProcs() {
  PlaybackHostProcs procs;
  procs.GetChordTones = TextChordTonesForPlayback;
  procs.BuildChordGrid = BuildChordGrid;
  procs.FormatChordNameWithExtensions = FormatChordNameWithExtensions;
  return procs;
}

// Installs the tools' playback host once per run.
inline void InstallToolPlaybackHost() {
  if (!PlaybackHostTable().IsInstalled()) InstallPlaybackHostProcs(ToolPlaybackHostProcs());
  SetModelFingeringProc(FingerStaffOnModelStrings);
}

}  // namespace tools
