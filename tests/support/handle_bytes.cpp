/*
 * Allocates a tagged handle of the vector's size, then copies the bytes if allocation succeeded.
 */
#include "support/handle_bytes.h"

#include <cstring>

#include "foundation/memory/memory.h"

Handle HandleWith(const std::vector<uint8_t>& bytes) {
  Handle h = NewHandleTagged(static_cast<int32_t>(bytes.size()), MakeTag("test"));
  if (h && !bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
  return h;
}
