// Raw bytes through the RIFF/WAVE parser, from memory and from a file.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "synth/samples/sound_file_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  SoundSource memory = SoundSourceOfMemory(data, static_cast<uint32_t>(size));
  SoundParseResults fromMemory;
  const int16_t ok = ParseSoundFileChunks(&memory, &fromMemory);
  if (memory.position > size || memory.position + memory.remaining != size) __builtin_trap();
  if (ok && (fromMemory.rate == 0 || fromMemory.channels == 0 || fromMemory.bits == 0 || fromMemory.bits > 32))
    __builtin_trap();
  if (size == 0) return 0;
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!file) return 0;
  SoundParseResults fromFile;
  // A file and a block in memory of the same bytes read alike.
  if (ReadWavHeader(file, &fromFile) != ok) __builtin_trap();
  if (ok && std::memcmp(&fromFile, &fromMemory, sizeof fromFile) != 0) __builtin_trap();
  std::fclose(file);
  return 0;
}
