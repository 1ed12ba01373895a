// A 'DITL' of any bytes: read whole or refused, never reading past the
// resource; every item read lies inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ui/dialogs/dialog_items.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  int32_t count = 0;
  if (!ParseDitl(data, static_cast<int32_t>(size), nullptr, 0, &count)) return 0;
  std::vector<DitlItemRecord> items(static_cast<size_t>(count));
  if (!ParseDitl(data, static_cast<int32_t>(size), items.data(), count, &count)) std::abort();
  for (const DitlItemRecord& item : items)
    if (item.data < data || item.data + item.dataLength > data + size) std::abort();
  return 0;
}
