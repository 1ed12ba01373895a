// MOD on-disk records ("M.K." and its 4-, 8- and n-channel variants, and
// the older 15-sample form) and their reading. 16-bit values are big-endian.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/byte_reader.h"

struct ModSample {
  char name[23];
  int32_t number;    // 1-based
  uint32_t length;   // bytes
  int32_t finetune;  // -8..7
  int32_t volume;    // 0..64
  uint32_t loopStart, loopLength;  // bytes; loopLength 0: no loop
  std::vector<uint8_t> data;       // signed 8-bit as stored
};

struct ModCell {
  uint8_t sample;
  uint16_t period;
  uint16_t effect;  // command in bits 8..11, parameter in bits 0..7
};

struct ModModule {
  int32_t sampleSlots = 15;  // 15 or 31
  int32_t channels = 4;
  int32_t patternCount = 0;
  std::string title;               // up to 20 bytes
  std::vector<uint8_t> orders;     // song length entries
  std::vector<ModSample> samples;  // samples of at least two words, header order
  std::vector<ModCell> cells;      // patterns x 64 rows x channels
  std::vector<std::string> warnings;

  const ModCell& Cell(int32_t pattern, int32_t row, int32_t channel) const {
    return cells[(static_cast<size_t>(pattern) * 64 + static_cast<size_t>(row)) * static_cast<size_t>(channels) +
                 static_cast<size_t>(channel)];
  }
};

// The channel count a signature at offset 1080 gives a 31-sample module, or
// 0 when it is none of them (the 15-sample form).
int32_t ModSignatureChannels(const uint8_t signature[4]);
// Reads the whole module; false with the failure message in `error`.
bool ReadModModule(ByteReader file, ModModule* module, std::string* error);
