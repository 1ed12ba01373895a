// Effect preset text as a ".fx" file or a program's effect resource holds
// it: read both ways, so a damaged or cut preset can never read outside
// its fields or hang the keyword reader.
#include <cstdio>
#include <cstring>

#include "foundation/memory/memory.h"
#include "synth/effects/effect_presets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  static StaffEffectEntry entry;
  std::memset(&entry, 0, sizeof entry);
  if (FILE* f = std::tmpfile()) {
    if (size) std::fwrite(data, 1, size, f);
    std::rewind(f);
    ReadEffectPresetStream(f, &entry);
    std::fclose(f);
  }
  Handle h = NewHandleTagged(static_cast<int32_t>(size), MakeTag("TEXT"));
  if (h) {
    if (size) std::memcpy(*h, data, size);
    EffectParameters p;
    ReadEffectPresetHandle(h, &p);
    DisposeHandle(h);
  }
  return 0;
}
