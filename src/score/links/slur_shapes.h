// Slur shapes: the default templates every new slur and tie takes, the
// setters, the tie-like tests, and the slope rule that bends a slur over the
// notes under it. Drawing lies with notation, which turns the block into
// curve points.
#pragma once
#include <cstdint>

#include "score/staff_record.h"
#include "score/symbol_attributes.h"

void InitDefaultSlurShape(StaffHandle staff);
void GetDefaultSlurShape(SlurBlock* out);
void SetDefaultSlurShape(const SlurBlock* block);
// The template of the kind into the symbol's block, link ends kept; a slur
// goes below a stem-up note and above a stem-down one.
void ApplyDefaultLinkShape(StaffHandle staff, int32_t symbolIndex, int32_t kind);
void SetSlurStartOffsets(StaffHandle staff, int32_t symbolIndex, int8_t x, int8_t y);
void SetSlurEndOffsets(StaffHandle staff, int32_t symbolIndex, int8_t x, int8_t y);
int16_t GetSlurHeight(StaffHandle staff, int32_t symbolIndex);
bool IsTieLikePair(StaffHandle staff, int32_t a, int32_t b);
bool IsTieLikeSlur(StaffHandle staff, int32_t symbolIndex);
bool SlurHasStyle(StaffHandle staff, int32_t symbolIndex);

// The height rule of automatic shaping at layout resolution: the slur runs
// from (x0, y0) to (x1, y1) with its middle control point at xm; obstacles
// are the note points to clear (y down is positive).
struct SlurObstacle {
  int32_t x;
  int32_t y;
};
struct SlurFit {
  int32_t middleY;
  int32_t shift;  // how far both ends move to clear the notes (negative above)
};
// The slope limit of a slur `length` shaping units long (the resolution of a
// slur batch) for a slope factor (Pmin or Pmax) and the flattening F.
double SlurSlopeLimit(double length, int32_t slopeFactor, int32_t flattening);
// A length of so many of the staff's spaces in shaping units.
double SlurShapingLength(StaffHandle staff, double spaces);
// Pmin, Pmax: the slope factors; F: the flattening percentage.
SlurFit FitSlurMiddle(int32_t x0, int32_t y0, int32_t xm, int32_t x1, int32_t y1, bool above,
                      const SlurObstacle* obstacles, int32_t count, int32_t slopeMin, int32_t slopeMax,
                      int32_t flattening);
// The stored middle height from a middle y: thousandths of the line spacing,
// never 0 and on the slur's side.
int16_t SlurMiddleHeight(int32_t middleY, int32_t y0, int32_t y1, int32_t lineSpacing, bool above);

// ---- Automatic shaping ----

// The engine preference that governs automatic shaping: on from start-up.
void SetAutomaticSlurShaping(bool on);
bool AutomaticSlurShapingOn();
// Shaping runs at resolution 200 under the score's update lock; the score's
// own resolution comes back from the batch's end.
int16_t BeginSlurBatch(ScoreHandle score, StaffHandle staff);
void EndSlurBatch(ScoreHandle score, StaffHandle staff, int16_t savedResolution);
// The room a note's marks take above (999 none) and below (0 none), 72 dpi.
void GetNoteSymbolExtent(StaffHandle staff, int32_t symbolIndex, int32_t* top, int32_t* bottom);
// The stem allowance of a note whose beam group starts shorter than a whole.
int32_t GetBeamStemOffset(StaffHandle staff, int32_t symbolIndex);
// 0, 1 or 2 augmentation dots of the written duration; 0 for a filler.
int32_t GetNoteDotCount(StaffHandle staff, int32_t symbolIndex);
// The shape fields of a tie-like slur.
void SetSlurShapeDefaults(SlurBlock* block, bool above, int32_t dots, bool startStemDown, bool endStemDown,
                          bool forcedEnd, int32_t value);
// Recomputes the shape of the slur that starts at the symbol.
void AutoShapeSlur(StaffHandle staff, int32_t symbolIndex, bool above, bool force);
void ReshapeSlursAtSymbol(StaffHandle staff, int32_t symbolIndex, bool force);
void ReshapeSlursCrossing(StaffHandle staff, int32_t symbolIndex);
void ReshapeSlursInRange(StaffHandle staff, int32_t first, int32_t last, bool force);
// Staff n of the score and the symbols to act on: the whole staff; past the
// last staff, null and a count of 0.
StaffHandle GetStaffSelection(ScoreHandle score, int32_t n, int32_t* first, int32_t* count);
void ReshapeSlursInSelection(ScoreHandle score);
void ReshapeAllSlurs(ScoreHandle score);
