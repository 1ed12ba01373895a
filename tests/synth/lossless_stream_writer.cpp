/*
 * Packs 16-bit sample bytes into a losslessly coded bit stream held in a temporary handle. After a
 * header, each block is predicted by repeated differences that start from the preceding samples,
 * and the differences are written as Rice codes. Every order and parameter allowed by the spec is
 * priced first, and the cheapest pair is written. The history carries over from block to block, so
 * blocks must be coded in order, and a checksum of all coded samples closes the stream.
 */
#include "synth/lossless_stream_writer.h"

#include <algorithm>

#include "foundation/memory/memory.h"
#include "synth/samples/bit_stream.h"

namespace {

// The order-th differences of history ++ samples, as the decoder's running
// sums undo them.
std::vector<uint32_t> Residuals(const std::vector<uint32_t>& history, const std::vector<uint32_t>& samples,
                                int order) {
  std::vector<uint32_t> x(history);
  x.insert(x.end(), samples.begin(), samples.end());
  // Runs from the end backwards so that x[i - 1] still holds the previous order's value. For 5, 7,
  // 10 the first pass gives 5, 2, 3 and the second 5, -3, 1.
  for (int p = 0; p < order; ++p)
    for (size_t i = x.size(); i-- > 1;) x[i] -= x[i - 1];
  return {x.begin() + static_cast<long>(history.size()), x.end()};
}

uint64_t CodedBits(const std::vector<uint32_t>& r, int k) {
  uint64_t bits = 0;
  for (uint32_t v : r) {
    const uint32_t m = static_cast<int32_t>(v) < 0 ? 0u - v : v;
    // A unary quotient, its stop bit, k low bits and a sign bit: magnitude 9 with k = 2 costs 2 +
    // 1 + 2 + 1 = 6. This must match the writing loop below.
    bits += (m >> k) + 2 + static_cast<uint64_t>(k);
  }
  return bits;
}

}  // namespace

std::vector<uint8_t> WriteLosslessStream(const std::vector<uint8_t>& bytes, const LosslessStreamSpec& spec) {
  Handle h = NewHandleTagged(0, 0);
  BitStream* s = OpenHandleBitStream(h, 0, true);
  for (char c : {'K', 'S', 'P', 'W'}) WriteBits(s, static_cast<uint8_t>(c), 8);
  WriteBits(s, 1, 16);
  WriteBits(s, static_cast<uint32_t>(bytes.size()), 32);
  WriteBits(s, spec.blockSamples, 32);
  WriteBits(s, spec.historyLength, 8);
  std::vector<uint32_t> history(spec.historyLength, 0);
  uint32_t checksum = 0;
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t b = std::min<size_t>(bytes.size() - at, 2ull * spec.blockSamples);
    const size_t n = b / 2;
    if (n == 0) break;  // a lone last byte is not coded
    std::vector<uint32_t> samples(n);
    for (size_t i = 0; i < n; ++i) {
      const uint8_t first = bytes[at + 2 * i], second = bytes[at + 2 * i + 1];
      const uint16_t v = spec.lowFirst ? static_cast<uint16_t>(first | second << 8)
                                       : static_cast<uint16_t>(second | first << 8);
      samples[i] = static_cast<uint32_t>(static_cast<int16_t>(v));
    }
    WriteBits(s, spec.lowFirst ? 1 : 0, 1);
    const bool silent = spec.silentWhenZero && std::all_of(samples.begin(), samples.end(), [](uint32_t v) { return v == 0; });
    if (silent) {
      WriteBits(s, 127, 7);
    } else {
      int bestOrder = 0, bestK = 0;
      uint64_t best = UINT64_MAX;
      for (int o = 0; o < 8; ++o) {
        if (spec.order >= 0 && o != spec.order) continue;
        const std::vector<uint32_t> r = Residuals(history, samples, o);
        for (int k = 0; k < 17; ++k) {
          // Code 127 marks a silent block, so order 7 stops at k = 7 (7 * 17 + 8 = 127).
          if ((spec.k >= 0 && k != spec.k) || o * 17 + k >= 127) continue;
          const uint64_t bits = CodedBits(r, k);
          if (bits < best) best = bits, bestOrder = o, bestK = k;
        }
      }
      WriteBits(s, static_cast<uint32_t>(bestOrder * 17 + bestK), 7);
      for (uint32_t v : Residuals(history, samples, bestOrder)) {
        const bool negative = static_cast<int32_t>(v) < 0;
        const uint32_t m = negative ? 0u - v : v;
        for (uint32_t q = m >> bestK; q > 0; --q) WriteBits(s, 0, 1);
        WriteBits(s, 1, 1);
        WriteBits(s, m & ((1u << bestK) - 1), bestK);
        WriteBits(s, negative ? 1 : 0, 1);
      }
    }
    for (uint32_t v : samples) checksum += v;
    // An odd final byte follows its block's samples uncoded and stays out of the checksum.
    if (b & 1) WriteBits(s, bytes[at + b - 1], 8);
    std::vector<uint32_t> all(history);
    all.insert(all.end(), samples.begin(), samples.end());
    // Taking the tail of history plus samples keeps the history full even when a block is shorter
    // than it.
    std::copy(all.end() - spec.historyLength, all.end(), history.begin());
    at += b;
  }
  WriteBits(s, checksum, 32);
  CloseBitStream(s);
  std::vector<uint8_t> out(*h, *h + GetHandleSize(h));
  DisposeHandle(h);
  return out;
}
