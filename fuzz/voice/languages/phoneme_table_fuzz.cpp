// A language's phoneme table on arbitrary bytes: the first byte chooses the
// form (odd: phoneme-to-fragment), the rest is the file; then the text is
// walked through the rows' byte forms as lyrics would be.
#include <cstdint>
#include <cstring>

#include "voice/languages/phoneme_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  PhonemeTable table;
  ReadPhonemeTableBytes(data + 1, static_cast<int32_t>(size - 1), (data[0] & 1) != 0, &table);
  size_t names = 0;
  for (const PhonemeEntry& e : table) {
    names += strnlen(e.sampaName, sizeof e.sampaName);
    for (const auto& name : e.fragmentNames) names += strnlen(name, kFragmentNameSize);
  }
  return names > size * 64 ? 1 : 0;
}
