// An exception word list (the file an EXCEPTION key names) on arbitrary
// bytes taken as UTF-16: every word kept is terminated and found again.
#include <cstdint>
#include <cstring>
#include <vector>

#include "voice/languages/setup_file.h"
#include "voice/languages/singing_languages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<uint16_t> text(size / 2);
  if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);
  ExceptionList list{};
  ReadExceptionWords(text.data(), static_cast<int32_t>(text.size()), &list);
  for (const uint32_t offset : list.offsets) {
    if (offset >= list.words.size()) return 1;
    if (!IsWordInExceptionList(list.words.data() + offset, &list)) return 1;
  }
  return list.words.empty() || list.words.back() == 0 ? 0 : 1;
}
