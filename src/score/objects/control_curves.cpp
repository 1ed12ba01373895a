/*
 * Stores the control curves of each staff, edits their points and works out the values they give
 * during playback. A curve record owns a separate handle of points in tick order; edits copy the
 * points to a vector, change them there and write them back through SetPoints. New curves start
 * from a built-in table of templates, which also holds the widest range a curve may grow to. For
 * playback, EvaluateCurvesAtTime fills the control state blocks of the score and its staves, and
 * GetCurveAdjustedValue then combines those values with a base. An override set on a curve
 * replaces its points until ClearCurveOverrides.
 */
#include "score/objects/control_curves.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/memory/memory.h"
#include "foundation/saturate.h"
#include "score/instruments/instrument_table.h"
#include "score/time/measure_table.h"
#include "score/score_handles.h"
#include "score/score_record.h"
#include "score/staff_record.h"

namespace {

// Group and ordinal stay outside the curve, so that FindOrAddStaffCurve can copy the curve record
// as a whole.
struct Template {
  ControlCurve curve;
  int32_t group;
  int32_t ordinal;
};

// The code is taken as an array of five, four letters and the ending NUL, so a tag of another
// length won't compile.
Template Make(const char (&code)[5], int16_t minimum, int16_t maximum, uint8_t stepped, uint16_t value, int32_t group,
              int32_t ordinal) {
  Template t = {};
  t.curve.code = MakeTag(code);
  t.curve.minimum = minimum;
  t.curve.maximum = maximum;
  t.curve.stepped = stepped;
  t.curve.value = value;
  t.curve.lastValue = kControlNoValue;
  t.curve.override = kCurveNoValue;
  t.group = group;
  t.ordinal = ordinal;
  return t;
}

// Built once, on first use, and never changed after that, so the pointers FindTemplate and
// FindCurveTemplate hand out stay valid.
const std::vector<Template>& Templates() {
  static const std::vector<Template> table = [] {
    std::vector<Template> t = {
        Make("Volu", 0, 200, 0, 35, 1140, 1),       Make("Ster", -200, 200, 0, 225, 1140, 2),
        Make("Freq", -2400, 2400, 0, 235, 1140, 3), Make("Flap", 0, 100, 0, 225, 1140, 4),
        Make("Revp", 0, 100, 0, 35, 1140, 5),       Make("Resr", 0, 100, 0, 225, 1140, 6),
        Make("Resf", 50, 4000, 0, 229, 1140, 7),    Make("Ovep", 0, 100, 0, 225, 1140, 8),
        Make("Ovet", 0, 100, 0, 229, 1140, 9),      Make("Equa", 0, 100, 0, 225, 1140, 10),
        Make("Equg", 0, 100, 0, 229, 1140, 11),     Make("Mid1", 0, 16383, 0, 235, 1141, 1),
        Make("Mid2", 0, 16383, 0, 239, 1141, 2),    Make("Mid3", 0, 16383, 0, 235, 1141, 3),
        Make("Mid4", 0, 16383, 0, 239, 1141, 4),    Make("Mid5", 0, 16383, 0, 235, 1141, 5),
        Make("VI01", 0, 1000, 0, 235, 1142, 1),     Make("VI02", 0, 1000, 0, 235, 1142, 2),
        Make("VI03", 0, 1000, 0, 235, 1142, 3),     Make("VI05", 0, 1000, 0, 235, 1142, 4),
        Make("VI04", 0, 1000, 0, 235, 1142, 5),
    };
    const char* const middle[] = {"VI06", "VI07", "VI08", "VI09", "VI0A", "VI0B",
                                  "VI0C", "VI0D", "VI0E", "VI0F", "VI10", "VI11"};
    // Ordinals go on from the five VI entries above: 'VI06' gets 6 and 'VI11' gets 17, so the
    // entries added below start at 18. The code is copied to a local array because Make does not
    // accept a plain pointer.
    for (int i = 0; i < 12; ++i) {
      char code[5];
      std::memcpy(code, middle[i], 5);
      t.push_back(Make(code, 0, 1000, 0, 235, 1142, 6 + i));
    }
    t.push_back(Make("VI12", 0, 2, 1, 235, 1142, 18));
    t.push_back(Make("VI13", 0, 100, 0, 235, 1142, 19));
    t.push_back(Make("VI14", 0, 2, 1, 235, 1142, 20));
    t.push_back(Make("VI15", 0, 100, 0, 235, 1142, 21));
    t.push_back(Make("VI16", 0, 2, 1, 235, 1142, 22));
    t.push_back(Make("VI17", 0, 1, 1, 235, 1142, 23));
    return t;
  }();
  return table;
}

const Template* FindTemplate(FourCharTag code) {
  for (const Template& t : Templates())
    if (t.curve.code == code) return &t;
  return nullptr;
}

// The slot of a code in a control-state block, -1 for none.
int32_t Slot(FourCharTag code) {
  // The order of this list fixes the slots 0 to 10, for writing and reading alike.
  static const FourCharTag effects[] = {MakeTag("Resr"), MakeTag("Resf"), MakeTag("Ovep"), MakeTag("Ovet"),
                                        MakeTag("Flap"), MakeTag("Equa"), MakeTag("Equg"), MakeTag("Ster"),
                                        MakeTag("Revp"), MakeTag("Volu"), MakeTag("Freq")};
  for (int32_t i = 0; i < 11; ++i)
    if (effects[i] == code) return i;
  // A tag holds its first letter in the highest byte, so the top 16 bits are the first two
  // letters. The last two are read as hex digits, capitals only: 'VI0A' gives n = 10 and slot 20,
  // and 'VI17' gives 23 and slot 33, the last one.
  if ((code >> 16) != ((uint32_t{'V'} << 8) | 'I')) return -1;
  auto digit = [](uint32_t c) -> int32_t {
    if (c >= '0' && c <= '9') return static_cast<int32_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<int32_t>(c - 'A' + 10);
    return -1;
  };
  const int32_t hi = digit(code >> 8 & 0xFF), lo = digit(code & 0xFF);
  if (hi < 0 || lo < 0) return -1;
  const int32_t n = hi * 16 + lo;  // 'VI01'..'VI17' are 1..0x17
  return n >= 1 && n <= 0x17 ? 10 + n : -1;
}

bool IsMidiCode(FourCharTag code) {
  // A plain range test works because the five tags differ only in their last, lowest byte.
  return code >= MakeTag("Mid1") && code <= MakeTag("Mid5");
}

ControlCurve** Curves(StaffHandle staff) {
  return staff ? reinterpret_cast<ControlCurve**>((*staff)->curves) : nullptr;
}

// The value at a tick of a curve record (Algorithms of GetCurveValueAtTime).
bool ValueAt(const ControlCurve& c, uint32_t tick, int16_t* value) {
  // An override wins over everything below, even on a disabled curve or one without points.
  if (c.override != kCurveNoValue) {
    *value = static_cast<int16_t>(c.override);
    return true;
  }
  if (c.disabled || !c.points || c.pointCount <= 0) return false;
  const ControlPoint* p = *c.points;
  const int32_t n = std::min(c.pointCount, RecordCount(c.points));
  if (n <= 0) return false;
  // Finds the first point at or after the tick, so p[k - 1] lies strictly before it. When k is 0
  // no point lies before the tick, and the curve gives no value.
  const int32_t k = static_cast<int32_t>(
      std::lower_bound(p, p + n, tick, [](const ControlPoint& a, uint32_t t) { return a.tick < t; }) - p);
  if (k == 0) return false;
  const ControlPoint& prev = p[k - 1];
  // Stepped curves hold the previous point's value and are settled before the gap test, so a gap
  // flag has no effect on them.
  if (c.stepped) {
    *value = prev.value;
    return true;
  }
  // A gap flag leaves the stretch after its point without a value, up to the next point or, on the
  // last point, for good.
  if (prev.gap) return false;
  // After the last point the curve holds its value: a fade-out stays faded.
  if (k == n) {
    *value = prev.value;
    return true;
  }
  // Between two points the value follows a straight line: from 0 at tick 0 to 100 at tick 480,
  // tick 120 gives 120 * 100 / 480 = 25.
  const ControlPoint& next = p[k];
  const int64_t span = int64_t{next.tick} - prev.tick;
  if (span <= 0) {  // equal ticks act as a step
    *value = prev.value;
    return true;
  }
  // The sum as one fraction, truncated toward zero: exact where floats are not.
  const int64_t num = int64_t{prev.value} * span + (int64_t{tick} - prev.tick) * (int64_t{next.value} - prev.value);
  *value = static_cast<int16_t>(num / span);
  return true;
}

// Replaces all points of a curve. An empty list frees the handle, so a curve without points holds
// no storage. The count is written only once there is room, so it stays unchanged on failure.
// Callers must pass points already sorted by tick, as the searches here rely on that order.
bool SetPoints(ControlCurve* c, const std::vector<ControlPoint>& points) {
  if (points.empty()) {
    DisposeRecordHandle(c->points);
    c->pointCount = 0;
    return true;
  }
  const int32_t n = static_cast<int32_t>(points.size());
  if (!c->points) {
    c->points = NewRecordHandle<ControlPoint>(n, MakeTag("dcor"));
    if (!c->points) return false;
  } else if (!ResizeRecordHandle(c->points, n)) {
    return false;
  }
  std::memcpy(*c->points, points.data(), points.size() * sizeof(ControlPoint));
  c->pointCount = n;
  return true;
}

// Returns a copy, limited to what the handle really holds, so callers can insert and erase freely
// before storing the result.
std::vector<ControlPoint> GetPoints(const ControlCurve& c) {
  if (!c.points || c.pointCount <= 0) return {};
  const int32_t n = std::min(c.pointCount, RecordCount(c.points));
  return std::vector<ControlPoint>(*c.points, *c.points + n);
}

template <class F>
void ForEachStaff(ScoreHandle score, F f) {
  if (!score) return;
  for (int32_t i = 0; i < (*score)->staffCount; ++i)
    if (StaffHandle staff = GetScoreStaff(score, i)) f(staff);
}

}  // namespace

const ControlCurve* FindCurveTemplate(FourCharTag code) {
  const Template* t = FindTemplate(code);
  return t ? &t->curve : nullptr;
}

int32_t CurveTemplateGroup(FourCharTag code) {
  const Template* t = FindTemplate(code);
  return t ? t->group : 0;
}

int32_t CurveTemplateOrdinal(FourCharTag code) {
  const Template* t = FindTemplate(code);
  return t ? t->ordinal : 0;
}

// ---- The staff's list ----

int32_t CountStaffCurves(StaffHandle staff) { return RecordCount(Curves(staff)); }

// The pointer leads into the staff's list, so fetch it again after curves are added or deleted. An
// index of -1 gives null, which lets the result of FindStaffCurve be passed straight in.
ControlCurve* GetStaffCurve(StaffHandle staff, int32_t index) {
  ControlCurve** list = Curves(staff);
  if (!list || index < 0 || index >= RecordCount(list)) return nullptr;
  return &(*list)[index];
}

int32_t FindStaffCurve(StaffHandle staff, FourCharTag code) {
  for (int32_t i = 0; i < CountStaffCurves(staff); ++i)
    if (GetStaffCurve(staff, i)->code == code) return i;
  return -1;
}

// Copies the record but not its points: the staff's list then holds the same point handle and
// frees it in DeleteStaffCurve, so the caller must not free it as well. On -1 nothing has been
// taken over.
int32_t AppendStaffCurve(StaffHandle staff, const ControlCurve& curve) {
  if (!staff) return -1;
  ControlCurve** list = Curves(staff);
  // A missing list must count as 0 here, since n is also the index of the first record in a new
  // list.
  const int32_t n = RecordCount(list);
  if (!list) {
    list = NewRecordHandle<ControlCurve>(1, MakeTag("cour"));
    if (!list) return -1;
    (*staff)->curves = AsHandle(list);
  } else if (!ResizeRecordHandle(list, n + 1)) {
    return -1;
  }
  (*list)[n] = curve;
  return n;
}

// Gives -1 for a code that the staff lacks and the template table doesn't know.
int32_t FindOrAddStaffCurve(StaffHandle staff, FourCharTag code) {
  const int32_t found = FindStaffCurve(staff, code);
  if (found >= 0) return found;
  const ControlCurve* t = FindCurveTemplate(code);
  if (!t || !staff) return -1;
  ControlCurve c = *t;  // group and ordinal live apart: the count and points start clear
  c.pointCount = 0;
  c.points = nullptr;
  c.override = kCurveNoValue;
  c.lastValue = kControlNoValue;
  return AppendStaffCurve(staff, c);
}

bool StaffCurveHasPoints(StaffHandle staff, FourCharTag code) {
  const ControlCurve* c = GetStaffCurve(staff, FindStaffCurve(staff, code));
  return c && c->pointCount > 0 && c->points;
}

// Stops at the first match in staff order. Each staff it visits, including the one that matches,
// is left with an inactive control state, so its values are not read again until some are set.
bool FindScoreWideCurve(ScoreHandle score, FourCharTag code, StaffHandle* outStaff, int32_t* outIndex) {
  if (!score) return false;
  for (int32_t s = 0; s < (*score)->staffCount; ++s) {
    StaffHandle staff = GetScoreStaff(score, s);
    if (!staff) continue;
    (*staff)->controlState.active = 0;
    for (int32_t i = 0; i < CountStaffCurves(staff); ++i) {
      const ControlCurve* c = GetStaffCurve(staff, i);
      if (c->code == code && c->scoreWide) {
        if (outStaff) *outStaff = staff;
        if (outIndex) *outIndex = i;
        return true;
      }
    }
  }
  return false;
}

void DeleteStaffCurve(StaffHandle staff, int32_t index) {
  ControlCurve** list = Curves(staff);
  const int32_t n = RecordCount(list);
  if (index < 0 || index >= n) return;
  // The points go first, because the move below overwrites the record that refers to them.
  DisposeRecordHandle((*list)[index].points);
  // Deleting the last curve frees the list itself, so that no empty list is left behind.
  if (n == 1) {
    DisposeHandleRef(&(*staff)->curves);
    return;
  }
  std::memmove(&(*list)[index], &(*list)[index + 1], sizeof(ControlCurve) * static_cast<size_t>(n - index - 1));
  ResizeRecordHandle(list, n - 1);  // shrinking keeps the records either way
}

// Deletes from the end, so no records have to be moved. The final call covers a list handle that
// holds no records.
void FreeStaffCurves(StaffHandle staff) {
  while (CountStaffCurves(staff) > 0) DeleteStaffCurve(staff, CountStaffCurves(staff) - 1);
  if (staff) DisposeHandleRef(&(*staff)->curves);
}

Handle DuplicateStaffCurves(StaffHandle staff) {
  ControlCurve** list = Curves(staff);
  if (!list) return nullptr;
  ControlCurve** copy = DuplicateRecordHandle(list);
  if (!copy) return nullptr;
  const int32_t n = RecordCount(copy);
  // The copied records still refer to the original's points. Clearing them all first means that,
  // if a later duplication fails, the clean-up frees only new handles and never those of the
  // staff.
  for (int32_t i = 0; i < n; ++i) (*copy)[i].points = nullptr;
  for (int32_t i = 0; i < n; ++i) {
    ControlPoint** points = (*list)[i].points;
    if (!points) continue;
    ControlPoint** dup = DuplicateRecordHandle(points);
    if (!dup) {
      for (int32_t k = 0; k < i; ++k) DisposeRecordHandle((*copy)[k].points);
      DisposeRecordHandle(copy);
      return nullptr;
    }
    (*copy)[i].points = dup;
  }
  return AsHandle(copy);
}

// ---- Points ----

int32_t AddCurvePoint(StaffHandle staff, int32_t curve, uint32_t tick, int16_t value, uint8_t gap) {
  ControlCurve* c = GetStaffCurve(staff, curve);
  if (!c) return -1;
  // Limits are ordered with min and max so that a curve with its minimum above its maximum still
  // clamps to a valid range.
  value = SaturateToInt16Between(value, std::min(c->minimum, c->maximum), std::max(c->minimum, c->maximum));
  std::vector<ControlPoint> points = GetPoints(*c);
  auto at = std::lower_bound(points.begin(), points.end(), tick,
                             [](const ControlPoint& a, uint32_t t) { return a.tick < t; });
  const int32_t index = static_cast<int32_t>(at - points.begin());
  // A tick holds at most one point: an existing one gets the new value but keeps its own gap flag,
  // and the gap argument is then ignored.
  if (at != points.end() && at->tick == tick) {
    at->value = value;
  } else {
    points.insert(at, ControlPoint{tick, value, gap, 0});
  }
  return SetPoints(GetStaffCurve(staff, curve), points) ? index : -1;
}

void DeleteCurvePoint(StaffHandle staff, int32_t curve, int32_t point) {
  ControlCurve* c = GetStaffCurve(staff, curve);
  if (!c) return;
  std::vector<ControlPoint> points = GetPoints(*c);
  if (point < 0 || point >= static_cast<int32_t>(points.size())) return;
  points.erase(points.begin() + point);
  SetPoints(c, points);
}

// Takes a list handle and not a staff, so it also works on the result of DuplicateStaffCurves.
// Gives the first point at or after the tick; past the last point that is the point count, which
// is not a valid index.
int32_t FindCurvePointIndex(Handle curves, int32_t curve, uint32_t tick) {
  auto** list = reinterpret_cast<ControlCurve**>(curves);
  if (!list || curve < 0 || curve >= RecordCount(list)) return -1;
  const std::vector<ControlPoint> points = GetPoints((*list)[curve]);
  if (points.empty()) return -1;
  return static_cast<int32_t>(std::lower_bound(points.begin(), points.end(), tick,
                                               [](const ControlPoint& a, uint32_t t) { return a.tick < t; }) -
                              points.begin());
}

bool GetCurveValueAtTime(StaffHandle staff, int32_t curve, uint32_t tick, int16_t* value) {
  const ControlCurve* c = GetStaffCurve(staff, curve);
  int16_t v = 0;
  if (!c || !ValueAt(*c, tick, &v)) return false;
  if (value) *value = v;
  return true;
}

// Sorts and thins the array in place and returns how many points remain; the caller must drop the
// rest. The stable sort keeps equal ticks in input order, which decides the winner: (480, 10), (0,
// 5), (480, 20) becomes (0, 5), (480, 20) and returns 2.
int32_t NormaliseCurvePoints(ControlPoint* points, int32_t count) {
  if (!points || count <= 0) return 0;
  std::stable_sort(points, points + count, [](const ControlPoint& a, const ControlPoint& b) { return a.tick < b.tick; });
  int32_t kept = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (kept > 0 && points[kept - 1].tick == points[i].tick) points[kept - 1] = points[i];  // the later one wins
    else points[kept++] = points[i];
  }
  return kept;
}

// Moves all points from tick from onwards so that from lands on to. With to 960 and from 1920, a
// point at 2400 goes to 1440, and one at 1200 is dropped, or set to 960 when keep is true. With to
// above from, room is opened and no point is dropped.
void MoveCurvePoints(StaffHandle staff, uint32_t to, uint32_t from, bool keep) {
  for (int32_t i = 0; i < CountStaffCurves(staff); ++i) {
    ControlCurve* c = GetStaffCurve(staff, i);
    int16_t old = 0;
    // The value at from must be read before the points change, as it is compared with the curve's
    // new value at to.
    const bool had = ValueAt(*c, from, &old);
    std::vector<ControlPoint> moved;
    const int64_t shift = int64_t{to} - from;
    for (ControlPoint p : GetPoints(*c)) {
      if (p.tick >= from) {
        p.tick = static_cast<uint32_t>(std::clamp<int64_t>(p.tick + shift, 0, UINT32_MAX));
      } else if (p.tick >= to) {  // inside a removed span
        if (!keep) continue;
        p.tick = to;
      }
      moved.push_back(p);
    }
    // Points gathered on one tick, by keep or by the clamp, are reduced to the last of them.
    moved.resize(static_cast<size_t>(NormaliseCurvePoints(moved.data(), static_cast<int32_t>(moved.size()))));
    if (!SetPoints(c, moved)) continue;
    int16_t now = 0;
    // Where the curve had a value at from but now gives another or none at to, a point there
    // restores it, so the music after the cut starts from the same value.
    if (had && (!GetCurveValueAtTime(staff, i, to, &now) || now != old)) AddCurvePoint(staff, i, to, old, 0);
  }
}

// Closes the curves over a span of measures that is being removed. Both start times come from the
// measure table, so the measures must still be in it; points inside the span are dropped.
void ShiftCurvesForMeasures(StaffHandle staff, int32_t measure, int32_t count) {
  if (!staff || !(*staff)->score || count <= 0) return;
  ScoreHandle score = (*staff)->score;
  const int32_t a = GetMeasureStartTime(score, measure);
  const int32_t b = GetMeasureStartTime(score, measure + count);
  if (a < 0 || b <= a) return;
  MoveCurvePoints(staff, static_cast<uint32_t>(a), static_cast<uint32_t>(b), false);
}

// ---- Controllers and playback ----

void SetStaffCurveValue(StaffHandle staff, FourCharTag code, uint32_t tick, int32_t v) {
  const int32_t index = FindOrAddStaffCurve(staff, code);
  if (index < 0) return;
  ScoreHandle score = (*staff)->score;
  ControlCurve* c = GetStaffCurve(staff, index);
  int32_t value;
  const int32_t volume = GetInstrumentCurveBase(score, staff, MakeTag("Volu"));
  if (code == MakeTag("Ster")) {
    const int32_t pan = GetInstrumentCurveBase(score, staff, code);
    // Turns v into an offset from the instrument's own pan. With pan 64, v of 0, 500 and 1000
    // gives -100, 0 and 100; with pan 127, the middle v of 500 gives -98, which pulls the sound
    // back to about the centre.
    value = v / 5 - 100 - (pan * 100 - 6400) / 64;
  } else if (code == MakeTag("Volu") && volume != 0) {
    // The value is a percentage of the instrument's volume: at volume 127, v 1000 gives 100, and
    // at volume 64 it gives 198. A volume of 0 would divide by zero, so it takes the general
    // branch.
    value = static_cast<int32_t>(int64_t{v} * 12700 / (int64_t{volume} * 1000));
  } else {
    // Maps 0 to 1000 linearly onto the curve's own range.
    value = c->minimum + static_cast<int32_t>(int64_t{c->maximum - c->minimum} * v / 1000);
  }
  const ControlCurve* t = FindCurveTemplate(code);
  // A value outside the curve's range first widens that range to the template's limit and is
  // clamped only after that. For a "Volu" curve with maximum 100, a value of 150 raises the
  // maximum to the template's 200 and is kept.
  if (value < c->minimum) {
    if (t && t->minimum < c->minimum) c->minimum = t->minimum;
    if (value < c->minimum) value = c->minimum;
  }
  if (value > c->maximum) {
    if (t && t->maximum > c->maximum) c->maximum = t->maximum;
    if (value > c->maximum) value = c->maximum;
  }
  AddCurvePoint(staff, index, tick, static_cast<int16_t>(value), 0);
  // From here on the curve gives this value at every tick. A negative value survives the unsigned
  // field, because ValueAt casts it back to int16_t.
  if (ControlCurve* after = GetStaffCurve(staff, index)) after->override = static_cast<uint16_t>(value);
}

void SimplifyStaffCurves(ScoreHandle score, float percent) {
  ForEachStaff(score, [&](StaffHandle staff) {
    for (int32_t ci = 0; ci < CountStaffCurves(staff); ++ci) {
      ControlCurve* c = GetStaffCurve(staff, ci);
      // The tolerance is a share of the curve's range, at least 1: a range of 0 to 200 at 2
      // percent allows 4. "Freq" stays at 1 whatever the percentage.
      double tolerance = (c->maximum - c->minimum) * static_cast<double>(percent) / 100.0;
      if (tolerance < 1.0) tolerance = 1.0;
      if (c->code == MakeTag("Freq")) tolerance = 1.0;
      std::vector<ControlPoint> p = GetPoints(*c);
      if (p.size() < 3) continue;
      // Tells whether every point between i and j lies closer than the tolerance to the straight
      // line joining them.
      auto within = [&](size_t i, size_t j) {
        const double span = static_cast<double>(p[j].tick) - p[i].tick;
        for (size_t k = i + 1; k < j; ++k) {
          const double line =
              span <= 0 ? p[i].value : p[i].value + (static_cast<double>(p[k].tick) - p[i].tick) / span * (p[j].value - p[i].value);
          if (std::fabs(p[k].value - line) >= tolerance) return false;
        }
        return true;
      };
      // Stretches a line from point i as far as it fits, drops the points it covers and goes on
      // from its end. Values 0, 10, 20 at ticks 0, 100, 200 lose the middle point. The first and
      // last points always remain.
      for (size_t i = 0; i + 2 < p.size(); ++i) {
        size_t j = i + 2;
        while (j < p.size() && within(i, j)) ++j;
        const size_t end = j - 1;  // the last good end
        if (end > i + 1) p.erase(p.begin() + static_cast<std::ptrdiff_t>(i + 1), p.begin() + static_cast<std::ptrdiff_t>(end));
      }
      SetPoints(c, p);
    }
  });
}

// Empties the slots but leaves the active flag alone; callers set that themselves.
void ResetControlState(ControlStateBlock* block) {
  if (!block) return;
  for (int16_t& v : block->values) v = kControlNoValue;
}

int16_t GetControlStateValue(const ControlStateBlock* block, FourCharTag code) {
  const int32_t slot = Slot(code);
  if (!block || !block->active || slot < 0) return kControlNoValue;
  return block->values[slot];
}

// Makes the block active without clearing its other slots, so reset it before the first value of a
// new evaluation or old values become readable again.
void SetControlStateValue(ControlStateBlock* block, FourCharTag code, int16_t value) {
  if (!block) return;
  block->active = 1;
  const int32_t slot = Slot(code);
  if (slot >= 0) block->values[slot] = value;
}

void EvaluateCurvesAtTime(ScoreHandle score, uint32_t tick, bool effectsOn) {
  if (!score) return;
  ControlStateBlock* scoreBlock = &(*score)->controlState;
  // The score's block is emptied once, before any staff is visited, since score-wide curves of all
  // staves write to it. If two staves set the same code, the later staff wins.
  scoreBlock->active = 0;
  ResetControlState(scoreBlock);
  ForEachStaff(score, [&](StaffHandle staff) {
    ControlStateBlock* block = &(*staff)->controlState;
    block->active = 0;
    // A staff that doesn't play or has no curves keeps its old slot values, but they can't be read
    // while the block is inactive.
    if (!(*staff)->playEnabled || CountStaffCurves(staff) == 0) return;
    ResetControlState(block);
    for (int32_t i = 0; i < CountStaffCurves(staff); ++i) {
      const ControlCurve* c = GetStaffCurve(staff, i);
      int16_t v = 0;
      if (c->disabled || !c->points || c->pointCount <= 0 || !ValueAt(*c, tick, &v)) continue;
      // MIDI codes have no slot in the block. They are skipped here also because storing one would
      // still make the block active.
      if (IsMidiCode(c->code) || !effectsOn) continue;
      SetControlStateValue(c->scoreWide ? scoreBlock : block, c->code, v);
    }
  });
}

// An active staff block takes precedence over the score's, even where it holds no value for the
// code; base is then returned unchanged.
int32_t GetCurveAdjustedValue(ScoreHandle score, StaffHandle staff, FourCharTag code, int32_t base) {
  int32_t value = kControlNoValue;
  if (staff && (*staff)->controlState.active) value = GetControlStateValue(&(*staff)->controlState, code);
  else if (score && (*score)->controlState.active) value = GetControlStateValue(&(*score)->controlState, code);
  else return base;
  if (value == kControlNoValue) return base;
  const bool noBase = base == kCurveNoValue || base == kControlNoValue;
  // "Freq" ignores base and rescales, so 100 becomes 256. "Ster" shifts the base: 64 with a value
  // of 50 gives 96. "Volu" scales it: 127 at 50 percent gives 63.
  if (code == MakeTag("Freq")) return value * 256 / 100;
  if (code == MakeTag("Ster")) return noBase ? value : std::clamp(base + value * 64 / 100, 0, 127);
  if (code == MakeTag("Volu")) return noBase ? value : std::max(0, base * value / 100);
  return value;
}

// Gives the value a curve is measured against. Without an instrument, or with its setting switched
// off, pan falls back to the centre, 64, and volume to 127; codes other than these three have no
// base.
int32_t GetInstrumentCurveBase(ScoreHandle score, StaffHandle staff, FourCharTag code) {
  const InstrumentRecord* instrument = staff ? GetScoreInstrument(score, (*staff)->instrumentIndex) : nullptr;
  if (code == MakeTag("Freq")) return 0;
  if (code == MakeTag("Ster")) return instrument && instrument->panEnabled ? instrument->pan : 64;
  if (code == MakeTag("Volu")) return instrument && instrument->volumeEnabled ? instrument->volume : 127;
  return kControlNoValue;
}

void ResetCurveLastValues(ScoreHandle score) {
  ForEachStaff(score, [](StaffHandle staff) {
    for (int32_t i = 0; i < CountStaffCurves(staff); ++i) GetStaffCurve(staff, i)->lastValue = kControlNoValue;
  });
}

// Curves follow their points again after this.
void ClearCurveOverrides(ScoreHandle score) {
  ForEachStaff(score, [](StaffHandle staff) {
    for (int32_t i = 0; i < CountStaffCurves(staff); ++i) GetStaffCurve(staff, i)->override = kCurveNoValue;
  });
}
