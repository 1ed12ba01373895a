/*
 * Checks the score's list of range definitions, from adding and deleting to a wrong stored count
 * and failing memory. A definition's index is also the id by which entries of the score's range
 * list refer to it, so a deletion has to change both lists together. A definition can own a clip
 * with a staff. The tests hand such clips over and do not free them, leaving the leak check to
 * show that the list does.
 */
#include "score/objects/range_definitions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "score/objects/range_lists.h"
#include "score/staff_record.h"
#include "support/score_builder.h"
#include "support/test_support.h"

namespace {

// Walks until the getter returns null instead of using the stored count, so it sees what the
// getter accepts.
std::vector<std::string> Names(ScoreHandle s) {
  std::vector<std::string> out;
  for (int32_t i = 0; GetRangeDefinition(s, i); ++i) out.push_back(GetRangeDefinition(s, i)->name);
  return out;
}

int32_t AddNamed(ScoreHandle s, const char* name) {
  const int32_t index = AddRangeDefinition(s);
  EXPECT_GE(index, 0);
  std::strcpy(GetRangeDefinition(s, index)->name, name);
  return index;
}

// The memory comes cleared, so the staff is the one field that needs setting. Whoever stores the
// clip in a definition gives up its ownership.
RangeClip* NewClipWithStaff() {
  auto* clip = reinterpret_cast<RangeClip*>(NewPtrClearTagged(sizeof(RangeClip), MakeTag("T019")));
  clip->staff = NewStaffRecord();
  return clip;
}

TEST(RangeDefinitions, ANewDefinitionHasItsNoneFields) {
  ScoreBuilder b;
  ScoreHandle s = b.score();
  EXPECT_EQ(nullptr, (*s)->rangeDefinitions);
  EXPECT_EQ(0, AddRangeDefinition(s));
  EXPECT_EQ(1, AddRangeDefinition(s));
  EXPECT_EQ(2, (*s)->rangeDefinitionCount);
  const RangeDefinition& d = *GetRangeDefinition(s, 1);
  // valueA and valueC start at 65535 rather than 0, so cleared memory alone does not make a new
  // definition.
  EXPECT_EQ(65535, d.valueA);
  EXPECT_EQ(0, d.valueB);
  EXPECT_EQ(65535, d.valueC);
  EXPECT_EQ(nullptr, d.clip);
  EXPECT_EQ(-1, AddRangeDefinition(nullptr));
}

TEST(RangeDefinitions, DeletingClosesTheGapAndRenumbersTheRanges) {
  ScoreBuilder b;
  ScoreHandle s = b.score();
  AddNamed(s, "intro");
  AddNamed(s, "verse");
  AddNamed(s, "chorus");
  GetRangeDefinition(s, 1)->clip = NewClipWithStaff();
  RangeList list = (*s)->rangeList;
  // The -1 means that no existing range is copied, and the last argument is the id that points to
  // a definition.
  AddRange(list, -1, 0, 0, 3, 0);
  AddRange(list, -1, 1, 4, 7, 1);
  AddRange(list, -1, 2, 8, 9, 2);
  AddRange(list, -1, 1, 10, 11, 1);
  EXPECT_TRUE(RangeDefinitionInUse(s, 1));
  // Both ranges with id 1, 4 to 7 and 10 to 11, go with the definition. The chorus moves from
  // index 2 to 1, so its range must change from id 2 to 1.
  DeleteRangeDefinition(s, 1);  // the clip and its staff are freed (the leak check sees it)
  EXPECT_EQ((std::vector<std::string>{"intro", "chorus"}), Names(s));
  ASSERT_EQ(2, CountRanges(list));
  EXPECT_EQ(0, GetRange(list, 0)->id);
  EXPECT_EQ(1, GetRange(list, 1)->id);  // the chorus range follows its definition
  EXPECT_EQ(8, GetRange(list, 1)->start);
  // Id 1 is in use again, now by the chorus, while no range has id 2 any more.
  EXPECT_TRUE(RangeDefinitionInUse(s, 1));
  EXPECT_FALSE(RangeDefinitionInUse(s, 2));
  DeleteRangeDefinition(s, 5);  // outside: nothing
  DeleteRangeDefinition(s, -1);
  EXPECT_EQ(2, (*s)->rangeDefinitionCount);
}

TEST(RangeDefinitions, TheListIsFreedWhenItsLastEntryGoes) {
  ScoreBuilder b;
  ScoreHandle s = b.score();
  AddNamed(s, "a");
  DeleteRangeDefinition(s, 0);
  // The emptied list becomes a null handle, and the adds below have to start a new one.
  EXPECT_EQ(nullptr, (*s)->rangeDefinitions);
  EXPECT_EQ(0, (*s)->rangeDefinitionCount);
  for (const char* name : {"a", "b", "c"}) AddNamed(s, name);
  GetRangeDefinition(s, 0)->clip = NewClipWithStaff();
  GetRangeDefinition(s, 2)->clip = NewClipWithStaff();
  // The first and last definitions have a clip and the middle one has none, so clearing must cope
  // with both kinds.
  ClearRangeDefinitions(s);
  EXPECT_EQ(nullptr, (*s)->rangeDefinitions);
  EXPECT_EQ(0, (*s)->rangeDefinitionCount);
  EXPECT_FALSE(RangeDefinitionInUse(nullptr, 0));
}

TEST(RangeDefinitions, AStoredCountBeyondTheHandleIsNotTrusted) {
  ScoreBuilder b;
  ScoreHandle s = b.score();
  AddNamed(s, "only");
  (*s)->rangeDefinitionCount = 40;
  // The count claims 40 entries, but the handle has room for one, so index 1 is refused.
  EXPECT_EQ(nullptr, GetRangeDefinition(s, 1));
  // Index 20 is below the stored count but beyond the handle. Checking against the count alone
  // would let it through.
  DeleteRangeDefinition(s, 20);
  ClearRangeDefinitions(s);
  EXPECT_EQ(nullptr, (*s)->rangeDefinitions);
}

TEST(RangeDefinitions, FreeingTheScoreFreesTheDefinitionsAndTheirClips) {
  // Checked by the leak sanitizer: the score goes with its builder.
  ScoreBuilder b;
  AddNamed(b.score(), "kept");
  // The test frees nothing itself: the clip has to go with the score when the builder is
  // destroyed.
  GetRangeDefinition(b.score(), 0)->clip = NewClipWithStaff();
  FreeRangeClip(nullptr);
  SUCCEED();
}

TEST(RangeDefinitions, RunningOutOfMemoryLeavesTheList) {
  AlertRecorder alerts;
  ScoreBuilder b;
  ScoreHandle s = b.score();
  AddNamed(s, "a");
  FailNextAllocationsForTesting(4);
  EXPECT_EQ(-1, AddRangeDefinition(s));
  // Zero cancels the failures not used up, so they cannot hit allocations made later. The failed
  // add must have left the old entry as it was.
  FailNextAllocationsForTesting(0);
  EXPECT_EQ((std::vector<std::string>{"a"}), Names(s));
}

}  // namespace
