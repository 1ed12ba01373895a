/*
 * Schedules single symbols without running playback and compares the staff's pending notes with
 * exact tick ranges. A test builds a staff, fills in the symbol's attribute record, calls the
 * scheduler and reads the queue back through Pending. The note codes show which rule produced a
 * note: 0 for the symbol's own note, 2000 up for two-note tremolos, 3000 up for trills, 4000 up
 * for repeated-note tremolos, 5000 up for key runs and 6000 up for chromatic runs. A quarter is
 * 40320 ticks.
 */
#include <gtest/gtest.h>

#include <vector>

#include "playback/devices/staff_device.h"
#include "playback/symbol_scheduling.h"
#include "playback/transport.h"
#include "playback_fixture.h"
#include "score/links/element_links.h"
#include "score/symbol_attributes.h"

namespace {

// The part of a pending note that the tests compare. The expected tables fill it by position, so
// the field order must stay as it is.
struct Note {
  int32_t code;
  int64_t start;
  int64_t end;
  int32_t pitch;
  int32_t sustain;
  bool operator==(const Note&) const = default;
};

// Lets a failed comparison print the notes readably instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const Note& n) {
  return out << "{" << n.code << " " << n.start << ".." << n.end << " p" << n.pitch << " s" << n.sustain << "}";
}

// Copies the queue in its own order, which is not always time order, so the expected lists fix the
// order of scheduling as well.
std::vector<Note> Pending(StaffHandle staff) {
  std::vector<Note> notes;
  const StaffPlayState& state = (*staff)->playState;
  for (int32_t k = 0; k < state.PendingCount; ++k) {
    const PendingNote& p = state.PendingNotes[k];
    notes.push_back({p.noteCode, p.startTick, p.endTick, p.pitch, p.sustain});
  }
  return notes;
}

// A one-note staff: the note, at tick 0 of the current measure, scheduled alone.
class ScheduleOne : public ::testing::Test {
 protected:
  void SetUp() override {
    b_.Measures(2);
    // The transport is shared by all tests, so the measure start is set again for each; the
    // expected ticks count from 0.
    Transport().MeasureStart = 0;
  }
  // Each call adds a new staff, so one test can schedule several cases. The pending count and the
  // symbol time are cleared after Refresh, because Pending reads the whole queue.
  StaffHandle Staff(uint32_t kind, int32_t pitch, int32_t duration) {
    StaffHandle staff = b_.AddStaff(kind);
    b_.Note(staff, 0, pitch, duration).Refresh();
    (*staff)->playState.PendingCount = 0;
    (*staff)->playState.NextSymbolTime = 0;
    return staff;
  }
  SymbolAttributeRecord* Record(StaffHandle staff) {
    return GetAttributeRecord(staff, GetOrCreateSymbolAttributeRecord(staff, 0));
  }
  // The closing 1 schedules with links, the choice that the flagged tie test varies.
  void Schedule(StaffHandle staff, int32_t delay = 0) {
    ScheduleSymbolNotes(staff, &(*staff)->playState, 0, GetStaffSymbol(staff, 0), delay, 1);
  }
  ScoreBuilder b_;
};

TEST_F(ScheduleOne, PlainNotesTakeTheirPlayedLengthAndOffset) {
  struct Case {
    const char* name;
    uint32_t kind;
    int32_t percent;
    int32_t offset;  // 1/256 quarter
    std::vector<Note> notes;
    int32_t delay = 0;  // the playback delay in ticks
  };
  // One offset unit is 40320 / 256 = 157.5 ticks, so 32 gives 5040, while 32767 leaves the note at
  // its time. Offset and delay are added before the start is held at 0: -12 is -1890 ticks, and
  // with a delay of 2016 the note starts at 126. With -64, or -10080 ticks, the same delay is not
  // enough and the start stays at 0. The end moves with the start, so the length is kept.
  const Case cases[] = {
      {"half the played length", kStandardStaff, 50, 32767, {{0, 0, 20160, -1, 0}}},
      {"drum notes always last a sixteenth", kDrumStaff, 50, 32767, {{0, 0, 10080, -1, 0}}},
      {"an offset later", kStandardStaff, 100, 32, {{0, 5040, 45360, -1, 0}}},
      {"an earlier offset is held at the note's time", kStandardStaff, 100, -64, {{0, 0, 40320, -1, 0}}},
      {"no played length still sounds one tick", kStandardStaff, 0, 32767, {{0, 0, 1, -1, 0}}},
      {"the delay moves every note", kStandardStaff, 100, 32767, {{0, 2016, 42336, -1, 0}}, 2016},
      {"an earlier offset takes the delay back", kStandardStaff, 100, -12, {{0, 126, 40446, -1, 0}}, 2016},
      {"a delay short of the offset still holds it at its time", kStandardStaff, 100, -64, {{0, 0, 40320, -1, 0}}, 2016},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StaffHandle staff = Staff(c.kind, 60, kQuarterTicks);
    StaffSymbol* s = GetStaffSymbol(staff, 0);
    s->playPercent = static_cast<uint16_t>(c.percent);
    s->playOffset = static_cast<int16_t>(c.offset);
    Schedule(staff, c.delay);
    EXPECT_EQ(Pending(staff), c.notes);
  }
}

TEST_F(ScheduleOne, TrillsAlternateWithTheUpperNoteAndEndOnTheMainNote) {
  StaffHandle staff = Staff(kStandardStaff, 60, kQuarterTicks);
  SymbolAttributeRecord* r = Record(staff);
  r->trillFlag = 1;
  r->trillOption = 0;  // starts on the main note
  r->trill[0] = 32;    // 1/8 quarter: 5040 ticks
  r->trill[1] = 100;
  r->trillInterval = 2;
  Schedule(staff);
  // Three pairs take 6 * 5040 = 30240 ticks. A fourth would end at 40320 and leave the main note
  // no tail, so the last 10080 ticks go to the symbol's own note.
  const std::vector<Note> expected = {
      {3000, 0, 5040, 60, 1},      {3001, 5040, 10080, 62, 1},  {3002, 10080, 15120, 60, 1},
      {3003, 15120, 20160, 62, 1}, {3004, 20160, 25200, 60, 1}, {3005, 25200, 30240, 62, 1},
      {0, 30240, 40320, -1, 0},
  };
  EXPECT_EQ(Pending(staff), expected);

  // Starting on the upper note, and stopping at half the note.
  StaffHandle upper = Staff(kStandardStaff, 60, kQuarterTicks);
  r = Record(upper);
  r->trillFlag = 1;
  r->trillOption = 1;
  r->trill[0] = 32;
  r->trill[1] = 50;
  r->trillInterval = 1;
  Schedule(upper);
  // Half the note is 20160 ticks. The trill stops after an upper note at 15120, so that the main
  // note follows it and holds to the end.
  const std::vector<Note> half = {
      {3000, 0, 5040, 61, 1}, {3001, 5040, 10080, 60, 1}, {3002, 10080, 15120, 61, 1}, {0, 15120, 40320, -1, 0}};
  EXPECT_EQ(Pending(upper), half);

  // Too short for one pair and the tail: the plain note.
  StaffHandle shortTrill = Staff(kStandardStaff, 60, 10080);
  r = Record(shortTrill);
  r->trillFlag = 1;
  r->trillOption = 0;
  r->trill[0] = 32;
  r->trill[1] = 0;
  Schedule(shortTrill);
  // One pair of 5040-tick notes would fill all 10080 ticks and leave nothing for the tail.
  EXPECT_EQ(Pending(shortTrill), (std::vector<Note>{{0, 0, 10080, -1, 0}}));

  // Sixteenths: the main note's tail keeps at least 2520 ticks, so 21840
  // ticks left after a pair take no second one.
  StaffHandle tail = Staff(kStandardStaff, 60, 42000);
  r = Record(tail);
  r->trillFlag = 1;
  r->trillOption = 0;
  r->trill[0] = 64;
  r->trill[1] = 100;
  r->trillInterval = 2;
  Schedule(tail);
  // A second pair would end at 40320 and leave 1680 ticks, less than the 2520 the tail needs.
  EXPECT_EQ(Pending(tail),
            (std::vector<Note>{{3000, 0, 10080, 60, 1}, {3001, 10080, 20160, 62, 1}, {0, 20160, 42000, -1, 0}}));
}

TEST_F(ScheduleOne, TremolosRepeatTheNoteAndTheLastRepetitionEndsIt) {
  struct Case {
    int32_t duration;
    uint16_t length;  // 1/256 quarter
    std::vector<Note> notes;
  };
  // A length of 64 is 10080 ticks, so half a repetition is 5040. After two repetitions 25000
  // leaves 4840, which is dropped, and 26000 leaves 5840, which is played. Sustain is 0 just on a
  // repetition that reaches the end of the note; when the remainder is dropped, both repetitions
  // keep 1.
  const Case cases[] = {
      {kQuarterTicks, 64, {{4000, 0, 10080, -1, 1}, {4001, 10080, 20160, -1, 1}, {4002, 20160, 30240, -1, 1},
                           {4003, 30240, 40320, -1, 0}}},
      // A remainder shorter than half a repetition stays silent.
      {25000, 64, {{4000, 0, 10080, -1, 1}, {4001, 10080, 20160, -1, 1}}},
      // A remainder of at least half a repetition gets a short last one.
      {26000, 64, {{4000, 0, 10080, -1, 1}, {4001, 10080, 20160, -1, 1}, {4002, 20160, 26000, -1, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.duration);
    StaffHandle staff = Staff(kStandardStaff, 60, c.duration);
    SymbolAttributeRecord* r = Record(staff);
    r->tremoloFlag = 1;
    r->tremoloValue = c.length;
    Schedule(staff);
    EXPECT_EQ(Pending(staff), c.notes);
  }
}

TEST_F(ScheduleOne, RunsClimbOrFallThroughTheirKeys) {
  struct Case {
    const char* name;
    int32_t pitch;
    SymbolRun run;
    bool played;
    std::vector<Note> notes;
  };
  // The count spans semitones including the note itself, and its sign gives the direction. Five up
  // from 60 covers 60 to 64, whose white keys are 60, 62 and 64, so each lasts 40320 / 3 = 13440
  // ticks. Four up from 61 holds two black keys, 61 and 63, of 20160 each. A run played all at
  // once leaves out the starting note and gives the others the full length.
  const Case cases[] = {
      {"chromatic down", 60, {1, false, 0, -4}, true,
       {{0, 0, 10080, -1, 0}, {6000, 10080, 20160, 59, 1}, {6001, 20160, 30240, 58, 1}, {6002, 30240, 40320, 57, 1}}},
      {"white keys up from C", 60, {3, false, 0, 5}, true,
       {{0, 0, 13440, -1, 0}, {5000, 13440, 26880, 62, 1}, {5001, 26880, 40320, 64, 1}}},
      {"black keys up from C sharp", 61, {3, false, 0, 4}, true, {{0, 0, 20160, -1, 0}, {5000, 20160, 40320, 63, 1}}},
      {"all at once", 60, {1, true, 0, 3}, true, {{6000, 0, 40320, 61, 1}, {6001, 0, 40320, 62, 1}}},
      {"a count of one has no run note", 60, {1, false, 0, 1}, false, {}},
      {"a run starting after the note plays the plain note", 60, {1, false, 300, 4}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StaffHandle staff = Staff(kStandardStaff, c.pitch, kQuarterTicks);
    // A false answer has to come with an empty queue, since the plain note is then left to the
    // caller.
    EXPECT_EQ(ScheduleRunNotes(&(*staff)->playState, staff, 0, c.pitch, 0, kQuarterTicks, kQuarterTicks, c.run),
              c.played);
    EXPECT_EQ(Pending(staff), c.notes);
  }
}

// In these cases the stroke is a quarter shifted right by the first count, which is never the
// smaller one: 2 gives 40320 / 4, and -1 doubles it. The shift is held between -8 and 8, as
// shifting a 32-bit value by 40 is undefined in C++.
TEST(TwoNoteTremolo, StrokeCountsAreHeldToTheTickRange) {
  EXPECT_EQ(TwoNoteTremoloStroke(2, 1), 10080);
  EXPECT_EQ(TwoNoteTremoloStroke(0, 0), 40320);
  EXPECT_EQ(TwoNoteTremoloStroke(-1, -3), 80640);
  EXPECT_EQ(TwoNoteTremoloStroke(40, 0), 40320 >> 8);
  EXPECT_EQ(TwoNoteTremoloStroke(-40, -50), int64_t{40320} << 8);
}

TEST_F(ScheduleOne, TwoNoteTremolosAlternateTheChords) {
  StaffHandle staff = Staff(kStandardStaff, 60, kQuarterTicks);
  // A half-note span (two quarters), strokes of a sixteenth: own strokes while one still begins 1.5 strokes before the end; the other chord between.
  ScheduleTwoNoteTremolo(&(*staff)->playState, staff, 0, 0, kQuarterTicks, kQuarterTicks, 2, 1, true, false,
                         {{1, 67, 90}});
  // The span ends at 80640, so an own stroke may begin no later than 80640 - 15120 = 65520, and
  // the last begins at 60480. The own strokes are queued first, then those of the other chord, one
  // stroke later each; the codes count on through both groups.
  const std::vector<Note> expected = {
      {2000, 0, 10080, -1, 0},     {2001, 20160, 30240, -1, 0}, {2002, 40320, 50400, -1, 0},
      {2003, 60480, 70560, -1, 0}, {2004, 10080, 20160, 67, 1}, {2005, 30240, 40320, 67, 1},
      {2006, 50400, 60480, 67, 1}, {2007, 70560, 80640, 67, 1},
  };
  EXPECT_EQ(Pending(staff), expected);
}

// The record's own run fields reach the run, after a trill or a repeated-
// note tremolo of the same record, which take precedence.
TEST_F(ScheduleOne, ARecordsRunPlaysUnlessATrillOrTremoloComesFirst) {
  struct Case {
    const char* name;
    bool trill, tremolo;
    int32_t firstCode;
  };
  for (const Case c : {Case{"run alone", false, false, 0}, Case{"trill first", true, false, 3000},
                       Case{"tremolo first", false, true, 4000}}) {
    SCOPED_TRACE(c.name);
    StaffHandle staff = Staff(kStandardStaff, 60, kQuarterTicks);
    SymbolAttributeRecord* r = Record(staff);
    r->play.runKind = 1;
    r->play.runCount = -4;
    // A chromatic run of -4 gives the note itself with code 0 and three run notes below it.
    r->trillFlag = c.trill;
    r->trillOption = 0;
    r->trill[0] = 32;
    // Even at 0 percent the first pair is played, provided the note has room for it and the tail.
    r->trill[1] = 0;
    r->trillInterval = 2;
    r->tremoloFlag = c.tremolo;
    r->tremoloValue = 64;
    Schedule(staff);
    const std::vector<Note> notes = Pending(staff);
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.front().code, c.firstCode);
    int32_t runNotes = 0;
    // A plain note also has code 0, so the first code alone would not prove that the run was
    // played.
    for (const Note& n : notes) runNotes += n.code >= 6000;
    EXPECT_EQ(runNotes, c.trill || c.tremolo ? 0 : 3);
  }
}

// A note tied by a flagged tie to the next: with links it plays the
// strokes, without them its own note; the note it ties to plays nothing
// of its own either way.
TEST_F(ScheduleOne, AFlaggedTieStartsTheTremoloAndSilencesItsEnd) {
  b_.Measures(2);
  StaffHandle staff = b_.AddStaff(kStandardStaff);
  b_.Note(staff, 0, 60, kQuarterTicks).Note(staff, kQuarterTicks, 64, kQuarterTicks).Refresh();
  SetElementLinkOut(staff, 0, 1, nullptr, kLinkTie);
  SetElementLinkIn(staff, 1, 1, nullptr, kLinkTie);
  // Setting the links has already given the symbol its record, so it is fetched here and not
  // created.
  SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(staff, 0);
  ASSERT_NE(r, nullptr);
  r->tie.bytes[2] = 1;
  r->play.linkCount = 1;
  r->play.linkFlag = 1;
  r->play.strokeCounts[0] = 1;  // eighths
  for (int16_t withLinks : {int16_t{1}, int16_t{0}}) {
    SCOPED_TRACE(withLinks);
    StaffPlayState& state = (*staff)->playState;
    // Both passes use the same staff, so the first pass's notes must be removed before the second
    // is compared.
    state.PendingCount = 0;
    state.NextSymbolTime = 0;
    ScheduleSymbolNotes(staff, &state, 0, GetStaffSymbol(staff, 0), 0, withLinks);
    // The second note begins a quarter later, and the scheduler is given a symbol's time through
    // the play state, not as an argument.
    state.NextSymbolTime = kQuarterTicks;
    ScheduleSymbolNotes(staff, &state, 1, GetStaffSymbol(staff, 1), 0, withLinks);
    state.NextSymbolTime = 0;
    // A stroke count of 1 halves the quarter to 20160 ticks, and the strokes fill both notes up to
    // 80640. The answering strokes also have pitch -1 here, so just their ticks and codes set them
    // apart. Without links the single entry shows that the second call added nothing.
    const std::vector<Note> expected =
        withLinks ? std::vector<Note>{{2000, 0, 20160, -1, 0}, {2001, 40320, 60480, -1, 0}, {2002, 20160, 40320, -1, 0},
                                      {2003, 60480, 80640, -1, 0}}
                  : std::vector<Note>{{0, 0, 40320, -1, 0}};
    EXPECT_EQ(Pending(staff), expected);
  }
}

}  // namespace
