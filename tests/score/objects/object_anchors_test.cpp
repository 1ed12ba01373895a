/*
 * Checks that nested preserve and restore pairs around a structural edit save the anchored objects
 * once and place them again once. Fake keepers append a line to gCalls for each call they get, so
 * a test reads the order, the slot and the number of calls from one list of strings, while an
 * AlertRecorder collects the reported errors. gCalls outlives a test, so the fixture clears it
 * before the next one. The fakes ignore the score, which is why most tests can pass a null one.
 */
#include "score/objects/object_anchors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "score/structure/score_maintenance.h"
#include "support/score_builder.h"
#include "support/test_support.h"

namespace {

std::vector<std::string> gCalls;

// Returns a real handle of 4 bytes, so the code under test has something to carry from the save to
// the restore. Neither fake disposes of it.
Handle Saved(const char* what, int16_t slot) {
  gCalls.push_back(std::string("save ") + what + " " + std::to_string(slot));
  return NewHandleTagged(4, MakeTag("test"));
}
// A null handle adds " (nothing)" to the entry, so a restore that lost its saved handle fails the
// comparison with the expected strings.
void Restored(const char* what, int16_t slot, Handle saved) {
  gCalls.push_back(std::string("restore ") + what + " " + std::to_string(slot) + (saved ? "" : " (nothing)"));
}

// A macro, because the name is pasted into both lambdas as a literal. As a function parameter it
// would have to be captured, and these lambdas capture nothing.
#define KEEPER(name)                                                             \
  ObjectAnchorKeeper {                                                           \
    [](ScoreHandle, int16_t slot) { return Saved(name, slot); },               \
        [](ScoreHandle, int16_t slot, Handle saved) { Restored(name, slot, saved); } \
  }

// A complete outermost pair logs 15 calls with this table: one "number", seven saves and seven
// restores. The tests below count on that total.
ObjectAnchorProcs AllKeepers() {
  ObjectAnchorProcs procs{};
  procs.NumberStaffSymbols = [](ScoreHandle) { gCalls.push_back("number"); };
  procs.chordDiagrams = KEEPER("diagrams");
  procs.graphicObjects = KEEPER("graphics");
  procs.staffTexts = KEEPER("texts");
  procs.dynamics = KEEPER("dynamics");
  procs.staffEffects = KEEPER("effects");
  procs.band1Syllables = KEEPER("band1");
  procs.band2Syllables = KEEPER("band2");
  return procs;
}

class ObjectAnchors : public ::testing::Test {
 protected:
  void SetUp() override { gCalls.clear(); }
  // The switch is global and one test ends with it off; without this the tests after it would run
  // with no preservation.
  void TearDown() override { SetObjectAnchorsEnabled(true); }
  ScopedObjectAnchorProcs keepers_{AllKeepers()};
  AlertRecorder alerts_;
};

TEST_F(ObjectAnchors, OnlyTheOutermostPairSavesAndRePlacesInItsOrder) {
  PreserveObjetsPartitionAvantChangement(nullptr);
  PreserveObjetsPartitionAvantChangement(nullptr);
  RestaureObjetsPartitionApresChangement(nullptr);
  // Eight is the numbering call plus the seven saves. The first restore closes the inner pair, so
  // no restore is logged yet.
  EXPECT_EQ(8u, gCalls.size());  // the inner pair did nothing
  RestaureObjetsPartitionApresChangement(nullptr);
  // The two orders differ: the band syllables are saved first but restored last, and texts come
  // before dynamics when saving but after them when restoring. Slot 1 belongs to the structural
  // pair.
  const std::vector<std::string> expected = {
      "number",          "save band1 1",     "save band2 1",     "save diagrams 1", "save graphics 1",
      "save texts 1",    "save dynamics 1",  "save effects 1",   "restore diagrams 1", "restore graphics 1",
      "restore dynamics 1", "restore texts 1", "restore effects 1", "restore band1 1", "restore band2 1",
  };
  EXPECT_EQ(expected, gCalls);
  EXPECT_TRUE(alerts_.alerts.empty());
}

TEST_F(ObjectAnchors, AnUnbalancedRestoreIsReportedAndTheNextPairStillWorks) {
  RestaureObjetsPartitionApresChangement(nullptr);
  ASSERT_EQ(1u, alerts_.alerts.size());
  EXPECT_NE(std::string::npos, alerts_.alerts[0].find("RestaureObjetsPartitionApresChangement: no save"));
  EXPECT_TRUE(gCalls.empty());
  // The counter did not go below 0: one preserve opens the outermost pair again.
  PreserveObjetsPartitionAvantChangement(nullptr);
  RestaureObjetsPartitionApresChangement(nullptr);
  EXPECT_EQ(15u, gCalls.size());
  EXPECT_EQ(1u, alerts_.alerts.size());
}

TEST_F(ObjectAnchors, AStructuralEditStartedWhileAnchorsAreRePlacedMeetsThePendingSave) {
  ObjectAnchorProcs procs = AllKeepers();
  // This runs in the middle of the outer restore, after diagrams and graphics are back and while
  // the other saves still wait. The nested pair therefore meets a save that is neither finished
  // nor gone.
  procs.dynamics.Restore = [](ScoreHandle, int16_t, Handle) {
    gCalls.push_back("restore dynamics, nested edit");
    PreserveObjetsPartitionAvantChangement(nullptr);
    RestaureObjetsPartitionApresChangement(nullptr);
  };
  {
    // Replaces the fixture's table for this block. At its end the plain keepers are back, which
    // the last part of the test needs for its 15 calls.
    ScopedObjectAnchorProcs nested(procs);
    PreserveObjetsPartitionAvantChangement(nullptr);
    RestaureObjetsPartitionApresChangement(nullptr);
  }
  // The nested preserve is reported, the nested restore is not, so one alert stands for the whole
  // nested pair.
  ASSERT_EQ(1u, alerts_.alerts.size());
  EXPECT_NE(std::string::npos, alerts_.alerts[0].find("PreserveObjetsPartitionAvantChangement: reentrance"));
  // Nothing was saved twice and nothing re-placed twice.
  int saves = 0, restores = 0;
  for (const std::string& c : gCalls) {
    // Searching backwards from position 0 can match only at the start of the string, and the bool
    // adds 0 or 1. The nested entry also starts with "restore", so it is one of the seven.
    saves += c.rfind("save", 0) == 0;
    restores += c.rfind("restore", 0) == 0;
  }
  EXPECT_EQ(7, saves);
  EXPECT_EQ(7, restores);
  // Afterwards the preservation works as usual.
  gCalls.clear();
  PreserveObjetsPartitionAvantChangement(nullptr);
  RestaureObjetsPartitionApresChangement(nullptr);
  EXPECT_EQ(15u, gCalls.size());
  EXPECT_EQ(1u, alerts_.alerts.size());
}

TEST_F(ObjectAnchors, TheSwitchTurnsThePreservationOff) {
  EXPECT_TRUE(GetObjectAnchorsEnabled());
  SetObjectAnchorsEnabled(false);
  EXPECT_FALSE(GetObjectAnchorsEnabled());
  PreserveObjetsPartitionAvantChangement(nullptr);
  RestaureObjetsPartitionApresChangement(nullptr);
  EXPECT_TRUE(gCalls.empty());
  EXPECT_TRUE(alerts_.alerts.empty());
  // Turned off inside a pair, the pending save is still re-placed.
  SetObjectAnchorsEnabled(true);
  // The switch is read when the pair opens. Turning it off afterwards must not strand the handles
  // already saved, so the full 15 calls are still expected.
  PreserveObjetsPartitionAvantChangement(nullptr);
  SetObjectAnchorsEnabled(false);
  RestaureObjetsPartitionApresChangement(nullptr);
  EXPECT_EQ(15u, gCalls.size());
  EXPECT_TRUE(alerts_.alerts.empty());
}

TEST_F(ObjectAnchors, TheNonStructuralSaveKeepsDiagramsAndGraphicsInSlotZero) {
  RestoreObjectAnchors(nullptr);  // nothing saved: nothing happens
  EXPECT_TRUE(gCalls.empty());
  // This save works without nesting and uses slot 0, apart from slot 1 of the structural pair. Two
  // saves and two restores log four save lines but two restore lines, since the first restore uses
  // up what was saved.
  SaveObjectAnchors(nullptr);
  SaveObjectAnchors(nullptr);  // the second replaces the first (no leak under the sanitizer)
  RestoreObjectAnchors(nullptr);
  RestoreObjectAnchors(nullptr);
  const std::vector<std::string> expected = {"save diagrams 0",    "save graphics 0", "save diagrams 0",
                                             "save graphics 0",    "restore diagrams 0",
                                             "restore graphics 0"};
  EXPECT_EQ(expected, gCalls);
}

TEST_F(ObjectAnchors, ATimeSignatureChangeKeepsTheAnchorsOnceButANewStaffDoesNot) {
  ScoreBuilder b;
  b.Measures(4);
  gCalls.clear();
  // Measure 6 lies beyond the four that exist, so measures are appended before the signature
  // changes. Exactly 15 calls show that both steps ran inside one outermost pair.
  EXPECT_EQ(1, SetTimeSignatureAt(b.score(), 6, 3, 4));  // appends, then changes
  EXPECT_EQ(15u, gCalls.size());
  EXPECT_EQ("number", gCalls.front());
  EXPECT_EQ("restore band2 1", gCalls.back());
  gCalls.clear();
  b.AddStaff();  // its first key and clef are written without preservation
  EXPECT_TRUE(gCalls.empty());
  // Adding the staff must leave the switch on, or later edits would lose their preservation.
  EXPECT_TRUE(GetObjectAnchorsEnabled());
  EXPECT_TRUE(alerts_.alerts.empty());
}

// A plain TEST without the fixture, so the logging keepers are not installed here.
TEST(ObjectAnchorsWithoutKeepers, APairWithNothingToKeepIsNotAnError) {
  AlertRecorder alerts;
  PreserveObjetsPartitionAvantChangement(nullptr);
  RestaureObjetsPartitionApresChangement(nullptr);
  EXPECT_TRUE(alerts.alerts.empty());
}

}  // namespace
