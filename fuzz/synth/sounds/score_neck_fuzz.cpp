// A neck stored in a score file: damaged bytes must never read past the
// data, and a neck that is read must be found in the table.
#include "synth/sounds/neck_definitions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  ByteReader in(data, size);
  uint32_t neck = 0;
  while (ReadScoreNeck(in, &neck)) {
    if (GetNeckDefinitionStringCount(neck) > kMaxNeckStrings) __builtin_trap();
    GetNeckDefinitionOpenPitch(neck, 0);
  }
  FreeNeckDefinitions();
  return 0;
}
