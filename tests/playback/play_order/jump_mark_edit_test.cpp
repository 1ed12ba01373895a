/*
 * Edits jump marks by template number and tick, then reads them back from the score to check where
 * they landed and what they carry. The tests on a score each start from a fresh one of eight
 * measures; the text-code test works on template copies without a score. Bar and placement depend
 * on which half of a measure the tick falls in, so TickIn supplies positions near either bar line.
 * Mark indexes are positions in a sorted list, which an insertion or deletion can shift, so Mark
 * looks the record up again at each check.
 */
#include <gtest/gtest.h>

#include <string>

#include "playback/play_order/jump_mark_edit.h"
#include "playback/playback_fixture.h"
#include "score/structure/score_maintenance.h"

namespace {

constexpr int32_t kBar = kWholeTicks;

// Lands 100 ticks inside either end of the measure, so the half is never in doubt: measure 5 gives
// 5 * kBar + 100 or 6 * kBar - 100. This relies on all bars being kBar long, so a score with a
// signature change would need other ticks.
int32_t TickIn(int32_t measure, bool firstHalf) { return measure * kBar + (firstHalf ? 100 : kBar - 100); }

// The reference points into the score's own list. Use it within one expression and do not keep it
// across a call that adds or deletes marks.
const JumpMark& Mark(ScoreHandle score, int32_t index) { return GetJumpMarks(score)[index]; }

TEST(JumpMarks, AddingAtAMarkOfTheSameClassExtendsIt) {
  ScoreBuilder b;
  b.Measures(8);
  const int32_t volta = AddJumpMark(b.score(), 9, TickIn(3, true), false);
  ASSERT_GE(volta, 0);
  EXPECT_EQ(Mark(b.score(), volta).endingFlags[0], 1);  // no earlier volta: ending 1
  // The same template at the same tick returns the existing index and sets the next ending flag
  // instead of adding a record, which the count of 1 below confirms.
  EXPECT_EQ(AddJumpMark(b.score(), 9, TickIn(3, true), false), volta);
  EXPECT_EQ(Mark(b.score(), volta).endingFlags[0], 1);
  EXPECT_EQ(Mark(b.score(), volta).endingFlags[1], 1);  // endings 1 and 2
  EXPECT_EQ(CountJumpMarks(b.score()), 1);

  const int32_t repeat = AddJumpMark(b.score(), 4, TickIn(5, false), false);
  EXPECT_EQ(Mark(b.score(), repeat).passLimit, 1);
  // The second repeat end raises the pass limit from 1 to 2, and the text now carries $P; a limit
  // of 1 is written as a plain x.
  const int32_t again = AddJumpMark(b.score(), 4, TickIn(5, false), false);
  EXPECT_EQ(Mark(b.score(), again).passLimit, 2);
  EXPECT_STREQ(Mark(b.score(), again).text, "x$P");

  // A later volta takes the ending after the last one's highest.
  const int32_t later = AddJumpMark(b.score(), 9, TickIn(4, true), false);
  EXPECT_EQ(Mark(b.score(), later).endingFlags[2], 1);
  EXPECT_EQ(Mark(b.score(), later).endingFlags[0], 0);
}

TEST(JumpMarks, SegnosAndCodasAreNumberedInTurn) {
  ScoreBuilder b;
  b.Measures(8);
  const int32_t first = AddJumpMark(b.score(), 11, TickIn(1, true), false);
  EXPECT_EQ(Mark(b.score(), first).number, 0);
  EXPECT_STREQ(Mark(b.score(), first).text, "$S");
  // Number 0 is not shown in the text, so $N joins it only from the second segno on.
  const int32_t second = AddJumpMark(b.score(), 11, TickIn(4, true), false);
  EXPECT_EQ(Mark(b.score(), second).number, 1);
  EXPECT_STREQ(Mark(b.score(), second).text, "$S$N");
  // Codas have a count of their own: after two segnos the first coda still gets 0, and the next
  // free numbers are 2 for segnos and 1 for codas.
  const int32_t coda = AddJumpMark(b.score(), 12, TickIn(6, true), false);
  EXPECT_EQ(Mark(b.score(), coda).number, 0);
  EXPECT_EQ(NextSegnoCodaNumber(b.score(), false), 2);
  EXPECT_EQ(NextSegnoCodaNumber(b.score(), true), 1);
}

TEST(JumpMarks, SnappingMovesMarksToTheNearerBarLine) {
  struct Case {
    const char* name;
    int32_t templateIndex;
    int32_t measure;
    bool firstHalf;
    int32_t bar;
    uint32_t placement;
  };
  const Case cases[] = {
      {"D.C. in the first half ends the bar before", 15, 5, true, 4, kJumpAtEnd},
      {"D.C. in the second half ends its own bar", 15, 5, false, 5, kJumpAtEnd},
      {"repeat start in the second half opens the next bar", 3, 5, false, 6, kJumpAfterBar},
      {"repeat start in the first half opens its own bar", 3, 5, true, 5, kJumpAfterBar},
      {"an end mark in measure 0 stays there", 15, 0, true, 0, kJumpAtEnd},
      {"bar lines go to the nearer end, unsnapped", 6, 5, false, 5, kJumpAtEnd},
      {"bar lines go to the nearer end, unsnapped (start)", 6, 5, true, 5, kJumpBeforeBar},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScoreBuilder b;
    b.Measures(8);
    // Snapping is on for all these cases. In the first half of measure 5 the tick is 5 * kBar +
    // 100: D.C. goes back to the end of bar 4, while a repeat start stays at bar 5. The bar line
    // template keeps bar 5 in both of its cases, and only the placement differs.
    const int32_t index = AddJumpMark(b.score(), c.templateIndex, TickIn(c.measure, c.firstHalf), true);
    ASSERT_GE(index, 0);
    EXPECT_EQ(Mark(b.score(), index).bar, c.bar);
    EXPECT_EQ(Mark(b.score(), index).placement, c.placement);
  }
  ScoreBuilder far;
  far.Measures(8);
  // A tick in measure 7999 of an eight-measure score yields no mark, and the caller gets -1
  // instead of an index.
  EXPECT_EQ(AddJumpMark(far.score(), 15, 7999 * kBar + 100, false), -1);
}

TEST(JumpMarks, TheEraserRemovesTheNearerBarLineSign) {
  struct Case {
    const char* name;
    bool startSign;  // a repeat start at measure 3, else a repeat end at measure 2
    int32_t measure;
    bool firstHalf;
    bool removed;
  };
  const Case cases[] = {
      {"first half: the bar's start sign", true, 3, true, true},
      {"first half: else the end sign of the bar before", false, 3, true, true},
      {"second half: the next bar's start sign", true, 2, false, true},
      {"second half: else its own end sign", false, 2, false, true},
      {"nothing near", true, 5, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScoreBuilder b;
    b.Measures(8);
    if (c.startSign) AddJumpMark(b.score(), 3, TickIn(3, true), false);
    else AddJumpMark(b.score(), 4, TickIn(2, false), false);
    ASSERT_EQ(CountJumpMarks(b.score()), 1);
    // Erasing returns -1 whether or not a sign was removed, so only the count tells the outcome.
    // In the second half of measure 2, a start sign at bar 3 is taken if there is one, else the
    // end sign of bar 2.
    EXPECT_EQ(AddJumpMark(b.score(), kEraserTemplate, TickIn(c.measure, c.firstHalf), false), -1);
    EXPECT_EQ(CountJumpMarks(b.score()), c.removed ? 0 : 1);
  }
}

TEST(JumpMarks, MarksStaySortedByBarAndAnchor) {
  ScoreBuilder b;
  b.Measures(8);
  // The marks are added out of order: the repeat start of bar 2 must move ahead of the D.C., and
  // the volta start of bar 4 must come before the two marks at that bar's end.
  AddJumpMark(b.score(), 15, TickIn(4, false), false);  // D.C. at the end of 4
  AddJumpMark(b.score(), 3, TickIn(2, true), false);    // repeat start at 2
  AddJumpMark(b.score(), 9, TickIn(4, true), false);    // volta at 4
  AddJumpMark(b.score(), 10, TickIn(4, false), false);  // volta end at 4
  ASSERT_EQ(CountJumpMarks(b.score()), 4);
  const uint32_t kinds[] = {kJumpRepeatStart, kJumpVoltaStart, kJumpDaCapo, kJumpVoltaEnd};
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(Mark(b.score(), i).kind, kinds[i]) << i;
  EXPECT_EQ((*b.score())->lastMeasureMark, 4);
  EXPECT_EQ(FindJumpMarkFrom(b.score(), 0, -1, kJumpDaCapo, -1), 2);
  // The last argument picks the side of the bar: 1 finds the D.C. at the end of bar 4, 0 the volta
  // start at its beginning.
  EXPECT_EQ(FindJumpMarkInMeasure(b.score(), 0, 4, 1), 2);
  EXPECT_EQ(FindJumpMarkInMeasure(b.score(), 0, 4, 0), 1);
  // End-placed marks count for the following bar.
  EXPECT_EQ(FindNextJumpMarkAtBar(b.score(), 0, 5), 2);
}

TEST(JumpMarks, NumbersAndLimitsKeepTheirTextCodes) {
  JumpMark ds = GetJumpMarkTemplate(16);  // "Dal Segno $S"
  SetMarkNumber(&ds, 2);
  EXPECT_STREQ(ds.text, "Dal Segno $S$N");
  // Number 0 is the unnumbered form, so setting it takes $N out again and leaves the rest of the
  // text alone.
  SetMarkNumber(&ds, 0);
  EXPECT_STREQ(ds.text, "Dal Segno $S");
  JumpMark go = GetJumpMarkTemplate(0);
  go.kind = kJumpToMeasure;
  SetMarkNumber(&go, 7);
  EXPECT_STREQ(go.text, "$N");
  JumpMark repeat = GetJumpMarkTemplate(4);
  SetMarkPassLimit(&repeat, 3);
  EXPECT_STREQ(repeat.text, "x$P");
  SetMarkPassLimit(&repeat, 1);
  EXPECT_STREQ(repeat.text, "x");  // only the code goes
  JumpMark everyOther = GetJumpMarkTemplate(15);
  // Under this condition the limit goes in front of the text, as $P$T and a comma, and not behind
  // it as for the repeat end.
  everyOther.condition = kPassAtLimit;
  SetMarkPassLimit(&everyOther, 2);
  EXPECT_STREQ(everyOther.text, "$P$T,Da Capo");
}

TEST(JumpMarks, DeletingARepeatStartNarrowsTheStartSpace) {
  ScoreBuilder b;
  b.Measures(8);
  const int32_t index = AddJumpMark(b.score(), 3, TickIn(2, true), false);
  SetMeasureStartSpace(b.score(), 2, 60);
  DeleteJumpMark(b.score(), index, true);
  // The space shrinks by 24, from 60 to 36. In the second round 30 - 24 would leave 6, so the
  // floor of 16 applies.
  EXPECT_EQ(GetMeasureStartSpace(b.score(), 2), 36);
  EXPECT_EQ(CountJumpMarks(b.score()), 0);
  EXPECT_EQ((*b.score())->jumpMarks, nullptr);  // an empty list is freed
  const int32_t small = AddJumpMark(b.score(), 3, TickIn(2, true), false);
  SetMeasureStartSpace(b.score(), 2, 30);
  DeleteJumpMark(b.score(), small, true);
  EXPECT_EQ(GetMeasureStartSpace(b.score(), 2), 16);  // at least 16 kept
}

TEST(JumpMarks, RemovingMeasuresTakesTheirMarksAndMovesTheRest) {
  ScoreBuilder b;
  b.Measures(8);
  AddJumpMark(b.score(), 3, TickIn(1, true), false);
  AddJumpMark(b.score(), 4, TickIn(3, false), false);
  AddJumpMark(b.score(), 15, TickIn(6, false), false);
  // The last argument is a count, not an end measure. The repeat end in bar 3 goes with its
  // measure, and the D.C. moves from bar 6 to 6 - 3 = 3, which also becomes lastMeasureMark.
  RemoveJumpMarksInRange(b.score(), 2, 3);  // measures 2, 3, 4
  ASSERT_EQ(CountJumpMarks(b.score()), 2);
  EXPECT_EQ(Mark(b.score(), 0).bar, 1);
  EXPECT_EQ(Mark(b.score(), 1).bar, 3);
  EXPECT_EQ((*b.score())->lastMeasureMark, 3);
  MoveEndMarksToNextBar(b.score(), 3);
  EXPECT_EQ(Mark(b.score(), 1).bar, 4);
}

}  // namespace
