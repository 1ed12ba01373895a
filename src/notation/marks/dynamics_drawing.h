// Staff objects as drawn: the glyph strings of dynamic marks, hairpins
// split at the systems they cross, octave lines, tempo-mark texts, pedal
// marks and texts with "$" escapes. The score model's walk over a staff's
// objects (DrawDynamicsObjects) hands each one here through its notation
// slots. Output resolution, mirrored calls, the current port; main thread.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "score/objects/staff_objects.h"

// Up to three glyph codes packed highest byte first (absent bytes 0); -1
// for types outside 3..33 and for 16, 20, 21 and 22.
int32_t GetDynamicGlyph(uint32_t type);
// The music font at the object's size percent of the staff's size (72
// without a staff).
void SetDynamicsMusicFont(StaffHandle staff, const DynamicsObject* object);
// Whether a measure begins a new system: in page views the first measure of
// a laid-out system, elsewhere the measure after a layout break.
bool MeasureStartsSystem(ScoreHandle score, int32_t measure);
// A plain hairpin (types 1, 2 with no text) piece by piece across the
// systems it spans, along the staff with the view's horizontal origin
// scrollX; false, with nothing drawn, for any other object or without a
// staff.
bool DrawSplitHairpin(StaffHandle staff, const DynamicsObject* object, const Rect* rect, int32_t scrollX);
// One object inside its window rectangle; staff may be null (scale 1).
void DrawDynamicsObject(StaffHandle staff, const DynamicsObject* object, const Rect* rect);

// The drawing slots of the score model's staff objects and stems.
void InstallStaffObjectDrawingSlots(struct ScoreNotationProcs* procs);
