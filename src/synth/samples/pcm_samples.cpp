/*
 * Reads and writes single PCM samples through a common form, a signed 32-bit value with the sample
 * in its top bits, and builds on that to convert a whole buffer's rate and width. Each output
 * sample is read from the source, interpolated and written back at the new width. Neighbouring
 * samples are blended as one channel, so interleaved data would mix its channels.
 */
#include "synth/samples/pcm_samples.h"

#include <cmath>
#include <cstring>

#include "foundation/memory/memory.h"

int32_t ReadPcmSample(const void* pointer, int32_t bits, int32_t byteOrder) {
  const auto* p = static_cast<const uint8_t*>(pointer);
  switch (bits) {
    // 8-bit data is offset binary: 0x80 is silence and reads as 0, 0xFF reads as 0x7F000000.
    case 8: return static_cast<int32_t>(static_cast<uint32_t>(p[0] ^ 0x80) << 24);
    case 16: {
      const bool big = byteOrder == 1;
      const uint32_t v = big ? (static_cast<uint32_t>(p[0]) << 8) | p[1] : (static_cast<uint32_t>(p[1]) << 8) | p[0];
      return static_cast<int32_t>(v << 16);
    }
    case 24:
      return static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 8) | (static_cast<uint32_t>(p[1]) << 16) |
                                  (static_cast<uint32_t>(p[2]) << 24));
    case 32: {
      int32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    default: return 0;
  }
}

void WritePcmSample(int32_t value, int32_t bits, void* pointer, int32_t byteOrder) {
  auto* p = static_cast<uint8_t*>(pointer);
  const auto v = static_cast<uint32_t>(value);
  switch (bits) {
    // Adding 128 wraps within the byte and undoes the reader's XOR. Narrowing drops the low bits
    // without rounding.
    case 8: p[0] = static_cast<uint8_t>((v >> 24) + 128); break;
    case 16:
      if (byteOrder == 1) {
        p[0] = static_cast<uint8_t>(v >> 24);
        p[1] = static_cast<uint8_t>(v >> 16);
      } else {
        p[0] = static_cast<uint8_t>(v >> 16);
        p[1] = static_cast<uint8_t>(v >> 24);
      }
      break;
    case 24:
      p[0] = static_cast<uint8_t>(v >> 8);
      p[1] = static_cast<uint8_t>(v >> 16);
      p[2] = static_cast<uint8_t>(v >> 24);
      break;
    case 32: std::memcpy(p, &v, 4); break;
    default: break;
  }
}

// 44100 gives 220 and 22050 gives 110; rates of 100 or less round to 0, which the converter
// rejects.
int32_t FramesPerChunk(int32_t rateHz) { return static_cast<int32_t>(std::lround(rateHz / 200.45454545454547)); }

Ptr ConvertSampleBuffer(const void* source, int32_t count, int32_t sourceRate, int32_t sourceBits, bool isSigned,
                        int32_t destinationRate, int32_t destinationBits, int32_t* outCount) {
  if (outCount) *outCount = 0;
  const auto valid = [](int32_t b) { return b == 8 || b == 16 || b == 24 || b == 32; };
  const int32_t fs = FramesPerChunk(sourceRate);
  const int32_t fd = FramesPerChunk(destinationRate);
  if (!source || count <= 0 || fs <= 0 || fd <= 0 || !valid(sourceBits) || !valid(destinationBits)) return nullptr;
  // The ratio comes from the rounded chunk sizes: 1000 samples from 22050 to 44100 give 1000 * 220
  // / 110 = 2000.
  const auto n = static_cast<int64_t>(static_cast<float>(count) * static_cast<float>(fd) / static_cast<float>(fs));
  const int32_t inBytes = sourceBits / 8;
  const int32_t outBytes = destinationBits / 8;
  // Checked in 64 bits, before the size is narrowed for the allocation.
  if (n <= 0 || n * outBytes > INT32_MAX) return nullptr;
  Ptr out = NewPtrTagged(static_cast<int32_t>(n * outBytes), MakeTag("nopd"));
  if (!out) return nullptr;
  const auto* in = static_cast<const uint8_t*>(source);
  for (int64_t i = 0; i < n; ++i) {
    const float x = static_cast<float>(i) * static_cast<float>(fs) / static_cast<float>(fd);
    int64_t k = static_cast<int64_t>(std::floor(x));
    if (k >= count) k = count - 1;
    int32_t s = ReadPcmSample(in + k * inBytes, sourceBits, -1);
    const float f = x - static_cast<float>(k);
    // The last sample has no successor, so it is held rather than read past the end.
    if (k < count - 1 && f != 0.0f) {
      const int32_t next = ReadPcmSample(in + (k + 1) * inBytes, sourceBits, -1);
      s = static_cast<int32_t>(static_cast<double>(next) * f + (1.0 - f) * static_cast<double>(s));
    }
    if (!isSigned) s = static_cast<int32_t>(static_cast<uint32_t>(s) ^ 0x80000000u);
    WritePcmSample(s, destinationBits, out + i * outBytes, -1);
  }
  if (outCount) *outCount = static_cast<int32_t>(n);
  return out;
}
