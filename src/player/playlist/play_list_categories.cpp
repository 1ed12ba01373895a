#include "player/playlist/play_list_categories.h"

int32_t CompareCategoryCodes(uint32_t a, uint32_t b) {
  if (a == b) return 0;
  if (a == kNoCategory) return -1;
  if (b == kNoCategory) return 1;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const uint32_t byteA = (a >> shift) & 0xFF, byteB = (b >> shift) & 0xFF;
    const int levelA = byteA == 255 ? -1 : static_cast<int>(byteA);
    const int levelB = byteB == 255 ? -1 : static_cast<int>(byteB);
    if (levelA > levelB) return -1;
    if (levelA < levelB) return 1;
  }
  return 0;
}
