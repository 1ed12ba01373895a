#include "foundation/host/modifier_keys.h"

#include "foundation/host/window_services.h"

int16_t IsKeyDown(uint16_t virtualKey) {
  if (virtualKey >= 128) return 0;
  uint32_t map[4];
  GetKeys(map);
  return (map[virtualKey / 32] >> ((virtualKey % 32) ^ 24)) & 1;
}

int16_t IsCommandKeyDown() { return IsKeyDown(55); }
int16_t IsShiftKeyDown() { return IsKeyDown(56); }
int16_t IsEscapeKeyDown() { return IsKeyDown(53); }
int16_t IsControlKeyDownForButtonWait() { return 0; }
