#include "player/window/player_window_hooks.h"

#include <cstdio>
#include <cstring>

#include "foundation/host/file_panels.h"
#include "player/instance/player_instance.h"
#include "player/playlist/jukebox_list.h"
#include "player/playlist/play_list_entry.h"
#include "player/playlist/play_list_view.h"
#include "player/window/player_window.h"
#include "ui/layer_startup.h"

namespace {
constexpr size_t kMaxWebAddress = 2048;

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}
}  // namespace

DialogRecord* GetPlayerWindow() { return GetPlayerAppState().window; }
PlayerInstance* GetPlayerInstance() { return GetStaticPlayerInstance(); }

void SelectPlayListItemHook(int16_t index) { SelectPlayListItem(index); }

void SelectPlayListItemAndPlay(int16_t index) {
  SelectPlayListItem(index);
  GetPlayerAppState().startPending = true;
}

void SetPlayListModified(bool modified) {
  JukeboxList* list = GetApplicationJukeboxList();
  if ((list->modified != 0) == modified) return;
  list->modified = modified ? 1 : 0;
  InvalidatePlayerItem(kItemHeader);
}

void SetListViewChanged(bool changed) { GetApplicationJukeboxList()->layoutChanged = changed ? 1 : 0; }

void RevealCurrentEntryFile() {
  const int16_t row = GetPlayListSelection();
  const PlayListEntry* entry = GetPlayListEntry(GetApplicationJukeboxList(), row);
  if (!entry || !entry->available) return;
  std::string path = entry->folderPath;
  if (!path.empty() && path.back() != '/') path += '/';
  path += entry->fileName;
  if (path.size() >= static_cast<size_t>(kPlayListPathSize)) return;
  if (auto show = FileHost().ShowFileInViewer) show(path.c_str());
}

std::string WebAddressToOpen(const char* text) {
  const std::string address = text ? text : "";
  if (address.empty() || address.size() > kMaxWebAddress) return "";
  if (StartsWith(address, "http://") || StartsWith(address, "https://")) return address;
  // Another scheme ("file:", "javascript:", "ftp://") is never opened.
  const size_t colon = address.find(':');
  const size_t slash = address.find('/');
  if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) {
    // "host:8080/..." is a port, not a scheme.
    const std::string port = address.substr(colon + 1, (slash == std::string::npos ? address.size() : slash) - colon - 1);
    if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos) return "";
  }
  const std::string full = "http://" + address;
  return full.size() > kMaxWebAddress ? "" : full;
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
