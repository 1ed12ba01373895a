// A 'crsr' of any bytes: read, shown (the scaled image is sampled from it)
// and freed, never reading past the resource.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/memory/memory.h"
#include "ui/events/cursors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  Handle resource = NewHandleTagged(static_cast<int32_t>(size), MakeTag("fuzz"));
  if (!resource) return 0;
  if (size) std::memcpy(*resource, data, size);
  CCrsrHandle cursor = ColorCursorFromResource(resource, 1);
  DisposeHandle(resource);
  if (cursor) {
    SetCCursor(cursor);
    DisposeCCursor(cursor);
  }
  ResetCursorsForTesting();
  return 0;
}
