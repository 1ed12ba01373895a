#include "synth/sounds/base_instrument_sounds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/files/files.h"
#include "foundation/memory/memory.h"
#include "score/instruments/instrument_table.h"
#include "sound_base_builder.h"
#include "support/test_support.h"
#include "synth/effects/effect_presets.h"
#include "synth/sounds/instrument_sounds.h"
#include "synth/samples/sample_block.h"
#include "synth/sounds/sound_base.h"
#include "synth/sound_base_fixture.h"

namespace {

struct Record {
  InstrumentRecord r{};
  explicit Record(int32_t code) { r.programCode = code; }
  ~Record() { FreeInstrumentSampleSlots(&r); }
  InstrumentSounds* s() { return GetInstrumentSounds(&r, false); }
};

TEST(BaseInstrumentSounds, TemplateZonesAndHostOrderSamples) {
  SoundBaseFolders folders;
  folders.WriteSyntheticBase(folders.user());
  ASSERT_EQ(DetectSoundBase(), 1);
  Record piano(0);
  ASSERT_EQ(LoadInstrumentSounds(&piano.r), 1);
  InstrumentSounds* s = piano.s();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->LoadedProgram, 0u);
  EXPECT_EQ(s->Template.ZoneCount, 1);
  EXPECT_EQ(s->Template.SampleFileOverride, -1);
  EXPECT_EQ(s->Template.Zones[1].SoundNumber, -1);
  ASSERT_NE(s->SourceSamples[0], nullptr);
  const SampleBlock* h = SampleBlockHeaderOf(s->SourceSamples[0]);
  EXPECT_EQ(h->compaction, kSampleCompactionSwapped);
  EXPECT_EQ(h->sampleBits, 16);
  EXPECT_EQ(h->sampleRate, RateCodeFromHz(44000));
  EXPECT_EQ(h->rootKey, 69);
  EXPECT_EQ(h->frameCount, 800u);
  EXPECT_EQ(h->loopEnd, 800u);
  // Made plain, the first period is the generated waveform.
  Handle plain = CvtBuffDugit(s->SourceSamples[0], 16, h->sampleRate, 0);
  ASSERT_NE(plain, nullptr);
  const auto* data = static_cast<const int16_t*>(SampleBlockData(plain));
  EXPECT_EQ(data[0], 0);
  EXPECT_GT(data[25], 10000);
  DisposeHandle(plain);

  Record kick(20036);
  ASSERT_EQ(LoadInstrumentSounds(&kick.r), 1);
  EXPECT_EQ(kick.s()->Template.FixedKey, 36);
}

// Zones of three velocity layers sounding one sample hold one block; a zone
// of its own sample, and the copy of another instrument, their own.
TEST(BaseInstrumentSounds, ZonesSoundingOneSampleHoldOneBlock) {
  SoundBaseFolders folders;
  SoundBaseContent content = SyntheticContent();
  for (BaseTemplate& t : content.templates) {
    if (t.code != 0) continue;
    BaseSample other = t.samples[0];
    other.frames[0] = 1000;
    t.samples.push_back(other);
    BaseZone z = t.zones[0];
    t.zones.clear();
    z.highestKey = 60;
    for (uint8_t layer = 0; layer < 3; ++layer) {
      z.layer = layer;
      z.sample = 0;
      t.zones.push_back(z);
    }
    z.highestKey = 127, z.layer = 0, z.sample = 1;
    t.zones.push_back(z);
  }
  folders.WriteBase(folders.user(), content);
  ASSERT_EQ(DetectSoundBase(), 1);
  Record piano(0);
  ASSERT_EQ(LoadInstrumentSounds(&piano.r), 1);
  Handle* slots = piano.s()->SourceSamples;
  ASSERT_NE(slots[0], nullptr);
  ASSERT_NE(slots[3], nullptr);
  EXPECT_EQ(slots[1], slots[0]);
  EXPECT_EQ(slots[2], slots[0]);
  EXPECT_NE(slots[3], slots[0]);
  EXPECT_EQ(SharedSampleSlotBefore(slots, 2), 0);
  EXPECT_EQ(SharedSampleSlotBefore(slots, 3), -1);
  // Loaded again, the shared block goes once and is shared anew.
  ASSERT_EQ(LoadInstrumentSounds(&piano.r), 1);
  EXPECT_EQ(slots[2], slots[0]);
  // A copy shares its own blocks as the original does.
  Record copy(0);
  ASSERT_EQ(CopyInstrumentSamples(&piano.r, &copy.r, false), 1);
  Handle* copied = copy.s()->SourceSamples;
  ASSERT_NE(copied[0], nullptr);
  EXPECT_NE(copied[0], slots[0]);
  EXPECT_EQ(copied[1], copied[0]);
  EXPECT_EQ(copied[2], copied[0]);
  EXPECT_NE(copied[3], copied[0]);
  EXPECT_EQ(GetHandleSize(copied[0]), GetHandleSize(slots[0]));
  // (The records free every block once: the sanitizer build checks it.)
}

TEST(BaseInstrumentSounds, MissingCodesTakeTheNearestReplacement) {
  SoundBaseFolders folders;
  folders.WriteSyntheticBase(folders.user());
  ASSERT_EQ(DetectSoundBase(), 1);
  Record variant(2450);
  ASSERT_EQ(LoadInstrumentSounds(&variant.r), 1);
  EXPECT_EQ(variant.s()->LoadedProgram, 2400u);
  // Bank 3, key 36: the kit entry with the same key scores 0.
  EXPECT_EQ(FindReplacementProgram(20000 + 3 * 125 + 36, 0), 20036);
  EXPECT_EQ(FindReplacementProgram(20000 + 3 * 125 + 36, 1), 20087);  // the largest code below
  EXPECT_EQ(FindReplacementProgram(0, 0), 0);
  EXPECT_TRUE(ProgramHasTemplate(4800));
  EXPECT_FALSE(ProgramHasTemplate(4850));
}

TEST(BaseInstrumentSounds, NoBaseNoSounds) {
  SoundBaseFolders folders;
  ASSERT_EQ(DetectSoundBase(), 0);
  Record piano(0);
  EXPECT_EQ(LoadInstrumentSounds(&piano.r), 0);
  EXPECT_EQ(LoadInstrumentTemplate(0, &piano.r), -1);
}

TEST(BaseInstrumentSounds, SampleDataFilesAndTheirIndex) {
  SoundBaseFolders folders;
  SoundBaseContent content = SyntheticContent();
  content.maxResourceData = 4096;  // most samples go to "%05d.rsd"
  folders.WriteBase(folders.user(), content);
  ASSERT_EQ(DetectSoundBase(), 1);
  Record strings(4900);
  ASSERT_EQ(LoadInstrumentSounds(&strings.r), 1);
  ASSERT_NE(strings.s()->SourceSamples[0], nullptr);
  EXPECT_EQ(SampleBlockHeaderOf(strings.s()->SourceSamples[0])->frameCount, 800u);
  // A damaged record (its size past the file) gives no sample, never a read past it.
  ASSERT_TRUE(FileExists((folders.user() + "Velk.sdb/04900.rsd").c_str()));
  const std::string rsd = folders.user() + "Velk.sdb/05000.rsd";
  std::string bytes = ReadWholeFile(rsd);
  ASSERT_GT(bytes.size(), 30u);
  bytes[2] = '\x7f';
  WriteWholeFile(rsd, bytes);
  ResetSampleFileIndex();
  Record other(5000);
  EXPECT_EQ(LoadInstrumentSounds(&other.r), 1);
  EXPECT_EQ(other.s()->SourceSamples[0], nullptr);
  // A frame count above the stored data refuses the block.
  bytes[2] = 0;
  bytes[6 + 18] = '\x10';
  WriteWholeFile(rsd, bytes);
  ResetSampleFileIndex();
  Record third(5000);
  EXPECT_EQ(LoadInstrumentSounds(&third.r), 1);
  EXPECT_EQ(third.s()->SourceSamples[0], nullptr);
}

TEST(BaseInstrumentSounds, EffectPresetsOfTheBaseFillTheEffectBlock) {
  SoundBaseFolders folders;
  SoundBaseContent content = SyntheticContent();
  for (BaseTemplate& t : content.templates)
    if (t.code == 2400) t.effectPreset = "DebutParamFx ActiviteReverb 4 DebutReverb Temps 1500 FinReverb DebutFinParamFx";
  folders.WriteBase(folders.user(), content);
  ASSERT_EQ(DetectSoundBase(), 1);
  EffectParameters defaults;
  InitEffectParameters(&defaults);

  Record guitar(2400);
  ASSERT_EQ(LoadInstrumentSounds(&guitar.r), 1);
  EXPECT_EQ(guitar.s()->Effects.reverbMode, 4);
  EXPECT_EQ(guitar.s()->Effects.reverbTime, 1500);
  EXPECT_EQ(guitar.s()->Effects.reverbPower, defaults.reverbPower);

  // A program without a preset keeps the defaults, even after another one's.
  Record piano(0);
  ASSERT_EQ(LoadInstrumentSounds(&piano.r), 1);
  EXPECT_EQ(piano.s()->Effects.reverbMode, defaults.reverbMode);
  guitar.s()->Effects.reverbTime = 300;
  EXPECT_EQ(LoadInstrumentEffects(0, &guitar.r, 0), 1);
  EXPECT_EQ(guitar.s()->Effects.reverbMode, defaults.reverbMode);

  // An instrument with effects of its own keeps them.
  Record own(2400);
  GetInstrumentSounds(&own.r, true)->OwnEffects = 1;
  own.s()->Effects.reverbTime = 300;
  ASSERT_EQ(LoadInstrumentSounds(&own.r), 1);
  EXPECT_EQ(own.s()->Effects.reverbTime, 300);

  ResetSoundBase();
  EXPECT_EQ(LoadInstrumentEffects(2400, &own.r, 0), 0);  // no base
}

TEST(BaseInstrumentSounds, KnownSampleCorrections) {
  Handle h = NewHandleClearTagged(24, 0);
  auto* p = reinterpret_cast<uint8_t*>(*h);
  p[8] = 60, p[9] = 127;
  FixSampleHeader(2483, 0, h);
  EXPECT_EQ(p[8], 48);
  EXPECT_EQ(p[9], 127);
  FixSampleHeader(1610, 4, h);
  EXPECT_EQ(p[12] << 8 | p[13], 2937);
  EXPECT_EQ(p[16] << 8 | p[17], 3205);
  DisposeHandle(h);
}

}  // namespace
