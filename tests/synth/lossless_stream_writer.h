// Writes "KSPW" streams for the tests and the fuzz target: the program only
// decodes them. Each block's order and Rice parameter are chosen by the
// caller (or the smallest block of every order and k when order < 0).
#pragma once
#include <cstdint>
#include <vector>

struct LosslessStreamSpec {
  uint32_t blockSamples = 64;
  uint8_t historyLength = 8;
  int order = -1;  // -1: best per block
  int k = -1;      // with a fixed order: -1 best
  bool lowFirst = true;
  bool silentWhenZero = true;
};

std::vector<uint8_t> WriteLosslessStream(const std::vector<uint8_t>& bytes, const LosslessStreamSpec& spec);
