// Raw bytes through the stroke WAV reader at a few output rates: it must
// fail or give samples, never read outside the bytes.
#include <cstdint>
#include <initializer_list>

#include "foundation/memory/memory.h"
#include "synth/strings/strokes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  for (float rate : {44100.0f, 22050.0f, 96000.0f}) {
    Handle samples = ReadWavBytes(data, size, rate);
    if (!samples) continue;
    if (GetHandleSize(samples) < 2 || GetHandleSize(samples) > 2 * kMaxStrokeSamples) __builtin_trap();
    DisposeHandle(samples);
  }
  return 0;
}
