// Dynamics after a score is read: the courtesy marks that restate the level
// where the play order jumps. The curves themselves are the score's
// (score/objects/velocity_curves).
#include "playback/dynamics.h"

#include <cstdio>
#include <vector>

#include "playback/play_order/play_order.h"
#include "score/objects/staff_objects.h"
#include "score/time/measure_table.h"

namespace {

// Marks, hairpins and the fret marks: what sets a level (kinds below 18).
bool SetsLevel(const DynamicsObject& o) { return o.enabled && o.objectType >= 1 && o.objectType < 18; }

// The start level of the last level-setting object starting at or before the tick; 100 without one.
int32_t StartLevelAt(const DynamicsObject* objects, int32_t count, int32_t tick) {
  int32_t level = 100, best = INT32_MIN;
  for (int32_t k = 0; k < count; ++k) {
    const DynamicsObject& o = objects[k];
    if (!SetsLevel(o) || o.startTick > tick || o.startTick < best) continue;
    best = o.startTick;
    level = o.value1;
  }
  return level;
}

bool LevelObjectStartsAt(const DynamicsObject* objects, int32_t count, int32_t tick) {
  for (int32_t k = 0; k < count; ++k)
    if (SetsLevel(objects[k]) && objects[k].startTick == tick) return true;
  return false;
}

void AddCourtesyMarksToStaff(ScoreHandle score, StaffHandle staff, const std::vector<PlayOrderItem>& order) {
  int32_t count = 0;
  const DynamicsObject* objects = GetStaffObjects(staff, &count);
  if (!objects || count == 0) return;
  const int32_t measures = std::max<int32_t>((*score)->measureCount, 0);
  std::vector<uint8_t> marked(static_cast<size_t>(measures) + 1, 0);
  for (int32_t k = 0; k < count; ++k) {
    if (!SetsLevel(objects[k])) continue;
    const int32_t m = FindMeasureAtTime(score, objects[k].startTick);
    if (m >= 0 && m < measures) marked[static_cast<size_t>(m)] = 1;
  }
  auto isMarked = [&](int32_t m) { return m >= 0 && m < measures && marked[static_cast<size_t>(m)]; };
  std::vector<int32_t> levels;
  levels.reserve(order.size());
  for (const PlayOrderItem& item : order)
    levels.push_back(StartLevelAt(objects, count, GetMeasureStartTime(score, item.measure)));
  const int16_t firstDX = objects[0].startDX;
  bool pending = false;  // the walk starts at the second entry
  for (size_t i = 1; i < order.size(); ++i) {
    const int32_t m = order[i].measure;
    if (m != order[i - 1].measure + 1) {
      const int32_t start = GetMeasureStartTime(score, m);
      objects = GetStaffObjects(staff, &count);
      if (pending && !LevelObjectStartsAt(objects, count, start)) {
        const int32_t index = CreateHairpin(score, staff, start, start, levels[i], levels[i]);
        objects = GetStaffObjects(staff, &count);
        if (index >= 0 && index < count) {
          DynamicsObject& o = const_cast<DynamicsObject&>(objects[index]);
          std::snprintf(o.text, sizeof o.text, "%s", "($X)");
          const int32_t width = o.endDX - o.startDX;
          o.startDX = firstDX;
          o.endDX = static_cast<int16_t>(firstDX + width);
        }
      }
      pending = false;
    }
    if (isMarked(m)) pending = true;
  }
}

}  // namespace

void AddCourtesyDynamics(ScoreHandle score) {
  if (!score) return;
  if ((*score)->playOrderCount <= 0 || !(*score)->playOrder) BuildPlayOrder(score);
  const int32_t n = (*score)->playOrderCount;
  if (n <= 1 || !(*score)->playOrder) return;
  // A copy: creating marks may move handles.
  const std::vector<PlayOrderItem> order(*(*score)->playOrder, *(*score)->playOrder + n);
  for (int32_t i = 0; i < (*score)->staffCount; ++i)
    if (StaffHandle staff = GetScoreStaff(score, i)) AddCourtesyMarksToStaff(score, staff, order);
}

