// The lossless decoder on arbitrary streams into a bounded buffer, and a
// write-decode round trip of the same bytes as samples.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "synth/samples/bit_stream.h"
#include "synth/samples/lossless_codec.h"
#include "synth/lossless_stream_writer.h"

namespace {

constexpr uint32_t kMaxOut = 1u << 20;

int DecodeInto(const std::vector<uint8_t>& stream, std::vector<uint8_t>& out) {
  BitStream* in = OpenBufferBitStream(const_cast<uint8_t*>(stream.data()), static_cast<uint32_t>(stream.size()), 0, false);
  BitStream* o = OpenBufferBitStream(out.data(), static_cast<uint32_t>(out.size()), 0, true);
  const int result = DecodeLosslessSamples(in, o);
  CloseBitStream(in);
  CloseBitStream(o);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out(kMaxOut);
  DecodeInto(std::vector<uint8_t>(data, data + size), out);

  if (size < 3 || size > 65536) return 0;
  LosslessStreamSpec spec;
  spec.blockSamples = 1u + data[0] % 300u;
  spec.historyLength = data[1];
  spec.order = data[2] % 9 - 1;
  spec.lowFirst = (data[2] & 0x80) != 0;
  std::vector<uint8_t> bytes(data + 3, data + size);
  if (bytes.size() % 2) bytes.push_back(0);  // a lone last byte decodes as 0
  if (bytes.empty()) return 0;
  std::vector<uint8_t> back(bytes.size());
  if (DecodeInto(WriteLosslessStream(bytes, spec), back) != 1 || back != bytes) abort();
  return 0;
}
