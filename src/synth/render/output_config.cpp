#include "synth/render/output_config.h"

#include "platform/platform_audio.h"

namespace {

DigitalOutputConfig gConfig;
int32_t gPlayerDigitalDelayMs = 0;
AudioFormatProbe gProbe = nullptr;

struct FallbackFormat {
  uint32_t mask;
  int32_t hz;
  int16_t bits;
  uint8_t channelCode;
};
constexpr FallbackFormat FallbackOutputFormats[] = {
    {0x6400, 44100, 16, 1}, {0x2400, 44100, 16, 0}, {0x5400, 22050, 16, 1}, {0x1400, 22050, 16, 0},
    {0x4C00, 11025, 16, 1}, {0x0C00, 11025, 16, 0}, {0x6200, 44100, 8, 1},  {0x2200, 44100, 8, 0},
    {0x5200, 22050, 8, 1},  {0x1200, 22050, 8, 0},  {0x4A00, 11025, 8, 1},  {0x0A00, 11025, 8, 0}};

bool Probe(uint32_t mask) { return gProbe ? gProbe(mask) : ProbeAudioDeviceFormats(mask); }

}  // namespace

DigitalOutputConfig& GetDigitalOutputConfig() { return gConfig; }
DigitalOutputConfig* ResolveOutputConfig(DigitalOutputConfig* config) { return config ? config : &gConfig; }

int32_t DecodeSampleRate(uint32_t rateCode) {
  if (rateCode <= 0xF0000000u) return static_cast<int32_t>(rateCode >> 16);
  return static_cast<int32_t>(rateCode & 0x0FFFFFFFu);
}

uint32_t EncodeSampleRate(int32_t hz) {
  if (hz < 61440) return static_cast<uint32_t>(hz) << 16;
  return static_cast<uint32_t>(hz) | 0xF0000000u;
}

int32_t GetOutputChannels(const DigitalOutputConfig* config) {
  return (config ? config : &gConfig)->ChannelCode + 1;
}

int16_t GetSpeakerMask(const DigitalOutputConfig* config) {
  return static_cast<int16_t>((config ? config : &gConfig)->SpeakerMask & 0xFFFF);
}

uint32_t GetSpeakerMaskForChannels(int32_t channelCode) {
  static constexpr uint32_t kMasks[] = {0x1, 0x3, 0xB, 0x33, 0x3B, 0x3F, 0x13F, 0x63F, 0x73F};
  return channelCode >= 0 && channelCode <= 8 ? kMasks[channelCode] : 0;
}

int16_t GetOutputBits(const DigitalOutputConfig* config) { return (config ? config : &gConfig)->BitsPerSample; }
uint32_t GetOutputRateCode(const DigitalOutputConfig* config) { return (config ? config : &gConfig)->RateCode; }

void SetPlayerDigitalDelayMs(int32_t ms) { gPlayerDigitalDelayMs = ms; }

void ApplyLatencyPreset(DigitalOutputConfig* config, int32_t preset) {
  static constexpr int16_t kLatency[] = {1200, 600, 250};
  static constexpr int16_t kSlots[] = {6, 3, 2};
  if (preset < 0 || preset > 2) return;
  DigitalOutputConfig* c = ResolveOutputConfig(config);
  const int32_t l = kLatency[preset];
  const int32_t n = kSlots[preset];
  c->LatencyMs = static_cast<int16_t>(l);
  c->RingSlotCount = static_cast<int16_t>(n);
  int32_t s = 5 * ((l / n) / 5);
  if (s < 5) s = 5;
  c->OutputLatencyMs = static_cast<uint32_t>(static_cast<double>(5 * l / 6 + s) / 6.0);
  if (gPlayerDigitalDelayMs != 0) c->OutputLatencyMs = static_cast<uint32_t>(gPlayerDigitalDelayMs);
}

int16_t GetVoiceCapacity() {
  int16_t c = static_cast<int16_t>(2304 / GetOutputChannels(&gConfig));
  switch (gConfig.RateCode) {
    case 0x56220000u: c = static_cast<int16_t>(c / 3); break;
    case 0xAC440000u: c = static_cast<int16_t>(c / 6); break;
    case 0xBB800000u: c = static_cast<int16_t>(c / 8); break;
    case 0xF0017700u: c = static_cast<int16_t>(c / 16); break;
    default: break;
  }
  if (gConfig.Quality != 0) c = static_cast<int16_t>(c - c / 3);
  return c;
}

int32_t BufferSizeForRate(uint32_t rateCode) {
  switch (rateCode) {
    case 0x2B110000u: return 55;
    case 0x56220000u: return 110;
    case 0xAC440000u: return 220;
    case 0xBB800000u: return 240;
    case 0xF0017700u: return 480;
    default: return 220;
  }
}

void SetAudioFormatProbeForTesting(AudioFormatProbe probe) { gProbe = probe; }

int16_t ChooseOutputFormat(uint32_t* rateCode, int16_t* bits, uint8_t* channelCode) {
  uint32_t mask = 0;
  switch (*rateCode) {
    case 0x2B110000u: mask = 0x800; break;
    case 0x56220000u: mask = 0x1000; break;
    case 0xAC440000u: mask = 0x2000; break;
    case 0xBB800000u: mask = 0x40000; break;
    case 0xF0017700u: mask = 0x80000; break;
    default: break;
  }
  mask |= *bits == 16 ? 0x400 : 0x200;
  if (*channelCode != 0) mask |= 0x4000;
  if (Probe(mask)) return 1;
  for (const FallbackFormat& f : FallbackOutputFormats) {
    if (Probe(f.mask)) {
      *rateCode = EncodeSampleRate(f.hz);
      *bits = f.bits;
      *channelCode = f.channelCode;
      return 1;
    }
  }
  return 0;
}

namespace {
int16_t ChooseFormatOfRecord() {
  const uint8_t before = gConfig.ChannelCode;
  if (!ChooseOutputFormat(&gConfig.RateCode, &gConfig.BitsPerSample, &gConfig.ChannelCode)) return 0;
  if (gConfig.ChannelCode != before) gConfig.SpeakerMask = GetSpeakerMaskForChannels(gConfig.ChannelCode);
  return 1;
}
}  // namespace

int16_t SetDigitalOutputFormat(uint32_t rateCode, int16_t bits, int16_t minimumVoices) {
  gConfig.Quality = 1;
  gConfig.RateCode = rateCode;
  gConfig.BitsPerSample = bits;
  gConfig.ChannelCode = 1;
  gConfig.SpeakerMask = GetSpeakerMaskForChannels(1);
  gConfig.OutputLatencyMs = 400;
  if (!ChooseFormatOfRecord()) return 0;
  int16_t n = GetVoiceCapacity();
  if (n < minimumVoices && gConfig.ChannelCode != 0) {
    gConfig.ChannelCode = 0;
    gConfig.SpeakerMask = GetSpeakerMaskForChannels(0);
    n = GetVoiceCapacity();
  }
  if (n < minimumVoices && gConfig.Quality != 0) {
    gConfig.Quality = 0;
    n = GetVoiceCapacity();
  }
  if (n < minimumVoices && gConfig.RateCode >= 0xAC440000u) {
    gConfig.RateCode = EncodeSampleRate(22050);
    n = GetVoiceCapacity();
  }
  if (n < minimumVoices && gConfig.RateCode == EncodeSampleRate(22050)) {
    gConfig.RateCode = EncodeSampleRate(11025);
    n = GetVoiceCapacity();
  }
  if (!ChooseFormatOfRecord()) return 0;
  gConfig.VoiceCount = n;
  if (n >= 65) {
    gConfig.VoiceCount = 64;
    return 1;
  }
  return n < minimumVoices ? 0 : 1;
}
