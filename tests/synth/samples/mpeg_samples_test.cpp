/*
 * Encodes a sine tone with LAME and checks what comes back at two levels. Decode runs
 * DecodeMp3Buffer with Keep as its output and gathers samples, rate and layout in a Decoded;
 * MpegBlock wraps the same bytes in a sample block for CvtBuffDugit. MP3 is lossy, so decoded
 * tones are judged by their pitch, while a converted block must equal the raw decode exactly,
 * apart from the dropped start and the fade. The other tests join, stop, cut and damage streams.
 */
#include "synth/samples/mpeg_samples.h"

#include <gtest/gtest.h>

#include <lame/lame.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "support/test_support.h"
#include "synth/samples/sample_block.h"

namespace {

constexpr int kRate = 22050;

std::vector<int16_t> Tone(size_t n, double hz) {
  std::vector<int16_t> s(n);
  // With a peak of 12000 the values are well inside 16 bits, and Encode can negate them without
  // overflow.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<int16_t>(std::lround(12000 * std::sin(2 * M_PI * hz * i / kRate)));
  return s;
}

// An MP3 stream of the samples, one channel or two (the second the first
// inverted), made with the reference encoder.
std::vector<uint8_t> Encode(const std::vector<int16_t>& mono, int channels) {
  lame_global_flags* gf = lame_init();
  lame_set_num_channels(gf, channels);
  lame_set_in_samplerate(gf, kRate);
  lame_set_out_samplerate(gf, kRate);
  lame_set_mode(gf, channels == 1 ? MONO : STEREO);
  lame_set_brate(gf, 96);
  // Without the tag the stream holds audio frames only, with no info frame at its head to add to
  // the decoded length.
  lame_set_bWriteVbrTag(gf, 0);
  lame_set_quality(gf, 5);
  EXPECT_EQ(lame_init_params(gf), 0);
  std::vector<int16_t> inverted(mono.size());
  for (size_t i = 0; i < mono.size(); ++i) inverted[i] = static_cast<int16_t>(-mono[i]);
  // Generous room for the encoder: 11025 samples give 22050 + 16384 = 38434 bytes, where LAME's
  // worst case is about 1.25 * 11025 + 7200 = 20981.
  std::vector<uint8_t> out(mono.size() * 2 + 16384);
  const int n = lame_encode_buffer(gf, mono.data(), channels == 2 ? inverted.data() : mono.data(),
                                   static_cast<int>(mono.size()), out.data(), static_cast<int>(out.size()));
  EXPECT_GE(n, 0);
  // The encoder holds samples back until it can fill a frame. The flush writes these last frames
  // right behind the first n bytes; without it the end of the tone would be missing.
  const int tail = lame_encode_flush(gf, out.data() + n, static_cast<int>(out.size()) - n);
  EXPECT_GE(tail, 0);
  out.resize(static_cast<size_t>(n + tail));
  lame_close(gf);
  return out;
}

struct Decoded {
  std::vector<int16_t> samples;  // interleaved as handed over
  int16_t stereo = -1;
  int32_t rate = 0;
  int calls = 0;
  int stopAfter = -1;
};

// Returning false asks the decoder to stop, which happens on call number stopAfter, after that
// call's samples have been stored. The default of -1 is not reached, since the count is already 1
// at the first comparison.
bool Keep(const int16_t* samples, int32_t frames, int16_t stereo, void* user) {
  auto* d = static_cast<Decoded*>(user);
  d->samples.insert(d->samples.end(), samples, samples + frames * (stereo ? 2 : 1));
  return ++d->calls != d->stopAfter;
}

// The size is passed apart from the vector so that a test can offer just the beginning of a stream
// without copying it.
Decoded Decode(const std::vector<uint8_t>& mp3, size_t size, int16_t* result = nullptr, int stopAfter = -1) {
  Decoded d;
  d.stopAfter = stopAfter;
  const int16_t r = DecodeMp3Buffer(mp3.data(), static_cast<int32_t>(size), Keep, &d, &d.rate, &d.stereo);
  if (result) *result = r;
  return d;
}

// Frequency from the rising zero crossings of a stretch.
double Frequency(const int16_t* s, size_t n, size_t step) {
  int crossings = 0;
  size_t first = 0, last = 0;
  for (size_t i = 1; i < n; ++i)
    if (s[(i - 1) * step] < 0 && s[i * step] >= 0) {
      if (crossings++ == 0) first = i;
      last = i;
    }
  // A run of k crossings encloses k - 1 periods. At 441 Hz a period is 50 samples, so 120
  // crossings span 5950 samples and give 119 * 22050 / 5950 = 441. Fewer than two crossings give
  // 0, which also avoids dividing by zero.
  return crossings > 1 ? (crossings - 1) * static_cast<double>(kRate) / static_cast<double>(last - first) : 0;
}

// The block is a header followed directly by the MP3 bytes. The frame count is whatever the caller
// claims, not what the stream decodes to, which lets tests ask for too few or too many. The caller
// disposes of the handle.
Handle MpegBlock(const std::vector<uint8_t>& mp3, uint32_t frames, uint32_t loopStart = 0, uint32_t loopEnd = 0) {
  Handle block = NewHandleClearTagged(kSampleBlockHeaderSize + static_cast<int32_t>(mp3.size()), 0);
  SampleBlock* h = SampleBlockHeaderOf(block);
  h->compaction = kSampleCompactionMpeg;
  h->sampleBits = 16;
  h->sampleRate = RateCodeFromHz(kRate);
  h->rootKey = 69;
  h->frameCount = frames;
  h->loopStart = loopStart;
  h->loopEnd = loopEnd;
  std::memcpy(*block + kSampleBlockHeaderSize, mp3.data(), mp3.size());
  return block;
}

TEST(MpegSamples, MonoAndStereoStreamsDecodeAtTheirPitch) {
  const std::vector<int16_t> tone = Tone(11025, 441.0);
  for (int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    const std::vector<uint8_t> mp3 = Encode(tone, channels);
    int16_t result = -1;
    const Decoded d = Decode(mp3, mp3.size(), &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(d.rate, kRate);
    EXPECT_EQ(d.stereo, channels == 2 ? 1 : 0);
    const size_t frames = d.samples.size() / static_cast<size_t>(channels);
    // The decoder's and encoder's delays come on top of the samples.
    EXPECT_GE(frames, tone.size());
    EXPECT_LT(frames, tone.size() + 4096);
    ASSERT_GT(frames, 9000u);
    // The first 2000 frames are skipped to get past the codec's delay and the onset of the tone.
    // The 6000 frames measured end at 8000, inside the 9000 asserted above.
    EXPECT_NEAR(Frequency(d.samples.data() + 2000 * channels, 6000, static_cast<size_t>(channels)), 441.0, 2.0);
    if (channels == 2) {
      // The ratio is -1 for an exact inverse and 1 for two equal channels; coding loss is why -0.9
      // is enough.
      double product = 0, energy = 0;
      for (size_t i = 2000; i < 8000; ++i) {
        product += static_cast<double>(d.samples[2 * i]) * d.samples[2 * i + 1];
        energy += static_cast<double>(d.samples[2 * i]) * d.samples[2 * i];
      }
      EXPECT_LT(product / energy, -0.9);  // the second channel is the first inverted
    }
  }
}

// A stream whose second half has another channel count keeps the first
// half's layout: mono stays mono, stereo doubles the mono part.
TEST(MpegSamples, ChannelChangesKeepTheFirstLayout) {
  const std::vector<int16_t> tone = Tone(11025, 441.0);
  const std::vector<uint8_t> mono = Encode(tone, 1), stereo = Encode(tone, 2);
  // Each half decoded alone gives the length to expect from it in the joined stream.
  const size_t monoFrames = Decode(mono, mono.size()).samples.size();
  const size_t stereoFrames = Decode(stereo, stereo.size()).samples.size() / 2;
  for (bool monoFirst : {true, false}) {
    SCOPED_TRACE(monoFirst);
    std::vector<uint8_t> both = monoFirst ? mono : stereo;
    const std::vector<uint8_t>& second = monoFirst ? stereo : mono;
    both.insert(both.end(), second.begin(), second.end());
    int16_t result = -1;
    const Decoded d = Decode(both, both.size(), &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(d.stereo, monoFirst ? 0 : 1);
    const size_t frames = d.samples.size() / (monoFirst ? 1 : 2);
    // Every frame of both halves, give or take the decoder's warm-up.
    EXPECT_NEAR(static_cast<double>(frames), static_cast<double>(monoFrames + stereoFrames), 1200.0);
    // Both halves are longer than 11025 frames, so a window starting 6000 frames before the end
    // lies wholly in the second one, and taking 4000 leaves out the tail. The pitch shows whether
    // the layout was converted: mono samples merely read as pairs would sound at 882 Hz.
    const size_t tail = frames - 6000;
    EXPECT_NEAR(Frequency(d.samples.data() + tail * (monoFirst ? 1 : 2), 4000, monoFirst ? 1 : 2), 441.0, 2.0);
  }
}

TEST(MpegSamples, OutputMayStopTheDecode) {
  const std::vector<uint8_t> mp3 = Encode(Tone(11025, 441.0), 1);
  int16_t result = -1;
  const Decoded d = Decode(mp3, mp3.size(), &result, 1);
  // A stop asked for by the output counts as success, not as an error.
  EXPECT_EQ(result, 0);
  EXPECT_EQ(d.calls, 1);
  EXPECT_LE(d.samples.size(), 1152u);
}

TEST(MpegSamples, BlockDropsTheDelayFadesInAndKeepsTheFirstChannel) {
  const std::vector<int16_t> tone = Tone(11025, 441.0);
  for (int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    const std::vector<uint8_t> mp3 = Encode(tone, channels);
    const Decoded raw = Decode(mp3, mp3.size());
    Handle block = MpegBlock(mp3, 5000, 500, 4000);
    Handle plain = CvtBuffDugit(block, 16, RateCodeFromHz(kRate), 0);
    ASSERT_NE(plain, nullptr);
    const SampleBlock* h = SampleBlockHeaderOf(plain);
    EXPECT_EQ(h->compaction, 0);
    // The conversion drops the first 1048 frames and moves the loop with them: 5000 - 1048 = 3952
    // frames, and the loop end goes from 4000 to 2952.
    EXPECT_EQ(h->frameCount, 3952u);
    EXPECT_EQ(h->loopStart, 0u);  // 500 - 1048 stops at 0
    EXPECT_EQ(h->loopEnd, 2952u);
    EXPECT_EQ(h->rootKey, 69);
    const auto* s = static_cast<const int16_t*>(SampleBlockData(plain));
    const size_t step = static_cast<size_t>(channels);
    for (size_t i = 0; i < 3952; ++i) {
      // The converted block has one channel, so it is indexed by frame, while the raw decode is
      // stepped by its channel count to reach the first channel. The first 104 frames rise
      // linearly from 0: at frame 52 a source of 1001 becomes 1001 * 52 / 104 = 500, cut toward
      // zero.
      const int32_t source = raw.samples[(1048 + i) * step];
      const int32_t expected = i < 104 ? source * static_cast<int32_t>(i) / 104 : source;
      ASSERT_EQ(s[i], expected) << i;
    }
    DisposeHandle(plain);
    DisposeHandle(block);
  }
}

TEST(MpegSamples, ShortAndDamagedStreamsAreRefusedCleanly) {
  AlertRecorder alerts;
  const std::vector<uint8_t> mp3 = Encode(Tone(11025, 441.0), 2);
  // Fewer samples than the decoder's delay: nothing would be left.
  Handle shortBlock = MpegBlock(mp3, 1000);
  EXPECT_EQ(CvtBuffDugit(shortBlock, 16, RateCodeFromHz(kRate), 0), nullptr);
  DisposeHandle(shortBlock);
  // Cut anywhere: what decodes is kept, never more than the block asks.
  for (size_t cut : {size_t{0}, size_t{1}, size_t{4}, size_t{100}, mp3.size() / 3, mp3.size() - 1}) {
    SCOPED_TRACE(cut);
    // The result is ignored here, as a cut may leave something to decode or nothing; the call just
    // has to return.
    Decode(mp3, cut);
    Handle block = MpegBlock(std::vector<uint8_t>(mp3.begin(), mp3.begin() + static_cast<long>(cut)), 20000);
    // Null is a fair outcome for a short cut. When a block does come back, the 20000 frames asked
    // for, less the 1048 dropped, are its upper limit.
    if (Handle plain = CvtBuffDugit(block, 16, RateCodeFromHz(kRate), 0)) {
      EXPECT_LE(SampleBlockHeaderOf(plain)->frameCount, 20000u - 1048u);
      DisposeHandle(plain);
    }
    DisposeHandle(block);
  }
  // Flipped bytes in the middle decode or fail, without reading past the data.
  std::vector<uint8_t> damaged = mp3;
  // The first quarter stays intact so that decoding gets under way. After it, a frame of about 313
  // bytes (72 * 96000 / 22050) is hit eight or nine times, and the XOR with a nonzero value
  // changes each byte it touches.
  for (size_t i = damaged.size() / 4; i < damaged.size(); i += 37) damaged[i] ^= 0xA5;
  Decode(damaged, damaged.size());
  std::vector<uint8_t> garbage(3000);
  // This pattern can't look like a frame header: 0xFF is followed by 0xFF + 131 = 0x82 (modulo
  // 256), which lacks the set bits that complete a sync word.
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 131 + 7);
  int16_t result = 0;
  const Decoded g = Decode(garbage, garbage.size(), &result);
  EXPECT_NE(result, 0);
  EXPECT_TRUE(g.samples.empty());
  Handle block = MpegBlock(garbage, 5000);
  EXPECT_EQ(CvtBuffDugit(block, 16, RateCodeFromHz(kRate), 0), nullptr);
  DisposeHandle(block);
  ASSERT_FALSE(alerts.alerts.empty());
  // The garbage block was converted last, so its message is the last one recorded.
  EXPECT_NE(alerts.alerts.back().find("Digital sound conversion : no more mem (6)."), std::string::npos);
}

}  // namespace

// After mono granules, a stereo stream's granules give their first channel.
TEST(MpegSamples, StereoAfterMonoKeepsTheFirstChannel) {
  // A file that can't be opened gives an empty vector, which the assertions below turn into a
  // plain failure.
  auto read = [](const char* name) {
    std::FILE* f = std::fopen((std::string(CAVELO_TEST_FIXTURES) + "/mp3_decoder/" + name).c_str(), "rb");
    std::vector<uint8_t> bytes;
    if (!f) return bytes;
    // The int keeps EOF apart from a byte of 0xFF.
    for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return bytes;
  };
  const std::vector<uint8_t> mono = read("music-32k-32-mono.mp3"), stereo = read("music-48k-320-stereo.mp3");
  ASSERT_FALSE(mono.empty());
  ASSERT_FALSE(stereo.empty());
  std::vector<uint8_t> both = mono;
  both.insert(both.end(), stereo.begin(), stereo.end());
  const Decoded alone = Decode(stereo, stereo.size());
  const Decoded d = Decode(both, both.size());
  EXPECT_EQ(d.stereo, 0);
  const size_t tail = 576 * 20;
  ASSERT_GT(d.samples.size(), tail);
  ASSERT_GT(alone.samples.size(), 2 * tail);
  // The ends are lined up, so the length of the mono part and the settling after the join don't
  // matter. The joined output has one value per frame and the stereo one two, so value i from the
  // start of the tail matches value 2 * i, the left channel.
  for (size_t i = 0; i < tail; ++i)
    ASSERT_EQ(d.samples[d.samples.size() - tail + i], alone.samples[alone.samples.size() - 2 * tail + 2 * i]) << i;
}
