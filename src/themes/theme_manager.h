// The current theme: a collection of theme items (tag, id). Empty at start,
// which gives the built-in look everywhere; theme folders, "Setup.txt" and
// the picture cutting fill it later. Main thread only.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/memory/collection.h"
#include "foundation/types.h"

using ThemeCollection = Collection;
// Called with each newly parsed theme, before its pictures are cut.
using ThemeLoadHook = void (*)(ThemeCollection theme);

// The one process-wide theme state: every reader of the current theme and
// of its folder goes through it (theme_folders.h fills the selection).
struct ThemeManagerState {
  ThemeCollection current = nullptr;  // created empty on first use
  std::string currentName;            // given to the last successful SetTheme
  bool customTheme = false;           // the name is not "Classic"
  std::string overrideName;           // used instead of "settings.txt" when not empty
  ThemeLoadHook loadHook = nullptr;
  std::string themeFolderPath;        // the current theme's folder, with its final '/'
  std::string themesFolderPath;       // the user's themes folder, with its final '/'
};
ThemeManagerState& GetThemeManagerState();

constexpr FourCharTag kThemeValueTag = MakeTag("tval");  // 16-bit settings by id
constexpr int32_t kThemeValueDrawByHand = 5;
constexpr int32_t kThemeValueDarkMode = 8;

// The collection in use; created empty on first use, never null unless
// memory runs out.
ThemeCollection GetCurrentThemeCollection();
// Makes `theme` current, taking over the caller's reference (null makes an
// empty one), disposes of the old one and refreshes the dark-mode state.
void SetCurrentThemeCollection(ThemeCollection theme);
// Reads item 'tval' id (an unsigned byte, an int16_t, or an int32_t where a
// setting is 32-bit, in host order); 0 when it exists, -5751 when absent.
int16_t GetThemeValue(int32_t id, int32_t* value);
// Writes it as an int16_t (clamped); a negative value removes it.
void SetThemeValue(int32_t id, int32_t value);

// True when 'tval' 5 is present and not 0: the native look draws.
bool IsThemeDrawnByHand();
// Sets or clears 'tval' 5 of the current theme (what "DRAWBYHAND 1" does).
void SetThemeDrawnByHand(bool byHand);

// Dark mode of the native look. Automatic: the graphics core's rule (the
// system is dark and the theme declares "DARKMODE"); forced on or off: what
// tests and the settings choose.
enum ThemeDarkMode : int16_t { kThemeDarkAutomatic = 0, kThemeDarkOff = 1, kThemeDarkOn = 2 };
void SetThemeDarkMode(ThemeDarkMode mode);
ThemeDarkMode GetThemeDarkMode();
bool IsThemeDark();

// Whether a theme other than the built-in "Classic" look is in use; 0.
int16_t IsCustomThemeActive(int16_t* flag);
// Set by theme selection: whether the selected name is not "Classic".
void SetCustomThemeActive(bool custom);
// The theme folder's path with a final '/', or "" while no theme folder is
// known (the built-in look).
const char* GetCurrentThemeFolderPath();
void SetCurrentThemeFolderPath(const char* path);

// Fills the graphics core's theme slots (theme font, 'tval', drawn by hand)
// beside the picture layer's, when nobody has installed that table yet.
// Call before the picture layer's start-up.
void InitThemesLayer();
