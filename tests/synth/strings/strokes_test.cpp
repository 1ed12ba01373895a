#include "synth/strings/strokes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/files/folder_table.h"
#include "foundation/memory/memory.h"
#include "support/test_support.h"
#include "synth/strings/physical_body.h"

namespace {

// A WAV file's bytes: the format chunk's fields as given, then the data.
struct WavSpec {
  uint16_t tag = 1, channels = 1;
  uint32_t rate = 44100;
  uint16_t bits = 16;
  uint32_t fmtLength = 16;
  int64_t dataLengthDelta = 0;  // damages the data chunk's length
  bool withFormat = true, withData = true;
};

void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
void PutId(std::vector<uint8_t>& b, const char* id) { b.insert(b.end(), id, id + 4); }

std::vector<uint8_t> Wav(const WavSpec& s, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> b;
  PutId(b, "RIFF");
  Put32(b, 0);
  PutId(b, "WAVE");
  PutId(b, "LIST");  // a chunk before the format, skipped
  Put32(b, 2);
  Put16(b, 0);
  if (s.withFormat) {
    PutId(b, "fmt ");
    Put32(b, s.fmtLength);
    Put16(b, s.tag);
    Put16(b, s.channels);
    Put32(b, s.rate);
    Put32(b, s.rate * s.channels * s.bits / 8);
    Put16(b, static_cast<uint16_t>(s.channels * s.bits / 8));
    Put16(b, s.bits);
    for (uint32_t i = 16; i < s.fmtLength; ++i) b.push_back(0);
  }
  if (s.withData) {
    PutId(b, "data");
    Put32(b, static_cast<uint32_t>(static_cast<int64_t>(data.size()) + s.dataLengthDelta));
    b.insert(b.end(), data.begin(), data.end());
  }
  return b;
}

std::vector<uint8_t> Pcm16(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> b;
  for (int16_t v : samples) Put16(b, static_cast<uint16_t>(v));
  return b;
}

std::vector<int16_t> Samples(Handle h) {
  const auto* p = reinterpret_cast<const int16_t*>(*h);
  return std::vector<int16_t>(p, p + GetHandleSize(h) / 2);
}

std::vector<int16_t> Read(const std::vector<uint8_t>& bytes, float rate) {
  Handle h = ReadWavBytes(bytes.data(), bytes.size(), rate);
  if (!h) return {};
  std::vector<int16_t> s = Samples(h);
  DisposeHandle(h);
  return s;
}

TEST(StrokeWav, HalfTheRateGivesTwiceTheSamples) {
  std::vector<int16_t> ramp(1000);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(i * 10);
  WavSpec spec;
  spec.rate = 22050;
  const std::vector<int16_t> out = Read(Wav(spec, Pcm16(ramp)), 44100);
  ASSERT_EQ(out.size(), 2000u);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 5);
  EXPECT_EQ(out[200], 1000);
  EXPECT_EQ(out[1999], 9990);  // the last frame beyond the end
  // At its own rate (and at rate 0, which means 44100 Hz) nothing changes.
  spec.rate = 44100;
  EXPECT_EQ(Read(Wav(spec, Pcm16(ramp)), 0), ramp);
}

TEST(StrokeWav, FramesAreMixedToMonoFromEveryWidth) {
  WavSpec stereo;
  stereo.channels = 2;
  EXPECT_EQ(Read(Wav(stereo, Pcm16({1000, 3000, -3, 0, 32767, 32767})), 44100),
            (std::vector<int16_t>{2000, -1, 32767}));
  WavSpec bytes;
  bytes.bits = 8;
  EXPECT_EQ(Read(Wav(bytes, {0x80, 0xFF, 0x00}), 44100), (std::vector<int16_t>{0, 127 * 256, -128 * 256}));
  WavSpec longs;
  longs.bits = 32;
  EXPECT_EQ(Read(Wav(longs, {0xFF, 0xFF, 0x34, 0x12, 0, 0, 0x00, 0x80}), 44100), (std::vector<int16_t>{0x1234, -32768}));
  WavSpec floats;
  floats.bits = 32;
  floats.tag = 3;
  std::vector<uint8_t> data;
  for (float f : {0.5f, -1.0f, 4.0f, NAN}) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    Put32(data, bits);
  }
  EXPECT_EQ(Read(Wav(floats, data), 44100), (std::vector<int16_t>{16383, -32767, 32767, 0}));
}

TEST(StrokeWav, FilesThatAreNoUsableWavFail) {
  const std::vector<uint8_t> two = Pcm16({1, 2});
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  WavSpec noChannels, noRate, width24, adpcm, shortFmt, noFmt, noData, noBits;
  noChannels.channels = 0;
  noRate.rate = 0;
  width24.bits = 24;
  adpcm.tag = 2;
  shortFmt.fmtLength = 14;
  noFmt.withFormat = false;
  noData.withData = false;
  noBits.bits = 0;
  std::vector<uint8_t> notRiff = Wav(WavSpec{}, two);
  notRiff[0] = 'X';
  const Case kCases[] = {
      {"0 channels", Wav(noChannels, two)}, {"0 Hz", Wav(noRate, two)},     {"24 bits", Wav(width24, two)},
      {"format 2", Wav(adpcm, two)},        {"fmt of 14", Wav(shortFmt, two)}, {"no fmt", Wav(noFmt, two)},
      {"no data", Wav(noData, two)},        {"0 bits", Wav(noBits, two)},    {"not RIFF", notRiff},
      {"empty", {}},                        {"cut in the header", std::vector<uint8_t>(notRiff.begin() + 1, notRiff.begin() + 9)},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(ReadWavBytes(c.bytes.data(), c.bytes.size(), 44100), nullptr) << c.name;
  }
  // A data length past the end is cut at the file's end.
  WavSpec overlong;
  overlong.dataLengthDelta = 100000;
  EXPECT_EQ(Read(Wav(overlong, Pcm16({5, 6, 7})), 44100), (std::vector<int16_t>{5, 6, 7}));
}

class StrokeBankTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = CurrentFolderPath();
    HSetVol(kFolderVolume, RegisterFolderPath(folder_.path() + "/"));
    FreeStrokeBank();
  }
  void TearDown() override {
    FreeStrokeBank();
    HSetVol(kFolderVolume, RegisterFolderPath(saved_));
  }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(folder_.File(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void WriteText(const std::string& name, const std::string& text) {
    Write(name, std::vector<uint8_t>(text.begin(), text.end()));
  }
  // A stroke of n samples with a spike of `peak` at n/3 and noise.
  void WriteStroke(const std::string& name, int32_t n, int16_t peak, uint32_t rate = 44100) {
    std::vector<int16_t> s(static_cast<size_t>(n));
    uint32_t r = 7;
    for (auto& v : s) {
      r = r * 1664525u + 1013904223u;
      v = static_cast<int16_t>(static_cast<int32_t>(r >> 16) % 2000 - 1000);
    }
    s[static_cast<size_t>(n / 3)] = peak;
    WavSpec spec;
    spec.rate = rate;
    Write(name, Wav(spec, Pcm16(s)));
  }
  TempFolder folder_;
  std::string saved_;
};

// A plain body prepared at the rate and the instrument's strokes, built
// through it on asking; both are freed with the object.
struct BodyStrokes {
  explicit BodyStrokes(float rate = 44100) {
    body.sampleRate = rate;
    PrepareBody(&body);
  }
  ~BodyStrokes() {
    FreeInstrumentStrokes(&strokes);
    DisposeBody(&body);
  }
  BodyStrokes(const BodyStrokes&) = delete;
  BodyStrokes& operator=(const BodyStrokes&) = delete;
  void Build() { BuildInstrumentStrokes(&strokes, &body); }

  PhysicalBody body{};
  InstrumentStrokes strokes{};
};

TEST_F(StrokeBankTest, TheConfigListsDefinitionsWithAMaximum) {
  WriteStroke("nail.wav", 300, 9000);
  WriteStroke("knock.wav", 400, 12000);
  WriteStroke("knock2.wav", 500, 12000);
  WriteText("golpe-config.txt",
            "Begin\n"
            "{ File \"nail.wav\" Min 0 Max 100 Nail }\n"
            "{ Knock File \"knock.wav\" Max 50 Min 10 }\n"
            "{ File \"knock2.wav\" Knock Min 0 Max 127 }\n"
            "{ File \"nail.wav\" Min 0 Max 0 Palm }\n"
            "{ File \"nail.wav\" Wipe }\n"
            "{ File \"missing.wav\" Max 9 Thumb }\n"
            "End\n");
  ASSERT_EQ(LoadGolpeConfig(44100), 1);
  ASSERT_EQ(CountStrokeBank(), 3);
  EXPECT_EQ(GetStrokeBankEntry(0)->kind, kStrokeNail);
  EXPECT_EQ(GetStrokeBankEntry(1)->kind, kStrokeKnock);
  EXPECT_EQ(GetStrokeBankEntry(1)->min, 10);
  EXPECT_EQ(GetStrokeBankEntry(1)->max, 50);
  EXPECT_EQ(GetStrokeBankEntry(1)->length, 400);
  EXPECT_EQ(GetStrokeBankEntry(2)->length, 500);

  // Overlapping ranges: the earlier entry wins.
  {
    BodyStrokes made;
    made.Build();
    InstrumentStrokes& strokes = made.strokes;
    ASSERT_EQ(strokes.strokeCount, 3);
    EXPECT_EQ(PlayStroke(&strokes, kStrokeKnock, 30), 2);
    EXPECT_EQ(strokes.strokeSlots[0].strokeIndex, 1);
    EXPECT_EQ(PlayStroke(&strokes, kStrokeKnock, 80), 2);
    EXPECT_EQ(strokes.strokeSlots[1].strokeIndex, 2);
    EXPECT_EQ(PlayStroke(&strokes, kStrokePalm, 30), 0);
    EXPECT_EQ(strokes.strokeSlots[2].state, 0u);
    // Below an entry's minimum the next entry of the kind plays.
    EXPECT_EQ(PlayStroke(&strokes, kStrokeKnock, 5), 2);
    EXPECT_EQ(strokes.strokeSlots[2].strokeIndex, 2);
  }

  // Another rate starts the bank again; a missing list leaves it empty.
  ASSERT_EQ(LoadGolpeConfig(22050), 1);
  EXPECT_EQ(CountStrokeBank(), 3);
  EXPECT_EQ(GetStrokeBankEntry(0)->length, 150);
  std::remove(folder_.File("golpe-config.txt").c_str());
  EXPECT_EQ(LoadGolpeConfig(48000), 0);
  EXPECT_EQ(CountStrokeBank(), 0);
}

// Only the kinds the music plays are filtered; a kind marked later is
// missing until the copies are made again, and then plays.
TEST_F(StrokeBankTest, OnlyTheWantedKindsAreFiltered) {
  WriteStroke("nail.wav", 300, 9000);
  WriteStroke("knock.wav", 400, 12000);
  WriteText("golpe-config.txt", "Begin { File \"nail.wav\" Nail Min 0 Max 127 } { File \"knock.wav\" Knock Min 0 Max 127 } End");
  ASSERT_EQ(LoadGolpeConfig(44100), 1);
  BodyStrokes made;
  InstrumentStrokes& strokes = made.strokes;
  EXPECT_FALSE(StrokesLackWantedKinds(&strokes));  // nothing made yet
  MarkStrokeKindWanted(&strokes, kNoStrokeKind);
  MarkStrokeKindWanted(&strokes, kStrokeNail);
  made.Build();
  ASSERT_EQ(strokes.strokeCount, 2);
  EXPECT_NE(strokes.strokes[0].samples, nullptr);
  EXPECT_EQ(strokes.strokes[1].samples, nullptr);
  EXPECT_FALSE(StrokesLackWantedKinds(&strokes));
  EXPECT_EQ(PlayStroke(&strokes, kStrokeNail, 30), 2);
  EXPECT_EQ(PlayStroke(&strokes, kStrokeKnock, 30), 0);
  MarkStrokeKindWanted(&strokes, kStrokeKnock);
  EXPECT_TRUE(StrokesLackWantedKinds(&strokes));
  made.Build();
  EXPECT_FALSE(StrokesLackWantedKinds(&strokes));
  EXPECT_NE(strokes.strokes[1].samples, nullptr);
  EXPECT_EQ(PlayStroke(&strokes, kStrokeKnock, 30), 2);
  // A kind beyond the marks' range wants every kind.
  MarkStrokeKindWanted(&strokes, 40);
  MarkStrokeKindWanted(&strokes, kNoStrokeKind);
  EXPECT_TRUE(StrokesLackWantedKinds(&strokes));
}

TEST_F(StrokeBankTest, TheFilteredCopyKeepsThePeak) {
  WriteStroke("a.wav", 3000, 20000);
  WriteStroke("b.wav", 700, -15000);
  WriteText("golpe-config.txt", "Begin { File \"a.wav\" Max 9 } { File \"b.wav\" Max 9 Thumb } End");
  for (float rate : {44100.0f, 48000.0f}) {
    SCOPED_TRACE(rate);
    ASSERT_EQ(LoadGolpeConfig(rate), 1);
    ASSERT_EQ(CountStrokeBank(), 2);
    // A body with a resonance: the copy is coloured, yet as loud at its peak.
    PhysicalBody body{};
    body.sampleRate = rate;
    float eq[] = {150, 1, 400, 0.2f};
    body.equalizer = eq;
    body.nbeq = 2;
    PrepareBody(&body);
    body.equalizer = nullptr;
    body.nbeq = 0;
    InstrumentStrokes strokes{};
    BuildInstrumentStrokes(&strokes, &body);
    ASSERT_EQ(strokes.strokeCount, 2);
    for (int s = 0; s < 2; ++s) {
      const StrokeSample& dry = *GetStrokeBankEntry(s);
      const StrokeSample& wet = strokes.strokes[s];
      ASSERT_EQ(wet.length, dry.length);
      int32_t dryPeak = 0, wetPeak = 0, differing = 0;
      for (int32_t i = 0; i < dry.length; ++i) {
        dryPeak = std::max(dryPeak, std::abs(int32_t{dry.samples[i]}));
        wetPeak = std::max(wetPeak, std::abs(int32_t{wet.samples[i]}));
        differing += dry.samples[i] != wet.samples[i];
      }
      EXPECT_NEAR(wetPeak, dryPeak, 1) << s;
      EXPECT_GT(differing, dry.length / 2) << s;
    }
    InstrumentStrokes copy{};
    ASSERT_EQ(CopyInstrumentStrokes(&strokes, &copy), 1);
    EXPECT_EQ(std::memcmp(copy.strokes[0].samples, strokes.strokes[0].samples, 6000), 0);
    FreeInstrumentStrokes(&copy);
    FreeInstrumentStrokes(&strokes);
    DisposeBody(&body);
  }
}

// A stroke plays from PlayStroke to its last sample; a kind without a
// sample never plays, and the slots are quiet again once it has run out.
TEST_F(StrokeBankTest, AStrokePlaysUntilItsLastSample) {
  WriteStroke("n.wav", 40, 5000);
  WriteText("golpe-config.txt", "Begin { File \"n.wav\" Min 0 Max 200 Nail } End");
  ASSERT_EQ(LoadGolpeConfig(44100), 1);
  BodyStrokes made;
  made.Build();
  InstrumentStrokes& strokes = made.strokes;
  EXPECT_FALSE(AnyStrokePlaying(&strokes));
  EXPECT_EQ(PlayStroke(&strokes, kStrokeKnock, 1), 0);
  EXPECT_FALSE(AnyStrokePlaying(&strokes));
  ASSERT_EQ(PlayStroke(&strokes, kStrokeNail, 1), 2);
  int32_t sounding = 0;
  for (int32_t f = 0; f < 100; ++f) {
    float dry = 0.0F, wet = 0.0F;
    const bool playing = AnyStrokePlaying(&strokes);
    StepStrokeSlots(&strokes, &dry, &wet);
    if (!playing) {
      EXPECT_TRUE(dry == 0.0F && wet == 0.0F) << f;
    }
    sounding += playing;
  }
  EXPECT_EQ(sounding, 40);
  EXPECT_FALSE(AnyStrokePlaying(&strokes));
}

TEST_F(StrokeBankTest, TheEleventhStrokeTakesTheMostAdvancedSlot) {
  WriteStroke("n.wav", 1000, 5000);
  WriteText("golpe-config.txt", "Begin { File \"n.wav\" Min 0 Max 200 Nail } End");
  ASSERT_EQ(LoadGolpeConfig(44100), 1);
  BodyStrokes made;
  made.Build();
  InstrumentStrokes& strokes = made.strokes;
  for (int i = 0; i < kStrokeSlotCount; ++i) ASSERT_EQ(PlayStroke(&strokes, kStrokeNail, 1), 2);
  // Progress in tenths: slot 3 and slot 6 are both 7/10 through, slot 6 louder.
  for (int i = 0; i < kStrokeSlotCount; ++i) strokes.strokeSlots[i].position = static_cast<uint32_t>(50 * i);
  strokes.strokeSlots[3].position = 720;
  strokes.strokeSlots[6].position = 790;
  strokes.strokeSlots[6].volume = 1.5f;
  ASSERT_EQ(PlayStroke(&strokes, kStrokeNail, 2), 2);
  EXPECT_EQ(strokes.strokeSlots[6].position, 0u);
  EXPECT_EQ(strokes.strokeSlots[6].volume, 2.0f);
  EXPECT_EQ(strokes.strokeSlots[3].position, 720u);
  // On a tie the first such slot is taken.
  for (int i = 0; i < kStrokeSlotCount; ++i) {
    strokes.strokeSlots[i].position = 100;
    strokes.strokeSlots[i].volume = 1;
  }
  strokes.strokeSlots[4].position = strokes.strokeSlots[8].position = 950;
  ASSERT_EQ(PlayStroke(&strokes, kStrokeNail, 3), 2);
  EXPECT_EQ(strokes.strokeSlots[4].position, 0u);
  EXPECT_EQ(strokes.strokeSlots[8].position, 950u);

  // Stepping: dry v^3 a, wet v^1.5 b; a slot is freed at its end.
  InstrumentStrokes one{};
  BuildInstrumentStrokes(&one, &made.body);
  ASSERT_EQ(PlayStroke(&one, kStrokeNail, 4), 2);
  one.strokeSlots[0].position = 998;
  float dry = 0, wet = 0;
  StepStrokeSlots(&one, &dry, &wet);
  EXPECT_FLOAT_EQ(dry, 64.0f * GetStrokeBankEntry(0)->samples[998] / 32768.0f);
  EXPECT_FLOAT_EQ(wet, 8.0f * one.strokes[0].samples[998] / 32768.0f);
  EXPECT_EQ(one.strokeSlots[0].state, 2u);
  StepStrokeSlots(&one, &dry, &wet);
  EXPECT_EQ(one.strokeSlots[0].state, 0u);
  FreeInstrumentStrokes(&one);
}

}  // namespace
