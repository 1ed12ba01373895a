// The dialog manager's resources read field by field, big-endian: 'DLOG'
// (a dialog), 'ALRT' (an alert) and the background colour of a 'dctb'.
// A damaged resource is refused with one log line; nothing is read past
// its end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/types.h"

struct DialogTemplate {
  Rect bounds;
  int16_t procID;
  bool visible;
  bool goAway;
  int32_t refCon;
  int16_t itemListID;
  std::string title;       // the title's bytes as stored (interface encoding)
  bool hasPosition;        // a position word follows the title directly
  uint16_t position;
};
bool ParseDialogTemplate(const void* data, size_t size, DialogTemplate* out);

struct AlertTemplate {
  Rect bounds;
  int16_t itemListID;
  uint16_t stages;         // rebuilt: bit 0 = the first stage's bold flag (default button 2)
  bool hasPosition;        // the resource holds more than 12 bytes
  uint16_t position;
};
bool ParseAlertTemplate(const void* data, size_t size, AlertTemplate* out);
// The stored stage word's bits taken from the top in groups of 1, 1, 2
// (bold item, box drawn, sound) four times, the first bit taken landing in bit 0.
uint16_t ConvertAlertStages(uint16_t stored);

// The first colour of a 'dctb' colour table (bytes 10 to 15); near-white
// (all three at 65000 or more) becomes 0xC000 grey.
bool ParseDialogColorTable(const void* data, size_t size, RGBColor* out);
