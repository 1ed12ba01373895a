#include "foundation/files/user_sound_folder.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/files/app_folders.h"
#include "foundation/files/folder_table.h"
#include "foundation/files/folders.h"
#include "foundation/host/error_report.h"

namespace {

constexpr size_t kMaxPathBase = 512;

// The folder path of "PathBase.cfg": its first line, at most 512 bytes.
std::string ReadPathBase(const std::string& prefs) {
  FILE* file = OpenFileConverted((prefs + "PathBase.cfg").c_str(), "rb");
  if (!file) return {};
  char buffer[kMaxPathBase + 1];
  const size_t n = std::fread(buffer, 1, kMaxPathBase, file);
  std::fclose(file);
  buffer[n] = '\0';
  return std::string(buffer, std::strcspn(buffer, "\r\n"));
}

}  // namespace

void InitCheminDigitUser() {
  const std::string saved = CurrentFolderPath();
  const std::string prefs = GetPreferencesFolderPath();
  if (prefs.empty()) return;
  const int32_t prefsId = GetAppFolderRef(AppFolder::Preferences).dirId;

  std::string base = ReadPathBase(prefs);
  bool recorded = false;
  if (!base.empty()) {
    char path[kMaxPathBase + 1];
    std::snprintf(path, sizeof path, "%s", base.c_str());
    if (MakePathPortable(path, sizeof path) && FFixeChemin(prefsId, path) == noErr) {
      RecordAppFolder(AppFolder::UserSound, RegisterFolderPath(CurrentFolderPath()));
      recorded = true;
    }
  }
  if (!recorded) {
    if (SetCurrentFolderByName(kFolderVolume, prefsId, "ZAZurod/") == noErr) {
      RecordAppFolder(AppFolder::UserSound, RegisterFolderPath(CurrentFolderPath()));
    } else {
      int32_t made = 0;
      const OSErr error = DirCreate(kFolderVolume, prefsId, "ZAZurod/", &made, kPrivateFolderMode);
      if (error != noErr)
        Collapse("InitCheminDigitUser : Dir Create error %d", error);
      else
        RecordAppFolder(AppFolder::UserSound, made);
    }
  }
  if (!saved.empty()) ChangeDirectory(saved.c_str());
}
