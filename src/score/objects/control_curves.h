// Control curves: breakpoint envelopes on a staff that drive one sound
// parameter over time (volume, pan, pitch, effect sends and parameters,
// MIDI controllers, the physical model's parameters), and the control-state
// blocks the sequencer evaluates them into for the synthesizer.
// A staff's `curves` handle holds `ControlCurve` records; each curve owns a
// handle of `ControlPoint`s sorted by tick (strictly increasing). Main thread,
// except EvaluateCurvesAtTime and GetCurveAdjustedValue, which the render
// thread calls under the synthesizer's lock.
#pragma once
#include <cstdint>

#include "foundation/types.h"

struct ScoreRecord;
struct StaffRecord;
using ScoreHandle = ScoreRecord**;
using StaffHandle = StaffRecord**;

// "No value" in a curve's lastValue and override and in a control-state slot.
constexpr uint16_t kCurveNoValue = 32768;
constexpr int16_t kControlNoValue = -32768;

struct ControlPoint {
  uint32_t tick;
  int16_t value;
  uint8_t gap;  // non-zero: no value between this point and the next
  uint8_t pad;
};
static_assert(sizeof(ControlPoint) == 8);

struct ControlCurve {
  FourCharTag code;
  int16_t minimum;
  int16_t maximum;
  uint8_t stepped;  // the value holds from one point to the next
  uint16_t value;   // the template's value, stored and copied
  int32_t pointCount;
  ControlPoint** points;  // null when there are none
  uint8_t scoreWide;    // drives the score's control state
  uint8_t disabled;
  char name[64];
  int16_t lastValue;  // last value sent; kControlNoValue none
  uint16_t override;  // replaces the whole curve; kCurveNoValue none
};

// The codes with a slot: eleven effect codes, then 'VI01'..'VI17'.
constexpr int32_t kControlSlotCount = 34;
struct ControlStateBlock {
  uint8_t active;
  int16_t values[kControlSlotCount];
};

// The 39 curve templates; null for a code without one.
const ControlCurve* FindCurveTemplate(FourCharTag code);
// The template's group number and ordinal (0 for none).
int32_t CurveTemplateGroup(FourCharTag code);
int32_t CurveTemplateOrdinal(FourCharTag code);

// ---- The staff's list -------------------------------------------------------
int32_t CountStaffCurves(StaffHandle staff);
// The curve at an index, or null. Valid until the list changes.
ControlCurve* GetStaffCurve(StaffHandle staff, int32_t index);
int32_t FindStaffCurve(StaffHandle staff, FourCharTag code);
// The curve's index, appending a copy of the template when missing; -1 for
// a code without template or when memory runs out.
int32_t FindOrAddStaffCurve(StaffHandle staff, FourCharTag code);
bool StaffCurveHasPoints(StaffHandle staff, FourCharTag code);
bool FindScoreWideCurve(ScoreHandle score, FourCharTag code, StaffHandle* staff, int32_t* index);
// Appends a curve record as given (its points handle is taken over); its
// index, or -1 (nothing taken) when the list cannot grow.
int32_t AppendStaffCurve(StaffHandle staff, const ControlCurve& curve);
void DeleteStaffCurve(StaffHandle staff, int32_t index);
void FreeStaffCurves(StaffHandle staff);
// A copy of the list with every point list duplicated; null for none or
// when memory ran out.
Handle DuplicateStaffCurves(StaffHandle staff);

// ---- Points -------------------------------------------------------------------
// The value clamped into the range; a point at the tick takes the value
// (its gap stays). The point's index, -1 when memory ran out.
int32_t AddCurvePoint(StaffHandle staff, int32_t curve, uint32_t tick, int16_t value, uint8_t gap);
void DeleteCurvePoint(StaffHandle staff, int32_t curve, int32_t point);
// First point at or after the tick (the count when none); -1 without points.
int32_t FindCurvePointIndex(Handle curves, int32_t curve, uint32_t tick);
bool GetCurveValueAtTime(StaffHandle staff, int32_t curve, uint32_t tick, int16_t* value);
// Removes (to < from) or inserts (to > from) time; keep moves the points
// of a removed span to `to` instead of deleting them.
void MoveCurvePoints(StaffHandle staff, uint32_t to, uint32_t from, bool keep);
void ShiftCurvesForMeasures(StaffHandle staff, int32_t measure, int32_t count);
// Sorts a list read from outside by tick and keeps the last point of each
// tick; the number of points kept.
int32_t NormaliseCurvePoints(ControlPoint* points, int32_t count);

// ---- Controllers and playback ---------------------------------------------
void SetStaffCurveValue(StaffHandle staff, FourCharTag code, uint32_t tick, int32_t thousandths);
void SimplifyStaffCurves(ScoreHandle score, float percent);
// effectsOn: the effects switch of the digital output; nothing is stored
// while it is off.
void EvaluateCurvesAtTime(ScoreHandle score, uint32_t tick, bool effectsOn = true);
void ResetControlState(ControlStateBlock* block);
int16_t GetControlStateValue(const ControlStateBlock* block, FourCharTag code);
void SetControlStateValue(ControlStateBlock* block, FourCharTag code, int16_t value);
int32_t GetCurveAdjustedValue(ScoreHandle score, StaffHandle staff, FourCharTag code, int32_t base);
int32_t GetInstrumentCurveBase(ScoreHandle score, StaffHandle staff, FourCharTag code);
void ResetCurveLastValues(ScoreHandle score);
void ClearCurveOverrides(ScoreHandle score);
