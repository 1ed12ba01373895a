// Staff objects placed by ticks: hairpins, dynamic marks, tempo marks and
// pedal marks, kept per staff in creation order.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "score/staff_record.h"
#include "score/text_style.h"

struct DocumentRecord;

constexpr uint32_t kTempoMarkObject = 22;

struct DynamicsObject {
  uint32_t objectType;  // 1, 2 hairpins; 3..21, 25..33 marks; 22 tempo; 23, 24 pedal
  char text[512];
  TextStyle textStyle;
  uint8_t enabled;
  uint32_t scope;
  int32_t startTick;
  int32_t endTick;
  int32_t startY;  // from the staff's top, 72 dpi
  int32_t endY;
  int16_t startDX;  // 72 dpi
  int16_t endDX;
  int16_t colour;
  int16_t value1;  // tempo marks: the tempo's integer part
  int16_t value2;  // tempo marks: its hundredths
  uint32_t reserved;
  uint32_t beatTicks;  // tempo marks: the beat, 40320 a quarter
  uint32_t tempoLayout;
  uint8_t rampFlag;
  uint8_t extensionLine;
  uint16_t rampPercent1;
  uint16_t rampPercent2;
  uint8_t printable;
  uint8_t hidden;
  uint32_t anchorElement;
  uint32_t anchorOffset;
  uint16_t sizePercent;
  // Tempo marks: the tempo as set, kept for playback while value1 and value2
  // still round it (hundredths alone drift: 96.125 plays as 96.13). 0: none.
  float exactTempo;
};

// The staff's objects (handle 'T172'), or null; the count the handle really holds.
DynamicsObject* GetStaffObjects(StaffHandle staff, int32_t* count);
float GetTempoMarkValue(const DynamicsObject* object);
// The tempo as set when the hundredths still hold it, else the hundredths.
float GetTempoMarkPlayValue(const DynamicsObject* object);
// The tempo in quarter notes per minute (from the play value).
float GetTempoMarkQuarterTempo(const DynamicsObject* object);
// Stores the tempo clamped to 1..5000 and rounded to hundredths.
void SetTempoValue(DynamicsObject* object, float tempo);

// ---- The list ----------------------------------------------------------------

enum : uint32_t { kHairpinCrescendo = 1, kHairpinDecrescendo = 2, kPedalDownObject = 23, kPedalUpObject = 24 };

// Appends a zero-filled object (sizePercent 100); its index, -1 when the list cannot grow.
int32_t AddDynamicsObject(StaffHandle staff);
void InitStaffObject(DynamicsObject* object, uint32_t type);
// 1 when a tempo mark went, 0 another object, 255 (reported) for a bad index.
int32_t DeleteDynamicsObject(StaffHandle staff, int32_t index, bool rebuild);
void ClearDynamicsObjects(StaffHandle staff);
Handle DuplicateDynamicsObjects(StaffHandle staff);
// 0 none, 1 marks, 2 hairpins, 3 the fret marks, 4 tempo, 5 pedal.
int32_t GetStaffObjectClass(uint32_t type);
bool DynamicsObjectOverlaps(const DynamicsObject* object, int32_t firstTick, int32_t lastTick);
void CutDynamicsRange(StaffHandle staff, int32_t fromTick, int32_t toTick, bool keepInner);
void CutDynamicsMeasures(StaffHandle staff, int32_t firstMeasure, int32_t count);
int32_t VelocityToDynamicMark(int32_t velocity);
int32_t CreateHairpin(ScoreHandle score, StaffHandle staff, int32_t tick, int32_t endTick, int32_t firstVelocity,
                      int32_t secondVelocity);
// The new mark's index; -1 when a near mark of the same direction took the level.
int32_t AddPedalMark(StaffHandle staff, int32_t tick, int32_t level, int32_t verticalOffset);
void AddPedalMarksFromSymbols(ScoreHandle score);
// The unscaled size of a new object as (0, 0, width, height); staff null
// measures at 72 points.
void GetStaffObjectNaturalSize(StaffHandle staff, const DynamicsObject* object, Rect* out);
// The object's rectangle in score coordinates; false for a bad index.
bool GetDynamicsObjectBounds(DocumentRecord* document, StaffHandle staff, int32_t index, Rect* out);
// Around structural changes: each object's start kept as an anchor, then
// its start put back from it with its length kept.
void StoreDynamicsAnchors(ScoreHandle score, int16_t mode);
void RestoreDynamicsFromAnchors(ScoreHandle score, int16_t mode);
// Old files: flagged tempo-staff symbols become rests, and so does the tempo
// staff under every tempo mark, so the two never both set the tempo.
void FixTempoMarksAfterLoad(ScoreHandle score);
// On the score's first staff when none is given; the index, or -1.
int32_t CreateTempoMark(ScoreHandle score, StaffHandle staff, int32_t tick, float tempo);

// ---- Pedal events for the sequencer -------------------------------------------

// The pending event lives in the staff's play state: NextDynamicsTick (-1
// none), NextDynamicsLevel, and ControllerLevel, the level in force, sent
// through the device's SetController slot. Render thread, inside the
// sequencer step.
void FindNextDynamicsEvent(ScoreHandle score, StaffHandle staff, int32_t tick);
void AdvanceDynamicsEvents(ScoreHandle score, int32_t tick);

// ---- Drawing ---------------------------------------------------------------------
// Main thread, inside page drawing; the port is reached through notation's
// drawing slots, at the output resolution.

// A rectangle in float window units (the field order of the graphics
// layer's float rectangle).
struct ObjectRectF {
  float left, top, right, bottom;
};

// The object's rectangle in the window, at least 2 units wide: along its
// staff with the view's horizontal origin `system` (0 or more), else
// anywhere in the document. False for a bad index.
bool GetDynamicsObjectViewRect(DocumentRecord* document, StaffHandle staff, int32_t index, int32_t system, Rect* out);
// Whether the walk draws the object: not hidden, meeting the clip (when
// both rectangles are given), screen-only objects only while screen markup
// shows, tempo marks unless the current score view leaves them out.
bool IsStaffObjectShown(DocumentRecord* document, StaffHandle staff, const DynamicsObject* object,
                        const Rect* viewRect, const Rect* clip);
// The objects of the staff that overlap the ticks, each that shows drawn
// in its window rectangle: hairpins across their systems first, every
// other case whole.
void DrawDynamicsObjects(StaffHandle staff, const Rect* clip, int32_t system, int32_t firstTick, int32_t lastTick);
// The two wedges: lines 2 units in from the right, `opening` apart at the
// narrow end, turned by the angle (degrees counter-clockwise) about the
// rectangle's centre, in the score format's hairpin pen.
void DrawCrescendoHairpin(const ObjectRectF* rect, float opening, int16_t colour, int16_t angle);
void DrawDecrescendoHairpin(const ObjectRectF* rect, float opening, int16_t colour, int16_t angle);
// The names notation's dynamics drawing asks them by.
inline void DrawCrescendoWedge(const ObjectRectF* rect, float opening, int16_t colour, int16_t angle) {
  DrawCrescendoHairpin(rect, opening, colour, angle);
}
inline void DrawDecrescendoWedge(const ObjectRectF* rect, float opening, int16_t colour, int16_t angle) {
  DrawDecrescendoHairpin(rect, opening, colour, angle);
}
// The note glyph of a metronome beat (';' below a sixty-fourth) and
// whether it is dotted.
int16_t GetTempoMarkNoteGlyph(uint32_t beatTicks, bool* dotted);
// The metronome part of a tempo mark ("note = tempo") from x in the
// rectangle; staff may be null. The AtMouse form starts at the mouse's x.
void DrawTempoMark(StaffHandle staff, const DynamicsObject* object, const Rect* rect, int32_t x);
// The name notation's dynamics drawing asks it by.
inline void DrawTempoMetronome(StaffHandle staff, const DynamicsObject* object, const Rect* rect, int32_t x) {
  DrawTempoMark(staff, object, rect, x);
}
void DrawTempoMarkAtMouse(StaffHandle staff, const DynamicsObject* object, const Rect* rect);
