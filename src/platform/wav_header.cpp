/*
 * Builds WAV headers as byte vectors, with numbers written low byte first. BuildWavFormatChunk
 * makes the format body, the shorter BuildWavHeader wraps it in the RIFF, "fmt " and "data" chunk
 * heads, and the longer one calls that and splices loop chunks in before the "data" head. The
 * sample bytes themselves are left to the caller.
 */
#include "platform/wav_header.h"

#include <algorithm>

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

void PutBytes(std::vector<uint8_t>& out, const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) out.push_back(bytes[i]);
}

// The array type accepts four-letter literals only; their closing zero is not written.
void PutTag(std::vector<uint8_t>& out, const char (&tag)[5]) {
  PutBytes(out, reinterpret_cast<const uint8_t*>(tag), 4);
}

}  // namespace

std::vector<uint8_t> BuildWavFormatChunk(int32_t rateHz, int32_t bits, int32_t channels, uint32_t speakerMask) {
  const auto rate = static_cast<uint32_t>(std::max(rateHz, 0));
  // Bytes per frame, for example 2 channels of 24 bits give 6.
  const auto block = static_cast<uint32_t>(std::max(channels, 0) * std::max(bits, 0) / 8);
  const bool plain = rateHz <= 44100 && bits <= 16 && channels <= 2 && speakerMask < 4;
  std::vector<uint8_t> body;
  Put16(body, plain ? 1 : 0xFFFE);
  Put16(body, static_cast<uint32_t>(channels));
  Put32(body, rate);
  Put32(body, rate * block);
  Put16(body, block);
  Put16(body, static_cast<uint32_t>(bits));
  if (plain) return body;
  // Size of the extension that follows: 2 bytes of valid bits, 4 of speaker mask and 16 of
  // subtype. With the 16 bytes before it and this field the body is 40 bytes long.
  Put16(body, 22);
  Put16(body, static_cast<uint32_t>(bits));
  Put32(body, speakerMask);
  // KSDATAFORMAT_SUBTYPE_PCM
  static const uint8_t kPcm[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
  PutBytes(body, kPcm, sizeof kPcm);
  return body;
}

std::vector<uint8_t> BuildWavHeader(int32_t rateHz, int32_t bits, int32_t channels, uint32_t speakerMask,
                                    int64_t dataBytes) {
  const std::vector<uint8_t> format = BuildWavFormatChunk(rateHz, bits, channels, speakerMask);
  // The 20 bytes are "WAVE" (4) and the heads of the format and data chunks (8 each). A plain
  // format thus gives 36, the RIFF size of a file without samples.
  const auto overhead = static_cast<uint32_t>(format.size() + 20);
  // Clamped so that overhead + data cannot wrap around 32 bits.
  const auto data = static_cast<uint32_t>(std::clamp<int64_t>(dataBytes, 0, 0xFFFFFFFFll - overhead));
  std::vector<uint8_t> out;
  PutTag(out, "RIFF");
  Put32(out, overhead + data);
  PutTag(out, "WAVE");
  PutTag(out, "fmt ");
  Put32(out, static_cast<uint32_t>(format.size()));
  PutBytes(out, format.data(), format.size());
  PutTag(out, "data");
  Put32(out, data);
  return out;
}

std::vector<uint8_t> BuildWavHeader(int32_t rateHz, int32_t bits, int32_t channels, uint32_t speakerMask,
                                    int64_t frames, uint32_t loopStart, uint32_t loopEnd, uint16_t rootKey,
                                    int64_t* dataBytes) {
  // Multiplied in 64 bits before the division: 2 channels of 16 bits and 44100 frames give 176400
  // bytes.
  const int64_t bytes = std::max<int64_t>(channels, 0) * std::max<int64_t>(bits, 0) * std::max<int64_t>(frames, 0) / 8;
  if (dataBytes) *dataBytes = bytes;
  std::vector<uint8_t> out = BuildWavHeader(rateHz, bits, channels, speakerMask, bytes);
  if (loopEnd == loopStart) return out;
  // The loop goes between the format and the data chunks, 144 bytes of it.
  const std::vector<uint8_t> dataHead(out.end() - 8, out.end());
  // The header ends with the data tag and its size; these 8 bytes come off here and go back on
  // after the loop chunks.
  out.resize(out.size() - 8);
  const uint32_t fraction = loopEnd & 0xFF000000u;
  // Turns the exclusive end into the last looped sample: loopEnd 0x80000064 gives 99, with the
  // fraction 0x80000000.
  const uint32_t inclusiveEnd = (loopEnd & 0x00FFFFFFu) - 1;
  PutTag(out, "loop");
  Put32(out, 8);
  Put32(out, loopStart);
  Put32(out, fraction | (inclusiveEnd & 0x00FFFFFFu));
  PutTag(out, "cue ");
  // 4 bytes for the count and 24 for each of the two points. With their 8-byte heads the three
  // chunks take 16 + 60 + 68 = 144 bytes.
  Put32(out, 52);
  Put32(out, 2);
  for (uint32_t point = 1; point <= 2; ++point) {
    Put32(out, point);
    Put32(out, 0);
    PutTag(out, "data");
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, point == 1 ? loopStart : inclusiveEnd);
  }
  PutTag(out, "smpl");
  // Nine 32-bit fields (36 bytes) and one loop record of 24.
  Put32(out, 60);
  Put32(out, 0);  // manufacturer
  Put32(out, 0);  // product
  // The sample period in nanoseconds: 44100 Hz gives 22675.
  Put32(out, rateHz > 0 ? static_cast<uint32_t>(1000000000 / rateHz) : 0);
  Put32(out, rootKey ? rootKey : 60);
  for (int i = 0; i < 3; ++i) Put32(out, 0);  // pitch fraction, SMPTE format and offset
  Put32(out, 1);  // one loop
  Put32(out, 0);  // sampler data
  Put32(out, 1);  // cue id
  Put32(out, 0);  // forward
  Put32(out, loopStart);
  Put32(out, inclusiveEnd);
  Put32(out, fraction);
  Put32(out, 0);  // play count: for ever
  PutBytes(out, dataHead.data(), dataHead.size());
  // The RIFF size grows by what was put in.
  const uint32_t riff = static_cast<uint32_t>(std::min<int64_t>(int64_t{out[4]} | out[5] << 8 | out[6] << 16 |
                                                                     int64_t{out[7]} << 24,
                                                                 0xFFFFFFFFll - 144)) +
                        144;
  // Overwrites the RIFF size in place, in bytes 4 to 7 behind the tag; the sum stops at 0xFFFFFFFF
  // instead of wrapping.
  for (int i = 0; i < 4; ++i) out[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(riff >> (8 * i));
  return out;
}
