/*
 * Checks that staff groups keep pointing at the right staves and that drawing data derived from
 * them is correct. A group stores staff indices, not handles, so inserting, deleting or moving a
 * staff has to rewrite its ends. The tests build a score through Grouped, edit the staff list, and
 * compare the groups as plain index pairs taken out by Spans. Later tests cover bracket widths,
 * bar line selectors, groups made from older marks, and the dropping of invalid ranges.
 */
#include "score/structure/staff_groups.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "score/score_handles.h"
#include "score/staff_record.h"
#include "support/score_builder.h"

namespace {

struct Span {
  int first, last;
  bool operator==(const Span&) const = default;
};

// The list is a handle to a packed array of records. It is dereferenced afresh on each pass, and
// the indices are copied out, so the result no longer depends on the list.
std::vector<Span> Spans(Handle list) {
  std::vector<Span> out;
  for (int32_t i = 0; i < CountStaffGroups(list); ++i) {
    const StaffGroupRecord& g = (*reinterpret_cast<StaffGroupRecord**>(list))[i];
    out.push_back({g.firstStaff, g.lastStaff});
  }
  return out;
}

struct Grouped {
  ScoreBuilder builder;
  // Initialised from builder, so it must stay declared after it.
  ScoreHandle score = builder.score();
  explicit Grouped(int staves) {
    for (int i = 0; i < staves; ++i) builder.AddStaff();
  }
  int32_t Add(int first, int last, bool single = false) {
    const int32_t g = AddStaffGroup(score, kGroupBracket, 1, first, last, 0, "Strings", "Str.");
    // AddStaffGroup has no argument for this flag, so it is set through the index that the call
    // returned.
    GetStaffGroup(score, g)->showSingle = single;
    return g;
  }
  std::vector<Span> Groups() { return Spans((*score)->staffGroups); }
};

TEST(StaffGroups, EditsOfTheStaffListMoveTheGroups) {
  struct Case {
    const char* what;
    void (*edit)(ScoreHandle);
    std::vector<Span> before, after;
  };
  // Each case starts with four staves and one group. Inserting at 2 pushes staff 3 to 4, so 1..3
  // becomes 1..4. Moving staff 0 to 3 slides staves 1 and 2 down to 0 and 1. Deleting the first of
  // 0..1 leaves a single staff, and without showSingle the group goes too.
  const Case cases[] = {
      {"insert at 2 inside 1..3", [](ScoreHandle s) {
         // A failed ASSERT_TRUE returns from this lambda only; the comparison in the loop below
         // still runs.
         StaffHandle staff = NewStaffRecord();
         InitStaffByType(staff, 0);
         ASSERT_TRUE(InsertStaffIntoScore(s, staff, 2));
       }, {{1, 3}}, {{1, 4}}},
      {"move 0 to 3 over 1..2", [](ScoreHandle s) { MoveStaff(s, GetScoreStaff(s, 0), 3); }, {{1, 2}}, {{0, 1}}},
      {"delete the only staff of a one-staff group", [](ScoreHandle s) { DeleteStaff(s, 1, false); }, {{1, 1}}, {}},
      {"delete inside 0..2", [](ScoreHandle s) { DeleteStaff(s, 1, false); }, {{0, 2}}, {{0, 1}}},
      {"delete the first of 0..1", [](ScoreHandle s) { DeleteStaff(s, 0, false); }, {{0, 1}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Grouped t(4);
    for (const Span& s : c.before) t.Add(s.first, s.last);
    c.edit(t.score);
    EXPECT_EQ(c.after, t.Groups());
  }
  Grouped single(4);
  // Deleting staff 1 lowers the last end to 0 while the first stays at 1, so a group that is kept
  // while empty has its last end one below its first.
  single.Add(1, 1, true);
  DeleteStaff(single.score, 1, false);
  EXPECT_EQ((std::vector<Span>{{1, 0}}), single.Groups());  // kept: it shows even one staff
}

// Every endpoint that names a staff still names the same staff afterwards;
// an endpoint on a deleted staff moves to its neighbour inside the group.
TEST(StaffGroups, SurviveEveryInsertDeleteAndMoveOfAFourStaffScore) {
  enum Op { kInsert, kDelete, kMove };
  struct Edit {
    Op op;
    int a, b;
  };
  std::vector<Edit> edits;
  // Inserting also allows index 4, behind the last staff, while deleting and moving need an
  // existing staff. The moves include those that leave a staff where it is.
  for (int i = 0; i <= 4; ++i) edits.push_back({kInsert, i, 0});
  for (int i = 0; i < 4; ++i) edits.push_back({kDelete, i, 0});
  for (int from = 0; from < 4; ++from)
    for (int to = 0; to < 4; ++to) edits.push_back({kMove, from, to});
  const std::vector<Span> groups = {{0, 1}, {1, 3}, {0, 3}, {2, 3}};
  for (const Edit& e : edits) {
    SCOPED_TRACE(testing::Message() << "op " << e.op << " " << e.a << " " << e.b);
    Grouped t(4);
    std::vector<StaffHandle> before;
    // Handles taken before the edit identify the staves afterwards, when their indices may have
    // changed.
    for (int i = 0; i < 4; ++i) before.push_back(GetScoreStaff(t.score, i));
    for (const Span& s : groups) t.Add(s.first, s.last);
    StaffHandle deleted = nullptr;
    if (e.op == kInsert) {
      StaffHandle staff = NewStaffRecord();
      InitStaffByType(staff, 0);
      ASSERT_TRUE(InsertStaffIntoScore(t.score, staff, e.a));
    } else if (e.op == kDelete) {
      // After the deletion this handle is only compared, never dereferenced.
      deleted = before[static_cast<size_t>(e.a)];
      DeleteStaff(t.score, e.a, false);
    } else {
      MoveStaff(t.score, before[static_cast<size_t>(e.a)], e.b);
    }
    auto at = [&](int index) { return GetScoreStaff(t.score, index); };
    auto position = [&](StaffHandle staff) {
      for (int i = 0; i < (*t.score)->staffCount; ++i)
        if (at(i) == staff) return i;
      return -1;
    };
    std::vector<Span> expected;
    for (const Span& s : groups) {
      StaffHandle first = before[static_cast<size_t>(s.first)], last = before[static_cast<size_t>(s.last)];
      // If staff 1 is deleted from 1..3, old staff 2 slides into index 1, so the first end stays 1
      // and the last becomes 2. If it is deleted from 0..1, the last end becomes 0, which leaves
      // one staff, and the group is expected to vanish.
      int f = first == deleted ? e.a : position(first);
      int l = last == deleted ? e.a - 1 : position(last);
      if (l <= f) continue;  // emptied (a move may also reverse a group's ends)
      expected.push_back({f, l});
    }
    EXPECT_EQ(expected, t.Groups());
  }
}

TEST(StaffGroups, ViewsGroupsFollowTheStavesWithoutLosingEmptyOnes) {
  Grouped t(3);
  t.builder.AddView();
  DocumentRecord* d = t.builder.document();
  StaffGroupRecord g = {};
  g.firstStaff = 1;
  g.lastStaff = 2;
  ASSERT_EQ(0, AppendStaffGroup(&(*d->scoreViews)[0].groups, g));
  g.firstStaff = 0;
  g.lastStaff = 0;
  ASSERT_EQ(0, AppendStaffGroup(&d->mainLayoutState.groups, g));
  // The new order is old 2, 0, 1. The view's group 1..2 therefore becomes 2..0 and the layout's
  // 0..0 becomes 1..1. Both stay in their lists, although the score's own list would drop such
  // spans when showSingle is off.
  MoveStaff(t.score, GetScoreStaff(t.score, 2), 0);
  EXPECT_EQ((std::vector<Span>{{2, 0}}), Spans((*d->scoreViews)[0].groups));
  EXPECT_EQ((std::vector<Span>{{1, 1}}), Spans(d->mainLayoutState.groups));
}

TEST(StaffGroups, BracketWidthsAndVisibleStaves) {
  Grouped t(4);
  EXPECT_EQ(2, GetStaffGroupBracketWidth(t.score, nullptr, 0, 3));
  t.Add(0, 1);
  GetStaffGroup(t.score, 0)->offset = 5;
  const int32_t brace = AddStaffGroup(t.score, kGroupBraceBoth, 0, 2, 3, 10, nullptr, nullptr);
  EXPECT_EQ(17, GetStaffGroupBracketWidth(t.score, nullptr, 0, 1));
  // The widest group in the range decides: 17 for the bracket and 16 for the brace give 17, not
  // their sum.
  EXPECT_EQ(17, GetStaffGroupBracketWidth(t.score, nullptr, 0, 3));
  EXPECT_EQ(16, GetStaffGroupBracketWidth(t.score, nullptr, 2, 3));
  const int16_t shown[] = {1, 3};
  const SystemStaffList system = {shown, 2};
  EXPECT_EQ(2, GetStaffGroupBracketWidth(t.score, &system, 0, 3));  // each group shows one staff
  GetStaffGroup(t.score, brace)->showSingle = 1;
  // Only the brace may now show a single staff, so its 16 counts again while the bracket still
  // adds nothing.
  EXPECT_EQ(16, GetStaffGroupBracketWidth(t.score, &system, 0, 3));
  EXPECT_EQ(3, FindVisibleStaffInSystem(&system, 2, 0, 3));
  EXPECT_EQ(3, FindVisibleStaffInSystem(&system, 4, 0, 3));  // none after: the last in range
  // The range 2..2 holds no shown staff, so there is nothing to fall back on.
  EXPECT_EQ(-1, FindVisibleStaffInSystem(&system, 0, 2, 2));
  // A null name reads back as an empty string, not as null.
  EXPECT_STREQ("", GetStaffGroup(t.score, brace)->name);
  EXPECT_STREQ("Strings", GetStaffGroup(t.score, 0)->name);
}

TEST(StaffGroups, BracketQueriesAndBarLineSelectors) {
  Grouped t(4);
  t.Add(0, 2);
  AddStaffGroup(t.score, kGroupBraceBoth, 2, 2, 3, 0, nullptr, nullptr);
  auto staff = [&](int i) { return GetScoreStaff(t.score, i); };
  EXPECT_TRUE(StaffStartsBracket(staff(0)));
  EXPECT_FALSE(StaffStartsBracket(staff(1)));
  EXPECT_TRUE(StaffEndsBracket(staff(2)));
  EXPECT_TRUE(IsStaffInBracket(staff(1)));
  // Staff 3 belongs to the brace group only, and a brace does not count as a bracket here.
  EXPECT_FALSE(IsStaffInBracket(staff(3)));
  struct Case {
    int staff;
    std::vector<int> selectors;
  };
  // Mode 1 over 0..2 runs through the frames; mode 2 over 2..3 only between the staves.
  const Case cases[] = {{0, {1, 3, 1, 3}}, {1, {0, 3, 0, 3}}, {2, {2, 3, 0, 2}}, {3, {4, 1, 1, 2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.staff);
    int32_t s[4];
    ComputeStaffBarLineSelectors(staff(c.staff), s);
    EXPECT_EQ(c.selectors, std::vector<int>(s, s + 4));
  }
  const int16_t shown[] = {0, 2};
  const SystemStaffList system = {shown, 2};
  int32_t joins[2][4];
  // With the brace group gone, only 0..2 remains. The rows of joins follow the shown staves, so
  // row 1 is staff 2, not the hidden staff 1.
  DeleteStaffGroup(t.score, 1);
  SetSystemBarLineJoins(t.score, &system, joins);
  EXPECT_EQ((std::vector<int>{1, 3, 3, 1}), std::vector<int>(joins[0], joins[0] + 4));
  EXPECT_EQ((std::vector<int>{0, 2, 2, 0}), std::vector<int>(joins[1], joins[1] + 4));
}

TEST(StaffGroups, MarksOfOlderFilesBecomeGroupsBracesFirst) {
  Grouped t(4);
  (*GetScoreStaff(t.score, 0))->bracketMark = 1;
  (*GetScoreStaff(t.score, 3))->bracketMark = 2;
  (*GetScoreStaff(t.score, 1))->braceMark = 1;
  (*GetScoreStaff(t.score, 2))->braceMark = 2;
  // Mark 1 opens a group and mark 2 closes it: the bracket runs over 0..3 and the brace over 1..2.
  // The brace has to be made first, because the bracket's offset depends on the room it takes.
  CreateStaffGroupsFromMarks(t.score);
  ASSERT_EQ((std::vector<Span>{{1, 2}, {0, 3}}), t.Groups());
  EXPECT_EQ(kGroupBraceBoth, GetStaffGroup(t.score, 0)->kind);
  EXPECT_EQ(kGroupBracket, GetStaffGroup(t.score, 1)->kind);
  EXPECT_EQ(8, GetStaffGroup(t.score, 1)->offset);  // the brace's room at that moment
}

TEST(StaffGroups, InvalidGroupsFromAFileAreDropped) {
  Grouped t(3);
  for (const Span& s : std::vector<Span>{{0, 2}, {-1, 1}, {1, 3}, {2, 1}, {1, 1}}) {
    StaffGroupRecord g = {};
    g.firstStaff = static_cast<int16_t>(s.first);
    g.lastStaff = static_cast<int16_t>(s.last);
    // The record is appended as it stands, so ranges that do not fit the score can enter the list.
    AppendStaffGroup(&(*t.score)->staffGroups, g);
  }
  // With three staves, -1..1 starts too early, 1..3 ends past index 2 and 2..1 is reversed. The
  // one-staff group 1..1 is valid even without showSingle.
  EXPECT_EQ(3, DropInvalidStaffGroups(t.score));
  EXPECT_EQ((std::vector<Span>{{0, 2}, {1, 1}}), t.Groups());
}

}  // namespace
