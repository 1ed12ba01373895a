/*
 * Moves the tempo marks of all staves by the ratio of the new base tempo to the old one.
 */
#include "score/time/tempo_mark_scaling.h"

#include "score/objects/staff_objects.h"
#include "score/time/tempo_map.h"

void ScaleTempoMarks(ScoreHandle score, float oldBaseTempo) {
  if (!score) return;
  const float newBase = GetScoreBaseTempo(score);
  if (newBase == oldBaseTempo) return;
  // A base tempo that is not positive gives no proportion: the marks stay.
  if (!(newBase > 0) || !(oldBaseTempo > 0)) return;
  // Going from 120 to 60 gives a factor of 2, so a mark playing at 90 is set to 45.
  const float factor = oldBaseTempo / newBase;
  for (int32_t s = 0; s < (*score)->staffCount; ++s) {
    int32_t count = 0;
    DynamicsObject* objects = GetStaffObjects(GetScoreStaff(score, s), &count);
    for (int32_t i = 0; i < count; ++i)
      if (objects[i].objectType == kTempoMarkObject) SetTempoValue(&objects[i], GetTempoMarkPlayValue(&objects[i]) / factor);
  }
}
