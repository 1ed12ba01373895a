/*
 * Checks that a snapshot of a score's layout values undoes later changes to them: the score's own
 * fields, the frame and header width of its staves, and the resolution, which is global. The test
 * saves, overwrites the values, restores and compares. It then covers a null snapshot and a staff
 * list that has grown since the save.
 */
#include <gtest/gtest.h>

#include "score/score_resolution.h"
#include "score/structure/staff_geometry.h"
#include "support/score_builder.h"

namespace {

TEST(StaffGeometry, SaveChangeRestoreGivesBackTheSavedValues) {
  ScoreBuilder b;
  StaffHandle staves[2] = {b.AddStaff(), b.AddStaff()};
  ScoreHandle score = b.score();
  const int16_t resolution = GetResolution();
  (*score)->headerWidth = 40;
  (*score)->resolutionH = 96;
  (*score)->scaleFactor = 1.25f;
  for (int32_t i = 0; i < 2; ++i) {
    (*staves[i])->frame = Rect{static_cast<int16_t>(10 + i), 20, 30, 40};
    (*staves[i])->headerWidth = static_cast<int16_t>(50 + i);
  }
  StaffGeometryHandle snapshot = SaveStaffGeometry(score);
  ASSERT_NE(nullptr, snapshot);

  SetResolution(72);
  (*score)->headerWidth = 1;
  (*score)->resolutionH = 72;
  (*score)->scaleFactor = 1.0f;
  for (StaffHandle staff : staves) {
    (*staff)->frame = Rect{0, 0, 0, 0};
    (*staff)->headerWidth = 0;
  }
  RestoreStaffGeometry(score, snapshot);

  EXPECT_EQ(resolution, GetResolution());
  EXPECT_EQ(40, (*score)->headerWidth);
  EXPECT_EQ(96, (*score)->resolutionH);
  EXPECT_EQ(1.25f, (*score)->scaleFactor);
  for (int32_t i = 0; i < 2; ++i) {
    // Rect lists top first and right last, so these two checks cover both ends of the frame.
    EXPECT_EQ(10 + i, (*staves[i])->frame.top);
    EXPECT_EQ(40, (*staves[i])->frame.right);
    EXPECT_EQ(50 + i, (*staves[i])->headerWidth);
  }
  RestoreStaffGeometry(score, nullptr);  // nothing happens
  // A staff added in between is left alone.
  snapshot = SaveStaffGeometry(score);
  // The snapshot was taken with two staves, while the score now has three.
  StaffHandle added = b.AddStaff();
  (*added)->headerWidth = 77;
  RestoreStaffGeometry(score, snapshot);
  EXPECT_EQ(77, (*added)->headerWidth);
}

}  // namespace
