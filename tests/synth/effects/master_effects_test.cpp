#include "synth/effects/master_effects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "synth/render/output_config.h"
#include "synth/synth_test_support.h"

namespace {

class MasterEffectsTest : public ::testing::Test {
 protected:
  void Open(int32_t rate, int32_t chunk, MasterEffectSettings settings = {}) {
    settings_ = settings;
    SetMasterEffectSettings(&settings_);
    ASSERT_TRUE(OpenMasterEffects(rate, 4, 2, chunk));
  }
  void TearDown() override {
    CloseMasterEffects();
    SetMasterEffectSettings(nullptr);
  }
  MasterEffectSettings settings_;
};

TEST_F(MasterEffectsTest, LimiterHoldsItsCeilingOnSquareWaves) {
  constexpr int32_t kFull = 1 << 29;
  const double ceiling = kFull * std::pow(10.0, -1 / 20.0);  // -1 dBFS
  for (double level : {0.95, 1.0, 2.0, 3.7}) {  // -0.4 dBFS, 0 dBFS, +6 dB, +11 dB
    Open(44100, 220);
    const auto amplitude = static_cast<int32_t>(kFull * level);
    int64_t loudest = 0;
    for (int32_t chunk = 0; chunk < 60; ++chunk) {
      std::vector<int32_t> out(220 * 2);
      for (int32_t i = 0; i < 220; ++i) {
        const int32_t v = ((chunk * 220 + i) / 50) % 2 ? amplitude : -amplitude;
        out[i * 2] = out[i * 2 + 1] = v;
      }
      ApplyMasterLimiter(out.data(), 220, 2);
      for (int32_t v : out) loudest = std::max<int64_t>(loudest, std::llabs(v));
      if (chunk == 59) {
        EXPECT_GT(std::llabs(out[100]), ceiling * 0.99) << level;  // not over-squashed
      }
    }
    EXPECT_LE(loudest, ceiling) << level;
    CloseMasterEffects();
  }
}

TEST_F(MasterEffectsTest, LimiterDelaysByOneChunkAndLookAheadFollowsTheChunk) {
  // 16000 Hz with 220-frame chunks: more than rate / 100 frames per chunk.
  Open(16000, 220);
  std::vector<int32_t> out(220 * 2, 1000);
  ApplyMasterLimiter(out.data(), 220, 2);
  EXPECT_EQ(out[0], 0);  // the first chunk out is the empty look-ahead
  std::vector<int32_t> next(220 * 2, 0);
  ApplyMasterLimiter(next.data(), 220, 2);
  EXPECT_NEAR(next[439], 1000, 1);
}

TEST_F(MasterEffectsTest, MasterVolume) {
  std::vector<int32_t> out = {1 << 20, -(1 << 20)};
  ApplyMasterVolume(out.data(), 1, 2, 64 * 256);
  EXPECT_EQ(out[0], static_cast<int32_t>((1 << 20) * (16383 / 32768.0)));
  ApplyMasterVolume(out.data(), 1, 2, 0);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
}

TEST_F(MasterEffectsTest, ReverbTimeZeroIsClampedAndTheReverbSounds) {
  MasterEffectSettings s;
  s.reverbTime = 0;
  Open(44100, 220, s);
  std::vector<int32_t> mix(220 * 4);
  mix[0] = 1 << 26;
  double energy = 0;
  for (int32_t chunk = 0; chunk < 40; ++chunk) {
    ApplyMasterReverb(mix.data(), 220, 4);
    for (int32_t v : mix) energy += std::fabs(static_cast<double>(v));
    std::fill(mix.begin(), mix.end(), 0);
  }
  EXPECT_TRUE(std::isfinite(energy));
  // A normal time rings on.
  CloseMasterEffects();
  s.reverbTime = 100;
  Open(44100, 220, s);
  mix[0] = 1 << 26;
  double late = 0;
  for (int32_t chunk = 0; chunk < 80; ++chunk) {
    ApplyMasterReverb(mix.data(), 220, 4);
    if (chunk >= 40) {
      for (int32_t v : mix) late = std::max(late, std::fabs(static_cast<double>(v)));
    }
    std::fill(mix.begin(), mix.end(), 0);
  }
  EXPECT_GT(late, 0);
}

TEST_F(MasterEffectsTest, ReverbTimeIsTheFortyDecibelDecay) {
  // The stored time is in 8 ms units; the decay of all four channels (the
  // passes alternate between them), measured after the dry first chunk.
  for (int16_t units : {int16_t{60}, int16_t{125}, int16_t{250}}) {
    MasterEffectSettings s;
    s.reverbTime = units;
    Open(44100, 220, s);
    const double seconds = units * 8 / 1000.0;
    std::vector<int32_t> mix(220 * 4);
    std::vector<double> response;
    mix[0] = 1 << 26;
    for (int32_t chunk = 0; chunk < static_cast<int32_t>(seconds * 300) + 40; ++chunk) {
      ApplyMasterReverb(mix.data(), 220, 4);
      if (chunk > 0) response.insert(response.end(), mix.begin(), mix.end());
      std::fill(mix.begin(), mix.end(), 0);
    }
    EXPECT_NEAR(ReverbTimeSeconds(response, 4, 44100, 40), seconds, 0.15 * seconds) << units;
    CloseMasterEffects();
  }
}

TEST_F(MasterEffectsTest, WideningCarriesTheRearToBothSpeakers) {
  Open(44100, 220);
  double left = 0, right = 0;
  for (int32_t chunk = 0; chunk < 20; ++chunk) {
    std::vector<int32_t> mix(220 * 4), out(220 * 2);
    for (int32_t i = 0; i < 220; ++i) mix[i * 4 + 2] = static_cast<int32_t>((1 << 24) * std::sin(2 * M_PI * 500 * (chunk * 220 + i) / 44100));
    const float w = WideningHistoryStep(mix.data(), 220);
    ASSERT_GT(w, 0);
    WideningCrossFeed(out.data(), 220, w);
    for (int32_t i = 0; i < 220; ++i) left += std::fabs(out[i * 2]), right += std::fabs(out[i * 2 + 1]);
  }
  EXPECT_GT(left, 0);
  EXPECT_GT(right, 0);
  MasterEffectSettings off;
  off.wideningOn = 0;
  SetMasterEffectSettings(&off);
  std::vector<int32_t> mix(220 * 4);
  EXPECT_EQ(WideningHistoryStep(mix.data(), 220), 0);
}

// Which speaker each master channel's cross-feed reaches and how late: an
// impulse in one channel, the cross-feed alone (on a silent output). The
// delay 15 at 44100 Hz gives 88, 44 and 132 frames for the factors 20, 10
// and 30: a front channel's side reaches both speakers at 88; a rear
// channel its own side at 44 and the other at 132.
TEST_F(MasterEffectsTest, WideningFeedsEachChannelToItsSpeakersAtItsDelay) {
  struct Case {
    int32_t channel;
    int32_t left, right;  // first frame after the impulse with sound, -1 none
  };
  const Case cases[] = {{0, 88, 88}, {1, 88, 88}, {2, 44, 132}, {3, 132, 44}};
  constexpr int32_t kAt = 10;  // the impulse's frame
  for (const Case& c : cases) {
    Open(44100, 220);
    std::vector<int32_t> out(2 * 220 * 2);
    for (int32_t chunk = 0; chunk < 2; ++chunk) {
      std::vector<int32_t> mix(220 * 4);
      if (chunk == 0) mix[kAt * 4 + c.channel] = 1 << 26;
      const float w = WideningHistoryStep(mix.data(), 220);
      WideningCrossFeed(out.data() + chunk * 440, 220, w);
    }
    auto first = [&](int32_t side) {
      for (int32_t f = 0; f < 440; ++f)
        if (out[f * 2 + side] != 0) return f - kAt;
      return -1;
    };
    EXPECT_EQ(first(0), c.left) << "channel " << c.channel;
    EXPECT_EQ(first(1), c.right) << "channel " << c.channel;
    CloseMasterEffects();
  }
}

// The front feed widens: each side gets the front's side (its own channel
// less the other, band-passed at 1500 Hz, unity at its centre, 88 frames
// late) times half the width factor (width / 10000 x 0.9 + 0.1) x 1.3. A
// sound on the right alone comes back on the left in antiphase and on the
// right in phase (adding it to the left in phase, as a cross-feed does,
// narrows every pan); a sound equal on both sides gets nothing.
TEST_F(MasterEffectsTest, WideningFrontFeedWidensAndLeavesTheCentre) {
  struct Case {
    int16_t width;
    double left, right;  // front left and right input, x the sine
    double gain;         // the feed on each side, x the side
  };
  const Case cases[] = {{9999, 0, 1, 0.65}, {5000, 0, 1, 0.3575}, {0, 0, 1, 0.065}, {9999, 1, 0, 0.65},
                        {9999, 1, 1, 0}, {9999, 0.5, 0.5, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << " inputs " << c.left << "/" << c.right);
    MasterEffectSettings s;
    s.wideningWidth = c.width;
    Open(44100, 220, s);
    constexpr double kAmplitude = 1 << 24;
    constexpr int32_t kLate = 88;
    auto sine = [](int32_t n) { return kAmplitude * std::sin(2 * M_PI * 1500 * n / 44100); };
    double loudest = 0, ownSide = 0, otherSide = 0;
    for (int32_t chunk = 0; chunk < 40; ++chunk) {
      std::vector<int32_t> mix(220 * 4), out(220 * 2);
      for (int32_t i = 0; i < 220; ++i) {
        mix[i * 4] = static_cast<int32_t>(c.left * sine(chunk * 220 + i));
        mix[i * 4 + 1] = static_cast<int32_t>(c.right * sine(chunk * 220 + i));
      }
      WideningCrossFeed(out.data(), 220, WideningHistoryStep(mix.data(), 220));
      if (chunk < 20) continue;
      for (int32_t i = 0; i < 220; ++i) {
        const double late = sine(chunk * 220 + i - kLate);
        const double side = (c.left - c.right) * late;  // the side, own minus other, for the left
        loudest = std::max({loudest, std::fabs(static_cast<double>(out[i * 2])), std::fabs(static_cast<double>(out[i * 2 + 1]))});
        ownSide += out[i * 2] * side;
        otherSide -= out[i * 2 + 1] * side;
      }
    }
    const double sideAmplitude = std::fabs(c.left - c.right) * kAmplitude;
    EXPECT_NEAR(loudest, c.gain * sideAmplitude, 0.02 * c.gain * sideAmplitude + 2);
    if (c.gain > 0) {
      EXPECT_GT(ownSide, 0);  // the left follows the side
      EXPECT_GT(otherSide, 0);  // the right, its opposite
    }
    CloseMasterEffects();
  }
}

TEST_F(MasterEffectsTest, BandPassOnFourChannelsMatchesOneAtATime) {
  BandPassFilter together[4], alone[4];
  for (int32_t k = 0; k < 4; ++k) {
    ComputeBandPass(&together[k], k < 2 ? 400 : 1500, 44100, k < 2 ? 0.3 : 1.0, k < 2 ? 0.9 : 1.0);
    alone[k] = together[k];
  }
  std::vector<int32_t> source(2 * 220 * 4);
  uint32_t seed = 99;
  for (int32_t& x : source) x = static_cast<int32_t>(seed = seed * 1664525u + 1013904223u) >> 1;
  source[5] = 2147483647;  // beyond the limit
  std::vector<int32_t> four = source, one = source;
  BandPassFilter* const lanes[4] = {&together[0], nullptr, &together[2], &together[3]};
  for (int32_t chunk = 0; chunk < 2; ++chunk) ApplyBandPassMixFrames(lanes, four.data() + chunk * 880, 220);
  for (int32_t k : {0, 2, 3})
    for (int32_t chunk = 0; chunk < 2; ++chunk) ApplyBandPassMix(&alone[k], one.data() + chunk * 880 + k, 4, 220);
  EXPECT_EQ(four, one);  // channel 1 had no filter: left as it was
  for (int32_t k : {0, 2, 3}) {
    EXPECT_EQ(together[k].s1, alone[k].s1) << k;
    EXPECT_EQ(together[k].s2, alone[k].s2) << k;
  }
}

// The widening's two filter sets in one walk: the samples and states of
// running the first set and then the second on its output, over chunks of
// odd lengths, with samples past the limit; the widening's own sets (run
// in their own lane order) and sets with other lanes left without a filter.
TEST_F(MasterEffectsTest, BandPassSetsInOneWalkMatchTwoRuns) {
  struct Shape {
    const char* what;
    int32_t first[4], second[4];  // filter index per lane, -1 none
  };
  const Shape shapes[] = {
      {"the widening's sets", {-1, -1, 0, 1}, {2, 3, 4, 5}},
      {"other lanes left out", {-1, -1, 0, 1}, {2, 3, -1, 5}},
      {"a front lane filtered first", {4, -1, 0, 1}, {2, 3, 5, -1}},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.what);
    BandPassFilter walked[6], run[6];
    for (int32_t k = 0; k < 6; ++k) {
      ComputeBandPass(&walked[k], k < 2 ? 400 : 1500 + 100 * k, 44100, k < 2 ? 0.3 : 1.0, k < 2 ? 0.9 : 0.7 + 0.05 * k);
      run[k] = walked[k];
    }
    BandPassFilter *firstW[4], *secondW[4], *firstR[4], *secondR[4];
    for (int32_t c = 0; c < 4; ++c) {
      firstW[c] = shape.first[c] < 0 ? nullptr : &walked[shape.first[c]];
      secondW[c] = shape.second[c] < 0 ? nullptr : &walked[shape.second[c]];
      firstR[c] = shape.first[c] < 0 ? nullptr : &run[shape.first[c]];
      secondR[c] = shape.second[c] < 0 ? nullptr : &run[shape.second[c]];
    }
    uint32_t seed = 4242;
    for (int32_t frames : {220, 37, 1, 219, 480}) {
      std::vector<int32_t> source(static_cast<size_t>(frames) * 4);
      for (int32_t& x : source) x = static_cast<int32_t>(seed = seed * 1664525u + 1013904223u) >> 1;
      source[2] = 2147483647, source[source.size() - 1] = -2147483647;
      std::vector<int32_t> once(source.size()), twice(source.size());
      ApplyBandPassMixFramesTwice(firstW, secondW, source.data(), once.data(), twice.data(), frames);
      std::vector<int32_t> a = source;
      ApplyBandPassMixFrames(firstR, a.data(), frames);
      std::vector<int32_t> b = a;
      ApplyBandPassMixFrames(secondR, b.data(), frames);
      ASSERT_EQ(a, once) << frames;
      ASSERT_EQ(b, twice) << frames;
      for (int32_t k = 0; k < 6; ++k) {
        ASSERT_EQ(run[k].s1, walked[k].s1) << k;
        ASSERT_EQ(run[k].s2, walked[k].s2) << k;
      }
    }
  }
}

// The widening's cross-feeds in one walk: the samples of the side feed and
// the four rear runs one after another, over odd frame counts, delays of
// none to the whole chunk, widths up to the largest, and sums past the
// limit both ways (so each feed's limit and truncation count before the
// next).
TEST_F(MasterEffectsTest, CrossFeedsInOneWalkMatchTheirRuns) {
  uint32_t seed = 31337;
  auto next = [&seed] { return static_cast<int32_t>(seed = seed * 1664525u + 1013904223u); };
  struct Case {
    int32_t frames;
    int32_t delays[3];
    float width;
  };
  const Case cases[] = {
      {220, {6, 3, 9}, 1.3f}, {37, {0, 0, 0}, 0.23f}, {1, {1, 0, 1}, 1.3f}, {219, {219, 100, 7}, 0.77f},
      {480, {480, 13, 479}, 1.17f}, {3, {2, 3, 1}, 2.5f},
  };
  for (const Case& c : cases) {
    const int32_t chunk = c.frames * 4;
    // Two chunks of history; the feeds read from the second back.
    std::vector<int32_t> a(2 * static_cast<size_t>(chunk)), b(a.size()), walked(2 * static_cast<size_t>(c.frames));
    for (int32_t& v : a) v = next() >> 1;
    for (int32_t& v : b) v = next() >> 1;
    for (int32_t& v : walked) v = next() >> (seed % 4 == 0 ? 0 : 2);
    a[chunk + 1] = b[chunk + 1] = 2147483647;  // past the limit up
    a[chunk + 2] = b[chunk + 2] = -2147483647 - 1, walked[0] = -2147483000;  // and down
    std::vector<int32_t> run = walked;
    const double w = c.width, w2 = w * 1.3;
    AddWideningCrossFeeds(a.data() + chunk, b.data() + chunk, walked.data(), c.frames, c.delays, w, w2);
    auto at = [&](const std::vector<int32_t>& h, int32_t d, int32_t channel) { return h.data() + chunk - d * 4 + channel; };
    const int32_t d1 = c.delays[0], d2 = c.delays[1], d3 = c.delays[2];
    // The front's side first, on each side: limited after its two terms.
    for (int32_t i = 0; i < c.frames; ++i) {
      const double fl = at(b, d1, 0)[i * 4], fr = at(b, d1, 1)[i * 4];
      const double h = w / 2;
      run[i * 2] = static_cast<int32_t>(std::clamp(run[i * 2] + fl * h + fr * -h, -2147483520.0, 2147483520.0));
      run[i * 2 + 1] = static_cast<int32_t>(std::clamp(run[i * 2 + 1] + fr * h + fl * -h, -2147483520.0, 2147483520.0));
    }
    AddDelayedCrossFeed(at(a, d2, 2), at(b, d2, 2), 4, run.data(), 2, c.frames, 0.5, w2);
    AddDelayedCrossFeed(at(a, d2, 3), at(b, d2, 3), 4, run.data() + 1, 2, c.frames, 0.5, w2);
    AddDelayedCrossFeed(at(a, d3, 2), at(b, d3, 2), 4, run.data() + 1, 2, c.frames, 0.8, w2);
    AddDelayedCrossFeed(at(a, d3, 3), at(b, d3, 3), 4, run.data(), 2, c.frames, 0.8, w2);
    ASSERT_EQ(run, walked) << c.frames << " frames";
  }
}

// The limiter's gain ramps, held gains (no ramp) included: frame i of n
// takes from + i x (to - from) / n (as a 16-bit gain), x / 32768, limited to
// +-2147483519, over odd lengths and samples at both ends of the range.
TEST_F(MasterEffectsTest, GainRampsMatchTheirFrameByFrameForm) {
  uint32_t seed = 2718;
  auto next = [&seed] { return static_cast<int32_t>(seed = seed * 1664525u + 1013904223u); };
  const int32_t ramps[][2] = {{32767, 32767}, {8191, 8191}, {1, 1}, {0, 0}, {32767, 9000}, {9000, 32767}, {-5, -5}};
  for (const auto& ramp : ramps) {
    for (int32_t channels : {2, 1, 4}) {
      for (int32_t frames : {220, 1, 37, 44, 3}) {
        std::vector<int32_t> made(static_cast<size_t>(frames * channels));
        for (int32_t& v : made) v = next();
        made[0] = 2147483647;
        made.back() = -2147483647 - 1;
        std::vector<int32_t> expected = made;
        for (int32_t i = 0; i < frames; ++i) {
          const auto g = static_cast<int16_t>(ramp[0] + static_cast<int64_t>(i) * (ramp[1] - ramp[0]) / frames);
          for (int32_t c = 0; c < channels; ++c) {
            int32_t& v = expected[i * channels + c];
            v = static_cast<int32_t>(std::clamp(static_cast<double>(v) * g / 32768, -2147483519.0, 2147483519.0));
          }
        }
        RampGain(made.data(), ramp[0], ramp[1], frames, channels);
        ASSERT_EQ(expected, made) << ramp[0] << " to " << ramp[1] << ", " << frames << " frames of " << channels;
      }
    }
  }
}

TEST_F(MasterEffectsTest, LegacyEqualizerConversion) {
  MasterEffectSettings s;
  s.bandLevels[3] = 7;
  s.extraFlag = 1;
  s.oldGain = 10000;
  SetDefaultMasterEqualizer(&s);
  EXPECT_EQ(s.bandLevels[3], 0);
  EXPECT_EQ(s.bandLevels[8], -10);
  EXPECT_EQ(s.bandLevels[9], -24);
  EXPECT_EQ(s.bandLevels[10], -24);
}

}  // namespace
