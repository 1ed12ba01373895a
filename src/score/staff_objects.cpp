/*
 * Gives bounded access to a staff's dynamics objects and converts tempo marks between a float and
 * the two integers that store them.
 */
#include "score/staff_objects.h"

#include <cmath>

#include "score/score_handles.h"

namespace {

constexpr float kLowestTempo = 1.0f;
constexpr float kHighestTempo = 5000.0f;

}  // namespace

DynamicsObject* GetStaffObjects(StaffHandle staff, int32_t* count) {
  *count = 0;
  if (!staff || !(*staff)->dynamics) return nullptr;
  auto objects = reinterpret_cast<DynamicsObject**>((*staff)->dynamics);
  const int32_t stored = (*staff)->dynamicsCount;
  const int32_t room = RecordCount(objects);
  *count = stored < 0 ? 0 : stored < room ? stored : room;
  return *objects;
}

float GetTempoMarkValue(const DynamicsObject* object) {
  return static_cast<float>(object->value1 + object->value2 / 100.0);
}

float GetTempoMarkQuarterTempo(const DynamicsObject* object) {
  // A beat of 80640 ticks at 60 gives 120 quarters a minute.
  return (object->value1 + object->value2 / 100.0f) * static_cast<float>(object->beatTicks) / 40320.0f;
}

void SetTempoValue(DynamicsObject* object, float tempo) {
  // Half a hundredth is added so that the truncation below rounds: 120.456 becomes 120.461 and is
  // stored as 120 and 46.
  float v = tempo + 0.005f;
  // A tempo that is not a number stores the lowest.
  if (!(v >= kLowestTempo)) v = kLowestTempo;
  if (v > kHighestTempo) v = kHighestTempo;
  object->value1 = static_cast<int16_t>(v);
  object->value2 = static_cast<int16_t>((v - object->value1) * 100.0f);
}
