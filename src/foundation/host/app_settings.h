// The layer's application settings record, filled once at start-up by
// SetApplicationName before the toolbox layer starts, and read by the window
// and graphics layers above (names, option bytes, interface zoom percent).
// Also the small fixed procedures that callers need as procedure values.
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

// True while the control manager draws a control part in its mouse-over
// highlight; the control manager sets the flag around that drawing.
bool IsDrawingRollover();
void SetDrawingRolloverFlag(bool drawing);

// Fixed answers for callers that need a procedure.
void EmptyApplicationHook();           // the application hook: nothing to do
void IgnoreUnhandledClick();           // the last step of the player's click chain
void IgnorePopUpListMenuDisposal();    // the player's pop-up list menu went away
void* NoCustomControlDefinition();     // null: the control manager uses its default
void FillDefaultPair(int32_t pair[2]);  // 3 and 100: the import's re-notation setting
