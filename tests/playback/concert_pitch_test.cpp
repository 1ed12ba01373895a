/*
 * Checks the switch between written and concert pitch on small scores, comparing pitches, keys,
 * frets, links and instrument records before and after. A test sets an instrument's transposition,
 * turns the display on, reads the staves back and, in most cases, turns it off to see the first
 * state return. Turning it on moves the notes by the part of the transposition within an octave
 * and leaves whole octaves in the instrument, so the sounding pitch stays put. Two tests cover the
 * instrument table itself: a shared entry that has to be split, and a table that moves in memory
 * during playback.
 */
#include <gtest/gtest.h>

#include <vector>

#include "playback/concert_pitch.h"
#include "playback_fixture.h"
#include "foundation/memory/memory.h"
#include "score/links/element_links.h"
#include "score/instruments/instrument_table.h"
#include "score/time/key_signatures.h"
#include "score/score_host.h"
#include "score/structure/score_views.h"
#include "synth/voices/voices.h"

namespace {

// Collects the stored pitches in symbol order. Symbols with a negative pitch are passed over, so
// the expected lists name notes alone.
std::vector<int32_t> Pitches(StaffHandle staff) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < (*staff)->symbolCount; ++i)
    if (GetStaffSymbol(staff, i)->pitch >= 0) out.push_back(GetStaffSymbol(staff, i)->pitch);
  return out;
}

// The key in force at a measure, counted from 0, as its major tonic's pitch class, so that a
// transposed key can be checked by adding the shift modulo 12.
int32_t KeyClass(StaffHandle staff, int32_t measure) {
  KeyRecord key{};
  GetKeyAtMeasure(staff, measure, &key);
  return GetKeyMajorTonicClass(&key);
}

class ConcertPitch : public ::testing::Test {
 protected:
  ConcertPitch() : s_(2, 2) {
    for (int32_t k = 0; k < 2; ++k) {
      StaffHandle staff = s_.staff(k);
      (*staff)->visible = 1;
      // The third note starts after four quarters of 40320 ticks, in the second measure, so both
      // measures have something to move.
      s_.Note(staff, 0, 60, kQuarterTicks).Note(staff, kQuarterTicks, 67, kQuarterTicks).Note(staff, 161280, 72, kQuarterTicks);
    }
    s_.Refresh();
  }
  // Looks the record up through the staff's present index on every call. A pointer kept across a
  // switch could go stale, since the switch may give the staff another entry and a growing table
  // changes its address.
  InstrumentRecord* Instrument(int32_t staff) { return GetScoreInstrument(s_.score(), (*s_.staff(staff))->instrumentIndex); }
  PlaybackScore s_;
};

TEST_F(ConcertPitch, WithoutTransposingInstrumentsNothingChanges) {
  // The result 0 says that no staff moved; the display still counts as on.
  EXPECT_EQ(SwitchConcertPitchDisplay(s_.score(), true), 0);
  EXPECT_TRUE(IsConcertPitchDisplay(s_.score()));
  EXPECT_EQ(SwitchConcertPitchDisplay(s_.score(), true), 0);  // already on
  EXPECT_EQ(Pitches(s_.staff(0)), (std::vector<int32_t>{60, 67, 72}));
}

TEST_F(ConcertPitch, EachTranspositionMovesByItsRemainderAndBack) {
  // Shift and kept always add up to the transposition. For 9 the notes move down 3 and the
  // instrument keeps 12: 60 becomes 57, and 57 + 12 sounds as 69, the same as 60 + 9 before.
  const struct {
    int32_t transposition, shift, kept;
  } cases[] = {{-2, -2, 0}, {-7, -7, 0}, {9, -3, 12}, {-12, 0, -12}, {-14, -2, -12}, {6, 6, 0}, {-6, -6, 0}};
  for (const auto& c : cases) {
    PlaybackScore s(1, 2);
    StaffHandle staff = s.staff(0);
    (*staff)->visible = 1;
    s.Note(staff, 0, 60, kQuarterTicks).Note(staff, 161280, 72, kQuarterTicks).Refresh();
    InstrumentRecord* instrument = GetScoreInstrument(s.score(), (*staff)->instrumentIndex);
    instrument->transposition = static_cast<int16_t>(c.transposition);
    const int32_t key0 = KeyClass(staff, 0);
    // A whole octave (-12) leaves nothing to shift, so the switch reports 0 and the written notes
    // stay.
    EXPECT_EQ(SwitchConcertPitchDisplay(s.score(), true), c.shift != 0 ? 1 : 0) << c.transposition;
    EXPECT_EQ(Pitches(staff), (std::vector<int32_t>{60 + c.shift, 72 + c.shift})) << c.transposition;
    EXPECT_EQ((*staff)->displayTransposition, c.shift);
    EXPECT_EQ(GetScoreInstrument(s.score(), (*staff)->instrumentIndex)->transposition, c.kept);
    // The extra + 12 is needed because % keeps the sign in C++: from class 0, a shift of -7 gives
    // -7, then 5.
    EXPECT_EQ(KeyClass(staff, 1), ((key0 + c.shift) % 12 + 12) % 12) << c.transposition;
    // Sounding pitch unchanged: written + transposition.
    EXPECT_EQ(Pitches(staff)[0] + c.kept, 60 + c.transposition);
    SwitchConcertPitchDisplay(s.score(), false);
    EXPECT_EQ(Pitches(staff), (std::vector<int32_t>{60, 72})) << c.transposition;
    EXPECT_EQ(KeyClass(staff, 1), key0);
    EXPECT_EQ(GetScoreInstrument(s.score(), (*staff)->instrumentIndex)->transposition, c.transposition);
    EXPECT_EQ((*staff)->displayTransposition, 0);
  }
}

// The score's own switch, which a selected view applies, reaches the staves.
TEST_F(ConcertPitch, TheScoresSwitchTransposesTheStavesThroughPlayback) {
  // The score's switch reaches the transposing code through this hook, so it has to be installed
  // before SetConcertPitchSwitch is called.
  ScopedScorePlayback playback({.SwitchConcertPitchDisplay = SwitchConcertPitchDisplay});
  Instrument(0)->transposition = -2;
  EXPECT_TRUE(SetConcertPitchSwitch(s_.score(), true));
  EXPECT_FALSE(SetConcertPitchSwitch(s_.score(), true));  // already on
  EXPECT_EQ(Pitches(s_.staff(0)), (std::vector<int32_t>{58, 65, 70}));
  EXPECT_EQ(Pitches(s_.staff(1)), (std::vector<int32_t>{60, 67, 72}));
  EXPECT_TRUE(SetConcertPitchSwitch(s_.score(), false));
  EXPECT_FALSE(IsConcertPitchDisplay(s_.score()));
  EXPECT_EQ(Pitches(s_.staff(0)), (std::vector<int32_t>{60, 67, 72}));
}

TEST_F(ConcertPitch, AStaffSharingItsInstrumentGetsItsOwnCopy) {
  (*s_.staff(1))->instrumentIndex = (*s_.staff(0))->instrumentIndex;
  Instrument(0)->transposition = -2;
  std::snprintf(Instrument(0)->name, sizeof Instrument(0)->name, "Clarinet");
  const int32_t count = (*s_.score())->instrumentCount;
  // The result is 1 although both staves move, so it is no count of staves.
  ASSERT_EQ(SwitchConcertPitchDisplay(s_.score(), true), 1);
  EXPECT_EQ((*s_.score())->instrumentCount, count + 1);
  EXPECT_NE((*s_.staff(0))->instrumentIndex, (*s_.staff(1))->instrumentIndex);
  EXPECT_STREQ(Instrument(0)->name, "Clarinet [Transp]");
  EXPECT_EQ(Instrument(0)->transposition, 0);
  EXPECT_EQ(Instrument(1)->transposition, 0);  // its own copy came from the second staff's turn
  EXPECT_EQ(Pitches(s_.staff(0)), (std::vector<int32_t>{58, 65, 70}));
  EXPECT_EQ(Pitches(s_.staff(1)), (std::vector<int32_t>{58, 65, 70}));
  SwitchConcertPitchDisplay(s_.score(), false);
  EXPECT_EQ(Pitches(s_.staff(0)), (std::vector<int32_t>{60, 67, 72}));
  EXPECT_EQ(Pitches(s_.staff(1)), (std::vector<int32_t>{60, 67, 72}));
}

// A copy made while playing grows the table: every staff's instrument
// pointer and every sounding voice's moves with it; a voice of another
// table is left alone.
TEST_F(ConcertPitch, GrowingTheTableWhilePlayingRepointsTheStaves) {
  StaffPlayState& state = (*s_.staff(1))->playState;
  state.Instrument = Instrument(1);
  // The index stays valid when the table moves, so the expected addresses are worked out from it
  // afterwards.
  const int32_t index = (*s_.staff(1))->instrumentIndex;
  ASSERT_TRUE(AllocateVoiceTable(4));
  InstrumentRecord elsewhere{};
  SynthVoice* voices = GetVoiceTable();
  // Voices 0 and 2 point into the table, voice 3 outside it, and voice 1 keeps its null, which
  // must not be shifted like an address.
  voices[0].Instrument = Instrument(1);
  voices[2].Instrument = Instrument(0);
  voices[3].Instrument = &elsewhere;
  InstrumentRecord* const before = Instrument(0);
  for (int32_t k = 0; k < 64; ++k) ASSERT_GE(AllocateInstrumentWhilePlaying(s_.score()), 0);
  // Without a move the checks below would pass even if no pointer were updated.
  ASSERT_NE(Instrument(0), before);  // the table moved
  EXPECT_EQ(state.Instrument, GetScoreInstrument(s_.score(), index));
  EXPECT_EQ(voices[0].Instrument, GetScoreInstrument(s_.score(), index));
  EXPECT_EQ(voices[1].Instrument, nullptr);
  EXPECT_EQ(voices[2].Instrument, Instrument(0));
  EXPECT_EQ(voices[3].Instrument, &elsewhere);
  state.Instrument = nullptr;
  // The voice table outlives the test body, and voice 3 still points at a local record.
  FreeVoiceTable();
}

// A B-flat staff with frets, a key change and a tie: the frets move with
// the notes (never below 0), each key moves by the shift (the change is
// kept), and the tie still joins its notes; switching back restores all.
TEST_F(ConcertPitch, FretsKeyChangesAndTiesFollowTheNotes) {
  StaffHandle staff = s_.staff(0);
  Instrument(0)->transposition = -2;
  KeyRecord d{};
  MakeKeySignature(2, 0, &d);  // two sharps
  SetKeyAtMeasure(s_.score(), staff, 1, &d, 0);
  const int32_t key0 = KeyClass(staff, 0), key1 = KeyClass(staff, 1);
  // If both measures had the same key, a lost key change would go unnoticed.
  ASSERT_NE(key0, key1);
  // With a shift of -2, fret 5 becomes 3, while fret 1 would become -1 and stops at 0.
  GetStaffSymbol(staff, 0)->fretting[0] = 5;
  GetStaffSymbol(staff, 1)->fretting[0] = 1;
  SetElementLinkOut(staff, 0, 1, nullptr, kLinkTie);
  SetElementLinkIn(staff, 1, 1, nullptr, kLinkTie);
  Handle tablature = NewHandleClearTagged(16, MakeTag("tabl"));
  (*staff)->tablature = tablature;
  ASSERT_EQ(SwitchConcertPitchDisplay(s_.score(), true), 1);
  EXPECT_EQ(GetStaffSymbol(staff, 0)->fretting[0], 3);
  EXPECT_EQ(GetStaffSymbol(staff, 1)->fretting[0], 0);  // not below the open string
  // Adding 10 is the shift of -2 modulo 12, without a negative remainder.
  EXPECT_EQ(KeyClass(staff, 0), (key0 + 10) % 12);
  EXPECT_EQ(KeyClass(staff, 1), (key1 + 10) % 12);
  StaffHandle other = nullptr;
  // The link's id is read back, not taken to be 1 still; the end found under it must be on symbol
  // 1.
  const uint32_t id = GetElementLinkOut(staff, 0, &other, kLinkTie);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(FindElementLinkIn(staff, id, staff, kLinkTie), 1);
  SwitchConcertPitchDisplay(s_.score(), false);
  EXPECT_EQ(Pitches(staff), (std::vector<int32_t>{60, 67, 72}));
  EXPECT_EQ(GetStaffSymbol(staff, 0)->fretting[0], 5);
  EXPECT_EQ(KeyClass(staff, 0), key0);
  EXPECT_EQ(KeyClass(staff, 1), key1);
  (*staff)->tablature = nullptr;
  // The test made this handle, so it detaches it from the staff before disposing of it; the score
  // must not be left with a dead handle.
  DisposeHandle(tablature);
}

}  // namespace
