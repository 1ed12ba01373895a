// Upward calls of the themes library: what the appearance calls need of
// windows, dialogs and the text editor. The layer's start-up installs it;
// every slot may be empty and the caller then does the safe thing.
#pragma once
#include <cstdint>

#include "foundation/installed_table.h"
#include "foundation/types.h"

struct WindowRecord;
struct GraphicsPort;

struct ThemeHostProcs {
  // Draws UTF-8 text into `box` (text mode 4); empty: nothing drawn.
  void (*TETextBoxEx)(const char* text, int32_t length, const Rect* eraseRect, const Rect* box, bool relayout,
                      bool centreVertically, int16_t just, int16_t textMode) = nullptr;
  // The dialog item's control handle; empty: -50 and null.
  int16_t (*GetDialogItemHandle)(WindowRecord* dialog, int16_t item, Handle* handle) = nullptr;
  // Records the brush in the window's theme-brush field (SetWindowThemeBrush
  // applies it); empty: nothing is recorded.
  bool (*SetWindowThemeBrush)(WindowRecord* window, int16_t brush, bool invalidate) = nullptr;
  // The window's port and its frame's theme data, for RedrawMacTitleBarWidget;
  // empty: nothing is redrawn.
  GraphicsPort* (*GetWindowPort)(WindowRecord* window) = nullptr;
  // The frame the standard window definition draws for the window: kind,
  // content rectangle (port coordinates), state and attributes; false when
  // the window has none.
  bool (*GetWindowThemeFrame)(WindowRecord* window, int16_t* kind, Rect* content, uint32_t* state,
                              uint32_t* attributes) = nullptr;
  // Draws every window again in the current theme; empty: nothing redrawn.
  void (*ApplyThemeToWindows)() = nullptr;
  // Whether the window layer has a desktop window to paint the theme's
  // background into; empty: none.
  bool (*HasDesktopWindow)() = nullptr;
  // The system icon image of a kind (8: a window's title icon) at a size and
  // pixel scale, which the caller disposes of; empty: no image.
  GraphicsPort* (*GetSystemIconImage)(const Rect* rect, uint16_t pixelScale, int16_t kind) = nullptr;
  // The menus' icons: the colour icon of the id (else its one-bit 'ICON')
  // into the rectangle, dimmed when not enabled; and the size of a menu
  // item's icon. Empty: no icon drawn; 32 x 32.
  void (*PlotIconByID)(const Rect* rect, int16_t resourceID, bool enabled) = nullptr;
  void (*GetMenuItemIconSize)(int16_t iconNumber, int16_t* width, int16_t* height) = nullptr;
};

InstalledTable<ThemeHostProcs>& ThemeHostTable();
inline void InstallThemeHostProcs(const ThemeHostProcs& procs) { ThemeHostTable().Install(procs); }
inline const ThemeHostProcs& ThemeHost() { return ThemeHostTable().Get(); }
inline void UninstallThemeHostProcs() { ThemeHostTable().Uninstall(); }
class ScopedThemeHost : public InstalledTable<ThemeHostProcs>::Scoped {
 public:
  explicit ScopedThemeHost(const ThemeHostProcs& fake) : Scoped(ThemeHostTable(), fake) {}
};
