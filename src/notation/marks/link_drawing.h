// Links as drawn: the curve primitive in its eight line styles, the curve
// of a slur cut at the system breaks it crosses, and the beam that a link
// of kind 1 lays over two notes' stems. The score model computes the three points of a link and
// decides when it is drawn (at once, or after a page's staves); it calls
// DrawTies through its DrawLinkCurve slot. Output resolution, mirrored
// calls, the current port; main thread.
#pragma once
#include <cstdint>

#include "score/staff_record.h"

// One curve from (x1, y1) through (xm, ym) to (x2, y2); h the thickness
// value, f the curve parameter. Nothing when the ends lie over 10000 apart.
// Styles: 0 swelling curve, 1 bracket, 2 rounded bracket, 3 wavy line,
// 4 dotted, 5 straight line, 6 dashed, 7 wavy curve; others nothing.
void DrawTieArc(int32_t style, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t xm, int16_t ym, int16_t h,
                float f);
// The same with the three x values mirrored while drawing is mirrored.
void MirrorDrawArc(float f, int32_t style, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t xm, int16_t ym,
                   int16_t h);
// What a link starts at the symbol: a slur (kind 0), clipped horizontally
// to the staff frame (and to x at or right of clipLeft) and cut at system
// breaks; a beam link (kind 1), the beam through the link's three points at
// the stem tips with the two notes' stems drawn to it. measureX: -32768, or
// the drawn x of the measure holding the symbol (the points then move by it
// less the measure's x).
void DrawTies(StaffHandle staff, int32_t measureX, int32_t index, const StaffSymbol* symbol, int32_t tablatureMode,
              int32_t recordIndex, int32_t kind, int32_t clipLeft);

// Where the stem of a note of a beam link ends, from the head-end y that
// GetLinkStemPoint gives: its kept length (stem units) when it has one,
// else its drawn length, away from the head on its stem's side.
int32_t GetLinkStemEndY(StaffHandle staff, int32_t index, int32_t headEndY);

// Told of each slur (or part of one) drawn on a page: its staves and ticks,
// whether its start or end is cut at the system's edge, and its three
// points; null for none.
struct DrawnSlur {
  StaffHandle staff, endStaff;
  int32_t startTick, endTick;
  bool cutStart, cutEnd;
  float x1, y1, xm, ym, x2, y2;
};
using DrawnSlurObserver = void (*)(const DrawnSlur& slur);
void SetDrawnSlurObserver(DrawnSlurObserver observer);
