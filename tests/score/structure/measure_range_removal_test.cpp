/*
 * Checks that removing a run of measures reaches what is tied to them: symbols, attribute changes,
 * events, staff objects, texts, the layout measure and the printed page ranges. RemovalFixture
 * builds two staves of six measures, selects the first and installs hooks that log to gCalls, so
 * that the order of calls can be compared. The tests call RemoveMeasureRange with a zero-based
 * first measure, a count, a switch each for selected and unselected staves, and a mask of what to
 * remove, then read the staves back. The last test calls the page range arithmetic directly.
 */
#include "score/structure/measure_range_removal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "score/time/key_signatures.h"
#include "score/time/measure_attributes.h"
#include "score/objects/object_anchors.h"
#include "score/score_host.h"
#include "score/structure/score_maintenance.h"
#include "score/objects/staff_objects.h"
#include "support/score_builder.h"

namespace {

constexpr int32_t W = 161280;

// Takes in rests and fillers too, so a match with the note pitches alone also proves that no gap
// was filled in their place.
std::vector<int> Pitches(StaffHandle staff) {
  std::vector<int> out;
  for (const SymbolSpan& s : StaffSpans(staff)) out.push_back(s.pitch);
  return out;
}

// On the fixture's selected staff this gives 0 and 4 before a removal; the fixture sets the change
// at 4.
std::vector<int> ChangeMeasures(StaffHandle staff) {
  std::vector<int> out;
  for (int32_t i = 0; i < CountAttributeChanges(staff); ++i) out.push_back(GetAttributeChange(staff, i)->measure);
  return out;
}

// Shared with hooks that capture nothing. The fixture's constructor empties it, so a test sees
// only the calls since its latest fixture was made.
std::vector<std::string> gCalls;
// Has to be set again for each new fixture, because each one builds its own staves.
StaffHandle gSelected = nullptr;

struct RemovalFixture {
  ScoreBuilder b;
  StaffHandle selected;
  StaffHandle other;
  ScopedScorePlayback playback{[] {
    ScorePlaybackProcs p{};
    p.RemoveJumpMarksInRange = [](ScoreHandle, int32_t f, int32_t n) {
      gCalls.push_back("jumps " + std::to_string(f) + " " + std::to_string(n));
    };
    p.RemovePlayOrderRange = [](DocumentRecord*, int32_t f, int32_t n) {
      gCalls.push_back("order " + std::to_string(f) + " " + std::to_string(n));
    };
    return p;
  }()};
  ScopedObjectAnchorProcs anchors{[] {
    ObjectAnchorProcs p{};
    p.NumberStaffSymbols = [](ScoreHandle) { gCalls.push_back("preserve"); };
    p.chordDiagrams.Restore = [](ScoreHandle, int16_t, Handle) { gCalls.push_back("restore"); };
    return p;
  }()};
  RemovalFixture() {
    gCalls.clear();
    b.Measures(6);
    selected = b.AddStaff();
    other = b.AddStaff();
    for (int32_t m = 0; m < 6; ++m) {
      // The pitch tells the original measure: 63 in second place means that measure 3 has moved to
      // measure 1.
      b.Note(selected, m * W, 60 + m, W);
      b.Note(other, m * W, 70 + m, W);
    }
    // The key change and the event both stand at measure 4, behind the range 1 to 2 that most
    // tests remove, so they arrive at 2 if they are moved.
    KeyRecord g;
    MakeKeySignature(1, 1, &g);
    SetMeasureAttributes(b.score(), selected, 4, &g, nullptr, 0, kKeyChangeShown, 0, -1);
    SetStaffMeasureEvent(selected, 'G', 4, 11);
    (*b.score())->selFirstStaff = 0;
    (*b.score())->selLastStaff = 0;
    b.Refresh();
  }
  ScoreHandle s() { return b.score(); }
};

TEST(MeasureRangeRemoval, TheSelectedStavesLoseTheRangeAndTheMeasuresGo) {
  RemovalFixture f;
  RemoveMeasureRange(f.s(), 1, 2, true, false, kRemoveSymbols | kRemoveAttributeChanges | kRemoveJumpMarks, true);
  EXPECT_EQ((std::vector<int>{60, 63, 64, 65}), Pitches(f.selected));
  EXPECT_EQ((std::vector<int>{70, 71, 72, 73, 74, 75}), Pitches(f.other));  // not selected
  EXPECT_EQ((std::vector<int>{0, 2}), ChangeMeasures(f.selected));
  EXPECT_EQ(11, FindStaffMeasureEvent(f.selected, 'G', 2, 2));  // events move on every staff
  EXPECT_EQ(0, FindStaffMeasureEvent(f.selected, 'G', 4, 4));
  // Jump marks and play order receive the same first measure and count, between the preserving and
  // the restoring call.
  EXPECT_EQ((std::vector<std::string>{"preserve", "jumps 1 2", "order 1 2", "restore"}), gCalls);
  RefreshDirtyScore(f.s(), kDirtyAll);
  EXPECT_EQ(6, (*f.s())->measureCount);  // the unselected staff still fills six
}

// A staff that takes part keeps four of its six whole notes. The play order is cut in each row,
// even with both switches off, and no jump entry appears because the mask lacks kRemoveJumpMarks.
TEST(MeasureRangeRemoval, TheStavesTakingPartFollowTheTwoSwitches) {
  struct Case {
    bool selected, unselected;
    size_t selectedLeft, otherLeft;
  };
  for (const Case& c : {Case{false, true, 6, 4}, Case{true, true, 4, 4}, Case{false, false, 6, 6}}) {
    SCOPED_TRACE(testing::Message() << c.selected << c.unselected);
    RemovalFixture f;
    RemoveMeasureRange(f.s(), 1, 2, c.selected, c.unselected, kRemoveSymbols, false);
    EXPECT_EQ(c.selectedLeft, Pitches(f.selected).size());
    EXPECT_EQ(c.otherLeft, Pitches(f.other).size());
    EXPECT_EQ((std::vector<int>{0, 4}), ChangeMeasures(f.selected));  // mask without 0x800
    EXPECT_EQ((std::vector<std::string>{"preserve", "order 1 2", "restore"}), gCalls);
  }
}

TEST(MeasureRangeRemoval, ARangeOutsideTheScoreDoesNothingAndALongOneIsCut) {
  // An empty count, a negative start and a start equal to the number of measures are turned down
  // before a hook is called.
  for (auto [first, count] : {std::pair{1, 0}, std::pair{-1, 2}, std::pair{6, 1}}) {
    SCOPED_TRACE(first);
    RemovalFixture f;
    RemoveMeasureRange(f.s(), first, count, true, true, kRemoveSymbols, true);
    EXPECT_EQ(6u, Pitches(f.selected).size());
    EXPECT_TRUE(gCalls.empty());
  }
  RemovalFixture f;
  // From measure 4 only two of the six measures are left, so the count of 100 becomes 2.
  RemoveMeasureRange(f.s(), 4, 100, true, true, kRemoveSymbols, false);
  EXPECT_EQ((std::vector<int>{60, 61, 62, 63}), Pitches(f.selected));
  EXPECT_EQ("order 4 2", gCalls[1]);
}

TEST(MeasureRangeRemoval, StaffObjectsAndTextsBeforeInsideAndAfterTheRange) {
  // Measures 1 and 2 go: ticks W..3W close up.
  struct Case {
    const char* what;
    int32_t start, end, v1, v2;
    bool kept;
    int32_t newStart, newEnd;
  };
  constexpr int32_t Q = 40320;
  // Ticks before W stay, ticks from W to 3W fall on W, and later ones lose 2W: the hairpin from 2W
  // to 4W becomes W to 2W. A mark is created with end 0 and ends Q after its start, so the one at
  // 3W - 1 reaches past the range and is kept. Objects wholly inside the range go.
  const Case cases[] = {
      {"mark before", 0, 0, 70, 70, true, 0, Q},
      {"mark inside", W + 10, 0, 70, 70, false, 0, 0},
      {"mark overhanging the range's end", 3 * W - 1, 0, 70, 70, true, W, W + Q - 1},
      {"mark right after", 3 * W, 0, 70, 70, true, W, W + Q},
      {"mark after", 4 * W + Q, 0, 70, 70, true, 2 * W + Q, 2 * W + 2 * Q},
      {"hairpin into the range", Q, 2 * W, 40, 100, true, Q, W},
      {"hairpin out of the range", 2 * W, 4 * W, 40, 100, true, W, 2 * W},
      {"hairpin inside", W, 2 * W, 40, 100, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RemovalFixture f;
    std::vector<std::string> texts;
    ScoreLyricsProcs lyrics{};
    // Static so that the lambda can use it without a capture. It is pointed at a new list in each
    // pass, because the old list ends with its pass.
    static std::vector<std::string>* sink;
    sink = &texts;
    lyrics.ShiftStaffTextsForMeasures = [](StaffHandle staff, int32_t first, int32_t count) {
      sink->push_back(std::string(staff == gSelected ? "selected" : "other") + ": " + std::to_string(first) +
                      " " + std::to_string(count));
    };
    ScopedScoreLyrics scoped(lyrics);
    gSelected = f.selected;
    ASSERT_EQ(0, CreateHairpin(f.s(), f.selected, c.start, c.end, c.v1, c.v2));
    ASSERT_EQ(0, CreateHairpin(f.s(), f.other, c.start, c.end, c.v1, c.v2));
    int32_t count = 0;
    // Copied by value, since the removal might change what the pointer refers to.
    const DynamicsObject before = GetStaffObjects(f.other, &count)[0];
    RemoveMeasureRange(f.s(), 1, 2, true, false, kRemoveStaffObjects | kRemoveStaffTexts, true);
    const DynamicsObject* o = GetStaffObjects(f.selected, &count);
    // Has to hold before o is read: a removed object leaves nothing to look at.
    ASSERT_EQ(c.kept ? 1 : 0, count);
    if (c.kept) {
      EXPECT_EQ(c.newStart, o->startTick);
      EXPECT_EQ(c.newEnd, o->endTick);
    }
    // The unselected staff keeps its object where it was.
    o = GetStaffObjects(f.other, &count);
    ASSERT_EQ(1, count);
    EXPECT_EQ(before.startTick, o->startTick);
    EXPECT_EQ(before.endTick, o->endTick);
    EXPECT_EQ((std::vector<std::string>{"selected: 1 2"}), texts);
  }
  // Without their mask bits both stay.
  RemovalFixture f;
  std::vector<std::string> texts;
  ScoreLyricsProcs lyrics{};
  static std::vector<std::string>* sink;
  sink = &texts;
  lyrics.ShiftStaffTextsForMeasures = [](StaffHandle, int32_t, int32_t) { sink->push_back("texts"); };
  ScopedScoreLyrics scoped(lyrics);
  ASSERT_EQ(0, CreateHairpin(f.s(), f.selected, 4 * W, 0, 70, 70));
  RemoveMeasureRange(f.s(), 1, 2, true, true, kRemoveSymbols, true);
  int32_t count = 0;
  // With its mask bit set the hairpin would have moved to 2W.
  EXPECT_EQ(4 * W, GetStaffObjects(f.selected, &count)->startTick);
  EXPECT_TRUE(texts.empty());
}

TEST(MeasureRangeRemoval, ThePlainLayoutMeasureFollows) {
  struct Case {
    uint16_t before, after;
  };
  // A measure behind the range loses two, so 5 becomes 3; 1 and 2 lie inside it and fall back to
  // 0, the measure before it. 65535 is kept as it is. The mask passed below is 0, so this
  // adjustment needs no bit.
  for (const Case& c : {Case{65535, 65535}, Case{0, 0}, Case{1, 0}, Case{2, 0}, Case{3, 1}, Case{5, 3}}) {
    SCOPED_TRACE(c.before);
    RemovalFixture f;
    (*f.s())->plainLayoutMeasure = c.before;
    RemoveMeasureRange(f.s(), 1, 2, true, true, 0, false);
    EXPECT_EQ(c.after, (*f.s())->plainLayoutMeasure);
  }
}

TEST(MeasureRangeRemoval, TheDocumentsFivePageSettingsFollowTheRemoval) {
  RemovalFixture f;
  // The settings are changed through the score's document, so it has to be the one the test fills
  // in.
  ASSERT_EQ(f.b.document(), (*f.s())->document);
  // Six measures, the second and third removed; printed measures count from 1.
  const int16_t before[5][2] = {{3, 5}, {1, 9999}, {4, 4}, {1, 2}, {1, 6}};
  // 3 to 5 loses two at both ends and becomes 1 to 3. 1 to 6 would become 1 to 4, which is all
  // that remains, and is written with the end 9999.
  const int16_t after[5][2] = {{1, 3}, {1, 9999}, {2, 2}, {1, 2}, {1, 9999}};
  for (int i = 0; i < 5; ++i) {
    f.b.document()->pageSettings[i].firstMeasure = before[i][0];
    f.b.document()->pageSettings[i].lastMeasure = before[i][1];
  }
  RemoveMeasureRange(f.s(), 1, 2, true, true, kRemoveSymbols, true);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(after[i][0], f.b.document()->pageSettings[i].firstMeasure);
    EXPECT_EQ(after[i][1], f.b.document()->pageSettings[i].lastMeasure);
  }
}

// With first 2 and count 3, the range 5 to 8 becomes 2 to 5, and 1 to 10 covers all seven measures
// left, so its end becomes 9999. For 3 to 5 the end would drop to 2 but is expected at 3, no lower
// than the start. A removal of the whole score leaves 1 to 1.
TEST(MeasureRangeRemoval, PrintedMeasuresOfAPageSettings) {
  struct Case {
    int32_t first, count;
    int16_t from, to;
    int16_t newFrom, newTo;
  };
  // Ten measures; printed measures count from 1.
  const Case cases[] = {
      {2, 3, 1, 9999, 1, 9999}, {2, 3, 5, 8, 2, 5}, {2, 3, 1, 2, 1, 2}, {2, 3, 4, 4, 1, 1},
      {2, 3, 3, 5, 3, 3},       {2, 3, 1, 10, 1, 9999}, {0, 20, 2, 9, 1, 1},
      {6, 10, 9, 9, 6, 6},  // only the three measures after the first removed one count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << "-" << c.to);
    // The function changes both values in place, so it works on copies of the constant row.
    int16_t from = c.from, to = c.to;
    AdjustPrintedMeasureRange(&from, &to, c.first, c.count, 10);
    EXPECT_EQ(c.newFrom, from);
    EXPECT_EQ(c.newTo, to);
  }
}

}  // namespace
