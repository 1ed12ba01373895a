#include "synth/samples/vorbis_samples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/memory/memory.h"
#include "synth/samples/sample_block.h"
#include "synth/vorbis_test_encoder.h"

namespace {

// An Ogg Vorbis stream of the samples (one or two channels, the second the
// first inverted).
std::vector<uint8_t> Encode(const std::vector<float>& mono, int channels) { return EncodeVorbis(mono, channels, 22050); }

std::vector<float> Tone(size_t n) { return VorbisTestTone(n); }

// The decoded samples of a stream, or none.
std::vector<int16_t> Decoded(const std::vector<uint8_t>& ogg, size_t size, int32_t expectedBytes, int16_t* stereo = nullptr,
                             int32_t* rate = nullptr) {
  Handle h = DecodeOggVorbisBuffer(ogg.data(), static_cast<int32_t>(size), expectedBytes, rate, stereo);
  std::vector<int16_t> out;
  if (!h) return out;
  out.resize(static_cast<size_t>(GetHandleSize(h)) / 2);
  if (!out.empty()) std::memcpy(out.data(), *h, out.size() * 2);
  DisposeHandle(h);
  return out;
}

TEST(VorbisSamples, MonoAndStereoStreamsInterleaved) {
  for (int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    const std::vector<float> tone = Tone(11025);
    const std::vector<uint8_t> ogg = Encode(tone, channels);
    int16_t stereo = -1;
    int32_t rate = 0;
    const std::vector<int16_t> out = Decoded(ogg, ogg.size(), 200000, &stereo, &rate);
    EXPECT_EQ(stereo, channels == 2 ? 1 : 0);
    EXPECT_EQ(rate, 22050);
    ASSERT_EQ(out.size(), tone.size() * static_cast<size_t>(channels));
    double err = 0, energy = 0, second = 0;
    for (size_t i = 1000; i < 10000; ++i) {
      err += std::pow(out[i * channels] / 32768.0 - tone[i], 2);
      if (channels == 2) second += std::pow(out[i * 2 + 1] / 32768.0 + tone[i], 2);
      energy += tone[i] * tone[i];
    }
    EXPECT_LT(err / energy, 0.01);
    EXPECT_LT(second / energy, 0.01);  // the second channel is the inverted tone
    // The room counts bytes a channel.
    EXPECT_EQ(Decoded(ogg, ogg.size(), 1000).size(), 500u * static_cast<size_t>(channels));
  }
}

TEST(VorbisSamples, StereoBlockKeepsTheFirstChannel) {
  const std::vector<float> tone = Tone(4000);
  const std::vector<uint8_t> ogg = Encode(tone, 2);
  Handle block = NewHandleClearTagged(kSampleBlockHeaderSize + static_cast<int32_t>(ogg.size()), 0);
  SampleBlock* h = SampleBlockHeaderOf(block);
  h->compaction = kSampleCompactionVorbis;
  h->sampleBits = 16;
  h->sampleRate = RateCodeFromHz(22050);
  h->frameCount = 4000;
  std::memcpy(*block + kSampleBlockHeaderSize, ogg.data(), ogg.size());
  Handle plain = CvtBuffDugit(block, 16, RateCodeFromHz(22050), 0);
  ASSERT_NE(plain, nullptr);
  ASSERT_EQ(SampleBlockHeaderOf(plain)->frameCount, 4000u);
  const auto* s = static_cast<const int16_t*>(SampleBlockData(plain));
  double err = 0, energy = 0;
  for (size_t i = 500; i < 3500; ++i) {
    err += std::pow(s[i] / 32768.0 - tone[i], 2);
    energy += tone[i] * tone[i];
  }
  EXPECT_LT(err / energy, 0.01);
  DisposeHandle(plain);
  DisposeHandle(block);
}

TEST(VorbisSamples, CompactedBlockBecomesPlainAndDamageIsRefused) {
  const std::vector<uint8_t> ogg = Encode(Tone(4000), 1);
  Handle block = NewHandleClearTagged(kSampleBlockHeaderSize + static_cast<int32_t>(ogg.size()), 0);
  SampleBlock* h = SampleBlockHeaderOf(block);
  h->compaction = kSampleCompactionVorbis;
  h->sampleBits = 16;
  h->sampleRate = RateCodeFromHz(22050);
  h->frameCount = 4000;
  h->loopStart = 100;
  h->loopEnd = 3000;
  std::memcpy(*block + kSampleBlockHeaderSize, ogg.data(), ogg.size());
  Handle plain = CvtBuffDugit(block, 16, RateCodeFromHz(22050), 0);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(SampleBlockHeaderOf(plain)->compaction, 0);
  EXPECT_EQ(SampleBlockHeaderOf(plain)->frameCount, 4000u);
  EXPECT_EQ(SampleBlockHeaderOf(plain)->loopEnd, 3000u);
  DisposeHandle(plain);
  for (size_t cut : {size_t{0}, size_t{30}, ogg.size() / 3})
    EXPECT_LE(Decoded(ogg, cut, 200000).size(), 4000u);  // no crash, at most what is there
  std::vector<uint8_t> garbage(500, 0x5A);
  EXPECT_EQ(DecodeOggVorbisBuffer(garbage.data(), static_cast<int32_t>(garbage.size()), 1000, nullptr, nullptr), nullptr);
  DisposeHandle(block);
}

}  // namespace
