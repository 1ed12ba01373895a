#include "player/window/file_dialogs.h"

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include "foundation/files/bundle_paths.h"
#include "foundation/files/files.h"
#include "foundation/files/xdg_folders.h"
#include "foundation/files/folder_table.h"
#include "foundation/text/strings.h"
#include "platform/platform_file_panel.h"
#include "player/player_identity.h"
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

// The last folder a panel of each kind was confirmed in.
std::map<FourCharTag, std::string>& RememberedFolders() {
  static std::map<FourCharTag, std::string> folders;
  return folders;
}

std::string WithSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

bool IsFolderPath(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_directory(path, error);
}

bool InsideInstallFolder(const std::string& path) {
  const std::string install = WithSlash(GetApplicationFolderPath());
  return install.size() > 1 && WithSlash(path).compare(0, install.size(), install) == 0;
}

void RememberFolder(FourCharTag kind, const std::string& folder) {
  if (kind != kCurrentFolderKind && !folder.empty()) RememberedFolders()[kind] = WithSlash(folder);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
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

std::string PanelStartFolder(FourCharTag kind) {
  std::vector<std::string> candidates;
  if (kind == kCurrentFolderKind) candidates.push_back(CurrentFolderPath());
  const auto remembered = RememberedFolders().find(kind);
  if (remembered != RememberedFolders().end()) candidates.push_back(remembered->second);
  candidates.push_back(GetDocumentsFolderPath());
  candidates.push_back(GetXdgFolder(XdgFolder::Documents));
  candidates.push_back(GetXdgFolder(XdgFolder::Home));
  for (const std::string& folder : candidates)
    if (IsFolderPath(folder) && !InsideInstallFolder(folder)) return WithSlash(folder);
  return "";
}

void ForgetPanelFoldersForTesting() { RememberedFolders().clear(); }

bool ChooseFileToOpen(char* name, size_t capacity, const char* extensions, bool acceptAll, FourCharTag kind) {
  if (!name || capacity == 0) return false;
  PlatformFilePanelRequest request;
  request.kind = PlatformFilePanelKind::kOpen;
  request.folder = PanelStartFolder(kind);
  if (!acceptAll) request.extensions = SplitExtensions(extensions);
  std::string chosen;
  if (!PlatformChooseFile(request, &chosen) || !TakeChosenFile(chosen, name, capacity)) return false;
  RememberFolder(kind, FolderOf(chosen));
  return true;
}

bool ChooseFileToSave(char* name, size_t capacity, const char* folder) {
  if (!name || capacity == 0) return false;
  PlatformFilePanelRequest request;
  request.kind = PlatformFilePanelKind::kSave;
  request.folder = folder && folder[0] && !InsideInstallFolder(folder) ? WithSlash(folder) : PanelStartFolder(kPlayListFolderKind);
  request.name = name;
  request.extensions = {"box"};
  std::string chosen;
  if (!PlatformChooseFile(request, &chosen) || !TakeChosenFile(chosen, name, capacity)) return false;
  RememberFolder(kPlayListFolderKind, FolderOf(chosen));
  return true;
}

bool ChooseFolder(char* path, size_t capacity) {
  if (!path || capacity == 0) return false;
  PlatformFilePanelRequest request;
  request.kind = PlatformFilePanelKind::kFolder;
  request.folder = PanelStartFolder(kMusicFolderKind);
  std::string chosen;
  if (!PlatformChooseFile(request, &chosen) || chosen.empty() || chosen.size() >= capacity ||
      chosen.size() >= kPlayListPathSize)
    return false;
  CopyStringBounded(path, chosen.c_str(), capacity);
  RememberFolder(kMusicFolderKind, chosen);
  return true;
}
