#include <gtest/gtest.h>

#include <vector>

#include "score/score_host.h"
#include "score/structure/staff_groups.h"
#include "score/objects/staff_objects.h"
#include "score/symbol_attributes.h"
#include "score/time/tempo_map.h"
#include "support/score_builder.h"

namespace {

constexpr int32_t Q = 40320;

std::vector<DynamicsObject> Objects(StaffHandle staff) {
  int32_t count = 0;
  const DynamicsObject* o = GetStaffObjects(staff, &count);
  return std::vector<DynamicsObject>(o, o + count);
}

TEST(StaffObjectList, TempoMarksAndFermatasReachTheTimeMap) {
  ScoreBuilder b;
  b.Measures(4);
  (*b.score())->tempo = 60;
  StaffHandle staff = b.AddStaff();
  b.Note(staff, 0, 60, Q).Note(staff, Q, 62, Q).Note(staff, 2 * Q, 64, Q);
  ASSERT_EQ(0, CreateTempoMark(b.score(), nullptr, 2 * Q, 120));
  // A fermata of 200 % on the second note.
  const int32_t second = FindSymbolIndexAtTime(staff, Q);
  ASSERT_GE(AddSymbolAttributeItem(staff, second, '1', 0, 0, 0), 0);
  GetSymbolAttributeRecordPtr(staff, second)->fermataLength = 200;
  BuildTempoList(b.score());
  EXPECT_FLOAT_EQ(60, GetTempoAt(b.score(), 0));
  EXPECT_FLOAT_EQ(30, GetTempoAt(b.score(), Q));
  EXPECT_FLOAT_EQ(120, GetTempoAt(b.score(), 2 * Q));
  // One second per quarter, two for the held one, then half a second.
  EXPECT_EQ(1000u, PositionToTime(b.score(), Q, false));
  EXPECT_EQ(3000u, PositionToTime(b.score(), 2 * Q, false));
  EXPECT_EQ(3500u, PositionToTime(b.score(), 3 * Q, false));
  // Deleting the mark with rebuild takes it out again.
  EXPECT_EQ(1, DeleteDynamicsObject(staff, 0, true));
  EXPECT_FLOAT_EQ(60, GetTempoAt(b.score(), 2 * Q));
  EXPECT_EQ(255, DeleteDynamicsObject(staff, 0, true));
}

// A long list (the handle keeps room ahead): every object added is there in
// order and zero-filled, deleting and adding again keeps the count, and a
// duplicate holds the same objects.
TEST(StaffObjectList, ALongListKeepsEveryObjectInOrder) {
  ScoreBuilder b;
  b.Measures(2);
  StaffHandle staff = b.AddStaff();
  std::vector<int32_t> ticks;
  for (int32_t i = 0; i < 1000; ++i) {
    ASSERT_EQ(i, AddDynamicsObject(staff));
    int32_t count = 0;
    DynamicsObject& o = GetStaffObjects(staff, &count)[i];
    ASSERT_EQ(i + 1, count);
    EXPECT_EQ(0u, o.objectType);
    EXPECT_EQ(0, o.startTick);
    EXPECT_EQ(100, o.sizePercent);
    o.objectType = 3;
    o.startTick = i * 10;
    ticks.push_back(i * 10);
  }
  for (int32_t index : {999, 500, 0}) {
    EXPECT_EQ(0, DeleteDynamicsObject(staff, index, false));
    ticks.erase(ticks.begin() + index);
  }
  for (int32_t i = 0; i < 3; ++i) {
    const int32_t index = AddDynamicsObject(staff);
    ASSERT_EQ(static_cast<int32_t>(ticks.size()), index);
    int32_t count = 0;
    EXPECT_EQ(0, GetStaffObjects(staff, &count)[index].startTick);  // not what the deleted ones left
    GetStaffObjects(staff, &count)[index].startTick = -1 - i;
    ticks.push_back(-1 - i);
  }
  const auto startTicks = [](StaffHandle s) {
    std::vector<int32_t> out;
    for (const DynamicsObject& o : Objects(s)) out.push_back(o.startTick);
    return out;
  };
  EXPECT_EQ(ticks, startTicks(staff));
  EXPECT_EQ(1000, (*staff)->dynamicsCount);
  StaffHandle copy = b.AddStaff();
  (*copy)->dynamics = DuplicateDynamicsObjects(staff);
  (*copy)->dynamicsCount = (*staff)->dynamicsCount;
  EXPECT_EQ(ticks, startTicks(copy));
}

// Only an octave line's removal makes the tablature forget its fingering.
TEST(StaffObjectList, RemovingAnOctaveLineClearsTheTablatureCache) {
  static int32_t clears;
  clears = 0;
  ScopedScoreNotation notation({.ClearTablatureCache = [](StaffHandle) { ++clears; }});
  ScoreBuilder b;
  b.Measures(2);
  StaffHandle staff = b.AddStaff();
  for (uint32_t type : {17u, 18u, 21u, 22u}) {
    const int32_t i = AddDynamicsObject(staff);
    ASSERT_GE(i, 0);
    int32_t count = 0;
    InitStaffObject(GetStaffObjects(staff, &count) + i, type);
  }
  DeleteDynamicsObject(staff, 0, false);  // 17
  EXPECT_EQ(0, clears);
  DeleteDynamicsObject(staff, 0, false);  // 18
  EXPECT_EQ(1, clears);
  DeleteDynamicsObject(staff, 0, false);  // 21
  EXPECT_EQ(2, clears);
  DeleteDynamicsObject(staff, 0, false);  // the tempo mark
  EXPECT_EQ(2, clears);
}

TEST(StaffObjectList, HairpinsMarksAndCuts) {
  ScoreBuilder b;
  b.Measures(4);
  StaffHandle staff = b.AddStaff();
  EXPECT_EQ(0, CreateHairpin(b.score(), staff, 0, 2 * Q, 40, 100));
  EXPECT_EQ(1, CreateHairpin(b.score(), staff, 3 * Q, 5 * Q, 100, 40));
  EXPECT_EQ(2, CreateHairpin(b.score(), staff, 6 * Q, 0, 70, 70));
  std::vector<DynamicsObject> o = Objects(staff);
  EXPECT_EQ(kHairpinCrescendo, o[0].objectType);
  EXPECT_EQ(kHairpinDecrescendo, o[1].objectType);
  EXPECT_EQ(6u, o[2].objectType);  // the mark of velocity 70
  EXPECT_EQ(7 * Q, o[2].endTick);
  EXPECT_EQ(2, GetStaffObjectClass(o[0].objectType));
  EXPECT_EQ(1, GetStaffObjectClass(o[2].objectType));

  // Cut the second and third quarters out.
  CutDynamicsRange(staff, Q, 3 * Q, false);
  o = Objects(staff);
  ASSERT_EQ(3u, o.size());
  EXPECT_EQ(0, o[0].startTick);
  EXPECT_EQ(Q, o[0].endTick);  // cut at the range's start
  EXPECT_EQ(Q, o[1].startTick);
  EXPECT_EQ(3 * Q, o[1].endTick);
  // A hairpin starting inside the cut starts at its start with the level reached there.
  CutDynamicsRange(staff, 0, Q / 2, false);
  o = Objects(staff);
  EXPECT_EQ(0, o[0].startTick);
  EXPECT_EQ(40 + 30, o[0].value1);
  // Objects wholly inside go; those before stay.
  CutDynamicsRange(staff, 3 * Q, 5 * Q, false);
  EXPECT_EQ(2u, Objects(staff).size());
  EXPECT_EQ(3, VelocityToDynamicMark(20));
  EXPECT_EQ(10, VelocityToDynamicMark(200));
}

TEST(StaffObjectList, PedalMarksAndTheirEvents) {
  ScoreBuilder b;
  b.Measures(4);
  StaffHandle staff = b.AddStaff();
  EXPECT_EQ(0, AddPedalMark(staff, 0, 100, 16));
  EXPECT_EQ(-1, AddPedalMark(staff, 5000, 90, 16));  // near: takes the level
  EXPECT_EQ(1, AddPedalMark(staff, 2 * Q, 0, 16));
  EXPECT_EQ(2, AddPedalMark(staff, 2 * Q, 100, 16));  // an up mark there: one tick later
  EXPECT_EQ(3, AddPedalMark(staff, 3 * Q, 100, 16));  // down again without up
  const std::vector<DynamicsObject> o = Objects(staff);
  EXPECT_EQ(90, o[0].value1);
  EXPECT_EQ(2 * Q + 1, o[2].startTick);
  EXPECT_EQ(2, static_cast<int32_t>(o[0].scope));

  static std::vector<std::pair<int32_t, int32_t>> delivered;  // (tick, level)
  static int32_t now;
  delivered.clear();
  StaffPlayState& state = (*staff)->playState;
  state.NextDynamicsTick = -1;
  state.NextDynamicsLevel = state.ControllerLevel = 0;
  state.callbacks.SetController = [](StaffHandle, StaffPlayState*, int16_t level) {
    delivered.push_back({now, level});
  };
  FindNextDynamicsEvent(b.score(), staff, 0);
  EXPECT_EQ(0, state.NextDynamicsTick);
  for (now = 0; now <= 4 * Q; now += Q / 4) AdvanceDynamicsEvents(b.score(), now);
  // Down, up, down a tick later, then a release before the repeated down, and the down.
  const std::vector<std::pair<int32_t, int32_t>> expected = {
      {0, 90}, {2 * Q, 0}, {2 * Q + Q / 4, 100}, {3 * Q - Q / 4, 0}, {3 * Q, 100}};
  EXPECT_EQ(expected, delivered);
  EXPECT_EQ(-1, state.NextDynamicsTick);
  EXPECT_EQ(100, state.ControllerLevel);
  state.callbacks.SetController = nullptr;
}

// A pedal mark for its bracket group reaches the staves the brackets enclose,
// and no other.
TEST(StaffObjectList, BracketScopedPedalReachesTheBracketedStaves) {
  ScoreBuilder b;
  b.Measures(2);
  StaffHandle first = b.AddStaff();
  StaffHandle second = b.AddStaff();
  StaffHandle third = b.AddStaff();
  ASSERT_GE(AddStaffGroup(b.score(), kGroupBracket, 1, 0, 1, 0, nullptr, nullptr), 0);
  ASSERT_EQ(0, AddPedalMark(first, Q, 100, 16));
  ASSERT_EQ(2, static_cast<int32_t>(Objects(first)[0].scope));
  for (StaffHandle s : {second, third}) {
    (*s)->playState.NextDynamicsTick = -1;
    FindNextDynamicsEvent(b.score(), s, 0);
  }
  EXPECT_EQ(Q, (*second)->playState.NextDynamicsTick);
  EXPECT_EQ(100, (*second)->playState.NextDynamicsLevel);
  EXPECT_EQ(-1, (*third)->playState.NextDynamicsTick);
}

}  // namespace
