/*
 * Checks that a SoundFont's bytes are resolved into presets whose zones carry final generator
 * values, and that damaged input is refused. Fixture files are loaded whole into a string and
 * handed to the reader as raw bytes, with the font and the error text as outputs.
 */
#include "sf2_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "tool_io.h"

namespace {

// Uses a non-fatal check because fatal assertions need a function returning void. After a failed
// read the caller still gets a string and goes on.
std::string Fixture(const std::string& name) {
  std::string bytes;
  EXPECT_TRUE(ReadFileBytes(std::string(CAVELO_TEST_FIXTURES) + "/sf2_reader/" + name, bytes)) << name;
  return bytes;
}

bool Read(const std::string& bytes, SoundFont& font, std::string& error) {
  return ReadSoundFont(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), font, error);
}

TEST(Sf2Reader, ResolvesPresetAndInstrumentGenerators) {
  SoundFont font;
  std::string error;
  ASSERT_TRUE(Read(Fixture("tiny.sf2"), font, error)) << error;
  EXPECT_EQ(font.name, "Tiny test font");
  ASSERT_EQ(font.samples.size(), 2u);
  EXPECT_EQ(font.samples[0].name, "sine");
  EXPECT_EQ(font.samples[0].loopStart, 200u);
  EXPECT_EQ(font.samples[0].pitchCorrection, -5);
  ASSERT_EQ(font.presets.size(), 5u);

  const Sf2Preset& piano = font.presets[0];
  EXPECT_EQ(piano.name, "Piano");
  ASSERT_EQ(piano.zones.size(), 2u);
  // The instrument's global zone gives both zones its attenuation.
  EXPECT_EQ(piano.zones[0].keyHi, 59);
  EXPECT_EQ(piano.zones[0].rootKey, 57);
  EXPECT_EQ(piano.zones[0].attenuation, 60);
  EXPECT_EQ(piano.zones[1].keyLo, 60);
  EXPECT_EQ(piano.zones[1].fineTune, 10);
  // Times are in timecents, 1200 x log2(seconds): -2400 is a quarter of a second. The sustain is
  // in centibels below the peak, so 1000 is 100 dB down.
  EXPECT_EQ(piano.zones[1].decayVol, -2400);
  EXPECT_EQ(piano.zones[1].sustainVol, 1000);
  EXPECT_EQ(piano.zones[1].sampleModes, 1);
  EXPECT_EQ(piano.zones[1].delayMod, -600);
  // This zone keeps the SoundFont default of -12000, about 1 ms: the other zone's own value must
  // not leak into it.
  EXPECT_EQ(piano.zones[0].delayMod, -12000);
  // The modulation LFO's generators, from the instrument's global zone.
  for (const Sf2Zone& z : piano.zones) {
    EXPECT_EQ(z.delayModLfo, -1200);
    EXPECT_EQ(z.freqModLfo, 1200);
    EXPECT_EQ(z.modLfoToPitch, 30);
    EXPECT_EQ(z.modLfoToFc, 500);
    EXPECT_EQ(z.modLfoToVolume, 60);
    // The vibrato LFO is separate from the modulation LFO and stays at its default here.
    EXPECT_EQ(z.vibToPitch, 0);
  }

  // Preset generators add to the instrument's; ranges intersect.
  EXPECT_EQ(font.presets[1].program, 24);
  EXPECT_EQ(font.presets[1].zones[0].coarseTune, 12);
  // 40 against the piano's 30, while the LFO's rate stays at the same 1200.
  EXPECT_EQ(font.presets[1].zones[0].modLfoToPitch, 40);
  EXPECT_EQ(font.presets[1].zones[0].freqModLfo, 1200);
  EXPECT_EQ(font.presets[2].bank, 8);
  EXPECT_EQ(font.presets[2].zones[0].velHi, 63);

  const Sf2Preset& kit = font.presets[3];
  // Bank 128 is where SoundFonts keep percussion kits.
  EXPECT_EQ(kit.bank, 128);
  ASSERT_EQ(kit.zones.size(), 2u);
  EXPECT_EQ(kit.zones[0].keyLo, 36);
  EXPECT_EQ(kit.zones[0].exclusiveClass, 1);
  EXPECT_EQ(kit.zones[1].coarseTune, 2);
}

TEST(Sf2Reader, DamagedFilesAreRefusedWithAMessage) {
  for (const char* name : {"truncated.sf2", "sample-past-pool.sf2", "instrument-out-of-range.sf2", "bag-out-of-range.sf2"}) {
    SCOPED_TRACE(name);
    SoundFont font;
    std::string error;
    EXPECT_FALSE(Read(Fixture(name), font, error));
    EXPECT_FALSE(error.empty());
  }
  const std::string tiny = Fixture("tiny.sf2");
  // Tries every seventh length from the empty string up, always short of the whole file, so cuts
  // land at varied places in the chunks and records.
  for (size_t cut = 0; cut < tiny.size(); cut += 7) {
    // A fresh font and error each round, so that nothing is carried over from the previous cut.
    SoundFont font;
    std::string error;
    EXPECT_FALSE(Read(tiny.substr(0, cut), font, error)) << cut;
  }
  SoundFont font;
  std::string error;
  EXPECT_FALSE(Read("RIFX\4\0\0\0sfbk", font, error));
}

}  // namespace
