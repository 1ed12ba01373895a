// The LZW decoder on arbitrary code streams, and an encode-decode round trip
// of the same bytes as data.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/codecs/lzw.h"

namespace {

// Every code gives at most one string of the epoch (under 4096 bytes).
constexpr size_t kMaxDecoded = 8u << 20;

std::vector<uint8_t> DecodeAll(FILE* f) {
  std::vector<uint8_t> out;
  if (LzwOpen(f) != 0) return out;
  for (int16_t c; out.size() < kMaxDecoded && (c = LzwReadByte(f)) >= 0;) out.push_back(static_cast<uint8_t>(c));
  LzwAtEnd(f);
  LzwClose(f);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb")) {
    DecodeAll(f);
    fclose(f);
  }

  char* coded = nullptr;
  size_t codedSize = 0;
  FILE* out = open_memstream(&coded, &codedSize);
  if (!out) return 0;
  if (InitLzwEncoder() == noErr) {
    for (size_t i = 0; i < size; ++i) LzwEncodeByte(data[i], out);
    LzwFlushEncoder(out);
  }
  fclose(out);
  if (codedSize > 0) {
    FILE* in = fmemopen(coded, codedSize, "rb");
    const std::vector<uint8_t> back = DecodeAll(in);
    fclose(in);
    if (back.size() != size || std::memcmp(back.data(), data, size) != 0 || LzwDecoderCorrupt()) abort();
  }
  free(coded);
  return 0;
}
