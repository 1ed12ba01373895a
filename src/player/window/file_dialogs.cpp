#include "player/window/file_dialogs.h"

#include <cstring>
#include <string>

#include "foundation/files/files.h"
#include "foundation/files/folder_table.h"
#include "foundation/text/strings.h"
#include "platform/platform_file_panel.h"
#include "player/playlist/play_list_entry.h"

namespace {

std::vector<std::string> SplitExtensions(const char* list) {
  std::vector<std::string> out;
  std::string item;
  for (const char* p = list ? list : ""; ; ++p) {
    if (*p == ',' || *p == 0) {
      if (!item.empty()) out.push_back(item);
      item.clear();
      if (*p == 0) break;
    } else {
      item += *p;
    }
  }
  return out;
}

// Makes the chosen file's folder current and copies its name out.
bool TakeChosenFile(const std::string& chosen, char* name, size_t capacity) {
  char folder[kPlayListPathSize];
  char leaf[kPlayListPathSize];
  if (chosen.size() >= kPlayListPathSize) return false;
  if (!SplitPath(chosen.c_str(), folder, sizeof folder, leaf, sizeof leaf) || !leaf[0]) return false;
  if (std::strlen(leaf) >= capacity) return false;
  if (folder[0] && ChangeDirectory(folder) != 0) return false;
  CopyStringBounded(name, leaf, capacity);
  return true;
}

}  // namespace

bool ChooseFileToOpen(char* name, size_t capacity, const char* extensions, bool acceptAll, FourCharTag) {
  if (!name || capacity == 0) return false;
  PlatformFilePanelRequest request;
  request.kind = PlatformFilePanelKind::kOpen;
  request.folder = CurrentFolderPath();
  if (!acceptAll) request.extensions = SplitExtensions(extensions);
  std::string chosen;
  return PlatformChooseFile(request, &chosen) && TakeChosenFile(chosen, name, capacity);
}

bool ChooseFileToSave(char* name, size_t capacity, const char* folder) {
  if (!name || capacity == 0) return false;
  PlatformFilePanelRequest request;
  request.kind = PlatformFilePanelKind::kSave;
  request.folder = folder && folder[0] ? folder : CurrentFolderPath();
  request.name = name;
  request.extensions = {"box"};
  std::string chosen;
  return PlatformChooseFile(request, &chosen) && TakeChosenFile(chosen, name, capacity);
}

bool ChooseFolder(char* path, size_t capacity) {
  if (!path || capacity == 0) return false;
  PlatformFilePanelRequest request;
  request.kind = PlatformFilePanelKind::kFolder;
  request.folder = CurrentFolderPath();
  std::string chosen;
  if (!PlatformChooseFile(request, &chosen) || chosen.empty() || chosen.size() >= capacity ||
      chosen.size() >= kPlayListPathSize)
    return false;
  CopyStringBounded(path, chosen.c_str(), capacity);
  return true;
}
