// Upward calls of the screens and pixel-store code into the window layer,
// which installs them at start-up. Every slot may be empty; the core then does the neutral
// thing noted beside it (in brackets).
#pragma once
#include <cstdint>

#include "foundation/installed_table.h"

struct GraphicsPort;

struct ScreenHostProcs {
  // Sets the screen bitmap's bounds from the main screen's usable area and
  // answers 1. [the bounds stay the desktop's]
  int16_t (*RefreshScreenBits)(int16_t mode) = nullptr;
  // After a display change, from the front window back: each window takes
  // the new pixel scale, is moved onto its screen and is drawn again.
  // [nothing]
  void (*RefitWindowsToScreens)() = nullptr;
  // A port's pixel buffer was made anew: a window's native view shows it
  // whole at the next flush. [nothing]
  void (*EnableWindowTransparency)(GraphicsPort* port) = nullptr;
  // Frees every entry of the layer's handle cache and makes it anew, empty.
  // [nothing]
  void (*ResetLayerHandleCache)() = nullptr;
};

InstalledTable<ScreenHostProcs>& ScreenHostTable();
inline const ScreenHostProcs& ScreenHost() { return ScreenHostTable().Get(); }
class ScopedScreenHost : public InstalledTable<ScreenHostProcs>::Scoped {
 public:
  explicit ScopedScreenHost(const ScreenHostProcs& fake) : Scoped(ScreenHostTable(), fake) {}
};
