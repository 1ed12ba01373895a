// Upward calls from the foundation into the graphics core and the theme
// layer, which sit above it. The graphics layer installs the table at
// start-up; every slot may be empty and the caller then does something safe.
#pragma once
#include <cstdint>

#include "foundation/types.h"

struct FoundationGraphicsProcs {
  // Frames a rectangle with the current pen on the current port.
  // Empty: nothing is drawn.
  void (*FrameRect)(const Rect* rect);
  // The theme's standard system font number for a font kind.
  // Empty: font number 0 (the system font).
  int16_t (*OxelGetThemeFontNumber)(int16_t kind);
};

// Installing twice without uninstalling is a programming error.
void InstallFoundationGraphicsProcs(const FoundationGraphicsProcs& procs);
void UninstallFoundationGraphicsProcs();
const FoundationGraphicsProcs& FoundationGraphics();

// Tests put in a fake and put the old table back afterwards.
class ScopedFoundationGraphics {
 public:
  explicit ScopedFoundationGraphics(const FoundationGraphicsProcs& fake);
  ~ScopedFoundationGraphics();
  ScopedFoundationGraphics(const ScopedFoundationGraphics&) = delete;
  ScopedFoundationGraphics& operator=(const ScopedFoundationGraphics&) = delete;

 private:
  FoundationGraphicsProcs saved_;
  bool wasInstalled_;
};
