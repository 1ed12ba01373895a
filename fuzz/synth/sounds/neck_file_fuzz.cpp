// A neck file as the "Necks" folders hold it: a damaged or cut file must
// never read outside the entry or hang the keyword reader.
#include <cstdio>

#include "synth/sounds/neck_definitions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  if (FILE* f = std::tmpfile()) {
    if (size) std::fwrite(data, 1, size, f);
    std::rewind(f);
    NeckDefinition entry;
    if (ReadNeckStream(f, &entry)) {
      AddNeckDefinition(entry);
      SortNeckDefinitions();
      FindNeckById(entry.id);
      FreeNeckDefinitions();
    }
    std::fclose(f);
  }
  return 0;
}
