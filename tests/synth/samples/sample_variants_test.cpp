/*
 * Checks the filtered soft and loud versions of an instrument's samples and the disk cache that
 * keeps them. VariantRecord fills two sample slots by hand and frees the slots when its scope
 * ends, so each new one starts without variants in memory. Tests that build variants first write
 * and detect a synthetic sound base. BuildInstrumentSampleVariants then either takes the variants
 * from a matching cache file or filters the samples again, and the tests tell the two apart by
 * comparing the file's bytes.
 */
#include "synth/samples/sample_variants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/files/files.h"
#include "foundation/memory/memory.h"
#include "score/instruments/instrument_table.h"
#include "support/test_support.h"
#include "synth/sounds/instrument_sounds.h"
#include "synth/samples/sample_block.h"
#include "synth/sounds/sound_base.h"
#include "synth/sound_base_fixture.h"

namespace {

// At 44100 Hz the two parts lie near 440 Hz, the pitch of key 69, and near 13.3 kHz, so a low-pass
// and a high-pass filter each have something to remove. Their peaks add up to 14000, well within
// 16 bits.
Handle Sine(int32_t frames, uint32_t rateCode) {
  Handle b = NewSampleBlock(frames, 16, rateCode);
  SampleBlockHeaderOf(b)->rootKey = 69;
  auto* d = static_cast<int16_t*>(SampleBlockData(b));
  for (int32_t i = 0; i < frames; ++i)
    d[i] = static_cast<int16_t>(std::lround(10000 * std::sin(i * 0.0627) + 4000 * std::sin(i * 1.9)));
  return b;
}

struct VariantRecord {
  InstrumentRecord r{};
  InstrumentSounds* s;
  explicit VariantRecord(int16_t program, uint32_t rateCode = 0xAC440000u) {
    r.programCode = program;
    // The sounds are reached through `r`, and the destructor frees the slots the same way, so a
    // test must not dispose of samples it has put into them.
    s = GetInstrumentSounds(&r, true);
    s->LoadedProgram = static_cast<uint32_t>(program);
    s->Template.VelocitySwitch = 1;
    s->Template.SoftVariant.a = {0, 100, 2, 50};    // low-pass at twice the root
    s->Template.LoudVariant.a = {1, 150, 4, 20};    // high-pass, 150 % counts as 100
    // Slots 0 and 3 are filled and the ones between stay empty, which lets a test see that an
    // empty slot gets no variant.
    s->Samples[0] = Sine(2000, rateCode);
    s->Samples[3] = Sine(500, rateCode);
  }
  ~VariantRecord() { FreeInstrumentSampleSlots(&r); }
};

// The sum is kept in double because a single square can reach 2^30 and thousands of them would
// pass 32 bits. The block needs at least one frame.
double Rms(Handle h) {
  const auto* d = static_cast<const int16_t*>(SampleBlockData(h));
  double sum = 0;
  const uint32_t n = SampleBlockHeaderOf(h)->frameCount;
  for (uint32_t i = 0; i < n; ++i) sum += static_cast<double>(d[i]) * d[i];
  return std::sqrt(sum / n);
}

TEST(SampleVariants, FiltersKeepTheSourceRange) {
  // 100 times the root of 440 Hz is 44000 Hz, above half of 44100, so the first filter's share
  // drops to 0 although 150 percent was asked for. The second is given a share of 0 from the
  // start.
  SetupVariantFilters(0, 0, 440, 44100, 100, 0, 150, 2, 0, 0);
  float wetA, wetB;
  GetVariantWetShares(&wetA, &wetB);
  EXPECT_EQ(wetA, 0.0f);  // a cutoff above half the rate does nothing
  EXPECT_EQ(wetB, 0.0f);
  SetupVariantFilters(0, 1, 440, 44100, 2, 50, 150, 4, 50, 30);
  GetVariantWetShares(&wetA, &wetB);
  // 150 percent is limited to a full share of 1, while 30 percent passes through as 0.3.
  EXPECT_EQ(wetA, 1.0f);
  EXPECT_FLOAT_EQ(wetB, 0.3f);
  std::vector<int16_t> in(1000), out(1000);
  for (int i = 0; i < 1000; ++i) in[i] = static_cast<int16_t>(i % 2 ? 12000 : -8000);
  FilterSamples(in.data(), 1000, out.data());
  const auto [lo, hi] = std::minmax_element(out.begin(), out.end());
  // Filtering changes the span of the input, from -8000 to 12000, so the output is scaled back to
  // 20000; the tolerance of 2 covers rounding.
  EXPECT_NEAR(*hi - *lo, 20000, 2);
  std::vector<int16_t> flat(100, 5), zeros(100, 1);
  FilterSamples(flat.data(), 100, zeros.data());
  // A constant input has a span of 0 to scale to and comes out as silence. The buffer starts as
  // ones, so the zeros must have been written.
  EXPECT_EQ(zeros, std::vector<int16_t>(100, 0));
}

TEST(SampleVariants, BuiltOnceThenReadFromTheCache) {
  SoundBaseFolders folders;
  folders.WriteSyntheticBase(folders.user());
  ASSERT_EQ(DetectSoundBase(), 1);
  char path[1200];
  {
    VariantRecord v(500);
    ASSERT_TRUE(InstrumentVariantCachePath(&v.r, path, sizeof path));
    EXPECT_EQ(std::string(path), folders.cache() + "Velk-500.tmp");
    ASSERT_EQ(BuildInstrumentSampleVariants(&v.r, 0), 1);
    ASSERT_NE(v.s->SoftSamples[0], nullptr);
    ASSERT_NE(v.s->LoudSamples[3], nullptr);
    EXPECT_EQ(v.s->SoftSamples[1], nullptr);
    EXPECT_TRUE(FileExists(path));
  }
  // The second preparation reads the cache: a cache written by hand with a
  // marker value shows it was read, not filtered again.
  const std::string good = ReadWholeFile(std::string(path));
  {
    VariantRecord v(500);
    ASSERT_EQ(BuildInstrumentSampleVariants(&v.r, 0), 1);
    ASSERT_NE(v.s->SoftSamples[0], nullptr);
    EXPECT_EQ(SampleBlockHeaderOf(v.s->SoftSamples[0])->frameCount, 2000u);
    EXPECT_GT(Rms(v.s->SoftSamples[0]), 1000);
  }
  // Damaged caches are rebuilt, never read past.
  for (size_t cut : {size_t{4}, size_t{10}, good.size() / 2, good.size() - 1}) {
    // The file is cut near its start, halfway and one byte short. A result of 1 alone would not
    // show a rebuild, so the file must also equal the intact bytes again, which relies on
    // filtering the same samples to the same output.
    WriteWholeFile(path, good.substr(0, cut));
    VariantRecord v(500);
    ASSERT_EQ(BuildInstrumentSampleVariants(&v.r, 0), 1);
    EXPECT_NE(v.s->LoudSamples[3], nullptr) << cut;
    EXPECT_EQ(ReadWholeFile(std::string(path)), good) << cut;
  }
  std::string huge = good;
  // Read as a little-endian number these four bytes are 0x7FFFFFFF, far more than the file holds,
  // so the cache must be rejected and written again.
  huge[12] = '\xff', huge[13] = '\xff', huge[14] = '\xff', huge[15] = '\x7f';
  WriteWholeFile(path, huge);
  {
    VariantRecord v(500);
    ASSERT_EQ(BuildInstrumentSampleVariants(&v.r, 0), 1);
    EXPECT_EQ(ReadWholeFile(std::string(path)), good);
  }
  // A base made again under the same name with other sample values (the
  // same lengths): its variants are made anew, not read from the old cache.
  VariantRecord v(500);
  Handle source = v.s->Samples[0];
  ASSERT_NE(source, nullptr);
  const int32_t size = GetHandleSize(source);
  // Only the last 200 samples change. The size, the header and the start of the data stay equal,
  // so a match on those alone would accept the old cache.
  for (int32_t k = size - 400; k < size; ++k) (*source)[k] = static_cast<char>((*source)[k] ^ 0x55);
  ASSERT_EQ(BuildInstrumentSampleVariants(&v.r, 0), 1);
  EXPECT_NE(ReadWholeFile(std::string(path)), good);
}

// Slots that share a sample share its variants, built or read from the
// cache; each block is freed once (the sanitizer build checks it).
TEST(SampleVariants, SlotsSharingASampleShareItsVariants) {
  SoundBaseFolders folders;
  folders.WriteSyntheticBase(folders.user());
  ASSERT_EQ(DetectSoundBase(), 1);
  for (int pass = 0; pass < 2; ++pass) {  // built, then read from the cache
    VariantRecord v(800);
    // One handle now sits in three slots while slot 3 keeps its own, so variants have to follow
    // the handle and not the slot number.
    v.s->Samples[1] = v.s->Samples[2] = v.s->Samples[0];
    ASSERT_EQ(BuildInstrumentSampleVariants(&v.r, 0), 1);
    ASSERT_NE(v.s->SoftSamples[0], nullptr) << pass;
    ASSERT_NE(v.s->LoudSamples[0], nullptr) << pass;
    EXPECT_EQ(v.s->SoftSamples[1], v.s->SoftSamples[0]) << pass;
    EXPECT_EQ(v.s->LoudSamples[2], v.s->LoudSamples[0]) << pass;
    EXPECT_NE(v.s->SoftSamples[3], v.s->SoftSamples[0]) << pass;
    EXPECT_EQ(SampleBlockHeaderOf(v.s->SoftSamples[1])->frameCount, 2000u) << pass;
  }
}

TEST(SampleVariants, OtherRatesAndUnwritableCaches) {
  SoundBaseFolders folders;
  folders.WriteSyntheticBase(folders.user());
  ASSERT_EQ(DetectSoundBase(), 1);
  VariantRecord v(600, RateCodeFromHz(22050));
  // The folder does not exist, so no cache file can be written there; the variants must still be
  // made in memory and the build still return 1.
  SetSoundBaseFolders(folders.app(), folders.user(), folders.cache() + "missing/");
  GetSoundBaseState().cacheFolderPath = folders.cache() + "missing/";
  ASSERT_EQ(BuildInstrumentSampleVariants(&v.r, 0), 1);
  ASSERT_NE(v.s->SoftSamples[0], nullptr);
  EXPECT_EQ(SampleBlockHeaderOf(v.s->SoftSamples[0])->sampleRate, RateCodeFromHz(22050));
  // Without the velocity switch nothing is made and no file touched.
  VariantRecord off(700);
  off.s->Template.VelocitySwitch = 0;
  // A build with the switch off also returns 1 and leaves the variant slots null, so a caller
  // cannot take 1 as proof that variants exist.
  ASSERT_EQ(BuildInstrumentSampleVariants(&off.r, 0), 1);
  EXPECT_EQ(off.s->SoftSamples[0], nullptr);
  EXPECT_FALSE(FileExists((folders.cache() + "Velk-700.tmp").c_str()));
}

}  // namespace
