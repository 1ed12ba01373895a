// The additive spectral synthesis: row choice, the formant warp, the
// partial bank's amplitudes and phases, cross-fades, the breath before a
// phrase, and repeatable renders.
#include "voice/synthesis/additive_synthesis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/memory/memory.h"
#include "synth/singing/formant_test_support.h"
#include "voice/voice_init.h"
#include "voice/presets/voice_parameters.h"

namespace {

// A spectral fragment owning its rows (each row a function of its index).
struct TestFragment {
  VoiceFragment record{};
  std::vector<float> spectra;
  TestFragment(const char* name, uint32_t kind, int32_t rows, int32_t size = 256, int16_t step = 256) {
    std::strncpy(record.name, name, kFragmentIdSize - 1);
    record.kind = kind;
    record.parametric = 0;
    SpectralFragmentPart& s = record.variant.spectral;
    s.NbSpectre = static_cast<int16_t>(rows);
    s.TailleSpectre = static_cast<int16_t>(size);
    s.StepLength = step;
    s.PowerStart = s.PowerMax = 100.0f;
    s.BeginTrans = s.EndTrans = 20;
    spectra.assign(static_cast<size_t>(rows) * size, 0.0f);
    s.spectra = rows > 0 ? spectra.data() : nullptr;
  }
  // A smooth vowel-like envelope with peaks at f1 and f2, scaled.
  void Formants(double f1, double f2, double scale = 1e8) {
    const int32_t size = record.variant.spectral.TailleSpectre;
    for (int32_t r = 0; r < record.variant.spectral.NbSpectre; ++r)
      for (int32_t b = 0; b < size; ++b) {
        const double f = b * 44100.0 / 512.0;
        const double v = 1.0 / (1.0 + std::pow((f - f1) / 80.0, 2)) + 0.5 / (1.0 + std::pow((f - f2) / 120.0, 2)) +
                         0.02;
        spectra[static_cast<size_t>(r) * size + b] = static_cast<float>(scale * v);
      }
  }
  VoiceFragment* get() { return &record; }
};

class AdditiveSynthesis : public ::testing::Test {
 protected:
  void SetUp() override {
    InitVoiceLayer();
    ResetVoiceParameters();
    GetVoiceParameters(&voice);
    voice.fragments = nullptr;
    InitAdditiveTables();
  }
  void TearDown() override {
    if (set.records) DisposeHandle(set.records);
  }
  // A set of plain copies of the fragments (their spectra stay the fixtures').
  void MakeSet(std::initializer_list<VoiceFragment*> fragments) {
    set.records = NewHandleClearTagged(static_cast<int32_t>(fragments.size() * sizeof(VoiceFragment)), kFragmentSetTag);
    VoiceFragment* out = reinterpret_cast<VoiceFragment*>(*set.records);
    for (VoiceFragment* f : fragments) *out++ = *f;
  }
  VoiceParameters voice{};
  VoiceFragmentSet set{1, nullptr};
  SpectralFrameTiming timing{0, 0.0f, 1.0f};
};

TEST_F(AdditiveSynthesis, RowChoice) {
  struct Case {
    const char* name;
    uint32_t kind;
    int32_t rows;
    int16_t step;
    int32_t position, length;
    int32_t row;
    float fraction;
  };
  const Case cases[] = {
      // A vowel stretches over its event.
      {"vowel start", 0, 10, 256, 0, 1000, 0, 0.0f},
      {"vowel middle", 0, 10, 256, 250, 1000, 2, 0.5f},
      {"vowel last row", 0, 10, 256, 950, 1000, 9, 0.0f},
      // Others play at their rate: 44 samples a millisecond, 176 a row.
      {"consonant", 1, 4, 176, 8, 1000, 2, 0.0f},
      {"kind 3 holds its last row", 3, 4, 176, 90, 1000, 3, 0.0f},  // row 22 would turn back to 1
      {"kind 1 turns back", 1, 4, 176, 16, 1000, 3, 0.0f},  // row 4 -> 2
      {"kind 1 turns back again", 1, 4, 176, 24, 1000, 1, 0.0f},
      {"kind 1 comes round", 1, 4, 176, 28, 1000, 0, 0.0f},  // row 7: 7 mod 7
      {"step 0 counts as 256", 2, 8, 0, 12, 1000, 2, 0.0f},
      {"no spectra", 0, 0, 256, 10, 100, -1, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestFragment f("a", c.kind, c.rows, 16, c.step);
    float fraction = -1.0f;
    EXPECT_EQ(c.row, SpectrumRowAt(f.get(), 44, c.position, c.length, &fraction));
    EXPECT_NEAR(c.fraction, fraction, 1e-5);
  }
}

TEST_F(AdditiveSynthesis, WarpMovesTheBreakpoints) {
  struct Case {
    const char* name;
    float coeffF1, lips;
    int32_t bin;
    double sourceBin;
  };
  const double binHz = 44100.0 / 512.0;
  const Case cases[] = {
      // Bin 4 (344.5 Hz) lies above 310 Hz, unwarped.
      {"neutral", 1.0f, 1.0f, 4, 4.0},
      // coeffF1 1.2 moves 310 Hz to 372: 344.5 Hz comes from 287.1 Hz.
      {"first formant up", 1.2f, 1.0f, 4, 4 * 310.0 / 372.0},
      // Closed lips lower the first two targets: 310 x 0.8 = 248 Hz.
      {"lips", 1.0f, 0.8f, 2, (2 * binHz / 248.0 * 310.0) / binHz},
      // They move the third by half as much: 1200 and 2160 Hz for 1500 and 2400.
      {"lips, third breakpoint", 1.0f, 0.8f, 20, (1500 + (20 * binHz - 1200) * 900 / 960) / binHz},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    voice.coeffF[0] = c.coeffF1;
    float envelope[kEnvelopeBins];
    for (int32_t b = 0; b < kEnvelopeBins; ++b) envelope[b] = static_cast<float>(b);
    WarpSpectralEnvelope(&voice, envelope, c.lips);
    EXPECT_NEAR(c.sourceBin, envelope[c.bin], 1e-3);
  }
  // A small coeffF5 folds the top segment so that the last bin maps past
  // bin 255: it holds at the last bin's value instead of reading beyond it.
  voice.coeffF[0] = 1.0f;
  voice.coeffF[4] = 0.5f;
  float envelope[kEnvelopeBins];
  for (int32_t b = 0; b < kEnvelopeBins; ++b) envelope[b] = static_cast<float>(b);
  WarpSpectralEnvelope(&voice, envelope, 1.0f);
  EXPECT_NEAR(255.0, envelope[255], 0.2);
  for (int32_t b = 1; b < kEnvelopeBins; ++b) EXPECT_GE(envelope[b], envelope[b - 1]) << b;
}

TEST_F(AdditiveSynthesis, PartialsAboveFifteenKilohertzAreSilent) {
  PartialBank bank{};
  float envelope[kEnvelopeBins];
  std::fill(envelope, envelope + kEnvelopeBins, 1e6f);
  std::vector<int16_t> out(44);
  RenderPartials(&voice, &bank, envelope, out.data(), 44, true, 200.0f, 128.0f, 0.0f);
  for (int32_t k = 0; k < 74; ++k) EXPECT_GT(bank.amplitude[k], 0.0f) << k;
  for (int32_t k = 75; k < kPartialCount; ++k) EXPECT_EQ(0.0f, bank.amplitude[k]) << k;
}

TEST_F(AdditiveSynthesis, LevelFavoursLowOrMiddlePartials) {
  struct Case {
    float level;
    double lowFactor, middleFactor;
  };
  // v = level / 256: above a half the 1-4 kHz partials rise by (v - 0.5) x 12 + 1,
  // otherwise those below 1 kHz by (0.5 - v) x 3 + 1.
  const Case cases[] = {{64.0f, 1.75, 1.0}, {128.0f, 1.0, 1.0}, {192.0f, 1.0, 4.0}, {512.0f, 1.0, 7.0}};
  float envelope[kEnvelopeBins];
  std::fill(envelope, envelope + kEnvelopeBins, 1e6f);
  auto ratio = [&](float level) {
    PartialBank bank{};  // the same seed each time: the same partial frequencies
    std::vector<int16_t> out(44);
    RenderPartials(&voice, &bank, envelope, out.data(), 44, true, 250.0f, level, 0.0f);
    // Partial 2 (750 Hz) against partial 7 (2000 Hz), both past the low tilt.
    return std::pair<double, double>(bank.amplitude[6], bank.amplitude[7] / double(bank.amplitude[2]));
  };
  const double reference = ratio(128.0f).second;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    EXPECT_NEAR(reference * c.middleFactor / c.lowFactor, ratio(c.level).second, 1e-3 * reference);
  }
}

TEST_F(AdditiveSynthesis, LowPartialTiltAndNormalisation) {
  struct Case {
    float graveAigu;
    double b;  // 50 / F0 + graveAigu / 5, limited to -1 .. 3
  };
  const Case cases[] = {{0.0f, 0.2}, {10.0f, 2.2}, {20.0f, 3.0}, {-20.0f, -1.0}};
  float envelope[kEnvelopeBins];
  std::fill(envelope, envelope + kEnvelopeBins, 1e6f);
  // The open ratio weighs partial k by (open_ratio - 50) (75 - k) / 7500 + 0.5.
  auto openWeight = [&](int32_t k) { return (voice.open_ratio - 50.0) * (75 - k) / 7500.0 + 0.5; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.graveAigu);
    voice.graveAigu = c.graveAigu;
    PartialBank bank{};
    std::vector<int16_t> out(44);
    RenderPartials(&voice, &bank, envelope, out.data(), 44, true, 250.0f, 128.0f, 0.0f);
    const double a6 = bank.amplitude[6] / openWeight(6);
    EXPECT_NEAR((1 + c.b) * openWeight(0), bank.amplitude[0] / a6, 1e-4);
    EXPECT_NEAR((1 + c.b / 3) * openWeight(3), bank.amplitude[3] / a6, 1e-4);
    EXPECT_NEAR((1 + c.b / 5) * openWeight(5), bank.amplitude[5] / a6, 1e-4);
    // The amplitudes add up to a third of the envelope's sum.
    double sum = 0.0;
    for (float a : bank.amplitude) sum += a;
    EXPECT_NEAR(256 * 1e6 / 3, sum, 256 * 1e6 / 3 * 1e-5);
  }
}

// The colouring a measurement divides out is the one the bank sings: on a
// flat envelope the partials stand in its proportions, whatever the level,
// pitch and low-partial setting.
TEST_F(AdditiveSynthesis, PartialColouringIsTheBanksOwn) {
  struct Case {
    float level, pitchHz, graveAigu;
  };
  const Case cases[] = {{95.0f, 220.0f, 0.0f}, {64.0f, 261.6f, 5.0f}, {200.0f, 230.0f, -3.0f}, {128.0f, 110.0f, 0.0f}};
  float envelope[kEnvelopeBins];
  std::fill(envelope, envelope + kEnvelopeBins, 1e6f);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.level << " at " << c.pitchHz << " Hz, graveAigu " << c.graveAigu);
    voice.graveAigu = c.graveAigu;
    PartialBank bank{};
    std::vector<int16_t> out(44);
    RenderPartials(&voice, &bank, envelope, out.data(), 44, true, c.pitchHz, c.level, 0.0f);
    const double reference = bank.amplitude[6] / PartialColouring(&voice, 6, 7 * c.pitchHz, c.pitchHz, c.level);
    for (int32_t k = 0; k < 20; ++k) {
      // The partials' jitter may carry one across a border of the level's lift.
      const double hz = (k + 1) * c.pitchHz;
      if (std::fabs(hz - 1000.0) < 0.3 * c.pitchHz || std::fabs(hz - 4000.0) < 0.3 * c.pitchHz) continue;
      EXPECT_NEAR(reference * PartialColouring(&voice, k, hz, c.pitchHz, c.level), bank.amplitude[k],
                  1e-4 * bank.amplitude[k])
          << k;
    }
  }
  EXPECT_EQ(0.0, PartialColouring(&voice, 80, 16000.0, 200.0, 95.0f));
}

TEST_F(AdditiveSynthesis, HighPartialsOfAHighPitchKeepTheirPhaseStep) {
  PartialBank bank{};
  float envelope[kEnvelopeBins];
  std::fill(envelope, envelope + kEnvelopeBins, 1e6f);
  std::vector<int16_t> out(44 * 4);
  for (int32_t block = 0; block < 4; ++block)
    RenderPartials(&voice, &bank, envelope, out.data() + block * 44, 44, true, 1000.0f, 128.0f, 0.0f);
  // 150 x 1000 Hz is 3.65e9 table steps of 16.16 a sample, beyond 32 bits.
  EXPECT_GT(bank.increment[149], int64_t{1} << 31);
  EXPECT_NEAR(150000.0 * 16384.0 * 65536.0 / 44100.0, double(bank.increment[149]), 150000.0 * 0.5 * 24347.0);
  for (int32_t k = 0; k < kPartialCount; ++k) EXPECT_LT(bank.phase[k], 1u << 30) << k;
}

// One partial (the envelope sounds only near 1 kHz) against the plain
// oscillator it stands for, whose rate steps sample by sample from the old
// pitch to the new: each block ends on that oscillator's phase exactly, so
// nothing breaks between blocks; within a block the samples keep to it
// within what turning at the mean rate can move them (none while the pitch
// holds).
TEST_F(AdditiveSynthesis, APartialKeepsToItsSteppedOscillator) {
  PartialBank bank{};
  InitPartials(&bank);
  float envelope[kEnvelopeBins] = {};
  for (int32_t b = 10; b <= 13; ++b) envelope[b] = 5e8f;
  const float pitches[] = {1000, 1000, 1000, 1010, 1030, 1030, 995};
  std::vector<int16_t> out(44);
  for (size_t block = 0; block < std::size(pitches); ++block) {
    SCOPED_TRACE(testing::Message() << "block " << block << " at " << pitches[block] << " Hz");
    const uint32_t phase0 = bank.phase[0];
    const int64_t increment0 = bank.increment[0];
    const float amplitude0 = bank.amplitude[0];
    RenderPartials(&voice, &bank, envelope, out.data(), 44, true, pitches[block], 128.0f, 0.0f);
    for (int32_t k = 1; k < kPartialCount; ++k) ASSERT_EQ(0.0f, bank.amplitude[k]) << k;
    const int64_t step = (bank.increment[0] - increment0) / 44;
    const double a1 = bank.amplitude[0];
    // Turning at the mean rate strays at most step x 44^2 / 8 table steps.
    const double stray = std::fabs(static_cast<double>(step)) * 44.0 * 44.0 / 8.0 * 2.0 * M_PI / 1073741824.0;
    uint32_t phase = phase0;
    int64_t increment = increment0;
    for (int32_t n = 0; n < 44; ++n) {
      const double a = amplitude0 + (a1 - amplitude0) * n / 44.0;
      const double expected = a * std::cos(2.0 * M_PI * phase / 1073741824.0) / 32768.0;
      EXPECT_NEAR(expected, out[static_cast<size_t>(n)], 1.5 + a / 32768.0 * (stray + 2e-4)) << n;
      phase = static_cast<uint32_t>((static_cast<int64_t>(phase) + increment) & 0x3FFFFFFF);
      increment += step;
    }
    EXPECT_EQ(phase, bank.phase[0]) << "the block ends on the stepped phase";
    if (block > 0) {
      EXPECT_GT(a1 / 32768.0, 10000.0) << "loud enough to tell";
    }
  }
}

TEST_F(AdditiveSynthesis, AFragmentWithoutSpectraSingsSilence) {
  TestFragment empty("a", 0, 0);
  PartialBank bank{};
  std::vector<int16_t> out(44, 999);
  RenderSpectralFrame(&set, &voice, &bank, empty.get(), -1, nullptr, -1, -1, 10, 100, 90.0f, out.data(), 44, true,
                      220.0f, 1.0f, timing);
  EXPECT_EQ(std::vector<int16_t>(44, 0), out);
  std::vector<int16_t> kept(44, 999);
  RenderSpectralFrame(&set, &voice, &bank, empty.get(), -1, nullptr, -1, -1, 10, 100, 90.0f, kept.data(), 44, false,
                      220.0f, 1.0f, timing);
  EXPECT_EQ(std::vector<int16_t>(44, 999), kept);
}

// Renders ms of a fragment with a fresh bank; the other choir voices add.
std::vector<int16_t> RenderMs(const VoiceFragmentSet& set, const VoiceParameters& voice, VoiceFragment* a,
                              VoiceFragment* next, int32_t ms, int32_t length, const SpectralFrameTiming& timing,
                              int32_t blocks = 3) {
  PartialBank bank{};
  std::vector<int16_t> out(44 * blocks);
  for (int32_t b = 0; b < blocks; ++b)
    RenderSpectralFrame(&set, &voice, &bank, a, -1, next, -1, -1, ms, length, 90.0f, out.data() + 44 * b, 44, true,
                        220.0f, 1.0f, timing);
  return out;
}

TEST_F(AdditiveSynthesis, CrossFadeTowardTheNextFragment) {
  TestFragment a("a", 0, 4), i("i", 0, 4);
  a.Formants(700, 1100);
  i.Formants(300, 2300);
  MakeSet({a.get(), i.get()});
  // At the end of a's event only i's first row sounds, at its starting power;
  // before the window only a.
  const std::vector<int16_t> end = RenderMs(set, voice, a.get(), i.get(), 100, 100, timing);
  const std::vector<int16_t> iAlone = RenderMs(set, voice, i.get(), nullptr, 0, 100, timing);
  EXPECT_EQ(iAlone, end);
  const std::vector<int16_t> before = RenderMs(set, voice, a.get(), i.get(), 20, 100, timing);
  const std::vector<int16_t> aAlone = RenderMs(set, voice, a.get(), nullptr, 20, 100, timing);
  EXPECT_EQ(aAlone, before);
  const std::vector<int16_t> middle = RenderMs(set, voice, a.get(), i.get(), 90, 100, timing);
  EXPECT_NE(aAlone, middle);
  EXPECT_NE(iAlone, middle);
  EXPECT_GT(RmsDb(end, 0, end.size()), -50.0);
}

// The lowest two envelope peaks of a sung fragment, measured on the sound:
// closed-phase prediction does not apply to partials, so the harmonic
// amplitudes are read from a spectrum and their largest ones located.
TEST_F(AdditiveSynthesis, SungVowelFollowsItsEnvelope) {
  TestFragment a("a", 0, 8);
  a.Formants(700, 1200);
  MakeSet({a.get()});
  PartialBank bank{};
  std::vector<int16_t> out(44 * 1000);
  for (int32_t ms = 0; ms < 1000; ++ms)
    RenderSpectralFrame(&set, &voice, &bank, a.get(), -1, nullptr, -1, -1, ms, 1000, 90.0f, out.data() + 44 * ms, 44,
                        true, 220.0f, 1.0f, timing);
  // Harmonic amplitudes by correlation over the second half.
  auto harmonic = [&](int32_t h) {
    double re = 0.0, im = 0.0;
    for (size_t n = out.size() / 2; n < out.size(); ++n) {
      const double w = 2.0 * M_PI * 220.0 * h * n / 44100.0;
      re += out[n] * std::cos(w);
      im += out[n] * std::sin(w);
    }
    return std::hypot(re, im);
  };
  // 660 Hz (3rd) beats 440 and 880; 1100 and 1320 beat 1540.
  EXPECT_GT(harmonic(3), harmonic(2));
  EXPECT_GT(harmonic(3), harmonic(4));
  EXPECT_GT(std::max(harmonic(5), harmonic(6)), harmonic(7));
  EXPECT_GT(harmonic(5), harmonic(8) * 1.5);
  EXPECT_GT(RmsDb(out, 0, out.size()), -40.0);
}

TEST_F(AdditiveSynthesis, RendersRepeatExactly) {
  TestFragment a("a", 0, 6), s("s", 1, 3, 256, 176);
  a.Formants(650, 1100);
  s.Formants(4000, 6000, 3e7);
  s.record.variant.spectral.NoiseRatio = 200;
  MakeSet({a.get(), s.get()});
  auto render = [&] {
    PartialBank bank{};
    std::vector<int16_t> out(44 * 200);
    for (int32_t ms = 0; ms < 200; ++ms) {
      VoiceFragment* f = ms < 120 ? a.get() : s.get();
      RenderSpectralFrame(&set, &voice, &bank, f, -1, ms < 120 ? s.get() : nullptr, -1, -1, ms % 120, 120, 90.0f,
                          out.data() + 44 * ms, 44, true, 233.0f, 1.0f, timing);
    }
    return out;
  };
  EXPECT_EQ(render(), render());
}

TEST_F(AdditiveSynthesis, LipsCloseAndOpen) {
  TestFragment m("m", 4, 2), a("a", 0, 2);
  m.Formants(300, 1200);
  a.Formants(700, 1100);
  m.record.variant.spectral.CloseLips = 1.0f;  // toward 1 - 0.42 at 0.22 a millisecond
  MakeSet({m.get(), a.get()});
  PartialBank bank{};
  std::vector<int16_t> out(44);
  RenderSpectralFrame(&set, &voice, &bank, m.get(), -1, nullptr, -1, -1, 0, 100, 90.0f, out.data(), 44, true, 220.0f,
                      1.0f, timing);
  EXPECT_NEAR(1.0 + (0.58 - 1.0) * 0.22, bank.lips, 1e-6);
  for (int32_t ms = 1; ms < 60; ++ms)
    RenderSpectralFrame(&set, &voice, &bank, m.get(), -1, nullptr, -1, -1, ms, 100, 90.0f, out.data(), 44, true,
                        220.0f, 1.0f, timing);
  EXPECT_NEAR(0.58, bank.lips, 1e-4);
  const float closed = bank.lips;
  RenderSpectralFrame(&set, &voice, &bank, a.get(), -1, nullptr, -1, -1, 0, 100, 90.0f, out.data(), 44, true, 220.0f,
                      1.0f, timing);
  EXPECT_NEAR(closed + (1.0 - closed) * 0.04, bank.lips, 1e-6);
  RenderSpectralFrame(&set, &voice, &bank, nullptr, -1, nullptr, -1, -1, 0, 100, 90.0f, out.data(), 44, true, 220.0f,
                      1.0f, timing);
  EXPECT_EQ(1.0f, bank.lips);
}
TEST_F(AdditiveSynthesis, CrossFadeScalesTheNoise) {
  // Half way through the cross-fade the played fragment's noise counts half:
  // the partials spread as with a fragment of half that noise.
  TestFragment a("a", 0, 4), i("i", 0, 4), half("h", 0, 4);
  a.Formants(700, 1100);
  i.Formants(300, 2300);
  half.Formants(700, 1100);
  a.record.variant.spectral.NoiseRatio = 400;     // 1.03
  half.record.variant.spectral.NoiseRatio = 194;  // 0.515
  MakeSet({a.get(), i.get(), half.get()});
  PartialBank fading{}, reference{};
  std::vector<int16_t> out(44);
  RenderSpectralFrame(&set, &voice, &fading, a.get(), -1, i.get(), -1, -1, 90, 100, 90.0f, out.data(), 44, true,
                      220.0f, 1.0f, timing);
  RenderSpectralFrame(&set, &voice, &reference, half.get(), -1, nullptr, -1, -1, 10, 100, 90.0f, out.data(), 44, true,
                      220.0f, 1.0f, timing);
  for (int32_t k = 0; k < kPartialCount; ++k) EXPECT_EQ(reference.increment[k], fading.increment[k]) << k;
}

// ---- Formant glides ----------------------------------------------------------

// The envelope bin of the highest peak between lo and hi Hz.
int32_t PeakBin(const float* envelope, double lo, double hi) {
  const double binHz = 44100.0 / 512.0;
  int32_t best = static_cast<int32_t>(std::ceil(lo / binHz));
  for (int32_t b = best; b * binHz <= hi && b < kEnvelopeBins; ++b)
    if (envelope[b] > envelope[best]) best = b;
  return best;
}

// The second formant's peak, millisecond by millisecond, over a vowel
// event: it holds the vowel's own where nothing moves it, and where it
// moves (a glide into the next vowel, away from a consonant's loci or
// toward them) it goes one way, a bin at most a millisecond, and passes
// through the bins between its ends rather than jumping.
TEST_F(AdditiveSynthesis, FormantsGlideRatherThanJump) {
  const double binHz = 44100.0 / 512.0;
  const float kA[6] = {700, 1100, 2500, 3300, 3750, 4900}, kI[6] = {300, 2300, 3000, 3600, 3750, 4900};
  const float kT[6] = {400, 1600, 2600, 3300, 3750, 4900}, kP[6] = {400, 1100, 2150, 3300, 3750, 4900};
  TestFragment a("a", 0, 4), i("I", 0, 4);
  a.Formants(kA[0], kA[1]);
  i.Formants(kI[0], kI[1]);
  std::copy(kA, kA + 6, a.record.variant.spectral.formants);
  std::copy(kI, kI + 6, i.record.variant.spectral.formants);
  MakeSet({a.get(), i.get()});
  auto bin = [&](double hz) { return static_cast<int32_t>(std::lround(hz / binHz)); };
  struct Case {
    const char* name;
    VoiceFragment* own;
    VoiceFragment* next;
    const float* from;
    const float* toward;
    int32_t glideMs;
    int32_t length;
    int32_t moveFrom, moveTo;  // the ms over which F2 moves
    double startHz, endHz;     // F2 at those ms
  };
  const double iFromT = std::sqrt(1600.0 * 2300.0), aTowardP = 1100.0;
  const int32_t g = kConsonantGlideMs;
  const Case cases[] = {
      {"diphthong a-I", a.get(), i.get(), nullptr, nullptr, 150, 400, 250, 400, 1100, 2300},
      {"I after t", i.get(), nullptr, kT, nullptr, 0, 300, 0, g, iFromT, 2300},
      {"I before t", i.get(), nullptr, nullptr, kT, 0, 300, 300 - g, 300, 2300, iFromT},
      // p's F2 is a's own: a's F2 holds (F1 and F3 move).
      {"a before p", a.get(), nullptr, nullptr, kP, 0, 300, 300 - g, 300, 1100, aTowardP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpectralFrameTiming t = timing;
    t.fromFormants = c.from, t.towardFormants = c.toward, t.glideMs = c.glideMs;
    PartialBank bank{};
    std::vector<int32_t> peaks;
    for (int32_t ms = 0; ms <= c.length; ++ms) {
      float envelope[kEnvelopeBins], noise = 0.0f;
      ComposeSpectralEnvelope(&set, &voice, &bank, c.own, -1, c.next, -1, -1, ms, c.length, 1.0f, t, envelope,
                              &noise);
      peaks.push_back(PeakBin(envelope, 900, 2700));
    }
    const int32_t own = bin(c.own == a.get() ? kA[1] : kI[1]);
    EXPECT_NEAR(bin(c.startHz), peaks[static_cast<size_t>(c.moveFrom)], 1);
    EXPECT_NEAR(bin(c.endHz), peaks[static_cast<size_t>(c.moveTo)], 1);
    const int32_t direction = c.endHz > c.startHz ? 1 : -1;
    for (int32_t ms = 1; ms <= c.length; ++ms) {
      const int32_t step = peaks[static_cast<size_t>(ms)] - peaks[static_cast<size_t>(ms - 1)];
      if (ms <= c.moveFrom || ms > c.moveTo) {
        EXPECT_EQ(own, peaks[static_cast<size_t>(ms)]) << "held at " << ms;
      } else {
        EXPECT_GE(step * direction, 0) << "turned back at " << ms;
        EXPECT_LE(std::abs(step), 1) << "jumped at " << ms;
      }
    }
  }
}

// ---- The breath -------------------------------------------------------------

struct BreathSink {
  int32_t silenceMs = 0;
  std::vector<int16_t> samples;
  std::vector<char> order;  // 's' silence, 'b' breath block
  static void Silence(void* sink, int32_t ms) {
    auto* s = static_cast<BreathSink*>(sink);
    s->silenceMs += ms;
    s->order.push_back('s');
  }
  static void Samples(void* sink, const int16_t* samples, int32_t count) {
    auto* s = static_cast<BreathSink*>(sink);
    s->samples.insert(s->samples.end(), samples, samples + count);
    if (s->order.empty() || s->order.back() != 'b') s->order.push_back('b');
  }
};

TEST_F(AdditiveSynthesis, BreathLength) {
  struct Case {
    int32_t silence, breath, length;
  };
  // A 300-ms silence before a 400-ms breath is all breath, before a 700-ms
  // one all silence; a long silence takes at most one and a half breaths.
  const Case cases[] = {{300, 400, 300}, {300, 700, 0}, {350, 700, 0}, {351, 700, 351},
                        {1000, 400, 600}, {500, 400, 500}, {300, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.silence << " ms before " << c.breath);
    EXPECT_EQ(c.length, BreathLengthFor(c.silence, c.breath));
  }
}

TEST_F(AdditiveSynthesis, SilenceEndsWithABreath) {
  // "ASP" of 100 rows of 176 samples: 400 ms.
  TestFragment breath("ASP", 3, 100, 256, 176);
  breath.Formants(1200, 2500, 5e4);
  TestFragment other("a", 0, 2);
  MakeSet({breath.get(), other.get()});
  struct Case {
    int32_t silence;
    int32_t silentMs, breathMs;
  };
  const Case cases[] = {{300, 0, 300}, {1000, 400, 600}, {150, 150, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.silence);
    PartialBank bank{};
    BreathSink sink;
    BreathLine line{&set, &voice, &bank, 1.69f, 441000, 0, &sink, BreathSink::Silence, BreathSink::Samples};
    RenderSilenceWithBreath(&line, 220.0f, c.silence);
    EXPECT_EQ(c.silentMs, sink.silenceMs);
    EXPECT_EQ(static_cast<size_t>(c.breathMs) * 44, sink.samples.size());
    EXPECT_EQ(441000u + static_cast<uint32_t>(c.silence) * 44, line.framesWritten);
    if (c.breathMs > 0) {
      const std::vector<char> order = c.silentMs > 0 ? std::vector<char>{'s', 'b'} : std::vector<char>{'b'};
      EXPECT_EQ(order, sink.order);
      EXPECT_GT(RmsDb(sink.samples, 0, sink.samples.size()), -60.0);  // heard
      EXPECT_EQ(441000u + static_cast<uint32_t>(c.silentMs) * 44, line.lastBreathFrame);
    }
  }
  // A breath soon after the previous one is weaker: 1 s after it, a fifth.
  PartialBank bank{};
  BreathSink full, soon;
  BreathLine first{&set, &voice, &bank, 1.69f, 441000, 0, &full, BreathSink::Silence, BreathSink::Samples};
  RenderSilenceWithBreath(&first, 220.0f, 300);
  PartialBank bank2{};
  BreathLine second{&set, &voice, &bank2, 1.69f, 441000, 441000 - 44100, &soon, BreathSink::Silence,
                    BreathSink::Samples};
  RenderSilenceWithBreath(&second, 220.0f, 300);
  EXPECT_NEAR(RmsDb(full.samples, 0, full.samples.size()) + 20.0 * std::log10(0.2),
              RmsDb(soon.samples, 0, soon.samples.size()), 1.0);
  // The breath's pitch: the event's, within 100 .. 500 Hz, or 200 Hz.
  auto breathAt = [&](float hz) {
    PartialBank b{};
    BreathSink sink;
    BreathLine l{&set, &voice, &b, 1.69f, 441000, 0, &sink, BreathSink::Silence, BreathSink::Samples};
    RenderSilenceWithBreath(&l, hz, 300);
    return sink.samples;
  };
  EXPECT_EQ(breathAt(500.0f), breathAt(1000.0f));
  EXPECT_EQ(breathAt(100.0f), breathAt(50.0f));
  EXPECT_EQ(breathAt(200.0f), breathAt(0.0f));
  EXPECT_NE(breathAt(200.0f), breathAt(300.0f));
  // Without a spectral "ASP" the silence stays silent.
  DisposeHandle(set.records);
  set.records = nullptr;
  MakeSet({other.get()});
  BreathSink none;
  BreathLine line{&set, &voice, &bank, 1.69f, 0, 0, &none, BreathSink::Silence, BreathSink::Samples};
  RenderSilenceWithBreath(&line, 0.0f, 300);
  EXPECT_EQ(300, none.silenceMs);
  EXPECT_TRUE(none.samples.empty());
}

}  // namespace
