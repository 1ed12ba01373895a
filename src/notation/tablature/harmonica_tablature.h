// The harmonica tablature (sub-type 2000): each note written as a hole
// number with a breath mark. The instrument is a built-in model or the
// tablature's own, transposed to the tablature's key; the play table holds
// one row of pitches per play code (draw, blow, bends, slide, overblows).
// Main thread only.
#pragma once
#include <cstdint>

#include "notation/tablature/harmonica_model.h"
#include "score/staff_record.h"

struct TablatureRecord;
struct StaffSymbol;
struct Rect;

// A model with its play table: row c holds, per hole, the pitch of play
// code c (0 none).
struct HarmonicaPlayTable {
  HarmonicaModel model;
  uint8_t rows[kHarmonicaPlayCodes][kHarmonicaMaxHoles];
};

// The built-in model's names and pitches as stored, or null for an unknown id.
const HarmonicaModel* FindBuiltInHarmonicaModel(int32_t id);
int32_t BuiltInHarmonicaModelCount();
const HarmonicaModel* BuiltInHarmonicaModelAt(int32_t index);

// The model of the staff's tablature, transposed to its key; false when the
// id is unknown or the staff has no tablature. Counts and pitches read from a
// document are bounded: at most 20 holes, pitches within 0..127.
bool GetHarmonicaModel(int32_t modelId, StaffHandle staff, HarmonicaModel* out);
void MakeHarmonicaPlayTable(const HarmonicaModel& model, HarmonicaPlayTable* out);
// The pitch of a hole (from 0) under a play code; -1 none.
int16_t HarmonicaPitchOfHole(StaffHandle staff, int16_t code, int16_t hole);
// The hole of a code's row holding the pitch nearest to near; -1 none.
int16_t FindHoleInRow(const HarmonicaPlayTable& table, int32_t code, int32_t pitch, int32_t near);
// hole counted from 1; out holds at least 16 characters.
void FormatHarmonicaHole(StaffHandle staff, char* out, int32_t size, int32_t hole);

struct HarmonicaLines {
  float a, b, c, d;
  int32_t direction;  // +1 downward, -1 upward
};
// reed: 1 blow, 0 draw, -1 none given.
HarmonicaLines HarmonicaLinePositions(StaffHandle staff, bool output, int32_t reed);

void InitHarmonicaTablature(StaffHandle staff);
void InstallHarmonicaTablatureHandlers(StaffHandle staff);
void InstallHarmonicaTablatureKind();

// The handler slots.
void UpdateHarmonicaMetrics(StaffHandle staff);
int16_t GetHarmonicaBodyHeight(StaffHandle staff, uint8_t addHalfSpacing);
void AssignHarmonicaHoles(StaffHandle staff);
void DrawHarmonicaStaffHeader(StaffHandle staff, const Rect* rect, int32_t tick, int16_t topY, uint8_t drawTime);
void DrawHarmonicaStaffLines(StaffHandle staff, const Rect* clip, const Rect* lines, int16_t topY, uint8_t leftEdge);
void DrawHarmonicaBarLine(StaffHandle staff, int32_t measure, int16_t x, int16_t y1, int16_t y2);
void DrawHarmonicaNote(StaffHandle staff, int16_t x, int16_t endX, int32_t index, const StaffSymbol* symbol,
                       uint8_t flag);
// The small notes of a note, each as the hole of the first attempt that
// places it near the main note's hole ("?" none); raised tells a hole found
// for the pitch one or two semitones up.
int16_t FindGraceHole(StaffHandle staff, int32_t pitch, int32_t mainCode, int32_t mainHole, int32_t* code,
                      int32_t* raised);
void DrawHarmonicaGraceNotes(StaffHandle staff, int16_t x, uint8_t value, int16_t a, int32_t b,
                             const StaffSymbol* symbol, int16_t c);
// A blow or draw sign centred on (x, y) with its bend bars, overblow circle
// or slide mark; half for small notes.
void DrawBreathMark(StaffHandle staff, float x, float y, int32_t code, bool half, bool bends, bool slideMark);
