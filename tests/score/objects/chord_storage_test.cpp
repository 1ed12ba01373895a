/*
 * Checks the chord diagrams kept on a staff and the chord grid bars kept on the score: what a
 * measure removal does to both, how diagrams are ordered, and how an index outside the list is
 * refused. A diagram is placed either by tick or by horizontal position, and each kind is compared
 * with the removed range in its own unit.
 */
#include "score/objects/chord_storage.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/host/host_procs.h"
#include "score/structure/measure_range_removal.h"
#include "support/score_builder.h"

namespace {

constexpr int32_t W = 161280;

struct Placed {
  int32_t left;
  int32_t right;
  bool byPosition;
};

TEST(ChordStorage, RemovedMeasuresTakeTheirDiagramsAndGridBars) {
  ScoreBuilder b;
  b.Measures(5);
  StaffHandle staff = b.AddStaff();
  b.Refresh();
  ScoreHandle score = b.score();
  // Diagrams placed by position hold 32 units for each unit of measure x. The starts are read
  // before the removal because the expected values refer to the old layout.
  const int32_t x2 = GetMeasureXStart(score, 2) * 32, x3 = GetMeasureXStart(score, 3) * 32;
  const std::vector<Placed> placed = {
      {W / 2, W, false},          // before the range: stays
      {W, W + 10, false},         // at the range's start: deleted
      {2 * W + 5, 4 * W, false},  // inside: deleted
      {3 * W, 3 * W + 7, false},  // after: moves back two measures
      {x2 + 3, x2 + 40, true},    // by position inside: deleted
      {x3 + 1, x3 + 9, true},     // by position after: moves back by the removed width
  };
  for (const Placed& p : placed) {
    StaffChordDiagram* d = GetStaffChordDiagram(staff, AddChordDiagram(staff));
    d->box.left = p.left;
    d->box.right = p.right;
    d->byPosition = p.byPosition;
  }
  ResizeChordGrid(score, 5);
  // The root holds the bar's own number, so roots 0, 3 and 4 at the end show that bars 1 and 2
  // were taken out.
  for (int32_t bar = 0; bar < 5; ++bar) GetChordGridBar(score, bar)->chords[0].root = static_cast<int8_t>(bar);
  const int32_t width = GetMeasureXStart(score, 3) - GetMeasureXStart(score, 1);

  // The arguments are a first measure and a count: ticks W up to but not including 3 * W go.
  RemoveMeasureRange(score, 1, 2, true, true, kRemoveChordDiagrams, true);

  ASSERT_EQ(3, (*staff)->diagramCount);
  EXPECT_EQ(W / 2, GetStaffChordDiagram(staff, 0)->box.left);
  EXPECT_EQ(W, GetStaffChordDiagram(staff, 1)->box.left);
  EXPECT_EQ(W + 7, GetStaffChordDiagram(staff, 1)->box.right);
  EXPECT_EQ(x3 + 1 - width * 32, GetStaffChordDiagram(staff, 2)->box.left);
  ASSERT_EQ(3, (*score)->chordGridCount);
  EXPECT_EQ(0, GetChordGridBar(score, 0)->chords[0].root);
  EXPECT_EQ(3, GetChordGridBar(score, 1)->chords[0].root);
  EXPECT_EQ(4, GetChordGridBar(score, 2)->chords[0].root);
}

TEST(ChordStorage, DiagramObjectsSortAndRefuseBadIndexes) {
  ScoreBuilder b;
  StaffHandle staff = b.AddStaff();
  const int32_t lefts[] = {30, 10, 30, 20};
  const int32_t tops[] = {5, 0, 1, 0};
  for (int i = 0; i < 4; ++i) {
    StaffChordDiagram* d = GetStaffChordDiagram(staff, AddChordDiagram(staff));
    d->box.left = lefts[i];
    d->box.top = tops[i];
    EXPECT_EQ(-1, d->dictionaryIndex);
  }
  // Left decides and top breaks ties, so the two diagrams at 30 end as top 1, then top 5.
  SortStaffChordDiagrams(staff);
  std::vector<std::pair<int, int>> order;
  for (int i = 0; i < 4; ++i) order.push_back({GetStaffChordDiagram(staff, i)->box.left, GetStaffChordDiagram(staff, i)->box.top});
  EXPECT_EQ((std::vector<std::pair<int, int>>{{10, 0}, {20, 0}, {30, 1}, {30, 5}}), order);
  ScopedFoundationHost quiet({.ShowErrorAlert = [](const char*) { return 0; },
                              .Alert = [](int16_t, void*) -> int16_t { return 1; }});
  DeleteStaffChordDiagram(staff, 4);
  DeleteStaffChordDiagram(staff, -1);
  EXPECT_EQ(4, (*staff)->diagramCount);
  DeleteStaffChordDiagram(staff, 0);
  EXPECT_EQ(3, (*staff)->diagramCount);
  EXPECT_EQ(20, GetStaffChordDiagram(staff, 0)->box.left);
  FreeStaffChordDiagrams(staff);
  EXPECT_EQ(0, (*staff)->diagramCount);
  EXPECT_EQ(nullptr, GetStaffChordDiagram(staff, 0));
}

}  // namespace
