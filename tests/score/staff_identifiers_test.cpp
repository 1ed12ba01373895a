/*
 * Checks how staves get their identifiers when some are zero or repeated. The first holder of an
 * identifier keeps it, and the others get new ones above the highest of the staff identifiers, the
 * view identifiers and the document's last identifier, which then moves up to the newest.
 */
#include "score/staff_identifiers.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/memory/memory.h"
#include "score/score_handles.h"
#include "support/score_builder.h"

namespace {

std::vector<uint32_t> Ids(ScoreHandle s) {
  std::vector<uint32_t> out;
  for (int32_t i = 0; i < (*s)->staffCount; ++i) out.push_back((*GetScoreStaff(s, i))->staffId);
  return out;
}

TEST(StaffIdentifiers, RepeatsAreDroppedAndEveryStaffGetsOne) {
  ScoreBuilder b;
  for (int i = 0; i < 5; ++i) b.AddStaff();
  ScoreHandle s = b.score();
  // Staves 0 and 1 keep 7 and 3. The second 7, the zero and the second 3 are replaced by numbers
  // counted on from the highest in use, 7, giving 8, 9 and 10.
  const uint32_t given[] = {7, 3, 7, 0, 3};
  for (int32_t i = 0; i < 5; ++i) (*GetScoreStaff(s, i))->staffId = given[i];
  b.document()->lastIdentifier = 0;
  AssignStaffIdentifiers(b.document());
  EXPECT_EQ((std::vector<uint32_t>{7, 3, 8, 9, 10}), Ids(s));
  EXPECT_EQ(10, b.document()->lastIdentifier);
  AssignStaffIdentifiers(b.document());  // nothing left to do
  EXPECT_EQ((std::vector<uint32_t>{7, 3, 8, 9, 10}), Ids(s));
}

TEST(StaffIdentifiers, ViewIdentifiersAndEarlierOnesAreNeverHandedOutAgain) {
  ScoreBuilder b;
  b.AddStaff();
  b.AddStaff();
  ScoreHandle s = b.score();
  b.AddView();
  ScoreViewRecord* view = &(*b.document()->scoreViews)[0];
  (*GetScoreStaff(s, 0))->staffId = 4;
  (*GetScoreStaff(s, 1))->staffId = 0;
  struct Case {
    uint32_t viewId;
    int32_t last;
    uint32_t expected;
  };
  // Staff 0 holds 4. In turn the highest number is the view's 20, the staff's 4 and the document's
  // 30, so the next ones are 21, 5 and 31.
  for (const Case& c : {Case{20, 0, 21}, Case{2, 0, 5}, Case{2, 30, 31}}) {
    SCOPED_TRACE(c.expected);
    view->viewId = c.viewId;
    b.document()->lastIdentifier = c.last;
    (*GetScoreStaff(s, 1))->staffId = 0;
    AssignStaffIdentifiers(b.document());
    EXPECT_EQ(c.expected, (*GetScoreStaff(s, 1))->staffId);
    EXPECT_EQ(static_cast<int32_t>(c.expected), b.document()->lastIdentifier);
  }
}

TEST(StaffIdentifiers, NoCurrentScoreChangesNothing) {
  // A zeroed record has no current score, so there are no staves to number.
  DocumentRecord document{};
  document.lastIdentifier = 3;
  AssignStaffIdentifiers(&document);
  AssignStaffIdentifiers(nullptr);
  EXPECT_EQ(3, document.lastIdentifier);
}

}  // namespace
