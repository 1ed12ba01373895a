#include "themes/loading/theme_folders.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/files/app_folders.h"
#include "foundation/files/bundle_paths.h"
#include "foundation/files/files.h"
#include "foundation/files/folder_table.h"
#include "foundation/host/error_report.h"
#include "foundation/text/strings.h"
#include "graphics/colors/colors.h"
#include "foundation/memory/memory.h"
#include "graphics/pixels/offscreen.h"
#include "themes/loading/theme_pictures.h"
#include "themes/loading/theme_setup.h"

namespace {

constexpr const char* kDefaultTheme = "Aqua107";

std::string gThemeName;
std::string gOverride;
ThemeLoadHook gHook = nullptr;
std::string gThemesFolder;

// Remembers the current folder and puts it back at the end of the scope.
class KeepFolder {
 public:
  KeepFolder() : saved_(CurrentFolderPath()) {}
  ~KeepFolder() {
    if (!saved_.empty()) ChangeDirectory(saved_.c_str());
  }
  KeepFolder(const KeepFolder&) = delete;
  KeepFolder& operator=(const KeepFolder&) = delete;

 private:
  std::string saved_;
};

bool IsFolder(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The names of a folder's entries, those beginning with '.' left out.
std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (const dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  closedir(dir);
  return names;
}

// Writes a copy beside the destination and renames it over it: the old file
// stays whole until the new one is complete.
bool CopyThemeFile(const std::string& source, const std::string& destination) {
  FILE* in = OpenOutsideFileForReading(source.c_str());
  if (!in) return false;
  std::string temp;
  const int fd = CreateTempFileBeside(destination.c_str(), &temp);
  if (fd < 0) {
    std::fclose(in);
    return false;
  }
  bool ok = true;
  char chunk[8192];
  size_t got;
  while (ok && (got = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
    for (size_t done = 0; done < got;) {
      const ssize_t wrote = write(fd, chunk + done, got - done);
      if (wrote <= 0) {
        ok = false;
        break;
      }
      done += static_cast<size_t>(wrote);
    }
  }
  ok = ok && std::ferror(in) == 0;
  std::fclose(in);
  ok = close(fd) == 0 && ok;
  if (ok) ok = std::rename(temp.c_str(), destination.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

// The first word of "settings.txt" (at most 255 bytes), or "" without one.
std::string ReadSettingsName(const std::string& folder) {
  FILE* file = OpenOutsideFileForReading((folder + "settings.txt").c_str());
  if (!file) return "";
  std::string name;
  int c;
  while ((c = std::fgetc(file)) != EOF && name.size() < 255) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (name.empty() && (c == ' ' || c == '\t')) continue;
      break;
    }
    name += static_cast<char>(c);
  }
  std::fclose(file);
  return name;
}

// A theme file's text item ('thst' id), or "" without one.
std::string ThemeText(ThemeCollection theme, int32_t id, int32_t room) {
  std::vector<char> text(static_cast<size_t>(room) + 1, 0);
  int32_t size = room;
  if (GetCollectionItem(theme, MakeTag("thst"), id, &size, text.data()) != 0) return "";
  return std::string(text.data());
}

// A named theme picture the cutter finds no grid in, or cannot decode,
// leaves the theme to the native look rather than to missing pieces.
void DrawThemeByHand(ThemeCollection theme) {
  const int16_t on = 1;
  AddCollectionItem(theme, kThemeValueTag, kThemeValueDrawByHand, sizeof on, &on);
}

void LoadThemePictures(const char* name, ThemeCollection theme) {
  const std::string picture = ThemeText(theme, 0, 254);
  const std::string prefix = std::string(name) + "/";
  if (!picture.empty() && prefix.size() + picture.size() <= kMaxThemePathLength) {
    if (Handle file = ReadThemeFileToHandle((gThemesFolder + prefix + picture).c_str())) {
      GWorldPtr port = ImageOrPictureToGWorld(file);
      const int32_t cells = port ? CutThemePicture(theme, ThemePictureOfPort(port)) : 0;
      if (!port) ShowErrorAlert("Theme : %s\n Error : the picture %s cannot be read", name, picture.c_str());
      else if (cells == 0) WriteLogLine("Theme %s: the picture %s has no cells", name, picture.c_str());
      if (cells == 0) DrawThemeByHand(theme);
      if (port) DisposeGWorld(port);
      DisposeHandle(file);
    }
  }
  const std::string background = ThemeText(theme, 1, 255);
  if (!background.empty() && prefix.size() + background.size() <= kMaxThemePathLength) {
    if (Handle file = ReadThemeFileToHandle((gThemesFolder + prefix + background).c_str())) {
      AddCollectionItem(theme, MakeTag("tpct"), 0, GetHandleSize(file), *file);
      DisposeHandle(file);
    }
  }
}

}  // namespace

bool IsPlainThemeName(const char* name) {
  if (!name || !name[0]) return false;
  const size_t length = std::strlen(name);
  if (length > kMaxThemeNameLength) return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  return std::strchr(name, '/') == nullptr;
}

bool SetThemeDir() {
  const std::string preferences = GetPreferencesFolderPath();
  if (preferences.empty()) {
    gThemesFolder.clear();
    return false;
  }
  const std::string themes = preferences + "Themes/";
  if (!IsFolder(themes)) mkdir(themes.c_str(), 0775);
  if (ChangeDirectory(themes.c_str()) != 0) {
    gThemesFolder.clear();
    return false;
  }
  gThemesFolder = themes;
  return true;
}

void InstallThemes() {
  KeepFolder keep;
  if (!SetThemeDir()) return;
  const std::string destination = gThemesFolder;
  const std::string app = GetApplicationFolderPath();
  if (app.empty()) return;
  const std::string source = app + "Themes/";
  if (!IsFolder(source)) return;
  for (const std::string& theme : ListFolder(source)) {
    const std::string from = source + theme + "/";
    if (!IsFolder(from) || !IsRegularFile(from + "Setup.txt")) continue;
    const std::string to = destination + theme + "/";
    bool created = false;
    if (!IsFolder(to)) {
      if (mkdir(to.c_str(), 0775) != 0) continue;
      created = true;
    }
    for (const std::string& file : ListFolder(from)) {
      if (!IsRegularFile(from + file)) continue;  // sub-folders are not copied
      if (theme.size() + 1 + file.size() > kMaxThemePathLength) continue;
      const std::string target = to + file;
      bool copy = created || !IsRegularFile(target);
      if (!copy) copy = GetFileModTime((from + file).c_str()) > GetFileModTime(target.c_str());
      if (copy && !CopyThemeFile(from + file, target))
        WriteLogLine("InstallThemes: cannot copy %s", (theme + "/" + file).c_str());
    }
  }
}

void SetThemeOverride(const char* name, ThemeLoadHook hook) {
  gOverride.assign(name ? name : "");
  if (gOverride.size() > kMaxThemeOverrideLength) gOverride.resize(kMaxThemeOverrideLength);
  gHook = hook;
}

void LoadThemeSettings() {
  {
    KeepFolder keep;
    if (SetThemeDir()) {
      std::string name = gOverride;
      if (name.empty()) name = ReadSettingsName(gThemesFolder);
      if (name.empty()) name = kDefaultTheme;
      if (!IsPlainThemeName(name.c_str())) {
        WriteLogLine("Themes: \"%s\" is not a theme name", name.c_str());
        name = kDefaultTheme;
      }
      SetTheme(name.c_str());
    }
  }
  ApplyThemeToWindows();
}

ThemeCollection LoadTheme(const char* name, bool withPictures) {
  KeepFolder keep;
  if (!SetThemeDir()) return nullptr;
  ThemeCollection theme = NewCollection();
  if (!theme) return nullptr;
  if (!ParseThemeSetup(name, theme)) return theme;
  if (gHook) gHook(theme);
  if (withPictures) LoadThemePictures(name, theme);
  return theme;
}

void SetTheme(const char* name) {
  if (!IsPlainThemeName(name)) {
    WriteLogLine("SetTheme: \"%s\" is not a theme name", name ? name : "");
    return;
  }
  ThemeCollection theme = LoadTheme(name, true);
  if (!theme) {
    RefreshDarkModeState();
    return;
  }
  gThemeName.assign(name);
  SetCurrentThemeFolderPath((gThemesFolder + gThemeName).c_str());
  SetCurrentThemeCollection(theme);  // disposes of the old one, refreshes the dark mode
}

void ApplyThemeToWindows() {
  // FIXME: redraw every window through the layer once the theme host has a slot for it.
}

const char* GetCurrentThemeName() { return gThemeName.c_str(); }
const char* GetThemesFolderPath() { return gThemesFolder.c_str(); }

void ResetThemeFoldersForTesting() {
  gThemeName.clear();
  gOverride.clear();
  gHook = nullptr;
  gThemesFolder.clear();
}
