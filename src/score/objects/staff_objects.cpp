/*
 * Maintains the list of hairpins, dynamics, pedal and tempo marks on a staff, and supplies their
 * sizes, positions and pedal playback. The records sit in a handle that may hold spare room, so
 * the staff's dynamicsCount tells how many are in use. Adding returns an index, since growing can
 * move the records; callers then fetch the record, initialise it and set its ticks. Deleting tempo
 * marks calls for a rebuild of the score's tempo list, which bulk edits put off until they finish.
 * For playback, FindNextDynamicsEvent leaves one pending pedal event in the staff's play state,
 * and AdvanceDynamicsEvents delivers it and looks for the next.
 */
#include "score/objects/staff_objects.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/saturate.h"
#include "score/time/measure_table.h"
#include "score/score_record.h"
#include "score/score_resolution.h"
#include "score/score_handles.h"
#include "score/score_host.h"
#include "score/structure/staff_groups.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"
#include "score/time/tempo_map.h"

namespace {

constexpr float kLowestTempo = 1.0f;
constexpr float kHighestTempo = 5000.0f;

}  // namespace

// The count is the smaller of dynamicsCount and the records the handle really holds, and 0 for a
// negative count or no list. The pointer leads straight into the handle, so fetch it again after a
// call that may resize or move the list.
DynamicsObject* GetStaffObjects(StaffHandle staff, int32_t* count) {
  *count = 0;
  if (!staff || !(*staff)->dynamics) return nullptr;
  auto objects = reinterpret_cast<DynamicsObject**>((*staff)->dynamics);
  const int32_t stored = (*staff)->dynamicsCount;
  const int32_t room = RecordCount(objects);
  *count = stored < 0 ? 0 : stored < room ? stored : room;
  return *objects;
}

// value1 is the whole part and value2 the hundredths: 120 and 50 make 120.5.
float GetTempoMarkValue(const DynamicsObject* object) {
  return static_cast<float>(object->value1 + object->value2 / 100.0);
}

namespace {

// The stored pair of a tempo: clamped to 1..5000, rounded to hundredths.
void RoundTempo(float tempo, int16_t* integer, int16_t* hundredths) {
  // Adding half a hundredth turns the truncating casts below into rounding: 120.456 becomes
  // 120.461 and is stored as 120 and 46.
  float v = tempo + 0.005f;
  // A tempo that is not a number stores the lowest.
  if (!(v >= kLowestTempo)) v = kLowestTempo;
  // The upper limit is applied after the rounding offset, so 5000 stays 5000 with 0 hundredths.
  if (v > kHighestTempo) v = kHighestTempo;
  *integer = static_cast<int16_t>(v);
  *hundredths = static_cast<int16_t>((v - *integer) * 100.0f);
}

}  // namespace

// Prefers the unrounded tempo as long as it still rounds to the stored pair. An exact 120.456 is
// used with the pair 120 and 46; once the pair reads 90 and 0, the result is 90.
float GetTempoMarkPlayValue(const DynamicsObject* object) {
  const float exact = object->exactTempo;
  if (exact >= kLowestTempo && exact <= kHighestTempo) {
    // A mark changed without SetTempoValue (read from a file, edited) no longer matches.
    int16_t integer = 0, hundredths = 0;
    RoundTempo(exact, &integer, &hundredths);
    if (integer == object->value1 && hundredths == object->value2) return exact;
  }
  return GetTempoMarkValue(object);
}

// 40320 ticks are a quarter note, so a half-note beat of 80640 ticks at 60 gives 120 quarters a
// minute.
float GetTempoMarkQuarterTempo(const DynamicsObject* object) {
  return GetTempoMarkPlayValue(object) * static_cast<float>(object->beatTicks) / 40320.0f;
}

void SetTempoValue(DynamicsObject* object, float tempo) {
  RoundTempo(tempo, &object->value1, &object->value2);
  // Outside the range, or for a value that is not a number, 0 is stored, which makes
  // GetTempoMarkPlayValue fall back on the pair.
  object->exactTempo = tempo >= kLowestTempo && tempo <= kHighestTempo ? tempo : 0.0f;
}

// ---- The list ----------------------------------------------------------------

namespace {

constexpr FourCharTag kStaffObjectsTag = MakeTag("T172");
constexpr int16_t kMarkVelocities[8] = {20, 40, 60, 80, 100, 120, 160, 200};

DynamicsObject* ObjectAt(StaffHandle staff, int32_t index) {
  int32_t count = 0;
  DynamicsObject* objects = GetStaffObjects(staff, &count);
  return objects && index >= 0 && index < count ? objects + index : nullptr;
}

// The unscaled height of a new mark in the music font at the staff's size.
int32_t StaffPoints(StaffHandle staff) { return staff && (*staff)->staffSize > 0 ? (*staff)->staffSize : 72; }

// Measures a throwaway object. A tempo mark is initialised first because its height depends on the
// text style; the other types need just their type number.
int32_t NaturalHeight(StaffHandle staff, uint32_t type) {
  DynamicsObject probe{};
  probe.objectType = type;
  if (type == kTempoMarkObject) InitStaffObject(&probe, type);
  Rect r{};
  GetStaffObjectNaturalSize(staff, &probe, &r);
  return r.bottom;
}

bool IsPedal(uint32_t type) { return type == kPedalDownObject || type == kPedalUpObject; }

}  // namespace

// Appends a zeroed record at 100 percent size and returns its index. InitStaffObject must follow
// to give it a type and defaults.
int32_t AddDynamicsObject(StaffHandle staff) {
  if (!staff) return -1;
  auto objects = reinterpret_cast<DynamicsObject**>((*staff)->dynamics);
  int32_t count = 0;
  GetStaffObjects(staff, &count);
  // dynamicsCount is a 16-bit field, so the list stops at its largest value.
  if (count >= INT16_MAX) return -1;
  // The handle grows by half again whenever it is full, so that reading or
  // importing thousands of marks does not copy the whole list for each one;
  // dynamicsCount says how many of its records are objects.
  const int32_t room = RecordCount(objects);
  // A full list of 10 grows to 15. The max keeps short lists growing too: with 1 object, half
  // again is still 1, so 2 is taken. If that much room is refused, a single extra record is tried.
  const int32_t grown = SaturateToInt16Between(std::max(count + 1, count + count / 2), 1, INT16_MAX);
  if (!objects) {
    objects = NewRecordHandle<DynamicsObject>(grown, kStaffObjectsTag);
    if (!objects) return -1;
    (*staff)->dynamics = AsHandle(objects);
  } else if (count >= room && !ResizeRecordHandle(objects, grown) && !ResizeRecordHandle(objects, count + 1)) {
    return -1;
  }
  (*objects)[count] = DynamicsObject{};
  (*objects)[count].sizePercent = 100;
  (*staff)->dynamicsCount = static_cast<int16_t>(count + 1);
  return count;
}

// Wipes the whole record, so ticks and offsets have to be set after this call.
void InitStaffObject(DynamicsObject* object, uint32_t type) {
  *object = DynamicsObject{};
  object->objectType = type;
  object->enabled = 1;
  // FindNextDynamicsEvent reads the scope: 1 reaches the staff group, 2 the enclosing brackets and
  // 3 the whole score.
  object->scope = IsPedal(type) ? 2 : 1;
  object->printable = 1;
  object->reserved = 0x3FFFFFFF;
  object->textStyle.tsFont = 20;
  object->textStyle.tsFace = 3;
  object->textStyle.tsSize = 12;
  object->rampPercent1 = 33;
  object->rampPercent2 = 66;
  object->sizePercent = 100;
  if (type == kHairpinCrescendo) {
    object->value1 = 50;
    object->value2 = 100;
  } else if (type == kHairpinDecrescendo) {
    object->value1 = 100;
    object->value2 = 50;
  } else if (type >= 3 && type <= 10) {
    // Types 3 to 10 index the velocity table directly: type 3 gets 20, type 6 gets 80 and type 10
    // gets 200.
    object->value1 = kMarkVelocities[type - 3];
  } else if (type == kTempoMarkObject) {
    object->beatTicks = 40320;
    object->tempoLayout = 1;
  } else if (type == kPedalDownObject) {
    object->value1 = 100;
  } else if (type == kPedalUpObject) {
    object->value1 = 0;
  } else {
    object->value1 = 100;
  }
}

// Returns 1 when a tempo mark was deleted, 0 for another object and 255 for a bad index. A caller
// that passes rebuild as false takes on rebuilding the tempo list when it sees a 1.
int32_t DeleteDynamicsObject(StaffHandle staff, int32_t index, bool rebuild) {
  int32_t count = 0;
  DynamicsObject* objects = GetStaffObjects(staff, &count);
  if (!objects || index < 0 || index >= count) {
    ReportBigBadError("GamDynamics", 1);
    return 255;
  }
  const uint32_t type = objects[index].objectType;
  const bool tempo = type == kTempoMarkObject;
  // Octave lines change the pitches a tablature fingers.
  if (type >= 18 && type <= 21)
    if (auto clear = ScoreNotation().ClearTablatureCache) clear(staff);
  // The cache call above may have moved the list, so the pointer and count are fetched again
  // before the records shift down.
  objects = GetStaffObjects(staff, &count);
  for (int32_t i = index; i + 1 < count; ++i) objects[i] = objects[i + 1];
  (*staff)->dynamicsCount = static_cast<int16_t>(count - 1);
  // Resizing to the exact count also gives up the spare room that AddDynamicsObject had reserved.
  ResizeRecordHandle(reinterpret_cast<DynamicsObject**>((*staff)->dynamics), count - 1);
  if (tempo && rebuild && (*staff)->score) RebuildTempoListLocked((*staff)->score);
  return tempo ? 1 : 0;
}

void ClearDynamicsObjects(StaffHandle staff) {
  if (!staff) return;
  (*staff)->dynamicsCount = 0;
  DisposeHandleRef(&(*staff)->dynamics);
}

// The copy takes the entire handle, spare records included, so whoever keeps it must keep
// dynamicsCount with it.
Handle DuplicateDynamicsObjects(StaffHandle staff) {
  return staff && (*staff)->dynamics ? HandToHand((*staff)->dynamics) : nullptr;
}

// The tests run in rising order, so each needs just an upper bound. Drawing relies on class 2 for
// hairpins that cross systems and class 4 for tempo marks; types above 24 fall back to class 1.
int32_t GetStaffObjectClass(uint32_t type) {
  if (type == 0) return 0;
  if (type <= 2) return 2;
  if (type <= 17) return 1;
  if (type <= 21) return 3;
  if (type == 22) return 4;
  if (type <= 24) return 5;
  return 1;
}

// Both ends of the range are inclusive. The last test catches an object that spans the range
// without starting or ending in it, such as 0 to 100 against 40 to 60.
bool DynamicsObjectOverlaps(const DynamicsObject* o, int32_t firstTick, int32_t lastTick) {
  return (o->startTick >= firstTick && o->startTick <= lastTick) || (o->endTick >= firstTick && o->endTick <= lastTick) ||
         (o->startTick <= firstTick && o->endTick >= firstTick);
}

// Removes the ticks from t0 up to t1 in two passes: the first moves or shortens the objects, the
// second deletes those left without length. An empty or reversed range changes nothing.
void CutDynamicsRange(StaffHandle staff, int32_t t0, int32_t t1, bool keepInner) {
  int32_t count = 0;
  DynamicsObject* objects = GetStaffObjects(staff, &count);
  if (!objects || t1 <= t0) return;
  const int32_t d = t1 - t0;
  for (int32_t i = 0; i < count; ++i) {
    DynamicsObject& o = objects[i];
    const int32_t s = o.startTick, e = o.endTick;
    if (s >= t1) {
      o.startTick -= d;
      o.endTick -= d;
    } else if (s >= t0 && e >= t1) {
      // The part before t1 is lost, so the start value becomes the one reached at t1. Cutting 100
      // to 200 from an object at 150 to 250 that runs from 50 to 100 gives 75, now at 100 to 150.
      // The divisor cannot be zero, as e >= t1 > s here.
      o.value1 = static_cast<int16_t>(o.value1 + MulDivRound(o.value2 - o.value1, t1 - s, e - s));
      o.startTick = t0;
      o.endTick = e - d;
    } else if (s >= t0) {
      // An object wholly inside the cut either moves to t0 at its old length or gets zero length,
      // which marks it for the second pass.
      if (keepInner) {
        o.startTick = t0;
        o.endTick = t0 + (e - s);
      } else {
        o.startTick = o.endTick = 0;
      }
    } else if (e >= t0) {
      o.endTick = t0;
    }
  }
  bool tempo = false;
  // Runs backwards so that a deletion does not shift the indexes still to be visited. The record
  // is looked up anew each time because deleting resizes the list.
  for (int32_t i = count - 1; i >= 0; --i) {
    DynamicsObject* o = ObjectAt(staff, i);
    // Tests every object, so one that had no length before the cut goes as well. Rebuilding is
    // held back here and done once after the loop.
    if (o && o->endTick <= o->startTick) tempo |= DeleteDynamicsObject(staff, i, false) == 1;
  }
  if (tempo && (*staff)->score) RebuildTempoListLocked((*staff)->score);
}

// Both ends come from the score's measure times, so call this while the measures to be cut are
// still in place.
void CutDynamicsMeasures(StaffHandle staff, int32_t firstMeasure, int32_t count) {
  if (!staff || !(*staff)->score || count <= 0) return;
  ScoreHandle score = (*staff)->score;
  CutDynamicsRange(staff, GetMeasureStartTime(score, firstMeasure), GetMeasureStartTime(score, firstMeasure + count),
                   false);
}

// Inverts the velocity table of InitStaffObject, with each limit one above a table value: 20 gives
// type 3, 21 gives type 4, and 161 or more gives type 10.
int32_t VelocityToDynamicMark(int32_t velocity) {
  constexpr int32_t kLimits[7] = {21, 41, 61, 81, 101, 121, 161};
  for (int32_t i = 0; i < 7; ++i)
    if (velocity < kLimits[i]) return 3 + i;
  return 10;
}

// Equal velocities make a plain dynamic mark instead of a hairpin: 64 and 64 give type 6, a
// quarter note long, and endTick is ignored. A negative result means that nothing was added.
int32_t CreateHairpin(ScoreHandle score, StaffHandle staff, int32_t tick, int32_t endTick, int32_t firstVelocity,
                      int32_t secondVelocity) {
  (void)score;
  const int32_t index = AddDynamicsObject(staff);
  if (index < 0) return index;
  DynamicsObject* o = ObjectAt(staff, index);
  const int16_t a = static_cast<int16_t>(firstVelocity), b = static_cast<int16_t>(secondVelocity);
  const uint32_t type = a != b ? (a > b ? kHairpinDecrescendo : kHairpinCrescendo)
                               : static_cast<uint32_t>(VelocityToDynamicMark(a));
  InitStaffObject(o, type);
  o->startTick = tick;
  o->endTick = a != b ? endTick : tick + 40320;
  // These replace the defaults of InitStaffObject, so they must come after it.
  o->value1 = a;
  o->value2 = b;
  // Vertical offsets count downwards from the staff's top, so -46 lies above it and 5 below.
  o->startY = (*staff)->lyricsLine ? -46 : 5;
  o->endY = o->startY + NaturalHeight(staff, type);
  return index;
}

// A return of -1 does not have to mean failure: it also reports that an existing mark close by
// took over the new level.
int32_t AddPedalMark(StaffHandle staff, int32_t tick, int32_t level, int32_t verticalOffset) {
  if (!staff) return -1;
  const uint32_t type = level > 0 ? kPedalDownObject : kPedalUpObject;
  int32_t count = 0;
  DynamicsObject* objects = GetStaffObjects(staff, &count);
  for (int32_t i = 0; i < count; ++i) {
    DynamicsObject& o = objects[i];
    // Two marks of the same type less than a sixteenth (10080 ticks) apart count as one. Widening
    // to 64 bits keeps the subtraction from overflowing.
    if (o.objectType == type && std::abs(static_cast<int64_t>(o.startTick) - tick) < 10080) {
      o.value1 = static_cast<int16_t>(level);
      return -1;
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    const DynamicsObject& o = objects[i];
    // A press and a release must not share a tick, or their order would be unclear. A release
    // moves one tick earlier and a press one later: with a press at 40320, a new release there
    // goes to 40319.
    if (IsPedal(o.objectType) && o.objectType != type && o.startTick == tick) tick += type == kPedalUpObject ? -1 : 1;
  }
  const int32_t index = AddDynamicsObject(staff);
  if (index < 0) return -1;
  DynamicsObject* o = ObjectAt(staff, index);
  InitStaffObject(o, type);
  o->startTick = tick;
  o->endTick = tick + 10079;
  o->startY = verticalOffset;
  o->endY = verticalOffset + NaturalHeight(staff, type);
  o->value1 = static_cast<int16_t>(level);
  return index;
}

void AddPedalMarksFromSymbols(ScoreHandle score) {
  if (!score || !*score || !(*score)->staves) return;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = (*score)->staves[i];
    if (!staff) continue;
    for (int32_t k = 0; k < (*staff)->symbolCount; ++k) {
      const StaffSymbol* s = GetStaffSymbol(staff, k);
      const SymbolAttributeRecord* r = s ? GetAttributeRecord(staff, s->attrIndex) : nullptr;
      if (!r || r->freeSlot) continue;
      const bool down = r->pedalDown, up = r->pedalUp;
      const int32_t tick = GetSymbolTime(staff, k);
      // A symbol may carry both flags. The press is added first, so a release added at the same
      // tick is pushed one tick ahead of it, and the pedal is let go and then pressed again.
      if (down) AddPedalMark(staff, tick, 100, 16);
      if (up) AddPedalMark(staff, tick, 0, 16);
    }
  }
}

int32_t CreateTempoMark(ScoreHandle score, StaffHandle staff, int32_t tick, float tempo) {
  // Without a staff the mark goes to the score's first one; if there is none either,
  // AddDynamicsObject refuses and -1 is returned.
  if (!staff && score && *score && (*score)->staffCount > 0 && (*score)->staves) staff = (*score)->staves[0];
  const int32_t index = AddDynamicsObject(staff);
  if (index < 0) return -1;
  DynamicsObject* o = ObjectAt(staff, index);
  InitStaffObject(o, kTempoMarkObject);
  o->extensionLine = 0;
  // Must follow InitStaffObject, which clears the tempo fields.
  SetTempoValue(o, tempo);
  o->startTick = tick;
  o->endTick = tick + 40320;
  o->startY = -32;
  o->endY = NaturalHeight(staff, kTempoMarkObject) - 32;
  return index;
}

// ---- Pedal events ---------------------------------------------------------------

void FindNextDynamicsEvent(ScoreHandle score, StaffHandle staff, int32_t tick) {
  if (!score || !*score || !staff || !*staff) return;
  StaffPlayState& state = (*staff)->playState;
  bool found = false;
  const int32_t self = (*staff)->index;
  const int32_t groupFirst = GetStaffGroupFirstIndex(score, self), groupLast = GetStaffGroupLastIndex(score, self);
  // The widest span of the brackets enclosing the staff; none leaves only the staff itself.
  int32_t bracketFirst = self, bracketLast = self;
  for (int32_t g = 0; g < CountStaffGroups((*score)->staffGroups); ++g) {
    const StaffGroupRecord* group = GetStaffGroup(score, g);
    if (!group || group->kind != kGroupBracket || self < group->firstStaff || self > group->lastStaff) continue;
    bracketFirst = std::min<int32_t>(bracketFirst, group->firstStaff);
    bracketLast = std::max<int32_t>(bracketLast, group->lastStaff);
  }
  int32_t best = INT32_MAX;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle other = (*score)->staves[i];
    if (!other || ((*other)->generatedTag != 0 && (*other)->sourceStaff < 0)) continue;
    int32_t count = 0;
    const DynamicsObject* objects = GetStaffObjects(other, &count);
    for (int32_t k = 0; k < count; ++k) {
      const DynamicsObject& o = objects[k];
      // Because a start equal to the best so far is skipped, a tie goes to the lower staff index,
      // then to the earlier place in the list.
      if (!IsPedal(o.objectType) || !o.enabled || o.startTick < tick || o.startTick >= best) continue;
      if (other != staff) {
        // A mark on another staff counts if its scope reaches this one, which takes both staves
        // lying inside the same group or bracket span. The staff's own marks skip this test.
        const bool applies = o.scope == 3 || (o.scope == 1 && self >= groupFirst && self <= groupLast && i >= groupFirst &&
                                              i <= groupLast) ||
                             (o.scope == 2 && self >= bracketFirst && self <= bracketLast && i >= bracketFirst &&
                              i <= bracketLast);
        if (!applies) continue;
      }
      best = o.startTick;
      found = true;
      if (o.value1 > 0 && state.NextDynamicsLevel > 0 && state.NextDynamicsTick >= 0) {
        // A second press without a release between: the pedal is let go first.
        state.NextDynamicsTick = std::max(o.startTick - 10080, state.NextDynamicsTick + 1);
        state.NextDynamicsLevel = 0;
      } else {
        state.NextDynamicsTick = o.startTick;
        state.NextDynamicsLevel = o.value1;
      }
    }
  }
  // A pending tick of -1 ends the walk in AdvanceDynamicsEvents.
  if (!found) state.NextDynamicsTick = -1;
}

// Delivers the events due up to and including the tick. FindNextDynamicsEvent must have set the
// first pending event, since this function searches just after delivering one.
void AdvanceDynamicsEvents(ScoreHandle score, int32_t tick) {
  if (!score || !*score) return;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = (*score)->staves[i];
    if (!staff || !*staff) continue;
    StaffPlayState& state = (*staff)->playState;
    // Each step moves the pending tick forward, so the walk ends.
    while (state.NextDynamicsTick >= 0 && state.NextDynamicsTick <= tick) {
      // The callback runs before ControllerLevel is updated, so it can still read the previous
      // level in the state.
      if (auto level = state.callbacks.SetController) level(staff, &state, state.NextDynamicsLevel);
      state.ControllerLevel = state.NextDynamicsLevel;
      const int32_t from = state.NextDynamicsTick;
      FindNextDynamicsEvent(score, staff, from + 1);
      // Stops the walk should the search fail to move forward, which would otherwise loop without
      // end.
      if (state.NextDynamicsTick >= 0 && state.NextDynamicsTick <= from) break;
    }
  }
}

// ---- Geometry -------------------------------------------------------------------

void GetStaffObjectNaturalSize(StaffHandle staff, const DynamicsObject* object, Rect* out) {
  *out = Rect{};
  if (!object) return;
  const uint32_t type = object->objectType;
  if (type == kHairpinCrescendo || type == kHairpinDecrescendo) {
    out->right = 50;
    out->bottom = 12;
    return;
  }
  const int32_t points = StaffPoints(staff);
  if (type == kTempoMarkObject) {
    // Starting values for the measuring call, with 12 standing in for a missing text size.
    int32_t width = 0, height = 20 * (object->textStyle.tsSize > 0 ? object->textStyle.tsSize : 12) / 72;
    if (auto measure = ScoreEngraving().MeasureTextInStyle) {
      char text[sizeof object->text + 1];
      std::memcpy(text, object->text, sizeof object->text);
      text[sizeof object->text] = 0;  // a stored text may lack its end
      measure(text, &object->textStyle, &width, &height);
    } else {
      // Without a text layer the mark takes the music font's height at the staff's size.
      height = 20 * points / 72;
    }
    out->right = SaturateToInt16(width);
    out->bottom = SaturateToInt16(height);
    return;
  }
  auto glyphWidth = [staff](uint8_t g) {
    auto width = ScoreEngraving().MusicGlyphWidth;
    return width ? width(staff, g) : 0;
  };
  int64_t glyphs = 0;
  if (type == 20 || type == 21) {
    glyphs = glyphWidth(193) + glyphWidth(176) + ScaleToResolution(16);
  } else if (type == 16) {
    glyphs = glyphWidth('S') + glyphWidth('f') + glyphWidth('z');
  } else {
    uint8_t string[3] = {};
    // The buffer holds three glyphs, so the reported number is clamped before it bounds the loop.
    const int32_t n = ScoreNotation().GetDynamicGlyphs ? std::clamp(ScoreNotation().GetDynamicGlyphs(type, string), 0, 3) : 0;
    for (int32_t i = 0; i < n; ++i) glyphs += glyphWidth(string[i]);
    if (type == 18 || type == 19) glyphs += ScaleToResolution(16);
  }
  // Height and side margin follow the staff size, while the glyph widths are added as measured. At
  // 72 points the height is 20 and the margin 12; at 36 they are 10 and 6.
  const double s = points / 72.0;
  out->bottom = SaturateToInt16(static_cast<int64_t>(20 * s));
  out->right = SaturateToInt16(static_cast<int64_t>(12 * s + static_cast<double>(glyphs)));
}

namespace {

// Offsets are stored for a resolution of 72, so at 144 an offset of 5 becomes 10 and -46 becomes
// -92. A missing or zero resolution counts as 72.
int32_t ToScoreResolution(ScoreHandle score, int32_t value) {
  const int32_t resolution = score && *score && (*score)->resolutionH > 0 ? (*score)->resolutionH : 72;
  return static_cast<int32_t>(std::lround(static_cast<double>(value) * resolution / 72.0));
}

}  // namespace

bool GetDynamicsObjectBounds(DocumentRecord* document, StaffHandle staff, int32_t index, Rect* out) {
  (void)document;  // the staff knows its score
  const DynamicsObject* o = ObjectAt(staff, index);
  if (!o || !out) return false;
  ScoreHandle score = (*staff)->score;
  // Takes the first source available: the engraving's base position, its general position, then
  // the score's own time conversion.
  auto xOf = [score](int32_t tick) {
    if (auto x = ScoreEngraving().GetBaseXOfTime) return x(score, tick);
    if (auto x = ScoreEngraving().GetXOfTime) return x(score, tick);
    return score ? TimeToXPosition(score, tick) : 0;
  };
  // Score coordinates: the staff's top at the layout resolution.
  const int64_t origin = (*staff)->geometry.layoutFrame.top;
  // Sums are kept in 64 bits and saturated at the end, so far positions stop at the 16-bit limit
  // instead of wrapping round.
  int64_t left = xOf(o->startTick), right = xOf(o->endTick);
  const int64_t top = origin + ToScoreResolution(score, o->startY);
  const int64_t bottom = origin + ToScoreResolution(score, o->endY);
  left += ToScoreResolution(score, o->startDX);
  right += ToScoreResolution(score, o->endDX);
  // An object is at least as wide as it is high: one 8 wide and 20 high is widened to 20, to the
  // right.
  if (right - left < bottom - top) right = left + (bottom - top);
  out->left = SaturateToInt16(left);
  out->right = SaturateToInt16(right);
  out->top = SaturateToInt16(top);
  out->bottom = SaturateToInt16(bottom);
  return true;
}

// ---- Anchors and old files ----------------------------------------------------

void StoreDynamicsAnchors(ScoreHandle score, int16_t mode) {
  // Saves the start tick of each object as an anchor element and an offset, for
  // RestoreDynamicsFromAnchors to turn back into a tick. Without the engraving slot nothing is
  // stored.
  auto anchor = ScoreEngraving().AnchorFromPosition;
  if (!score || !*score || !anchor) return;
  for (int32_t s = 0; s < (*score)->staffCount; ++s) {
    StaffHandle staff = GetScoreStaff(score, s);
    int32_t count = 0;
    GetStaffObjects(staff, &count);
    for (int32_t i = 0; i < count; ++i) {
      int32_t part = 0;
      const int32_t tick = ObjectAt(staff, i)->startTick;
      const int32_t a = anchor(score, s, 0, tick, mode, &part);
      DynamicsObject* o = ObjectAt(staff, i);  // the call may have moved memory
      if (!o) break;
      o->anchorElement = static_cast<uint32_t>(a);
      o->anchorOffset = static_cast<uint32_t>(part);
    }
  }
}

void RestoreDynamicsFromAnchors(ScoreHandle score, int16_t mode) {
  auto position = ScoreEngraving().PositionFromAnchor;
  if (!score || !*score || !position) return;
  for (int32_t s = 0; s < (*score)->staffCount; ++s) {
    StaffHandle staff = GetScoreStaff(score, s);
    int32_t count = 0;
    GetStaffObjects(staff, &count);
    for (int32_t i = 0; i < count; ++i) {
      const DynamicsObject* before = ObjectAt(staff, i);
      // Both values are copied out before the call, which may move the list and leave the pointer
      // stale.
      const uint32_t element = before->anchorElement, part = before->anchorOffset;
      const int32_t start = position(score, s, 0, mode, static_cast<int32_t>(element), static_cast<int32_t>(part));
      DynamicsObject* o = ObjectAt(staff, i);
      if (!o) break;
      if (start < 0) continue;  // the anchor names nothing: the object stays
      // Just the start is anchored, so the length is measured before the start is overwritten and
      // then carried along: 1000 to 3000 restored at 5000 ends at 7000.
      const int64_t length = static_cast<int64_t>(o->endTick) - o->startTick;
      o->startTick = start;
      o->endTick = static_cast<int32_t>(std::clamp<int64_t>(start + length, INT32_MIN, INT32_MAX));
    }
  }
}

// Adjusts the tempo staff's symbols in two steps: those with velocity 1 get pitch -1 and velocity
// 64, then those covered by tempo marks on other staves get pitch -1 too. Without a tempo staff
// nothing happens.
void FixTempoMarksAfterLoad(ScoreHandle score) {
  StaffHandle tempo = FindTempoStaff(score);
  if (!tempo) return;
  const int32_t symbols = (*tempo)->symbolCount;
  for (int32_t i = 0; i < symbols; ++i) {
    StaffSymbol* s = GetStaffSymbol(tempo, i);
    if (s && s->velocity == 1) {
      s->pitch = -1;
      s->velocity = 64;
    }
  }
  DisposeTimeMaps(score);
  for (int32_t k = 0; k < (*score)->staffCount; ++k) {
    StaffHandle staff = GetScoreStaff(score, k);
    if (!staff || staff == tempo) continue;
    int32_t count = 0;
    GetStaffObjects(staff, &count);
    for (int32_t i = 0; i < count; ++i) {
      const DynamicsObject* o = ObjectAt(staff, i);
      if (o->objectType != kTempoMarkObject) continue;
      // Ticks are rounded down to a sixteenth before the lookup, so 25000 searches at 20160.
      const int32_t first = FindSymbolIndexAtTime(tempo, o->startTick / 10080 * 10080);
      const int32_t end = FindSymbolIndexAtTime(tempo, o->endTick / 10080 * 10080);
      // The end symbol is left out, and both bounds are limited to the symbols that exist, so a
      // negative index from the lookup does no harm.
      for (int32_t j = std::max(first, 0); j < std::min(end, symbols); ++j)
        if (StaffSymbol* s = GetStaffSymbol(tempo, j)) s->pitch = -1;
    }
  }
}
