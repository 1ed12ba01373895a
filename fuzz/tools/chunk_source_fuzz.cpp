// Arbitrary text through the guitar data tool's chunk compiler: it refuses
// it or gives a file whose dump compiles to the same file.
#include <cstdint>
#include <string>

#include "chunk_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string bytes, error, dump, again;
  if (!guitardata::CompileChunkText(text, bytes, error)) return 0;
  if (!guitardata::DumpChunkBytes(bytes, dump, error)) __builtin_trap();
  if (!guitardata::CompileChunkText(dump, again, error) || again != bytes) __builtin_trap();
  return 0;
}
