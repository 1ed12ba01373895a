// Raw bytes through the AIFF chunk walk, and the samples it finds read and
// turned to host order as the readers do.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "synth/samples/sound_file_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 18)) return 0;
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!file) return 0;
  AiffFormat format;
  uint32_t bytes = 0;
  const int16_t header = ReadAiffHeader(file, &format, &bytes);
  if (header == 1) {
    if (format.rate == 0 || format.channels == 0 || format.bits == 0 || format.bits > 32 || bytes > size)
      __builtin_trap();
    std::vector<uint8_t> samples(bytes);
    const size_t got = std::fread(samples.data(), 1, bytes, file);
    const uint16_t width = static_cast<uint16_t>((format.bits + 7) / 8);
    BigEndianSamplesToHost(samples.data(), static_cast<uint32_t>(got), format.bits);
    const uint32_t kept = KeepFirstTwoChannels(samples.data(), static_cast<uint32_t>(got), format.channels, width);
    if (kept > got) __builtin_trap();
  } else if (bytes != 0) {
    __builtin_trap();
  }
  std::fclose(file);
  return 0;
}
