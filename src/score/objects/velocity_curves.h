// Dynamics to velocity: each staff's dynamic marks and hairpins laid out on
// the unfolded play order as a velocity curve (every playing of a measure
// gets its own points), octave lines applied to the played pitches, and the
// factor the render side keeps per staff. Levels are percentages of the
// notated velocity, 100 neutral. The playback devices and the singing voice
// both read them, so they live with the score.
//
// Curves are built on the main thread only (playback preparation, a file
// read, a sung staff prepared on a score never prepared); the render side
// reads them (GetStaffVelocityFactor, UpdateVelocityFactors)
// and never allocates: a staff without a curve plays at factor 1.0.
#pragma once
#include <cstdint>
#include <vector>

#include "score/objects/staff_objects.h"
#include "score/score_record.h"
#include "score/staff_record.h"

struct VelocityCurvePoint {
  const DynamicsObject* object;  // identity only: the object that made the point
  uint8_t resetPoint;  // the object does not apply in this playing: back to the level before it
  uint8_t relative;
  int32_t start;  // play-order ticks
  int32_t end;    // equal to start for a mark
  int16_t startLevel;
  int16_t endLevel;
};

// The relative flag of a mark or hairpin shares its byte with a tempo mark's ramp.
inline uint8_t DynamicsRelativeFlag(const DynamicsObject& o) { return o.rampFlag; }

void PrepareDynamicsForPlayback(ScoreHandle score);

// One rebuild of every staff's curve: the points collect here, one list per
// staff index, and reach the staves only once the whole build is done.
struct DynamicsBuild {
  struct PlayedMeasure {
    int32_t measure;
    int64_t playTick;  // where this playing of the measure starts in the play order
  };
  ScoreHandle score;
  std::vector<std::vector<VelocityCurvePoint>> curves;
  std::vector<PlayedMeasure> played;  // the play order, or the measures in score order without one
};
DynamicsBuild BeginDynamicsBuild(ScoreHandle score);
// Pass 0 takes the staff's whole-score objects (every independent staff is
// a target), pass 1 the others: octave lines first, then marks and hairpins.
void BuildStaffDynamics(DynamicsBuild& build, StaffHandle staff, int32_t pass);
// The points of one mark or hairpin at every playing of its measure, on the
// staves it reaches (a null staff: every independent staff).
void BuildObjectCurve(DynamicsBuild& build, StaffHandle staff, const DynamicsObject& object);
// Render side: every staff with a curve stores its factor at the tick.
void UpdateVelocityFactors(ScoreHandle score, int32_t playTick);
// 1.0 without a curve or before its first point.
float GetStaffVelocityFactor(StaffHandle staff, int32_t playTick);
// factor x velocity, truncated, held to 0..127: the one rule every
// velocity scaled by the dynamics follows.
int32_t ScaleVelocity(float factor, int32_t velocity);
int32_t ScaleVelocityByDynamics(StaffHandle staff, int32_t velocity, int32_t playTick);
// A staff whose curve was never built (a score read without playback
// preparation) gets the score's curves built first.
void EnsureStaffVelocityCurve(StaffHandle staff);
// The note's velocity byte with the staff's dynamics at the play-order tick,
// as the devices play it; the curves are built when the staff has none.
int32_t GetNoteVelocity(StaffHandle staff, int32_t velocity, int32_t playTick);
int32_t DynamicMarkToVelocity(int32_t markKind);
void InitDynamicsObject(DynamicsObject* object, uint32_t kind);
// The level of the last active mark or hairpin starting at or before the
// tick (a hairpin's end level); -1 when there is none.
int32_t GetDynamicLevelAt(StaffHandle staff, int32_t tick);
void GetDynamicsObjectSymbolRange(StaffHandle staff, const DynamicsObject* object, int32_t* first, int32_t* last);
bool IsStaffIndependent(StaffHandle staff);
// Devices: the velocity times the staff's current factor, truncated, held to 0..127.
int32_t ApplyStaffVelocityFactor(StaffHandle staff, int32_t velocity);
// The staff's curve as stored, for the trace and tests; null without one.
const VelocityCurvePoint* GetStaffVelocityCurve(StaffHandle staff, int32_t* count);
void DisposeStaffVelocityCurve(StaffHandle staff);
void DisposeScoreVelocityCurves(ScoreHandle score);
