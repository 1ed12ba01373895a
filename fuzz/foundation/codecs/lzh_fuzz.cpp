// The -lh5- decoder on arbitrary input: as a packed picture block (DecodeAR)
// and as a raw stream.
#include <cstring>
#include <vector>

#include "foundation/host/host_procs.h"
#include "foundation/codecs/lzh.h"
#include "foundation/memory/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScopedFoundationHost quiet({.ShowErrorAlert = [](const char*) { return 0; }});
  std::vector<uint8_t> block(data, data + size);
  // Keep the announced size small enough for quick runs.
  if (block.size() >= 4) block[0] = block[1] = 0;
  if (Handle h = DecodeAR(block.data(), static_cast<int32_t>(block.size()))) DisposeHandle(h);

  std::vector<uint8_t> out(70000);
  LzhExtract(false, const_cast<uint8_t*>(data), static_cast<int32_t>(size), false, out.data(),
             static_cast<int32_t>(out.size()));
  return 0;
}
