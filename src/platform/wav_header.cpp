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

void PutTag(std::vector<uint8_t>& out, const char (&tag)[5]) {
  PutBytes(out, reinterpret_cast<const uint8_t*>(tag), 4);
}

}  // namespace

std::vector<uint8_t> BuildWavFormatChunk(int32_t rateHz, int32_t bits, int32_t channels, uint32_t speakerMask) {
  const auto rate = static_cast<uint32_t>(std::max(rateHz, 0));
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
  const auto overhead = static_cast<uint32_t>(format.size() + 20);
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
