#include "sound_base_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "resource_source.h"
#include "sf2_reader.h"
#include "tool_io.h"

namespace {

constexpr uint32_t Type(const char (&s)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8 | static_cast<uint32_t>(static_cast<uint8_t>(s[3]));
}

uint32_t Be(const std::string& d, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | static_cast<uint8_t>(d[at + static_cast<size_t>(i)]);
  return v;
}

struct BuiltBase {
  std::map<std::string, ResourceSource> files;
  std::map<std::string, std::string> raw;
  const SourceResource* Find(const std::string& file, uint32_t type, int16_t id) const {
    auto it = files.find(file);
    if (it == files.end()) return nullptr;
    for (const SourceResource& r : it->second.resources)
      if (r.type == type && r.id == id) return &r;
    return nullptr;
  }
};

BuiltBase Build(const SoundBaseContent& content) {
  std::vector<BaseFileBytes> files;
  std::string error;
  EXPECT_TRUE(WriteSoundBase(content, files, error)) << error;
  BuiltBase base;
  for (const BaseFileBytes& f : files) {
    base.raw[f.name] = f.bytes;
    if (f.name.size() > 4 && f.name.substr(f.name.size() - 4) == ".rsd") continue;
    ResourceSource source;
    EXPECT_TRUE(ReadResourceLayout(f.bytes, source, error)) << f.name << ": " << error;
    base.files[f.name] = source;
  }
  return base;
}

SoundBaseContent TinyContent() {
  std::string bytes, error, log;
  EXPECT_TRUE(ReadFileBytes(std::string(CAVELO_TEST_FIXTURES) + "/sf2_reader/tiny.sf2", bytes));
  SoundFont font;
  EXPECT_TRUE(ReadSoundFont(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), font, error)) << error;
  return ContentFromSoundFont(font, log);
}

TEST(SoundBaseBuilder, SoundFontPresetsBecomeTemplatesAndSamples) {
  const BuiltBase base = Build(TinyContent());
  const SourceResource* version = base.Find("Velk.rsr", Type("STRc"), 1000);
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->data, std::string("1.0.0", 6));

  // Piano, code 0: two zones sorted by highest key, the last reaching 127,
  // in each of the four velocity layers.
  const SourceResource* piano = base.Find("Fam00.rsl", Type("Dgig"), 0);
  ASSERT_NE(piano, nullptr);
  ASSERT_EQ(piano->data.size(), 4700u);
  EXPECT_EQ(piano->name, "Piano");
  EXPECT_EQ(Be(piano->data, 0, 2), 0xFFFFu);
  EXPECT_EQ(Be(piano->data, 74, 1), 1u);
  ASSERT_EQ(Be(piano->data, 90, 2), 8u);
  for (uint32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(Be(piano->data, 92 + 18 * i + 14, 1), i / 2) << i;
    EXPECT_EQ(Be(piano->data, 92 + 18 * i, 2), Be(piano->data, 92 + 18 * (i % 2), 2)) << i;
  }
  const uint32_t low = Be(piano->data, 92, 2), high = Be(piano->data, 92 + 18, 2);
  EXPECT_EQ(Be(piano->data, 92 + 18 * 8, 2), 0xFFFFu);  // unused zones have no sound
  // The upper zone decays (sustain 100 dB below the peak); the lower holds.
  EXPECT_EQ(Be(piano->data, 92 + 4, 2), 0u);
  EXPECT_GT(Be(piano->data, 92 + 18 + 4, 2), 0u);
  const SourceResource* lowSample = base.Find("Fam00.rsl", Type("son "), static_cast<int16_t>(low));
  const SourceResource* highSample = base.Find("Fam00.rsl", Type("son "), static_cast<int16_t>(high));
  ASSERT_NE(lowSample, nullptr);
  ASSERT_NE(highSample, nullptr);
  // Root key 57 overridden; 22050 Hz with -5 cents of correction in the rate.
  // Keys 0..59 are made for key 40, the middle of the piano's keys among
  // them: 17 semitones down the sample steps 0.19 frames an output frame,
  // so it is made at four times its rate (0.75), its loop with it.
  EXPECT_EQ(static_cast<int8_t>(lowSample->data[8]), 57);
  EXPECT_EQ(static_cast<int8_t>(lowSample->data[9]), 59);
  EXPECT_EQ(Be(lowSample->data, 4, 4), 0xF0000000u + static_cast<uint32_t>(std::lround(4 * 22050 * std::pow(2.0, -5 / 1200.0))));
  EXPECT_EQ(static_cast<int8_t>(highSample->data[9]), 127);
  // Keys 60..127 are made for key 84, above the root: the sample's own rate.
  EXPECT_EQ(Be(highSample->data, 4, 4), static_cast<uint32_t>(std::lround(22050 * std::pow(2.0, 5 / 1200.0) * 65536)));
  EXPECT_EQ(Be(lowSample->data, 10, 4), 800u);
  EXPECT_EQ(Be(lowSample->data, 14, 4), 3600u);
  ASSERT_EQ(Be(lowSample->data, 18, 4), 4000u);
  ASSERT_EQ(lowSample->data.size(), 22u + 8000u + 2u);
  // 6 dB of attenuation read at 0.4 is baked in, and half the tremolo's
  // swing (60 cB each way) taken back: frame 25 is the sine's peak, and the
  // copy at four times the rate passes through the sample's own frames.
  const int16_t peak = static_cast<int16_t>(Be(lowSample->data, 22 + 2 * 4 * 25, 2));
  EXPECT_NEAR(peak, 12000 * std::pow(10.0, -60 * 0.4 / 200) * std::pow(10.0, 60 / 200.0), 1.0);

  // Guitar (program 24): a preset coarse tune of +12 lowers the root key.
  const SourceResource* guitar = base.Find("Fam03.rsl", Type("Dgig"), 2400);
  ASSERT_NE(guitar, nullptr);
  const SourceResource* gs = base.Find("Fam03.rsl", Type("son "), static_cast<int16_t>(Be(guitar->data, 92, 2)));
  ASSERT_NE(gs, nullptr);
  EXPECT_EQ(static_cast<int8_t>(gs->data[8]), 45);
  // Bank 8 gives code 80 (program 0, the bank's digits swapped).
  EXPECT_NE(base.Find("Fam00.rsl", Type("Dgig"), 80), nullptr);

  // Drum keys: one template per key, fixed key, exclusive group, kit name.
  const SourceResource* kick = base.Find("Kit000.rsl", Type("Dgig"), 20036);
  ASSERT_NE(kick, nullptr);
  EXPECT_EQ(Be(kick->data, 2, 2), 36u);
  EXPECT_EQ(Be(kick->data, 4, 2), 1u);
  EXPECT_NE(base.Find("Kit000.rsl", Type("Dgig"), 20042), nullptr);
  EXPECT_EQ(base.Find("Kit000.rsl", Type("Dgig"), 20037), nullptr);
  const SourceResource* kit = base.Find("Kit000.rsl", Type("Dset"), 0);
  ASSERT_NE(kit, nullptr);
  EXPECT_EQ(kit->data, std::string("Standard", 9));
}

TEST(SoundBaseBuilder, TwoSamplesSoundingTogetherEverywhereAreBothCarried) {
  // The fixture's organ layers a sine over a noise 12 dB down on every key
  // and velocity: layer 1 plays the sine, layer 3 the noise, each at its
  // own level, through the table that sounds both on every note; layers 0
  // and 2 hold the sine's zone again and never sound.
  const BuiltBase base = Build(TinyContent());
  const SourceResource* organ = base.Find("Fam02.rsl", Type("Dgig"), 1900);
  ASSERT_NE(organ, nullptr);
  const std::string& d = organ->data;
  ASSERT_EQ(Be(d, 90, 2), 4u);
  EXPECT_EQ(Be(d, 74, 1), 1u);
  const LayersAtOnce atOnce = FitLayersAtOnce();
  for (int i = 0; i < 14; ++i) EXPECT_EQ(static_cast<int8_t>(d[75 + static_cast<size_t>(i)]), atOnce.table[i]) << i;
  for (size_t zone = 0; zone < 4; ++zone) EXPECT_EQ(Be(d, 92 + 18 * zone + 14, 1), zone);
  EXPECT_EQ(Be(d, 92, 2), Be(d, 92 + 18, 2));
  EXPECT_EQ(Be(d, 92 + 36, 2), Be(d, 92 + 18, 2));
  const SourceResource* sine = base.Find("Fam02.rsl", Type("son "), static_cast<int16_t>(Be(d, 92 + 18, 2)));
  const SourceResource* noise = base.Find("Fam02.rsl", Type("son "), static_cast<int16_t>(Be(d, 92 + 54, 2)));
  ASSERT_NE(sine, nullptr);
  ASSERT_NE(noise, nullptr);
  // The sine made for key 64, 5 semitones below its root at 22050 Hz (0.37
  // frames an output frame), at twice its rate; the lift for the voices'
  // reading moves a sine of 25 frames a period by a few parts in ten
  // thousand.
  EXPECT_EQ(Be(sine->data, 18, 4), 2000u);
  EXPECT_NEAR(static_cast<int16_t>(Be(sine->data, 22 + 2 * 2 * 25, 2)), 12000, 4.0);
  EXPECT_NE(Be(noise->data, 4, 4), Be(sine->data, 4, 4));
}

TEST(SoundBaseBuilder, TheLayerTableForTwoZonesAtOnceSoundsBothOnEveryNote) {
  // Layers 0 and 2 never sound; from velocity 16 layers 1 and 3 both
  // follow (v / 127)^2 within 1.7 dB with one gain, so the two zones keep
  // the SoundFont's balance at every velocity (against 1.5 dB for the three
  // velocity ranges of a single zone).
  const LayersAtOnce f = FitLayersAtOnce();
  EXPECT_LT(f.worstDb, 1.7);
  EXPECT_LT(f.otherWorstDb, 1.7);
  for (int v = 1; v <= 127; ++v) {
    EXPECT_LT(LayerTableGain(f.table, 0, v), 0) << v;
    EXPECT_LT(LayerTableGain(f.table, 2, v), 0) << v;
    EXPECT_EQ(LayerTableGain(f.table, 1, v), LayerTableGain(f.table, 3, v)) << v;
    if (v < 16) continue;
    const int32_t g = LayerTableGain(f.table, 1, v);
    ASSERT_GT(g, 0) << v;
    EXPECT_LT(std::fabs(20 * std::log10(g / (v * v / 127.0))), 1.7) << v;
  }
}

TEST(SoundBaseBuilder, SamplesBeyondAResourceFileGoToSampleDataFiles) {
  SoundBaseContent content;
  BaseTemplate t;
  t.code = 100;
  BaseSample s;
  s.rateCode = RateCodeForHz(44100);
  s.frames.assign(5u << 20, 7);  // 10 MB each: the second does not fit
  BaseSample other = s;
  other.frames[0] = 8;
  t.samples = {s, other};
  BaseZone z;
  z.sample = 0;
  z.highestKey = 60;
  t.zones.push_back(z);
  z.sample = 1;
  z.highestKey = 127;
  t.zones.push_back(z);
  content.templates.push_back(t);
  const BuiltBase base = Build(content);
  const SourceResource* first = base.Find("Fam00.rsl", Type("son "), 1);
  const SourceResource* stub = base.Find("Fam00.rsl", Type("son "), 2);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(stub, nullptr);
  EXPECT_EQ(Be(first->data, 18, 4), 5u << 20);
  EXPECT_EQ(Be(stub->data, 18, 4), 0u);
  auto rsd = base.raw.find("00100.rsd");
  ASSERT_NE(rsd, base.raw.end());
  EXPECT_EQ(Be(rsd->second, 0, 2), 2u);
  EXPECT_EQ(Be(rsd->second, 2, 4), 22u + (10u << 20) + 2u);
  EXPECT_EQ(Be(rsd->second, 6 + 18, 4), 5u << 20);
}

TEST(SoundBaseBuilder, RatesFollowTheFiveMillisecondStep) {
  EXPECT_EQ(AttackRateFor(0.001), -1);  // starts at the peak
  // 0.5 s is about 100 steps: 32767 / (4 * 100).
  EXPECT_NEAR(AttackRateFor(0.5), 32767 / (4 * 100.2), 1);
  EXPECT_EQ(DecayRateFor(0.0), 0);
  EXPECT_GE(ReleaseRateFor(0.0), 1);
  EXPECT_EQ(RateCodeForHz(44100), 0xAC440000u);
  EXPECT_EQ(RateCodeForHz(96000), 0xF0000000u + 96000u);
}

}  // namespace

namespace {

// A SoundFont of one looped sine preset with the given volume envelope,
// built in memory.
SoundFont EnvelopeFont(int32_t holdTc, int32_t decayTc, int32_t sustainCb, int32_t releaseTc) {
  SoundFont font;
  for (int i = 0; i < 1000; ++i) font.pool.push_back(static_cast<int16_t>(std::lround(10000 * std::sin(2 * M_PI * i / 100))));
  Sf2Sample s;
  s.start = 0, s.end = 1000, s.loopStart = 100, s.loopEnd = 900, s.rate = 44100, s.originalPitch = 69;
  font.samples.push_back(s);
  Sf2Preset p;
  p.name = "Env";
  Sf2Zone z;
  z.sampleModes = 1;
  z.holdVol = holdTc, z.decayVol = decayTc, z.sustainVol = sustainCb, z.releaseVol = releaseTc;
  p.zones.push_back(z);
  font.presets.push_back(p);
  return font;
}

double Tc(double seconds) { return 1200.0 * std::log2(seconds); }

// The format's curved fall of `rate` (32767 / rate steps of 5 ms) at time t.
double FallDb(int16_t rate, double t) {
  const double length = (32767 / rate) * 220.0 / 44100.0;
  return 20 * std::log10(std::max(CurvedFallLevel(t / length), 1e-12));
}

}  // namespace

TEST(SoundBaseBuilder, EnvelopesPassTheSoundFontsLevelsAtItsTimes) {
  std::string log;
  // Hold 0.1 s, decay 2 s to silence, release 0.5 s: the SoundFont's level
  // falls 96 dB a decay or release time, straight in decibels.
  const SoundBaseContent c = ContentFromSoundFont(EnvelopeFont(lround(Tc(0.1)), lround(Tc(2.0)), 1000, lround(Tc(0.5))), log);
  ASSERT_EQ(c.templates.size(), 1u);
  const BaseTemplate& t = c.templates[0];
  ASSERT_FALSE(t.zones.empty());
  for (const BaseZone& z : t.zones) {
    EXPECT_EQ(z.curve, kEnvelopeCurve);
    ASSERT_GT(z.decay, 0);
    // -40 dB when the SoundFont's decay reaches it (0.1 + 2 x 40 / 96 s);
    // -50 and -60 dB within a quarter of its times.
    EXPECT_NEAR(FallDb(z.decay, 0.1 + 2.0 * 40 / 96), -40, 1.0);
    for (double db : {50.0, 60.0}) {
      const double sf2 = 0.1 + 2.0 * db / 96;
      EXPECT_GT(FallDb(z.decay, sf2 * 0.75), -db) << db;
      EXPECT_LT(FallDb(z.decay, sf2 * 1.25), -db) << db;
    }
    // The release: -40, -50 and -60 dB within a quarter of the SoundFont's times.
    for (double db : {40.0, 50.0, 60.0}) {
      const double sf2 = 0.5 * db / 96;
      EXPECT_GT(FallDb(z.release, sf2 * 0.75), -db) << db;
      EXPECT_LT(FallDb(z.release, sf2 * 1.25), -db) << db;
    }
    // On the way down to -40 dB, which holds most of a note's energy, the
    // curve stays near the SoundFont's straight fall: quick notes rang on
    // up to 5 dB too loud when it met the SoundFont's fall only at -50 dB.
    for (double db = 2; db <= 40; db += 2) {
      EXPECT_LT(FallDb(z.decay, 0.1 + 2.0 * db / 96), -db + 3.0) << "decay " << db;
      EXPECT_LT(FallDb(z.release, 0.5 * db / 96), -db + 3.0) << "release " << db;
    }
  }
  // A sustain near the peak is held: no decay, the sample made as soft as
  // the SoundFont's first second is, as energy. 9.6 dB down reached at once,
  // that is the sustain level; 0.96 dB down reached after 0.2 s (4.8 dB a
  // second), the mean of the fall and the rest of the second at the level.
  // (A quick fall further down is made by the sample: see below.)
  const double fall = (1 - std::pow(10.0, -0.096)) / (0.48 * std::log(10.0));
  struct HeldCase {
    int32_t decayTc, sustainCb;
    double gain, within;  // the sample's peak, of 10000
  };
  for (const HeldCase& c : {HeldCase{-12000, 100, std::pow(10.0, -9.6 / 20), 3.0},
                            HeldCase{static_cast<int32_t>(lround(Tc(20.0))), 10, std::sqrt(fall + 0.8 * std::pow(10.0, -0.096)), 9.0}}) {
    const SoundBaseContent held = ContentFromSoundFont(EnvelopeFont(-12000, c.decayTc, c.sustainCb, -12000), log);
    ASSERT_EQ(held.templates.size(), 1u);
    for (const BaseZone& z : held.templates[0].zones) EXPECT_EQ(z.decay, 0);
    const std::vector<int16_t>& frames = held.templates[0].samples[0].frames;
    EXPECT_NEAR(*std::max_element(frames.begin(), frames.end()), 10000 * c.gain, c.within) << c.decayTc;
  }
}

TEST(SoundBaseBuilder, VelocityRangesChooseTheSoundFontsVelocityZones) {
  // Two samples split at velocity 64: the soft one below, the loud above.
  SoundFont font = EnvelopeFont(-12000, -12000, 0, -12000);
  Sf2Sample loud = font.samples[0];
  loud.rate = 48000;
  font.samples.push_back(loud);
  font.presets[0].zones[0].velHi = 63;
  Sf2Zone z = font.presets[0].zones[0];
  z.velLo = 64, z.velHi = 127, z.sample = 1;
  font.presets[0].zones.push_back(z);
  std::string log;
  const SoundBaseContent c = ContentFromSoundFont(font, log);
  ASSERT_EQ(c.templates.size(), 1u);
  const BaseTemplate& t = c.templates[0];
  EXPECT_TRUE(t.layered);
  const VelocityLayers layers = FitVelocityLayers(4);
  EXPECT_TRUE(std::equal(std::begin(layers.table), std::end(layers.table), t.layerTable));
  ASSERT_EQ(t.zones.size(), 4u);
  for (const BaseZone& bz : t.zones) {
    const int lo = bz.layer == 0 ? 1 : layers.highest[bz.layer - 1] + 1, hi = layers.highest[bz.layer];
    // A layer wholly below the split plays the soft sample, one reaching
    // velocity 100 the loud one.
    const uint32_t rate = t.samples[static_cast<size_t>(bz.sample)].rateCode;
    if (hi < 64) {
      EXPECT_EQ(rate, RateCodeForHz(44100)) << int(bz.layer);
    }
    if (lo <= 100 && 100 <= hi) {
      EXPECT_EQ(rate, RateCodeForHz(48000)) << int(bz.layer);
    }
    EXPECT_EQ(bz.highestKey, 127);
  }
}

TEST(SoundBaseBuilder, AConvertedTemplatesVelocityGainFollowsTheSoundFontsCurve) {
  // A SoundFont player's velocity takes (v / 127)^2 of the level. A kit
  // played at 90..100 against a snare at 127 heard each key 0.7 dB too loud
  // with three velocity lines; every velocity music plays stays closer.
  SoundFont font = EnvelopeFont(-12000, -12000, 0, -12000);
  Sf2Preset kit = font.presets[0];
  kit.bank = 128, kit.zones[0].keyLo = kit.zones[0].keyHi = 56;
  font.presets.push_back(kit);
  std::string log;
  const SoundBaseContent c = ContentFromSoundFont(font, log);
  ASSERT_EQ(c.templates.size(), 2u);
  for (const BaseTemplate& t : c.templates) {
    SCOPED_TRACE(t.code);
    double worst = 0;
    for (int v = 40; v <= 127; ++v) {
      int32_t g = -1;
      for (int layer = 0; layer < 4 && g < 0; ++layer) g = LayerTableGain(t.layerTable, layer, v);
      ASSERT_GT(g, 0) << v;
      worst = std::max(worst, std::fabs(20 * std::log10(g / (v * v / 127.0))));
    }
    EXPECT_LT(worst, 0.5);
  }
}

namespace {

// A looped sine of `period` frames at 44100 Hz through a preset of one zone.
SoundFont SineFont(int period, uint16_t bank = 0) {
  SoundFont font = EnvelopeFont(-12000, -12000, 0, -12000);
  font.pool.clear();
  for (int i = 0; i < 100 * period; ++i)
    font.pool.push_back(static_cast<int16_t>(std::lround(10000 * std::sin(2 * M_PI * i / period))));
  font.samples[0].end = static_cast<uint32_t>(font.pool.size());
  font.samples[0].loopStart = static_cast<uint32_t>(50 * period);
  font.samples[0].loopEnd = static_cast<uint32_t>(100 * period);
  font.presets[0].bank = bank;
  return font;
}

// An unlooped second of the 20-frame sine in one zone at key 60, its cutoff
// at 440 Hz (6900 cents) moved up to 2400 cents by the modulation envelope,
// which the caller sets.
SoundFont SweptSineFont() {
  SoundFont font = SineFont(20);
  font.pool.clear();
  for (int i = 0; i < 44100; ++i) font.pool.push_back(static_cast<int16_t>(std::lround(10000 * std::sin(2 * M_PI * i / 20))));
  font.samples[0].end = 44100, font.samples[0].loopStart = 0, font.samples[0].loopEnd = 0;
  Sf2Zone& z = font.presets[0].zones[0];
  z.sampleModes = 0, z.keyLo = 60, z.keyHi = 60, z.filterFc = 6900, z.modEnvToFc = 2400;
  return font;
}

// The rate in Hz of a rate code.
double RateHz(uint32_t code) { return code >= 0xF0000000u ? code - 0xF0000000u : code / 65536.0; }

// The sample the voices play the key from: the first zone of the layer
// reaching the key sounds it (none: null).
const BaseSample* SampleAt(const BaseTemplate& t, int key, int layer = 0) {
  for (const BaseZone& z : t.zones)
    if (z.layer == layer && z.highestKey >= key) return &t.samples[static_cast<size_t>(z.sample)];
  return nullptr;
}

double PeakOf(const std::vector<int16_t>& frames, size_t from) {
  int peak = 0;
  for (size_t i = from; i < frames.size(); ++i) peak = std::max(peak, std::abs(static_cast<int>(frames[i])));
  return peak;
}

}  // namespace

TEST(SoundBaseBuilder, TheSoundFontsLfosBecomeTheTemplatesVibratoAndTremolo) {
  // Words {delay in 10 ms, rise, rate (100 / Hz), depth}: the pitch depth in
  // cents, the level's in percent below full level.
  struct Case {
    const char* what;
    uint32_t sampleRate;
    int32_t vibToPitch, delayVib, freqVib;
    int32_t modToPitch, modToVolume, delayMod, freqMod;
    int vibrato[4], tremolo[4];  // depth 0: no resource
  } cases[] = {
      {"vibrato LFO", 44100, 50, -1200, 0, 0, 0, -12000, 0, {50, 0, 12, 50}, {}},
      {"half-rate sample", 22050, 50, -1200, 0, 0, 0, -12000, 0, {50, 0, 12, 50}, {}},
      {"past the voices' depth", 44100, 900, -12000, 0, 0, 0, -12000, 0, {0, 0, 12, 327}, {}},
      {"deeper modulation LFO", 44100, 10, -12000, 0, -40, 0, 0, 1200, {100, 0, 6, 40}, {}},
      {"level only", 44100, 0, -12000, 0, 0, 60, -12000, -1200, {}, {0, 0, 24, 75}},
      {"none", 44100, 0, -12000, 0, 0, 0, -12000, 0, {}, {}},
  };
  for (const Case& c : cases) {
    SoundFont font = SineFont(100);
    font.samples[0].rate = c.sampleRate;
    Sf2Zone& z = font.presets[0].zones[0];
    z.vibToPitch = c.vibToPitch, z.delayVib = c.delayVib, z.freqVib = c.freqVib;
    z.modLfoToPitch = c.modToPitch, z.modLfoToVolume = c.modToVolume, z.delayModLfo = c.delayMod, z.freqModLfo = c.freqMod;
    std::string log;
    const BuiltBase base = Build(ContentFromSoundFont(font, log));
    const std::pair<uint32_t, const int*> lfos[] = {{Type("Vibr"), c.vibrato}, {Type("Trem"), c.tremolo}};
    for (const auto& [type, want] : lfos) {
      const SourceResource* r = base.Find("Fam00.rsl", type, 0);
      if (want[3] == 0) {
        EXPECT_EQ(r, nullptr) << c.what;
        continue;
      }
      ASSERT_NE(r, nullptr) << c.what;
      ASSERT_EQ(r->data.size(), 8u) << c.what;
      for (int i = 0; i < 4; ++i)
        EXPECT_EQ(static_cast<int16_t>(Be(r->data, 2 * static_cast<size_t>(i), 2)), want[i]) << c.what << " word " << i;
    }
  }
}

TEST(SoundBaseBuilder, ATremoloSwingsAboutTheLevelAsInASoundFontPlayer) {
  // A SoundFont player's tremolo swings the level both ways about the
  // envelope's; the format's dips from it by the whole swing. The samples
  // are made louder by half the swing, as far as their peaks allow.
  struct Case {
    int32_t modToVolume;  // centibels each way
    double amplitude;     // of the SoundFont's sine
    double gainDb;        // the sample's level over the one without a tremolo
  };
  for (const Case& c : {Case{23, 10000, 2.3}, Case{-40, 10000, 4.0}, Case{60, 30000, 20 * std::log10(32767 / 30000.0)},
                        Case{0, 10000, 0.0}}) {
    SCOPED_TRACE(testing::Message() << c.modToVolume << " cB, amplitude " << c.amplitude);
    auto peak = [&](int32_t modToVolume) {
      SoundFont font = SineFont(100);
      for (size_t i = 0; i < font.pool.size(); ++i)
        font.pool[i] = static_cast<int16_t>(std::lround(c.amplitude * std::sin(2 * M_PI * static_cast<double>(i) / 100)));
      Sf2Zone& z = font.presets[0].zones[0];
      z.modLfoToVolume = modToVolume, z.freqModLfo = -1200;
      std::string log;
      const SoundBaseContent content = ContentFromSoundFont(font, log);
      EXPECT_EQ(content.templates.size(), 1u);
      if (content.templates.empty()) return 0.0;
      double most = 0;
      for (const BaseSample& s : content.templates[0].samples)
        for (int16_t f : s.frames) most = std::max(most, std::fabs(static_cast<double>(f)));
      return most;
    };
    EXPECT_NEAR(20 * std::log10(peak(c.modToVolume) / peak(0)), c.gainDb, 0.05);
  }
}

TEST(SoundBaseBuilder, TheInitialFilterIsBakedIntoTheSamples) {
  // A cutoff of 440 Hz (6900 cents) at the zone's middle key, 60 here; the
  // sample's root is 69, so 740 Hz of the sample's own frames.
  struct Case {
    int period;         // frames a period at 44100 Hz
    double minDb, maxDb;  // the filtered loop's level
  };
  for (const Case& c : {Case{441, -1.0, 1.0}, Case{20, -21, -17}, Case{10, -33, -29}}) {
    SoundFont font = SineFont(c.period);
    font.presets[0].zones[0].keyLo = 60, font.presets[0].zones[0].keyHi = 60;
    font.presets[0].zones[0].filterFc = 6900;
    std::string log;
    const SoundBaseContent content = ContentFromSoundFont(font, log);
    ASSERT_EQ(content.templates.size(), 1u);
    const BaseSample& s = content.templates[0].samples[0];
    const double db = 20 * std::log10(PeakOf(s.frames, s.loopStart) / 10000.0);
    EXPECT_GT(db, c.minDb) << c.period;
    EXPECT_LT(db, c.maxDb) << c.period;
    // The loop still joins: the step from its end back to its start is no
    // larger than the steps within it.
    double largest = 0;
    for (size_t i = s.loopStart + 1; i < s.loopEnd; ++i) largest = std::max(largest, std::fabs(s.frames[i] - s.frames[i - 1] + 0.0));
    EXPECT_LE(std::fabs(s.frames[s.loopStart] - s.frames[s.loopEnd - 1] + 0.0), largest * 1.05 + 2) << c.period;
  }
  // A modulation envelope held at its peak opens the cutoff by its amount:
  // 2400 cents more, 2960 Hz of the sample's frames, and the 2205 Hz sine
  // nearly passes.
  {
    SoundFont font = SineFont(20);
    Sf2Zone& z = font.presets[0].zones[0];
    z.keyLo = 60, z.keyHi = 60, z.filterFc = 6900, z.modEnvToFc = 2400;
    std::string log;
    const SoundBaseContent content = ContentFromSoundFont(font, log);
    const BaseSample& s = content.templates[0].samples[0];
    EXPECT_NEAR(20 * std::log10(PeakOf(s.frames, s.loopStart) / 10000.0), -1.2, 0.5);
  }
  // An unlooped sample is heard from its start, so its cutoff follows the
  // modulation envelope through it, as a drum's does: 2400 cents open at
  // first, down to the zone's own cutoff in half a second as heard at key 60
  // (13 110 of the sample's frames, played at 0.59 of their rate there).
  {
    SoundFont font = SweptSineFont();
    Sf2Zone& z = font.presets[0].zones[0];
    z.attackMod = -12000, z.holdMod = -12000, z.decayMod = -1200, z.sustainMod = 1000;
    std::string log;
    const SoundBaseContent content = ContentFromSoundFont(font, log);
    const BaseSample& s = content.templates[0].samples[0];
    ASSERT_GE(s.frames.size(), 40000u);
    auto levelDb = [&](size_t from, size_t to) {
      int peak = 0;
      for (size_t i = from; i < to; ++i) peak = std::max(peak, std::abs(static_cast<int>(s.frames[i])));
      return 20 * std::log10(peak / 10000.0);
    };
    EXPECT_NEAR(levelDb(200, 800), -1.2, 0.7);
    EXPECT_GT(levelDb(3000, 3500), levelDb(8000, 8500) + 3);
    EXPECT_GT(levelDb(8000, 8500), levelDb(20000, 20500) + 3);
    EXPECT_GT(levelDb(20000, 40000), -21);
    EXPECT_LT(levelDb(20000, 40000), -17);
  }
  // A looped one is unrolled until the sweep is over, and its loop keeps the
  // zone's own cutoff.
  {
    SoundFont font = SineFont(20);
    Sf2Zone& z = font.presets[0].zones[0];
    z.keyLo = 60, z.keyHi = 60, z.filterFc = 6900, z.modEnvToFc = 2400;
    z.attackMod = -12000, z.holdMod = -12000, z.decayMod = -1200, z.sustainMod = 1000;
    std::string log;
    const SoundBaseContent content = ContentFromSoundFont(font, log);
    const BaseSample& s = content.templates[0].samples[0];
    ASSERT_GE(s.loopStart, 13110u);
    EXPECT_NEAR(20 * std::log10(PeakOf(std::vector<int16_t>(s.frames.begin() + 200, s.frames.begin() + 800), 0) / 10000.0),
                -1.2, 0.7);
    const double loopDb = 20 * std::log10(PeakOf(s.frames, s.loopStart) / 10000.0);
    EXPECT_GT(loopDb, -21);
    EXPECT_LT(loopDb, -17);
  }
  // A loop from the sample's start: the filter's start is not in the loop,
  // whose first period is its last one.
  {
    SoundFont font = SineFont(20);
    font.samples[0].loopStart = 0;
    Sf2Zone& z = font.presets[0].zones[0];
    z.keyLo = 60, z.keyHi = 60, z.filterFc = 6900;
    std::string log;
    const SoundBaseContent content = ContentFromSoundFont(font, log);
    const BaseSample& s = content.templates[0].samples[0];
    ASSERT_EQ(s.loopStart, 0u);
    for (uint32_t i = 0; i < 20; ++i) EXPECT_NEAR(s.frames[i], s.frames[s.loopEnd - 20 + i], 2) << i;
  }
  // An open filter (13500 cents) leaves the samples as they are, but for
  // the treble lift for the voices' reading: at 0.1 of the rate, read 0.59
  // frames an output frame, some 4 %, and the first two frames, which the
  // lift reads against the silence before the sample.
  std::string log;
  const SoundFont openFont = SineFont(10);
  const SoundBaseContent open = ContentFromSoundFont(openFont, log);
  const std::vector<int16_t>& frames = open.templates[0].samples[0].frames;
  ASSERT_EQ(frames.size(), openFont.pool.size());
  // (From past the default attack's 1 ms rise, which the frames carry.)
  for (size_t i = 45; i < frames.size(); ++i)
    ASSERT_NEAR(frames[i], openFont.pool[i] * 1.04, 10000 * 0.01 + 1) << i;
}

TEST(SoundBaseBuilder, TheCutoffSweepWaitsForTheModulationEnvelopesDelay) {
  // An unlooped sine whose cutoff (440 Hz, 6900 cents, at key 60, 740 Hz of
  // the sample's frames) opens 2400 cents at once and closes over half a
  // second, as in the filter test above; with a delay of a quarter second
  // (6554 of the sample's frames at key 60) the envelope stands at 0 until
  // then, so the sine starts through the closed cutoff and opens after it.
  auto build = [](int32_t delayMod) {
    SoundFont font = SweptSineFont();
    Sf2Zone& z = font.presets[0].zones[0];
    z.delayMod = delayMod, z.attackMod = -12000, z.holdMod = -12000, z.decayMod = -1200, z.sustainMod = 1000;
    std::string log;
    return ContentFromSoundFont(font, log).templates[0].samples[0].frames;
  };
  auto levelDb = [](const std::vector<int16_t>& frames, size_t from, size_t to) {
    int peak = 0;
    for (size_t i = from; i < to && i < frames.size(); ++i) peak = std::max(peak, std::abs(static_cast<int>(frames[i])));
    return 20 * std::log10(std::max(peak, 1) / 10000.0);
  };
  const std::vector<int16_t> at_once = build(-12000), delayed = build(-2400);
  EXPECT_NEAR(levelDb(at_once, 200, 800), -1.2, 0.7);
  EXPECT_NEAR(levelDb(delayed, 200, 800), -19, 2.0);
  EXPECT_NEAR(levelDb(delayed, 6554 + 200, 6554 + 800), -1.2, 0.7);
  EXPECT_GT(levelDb(delayed, 6554 + 3000, 6554 + 3500), levelDb(delayed, 6554 + 8000, 6554 + 8500) + 3);
}

TEST(SoundBaseBuilder, TheCutoffRisesOverTheModulationEnvelopesConvexAttack) {
  // The same sine and cutoff, the envelope rising over one second to a peak
  // it holds (2400 cents up). The SoundFont's attack is convex: a tenth of
  // a second in (2622 of the sample's frames at key 60) it stands at
  // 1 + 5/12 log10 0.1 = 0.58, 1400 cents up, where the sine is 5 dB down;
  // a straight attack would stand at 0.1, 240 cents up, 17 dB down.
  SoundFont font = SweptSineFont();
  Sf2Zone& z = font.presets[0].zones[0];
  z.attackMod = 0, z.holdMod = 8000, z.decayMod = -12000, z.sustainMod = 0;
  std::string log;
  const std::vector<int16_t> frames = ContentFromSoundFont(font, log).templates[0].samples[0].frames;
  int peak = 0;
  for (size_t i = 2422; i < 2822 && i < frames.size(); ++i) peak = std::max(peak, std::abs(static_cast<int>(frames[i])));
  EXPECT_NEAR(20 * std::log10(std::max(peak, 1) / 10000.0), -5.1, 1.5);
}

TEST(SoundBaseBuilder, ALowCutoffStaysInHertzOverAZonesKeys) {
  // A sine of 20 frames a period (2205 Hz at its root, 69) in one zone over
  // keys 48..84 with a 440 Hz cutoff: a SoundFont player hears the sine
  // 12 dB an octave softer the higher the key, its cutoff standing still.
  // A sample made for the middle key alone would sound every key at the
  // level of key 66, 17 dB too soft at key 48 and 12 dB too loud at 84.
  SoundFont font = SineFont(20);
  Sf2Zone& zone = font.presets[0].zones[0];
  zone.keyLo = 48, zone.keyHi = 84, zone.filterFc = 6900;
  std::string log;
  const SoundBaseContent content = ContentFromSoundFont(font, log);
  ASSERT_EQ(content.templates.size(), 1u);
  const BaseTemplate& t = content.templates[0];
  for (int key : {48, 52, 57, 60, 63, 66, 69, 72, 77, 80, 84}) {
    const BaseSample* played = SampleAt(t, key);
    ASSERT_NE(played, nullptr) << key;
    const BaseSample& s = *played;
    const double heardDb = 20 * std::log10(PeakOf(s.frames, s.loopStart) / 10000.0);
    // The two-pole Butterworth low-pass at the sine's frequency at `key`.
    const double hz = 2205.0 * std::pow(2.0, (key - 69) / 12.0);
    const double wantedDb = -10 * std::log10(1 + std::pow(hz / 440.0, 4));
    EXPECT_NEAR(heardDb, wantedDb, 1.5) << key;
  }
  // Keys off the piano play the sample of the piano's end key next to them.
  {
    SoundFont all = font;
    all.presets[0].zones[0].keyLo = 0, all.presets[0].zones[0].keyHi = 127;
    const SoundBaseContent wide = ContentFromSoundFont(all, log);
    ASSERT_EQ(wide.templates.size(), 1u);
    auto sampleAt = [&](int key) { return SampleAt(wide.templates[0], key); };
    EXPECT_EQ(sampleAt(0), sampleAt(21));
    EXPECT_EQ(sampleAt(127), sampleAt(108));
    EXPECT_NE(sampleAt(21), sampleAt(108));
  }
  // With the cutoff open the zone keeps one sample for all its keys.
  zone.filterFc = 13500;
  const SoundBaseContent open = ContentFromSoundFont(font, log);
  ASSERT_EQ(open.templates.size(), 1u);
  EXPECT_EQ(open.templates[0].samples.size(), 1u);
}

TEST(SoundBaseBuilder, SamplesPlayedFarDownAreMadeAtAHigherRate) {
  // A looped sine of 20 frames a period, one zone over `key`, root 69.
  struct Case {
    uint32_t rate;
    int key;
    uint32_t periods;
    int factor;  // steps below half a frame an output frame double the rate
  };
  for (const Case& c : {Case{44100, 60, 100, 1},     // 0.59 frames an output frame
                        Case{22050, 60, 100, 2},     // 0.30
                        Case{11025, 60, 100, 4},     // 0.15
                        Case{44100, 21, 100, 8},     // 0.0625, four octaves down: 0.5 at 8 times
                        Case{44100, 20, 100, 16},    // 0.059
                        Case{8000, 21, 100, 16},     // 0.01: no more than 16 times
                        Case{11025, 60, 5000, 2}}) {  // 100000 frames: 4 times would be too long
    SoundFont font = SineFont(20);
    font.pool.clear();
    for (uint32_t i = 0; i < 20 * c.periods; ++i)
      font.pool.push_back(static_cast<int16_t>(std::lround(10000 * std::sin(2 * M_PI * i / 20))));
    font.samples[0].end = static_cast<uint32_t>(font.pool.size());
    font.samples[0].loopStart = 10 * c.periods, font.samples[0].loopEnd = 20 * c.periods;
    font.samples[0].rate = c.rate;
    font.presets[0].zones[0].keyLo = static_cast<uint8_t>(c.key), font.presets[0].zones[0].keyHi = static_cast<uint8_t>(c.key);
    std::string log;
    const SoundBaseContent content = ContentFromSoundFont(font, log);
    ASSERT_EQ(content.templates.size(), 1u);
    const BaseSample& s = content.templates[0].samples[0];
    const uint32_t f = static_cast<uint32_t>(c.factor);
    const double hz = RateHz(s.rateCode);
    EXPECT_NEAR(hz, c.rate * f, 0.5) << c.rate << " " << c.key;
    ASSERT_EQ(s.frames.size(), font.pool.size() * f) << c.rate << " " << c.key;
    EXPECT_EQ(s.loopStart, 10 * c.periods * f);
    EXPECT_EQ(s.loopEnd, 20 * c.periods * f);
    // The copy passes through the sample's frames (within the treble lift
    // for the voices' reading, which barely moves a sine of 20 frames a
    // period, and reads the first frames against the silence before) ...
    // (From past the default attack's 1 ms rise as heard, which the frames carry.)
    const double rise = 0.001 * hz * std::pow(2.0, (c.key - s.rootKey) / 12.0) / f;
    for (size_t i = static_cast<size_t>(rise) + 2; i < 200; ++i)
      ASSERT_NEAR(s.frames[i * f], font.pool[i], 10000 * 0.012 + 1) << c.rate << " " << i;
    // ... its loop still joins ...
    double largest = 0;
    for (size_t i = s.loopStart + 1; i < s.loopEnd; ++i) largest = std::max(largest, std::fabs(s.frames[i] - s.frames[i - 1] + 0.0));
    EXPECT_LE(std::fabs(s.frames[s.loopStart] - s.frames[s.loopEnd - 1] + 0.0), largest * 1.05 + 2) << c.rate;
    // ... and it adds little above the sample's own band: its mirror of the
    // sine about the old rate is far below the sine.
    if (f == 1) continue;
    auto level = [&](double cycles) {  // amplitude at `cycles` a frame of the copy over 100 periods
      double re = 0, im = 0;
      const size_t n = 100 * 20 * f;
      for (size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * M_PI * i / n);
        re += w * s.frames[i] * std::cos(2 * M_PI * cycles * i), im += w * s.frames[i] * std::sin(2 * M_PI * cycles * i);
      }
      return std::hypot(re, im);
    };
    const double sine = 1.0 / (20 * f), mirror = 1.0 / f - sine;
    EXPECT_LT(20 * std::log10(level(mirror) / level(sine)), -60) << c.rate << " " << c.key;
  }
}

TEST(SoundBaseBuilder, ScaleTuningIsMetInTheRateOfEachDrumKey) {
  // Scale tuning 0: every key of the kit sounds the sample's own pitch.
  SoundFont font = SineFont(100, 128);
  font.samples[0].originalPitch = 60;
  font.presets[0].zones[0].scaleTuning = 0;
  font.presets[0].zones[0].keyLo = 48, font.presets[0].zones[0].keyHi = 72;
  std::string log;
  const SoundBaseContent c = ContentFromSoundFont(font, log);
  for (int key : {48, 60, 72}) {
    const auto t = std::find_if(c.templates.begin(), c.templates.end(), [&](const BaseTemplate& b) { return b.code == 20000 + key; });
    ASSERT_NE(t, c.templates.end()) << key;
    const BaseSample& s = t->samples[0];
    // The voices shift key - root semitones; the rate takes them back.
    const double rate = RateHz(s.rateCode);
    const double hz = rate * std::pow(2.0, (key - s.rootKey) / 12.0);
    EXPECT_NEAR(1200 * std::log2(hz / 44100.0), 0, 1.0) << key;
  }
}

TEST(SoundBaseBuilder, ScaleTuningIsMetOnEveryKeyOfAMelodicPreset) {
  // The voices move a semitone a key; a scaled zone's keys are made in runs,
  // each tuned for its own middle. Root key 21, so no key plays the sample
  // below its rate (none is made at a higher rate).
  struct Case {
    const char* what;
    int32_t scaleTuning;
    std::vector<std::pair<int, int>> zones;  // key ranges
    double mostCents;                        // worst error over the piano's keys 21..108 (the rate code
                                             // rounds), twice that off the piano, on every key a zone has
    size_t samples;                          // 0: not checked
  } cases[] = {
      {"50 cents a key, one zone", 50, {{0, 127}}, 25.5, 0},
      {"50 cents a key, split as a wood block", 50, {{0, 72}, {73, 84}, {85, 97}, {98, 108}}, 25.5, 0},
      // One key a run would take 88 zones a layer, past the template's 256
      // zones over four layers: runs of two.
      {"90 cents a key", 10, {{0, 108}}, 45.5, 0},
      {"none", 100, {{0, 127}}, 0.5, 1},
  };
  for (const Case& c : cases) {
    SoundFont font = SineFont(100);
    font.samples[0].originalPitch = 21;
    const Sf2Zone proto = font.presets[0].zones[0];
    font.presets[0].zones.clear();
    for (auto [lo, hi] : c.zones) {
      Sf2Zone z = proto;
      z.keyLo = static_cast<uint8_t>(lo), z.keyHi = static_cast<uint8_t>(hi), z.scaleTuning = c.scaleTuning;
      font.presets[0].zones.push_back(z);
    }
    std::string log;
    const SoundBaseContent content = ContentFromSoundFont(font, log);
    ASSERT_EQ(content.templates.size(), 1u) << c.what;
    const BaseTemplate& t = content.templates[0];
    ASSERT_LE(t.zones.size(), 256u) << c.what;
    if (c.samples) {
      EXPECT_EQ(t.samples.size(), c.samples) << c.what;
    }
    for (int layer = 0; layer < 3; ++layer) {
      double worst = 0;
      for (int key = c.zones.front().first; key <= c.zones.back().second; ++key) {
        const BaseSample* played = SampleAt(t, key, layer);
        ASSERT_NE(played, nullptr) << c.what << " layer " << layer << " key " << key;
        const BaseSample& s = *played;
        const double rate = RateHz(s.rateCode);
        const double voices = 1200 * std::log2(rate / 44100.0) + 100.0 * (key - s.rootKey);
        const double soundFont = (key - 21) * c.scaleTuning;
        // Off the piano the runs may be off by twice as much.
        const double bound = key < 21 || key > 108 ? 2 * c.mostCents : c.mostCents;
        worst = std::max(worst, std::abs(voices - soundFont) * c.mostCents / bound);
      }
      EXPECT_LE(worst, c.mostCents) << c.what << " layer " << layer;
    }
  }
}

TEST(SoundBaseBuilder, AScaleTuningReadFromTheFileIsMetKeyByKey) {
  // scaled.sf2: the tiny font's Lead at 50 cents a key. Its upper zone (root
  // 69, 22050 Hz, -5 cents of correction and 10 of fine tuning) plays keys
  // 70..108 (runs from 70 on) at half a frame an output frame or more, so
  // they are made at the sample's own rate.
  std::string bytes, error, log;
  ASSERT_TRUE(ReadFileBytes(std::string(CAVELO_TEST_FIXTURES) + "/sf2_reader/scaled.sf2", bytes));
  SoundFont font;
  ASSERT_TRUE(ReadSoundFont(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), font, error)) << error;
  ASSERT_FALSE(font.presets.empty());
  for (const Sf2Zone& z : font.presets[0].zones) EXPECT_EQ(z.scaleTuning, 50);
  const SoundBaseContent content = ContentFromSoundFont(font, log);
  const auto piano = std::find_if(content.templates.begin(), content.templates.end(), [](const BaseTemplate& t) { return t.code == 0; });
  ASSERT_NE(piano, content.templates.end());
  for (int layer = 0; layer < 3; ++layer) {
    for (int key = 70; key <= 108; ++key) {
      const BaseSample* played = SampleAt(*piano, key, layer);
      ASSERT_NE(played, nullptr) << key;
      const BaseSample& s = *played;
      ASSERT_LT(s.rateCode, 0xF0000000u) << key;
      const double voices = 1200 * std::log2(s.rateCode / 65536.0 / 44100.0) + 100.0 * (key - s.rootKey);
      const double soundFont = 1200 * std::log2(22050 / 44100.0) + 5 + (key - 69) * 50.0;
      EXPECT_NEAR(voices, soundFont, 25.5) << "layer " << layer << " key " << key;
    }
  }
}

namespace {

// The level in decibels (against 10000) of the sine around frame `at`.
double LevelAround(const std::vector<int16_t>& frames, double at) {
  const auto from = static_cast<size_t>(std::max(0.0, at - 50));
  int peak = 0;
  for (size_t i = from; i < std::min(frames.size(), from + 100); ++i) peak = std::max(peak, std::abs(static_cast<int>(frames[i])));
  return 20 * std::log10(std::max(peak, 1) / 10000.0);
}

}  // namespace

TEST(SoundBaseBuilder, ASustainLevelIsReachedByTheSampleWhileTheEnvelopeHolds) {
  // Decay 2 s, sustain 28.8 dB down (300 cB): the SoundFont falls 48 dB a
  // second and stays there from 0.6 s. The sample falls so, its loop
  // unrolled past the fall; the envelope holds until the release. Played at
  // the root key the sample's frames are its seconds at 44100 Hz; an octave
  // down, at half that. An attack puts the fall after it.
  struct Case {
    int key;
    double perSecond;
    double attack;  // seconds
  };
  for (const Case& c : {Case{69, 44100.0, 0}, Case{57, 22050.0, 0}, Case{69, 44100.0, 0.2}}) {
    SoundFont font = EnvelopeFont(-12000, lround(Tc(2.0)), 300, lround(Tc(0.5)));
    font.presets[0].zones[0].keyLo = font.presets[0].zones[0].keyHi = static_cast<uint8_t>(c.key);
    if (c.attack > 0) font.presets[0].zones[0].attackVol = lround(Tc(c.attack));
    std::string log;
    const SoundBaseContent content = ContentFromSoundFont(font, log);
    ASSERT_EQ(content.templates.size(), 1u);
    const BaseTemplate& t = content.templates[0];
    for (const BaseZone& z : t.zones) {
      EXPECT_EQ(z.decay, 0) << c.key;
      EXPECT_GT(z.release, 0) << c.key;
    }
    const BaseSample& s = t.samples[0];
    ASSERT_EQ(s.loopEnd - s.loopStart, 800u) << c.key;
    EXPECT_GE(s.loopStart, (c.attack + 0.6) * c.perSecond) << c.key;
    EXPECT_LT(s.loopStart, (c.attack + 0.6) * c.perSecond + 800) << c.key;
    EXPECT_EQ(s.frames.size(), s.loopEnd + 100u) << c.key;  // the tail after the loop kept
    for (double seconds : {0.1, 0.3, 0.5})
      EXPECT_NEAR(LevelAround(s.frames, (c.attack + seconds) * c.perSecond), -48 * seconds, 0.3) << c.key << " " << seconds;
    // The loop at the sustain level, its frames the SoundFont's loop's.
    for (uint32_t i = 0; i < 800; ++i)
      ASSERT_NEAR(s.frames[s.loopStart + i], font.pool[100 + i] * std::pow(10.0, -28.8 / 20), 1.0) << c.key << " " << i;
  }
  // A sustain too far down to be heard, or a fall longer than the sample
  // may grow, is left to the envelope's decay to silence.
  for (const int32_t sustainCb : {700, 300}) {
    const double decay = sustainCb == 700 ? 2.0 : 200.0;
    std::string log;
    const SoundBaseContent content = ContentFromSoundFont(EnvelopeFont(-12000, lround(Tc(decay)), sustainCb, lround(Tc(0.5))), log);
    ASSERT_EQ(content.templates.size(), 1u);
    for (const BaseZone& z : content.templates[0].zones) EXPECT_GT(z.decay, 0) << sustainCb;
    EXPECT_EQ(content.templates[0].samples[0].frames.size(), 1000u) << sustainCb;
  }
}

// A SoundFont player's envelope falls in time, a sample's fall in frames,
// which a key played higher reads sooner: each key of a zone spanning every
// key reaches the fall's middle (14.4 dB down at 0.3 s) when the SoundFont
// does, within 2 dB (made for the zone's middle only, key 105
// had fallen all the way, key 40 only 5 dB).
TEST(SoundBaseBuilder, EveryKeyFallsToItsSustainLevelInTheSoundFontsTime) {
  std::string log;
  const SoundBaseContent content = ContentFromSoundFont(EnvelopeFont(-12000, lround(Tc(2.0)), 300, lround(Tc(0.5))), log);
  ASSERT_EQ(content.templates.size(), 1u);
  const BaseTemplate& t = content.templates[0];
  for (const int key : {40, 52, 69, 88, 105}) {
    SCOPED_TRACE(key);
    const BaseSample* played = SampleAt(t, key);
    ASSERT_NE(played, nullptr);
    const BaseSample& s = *played;
    const double rate = RateHz(s.rateCode);
    const double perSecond = rate * std::pow(2.0, (key - s.rootKey) / 12.0);
    const double period = 100.0 * rate / 44100.0;  // the sine's, as made
    const auto at = static_cast<size_t>(0.3 * perSecond);
    ASSERT_LT(at + period, s.frames.size());
    int peak = 0;
    for (size_t i = at; i < at + static_cast<size_t>(std::ceil(period)); ++i) peak = std::max(peak, std::abs(static_cast<int>(s.frames[i])));
    EXPECT_NEAR(20 * std::log10(std::max(peak, 1) / 10000.0), -14.4, 2.0);
  }
}

// A cutoff at 500 Hz stays there in a SoundFont player: on every key the
// 8th partial of a two-partial tone (its fundamental below the cutoff, so
// the level hardly moves) is as much softer than the 1st as the cutoff
// makes it there, within 3.5 dB (a sample made for the zone's middle key
// alone was up to 12 dB off).
TEST(SoundBaseBuilder, ALowCutoffDullsTheUpperPartialsOfEveryKeyAsInHertz) {
  SoundFont font = EnvelopeFont(-12000, -12000, 0, lround(Tc(0.5)));
  for (int i = 0; i < 1000; ++i)
    font.pool[static_cast<size_t>(i)] = static_cast<int16_t>(
        std::lround(10000 * std::sin(2 * M_PI * i / 100) + 1000 * std::sin(2 * M_PI * 8 * i / 100)));
  const double cutoffHz = 500;
  font.presets[0].zones[0].filterFc = static_cast<int32_t>(std::lround(1200 * std::log2(cutoffHz / 8.176)));
  std::string log;
  const SoundBaseContent content = ContentFromSoundFont(font, log);
  ASSERT_EQ(content.templates.size(), 1u);
  const BaseTemplate& t = content.templates[0];
  for (const int key : {33, 40, 45, 52, 57}) {
    SCOPED_TRACE(key);
    const BaseSample* played = SampleAt(t, key);
    ASSERT_NE(played, nullptr);
    const BaseSample& s = *played;
    const double rate = RateHz(s.rateCode);
    const double period = 100.0 * rate / 44100.0;  // the fundamental's, as made
    ASSERT_GT(s.loopEnd, s.loopStart + 2 * period);
    auto partial = [&](int n) {
      double re = 0, im = 0;
      for (uint32_t i = s.loopStart; i < s.loopEnd; ++i) {
        re += s.frames[i] * std::cos(2 * M_PI * n * i / period);
        im += s.frames[i] * std::sin(2 * M_PI * n * i / period);
      }
      return std::hypot(re, im);
    };
    const double hz = 441.0 * std::pow(2.0, (key - 69) / 12.0);
    auto heard = [&](double f) { return 1 / std::sqrt(1 + std::pow(f / cutoffHz, 4)); };
    const double expected = 20 * std::log10(0.1 * heard(8 * hz) / heard(hz));
    EXPECT_NEAR(20 * std::log10(partial(8) / partial(1)), expected, 3.5);
  }
}

namespace {

// The looped 2205 Hz sine over key 60 through two zones on the same sample,
// `a` and `b` changed from it.
SoundFont StackedFont(void (*a)(Sf2Zone&), void (*b)(Sf2Zone&)) {
  SoundFont font = SineFont(20);
  Sf2Zone& z = font.presets[0].zones[0];
  z.keyLo = 60, z.keyHi = 60;
  font.presets[0].zones.push_back(z);
  a(font.presets[0].zones[0]);
  b(font.presets[0].zones[1]);
  return font;
}

double DbOf(double peak) { return 20 * std::log10(peak / 10000.0); }

// The peak of a sine as loud (in energy) as frames from..to.
double SineLevelOf(const std::vector<int16_t>& frames, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(frames[i]) * frames[i];
  return std::sqrt(2 * sum / static_cast<double>(to - from));
}

}  // namespace

TEST(SoundBaseBuilder, ZonesStackedOnOneSampleAreMixedIntoIt) {
  // A dull and an open copy of one sample, as a SoundFont stacks them for
  // a timbre: the player sounds both, so the base's sample is their mix,
  // as loud in energy as the two: the open one's level and a tenth more,
  // where the dull one alone (the first of two equally loud zones) would
  // be some 16 dB down.
  {
    const SoundFont font = StackedFont([](Sf2Zone& z) { z.filterFc = 6900; }, [](Sf2Zone&) {});
    std::string log;
    const SoundBaseContent content = ContentFromSoundFont(font, log);
    ASSERT_EQ(content.templates.size(), 1u);
    const BaseTemplate& t = content.templates[0];
    // One sample serves the four velocity layers.
    ASSERT_EQ(t.samples.size(), 1u);
    ASSERT_EQ(t.zones.size(), 4u);
    for (const BaseZone& z : t.zones) EXPECT_EQ(z.sample, 0);
    const BaseSample& s = t.samples[0];
    EXPECT_NEAR(DbOf(PeakOf(s.frames, s.loopStart)), 20 * std::log10(std::sqrt(1 + 0.11 * 0.11)), 0.5);
  }
  // Tuned 24 cents apart, the copies beat (the sample is made at the first
  // one's tuning); the dull copy's cutoff sweep (open at first, its own
  // cutoff after half a second) is still unrolled and heard, the loop
  // holding both copies' cutoffs. Levels as the energy over whole beats
  // (1433 frames), in the peak of a sine as loud.
  {
    const SoundFont font = StackedFont(
        [](Sf2Zone& z) {
          z.filterFc = 6900, z.fineTune = -12, z.modEnvToFc = 2400;
          z.attackMod = -12000, z.holdMod = -12000, z.decayMod = -1200, z.sustainMod = 1000;
        },
        [](Sf2Zone& z) { z.filterFc = 6900, z.fineTune = 12; });
    std::string log;
    const SoundBaseContent content = ContentFromSoundFont(font, log);
    const BaseSample& s = content.templates[0].samples[0];
    EXPECT_EQ(s.rateCode, RateCodeForHz(44100.0 * std::pow(2.0, -12 / 1200.0)));
    // Half a second heard at key 60 is 13 110 frames.
    ASSERT_GE(s.loopStart, 13110u);
    // At first about the opened copy's level (-1.2 dB; the mix is leveled
    // as a whole, so a little below), where the first copy alone made as
    // loud as both would be 3 dB over it; in the loop two dull copies,
    // 3 dB over one (-19 dB).
    const double startDb = DbOf(SineLevelOf(s.frames, 200, 200 + 1433));
    EXPECT_GT(startDb, -3.5);
    EXPECT_LT(startDb, -0.5);
    const double loopDb = DbOf(SineLevelOf(s.frames, s.loopStart, s.loopEnd));
    EXPECT_GT(loopDb, -18);
    EXPECT_LT(loopDb, -14);
  }
  // Zones that play their sample differently (another loop) are not mixed:
  // the louder one is made as loud as both.
  {
    const SoundFont font = StackedFont([](Sf2Zone& z) { z.filterFc = 6900, z.attenuation = 10; },
                                       [](Sf2Zone& z) { z.loopStartOffset = 20; });
    std::string log;
    const SoundBaseContent content = ContentFromSoundFont(font, log);
    const BaseSample& s = content.templates[0].samples[0];
    EXPECT_NEAR(DbOf(PeakOf(s.frames, s.loopStart)), 20 * std::log10(std::sqrt(1 + std::pow(10.0, -10 * 0.4 / 100))), 0.2);
  }
}

// A quick decay to a sustain 9.6 dB down (48 dB a second, there after
// 0.2 s), made as soft as its first second, started a short note 5 dB soft
// and let a long one ring 4 dB loud: the sample falls to it instead while
// the envelope holds. Stacked on one sample with a copy that does not
// decay, only the decaying copy falls: from both at full level to it at
// the sustain level and the other at full, 3.5 dB down (falling as a
// whole, the mix went 9.6 dB down).
TEST(SoundBaseBuilder, AQuickFallAFewDecibelsDownIsMadeByTheSample) {
  {
    std::string log;
    SoundFont font = EnvelopeFont(-12000, lround(Tc(2.0)), 100, lround(Tc(0.5)));
    font.presets[0].zones[0].keyLo = font.presets[0].zones[0].keyHi = 69;  // played at its root
    const SoundBaseContent content = ContentFromSoundFont(font, log);
    ASSERT_EQ(content.templates.size(), 1u);
    for (const BaseZone& z : content.templates[0].zones) EXPECT_EQ(z.decay, 0);
    const BaseSample& s = content.templates[0].samples[0];
    EXPECT_GE(s.loopStart, 0.2 * 44100);
    EXPECT_NEAR(LevelAround(s.frames, 100), 0.0, 0.3);
    EXPECT_NEAR(LevelAround(s.frames, 0.1 * 44100), -4.8, 0.3);
    EXPECT_NEAR(LevelAround(s.frames, s.loopStart + 400), -9.6, 0.3);
  }
  {
    const SoundFont font = StackedFont([](Sf2Zone& z) { z.decayVol = static_cast<int32_t>(lround(Tc(2.0))), z.sustainVol = 100; },
                                       [](Sf2Zone&) {});
    std::string log;
    const SoundBaseContent content = ContentFromSoundFont(font, log);
    ASSERT_EQ(content.templates.size(), 1u);
    ASSERT_EQ(content.templates[0].samples.size(), 1u);
    const BaseSample& s = content.templates[0].samples[0];
    ASSERT_GT(s.loopEnd, s.loopStart + 1);
    const double startDb = DbOf(SineLevelOf(s.frames, 100, 300));
    const double loopDb = DbOf(SineLevelOf(s.frames, s.loopStart, s.loopEnd));
    EXPECT_NEAR(loopDb - startDb, 20 * std::log10((1 + std::pow(10.0, -9.6 / 20)) / 2), 0.5);
  }
}

TEST(SoundBaseBuilder, ASecondSampleOnSomeKeysOnlyIsHeardAsTheLouderOnesEnergy) {
  // A sine on every key and a quieter one (6 dB down) on keys 0..59 only:
  // the format's layers sound on every key or not at all, so the template
  // keeps its velocity ranges and plays the louder sine, made as loud as
  // both (the run of keys it sounds on starts where both sound).
  SoundFont font = SineFont(20);
  font.presets[0].zones[0].keyLo = 0, font.presets[0].zones[0].keyHi = 127;
  Sf2Sample other = font.samples[0];
  other.rate = 48000;
  font.samples.push_back(other);
  Sf2Zone z = font.presets[0].zones[0];
  z.sample = 1, z.keyHi = 59, z.attenuation = 150;
  font.presets[0].zones.push_back(z);
  std::string log;
  const SoundBaseContent content = ContentFromSoundFont(font, log);
  ASSERT_EQ(content.templates.size(), 1u);
  const BaseTemplate& t = content.templates[0];
  const VelocityLayers layers = FitVelocityLayers(4);
  EXPECT_TRUE(std::equal(std::begin(layers.table), std::end(layers.table), t.layerTable));
  for (const BaseZone& bz : t.zones) EXPECT_EQ(t.samples[static_cast<size_t>(bz.sample)].rateCode, RateCodeForHz(44100));
  const BaseZone& upper = t.zones.back();
  EXPECT_NEAR(DbOf(PeakOf(t.samples[static_cast<size_t>(upper.sample)].frames, 0)),
              20 * std::log10(std::sqrt(1 + std::pow(10.0, -150 * 0.4 / 100))), 0.3);
}

TEST(SoundBaseBuilder, AResonantFilterTakesHalfItsPeakOffTheLevel) {
  // FluidSynth lowers a zone's gain by half its resonance in decibels, with
  // the cutoff open too, so that a resonant peak is no louder than the
  // passband: the sine of 20 frames a period, its cutoff open, is made that
  // much softer, alone or stacked on a second sample (both sounding
  // together, each at its own level).
  struct Case {
    int32_t q;         // centibels
    double expectedDb;  // of the sample's peak, against 10000
  };
  for (const Case c : {Case{0, 0.0}, Case{100, -5.0}, Case{129, -6.45}, Case{240, -12.0}}) {
    SoundFont font = SineFont(20);
    font.presets[0].zones[0].filterQ = c.q;
    std::string log;
    const SoundBaseContent alone = ContentFromSoundFont(font, log);
    ASSERT_EQ(alone.templates.size(), 1u);
    const BaseTemplate& t = alone.templates[0];
    EXPECT_NEAR(DbOf(PeakOf(t.samples[static_cast<size_t>(t.zones.front().sample)].frames, 0)), c.expectedDb, 0.1)
        << c.q;

    // The same zone over a second sine (another rate) at Q 0 on every key.
    Sf2Sample other = font.samples[0];
    other.rate = 48000;
    font.samples.push_back(other);
    Sf2Zone z = font.presets[0].zones[0];
    z.sample = 1, z.filterQ = 0;
    font.presets[0].zones.push_back(z);
    const SoundBaseContent stacked = ContentFromSoundFont(font, log);
    const BaseTemplate& st = stacked.templates[0];
    ASSERT_TRUE(st.layered);
    for (const BaseZone& bz : st.zones) {
      const BaseSample& s = st.samples[static_cast<size_t>(bz.sample)];
      const bool resonant = s.rateCode == RateCodeForHz(44100);
      EXPECT_NEAR(DbOf(PeakOf(s.frames, 0)), resonant ? c.expectedDb : 0.0, 0.1) << c.q << " layer " << int{bz.layer};
    }
  }
}


TEST(SoundBaseBuilder, TwoSamplesAtOnceBelowOneSharedSampleKeepBoth) {
  // Two instruments stacked on every key, each with its own sample below
  // key 60 and both on one sample from there, where the louder zone (a
  // dull copy, 0.4 dB up) mixes the other into it: the keys below sound
  // both samples at once, each at its own level, as in a SoundFont player,
  // and the other layer's zones end at key 59, so that the keys above
  // sound the mix alone. Made as one sample a key, as loud as both, the
  // second instrument's own sample was lost below key 60.
  SoundFont font = SineFont(20);
  Sf2Sample other = font.samples[0];
  other.rate = 48000;
  font.samples.push_back(other);
  Sf2Zone first = font.presets[0].zones[0];  // sample 0 on every key
  first.attenuation = 10;
  Sf2Zone below = first, above = first;
  below.sample = 1, below.keyHi = 59;                             // the other instrument's own sample
  above.keyLo = 60, above.filterFc = 6900, above.attenuation = 0;  // and the first's above
  font.presets[0].zones = {first, below, above};
  std::string log;
  const SoundBaseContent content = ContentFromSoundFont(font, log);
  ASSERT_EQ(content.templates.size(), 1u);
  const BaseTemplate& t = content.templates[0];
  const LayersAtOnce atOnce = FitLayersAtOnce();
  EXPECT_TRUE(std::equal(std::begin(atOnce.table), std::end(atOnce.table), t.layerTable));
  const double ownDb = -10 * 0.4 / 10;
  int otherZones = 0;
  for (const BaseZone& bz : t.zones) {
    const BaseSample& s = t.samples[static_cast<size_t>(bz.sample)];
    if (bz.layer != 3) continue;
    ++otherZones;
    EXPECT_EQ(std::fmod(RateHz(s.rateCode), 48000.0), 0.0);  // at a higher rate, played far down
    EXPECT_LE(bz.highestKey, 59);
    // The voices search a layer's zones by their sample's highest key.
    EXPECT_LE(s.highestKey, 59);
    EXPECT_NEAR(DbOf(PeakOf(s.frames, 0)), ownDb, 0.1);
  }
  EXPECT_GT(otherZones, 0);
  // Layer 1: sample 0 at its own level below key 60 (not as loud as both),
  // the mix of its two zones above, up to 127: about the open copy's level
  // (the lift for the voices' reading, played high, adds some tenths).
  std::vector<const BaseZone*> sounding;
  for (const BaseZone& bz : t.zones)
    if (bz.layer == 1) sounding.push_back(&bz);
  ASSERT_GE(sounding.size(), 2u);
  EXPECT_EQ(sounding.back()->highestKey, 127);
  for (const BaseZone* bz : sounding) {
    const BaseSample& s = t.samples[static_cast<size_t>(bz->sample)];
    EXPECT_EQ(std::fmod(RateHz(s.rateCode), 44100.0), 0.0);
    if (bz->highestKey <= 59) {
      EXPECT_NEAR(DbOf(PeakOf(s.frames, s.loopStart)), ownDb, 0.1);
    }
  }
  const BaseSample& mix = t.samples[static_cast<size_t>(sounding.back()->sample)];
  EXPECT_NEAR(DbOf(PeakOf(mix.frames, mix.loopStart)), ownDb, 0.5);
}

TEST(SoundBaseBuilder, ZonesTunedApartOnOneSampleBeatAsInASoundFontPlayer) {
  // Two equally loud copies of a sine (period 20 frames, loop of 1000) a
  // few cents apart: a SoundFont player sounds both, and they drift in and
  // out of phase (the peak of each 50 frames). The sample is made at the first zone's tuning with the
  // second read at its own, so its level swells and all but vanishes; a
  // loop is repeated over one whole beat so that it still joins, also after
  // a cutoff's sweep unrolled over 2^16 frames (`swept`), which with the
  // beat's 216 loops takes more frames than a higher rate allows. A
  // difference too small for a repeat to fit is made at the mean tuning.
  struct Case {
    int fineA, fineB;
    bool looped;
    double rateCents;   // the sample's rate against 44100 Hz
    uint32_t loopCopies;  // the loop's length in the SoundFont's loops
    bool beats;
    bool swept = false;
  };
  for (const Case& c : {Case{0, 10, true, 0, 173, true}, Case{-12, 12, true, -12, 72, true},
                        Case{-12, 13, false, -12, 0, true}, Case{0, 2, true, 1, 1, false},
                        Case{0, 8, true, 0, 216, true, true}}) {
    SCOPED_TRACE(testing::Message() << c.fineA << " and " << c.fineB << " cents" << (c.swept ? ", swept" : ""));
    SoundFont font = StackedFont([](Sf2Zone&) {}, [](Sf2Zone&) {});
    font.presets[0].zones[0].fineTune = c.fineA;
    font.presets[0].zones[1].fineTune = c.fineB;
    if (c.swept)
      for (Sf2Zone& z : font.presets[0].zones)
        z.filterFc = 6900, z.modEnvToFc = 2400, z.attackMod = -12000, z.holdMod = -12000, z.decayMod = 2400,
        z.sustainMod = 1000;
    if (!c.looped)
      for (Sf2Zone& z : font.presets[0].zones) z.sampleModes = 0;
    std::string log;
    const SoundBaseContent content = ContentFromSoundFont(font, log);
    ASSERT_EQ(content.templates.size(), 1u);
    const BaseSample& s = content.templates[0].samples[0];
    EXPECT_EQ(s.rateCode, RateCodeForHz(44100.0 * std::pow(2.0, c.rateCents / 1200.0)));
    size_t from = 0, to = s.frames.size();
    constexpr size_t window = 50;
    if (c.looped) {
      EXPECT_EQ(s.loopEnd - s.loopStart, c.loopCopies * 1000u);
      if (c.swept) {
        EXPECT_GE(s.loopStart, 1u << 16);
      }
      from = s.loopStart, to = s.loopEnd;
      double largest = 0;
      for (size_t i = s.loopStart + 1; i < s.loopEnd; ++i)
        largest = std::max(largest, std::fabs(s.frames[i] - s.frames[i - 1] + 0.0));
      EXPECT_LE(std::fabs(s.frames[s.loopStart] - s.frames[s.loopEnd - 1] + 0.0), largest * 1.05 + 2);
    } else {
      EXPECT_EQ(s.frames.size(), 2000u);
      to = 1950;  // the faster copy has ended by 1971
    }
    double loudest = 0, softest = 1e9;
    for (size_t at = from; at + window <= to; at += window) {
      const double peak = PeakOf(std::vector<int16_t>(s.frames.begin() + static_cast<long>(at),
                                                      s.frames.begin() + static_cast<long>(at + window)), 0);
      loudest = std::max(loudest, peak), softest = std::min(softest, peak);
    }
    if (c.beats) {
      EXPECT_GT(loudest, 4 * softest);
    } else {
      EXPECT_LT(loudest, 1.1 * softest);
    }
  }
}

// The amplitude of the sine of `period` frames in frames[from, to).
double ToneOf(const std::vector<int16_t>& frames, size_t from, size_t to, double period) {
  double re = 0, im = 0;
  for (size_t i = from; i < to; ++i) {
    re += frames[i] * std::cos(2 * M_PI * static_cast<double>(i) / period);
    im += frames[i] * std::sin(2 * M_PI * static_cast<double>(i) / period);
  }
  return 2 * std::hypot(re, im) / static_cast<double>(to - from);
}

TEST(SoundBaseBuilder, AnOctaveDoublingOfALoopedSampleIsReadAtItsOwnRate) {
  // Two equally loud zones on one sine (period 20 frames, loop of 1000),
  // the second with its root an octave up, so a SoundFont player sounds it
  // an octave down (period 40). The sample holds both; the loop starts
  // where the slower copy has reached the SoundFont's loop and is repeated
  // so that it still joins. An unlooped sample is made twice as long, so
  // the slower copy plays to its end after the first has ended.
  for (bool looped : {true, false}) {
    SCOPED_TRACE(looped ? "looped" : "unlooped");
    SoundFont font = StackedFont([](Sf2Zone&) {}, [](Sf2Zone&) {});
    Sf2Zone& up = font.presets[0].zones[1];
    up.rootKey = static_cast<int16_t>((up.rootKey >= 0 ? up.rootKey : font.samples[0].originalPitch) + 12);
    if (!looped)
      for (Sf2Zone& z : font.presets[0].zones) z.sampleModes = 0;
    std::string log;
    const SoundBaseContent content = ContentFromSoundFont(font, log);
    ASSERT_EQ(content.templates.size(), 1u);
    const BaseSample& s = content.templates[0].samples[0];
    if (!looped) {
      ASSERT_EQ(s.frames.size(), 4000u);
      EXPECT_NEAR(ToneOf(s.frames, 0, 1960, 40) / ToneOf(s.frames, 0, 1960, 20), 1.0, 0.1);
      EXPECT_LT(ToneOf(s.frames, 2040, 3960, 20), 0.02 * ToneOf(s.frames, 2040, 3960, 40));
      continue;
    }
    ASSERT_GT(s.loopEnd, s.loopStart + 1);
    EXPECT_GE(s.loopStart, 2000u);
    EXPECT_EQ((s.loopEnd - s.loopStart) % 2000, 0u);
    const double own = ToneOf(s.frames, s.loopStart, s.loopEnd, 20), octave = ToneOf(s.frames, s.loopStart, s.loopEnd, 40);
    EXPECT_NEAR(octave / own, 1.0, 0.1);
    double largest = 0;
    for (size_t i = s.loopStart + 1; i < s.loopEnd; ++i)
      largest = std::max(largest, std::fabs(s.frames[i] - s.frames[i - 1] + 0.0));
    EXPECT_LE(std::fabs(s.frames[s.loopStart] - s.frames[s.loopEnd - 1] + 0.0), largest * 1.05 + 2);
  }
}

TEST(SoundBaseBuilder, ASweepLongerThanASampleIsUnrolledForIsHeardAsFarAsItGoes) {
  // The cutoff falls from 2400 cents open towards the zone's own over 4 s,
  // more than a sample is unrolled for (2^16 frames, 2.5 s at key 60): the
  // sample is unrolled that far, bright at first and duller at its loop,
  // where the cutoff holds and the loop still joins. A cutoff that would
  // still take the sine more than 3 dB down after that (falling to the
  // zone's own, a pad fading) is unrolled until it settles (4 s), or as far
  // as 2^18 frames allow (a fall of 16 s).
  struct Case {
    int32_t decayMod, sustainMod;
    uint32_t loopFrom, loopTo;  // where the loop starts
    double loopDbLo, loopDbHi;  // its level
  };
  for (const Case& c : {Case{3000, 500, 65536, 65536 + 2000, -12, -4}, Case{2400, 1000, 104858, 104858 + 2000, -40, -19},
                        Case{4800, 1000, (1u << 18) - 6000, 1u << 18, -25, -10}}) {
    SCOPED_TRACE(testing::Message() << "decay " << c.decayMod << ", sustain " << c.sustainMod);
    SoundFont font = SineFont(20);
    Sf2Zone& z = font.presets[0].zones[0];
    z.keyLo = 60, z.keyHi = 60, z.filterFc = 6900, z.modEnvToFc = 2400;
    z.attackMod = -12000, z.holdMod = -12000, z.decayMod = c.decayMod, z.sustainMod = c.sustainMod;
    std::string log;
    const SoundBaseContent content = ContentFromSoundFont(font, log);
    const BaseSample& s = content.templates[0].samples[0];
    EXPECT_GE(s.loopStart, c.loopFrom);
    EXPECT_LT(s.loopStart, c.loopTo);
    const double startDb = DbOf(PeakOf(std::vector<int16_t>(s.frames.begin() + 200, s.frames.begin() + 800), 0));
    const double loopDb = DbOf(PeakOf(s.frames, s.loopStart));
    EXPECT_NEAR(startDb, -1.2, 0.7);
    EXPECT_LT(loopDb, startDb - 4);
    EXPECT_GT(loopDb, c.loopDbLo);
    EXPECT_LT(loopDb, c.loopDbHi);
    double largest = 0;
    for (size_t i = s.loopStart + 1; i < s.loopEnd; ++i)
      largest = std::max(largest, std::fabs(s.frames[i] - s.frames[i - 1] + 0.0));
    EXPECT_LE(std::fabs(s.frames[s.loopStart] - s.frames[s.loopEnd - 1] + 0.0), largest * 1.05 + 2);
  }
}

TEST(SoundBaseBuilder, ACutoffSweepNeverCostsASampleItsHigherRate) {
  // Four octaves down (key 21, root 69) the sample is made at 8 times its
  // rate; a sweep of 64 s is unrolled over 2^16 frames as made (1.5 s as
  // heard), where 2^16 frames of its own would halve the rate twice.
  SoundFont font = SineFont(20);
  font.pool.resize(2000);
  font.samples[0].end = 2000, font.samples[0].loopStart = 1000, font.samples[0].loopEnd = 2000;
  Sf2Zone& z = font.presets[0].zones[0];
  z.keyLo = 21, z.keyHi = 21, z.filterFc = 6900, z.modEnvToFc = 2400;
  z.attackMod = -12000, z.holdMod = -12000, z.decayMod = 7200, z.sustainMod = 1000;
  std::string log;
  const SoundBaseContent content = ContentFromSoundFont(font, log);
  const BaseSample& s = content.templates[0].samples[0];
  EXPECT_EQ(s.rateCode, RateCodeForHz(8 * 44100.0));
  // The loop starts within a loop's length (1000 frames, 8000 as made) of it.
  EXPECT_LE(s.loopStart, (1u << 16) + 8000u);
  EXPECT_GE(s.loopStart, (1u << 16) - 8000u);
}

TEST(SoundBaseBuilder, AnAttackShorterThanAStepRisesInTheFrames) {
  // A 441 Hz sine heard at its own rate. The voices start such an attack at
  // its peak, so the frames rise over it (the shortest, -12000 timecents, is
  // about 1 ms); a longer attack is the voice's, and a loop that starts
  // within the rise keeps the frames as they are. A drum key's also ramps
  // from silence over a SoundFont player's first 64-frame block, as its
  // struck sound does there: at the sine's first crest (frame 25) the rise
  // is then the attack's share times 25/64.
  struct Case {
    int32_t attackTc;
    bool looped;
    bool kit;
    double riseFrames;  // 0: the frames start at full level
    double atCrest;     // frame 25's level against the full one
  };
  const int32_t ms3 = static_cast<int32_t>(std::lround(Tc(0.003))), ms20 = static_cast<int32_t>(std::lround(Tc(0.02)));
  const Case cases[] = {{-12000, false, false, 43.1, 25 / 43.1},     {ms3, false, false, 132.3, 25 / 132.3},
                        {ms20, false, false, 0, 1},                  {-12000, true, false, 0, 1},
                        {-12000, false, true, 43.1, 25 / 43.1 * 25 / 64}, {ms3, false, true, 132.3, 25 / 132.3 * 25 / 64},
                        {ms20, false, true, 0, 1},                   {-12000, true, true, 0, 1}};
  for (const Case& c : cases) {
    SoundFont font = SineFont(100, c.kit ? 128 : 0);
    Sf2Zone& z = font.presets[0].zones[0];
    z.keyLo = 69, z.keyHi = 69, z.attackVol = c.attackTc;
    if (c.looped) {
      font.samples[0].loopStart = 0;
      z.sampleModes = 1;
    } else {
      z.sampleModes = 0;
    }
    std::string log;
    const SoundBaseContent content = ContentFromSoundFont(font, log);
    ASSERT_EQ(content.templates.size(), 1u);
    const std::vector<int16_t>& f = content.templates[0].samples[0].frames;
    ASSERT_GT(f.size(), 1000u);
    auto peak = [&](size_t from, size_t to) {
      int p = 0;
      for (size_t i = from; i < to; ++i) p = std::max(p, std::abs(static_cast<int>(f[i])));
      return static_cast<double>(p);
    };
    const double full = peak(500, 700);
    EXPECT_NEAR(f[25] / full, c.atCrest, 0.04) << c.attackTc << " looped " << c.looped << " kit " << c.kit;
    if (c.riseFrames > 0) {
      // The first quarter of the rise stays under a third of the level.
      EXPECT_LT(peak(0, static_cast<size_t>(c.riseFrames / 4)), full / 3) << c.attackTc;
      EXPECT_GT(peak(static_cast<size_t>(c.riseFrames) + 1, static_cast<size_t>(c.riseFrames) + 101), 0.97 * full) << c.attackTc;
    } else {
      EXPECT_GT(peak(20, 45), 0.97 * full) << c.attackTc << " looped " << c.looped;
    }
  }
}

TEST(SoundBaseBuilder, AnUnloopedSampleTakesItsWholeFallWithItsHold) {
  // A drum-like sound: hold 0.1 s, then 96 dB in 0.5 s, over a sample of
  // 0.4 s. The sample holds its level for 0.1 s and falls 19.2 dB each
  // 0.1 s after, while the envelope holds (the format's ramp would fall from
  // the note's start); to silence, or to a sustain level still heard.
  struct Case {
    int32_t sustainCb;
    double endDb;  // the level at 0.39 s
  };
  for (const Case& c : {Case{1000, -55.7}, Case{300, -28.8}}) {
    SoundFont font = EnvelopeFont(lround(Tc(0.1)), lround(Tc(0.5)), c.sustainCb, lround(Tc(0.2)));
    font.pool.resize(17640);
    for (size_t i = 0; i < font.pool.size(); ++i) font.pool[i] = static_cast<int16_t>(std::lround(10000 * std::sin(2 * M_PI * i / 100)));
    font.samples[0].end = 17640, font.samples[0].loopStart = 0, font.samples[0].loopEnd = 0;
    Sf2Zone& z = font.presets[0].zones[0];
    z.sampleModes = 0, z.keyLo = 69, z.keyHi = 69;
    std::string log;
    const SoundBaseContent content = ContentFromSoundFont(font, log);
    ASSERT_EQ(content.templates.size(), 1u);
    const BaseTemplate& t = content.templates[0];
    for (const BaseZone& bz : t.zones) EXPECT_EQ(bz.decay, 0) << c.sustainCb;
    const BaseSample& s = t.samples[0];
    ASSERT_EQ(s.frames.size(), 17640u);
    EXPECT_NEAR(LevelAround(s.frames, 2205), 0, 0.3) << c.sustainCb;
    EXPECT_NEAR(LevelAround(s.frames, 4000), 0, 0.3) << c.sustainCb;
    EXPECT_NEAR(LevelAround(s.frames, 0.2 * 44100), -19.2, 0.5) << c.sustainCb;
    EXPECT_NEAR(LevelAround(s.frames, 0.39 * 44100), c.endDb, 0.5) << c.sustainCb;
  }
}

namespace {

// What a voice makes of `frames` read `step` frames an output frame, from
// frame `from` for `count` output frames: the mean of the straight line
// between the frames over each output frame's span (the mean of its two
// ends within one interval, the area over the intervals it crosses).
std::vector<double> VoiceReading(const std::vector<int16_t>& frames, double step, double from, int count) {
  auto line = [&](double p) {
    const size_t i = static_cast<size_t>(p);
    return frames[i] + (p - static_cast<double>(i)) * (frames[i + 1] - frames[i]);
  };
  std::vector<double> out;
  double p = from;
  for (int k = 0; k < count; ++k) {
    const double end = p + step;
    double area = 0;
    for (double a = p; a < end;) {  // interval by interval, each exact
      const double b = std::min(end, std::floor(a) + 1);
      area += (b - a) * (line(a) + line(b - 1e-12)) / 2;
      a = b;
    }
    out.push_back(area / step);
    p = end;
  }
  return out;
}

// A SoundFont player's four-point (Catmull-Rom) reading of the same.
std::vector<double> FourPointReading(const std::vector<int16_t>& frames, double step, double from, int count) {
  std::vector<double> out;
  for (int k = 0; k < count; ++k) {
    const double p = from + step * (k + 1);
    const size_t i = static_cast<size_t>(p);
    const double t = p - static_cast<double>(i);
    const double xm = frames[i - 1], x0 = frames[i], x1 = frames[i + 1], x2 = frames[i + 2];
    out.push_back(x0 + 0.5 * t * (x1 - xm + t * (2 * xm - 5 * x0 + 4 * x1 - x2 + t * (3 * (x0 - x1) + x2 - xm))));
  }
  return out;
}

// The level in dB of `cycles` (a frame) in a reading, Hann-windowed.
double LevelDb(const std::vector<double>& y, double cycles) {
  double re = 0, im = 0;
  const size_t n = y.size();
  for (size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(n));
    re += w * y[i] * std::cos(2 * M_PI * cycles * static_cast<double>(i));
    im += w * y[i] * std::sin(2 * M_PI * cycles * static_cast<double>(i));
  }
  return 20 * std::log10(std::hypot(re, im) + 1e-9);
}

}  // namespace

TEST(SoundBaseBuilder, TheVoicesReadTheTrebleAsAFourPointReadingDoes) {
  // A looped sine of `cycles` a frame, root 69, one zone over `key`. Read
  // straight and averaged, as the voices do, it loses 2-5 dB more than a
  // SoundFont player's four-point reading of the SoundFont's frames; the
  // samples are made so that it does not.
  struct Case {
    uint32_t rate;
    int key;
    double cycles;
  };
  // (Steps of exactly one or half a frame read at the same fractions of a
  // frame every time; the samples are made for the mean over fractions.)
  for (const Case& c : {Case{44100, 60, 0.35},    // 0.59 frames an output frame
                        Case{44100, 70, 0.30},    // 1.06
                        Case{22050, 70, 0.35},    // 0.53
                        Case{44100, 73, 0.25},    // 1.26: the sine at 0.31 of the output's rate
                        Case{32000, 64, 0.20},    // 0.54
                        Case{22050, 57, 0.35}}) {  // 0.25: made at twice the rate
    SoundFont font = EnvelopeFont(-12000, -12000, 0, -12000);
    font.pool.clear();
    for (int i = 0; i < 20000; ++i) font.pool.push_back(static_cast<int16_t>(std::lround(10000 * std::sin(2 * M_PI * c.cycles * i))));
    font.samples[0].end = 20000, font.samples[0].loopStart = 10000, font.samples[0].loopEnd = 20000;
    font.samples[0].rate = c.rate;
    font.presets[0].zones[0].keyLo = static_cast<uint8_t>(c.key), font.presets[0].zones[0].keyHi = static_cast<uint8_t>(c.key);
    std::string log;
    const SoundBaseContent content = ContentFromSoundFont(font, log);
    ASSERT_EQ(content.templates.size(), 1u);
    const BaseSample& s = content.templates[0].samples[0];
    const double made = RateHz(s.rateCode);
    const double factor = made / c.rate;
    const double step = c.rate / 44100.0 * std::pow(2.0, (c.key - 69) / 12.0);
    const int count = static_cast<int>(8000 / std::max(step, 1.0));
    const double heard = c.cycles * step;  // cycles an output frame
    const double ours = LevelDb(VoiceReading(s.frames, step * factor, 10100.3 * factor, count), heard);
    const double theirs = LevelDb(FourPointReading(font.pool, step, 10100.3, count), heard);
    EXPECT_NEAR(ours, theirs, 0.6) << c.rate << " " << c.key << " " << c.cycles;
  }
}

TEST(SoundBaseBuilder, ADrumKeyPlayedBelowItsSamplesRateKeepsItsMirrorsAsLowAsAFourPointReading) {
  // A drum key's looped sine of `cycles` a frame, root 69, played at fewer
  // frames than the output's a frame: read straight, its mirrors about the
  // sample's rate as heard land in the treble far louder than a SoundFont
  // player's four-point reading leaves them.
  struct Case {
    uint32_t rate;
    int key;
    double cycles;
  };
  for (const Case& c : {Case{44100, 61, 0.05},    // 0.63 frames an output frame: mirrors at 17.7 and 14.9 kHz (folded)
                        Case{44100, 60, 0.04},    // 0.59: at 18.9 and 16.8 kHz (folded)
                        Case{44100, 65, 0.05},    // 0.79: at 10.8 and 7.3 kHz (folded)
                        Case{22050, 57, 0.30},    // 0.25: at 3.9, 7.2 and 9.4 kHz
                        Case{22050, 60, 0.20}}) {  // 0.30: at 10.5, 15.7 and 20.5 kHz
    SoundFont font = EnvelopeFont(-12000, -12000, 0, -12000);
    font.pool.clear();
    for (int i = 0; i < 20000; ++i) font.pool.push_back(static_cast<int16_t>(std::lround(10000 * std::sin(2 * M_PI * c.cycles * i))));
    font.samples[0].end = 20000, font.samples[0].loopStart = 10000, font.samples[0].loopEnd = 20000;
    font.samples[0].rate = c.rate;
    font.presets[0].bank = 128;
    font.presets[0].zones[0].keyLo = static_cast<uint8_t>(c.key), font.presets[0].zones[0].keyHi = static_cast<uint8_t>(c.key);
    std::string log;
    const SoundBaseContent content = ContentFromSoundFont(font, log);
    ASSERT_EQ(content.templates.size(), 1u);
    const BaseSample& s = content.templates[0].samples[0];
    const double made = s.rateCode >= 0xF0000000u ? s.rateCode - 0xF0000000u : s.rateCode / 65536.0;
    const double factor = made / c.rate;
    const double step = c.rate / 44100.0 * std::pow(2.0, (c.key - 69) / 12.0);
    const int count = 8000;
    const std::vector<double> ours = VoiceReading(s.frames, step * factor, 10100.3 * factor, count);
    const std::vector<double> theirs = FourPointReading(font.pool, step, 10100.3, count);
    // Cycles an output frame, folded at the output's Nyquist frequency.
    auto heard = [&](double cycles) {
      const double f = std::fmod(cycles * step, 1.0);
      return f > 0.5 ? 1.0 - f : f;
    };
    for (double mirror : {1 - c.cycles, 1 + c.cycles, 2 - c.cycles}) {
      const double ourMirror = LevelDb(ours, heard(mirror)) - LevelDb(ours, heard(c.cycles));
      const double theirMirror = LevelDb(theirs, heard(mirror)) - LevelDb(theirs, heard(c.cycles));
      // (Mirrors 75 dB below the sine are not heard.)
      EXPECT_LT(ourMirror, std::max(theirMirror, -75.0) + 6) << c.rate << " " << c.key << " " << mirror;
    }
  }
}

TEST(SoundBaseBuilder, ACutoffAmongTheUpperPartialsStaysInHertzOverAZonesKeys) {
  // A sine of 100 frames a period (441 Hz at its root, 69) with a partial
  // ten times as high 14 dB down, over keys 48..84, its cutoff at the
  // partial's frequency at the root (4410 Hz): a SoundFont player hears the
  // partial 12 dB an octave softer the higher the key, the fundamental in
  // the passband. The level hardly moves (the partial holds 4 % of the
  // energy), but the sound darkens: a sample made for the middle key alone
  // played the partial 13 dB too loud at key 84, the note a fifth too
  // bright. A struck sound's treble is in its onset, its loop the plain
  // sine, whose level and brightness hold over the keys whatever the
  // cutoff: the onset alone must split the keys too. Heard as the voices
  // read the samples.
  struct Case {
    const char* what;
    bool onsetOnly;  // the partial sounds only before the loop
  };
  for (const Case& c : {Case{"a partial throughout", false}, Case{"a partial in the onset only", true}}) {
    SoundFont font = SineFont(100);
    const size_t until = c.onsetOnly ? font.samples[0].loopStart : font.pool.size();
    for (size_t i = 0; i < until; ++i)
      font.pool[i] = static_cast<int16_t>(std::lround(10000 * std::sin(2 * M_PI * static_cast<double>(i) / 100) +
                                                      2000 * std::sin(2 * M_PI * static_cast<double>(i) / 10)));
    Sf2Zone& zone = font.presets[0].zones[0];
    zone.keyLo = 48, zone.keyHi = 84, zone.filterFc = 10896;  // 4410 Hz
    std::string log;
    const SoundBaseContent content = ContentFromSoundFont(font, log);
    ASSERT_EQ(content.templates.size(), 1u) << c.what;
    const BaseTemplate& t = content.templates[0];
    for (int key : {48, 55, 60, 66, 72, 77, 80, 84}) {
      const BaseSample* played = SampleAt(t, key);
      ASSERT_NE(played, nullptr) << c.what << ' ' << key;
      const BaseSample& s = *played;
      const double step = RateHz(s.rateCode) / 44100.0 * std::pow(2.0, (key - s.rootKey) / 12.0);
      // The loop, or the onset after the filter's first frames.
      double from = s.loopStart;
      int count = 2048;
      if (c.onsetOnly) {
        from = 0.2 * s.loopStart;
        count = std::min(2048, static_cast<int>(0.6 * s.loopStart / step));
        ASSERT_GT(count, 256) << c.what << ' ' << key;
      }
      const std::vector<double> y = VoiceReading(s.frames, step, from, count);
      const double hz = 441.0 * std::pow(2.0, (key - 69) / 12.0);
      // The spectral centroid of the two partials, in the fundamental's
      // frequency, against the SoundFont player's (its partial through the
      // two-pole Butterworth low-pass).
      const double share = std::pow(10.0, (LevelDb(y, 10 * hz / 44100) - LevelDb(y, hz / 44100)) / 10);
      const double wanted = 0.04 / (1 + std::pow(10 * hz / 4410.0, 4));
      EXPECT_NEAR((1 + 10 * share) / (1 + share), (1 + 10 * wanted) / (1 + wanted), 0.04) << c.what << ' ' << key;
    }
  }
}

TEST(SoundBaseBuilder, AReleaseCountsTheCutoffsFallWhenTheNoteIsLetGo) {
  // A 441 Hz sine (at its root key) heard through an open cutoff while the modulation
  // envelope holds (110 Hz + 9000 cents); let go, the envelope releases and
  // the cutoff returns to 110 Hz, which takes the sine down by the filter's
  // loss there at once. The release then has that much less to fall: the
  // SoundFont's level, -drop - 96 dB a release time, passes -40 dB sooner.
  const double cutoffCents = 1200 * std::log2(110.0 / 8.176);
  const double drop = 10 * std::log10(1 + std::pow(441.0 / 110.0, 4));
  struct Case {
    const char* what;
    int32_t modEnvToFc, releaseModTc;
    double heardDrop;
  };
  const double release = 0.5;
  for (const Case& c : {Case{"cutoff falls at once", 9000, -12000, drop},
                        Case{"cutoff falls over half the release's way to -40 dB", 9000,
                             static_cast<int32_t>(lround(Tc(release * 20 / 96))), drop / 2},
                        Case{"cutoff falls slower than the release", 9000, static_cast<int32_t>(lround(Tc(2.0))), 0.0},
                        Case{"cutoff rises", -2400, -12000, 0.0}}) {
    SoundFont font = EnvelopeFont(-12000, -12000, 0, lround(Tc(release)));
    Sf2Zone& z = font.presets[0].zones[0];
    z.filterFc = static_cast<int32_t>(lround(c.modEnvToFc > 0 ? cutoffCents : cutoffCents + 2400));
    z.modEnvToFc = c.modEnvToFc, z.releaseMod = c.releaseModTc;
    z.attackMod = -12000, z.sustainMod = 0;
    z.keyLo = z.keyHi = 69;  // made for the sample's own pitch
    std::string log;
    const SoundBaseContent content = ContentFromSoundFont(font, log);
    ASSERT_EQ(content.templates.size(), 1u) << c.what;
    ASSERT_FALSE(content.templates[0].zones.empty()) << c.what;
    for (const BaseZone& bz : content.templates[0].zones) {
      // -40 dB within 5 % of when the SoundFont's level passes it.
      const double sf2 = release * (40 - c.heardDrop) / 96;
      EXPECT_GT(FallDb(bz.release, sf2 * 0.95), -40) << c.what;
      EXPECT_LT(FallDb(bz.release, sf2 * 1.05), -40) << c.what;
    }
  }
}

TEST(SoundBaseBuilder, AReleaseCountsTheFallTheSampleGoesOnMaking) {
  // A sustain level 20..60 dB down is reached by the sample's frames while
  // the envelope holds; let go during that fall, the sample goes on falling
  // under the release, where a SoundFont player's decay stops at the
  // note-off and only its release falls, 96 dB a release time. For a note
  // let go half a second after it starts, the release and what is left of
  // the fall pass -40 dB together when the SoundFont's release does (a pad
  // falling for seconds, released at once, fell some twice as fast).
  struct Case {
    const char* what;
    double decay;       // seconds for 96 dB
    int32_t sustainCb;  // its fall's end
  };
  const double release = 1.0, heldFor = 0.5;
  for (const Case& c : {Case{"a fall of seconds", 4.0, 417}, Case{"a fall that ends within the release", 2.0, 300},
                        Case{"a fall over before the note is let go", 0.5, 300}}) {
    SoundFont font = EnvelopeFont(-12000, lround(Tc(c.decay)), c.sustainCb, lround(Tc(release)));
    std::string log;
    const SoundBaseContent content = ContentFromSoundFont(font, log);
    ASSERT_EQ(content.templates.size(), 1u) << c.what;
    ASSERT_FALSE(content.templates[0].zones.empty()) << c.what;
    const double sustainDb = c.sustainCb * 0.096;
    auto fallDb = [&](double t) { return std::min(sustainDb, 96.0 * t / c.decay); };
    const double sf2 = release * 40 / 96;
    for (const BaseZone& bz : content.templates[0].zones) {
      EXPECT_EQ(bz.decay, 0) << c.what;  // the sample makes the fall
      auto ours = [&](double t) { return FallDb(bz.release, t) - (fallDb(heldFor + t) - fallDb(heldFor)); };
      EXPECT_GT(ours(sf2 * 0.95), -40) << c.what;
      EXPECT_LT(ours(sf2 * 1.05), -40) << c.what;
    }
  }
}

TEST(SoundBaseBuilder, TheVolumeEnvelopesDelayIsSilenceBeforeTheSample) {
  // A SoundFont player starts the sample and the volume envelope's attack
  // the delay after the note-on. The sample gets as many silent frames
  // first (frames as heard at the key it is made for), then the attack
  // straight in amplitude, and the voice starts at its peak; a loop moves
  // with the frames, after the attack.
  struct Case {
    int key;
    double perSecond;  // frames a second the sample is heard at
    double delay, attack;
    bool looped;
  };
  for (const Case& c : {Case{69, 44100.0, 0.1, 0, true}, Case{57, 22050.0, 0.1, 0.05, true},
                        Case{69, 44100.0, 0.1, 0, false}}) {
    SCOPED_TRACE(testing::Message() << "key " << c.key << ", attack " << c.attack << (c.looped ? ", looped" : ""));
    SoundFont font = EnvelopeFont(-12000, -12000, 0, -12000);
    Sf2Zone& z = font.presets[0].zones[0];
    z.keyLo = z.keyHi = static_cast<uint8_t>(c.key);
    z.delayVol = static_cast<int32_t>(lround(Tc(c.delay)));
    if (c.attack > 0) z.attackVol = static_cast<int32_t>(lround(Tc(c.attack)));
    if (!c.looped) z.sampleModes = 0;
    std::string log;
    const SoundBaseContent content = ContentFromSoundFont(font, log);
    ASSERT_EQ(content.templates.size(), 1u);
    for (const BaseZone& bz : content.templates[0].zones) EXPECT_EQ(bz.attack, -1);
    const BaseSample& s = content.templates[0].samples[0];
    const auto lead = static_cast<size_t>(std::lround(std::pow(2.0, z.delayVol / 1200.0) * c.perSecond));
    ASSERT_GE(s.frames.size(), lead + 1000);
    EXPECT_TRUE(std::all_of(s.frames.begin(), s.frames.begin() + static_cast<long>(lead) - 2, [](int16_t v) { return v == 0; }));
    const double attackFrames = c.attack * c.perSecond;
    if (c.attack > 0) {
      EXPECT_NEAR(LevelAround(s.frames, static_cast<double>(lead) + attackFrames / 2), -6.0, 0.5);
    }
    EXPECT_NEAR(LevelAround(s.frames, static_cast<double>(lead) + attackFrames + 100), 0.0, 0.3);
    if (c.looped) {
      EXPECT_EQ(s.loopEnd - s.loopStart, 800u);
      EXPECT_GE(s.loopStart, lead + 100);
      EXPECT_GE(s.loopStart, lead + attackFrames);
      // The frames go on as the SoundFont's sine from its start.
      for (size_t i = s.loopStart; i < s.loopEnd; i += 7)
        ASSERT_NEAR(s.frames[i], 10000 * std::sin(2 * M_PI * static_cast<double>(i - lead) / 100), 60) << i;
    } else {
      EXPECT_EQ(s.frames.size(), lead + 1000);
    }
  }
  // The decay, from the voice's peak at the note-on, passes -40 dB when the
  // SoundFont's does: after the delay, the hold and its own time to -40 dB.
  SoundFont font = EnvelopeFont(lround(Tc(0.1)), lround(Tc(2.0)), 1000, lround(Tc(0.5)));
  font.presets[0].zones[0].delayVol = static_cast<int32_t>(lround(Tc(0.2)));
  std::string log;
  const SoundBaseContent content = ContentFromSoundFont(font, log);
  ASSERT_EQ(content.templates.size(), 1u);
  for (const BaseZone& bz : content.templates[0].zones) EXPECT_NEAR(FallDb(bz.decay, 0.2 + 0.1 + 2.0 * 40 / 96), -40, 1.0);
}

TEST(SoundBaseBuilder, ACopyDelayedOnOneSampleComesInAfterItsDelay) {
  // Two equally loud zones on the 20-frame sine at key 60 (26 222 frames a
  // second), the second delayed 50 ms (1311 frames). Held in phase with the
  // first, the copy only comes in then: the mix is half as loud before.
  // Read at another root (an octave down) over an unlooped sample, it is an
  // echo that starts then and plays its whole length at its own rate.
  constexpr double kHeard = 44100.0 * 0.5946035575013605;  // 2^(-9/12)
  const auto lead = static_cast<size_t>(std::lround(0.05 * kHeard));
  {
    SoundFont font = StackedFont([](Sf2Zone&) {}, [](Sf2Zone& z) { z.delayVol = static_cast<int32_t>(lround(Tc(0.05))); });
    std::string log;
    const SoundBaseContent content = ContentFromSoundFont(font, log);
    ASSERT_EQ(content.templates.size(), 1u);
    const BaseSample& s = content.templates[0].samples[0];
    ASSERT_GE(s.loopStart, lead);
    EXPECT_NEAR(SineLevelOf(s.frames, 100, lead - 100) / SineLevelOf(s.frames, s.loopStart, s.loopEnd), 0.5, 0.02);
  }
  {
    SoundFont font = StackedFont([](Sf2Zone& z) { z.sampleModes = 0; },
                                 [](Sf2Zone& z) {
                                   z.sampleModes = 0, z.rootKey = 69 + 12;
                                   z.delayVol = static_cast<int32_t>(lround(Tc(0.05)));
                                 });
    std::string log;
    const SoundBaseContent content = ContentFromSoundFont(font, log);
    ASSERT_EQ(content.templates.size(), 1u);
    const BaseSample& s = content.templates[0].samples[0];
    ASSERT_EQ(s.frames.size(), lead + 4000);
    EXPECT_LT(ToneOf(s.frames, 0, lead - 40, 40), 0.02 * ToneOf(s.frames, 0, lead - 40, 20));
    EXPECT_NEAR(ToneOf(s.frames, lead + 40, 1960, 40) / ToneOf(s.frames, lead + 40, 1960, 20), 1.0, 0.1);
    EXPECT_GT(ToneOf(s.frames, 2040, lead + 3960, 40), 50 * ToneOf(s.frames, 2040, lead + 3960, 20));
  }
}

TEST(SoundBaseBuilder, CopiesOnOneSampleRiseEachAtItsOwnAttack) {
  // Two equally loud zones on the 20-frame sine at key 60 (26 222 frames a
  // second), one rising in 50 ms, the other in a second (a pad's quick
  // layer over a slow swell): the voice rises with the quick one, whichever
  // comes first, and the slow one rises in the frames, its loop unrolled
  // past its attack. At 0.2 s the mix is then 1.2 of the two copies' 2 at
  // full level; the voice taking the first zone's attack for both held the
  // frames flat (and the note far down, or too loud, for its first second).
  constexpr double kHeard = 44100.0 * 0.5946035575013605;  // 2^(-9/12)
  auto seconds = [](double s) { return std::pow(2.0, std::lround(Tc(s)) / 1200.0); };
  for (const bool slowFirst : {true, false}) {
    SCOPED_TRACE(slowFirst ? "slow zone first" : "quick zone first");
    auto slow = [](Sf2Zone& z) { z.attackVol = static_cast<int32_t>(std::lround(Tc(1.0))); };
    auto quick = [](Sf2Zone& z) { z.attackVol = static_cast<int32_t>(std::lround(Tc(0.05))); };
    const SoundFont font = slowFirst ? StackedFont(slow, quick) : StackedFont(quick, slow);
    std::string log;
    const SoundBaseContent content = ContentFromSoundFont(font, log);
    ASSERT_EQ(content.templates.size(), 1u);
    const BaseTemplate& t = content.templates[0];
    for (const BaseZone& bz : t.zones) EXPECT_EQ(bz.attack, AttackRateFor(CurvedRiseSeconds(seconds(0.05))));
    const BaseSample& s = t.samples[0];
    ASSERT_GE(static_cast<double>(s.loopStart), seconds(1.0) * kHeard - 1);
    const auto at = static_cast<size_t>(0.2 * kHeard);
    const double loop = SineLevelOf(s.frames, s.loopStart, s.loopEnd);
    EXPECT_NEAR(SineLevelOf(s.frames, at - 100, at + 100) / loop, 0.6, 0.02);
    EXPECT_NEAR(SineLevelOf(s.frames, static_cast<size_t>(0.6 * kHeard) - 100, static_cast<size_t>(0.6 * kHeard) + 100) / loop,
                0.8, 0.02);
  }
}

TEST(SoundBaseBuilder, AShortUnloopedSoundOverALoopedOneKeepsBoth) {
  // A flute's chiff: a short unlooped sample, the louder zone, over a
  // looped sine that goes on above the chiff's keys. Played as one sample
  // a key the note stopped with the chiff; the template sounds both at
  // once, the chiff in layer 1, the looped sine in layer 3 up to the
  // chiff's top key, and the sine alone above.
  SoundFont font = SineFont(20);
  Sf2Sample chiff = font.samples[0];
  chiff.end = 300, chiff.rate = 48000;
  font.samples.push_back(chiff);
  Sf2Zone sine = font.presets[0].zones[0];
  sine.attenuation = 10;
  Sf2Zone blow = sine;
  blow.sample = 1, blow.sampleModes = 0, blow.keyHi = 90, blow.attenuation = 0;
  font.presets[0].zones = {sine, blow};
  std::string log;
  const SoundBaseContent content = ContentFromSoundFont(font, log);
  ASSERT_EQ(content.templates.size(), 1u);
  const BaseTemplate& t = content.templates[0];
  const LayersAtOnce atOnce = FitLayersAtOnce();
  EXPECT_TRUE(std::equal(std::begin(atOnce.table), std::end(atOnce.table), t.layerTable));
  int looped = 0, chiffs = 0;
  for (const BaseZone& bz : t.zones) {
    const BaseSample& s = t.samples[static_cast<size_t>(bz.sample)];
    const bool loops = s.loopEnd > s.loopStart + 1;
    if (bz.layer == 3) {
      EXPECT_TRUE(loops);
      EXPECT_LE(bz.highestKey, 90);
      looped += loops;
    } else if (bz.layer == 1) {
      if (bz.highestKey <= 90) {
        EXPECT_FALSE(loops);
        ++chiffs;
      } else {
        EXPECT_TRUE(loops);
      }
    }
  }
  EXPECT_GT(looped, 0);
  EXPECT_GT(chiffs, 0);
}

TEST(SoundBaseBuilder, ALongHoldBeforeAQuickDecayIsHeldUntilTheLoop) {
  // A hold that takes most of the way to the decay's -50 dB (a swelling
  // cymbal's 1 s before 0.3 s to silence) would leave the note far down by
  // the hold's end if folded into the format's decay, which falls from the
  // note-on. The loop is put where the hold ends (after the delay, the
  // attack and the hold, as heard at the key the sample is made for) and
  // the voice holds until it gets there; the decay is the SoundFont's own.
  // A short hold before a long decay stays folded in, the loop where the
  // sample has it.
  struct Case {
    double delay, hold, decay;
    bool held;
  };
  for (const Case& c : {Case{0, 1.0, 0.3, true}, Case{0.2, 0.5, 0.3, true}, Case{0, 0.1, 2.0, false}}) {
    SCOPED_TRACE(testing::Message() << "delay " << c.delay << ", hold " << c.hold << ", decay " << c.decay);
    SoundFont font = EnvelopeFont(lround(Tc(c.hold)), lround(Tc(c.decay)), 1000, lround(Tc(0.2)));
    Sf2Zone& z = font.presets[0].zones[0];
    z.keyLo = z.keyHi = 69;
    if (c.delay > 0) z.delayVol = static_cast<int32_t>(lround(Tc(c.delay)));
    std::string log;
    const SoundBaseContent content = ContentFromSoundFont(font, log);
    ASSERT_EQ(content.templates.size(), 1u);
    const BaseTemplate& t = content.templates[0];
    const BaseSample& s = t.samples[0];
    EXPECT_EQ(s.loopEnd - s.loopStart, 800u);
    if (!c.held) {
      EXPECT_EQ(s.loopStart, 100u);
      for (const BaseZone& bz : t.zones) EXPECT_EQ(bz.hold, 0);
      continue;
    }
    auto seconds = [](double s) { return s > 0 ? std::pow(2.0, std::lround(Tc(s)) / 1200.0) : 0.0; };
    const auto lead = static_cast<size_t>(std::lround(seconds(c.delay) * 44100));
    EXPECT_NEAR(static_cast<double>(s.loopStart), (seconds(c.delay) + seconds(c.hold)) * 44100, 1.0);
    for (size_t i = s.loopStart; i < s.loopEnd; i += 7)
      ASSERT_NEAR(s.frames[i], 10000 * std::sin(2 * M_PI * static_cast<double>(i - lead) / 100), 60) << i;
    for (const BaseZone& bz : t.zones) {
      EXPECT_EQ(bz.hold, 1);
      // -40 dB within a 5 ms step of the SoundFont's decay.
      EXPECT_GT(FallDb(bz.decay, c.decay * 40 / 96 - 0.005), -40);
      EXPECT_LT(FallDb(bz.decay, c.decay * 40 / 96 + 0.005), -40);
    }
    // The template carries the hold flag of each zone.
    const BuiltBase base = Build(content);
    const SourceResource* dgig = base.Find("Fam00.rsl", Type("Dgig"), 0);
    ASSERT_NE(dgig, nullptr);
    for (size_t i = 0; i < t.zones.size(); ++i) EXPECT_EQ(Be(dgig->data, 92 + 18 * i + 15, 1), 1u) << i;
  }
}

TEST(SoundBaseBuilder, ALoopedDrumKeyTakesItsWholeFallInItsSample) {
  // A drum key's looped sound: hold 0.1 s, then 96 dB in 0.5 s to silence,
  // release 0.2 s. Its template plays one key, so its sample holds for 0.1 s
  // and falls 19.2 dB each 0.1 s after, as the SoundFont does, and ends where
  // the fall does; the envelope holds (the format's ramp fell from the
  // note-on, and slower than the SoundFont in its middle). A note let go
  // goes on falling with the sample, so the release falls only what the
  // SoundFont's release (480 dB a second) adds to that fall (192): -50 dB
  // after 50 / 288 s. The same zone of a melodic preset keeps its loop and
  // decays from the note-on; a drum key whose loop holds a sustain level
  // (300 cB) falls to it and keeps the SoundFont's release there.
  struct Case {
    int bank;
    int32_t sustainCb;
  };
  for (const Case& c : {Case{128, 1000}, Case{0, 1000}, Case{128, 300}}) {
    const int bank = c.bank;
    SCOPED_TRACE(testing::Message() << "bank " << bank << ", sustain " << c.sustainCb);
    SoundFont font = EnvelopeFont(lround(Tc(0.1)), lround(Tc(0.5)), c.sustainCb, lround(Tc(0.2)));
    font.presets[0].bank = static_cast<uint16_t>(bank);
    Sf2Zone& z = font.presets[0].zones[0];
    z.keyLo = z.keyHi = 69;
    std::string log;
    const SoundBaseContent content = ContentFromSoundFont(font, log);
    ASSERT_EQ(content.templates.size(), 1u);
    const BaseTemplate& t = content.templates[0];
    EXPECT_EQ(t.code, bank == 128 ? 20069 : 0);
    const BaseSample& s = t.samples[0];
    if (bank == 0 || c.sustainCb != 1000) {
      EXPECT_EQ(s.loopEnd - s.loopStart, 800u);
      if (bank == 0) {
        EXPECT_EQ(s.loopStart, 100u);
      }
      for (const BaseZone& bz : t.zones) {
        if (bank == 0) {
          EXPECT_GT(bz.decay, 0);
        }
        EXPECT_GT(FallDb(bz.release, 0.2 * 50 / 96 * 0.75), -50);
        EXPECT_LT(FallDb(bz.release, 0.2 * 50 / 96 * 1.25), -50);
      }
      continue;
    }
    const double held = std::pow(2.0, std::lround(Tc(0.1)) / 1200.0), decay = std::pow(2.0, std::lround(Tc(0.5)) / 1200.0);
    const double release = std::pow(2.0, std::lround(Tc(0.2)) / 1200.0);
    EXPECT_EQ(s.loopEnd, s.loopStart);
    EXPECT_NEAR(static_cast<double>(s.frames.size()), (held + decay) * 44100, 2.0);
    EXPECT_NEAR(LevelAround(s.frames, 0.05 * 44100), 0, 0.3);
    EXPECT_NEAR(LevelAround(s.frames, (held + 0.1) * 44100), -19.2, 0.5);
    EXPECT_NEAR(LevelAround(s.frames, (held + 0.25) * 44100), -48, 0.5);
    const double left = 40 / (96 / release - 96 / decay);
    for (const BaseZone& bz : t.zones) {
      EXPECT_EQ(bz.decay, 0);
      EXPECT_GT(FallDb(bz.release, left - 0.006), -40);
      EXPECT_LT(FallDb(bz.release, left + 0.006), -40);
    }
  }
}
