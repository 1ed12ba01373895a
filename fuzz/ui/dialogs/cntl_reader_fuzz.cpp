// A 'CNTL' of any bytes: read or refused, never reading past the resource;
// the title read is always terminated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ui/dialogs/dialog_items.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  CntlRecord record{};
  if (ParseCntl(data, static_cast<int32_t>(size), &record) && strnlen(record.title, sizeof record.title) >= sizeof record.title)
    std::abort();
  return 0;
}
