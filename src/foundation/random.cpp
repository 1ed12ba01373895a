#include "foundation/random.h"

namespace {

uint32_t gRandomSeed = 1;

// seed × 16807 mod (2^31 - 1), with the product formed in 16-bit halves so
// that nothing wider than 32 bits is needed.
uint32_t NextSeed(uint32_t seed) {
  constexpr uint32_t kMultiplier = 16807;
  uint32_t low = kMultiplier * (seed & 0xFFFF);
  const uint32_t high = kMultiplier * (seed >> 16);
  low += (high & 0x7FFF) << 16;  // < 2^31 + 2^31, fits
  if (low > 0x7FFFFFFF) low = (low & 0x7FFFFFFF) + 1;
  low += high >> 15;
  if (low > 0x7FFFFFFF) low = (low & 0x7FFFFFFF) + 1;
  return low;
}

}  // namespace

int16_t Random() {
  gRandomSeed = NextSeed(gRandomSeed);
  return static_cast<int16_t>(static_cast<uint16_t>(gRandomSeed & 0xFFFF));
}

uint32_t GetRandomSeed() { return gRandomSeed; }

void SetRandomSeed(uint32_t seed) { gRandomSeed = seed; }
