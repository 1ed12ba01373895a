// A language's fragment descriptions ("LIVECANTOR") on arbitrary bytes,
// read into a fresh record as the keyword reader sees them.
#include <cstdint>
#include <cstring>

#include "voice/languages/cantor_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  LanguageRecord record;
  ReadCantorFragments(&record, reinterpret_cast<const char*>(data), static_cast<int32_t>(size));
  uint32_t words = 0;
  for (Darray* cantors : {&record.cantorFragments, &record.cantorAliases}) {
    const auto* fragments = static_cast<const CantorFragment*>(cantors->data);
    for (uint32_t i = 0; fragments && i < cantors->count; ++i) {
      words += fragments[i].words.count;
      if (strnlen(fragments[i].name, sizeof fragments[i].name) == sizeof fragments[i].name) return 1;
      if (strnlen(fragments[i].displayName, sizeof fragments[i].displayName) == sizeof fragments[i].displayName)
        return 1;
    }
  }
  return words > size ? 1 : 0;
}
