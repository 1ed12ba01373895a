// Theme folders and selection: the user's "Themes" folder in the preferences
// folder (one sub-folder per theme, each with its "Setup.txt"), the shipped
// themes copied into it, "settings.txt" naming the theme to use, and the
// current theme's name. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "themes/loading/theme_names.h"
#include "themes/theme_manager.h"

constexpr size_t kMaxThemeOverrideLength = 254;

// Makes the user's themes folder current, creating it when needed. False
// when no preferences folder is known.
bool SetThemeDir();
// Copies new and changed shipped themes (the application folder's "Themes")
// into the user's themes folder. Each file is written beside its final name
// and renamed over it, so an interrupted copy leaves the old file whole.
void InstallThemes();
// The name LoadThemeSettings uses instead of "settings.txt" (at most 254
// characters; empty: none) and the hook LoadTheme calls after each parse.
void SetThemeOverride(const char* name, ThemeLoadHook hook);
// Chooses the theme (override, else "settings.txt", else "Aqua107"), sets it
// and re-applies the theme to the windows.
void LoadThemeSettings();
// Parses the named theme (with its pictures when asked) into a new
// collection. Null only when the themes folder cannot be had; a missing or
// broken theme gives the collection so far.
ThemeCollection LoadTheme(const char* name, bool withPictures);
// Loads the named theme and, when that yields a collection, makes it
// current. A name that is not plain changes nothing.
void SetTheme(const char* name);
// Re-applies the current theme to every window (through the layer), then
// paints the desktop background.
void ApplyThemeToWindows();
// Paints the desktop port with the theme's background picture, stretched
// under the menu bar ('tval' 0 = 1) or tiled, or without one in the port's
// colours and pattern; only when the layer has a desktop window.
void DrawDesktopBackground();

// The name given to the last successful SetTheme ("" before).
const char* GetCurrentThemeName();
// The user's themes folder with its final '/' ("" when unknown).
const char* GetThemesFolderPath();

// Test hook: forget the current name, the override and the hook.
void ResetThemeFoldersForTesting();
