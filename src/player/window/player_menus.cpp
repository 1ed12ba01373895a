/*
 * Builds the player's menu bar for the current interface language, carries out the menu choices,
 * and takes in files that arrive by open-documents events or by dropping on the window. The
 * language number selects the bar, an offset for menu ids and a help string list; commands strip
 * that offset again, so a single set of constants serves the language versions. Changing the
 * language rebuilds the bar, which then has its items enabled or disabled according to whether a
 * player window exists. Both file routes change the current folder only for the time of the
 * addition.
 */
#include "player/window/player_menus.h"

#include <cstring>

#include "foundation/files/files.h"
#include "foundation/files/folder_table.h"
#include "foundation/memory/memory.h"
#include "foundation/resources/language.h"
#include "player/player_identity.h"
#include "player/player_state.h"
#include "player/playlist/jukebox_list.h"
#include "player/playlist/play_list_entry.h"
#include "player/window/application_commands.h"
#include "player/window/help_pages.h"
#include "player/window/play_list_operations.h"
#include "player/window/play_list_view.h"
#include "player/window/player_window.h"
#include "ui/dialogs/dialog_manager.h"
#include "ui/events/dropped_files.h"
#include "ui/menus/menu_manager.h"
#include "ui/windows/window_manager.h"

namespace {

constexpr int16_t kLanguageMenu = 127;
constexpr int16_t kApplicationMenu = 128;
constexpr int16_t kFileMenu = 129;

// The File menu's items.
enum : int16_t {
  // Values are item positions counted from 1, so kFileClose is 5; the jumps to 7, 9 and 11 must
  // match the menu's layout.
  kFileNew = 1, kFileOpen, kFileSave, kFileSaveAs, kFileClose, kFileAudioSettings = 7, kFileAddFiles = 9,
  kFileQuit = 11
};

// Adds the file of one request: its folder made current, then the name.
void AddRequestedFile(const HighLevelFileRecord& record) {
  char name[kMaxRequestNameBytes + 1];
  std::memcpy(name, record.name, sizeof name);
  // Ends the name even when the copied bytes hold no zero.
  name[kMaxRequestNameBytes] = 0;
  if (!name[0]) return;
  // The name is added relative to the current folder, so the old folder is saved here and restored
  // below even if the change fails.
  PushPath();
  if (SetCurrentFolderByPathOrId(nullptr, static_cast<int32_t>(record.dirId)) == noErr) {
    AddFileToPlayList(name);
    SelectPlayListItem(GetApplicationJukeboxList()->currentEntry);
  }
  PopPath();
}

}  // namespace

int16_t PlayerMenuBarId(int16_t language) {
  switch (language) {
    case 0: return 129;
    case 3: return 130;
    case 4: return 131;
    case 7: return 132;
    default: return 128;
  }
}

// Offset between the plain menu ids and those of a language: for language 3 the File menu is 2000
// + 129 = 2129. Offsets must stay multiples of 1000, because HandlePlayerMenuCommand removes them
// with a remainder.
int16_t PlayerMenuIdBase(int16_t language) {
  switch (language) {
    case 0: return 1000;
    case 3: return 2000;
    case 4: return 3000;
    case 7: return 4000;
    default: return 0;
  }
}

int16_t PlayerHelpStringListId(int16_t language) {
  switch (language) {
    case 0: return 211;
    case 3: return 212;
    case 4: return 213;
    case 7: return 214;
    default: return 210;
  }
}

// Reads the interface language, so that must be set first. If the bar can't be loaded, it returns
// false before touching the present one.
bool InstallPlayerMenuBar() {
  const int16_t language = GetInterfaceLanguage();
  Handle bar = GetNewMBar(PlayerMenuBarId(language));
  if (!bar) return false;
  SetMenuBar(bar);
  DisposeHandle(bar);
  if (!GetMenuHandle(kLanguageMenu)) {
    if (MenuHandle languages = GetMenu(kLanguageMenu)) InsertMenu(languages, -1);
  }
  if (MenuHandle languages = GetMenuHandle(kLanguageMenu)) {
    // Italian, Japanese and Portuguese have no interface yet.
    for (int16_t item : {3, 6, 7}) DisableMenuItem(languages, item);
    // Items count from 1 and languages from 0, so language 3 checks item 4 and unchecks the
    // others.
    for (int16_t item = 1; item <= CountMenuItems(languages); ++item)
      CheckMenuItem(languages, item, item == language + 1);
  }
  // The new bar's File items must be matched to the window state before it is drawn.
  UpdatePlayerMenus();
  DrawMenuBar();
  return true;
}

// Takes the plain menu id and adds the language offset itself; does nothing if that menu isn't
// installed.
void EnablePlayerMenuItem(int16_t menu, bool enable, int16_t item) {
  MenuHandle handle = GetMenuHandle(static_cast<int16_t>(menu + PlayerMenuIdBase(GetInterfaceLanguage())));
  if (!handle) return;
  if (enable) EnableMenuItem(handle, item);
  else DisableMenuItem(handle, item);
}

void UpdatePlayerMenus() {
  const bool open = GetPlayerAppState().window != nullptr;
  for (int16_t item : {kFileSave, kFileSaveAs, kFileAddFiles, kFileClose}) EnablePlayerMenuItem(kFileMenu, open, item);
}

// Returns false only when Quit is chosen and AskToSavePlayList returns true; other commands return
// true.
bool HandlePlayerMenuCommand(int32_t menuAndItem) {
  // The high word is the menu, the low word the item: 1129 in the high word gives 129, the File
  // menu. The language menu has no offset, so 127 stays 127.
  const int16_t menu = static_cast<int16_t>((menuAndItem >> 16) % 1000);
  const int16_t item = static_cast<int16_t>(menuAndItem & 0xFFFF);
  bool result = true;
  PlayerAppState& state = GetPlayerAppState();
  if (menu == kLanguageMenu) {
    if (item >= 1 && item <= 8) SetPlayerLanguage(static_cast<int16_t>(item - 1));
  } else if (menu == kApplicationMenu) {
    if (item == 1) OpenHelpIndex();
  } else if (menu == kFileMenu) {
    switch (item) {
      case kFileNew:
        if (CreatePlayerWindow()) NewPlayList();
        break;
      case kFileOpen: OpenPlayListFile(nullptr); break;
      case kFileSave: SavePlayListFile(false); break;
      case kFileSaveAs: SavePlayListFile(true); break;
      case kFileClose:
        // A false answer keeps the window and its list open.
        if (AskToSavePlayList()) ClosePlayerWindow();
        break;
      case kFileAudioSettings:
        // The settings dialog comes with the settings file's own issue; the
        // tune is stopped as it will be.
        state.playing = false;
        StopPlayerWindowPlayback();
        InvalidatePlayerItem(kItemPlay);
        break;
      case kFileAddFiles: AddFilesToPlayList(); break;
      case kFileQuit: result = !AskToSavePlayList(); break;
      default: break;
    }
  }
  HiliteMenu(0);
  return result;
}

// The language is set first because the menu bar is chosen from it; an open window is redrawn
// last, after the language resource file has been opened.
void SetPlayerLanguage(int16_t language) {
  SetInterfaceLanguage(language);
  InstallPlayerMenuBar();
  SaveLanguageChoice();
  OpenLanguageResourceFile();
  if (DialogRecord* window = GetPlayerAppState().window) DrawDialog(window);
}

// The drop handler is attached only to a window that already exists; without one the function
// still returns true.
bool InstallPlayerAppleEventHandlers() {
  if (AEInstallEventHandler(0, 1, NewAEEventHandlerUPP(HandleOpenDocumentsEvent)) != noErr) return false;
  if (AEInstallEventHandler(0, 3, NewAEEventHandlerUPP(HandleQuitEvent)) != noErr) return false;
  if (DialogRecord* dialog = GetPlayerAppState().window)
    SetWindowDropProc(GetDialogWindow(dialog), HandleFileDroppedOnWindow);
  return true;
}

OSErr HandleOpenDocumentsEvent(const AppleEvent* event, AppleEvent*, intptr_t) {
  AEDesc list{0, nullptr};
  if (AEGetParamDesc(event, 0, 0, &list) != noErr) return 0;
  int32_t count = 0;
  AECountItems(&list, &count);
  // List entries count from 1; one that can't be read is skipped and the rest are still added.
  for (int32_t i = 1; i <= count; ++i) {
    HighLevelFileRecord record{};
    int32_t actual = 0;
    if (AEGetNthPtr(&list, i, kFSSpecType, nullptr, nullptr, &record, sizeof record, &actual) != noErr) continue;
    AddRequestedFile(record);
  }
  AEDisposeDesc(&list);
  // A request that comes while the window is already in front (the launcher
  // or a second start woke it) brings no activation that would redraw it.
  if (count > 0) {
    InvalidatePlayerItem(kItemList);
    InvalidatePlayerItem(kItemHeader);
  }
  return 0;
}

// Ends the program by clearing keepRunning, unlike the Quit item, which reports through its return
// value.
OSErr HandleQuitEvent(const AppleEvent*, AppleEvent*, intptr_t) {
  if (!AskToSavePlayList()) return 0;
  StopPlayerWindowPlayback();
  GetPlayerAppState().keepRunning = false;
  return 0;
}

// Returns 0 once the file is in the list and -1 otherwise.
int16_t HandleFileDroppedOnWindow(WindowRecord*, Point, const char* path, int32_t) {
  if (!path || !path[0] || std::strlen(path) >= static_cast<size_t>(2 * kPlayListPathSize)) return -1;
  char folder[kPlayListPathSize];
  char name[kPlayListPathSize];
  if (!SplitPath(path, folder, sizeof folder, name, sizeof name) || !name[0]) return -1;
  PushPath();
  int16_t result = -1;
  // An empty folder part means the name is looked up in the current folder.
  if (!folder[0] || ChangeDirectory(folder) == 0) {
    if (AddFileToPlayList(name)) {
      SelectPlayListItem(GetApplicationJukeboxList()->currentEntry);
      GetApplicationJukeboxList()->modified = 1;
      InvalidatePlayerItem(kItemHeader);
      result = 0;
    }
  }
  PopPath();
  return result;
}

std::string GetPlayerHelpString(int16_t n) {
  const char* text = GetLocalizedString(PlayerHelpStringListId(GetInterfaceLanguage()), n);
  // A std::string must not be built from a null pointer, so a missing text becomes an empty
  // string.
  return text ? text : "";
}
