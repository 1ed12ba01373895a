#include "synth/effects/effect_units.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "synth/effects/effect_channels.h"
#include "synth/synth_test_support.h"

namespace {

constexpr int32_t kFrames = 220;


class EffectUnitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetEffectUnitRate(44100);
    ResetEffectUnits();
  }
  void TearDown() override { FreeEffectUnits(); }
  // Impulse response of a unit: one impulse of `amplitude` on front left,
  // then `chunks` chunks; the front-left output frame by frame.
  std::vector<double> Response(int32_t unit, int32_t chunks, uint32_t sendGain, int32_t channel = 0) {
    std::vector<double> out;
    std::vector<int32_t> in(kFrames * 4), mix(kFrames * 4);
    in[0] = 1 << 24;
    for (int32_t n = 0; n < chunks; ++n) {
      std::fill(mix.begin(), mix.end(), 0);
      // Keep sending (silence after the impulse) so the tail never cuts it short.
      SendToEffectUnit(unit, in.data(), sendGain, kFrames);
      in[0] = 0;
      ProcessEffectUnits(mix.data(), kFrames);
      for (int32_t i = 0; i < kFrames; ++i) out.push_back(mix[i * 4 + channel]);
    }
    return out;
  }
};

TEST_F(EffectUnitsTest, SharingAndReverbTimeRounding) {
  const int32_t a = FindOrCreateEffectUnit(3, 1800, 40, 0);
  const int32_t b = FindOrCreateEffectUnit(3, 1800, 90, 0);
  EXPECT_EQ(a, b);  // shared, each channel keeps its own send level
  EXPECT_NE(GetEffectSendLevel(3, 1800, 40), GetEffectSendLevel(3, 1800, 90));
  struct Case {
    uint32_t asked, made;
  } cases[] = {{420, 400}, {760, 1000}, {40, 100}, {0, 100}, {450, 500}, {1249, 1000}, {1250, 1500}};
  for (const Case& c : cases) {
    uint32_t time = 0;
    ASSERT_TRUE(GetEffectUnitInfo(FindOrCreateEffectUnit(3, c.asked, 50, 1), nullptr, &time, nullptr, nullptr));
    EXPECT_EQ(time, c.made) << c.asked;
  }
  // Feedback delays match on time and level; echoes on time only.
  EXPECT_NE(FindOrCreateEffectUnit(2, 300, 50, 0), FindOrCreateEffectUnit(2, 300, 60, 0));
  EXPECT_EQ(FindOrCreateEffectUnit(1, 300, 50, 0), FindOrCreateEffectUnit(1, 300, 60, 0));
  EXPECT_EQ(FindEffectUnit(3, 2700, 0, 0), -1);  // the render never creates
  EXPECT_EQ(GetEffectUnitInfo(999, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_FALSE(IsEffectUnitActive(-1));
}

TEST_F(EffectUnitsTest, DelayEchoesAtTheSetTimeWithTheFeedbacksDecay) {
  const int32_t unit = FindOrCreateEffectUnit(2, 100, 50, 0);  // 4410 frames
  const auto out = Response(unit, 120, 256);
  for (int32_t echo = 1; echo <= 4; ++echo) {
    const size_t at = static_cast<size_t>(4410) * echo;
    EXPECT_NEAR(out[at], (1 << 24) * std::pow(0.5, echo - 1), 2.0) << "echo " << echo;
    EXPECT_EQ(out[at - 1], 0);
    EXPECT_EQ(out[at + 1], 0);
  }
}

TEST_F(EffectUnitsTest, FeedbackIsKeptBelowFull) {
  const int32_t unit = FindOrCreateEffectUnit(2, 10, 100, 0);
  uint32_t level = 0;
  GetEffectUnitInfo(unit, nullptr, nullptr, &level, nullptr);
  EXPECT_EQ(level, static_cast<uint32_t>(kMaxDelayFeedback));
  EXPECT_LT(GetEffectUnitTail(unit), 32767u);
  const auto out = Response(unit, 2000, 256);
  double late = 0;
  for (size_t i = out.size() - 2000; i < out.size(); ++i) late = std::max(late, std::fabs(out[i]));
  EXPECT_LT(late, (1 << 24) * 0.01);  // dying out, not running away
  // Feedback 0: no tail, silent once the sends stop.
  EXPECT_EQ(GetEffectUnitTail(FindOrCreateEffectUnit(2, 50, 0, 0)), 0u);
}

// A feedback delay asked for full feedback still decays: each echo is
// quieter than the one before, and the unit keeps sounding until the echoes
// have fallen by 40 dB, not one chunk.
TEST_F(EffectUnitsTest, FullFeedbackAskedGivesADecayingTail) {
  const int32_t unit = FindOrCreateEffectUnit(2, 10, 100, 0);  // 441 frames
  const auto out = Response(unit, 200, 256);
  std::vector<double> echoes;
  for (size_t at = 441; at < out.size(); at += 441) echoes.push_back(std::fabs(out[at]));
  ASSERT_GT(echoes.size(), 90u);
  EXPECT_NEAR(echoes[0], 1 << 24, 2.0);
  for (size_t i = 1; i < echoes.size(); ++i) ASSERT_LT(echoes[i], echoes[i - 1]) << "echo " << i + 1;
  const double ratio = std::pow(echoes.back() / echoes[0], 1.0 / static_cast<double>(echoes.size() - 1));
  EXPECT_GT(ratio, 0.98);  // a long tail, not cut short
  EXPECT_LT(ratio, 0.995);
  // The echoes fall 40 dB after this many chunks; the unit lasts that long.
  const double fallChunks = std::log(0.01) / std::log(ratio) * 441 / kFrames;
  EXPECT_GE(GetEffectUnitTail(unit), fallChunks * 0.9);
}

TEST_F(EffectUnitsTest, ReverbTimeIsTheFortyDecibelDecay) {
  // The 40 dB fall from the impulse response's energy decay curve: set times
  // from a short room to a long hall, each within 15 %.
  for (uint32_t time : {300u, 1000u, 2000u, 4000u}) {
    const int32_t unit = FindOrCreateEffectUnit(3, time, 100, 0);
    const auto out = Response(unit, static_cast<int32_t>(time * 3 / 10 + 40), 256);
    const double fall = ReverbTimeSeconds(out, 1, 44100, 40);
    EXPECT_NEAR(fall, time / 1000.0, 0.15 * time / 1000.0) << time;
  }
}

TEST_F(EffectUnitsTest, TailAndLastChunk) {
  const int32_t unit = FindOrCreateEffectUnit(1, 10, 100, 0);  // tail 2 chunks
  ASSERT_EQ(GetEffectUnitTail(unit), 2u);
  std::vector<int32_t> in(kFrames * 4, 1 << 20), mix(kFrames * 4);
  SendToEffectUnit(unit, in.data(), 256, kFrames);
  ProcessEffectUnits(mix.data(), kFrames);  // remaining 2 -> 1: rendered
  EXPECT_TRUE(IsEffectUnitActive(unit));
  std::fill(mix.begin(), mix.end(), 0);
  ProcessEffectUnits(mix.data(), kFrames);  // remaining 1: skipped
  EXPECT_EQ(std::count(mix.begin(), mix.end(), 0), kFrames * 4);
  EXPECT_FALSE(IsEffectUnitActive(unit));
}

TEST_F(EffectUnitsTest, PingPongSwapsTheChannels) {
  const int32_t unit = FindOrCreateEffectUnit(2, 10, 50, 1);  // 441 frames
  const auto rearRight = Response(unit, 5, 256, 3);
  EXPECT_NEAR(rearRight[441], 1 << 24, 2.0);  // front-left input, first pass on rear right
  int32_t map[4];
  GetPingPongChannelMap(map);
  EXPECT_EQ(map[0], 3);
  EXPECT_EQ(map[1], 2);
}

}  // namespace

namespace {

// The delay line one sample at a time, as the line is defined: what the
// four-at-once runs must reproduce exactly.
int32_t LimitRef(double v) { return static_cast<int32_t>(std::min(std::max(v, -2147483520.0), 2147483520.0)); }

void RunDelayLineOneByOne(const int32_t* input, int32_t count, int32_t channels, EffectDelayLine* line, bool pingPong) {
  const double g = line->Gain / 256.0;
  const uint32_t n = line->Length;
  uint32_t w = line->WriteIndex % n, r = line->ReadIndex % n;
  for (int32_t f = 0; f < count / channels; ++f) {
    for (int32_t k = 0; k < channels; ++k) {
      const uint32_t to = pingPong && channels == 4 ? 3 - k : k;
      line->Buffer[(w + to) % n] = LimitRef(line->Buffer[(r + k) % n] * g + input[f * channels + k]);
    }
    w = (w + channels) % n;
    r = (r + channels) % n;
  }
  if (!pingPong)
    for (int32_t i = count / channels * channels; i < count; ++i) {
      line->Buffer[w] = LimitRef(line->Buffer[r] * g + input[i]);
      w = (w + 1) % n, r = (r + 1) % n;
    }
  line->WriteIndex = w;
}

// Lines whose indexes wrap inside a chunk, sit a few samples apart (both
// ways) or on the same sample, and chunks that are not whole vectors.
TEST_F(EffectUnitsTest, DelayLinesMatchTheirOneByOneOrder) {
  struct Case {
    const char* what;
    uint32_t length, write, read;
    int32_t count;
    bool pingPong;
  };
  const Case cases[] = {
      {"wraps mid-chunk", 2012, 1900, 0, 880, false},
      {"read just behind the write", 2400, 6, 4, 880, false},
      {"read just ahead of the write", 2400, 4, 6, 880, false},
      {"same sample", 2000, 0, 0, 880, false},
      {"odd count, odd indexes", 2013, 7, 2010, 881, false},
      {"ping-pong wrapping", 2012, 1904, 8, 880, true},
      {"ping-pong two apart", 2400, 8, 6, 880, true},
      {"ping-pong same frame", 2000, 0, 0, 880, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int32_t> a(c.length), b(c.length), input(static_cast<size_t>(c.count));
    uint32_t seed = 12345;
    for (auto& v : a) v = static_cast<int32_t>(seed = seed * 1664525u + 1013904223u) >> 2;
    for (auto& v : input) v = static_cast<int32_t>(seed = seed * 1664525u + 1013904223u) >> 3;
    a[5] = 2147483000, input[3] = 2000000000;  // one sum past the limit
    b = a;
    EffectDelayLine fast{c.length, a.data(), 230, c.write, c.read};
    EffectDelayLine slow{c.length, b.data(), 230, c.write, c.read};
    for (int32_t chunk = 0; chunk < 3; ++chunk) {
      RunDelayLine(input.data(), c.count, 4, &fast, c.pingPong);
      RunDelayLineOneByOne(input.data(), c.count, 4, &slow, c.pingPong);
      ASSERT_EQ(slow.WriteIndex, fast.WriteIndex);
      ASSERT_EQ(b, a) << "chunk " << chunk;
      // Reading back into a mix: the same sums, wraps included.
      std::vector<int32_t> mixA(input), mixB(input);
      ReadDelayLine(&fast, mixA.data(), c.count);
      for (int32_t i = 0; i < c.count; ++i) {
        mixB[i] = LimitRef(static_cast<double>(mixB[i]) + b[slow.ReadIndex]);
        slow.ReadIndex = (slow.ReadIndex + 1) % c.length;
      }
      ASSERT_EQ(slow.ReadIndex, fast.ReadIndex);
      ASSERT_EQ(mixB, mixA);
    }
    fast.Buffer = slow.Buffer = nullptr;  // the vectors own them
  }
}


// Several lines read into one mix in one walk: the mix and read indexes
// each line's read in turn makes, with lines of different lengths wrapping
// at different samples, sums past the limit, a line without buffer, and
// counts that are not whole vectors.
TEST_F(EffectUnitsTest, LinesReadTogetherAsOneAfterAnother) {
  const uint32_t lengths[] = {2012, 1500, 3001, 907, 2400};
  const uint32_t reads[] = {1900, 0, 2999, 900, 7};
  std::vector<std::vector<int32_t>> buffers;
  uint32_t seed = 2024;
  auto next = [&seed] { return static_cast<int32_t>(seed = seed * 1664525u + 1013904223u) >> 2; };
  EffectDelayLine together[6], apart[6];
  for (int32_t k = 0; k < 5; ++k) {
    buffers.emplace_back(lengths[k]);
    for (int32_t& v : buffers.back()) v = next();
    together[k] = apart[k] = EffectDelayLine{lengths[k], buffers.back().data(), 256, 0, reads[k]};
  }
  buffers[0][1905] = 2147483000;  // sums past the limit, both ways
  buffers[1][5] = -2147483000;
  together[5] = apart[5] = EffectDelayLine{};
  for (int32_t count : {880, 881, 3, 880}) {
    std::vector<int32_t> mix(static_cast<size_t>(count)), one;
    for (int32_t& v : mix) v = next();
    one = mix;
    ReadDelayLines(together, 6, mix.data(), count);
    for (EffectDelayLine& line : apart) ReadDelayLine(&line, one.data(), count);
    ASSERT_EQ(mix, one) << count;
    for (int32_t k = 0; k < 6; ++k) ASSERT_EQ(together[k].ReadIndex, apart[k].ReadIndex) << k;
  }
  for (int32_t k = 0; k < 6; ++k) together[k].Buffer = apart[k].Buffer = nullptr;  // the vectors own them
}

}  // namespace

namespace {

// A unit's lines run and read in one walk: the lines, indexes and mix that
// running each line and then reading them all make, over chunks of odd
// frame counts, lines that wrap at different samples, a line without
// buffer, sums past the limit both ways, and lines short enough that a
// chunk reads what it writes (which must take the apart form).
TEST_F(EffectUnitsTest, LinesRunAndReadTogetherAsApart) {
  struct Case {
    const char* what;
    std::vector<uint32_t> lengths, writes;
    bool pingPong;
  };
  const Case cases[] = {
      {"reverb combs", {14232, 8620, 7456, 6376, 4984}, {0, 0, 0, 0, 0}, false},
      {"ping-pong combs, wrapping", {2400, 3008, 2920, 9000, 2404}, {2396, 1000, 2900, 8, 12}, true},
      {"straight, wrapping", {2404, 2600, 2400}, {2000, 100, 2396}, false},
      {"a line shorter than the chunk", {2400, 2100, 4000}, {0, 0, 0}, true},
      {"odd line length", {2401, 3000}, {0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t n = c.lengths.size();
    std::vector<std::vector<int32_t>> a, b;
    uint32_t seed = 777;
    auto next = [&seed] { return static_cast<int32_t>(seed = seed * 1664525u + 1013904223u) >> 1; };
    std::vector<EffectDelayLine> together(n + 1), apart(n + 1);
    for (size_t k = 0; k < n; ++k) {
      a.emplace_back(c.lengths[k]);
      for (int32_t& v : a.back()) v = next() >> (k % 3);
      b.push_back(a.back());
      const uint32_t gain = 140 + 20 * static_cast<uint32_t>(k);
      together[k] = EffectDelayLine{c.lengths[k], a[k].data(), gain, c.writes[k], (c.writes[k] + 2000) % c.lengths[k]};
      apart[k] = EffectDelayLine{c.lengths[k], b[k].data(), gain, c.writes[k], (c.writes[k] + 2000) % c.lengths[k]};
    }
    together[n] = apart[n] = EffectDelayLine{};  // no buffer: left out
    a[0][(c.writes[0] + 2001) % c.lengths[0]] = 2147483000;
    b[0] = a[0];
    for (int32_t frames : {220, 37, 219, 1, 480, 221, 3}) {
      std::vector<int32_t> input(static_cast<size_t>(frames) * 4), mixA(input.size()), mixB;
      for (int32_t& v : input) v = next() >> 2;
      for (int32_t& v : mixA) v = next();
      input[1] = 2000000000, mixA[2] = -2147483000;
      mixB = mixA;
      const int32_t count = frames * 4;
      RunAndReadDelayLines(input.data(), count, c.pingPong, together.data(), static_cast<int32_t>(n + 1), mixA.data());
      for (EffectDelayLine& line : apart) RunDelayLine(input.data(), count, 4, &line, c.pingPong);
      ReadDelayLines(apart.data(), static_cast<int32_t>(n + 1), mixB.data(), count);
      ASSERT_EQ(mixB, mixA) << frames;
      for (size_t k = 0; k < n; ++k) {
        ASSERT_EQ(b[k], a[k]) << "line " << k << ", " << frames << " frames";
        ASSERT_EQ(apart[k].ReadIndex, together[k].ReadIndex) << k;
        ASSERT_EQ(apart[k].WriteIndex, together[k].WriteIndex) << k;
      }
    }
  }
}

// Where the input, the mix and the lines' samples are small enough, the
// walk leaves the limits out; its samples and indexes must still be those
// of running each line and then reading them. Samples near their share of
// the limit, so that groups of frames sum (into the mix, or a line's
// feedback onto the input) just past the limit or just under it; a gain
// above 1 (always limited).
TEST_F(EffectUnitsTest, QuietLinesRunAndReadAsApart) {
  struct Case {
    const char* what;
    std::vector<uint32_t> gains;
    bool pingPong;
    int32_t sign;               // of every sample, or 0 for either
    bool inputNearTheLimit;     // else the mix's samples are
    size_t nearLines;           // the lines after these have small samples
  };
  const Case cases[] = {
      {"unit gains", {256, 256, 256, 256, 256}, false, 1, false, 5},
      {"reverb gains, ping-pong", {250, 180, 3, 0, 256, 77, 128, 200, 99, 255}, true, -1, false, 10},
      {"either sign", {256, 200, 256, 100}, true, 0, false, 4},
      {"feedback", {256, 256}, false, 1, true, 1},
      {"a gain above 1", {257, 256}, false, 1, true, 1},
      {"one line", {256}, true, 1, false, 1},
  };
  uint32_t seed = 4242;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t n = c.gains.size();
    // The near lines' and the mix's (or the input's) samples each near an
    // equal share of the limit, the others small.
    const auto share = static_cast<int32_t>(2147483520.0 / static_cast<double>(c.nearLines + 1));
    auto sample = [&](bool near) {
      const uint32_t r = next();
      const int32_t size = !near || (r >> 8) % 4 == 0 ? static_cast<int32_t>(r % 64) : share - 3000 + static_cast<int32_t>((r >> 12) % 4000);
      return c.sign != 0 ? c.sign * size : (r >> 31) != 0 ? -size : size;
    };
    std::vector<std::vector<int32_t>> a, b;
    std::vector<EffectDelayLine> together(n), apart(n);
    for (size_t k = 0; k < n; ++k) {
      const uint32_t length = 4 * (1200 + 97 * static_cast<uint32_t>(k));
      a.emplace_back(length);
      for (int32_t& v : a.back()) v = sample(k < c.nearLines);
      b.push_back(a.back());
      const uint32_t write = 4 * (static_cast<uint32_t>(k) * 31 % 1200);
      together[k] = EffectDelayLine{length, a[k].data(), c.gains[k], write, (write + 2000) % length};
      apart[k] = together[k];
      apart[k].Buffer = b[k].data();
    }
    for (int32_t frames : {220, 37, 219, 1, 480, 221, 64}) {
      std::vector<int32_t> input(static_cast<size_t>(frames) * 4), mixA(input.size()), mixB;
      for (int32_t& v : input) v = sample(c.inputNearTheLimit);
      for (int32_t& v : mixA) v = sample(!c.inputNearTheLimit);
      mixB = mixA;
      const int32_t count = frames * 4;
      RunAndReadDelayLines(input.data(), count, c.pingPong, together.data(), static_cast<int32_t>(n), mixA.data());
      for (EffectDelayLine& line : apart) RunDelayLine(input.data(), count, 4, &line, c.pingPong);
      ReadDelayLines(apart.data(), static_cast<int32_t>(n), mixB.data(), count);
      ASSERT_EQ(mixB, mixA) << frames;
      for (size_t k = 0; k < n; ++k) {
        ASSERT_EQ(b[k], a[k]) << "line " << k << ", " << frames << " frames";
        ASSERT_EQ(apart[k].ReadIndex, together[k].ReadIndex) << k;
        ASSERT_EQ(apart[k].WriteIndex, together[k].WriteIndex) << k;
      }
    }
  }
}

}  // namespace

namespace {

// Many sources added in one walk: the samples of adding each in turn, over
// odd counts, gains of zero and of any size, sums past the limit both ways,
// and more sources than one walk takes.
TEST_F(EffectUnitsTest, ManySendsAddAsOneAfterAnother) {
  uint32_t seed = 99;
  auto next = [&seed] { return static_cast<int32_t>(seed = seed * 1664525u + 1013904223u); };
  const std::vector<uint32_t> gainSets[] = {
      {64, 64, 64, 64, 64, 64, 64, 64},
      {256, 0, 300, 17, 1, 255, 1024, 90, 64, 64, 3, 500, 77, 256, 128, 200, 45, 13, 999, 2},
      {64, 1u << 21, 80, 0xFFFFFFFFu, 70000, 3},
      {0, 0},
  };
  for (const auto& gains : gainSets) {
    for (int32_t count : {880, 881, 3, 17, 1920, 4}) {
      std::vector<std::vector<int32_t>> sources(gains.size(), std::vector<int32_t>(static_cast<size_t>(count)));
      for (auto& source : sources)
        for (int32_t& v : source) v = next() >> 3;
      std::vector<int32_t> together(static_cast<size_t>(count)), apart;
      for (int32_t& v : together) v = next();
      sources[0][1 % count] = 2147483000, together[1 % count] = 2147480000;
      sources[0][2 % count] = -2147483000, together[2 % count] = -2147480000;
      apart = together;
      std::vector<const int32_t*> from;
      for (const auto& source : sources) from.push_back(source.data());
      AddScaledClampedMany(from.data(), gains.data(), static_cast<int32_t>(gains.size()), together.data(), count);
      for (size_t j = 0; j < gains.size(); ++j) AddScaledClamped(from[j], apart.data(), gains[j], count);
      ASSERT_EQ(apart, together) << gains.size() << " sources, " << count << " samples";
      // One source onto zeros, as the master reverb's send makes it.
      for (uint32_t gain : {gains[0], 300u}) {  // 300: the largest samples past the limit
        std::vector<int32_t> scaled(static_cast<size_t>(count)), added(static_cast<size_t>(count));
        ScaleClamped(from[0], scaled.data(), gain, count);
        AddScaledClamped(from[0], added.data(), gain, count);
        ASSERT_EQ(added, scaled) << gain << ", " << count << " samples";
      }
    }
  }
}

// The four-channel input filters of a reverb give each channel's samples
// and states as the filters of that channel alone, over chunks of odd
// lengths, with states past the mix limit (the clip) and extreme samples.
TEST_F(EffectUnitsTest, ReverbInputFiltersFourChannelsAsEachAlone) {
  uint32_t seed = 7;
  auto next = [&seed] { return static_cast<int32_t>(seed = seed * 1664525u + 1013904223u); };
  for (float factor : {0.3f, 1 / 256.0f, 255 / 256.0f}) {
    float lp[4] = {3.0e9f, -2.5e9f, 1234.5f, -0.001f}, dc[4] = {-7.25f, 1.0e6f, 0, 2.0e9f};
    float lpAlone[4], dcAlone[4];
    std::copy(lp, lp + 4, lpAlone);
    std::copy(dc, dc + 4, dcAlone);
    for (int32_t frames : {221, 1, 7, 220, 0, 3, 129}) {
      std::vector<int32_t> four(static_cast<size_t>(frames) * 4);
      for (int32_t& v : four) v = next() >> (seed % 3 == 0 ? 0 : 6);
      if (frames > 2) four[4] = 2147483647, four[9] = -2147483647 - 1;
      std::vector<int32_t> alone = four;
      FilterReverbInput(four.data(), frames, 4, lp, dc, factor);
      for (int32_t c = 0; c < 4; ++c) {
        std::vector<int32_t> column(static_cast<size_t>(frames));
        for (int32_t i = 0; i < frames; ++i) column[i] = alone[i * 4 + c];
        FilterReverbInput(column.data(), frames, 1, lpAlone + c, dcAlone + c, factor);
        for (int32_t i = 0; i < frames; ++i) alone[i * 4 + c] = column[i];
      }
      ASSERT_EQ(alone, four) << factor << ", " << frames << " frames";
      for (int32_t c = 0; c < 4; ++c) {
        ASSERT_EQ(lpAlone[c], lp[c]) << factor << ", " << frames << " frames, channel " << c;
        ASSERT_EQ(dcAlone[c], dc[c]) << factor << ", " << frames << " frames, channel " << c;
      }
    }
  }
}

}  // namespace

namespace {

// The channels' sends gathered by unit: the same unit outputs as each
// channel sending in turn, with channels on three units interleaved, more
// on one unit than one walk takes, one on a curve's unit, one on no unit
// and one without buffer, over chunks.
TEST_F(EffectUnitsTest, ChannelSendsGatheredByUnitAsInTurn) {
  constexpr int32_t kCount = 41;
  std::vector<std::vector<int32_t>> buffers(kCount, std::vector<int32_t>(kFrames * 4));
  std::vector<EffectChannel> channels(kCount);
  auto render = [&](bool gathered) {
    ResetEffectUnits();
    const int32_t units[] = {FindOrCreateEffectUnit(3, 1500, 50, 0), FindOrCreateEffectUnit(2, 100, 40, 1),
                             FindOrCreateEffectUnit(1, 120, 60, 0)};
    std::vector<EffectChannel*> list;
    for (int32_t i = 0; i < kCount; ++i) {
      EffectChannel& c = channels[static_cast<size_t>(i)];
      c.MixBuffer = i == 7 ? nullptr : buffers[static_cast<size_t>(i)].data();
      c.EffectUnit = i == 5 ? -1 : units[i < 20 ? 0 : (i * 7) % 3];
      c.CurveReverbUnit = i == 9 ? units[2] : -1;
      c.SendLevel = 40 + 13 * static_cast<uint32_t>(i);
      list.push_back(&c);
    }
    uint32_t seed = 5;
    std::vector<int32_t> out, mix(kFrames * 4);
    for (int32_t chunk = 0; chunk < 40; ++chunk) {
      const int32_t frames = chunk % 3 ? kFrames : 111;
      for (auto& b : buffers)
        for (int32_t& v : b) v = chunk < 4 ? static_cast<int32_t>(seed = seed * 1664525u + 1013904223u) >> 2 : 0;
      if (gathered) {
        SendChannelsToEffectUnits(list.data(), kCount, frames);
      } else {
        for (EffectChannel* c : list) SendToEffectUnit(ChannelSendUnit(c), c->MixBuffer, c->SendLevel, frames);
      }
      std::fill(mix.begin(), mix.end(), 0);
      ProcessEffectUnits(mix.data(), frames);
      out.insert(out.end(), mix.begin(), mix.begin() + frames * 4);
    }
    return out;
  };
  const std::vector<int32_t> inTurn = render(false);
  const std::vector<int32_t> gathered = render(true);
  ASSERT_EQ(inTurn.size(), gathered.size());
  EXPECT_EQ(inTurn, gathered);
  EXPECT_NE(std::count(inTurn.begin(), inTurn.end(), 0), static_cast<std::ptrdiff_t>(inTurn.size()));
}

}  // namespace
