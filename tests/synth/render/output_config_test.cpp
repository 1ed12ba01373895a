/*
 * Tests how the output settings are encoded, chosen and turned into latencies, with a fake format
 * probe in place of a real device. The tests share one global configuration, the probe's accepted
 * mask and the player delay, so the fixture sets a known start and restores what a test changed.
 */
#include "synth/render/output_config.h"

#include <gtest/gtest.h>

namespace {

uint32_t gAccepted = 0;  // the only mask the fake device accepts (0: any)
bool AcceptOnly(uint32_t mask) { return gAccepted == 0 || mask == gAccepted; }

class OutputConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = GetDigitalOutputConfig();
    gAccepted = 0;
    SetAudioFormatProbeForTesting(AcceptOnly);
  }
  void TearDown() override {
    GetDigitalOutputConfig() = saved_;
    SetAudioFormatProbeForTesting(nullptr);
    // A delay left at 300 would replace the preset output latencies in later tests.
    SetPlayerDigitalDelayMs(0);
  }
  DigitalOutputConfig saved_;
};

TEST_F(OutputConfigTest, RateCodes) {
  // Rates below 61440 sit in the high half (44100 is 0xAC44); from 61440 up, the high half is
  // 0xF000 and the low bits carry the rate, as 0x17700 for 96000.
  EXPECT_EQ(DecodeSampleRate(0xF0000000u), 61440);
  EXPECT_EQ(EncodeSampleRate(61440), 0xF000F000u);
  EXPECT_EQ(EncodeSampleRate(96000), 0xF0017700u);
  EXPECT_EQ(DecodeSampleRate(0xF0017700u), 96000);
  EXPECT_EQ(EncodeSampleRate(44100), 0xAC440000u);
  EXPECT_EQ(DecodeSampleRate(0xBB800000u), 48000);
  struct {
    uint32_t code;
    int32_t frames;
  } chunks[] = {{0x2B110000u, 55}, {0x56220000u, 110}, {0xAC440000u, 220}, {0xBB800000u, 240},
                {0xF0017700u, 480}, {0x12340000u, 220}};
  // Listed rates give 5 ms of frames, rounded down: 44100 * 0.005 = 220.5, so 220. The unlisted
  // 0x1234 gets 220 too.
  for (const auto& c : chunks) EXPECT_EQ(BufferSizeForRate(c.code), c.frames) << std::hex << c.code;
  EXPECT_EQ(GetSpeakerMaskForChannels(9), 0u);
  EXPECT_EQ(GetSpeakerMaskForChannels(5), 0x3Fu);
}

TEST_F(OutputConfigTest, VoiceCapacityAndFormatChoice) {
  // A reference, so the checks below see what SetDigitalOutputFormat writes.
  DigitalOutputConfig& c = GetDigitalOutputConfig();
  c.RateCode = EncodeSampleRate(44100);
  c.ChannelCode = 1;
  c.Quality = 1;
  EXPECT_EQ(GetVoiceCapacity(), 128);
  c.RateCode = EncodeSampleRate(22050);
  c.ChannelCode = 0;
  c.Quality = 0;
  EXPECT_EQ(GetVoiceCapacity(), 768);

  EXPECT_EQ(SetDigitalOutputFormat(EncodeSampleRate(48000), 16, 8), 1);
  EXPECT_EQ(c.VoiceCount, 64);
  EXPECT_EQ(c.ChannelCode, 1);

  // A device that takes only 44100 Hz 16-bit mono.
  gAccepted = 0x2400;
  // Still returns 1, though the format accepted is not the one requested.
  EXPECT_EQ(SetDigitalOutputFormat(EncodeSampleRate(48000), 16, 8), 1);
  EXPECT_EQ(c.ChannelCode, 0);
  EXPECT_EQ(c.SpeakerMask, 1u);
  EXPECT_EQ(c.RateCode, EncodeSampleRate(44100));
  // One that takes nothing.
  gAccepted = 0x80;
  uint32_t rate = EncodeSampleRate(44100);
  int16_t bits = 16;
  uint8_t channels = 1;
  EXPECT_EQ(ChooseOutputFormat(&rate, &bits, &channels), 0);
  // On failure the caller's rate stays as it was.
  EXPECT_EQ(rate, EncodeSampleRate(44100));
}

TEST_F(OutputConfigTest, LatencyPresets) {
  DigitalOutputConfig c;
  struct {
    int preset;
    int16_t latency, slots;
    uint32_t output;
  } cases[] = {{0, 1200, 6, 200}, {1, 600, 3, 116}, {2, 250, 2, 55}};
  for (const auto& k : cases) {
    ApplyLatencyPreset(&c, k.preset);
    EXPECT_EQ(c.LatencyMs, k.latency);
    EXPECT_EQ(c.RingSlotCount, k.slots);
    EXPECT_EQ(c.OutputLatencyMs, k.output) << k.preset;
  }
  SetPlayerDigitalDelayMs(300);
  ApplyLatencyPreset(&c, 1);
  // A non-zero player delay wins over the preset's 116.
  EXPECT_EQ(c.OutputLatencyMs, 300u);
}

}  // namespace
