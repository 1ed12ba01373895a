#include "player/window/audio_settings.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/files/app_folders.h"
#include "foundation/files/bundle_paths.h"
#include "foundation/host/error_report.h"
#include "player/view/keyboard_panel.h"
#include "player/window/play_list_view.h"
#include "player/window/player_window.h"
#include "synth/render/output_config.h"

void ApplyPlayerDigitalOptions(const DigitalSettings& s) {
  PlayerAppState& state = GetPlayerAppState();
  state.autoStart = s.autoStart != 0;
  state.pauseBetweenTunes = s.pauseBetweenTunes;
  SetPlayListRowHeight(s.rowHeight);
  RightHandKeyColour = s.rightHandColour;
  LeftHandKeyColour = s.leftHandColour;
  ApplyDigitalSettings(s, &GetDigitalOutputConfig());
}

void LoadPlayerDigitalOptions() {
  ReadDigitalOutputConfig(GetPreferencesFolderPath(), GetApplicationFolderPath());
  ApplyPlayerDigitalOptions(PlayerDigitalSettings());
}

bool SavePlayerDigitalOptions(const DigitalSettings& settings) {
  const std::string folder = GetPreferencesFolderPath();
  std::string reason = "no preferences folder";
  if (!folder.empty() && WriteDigitalSettingsFile(folder, settings, &reason)) return true;
  WriteAppLogLine("Could not save the audio settings in %s: %s", folder.c_str(), reason.c_str());
  ShowErrorAlert("The audio settings could not be saved (%s); the previous ones are kept.", reason.c_str());
  return false;
}

int16_t RowHeightAtMouse(int16_t x, int16_t itemLeft, int16_t itemWidth) {
  if (itemWidth <= 0) return 12;
  const float h = 12.0f + 14.0f * static_cast<float>(x - itemLeft) / static_cast<float>(itemWidth);
  return static_cast<int16_t>(std::clamp(static_cast<int32_t>(h), 12, 25));
}

namespace {
// French, English, German, Spanish, Dutch.
constexpr int16_t kPopUpLanguages[5] = {0, 1, 3, 4, 7};
}  // namespace

int16_t LanguagePopUpItem(int16_t language) {
  for (int16_t i = 0; i < 5; ++i)
    if (kPopUpLanguages[i] == language) return static_cast<int16_t>(i + 1);
  return 0;
}

int16_t LanguageOfPopUpItem(int16_t item) { return item >= 1 && item <= 5 ? kPopUpLanguages[item - 1] : -1; }

namespace {
void StoreNumber(const char* text, int16_t low, int16_t high, int16_t* value) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text) return;
  *value = static_cast<int16_t>(std::clamp<long>(v, low, high));
}
}  // namespace

void StoreSettingsTexts(const char* pause, const char* delay, const char* right, const char* left,
                        DigitalSettings* s) {
  StoreNumber(pause, 0, 3600, &s->pauseBetweenTunes);
  StoreNumber(delay, 0, 5000, &s->digitalDelayMs);
  ParseKeyColourText(right, &s->rightHandColour);
  ParseKeyColourText(left, &s->leftHandColour);
}
