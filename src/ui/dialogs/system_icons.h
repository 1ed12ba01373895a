// System icons: the alert icons found in the theme's icon sources (image
// files "%sSysIcn%s.png", the system's own drawing, the 'cicn'/'ICON'
// resources) and rendered into an offscreen image. Main thread only.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/types.h"
#include "graphics/pixels/offscreen.h"
#include "themes/loading/theme_setup.h"

// Icon kinds, the argument of GetSystemIconImage.
constexpr int16_t kSystemIconError = 0;
constexpr int16_t kSystemIconInfo = 1;
constexpr int16_t kSystemIconWarning = 2;  // also every kind above 8
constexpr int16_t kSystemIconQuestion = 3;
constexpr int16_t kSystemIconShield = 4;
constexpr int16_t kSystemIconOS = 5;
constexpr int16_t kSystemIconApp = 6;
constexpr int16_t kSystemIconDoc = 7;
constexpr int16_t kSystemIconTitle = 8;

// Icon sources, in the order they are tried; 0 ends the list.
constexpr uint8_t kIconSourceNone = 0;
constexpr uint8_t kIconSourceSystem = 1;
constexpr uint8_t kIconSourceTheme = 2;
constexpr uint8_t kIconSourceLayer = 3;
constexpr uint8_t kIconSourceApplication = 4;
constexpr uint8_t kIconSourceResource = 5;

// The current theme's 'tstg' item 3 ("SYSTEMICONS"), read at each call so a
// newly loaded theme applies at once; while no theme gives it: zoom and the
// application icon's overlay on, no shadow, and the sources application,
// system, layer and resources.
ThemeSystemIcons GetThemeSystemIcons();

// "Error", "Info", "Warning", "Question", "Shield", "OS", "App", "Doc", "Title".
const char* SystemIconBaseName(int16_t kind);
// "%sSysIcn%s.png" with the folder (a separator appended unless it is empty
// or ends with one) and the kind's base name: "Themes/A/SysIcnError.png".
std::string SystemIconFilePath(const char* folder, int16_t kind);

GWorldPtr GetSystemIconImage(const Rect* rect, uint16_t pixelScale, int16_t kind);
GWorldPtr LoadSystemIconFile(int16_t kind, const Rect* rect, uint16_t pixelScale, uint8_t zoom, const char* folder);
