/*
 * Installs the application's themes in a Themes folder under the preferences, loads one into a
 * collection, makes it current and paints the desktop from it. LoadThemeSettings chooses the name,
 * SetTheme loads it through LoadTheme and swaps it in, and ApplyThemeToWindows then redraws. The
 * folder path, current name, override and load hook live in the shared ThemeManagerState.
 * SetThemeDir has to succeed before the path is used; it also changes the process's current
 * folder, so the callers here hold a KeepFolder around it.
 */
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
#include "graphics/drawing/pen.h"
#include "graphics/drawing/shapes.h"
#include "graphics/graphics_port.h"
#include "pictures/gworld_image.h"
#include "themes/appearance.h"
#include "themes/loading/theme_pictures.h"
#include "themes/loading/theme_setup.h"
#include "themes/skins/skin_pieces.h"
#include "themes/themes_host.h"

namespace {

constexpr const char* kDefaultTheme = "Aqua107";

ThemeManagerState& State() { return GetThemeManagerState(); }


// Remembers the current folder and puts it back at the end of the scope.
class KeepFolder {
 public:
  KeepFolder() : saved_(CurrentFolderPath()) {}
  ~KeepFolder() {
    // An empty path means the folder could not be recorded at the start, and the scope then ends
    // in whatever folder is current.
    if (!saved_.empty()) ChangeDirectory(saved_.c_str());
  }
  // A copy would change the folder back a second time, at the end of its own life.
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
  // The pattern is appended directly, so the folder must end in a slash. A folder that cannot be
  // opened gives an empty list, the same as an empty one.
  if (!OpenFolderListing((folder + "*").c_str(), folders ? 8 : 0, &listing)) return names;
  do {
    // Each entry's attribute is tested as well, so the result does not depend on how strictly the
    // listing applies the mask.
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
  // An empty source still produces an empty destination; the literal avoids reading through the
  // handle when it holds no bytes.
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
  // c is an int so that EOF stays distinct from a byte of 255. Leading spaces and tabs are skipped
  // but a leading line break ends the word: "  Aqua" gives "Aqua", while a blank first line gives
  // "".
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
  // The extra zero byte ends the string even when the item fills the whole room.
  std::vector<char> text(static_cast<size_t>(room) + 1, 0);
  int32_t size = room;
  if (GetCollectionItem(theme, MakeTag("thst"), id, &size, text.data()) != 0) return "";
  return std::string(text.data());
}

// A named theme picture the cutter finds no grid in, or cannot decode,
// leaves the theme to the native look rather than to missing pieces.
void DrawThemeByHand(ThemeCollection theme) {
  // Only non-zero bytes matter to the font code that reads this value, so the byte order of the
  // 16-bit number makes no difference there.
  const int16_t on = 1;
  AddCollectionItem(theme, kThemeValueTag, kThemeValueDrawByHand, sizeof on, &on);
}

void LoadThemePictures(const char* name, ThemeCollection theme) {
  const std::string picture = ThemeText(theme, 0, 254);
  const std::string prefix = std::string(name) + "/";
  // The limit covers the path from the Themes folder on, "name/picture", not the full path. A
  // longer one is treated as if no picture were named.
  if (!picture.empty() && prefix.size() + picture.size() <= kMaxThemePathLength) {
    if (Handle file = ReadThemeFileToHandle((State().themesFolderPath + prefix + picture).c_str())) {
      GWorldPtr port = ImageOrPictureToGWorld(file);
      // Zero cells stands for both an undecodable picture and one without a grid, so the single
      // test below handles both. A file that cannot be read skips this block and leaves the
      // drawing flag alone.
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
    if (Handle file = ReadThemeFileToHandle((State().themesFolderPath + prefix + background).c_str())) {
      // The file's bytes are stored as they are; nothing is decoded here, so a damaged background
      // goes unnoticed at this point.
      AddCollectionItem(theme, MakeTag("tpct"), 0, GetHandleSize(file), *file);
      DisposeHandle(file);
    }
  }
}

}  // namespace

// Creates the folder if needed, enters it and records its path with a trailing slash. Each failure
// clears the path, so one from an earlier call cannot linger.
bool SetThemeDir() {
  const std::string preferences = GetPreferencesFolderPath();
  if (preferences.empty()) {
    State().themesFolderPath.clear();
    return false;
  }
  const std::string themes = preferences + "Themes/";
  if (MakeFolderPath(themes.c_str(), kSharedFolderMode) != 0 || ChangeDirectory(themes.c_str()) != 0) {
    State().themesFolderPath.clear();
    return false;
  }
  State().themesFolderPath = themes;
  return true;
}

void InstallThemes() {
  // Made before SetThemeDir so that it records the folder the caller was in, and restores it on
  // each return below.
  KeepFolder keep;
  if (!SetThemeDir()) return;
  const std::string destination = State().themesFolderPath;
  const std::string app = GetApplicationFolderPath();
  if (app.empty()) return;
  const std::string source = app + "Themes/";
  for (const std::string& theme : ListFolder(source, true)) {
    const std::string from = source + theme + "/";
    // A folder without Setup.txt does not count as a theme and is passed over.
    if (!FileExists((from + "Setup.txt").c_str())) continue;
    const std::string to = destination + theme + "/";
    if (MakeFolderPath(to.c_str(), kSharedFolderMode) != 0) continue;
    for (const std::string& file : ListFolder(from, false)) {  // sub-folders are not copied
      if (theme.size() + 1 + file.size() > kMaxThemePathLength) continue;
      const std::string target = to + file;
      bool copy = !FileExists(target.c_str());
      // Only a strictly newer source replaces an existing file, so a copy edited after
      // installation stays until the application brings a later one. Files found only in the
      // destination are left there.
      if (!copy) copy = GetFileModTime((from + file).c_str()) > GetFileModTime(target.c_str());
      if (copy && !CopyThemeFile(from + file, target))
        WriteLogLine("InstallThemes: cannot copy %s", (theme + "/" + file).c_str());
    }
  }
}

// Only stores the name and the hook; they take effect at the next load. A null name removes the
// override, and the hook is replaced in the same call, so passing null for both resets everything.
void SetThemeOverride(const char* name, ThemeLoadHook hook) {
  std::string& overrideName = State().overrideName;
  overrideName.assign(name ? name : "");
  if (overrideName.size() > kMaxThemeOverrideLength) overrideName.resize(kMaxThemeOverrideLength);
  State().loadHook = hook;
}

void LoadThemeSettings() {
  {
    // The inner scope puts the folder back before the windows are redrawn. The name comes from the
    // override, then settings.txt, then the default.
    KeepFolder keep;
    if (SetThemeDir()) {
      std::string name = State().overrideName;
      if (name.empty()) name = ReadSettingsName(State().themesFolderPath);
      if (name.empty()) name = kDefaultTheme;
      // The name becomes part of a path. An unsuitable one is replaced here, because SetTheme
      // would merely refuse it and leave the theme unchanged.
      if (!IsPlainThemeName(name.c_str())) {
        WriteLogLine("Themes: \"%s\" is not a theme name", name.c_str());
        name = kDefaultTheme;
      }
      SetTheme(name.c_str());
    }
  }
  ApplyThemeToWindows();
}

// Returns a new collection that the caller must dispose of or hand on. Null means no folder or no
// collection; a setup that fails to parse still returns the collection, without running the hook
// or loading pictures.
ThemeCollection LoadTheme(const char* name, bool withPictures) {
  KeepFolder keep;
  if (!SetThemeDir()) return nullptr;
  ThemeCollection theme = NewCollection();
  if (!theme) return nullptr;
  if (!ParseThemeSetup(name, theme)) return theme;
  // Runs after the setup and before the pictures, so the picture names are looked up in the
  // collection as the hook leaves it.
  if (State().loadHook) State().loadHook(theme);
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
    // The old theme stays current. The dark mode is refreshed here because the swap that would
    // otherwise do it is not reached.
    RefreshDarkModeState();
    return;
  }
  State().currentName.assign(name);
  // Passed without a trailing slash, unlike themesFolderPath.
  SetCurrentThemeFolderPath((State().themesFolderPath + State().currentName).c_str());
  // Brushes were built from the old theme's pictures and colours.
  FreeSkinPixmapCache();
  SetCurrentThemeCollection(theme);  // disposes of the old one, refreshes the dark mode
  SetCustomThemeActive(CompareStringNoCaseNoAccent(name, "Classic") != 0);
}

void ApplyThemeToWindows() {
  if (ThemeHost().ApplyThemeToWindows) ThemeHost().ApplyThemeToWindows();
  DrawDesktopBackground();
}

void DrawDesktopBackground() {
  if (!ThemeHost().HasDesktopWindow || !ThemeHost().HasDesktopWindow()) return;
  GraphicsPort* desktop = GetDesktopPort();
  if (!desktop) return;
  EnsurePortBuffer(desktop);
  ScopedPort saved(desktop);
  const Rect all = desktop->PortRect;
  if (GraphicsPort* picture = GetThemeBackgroundPicture()) {
    const int16_t w = picture->BufferWidth, h = picture->BufferHeight;
    const Rect source{0, 0, h, w};
    int32_t stretch = 0;
    // Stretches only when theme value 0 is exactly 1; a missing or different value tiles.
    if (GetThemeValue(0, &stretch) == 0 && stretch == 1) {
      int16_t bar = 0;
      GetThemeMenuBarHeight(&bar);
      Rect under = all;
      // Extends the picture up behind the menu bar: with a top of 0 and a bar of 22, it starts at
      // -22. If no height is supplied, bar stays 0 and the rectangle is unchanged.
      under.top = static_cast<int16_t>(under.top - bar);
      CopyGWorldScaled(picture, &source, &under, false);
    } else if (w > 0 && h > 0) {
      // Tiles start at 0,0 and the last may overhang: width 300 across 1000 draws at 0, 300, 600
      // and 900. The 32-bit counters can step past the edge without wrapping.
      for (int32_t y = 0; y < all.bottom; y += h)
        for (int32_t x = 0; x < all.right; x += w) {
          const Rect tile{static_cast<int16_t>(y), static_cast<int16_t>(x), static_cast<int16_t>(y + h),
                          static_cast<int16_t>(x + w)};
          CopyGWorldScaled(picture, &source, &tile, false);
        }
    }
    DisposeGWorld(picture);
  } else {
    const uint16_t mode = desktop->PnMode;
    PenMode(8);
    PaintRect(&all);
    // The desktop port outlives this call, so its pen mode is put back for whoever draws there
    // next.
    PenMode(mode);
  }
}

// Both pointers look into the shared state and hold only until that string next changes; copy the
// text to keep it across a theme change.
const char* GetCurrentThemeName() { return State().currentName.c_str(); }
const char* GetThemesFolderPath() { return State().themesFolderPath.c_str(); }

// Clears the names, the path and the hook only; the current theme collection stays loaded.
void ResetThemeFoldersForTesting() {
  State().currentName.clear();
  State().overrideName.clear();
  State().loadHook = nullptr;
  State().themesFolderPath.clear();
}
