// Reads the input as a keyword text file from a memory handle: a block found
// by its opening keyword, whose handler reads numbers, quoted strings and
// byte runs, then every token left.
#include <cstdint>
#include <cstring>

#include "foundation/text/keyword_file.h"
#include "foundation/memory/memory.h"

namespace {

bool Handler(const char* keyword, void*) {
  char text[64];
  uint8_t bytes[16];
  switch (keyword[0] % 5) {
    case 0: ReadTokenInt(); break;
    case 1: ReadTokenShort(); break;
    case 2: ReadTokenFloat(); break;
    case 3: ReadQuotedToken(text, sizeof text); break;
    default: ReadHexToken(bytes, sizeof bytes); break;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  Handle input = NewHandleTagged(static_cast<int32_t>(size), MakeTag("fuzz"));
  if (!input) return 0;
  if (size) std::memcpy(*input, data, size);
  Handle previous = BeginKeywordHandle(input);
  SkipToKeyword("Begin", nullptr);
  ReadKeywordBlock("End", Handler, nullptr);
  char token[8];
  while (ReadToken(token, 7)) {
  }
  BeginKeywordHandle(previous);
  DisposeHandle(input);
  return 0;
}
