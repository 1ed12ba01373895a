// The pending-mark stacks: most recent match first, searches by staff,
// pitch and label each of which may be left open, and the caps.
#include "import/musicxml/musicxml_pending.h"

#include <gtest/gtest.h>

namespace {

StaffSymbol Note(int32_t pitch) {
  StaffSymbol s;
  InitStaffSymbol(&s, pitch, 40320);
  return s;
}

// Two staves are told apart by their handles alone.
StaffRecord* gRecords[2];
StaffHandle StaffA() { return &gRecords[0]; }
StaffHandle StaffB() { return &gRecords[1]; }

TEST(PendingStacks, PopTakesTheMostRecentMatchAndKeepsTheOrderOfTheRest) {
  PendingStacks stacks;
  const StaffSymbol c = Note(60), d = Note(62);
  ASSERT_TRUE(PushPendingMark(&stacks, kPendingTies, 0, nullptr, StaffA(), 4, 0, &c, "start"));
  ASSERT_TRUE(PushPendingMark(&stacks, kPendingTies, 0, nullptr, StaffA(), 4, 100, &d, "start"));
  ASSERT_TRUE(PushPendingMark(&stacks, kPendingTies, 1, nullptr, StaffA(), 4, 200, &c, "cont"));
  ASSERT_TRUE(PushPendingMark(&stacks, kPendingTies, 0, nullptr, StaffB(), 4, 300, &c, "start"));
  EXPECT_EQ(CountPendingMarks(&stacks, kPendingTies), 4);

  PendingMark out;
  // Staff and pitch given, any label: the continue at 200, not the start on the other staff.
  ASSERT_TRUE(PeekPendingMark(&stacks, kPendingTies, StaffA(), 60, nullptr, &out));
  EXPECT_EQ(out.time, 200);
  ASSERT_TRUE(PopPendingMark(&stacks, kPendingTies, StaffA(), 60, nullptr, &out));
  EXPECT_EQ(out.time, 200);
  EXPECT_EQ(out.label, "cont");
  EXPECT_EQ(out.kind, 1);
  EXPECT_EQ(out.divisions, 4);
  ASSERT_TRUE(PopPendingMark(&stacks, kPendingTies, StaffA(), 60, nullptr, &out));
  EXPECT_EQ(out.time, 0);
  EXPECT_FALSE(PopPendingMark(&stacks, kPendingTies, StaffA(), 60, nullptr, &out));
  // What is left moved down in order.
  ASSERT_EQ(CountPendingMarks(&stacks, kPendingTies), 2);
  EXPECT_EQ(PendingMarkAt(&stacks, kPendingTies, 0)->time, 100);
  EXPECT_EQ(PendingMarkAt(&stacks, kPendingTies, 1)->time, 300);
  EXPECT_EQ(PendingMarkAt(&stacks, kPendingTies, 2), nullptr);
  // Any staff, any pitch.
  ASSERT_TRUE(PopPendingMark(&stacks, kPendingTies, nullptr, kAnyPendingPitch, nullptr, &out));
  EXPECT_EQ(out.staff, StaffB());
  FreePendingStacks(&stacks);
  EXPECT_EQ(CountPendingMarks(&stacks, kPendingTies), 0);
}

TEST(PendingStacks, MatchesByLabelExactlyAndLeavesOtherStacksAlone) {
  PendingStacks stacks;
  PushPendingMark(&stacks, kPendingSlurs, 0, nullptr, StaffA(), 1, 0, nullptr, "1");
  PushPendingMark(&stacks, kPendingSlurs, 0, nullptr, StaffA(), 1, 10, nullptr, "2");
  PushPendingMark(&stacks, kPendingSlurs, 0, nullptr, StaffA(), 1, 20, nullptr, "12");
  PushPendingMark(&stacks, kPendingBeams, 0, nullptr, StaffA(), 1, 30, nullptr, "0-0-");
  EXPECT_TRUE(PendingMarkMatches(&stacks, kPendingSlurs, 0, StaffA(), kAnyPendingPitch, "1"));
  EXPECT_FALSE(PendingMarkMatches(&stacks, kPendingSlurs, 2, StaffA(), kAnyPendingPitch, "1"));
  EXPECT_FALSE(PendingMarkMatches(&stacks, kPendingSlurs, 0, StaffB(), kAnyPendingPitch, nullptr));
  // A mark without a symbol has pitch 0: a rest pitch does not match it.
  EXPECT_FALSE(PendingMarkMatches(&stacks, kPendingSlurs, 0, nullptr, -1, nullptr));
  EXPECT_FALSE(PendingMarkMatches(&stacks, kPendingSlurs, 9, nullptr, kAnyPendingPitch, nullptr));
  PendingMark out;
  ASSERT_TRUE(PopPendingMark(&stacks, kPendingSlurs, nullptr, kAnyPendingPitch, "1", &out));
  EXPECT_EQ(out.time, 0);
  EXPECT_FALSE(PeekPendingMark(&stacks, kPendingSlurs, nullptr, kAnyPendingPitch, "1", nullptr));
  EXPECT_EQ(DropPendingMarks(&stacks, kPendingSlurs, nullptr, kAnyPendingPitch, nullptr), 2);
  EXPECT_EQ(CountPendingMarks(&stacks, kPendingBeams), 1);
  FreePendingStacks(&stacks);
}

TEST(PendingStacks, RefusesBadStacksLongLabelsAndOverflow) {
  PendingStacks stacks;
  EXPECT_FALSE(PushPendingMark(&stacks, -1, 0, nullptr, nullptr, 0, 0, nullptr, nullptr));
  EXPECT_FALSE(PushPendingMark(&stacks, kPendingStackCount, 0, nullptr, nullptr, 0, 0, nullptr, nullptr));
  EXPECT_FALSE(PushPendingMark(nullptr, kPendingTies, 0, nullptr, nullptr, 0, 0, nullptr, nullptr));
  EXPECT_EQ(CountPendingMarks(&stacks, 99), 0);
  EXPECT_FALSE(PopPendingMark(&stacks, 99, nullptr, kAnyPendingPitch, nullptr, nullptr));
  EXPECT_EQ(PendingMarkAt(&stacks, -1, 0), nullptr);

  const std::string longLabel(1000, 'x');
  ASSERT_TRUE(PushPendingMark(&stacks, kPendingWedges, 0, nullptr, nullptr, 0, 0, nullptr, longLabel.c_str()));
  EXPECT_EQ(PendingMarkAt(&stacks, kPendingWedges, 0)->label.size(), kMaxPendingLabel);
  // A search label is cut the same way, so the cut mark is still found.
  EXPECT_TRUE(PeekPendingMark(&stacks, kPendingWedges, nullptr, kAnyPendingPitch, longLabel.c_str(), nullptr));

  for (size_t i = 0; i < kMaxPendingMarks; i++)
    ASSERT_TRUE(PushPendingMark(&stacks, kPendingSlurs, 0, nullptr, nullptr, 0, 0, nullptr, nullptr));
  EXPECT_FALSE(PushPendingMark(&stacks, kPendingSlurs, 0, nullptr, nullptr, 0, 0, nullptr, nullptr));
  EXPECT_EQ(CountPendingMarks(&stacks, kPendingSlurs), static_cast<int32_t>(kMaxPendingMarks));
  // Grace notes are many more than open spanners in a real score.
  for (size_t i = 0; i <= kMaxPendingMarks; i++)
    ASSERT_TRUE(PushPendingMark(&stacks, kPendingGraces, 3, nullptr, nullptr, 0, 0, nullptr, nullptr));
  FreePendingStacks(&stacks);
  for (int32_t s = 0; s < kPendingStackCount; s++) EXPECT_EQ(CountPendingMarks(&stacks, s), 0);
}

}  // namespace
