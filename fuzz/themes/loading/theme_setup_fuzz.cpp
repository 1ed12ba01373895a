// The "Setup.txt" reader over arbitrary bytes: every item it stores must be
// readable back, and nothing is read past the input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/memory/collection.h"
#include "themes/loading/theme_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A private copy, so a read past the end is caught.
  std::vector<uint8_t> bytes(data, data + size);
  Collection theme = NewCollection();
  if (!theme) return 0;
  ParseThemeSetupBytes(bytes.data(), bytes.size(), "Fuzz", theme);
  const int32_t count = CountCollectionItems(theme);
  const auto* items = count > 0 ? reinterpret_cast<const CollectionItem*>(*theme->items) : nullptr;
  for (int32_t i = 0; i < count; ++i) {
    int32_t itemSize = 0;
    if (GetCollectionItem(theme, items[i].tag, items[i].id, &itemSize, nullptr) != 0) __builtin_trap();
    if (itemSize > 255) __builtin_trap();  // every value is bounded by its field
  }
  DisposeCollection(theme);
  return 0;
}
