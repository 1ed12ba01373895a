// The "KSPW" lossless stream of 16-bit samples: a header, blocks of Rice-coded
// residuals of a polynomial predictor (order 0..7) with a history carried from
// block to block, and a 32-bit checksum of the decoded samples. Decode only.
//
//   "KSPW" u16 version 1, u32 total bytes, u32 block samples, u8 history,
//   blocks until total bytes, u32 checksum; nothing byte-aligned after the
//   header. Block: 1 bit byte order (1: low byte first), 7 bits code (127
//   silent, else order = code / 17, k = code % 17), per sample q zero bits,
//   a one bit, k bits, a sign bit; the odd last byte raw.
#pragma once
#include <cstdint>

#include "synth/samples/bit_stream.h"

// The largest block a stream may ask for: its work areas are allocated
// whole, and producers use a few thousand samples.
constexpr uint32_t kLosslessMaxBlockSamples = 1u << 20;

// The decoder's work areas: the residual and sample area (history + block
// samples words, 'pswb'), the history carried between blocks ('pshi',
// zero-filled) and one block's output bytes ('pstf'). False, with nothing
// left allocated, when they cannot be made or the sizes are out of range.
struct LosslessBuffers {
  uint32_t* work = nullptr;
  uint32_t* history = nullptr;
  uint8_t* output = nullptr;
};
bool AllocLosslessBuffers(LosslessBuffers& buffers, uint32_t historyLength, uint32_t blockSamples);
void FreeLosslessBuffers(LosslessBuffers& buffers);

// 1 when the whole stream was decoded into output and the checksum matched,
// else 0 (wrong magic or version, total 0, a block size of 0 or above the
// limit, input ending early, a residual that does not fit 32 bits, an output
// that refuses bytes, a checksum mismatch). The caller bounds what output
// accepts. Not reentrant: main thread.
int DecodeLosslessSamples(BitStream* input, BitStream* output);
