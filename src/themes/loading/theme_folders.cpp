#include "themes/loading/theme_folders.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/files/app_folders.h"
#include "foundation/files/bundle_paths.h"
#include "foundation/files/files.h"
#include "foundation/files/folder_table.h"
#include "foundation/files/folders.h"
#include "foundation/host/error_report.h"
#include "foundation/text/strings.h"
#include "graphics/colors/colors.h"
#include "foundation/memory/memory.h"
#include "graphics/pixels/offscreen.h"
#include "themes/loading/theme_pictures.h"
#include "themes/loading/theme_setup.h"
#include "themes/skins/skin_pieces.h"
#include "themes/themes_host.h"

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

// The names of a folder's folders (folders true) or regular files, those
// beginning with '.' left out.
std::vector<std::string> ListFolder(const std::string& folder, bool folders) {
  std::vector<std::string> names;
  FolderListing listing;
  if (!OpenFolderListing((folder + "*").c_str(), folders ? 8 : 0, &listing)) return names;
  do {
    if ((listing.attribute == 8) == folders) names.emplace_back(listing.name);
  } while (NextFolderEntry(&listing));
  CloseFolderListing(&listing);
  return names;
}

// Writes a copy beside the destination and renames it over it: the old file
// stays whole until the new one is complete.
bool CopyThemeFile(const std::string& source, const std::string& destination) {
  Handle bytes = ReadThemeFileToHandle(source.c_str());
  if (!bytes) return false;
  const int32_t size = GetHandleSize(bytes);
  const bool ok = WriteFileAtomically(destination.c_str(), size > 0 ? *bytes : "", static_cast<size_t>(size));
  DisposeHandle(bytes);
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

bool SetThemeDir() {
  const std::string preferences = GetPreferencesFolderPath();
  if (preferences.empty()) {
    gThemesFolder.clear();
    return false;
  }
  const std::string themes = preferences + "Themes/";
  if (MakeFolderPath(themes.c_str(), kSharedFolderMode) != 0 || ChangeDirectory(themes.c_str()) != 0) {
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
  for (const std::string& theme : ListFolder(source, true)) {
    const std::string from = source + theme + "/";
    if (!FileExists((from + "Setup.txt").c_str())) continue;
    const std::string to = destination + theme + "/";
    if (MakeFolderPath(to.c_str(), kSharedFolderMode) != 0) continue;
    for (const std::string& file : ListFolder(from, false)) {  // sub-folders are not copied
      if (theme.size() + 1 + file.size() > kMaxThemePathLength) continue;
      const std::string target = to + file;
      bool copy = !FileExists(target.c_str());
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
  // Brushes were built from the old theme's pictures and colours.
  FreeSkinPixmapCache();
  SetCurrentThemeCollection(theme);  // disposes of the old one, refreshes the dark mode
  SetCustomThemeActive(CompareStringNoCaseNoAccent(name, "Classic") != 0);
}

void ApplyThemeToWindows() {
  if (ThemeHost().ApplyThemeToWindows) ThemeHost().ApplyThemeToWindows();
}

const char* GetCurrentThemeName() { return gThemeName.c_str(); }
const char* GetThemesFolderPath() { return gThemesFolder.c_str(); }

void ResetThemeFoldersForTesting() {
  gThemeName.clear();
  gOverride.clear();
  gHook = nullptr;
  gThemesFolder.clear();
}
