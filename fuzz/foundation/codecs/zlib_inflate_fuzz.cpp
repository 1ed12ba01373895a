// zlib and gzip inflation of arbitrary input, as the image codecs and the
// compressed score container feed it: through the handle call and through the
// chunk callback with a small output cap.
#include <cstring>

#include "foundation/memory/memory.h"
#include "foundation/codecs/zlib_handles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Handle input = NewHandleTagged(static_cast<int32_t>(size), MakeTag("fuzz"));
  if (!input) return 0;
  if (size) std::memcpy(*input, data, size);
  if (Handle out = ZipDecodeHandle(input)) DisposeHandle(out);  // disposes the input

  Handle collected = NewHandleTagged(0, MakeTag("fuzz"));
  InflateWithCallback(AppendChunkToHandle, collected, data, static_cast<int64_t>(size), 1 << 20);
  DisposeHandle(collected);
  return 0;
}
