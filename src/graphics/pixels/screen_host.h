// Upward calls of the screens code into the window layer, which installs
// them at start-up. Every slot may be empty; the core then does the neutral
// thing noted beside it (in brackets).
#pragma once
#include <cstdint>

#include "foundation/installed_table.h"

struct ScreenHostProcs {
  // Sets the screen bitmap's bounds from the main screen's usable area and
  // answers 1. [the bounds stay the desktop's]
  int16_t (*RefreshScreenBits)(int16_t mode) = nullptr;
  // After a display change, from the front window back: each window takes
  // the new pixel scale, is moved onto its screen and is drawn again.
  // [nothing]
  void (*RefitWindowsToScreens)() = nullptr;
};

InstalledTable<ScreenHostProcs>& ScreenHostTable();
inline const ScreenHostProcs& ScreenHost() { return ScreenHostTable().Get(); }
class ScopedScreenHost : public InstalledTable<ScreenHostProcs>::Scoped {
 public:
  explicit ScopedScreenHost(const ScreenHostProcs& fake) : Scoped(ScreenHostTable(), fake) {}
};
