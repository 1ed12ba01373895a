#include "synth/render/chunk_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "score/objects/control_curves.h"
#include "score/score_record.h"
#include "score/staff_record.h"
#include "synth/effects/channel_inserts.h"
#include "synth/effects/effect_channels.h"
#include "synth/effects/effect_columns.h"
#include "synth/resample_reference.h"
#include "synth/samples/sample_block.h"
#include "synth/synth_test_support.h"
#include "synth/voices/envelope.h"
#include "synth/voices/voices.h"

namespace {

class ChunkRenderTest : public ::testing::Test {
 protected:
  void Open(int16_t bits, uint32_t quality, uint8_t channelCode = 1) {
    config_.BitsPerSample = bits;
    config_.Quality = quality;
    config_.ChannelCode = channelCode;
    config_.SpeakerMask = GetSpeakerMaskForChannels(channelCode);
    ASSERT_EQ(OpenEffectChannels(nullptr, &config_), 1);
    ASSERT_TRUE(AllocateVoiceTable(8));
  }
  void TearDown() override {
    CloseEffectChannels();
    FreeVoiceTable();
    FreePitchIncrementTable();
  }
  SynthVoice* Play(TestInstrument& instrument, int key) {
    SynthVoice* v = AllocateVoice(&instrument.record);
    StartVoice(v, 0, 0, &instrument.record, instrument.sounds()->Samples[0], 256, nullptr, key, 127, 2000, 0, 0,
               VoiceNote{});
    return v;
  }
  std::vector<int16_t> Render16(int chunks) {
    std::vector<int16_t> out;
    std::vector<uint8_t> bytes(880);
    for (int i = 0; i < chunks; ++i) {
      MixEffectChannels(nullptr, bytes.data(), 880);
      const auto* s = reinterpret_cast<const int16_t*>(bytes.data());
      out.insert(out.end(), s, s + 440);
    }
    return out;
  }
  DigitalOutputConfig config_;
};

TEST_F(ChunkRenderTest, SilenceAndChunkSizes) {
  Open(16, 1);
  std::vector<uint8_t> bytes(880, 0xEE);
  MixEffectChannels(nullptr, bytes.data(), 880);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), 880);
  Mixer().suspendCounter.store(1);
  std::fill(bytes.begin(), bytes.end(), 0xEE);
  MixEffectChannels(nullptr, bytes.data(), 880);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), 880);
  Mixer().suspendCounter.store(0);
  CloseEffectChannels();

  // 8-bit: the dither stays below one output step, so silence is 0x80.
  Open(8, 1);
  std::vector<uint8_t> eight(440, 0);
  for (int i = 0; i < 20; ++i) {
    MixEffectChannels(nullptr, eight.data(), 440);
    ASSERT_EQ(std::count(eight.begin(), eight.end(), 0x80), 440);
  }
}

TEST_F(ChunkRenderTest, SineSamplePlaysAtItsPitch) {
  Open(16, 1);
  TestInstrument inst(MakeSineBlock(44100, 441, 44100, 69, true));
  Play(inst, 81);  // an octave up: 882 Hz
  const auto out = Render16(50);
  EXPECT_NEAR(EstimateFrequency(out.data() + 4400, out.size() - 4400, 2, 44100), 882.0, 0.5);
  // Left and right carry the mono voice alike (channel 0 sits a hair right
  // of the centre), well above silence.
  EXPECT_NEAR(out[5000], out[5001], std::abs(out[5000]) / 50 + 2);
  EXPECT_GT(*std::max_element(out.begin(), out.end()), 8000);
}

// A staff's 'Volu' curve scales its voices (percent) and its 'Freq' curve
// sets their pitch (cents) in place of the pitch envelope.
TEST_F(ChunkRenderTest, StaffCurvesScaleAndRetuneTheVoice) {
  ScoreHandle score = NewScoreObject(nullptr);
  StaffHandle staff = NewStaff(score, kStandardStaff);
  struct Case {
    int16_t volume;  // kControlNoValue: none
    int16_t cents;
    double hz;
    double peakRatio;
  };
  double plainPeak = 0;
  for (const Case c : {Case{kControlNoValue, kControlNoValue, 882.0, 1.0}, Case{50, kControlNoValue, 882.0, 0.5},
                       Case{kControlNoValue, 1200, 882.0, 1.0}, Case{kControlNoValue, 700, 660.7, 1.0}}) {
    SCOPED_TRACE(c.volume);
    SCOPED_TRACE(c.cents);
    Open(16, 1);
    ControlStateBlock& state = (*staff)->controlState;
    ResetControlState(&state);
    state.active = 1;
    if (c.volume != kControlNoValue) SetControlStateValue(&state, MakeTag("Volu"), c.volume);
    if (c.cents != kControlNoValue) SetControlStateValue(&state, MakeTag("Freq"), c.cents);
    TestInstrument inst(MakeSineBlock(44100, 441, 44100, 69, true));
    // The 'Freq' cases play the root key: the curve alone raises it.
    SynthVoice* v = Play(inst, c.cents == kControlNoValue ? 81 : 69);
    v->Staff = staff;
    const auto out = Render16(50);
    EXPECT_NEAR(EstimateFrequency(out.data() + 4400, out.size() - 4400, 2, 44100), c.hz, 0.5);
    const double peak = *std::max_element(out.begin() + 4400, out.end());
    if (c.volume == kControlNoValue && c.cents == kControlNoValue) plainPeak = peak;
    EXPECT_NEAR(peak / plainPeak, c.peakRatio, 0.02);
    CloseEffectChannels();
    FreeVoiceTable();
  }
  DisposeScoreObject(score);
}

// A voice sounds its envelope's level however low it is: a release ringing
// on 50 dB below the peak is still heard, in proportion.
TEST_F(ChunkRenderTest, AVoiceFollowsItsEnvelopeFarBelowThePeak) {
  Open(32, 1);
  TestInstrument inst(MakeSineBlock(44100, 441, 44100, 69, true));
  auto peakAt = [&](int32_t level) {
    SynthVoice* v = Play(inst, 69);
    BreakpointEnvelope& e = v->AmplitudeEnvelope;
    ResetEnvelope(&e, 0);
    e.Words[0] = static_cast<uint32_t>(level);
    e.Words[1] = EnvelopeKindWord(kEnvelopeHold, 10000);
    e.Words[2] = 0;
    e.Words[3] = EnvelopeKindWord(kEnvelopeHold, 0);
    e.WordCount = 4;
    std::vector<uint8_t> bytes(220 * 2 * 4);
    double peak = 0;
    for (int chunk = 0; chunk < 20; ++chunk) {
      MixEffectChannels(nullptr, bytes.data(), static_cast<int32_t>(bytes.size()));
      const auto* x = reinterpret_cast<const int32_t*>(bytes.data());
      if (chunk >= 10)
        for (size_t i = 0; i < 440; ++i) peak = std::max(peak, std::abs(static_cast<double>(x[i])));
    }
    v->State = kVoiceFree;
    return peak;
  };
  const double full = peakAt(32767);
  ASSERT_GT(full, 0);
  for (const int32_t level : {8192, 1000, 300, 100}) {
    SCOPED_TRACE(level);
    EXPECT_NEAR(peakAt(level) / full, level / 32767.0, 0.02 * level / 32767.0);
  }
}

// Below the limit a channel's voices add up alike in any order: one-sample
// voices gathered as front values and then a cross-faded voice or a declick
// give what the same voices give with that voice first.
TEST_F(ChunkRenderTest, QuietVoicesSumAlikeInAnyOrder) {
  struct Case {
    const char* name;
    bool crossFade;
    bool declick;
  };
  for (const Case c : {Case{"cross-fade", true, false}, Case{"declick", false, true}}) {
    SCOPED_TRACE(c.name);
    std::vector<int16_t> renders[2];
    for (int order = 0; order < 2; ++order) {
      Open(16, 1);
      TestInstrument inst(MakeSineBlock(44100, 441, 44100, 69, true));
      Handle second = MakeSineBlock(44100, 300, 44100, 69, true);
      Play(inst, 60);
      Play(inst, 67);
      SynthVoice* odd = AllocateVoice(&inst.record);
      StartVoice(odd, 0, 0, &inst.record, inst.sounds()->Samples[0], c.crossFade ? 128 : 256,
                 c.crossFade ? second : nullptr, 64, 90, 2000, 0, 0, VoiceNote{});
      if (c.declick) odd->DeclickValue = 3000;  // as a stolen voice's
      if (order == 1) std::swap(GetVoiceTable()[0], GetVoiceTable()[2]);
      renders[order] = Render16(4);
      CloseEffectChannels();
      FreeVoiceTable();
      DisposeHandle(second);
    }
    EXPECT_EQ(renders[0], renders[1]);
    EXPECT_GT(*std::max_element(renders[0].begin(), renders[0].end()), 4000);
  }
}

// One-sample voices (added as front values, their sample's size taken from
// the voice step) far into a long sample render as the same voices near the
// start of a copy of its last part.
TEST_F(ChunkRenderTest, FrontValuesReadFarIntoALongSample) {
  constexpr int32_t kFrames = 40000, kCut = 29000;
  std::vector<int16_t> renders[2];
  for (int part = 0; part < 2; ++part) {
    Open(16, 1);
    Handle whole = MakeSineBlock(kFrames, 441, 44100, 69, false);
    Handle sample = whole;
    if (part == 1) {
      sample = NewSampleBlock(kFrames - kCut, 16, SampleBlockHeaderOf(whole)->sampleRate);
      SampleBlockHeaderOf(sample)->rootKey = 69;
      std::copy_n(static_cast<const int16_t*>(SampleBlockData(whole)) + kCut, kFrames - kCut + 1,
                  static_cast<int16_t*>(SampleBlockData(sample)));
      DisposeHandle(whole);
    }
    TestInstrument inst(sample);
    for (const int key : {57, 69, 76}) {
      SynthVoice* v = AllocateVoice(&inst.record);
      StartVoice(v, 0, 0, &inst.record, sample, 256, nullptr, key, 100, 2000, 0, 0, VoiceNote{});
      v->Position = 2 * (30000 + 1234 * (key - 57) - (part == 1 ? kCut : 0));
    }
    renders[part] = Render16(6);
    CloseEffectChannels();
    FreeVoiceTable();
  }
  EXPECT_EQ(renders[0], renders[1]);
  EXPECT_GT(*std::max_element(renders[0].begin(), renders[0].end()), 4000);
}

// A staff channel whose voices all have one sample is panned straight from
// their values only while no insert would change them: each insert kind on
// it is heard.
TEST_F(ChunkRenderTest, OneSampleVoicesStillPassTheirChannelInserts) {
  struct Case {
    const char* name;
    void (*set)(EffectChannel&);
  };
  const Case cases[] = {
      {"none", [](EffectChannel&) {}},
      {"resonator",
       [](EffectChannel& c) {
         c.ResonatorOn = 1, c.ResonatorGain = 80;
         c.Frequency = c.FrequencyTarget = ResonatorCoefficient(800, 44100);
         c.Resonance = c.ResonanceTarget = ResonanceValue(50, 44100);
       }},
      {"distortion",
       [](EffectChannel& c) {
         c.DistortionOn = 1, c.DistortionThreshold = GetOverdriveThreshold(40), c.DistortionGain = 300;
         c.DistortionTone = 200;
       }},
      {"flanger",
       [](EffectChannel& c) {
         c.FlangerOn = 1, c.FlangerDelayMin = c.FlangerDelay = 150 << 16, c.FlangerDelayMax = 250 << 16;
         c.FlangerStep = 1 << 14, c.FlangerDepth = 128;
       }},
      {"bass and treble",
       [](EffectChannel& c) {
         c.EqualizerMode = 1, c.Bass = c.BassTarget = 9000;
         c.OutputGain = c.OutputGainTarget = 256, c.Limiter = kMixLimit;
       }},
      {"multiband", [](EffectChannel& c) {
         c.EqualizerMode = 2;
         for (int b = 0; b < 11; ++b) c.Bands[b].Gain = b % 2 ? 6.0f : -6.0f;
       }}};
  ScoreHandle score = NewScoreObject(nullptr);
  StaffHandle staff = NewStaff(score, kStandardStaff);
  std::vector<int16_t> plain;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    config_.Quality = 1;
    ASSERT_EQ(OpenEffectChannels(score, &config_), 1);
    ASSERT_TRUE(AllocateVoiceTable(8));
    k.set(Mixer().channels[1]);
    TestInstrument inst(MakeSineBlock(44100, 441, 44100, 69, true));
    Play(inst, 64)->Staff = staff;
    Play(inst, 71)->Staff = staff;
    const auto out = Render16(8);
    EXPECT_GT(*std::max_element(out.begin(), out.end()), 2000);
    if (plain.empty()) plain = out;
    else EXPECT_NE(out, plain);
    CloseEffectChannels();
    FreeVoiceTable();
  }
  DisposeScoreObject(score);
}

// Channels whose sum passes the limit are limited there: loud voices in
// step on many staff channels give a master that never turns over, wherever
// one voice alone is positive, all together stay at least as high.
TEST_F(ChunkRenderTest, LoudChannelsSumUpToTheLimit) {
  ScoreHandle score = NewScoreObject(nullptr);
  std::vector<StaffHandle> staves;
  for (int i = 0; i < 12; ++i) staves.push_back(NewStaff(score, kStandardStaff));
  std::vector<int16_t> renders[2];
  for (int all = 0; all < 2; ++all) {
    config_.Quality = 1;
    config_.BitsPerSample = 32;
    ASSERT_EQ(OpenEffectChannels(score, &config_), 1);
    ASSERT_TRUE(AllocateVoiceTable(16));
    TestInstrument inst(MakeSineBlock(44100, 441, 44100, 69, true));
    for (int i = 0; i < (all ? 12 : 1); ++i) Play(inst, 69)->Staff = staves[static_cast<size_t>(i)];
    std::vector<uint8_t> bytes(1760);
    for (int k = 0; k < 10; ++k) {
      MixEffectChannels(nullptr, bytes.data(), 1760);
      for (size_t i = 0; i < 1760; i += 4) {
        int32_t x;
        std::memcpy(&x, &bytes[i], 4);
        renders[all].push_back(static_cast<int16_t>(x >> 16));
      }
    }
    CloseEffectChannels();
    FreeVoiceTable();
  }
  DisposeScoreObject(score);
  ASSERT_EQ(renders[0].size(), renders[1].size());
  int16_t loudest = 0;
  for (size_t i = 0; i < renders[0].size(); ++i) {
    if (renders[0][i] > 0) {
      ASSERT_GE(renders[1][i], renders[0][i]) << i;
    }
    loudest = std::max(loudest, renders[1][i]);
  }
  EXPECT_EQ(loudest, 32767);  // the sum reached the limit
}

TEST_F(ChunkRenderTest, UnloopedVoiceEndsInsideTheChunk) {
  Open(16, 0);
  TestInstrument inst(MakeSineBlock(300, 441, 44100, 60, false));
  SynthVoice* v = Play(inst, 60);
  const auto out = Render16(3);
  EXPECT_EQ(v->State, kVoiceFree);
  for (size_t i = 2 * 310; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
}

TEST_F(ChunkRenderTest, DoubleRateQualityRendersTwiceTheFrames) {
  Open(16, 2);
  TestInstrument inst(MakeSineBlock(44100, 441, 44100, 60, true));
  SynthVoice* v = Play(inst, 72);  // increments are halved at quality 2
  EXPECT_EQ(v->BaseIncrement, 65536u);
  Render16(1);
  EXPECT_EQ(v->Position, 2u * 440);
  const auto out = Render16(20);
  EXPECT_NEAR(EstimateFrequency(out.data(), out.size(), 2, 44100), 882.0, 0.5);
}

TEST_F(ChunkRenderTest, OutputConversionAndSpeakers) {
  const int32_t full = (1 << 29) - 1;
  const int32_t samples[] = {0, full, -full - 1, 1 << 14};
  uint8_t out[16];
  uint32_t seed = 1;
  ConvertMixToOutput(samples, 4, 16, out, &seed);
  EXPECT_EQ(out[2] | (out[3] << 8), 0x7FFF);
  EXPECT_EQ(out[4] | (out[5] << 8), 0x8000);
  EXPECT_EQ(out[6] | (out[7] << 8), 1);
  ConvertMixToOutput(samples, 4, 24, out, &seed);
  EXPECT_EQ(out[3] | (out[4] << 8) | (out[5] << 16), 0x7FFFFF);
  ConvertMixToOutput(samples, 2, 32, out, &seed);
  int32_t v32;
  std::memcpy(&v32, out + 4, 4);
  EXPECT_EQ(v32, full << 2);
}

// Eight-bit output is dithered: a level halfway between two steps comes out
// as both, about equally often; an exact step and silence stay as they are.
TEST_F(ChunkRenderTest, EightBitOutputIsDithered) {
  const int32_t step = 1 << (kMixPrecision - 8);
  const struct {
    int32_t level;
    double mean;
    bool both;
  } cases[] = {{3 * step + step / 2, 131.5, true},
               {3 * step, 131, false},
               {0, 128, false},
               {-2 * step + step / 2, 126.5, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    std::vector<int32_t> samples(4096, c.level);
    std::vector<uint8_t> out(samples.size());
    uint32_t seed = 1;
    ConvertMixToOutput(samples.data(), static_cast<int32_t>(samples.size()), 8, out.data(), &seed);
    double sum = 0;
    for (uint8_t b : out) sum += b;
    EXPECT_NEAR(sum / static_cast<double>(out.size()), c.mean, 0.05);
    const auto [lo, hi] = std::minmax_element(out.begin(), out.end());
    EXPECT_EQ(*hi - *lo, c.both ? 1 : 0);
  }
}

// Plain stereo takes its own form; it gives the speaker walk's samples, the
// rear folded in or not, for frames of any count and samples up to the
// 32-bit ends (past the limit once folded).
TEST(MapSpeakersTest, PlainStereoMatchesTheSpeakerWalk) {
  uint32_t seed = 7;
  for (int32_t frames : {1, 2, 5, 131, 220}) {
    for (float width : {0.0f, 0.5f}) {
      SCOPED_TRACE(testing::Message() << frames << " frames, width " << width);
      std::vector<int32_t> mix(static_cast<size_t>(frames) * kMixChannels);
      for (size_t i = 0; i < mix.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const int32_t r = static_cast<int32_t>(seed);
        mix[i] = i % 7 == 3 ? (r < 0 ? INT32_MIN : INT32_MAX) : r >> (seed >> 29);
      }
      std::vector<int32_t> fast(static_cast<size_t>(frames) * 2, 5), walk(fast.size(), 6);
      MapSpeakers(mix.data(), frames, 0x3, 2, fast.data(), width);
      MapSpeakersByWalk(mix.data(), frames, 0x3, 2, walk.data(), width);
      EXPECT_EQ(fast, walk);
    }
  }
}

// A channel holding front values, panned from them under a still matrix,
// gets the frames the spread and then the panner give: base positions over
// the whole range, the panner's own positions held, values up to the 32-bit
// ends (limited once panned), chunks of odd lengths. The positions told
// still are those under which the panner's matrix does not move.
TEST(PanFrontValuesTest, MatchesTheSpreadThenThePanner) {
  struct Case {
    int32_t pan, fade;
    bool baseOnly;
    uint8_t panningOn, stereoFromCurve;
    int32_t stereo, stereoTarget, fadeFrom, fadeTarget;
    bool still;
  };
  const Case cases[] = {
      {64, 64, true, 0, 0, 0, 0, 0, 0, true},           {0, 0, false, 0, 0, 0, 0, 0, 0, true},
      {127, 127, false, 0, 0, 0, 0, 0, 0, true},        {20, 100, false, 0, 0, 0, 0, 0, 0, true},
      {64, 64, false, 1, 0, 9000, 9000, 3000, 3000, true}, {64, 30, false, 0, 1, -4000, -4000, 0, 99, true},
      {100, 64, false, 1, 1, 40000, 40000, -9000, -9000, true}, {64, 64, false, 1, 0, 9000, 9001, 3000, 3000, false},
      {64, 64, false, 1, 0, 9000, 9000, 3000, 2000, false}, {64, 64, false, 0, 0, 100, 200, 0, 5, true},
      {64, 127, false, 1, 0, 0, 0, 9000, 9000, true},
  };
  uint32_t seed = 3;
  for (const Case& k : cases) {
    for (int32_t frames : {1, 3, 6, 221}) {
      SCOPED_TRACE(testing::Message() << "pan " << k.pan << ", fade " << k.fade << ", stereo " << k.stereo << ", "
                                      << frames << " frames");
      EffectChannel c{};
      c.PanningOn = k.panningOn;
      c.StereoFromCurve = k.stereoFromCurve;
      c.Stereo = k.stereo, c.StereoTarget = k.stereoTarget, c.Fade = k.fadeFrom, c.FadeTarget = k.fadeTarget;
      int32_t stereo = -1, fade = -1;
      ASSERT_EQ(StillPanPosition(c, k.pan, k.fade, k.baseOnly, &stereo, &fade), k.still);
      if (!k.still) continue;
      std::vector<int32_t> panned(static_cast<size_t>(frames) * kMixChannels), fast;
      for (int32_t f = 0; f < frames; ++f) {
        seed = seed * 1664525u + 1013904223u;
        const int32_t r = static_cast<int32_t>(seed);
        panned[3 * frames + f] = f % 5 == 2 ? (r < 0 ? INT32_MIN : INT32_MAX) : r >> (seed >> 29);
      }
      fast = panned;
      SpreadFrontValues(panned.data(), frames);
      c.MixBuffer = panned.data();
      RunChannelPanning(&c, frames, k.pan, k.fade, k.baseOnly);
      float matrix[4][4];
      ComputeChannelPanMatrix(UsesInstrumentPanLaw(c, k.baseOnly), stereo, fade, matrix);
      const int64_t bound = PannedFrontBound(matrix, PeakMagnitude(fast.data() + 3 * frames, frames));
      const uint32_t levels = PanFrontValues(fast.data(), frames, matrix);
      EXPECT_EQ(fast, panned);
      int32_t meters[4];
      GetBufferLevels(panned.data(), kMixChannels, frames, meters);
      EXPECT_EQ(levels, static_cast<uint32_t>(meters[0] | meters[1] << 8 | meters[2] << 16 | meters[3] << 24));
      EXPECT_GE(bound, PeakMagnitude(panned.data(), frames * kMixChannels));
    }
  }
}

// The largest magnitude of values of any count (-2^31 counts as 2^31); the
// bound of panned front values holds up to the rounding, even for values one
// step below a float's; sums kept inside the limit add alike with or
// without limiting.
TEST(MixPeaksTest, PeaksBoundsAndAddsWithinTheLimit) {
  uint32_t seed = 11;
  auto next = [&seed] { return static_cast<int32_t>(seed = seed * 1664525u + 1013904223u); };
  for (int32_t count : {1, 7, 8, 9, 220, 883}) {
    std::vector<int32_t> v(static_cast<size_t>(count));
    for (int32_t& x : v) x = next() >> 4;
    uint32_t most = 0;
    for (int32_t x : v) most = std::max(most, static_cast<uint32_t>(std::abs(static_cast<int64_t>(x))));
    EXPECT_EQ(PeakMagnitude(v.data(), count), most) << count;
    v[count / 2] = INT32_MIN;
    EXPECT_EQ(PeakMagnitude(v.data(), count), 1u << 31) << count;
  }
  float matrix[4][4];
  for (int32_t stereo : {0, 9000, 16448, 32767}) {
    for (int32_t fade : {0, 64, 16512, 32767}) {
      ComputePanMatrix(stereo, fade, matrix);
      for (int32_t peak : {0, 1, 1000, (1 << 24) + 1, (1 << 29) - 1, 1 << 30, INT32_MAX}) {
        std::vector<int32_t> buffer(4 * 8, 0);
        for (int32_t f = 0; f < 8; ++f) buffer[3 * 8 + f] = f % 2 ? peak : -peak;
        const int64_t bound = PannedFrontBound(matrix, static_cast<uint32_t>(peak));
        PanFrontValues(buffer.data(), 8, matrix);
        EXPECT_GE(bound, PeakMagnitude(buffer.data(), 32)) << stereo << " " << fade << " " << peak;
        EXPECT_LE(bound, kMixLimit);
      }
    }
  }
  for (int32_t count : {3, 8, 880, 885}) {
    std::vector<int32_t> to(static_cast<size_t>(count)), from(to.size()), limited;
    for (size_t i = 0; i < to.size(); ++i) {
      to[i] = next() >> 2;  // within 2^29 each: no sum reaches the limit
      from[i] = i % 9 == 4 ? -(1 << 29) : next() >> 2;
    }
    limited = to;
    for (size_t i = 0; i < to.size(); ++i)
      limited[i] = static_cast<int32_t>(std::clamp<int64_t>(int64_t{limited[i]} + from[i], -kMixLimit, kMixLimit));
    AddWithinLimit(to.data(), from.data(), count);
    EXPECT_EQ(to, limited) << count;
  }
}

// The block resampler against the frame-by-frame reference: the same mix
// and the same voice state, chunk after chunk, over up- and down-sampling,
// loops with fractional ends, unlooped ends, cross-fades and amplitude
// ramps, into a buffer that already holds loud material near the limit.
// The front values spread into frames, and the pairs told as a scan of the
// frames finds them: chunks of odd lengths, silent or sounding only in the
// first frame, the last (past the groups of eight or of four) or throughout.
TEST(SpreadFrontValuesTest, FramesAndPairsMatchTheScan) {
  enum Fill { kSilent, kFirstOnly, kLastOnly, kAll };
  uint32_t seed = 99;
  for (int32_t frames : {1, 3, 4, 7, 12, 220, 221}) {
    for (Fill fill : {kSilent, kFirstOnly, kLastOnly, kAll}) {
      SCOPED_TRACE(testing::Message() << frames << " frames, fill " << fill);
      std::vector<int32_t> buffer(static_cast<size_t>(frames) * kMixChannels, 12345);
      std::vector<int32_t> front(static_cast<size_t>(frames));
      for (int32_t f = 0; f < frames; ++f) {
        seed = seed * 1664525u + 1013904223u;
        const bool sounds = fill == kAll || (fill == kFirstOnly && f == 0) || (fill == kLastOnly && f == frames - 1);
        front[f] = sounds ? static_cast<int32_t>(seed) >> 3 | 1 : 0;
        buffer[3 * frames + f] = front[f];
      }
      const uint8_t pairs = SpreadFrontValues(buffer.data(), frames);
      for (int32_t f = 0; f < frames; ++f) {
        const int32_t* frame = &buffer[f * kMixChannels];
        ASSERT_EQ(frame[0], front[f]) << f;
        ASSERT_EQ(frame[1], front[f]) << f;
        ASSERT_EQ(frame[2], 0) << f;
        ASSERT_EQ(frame[3], 0) << f;
      }
      EXPECT_EQ(pairs, PackPairSamples(ScanColumnPairs(buffer.data(), frames)));
    }
  }
}

TEST(ResampleVoiceTest, MatchesTheFrameByFrameReference) {
  struct Case {
    const char* name;
    uint32_t increment;
    bool loop;
    uint32_t loopFraction;  // top byte of the loop end
    int16_t weight;         // 256: one sample
    uint32_t startFrame;
    int32_t frames;         // per chunk (440: double rate)
  };
  const Case cases[] = {
      {"far below", 9000, true, 0, 256, 0, 220},
      {"just below", 65532, true, 0x80, 256, 0, 220},
      {"unison", 65536, true, 0, 256, 0, 220},
      {"just above", 65540, true, 0x40, 256, 0, 220},
      {"fifth above", 98184, true, 0xC0, 256, 0, 440},
      {"octave above", 131072, true, 0, 256, 0, 220},
      {"two octaves above", 262144, true, 0x10, 256, 0, 220},
      {"twelfth above", 196000, true, 0x30, 256, 0, 220},
      {"far above", 900000, true, 0x60, 256, 0, 220},
      {"cross-fade far above", 300000, true, 0x50, 180, 0, 220},
      {"unlooped below", 47000, false, 0, 256, 0, 220},
      {"unlooped above", 120000, false, 0, 256, 0, 220},
      {"start near the end", 70000, false, 0, 256, 2950, 220},
      {"cross-fade", 80000, true, 0x20, 100, 0, 220},
      {"cross-fade below", 30000, true, 0, 0, 0, 440},
      {"odd weight", 60000, true, 0, -300, 0, 220},
      // Chunks of odd lengths end the vector stretches in part-filled groups.
      {"far below, odd chunks", 21000, true, 0x90, 256, 0, 13},
      {"below, odd chunks", 50000, true, 0, 256, 0, 221},
      {"above, odd chunks", 100001, true, 0x20, 256, 7, 37},
      {"twice above, odd chunks", 170000, true, 0x70, 256, 0, 219},
      {"far above, odd chunks", 230000, true, 0, 256, 3, 9},
  };
  constexpr int32_t kFrames = 3000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Handle a = NewSampleBlock(kFrames, 16, RateCodeFromHz(44100));
    Handle b = NewSampleBlock(kFrames, 16, RateCodeFromHz(44100));
    auto* da = static_cast<int16_t*>(SampleBlockData(a));
    auto* db = static_cast<int16_t*>(SampleBlockData(b));
    uint32_t seed = 12345;
    for (int32_t i = 0; i <= kFrames; ++i) {
      seed = seed * 1664525u + 1013904223u;
      // Full-scale extremes and noise, so the products reach their widest.
      da[i] = i % 97 == 0 ? int16_t{-32768} : i % 89 == 0 ? int16_t{32767} : static_cast<int16_t>(seed >> 16);
      db[i] = static_cast<int16_t>(std::lround(30000 * std::sin(i * 0.05)));
    }
    SynthVoice voice{};
    voice.Sample = a;
    voice.SecondSample = c.weight != 256 ? b : nullptr;
    voice.SampleWeight = c.weight;
    voice.Increment = c.increment;
    voice.Position = c.startFrame * 2;
    voice.EndPosition = c.loop ? 2 * 2900 : 2 * kFrames - 2;
    voice.LoopLength = c.loop ? 2 * 2000 : 0;
    voice.LoopEndFraction = static_cast<uint16_t>(c.loopFraction << 8);
    voice.State = kVoiceSounding;
    std::vector<int32_t> mixA(static_cast<size_t>(c.frames) * kMixChannels);
    for (int chunk = 0; chunk < 60 && voice.State != kVoiceFree; ++chunk) {
      SCOPED_TRACE(chunk);
      for (size_t i = 0; i < mixA.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        mixA[i] = i % 7 == 0 ? (i % 2 ? kMixLimit - 1000 : -kMixLimit + 1000) : static_cast<int32_t>(seed) >> 2;
      }
      std::vector<int32_t> mixB = mixA;
      const int16_t target = static_cast<int16_t>((chunk * 7919) % 32768);
      // Every fourth chunk holds its amplitude.
      voice.AmplitudeSlope = chunk % 4 == 1 ? 0 : (target - voice.PreviousAmplitude) * 65536 / c.frames;
      SynthVoice expected = voice;
      // A one-sample voice into a channel's front values: added onto the
      // front pair, or (every third chunk) onto silence, with stale values
      // the voice must overwrite. Some chunks add onto quiet values, whose
      // sums cannot reach the limit.
      SynthVoice frontVoice = voice;
      const bool first = chunk % 3 == 0;
      const bool quiet = chunk % 5 >= 3;
      std::vector<int32_t> frontExpected = mixA;
      int32_t peak = 0;
      for (size_t i = 0; i < frontExpected.size(); i += kMixChannels) {
        const int32_t before = first ? 0 : quiet ? frontExpected[i] / 8 : frontExpected[i];
        frontExpected[i + 1] = frontExpected[i] = before;
        peak = std::max(peak, std::abs(before));
      }
      std::vector<int32_t> front(static_cast<size_t>(c.frames));
      for (int32_t f = 0; f < c.frames; ++f) front[f] = first ? 0x5A5A5A5A : frontExpected[f * kMixChannels];
      if (first) peak = 12345;  // ignored
      ResampleVoice(&voice, mixA.data(), c.frames);
      reference::ReferenceResampleVoice(&expected, mixB.data(), c.frames);
      ASSERT_EQ(mixA, mixB);
      if (c.weight == 256) {
        SynthVoice frontReference = frontVoice;
        reference::ReferenceResampleVoice(&frontReference, frontExpected.data(), c.frames);
        ResampleVoiceFront(&frontVoice, front.data(), c.frames, first, peak);
        for (int32_t f = 0; f < c.frames; ++f) {
          ASSERT_EQ(front[f], frontExpected[f * kMixChannels]) << "frame " << f;
          ASSERT_EQ(front[f], frontExpected[f * kMixChannels + 1]) << "frame " << f;
          ASSERT_LE(std::abs(front[f]), peak) << "frame " << f;
        }
        ASSERT_EQ(frontVoice.Position, expected.Position);
        ASSERT_EQ(frontVoice.PhaseFraction, expected.PhaseFraction);
        ASSERT_EQ(frontVoice.LastSample, expected.LastSample);
        ASSERT_EQ(frontVoice.State, expected.State);
      }
      ASSERT_EQ(voice.Position, expected.Position);
      ASSERT_EQ(voice.PhaseFraction, expected.PhaseFraction);
      ASSERT_EQ(voice.LastSample, expected.LastSample);
      ASSERT_EQ(voice.PreviousAmplitude, expected.PreviousAmplitude);
      ASSERT_EQ(voice.State, expected.State);
    }
    DisposeHandle(a);
    DisposeHandle(b);
  }
}

}  // namespace
