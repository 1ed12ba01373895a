// Arbitrary bytes through the guitar data tool's chunk dump: it refuses them
// or writes a text that compiles back to the very same bytes.
#include <cstdint>
#include <string>

#include "chunk_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string text, error, again;
  if (!guitardata::DumpChunkBytes(bytes, text, error)) return 0;
  if (!guitardata::CompileChunkText(text, again, error) || again != bytes) __builtin_trap();
  return 0;
}
