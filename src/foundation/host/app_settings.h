// The layer's application settings record, filled once at start-up by
// SetApplicationName before the toolbox layer starts, and read by the window
// and graphics layers above (names, option bytes, interface zoom percent).
#pragma once
#include <cstdint>

struct LayerAppSettings {
  char displayName[255];      // "Cavelo Player"
  char displayNameCopy[255];  // the same
  uint8_t noGui;              // 0: nothing sets it in this program
  uint8_t options[4];         // read by the dialog and menu code: 1, 0, 0, 1
  uint32_t uiScalePercent;    // interface zoom; 0 is read as 100
  void (*applicationHook)();  // the layer calls it at its own moments
};

LayerAppSettings& GetLayerAppSettings();

// Names the application, sets the option bytes (0x01000001 read as one
// big-endian word) and a zoom of 100, and installs EmptyApplicationHook.
void SetApplicationName();

// The application hook SetApplicationName installs: nothing to do.
void EmptyApplicationHook();
