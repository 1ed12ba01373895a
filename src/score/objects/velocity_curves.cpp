// Dynamics to velocity: the curves, the octave lines, the factors.
#include "score/objects/velocity_curves.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/memory/memory.h"
#include "foundation/time/time_services.h"
#include "score/objects/chord_storage.h"
#include "score/time/measure_table.h"
#include "score/structure/staff_groups.h"
#include "score/staff_symbols.h"
#include "score/time/tempo_map.h"
#include "score/objects/text_items.h"

namespace {

constexpr FourCharTag kCurveTag = MakeTag("vcrv");
// Percentages of the notated velocity, indexed by object type minus 3: type 3 gives 20, type 7
// gives 100 (no change), type 10 gives 200.
constexpr int16_t kMarkLevels[8] = {20, 40, 60, 80, 100, 120, 160, 200};

using Curve = std::vector<VelocityCurvePoint>;

bool IsOctaveLine(uint32_t kind) { return kind >= 18 && kind <= 21; }
bool MakesPoints(uint32_t kind) {
  const int32_t c = GetStaffObjectClass(kind);
  return c == 1 || c == 2;
}

int32_t StaffCount(ScoreHandle score) { return score ? (*score)->staffCount : 0; }

// Staves of the multi-staff instrument the staff belongs to (itself alone otherwise).
std::vector<int32_t> InstrumentStaves(ScoreHandle score, int32_t index) {
  std::vector<int32_t> out;
  const int32_t first = GetStaffGroupFirstIndex(score, index);
  const int32_t last = GetStaffGroupLastIndex(score, index);
  if (first < 0 || last < first) return {index};
  for (int32_t i = first; i <= last && i < StaffCount(score); ++i) out.push_back(i);
  return out;
}

// Adds the shift to playPitch, not to the notated pitch, so overlapping octave lines add up.
// PrepareDynamicsForPlayback has to reset playPitch first.
void ShiftPlayedPitches(StaffHandle staff, int32_t from, int32_t to, int32_t shift) {
  const int32_t a = FindSymbolIndexAtTime(staff, from);
  const int32_t b = FindSymbolIndexAtTime(staff, to);
  for (int32_t i = std::max(0, a); i < b && i < (*staff)->symbolCount; ++i) {
    StaffSymbol* s = GetStaffSymbol(staff, i);
    // Read as signed, a played pitch of 128 or more comes out negative and is left alone. A pitch
    // of 120 raised by 12 is stored as 132, and a second line over the same note then skips it.
    const int32_t p = static_cast<int8_t>(s->playPitch);
    if (p >= 0 && p + shift >= 0 && p + shift <= 255) s->playPitch = static_cast<uint8_t>(p + shift);
  }
}

// Types 18 to 21 shift by +12, -12, +24 and -24. The type indexes the table unchecked, so callers
// test it with IsOctaveLine first. A null staff means the whole score.
void ApplyOctaveLine(ScoreHandle score, StaffHandle staff, const DynamicsObject& o) {
  constexpr int32_t kShift[4] = {12, -12, 24, -24};
  const int32_t shift = kShift[o.objectType - 18];
  if (!staff) {
    for (int32_t i = 0; i < StaffCount(score); ++i) ShiftPlayedPitches(GetScoreStaff(score, i), o.startTick, o.endTick, shift);
    return;
  }
  if ((*staff)->joinedToNext || (*staff)->groupKind) {
    for (int32_t i : InstrumentStaves(score, (*staff)->index))
      ShiftPlayedPitches(GetScoreStaff(score, i), o.startTick, o.endTick, shift);
    return;
  }
  ShiftPlayedPitches(staff, o.startTick, o.endTick, shift);
}

// Keeps the curve sorted by start tick with one point per tick, which the binary search in
// GetStaffVelocityFactor relies on. A later point on the same tick replaces the earlier one, so
// the order in which objects are added decides which of them counts.
void AddPoint(Curve& curve, const VelocityCurvePoint& p) {
  auto it = std::lower_bound(curve.begin(), curve.end(), p.start,
                             [](const VelocityCurvePoint& a, int32_t start) { return a.start < start; });
  if (it != curve.end() && it->start == p.start) *it = p;
  else curve.insert(it, p);
}

using PlayedMeasure = DynamicsBuild::PlayedMeasure;

// The played measures with their play-order start ticks: the unfolded order,
// or the measures in score order when the score has none.
std::vector<PlayedMeasure> PlayedMeasures(ScoreHandle score) {
  std::vector<PlayedMeasure> out;
  PlayOrderItem** items = (*score)->playOrder;
  const int32_t stored = items ? GetHandleSize(reinterpret_cast<Handle>(items)) / static_cast<int32_t>(sizeof(PlayOrderItem)) : 0;
  const int32_t n = std::min<int32_t>((*score)->playOrderCount, stored);
  int64_t tick = 0;
  if (n > 0) {
    // Start ticks add up over the play order, so a repeated measure gets a new start each time.
    // With measures of 1000 ticks played 0, 1, 0 the starts are 0, 1000 and 2000. Negative entries
    // take no time.
    for (int32_t i = 0; i < n; ++i) {
      const int32_t m = static_cast<int16_t>((*items)[i].measure);
      if (m < 0) continue;
      out.push_back({m, tick});
      tick += GetMeasureDuration(score, m);
    }
  } else {
    for (int32_t m = 0; m < (*score)->measureCount; ++m) out.push_back({m, GetMeasureStartTime(score, m)});
  }
  return out;
}

int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Adds one point for each play of the measure in which the object starts. Points are in play-order
// ticks: if that measure starts at 1000 and is played at 5000, a hairpin from 1200 to 2500 becomes
// a point from 5200 to 6500, even when it runs past the barline.
void ObjectPointsOnStaff(ScoreHandle score, Curve& curve, const DynamicsObject& o, const std::vector<PlayedMeasure>& played) {
  const int32_t m = FindMeasureAtTime(score, o.startTick);
  if (m < 0) return;
  const int64_t ms = GetMeasureStartTime(score, m);
  const int64_t off = o.startTick - ms;
  // An end before the start counts as the start, so a point never has negative length.
  const int64_t endOff = std::max(o.endTick, o.startTick) - ms;
  const bool hairpin = GetStaffObjectClass(o.objectType) == 2;
  int32_t plays = 0;
  for (const PlayedMeasure& p : played) {
    if (p.measure != m) continue;
    const int32_t r = plays++;
    // Bit r of reserved says whether the object counts in play r, counted from 0; from r = 30 on
    // it applies regardless. With reserved 1 and two plays, the first gets the object's level.
    const bool applies = r >= 30 || (o.reserved >> r & 1u);
    if (!applies) {
      // The object applied last time but not now, so a reset point marks where its level must
      // stop. Its levels stay 0 until CleanUp fills them in.
      if (r >= 1 && (o.reserved >> (r - 1) & 1u))
        AddPoint(curve, {&o, 1, DynamicsRelativeFlag(o), Clamp32(p.playTick + off), Clamp32(p.playTick + off), 0, 0});
      continue;
    }
    VelocityCurvePoint point{&o, 0, DynamicsRelativeFlag(o), Clamp32(p.playTick + off), Clamp32(p.playTick + off),
                             o.value1, o.value1};
    if (hairpin) {
      point.end = Clamp32(p.playTick + endOff);
      point.endLevel = o.value2;
    }
    AddPoint(curve, point);
  }
}

// The staff itself and every generated staff made from it.
void ForStaffAndCopies(DynamicsBuild& b, int32_t index, const DynamicsObject& o) {
  // The curves were sized when the build began, so the smaller count keeps the indices inside the
  // vector.
  const int32_t n = std::min<int32_t>(StaffCount(b.score), static_cast<int32_t>(b.curves.size()));
  if (index < 0 || index >= n) return;
  ObjectPointsOnStaff(b.score, b.curves[static_cast<size_t>(index)], o, b.played);
  for (int32_t i = 0; i < n; ++i) {
    StaffHandle s = GetScoreStaff(b.score, i);
    if ((*s)->generatedTag != 0 && (*s)->sourceStaff == index)
      ObjectPointsOnStaff(b.score, b.curves[static_cast<size_t>(i)], o, b.played);
  }
}

}  // namespace

// Gives every staff an empty curve and works out the play order once for all objects. A null score
// yields a build that the functions taking it return from at once.
DynamicsBuild BeginDynamicsBuild(ScoreHandle score) {
  DynamicsBuild b{score, {}, {}};
  if (!score) return b;
  b.curves.resize(static_cast<size_t>(std::max(0, StaffCount(score))));
  b.played = PlayedMeasures(score);
  return b;
}

// Chooses the staves an object acts on: all for a null staff, the bracket for scope 2, the
// instrument for scope 1, otherwise the staff alone. Scopes 2 and 1 also fall through to the
// single staff when it has no bracket or group.
void BuildObjectCurve(DynamicsBuild& b, StaffHandle staff, const DynamicsObject& o) {
  ScoreHandle score = b.score;
  if (!score) return;
  if (!staff) {
    // A generated staff with a source can be reached twice, directly and as a copy. The second
    // point equals the first and replaces it.
    for (int32_t i = 0; i < StaffCount(score); ++i)
      if (IsStaffIndependent(GetScoreStaff(score, i))) ForStaffAndCopies(b, i, o);
    return;
  }
  const int32_t index = (*staff)->index;
  if (o.scope == 2 && IsStaffInBracket(staff)) {
    int32_t first = index, last = index;
    while (first > 0 && !StaffStartsBracket(GetScoreStaff(score, first))) --first;
    while (last < StaffCount(score) - 1 && !StaffEndsBracket(GetScoreStaff(score, last))) ++last;
    for (int32_t i = first; i <= last; ++i) {
      StaffHandle s = GetScoreStaff(score, i);
      if (!IsStaffIndependent(s)) continue;
      // Inside a bracket, the object's own staff and the group leaders get points; other members
      // of a group are passed over.
      if (i == index || GetStaffGroupLeader(score, i) == i) ForStaffAndCopies(b, i, o);
    }
    return;
  }
  if (o.scope == 1 && ((*staff)->joinedToNext || (*staff)->groupKind)) {
    for (int32_t i : InstrumentStaves(score, index)) ForStaffAndCopies(b, i, o);
    return;
  }
  ForStaffAndCopies(b, index, o);
}

// Pass 0 takes the enabled objects of scope 3 and applies them to the whole score; any other pass
// takes the remaining enabled ones for their own staff.
void BuildStaffDynamics(DynamicsBuild& b, StaffHandle staff, int32_t pass) {
  if (!b.score || !staff) return;
  int32_t count = 0;
  DynamicsObject* objects = GetStaffObjects(staff, &count);
  if (!objects || count <= 0) return;
  // This reorders the staff's own list, so object indices held from before may no longer match.
  // Being stable, it lets the later of two objects on one tick win in AddPoint. Curve points hold
  // addresses into this list; the second pass finds it sorted already, so those addresses still
  // mean the same objects.
  std::stable_sort(objects, objects + count,
                   [](const DynamicsObject& a, const DynamicsObject& c) { return a.startTick < c.startTick; });
  auto inPass = [&](const DynamicsObject& o) { return o.enabled && ((pass == 0) == (o.scope == 3)); };
  StaffHandle target = pass == 0 ? nullptr : staff;
  for (int32_t k = 0; k < count; ++k)
    if (inPass(objects[k]) && IsOctaveLine(objects[k].objectType)) ApplyOctaveLine(b.score, target, objects[k]);
  for (int32_t k = 0; k < count; ++k)
    if (inPass(objects[k]) && MakesPoints(objects[k].objectType)) BuildObjectCurve(b, target, objects[k]);
}

namespace {

// Settles reset points first, walking backwards so that erasing does not disturb the indices still
// to visit, then turns relative levels into absolute ones.
void CleanUp(Curve& c) {
  for (size_t i = c.size(); i-- > 1;) {
    if (!c[i].resetPoint) continue;
    // Another object has taken over since, so there is nothing left to reset.
    if (c[i].object != c[i - 1].object) {
      c.erase(c.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    // The level returns to that of the nearest earlier point from a different object, or to 100
    // without one. After a mark of 80, a mark of 120 valid in the first play alone falls back to
    // 80.
    int16_t level = 100;
    for (size_t k = i; k-- > 0;)
      if (c[k].object != c[i].object) {
        level = c[k].endLevel;
        break;
      }
    c[i].startLevel = c[i].endLevel = level;
  }
  // Must run forwards, because each relative level is a percentage of the finished point before
  // it: 80 followed by two relative 50s gives 80, 40, 20. The first point has nothing before it
  // and keeps its own levels.
  for (size_t i = 1; i < c.size(); ++i) {
    if (!c[i].relative) continue;
    c[i].startLevel = static_cast<int16_t>(int32_t{c[i - 1].startLevel} * c[i].startLevel / 100);
    c[i].endLevel = static_cast<int16_t>(int32_t{c[i - 1].endLevel} * c[i].endLevel / 100);
  }
}

}  // namespace

// Rebuilds the played pitches, velocity curves, text and chord diagram order and tempo list of the
// whole score. The curves are built privately and published in one step at the end.
void PrepareDynamicsForPlayback(ScoreHandle score) {
  if (!score) return;
  const int32_t n = StaffCount(score);
  for (int32_t i = 0; i < n; ++i) {
    StaffHandle staff = GetScoreStaff(score, i);
    // Octave lines add to playPitch, so without this reset each rebuild would shift the notes
    // again.
    for (int32_t k = 0; k < (*staff)->symbolCount; ++k) {
      StaffSymbol* s = GetStaffSymbol(staff, k);
      s->playPitch = static_cast<uint8_t>(s->pitch);
    }
  }
  DynamicsBuild b = BeginDynamicsBuild(score);
  // Pass 0 has to finish on all staves before pass 1 starts, so that a staff's own mark replaces a
  // score-wide one on the same tick.
  for (int32_t pass = 0; pass < 2; ++pass)
    for (int32_t i = 0; i < n; ++i) BuildStaffDynamics(b, GetScoreStaff(score, i), pass);
  std::vector<Handle> built(static_cast<size_t>(n), nullptr);
  for (int32_t i = 0; i < n; ++i) {
    Curve& c = b.curves[static_cast<size_t>(i)];
    CleanUp(c);
    // No memory: the staff plays its notated velocities.
    Handle h = NewHandleTagged(static_cast<int32_t>(c.size() * sizeof(VelocityCurvePoint)), kCurveTag);
    if (h && !c.empty()) std::memcpy(*h, c.data(), c.size() * sizeof(VelocityCurvePoint));
    built[static_cast<size_t>(i)] = h;
  }
  // The render side may be reading the old curves: swap under its mutex, free after.
  LockSynthMutex();
  for (int32_t i = 0; i < n; ++i) {
    StaffHandle staff = GetScoreStaff(score, i);
    // After the swap, built holds the old handles, which are the ones freed below.
    std::swap((*staff)->velocityCurves, built[static_cast<size_t>(i)]);
    (*staff)->velocityFactor = 1.0f;
  }
  UnlockSynthMutex();
  for (Handle& h : built) DisposeHandleRef(&h);
  for (int32_t i = 0; i < n; ++i) {
    StaffHandle staff = GetScoreStaff(score, i);
    SortStaffTextItems(staff);
    SortStaffChordDiagrams(staff);
  }
  RebuildTempoListLocked(score);
}

// The pointer leads into the staff's handle and is good only until the curve is replaced or
// disposed. An empty curve gives null and count 0, like a missing one.
const VelocityCurvePoint* GetStaffVelocityCurve(StaffHandle staff, int32_t* count) {
  *count = 0;
  if (!staff || !(*staff)->velocityCurves) return nullptr;
  Handle h = (*staff)->velocityCurves;
  *count = GetHandleSize(h) / static_cast<int32_t>(sizeof(VelocityCurvePoint));
  return *count > 0 ? reinterpret_cast<const VelocityCurvePoint*>(*h) : nullptr;
}

// Returns the level in force at a play-order tick as a factor, 1 being the notated velocity.
// Before the first point it is 1; after a point's end, that point's endLevel holds until the next.
float GetStaffVelocityFactor(StaffHandle staff, int32_t tick) {
  int32_t n = 0;
  const VelocityCurvePoint* c = GetStaffVelocityCurve(staff, &n);
  if (!c) return 1.0f;
  const VelocityCurvePoint* it = std::upper_bound(c, c + n, tick, [](int32_t t, const VelocityCurvePoint& p) { return t < p.start; });
  if (it == c) return 1.0f;
  const VelocityCurvePoint& p = *(it - 1);
  float level = p.endLevel;
  // Within a hairpin the level is interpolated: from 60 at 1000 to 100 at 2000, tick 1500 gives
  // 80, a factor of 0.8. The test also keeps the divisor above zero, and the 64-bit differences
  // cannot overflow.
  if (p.end > tick)
    level = static_cast<float>(p.startLevel) + static_cast<float>(p.endLevel - p.startLevel) *
                                                    static_cast<float>(int64_t{tick} - p.start) /
                                                    static_cast<float>(int64_t{p.end} - p.start);
  return level / 100.0f;
}

// Stores the factor for this tick in each staff, where ApplyStaffVelocityFactor reads it without
// searching the curve. Staves without a curve keep the factor they have.
void UpdateVelocityFactors(ScoreHandle score, int32_t tick) {
  for (int32_t i = 0; i < StaffCount(score); ++i) {
    StaffHandle staff = GetScoreStaff(score, i);
    if ((*staff)->velocityCurves) (*staff)->velocityFactor = GetStaffVelocityFactor(staff, tick);
  }
}

int32_t ScaleVelocity(float factor, int32_t velocity) {
  // Limiting the float first keeps the conversion to an integer in range. The fraction is dropped:
  // 0.8 times 64 is 51.2 and gives 51, while 1.5 times 100 is capped at 127.
  const float v = std::clamp(factor * static_cast<float>(velocity), -1.0f, 1000.0f);
  return std::clamp(static_cast<int32_t>(v), 0, 127);
}

int32_t ScaleVelocityByDynamics(StaffHandle staff, int32_t velocity, int32_t tick) {
  return ScaleVelocity(GetStaffVelocityFactor(staff, tick), velocity);
}

// Uses the factor stored by the last update, so the result fits the tick of that update. A null
// staff returns the velocity as given, without limiting it to 127.
int32_t ApplyStaffVelocityFactor(StaffHandle staff, int32_t velocity) {
  if (!staff) return velocity;
  return ScaleVelocity((*staff)->velocityFactor, velocity);
}

// A staff without a curve triggers a rebuild of the entire score, so the first query can reset
// played pitches and reorder object and text lists.
void EnsureStaffVelocityCurve(StaffHandle staff) {
  if (staff && *staff && !(*staff)->velocityCurves && (*staff)->score) PrepareDynamicsForPlayback((*staff)->score);
}

int32_t GetNoteVelocity(StaffHandle staff, int32_t velocity, int32_t tick) {
  EnsureStaffVelocityCurve(staff);
  return ScaleVelocityByDynamics(staff, velocity, tick);
}

// The result is a percentage, not a velocity from 0 to 127; kinds outside 3 to 10 give 100.
int32_t DynamicMarkToVelocity(int32_t kind) { return kind >= 3 && kind <= 10 ? kMarkLevels[kind - 3] : 100; }

void InitDynamicsObject(DynamicsObject* object, uint32_t kind) {
  if (!object) return;
  InitStaffObject(object, kind);
  object->scope = kind == 23 || kind == 24 ? 2 : 1;
  if (kind == kPedalDownObject) object->value1 = 100;
}

// Returns the level written on this staff, in score ticks, or -1 when nothing precedes the tick.
// Unlike the curves, it ignores repeats and relative marks.
int32_t GetDynamicLevelAt(StaffHandle staff, int32_t tick) {
  int32_t count = 0;
  const DynamicsObject* objects = GetStaffObjects(staff, &count);
  int32_t level = -1, best = INT32_MIN;
  for (int32_t k = 0; objects && k < count; ++k) {
    const DynamicsObject& o = objects[k];
    // Types 1 to 17 count here, which leaves out octave lines, tempo and pedal. The list need not
    // be sorted: the latest start wins, and on equal starts the later entry.
    if (!o.enabled || o.objectType >= 18 || o.objectType == 0 || o.startTick > tick || o.startTick < best) continue;
    best = o.startTick;
    // A hairpin counts with its final level from its first tick on, without interpolation.
    level = GetStaffObjectClass(o.objectType) == 2 ? o.value2 : o.value1;
  }
  return level;
}

void GetDynamicsObjectSymbolRange(StaffHandle staff, const DynamicsObject* o, int32_t* first, int32_t* last) {
  *first = FindSymbolIndexAtTime(staff, o->startTick);
  *last = FindSymbolIndexAtTime(staff, o->endTick);
}

// False for a null staff and for a generated staff whose sourceStaff is negative; a generated
// staff with a source still counts as independent.
bool IsStaffIndependent(StaffHandle staff) {
  return staff && !((*staff)->generatedTag != 0 && (*staff)->sourceStaff < 0);
}

// Takes no lock itself, so the caller must make sure the render side is not reading the curve. The
// factor returns to 1 so that notes play as notated.
void DisposeStaffVelocityCurve(StaffHandle staff) {
  if (!staff) return;
  DisposeHandleRef(&(*staff)->velocityCurves);
  (*staff)->velocityFactor = 1.0f;
}

void DisposeScoreVelocityCurves(ScoreHandle score) {
  for (int32_t i = 0; i < StaffCount(score); ++i) DisposeStaffVelocityCurve(GetScoreStaff(score, i));
}
