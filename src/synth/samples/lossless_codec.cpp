/*
 * Decodes one lossless stream from a bit reader into the writeBytes callback of another stream,
 * block by block. LosslessDecoder wraps the input and keeps a sticky error flag that the loops
 * test. Each block's residuals are integrated in the work area behind the samples carried over in
 * history, then turned into bytes and written at once. The checksum is compared last, so output
 * may already hold data when the answer is 0.
 */
#include "synth/samples/lossless_codec.h"

#include <algorithm>
#include <vector>

#include "foundation/memory/memory.h"

namespace {

constexpr uint32_t kSilentCode = 127;

struct LosslessDecoder {
  BitStream* in;
  bool error = false;

  uint32_t Bits(int n) {
    const uint32_t v = ReadBits(in, n);
    if (in->ended) error = true;
    return v;
  }

  // Zero bits ended by a one bit, then k bits, then the sign. A residual that
  // would not fit 32 bits is an error, which also bounds the zero run.
  uint32_t Residual(uint32_t k) {
    // With q up to this limit, q << k cannot overflow. For k = 2 the bits 0001 01 1 give q = 3, r
    // = 1 and magnitude 13, and the sign bit makes it -13, held as its two's complement.
    const uint32_t limit = 0x7FFFFFFFu >> k;
    uint32_t q = 0;
    while (!error && Bits(1) == 0) {
      if (++q > limit) error = true;
    }
    if (error) return 0;
    const uint32_t r = Bits(static_cast<int>(k));
    const uint32_t magnitude = (q << k) + r;
    if (magnitude > 0x7FFFFFFFu) error = true;
    return Bits(1) ? 0u - magnitude : magnitude;
  }
};

}  // namespace

bool AllocLosslessBuffers(LosslessBuffers& buffers, uint32_t historyLength, uint32_t blockSamples) {
  // Pointers already held are overwritten, not freed. Starting from null lets the failure path
  // release just what this call made.
  buffers = {};
  if (blockSamples == 0 || blockSamples > kLosslessMaxBlockSamples || historyLength > 255) return false;
  const auto words = static_cast<int32_t>((historyLength + blockSamples) * sizeof(uint32_t));
  buffers.work = reinterpret_cast<uint32_t*>(NewPtrClearTagged(words, MakeTag("pswb")));
  // At least one word, so an empty history is still a block of its own.
  buffers.history = reinterpret_cast<uint32_t*>(
      NewPtrClearTagged(static_cast<int32_t>(std::max<uint32_t>(historyLength, 1) * sizeof(uint32_t)), MakeTag("pshi")));
  buffers.output = reinterpret_cast<uint8_t*>(NewPtrClearTagged(static_cast<int32_t>(2 * blockSamples), MakeTag("pstf")));
  if (!buffers.work || !buffers.history || !buffers.output) {
    FreeLosslessBuffers(buffers);
    return false;
  }
  return true;
}

void FreeLosslessBuffers(LosslessBuffers& buffers) {
  DisposePtr(buffers.work);
  DisposePtr(buffers.history);
  DisposePtr(buffers.output);
  buffers = {};
}

int DecodeLosslessSamples(BitStream* input, BitStream* output) {
  if (!input || !output) return 0;
  // Decoding starts at the input's current byte position; a partly read byte is dropped.
  input->writer = 0;
  input->ended = 0;
  ResetBitState(input);
  LosslessDecoder d{input};
  static const char kMagic[4] = {'K', 'S', 'P', 'W'};
  for (char c : kMagic)
    if (d.Bits(8) != static_cast<uint8_t>(c)) return 0;
  if (d.Bits(16) != 1) return 0;
  const uint32_t total = d.Bits(32);
  const uint32_t blockSamples = d.Bits(32);
  const uint32_t historyLength = d.Bits(8);
  if (d.error || total == 0 || blockSamples == 0 || blockSamples > kLosslessMaxBlockSamples) return 0;

  // No block holds more samples than the whole stream.
  const uint32_t maxSamples = std::min<uint32_t>(blockSamples, total / 2 + 1);
  LosslessBuffers buffers;
  if (!AllocLosslessBuffers(buffers, historyLength, maxSamples)) return 0;
  uint32_t* const work = buffers.work;
  uint32_t* const history = buffers.history;
  uint8_t* const bytes = buffers.output;
  uint32_t checksum = 0;
  uint32_t remaining = total;
  while (remaining > 0 && !d.error) {
    // b counts bytes and n whole samples. An odd b occurs only in the last block, and the + 1 in
    // maxSamples makes room for it: a total of 5 allows 3 samples, so 6 output bytes.
    const uint32_t b = static_cast<uint32_t>(std::min<uint64_t>(remaining, 2ull * blockSamples));
    const uint32_t n = b / 2;
    if (n == 0) {
      // A lone last byte carries no bits; its value is not defined, so 0.
      bytes[0] = 0;
    } else {
      const bool lowFirst = d.Bits(1) != 0;
      const uint32_t code = d.Bits(7);
      std::copy(history, history + historyLength, work);
      if (code == kSilentCode) {
        std::fill(work + historyLength, work + historyLength + n, 0u);
      } else {
        // Code 40 gives order 2 and k 6; code 126, the highest that is not silent, gives order 7
        // and k 7.
        const uint32_t order = code / 17;
        const uint32_t k = code % 17;
        // The history is differenced order times, from the top down so that work[i - 1] is still
        // the old value; the running sums below undo this and carry on into the new samples. With
        // history 10, 13, order 2 and residual 2, the work area goes 10, -7, 2, then 10, 3, 5,
        // then 10, 13, 18. Unsigned arithmetic lets overflow wrap.
        for (uint32_t p = 0; p < order; ++p)
          for (uint32_t i = historyLength; i-- > 1;) work[i] -= work[i - 1];
        for (uint32_t i = 0; i < n && !d.error; ++i) work[historyLength + i] = d.Residual(k);
        const uint32_t count = historyLength + n;
        for (uint32_t p = 0; p < order; ++p)
          for (uint32_t i = 1; i < count; ++i) work[i] += work[i - 1];
      }
      if (d.error) break;
      const uint32_t count = historyLength + n;
      if (historyLength > 0) {
        // With fewer samples than the history, the history shifts along.
        std::copy(work + (count - historyLength), work + count, history);
      }
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t s = work[historyLength + i];
        // The sum takes the full 32-bit word, though only its low 16 bits are written. An odd last
        // byte is not summed.
        checksum += s;
        const uint8_t lo = static_cast<uint8_t>(s), hi = static_cast<uint8_t>(s >> 8);
        bytes[2 * i] = lowFirst ? lo : hi;
        bytes[2 * i + 1] = lowFirst ? hi : lo;
      }
      if (b & 1u) bytes[b - 1] = static_cast<uint8_t>(d.Bits(8));
      if (d.error) break;
    }
    if (!output->writeBytes(bytes, b, output)) d.error = true;
    remaining -= b;
  }
  FreeLosslessBuffers(buffers);
  if (d.error) return 0;
  // Read straight after the last block's bits, with no alignment to a byte.
  const uint32_t stored = d.Bits(32);
  if (d.error || stored != checksum) return 0;
  return 1;
}
