/*
 * Checks that tempo marks on the staves keep their proportion to the score's base tempo when that
 * changes. A test stores the new base in the score first, then passes the old one to the scaling
 * call, which multiplies each mark by new / old.
 */
#include "score/time/tempo_mark_scaling.h"

#include <gtest/gtest.h>

#include <cmath>

#include "score/score_handles.h"
#include "score/objects/staff_objects.h"
#include "support/score_builder.h"

namespace {

// Appends one object to the staff's handle, which is created with room for one record on first use
// and grown by one after that. The count is raised last, once the record is filled.
void AddObject(StaffHandle staff, uint32_t type, float tempo) {
  const int32_t count = (*staff)->dynamicsCount;
  auto objects = reinterpret_cast<DynamicsObject**>((*staff)->dynamics);
  if (!objects) {
    objects = NewRecordHandle<DynamicsObject>(1, MakeTag("T172"));
    (*staff)->dynamics = AsHandle(objects);
  } else {
    ASSERT_TRUE(ResizeRecordHandle(objects, count + 1));
  }
  // Taken only after the resize, when the handle has room for this index.
  DynamicsObject& o = (*objects)[count];
  o = DynamicsObject{};
  o.objectType = type;
  o.beatTicks = 40320;
  SetTempoValue(&o, tempo);
  (*staff)->dynamicsCount = static_cast<int16_t>(count + 1);
}

float Tempo(StaffHandle staff, int32_t i) {
  int32_t count = 0;
  return GetTempoMarkValue(&GetStaffObjects(staff, &count)[i]);
}

TEST(TempoMarkScaling, MarksFollowTheBaseTempoInProportion) {
  ScoreBuilder b;
  StaffHandle first = b.AddStaff();
  StaffHandle second = b.AddStaff();
  AddObject(first, kTempoMarkObject, 90);
  AddObject(first, 8, 100);  // a dynamic mark: its values are not a tempo
  AddObject(second, kTempoMarkObject, 33.33f);
  ScoreHandle s = b.score();
  (*s)->tempo = 120;  // from 60
  // The factor is 120 / 60 = 2 on both staves. The later change from 120 to 40 takes the first
  // mark from 180 to 60.
  ScaleTempoMarks(s, 60);
  EXPECT_FLOAT_EQ(180, Tempo(first, 0));
  EXPECT_FLOAT_EQ(100, Tempo(first, 1));
  EXPECT_NEAR(66.66, Tempo(second, 0), 0.001);
  (*s)->tempo = 40;  // and back down
  ScaleTempoMarks(s, 120);
  EXPECT_FLOAT_EQ(60, Tempo(first, 0));
  ScaleTempoMarks(s, 40);  // unchanged base: nothing
  EXPECT_FLOAT_EQ(60, Tempo(first, 0));
}

TEST(TempoMarkScaling, ABaseTempoThatIsNotPositiveLeavesTheMarks) {
  ScoreBuilder b;
  StaffHandle staff = b.AddStaff();
  AddObject(staff, kTempoMarkObject, 90);
  ScoreHandle s = b.score();
  // No usable ratio comes from an old base of zero, below zero or NaN, so the mark must stay at
  // 90.
  for (auto [now, old] : {std::pair{60, 0.0f}, std::pair{60, -5.0f}, std::pair{60, std::nanf("")}}) {
    SCOPED_TRACE(now);
    (*s)->tempo = static_cast<uint16_t>(now);
    ScaleTempoMarks(s, old);
    EXPECT_FLOAT_EQ(90, Tempo(staff, 0));
  }
  // A stored count beyond the handle is not trusted.
  (*staff)->dynamicsCount = 40;
  (*s)->tempo = 30;
  // The one real record is still scaled: 90 x 30 / 60 = 45.
  ScaleTempoMarks(s, 60);
  EXPECT_FLOAT_EQ(45, Tempo(staff, 0));
}

}  // namespace
