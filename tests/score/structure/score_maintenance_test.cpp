/*
 * Exercises the upkeep of a score's measure table: the dirty bits that record pending work, the
 * refresh that carries it out, and the edits that append, insert, delete, re-sign and lay out
 * measures. Most tests build a score with ScoreBuilder, edit it, refresh it so that start times,
 * numbers and widths are worked out again, and then read the main table through Entry. The tests
 * with views check that a view's own table follows the main one, and those with failing
 * allocations check that a refused edit leaves the score as it was.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "score/objects/jump_marks.h"
#include "score/score_handles.h"
#include "score/score_host.h"
#include "score/structure/score_maintenance.h"
#include "support/score_builder.h"
#include "support/test_support.h"

namespace {

// Score time in ticks: Q is a quarter note and W four of them, 4 x 40320 = 161280, the length of a
// 4/4 measure. While every measure is in 4/4, measure m therefore starts at m x W.
constexpr int32_t Q = 40320;
constexpr int32_t W = 161280;

// The reference points into the block behind the handle, so it must be fetched again after a call
// that may resize the table. The insertion test below does so once InsertMeasures has returned.
MeasureEntry& Entry(ScoreHandle s, int32_t m) { return (*(*s)->measureTables[0])[m]; }

TEST(DirtyBits, TheLockHoldsMarksAndRefreshes) {
  ScoreBuilder b;
  ScoreHandle s = b.score();
  EXPECT_EQ(0, (*s)->dirtyBits);
  // The lock counts its holders, so two begins need two ends. A mark made while it is held is
  // dropped, not queued: the bits are still 0 after both ends, and timing is raised by a mark of
  // its own.
  BeginScoreUpdate(s);
  BeginScoreUpdate(s);
  MarkScoreDirty(s, kDirtyAll);
  EXPECT_EQ(0, (*s)->dirtyBits);
  EndScoreUpdate(s);
  EndScoreUpdate(s);
  EndScoreUpdate(s);  // unbalanced: stays at 0
  EXPECT_EQ(0, (*s)->updateLock);
  MarkScoreDirty(s, kDirtyTiming);
  BeginScoreUpdate(s);
  RefreshDirtyScore(s, kDirtyAll);
  EXPECT_EQ(kDirtyTiming, (*s)->dirtyBits);  // pending until the lock is released
  EndScoreUpdate(s);
  RefreshDirtyScore(s, kDirtyPages);  // shares no bit
  EXPECT_EQ(kDirtyTiming, (*s)->dirtyBits);
  RefreshDirtyScore(s, kDirtyTiming);
  EXPECT_EQ(0, (*s)->dirtyBits);
  // A masked bit is held back when marks arrive, so marking everything raises only the pages and
  // timing bits.
  SetScoreDirtyMask(s, kDirtyContent);
  MarkScoreDirty(s, kDirtyAll);
  EXPECT_EQ(kDirtyPages | kDirtyTiming, (*s)->dirtyBits);
  SetScoreDirtyMask(s, 0);  // lifting a mask that held bit 1 raises it
  EXPECT_EQ(kDirtyAll, (*s)->dirtyBits);
  // Nothing is compared afterwards; the check is that a null score is accepted.
  MarkScoreDirty(nullptr, kDirtyAll);
}

// The fake engraving records what each step saw.
std::vector<std::string> gSteps;
// The page step is handed only a document, so the test leaves its score here for RecordPages to
// look at the bits.
ScoreHandle gWatched = nullptr;
void RecordMetrics(ScoreHandle s) {
  // The measure table is complete, timed and laid out before the staff metrics.
  const int32_t n = (*s)->measureCount;
  // Tied to the one test that installs it: a note in measure 12 needs 13 measures, the last
  // starting at 12 x W and lying to the right of measure 11. The count is compared first, so Entry
  // is not asked for a measure the table lacks.
  const bool timed = n == 13 && Entry(s, 12).startTick == 12u * W && Entry(s, 12).xStart > Entry(s, 11).xStart;
  gSteps.push_back(std::string("metrics") + (timed ? " after timing" : " before timing"));
}
void RecordFrames(DocumentRecord*) { gSteps.push_back("frames"); }
void RecordPages(DocumentRecord*) {
  gSteps.push_back(gWatched && ((*gWatched)->dirtyBits & kDirtyPages) ? "pages, bit still raised" : "pages");
}

TEST(DirtyBits, RefreshWorksInTheFixedOrder) {
  ScoreEngravingProcs procs{};
  procs.ComputeScoreLayoutMetrics = RecordMetrics;
  procs.UpdateViewStaffFrames = RecordFrames;
  procs.PreparePageLayoutForView = RecordPages;
  ScopedScoreEngraving host(procs);
  ScoreBuilder b;
  gWatched = b.score();
  ScoreHandle s = b.score();
  (*s)->targetMeasureCount = 8;
  StaffHandle staff = b.AddStaff();
  b.Note(staff, 12 * W, 60, Q);  // content up to measure 12
  // Building the score may already have run the recorders; only the steps of the refresh below are
  // to be compared.
  gSteps.clear();
  MarkScoreDirty(s, kDirtyAll);
  RefreshDirtyScore(s, kDirtyAll);
  // The frames are updated twice, before the pages are prepared and again after. The plain "pages"
  // entry also shows that the pages bit was lowered before that step ran.
  EXPECT_EQ((std::vector<std::string>{"metrics after timing", "frames", "pages", "frames"}), gSteps);
  EXPECT_EQ(13, (*s)->measureCount);
  EXPECT_EQ(13, (*s)->targetMeasureCount);
  EXPECT_EQ(0, (*s)->dirtyBits);
  EXPECT_EQ(0, (*s)->updateLock);
}

TEST(DirtyBits, TimingAloneExtendsTheTableToTheContent) {
  ScoreBuilder b;
  ScoreHandle s = b.score();
  (*s)->targetMeasureCount = 8;
  StaffHandle staff = b.AddStaff();
  b.Note(staff, 12 * W, 60, Q);
  MarkScoreDirty(s, kDirtyTiming);
  (*s)->dirtyBits = kDirtyTiming;
  // The bits were overwritten above, so timing is the only work pending, whatever building the
  // score raised. It alone must grow the table from the target of 8 to the 13 measures that a note
  // in measure 12 needs.
  RefreshDirtyScore(s, kDirtyTiming);
  EXPECT_EQ(13, (*s)->measureCount);
  EXPECT_EQ(13, (*s)->targetMeasureCount);
  EXPECT_EQ(12u * W, Entry(s, 12).startTick);
}

TEST(Measures, ExtendingNeverLeavesOneToMost) {
  ScoreBuilder b;
  ScoreHandle s = b.score();
  (*s)->targetMeasureCount = 9000;
  // No staff was added, so only the limits act: a target of 9000 comes down to kMaxMeasureCount,
  // and one of 0 comes up to 1.
  ExtendMeasureCountToContent(s, false);
  EXPECT_EQ(kMaxMeasureCount, (*s)->targetMeasureCount);
  (*s)->targetMeasureCount = 0;
  ExtendMeasureCountToContent(s, false);
  EXPECT_EQ(1, (*s)->targetMeasureCount);
}

TEST(Measures, CompoundSignaturesAppendTheirSum) {
  ScoreBuilder b;
  ScoreHandle s = b.score();
  TimeSignature ts;
  MakeDefaultTimeSignature(&ts);
  // A 3+2 signature carries its first part in both numerator and partA. Its length comes from both
  // parts, so the appended measures are written as a plain 5/4 lasting 5 x Q, and measure 0 has
  // the same length.
  ts.numerator = 3;
  ts.denominator = 4;
  ts.partA = 3;
  ts.partB = 2;
  ts.partDenominator = 4;
  ASSERT_EQ(1, ApplyStructuralChange(s, 0, &ts, 1, false));
  ASSERT_EQ(1, AppendMeasures(s, 2));
  (*s)->targetMeasureCount = 3;
  b.Refresh();
  ASSERT_EQ(3, (*s)->measureCount);
  EXPECT_EQ(5, Entry(s, 1).timeSig.numerator);
  EXPECT_EQ(4, Entry(s, 1).timeSig.denominator);
  EXPECT_EQ(5 * Q, GetMeasureDuration(s, 2));
  EXPECT_EQ(5 * Q, GetMeasureSignatureDuration(s, 0));
}

TEST(Measures, Numbering) {
  struct Case {
    const char* name;
    uint8_t thirdShowsNumber;
    std::vector<uint16_t> numbers;
  };
  // Measure 1 restarts the numbering at 10. Measure 2 is not counted and shows 0, or, with its
  // switch set, the 11 that the next counted measure will get. Measure 3 is 11 in both cases,
  // because an uncounted measure does not advance the count.
  const Case cases[] = {{"uncounted third", 0, {1, 10, 0, 11}}, {"uncounted third shows its number", 1, {1, 10, 11, 11}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScoreBuilder b;
    b.Measures(4);
    ScoreHandle s = b.score();
    Entry(s, 1).explicitNumber = 10;
    Entry(s, 2).notCounted = 1;
    Entry(s, 2).numberWhenUncounted = c.thirdShowsNumber;
    NumberMeasures(s);
    std::vector<uint16_t> numbers;
    for (int m = 0; m < 4; ++m) numbers.push_back(Entry(s, m).displayedNumber);
    EXPECT_EQ(c.numbers, numbers);
  }
}

TEST(Measures, InsertingSignedMeasuresMarksTheChanges) {
  ScoreBuilder b;
  b.Measures(8);
  ScoreHandle s = b.score();
  TimeSignature ts;
  MakeDefaultTimeSignature(&ts);
  ts.numerator = ts.partA = 3;
  ts.denominator = ts.partDenominator = 4;
  ASSERT_EQ(1, InsertMeasures(s, 4, 2, true, &ts));
  b.Refresh();
  EXPECT_EQ(10, (*s)->measureCount);
  EXPECT_EQ(10, (*s)->targetMeasureCount);
  // The marks fall on measure 4, where 3/4 begins, and on 6, where the old 4/4 resumes. Measure 5
  // repeats the signature before it and gets none.
  for (int m = 0; m < 10; ++m) EXPECT_EQ(m == 4 || m == 6 ? 1 : 0, Entry(s, m).changeMark) << m;
  // Four measures of 4/4 and two of 3/4 come before measure 6: 645120 + 241920 = 887040.
  EXPECT_EQ(4 * W + 2 * 3 * Q, GetMeasureStartTime(s, 6));
  EXPECT_EQ(0, CheckNbMesures(s));
}

TEST(Measures, AnInsertedMeasureTakesOnlyTheSpacingOfTheMeasureBefore) {
  struct Case {
    const char* name;
    int32_t at;
    int32_t templateMeasure;  // before the insertion
    int32_t duration;
  };
  // The template is the measure before the insertion point, or the old first measure when
  // inserting at 0. With no signature passed in, the new measure also takes the template's length,
  // 3 x Q in the first case and W in the second.
  const Case cases[] = {{"in the middle, after a 3/4 measure", 2, 1, 3 * Q}, {"at the start", 0, 0, W}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScoreBuilder b;
    b.Measures(4).Signature(1, 3, 4);
    b.Refresh();
    ScoreHandle s = b.score();
    MeasureEntry& t = Entry(s, c.templateMeasure);
    t.widthFactor = 1500;
    t.startSpace = 30;
    t.endSpace = 7;
    // These flags belong to the template measure alone. They are set to 1 so that a copy of the
    // whole entry would show up in the zeros expected below.
    t.numberHidden = 1;
    t.numberWhenUncounted = 1;
    t.multiRest = 1;
    t.fixedHeader = 1;
    t.restJoin = 1;
    t.barFlagA = t.barFlagB = t.barFlagC = 1;
    t.changeMark = 1;
    ASSERT_EQ(1, InsertMeasures(s, c.at, 1, false, nullptr));
    b.Refresh();
    const MeasureEntry& m = Entry(s, c.at);
    EXPECT_EQ(1500, m.widthFactor);
    EXPECT_EQ(30, m.startSpace);
    EXPECT_EQ(7, m.endSpace);
    EXPECT_EQ(0, m.numberHidden);
    EXPECT_EQ(0, m.numberWhenUncounted);
    EXPECT_EQ(0, m.multiRest);
    EXPECT_EQ(0, m.fixedHeader);
    EXPECT_EQ(0, m.restJoin + m.barFlagA + m.barFlagB + m.barFlagC);
    EXPECT_EQ(0, m.changeMark);
    if (c.at == 0) {
      EXPECT_EQ(0, Entry(s, 1).changeMark);  // the old first measure no longer starts the signature
    }
    EXPECT_EQ(c.at + 1, m.displayedNumber);
    EXPECT_EQ(c.duration, GetMeasureDuration(s, c.at));
  }
}

TEST(Measures, ASignatureRunsUntilTheNextShownSignature) {
  ScoreBuilder b;
  b.Measures(8);
  ScoreHandle s = b.score();
  b.Refresh();
  Entry(s, 5).changeMark = 1;  // 4/4 shown again at 5
  // The new 3/4 covers measures 2, 3 and 4. Measure 5 had the same 4/4 as its neighbours, so it is
  // the mark raised above that stops the run there.
  ASSERT_EQ(1, SetTimeSignatureAt(s, 2, 3, 4));
  b.Refresh();
  std::vector<int> numerators;
  for (int m = 0; m < 8; ++m) numerators.push_back(Entry(s, m).timeSig.numerator);
  EXPECT_EQ((std::vector<int>{4, 4, 3, 3, 3, 4, 4, 4}), numerators);
  EXPECT_EQ(1, Entry(s, 2).changeMark);
}

TEST(Measures, LayoutStopsAtItsWidthAndKeepsEmptyMeasuresTogether) {
  ScoreBuilder b;
  b.Measures(7);
  ScoreHandle s = b.score();
  b.Refresh();
  const int32_t width = Entry(s, 0).totalWidth;  // every measure is alike
  // The middle of measure 1 lies at 1.5 x width and the limit used below is 2 x width - 10, so the
  // middle is inside only when the width exceeds 20.
  ASSERT_GT(width, 20);
  Entry(s, 2).emptyWidth = 1;
  Entry(s, 3).emptyWidth = 1;
  // No laid-out measure here starts at -7, so an entry the layout did not reach stays
  // recognisable.
  for (int m = 1; m < 7; ++m) Entry(s, m).xStart = -7;  // not written yet
  // Room for the second measure (its middle lies inside), none for the third.
  LayoutMeasures(s, nullptr, (*s)->measureTables[0], 0, 7, 72, 2 * width - 10);
  EXPECT_EQ(width, Entry(s, 1).xStart);
  // The empty measures at the stop are written with no width, and the next
  // measure takes the end as its start.
  for (int m : {2, 3, 4}) {
    SCOPED_TRACE(m);
    EXPECT_EQ(2 * width, Entry(s, m).xStart);
    EXPECT_EQ(static_cast<uint32_t>(m * W), Entry(s, m).startTick);
  }
  EXPECT_EQ(0, Entry(s, 2).totalWidth);
  EXPECT_EQ(0, Entry(s, 3).noteAreaWidth);
  // An empty measure keeps a scale of 1 although its note area is 0.
  EXPECT_FLOAT_EQ(1.0f, Entry(s, 3).noteScale);
  EXPECT_EQ(-7, Entry(s, 5).xStart);
  // Without a limit every measure is laid out; the empty ones take no room.
  LayoutMeasures(s, nullptr, (*s)->measureTables[0], 0, 7, 72, -1);
  // Measures 0 and 1 take a width each and 2 and 3 take none, so 4 starts at two widths; 4 and 5
  // add two more, which puts 6 at four.
  EXPECT_EQ(2 * width, Entry(s, 4).xStart);
  EXPECT_EQ(4 * width, Entry(s, 6).xStart);
}

TEST(Measures, TheSpaceAfterTheNotesComesOutOfTheNoteArea) {
  struct Case {
    int16_t endSpace;
    int32_t noteArea;  // a whole note is 160 wide at 72 dpi
  };
  // scale = 1000 - 1000 x trailing space / 160, and 10 once that is not positive.
  const Case cases[] = {{0, 160}, {20, 140}, {80, 80}, {200, 2}};
  // An end space of 20 gives 1000 - 125 = 875, and 160 x 0.875 = 140. One of 200 would give -250,
  // so 10 is used and 160 x 0.01 = 1.6 comes out as 2.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.endSpace);
    ScoreBuilder b;
    b.Measures(3);
    ScoreHandle s = b.score();
    b.Refresh();
    Entry(s, 1).endSpace = c.endSpace;
    MarkScoreDirty(s, kDirtyContent);
    b.Refresh();
    EXPECT_EQ(c.noteArea, Entry(s, 1).noteAreaWidth);
    EXPECT_EQ(c.endSpace, Entry(s, 1).trailingSpace);
    // In the first three cases note area and trailing space add up to 160, so the notes give up
    // exactly what the space takes. In the last they add up to 202, and the measure grows.
    EXPECT_EQ(Entry(s, 1).notesOffset + c.noteArea + c.endSpace, Entry(s, 1).totalWidth);
  }
}

// The signs of the jump marks that count at a measure's bar get their room
// before its notes: the widest one, and none where no mark counts.
TEST(Measures, AMeasureMakesRoomForTheWidestSignOfItsBarsJumpMarks) {
  ScopedScoreEngraving engraving(
      {.GetJumpMarkSignWidth = [](int32_t mode, ScoreHandle, const JumpMark* m) {
        // Three times the sign makes the expected room easy to trace. Another mode answers -1000,
        // so a query with the wrong one would not match the widths below.
        return mode == 1 ? static_cast<int32_t>(m->sign) * 3 : -1000;
      }});
  ScopedScorePlayback playback({.FindNextJumpMarkAtBar = [](ScoreHandle score, int32_t start, int32_t bar) {
    // Starting the search at a given index lets several marks on one bar be found in turn; -1 says
    // that no further mark sits there.
    for (int32_t k = start; k < (*score)->jumpMarkCount; ++k)
      if (reinterpret_cast<JumpMark*>(*(*score)->jumpMarks)[k].bar == bar) return k;
    return int32_t{-1};
  }});
  ScoreBuilder b;
  b.Measures(4);
  ScoreHandle s = b.score();
  const struct {
    int16_t bar;
    uint32_t sign;
  } kMarks[] = {{1, 2}, {1, 6}, {1, 4}, {3, 8}, {2, 0}};
  auto marks = NewRecordHandle<JumpMark>(5, kJumpMarkTag);
  for (int32_t i = 0; i < 5; ++i) {
    (*marks)[i] = JumpMark{};
    (*marks)[i].bar = kMarks[i].bar;
    (*marks)[i].sign = kMarks[i].sign;
  }
  (*s)->jumpMarks = AsHandle(marks);
  (*s)->jumpMarkCount = 5;
  MarkScoreDirty(s, kDirtyContent);
  b.Refresh();
  // Bar 1 has signs 2, 6 and 4, so its room is 6 x 3 = 18; the widest stands between the others,
  // so taking the first or the last would fail. Bar 3 gets 8 x 3 = 24, and the sign 0 at bar 2
  // needs no room.
  const int32_t widths[] = {0, 18, 0, 24};
  // Taking changeWidth out on both sides leaves the room for jump marks as the expected difference
  // between the measures.
  const int32_t plainOffset = Entry(s, 2).notesOffset - Entry(s, 2).changeWidth;
  for (int32_t m = 0; m < 4; ++m) {
    SCOPED_TRACE(m);
    EXPECT_EQ(widths[m], Entry(s, m).jumpMarkWidth);
    if (m > 0) {
      EXPECT_EQ(plainOffset + widths[m], Entry(s, m).notesOffset - Entry(s, m).changeWidth);
    }
  }
}

TEST(Measures, MultiMeasureRests) {
  ScoreBuilder b;
  b.Measures(7);
  ScoreHandle s = b.score();
  b.Refresh();
  // Measures 1 to 3 form one rest: 1 and 2 join onward, 2 and 3 are not counted.
  for (int m : {1, 2}) Entry(s, m).restJoin = Entry(s, m).multiRest = 1;
  for (int m : {2, 3}) Entry(s, m).notCounted = 1;
  Entry(s, 3).multiRest = 1;
  // Measure 5 joins, but 6 is counted: no rest there.
  Entry(s, 5).restJoin = Entry(s, 5).multiRest = 1;
  const bool continued[] = {false, true, true, false, false, false, false};
  for (int m = 0; m < 7; ++m) EXPECT_EQ(continued[m], IsMultiRestContinued(s, m)) << m;
  // The length runs from the measure asked about to the end of its rest, so measure 2 gives only
  // the two measures that remain. Measure 5 continues into nothing and gives just its own.
  EXPECT_EQ(3 * W, GetMultiRestDuration(s, 1));
  EXPECT_EQ(2 * W, GetMultiRestDuration(s, 2));
  EXPECT_EQ(W, GetMultiRestDuration(s, 5));
  EXPECT_EQ(GetMeasureWidth(s, 1) + GetMeasureWidth(s, 2) + GetMeasureWidth(s, 3), GetMultiRestWidth(s, 1));
  // The last measure never continues a rest.
  Entry(s, 6).restJoin = Entry(s, 6).multiRest = 1;
  EXPECT_FALSE(IsMultiRestContinued(s, 6));
  Entry(s, 1).multiRest = 0;
  // restJoin is still set on measure 1, but it does not continue a rest without multiRest.
  EXPECT_FALSE(IsMultiRestContinued(s, 1));
}

TEST(Measures, DeletingKeepsAtLeastOne) {
  ScoreBuilder b;
  b.Measures(5).Signature(3, 2, 4);
  ScoreHandle s = b.score();
  ASSERT_EQ(1, DeleteMeasures(s, 1, 2));
  b.Refresh();
  EXPECT_EQ(3, (*s)->measureCount);
  // The old measure 3 has moved up to 1 with its 2/4 and now follows a single 4/4 measure.
  EXPECT_EQ(2 * Q, GetMeasureDuration(s, 1));
  EXPECT_EQ(W, GetMeasureStartTime(s, 1));
  ASSERT_EQ(1, DeleteMeasures(s, 0, 50));  // every measure: all but one go
  b.Refresh();
  EXPECT_EQ(1, (*s)->measureCount);
  // A count that is too large is cut down, as above, but deleting the last remaining measure is
  // refused, and so is a start beyond the end or before 0.
  EXPECT_EQ(0, DeleteMeasures(s, 0, 1));
  EXPECT_EQ(0, DeleteMeasures(s, 7, 1));
  EXPECT_EQ(0, DeleteMeasures(s, -1, 1));
  EXPECT_EQ(1, (*s)->measureCount);
  EXPECT_EQ(0, CheckNbMesures(s));
}

TEST(Measures, SignaturesWithoutATimeAreRefused) {
  ScoreBuilder b;
  b.Measures(2);
  ScoreHandle s = b.score();
  // The pairs cover zero and negative parts, numerators above 128, and denominators that are no
  // power of two or exceed 64; 128/64 below sits on both limits and is accepted. 13316 is 52 x 256
  // + 4, so cut to eight bits it would pass for a 4.
  const std::pair<int, int> refused[] = {{0, 4}, {4, 0}, {-3, 4}, {3, -4}, {129, 4}, {13316, 4}, {3, 5}, {3, 128}};
  for (auto [numerator, denominator] : refused) {
    SCOPED_TRACE(testing::Message() << numerator << "/" << denominator);
    EXPECT_EQ(0, SetTimeSignatureAt(s, 1, numerator, denominator));
    EXPECT_EQ(4, Entry(s, 1).timeSig.numerator);
    EXPECT_EQ(4, Entry(s, 1).timeSig.denominator);
  }
  EXPECT_EQ(1, SetTimeSignatureAt(s, 1, 128, 64));
}

TEST(Measures, AppendingThatRunsOutOfMemoryLeavesTheScore) {
  AlertRecorder alerts;
  ScoreBuilder b;
  b.Measures(3);
  ScoreHandle s = b.score();
  const int16_t count = (*s)->measureCount;
  const uint16_t bits = (*s)->dirtyBits;
  FailNextAllocationsForTesting(4);
  EXPECT_EQ(0, AppendMeasures(s, 3000));
  // Disarms failures that were not used up, since the last append below must succeed.
  FailNextAllocationsForTesting(0);
  EXPECT_EQ(count, (*s)->measureCount);
  EXPECT_EQ(count, RecordCount((*s)->measureTables[0]));
  // A refused append must not leave new work pending either.
  EXPECT_EQ(bits, (*s)->dirtyBits);
  EXPECT_EQ(0, AppendMeasures(s, 0));
  EXPECT_EQ(0, AppendMeasures(s, -5));
  EXPECT_EQ(1, AppendMeasures(s, 1));
}

TEST(Measures, AnInsertionBeforeTheStartThatRunsOutOfMemoryIsUndoneInEveryView) {
  AlertRecorder alerts;
  ScoreBuilder b;
  b.Measures(4);
  ScoreHandle s = b.score();
  b.AddView();
  // The main table has room already; the view's table must grow, and cannot.
  ASSERT_TRUE(ResizeRecordHandle((*s)->measureTables[0], 6));
  (*(*s)->measureTables[0])[0].widthFactor = 1234;
  FailNextAllocationsForTesting(1);
  EXPECT_EQ(0, InsertMeasures(s, -3, 2, false, nullptr));
  FailNextAllocationsForTesting(0);
  EXPECT_EQ(4, (*s)->measureCount);
  EXPECT_EQ(1234, (*(*s)->measureTables[0])[0].widthFactor);
}

TEST(Measures, LayingOutWithTimingPendingKeepsTheTableInPlace) {
  ScoreBuilder b;
  b.Measures(4);
  b.Refresh();
  ScoreHandle s = b.score();
  // A refresh started half-way through would grow the very table being laid out.
  (*s)->targetMeasureCount = 2000;
  MarkScoreDirty(s, kDirtyTiming);
  LayoutMeasures(s, nullptr, (*s)->measureTables[0], 0, 4, 72, -1);
  // The layout must leave the lock as it found it, or later marks and refreshes would be held
  // back.
  EXPECT_EQ(0, (*s)->updateLock);
  EXPECT_LT(Entry(s, 0).xStart, Entry(s, 1).xStart);
  EXPECT_LT(Entry(s, 2).xStart, Entry(s, 3).xStart);
}

TEST(Measures, EditsReachEveryView) {
  ScoreBuilder b;
  b.Measures(4);
  ScoreHandle s = b.score();
  const int32_t view = b.AddView();
  DocumentRecord* doc = b.document();
  ASSERT_EQ(1, AppendMeasures(s, 2));
  (*s)->targetMeasureCount = 6;  // appending leaves the target to its caller
  // No refresh has run at this point, nor after the insertion below: the edits themselves change
  // the view's table together with the main one.
  EXPECT_EQ(6, (*s)->measureCount);
  EXPECT_EQ(6, (*doc->scoreViews)[view].measureCount);
  EXPECT_EQ(6, RecordCount((*doc->scoreViews)[view].measureTable));
  TimeSignature ts;
  MakeDefaultTimeSignature(&ts);
  ts.numerator = ts.partA = 2;
  ASSERT_EQ(1, InsertMeasures(s, 1, 1, true, &ts));
  EXPECT_EQ(7, (*doc->scoreViews)[view].measureCount);
  EXPECT_EQ(2, (*(*doc->scoreViews)[view].measureTable)[1].timeSig.numerator);
  ASSERT_EQ(1, DeleteMeasures(s, 0, 3));
  b.Refresh();
  EXPECT_EQ(4, (*s)->measureCount);
  EXPECT_EQ(4, (*doc->scoreViews)[view].measureCount);
  EXPECT_EQ(0, CheckNbMesures(s));
  // The view's table is its own.
  EXPECT_NE((*s)->measureTables[0], (*doc->scoreViews)[view].measureTable);
}

}  // namespace
