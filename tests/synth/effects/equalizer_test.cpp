#include "synth/effects/equalizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace {

constexpr int32_t kRate = 44100;

// Gain in dB of a steady sine at `hz` through the bands (one channel of 4),
// measured over the last half second of two seconds.
double MeasuredGainDb(EqualizerBand* bands, int32_t count, double hz, float outputDb = 0) {
  const int32_t frames = 2 * kRate;
  std::vector<int32_t> buffer(static_cast<size_t>(frames) * 4);
  for (int32_t i = 0; i < frames; ++i) buffer[i * 4 + 1] = static_cast<int32_t>(std::lround(1 << 24) * std::sin(2 * M_PI * hz * i / kRate));
  std::vector<int32_t> input = buffer;
  ApplyEqualizer(buffer.data(), 4, buffer.data(), 4, frames, 4, bands, count, outputDb);
  double in = 0, out = 0;
  for (int32_t i = frames - kRate / 2; i < frames; ++i) {
    in += std::pow(static_cast<double>(input[i * 4 + 1]), 2);
    out += std::pow(static_cast<double>(buffer[i * 4 + 1]), 2);
  }
  return 10 * std::log10(out / in);
}

// The designed response, from the sections' transfer functions.
double DesignedGainDb(const EqualizerBand* bands, int32_t count, double hz) {
  const std::complex<double> z1 = std::polar(1.0, -2 * M_PI * hz / kRate), z2 = z1 * z1;
  std::complex<double> total = 1;
  for (int32_t b = 0; b < count; ++b) {
    const EqualizerBand& e = bands[b];
    if (e.Gain == 0) continue;
    const bool boost = e.Gain > 0;
    const double b0 = boost ? e.BoostB0 : e.CutB0, b1 = boost ? e.BoostB1 : e.CutB1;
    const double b2 = boost ? e.BoostB2 : e.CutB2, a2 = boost ? e.BoostA2 : e.CutA2;
    const double a1 = (!boost && e.CutA1 != 0) ? e.CutA1 : b1;
    const std::complex<double> h = (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
    const double wet = (std::pow(10.0, std::fabs(e.Gain) / 20) - 1) / (std::pow(10.0, 1.2) - 1);
    total *= 1.0 + (h - 1.0) * wet;
  }
  return 20 * std::log10(std::abs(total));
}

TEST(EqualizerTest, BuildsOctaveBandsForTheRate) {
  EqualizerBand bands[kEqualizerBandCount];
  EXPECT_EQ(InitEqualizerBands(bands, 44100), 10);
  EXPECT_EQ(bands[9].CutA1 != 0, true);  // 16384 Hz: the shelf
  for (int b = 0; b < 9; ++b) EXPECT_EQ(bands[b].CutA1, 0.0f) << b;
  EXPECT_EQ(InitEqualizerBands(bands, 96000), 11);
  EXPECT_EQ(InitEqualizerBands(bands, 22050), 9);
  EXPECT_EQ(InitEqualizerBands(bands, 63), 0);
}

TEST(EqualizerTest, CentreGainsFollowTheBlendTable) {
  // Set gain -> gain at the band's centre: 24 dB blends the whole 30 dB section.
  struct Case {
    float set;
    double centreDb;
  } cases[] = {{24, 30.0}, {12, 17.08}, {6, 9.69}, {-24, -30.0}, {-12, -1.88}};
  for (const Case& c : cases) {
    for (int32_t b = 0; b < 9; b += 2) {
      EqualizerBand bands[kEqualizerBandCount];
      const int32_t count = InitEqualizerBands(bands, kRate);
      bands[b].Gain = c.set;
      const double hz = 32.0 * (1 << b);
      EXPECT_NEAR(MeasuredGainDb(bands, count, hz), c.centreDb, 0.5) << "band " << hz << " Hz, set " << c.set;
    }
  }
}

TEST(EqualizerTest, EveryBuiltBandMatchesItsDesignAt32To16384Hz) {
  // All ten bands set at once, the shelf included, against the designed response.
  const float levels[] = {6, -9, 12, -3, 18, -15, 4, -24, 9, -12};
  EqualizerBand bands[kEqualizerBandCount];
  const int32_t count = InitEqualizerBands(bands, kRate);
  ASSERT_EQ(count, 10);
  for (int32_t b = 0; b < count; ++b) bands[b].Gain = levels[b];
  std::vector<EqualizerBand> design(bands, bands + count);
  for (int32_t b = 0; b < count; ++b) {
    const double hz = 32.0 * (1 << b);
    EqualizerBand work[kEqualizerBandCount];
    std::copy(bands, bands + count, work);
    EXPECT_NEAR(MeasuredGainDb(work, count, hz), DesignedGainDb(design.data(), count, hz), 0.5) << hz << " Hz";
  }
  // The shelf cuts the top octave: well below unity at 16384 Hz.
  EXPECT_LT(DesignedGainDb(design.data(), count, 16384), -1.0);
}

TEST(EqualizerTest, GainsAreClampedAndZeroBandsDrainTheirStates) {
  EqualizerBand bands[kEqualizerBandCount];
  const int32_t count = InitEqualizerBands(bands, kRate);
  bands[4].Gain = 5000;  // beyond the table: clamped, no out-of-range read
  bands[5].Gain = -5000;
  std::vector<int32_t> buffer(400 * 4, 1 << 20);
  ApplyEqualizer(buffer.data(), 4, buffer.data(), 4, 400, 4, bands, count, 500.0f);
  EXPECT_FLOAT_EQ(bands[4].Gain, kEqualizerGainLimit);
  EXPECT_FLOAT_EQ(bands[5].Gain, -kEqualizerGainLimit);
  EXPECT_FLOAT_EQ(DecibelFactor(200.0f), DecibelFactor(kEqualizerGainLimit));

  bands[4].Gain = 0;
  bands[4].S1[0] = 5, bands[4].S2[0] = 7;
  bands[5].Gain = 0;
  int32_t frame[4] = {100, 200, 300, 400};
  ApplyEqualizer(frame, 4, frame, 4, 1, 4, bands, count, 0);
  EXPECT_EQ(bands[4].S1[0], 7);
  EXPECT_EQ(bands[4].S2[0], 0);
  // Output gain in dB, saturating at full scale.
  int32_t loud[4] = {1 << 30, -(1 << 30), 0, 0};
  for (int32_t b = 0; b < count; ++b) bands[b].Gain = 0;
  ApplyEqualizer(loud, 4, loud, 4, 1, 4, bands, count, 12.0f);
  EXPECT_EQ(loud[0], 0x7FFFFFFF);
  EXPECT_EQ(loud[1], static_cast<int32_t>(0x80000001u));
}

// The four-channel path runs the channels side by side; each channel must
// come out exactly as the one-channel path makes it, states included.
TEST(EqualizerTest, FourChannelsMatchOneChannelAtATime) {
  const int32_t frames = 2000;
  std::vector<int32_t> source(static_cast<size_t>(frames) * 4);
  uint32_t seed = 12345;
  for (int32_t& x : source) {
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<int32_t>(seed) >> 3;  // about a quarter of full scale and beyond
  }
  auto fresh = [](EqualizerBand* bands) {
    const int32_t n = InitEqualizerBands(bands, kRate);
    for (int32_t b = 0; b < n; ++b) bands[b].Gain = static_cast<float>((b % 5) * 6 - 12);
    return n;
  };
  EqualizerBand together[kEqualizerBandCount];
  const int32_t n = fresh(together);
  std::vector<int32_t> four = source;
  // Two calls, so the states carried from one chunk to the next are compared too.
  ApplyEqualizer(four.data(), 4, four.data(), 4, frames / 2, 4, together, n, 3.0f);
  ApplyEqualizer(four.data() + frames * 2, 4, four.data() + frames * 2, 4, frames / 2, 4, together, n, 3.0f);
  for (int32_t c = 0; c < 4; ++c) {
    EqualizerBand alone[kEqualizerBandCount];
    fresh(alone);
    std::vector<int32_t> one = source;
    ApplyEqualizer(one.data() + c, 4, one.data() + c, 4, frames / 2, 1, alone, n, 3.0f);
    ApplyEqualizer(one.data() + frames * 2 + c, 4, one.data() + frames * 2 + c, 4, frames / 2, 1, alone, n, 3.0f);
    for (int32_t i = 0; i < frames; ++i) ASSERT_EQ(one[i * 4 + c], four[i * 4 + c]) << "channel " << c << " frame " << i;
    for (int32_t b = 0; b < n; ++b) {
      EXPECT_EQ(alone[b].S1[0], together[b].S1[c]) << b;
      EXPECT_EQ(alone[b].S2[0], together[b].S2[c]) << b;
    }
  }
}

// A run split into chunks of any length (shorter than the band cascade
// too) continues each band where the last chunk left it.
TEST(EqualizerTest, ChunksOfAnyLengthContinueTheRun) {
  const int32_t frames = 1500;
  std::vector<int32_t> source(static_cast<size_t>(frames) * 4);
  uint32_t seed = 777;
  for (int32_t& x : source) {
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<int32_t>(seed) >> 4;
  }
  auto fresh = [](EqualizerBand* bands) {
    const int32_t n = InitEqualizerBands(bands, kRate);
    for (int32_t b = 0; b < n; ++b) bands[b].Gain = b == 4 ? 0.0f : static_cast<float>((b % 4) * 5 - 9);
    return n;
  };
  EqualizerBand whole[kEqualizerBandCount];
  const int32_t n = fresh(whole);
  std::vector<int32_t> once = source;
  ApplyEqualizer(once.data(), 4, once.data(), 4, frames, 4, whole, n, -2.0f);
  for (int32_t chunk : {1, 3, 7, 220}) {
    EqualizerBand split[kEqualizerBandCount];
    fresh(split);
    std::vector<int32_t> pieces = source;
    for (int32_t at = 0; at < frames; at += chunk) {
      const int32_t len = std::min(chunk, frames - at);
      ApplyEqualizer(pieces.data() + at * 4, 4, pieces.data() + at * 4, 4, len, 4, split, n, -2.0f);
    }
    ASSERT_EQ(pieces, once) << "chunks of " << chunk;
  }
}


// A chunk whose rear pair is silent, in its samples and in the bands'
// states, runs the front pair alone: its front samples and states come out
// as the four-channel run makes them (whose front lanes do not depend on the
// rear), its rear stays silent, and a chunk with rear sound in the middle
// hands over to the four-channel run with the states carried on.
TEST(EqualizerTest, SilentRearRunsTheFrontPairAsTheFourChannelRun) {
  const int32_t frames = 1700;
  std::vector<int32_t> withRear(static_cast<size_t>(frames) * 4);
  uint32_t seed = 4242;
  for (int32_t& x : withRear) {
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<int32_t>(seed) >> 3;
  }
  auto fresh = [](EqualizerBand* bands, int32_t pattern) {
    const int32_t n = InitEqualizerBands(bands, kRate);
    for (int32_t b = 0; b < n; ++b) bands[b].Gain = static_cast<float>(((b + pattern) % 5) * 6 - 12);
    return n;
  };
  const int32_t lengths[] = {1, 3, 7, 220, 13, 441, 2, 220};
  for (int32_t pattern = 0; pattern < 3; ++pattern) {  // odd and even counts of active bands
    SCOPED_TRACE(pattern);
    EqualizerBand four[kEqualizerBandCount], front[kEqualizerBandCount];
    const int32_t n = fresh(four, pattern);
    fresh(front, pattern);
    std::vector<int32_t> reference = withRear, frontOnly = withRear;
    int32_t at = 0, chunk = 0;
    const int32_t loudChunk = 5;  // rear sound in this chunk only
    for (; at < frames; ++chunk) {
      const int32_t len = std::min(lengths[chunk % 8], frames - at);
      for (int32_t i = at; i < at + len && chunk != loudChunk; ++i) frontOnly[i * 4 + 2] = frontOnly[i * 4 + 3] = 0;
      ApplyEqualizer(reference.data() + at * 4, 4, reference.data() + at * 4, 4, len, 4, four, n, 2.5f);
      ApplyEqualizer(frontOnly.data() + at * 4, 4, frontOnly.data() + at * 4, 4, len, 4, front, n, 2.5f);
      for (int32_t i = at; i < at + len; ++i) {
        ASSERT_EQ(frontOnly[i * 4], reference[i * 4]) << "frame " << i;
        ASSERT_EQ(frontOnly[i * 4 + 1], reference[i * 4 + 1]) << "frame " << i;
        if (chunk < loudChunk) {
          ASSERT_EQ(frontOnly[i * 4 + 2] | frontOnly[i * 4 + 3], 0) << "frame " << i;
        }
      }
      for (int32_t b = 0; b < n; ++b) {
        for (int32_t c = 0; c < 2; ++c) {
          ASSERT_EQ(front[b].S1[c], four[b].S1[c]) << "band " << b << " chunk " << chunk;
          ASSERT_EQ(front[b].S2[c], four[b].S2[c]) << "band " << b << " chunk " << chunk;
        }
        if (chunk < loudChunk) {
          ASSERT_TRUE(front[b].S1[2] == 0 && front[b].S1[3] == 0 && front[b].S2[2] == 0 && front[b].S2[3] == 0);
        }
      }
      at += len;
    }
  }
}


// A set of channels run together comes out as each channel run alone, in
// samples and states: channels with four different columns, with equal
// front columns and a silent rear, with both pairs equal, with one pair
// silent; different band gains (so different section counts) and output
// gains per channel; more columns than one vector holds, with runs of four
// equal front pairs; chunks of odd lengths; a channel whose rear turns loud
// in one chunk only.
TEST(EqualizerTest, ChannelSetsRunAsEachChannelAlone) {
  constexpr int32_t kSet = 11, kFrames = 1300;
  enum Kind { kFour, kMonoFront, kMonoBoth, kStereoFront };
  const Kind kinds[kSet] = {kMonoFront, kFour,      kMonoFront, kMonoBoth,  kStereoFront, kMonoFront,
                            kMonoFront, kMonoFront, kMonoFront, kMonoFront, kMonoFront};
  uint32_t seed = 99;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int32_t>(seed) >> 3;
  };
  std::vector<std::vector<int32_t>> source(kSet, std::vector<int32_t>(kFrames * 4));
  for (int32_t n = 0; n < kSet; ++n) {
    for (int32_t i = 0; i < kFrames; ++i) {
      int32_t* f = &source[n][i * 4];
      const int32_t a = next(), b = next(), c = next(), d = next();
      switch (kinds[n]) {
        case kFour: f[0] = a, f[1] = b, f[2] = c, f[3] = d; break;
        case kMonoFront: f[0] = f[1] = a, f[2] = f[3] = (n == 2 && i >= 500 && i < 520) ? c : 0; break;
        case kMonoBoth: f[0] = f[1] = a, f[2] = f[3] = c; break;
        case kStereoFront: f[0] = a, f[1] = b, f[2] = f[3] = 0; break;
      }
    }
  }
  EqualizerBand alone[kSet][kEqualizerBandCount], together[kSet][kEqualizerBandCount];
  int32_t counts[kSet];
  for (int32_t n = 0; n < kSet; ++n) {
    counts[n] = InitEqualizerBands(alone[n], kRate);
    for (int32_t b = 0; b < counts[n]; ++b) alone[n][b].Gain = (b + n) % (2 + n % 3) == 0 ? 0.0f : static_cast<float>((b * n % 5) * 4 - 9);
    std::copy(alone[n], alone[n] + kEqualizerBandCount, together[n]);
  }
  std::vector<std::vector<int32_t>> one = source, set = source;
  const int32_t lengths[] = {220, 1, 7, 3, 220, 441, 13};
  for (int32_t at = 0, chunk = 0; at < kFrames; ++chunk) {
    const int32_t len = std::min(lengths[chunk % 7], kFrames - at);
    EqualizerChannel channels[kSet];
    for (int32_t n = 0; n < kSet; ++n) {
      const float db = static_cast<float>(n) - 3;
      ApplyEqualizer(one[n].data() + at * 4, 4, one[n].data() + at * 4, 4, len, 4, alone[n], counts[n], db);
      channels[n] = {set[n].data() + at * 4, together[n], counts[n], db};
    }
    ApplyEqualizerChannels(channels, kSet, len);
    for (int32_t n = 0; n < kSet; ++n) {
      for (int32_t i = at * 4; i < (at + len) * 4; ++i) ASSERT_EQ(set[n][i], one[n][i]) << "channel " << n << " sample " << i;
      for (int32_t b = 0; b < counts[n]; ++b) {
        for (int32_t c = 0; c < 4; ++c) {
          ASSERT_EQ(together[n][b].S1[c], alone[n][b].S1[c]) << "channel " << n << " band " << b << " chunk " << chunk;
          ASSERT_EQ(together[n][b].S2[c], alone[n][b].S2[c]) << "channel " << n << " band " << b << " chunk " << chunk;
        }
        ASSERT_EQ(together[n][b].Wet, alone[n][b].Wet);
      }
    }
    at += len;
  }
}

// A set whose channels all keep their level (0 dB output gain) against each
// channel run alone: full-scale noise boosted past the mix's range, so the
// samples clip at both ends; four different columns and equal front
// columns; chunks of odd lengths.
TEST(EqualizerTest, ChannelSetsAtUnitGainClipAsEachChannelAlone) {
  constexpr int32_t kSet = 4, kFrames = 700;
  uint32_t seed = 7;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int32_t>(seed);
  };
  std::vector<std::vector<int32_t>> one(kSet, std::vector<int32_t>(kFrames * 4));
  EqualizerBand alone[kSet][kEqualizerBandCount], together[kSet][kEqualizerBandCount];
  int32_t counts[kSet];
  for (int32_t n = 0; n < kSet; ++n) {
    for (int32_t i = 0; i < kFrames; ++i) {
      int32_t* f = &one[n][i * 4];
      if (n % 2 == 0) f[0] = next(), f[1] = next(), f[2] = next(), f[3] = next();
      else f[0] = f[1] = next(), f[2] = f[3] = 0;
    }
    counts[n] = InitEqualizerBands(alone[n], kRate);
    for (int32_t b = 0; b < counts[n]; ++b) alone[n][b].Gain = (b + n) % 3 == 0 ? 12.0f : 0.0f;
    std::copy(alone[n], alone[n] + kEqualizerBandCount, together[n]);
  }
  std::vector<std::vector<int32_t>> set = one;
  const int32_t lengths[] = {220, 1, 7, 13, 221};
  for (int32_t at = 0, chunk = 0; at < kFrames; ++chunk) {
    const int32_t len = std::min(lengths[chunk % 5], kFrames - at);
    EqualizerChannel channels[kSet];
    for (int32_t n = 0; n < kSet; ++n) {
      ApplyEqualizer(one[n].data() + at * 4, 4, one[n].data() + at * 4, 4, len, 4, alone[n], counts[n], 0.0f);
      channels[n] = {set[n].data() + at * 4, together[n], counts[n], 0.0f};
    }
    ApplyEqualizerChannels(channels, kSet, len);
    for (int32_t n = 0; n < kSet; ++n)
      for (int32_t i = at * 4; i < (at + len) * 4; ++i) ASSERT_EQ(set[n][i], one[n][i]) << "channel " << n << " sample " << i;
    at += len;
  }
  int32_t high = 0, low = 0;
  for (const auto& samples : set)
    for (int32_t v : samples) high += v == 2147483647, low += v == -2147483647;
  EXPECT_GT(high, 100);
  EXPECT_GT(low, 100);
}

}  // namespace

namespace {

// A band keeps the section it made while its gain stays: a run whose kept
// sections are dropped before every chunk comes out the same, in samples and
// states, through gains held, changed, set to 0 or to a gain that blends
// nothing in, and back; on one channel and in a channel set.
TEST(EqualizerTest, KeptSectionsFollowGainChanges) {
  constexpr int32_t kFrames = 220;
  const float steps[][3] = {{6, -9, 3}, {6, -9, 3}, {6, 4, 3}, {0, 4, 0.001f}, {6, 4, 3}, {6, 4, 3}, {-6, 4, 0}, {6, 4, 3}};
  std::vector<int32_t> source(kFrames * 4);
  uint32_t seed = 31;
  for (int32_t& x : source) {
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<int32_t>(seed) >> 4;
  }
  for (bool set : {false, true}) {
    SCOPED_TRACE(set);
    EqualizerBand kept[kEqualizerBandCount], fresh[kEqualizerBandCount];
    const int32_t n = InitEqualizerBands(kept, kRate);
    InitEqualizerBands(fresh, kRate);
    std::vector<int32_t> a = source, b = source;
    for (int32_t chunk = 0; chunk < 8; ++chunk) {
      for (int32_t j = 0; j < n; ++j) {
        kept[j].Gain = fresh[j].Gain = steps[chunk][j % 3];
        fresh[j].SectionGain = 0;
      }
      if (set) {
        EqualizerChannel channels[2] = {{a.data(), kept, n, -1.0f}, {b.data(), fresh, n, -1.0f}};
        ApplyEqualizerChannels(channels, 2, kFrames);
      } else {
        ApplyEqualizer(a.data(), 4, a.data(), 4, kFrames, 4, kept, n, -1.0f);
        ApplyEqualizer(b.data(), 4, b.data(), 4, kFrames, 4, fresh, n, -1.0f);
      }
      ASSERT_EQ(a, b) << "chunk " << chunk;
      for (int32_t j = 0; j < n; ++j) {
        for (int32_t c = 0; c < 4; ++c) {
          ASSERT_EQ(kept[j].S1[c], fresh[j].S1[c]) << "band " << j << " chunk " << chunk;
          ASSERT_EQ(kept[j].S2[c], fresh[j].S2[c]) << "band " << j << " chunk " << chunk;
        }
      }
    }
  }
}

}  // namespace
