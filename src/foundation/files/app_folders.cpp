/*
 * Keeps track of the program's folders as directory ids and makes them current on request. Most
 * ids are handed in through RecordAppFolder, while the preferences folder is located, and if need
 * be created, on first use and then cached with its path. A marker file in the application folder
 * selects a portable install, which keeps the preferences there instead of in the user's
 * configuration folder. The helpers that open or delete files by name build on these paths and
 * turn down names that IsContainedName rejects.
 */
#include "foundation/files/app_folders.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "foundation/files/bundle_paths.h"
#include "foundation/files/files.h"
#include "foundation/files/folders.h"
#include "foundation/host/system_services.h"
#include "foundation/host/error_report.h"
#include "foundation/files/xdg_folders.h"

namespace {

constexpr size_t kMaxPortablePath = 511;
constexpr const char* kPrefsName = "Vantrel Preferences";
constexpr const char* kOldPrefsName = "PolvPref";

// An id of 0 means that the folder is not known.
int32_t gFolders[size_t(AppFolder::Count)] = {};
std::string gPrefsPath;  // with final "/"
int gPortable = -1;      // unknown until tested

// stat follows symbolic links, so a link to a folder counts as one.
bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int32_t CurrentId() {
  FolderParamBlock block{0, 0, nullptr, 0};
  return PBHGetVol(&block) == noErr ? block.dirId : 0;
}

// For a folder that is not known this returns noErr and leaves the current folder as it was.
OSErr MakeCurrent(AppFolder which) {
  const int32_t id = gFolders[size_t(which)];
  return id == 0 ? noErr : HSetVol(kFolderVolume, id);
}

// The preferences folder inside base (a folder path with its final "/").
std::string PrefsInside(const std::string& base, bool mayAdoptOld) {
  const std::string prefs = base + kPrefsName;
  if (IsFolder(prefs)) return prefs + "/";
  const std::string old = base + kOldPrefsName;
  // The old folder is renamed only when none with the new name exists, so current settings are
  // never replaced by old ones.
  if (mayAdoptOld && IsFolder(old) && std::rename(old.c_str(), prefs.c_str()) == 0) return prefs + "/";
  // mkdir also fails when something of that name already exists; the second test accepts a folder
  // that has appeared since the first one.
  if (mkdir(prefs.c_str(), kPrivateFolderMode) == 0 || IsFolder(prefs)) return prefs + "/";
  return {};
}

// Returns the path with its final "/", or an empty string. A failure is not cached, so the next
// call tries again.
std::string LocatePreferences() {
  if (!gPrefsPath.empty()) return gPrefsPath;
  std::string found;
  // A portable install does not fall back to the user's folders: if the application folder cannot
  // hold the preferences, the result is empty.
  if (IsPortableInstall()) {
    const std::string app = GetApplicationFolderPath();
    if (!app.empty()) found = PrefsInside(app, false);
  } else {
    // Only the user domain: the program never writes settings into a system folder.
    const std::string config = GetXdgFolder(XdgFolder::ConfigHome);
    if (!config.empty() && !IsFolder(config)) MakeFolderPath(config.c_str(), kPrivateFolderMode);
    int16_t volume = 0;
    int32_t id = 0;
    std::string base;
    if (FindFolder(kUserDomain, MakeTag("pref"), true, &volume, &id) == noErr) {
      char buffer[kMaxTablePath + 2];
      if (GetDirectoryPath(id, buffer, sizeof buffer)) base = buffer;
    }
    // The last resort is whatever folder is current at the time of this call.
    if (base.empty()) base = CurrentFolderPath();
    if (!base.empty()) found = PrefsInside(base, true);
  }
  if (found.empty()) return {};
  const int32_t id = RegisterFolderPath(found);
  if (id == 0) return {};
  // Path and id are stored only after registration has succeeded, so a cached path comes with an
  // id. From then on the early return above also keeps the clean-up below from running again.
  gPrefsPath = found;
  gFolders[size_t(AppFolder::Preferences)] = id;
  // The settings writers' files that a kill left behind.
  RemoveStaleWriterTempFiles(found.c_str());
  return gPrefsPath;
}

// Empty when the name is refused or there is no preferences folder. The folder already ends in
// "/", so the name is simply appended.
std::string PreferencesFile(const char* name) {
  if (!IsContainedName(name)) return {};
  const std::string folder = GetPreferencesFolderPath();
  return folder.empty() ? std::string{} : folder + name;
}

void PutMessage(char* message, size_t capacity, const char* name) {
  if (message && capacity) {
    std::snprintf(message, capacity, "Can't find folder '%s', please reinstall the application.", name);
  }
}

}  // namespace

// On success the named folder is left current. On failure the current folder becomes appFolderId,
// the folder it was looked for in.
OSErr CheckAppFolder(int32_t appFolderId, const char* name, char* message, size_t capacity) {
  const OSErr error = SetCurrentFolderByName(kFolderVolume, appFolderId, name);
  if (error == noErr) return noErr;
  PutMessage(message, capacity, name);
  ShowErrorAlert("Can't find folder '%s', please check the application has all accesses right.", name);
  HSetVol(kFolderVolume, appFolderId);
  return error;
}

OSErr CheckOrCreateFolder(const char* name, int32_t* dirId, int16_t* created) {
  if (dirId) *dirId = 0;
  if (created) *created = 0;
  if (!name || std::strlen(name) > 254) return paramErr;
  // Looking the folder up makes it current, which is how its id is read below. The starting folder
  // is remembered here and restored at the end.
  const int32_t here = CurrentId();
  OSErr result = noErr;
  if (SetCurrentFolderByName(kFolderVolume, here, name) == noErr) {
    if (dirId) *dirId = CurrentId();
  } else {
    int32_t made = 0;
    result = DirCreate(kFolderVolume, here, name, &made, kPrivateFolderMode);
    if (result != noErr) {
      ShowErrorAlert("Can't create folder '%s'", name);
    } else {
      if (dirId) *dirId = made;
      if (created) *created = 1;
    }
  }
  if (here) HSetVol(kFolderVolume, here);
  return result;
}

// The answer is kept after the first call, so adding or removing the marker file later has no
// effect while the program runs.
int16_t IsPortableInstall() {
  if (gPortable < 0) {
    const std::string app = GetApplicationFolderPath();
    gPortable = !app.empty() && FileExists((app + "nomad.txt").c_str()) ? 1 : 0;
  }
  return static_cast<int16_t>(gPortable);
}

// Replaces each "%s" by the application folder: with "/opt/app/", "%s/fonts" becomes
// "/opt/app/fonts". In an install that is not portable the path stays untouched and the answer is
// true.
bool MakePathPortable(char* path, size_t capacity) {
  if (!path || !IsPortableInstall()) return true;
  std::string app = GetApplicationFolderPath();
  // The final "/" goes because the text after "%s" brings its own; a bare "/" is kept.
  if (app.size() > 1) app.pop_back();
  std::string out;
  for (const char* p = path; *p; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      out += app;
      ++p;
    } else {
      out += *p;
    }
  }
  // Tested before anything is written, so on false the caller's path is unchanged. The extra 1 is
  // for the terminating zero.
  if (out.size() > kMaxPortablePath || out.size() + 1 > capacity) return false;
  std::memcpy(path, out.c_str(), out.size() + 1);
  return true;
}

// Only the preferences folder is looked for on demand. A folder that is not known gives volume 0
// and id 0.
FolderRef GetAppFolderRef(AppFolder which) {
  if (which == AppFolder::Preferences) LocatePreferences();
  const int32_t id = gFolders[size_t(which)];
  return FolderRef{id ? kFolderVolume : int16_t(0), id};
}

void RecordAppFolder(AppFolder which, int32_t dirId) { gFolders[size_t(which)] = dirId; }

void GetPreferencesFolder(int16_t* volume, int32_t* dirId) {
  const FolderRef ref = GetAppFolderRef(AppFolder::Preferences);
  if (volume) *volume = ref.volume;
  if (dirId) *dirId = ref.dirId;
}

OSErr SetAppFolderCurrent() { return MakeCurrent(AppFolder::App); }
OSErr SetFontsFolderCurrent() { return MakeCurrent(AppFolder::Fonts); }
OSErr SetRsrcFolderCurrent() { return MakeCurrent(AppFolder::Rsrc); }
OSErr SetDigitalInstrumentsFolderCurrent() { return MakeCurrent(AppFolder::DigitalInstruments); }
OSErr SetNecksFolderCurrent() { return MakeCurrent(AppFolder::Necks); }
OSErr SetIconsFolderCurrent() { return MakeCurrent(AppFolder::Icons); }
OSErr SetEffectsFolderCurrent() { return MakeCurrent(AppFolder::Effects); }
OSErr SetVoicesFolderCurrent() { return MakeCurrent(AppFolder::Voices); }
OSErr SetLanguagesFolderCurrent() { return MakeCurrent(AppFolder::Languages); }
OSErr SetVoiceDataFolderCurrent() { return MakeCurrent(AppFolder::VoiceData); }
OSErr SetPreferencesFolderCurrent() {
  // Has to come first, since it is what fills in the id that MakeCurrent reads.
  LocatePreferences();
  return MakeCurrent(AppFolder::Preferences);
}
OSErr SetStartupPreferencesFolderCurrent() { return SetPreferencesFolderCurrent(); }
OSErr SetUserSoundFolderCurrent() { return MakeCurrent(AppFolder::UserSound); }
// Reports success without changing the current folder.
OSErr SetNeckKindFolderCurrent() { return noErr; }

std::string GetPreferencesFolderPath() { return LocatePreferences(); }

// The configuration folder itself, not the preferences folder inside it. It is neither created
// here nor affected by a portable install.
std::string GetUserPreferencesFolderPath() {
  const std::string config = GetXdgFolder(XdgFolder::ConfigHome);
  return config.empty() ? std::string{} : config + "/";
}

FILE* OpenFileInPreferencesFolder(const char* name, const char* mode) {
  const std::string path = PreferencesFile(name);
  return path.empty() ? nullptr : OpenFileConverted(path.c_str(), mode);
}

FILE* OpenFileInDataFolder(const char* name, const char* mode) {
  if (!IsContainedName(name)) return nullptr;
  const std::string folder = GetApplicationFolderPath();
  return folder.empty() ? nullptr : OpenFileConverted((folder + name).c_str(), mode);
}

// -1 also stands for a refused name or no preferences folder, in which case nothing is deleted.
int16_t DeleteFileInPreferencesFolder(const char* name) {
  const std::string path = PreferencesFile(name);
  return path.empty() ? -1 : RemoveFile(path.c_str());
}

// This also forgets the ids given to RecordAppFolder, which must be recorded again. gPortable
// returns to -1 because 0 would be a settled answer.
void ResetApplicationFoldersForTesting() {
  for (int32_t& id : gFolders) id = 0;
  gPrefsPath.clear();
  gPortable = -1;
}
