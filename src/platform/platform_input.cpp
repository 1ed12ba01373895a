/*
 * Holds the latest key, button, mouse and focus state in separate atomics, so setters and readers
 * need no lock, though a key map read is four loads and not one snapshot.
 */
#include "platform/platform_input.h"

#include <atomic>

namespace {

std::atomic<uint32_t> gKeyWords[4];
std::atomic<int> gButton{0};
std::atomic<int32_t> gMouse{0};  // h in the low half, v in the high half
std::atomic<bool> gFocused{true};

}  // namespace

void PlatformGetKeyMap(uint32_t words[4]) {
  for (int i = 0; i < 4; ++i) words[i] = gKeyWords[i].load();
}

int PlatformMouseButton() { return gButton.load(); }

void PlatformMousePosition(int16_t* h, int16_t* v) {
  const int32_t packed = gMouse.load();
  if (h) *h = static_cast<int16_t>(packed & 0xFFFF);
  if (v) *v = static_cast<int16_t>((packed >> 16) & 0xFFFF);
}

void PlatformSetKeyDown(uint16_t virtualKey, bool down) {
  if (virtualKey >= 128) return;
  // Key 55 goes to word 1: 55 % 32 is 23, and 23 ^ 24 gives bit 15.
  const uint32_t bit = 1u << ((virtualKey % 32) ^ 24);
  if (down) gKeyWords[virtualKey / 32] |= bit;
  else gKeyWords[virtualKey / 32] &= ~bit;
}

void PlatformSetMouseState(int button, int16_t h, int16_t v) {
  gButton = button;
  // The uint16_t cast keeps a negative h from spreading its sign bits over v.
  gMouse = static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(v)) << 16) |
                                static_cast<uint16_t>(h));
}

bool PlatformHasInputFocus() { return gFocused.load(); }

void PlatformSetInputFocus(bool focused) { gFocused = focused; }
