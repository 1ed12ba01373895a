// Raw bytes through the tagged chunk lookups the way the instrument and body
// readers walk them: nested chunks, numbered repeats, fields of every type
// and arrays. Nothing may read outside the handle, and every copy must stay
// inside its destination.
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/memory/memory.h"
#include "synth/strings/tagged_chunks.h"

namespace {

void ReadFields(Handle file, int32_t body) {
  static const char* const kNames[] = {"name", "volume", "nbStrings", "frets", "IRSpectrum", "equalizer",
                                       "nbMics", "position", "stringSetName", "apertureType", "isSimplifiedBody"};
  for (const char* name : kNames) {
    for (int16_t type = 0; type <= 5; ++type) {
      uint8_t out[64];
      std::memset(out, 0xEE, sizeof out);
      // Room for 8 bytes only: the rest must be left alone.
      ReadChunkField(file, body, name, type, 16, out, 8);
      for (size_t i = 8; i < sizeof out; ++i)
        if (out[i] != 0xEE) __builtin_trap();
      int32_t count = 1 << 20, extent = -1;
      const uint8_t* data = FindChunkField(file, body, name, type, &count, &extent);
      if (data) {
        const auto* start = reinterpret_cast<const uint8_t*>(*file);
        const int32_t size = GetHandleSize(file);
        const int32_t element = ChunkElementSize(type);
        if (data < start || data > start + size || extent < 0 || extent > size) __builtin_trap();
        if (type != kChunkText && (data + static_cast<size_t>(count) * element > start + size)) __builtin_trap();
      }
      void* array = nullptr;
      const int32_t got = ReadChunkArray(file, body, name, type, 1 << 20, &array);
      if (got < 0 || (got > 0 && !array)) __builtin_trap();
      if (array) DisposePtrTagged(array);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  Handle file = NewHandleTagged(static_cast<int32_t>(size), MakeTag("fuzz"));
  if (!file) return 0;
  if (size) std::memcpy(*file, data, size);
  ReadFields(file, 0);
  static const char* const kTags[] = {"INST", "IPHY", "BODY", "SPEC", "STGS", "STRG", "MICS", "MROW", "MIC_", "PLAY"};
  std::vector<int32_t> bodies{0};
  // Breadth first over the known tags, a few levels and numbers deep.
  for (size_t at = 0; at < bodies.size() && bodies.size() < 64; ++at) {
    for (const char* tag : kTags) {
      for (uint32_t number = 0; number < 3; ++number) {
        const int32_t found = FindChunk(file, bodies[at], tag, number);
        if (found < -1 || found > GetHandleSize(file)) __builtin_trap();
        if (found > 0 && bodies.size() < 64) {
          bodies.push_back(found);
          ReadFields(file, found);
        }
      }
    }
  }
  DisposeHandle(file);
  return 0;
}
