/*
 * Keeps one process-wide theme state and gives access to its collection, its dark-mode choice and
 * its folder path. The getters and setters for 'tval' items go through GetCurrentThemeCollection,
 * which creates an empty collection on first use, so a read before any theme is loaded simply
 * finds nothing. Replacing the collection, or writing one of the two settings tied to dark mode,
 * ends in RefreshDarkModeState. The forced dark mode is held apart from the collection and
 * survives a change of theme.
 */
#include "themes/theme_manager.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "graphics/colors/colors.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_host.h"
#include "graphics/graphics_port.h"
#include "themes/appearance.h"

namespace {

ThemeDarkMode gDarkMode = kThemeDarkAutomatic;

}  // namespace

ThemeManagerState& GetThemeManagerState() {
  static ThemeManagerState state;
  return state;
}

ThemeCollection GetCurrentThemeCollection() {
  ThemeCollection& current = GetThemeManagerState().current;
  if (!current) current = NewCollection();
  return current;
}

void SetCurrentThemeCollection(ThemeCollection theme) {
  ThemeCollection& current = GetThemeManagerState().current;
  // Without this return, setting the current theme again would dispose of the collection and then
  // keep using it.
  if (theme == current) return;
  DisposeCollection(current);
  current = theme;
  RefreshDarkModeState();
}

int16_t GetThemeValue(int32_t id, int32_t* value) {
  int32_t size = 0;
  const ThemeCollection theme = GetCurrentThemeCollection();
  // With no buffer the call only reports the item's size, which picks the width to read below; a
  // 3-byte item is read as 16 bits.
  if (GetCollectionItem(theme, kThemeValueTag, id, &size, nullptr) != 0) return collectionItemNotFoundErr;
  int32_t result = 0;
  if (size >= 4) {
    int32_t room = 4;
    GetCollectionItem(theme, kThemeValueTag, id, &room, &result);
  } else if (size >= 2) {
    int16_t shortValue = 0;
    int32_t room = 2;
    GetCollectionItem(theme, kThemeValueTag, id, &room, &shortValue);
    result = shortValue;
  } else if (size == 1) {
    // The one-byte switches of "Setup.txt" (DRAWBYHAND, DARKMODE, ...).
    uint8_t byteValue = 0;
    int32_t room = 1;
    GetCollectionItem(theme, kThemeValueTag, id, &room, &byteValue);
    result = byteValue;
  }
  if (value) *value = result;
  return 0;
}

void SetThemeValue(int32_t id, int32_t value) {
  const ThemeCollection theme = GetCurrentThemeCollection();
  if (value < 0) {
    RemoveCollectionItem(theme, kThemeValueTag, id);
  } else {
    // Limits to 16 bits: 40000 is stored as 32767.
    const int16_t stored = static_cast<int16_t>(std::min<int32_t>(value, INT16_MAX));
    AddCollectionItem(theme, kThemeValueTag, id, sizeof stored, &stored);
  }
  if (id == kThemeValueDrawByHand || id == kThemeValueDarkMode) RefreshDarkModeState();
}

bool IsThemeDrawnByHand() {
  int32_t value = 0;
  return GetThemeValue(kThemeValueDrawByHand, &value) == 0 && value != 0;
}

// Clearing passes -1, which removes the item; IsThemeDrawnByHand then finds nothing and answers
// false.
void SetThemeDrawnByHand(bool byHand) { SetThemeValue(kThemeValueDrawByHand, byHand ? 1 : -1); }

void SetThemeDarkMode(ThemeDarkMode mode) { gDarkMode = mode; }
ThemeDarkMode GetThemeDarkMode() { return gDarkMode; }

bool IsThemeDark() {
  switch (gDarkMode) {
    case kThemeDarkOff:
      return false;
    case kThemeDarkOn:
      return true;
    default:
      return IsDarkModeActive();
  }
}

// Theme selection sets the flag by name; before any selection the built-in
// look is "Classic".
int16_t IsCustomThemeActive(int16_t* flag) {
  if (flag) *flag = GetThemeManagerState().customTheme ? 1 : 0;
  return 0;
}

void SetCustomThemeActive(bool custom) { GetThemeManagerState().customTheme = custom; }

const char* GetCurrentThemeFolderPath() { return GetThemeManagerState().themeFolderPath.c_str(); }

void SetCurrentThemeFolderPath(const char* path) {
  GetThemeManagerState().themeFolderPath = path ? path : "";
  // "themes/Dark" becomes "themes/Dark/", while an empty path stays empty, so it still means no
  // folder.
  if (!GetThemeManagerState().themeFolderPath.empty() && GetThemeManagerState().themeFolderPath.back() != '/') GetThemeManagerState().themeFolderPath += '/';
}
