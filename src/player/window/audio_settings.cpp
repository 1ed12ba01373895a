/*
 * Carries the player's audio settings between the settings file, a modal dialog and the parts of
 * the player that use them. At start-up the file is read and its options are applied; the dialog
 * edits a working copy, which on OK becomes the stored settings, is applied and is then written to
 * the file. The dialog's two self-drawn items take what they show from file-level state, not from
 * the working copy, so the dialog has to be made and filled before it is drawn, and the item
 * handler changes both together. The row height reaches the play list during the drag, before OK
 * or Cancel.
 */
#include "player/window/audio_settings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/files/app_folders.h"
#include "foundation/files/bundle_paths.h"
#include "foundation/host/error_report.h"
#include "player/view/keyboard_panel.h"
#include "foundation/host/window_services.h"
#include "foundation/resources/language.h"
#include "foundation/resources/resource_file.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/frame_rect.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/shapes.h"
#include "graphics/drawing/text_runs.h"
#include "graphics/graphics_port.h"
#include "playback/transport.h"
#include "player/view/popups/popup_slider.h"
#include "player/view/popups/popup_string_list.h"
#include "player/window/dialog_item_helpers.h"
#include "player/window/play_list_view.h"
#include "player/window/player_menus.h"
#include "player/window/player_window.h"
#include "synth/render/output_config.h"
#include "ui/dialogs/dialog_manager.h"
#include "ui/windows/window_manager.h"

// Only reads s and hands its values on; a caller that wants them to become the stored settings
// assigns them itself, as the dialog does just before this call.
void ApplyPlayerDigitalOptions(const DigitalSettings& s) {
  PlayerAppState& state = GetPlayerAppState();
  state.autoStart = s.autoStart != 0;
  state.pauseBetweenTunes = s.pauseBetweenTunes;
  SetPlayListRowHeight(s.rowHeight);
  RightHandKeyColour = s.rightHandColour;
  LeftHandKeyColour = s.leftHandColour;
  ApplyDigitalSettings(s, &GetDigitalOutputConfig());
}

// The file is read before PlayerDigitalSettings() is consulted; the other way round, the options
// applied would be those from before the read.
void LoadPlayerDigitalOptions() {
  ReadDigitalOutputConfig(GetPreferencesFolderPath());
  ApplyPlayerDigitalOptions(PlayerDigitalSettings());
}

bool SavePlayerDigitalOptions(const DigitalSettings& settings) {
  const std::string folder = GetPreferencesFolderPath();
  // Preset for the case of an empty folder: the && then skips the write, and nothing else would
  // fill in the reason.
  std::string reason = "no preferences folder";
  if (!folder.empty() && WriteDigitalSettingsFile(folder, settings, &reason)) return true;
  WriteAppLogLine("Could not save the audio settings in %s: %s", folder.c_str(), reason.c_str());
  ShowErrorAlert("The audio settings could not be saved (%s); the previous ones are kept.", reason.c_str());
  return false;
}

// Divides the item's width into 14 steps, one for each height. With itemLeft 100 and itemWidth
// 140, x = 170 gives 12 + 14 * 70 / 140 = 19; the right edge, x = 240, gives 26 and is clamped to
// 25. An item without width answers 12 before the division by zero.
int16_t RowHeightAtMouse(int16_t x, int16_t itemLeft, int16_t itemWidth) {
  if (itemWidth <= 0) return 12;
  const float h = 12.0f + 14.0f * static_cast<float>(x - itemLeft) / static_cast<float>(itemWidth);
  return static_cast<int16_t>(std::clamp(static_cast<int32_t>(h), 12, 25));
}

namespace {
// French, English, German, Spanish, Dutch.
constexpr int16_t kPopUpLanguages[5] = {0, 1, 3, 4, 7};
}  // namespace

// Item numbers start at 1, so 0 is free to mean "no item": language 7 is found at index 4 and
// gives item 5, language 2 is not in the table and gives 0.
int16_t LanguagePopUpItem(int16_t language) {
  for (int16_t i = 0; i < 5; ++i)
    if (kPopUpLanguages[i] == language) return static_cast<int16_t>(i + 1);
  return 0;
}

// The inverse of LanguagePopUpItem. An item outside 1 to 5, so also its 0, gives -1; callers must
// test for a negative, because 0 is a language.
int16_t LanguageOfPopUpItem(int16_t item) { return item >= 1 && item <= 5 ? kPopUpLanguages[item - 1] : -1; }

namespace {
// Clamps while the number is still a long, so that a large one is not wrapped by the narrowing:
// "70000" with a high of 3600 stores 3600. Text after the digits is ignored, "12abc" stores 12.
void StoreNumber(const char* text, int16_t low, int16_t high, int16_t* value) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  // strtol leaves end at the start when it finds no number.
  if (end == text) return;
  *value = static_cast<int16_t>(std::clamp<long>(v, low, high));
}
}  // namespace

// The four texts are taken independently: one that does not read does not keep the others from
// being stored.
void StoreSettingsTexts(const char* pause, const char* delay, const char* right, const char* left,
                        DigitalSettings* s) {
  StoreNumber(pause, 0, 3600, &s->pauseBetweenTunes);
  StoreNumber(delay, 0, 5000, &s->digitalDelayMs);
  ParseKeyColourText(right, &s->rightHandColour);
  ParseKeyColourText(left, &s->leftHandColour);
}

// ---- The dialog

namespace {

// The draw procedures receive just a window and an item number, so the values they need are kept
// here. Filling the dialog sets it all; a drag then changes rowHeight alone.
DigitalSettings gShown;   // what the user items draw
int16_t gShownLanguage = 1;

// A language without an item is shown with string 2, the name that the pop-up gives to language 1.
void DrawLanguagePopUpItem(WindowRecord* window, int16_t item) {
  char name[256] = "";
  const int16_t popUp = LanguagePopUpItem(gShownLanguage);
  GetIndStringFromResource(name, 100, popUp ? popUp : 2);
  DrawDialogPopUpItem(reinterpret_cast<DialogRecord*>(window), item, name);
}

// Places the thumb by the reverse of RowHeightAtMouse, inside a margin of 2 pixels. For an item
// 144 wide, width is 140: height 19 puts the thumb 2 + 140 * 7 / 14 = 72 pixels in, and height 25
// puts it at 132, where its 10 pixels end at the right margin.
void DrawRowHeightItem(WindowRecord* window, int16_t item) {
  DialogRecord* dialog = reinterpret_cast<DialogRecord*>(window);
  Rect r;
  GetDialogItemRect(dialog, item, &r);
  const RGBColor dark{0x4000, 0x4000, 0x4000}, green{0, 0xF000, 0};
  RGBForeColor(&dark);
  PaintRect(&r);
  const int16_t width = static_cast<int16_t>(r.right - r.left - 4);
  const int16_t left = static_cast<int16_t>(r.left + 2 + width * (gShown.rowHeight - 12) / 14);
  const Rect thumb{static_cast<int16_t>(r.top + 2), left, static_cast<int16_t>(r.bottom - 2),
                   static_cast<int16_t>(left + std::max(width / 14, 2))};
  RGBForeColor(&green);
  PaintRect(&thumb);
  // Black is put back so that what is drawn next in this port does not come out green.
  const RGBColor black{0, 0, 0};
  RGBForeColor(&black);
}

constexpr int16_t kCheckItems[] = {kSettingsPedal, kSettingsPrecisePosition, kSettingsAutoStart, kSettingsAntiAlias,
                                   kSettingsPageByPage};

// Lets filling and reading share one loop over kCheckItems. An item without a case falls to
// scrollPageByPage, so a new check box needs an entry in the list, a case here and a case in
// HandleAudioSettingsItem.
int16_t DigitalSettings::*CheckField(int16_t item) {
  switch (item) {
    case kSettingsPedal: return &DigitalSettings::pedalStartsPlayback;
    case kSettingsPrecisePosition: return &DigitalSettings::preciseMusicPosition;
    case kSettingsAutoStart: return &DigitalSettings::autoStart;
    case kSettingsAntiAlias: return &DigitalSettings::antiAlias;
    default: return &DigitalSettings::scrollPageByPage;
  }
}

}  // namespace

DialogRecord* NewAudioSettingsDialog(int16_t language) {
  DialogRecord* dialog = GetNewDialog(static_cast<int16_t>(kAudioSettingsDialogId + language), nullptr, kFrontmost);
  if (!dialog) dialog = GetNewDialog(kAudioSettingsDialogId + 1, nullptr, kFrontmost);
  if (!dialog) return nullptr;
  // The language asked for is kept even when the fallback dialog was loaded, so the pop-up item
  // still shows the real one.
  gShownLanguage = language;
  DefAfficheItem(dialog, kSettingsLanguage, DrawLanguagePopUpItem);
  DefAfficheItem(dialog, kSettingsRowHeight, DrawRowHeightItem);
  return dialog;
}

void FillAudioSettingsDialog(DialogRecord* dialog, const DigitalSettings& s) {
  // Comes with the controls' values because the row-height item has no control value of its own to
  // set.
  gShown = s;
  SetDialogItemNumber(dialog, kSettingsPause, s.pauseBetweenTunes);
  SetDialogItemNumber(dialog, kSettingsDelay, s.digitalDelayMs);
  for (int16_t item : kCheckItems) SetDialogItemValue(dialog, item, s.*CheckField(item) ? 1 : 0);
  PutDialogItemString(dialog, kSettingsRightColour, KeyColourText(s.rightHandColour).c_str());
  PutDialogItemString(dialog, kSettingsLeftColour, KeyColourText(s.leftHandColour).c_str());
}

void ReadAudioSettingsDialog(DialogRecord* dialog, DigitalSettings* s) {
  char pause[256] = "", delay[256] = "", right[256] = "", left[256] = "";
  GetDialogItemString(dialog, kSettingsPause, pause);
  GetDialogItemString(dialog, kSettingsDelay, delay);
  GetDialogItemString(dialog, kSettingsRightColour, right);
  GetDialogItemString(dialog, kSettingsLeftColour, left);
  StoreSettingsTexts(pause, delay, right, left, s);
  // GetDialogItemValue answers -1 for an item without a control; the comparison turns that into 0,
  // so the option is stored as off.
  for (int16_t item : kCheckItems) s->*CheckField(item) = GetDialogItemValue(dialog, item) > 0 ? 1 : 0;
  s->rowHeight = gShown.rowHeight;
}

namespace {
constexpr int16_t kLanguageMenuId = 311;

// The five languages of string list 100 in a pop-up over the item, the
// current one checked: the language chosen, the current one when none is.
// Without a menu the item steps to the next language.
int16_t ChooseSettingsLanguage(const Rect& itemRect, int16_t language) {
  const int16_t current = LanguagePopUpItem(language);
  MenuHandle menu = PopUpMenuCreate(itemRect, kLanguageMenuId);
  // Wraps after the last item: 5 % 5 + 1 = 1. A language without an item counts as 0 and also
  // steps to item 1.
  if (!menu) return LanguageOfPopUpItem(static_cast<int16_t>(current % 5 + 1));
  for (int16_t i = 1; i <= 5; ++i) {
    char name[256] = "";
    GetIndStringFromResource(name, 100, i);
    // A placeholder first, so that the name itself is never parsed.
    AppendMenu(menu, "A");
    // An empty name still gets an item, which keeps the menu positions in line with
    // kPopUpLanguages.
    SetMenuItemText(menu, i, name[0] ? name : "?");
  }
  if (current) CheckMenuItem(menu, current, true);
  const int16_t chosen = LanguageOfPopUpItem(PopUpMenuTrack(menu, current ? current : 1));
  PopUpMenuDispose(menu);
  return chosen >= 0 ? chosen : language;
}
}  // namespace

// Check boxes change in the dialog alone and reach s through ReadAudioSettingsDialog. OK and
// Cancel do nothing here; the modal loop ends on them.
void HandleAudioSettingsItem(DialogRecord* dialog, int16_t item, DigitalSettings* s, int16_t* language) {
  switch (item) {
    case kSettingsLanguage: {
      Rect r;
      GetDialogItemRect(dialog, item, &r);
      *language = gShownLanguage = ChooseSettingsLanguage(r, *language);
      RedrawDialogItem(dialog, item);
      break;
    }
    case kSettingsPedal: case kSettingsPrecisePosition: case kSettingsAutoStart: case kSettingsAntiAlias:
    case kSettingsPageByPage:
      ToggleDialogItemValue(dialog, item);
      break;
    case kSettingsRowHeight: {
      Rect r;
      GetDialogItemRect(dialog, item, &r);
      // Bounded by the button's release.
      do {
        // The body runs before the button is tested, so a short click that is already over still
        // sets the height once.
        Point mouse{};
        GetMouse(&mouse);
        const int16_t height = RowHeightAtMouse(mouse.h, r.left, static_cast<int16_t>(r.right - r.left));
        // Holding the mouse still redraws nothing. A new height goes into s for the caller and
        // into gShown before the redraw, which draws from there.
        if (height != s->rowHeight) {
          s->rowHeight = gShown.rowHeight = height;
          RedrawDialogItem(dialog, item);
          SetPlayListRowHeight(height);
        }
      } while (Button() > 0);
      break;
    }
    default: break;
  }
}

bool WriteDigitalOutputConfig() {
  GraphicsPort* savedPort = nullptr;
  GetGWorld(&savedPort);
  StopPlayback(1);
  const int16_t interfaceLanguage = GetInterfaceLanguage();
  int16_t language = interfaceLanguage;
  DialogRecord* dialog = NewAudioSettingsDialog(language);
  if (!dialog) return false;
  // Work goes on in a copy, so that Cancel leaves the stored settings as they were, apart from the
  // row height.
  DigitalSettings s = PlayerDigitalSettings();
  FillAudioSettingsDialog(dialog, s);
  ShowWindow(GetDialogWindow(dialog));
  DrawDialog(dialog);
  int16_t item = 0;
  while (item != kSettingsOK && item != kSettingsCancel) {
    ModalDialog(nullptr, &item);
    HandleAudioSettingsItem(dialog, item, &s, &language);
  }
  const bool ok = item == kSettingsOK;
  if (ok) {
    // Needs the dialog's items, so it comes before DisposeDialog. Until here s differs from the
    // stored settings in the row height at most.
    ReadAudioSettingsDialog(dialog, &s);
    PlayerDigitalSettings() = s;
    ApplyPlayerDigitalOptions(s);
    SavePlayerDigitalOptions(s);
    if (language != interfaceLanguage) SetPlayerLanguage(language);
  } else {
    // The row height was applied while dragged: it stays.
    PlayerDigitalSettings().rowHeight = s.rowHeight;
  }
  DisposeDialog(dialog);
  SetGWorld(savedPort);
  return ok;
}
