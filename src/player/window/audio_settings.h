// The audio settings as the player's window applies them: the options of
// "PlayerDgit.cfg" into the play list, the keyboard panel and the output,
// and the settings dialog's item mapping. Main thread only.
#pragma once
#include <cstdint>
#include <string>

#include "player/settings/digital_settings.h"

struct DialogRecord;

// The settings dialog's items.
enum AudioSettingsItem : int16_t {
  kSettingsOK = 1, kSettingsCancel, kSettingsTitle, kSettingsLanguage, kSettingsPause, kSettingsPedal,
  kSettingsPrecisePosition, kSettingsAutoStart, kSettingsAntiAlias, kSettingsDelay, kSettingsRightColour,
  kSettingsLeftColour, kSettingsRowHeight, kSettingsPageByPage
};
constexpr int16_t kAudioSettingsDialogId = 130;  // + the interface language; 131 the fallback

// The options into the play list's rows, the tunes' pause and start, the
// keyboard's colours and the output configuration.
void ApplyPlayerDigitalOptions(const DigitalSettings& settings);
// At start-up: the user's file, else the application folder's defaults.
void LoadPlayerDigitalOptions();
// Into the user's file; false (and said in the log and an alert) when it
// could not be written, the old file kept.
bool SavePlayerDigitalOptions(const DigitalSettings& settings);

// The row height for the mouse at x over the row-height item (12..25).
int16_t RowHeightAtMouse(int16_t x, int16_t itemLeft, int16_t itemWidth);
// The language pop-up: its five items and the interface languages they
// stand for; 0 when the language has no item.
int16_t LanguagePopUpItem(int16_t language);
int16_t LanguageOfPopUpItem(int16_t item);
// The dialog's texts: "#RRGGBB" and the number items; the texts back into
// settings (a colour text that does not read keeps the old colour; a number
// that does not read keeps the old number).
void StoreSettingsTexts(const char* pause, const char* delay, const char* right, const char* left,
                        DigitalSettings* settings);

// The dialog for the language (130 + language, else 131); null when neither
// can be made.
DialogRecord* NewAudioSettingsDialog(int16_t language);
// The settings into the dialog's items, and the items back into settings.
void FillAudioSettingsDialog(DialogRecord* dialog, const DigitalSettings& settings);
void ReadAudioSettingsDialog(DialogRecord* dialog, DigitalSettings* settings);
// One item hit: check boxes toggle, the language pop-up moves to the next
// language, the row-height item follows the mouse while the button is down
// (applied to the list at each change).
void HandleAudioSettingsItem(DialogRecord* dialog, int16_t item, DigitalSettings* settings, int16_t* language);
// The whole dialog, modal: OK keeps, applies and saves the choices (and the
// language); Cancel keeps the old ones but the row height, applied while it
// was dragged. True on OK.
bool WriteDigitalOutputConfig();
