/*
 * Follows scores through their life in a document: creation with defaults, selection, removal,
 * failed allocation and the freeing of single parts. A document holds a list of score handles, a
 * count, and the current score both as an index and as a handle, and the tests check that these
 * stay in step. A score made with a null document is in no list, and the test that made it has to
 * dispose of it.
 */
#include <gtest/gtest.h>

#include "foundation/memory/memory.h"
#include "score/document_record.h"
#include "score/instruments/instrument_table.h"
#include "score/structure/score_maintenance.h"
#include "score/score_record.h"
#include "support/test_support.h"

namespace {

// Owns a document record for one test. The destructor removes the first score until the count
// reaches zero, so scores left in the list need no cleanup in the test, whereas a score outside
// the list does.
struct Document {
  DocumentRecord record;
  Document() { InitDocumentRecord(&record); }
  ~Document() {
    while (record.scoreCount > 0) RemoveScoreObject(&record, record.scoreList[0]);
  }
};

TEST(ScoreRecord, NewDefaultScoreHasItsDefaults) {
  Document doc;
  ScoreHandle score = NewDefaultScore(&doc.record);
  ASSERT_NE(nullptr, score);
  EXPECT_EQ(60, (*score)->tempo);
  EXPECT_EQ(1, (*score)->instrumentCount);
  EXPECT_STREQ("...", GetScoreInstrument(score, 0)->name);
  EXPECT_EQ(1, (*score)->dirtyBits);
  EXPECT_EQ(0, (*score)->updateLock);
  EXPECT_EQ(65535, (*score)->plainLayoutMeasure);
  EXPECT_EQ(72, (*score)->resolutionH);
  EXPECT_FLOAT_EQ(1.0f, (*score)->scaleFactor);
  EXPECT_EQ(&doc.record, (*score)->document);
  EXPECT_EQ(score, doc.record.currentScore);
  EXPECT_EQ(1, doc.record.scoreCount);
  EXPECT_EQ(24, (*score)->rehearsalSettings.size);
  EXPECT_EQ(-8, (*score)->rehearsalSettings.offsetV);
}

TEST(ScoreRecord, RemovalSelectsTheNeighbour) {
  struct Case {
    const char* name;
    int removed;   // of three
    int selected;  // index into the original three, -1 none
  };
  // The selection goes to whatever now stands in the removed slot, or to the new last score if
  // that slot is gone. Removing 1 of 0, 1, 2 leaves 0 and 2, so slot 1 holds the original 2;
  // removing 2 leaves slot 1 as the last.
  const Case cases[] = {{"last of three selects the new last", 2, 1}, {"first selects the new first", 0, 1},
                        {"middle selects the one after it", 1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc;
    ScoreHandle scores[3];
    // A new score becomes the current one, so the third is selected before the removal. Removing
    // the first therefore moves the selection as well, although the current score was not the one
    // removed.
    for (ScoreHandle& s : scores) s = NewDefaultScore(&doc.record);
    RemoveScoreObject(&doc.record, scores[c.removed]);
    EXPECT_EQ(2, doc.record.scoreCount);
    EXPECT_EQ(scores[c.selected], doc.record.currentScore);
    // Index and handle are stored separately and must name the same score.
    EXPECT_EQ(doc.record.scoreList[doc.record.currentScoreIndex], doc.record.currentScore);
  }
}

TEST(ScoreRecord, RemovingTheOnlyScoreLeavesNoList) {
  Document doc;
  ScoreHandle score = NewDefaultScore(&doc.record);
  RemoveScoreObject(&doc.record, score);
  EXPECT_EQ(0, doc.record.scoreCount);
  EXPECT_EQ(nullptr, doc.record.scoreList);
  EXPECT_EQ(nullptr, doc.record.currentScore);
}

TEST(ScoreRecord, RemovingAScoreNotInTheListChangesNothing) {
  Document doc;
  ScoreHandle a = NewDefaultScore(&doc.record);
  ScoreHandle b = NewDefaultScore(&doc.record);
  // Made without a document, so it is this test's to dispose of and the removal must fail to find
  // it.
  ScoreHandle outsider = NewDefaultScore(nullptr);
  RemoveScoreObject(&doc.record, outsider);
  EXPECT_EQ(2, doc.record.scoreCount);
  EXPECT_EQ(a, doc.record.scoreList[0]);
  EXPECT_EQ(b, doc.record.scoreList[1]);
  EXPECT_EQ(b, doc.record.currentScore);
  DisposeScoreObject(outsider);
}

TEST(ScoreRecord, AScoreWithoutDocumentIsInNoList) {
  ScoreHandle score = NewScoreObject(nullptr);
  ASSERT_NE(nullptr, score);
  EXPECT_EQ(nullptr, (*score)->document);
  EXPECT_EQ(nullptr, (*score)->rangeList);
  EXPECT_EQ(nullptr, (*score)->markRangeList);
  // The same call with a document lists the score and gives it both lists.
  Document doc;
  ScoreHandle listed = NewScoreObject(&doc.record);
  ASSERT_NE(nullptr, listed);
  EXPECT_EQ(1, doc.record.scoreCount);
  EXPECT_EQ(listed, doc.record.scoreList[0]);
  EXPECT_NE(nullptr, (*listed)->rangeList);
  EXPECT_NE(nullptr, (*listed)->markRangeList);
  // Disposing the unlisted score leaves the document's list alone.
  DisposeScoreObject(score);
  EXPECT_EQ(1, doc.record.scoreCount);
  EXPECT_EQ(listed, doc.record.currentScore);
}

TEST(ScoreRecord, SelectingOutsideTheListIsReportedAndChangesNothing) {
  AlertRecorder alerts;
  Document doc;
  ScoreHandle a = NewDefaultScore(&doc.record);
  NewDefaultScore(&doc.record);
  // Selecting the older score first makes an unwanted change visible, since the second became
  // current when it was made.
  SelectCurrentScore(&doc.record, 0);
  for (int index : {-1, 2, 300}) {
    SelectCurrentScore(&doc.record, index);
    EXPECT_EQ(a, doc.record.currentScore);
    EXPECT_EQ(0, doc.record.currentScoreIndex);
  }
  // One alert for each of the three refused indexes.
  ASSERT_EQ(3u, alerts.alerts.size());
  EXPECT_NE(std::string::npos, alerts.alerts[0].find("BIG_BAD_ERROR GamPOBJ 125"));
}

TEST(ScoreRecord, OutOfMemoryLeavesTheDocumentAsItWas) {
  AlertRecorder alerts;
  Document doc;
  ScoreHandle first = NewDefaultScore(&doc.record);
  int refused = 0;
  for (int failures = 1; failures <= 3; ++failures) {
    SCOPED_TRACE(failures);
    // With two tries to a block, 2, 4 and 6 refusals make the first one, two or three blocks fail,
    // so creation breaks off at different depths.
    FailNextAllocationsForTesting(failures * 2);  // each block is tried twice
    ScoreHandle score = NewDefaultScore(&doc.record);
    // Clears refusals that were not used up, which would otherwise hit later allocations.
    FailNextAllocationsForTesting(0);
    if (score) continue;  // the failures fell on blocks that were not needed
    ++refused;
    EXPECT_EQ(1, doc.record.scoreCount);
    EXPECT_EQ(first, doc.record.currentScore);
    EXPECT_EQ(first, doc.record.scoreList[0]);
  }
  // Without this the test would also pass if no creation had been refused and the checks above had
  // not run.
  EXPECT_GT(refused, 0);
}

TEST(ScoreRecord, FreeingPartsClearsWhatTheMaskNames) {
  Document doc;
  ScoreHandle score = NewDefaultScore(&doc.record);
  AppendMeasures(score, 4);
  // The refresh builds the measure tables, so that there is something to free below.
  RefreshDirtyScore(score, kDirtyAll);
  ASSERT_NE(nullptr, (*score)->measureTables[0]);
  FreeScoreContents(score, kFreeInstruments);
  EXPECT_EQ(0, (*score)->instrumentCount);
  // The mask named the instruments alone, so the tables must still be there.
  EXPECT_NE(nullptr, (*score)->measureTables[0]);
  FreeScoreContents(score, kFreeMeasureTables);
  EXPECT_EQ(nullptr, (*score)->measureTables[0]);
  EXPECT_EQ(0, (*score)->measureCount);
  EXPECT_EQ(0, (*score)->dirtyBits);
  // The document's layout state has its own pointer to a measure table, which must not outlast the
  // tables freed here.
  EXPECT_EQ(nullptr, doc.record.mainLayoutState.measureTable);
}

}  // namespace
