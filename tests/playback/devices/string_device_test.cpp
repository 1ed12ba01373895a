// The digital device hands the notes of a plucked-string instrument to the
// string model; a model left on an instrument of another kind stays silent.
#include <gtest/gtest.h>

#include <vector>

#include "playback/devices/digital_device.h"
#include "score/instruments/instrument_table.h"
#include "score/instruments/staff_play_state.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"
#include "support/score_builder.h"
#include "synth/strings/guitar_fixture.h"
#include "synth/strings/string_playback.h"
#include "synth/voices/voices.h"

namespace {

// Joins a one-staff score, an instrument record and a real guitar model without starting playback,
// so each test calls the digital device directly and reads the result from the model's strings.
class StringDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    model_ = ReadGuitar(GuitarSpec{});
    ASSERT_TRUE(model_);
    SetPlainStrikeLevels(model_.get());
    model_->playMode.startMute = 0.1F;
    model_->playMode.stopMute = 0.9F;
    model_->playMode.strumMinDistance = 20.0F;
    model_->playMode.strumMaxDistance = 30.0F;
    PreparePhysicalInstrument(model_.get(), 44100.0F);
    ResetPhysicalInstrumentPlay(model_.get());
    ASSERT_TRUE(PrepareStringPlayback(model_.get(), 512));
    record_.used = 1;
    record_.deviceKind = MakeTag("vtls");
    record_.physicalModel = model_.get();
    record_.volume = 127;
    record_.velocityScale = 127;
    state_.Instrument = &record_;
    staff_ = builder_.AddStaff();
    (*staff_)->velocityFactor = 1.0F;
  }
  // The record only borrows the model, which model_ owns, so its pointer is dropped before the
  // model is destroyed.
  void TearDown() override {
    record_.physicalModel = nullptr;
    FreeStringPlaybackScratch();
  }
  // Returns the symbol index that DigitalPlayNote expects. The index is looked up by tick, so give
  // each note of a test its own tick. String and fret are set by hand, as no fingering is run
  // here.
  int32_t AddNote(int32_t tick, int32_t pitch, int32_t string, int32_t fret) {
    builder_.Note(staff_, tick, pitch, 40320);
    const int32_t index = FindSymbolIndexAtTime(staff_, tick);
    StaffSymbol* s = GetStaffSymbol(staff_, index);
    s->play.string = static_cast<int8_t>(string);
    s->play.fret = static_cast<uint8_t>(fret);
    return index;
  }
  const StringNoteBlock* Block(int32_t string) {
    return static_cast<const StringNoteBlock*>(model_->strings[string]->noteBlock);
  }

  ScoreBuilder builder_;
  InstrumentPtr model_;
  InstrumentRecord record_{};
  StaffPlayState state_{};
  StaffHandle staff_ = nullptr;
};

// Follows one note through the device: playing ties the string's block to the staff and symbol,
// and stopping unties it and hands stopMute, 0.9, to the string's next mute. Controller 50 then
// halves startMute, from 0.1 to 0.05.
TEST_F(StringDeviceTest, NotesStopsAndTheControllerReachTheModel) {
  const int32_t note = AddNote(0, 50, 1, 5);
  model_->livePlayMode.humanModeAppui = 0;
  DigitalPlayNote(staff_, &state_, note, 0, -1, -1, 0, 500);
  EXPECT_TRUE(model_->strings[1]->sounding);
  EXPECT_EQ(Block(1)->staff, staff_);
  EXPECT_EQ(Block(1)->symbol, note);
  DigitalStopNote(staff_, &state_, note, 0, 0);
  EXPECT_EQ(Block(1)->staff, nullptr);
  EXPECT_FLOAT_EQ(model_->strings[1]->muteNext, 0.9F);
  SetInstrumentController(staff_, &state_, 50);
  EXPECT_FLOAT_EQ(model_->currentStartMute, 0.05F);
}

TEST_F(StringDeviceTest, ATransposedNotePlaysItsWrittenFret) {
  record_.transposition = 2;
  const int32_t note = AddNote(0, 48, 1, 3);
  DigitalPlayNote(staff_, &state_, note, 0, -1, -1, 0, 500);
  // key = 48 + 2, the note's own pitch: its assigned fret, no ornament shift.
  const PluckedString* s = model_->strings[1];
  // Expects the factor of fret 3, as written. Were the transposition of 2 taken as a shift from
  // the written pitch, the target would lie at another fret.
  EXPECT_FLOAT_EQ(s->targetPosition, s->frets[3] * 1.02F * s->openLength);
}

// The model stays attached and prepared, and only the device kind changes. This shows that the
// kind decides, not a non-null model pointer: the play call leaves the string still and its block
// without a staff.
TEST_F(StringDeviceTest, OnlyAVtlsInstrumentIsHandedToItsModel) {
  record_.deviceKind = MakeTag("exmo");
  EXPECT_FALSE(IsPhysicalModelInstrument(&record_));
  const int32_t note = AddNote(0, 50, 1, 5);
  DigitalPlayNote(staff_, &state_, note, 0, -1, -1, 0, 500);
  EXPECT_FALSE(model_->strings[1]->sounding);
  EXPECT_EQ(Block(1)->staff, nullptr);
}

}  // namespace
