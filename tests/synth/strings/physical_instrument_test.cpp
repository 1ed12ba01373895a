#include "synth/strings/physical_instrument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "guitar_fixture.h"
#include "spectrum_probe.h"
#include "support/test_support.h"

namespace {

constexpr float kRate = 44100.0F;

TEST(PhysicalModelPitch, KeysAndFrequenciesConvertBothWays) {
  EXPECT_NEAR(FrequencyToPitch(8.175798915643707F), 0.0F, 1e-4);
  EXPECT_NEAR(FrequencyToPitch(440.0F), 69.0F, 1e-4);
  EXPECT_NEAR(PitchToFrequency(69.0F), 440.0F, 1e-3);
  EXPECT_NEAR(PitchToFrequency(40.0F), 82.4069F, 1e-3);
  EXPECT_NEAR(PitchToFrequency(FrequencyToPitch(196.0F)), 196.0F, 1e-3);
}

TEST(PhysicalModelReader, ASoundGuitarIsReadWhole) {
  InstrumentPtr p = ReadGuitar(GuitarSpec{});
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->physicalCurrentPanel, "Strings");
  EXPECT_STREQ(p->playMode.playModeCurrentPanel, "Pluck");
  EXPECT_STREQ(p->stringSetName, "nylon");
  ASSERT_EQ(p->nbStrings, 6);
  const PluckedString* low = p->strings[0];
  EXPECT_EQ(low->emptyfreq, 82.41F);
  EXPECT_EQ(low->lengthincm, 65.0F);
  ASSERT_EQ(low->nbfrets, 20);
  EXPECT_EQ(low->frets[0], 1.0F);
  EXPECT_NEAR(low->frets[12], 0.5F, 1e-6);
  EXPECT_NEAR(low->harmotable[0], std::sin(M_PI / 4.0), 1e-6);
  EXPECT_EQ(low->harmotable[3], 0.0F);
  EXPECT_EQ(p->micRowSizes[1], 6);
  EXPECT_EQ(p->micRows[1][5].position, 0.2F);
  EXPECT_EQ(p->micRows[1][5].volume, 0.5F);
  EXPECT_EQ(p->body.volume, 1.0F);
  float frequencies[6];
  EXPECT_EQ(GetStringFrequencies(p.get(), frequencies), 6);
  EXPECT_EQ(frequencies[5], 329.63F);
}

struct DamagedCase {
  const char* what;
  GuitarSpec spec;
  const char* message;
};

GuitarSpec Damaged(void (*change)(GuitarSpec&)) {
  GuitarSpec g;
  change(g);
  return g;
}

TEST(PhysicalModelReader, UnplayableModelsAreRefusedWithAMessage) {
  const DamagedCase cases[] = {
      {"a string left out", Damaged([](GuitarSpec& g) { g.skipString = 2; }), "string 2 is missing"},
      {"five microphones for six strings", Damaged([](GuitarSpec& g) { g.micsPerRow[1] = 5; }),
       "microphone row 2 has 5 microphones for 6 strings"},
      {"a microphone row missing", Damaged([](GuitarSpec& g) { g.micsPerRow.resize(2); }),
       "microphone row 3 has 0 microphones for 6 strings"},
      {"fewer fret positions than frets", Damaged([](GuitarSpec& g) { g.storedFrets = 12; }),
       "string 0 has 12 fret positions for 20 frets"},
      {"a fret ratio of 0", Damaged([](GuitarSpec& g) { g.badRatio = -0.0001F; }),
       "string 0 fret 3 has a ratio outside (0, 1]"},
      {"a fret ratio above 1", Damaged([](GuitarSpec& g) { g.badRatio = 1.5F; }),
       "string 0 fret 3 has a ratio outside (0, 1]"},
      {"an open string below 10 Hz", Damaged([](GuitarSpec& g) { g.frequencies[4] = 9.5F; }),
       "string 4 sounds below 10 Hz"},
      {"no open frequency", Damaged([](GuitarSpec& g) { g.frequencies[0] = 0.0F; }), "string 0 sounds below 10 Hz"},
      {"more frets than any instrument", Damaged([](GuitarSpec& g) { g.fretCount = 150; }),
       "string 0 has 150 frets, more than 100"},
  };
  for (const DamagedCase& c : cases) {
    SCOPED_TRACE(c.what);
    AlertRecorder alerts;
    EXPECT_EQ(ReadGuitar(c.spec), nullptr);
    ASSERT_EQ(alerts.alerts.size(), 1U);
    EXPECT_NE(alerts.alerts[0].find(c.message), std::string::npos) << alerts.alerts[0];
  }
}

TEST(PhysicalModelReader, MissingChunksAreNotAModel) {
  AlertRecorder alerts;
  Handle empty = NewHandleTagged(0, MakeTag("test"));
  InstrumentPtr p(CreatePhysicalInstrument());
  EXPECT_EQ(ReadInstrumentChunk(empty, 0, p.get()), 0);
  EXPECT_EQ(ReadPhysicalChunk(empty, 0, p.get()), 0);
  DisposeHandle(empty);
  GuitarSpec g;
  g.withIphy = false;
  InstrumentPtr bare = ReadGuitar(g);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->nbStrings, 0);
  EXPECT_TRUE(alerts.alerts.empty());
}

TEST(PhysicalModelReader, ATruncatedFileNeverReadsPastItsEnd) {
  const std::vector<uint8_t> whole = GuitarBytes(GuitarSpec{});
  AlertRecorder alerts;
  for (size_t size = 0; size < whole.size(); size += 97) {
    Handle h = BytesToHandle(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(size)));
    InstrumentPtr p(CreatePhysicalInstrument());
    (void)ReadInstrumentChunk(h, 0, p.get());
    DisposeHandle(h);
  }
}

TEST(PhysicalModelReader, OutlandishValuesNeitherHangNorOverflow) {
  GuitarSpec g;
  g.lengthCm = 1e-30F;  // every position in centimetres lies far beyond the string
  g.micRowPositions = {1e30F, -5.0F, 0.5F};
  g.micRowVolumes = {1.0F, 1.0F, std::numeric_limits<float>::infinity()};
  InstrumentPtr p = ReadGuitar(g);
  ASSERT_NE(p, nullptr);
  for (int32_t i = 0; i < p->nbStrings; ++i) {
    p->strings[i]->traitdensity = std::numeric_limits<float>::infinity();
    p->strings[i]->traitroughness = 1.0F;
  }
  // Windings too dense to count: the clicks of a slide must not run away.
  p->strings[0]->lengthincm = 65.0F;
  p->strings[0]->traitdensity = 1e30F;
  SetPlainStrikeLevels(p.get());
  p->playMode.strikeLevels[100].prelength = 1e30F;
  p->playMode.strikeLevels[100].preimpulseratio = 1.0F;
  p->playMode.strikeLevels[100].prevolume = 1.0F;
  p->playMode.strikeLevels[100].harmolen = std::numeric_limits<float>::quiet_NaN();
  p->livePlayMode = p->playMode;
  p->livePlayMode.slideVolume = 1.0F;
  PreparePhysicalInstrument(p.get(), kRate);
  std::vector<int32_t> left(220), right(220);
  for (int32_t i = 0; i < p->nbStrings; ++i) {
    ExciteString(p.get(), p->strings[i], 10.0F, 100.0F / 127.0F + 0.001F, 0.0F);
    GlideString(p->strings[i], 0.5F, 1.0F, 0.05F);
  }
  for (int chunk = 0; chunk < 12; ++chunk) RenderPhysicalInstrument(p.get(), left.data(), right.data(), 220, 16, 1.0F);
  ExciteString(p.get(), p->strings[0], std::numeric_limits<float>::quiet_NaN(), 2.0F, 0.5F);
  RenderPhysicalInstrument(p.get(), left.data(), right.data(), 220, 16, 1.0F);
}

TEST(PhysicalModelPreparation, AnE2StringGetsAMainLineOfBothWavesOfItsLength) {
  InstrumentPtr p = ReadGuitar(GuitarSpec{});
  PreparePhysicalInstrument(p.get(), kRate);
  const PluckedString* low = p->strings[0];
  EXPECT_NEAR(low->openLength, 267.56F, 0.01F);
  EXPECT_EQ(low->mainLine->capacity, 2 * 268 + 3);
  EXPECT_EQ(low->mainLine->activeLength, 536);
  EXPECT_EQ(low->sympatheticLine, nullptr);  // no sympathy power
  EXPECT_EQ(p->gain, 1.0F);
  EXPECT_EQ(p->prepared, 1);
  // Each fret has eleven tables of four of its periods.
  ASSERT_NE(low->fretTables, nullptr);
  EXPECT_EQ(low->fretTables[0].length, static_cast<uint32_t>(kRate * 4 / 82.41F));
  EXPECT_EQ(low->fretTables[12 * kTablesPerFret].length, static_cast<uint32_t>(kRate * 4 / (82.41F * 2.0F)));
  // The farthest microphone with a volume: rows 1 and 2 sound, row 3 not.
  EXPECT_EQ(low->farthestMicrophone, 0.2F);
}

TEST(PhysicalModelPreparation, TheSameRateKeepsTheTablesAndANewRateRebuildsThem) {
  InstrumentPtr p = ReadGuitar(GuitarSpec{});
  PreparePhysicalInstrument(p.get(), kRate);
  const float* table = p->strings[1]->fretTables[5].samples;
  PreparePhysicalInstrument(p.get(), kRate);
  EXPECT_EQ(p->strings[1]->fretTables[5].samples, table);
  PreparePhysicalInstrument(p.get(), 96000.0F);
  EXPECT_EQ(p->body.sampleRate, 96000.0F);
  EXPECT_EQ(p->strings[1]->fretTables[5].length, static_cast<uint32_t>(96000.0F * 4 / 110.0F));
  EXPECT_NEAR(p->strings[1]->openLength, 96000.0F / 220.0F, 1e-3);
}

TEST(PhysicalModelPreparation, TablesFollowTheHarmonicWeights) {
  InstrumentPtr p = ReadGuitar(GuitarSpec{});
  PluckedString* s = p->strings[0];
  for (float& w : s->harmotable) w = 0.0F;
  PreparePhysicalInstrument(p.get(), kRate);
  for (int32_t t = 0; t < 20 * kTablesPerFret; ++t) {
    const FretWaveTable& table = s->fretTables[t];
    for (uint32_t i = 0; i < table.length; ++i) ASSERT_EQ(table.samples[i], 0.0F) << "table " << t;
  }
  // Table 0 of a fret is its fundamental alone: four periods of a sine.
  const PluckedString* a = p->strings[1];
  const FretWaveTable& fundamental = a->fretTables[7 * kTablesPerFret];
  const double period = fundamental.length / 4.0;
  double peak = 0.0;
  for (uint32_t i = 0; i < fundamental.length; ++i) peak = std::max(peak, static_cast<double>(std::fabs(fundamental.samples[i])));
  ASSERT_GT(peak, 0.0);
  for (uint32_t i = 0; i < fundamental.length; ++i) {
    ASSERT_NEAR(fundamental.samples[i] / peak, std::sin(2.0 * M_PI * i / period), 1e-3) << i;
  }
}

// Plucks one string at the given fret and gives its sound alone.
std::vector<float> PluckAndListen(PhysicalInstrument* p, int32_t string, int32_t fret, float positionCm, double seconds) {
  PluckedString* s = p->strings[string];
  GlideString(s, s->frets[fret], 1.0F, 0.0F);
  ExciteString(p, s, positionCm, 0.8F, 0.0F);
  return RenderString(p, string, seconds, kRate);
}

TEST(PhysicalModelSound, AFretSoundsItsPitch) {
  GuitarSpec g;
  g.decay = 0.3F;
  g.sharpness = 0.5F;
  InstrumentPtr p = ReadGuitar(g);
  SetPlainStrikeLevels(p.get());
  PreparePhysicalInstrument(p.get(), kRate);
  struct FretCase { int32_t string, fret; };
  for (const FretCase c : {FretCase{0, 0}, FretCase{0, 5}, FretCase{0, 12}, FretCase{3, 7}, FretCase{5, 19}}) {
    SCOPED_TRACE(testing::Message() << "string " << c.string << " fret " << c.fret);
    const std::vector<float> out = PluckAndListen(p.get(), c.string, c.fret, 65.0F / 7.0F, 0.8);
    const double expected = g.frequencies[static_cast<size_t>(c.string)] * std::pow(2.0, c.fret / 12.0);
    const double measured = PeakNear(out, 4410, 22050, expected, kRate, 30.0);
    EXPECT_NEAR(Cents(measured, expected), 0.0, 3.0) << measured << " Hz";
    EXPECT_GT(WindowedMagnitude(out, 4410, 22050, measured, kRate), 1e-4);
  }
}

TEST(PhysicalModelSound, APluckAtAQuarterOfTheLengthLeavesOutHarmonicsFourAndEight) {
  GuitarSpec g;
  g.sharpness = 1.0F;
  g.decay = 0.5F;
  InstrumentPtr p = ReadGuitar(g);
  SetPlainStrikeLevels(p.get());
  PreparePhysicalInstrument(p.get(), kRate);
  const std::vector<float> out = PluckAndListen(p.get(), 1, 0, 65.0F / 4.0F, 1.0);
  auto level = [&](int n) {
    const double hz = PeakNear(out, 2205, 22050, 110.0 * n, kRate, 20.0);
    return 20.0 * std::log10(WindowedMagnitude(out, 2205, 22050, hz, kRate));
  };
  for (const int n : {4, 8}) {
    SCOPED_TRACE(testing::Message() << "harmonic " << n);
    EXPECT_LT(level(n), level(n - 1) - 15.0);
    EXPECT_LT(level(n), level(n + 1) - 15.0);
  }
  // Elsewhere on the string the fourth harmonic sounds.
  InstrumentPtr q = ReadGuitar(g);
  SetPlainStrikeLevels(q.get());
  PreparePhysicalInstrument(q.get(), kRate);
  for (float& w : q->strings[1]->harmotable) w = 1.0F;
  BuildFretWaveTables(q->strings[1], &q->body);
  const std::vector<float> other = PluckAndListen(q.get(), 1, 0, 65.0F / 7.0F, 1.0);
  const double h4 = 20.0 * std::log10(WindowedMagnitude(other, 2205, 22050, PeakNear(other, 2205, 22050, 440.0, kRate, 20.0), kRate));
  const double h3 = 20.0 * std::log10(WindowedMagnitude(other, 2205, 22050, PeakNear(other, 2205, 22050, 330.0, kRate, 20.0), kRate));
  EXPECT_GT(h4, h3 - 15.0);
}

TEST(PhysicalModelSound, MicrophoneRowsAddTheirOwnShare) {
  GuitarSpec g;
  g.micRowVolumes = {1.0F, 0.0F, 0.0F};
  InstrumentPtr only1 = ReadGuitar(g);
  g.micRowVolumes = {1.0F, 0.7F, 0.0F};
  InstrumentPtr both = ReadGuitar(g);
  InstrumentPtr reverted = ReadGuitar(g);
  for (PhysicalInstrument* p : {only1.get(), both.get(), reverted.get()}) {
    SetPlainStrikeLevels(p);
    PreparePhysicalInstrument(p, kRate);
  }
  reverted->livePlayMode.revertMicRow2 = 1;
  const std::vector<float> a = PluckAndListen(only1.get(), 2, 0, 10.0F, 0.1);
  const std::vector<float> b = PluckAndListen(both.get(), 2, 0, 10.0F, 0.1);
  const std::vector<float> c = PluckAndListen(reverted.get(), 2, 0, 10.0F, 0.1);
  double energy = 0.0;
  for (size_t i = 0; i < a.size(); ++i) {
    // Row 2 alone is b − a; reverted, it is taken away instead.
    EXPECT_NEAR(c[i] - a[i], -(b[i] - a[i]), 1e-6) << i;
    energy += (b[i] - a[i]) * (b[i] - a[i]);
  }
  EXPECT_GT(energy, 1e-6);
}

TEST(PhysicalModelRender, EveryStringSoundsInBothChannelsAndTheOutputSaturates) {
  InstrumentPtr p = ReadGuitar(GuitarSpec{});
  SetPlainStrikeLevels(p.get());
  PreparePhysicalInstrument(p.get(), kRate);
  for (int32_t i = 0; i < p->nbStrings; ++i) ExciteString(p.get(), p->strings[i], 10.0F, 1.0F, 0.0F);
  std::vector<int32_t> left(220), right(220);
  double energy = 0.0;
  for (int chunk = 0; chunk < 20; ++chunk) {
    std::fill(left.begin(), left.end(), 0);
    std::fill(right.begin(), right.end(), 0);
    RenderPhysicalInstrument(p.get(), left.data(), right.data(), 220, 24, 1.0F);
    for (size_t f = 0; f < left.size(); ++f) {
      ASSERT_EQ(left[f], right[f]) << "chunk " << chunk << " frame " << f;
      energy += static_cast<double>(left[f]) * left[f];
    }
  }
  EXPECT_GT(energy, 0.0);
  // Mono into a buffer at the edge of the range: the sum stops there.
  InstrumentPtr q = ReadGuitar(GuitarSpec{});
  SetPlainStrikeLevels(q.get());
  PreparePhysicalInstrument(q.get(), kRate);
  for (int32_t i = 0; i < q->nbStrings; ++i) ExciteString(q.get(), q->strings[i], 10.0F, 1.0F, 0.0F);
  std::vector<int32_t> high(220, 2147483000), low(220, -2147483000);
  bool clipped = false;
  for (int chunk = 0; chunk < 20; ++chunk) {
    RenderPhysicalInstrument(q.get(), high.data(), low.data(), 220, 32, 1000.0F);
    for (size_t f = 0; f < high.size(); ++f) {
      ASSERT_LE(high[f], 2147483519);
      ASSERT_GE(low[f], -2147483519);
      clipped = clipped || high[f] == 2147483519 || low[f] == -2147483519;
    }
  }
  EXPECT_TRUE(clipped);
}

// The render takes some strings two at a time; the mix still holds each
// string's own block render, string after string.
TEST(PhysicalModelRender, TheMixIsTheSumOfEachStringsOwnRender) {
  InstrumentPtr mixed = ReadGuitar(GuitarSpec{});
  InstrumentPtr apart = ReadGuitar(GuitarSpec{});
  for (PhysicalInstrument* p : {mixed.get(), apart.get()}) {
    SetPlainStrikeLevels(p);
    PreparePhysicalInstrument(p, kRate);
  }
  constexpr int32_t kChunk = 220;
  const double scale = std::ldexp(1.0, 23);
  std::vector<int32_t> left(kChunk), right(kChunk);
  std::vector<float> string(kChunk);
  std::vector<double> sum(kChunk);
  for (int32_t chunk = 0; chunk < 300; ++chunk) {
    // Strings plucked at different times, fretted apart, ring down side by side.
    if (chunk % 50 == 0 && chunk / 50 < 6) {
      const int32_t i = chunk / 50;
      for (PhysicalInstrument* p : {mixed.get(), apart.get()}) {
        GlideString(p->strings[i], p->strings[i]->frets[i], 1.0F, 0.0F);
        ExciteString(p, p->strings[i], 10.0F, 0.8F, 0.0F);
      }
    }
    std::fill(left.begin(), left.end(), 0);
    std::fill(right.begin(), right.end(), 0);
    RenderPhysicalInstrument(mixed.get(), left.data(), right.data(), kChunk, 24, 1.0F);
    std::fill(sum.begin(), sum.end(), 0.0);
    for (int32_t i = 0; i < apart->nbStrings; ++i) UpdatePluckedStringChunk(apart->strings[i], kChunk);
    for (int32_t i = 0; i < apart->nbStrings; ++i) {
      StepPluckedStringFrames(apart.get(), i, nullptr, apart->gain, string.data(), kChunk);
      for (size_t f = 0; f < sum.size(); ++f) sum[f] += static_cast<double>(string[f]) * scale;
    }
    for (size_t f = 0; f < sum.size(); ++f) {
      ASSERT_EQ(left[f], static_cast<int32_t>(sum[f])) << "chunk " << chunk << " frame " << f;
    }
  }
}

// One stroke of n samples at `level` in the instrument's copies and its slot 0.
void PlayTestStroke(PhysicalInstrument* p, const std::vector<int16_t>& bank, int16_t filtered) {
  InstrumentStrokes& st = p->strokes;
  FreeInstrumentStrokes(&st);
  st.strokes = reinterpret_cast<StrokeSample*>(NewPtrClearTagged(sizeof(StrokeSample), MakeTag("glws")));
  st.strokeCount = 1;
  st.strokes[0].length = static_cast<int32_t>(bank.size());
  st.strokes[0].samples = reinterpret_cast<int16_t*>(
      NewPtrClearTagged(static_cast<int32_t>(bank.size() * sizeof(int16_t)), MakeTag("glsm")));
  for (size_t i = 0; i < bank.size(); ++i) st.strokes[0].samples[i] = filtered;
  st.strokeSlots[0] = StrokeSlot{2, 0, 1.0F, static_cast<uint32_t>(bank.size()), bank.data(), 0};
}

TEST(PhysicalModelRender, StrokesSoundInTheFirstBufferAndTheirKnockInEveryString) {
  InstrumentPtr p = ReadGuitar(GuitarSpec{});
  SetPlainStrikeLevels(p.get());
  PreparePhysicalInstrument(p.get(), kRate);
  p->livePlayMode.volumeGolpe = 1.0F;
  p->livePlayMode.ratioDryGolpe = 0.5F;
  const std::vector<int16_t> bank(100, 16384);
  PlayTestStroke(p.get(), bank, 16384);
  std::vector<int32_t> left(220, 0), right(220, 0);
  RenderPhysicalInstrument(p.get(), left.data(), right.data(), 220, 16, 1.0F);
  // Half scale dry and wet, a quarter of it dry: 16 × 2^15, for the
  // stroke's 100 samples; the silent strings hear no knock.
  for (size_t f = 0; f < 220; ++f) {
    ASSERT_EQ(left[f], f < 100 ? 524288 : 0) << f;
    ASSERT_EQ(right[f], 0) << f;
  }
  EXPECT_EQ(p->strokes.strokeSlots[0].state, 0U);

  p->livePlayMode.sympathyGolpe = 1.0F;
  PlayTestStroke(p.get(), bank, 16384);
  std::fill(left.begin(), left.end(), 0);
  std::fill(right.begin(), right.end(), 0);
  for (int chunk = 0; chunk < 3; ++chunk) RenderPhysicalInstrument(p.get(), left.data(), right.data(), 220, 16, 1.0F);
  double strings = 0.0;
  for (size_t f = 0; f < 220; ++f) {
    ASSERT_NEAR(left[f] - right[f], f < 100 ? 524288 : 0, 3) << f;  // each buffer truncates on its own
    strings += std::fabs(static_cast<double>(right[f]));
  }
  EXPECT_GT(strings, 0.0);
}

TEST(PhysicalModelRender, AnUnpreparedModelAddsNothing) {
  InstrumentPtr p = ReadGuitar(GuitarSpec{});
  std::vector<int32_t> left(220, 5);
  RenderPhysicalInstrument(p.get(), left.data(), nullptr, 220, 16, 1.0F);
  for (int32_t v : left) EXPECT_EQ(v, 5);
}

TEST(PhysicalModelCopies, ACloneSoundsLikeItsOriginalAndSharesNothing) {
  GuitarSpec g;
  g.sympathyPower = 0.3F;
  InstrumentPtr p = ReadGuitar(g);
  SetPlainStrikeLevels(p.get());
  PreparePhysicalInstrument(p.get(), kRate);
  InstrumentPtr c(ClonePhysicalInstrument(p.get()));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->prepared, 0);
  EXPECT_NE(c->strings, p->strings);
  EXPECT_NE(c->strings[0], p->strings[0]);
  EXPECT_NE(c->strings[0]->mainLine->buffer, p->strings[0]->mainLine->buffer);
  ASSERT_NE(c->strings[0]->sympatheticLine, nullptr);
  EXPECT_NE(c->strings[0]->sympatheticLine, p->strings[0]->sympatheticLine);
  EXPECT_NE(c->strings[0]->fretTables[3].samples, p->strings[0]->fretTables[3].samples);
  EXPECT_NE(c->micRows[0], p->micRows[0]);
  EXPECT_NE(c->playMode.strikeLevels, p->playMode.strikeLevels);
  EXPECT_EQ(c->livePlayMode.strikeLevels, c->playMode.strikeLevels);
  PreparePhysicalInstrument(c.get(), kRate);
  const std::vector<float> a = PluckAndListen(p.get(), 0, 3, 12.0F, 0.2);
  p.reset();  // the clone keeps playing on its own
  const std::vector<float> b = PluckAndListen(c.get(), 0, 3, 12.0F, 0.2);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << i;
  EXPECT_EQ(ClonePhysicalInstrument(nullptr), nullptr);
  DisposePhysicalInstrument(nullptr);
}

TEST(PhysicalModelCopies, ResetGivesTheLivePlayModeBackAndFreshStrings) {
  InstrumentPtr p = ReadGuitar(GuitarSpec{});
  SetPlainStrikeLevels(p.get());
  p->playMode.startMute = 0.25F;
  p->playMode.stopMute = 0.75F;
  PreparePhysicalInstrument(p.get(), kRate);
  p->livePlayMode.volMicRow1 = 0.0F;
  ExciteString(p.get(), p->strings[0], 10.0F, 1.0F, 0.0F);
  (void)RenderString(p.get(), 0, 0.05, kRate);
  ResetPhysicalInstrumentPlay(p.get());
  EXPECT_EQ(p->livePlayMode.volMicRow1, 1.0F);
  EXPECT_EQ(p->currentStartMute, 0.25F);
  EXPECT_EQ(p->currentStopMute, 0.75F);
  const DelayLine* line = p->strings[0]->mainLine;
  for (int32_t i = 0; i < line->capacity; ++i) ASSERT_EQ(line->buffer[i], 0.0F);
}

TEST(PhysicalModelCopies, FewerFrequenciesLetTheOtherStringsGo) {
  InstrumentPtr p = ReadGuitar(GuitarSpec{});
  const float four[] = {100.0F, 200.0F, 300.0F, 400.0F};
  SetStringFrequencies(p.get(), 4, four);
  EXPECT_EQ(p->nbStrings, 4);
  EXPECT_EQ(p->strings[3]->emptyfreq, 400.0F);
  EXPECT_EQ(p->strings[4], nullptr);
  const float eight[8] = {50.0F, 60.0F, 70.0F, 80.0F, 90.0F, 100.0F, 110.0F, 120.0F};
  SetStringFrequencies(p.get(), 8, eight);  // no strings to take the last four
  EXPECT_EQ(p->nbStrings, 4);
  EXPECT_EQ(p->strings[0]->emptyfreq, 50.0F);
}

}  // namespace
