// Staves' voice blocks in native documents: the settings, language, volume,
// pan and own fragments of the versions that store them differently, shared
// fragment sets, and damaged blocks that leave the default voice; and the
// speech settings of text staves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "score/native/native_reader.h"
#include "score/native/stored_blocks.h"
#include "score/score_host.h"
#include "score/score_record.h"
#include "support/score_builder.h"
#include "support/score_native_writer.h"
#include "voice/documents/staff_voice_block.h"
#include "voice/fragments/spectra_coding.h"
#include "voice/languages/singing_languages.h"
#include "voice/presets/voice_parameters.h"
#include "voice/voice_init.h"

namespace {

// What a block holds; the writer stores it at a version's layout.
struct Block {
  // WriteBlock stops right after this byte when it is 2. Any other value is followed by the full
  // block, and a singing staff is expected to show it as its sungVoice unless choir is 0.
  uint8_t presence = 1;
  // A pan of 200 lies past what a staff holds and has to come back as 127. Language 3 survives
  // only because SetUp loads the languages; an unknown number reads as 0.
  int16_t volume = 90, pan = 200, language = 3;
  // 0x7F is 127, and 127 - 128 gives the -1. The same rule turns 0x40 into -64, while 63 stays 63.
  uint8_t semitone = 0x7F;  // reads as -1
  // Version 1903 stores no open_ratio, so its reader has to derive one from this octave: -1 gives
  // 90, 0 gives 60 and 1 gives 40.
  int8_t octave = -1;
  float first = 7.5f;       // every float field is first + its place
  // A choir of 0 is valid but means no voice: the read succeeds, the record is the defaults and
  // sungVoice becomes 0.
  uint8_t choir = 2;
  std::string silent = "Mm";
  // Written from version 2128 on. A negative number says the block's own fragments follow; 0 or
  // more is a staff index counted from 0, and then no fragment bytes are written.
  int16_t source = -1;      // the staff whose fragments are shared
  // The stored count is this vector's size even when a source staff is named, so empty entries can
  // stand for a count without any data.
  std::vector<std::vector<uint8_t>> fragments;  // each written whole
  // These end up in keptValues[1] to keptValues[4], after the 32-bit value in keptValues[0]. The
  // negative one shows that a 16-bit value is sign-extended on its way there.
  int16_t further[4] = {11, -12, 13, 14};
};

// The fields a block sets, against a reference record.
void ExpectSameVoice(const VoiceParameters& want, const VoiceParameters& got) {
  // The fields are a sample from along the record, enough to tell the defaults from a partly read
  // block, whose floats start at 7.5. Fragment sets are compared only by whether there is one.
  EXPECT_FLOAT_EQ(want.timeShiftMax, got.timeShiftMax);
  EXPECT_FLOAT_EQ(want.PitchAttaque, got.PitchAttaque);
  EXPECT_FLOAT_EQ(want.enveloppe_coeff_max, got.enveloppe_coeff_max);
  EXPECT_FLOAT_EQ(want.graveAigu, got.graveAigu);
  EXPECT_FLOAT_EQ(want.open_ratio, got.open_ratio);
  EXPECT_EQ(want.decalageOctave, got.decalageOctave);
  EXPECT_EQ(want.decalageDemiTon, got.decalageDemiTon);
  EXPECT_EQ(want.TailleChoeur, got.TailleChoeur);
  EXPECT_EQ(want.DureeMinSilence, got.DureeMinSilence);
  EXPECT_EQ(want.keptValues[0], got.keptValues[0]);
  EXPECT_EQ(want.SingingFormantPower, got.SingingFormantPower);
  EXPECT_EQ(0, std::memcmp(want.Icone, got.Icone, sizeof want.Icone));
  EXPECT_STREQ(want.PhonemeSansParole, got.PhonemeSansParole);
  EXPECT_EQ(want.fragments == nullptr, got.fragments == nullptr);
}

// Float field number i (0 = timeShiftMax) of the record part.
float Field(const Block& b, int32_t i) { return b.first + static_cast<float>(i); }

// Builds the bytes in the order the reader takes them. The running index i counts only the floats
// that reach the record, so Field gives the expected value of a field as long as fillers are
// written without advancing i. The old layout has 1 + 14 + 14 such floats, the newer one 1 + 14 +
// 8 + 14.
std::vector<uint8_t> WriteBlock(const Block& b, uint16_t version) {
  const bool old = version <= 1903;
  NativeWriter w;
  w.U8(b.presence);
  // An absent voice is this single byte; anything after it would belong to whatever follows in the
  // file.
  if (b.presence == 2) return w.Bytes();
  w.U16(static_cast<uint16_t>(b.volume)).U16(static_cast<uint16_t>(b.pan)).U16(static_cast<uint16_t>(b.language));
  w.U8(b.semitone).U8(static_cast<uint8_t>(b.octave));
  int32_t i = 0;
  w.F32(Field(b, i++));
  // Two fillers that only the old layout has. They take no field number, so PitchAttaque is Field
  // 1 in every version.
  if (old) w.F32(-1).F32(-1);
  for (int32_t k = 0; k < 14; ++k) w.F32(Field(b, i++));
  if (old) {
    // Four old envelope values that the reader must pass over. If one leaked into the record, the
    // check against the default envelope would show -99.
    for (int32_t k = 0; k < 4; ++k) w.F32(-99);
  } else {
    // The newer envelope takes field numbers 15 to 22, which pushes all later fields up by eight
    // compared with the old layout.
    for (int32_t k = 0; k < 8; ++k) w.F32(Field(b, i++));
  }
  // The last eight of these run from amplificationVoix to graveAigu, so the test can address them
  // backwards from the last field number.
  for (int32_t k = 0; k < 6 + 8; ++k) w.F32(Field(b, i++));
  // open_ratio and clipping are outside the numbered fields. Version 1903 has neither.
  if (!old) w.F32(55).F32(0.25f);
  // The icon: its first two bytes, its bytes 1026.., then 2..1025.
  w.U8(0xA0).U8(0xA1);
  // The stored order is not the order in memory: the 2048 bytes of 0xC0 belong at Icone[1026] to
  // Icone[3073], and the 1024 bytes of 0xB0 written after them at Icone[2] to Icone[1025].
  // Different fill bytes make a swap visible.
  for (int32_t k = 0; k < 2048; ++k) w.U8(0xC0);
  for (int32_t k = 0; k < 1024; ++k) w.U8(0xB0);
  w.U16(33).U8(b.choir).U8(4);
  // Versions before 38448 have no such string, and a read of them must leave PhonemeSansParole
  // empty.
  if (version >= 38448) w.PStr(b.silent);
  w.U32(0xDEADBEEF);
  // The three 16-bit values take six bytes, and the zeros make them up to 23. The 21 and 23 come
  // back as SingingFormantDureeMontee and SingingFormantPower.
  w.U8(6).U16(21).U16(22).U16(23).Zeros(23 - 6);
  w.U16(static_cast<uint16_t>(b.fragments.size()));
  // A count of 0 ends the block: neither a source number nor the further values follow, in any
  // version.
  if (b.fragments.empty()) return w.Bytes();
  if (version >= 2128) w.U16(static_cast<uint16_t>(b.source));
  if (version < 2128 || b.source < 0)
    for (const auto& f : b.fragments) w.Raw(f);
  // The four values stand after the fragments, or directly after the source number when the set is
  // shared.
  if (version >= 2128)
    for (int16_t v : b.further) w.U16(static_cast<uint16_t>(v));
  return w.Bytes();
}

// Writes the part that both fragment forms begin with. Version 1903 has no byte for the form, and
// its fragments must be read as parametric.
NativeWriter FragmentHead(const std::string& name, uint16_t version, int parametric) {
  NativeWriter w;
  w.PStr(name).PStr(name + " full name").U32(500).F32(12.0f).U16(0);
  if (version > 1903) w.U8(static_cast<uint32_t>(parametric));
  return w;
}

// The 22 tracks of nine floats hold the running numbers 0 to 197, so a value tells its own place:
// the ninth of track 0 is 8 and the ninth of track 21 is 21 * 9 + 8 = 197. After them come a
// 16-bit count and that many bytes to skip. With a tail of 0 the count is the last two bytes,
// which the damage tests overwrite.
std::vector<uint8_t> ParametricFragment(const std::string& name, uint16_t version, int16_t tail = 2) {
  NativeWriter w = FragmentHead(name, version, 1);
  for (int32_t k = 0; k < 22 * 9; ++k) w.F32(static_cast<float>(k));
  w.U16(static_cast<uint16_t>(tail));
  for (int16_t k = 0; k < tail; ++k) w.U8(0xEE);
  return w.Bytes();
}

// Two spectra of three values; packing 0 stores floats, 1 a Rice block.
const float kSpectra[6] = {1.4f, 2.6f, -3.0f, 40.0f, 41.0f, 39.0f};

// Any packing other than 0 gets the Rice bytes, so packing 2 is a block with a valid size whose
// contents the reader does not take. packedSizeChange alters the stored size alone and leaves the
// bytes as they are.
std::vector<uint8_t> SpectralFragment(const std::string& name, int packing, int32_t packedSizeChange = 0) {
  NativeWriter w = FragmentHead(name, 39184, 0);
  w.U16(5).U16(6).U16(7).F32(0.5f).F32(0.75f);
  w.U16(7).U16(128).F32(0.3f).U8(static_cast<uint32_t>(packing));
  w.U16(2).U16(3);
  if (packing == 0) {
    for (float v : kSpectra) w.F32(v);
  } else {
    const std::vector<uint8_t> packed = EncodeRicePackedSpectra(kSpectra, 2, 3);
    // The sum is made in signed arithmetic, so a change of -100000 is stored as the bits of a
    // negative 32-bit size.
    w.U32(static_cast<uint32_t>(static_cast<int32_t>(packed.size()) + packedSizeChange)).Raw(packed);
  }
  // The closing skip count, here 0. The document test relies on exactly two bytes standing after
  // the packed data.
  w.U16(0);
  return w.Bytes();
}

// Gives each test a voice layer with default parameters and the repository's languages. The
// helpers look at a staff only through StaffVoiceParametersOf, so a staff without a voice record
// counts as having no fragments.
class StaffVoiceBlocks : public ::testing::Test {
 protected:
  // The layer is initialised before its parameters are reset and the languages loaded. The tests
  // copy CurrentVoiceParameters as their defaults, which therefore must not carry changes over
  // from an earlier test.
  void SetUp() override {
    InitVoiceLayer();
    ResetVoiceParameters();
    LoadSingingLanguagesFrom(CAVELO_SOURCE_DIR "/data/voice/languages");
  }
  void TearDown() override { LoadSingingLanguagesFrom(nullptr); }
  // Null when the staff has no voice or the voice no set. The pointer leads into the set's present
  // memory, so it has to be fetched again after another Read, which can replace the set.
  static const VoiceFragment* Fragments(StaffHandle staff) {
    const VoiceParameters* p = StaffVoiceParametersOf(staff);
    return p && p->fragments ? reinterpret_cast<const VoiceFragment*>(*p->fragments) : nullptr;
  }
  // The set stores no count here; it follows from the size of the handle's memory divided by the
  // size of one record.
  static int32_t FragmentCount(StaffHandle staff) {
    const VoiceParameters* p = StaffVoiceParametersOf(staff);
    return p && p->fragments ? GetHandleSize(p->fragments) / static_cast<int32_t>(sizeof(VoiceFragment)) : 0;
  }
  // Gives 1 for a block that was taken, including an absent one, and 0 for a damaged one.
  static int32_t Read(const std::vector<uint8_t>& bytes, uint16_t version, StaffHandle staff) {
    return ReadVoiceBlockBytes(bytes.data(), bytes.size(), version, staff);
  }
};

// Reads one block in three layouts: the old one, the first tested with a source number and further
// values, and the first with the silent string. Each float is checked against its field number, so
// one value read too many or too few shows in every later field.
TEST_F(StaffVoiceBlocks, EachVersionRestoresTheStaffsVoice) {
  // A copy of the record, not the pointer, so the reference cannot change with the reads below.
  const VoiceParameters defaults = *CurrentVoiceParameters();
  const struct {
    uint16_t version;
    bool newEnvelope;
    const char* silent;
  } cases[] = {{1903, false, ""}, {2128, true, ""}, {38448, true, "Mm"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    ScoreBuilder b;
    StaffHandle staff = b.AddStaff(kFourLineStaff);
    Block block;
    block.fragments = {ParametricFragment("aa", c.version)};
    ASSERT_EQ(1, Read(WriteBlock(block, c.version), c.version, staff));
    EXPECT_EQ(1, (*staff)->sungVoice);
    EXPECT_EQ(1, (*staff)->voiceSet);
    EXPECT_EQ(90, (*staff)->volume);
    EXPECT_EQ(127, (*staff)->pan) << "the pan is limited to 0..127";
    EXPECT_EQ(3, (*staff)->voiceLanguage);
    const VoiceParameters* p = StaffVoiceParametersOf(staff);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(-1, p->decalageDemiTon);
    EXPECT_EQ(-1, p->decalageOctave);
    EXPECT_FLOAT_EQ(Field(block, 0), p->timeShiftMax);
    EXPECT_FLOAT_EQ(Field(block, 1), p->PitchAttaque);
    // Field 14 is the last float before the envelope, the point where the two layouts part.
    EXPECT_FLOAT_EQ(Field(block, 14), p->F0_Drift_minDuree);
    if (c.newEnvelope) {
      EXPECT_FLOAT_EQ(Field(block, 15), p->enveloppe_coeff_max);
      EXPECT_FLOAT_EQ(Field(block, 22), p->enveloppe_relache);
      EXPECT_FLOAT_EQ(Field(block, 23), p->F0_Vibrato_freqMinVibrato);
      EXPECT_FLOAT_EQ(55.0f, p->open_ratio);
      EXPECT_FLOAT_EQ(0.25f, p->clipping);
    } else {
      EXPECT_FLOAT_EQ(defaults.enveloppe_coeff_max, p->enveloppe_coeff_max) << "the old envelope is skipped";
      EXPECT_FLOAT_EQ(defaults.enveloppe_relache, p->enveloppe_relache);
      // The four skipped values took no numbers, so this is Field 15 here and Field 23 in the
      // newer layout.
      EXPECT_FLOAT_EQ(Field(block, 15), p->F0_Vibrato_freqMinVibrato);
      EXPECT_FLOAT_EQ(90.0f, p->open_ratio) << "an octave down opens the voice to 90";
    }
    // The number of stored fields less one: 1 + 14 + 8 + 14 - 1 = 36, or 28 without the eight
    // envelope floats.
    const int32_t last = c.newEnvelope ? 36 : 28;  // graveAigu
    EXPECT_FLOAT_EQ(Field(block, last - 7), p->amplificationVoix);
    EXPECT_FLOAT_EQ(Field(block, last - 1), p->coeffF[5]);
    EXPECT_FLOAT_EQ(Field(block, last), p->graveAigu);
    EXPECT_EQ(0xA0, p->Icone[0]);
    EXPECT_EQ(0xA1, p->Icone[1]);
    EXPECT_EQ(0xB0, p->Icone[2]);
    EXPECT_EQ(0xB0, p->Icone[1025]);
    EXPECT_EQ(0xC0, p->Icone[1026]);
    EXPECT_EQ(0xC0, p->Icone[3073]);
    EXPECT_EQ(33, p->DureeMinSilence);
    EXPECT_EQ(2, p->TailleChoeur);
    EXPECT_EQ(4, p->DephasageChoeur);
    EXPECT_STREQ(c.silent, p->PhonemeSansParole);
    EXPECT_EQ(0xDEADBEEFu, p->keptValues[0]);
    EXPECT_EQ(21, p->SingingFormantDureeMontee);
    EXPECT_EQ(23, p->SingingFormantPower);
    // The stored 0xFFF4 must widen to the 32-bit pattern of -12, not to 65524. Version 1903 stores
    // no further values and leaves 0.
    EXPECT_EQ(c.version >= 2128 ? static_cast<uint32_t>(-12) : 0u, p->keptValues[2]);
    ASSERT_EQ(1, FragmentCount(staff));
    const VoiceFragment& f = Fragments(staff)[0];
    EXPECT_STREQ("aa", f.name);
    EXPECT_EQ(1, f.voiceOwn);
    EXPECT_EQ(1, f.parametric);
    EXPECT_EQ(500, f.weight);
    EXPECT_FLOAT_EQ(12.0f, f.duration);
    EXPECT_FLOAT_EQ(0.0f, f.variant.parametric.tracks[0].Val);
    EXPECT_FLOAT_EQ(8.0f, f.variant.parametric.tracks[0].DurTAp);
    EXPECT_FLOAT_EQ(197.0f, f.variant.parametric.tracks[21].DurTAp);
  }
}

// Uses version 1903 because the open ratio is derived from the octave there, which lets one table
// check both. In the case without a choir the language is still taken while the voice is not.
TEST_F(StaffVoiceBlocks, FieldsThatReadAsSomethingElse) {
  const struct {
    const char* name;
    uint8_t semitone;
    int8_t octave;
    int16_t language;
    uint8_t choir;
    int16_t wantSemitone;
    float wantOpenRatio;  // version 1903
    uint16_t wantLanguage;
    uint8_t wantKind;
  } cases[] = {
      {"semitone 0x80 is no shift", 0x80, 0, 3, 1, 0, 60, 3, 1},
      {"semitone 0x40 counts down from 128", 0x40, 1, 3, 1, -64, 40, 3, 1},
      {"semitone 63 is itself", 63, 0, 3, 1, 63, 60, 3, 1},
      {"a language not loaded is none", 0, 0, 999, 1, 0, 60, 0, 1},
      {"no choir: the defaults and no voice", 5, 0, 3, 0, 0, 0, 3, 0},
  };
  const VoiceParameters defaults = *CurrentVoiceParameters();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScoreBuilder b;
    StaffHandle staff = b.AddStaff(kFourLineStaff);
    Block block;
    block.semitone = c.semitone;
    block.octave = c.octave;
    block.language = c.language;
    block.choir = c.choir;
    // None of these values counts as damage, so the read reports success in every case.
    ASSERT_EQ(1, Read(WriteBlock(block, 1903), 1903, staff));
    const VoiceParameters* p = StaffVoiceParametersOf(staff);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(c.wantLanguage, (*staff)->voiceLanguage);
    EXPECT_EQ(c.wantKind, (*staff)->sungVoice);
    if (c.choir == 0) {
      ExpectSameVoice(defaults, *p);  // the whole record is the defaults
      continue;
    }
    EXPECT_EQ(c.wantSemitone, p->decalageDemiTon);
    EXPECT_FLOAT_EQ(c.wantOpenRatio, p->open_ratio);
  }
}

// Neither staff gets a voice record. That sets an absent block apart from a damaged one, which
// leaves a record holding the defaults.
TEST_F(StaffVoiceBlocks, AbsentBlocksAndStavesThatDoNotSing) {
  ScoreBuilder b;
  StaffHandle none = b.AddStaff(kFourLineStaff);
  Block absent;
  absent.presence = 2;
  EXPECT_EQ(1, Read(WriteBlock(absent, 39184), 39184, none));
  EXPECT_EQ(nullptr, StaffVoiceParametersOf(none));
  EXPECT_EQ(0, (*none)->voiceSet);

  StaffHandle plain = b.AddStaff(kStandardStaff);
  // One byte is all there is, so a reader that went on to the settings would run out of data and
  // fail.
  EXPECT_EQ(1, Read({5}, 39184, plain)) << "a staff that does not sing keeps only the kind byte";
  EXPECT_EQ(5, (*plain)->sungVoice);
  EXPECT_EQ(nullptr, StaffVoiceParametersOf(plain));
}

TEST_F(StaffVoiceBlocks, SpectralFragmentsInBothPackings) {
  for (int packing : {0, 1, 2}) {
    SCOPED_TRACE(packing);
    ScoreBuilder b;
    StaffHandle staff = b.AddStaff(kFourLineStaff);
    Block block;
    // The parametric fragment comes second so that its name shows whether the reader stopped at
    // the right byte after the spectra.
    block.fragments = {SpectralFragment("ss", packing), ParametricFragment("pp", 39184)};
    ASSERT_EQ(1, Read(WriteBlock(block, 39184), 39184, staff));
    ASSERT_EQ(2, FragmentCount(staff));
    const VoiceFragment& f = Fragments(staff)[0];
    EXPECT_EQ(0, f.parametric);
    const SpectralFragmentPart& s = f.variant.spectral;
    EXPECT_EQ(5, s.BeginTrans);
    EXPECT_EQ(7, s.NoiseRatio);
    EXPECT_FLOAT_EQ(0.75f, s.PowerMax);
    EXPECT_EQ(128, s.StepLength);
    EXPECT_FLOAT_EQ(0.3f, s.CloseLips);
    ASSERT_EQ(2, s.NbSpectre);
    ASSERT_EQ(3, s.TailleSpectre);
    ASSERT_NE(nullptr, s.spectra);
    // Whole numbers are expected from the stored floats as well as from the Rice block: 1.4
    // becomes 1 and 2.6 becomes 3.
    const float rounded[6] = {1, 3, -3, 40, 41, 39};
    // Packing 2 still gets its memory for two by three values, but all of them are 0.
    for (int32_t i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(packing == 2 ? 0.0f : rounded[i], s.spectra[i]) << i;
    EXPECT_STREQ("pp", Fragments(staff)[1].name) << "the next fragment follows the packed bytes";
  }
}

TEST_F(StaffVoiceBlocks, ASharedSetComesFromAnEarlierStaffOnly) {
  ScoreBuilder b;
  StaffHandle first = b.AddStaff(kFourLineStaff);
  StaffHandle second = b.AddStaff(kFourLineStaff);
  Block own;
  own.fragments = {ParametricFragment("aa", 2128), ParametricFragment("bb", 2128)};
  ASSERT_EQ(1, Read(WriteBlock(own, 2128), 2128, first));
  Block sharing;
  sharing.source = 0;
  sharing.fragments = {{}, {}, {}};  // a count of 3, no fragments stored
  sharing.further[0] = 77;
  ASSERT_EQ(1, Read(WriteBlock(sharing, 2128), 2128, second));
  // The source staff's two fragments decide the size, not the 3 stored in the block.
  ASSERT_EQ(2, FragmentCount(second));
  EXPECT_STREQ("bb", Fragments(second)[1].name);
  EXPECT_NE(Fragments(first), Fragments(second)) << "a copy, not the same set";
  EXPECT_EQ(77u, StaffVoiceParametersOf(second)->keptValues[1]) << "the four values follow the source number";

  // A source at or after the reading staff gives nothing.
  for (int16_t source : {0, 1}) {
    SCOPED_TRACE(source);
    // Gives the staff two fragments again before each case, so the 0 below proves that the later
    // block removed them. Source 0 is the reading staff itself, source 1 the one after it.
    ASSERT_EQ(1, Read(WriteBlock(own, 2128), 2128, first));
    Block later;
    later.source = source;
    later.fragments = {{}};
    ASSERT_EQ(1, Read(WriteBlock(later, 2128), 2128, first));
    EXPECT_EQ(0, FragmentCount(first));
  }
}

TEST_F(StaffVoiceBlocks, DamagedBlocksLeaveTheDefaultVoice) {
  // Without tail bytes the skip count is the end of the fragment, and 0xFFFF there reads as -1.
  std::vector<uint8_t> negativeTail = ParametricFragment("aa", 39184, 0);
  negativeTail[negativeTail.size() - 2] = 0xFF;  // a skip of -1
  negativeTail[negativeTail.size() - 1] = 0xFF;
  const struct {
    const char* name;
    std::vector<uint8_t> fragment;
    // Cutting 100 bytes removes the four further values (8 bytes), the skip count with its two
    // bytes (4) and then 88 bytes, or 22 of the 198 floats.
    size_t cut;  // bytes dropped from the block's end
  } cases[] = {
      {"a negative skip", negativeTail, 0},
      {"a packed size beyond the block", SpectralFragment("ss", 1, 1000), 0},
      {"a negative packed size", SpectralFragment("ss", 1, -100000), 0},
      {"a block cut short", ParametricFragment("aa", 39184), 100},
  };
  const VoiceParameters defaults = *CurrentVoiceParameters();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScoreBuilder b;
    StaffHandle staff = b.AddStaff(kFourLineStaff);
    (*staff)->volume = 64;
    Block block;
    block.fragments = {c.fragment};
    std::vector<uint8_t> bytes = WriteBlock(block, 39184);
    bytes.resize(bytes.size() - c.cut);
    EXPECT_EQ(0, Read(bytes, 39184, staff));
    const VoiceParameters* p = StaffVoiceParametersOf(staff);
    // A record must exist even though the read failed, and it must be the defaults with no
    // fragments, so no field read before the damage may remain.
    ASSERT_NE(nullptr, p);
    ExpectSameVoice(defaults, *p);
    EXPECT_EQ(0, (*staff)->voiceSet) << "the set-up still centres the default voice";
    EXPECT_EQ(64, (*staff)->volume) << "nothing of the block is taken";
  }
}

// Through the whole reader: a document with a voiced staff between two others.
class VoicedDocuments : public StaffVoiceBlocks {
 protected:
  // Builds three staves and hangs the raw voice block on the middle one, so the file carries these
  // bytes whether they are sound or damaged. The note on the last staff makes a reader that lost
  // its place after the block noticeable.
  std::vector<uint8_t> Document(const std::vector<uint8_t>& voiceBlock, bool lzw) {
    ScoreBuilder b;
    b.AddStaff(kStandardStaff);
    StaffHandle sung = b.AddStaff(kFourLineStaff);
    StaffHandle after = b.AddStaff(kStandardStaff);
    b.Note(after, 0, 67, 40320);
    afterSymbols_ = (*after)->symbolCount;
    (*sung)->stored = new StoredBlocks;
    (*sung)->stored->Add(MakeTag("vxpr"), 0)->bytes = voiceBlock;
    return WriteNativeFile(b.document(), lzw);
  }
  // The last staff's symbol count before writing, set by Document and compared with the loaded
  // staff.
  int32_t afterSymbols_ = 0;
};

// Damage in a voice block does not stop the load: the file still opens with its three staves, the
// sung staff has no fragments and one warning names it.
TEST_F(VoicedDocuments, TheReaderFillsTheStaffAndReportsDamage) {
  Block good;
  good.fragments = {SpectralFragment("ss", 1)};
  // The fixture writer codes the whole body: packed bytes go uncoded files only.
  Block goodFloats;
  goodFloats.fragments = {SpectralFragment("ss", 0)};
  std::vector<uint8_t> negativeTail = ParametricFragment("aa", 39184, 0);
  // The bytes FF FE make a skip of -2.
  negativeTail[negativeTail.size() - 2] = 0xFF;
  negativeTail[negativeTail.size() - 1] = 0xFE;
  Block damaged;
  damaged.fragments = {negativeTail};
  // The packed bytes are missing and the size runs past the file's end.
  std::vector<uint8_t> beyond = SpectralFragment("ss", 1);
  const std::vector<uint8_t> packed = EncodeRicePackedSpectra(kSpectra, 2, 3);
  // Takes out the packed bytes just before the closing skip count, leaving the size directly
  // followed by those last two bytes.
  beyond.erase(beyond.end() - 2 - static_cast<std::ptrdiff_t>(packed.size()), beyond.end() - 2);
  // The size is now the four bytes before the closing two, highest byte first, so this is its top
  // byte: 0x40000000 is 1,073,741,824.
  beyond[beyond.size() - 6] = 0x40;  // a size of about a gigabyte
  Block past;
  past.fragments = {beyond};
  const struct {
    const char* name;
    std::vector<uint8_t> block;
    bool lzw;
    bool damaged;
  } cases[] = {
      {"plain", WriteBlock(good, 39184), false, false},
      {"coded", WriteBlock(goodFloats, 39184), true, false},
      {"a negative skip", WriteBlock(damaged, 39184), false, true},
      {"a packed size beyond the file", WriteBlock(past, 39184), false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = Document(c.block, c.lzw);
    DocumentRecord document;
    InitDocumentRecord(&document);
    std::string error;
    ASSERT_TRUE(LoadNativeScoreBytes(file.data(), file.size(), &document, &error)) << error;
    ScoreHandle score = document.scoreList[0];
    ASSERT_EQ(3, (*score)->staffCount) << "the rest loads";
    StaffHandle sung = GetScoreStaff(score, 1);
    EXPECT_EQ(afterSymbols_, (*GetScoreStaff(score, 2))->symbolCount);
    ASSERT_NE(nullptr, StaffVoiceParametersOf(sung));
    EXPECT_EQ(c.damaged ? 0 : 1, (*sung)->voiceSet);
    EXPECT_EQ(c.damaged ? 0 : 1, FragmentCount(sung));
    // Exactly one warning for a damaged block, and none left over from the case before.
    EXPECT_EQ(c.damaged ? 1u : 0u, NativeReadWarnings().size());
    if (c.damaged && !NativeReadWarnings().empty()) {
      // The message counts staves from 1, so the staff at index 1 is "staff 2".
      EXPECT_NE(std::string::npos, NativeReadWarnings()[0].find("staff 2")) << NativeReadWarnings()[0];
    }
    DisposeDocumentContents(&document);
  }
}

// Documents whose text staff (between a standard staff and one with a note)
// stores its speech settings.
class SpokenDocuments : public StaffVoiceBlocks {
 protected:
  // The first staff gets a pitch of its own, -7, so that speech settings landing on the wrong
  // staff would be seen.
  std::vector<uint8_t> Document(const StaffSpeechFields& speech, bool lzw) {
    ScoreBuilder b;
    StaffHandle first = b.AddStaff(kStandardStaff);
    (*first)->speech.speechPitch = -7;  // a sung staff keeps its own
    StaffHandle text = b.AddStaff(kLyricsLineStaff);
    (*text)->speech = speech;
    StaffHandle after = b.AddStaff(kStandardStaff);
    b.Note(after, 0, 67, 40320);
    afterSymbols_ = (*after)->symbolCount;
    return WriteNativeFile(b.document(), lzw);
  }
  // Fills the settings of one case. Everything not named stays zero, names too long for their
  // fields are cut, and speechVoice is -1, which is also what a load must leave.
  static StaffSpeechFields Speech(uint8_t on, uint8_t choice, const std::string& name, const std::string& second,
                                  int16_t index, int16_t rate, int16_t other, int16_t pitch) {
    StaffSpeechFields f{};
    f.speechOn = on;
    f.voiceChoice = choice;
    f.speechVoice = -1;
    std::snprintf(f.voiceName, sizeof f.voiceName, "%s", name.c_str());
    std::snprintf(f.secondVoiceName, sizeof f.secondVoiceName, "%s", second.c_str());
    f.storedVoiceIndex = index;
    f.speechSettings[0] = rate;
    f.speechSettings[1] = other;
    f.speechPitch = pitch;
    return f;
  }
  int32_t afterSymbols_ = 0;
};

// The counting callback captures nothing and reports through these two variables, so they are
// reset before every load.
int gLanguageCodeCalls = 0;
StaffHandle gLanguageCodeStaff = nullptr;

TEST_F(SpokenDocuments, TheSpeechBlockRestoresTheTextStaffsSpeech) {
  const struct {
    const char* name;
    StaffSpeechFields speech;
  } cases[] = {
      {"a named voice, lowered", Speech(1, 1, "en-gb", "f3", 4, 180, 250, -35)},
      {"the default voice at the top pitch", Speech(1, 2, "", "", -1, 140, 300, 100)},
      {"speech off", Speech(0, 0, "fr", "m1", 2, 90, 310, 60)},
  };
  // Starts from the procedures in force and replaces a single one, so the others go on working
  // during the loads.
  ScoreVoiceProcs counting = ScoreVoice();
  counting.SetStaffLyricLanguageCode = [](StaffHandle staff) {
    ++gLanguageCodeCalls;
    gLanguageCodeStaff = staff;
  };
  ScopedScoreVoice scoped(counting);
  // Every case is loaded from a plain and from a coded file; the expected values are the same for
  // both.
  for (const bool lzw : {false, true})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (lzw ? ", coded" : ", plain"));
      const std::vector<uint8_t> file = Document(c.speech, lzw);
      gLanguageCodeCalls = 0;
      gLanguageCodeStaff = nullptr;
      DocumentRecord document;
      InitDocumentRecord(&document);
      std::string error;
      ASSERT_TRUE(LoadNativeScoreBytes(file.data(), file.size(), &document, &error)) << error;
      ScoreHandle score = document.scoreList[0];
      ASSERT_EQ(3, (*score)->staffCount);
      const StaffSpeechFields& got = (*GetScoreStaff(score, 1))->speech;
      EXPECT_EQ(c.speech.speechOn, got.speechOn);
      EXPECT_EQ(c.speech.voiceChoice, got.voiceChoice);
      EXPECT_STREQ(c.speech.voiceName, got.voiceName);
      EXPECT_STREQ(c.speech.secondVoiceName, got.secondVoiceName);
      EXPECT_EQ(c.speech.storedVoiceIndex, got.storedVoiceIndex);
      EXPECT_EQ(-1, got.speechVoice) << "the voice is looked up on this system";
      EXPECT_EQ(c.speech.speechSettings[0], got.speechSettings[0]);
      EXPECT_EQ(c.speech.speechSettings[1], got.speechSettings[1]);
      EXPECT_EQ(c.speech.speechPitch, got.speechPitch);
      EXPECT_EQ(-7, (*GetScoreStaff(score, 0))->speech.speechPitch) << "each staff reads its own";
      EXPECT_EQ(afterSymbols_, (*GetScoreStaff(score, 2))->symbolCount) << "the rest loads";
      // The call depends on speechOn alone: the third case has a name and a voice index but must
      // make no call.
      EXPECT_EQ(c.speech.speechOn ? 1 : 0, gLanguageCodeCalls) << "only a spoken text staff gets its code";
      if (gLanguageCodeCalls) {
        EXPECT_EQ(GetScoreStaff(score, 1), gLanguageCodeStaff);
      }
      EXPECT_TRUE(NativeReadWarnings().empty());
      DisposeDocumentContents(&document);
    }
}

// The plain file's speech block, found by its voice name, edited: a name
// longer than its field is cut to it; a negative name length and a file cut
// anywhere in the block fail with a message, and nothing is taken.
TEST_F(SpokenDocuments, LongNamesAreCutAndDamagedBlocksFailCleanly) {
  const std::string marker = "MARKVOICE";
  // Written uncoded, because the name has to stand in the file as readable bytes to be found and
  // edited.
  const std::vector<uint8_t> file = Document(Speech(1, 1, marker, "m2", 3, 170, 280, 45), false);
  const auto found = std::search(file.begin(), file.end(), marker.begin(), marker.end());
  ASSERT_NE(file.end(), found);
  // A second occurrence would leave it open which one belongs to the speech block, and the offsets
  // below would mean nothing.
  ASSERT_EQ(std::search(found + 1, file.end(), marker.begin(), marker.end()), file.end()) << "one place only";
  const size_t name = static_cast<size_t>(found - file.begin()) - 1;  // its length byte
  // With the nine-letter marker this is name + 1 + 9 + 2 + 3 + 6 = name + 21. The 3 is the length
  // byte and two letters of "m2", the 6 three 16-bit values ahead of the pitch.
  const size_t pitch = name + 1 + marker.size() + 2 + 3 + 3 * 2;     // after the choice and the second name
  // Checks the computed offset: a pitch of 45 is stored high byte first, as 0 and 45.
  ASSERT_EQ(0, file[pitch]);
  ASSERT_EQ(45, file[pitch + 1]);
  {
    // 255, a 16-bit length of 150, then the name's bytes.
    std::vector<uint8_t> longer(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(name));
    longer.insert(longer.end(), {255, 0, 150});
    longer.insert(longer.end(), 150, 'v');
    // Continues after the old length byte and marker, so the rest of the block is unchanged and
    // merely moved.
    longer.insert(longer.end(), file.begin() + static_cast<std::ptrdiff_t>(name + 1 + marker.size()), file.end());
    DocumentRecord document;
    InitDocumentRecord(&document);
    std::string error;
    ASSERT_TRUE(LoadNativeScoreBytes(longer.data(), longer.size(), &document, &error)) << error;
    const StaffSpeechFields& got = (*GetScoreStaff(document.scoreList[0], 1))->speech;
    // Of the 150 letters the field keeps 100; the other 50 must still be consumed or the second
    // name would be read from them.
    EXPECT_EQ(std::string(100, 'v'), got.voiceName);
    EXPECT_STREQ("m2", got.secondVoiceName) << "the rest of the name is passed over";
    EXPECT_EQ(45, got.speechPitch);
    DisposeDocumentContents(&document);
  }
  std::vector<uint8_t> negative = file;
  // A length byte of 255 announces a 16-bit length, and 80 00 makes that -32768.
  negative[name] = 255;
  negative.insert(negative.begin() + static_cast<std::ptrdiff_t>(name + 1), {0x80, 0x00});
  // The cuts end the file before the length byte, after three letters of the name, between the two
  // bytes of the pitch, and 20 bytes past the pitch.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"a negative name length", negative},
      {"cut after the speech switch", {file.begin(), file.begin() + static_cast<std::ptrdiff_t>(name)}},
      {"cut inside the name", {file.begin(), file.begin() + static_cast<std::ptrdiff_t>(name + 4)}},
      {"cut inside the pitch", {file.begin(), file.begin() + static_cast<std::ptrdiff_t>(pitch + 1)}},
      {"cut inside the reserved bytes", {file.begin(), file.begin() + static_cast<std::ptrdiff_t>(pitch + 2 + 20)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DocumentRecord document;
    InitDocumentRecord(&document);
    std::string error;
    // Damage here fails the whole load, unlike a damaged voice block, which only leaves a warning.
    EXPECT_FALSE(LoadNativeScoreBytes(c.bytes.data(), c.bytes.size(), &document, &error));
    EXPECT_NE(std::string::npos, error.find("staff speech")) << error;
    EXPECT_NE(std::string::npos, error.find("staff 2")) << error;
    DisposeDocumentContents(&document);
  }
}

}  // namespace
