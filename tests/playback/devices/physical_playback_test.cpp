/*
 * Checks the pass that readies a staff for its string model and the strum timing that builds on
 * it. The fixture gives the staff's instrument a guitar model and a trivial fingering. Prepare
 * then writes play annotations (gap, fret, chord rank, strum direction) into the symbols and sets
 * up the model's wave tables and note blocks, and Strummed asks how far a chord note's start
 * moves. Notes, marks and play-mode settings have to be in place before Prepare, so tests that
 * change them prepare again.
 */
#include "playback/devices/physical_playback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "playback/devices/digital_device.h"
#include "playback/playback_fixture.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"
#include "synth/strings/guitar_fixture.h"
#include "synth/strings/plucked_string.h"
#include "synth/strings/string_playback.h"
#include "synth/strings/strokes.h"

namespace {

// At tempo 120 a quarter lasts 500 ms, so one millisecond is 80.64 ticks; the times and gaps
// expected below follow from that.
constexpr int32_t kQuarter = 40320;
constexpr int32_t kMeasure = 4 * kQuarter;

// Every note on string 0 at the fret of its pitch over E2: enough for the
// pass, which only reads the bytes the fingering leaves.
int16_t FingerAllOnFirstString(StaffHandle leader, const int16_t*, const int16_t*, int16_t) {
  for (int32_t i = 0; i < (*leader)->symbolCount; ++i) {
    StaffSymbol* s = GetStaffSymbol(leader, i);
    if (s->pitch < 0) continue;
    // Pitch 45 gives fret 5. A pitch under 40 would wrap round in the unsigned byte, 39 becoming
    // 255, so the notes used here start at 40.
    s->fretting[0] = static_cast<uint8_t>(s->pitch - 40);
    s->fretting[1] = 0;
  }
  return 2;
}

class PluckedPlayback : public ::testing::Test {
 protected:
  PluckedPlayback() : score_(1, 24, 120) {
    // The fingering hook is shared by the whole process, so the destructor clears it again for the
    // tests that follow.
    SetModelFingeringProc(FingerAllOnFirstString);
    staff_ = score_.staff(0);
    record_ = GetScoreInstrument(score_.score(), (*staff_)->instrumentIndex);
    record_->deviceKind = MakeTag("vtls");
    // release() gives up the unique_ptr's ownership, and the record then holds the model by raw
    // pointer. model_ points to the same object and must not be used once DisposeInstrumentModel
    // has run.
    model_ = ReadGuitar(GuitarSpec{}).release();
    record_->physicalModel = model_;
    // Mode 1 with strength 0 gives the widest spread, 32 ms a step. Tests of strumming rely on it
    // unless they set their own values.
    model_->playMode.humanModeArpeggio = 1;
    model_->playMode.humanArpeggioStrength = 0.0F;
  }
  ~PluckedPlayback() override { SetModelFingeringProc(nullptr); }
  bool Prepare() { return PreparePhysicalInstrumentSounds(record_, score_.score(), staff_); }
  // The symbol of the pitch whose time is the tick.
  int32_t At(int32_t tick, int32_t pitch) {
    // Looks the symbol up by time and pitch at each call, so a test need not keep an index across
    // added notes. ADD_FAILURE marks the test failed but does not leave it.
    for (int32_t i = 0; i < (*staff_)->symbolCount; ++i)
      if (GetSymbolTime(staff_, i) == tick && GetStaffSymbol(staff_, i)->pitch == pitch) return i;
    ADD_FAILURE() << "no pitch " << pitch << " at " << tick;
    return -1;
  }
  const SymbolPlayAnnotations& Play(int32_t tick, int32_t pitch) { return GetStaffSymbol(staff_, At(tick, pitch))->play; }
  // The start tick a queued note of the chord moves to.
  int64_t Strummed(int32_t tick, int32_t pitch, float* place = nullptr) {
    // The note is given one quarter of length, and the check below makes sure a strum moves both
    // ends alike and does not shorten it. The result is relative to the tick, so 0 means the note
    // did not move.
    int64_t start = tick, end = tick + kQuarter;
    const float p = ComputeStrumOffset(record_, staff_, At(tick, pitch), &start, &end, 120.0);
    EXPECT_EQ(end - start, kQuarter);
    if (place) *place = p;
    return start - tick;
  }

  PlaybackScore score_;
  StaffHandle staff_ = nullptr;
  InstrumentRecord* record_ = nullptr;
  PhysicalInstrument* model_ = nullptr;
};

TEST_F(PluckedPlayback, OnlyAPlayableModelMakesAPhysicalInstrument) {
  EXPECT_TRUE(IsStaffPhysicalModel(score_.score(), 0));
  EXPECT_FALSE(IsStaffPhysicalModel(score_.score(), 1));
  EXPECT_FALSE(IsStaffPhysicalModel(score_.score(), -1));
  // The pointer is taken away only for the next two checks and put back afterwards, so the last
  // check fails because of the instrument index and not for want of a model.
  record_->physicalModel = nullptr;
  EXPECT_FALSE(HasPhysicalModel(record_));
  EXPECT_FALSE(Prepare());
  record_->physicalModel = model_;
  (*staff_)->instrumentIndex = 7;
  EXPECT_FALSE(IsStaffPhysicalModel(score_.score(), 0));
}

TEST_F(PluckedPlayback, NotesOnAStringKnowTheNextOneAndTheSilenceAfterThem) {
  score_.Note(staff_, 0, 45, kQuarter)
      .Note(staff_, kQuarter, 47, kQuarter)
      .Note(staff_, 3 * kQuarter, 48, kQuarter)
      .Note(staff_, 3 * kQuarter + 80 * kQuarter, 50, kQuarter);  // 40 s later at 120
  // A copy, not a reference: the pass overwrites the fretting bytes while it works, and the values
  // from before are needed to show that they come back.
  const StaffSymbol before = *GetStaffSymbol(staff_, At(kQuarter, 47));
  ASSERT_TRUE(Prepare());
  // The gap runs from one start to the next on the same string, in ms: one quarter is 500, and the
  // two quarters from 47 to 48 are 1000. The 80 quarters after 48 would be 40000 but stop at
  // 32000. The last note has no successor and gets 0.
  EXPECT_EQ(Play(0, 45).gap, 500);
  EXPECT_EQ(Play(0, 45).nextFret, 7);
  EXPECT_EQ(Play(0, 45).fret, 5);
  EXPECT_EQ(Play(0, 45).string, 0);
  EXPECT_EQ(Play(0, 45).followedBySilence, 0);
  EXPECT_EQ(Play(kQuarter, 47).gap, 1000);
  EXPECT_EQ(Play(kQuarter, 47).followedBySilence, 1);  // a rest follows
  EXPECT_EQ(Play(3 * kQuarter, 48).gap, 32000);
  EXPECT_EQ(Play(3 * kQuarter + 80 * kQuarter, 50).gap, 0);
  // Beats count from 0, so the second quarter of the measure is at 1.0.
  EXPECT_FLOAT_EQ(Play(kQuarter, 47).beatPosition, 1.0F);
  // What the fingering wrote is gone again: the stored bytes are the score's.
  const StaffSymbol& after = *GetStaffSymbol(staff_, At(kQuarter, 47));
  EXPECT_EQ(after.fretting[0], before.fretting[0]);
  EXPECT_EQ(after.fretting[1], before.fretting[1]);
  EXPECT_EQ(after.flags, before.flags);
}

TEST_F(PluckedPlayback, ChordsAreNumberedAndRankedByPitch) {
  score_.Chord(staff_, 0, {52, 45, 48}, kQuarter).Note(staff_, kQuarter, 50, kQuarter).Chord(staff_, 2 * kQuarter, {55, 59}, kQuarter);
  ASSERT_TRUE(Prepare());
  // Ranks start at 1 on the lowest pitch, whatever the order of entry: 52, 45, 48 become 3, 1, 2.
  // A single note has chord number 0 and uses none up, so the chord after it is number 2.
  struct Case {
    int32_t tick, pitch;
    uint32_t chord;
    int16_t rank, size;
  } cases[] = {{0, 45, 1, 1, 3},          {0, 48, 1, 2, 3},          {0, 52, 1, 3, 3},
               {kQuarter, 50, 0, 0, 0},   {2 * kQuarter, 55, 2, 1, 2}, {2 * kQuarter, 59, 2, 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pitch);
    EXPECT_EQ(Play(c.tick, c.pitch).chordNumber, c.chord);
    EXPECT_EQ(Play(c.tick, c.pitch).rank, c.rank);
    EXPECT_EQ(Play(c.tick, c.pitch).chordSize, c.size);
    if (c.size) {
      EXPECT_EQ(Play(c.tick, c.pitch).sameVoice, 1);
    }
  }
}

TEST_F(PluckedPlayback, UndirectedChordsAlternateOnlyWhenClose) {
  // At 120 a quarter is 500 ms: 300 ms is 24192 ticks, 600 ms 48384.
  const int32_t first = kQuarter, second = first + 24192, third = second + 48384;
  score_.Chord(staff_, first, {40, 44, 47}, 20000).Chord(staff_, second, {40, 44, 47}, 20000).Chord(staff_, third, {40, 44, 47}, 20000);
  ASSERT_TRUE(Prepare());
  // 32 ms a step at strength 0: 120 x 32 x 40320 / 60000 = 2580 ticks.
  struct Case {
    const char* what;
    int32_t tick;
    int64_t lowest, middle, highest;
  } cases[] = {
      {"the first chord goes from the lowest note", first, 0, 2580, 5160},
      {"300 ms later the order turns", second, 5160, 2580, 0},
      {"600 ms later it starts from the lowest again", third, 0, 2580, 5160},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    float place = -1.0F;
    // Two steps come to 5160.96 ticks, and the fraction is cut off, not rounded up to 5161.
    EXPECT_EQ(Strummed(c.tick, 40, &place), c.lowest);
    EXPECT_EQ(Strummed(c.tick, 44), c.middle);
    EXPECT_EQ(Strummed(c.tick, 47), c.highest);
    // The place is the note's turn in the strum divided by the chord size: 0 when the lowest note
    // goes first, 2/3 when it goes last of three.
    EXPECT_FLOAT_EQ(place, c.lowest == 0 ? 0.0F : 2.0F / 3.0F);
  }
}

TEST_F(PluckedPlayback, MarkedDirectionsHoldAtTheirBeatInLaterMeasures) {
  // Measures count from 0 in this sum, so 4 is the fifth. The second chord shares the beat two
  // measures later, while the third sits one beat further on in its measure and must not take over
  // the direction.
  const int32_t marked = 4 * kMeasure + kQuarter;  // second beat of measure 5
  const int32_t sameBeat = 6 * kMeasure + kQuarter;
  const int32_t otherBeat = 7 * kMeasure + 2 * kQuarter;
  score_.Chord(staff_, marked, {40, 47}, kQuarter)
      .Chord(staff_, sameBeat, {40, 47}, kQuarter)
      .Chord(staff_, otherBeat, {40, 47}, kQuarter);
  // Only the upper note carries the mark, yet the checks expect direction 1 on the lower one too:
  // a mark holds for its whole chord.
  ASSERT_GE(AddSymbolAttributeItem(staff_, At(marked, 47), 14, 0, 0, 0), 0);
  ASSERT_TRUE(Prepare());
  EXPECT_EQ(Play(marked, 40).strumDirection, 1);
  EXPECT_EQ(Play(sameBeat, 40).strumDirection, 1);
  EXPECT_EQ(Play(sameBeat, 47).strumDirection, 1);
  // Direction 0 means that no mark applies, which leaves the chord to the alternation by time.
  EXPECT_EQ(Play(otherBeat, 40).strumDirection, 0);
  // Down strums from the top of the chord.
  EXPECT_EQ(Strummed(sameBeat, 47), 0);
  EXPECT_GT(Strummed(sameBeat, 40), 0);
}

TEST_F(PluckedPlayback, UpMarksAndArpeggioValuesGiveTheirDirection) {
  // The chords stand on the first and the fourth beat, so the mark on the first cannot reach the
  // second by way of a shared beat.
  score_.Chord(staff_, 0, {40, 47}, kQuarter).Chord(staff_, kMeasure + 3 * kQuarter, {40, 47}, kQuarter);
  ASSERT_GE(AddSymbolAttributeItem(staff_, At(0, 40), 109, 0, 0, 0), 0);
  const int32_t arpeggio = At(kMeasure + 3 * kQuarter, 40);
  ASSERT_GE(AddSymbolAttributeItem(staff_, arpeggio, 98, 0, 0, 0), 0);
  GetSymbolAttributeRecordPtr(staff_, arpeggio)->tieTextValue = 3;
  ASSERT_TRUE(Prepare());
  // Read from the note that carries no mark, to show that the direction spreads over the chord;
  // the same goes for the next check.
  EXPECT_EQ(Play(0, 47).strumDirection, -1);
  EXPECT_EQ(Play(kMeasure + 3 * kQuarter, 47).strumDirection, 1);
}

TEST_F(PluckedPlayback, SpreadNeedsTheModeAndShrinksWithStrength) {
  score_.Chord(staff_, kQuarter, {40, 44, 47}, kQuarter);
  struct Case {
    const char* what;
    uint8_t mode;
    float strength;
    // The top of three notes is two steps late. At strength 0.5 a step is 16 ms, or 1290.24 ticks,
    // and two make 2580; at strength 1 the step is 0. The mode 0 row keeps strength 0, so only the
    // mode can be what stops the spread.
    int64_t highest;
  } cases[] = {
      {"strength 1 plays the chord at once", 1, 1.0F, 0},
      {"half strength halves the step", 1, 0.5F, 2580},
      {"mode 0 does not spread", 0, 0.0F, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    model_->playMode.humanModeArpeggio = c.mode;
    model_->playMode.humanArpeggioStrength = c.strength;
    ASSERT_TRUE(Prepare());
    EXPECT_EQ(Strummed(kQuarter, 40), 0);
    EXPECT_EQ(Strummed(kQuarter, 47), c.highest);
  }
}

// An imported strum keeps the file's onsets in the members' play offsets
// (1/256 of a quarter); spreading such a chord again makes its top late.
TEST_F(PluckedPlayback, AChordTheFileSpreadsIsNotStrummedAgain) {
  // At 120 a chunk is 402 ticks, 2.55 offset units.
  struct Case {
    const char* what;
    // One offset for each member, in the pitch order 40, 44, 47. A unit is 40320 / 256 = 157.5
    // ticks, so 3 units are 472.5 ticks, more than a chunk of 402, while 2 units are 315 and fall
    // within it. 32767 stands for no offset.
    int16_t offsets[3];
    int64_t highest;
  } cases[] = {
      {"offsets 10 ms apart are the file's strum", {0, 10, 20}, 0},
      {"one offset late by 3 units is still more than a chunk", {0, 0, 3}, 0},
      {"a negative offset counts as a spread", {-6, 0, 0}, 0},
      {"2 units (4 ms) is within a chunk: strummed", {0, 1, 2}, 5160},
      {"no offsets: strummed", {32767, 32767, 32767}, 5160},
  };
  score_.Chord(staff_, kQuarter, {40, 44, 47}, kQuarter);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t pitches[] = {40, 44, 47};
    // The chord is shared by the cases, so each round overwrites all three offsets and nothing of
    // the previous case remains.
    for (int k = 0; k < 3; ++k) GetStaffSymbol(staff_, At(kQuarter, pitches[k]))->playOffset = c.offsets[k];
    ASSERT_TRUE(Prepare());
    EXPECT_EQ(Strummed(kQuarter, 40), 0);
    EXPECT_EQ(Strummed(kQuarter, 47), c.highest);
  }
}

TEST_F(PluckedPlayback, MixedVoicesSpreadOnlyInTheSecondMode) {
  score_.Chord(staff_, kQuarter, {40, 47}, kQuarter);
  // One differing member is enough to clear sameVoice for the chord. Mode 1 then leaves both notes
  // at their tick, while mode 2 delays the upper one by a single step, 2580 ticks.
  GetStaffSymbol(staff_, At(kQuarter, 47))->voice = 3;  // the others are in voice 2
  for (uint8_t mode : {1, 2}) {
    SCOPED_TRACE(mode);
    model_->playMode.humanModeArpeggio = mode;
    ASSERT_TRUE(Prepare());
    EXPECT_EQ(Play(kQuarter, 40).sameVoice, 0);
    EXPECT_EQ(Strummed(kQuarter, 47), mode == 2 ? 2580 : 0);
  }
}

// The preparation builds the wave tables of the frets the music plucks; a
// note with marks may be plucked anywhere on its string, and a pluck at a
// fret left out borrows its neighbour's tables instead of sounding nothing.
TEST_F(PluckedPlayback, ThePreparationBuildsTheTablesOfThePluckedFrets) {
  // Takes the last of a fret's tables as the sign that the fret was built. The null test comes
  // first because a string may have no table array at all.
  const auto built = [this](int32_t string, int32_t fret) {
    const PluckedString* s = model_->strings[string];
    return s->fretTables != nullptr && s->fretTables[fret * kTablesPerFret + kTablesPerFret - 1].samples != nullptr;
  };
  score_.Note(staff_, 0, 45, kQuarter).Note(staff_, kQuarter, 47, kQuarter);
  ASSERT_TRUE(Prepare());
  EXPECT_TRUE(built(0, 5));
  EXPECT_TRUE(built(0, 7));
  EXPECT_FALSE(built(0, 6));
  EXPECT_FALSE(built(1, 0));
  PluckedString* s = model_->strings[0];
  // Fret 6 is the one left without tables above, so plucking at its length makes ExciteString fall
  // back on a neighbour.
  s->soundingLength = s->frets[6] * s->openLength;
  ExciteString(model_, s, 10.0F, 0.8F, 0.0F);
  ASSERT_NE(s->generators[0].table, nullptr);
  EXPECT_NE(s->generators[0].table->samples, nullptr);
  // More music on the prepared model: its frets are added, the others kept.
  score_.Note(staff_, 2 * kQuarter, 52, kQuarter);
  ASSERT_TRUE(Prepare());
  EXPECT_TRUE(built(0, 12));
  EXPECT_TRUE(built(0, 5));
  EXPECT_FALSE(built(0, 6));
  score_.Note(staff_, 3 * kQuarter, 50, kQuarter);
  // The mark stands on a single note, but from then on every fret of string 0 must have tables.
  // String 1, which no note uses, still gets none.
  ASSERT_GE(AddSymbolAttributeItem(staff_, At(3 * kQuarter, 50), 19, 0, 0, 0), 0);
  ASSERT_TRUE(Prepare());
  for (int32_t fret = 0; fret < model_->strings[0]->nbfrets; ++fret) EXPECT_TRUE(built(0, fret)) << fret;
  EXPECT_FALSE(built(1, 0));
  // The strokes: the nail, which an unplayable note sounds, and the kinds of the marks.
  EXPECT_EQ(model_->strokes.wantedKinds, 1U << kStrokeNail);
  const int32_t marked = At(3 * kQuarter, 50);
  // The wanted kinds are a bit mask with one bit for each stroke kind. This mark adds the knock's
  // bit, and the nail's bit stays set.
  ASSERT_GE(AddSymbolAttributeItem(staff_, marked, kPluckStroke, kStrokeKnock, 0, 0), 0);
  ASSERT_TRUE(Prepare());
  EXPECT_EQ(model_->strokes.wantedKinds, (1U << kStrokeNail) | (1U << kStrokeKnock));
}

TEST_F(PluckedPlayback, PreparationGivesEveryStringABlockAndReleaseTakesThem) {
  // Has to be set before Prepare, which copies it into currentStartMute. No notes are added here,
  // yet each string gets its blocks.
  model_->playMode.startMute = 0.25F;
  ASSERT_TRUE(Prepare());
  EXPECT_EQ(model_->prepared, 1);
  for (int16_t i = 0; i < model_->nbStrings; ++i) {
    EXPECT_NE(model_->strings[i]->noteBlock, nullptr);
    EXPECT_NE(model_->strings[i]->noteBlockRelease, nullptr);
  }
  EXPECT_FLOAT_EQ(model_->currentStartMute, 0.25F);
  SetPhysicalRendered(record_, true);
  EXPECT_EQ(model_->rendered, 1);
  // Release takes back the note blocks but keeps the model, so its strings can still be read
  // below. Disposal afterwards frees the model and clears the record's pointer, which is why the
  // closing checks go through the record.
  ReleasePhysicalInstrumentNotes(record_);
  for (int16_t i = 0; i < model_->nbStrings; ++i) EXPECT_EQ(model_->strings[i]->noteBlock, nullptr);
  DisposeInstrumentModel(record_);
  EXPECT_EQ(record_->physicalModel, nullptr);
  EXPECT_FALSE(IsStaffPhysicalModel(score_.score(), 0));
}

TEST_F(PluckedPlayback, TheDigitalDeviceHandsItsPreparationAndReleaseToTheModel) {
  score_.Chord(staff_, kQuarter, {40, 47}, kQuarter);
  StaffPlayState& state = (*staff_)->playState;
  // The device finds the model through the play state's instrument, so this has to be set before
  // the call.
  state.Instrument = record_;
  EXPECT_TRUE(PrepareInstrumentSounds(staff_, &state, 0, (*staff_)->symbolCount));
  // The chord size is written by the annotation pass, so a 2 shows that the device ran the model's
  // own preparation.
  EXPECT_EQ(Play(kQuarter, 47).chordSize, 2);
  EXPECT_EQ(model_->prepared, 1);
  EXPECT_NE(model_->strings[0]->noteBlock, nullptr);
  ReleaseInstrumentSounds(staff_, &state);
  EXPECT_EQ(model_->strings[0]->noteBlock, nullptr);
  // The play state belongs to the staff, so the pointer is cleared once the test is done with it.
  state.Instrument = nullptr;
}

}  // namespace
