// The play-list file (".box", type 'Jbox', creator 'Polv'): "QBox", a
// version, then an LZW-coded body with the list's settings, a few settings
// of the static player instance, the entries and their mixer strips. Read
// in versions 1 to 11, written in version 11. Main thread only.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/installed_table.h"

struct JukeboxList;
struct WindowRecord;

constexpr int16_t kPlayListFileVersion = 11;
constexpr uint32_t kEndOfEntriesMarker = 0xCAFEDECB;

// The static player instance's fields the list file keeps.
struct PlayListViewSettings {
  uint8_t mixerShown, keyboardShown, twoPages, metronome;
  int16_t countInBars;
  uint8_t controlBarShown, statusLineShown, positionBarShown;
  float karaokeTextScale, zoom;
  uint8_t displayOption, specialView;
};

// The file's calls up into the static instance, which installs them at
// start-up (InstallPlayListInstanceProcs). Without them a read keeps no
// settings and a write stores zeros.
struct PlayListInstanceProcs {
  PlayListViewSettings (*TakeViewSettings)() = nullptr;
  void (*GiveViewSettings)(const PlayListViewSettings& settings) = nullptr;
  // The instance's shown document is forgotten. [nothing]
  void (*ForgetShownDocument)() = nullptr;
};
InstalledTable<PlayListInstanceProcs>& PlayListInstanceTable();

// Empties the list and gives it its defaults; the player instance's
// document is forgotten (its callers have closed it).
int16_t ResetJukeboxList(JukeboxList* list);
// 1 when read. The whole file is checked before the list (and the player
// instance's settings) are replaced: a damaged, truncated or too recent
// file answers 0 and leaves both as they were. The caller has made the
// list file's folder current; it becomes the list folder. With a window,
// the window is placed from the stored rectangle.
int16_t ReadJukeboxList(WindowRecord* window, const char* path, JukeboxList* list);
// 1 when written. The file is written beside the old one and renamed over
// it, so a failed write leaves the old file as it was. Without a window the
// list's remembered rectangle is stored.
int16_t WriteJukeboxList(WindowRecord* window, const char* path, JukeboxList* list);
// Why the last read or write failed; empty after a success.
const std::string& PlayListFileError();
