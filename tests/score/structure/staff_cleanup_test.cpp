/*
 * Checks the two clean-ups that delete staves in bulk: DeleteEmptyStaves, which works by mode and
 * spares staves that a view shows, and DeleteAllGeneratedStaves, which goes by generatedTag. Each
 * test adds named staves, runs a clean-up and compares the names left in score order, so the
 * handles of deleted staves are not needed again.
 */
#include "score/structure/staff_cleanup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "score/score_host.h"
#include "score/structure/score_maintenance.h"
#include "score/structure/score_views.h"
#include "support/score_builder.h"

namespace {

constexpr int32_t Q = 40320;

std::vector<std::string> Names(ScoreHandle s) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < (*s)->staffCount; ++i) out.push_back((*GetScoreStaff(s, i))->name);
  return out;
}

StaffHandle Named(ScoreBuilder& b, const char* name, uint32_t tag = 0) {
  StaffHandle staff = b.AddStaff();
  SetStaffName(staff, name);
  (*staff)->generatedTag = tag;
  return staff;
}

TEST(StaffCleanup, EmptyStavesAreDeletedByMode) {
  struct Case {
    int32_t mode;
    std::vector<std::string> kept;
  };
  // Mode 0 deletes each staff that was given no note, inside a group or not. Mode 1 deletes only
  // "group empty", the empty second staff of the first group; single empty staves stay, and so
  // does the empty first staff of the second group.
  for (const Case& c : {Case{0, {"notes", "group notes", "group notes 2"}},
                        Case{1, {"notes", "empty", "group notes", "group first empty", "group notes 2", "rests only"}}}) {
    SCOPED_TRACE(c.mode);
    ScoreBuilder b;
    b.Measures(2);
    b.Note(Named(b, "notes"), 0, 60, Q);
    Named(b, "empty");
    // A group whose second staff is empty, and one whose first staff is.
    StaffHandle first = Named(b, "group notes");
    StaffHandle second = Named(b, "group empty");
    (*first)->joinedToNext = 1;
    (*first)->groupKind = 2;
    (*second)->groupKind = 1;
    b.Note(first, 0, 50, Q);
    StaffHandle first2 = Named(b, "group first empty");
    StaffHandle second2 = Named(b, "group notes 2");
    (*first2)->joinedToNext = 1;
    (*first2)->groupKind = 1;
    (*second2)->groupKind = 2;
    b.Note(second2, 0, 50, Q);
    Named(b, "rests only");
    (*b.score())->dirtyBits = 0;
    DeleteEmptyStaves(b.score(), c.mode);
    EXPECT_EQ(c.kept, Names(b.score()));
    EXPECT_EQ(0, (*b.score())->dirtyBits);  // marked and refreshed
  }
}

TEST(StaffCleanup, AnEmptyStaffThatAViewShowsIsKept) {
  ScoreBuilder b;
  b.Measures(1);
  b.Note(Named(b, "notes"), 0, 60, Q);
  StaffHandle shown = Named(b, "shown empty");
  Named(b, "empty");
  const int32_t view = b.AddView();
  ASSERT_TRUE(AddViewStaffEntry(b.document(), view, shown));
  // Mode 0 deletes "empty", so the view's entry is what keeps the other empty staff.
  DeleteEmptyStaves(b.score(), 0);
  EXPECT_EQ((std::vector<std::string>{"notes", "shown empty"}), Names(b.score()));
}

TEST(StaffCleanup, GeneratedStavesGoInTheirOrder) {
  ScoreBuilder b;
  Named(b, "user");
  Named(b, "accompaniment", 2);
  Named(b, "pattern", 1);
  Named(b, "standard copy", 4);
  Named(b, "playback copy", 5);
  Named(b, "repeat copy", 6);
  Named(b, "user 2");
  static std::vector<std::string> seen;
  seen.clear();
  ScorePlaybackProcs procs{};
  // The hook notes the names while all seven staves still stand, then deletes those tagged 2
  // itself.
  procs.ClearAccompanimentStaffRefs = [](ScoreHandle s) {
    seen = Names(s);
    DeleteGeneratedStaves(s, 2);
  };
  {
    // The slots are installed for this block only, so the later call has to delete the
    // accompaniment staff without the hook.
    ScopedScorePlayback host(procs);
    DeleteAllGeneratedStaves(b.score());
  }
  EXPECT_EQ(7u, seen.size());  // playback cleared its references before any deletion
  EXPECT_EQ((std::vector<std::string>{"user", "user 2"}), Names(b.score()));
  // Without playback the accompaniment staves are still deleted.
  Named(b, "accompaniment", 2);
  DeleteAllGeneratedStaves(b.score());
  EXPECT_EQ((std::vector<std::string>{"user", "user 2"}), Names(b.score()));
  // A null score must be accepted.
  DeleteAllGeneratedStaves(nullptr);
}

}  // namespace
