/*
 * Passes small requests on to the application state, the jukebox list and the list view.
 * Select-and-play only raises startPending once the selection is made. The modified flag lives in
 * the list, and the header item is invalidated when it flips. The functions at the end answer 0 or
 * do nothing.
 */
#include "player/window/player_window_hooks.h"

#include <cstdio>
#include <cstring>

#include "foundation/host/file_panels.h"
#include "player/instance/player_instance.h"
#include "player/playlist/jukebox_list.h"
#include "player/playlist/play_list_entry.h"
#include "player/window/play_list_view.h"
#include "player/window/player_window.h"
#include "ui/layer_startup.h"

DialogRecord* GetPlayerWindow() { return GetPlayerAppState().window; }
PlayerInstance* GetPlayerInstance() { return GetStaticPlayerInstance(); }

void SelectPlayListItemHook(int16_t index) { SelectPlayListItem(index); }

void SelectPlayListItemAndPlay(int16_t index) {
  SelectPlayListItem(index);
  GetPlayerAppState().startPending = true;
}

void SetPlayListModified(bool modified) {
  JukeboxList* list = GetApplicationJukeboxList();
  // The stored flag is a number, so it is compared as a truth value; an unchanged state costs no
  // header redraw.
  if ((list->modified != 0) == modified) return;
  list->modified = modified ? 1 : 0;
  InvalidatePlayerItem(kItemHeader);
}

void SetListViewChanged(bool changed) { SetListLayoutChanged(changed); }

void RevealCurrentEntryFile() {
  const int16_t row = GetPlayListSelection();
  const PlayListEntry* entry = GetPlayListEntry(GetApplicationJukeboxList(), row);
  if (!entry || !entry->available) return;
  std::string path = entry->folderPath;
  if (!path.empty() && path.back() != '/') path += '/';
  path += entry->fileName;
  // A path that would not fit with its terminator is dropped whole, since a cut one would name
  // another file.
  if (path.size() >= static_cast<size_t>(kPlayListPathSize)) return;
  // The host may leave this service unset; the request then does nothing.
  if (auto show = FileHost().ShowFileInViewer) show(path.c_str());
}

void OpenWebAddress(const char* text) {
  const std::string address = WebAddressToOpen(text);
  if (!address.empty()) OpenURL(address.c_str());
}

int16_t EnvoieMail(const char*, const char*, const char*) {
  std::printf("EnvoieMail not done\n");
  return 0;
}

int16_t GetHostInitialOption(PlayerInstance*) { return 0; }
int16_t GetKeyboardKeyHook(int16_t) { return 0; }
int16_t AreLyricsWarningsSilenced() { return 0; }
void ListViewIdleHook() {}
