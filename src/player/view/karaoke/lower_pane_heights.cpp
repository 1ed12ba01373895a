/*
 * Turns the two height settings into the heights in use: 0 outside karaoke mode, else the setting
 * brought within its limits.
 */
#include "player/view/karaoke/lower_pane_heights.h"

#include <algorithm>

#include "player/instance/player_instance.h"

int16_t VoiceStripHeightSetting = 64;
int16_t MixPaneHeightSetting = 34;

bool IsKaraokeMode(const PlayerInstance* instance) {
  return instance->karaokeAvailable && instance->karaokePaneShown;
}

int16_t VoiceStripHeight(const PlayerInstance* instance) {
  // Only a lower limit applies: a setting of 3 gives 8, while 200 stays 200.
  return IsKaraokeMode(instance) ? std::max(VoiceStripHeightSetting, kMinimumVoiceStripHeight) : 0;
}

int16_t MixPaneHeight(const PlayerInstance* instance) {
  if (!IsKaraokeMode(instance) || !instance->karaokeText) return 0;
  return std::clamp(MixPaneHeightSetting, kMinimumMixPaneHeight, kMaximumMixPaneHeight);
}

int16_t GetKaraokePaneHeight(const PlayerInstance* instance) { return VoiceStripHeight(instance); }

int16_t GetMixSliderPaneHeight(const PlayerInstance* instance) { return MixPaneHeight(instance); }
