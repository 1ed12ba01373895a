// The filter descriptors of an instrument template's soft and loud sample
// variants.
#pragma once
#include <cstdint>

// One filter of a variant descriptor (14 bytes stored: type, one byte,
// amount, frequency, resonance as big-endian floats).
struct VariantFilterBlock {
  uint8_t type;       // 0 low-pass, otherwise high-pass
  float amount;       // percent, the wet share
  float frequency;    // a multiple of the sample's root frequency
  float resonance;    // percent
};

struct VariantFilterPair {
  VariantFilterBlock a, b;
};
