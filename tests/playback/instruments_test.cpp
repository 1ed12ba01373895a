/*
 * Checks how instrument records are coded, given channels and names, counted, moved and copied. An
 * instrument code is split into bank, form and number fields, and ResolveInstrumentCode turns
 * those fields back into a code, with or without a program map. The remaining tests work on a
 * score's instrument table, where staves, note rules, ranges and the metronome refer to records by
 * index. Such an index survives a growing table, while a record pointer has to be fetched again or
 * repointed.
 */
#include <gtest/gtest.h>

#include <string>

#include "playback/instruments.h"
#include "playback/transport.h"
#include "playback_fixture.h"
#include "score/objects/chord_records.h"
#include "score/instruments/instrument_table.h"
#include "score/objects/range_lists.h"
#include "score/score_handles.h"
#include "synth/strings/physical_instrument.h"

namespace {

TEST(InstrumentCodes, BankAndProgramFormsRoundTrip) {
  // The bank and program form is 20000 + bank x 125 + program: 20000 + 250 + 40 = 20290. That is
  // why programs stop at 124; 125 would already be the next bank.
  EXPECT_EQ(MakeInstrumentCode(2, 40), 20290);
  EXPECT_EQ(MakeInstrumentCode(70, 200), 20124);  // bank 64 and up counts as 0, programs stop at 124
  EXPECT_EQ(MakeInstrumentCode(0, -3), 20000);
  // Both decimal examples fit bank x 100 plus the two-digit number with its digits swapped: 37
  // becomes 73, so 300 + 73 = 373, and 05 becomes 50, so 100 + 50 = 150.
  EXPECT_EQ(MakeDecimalInstrumentCode(3, 37 * 128), 373);
  EXPECT_EQ(MakeDecimalInstrumentCode(1, 5 * 128), 150);
  struct Case {
    int32_t code;
    int16_t bank;
    uint8_t decimal;
    uint16_t packed;
    uint16_t program;
  };
  // A packed number of 65535 marks a code of the bank and program form, which has none. Decoding
  // does not limit the bank as encoding does: 28124 - 20000 = 8124 = 64 x 125 + 124.
  const Case decoded[] = {{20290, 2, 0, 65535, 40}, {373, 3, 1, 37 * 128, 0}, {20035, 0, 0, 65535, 35},
                          {150, 1, 1, 5 * 128, 0},  {28124, 64, 0, 65535, 124}};
  for (const Case& c : decoded) {
    SCOPED_TRACE(c.code);
    // Bank, decimal and packed start at values that no row expects, so a field left unwritten
    // would show.
    int16_t bank = -1;
    uint8_t decimal = 9;
    uint16_t packed = 0;
    uint16_t program = 0;
    DecodeInstrumentCode(c.code, &bank, &decimal, &packed, &program);
    EXPECT_EQ(bank, c.bank);
    EXPECT_EQ(decimal, c.decimal);
    EXPECT_EQ(packed, c.packed);
    EXPECT_EQ(program, c.program);
  }
  int16_t bank = -1;
  uint8_t decimal = 0;
  uint16_t packed = 0;
  uint16_t program = 7;
  // For a decimal code SplitInstrumentCode reports just the form: bank 0 and no packed number,
  // where DecodeInstrumentCode gave bank 3 and 37 * 128. For 20290 both agree on bank and program.
  SplitInstrumentCode(373, &bank, &decimal, &packed, &program);
  EXPECT_EQ(bank, 0);
  EXPECT_EQ(decimal, 1);
  EXPECT_EQ(packed, 65535);
  EXPECT_EQ(program, 0);
  SplitInstrumentCode(20290, &bank, &decimal, &packed, &program);
  EXPECT_EQ(bank, 2);
  EXPECT_EQ(program, 40);
}

TEST(InstrumentCodes, ResolvingWithoutAMapRebuildsTheCode) {
  InstrumentRecord r{};
  InitInstrumentRecord(&r);
  r.programCode = 373;
  UpdateInstrumentBankFields(&r);
  // The code is cleared after its fields are filled, so the 373 that comes back can only have been
  // rebuilt from them.
  r.programCode = 0;
  ResolveInstrumentCode(nullptr, &r);
  EXPECT_EQ(r.programCode, 373);
  // Once percussion is set the record resolves to the bank and program form, although the test
  // leaves decimalCode as it was.
  r.percussion = 1;
  r.bank = 2;
  r.program = 40;
  ResolveInstrumentCode(nullptr, &r);
  EXPECT_EQ(r.programCode, 20290);
  // With a map: the melodic entry of the record's bank and form wins.
  static InstrumentProgramMap map{};
  // An entry holds code, bank, decimal form and packed number. The two entries share bank 5 and
  // differ in form, so the first lookup must match on form and number too.
  map.melodic[3] = {1234, 5, 1, 7 * 128};
  map.melodic[4] = {20630, 5, 0, 65535};
  InstrumentRecord m{};
  m.bank = 5;
  m.decimalCode = 1;
  m.packedNumber = 7 * 128;
  ResolveInstrumentCode(&map, &m);
  EXPECT_EQ(m.programCode, 1234);
  m.packedNumber = 9 * 128;  // no exact entry: the last of the other form
  ResolveInstrumentCode(&map, &m);
  EXPECT_EQ(m.programCode, 20630);
}

TEST(InstrumentChannels, TheFirstFreeChannelAfterTheStart) {
  ScoreBuilder b;
  InstrumentRecord* r = nullptr;
  for (int32_t c = 0; c < 3; ++c) {
    // The record is looked up by index after each allocation and not kept across the next one.
    r = GetScoreInstrument(b.score(), AllocateInstrument(b.score()));
    r->used = 1;
    r->channel = static_cast<int16_t>(c);
  }
  // Instrument 0 of a new score is unused, so its channel 0 does not count... but channel 0 is used above.
  EXPECT_EQ(FindFreeChannel(b.score(), -1, 0, 1), 3);
  EXPECT_EQ(FindFreeChannel(b.score(), -1, 15, 1), 3);  // wraps from 15 to 0
  // Channel 5 is free and still not chosen: the search begins one past the start and tries the
  // start last.
  EXPECT_EQ(FindFreeChannel(b.score(), -1, 5, 1), 6);
  EXPECT_EQ(FindFreeChannel(b.score(), -1, 2, 0), 3);
  EXPECT_EQ(FindFreeChannel(b.score(), -1, 8, 0), 10);  // channel 9 is the drums'
  for (int32_t c = 3; c < 16; ++c) {
    r = GetScoreInstrument(b.score(), AllocateInstrument(b.score()));
    r->used = 1;
    r->channel = static_cast<int16_t>(c);
  }
  // With all 16 channels in use the answer is 0, a taken channel, so the result alone does not say
  // that the search failed.
  EXPECT_EQ(FindFreeChannel(b.score(), -1, 0, 1), 0);
}

TEST(InstrumentChannels, DrumStavesUseTheDrumChannel) {
  struct Case {
    int32_t preference;
    int16_t channel;
  };
  // The preference counts channels from 1 and the record from 0, so 10 gives 9 and 11 gives 10.
  // Zero and negative preferences fall back to channel 9.
  const Case cases[] = {{10, 9}, {0, 9}, {11, 10}, {-4, 9}};
  // Static, so that the lambda can read it without a capture.
  static int32_t preference = 0;
  ScopedPlaybackDevices devices({.GetDrumChannelPreference = [] { return preference; }});
  for (const Case& c : cases) {
    preference = c.preference;
    InstrumentRecord r{};
    SetInstrumentDefaults(nullptr, kDrumStaff, 0, &r);
    EXPECT_EQ(r.channel, c.channel) << c.preference;
    EXPECT_EQ(r.programCode, kDrumKitCode);
    EXPECT_EQ(r.percussion, 1);
  }
}

TEST(InstrumentNames, NamesAndLookups) {
  ScoreBuilder b;
  StaffHandle flute = b.AddStaff();
  SetStaffName(flute, "Flute");
  ASSERT_EQ(CreateStaffInstrument(flute), 1);
  EXPECT_STREQ(GetInstrumentName(b.score(), (*flute)->instrumentIndex), "Flute");
  StaffHandle second = b.AddStaff();
  SetStaffName(second, "FLUTE");
  ASSERT_EQ(CreateStaffInstrument(second), 1);
  // The name is taken, ignoring case: a numbered name instead.
  const std::string expected = "Instr " + std::to_string((*second)->instrumentIndex + 1);
  EXPECT_EQ(GetInstrumentName(b.score(), (*second)->instrumentIndex), expected);
  EXPECT_EQ(FindInstrumentByName(b.score(), "flute", -1), (*flute)->instrumentIndex);
  // The last argument is an index to leave out. With the flute itself left out no other instrument
  // has the name, so the answer is -1.
  EXPECT_EQ(FindInstrumentByName(b.score(), "flute", (*flute)->instrumentIndex), -1);
  EXPECT_STREQ(GetInstrumentName(b.score(), -1), "<unknown>");
  EXPECT_STREQ(GetInstrumentName(b.score(), 999), "<unknown>");
  // A null score is accepted and gives the centre, 64.
  EXPECT_EQ(GetInstrumentPan(nullptr, 0), 64);
  EXPECT_EQ(CountInstrumentUses(b.score(), (*flute)->instrumentIndex), 1);
}

// Staves, note rules and the metronome all count as uses of an instrument.
TEST(InstrumentNames, UsesCountRulesAndTheMetronome) {
  ScoreBuilder b;
  StaffHandle flute = b.AddStaff();
  ASSERT_EQ(CreateStaffInstrument(flute), 1);
  StaffHandle oboe = b.AddStaff();
  ASSERT_EQ(CreateStaffInstrument(oboe), 1);
  const int32_t f = (*flute)->instrumentIndex, o = (*oboe)->instrumentIndex;
  // Both metronome fields are set to -1 next, so they name no instrument and add nothing to the
  // counts below.
  ScoreHandle score = b.score();
  (*score)->metronomeClickInstrument = (*score)->metronomeBellInstrument = -1;
  EXPECT_EQ(CountInstrumentUses(score, o), 1);
  auto** rules = NewRecordHandle<NoteRule>(2, MakeTag("rule"));
  ASSERT_NE(nullptr, rules);
  (*rules)[0].instrumentIndex = static_cast<int16_t>(o);
  (*rules)[1].instrumentIndex = static_cast<int16_t>(o);
  (*flute)->noteRules = AsHandle(rules);
  (*flute)->noteRuleCount = 2;
  // One staff plus two rules makes 3: each rule counts, even when several on one staff name the
  // same instrument.
  EXPECT_EQ(CountInstrumentUses(score, o), 3);
  EXPECT_EQ(CountInstrumentUses(score, f), 1);
  (*flute)->generatedTag = 4;  // a generated copy's rules and instrument are the source's again
  EXPECT_EQ(CountInstrumentUses(score, o), 1);
  EXPECT_EQ(CountInstrumentUses(score, f), 0);
  (*flute)->generatedTag = 0;
  (*score)->metronomeBellInstrument = static_cast<int16_t>(f);
  EXPECT_EQ(CountInstrumentUses(score, f), 2);
}

// What keeps an instrument from being changed in place: each staff, rule
// and range entry that names it, and the metronome.
TEST(InstrumentUses, StavesRulesRangesAndTheMetronomeCount) {
  ScoreBuilder b;
  StaffHandle staff = b.AddStaff();
  ASSERT_EQ(CreateStaffInstrument(staff), 1);
  ScoreHandle score = b.score();
  const int16_t index = (*staff)->instrumentIndex;
  EXPECT_EQ(CountInstrumentUses(score, index), 1);
  auto** rules = NewRecordHandle<NoteRule>(2, MakeTag("rule"));
  ASSERT_NE(rules, nullptr);
  (*rules)[0].instrumentIndex = index;
  (*rules)[1].instrumentIndex = static_cast<int16_t>(index + 1);
  (*staff)->noteRules = AsHandle(rules);
  (*staff)->noteRuleCount = 2;
  // The staff and the first rule count; the second rule names the next index and must not.
  EXPECT_EQ(CountInstrumentUses(score, index), 2);
  // The score may have no range list yet, and AddRange needs one to add to.
  if (!(*score)->markRangeList) (*score)->markRangeList = NewDefaultRangeList();
  ASSERT_GE(AddRange((*score)->markRangeList, 0, 0, 0, 1, static_cast<uint16_t>(index)), 0);
  ASSERT_GE(AddRange((*score)->markRangeList, 0, 0, 2, 3, static_cast<uint16_t>(index)), 0);
  // Two ranges naming the same instrument count separately: 1 staff + 1 rule + 2 ranges = 4.
  EXPECT_EQ(CountInstrumentUses(score, index), 4);
  (*score)->metronomeBellInstrument = index;
  EXPECT_EQ(CountInstrumentUses(score, index), 5);
  EXPECT_EQ(CountInstrumentUses(score, index + 1), 1);  // the second rule
}

TEST(InstrumentTable, GrowingWhilePlayingRepointsTheStaves) {
  RecordingDevice device;
  PlaybackScore s(2, 1);
  ASSERT_TRUE(StartAndRun(s.score()));
  const int32_t index = (*s.staff(1))->instrumentIndex;
  ASSERT_TRUE(GrowInstrumentTable(s.score(), (*s.score())->instrumentCount + 40));
  // The playing staff holds a record pointer, which must equal a fresh lookup after growth. The
  // reference count and device kind must have come along with the record.
  EXPECT_EQ((*s.staff(1))->playState.Instrument, GetScoreInstrument(s.score(), index));
  EXPECT_EQ((*s.staff(1))->playState.Instrument->deviceRefCount, 1u);
  EXPECT_EQ((*s.staff(1))->playState.Instrument->deviceKind, MakeTag("obsn"));
}

TEST(InstrumentTable, ResetDeviceCountsAnswersWhetherTheyWereAlreadyZero) {
  PlaybackScore s(2, 1);
  EXPECT_EQ(ResetInstrumentDeviceCounts(s.score()), 1);
  GetScoreInstrument(s.score(), (*s.staff(1))->instrumentIndex)->deviceRefCount = 3;
  // The answer is 0 because one count was still 3, and the same call clears it.
  EXPECT_EQ(ResetInstrumentDeviceCounts(s.score()), 0);
  EXPECT_EQ(GetScoreInstrument(s.score(), (*s.staff(1))->instrumentIndex)->deviceRefCount, 0u);
}

TEST(InstrumentTable, CopiesGetTheirOwnPhysicalModel) {
  ScoreBuilder b;
  const int32_t a = AllocateInstrument(b.score());
  const int32_t c = AllocateInstrument(b.score());
  ASSERT_GE(c, 0);
  // Both records are fetched after the second allocation, since growing the table may move them.
  InstrumentRecord* from = GetScoreInstrument(b.score(), a);
  InstrumentRecord* to = GetScoreInstrument(b.score(), c);
  PhysicalInstrument* model = CreatePhysicalInstrument();
  ASSERT_NE(model, nullptr);
  // The source is marked as prepared, so the copy's 0 further down is a real reset and not just a
  // default.
  model->prepared = 1;
  model->playMode.strikeLevels[100].present = 1;
  model->playMode.strikeLevels[100].harmopower = 0.75f;
  from->physicalModel = model;
  from->deviceKind = MakeTag("vtls");
  // The copy's old model goes; the table frees both models with the score.
  to->physicalModel = CreatePhysicalInstrument();
  ASSERT_EQ(CopyInstrument(from, to, 0), 1);
  auto* copy = static_cast<PhysicalInstrument*>(to->physicalModel);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, model);
  EXPECT_NE(copy->playMode.strikeLevels, model->playMode.strikeLevels);
  EXPECT_EQ(copy->magic, kPhysicalInstrumentMagic);
  EXPECT_EQ(copy->prepared, 0);  // prepared again at the output's rate
  EXPECT_EQ(copy->playMode.strikeLevels[100].present, 1);
  EXPECT_EQ(copy->playMode.strikeLevels[100].harmopower, 0.75f);
  // Changing the source after the copy proves that the strike levels are separate storage.
  model->playMode.strikeLevels[100].harmopower = 0.25f;
  EXPECT_EQ(copy->playMode.strikeLevels[100].harmopower, 0.75f);
  EXPECT_EQ(ClonePhysicalInstrument(nullptr), nullptr);

  // A source without a model leaves the copy without one.
  from->physicalModel = nullptr;
  // The record has just let go of the model, so it is freed here by hand. Left in the record it
  // would be freed again with the score.
  DisposePhysicalInstrument(model);
  ASSERT_EQ(CopyInstrument(from, to, 0), 1);
  EXPECT_EQ(to->physicalModel, nullptr);
  from->physicalModel = CreatePhysicalInstrument();
  // Freeing the record also clears its pointer, so freeing the table later finds no model there.
  FreeInstrumentRecord(from);
  EXPECT_EQ(from->physicalModel, nullptr);
}

}  // namespace
