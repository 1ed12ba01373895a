#include "ui/events/keyboard.h"

#include "platform/platform_input.h"

void SetKeyMapBit(uint16_t keyCode) {
  if (keyCode < 128) PlatformSetKeyDown(keyCode, true);
}

void ClearKeyMapBit(uint16_t keyCode) {
  if (keyCode < 128) PlatformSetKeyDown(keyCode, false);
}

bool KeyMapHasKey(const uint32_t keyMap[4], uint16_t keyCode) {
  if (!keyMap || keyCode >= 128) return false;
  // The words are big-endian in memory: byte 0 of a word holds its top bits.
  const auto* bytes = reinterpret_cast<const uint8_t*>(keyMap);
  const unsigned bit = keyCode % 32;
  return (bytes[(keyCode / 32) * 4 + 3 - bit / 8] >> (bit % 8)) & 1;
}
