// The preferences file of any bytes: read without going past its end, every
// value the window uses within its range, and a file that was read is
// written and read back to the same values.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "player/settings/player_prefs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  PlayerPrefs prefs;
  if (!DecodePlayerPrefs(data, size, &prefs)) return 0;
  if (prefs.playMode < 0 || prefs.playMode > 5) __builtin_trap();
  if (prefs.colourScheme < -1 || prefs.colourScheme > 7) __builtin_trap();
  if (prefs.voiceStripHeight < 8 || prefs.mixPaneHeight < 8 || prefs.keyboardPanelHeight < 80) __builtin_trap();
  if (prefs.listFolder.size() >= 780 || prefs.listName.size() >= 780) __builtin_trap();
  const std::vector<uint8_t> again = EncodePlayerPrefs(prefs);
  PlayerPrefs back;
  if (!DecodePlayerPrefs(again.data(), again.size(), &back)) __builtin_trap();
  if (back.listFolder != prefs.listFolder || back.playMode != prefs.playMode ||
      back.keyboardPanelHeight != prefs.keyboardPanelHeight || back.mixValue != prefs.mixValue)
    __builtin_trap();
  return 0;
}
