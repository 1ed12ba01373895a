// The player's preferences file "CaveloPlayerPrefv640.cfg": the window, the
// last play list, the play mode, the colour scheme and the panes' sizes, in
// big-endian fields gated by a version number (4 when written). Written at
// exit through a temporary file renamed over the old one, so a failed write
// keeps the previous settings.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/types.h"

inline constexpr const char* kPlayerPrefsFileName = "CaveloPlayerPrefv640.cfg";
inline constexpr int16_t kPlayerPrefsVersion = 4;

struct PlayerPrefs {
  int16_t version = kPlayerPrefsVersion;
  std::string listFolder;
  std::string listName;
  int16_t colourScheme = -1;
  int16_t playMode = 2;
  Rect windowRect{};  // global content rectangle
  uint8_t scoreViewShown = 1;
  int16_t listPaneWidth = 300;
  int16_t scoreViewWindowWidth = 0;
  int16_t mixOn = 0;
  int16_t mixValue = 1024;
  int16_t keyboardFirstOctave = 4;
  int16_t keyboardOctaveCount = 4;
  int16_t voiceStripHeight = 64;
  int16_t mixPaneHeight = 34;
  int16_t keyboardPanelHeight = 128;
};

std::vector<uint8_t> EncodePlayerPrefs(const PlayerPrefs& prefs);
// Fields of versions above the file's keep the defaults of prefs; a version of
// 0 or less keeps them all. False when the version itself cannot be read.
// Values out of their range are brought back into it.
bool DecodePlayerPrefs(const uint8_t* data, size_t size, PlayerPrefs* prefs);
// In the given folder; false (and the old file kept) when it cannot be written.
bool WritePlayerPrefsFile(const std::string& folder, const PlayerPrefs& prefs);
// False when the file is missing or unreadable (prefs untouched).
bool ReadPlayerPrefsFile(const std::string& folder, PlayerPrefs* prefs);
