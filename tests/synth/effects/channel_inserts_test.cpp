#include "synth/effects/channel_inserts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "synth/effects/effect_channels.h"
#include "synth/effects/effect_columns.h"

namespace {

// A channel with its own buffers, outside any channel set.
struct TestChannel {
  std::unique_ptr<EffectChannel> c = std::make_unique<EffectChannel>();
  std::vector<int32_t> buffer;
  std::vector<int32_t> ring = std::vector<int32_t>(kFlangerRingFrames * 4);
  std::vector<int32_t> mono = std::vector<int32_t>(kFlangerRingFrames);
  explicit TestChannel(int32_t frames) : buffer(static_cast<size_t>(frames) * 4) {
    c->MixBuffer = buffer.data();
    c->FlangerRing = ring.data();
    c->FlangerMono = mono.data();
    c->GainRampTick = -1;
  }
};

// The same channels made twice by `setUp(channel, n)`: one of each to run
// alone, its twin in the set run side by side.
struct AloneAndTogether {
  template <typename SetUp>
  AloneAndTogether(int32_t count, int32_t frames, SetUp setUp) {
    for (int32_t n = 0; n < count; ++n) {
      alone.push_back(std::make_unique<TestChannel>(frames));
      together.push_back(std::make_unique<TestChannel>(frames));
      setUp(alone[n]->c.get(), n);
      setUp(together[n]->c.get(), n);
      set.push_back(together[n]->c.get());
    }
  }
  // Gives channel n's twin the first `frames` frames its lone buffer holds.
  void CopyInput(int32_t n, int32_t frames) {
    std::copy(alone[n]->buffer.begin(), alone[n]->buffer.begin() + frames * 4, together[n]->buffer.begin());
  }
  std::vector<std::unique_ptr<TestChannel>> alone, together;
  std::vector<EffectChannel*> set;
};

// A repeatable run of noise samples: the generator's words shifted down.
class Noise {
 public:
  Noise(uint32_t seed, int shift) : seed_(seed), shift_(shift) {}
  int32_t operator()() {
    seed_ = seed_ * 1664525u + 1013904223u;
    return static_cast<int32_t>(seed_) >> shift_;
  }

 private:
  uint32_t seed_;
  int shift_;
};

TEST(ChannelInsertsTest, PanMatrices) {
  struct Case {
    int32_t stereo, fade;
    float rows[4][4];
  } cases[] = {
      // Centre, front: the front outputs also carry the rear inputs.
      {16384, 0, {{0.56f, 0, 0.56f, 0}, {0, 0.56f, 0, 0.56f}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
      // Hard left, front: everything to front left at 0.28.
      {0, 0, {{0.28f, 0.28f, 0.28f, 0.28f}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
      // Centre, centre fade: each output keeps its own input.
      {16384, 16384, {{0.7f, 0, 0, 0}, {0, 0.7f, 0, 0}, {0, 0, 0.7f, 0}, {0, 0, 0, 0.7f}}},
      // Hard right, rear.
      {32767, 32767, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0.28f, 0.28f, 0.28f, 0.28f}}},
  };
  for (const Case& c : cases) {
    float m[4][4];
    ComputePanMatrix(c.stereo, c.fade, m);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) EXPECT_NEAR(m[i][j], c.rows[i][j], 2e-4) << c.stereo << "/" << c.fade << " [" << i << "][" << j << "]";
  }
}

// What the panner passes of a front pair of equal values (a track's) to
// each side at a base pan. A track's 64 is the centre and 0 and 127 its
// sides, with nothing of it on the other side; an instrument keeps its
// law, whose 64 lies a little right and whose 127 leaks to the left.
TEST(ChannelInsertsTest, TrackPansReachTheCentreAndBothSides) {
  struct Case {
    int32_t pan;
    bool track;
    double left, right;  // the gains, within 1e-6
  } cases[] = {
      {0, true, 0.56, 0},
      {64, true, 0.56, 0.56},
      {127, true, 0, 0.56},
      {32, true, 0.63, 0.35},
      {64, false, 0.9921875 * 0.5621875, 1.0078125 * 0.5578125},
  };
  for (const Case& c : cases) {
    float m[4][4];
    ComputePanMatrix(BaseStereoOffset(c.pan, c.track) + 16384, 0, m);
    const double left = static_cast<double>(m[0][0]) + m[0][1], right = static_cast<double>(m[1][0]) + m[1][1];
    EXPECT_NEAR(left, c.left, 1e-6) << c.pan << (c.track ? " track" : " instrument");
    EXPECT_NEAR(right, c.right, 1e-6) << c.pan << (c.track ? " track" : " instrument");
    EXPECT_NEAR(FrontPairGain(c.pan, 0, c.track), std::max(c.left, c.right), 1e-6) << c.pan;
  }
  // The instrument's 127 stops short of the right side: a little stays left.
  float m[4][4];
  ComputePanMatrix(BaseStereoOffset(127, false) + 16384, 0, m);
  EXPECT_GT(m[0][0], 0.0f);
  // Every track pan moves right as it grows.
  for (int32_t pan = 1; pan <= 127; ++pan) EXPECT_GT(BaseStereoOffset(pan, true), BaseStereoOffset(pan - 1, true)) << pan;
}

// A MIDI pan (an instrument's base pan) through the panner on a front pair
// of equal values: left over right as a SoundFont player's sine law gives
// the linear position pan x 258, at the front, midway and towards the rear,
// both outputs of a side together, and the power of the centre at that
// fade. A track keeps its own straight law.
TEST(ChannelInsertsTest, InstrumentPansFollowTheSineLawAtEveryFade) {
  struct Case {
    int32_t pan, fade;
    bool track;
  };
  const Case cases[] = {{1, 0, false},   {16, 0, false},  {32, 0, false},  {48, 0, false},   {64, 0, false},
                        {80, 0, false},  {96, 0, false},  {112, 0, false}, {126, 0, false},  {32, 64, false},
                        {96, 64, false}, {16, 100, false}, {112, 127, false}, {32, 0, true}, {96, 0, true}};
  auto sides = [](int32_t pan, int32_t fade, bool track) {
    TestChannel t(8);
    t.c->IsTrackChannel = track;
    for (int i = 0; i < 8; ++i) t.buffer[i * 4] = t.buffer[i * 4 + 1] = 1 << 24;
    RunChannelPanning(t.c.get(), 8, pan, fade, false);
    return std::pair<double, double>(static_cast<double>(t.buffer[4 * 4]) + t.buffer[4 * 4 + 2],
                                     static_cast<double>(t.buffer[4 * 4 + 1]) + t.buffer[4 * 4 + 3]);
  };
  for (const Case& c : cases) {
    const auto [left, right] = sides(c.pan, c.fade, c.track);
    ASSERT_GT(right, 0) << c.pan;
    if (!c.track) {
      const auto [l64, r64] = sides(64, c.fade, false);
      EXPECT_NEAR(10 * std::log10((left * left + right * right) / (l64 * l64 + r64 * r64)), 0, 0.05)
          << "power at pan " << c.pan << " fade " << c.fade;
    }
    double wanted;
    if (c.track) {
      float m[4][4];
      ComputePanMatrix(BaseStereoOffset(c.pan, true) + 16384, c.fade * 258, m);
      wanted = (static_cast<double>(m[0][0]) + m[0][1] + m[2][0] + m[2][1]) / (m[1][0] + m[1][1] + m[3][0] + m[3][1]);
    } else {
      const double theta = c.pan * 258 / 32768.0 * M_PI / 2;
      wanted = std::cos(theta) / std::sin(theta);
    }
    EXPECT_NEAR(20 * std::log10(left / right), 20 * std::log10(wanted), 0.05)
        << "pan " << c.pan << " fade " << c.fade << (c.track ? " track" : "");
  }
  // The ends stay where they were: nothing of pan 0 on the right.
  EXPECT_EQ(PanLawStereo(0, 0), 0);
  EXPECT_EQ(PanLawStereo(32767, 9000), 32767);
  EXPECT_EQ(PanLawStereo(16384, 0), 16384);
}

TEST(ChannelInsertsTest, PanningRampsAcrossTheChunkAndFromTheBasePosition) {
  for (int frames : {100, 101}) {  // frames in pairs, and one left over
    TestChannel t(frames);
    for (int i = 0; i < frames; ++i) t.buffer[i * 4] = 1 << 20;  // front left only
    t.c->PanningOn = 1;
    t.c->Stereo = 0 - 128;           // with an instrument pan of 64: hard left
    t.c->StereoTarget = 32767 - 128;  // ... to hard right
    t.c->Fade = t.c->FadeTarget = 0;
    RunChannelPanning(t.c.get(), frames, 64, 0, false);
    // Starts hard left: 0.28 of each input there, times the power the
    // instrument's law makes up at a side (the centre's 2 x 0.56^2).
    EXPECT_NEAR(t.buffer[0], 0.28 * std::sqrt(2.0) * (1 << 20), 100);
    EXPECT_EQ(t.buffer[1], 0);
    const int last = (frames - 1) * 4;
    EXPECT_LT(t.buffer[last], 0.01 * (1 << 20)) << frames;  // ends hard right
    EXPECT_GT(t.buffer[last + 1], 0.25 * (1 << 20)) << frames;
    // Midway the front-left input is split between the two fronts.
    EXPECT_NEAR(t.buffer[frames / 2 * 4], t.buffer[frames / 2 * 4 + 1], 0.05 * (1 << 20)) << frames;
    EXPECT_EQ(t.c->Stereo, t.c->StereoTarget);
  }
}

// The panner against its frame-by-frame form (each row's products summed
// in input order, the matrix stepped per frame two frames at a time, as
// the pairs of a vector): four sounding columns, and a silent rear that
// the set's inserts (a multiband equalizer) report to the panner; a ramp
// and a still matrix; even and odd counts of pairs, with one frame left over.
TEST(ChannelInsertsTest, PanningMatchesItsFrameByFrameForm) {
  Noise next(77, 3);
  for (const bool rearSilent : {false, true}) {
    for (const bool still : {false, true}) {
      for (const int32_t frames : {220, 33, 39, 7, 2}) {
        TestChannel t(frames);
        EffectChannel* c = t.c.get();
        c->BandCount = static_cast<int16_t>(InitEqualizerBands(c->Bands, 44100));
        c->EqualizerMode = 2;
        for (int32_t b = 0; b < c->BandCount; ++b) c->Bands[b].Gain = static_cast<float>(b % 3) * 4 - 4;
        c->PanningOn = 1;
        c->Stereo = 3000, c->StereoTarget = still ? 3000 : 29000;
        c->Fade = 9000, c->FadeTarget = still ? 9000 : 2000;
        for (int32_t i = 0; i < frames; ++i) {
          int32_t* f = &t.buffer[i * 4];
          f[0] = next(), f[1] = next(), f[2] = rearSilent ? 0 : next(), f[3] = rearSilent ? 0 : next();
        }
        EffectChannel* set[] = {c};
        RunChannelSetInserts(set, 1, frames);
        const std::vector<int32_t> in = t.buffer;
        const int32_t o = 50 * 258 - 16384, fb = 80 * 258;
        float m0[4][4], m1[4][4];
        const int32_t f0 = std::clamp(c->Fade + fb, 0, 32767), f1 = std::clamp(c->FadeTarget + fb, 0, 32767);
        ComputeInstrumentPanMatrix(PanLawStereo(std::clamp(c->Stereo + o, 0, 32767), f0), f0, m0);
        ComputeInstrumentPanMatrix(PanLawStereo(std::clamp(c->StereoTarget + o, 0, 32767), f1), f1, m1);
        RunChannelPanning(c, frames, 50, 80, false);
        float even[4][4], odd[4][4], step[4][4];
        for (int32_t r = 0; r < 4; ++r)
          for (int32_t j = 0; j < 4; ++j) {
            step[r][j] = (m1[r][j] - m0[r][j]) / frames;
            even[r][j] = m0[r][j], odd[r][j] = m0[r][j] + step[r][j];
          }
        for (int32_t i = 0; i < frames; ++i) {
          const float(&m)[4][4] = i % 2 ? odd : even;
          for (int32_t r = 0; r < 4; ++r) {
            float sum = m[r][0] * static_cast<float>(in[i * 4]);
            for (int32_t j = 1; j < 4; ++j) sum += m[r][j] * static_cast<float>(in[i * 4 + j]);
            const auto expected = static_cast<int32_t>(std::clamp(sum, -2147483520.0f, 2147483520.0f));
            ASSERT_EQ(t.buffer[i * 4 + r], expected)
                << rearSilent << still << " frames " << frames << " frame " << i << " row " << r;
          }
          if (i % 2) {
            for (int32_t r = 0; r < 4; ++r)
              for (int32_t j = 0; j < 4; ++j) even[r][j] += 2 * step[r][j], odd[r][j] += 2 * step[r][j];
          }
        }
      }
    }
  }
}

TEST(ChannelInsertsTest, DistortionFoldsAndOverdriveClips) {
  TestChannel t(1);
  const int32_t threshold = 1 << 24;
  t.c->DistortionOn = 1;
  t.c->DistortionFold = 1;
  t.c->DistortionThreshold = threshold;
  t.c->DistortionGain = 256;
  t.c->DistortionTone = 256;  // no smoothing
  t.buffer = {3 * threshold, -3 * threshold, threshold / 2, 0};
  t.c->MixBuffer = t.buffer.data();
  RunChannelInserts(t.c.get(), 1);
  EXPECT_EQ(t.buffer[0], -threshold);
  EXPECT_EQ(t.buffer[1], threshold);
  EXPECT_EQ(t.buffer[2], threshold / 2);
  t.c->DistortionFold = 0;
  t.buffer = {3 * threshold, -3 * threshold, threshold / 2, 0};
  RunChannelInserts(t.c.get(), 1);
  EXPECT_EQ(t.buffer[0], threshold);
  EXPECT_EQ(t.buffer[1], -threshold);
  EXPECT_EQ(GetOverdriveThreshold(0), (1u << 29) / 4);
  EXPECT_EQ(GetOverdriveThreshold(31), (1u << 29) / 8);
}

TEST(ChannelInsertsTest, FlangerAddsTheDelayedSignal) {
  TestChannel t(220);
  t.c->FlangerOn = 1;
  t.c->FlangerDelay = t.c->FlangerDelayTarget = 100 << 16;  // 100 frames, still
  t.c->FlangerDepth = 128;
  t.buffer[10 * 4] = 1 << 20;
  RunChannelInserts(t.c.get(), 220);
  EXPECT_EQ(t.buffer[10 * 4], 1 << 20);
  // The impulse comes back 100 frames later at half level (and nowhere else).
  EXPECT_EQ(t.buffer[110 * 4], 1 << 19);
  EXPECT_EQ(t.buffer[111 * 4], 0);
  EXPECT_EQ(t.c->FlangerWriteIndex, 220);
  // A delay written far past the ring is kept inside it.
  t.c->FlangerDelay = t.c->FlangerDelayMin = t.c->FlangerDelayMax = 0xFFFFFFF0u;
  UpdateChannelInserts(nullptr, nullptr, t.c.get(), 0, 44100);
  EXPECT_LT(t.c->FlangerDelayTarget, static_cast<uint32_t>(kFlangerRingFrames) << 16);
  RunChannelInserts(t.c.get(), 220);
}

TEST(ChannelInsertsTest, BassTrebleGainAndLimiter) {
  TestChannel t(4);
  t.c->EqualizerMode = 1;
  t.c->OutputGain = t.c->OutputGainTarget = 512;  // x2
  t.c->Limiter = 3000;
  t.buffer = {1000, -1000, 2000, -2000, 1000, 1000, 1000, 1000, 0, 0, 0, 0, 0, 0, 0, 0};
  t.c->MixBuffer = t.buffer.data();
  RunChannelInserts(t.c.get(), 4);
  EXPECT_EQ(t.buffer[0], 2000);
  EXPECT_EQ(t.buffer[1], -2000);
  EXPECT_EQ(t.buffer[2], 3000);  // limited
  EXPECT_EQ(t.buffer[3], -3000);
  // Treble emphasis: a step's edge is raised above the plain gain.
  TestChannel u(8);
  u.c->EqualizerMode = 1;
  u.c->OutputGain = u.c->OutputGainTarget = 256;
  u.c->Treble = u.c->TrebleTarget = 256;
  u.c->Limiter = 1 << 29;
  for (int i = 4; i < 8; ++i) u.buffer[i * 4] = 1 << 20;
  RunChannelInserts(u.c.get(), 8);
  EXPECT_GT(u.buffer[4 * 4], 1 << 20);
  EXPECT_LT(u.buffer[7 * 4], u.buffer[4 * 4]);
}

TEST(ChannelInsertsTest, ResonatorRingsHigherForAHigherFrequency) {
  // An impulse makes the resonator ring; a higher set frequency rings faster
  // and the output stays bounded.
  auto crossingsFor = [](int32_t hz) {
    const int32_t frames = 2000;
    TestChannel t(frames);
    t.c->ResonatorOn = 1;
    t.c->ResonatorGain = 100;
    t.c->Frequency = t.c->FrequencyTarget = ResonatorCoefficient(hz, 44100);
    t.c->Resonance = t.c->ResonanceTarget = ResonanceValue(90, 44100);
    t.buffer[0] = 1 << 24;
    UpdateChannelInserts(nullptr, nullptr, t.c.get(), 0, 44100);
    RunChannelInserts(t.c.get(), frames);
    int crossings = 0;
    for (int i = 1; i < frames; ++i) {
      EXPECT_LE(std::abs(t.buffer[i * 4]), 1 << 30);
      crossings += (t.buffer[(i - 1) * 4] < 0) != (t.buffer[i * 4] < 0);
    }
    return crossings;
  };
  const int low = crossingsFor(300), high = crossingsFor(2000);
  EXPECT_GT(low, 4);
  EXPECT_GT(high, 2 * low);
}

TEST(ChannelInsertsTest, WahFollowsTheRecentPeaks) {
  TestChannel t(220);
  t.c->ResonatorOn = 1;
  t.c->WahOn = 1;
  t.c->ResonatorGain = 100;
  t.c->WahLevelMin = 1 << 20;
  t.c->WahLevelMax = 1 << 25;
  t.c->WahFrequencyMin = 100;
  t.c->WahFrequencyMax = 20000;
  t.c->Resonance = t.c->ResonanceTarget = 50000;
  // Loud chunks fill the history; a window over all of it reaches the top.
  for (int chunk = 0; chunk < 24; ++chunk) {
    for (int i = 0; i < 220 * 4; ++i) t.buffer[i] = (i & 4) ? (1 << 25) : -(1 << 25);
    UpdateChannelInserts(nullptr, nullptr, t.c.get(), chunk, 44100);
    RunChannelInserts(t.c.get(), 220);
  }
  UpdateChannelInserts(nullptr, nullptr, t.c.get(), 24, 44100);
  EXPECT_EQ(t.c->FrequencyTarget, 20000u);
  // Silence for 12 chunks: half the window is quiet, the frequency falls between.
  for (int chunk = 0; chunk < 12; ++chunk) {
    std::fill(t.buffer.begin(), t.buffer.end(), 0);
    UpdateChannelInserts(nullptr, nullptr, t.c.get(), 30, 44100);
    RunChannelInserts(t.c.get(), 220);
  }
  UpdateChannelInserts(nullptr, nullptr, t.c.get(), 40, 44100);
  EXPECT_GT(t.c->FrequencyTarget, 100u);
  EXPECT_LT(t.c->FrequencyTarget, 20000u);
}

TEST(ChannelInsertsTest, MultibandModeRunsTheChannelBands) {
  TestChannel t(2205);
  t.c->BandCount = static_cast<int16_t>(InitEqualizerBands(t.c->Bands, 44100));
  t.c->EqualizerMode = 2;
  t.c->Bands[5].Gain = 24;  // 1024 Hz
  for (int i = 0; i < 2205; ++i) t.buffer[i * 4] = static_cast<int32_t>((1 << 20) * std::sin(2 * M_PI * 1024 * i / 44100));
  RunChannelInserts(t.c.get(), 2205);
  int32_t peak = 0;
  for (int i = 1500; i < 2205; ++i) peak = std::max(peak, std::abs(t.buffer[i * 4]));
  EXPECT_NEAR(20 * std::log10(peak / double(1 << 20)), 30.0, 0.5);
}


// A channel set's inserts run side by side come out as each channel's run
// alone, samples and states: resonators alone, with a clipping and a folding
// overdrive, ramping between chunks; a distortion without resonator,
// flangers (before multiband equalizers, which take the pairs of samples
// they made), the multiband and bass/treble equalizers; buffers with four
// different columns, equal front columns and a silent rear (one with rear
// sound in one chunk, its flanger off), equal pairs, a different front pair,
// front columns apart in one frame, pairs told instead of scanned (a silent
// front in one chunk); more columns
// than one vector holds; chunks of odd lengths; then each channel's panner.
TEST(ChannelInsertsTest, ChannelSetsRunAsEachChannelAlone) {
  constexpr int32_t kSet = 7, kMost = 220;
  enum Kind { kFour, kMonoFront, kMonoBoth, kStereoFront, kMonoFrontOneApart };
  const Kind kinds[kSet] = {kMonoFront, kFour, kMonoFront, kMonoBoth, kStereoFront, kMonoFront, kMonoFrontOneApart};
  auto setUp = [](EffectChannel* c, int32_t n) {
    c->BandCount = static_cast<int16_t>(InitEqualizerBands(c->Bands, 44100));
    c->ResonatorOn = n != 3 && n != 6;
    c->ResonatorGain = static_cast<int16_t>(60 + 10 * n);
    c->Frequency = ResonatorCoefficient(300 + 250 * n, 44100);
    c->Resonance = ResonanceValue(40 + 7 * n, 44100);
    c->DistortionOn = n == 1 || n == 2 || n == 3 || n == 4;
    c->DistortionFold = n == 2;
    c->DistortionThreshold = GetOverdriveThreshold(20 + 10 * n);
    c->DistortionGain = static_cast<int16_t>(200 + 20 * n);
    c->DistortionTone = static_cast<int16_t>(100 + 15 * n);
    if (n == 0 || n == 1 || n == 2 || n == 5 || n == 6) {
      c->FlangerOn = 1;
      c->FlangerDelay = c->FlangerDelayTarget = static_cast<uint32_t>(120 + 9 * n) << 16;
      c->FlangerDepth = static_cast<int16_t>(n == 6 ? 0 : 90 + 20 * n);  // at depth 0 no frame spreads
      c->FlangerRearQuiet = kFlangerRingFrames;  // as a channel set opens the ring
    }
    c->EqualizerMode = n == 4 ? 1 : n % 2 == 0 || n == 1 ? 2 : 0;
    for (int32_t b = 0; b < c->BandCount; ++b) c->Bands[b].Gain = static_cast<float>((b + n) % 4) * 5 - 6;
    c->MultibandGain = static_cast<float>(n) - 2;
    c->Bass = c->BassTarget = 40, c->Treble = c->TrebleTarget = -30;
    c->OutputGain = c->OutputGainTarget = 250, c->Limiter = (1 << 29) - 1;
  };
  AloneAndTogether channels(kSet, kMost, setUp);
  auto& [alone, together, set] = channels;
  Noise next(31337, 4);
  const int32_t lengths[] = {220, 1, 7, 3, 220, 13, 220, 220};
  for (int32_t chunk = 0; chunk < 8; ++chunk) {
    const int32_t len = lengths[chunk];
    for (int32_t n = 0; n < kSet; ++n) {
      for (int32_t i = 0; i < len; ++i) {
        int32_t* f = &alone[n]->buffer[i * 4];
        const int32_t a = next(), b = next(), c = next(), d = next();
        switch (kinds[n]) {
          case kFour: f[0] = a, f[1] = b, f[2] = c, f[3] = d; break;
          // Channel 5's front silent in one chunk.
          case kMonoFront: f[0] = f[1] = n == 5 && chunk == 2 ? 0 : a, f[2] = f[3] = (n == 2 && chunk == 4 && i < 20) ? c : 0; break;
          case kMonoBoth: f[0] = f[1] = a, f[2] = f[3] = c; break;
          case kStereoFront: f[0] = a, f[1] = b, f[2] = f[3] = 0; break;
          case kMonoFrontOneApart: f[0] = a, f[1] = i == 5 ? b : a, f[2] = f[3] = 0; break;
        }
      }
      channels.CopyInput(n, len);
      // A ramp to the next chunk's frequency and resonance; the flanger
      // before the rear sound turned off.
      for (EffectChannel* c : {alone[n]->c.get(), together[n]->c.get()}) {
        if (n == 2) c->FlangerOn = chunk < 4;
        c->FrequencyTarget = c->Frequency + static_cast<uint32_t>(3000 * (chunk + 1));
        c->ResonanceTarget = c->Resonance - static_cast<uint32_t>(200 * chunk);
      }
      RunChannelInserts(alone[n]->c.get(), len);
    }
    // The set told the pairs of its single-column channels, as the voice
    // mixer knows them, instead of scanning them.
    for (int32_t n = 0; n < kSet; ++n) {
      if (kinds[n] == kMonoFront) set[n]->MixedPairs = PackPairSamples(ScanColumnPairs(together[n]->buffer.data(), len));
    }
    RunChannelSetInserts(set.data(), kSet, len);
    for (int32_t n = 0; n < kSet; ++n) {
      for (int32_t i = 0; i < len * 4; ++i) {
        ASSERT_EQ(together[n]->buffer[i], alone[n]->buffer[i]) << "channel " << n << " chunk " << chunk << " sample " << i;
      }
      const EffectChannel& a = *alone[n]->c;
      const EffectChannel& t = *together[n]->c;
      for (int32_t k = 0; k < 4; ++k) {
        ASSERT_EQ(t.ResonatorInput[k], a.ResonatorInput[k]) << n;
        ASSERT_EQ(t.ResonatorLevel[k], a.ResonatorLevel[k]) << n;
        ASSERT_EQ(t.ResonatorFeedback[k], a.ResonatorFeedback[k]) << n;
        ASSERT_EQ(t.DistortionState[k], a.DistortionState[k]) << n;
      }
      ASSERT_EQ(t.Frequency, a.Frequency);
      ASSERT_EQ(t.Resonance, a.Resonance);
    }
    // Then the panners, ramping (the set's tell theirs which rear pairs
    // the inserts left silent).
    for (int32_t n = 0; n < kSet; ++n) {
      for (EffectChannel* c : {alone[n]->c.get(), together[n]->c.get()}) {
        c->PanningOn = 1;
        c->Stereo = 4000 * chunk, c->StereoTarget = 4000 * chunk + 3000;
        c->Fade = 20000 - 2000 * chunk, c->FadeTarget = 21000 - 2000 * chunk;
        RunChannelPanning(c, len, 40 + n, 70, false);
      }
      for (int32_t i = 0; i < len * 4; ++i) {
        ASSERT_EQ(together[n]->buffer[i], alone[n]->buffer[i]) << "panned channel " << n << " chunk " << chunk << " sample " << i;
      }
    }
  }
}


// The usual chain (resonator, flanger, multiband equalizer on a front pair
// equal in samples and states, the rear silent) run in one scratch, against
// each channel alone: every overdrive kind, more channels of a kind than a
// vector has lanes, moving delays (also below one frame), the rings' wrap
// over many chunks of odd lengths, unit and other output gains. Some chunks
// leave the chain: a front pair apart in one frame or rear sound that only
// the ring then holds, rear sound, a silent front, a band's gain changed,
// the write place moved, a delay reaching the frames the chunk writes.
TEST(ChannelInsertsTest, ChainsRunAsEachChannelAlone) {
  constexpr int32_t kSet = 25, kMost = 220, N = kFlangerRingFrames;
  // Then with delays from below one frame, as every lane of a batch may
  // have them.
  for (const bool shortDelays : {false, true}) {
    auto setUp = [shortDelays](EffectChannel* c, int32_t n) {
      c->BandCount = static_cast<int16_t>(InitEqualizerBands(c->Bands, 44100));
      c->ResonatorOn = 1;
      c->ResonatorGain = static_cast<int16_t>(50 + 3 * n);
      c->Frequency = ResonatorCoefficient(300 + 120 * n, 44100);
      c->Resonance = ResonanceValue(40 + 2 * n, 44100);
      c->DistortionOn = n % 3 != 0;
      c->DistortionFold = n % 3 == 2;
      c->DistortionThreshold = GetOverdriveThreshold(20 + 4 * n);
      c->DistortionGain = static_cast<int16_t>(200 + 10 * n);
      c->DistortionTone = static_cast<int16_t>(100 + 7 * n);
      c->FlangerOn = 1;
      c->FlangerDelay = c->FlangerDelayTarget =
          shortDelays ? static_cast<uint32_t>(n % 3) * 20000 : static_cast<uint32_t>(n == 8 ? 2100 : 90 + 23 * n) << 16;
      c->FlangerDepth = static_cast<int16_t>(60 + 11 * n);
      c->FlangerRearQuiet = c->FlangerFrontEqual = N;  // as a channel set opens the ring
      c->EqualizerMode = 2;
      for (int32_t b = 0; b < c->BandCount; ++b) c->Bands[b].Gain = static_cast<float>((b + n) % 5) * 4 - 8;
      c->MultibandGain = n % 4 == 0 ? 0.0f : static_cast<float>(n % 7) - 3;
    };
    AloneAndTogether channels(kSet, kMost, setUp);
    auto& [alone, together, set] = channels;
    Noise next(4242, 5);
    const int32_t lengths[] = {220, 1, 7, 220, 3, 129, 220, 13, 127, 220, 219, 220, 5, 220, 217, 220, 97, 220, 220, 31, 220};
    int32_t chunk = 0;
    for (const int32_t len : lengths) {
      for (int32_t n = 0; n < kSet; ++n) {
        for (int32_t i = 0; i < len; ++i) {
          int32_t* f = &alone[n]->buffer[i * 4];
          const int32_t a = next();
          f[0] = f[1] = (n == 6 && chunk == 4) ? 0 : a;
          f[2] = f[3] = 0;
          if (n == 3 && chunk == 6 && i == len / 2) f[1] = a / 3;
          if (n == 4 && chunk == 9 && i < 10) f[2] = f[3] = next();
          if (n == 9 && chunk == 10 && i >= 100 && i < 110) f[2] = f[3] = next();
        }
        channels.CopyInput(n, len);
        for (EffectChannel* c : {alone[n]->c.get(), together[n]->c.get()}) {
          c->FrequencyTarget = c->Frequency + static_cast<uint32_t>(2000 * (chunk % 5));
          c->ResonanceTarget = c->Resonance - static_cast<uint32_t>(100 * (chunk % 3));
          c->FlangerDelayTarget = c->FlangerDelay + static_cast<uint32_t>((n * 7 + chunk * 13) % 40) * (shortDelays ? 512u : 4096u);
          // Channel 3 without resonator and equalizer while its front pair
          // is apart, channel 9 while its rear sounds: their states stay as
          // they were, and only the ring holds it.
          if (n == 3 || n == 9) {
            const bool off = chunk == (n == 3 ? 6 : 10);
            c->ResonatorOn = !off, c->EqualizerMode = off ? 0 : 2;
          }
          if (n == 5 && chunk == 7) c->Bands[3].Gain += 3;
          if (n == 7 && chunk == 8) c->FlangerWriteIndex = static_cast<int16_t>((c->FlangerWriteIndex + 500) % N);
        }
        RunChannelInserts(alone[n]->c.get(), len);
      }
      RunChannelSetInserts(set.data(), kSet, len);
      for (int32_t n = 0; n < kSet; ++n) {
        const EffectChannel& a = *alone[n]->c;
        const EffectChannel& t = *together[n]->c;
        for (int32_t i = 0; i < len * 4; ++i)
          ASSERT_EQ(together[n]->buffer[i], alone[n]->buffer[i]) << "channel " << n << " chunk " << chunk << " sample " << i;
        // The states bit for bit (a zero's sign too).
        auto same = [](const float* x, const float* y) { return std::memcmp(x, y, 4 * sizeof(float)) == 0; };
        ASSERT_TRUE(same(t.ResonatorInput, a.ResonatorInput)) << "channel " << n << " chunk " << chunk;
        ASSERT_TRUE(same(t.ResonatorLevel, a.ResonatorLevel)) << "channel " << n << " chunk " << chunk;
        ASSERT_TRUE(same(t.ResonatorFeedback, a.ResonatorFeedback)) << "channel " << n << " chunk " << chunk;
        ASSERT_TRUE(same(t.DistortionState, a.DistortionState)) << "channel " << n << " chunk " << chunk;
        for (int32_t b = 0; b < a.BandCount; ++b) {
          ASSERT_TRUE(same(t.Bands[b].S1, a.Bands[b].S1)) << "channel " << n << " chunk " << chunk << " band " << b;
          ASSERT_TRUE(same(t.Bands[b].S2, a.Bands[b].S2)) << "channel " << n << " chunk " << chunk << " band " << b;
        }
        ASSERT_EQ(t.Frequency, a.Frequency);
        ASSERT_EQ(t.Resonance, a.Resonance);
        ASSERT_EQ(t.FlangerDelay, a.FlangerDelay);
        ASSERT_EQ(t.FlangerWriteIndex, a.FlangerWriteIndex);
        ASSERT_EQ(t.FlangerQuietAt, a.FlangerQuietAt);
        ASSERT_EQ(t.FlangerRearQuiet, a.FlangerRearQuiet);
        ASSERT_EQ(t.FlangerFrontEqual, a.FlangerFrontEqual);
        // The ring's frames, with those its mono ring holds.
        std::vector<int32_t> ring(N * 4);
        ReadFlangerRing(&t, ring.data());
        ASSERT_EQ(ring, alone[n]->ring) << "channel " << n << " chunk " << chunk;
      }
      ++chunk;
    }
  }
}

// The flanger against its one-frame-at-a-time form: a delay moving across
// the chunk, chunks of odd lengths, the ring's wrap, sums past the limit,
// a run longer than the ring. One channel alone, the others as a set (four side by side, then one):
// four different columns; a silent rear (counted silent from the start as
// a channel set opens its rings, or not); rear sound in one chunk, which
// the next chunks read back; rear sound, then the write place moved back
// onto it after silent chunks.
TEST(ChannelInsertsTest, FlangerMatchesItsFrameByFrameForm) {
  constexpr int32_t N = kFlangerRingFrames;
  enum Input { kFour, kFrontOnly, kRearBurst, kRearThenMoved };
  struct Case {
    Input input;
    bool openedQuiet;  // the ring counted silent, as a channel set opens it
  };
  const Case cases[] = {{kFour, false}, {kFrontOnly, true}, {kRearBurst, true},
                        {kRearThenMoved, true}, {kFrontOnly, false}, {kFour, true}};
  constexpr int32_t kCases = 6;
  struct Model {
    std::unique_ptr<TestChannel> t = std::make_unique<TestChannel>(2500);
    std::vector<int32_t> ring = std::vector<int32_t>(N * 4, 0);
    int32_t write = 0;
    double delay = 150 << 16;
  };
  std::vector<Model> models(kCases);
  std::vector<EffectChannel*> set;
  for (int32_t n = 0; n < kCases; ++n) {
    EffectChannel* c = models[n].t->c.get();
    c->FlangerOn = 1;
    c->FlangerDepth = static_cast<int16_t>(n == 2 ? -150 : 200);
    c->FlangerDelay = 150 << 16;
    if (cases[n].openedQuiet) c->FlangerRearQuiet = N;
    if (n > 0) set.push_back(c);
  }
  Noise next(5, 2);
  const int32_t lengths[] = {220, 7, 1, 220, 3, 219};
  for (int32_t chunk = 0; chunk < 61; ++chunk) {
    const int32_t len = chunk == 60 ? 2500 : lengths[chunk % 6];  // at last a run longer than the ring
    std::vector<std::vector<int32_t>> expected(kCases);
    for (int32_t n = 0; n < kCases; ++n) {
      Model& m = models[n];
      EffectChannel* c = m.t->c.get();
      if (cases[n].input == kRearThenMoved && chunk == 4) {
        m.write = 300;  // back onto the first chunk's rear sound
        c->FlangerWriteIndex = 300;
      }
      c->FlangerDelayTarget = static_cast<uint32_t>((140 + (chunk * 37 + n * 11) % 90) << 16) + 12345;
      std::vector<int32_t>& e = expected[n];
      e.resize(static_cast<size_t>(len) * 4);
      for (int32_t i = 0; i < len; ++i) {
        int32_t* f = &e[i * 4];
        f[0] = next(), f[1] = next(), f[2] = next(), f[3] = next();
        const bool rear = cases[n].input == kFour || (cases[n].input == kRearBurst && chunk == 6 && i >= 10 && i < 20) ||
                          (cases[n].input == kRearThenMoved && chunk == 0);
        if (!rear) f[2] = f[3] = 0;
      }
      e[len * 4 - 3] = 2147483000;  // a sum past the limit
      std::copy(e.begin(), e.end(), m.t->buffer.begin());
      // One frame at a time: the chunk into the ring, then each frame plus
      // its delayed value, read between the two ring frames around it.
      for (int32_t i = 0; i < len; ++i)
        for (int32_t k = 0; k < 4; ++k) m.ring[((m.write + i) % N) * 4 + k] = e[i * 4 + k];
      double d = m.delay / 65536.0;
      const double dd = (static_cast<double>(c->FlangerDelayTarget) - m.delay) / (len * 65536.0);
      const float gain = static_cast<float>(c->FlangerDepth / 256.0);
      for (int32_t i = 0; i < len; ++i, d += dd) {
        const auto whole = static_cast<int64_t>(d);
        const auto fr = static_cast<float>(d - static_cast<double>(whole));
        const int64_t p = ((m.write + i - whole) % N + N) % N, q = (p + N - 1) % N;
        for (int32_t k = 0; k < 4; ++k) {
          const float delayed = static_cast<float>(m.ring[p * 4 + k]) * (1 - fr) + static_cast<float>(m.ring[q * 4 + k]) * fr;
          const float v = std::clamp(static_cast<float>(e[i * 4 + k]) + delayed * gain, -2147483520.0f, 2147483520.0f);
          e[i * 4 + k] = static_cast<int32_t>(v);
        }
      }
      m.write = (m.write + len) % N;
      m.delay = c->FlangerDelayTarget;
    }
    RunChannelInserts(models[0].t->c.get(), len);
    RunChannelSetInserts(set.data(), static_cast<int32_t>(set.size()), len);
    for (int32_t n = 0; n < kCases; ++n) {
      for (int32_t i = 0; i < len * 4; ++i)
        ASSERT_EQ(models[n].t->buffer[i], expected[n][i]) << "channel " << n << " chunk " << chunk << " sample " << i;
      ASSERT_EQ(models[n].t->c->FlangerWriteIndex, models[n].write);
    }
  }
}

}  // namespace
