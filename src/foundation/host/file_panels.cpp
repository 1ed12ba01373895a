#include "foundation/host/file_panels.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/files/folder_table.h"

namespace {

int32_t gOpenFolder = 0;
int32_t gSaveFolder = 0;

// Makes the chosen file's folder current and puts its name in the reply.
bool TakeChosenPath(const char* path, PanelReply* reply) {
  if (!path || path[0] != '/') return false;
  const std::string text = path;
  if (text.size() > 780) return false;
  const size_t slash = text.rfind('/');
  const std::string name = text.substr(slash + 1);
  if (name.empty() || name.size() >= sizeof reply->name) return false;
  const std::string folder = slash == 0 ? std::string("/") : text.substr(0, slash);
  if (ChangeDirectory(folder.c_str()) != 0) return false;
  std::memset(reply->name, 0, sizeof reply->name);
  std::memcpy(reply->name, name.c_str(), name.size());
  reply->good = 1;
  return true;
}

}  // namespace

InstalledTable<FileHostProcs>& FileHostTable() {
  static InstalledTable<FileHostProcs> table;
  return table;
}

void SetOpenPanelFolder(int32_t dirId) { gOpenFolder = dirId; }
void SetSavePanelFolder(int32_t dirId) { gSaveFolder = dirId; }
int32_t GetOpenPanelFolder() { return gOpenFolder; }
int32_t GetSavePanelFolder() { return gSaveFolder; }

void RunOpenPanelForFolder(void*, const char* prompt, const char* typeList, PanelReply* reply) {
  if (!reply) return;
  std::memset(reply, 0, sizeof *reply);
  auto run = FileHost().RunOpenPanel;
  if (!run) return;
  char** chosen = run(prompt ? prompt : "", typeList);
  if (!chosen) return;
  for (char** p = chosen; *p; ++p) {
    TakeChosenPath(*p, reply);  // the last chosen file wins
    std::free(*p);
  }
  std::free(chosen);
}

void SplitTypeListAndRunOpenPanel(void* window, const char* text, PanelReply* reply) {
  const std::string all = text ? text : "";
  const size_t bar = all.find('|');
  if (bar == std::string::npos) {
    RunOpenPanelForFolder(window, all.c_str(), nullptr, reply);
    return;
  }
  const std::string prompt = all.substr(0, bar);
  const std::string types = all.substr(bar + 1);
  RunOpenPanelForFolder(window, prompt.c_str(), types.c_str(), reply);
}

int16_t RunSavePanelForFolder(void*, const char* prompt, const char* defaultName,
                              const char* formatList, PanelReply* reply) {
  if (!reply) return 0;
  std::memset(reply, 0, sizeof *reply);
  auto run = FileHost().RunSavePanelWithFormat;
  if (!run) return 0;
  int16_t format = 0;
  char* path = run(prompt ? prompt : "", defaultName ? defaultName : "", formatList, &format);
  if (path) {
    if (std::strlen(path) < 781) TakeChosenPath(path, reply);
    std::free(path);
  }
  return format;
}

int16_t RevealFileInViewer(const char* folderPath, const char* name) {
  std::string path = folderPath ? folderPath : "";
  if (!path.empty() && path.back() != '/') path += '/';
  path += name ? name : "";
  if (path.size() <= 780)
    if (auto show = FileHost().ShowFileInViewer) show(path.c_str());
  return 1;
}
