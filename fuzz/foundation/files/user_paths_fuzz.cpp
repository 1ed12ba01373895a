// The user paths file as a run reads it at its first lookup.
#include <cstddef>
#include <cstdint>

#include "foundation/files/user_paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (LoadPathsConfigFromBytes(data, size)) {
    int16_t volume = 0;
    int32_t dirId = 0;
    GetPathKindFolder(MakeTag("JUKE"), &volume, &dirId);
    EncodePathsConfig();
  }
  ResetUserPathsForTesting();
  return 0;
}
