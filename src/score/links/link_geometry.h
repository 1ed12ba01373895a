// Where slurs and ties attach to their notes and the three points of their
// curves, at the output resolution or at the layout resolution (the score's),
// and the list of links whose drawing waits until every staff of a page has
// been placed. Drawing itself lies with notation (its DrawLinkCurve slot).
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "score/staff_record.h"

struct LinkPoint {
  int32_t x;
  int32_t y;
};

// A note that notation writes as several tied pieces: its tick, the first
// piece's length, where the last piece starts and its length; true. One
// piece: its tick, its duration, 0, 0 and false.
bool GetNoteSplitInfo(StaffHandle staff, int32_t symbolIndex, int32_t* time, int32_t* firstLength,
                      int32_t* lastStart, int32_t* lastLength);
// The name notation asks it by.
inline bool IsSplitNote(StaffHandle staff, int32_t symbolIndex, int32_t* time, int32_t* firstLength,
                        int32_t* lastStart, int32_t* lastLength) {
  return GetNoteSplitInfo(staff, symbolIndex, time, firstLength, lastStart, lastLength);
}
// Where a link end attaches to a note. False when a tablature mode is asked
// for and the staff has no tablature, or the symbol does not exist.
bool GetLinkAnchorPoint(StaffHandle staff, int32_t symbolIndex, bool plain, bool afterEnd, bool chordWide,
                        int32_t tablatureMode, bool output, int32_t* x, int32_t* y);
// Where a note of a beam link meets its stem, at the output resolution: the
// stem's x on the side the stem direction gives, and the y of the chord's
// head farthest from the beam (the top one for a stem down). A link's start
// takes a split note's last piece, its end the first. False as above.
bool GetLinkStemPoint(StaffHandle staff, int32_t symbolIndex, bool stemDown, bool linkStart, int32_t tablatureMode,
                      int32_t* x, int32_t* y);
// A chain end moved to its stem's tip.
int32_t AdjustTieEndY(StaffHandle staff, int32_t symbolIndex, int32_t tablatureMode, bool output, int32_t y);
// The line through the two ends of the chain of at least two notes through
// the symbol; false for a shorter chain or a missing end.
bool GetTieChainEnds(StaffHandle staff, int32_t symbolIndex, int32_t kind, int32_t tablatureMode, bool output,
                     int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1);
// Start, middle and end of the slur or tie that starts at the symbol (or at
// the record index when it is 0 or more). False when it starts none or its
// end cannot be found. Any output may be null.
bool ComputeLinkCurvePoints(bool output, StaffHandle staff, int32_t symbolIndex, int32_t tablatureMode,
                            int32_t recordIndex, LinkPoint* start, LinkPoint* middle, LinkPoint* end,
                            uint32_t* secondStyle, int32_t kind, StaffHandle* endStaff, int32_t* endSymbol);
// The name notation's link drawing asks it by.
inline bool ComputeLinkCurve(bool output, StaffHandle staff, int32_t symbolIndex, int32_t tablatureMode,
                             int32_t recordIndex, LinkPoint* start, LinkPoint* middle, LinkPoint* end,
                             uint32_t* secondStyle, int32_t kind, StaffHandle* endStaff, int32_t* endSymbol) {
  return ComputeLinkCurvePoints(output, staff, symbolIndex, tablatureMode, recordIndex, start, middle, end,
                                secondStyle, kind, endStaff, endSymbol);
}

// Where the slur that starts at the symbol meets its two notes, before its
// own offsets: shaping that changes only the offsets computes them once.
struct SlurAnchors {
  StaffHandle endStaff = nullptr;
  int32_t end = -1;
  LinkPoint start{}, finish{};
  bool offsetsY = true;  // false: a tablature end ignores the vertical offsets
};
// False as ComputeLinkCurvePoints is false for the slur.
bool ComputeSlurAnchors(bool output, StaffHandle staff, int32_t symbolIndex, int32_t tablatureMode,
                        SlurAnchors* anchors);
// The slur's three points from its anchors and a shape (ComputeLinkCurvePoints' result).
void SlurCurvePoints(bool output, StaffHandle staff, const SlurAnchors& anchors, const struct SlurBlock& slur,
                     LinkPoint* start, LinkPoint* middle, LinkPoint* end);

// The pending list (main thread, while drawing).
void AddPendingLink(StaffHandle staff, uint32_t drawingPosition, int32_t symbolIndex, int32_t tablatureMode,
                    int32_t kind);
int32_t CountPendingLinks();
// Draws the pending links of the score through notation and frees the list.
void FlushPendingTies(ScoreHandle score);

// While a note is drawn: a slur whose end staff is already drawn (this staff
// or one above) is drawn at once through notation; a slur to a later staff,
// and every tie, joins the pending list. recordIndex -1: the symbol's own.
void DrawOrDeferLinks(StaffHandle staff, uint32_t drawingPosition, int32_t symbolIndex, const StaffSymbol* symbol,
                      int32_t tablatureMode, int32_t recordIndex);
// The stem of a tied note from its head at y (moved to the head's stem
// side) to yEnd at x, in the staff's colour and the format's stem pen;
// nothing for a rest, nor for a stemless head of a half note or longer.
void DrawLinkStem(StaffHandle staff, const StaffSymbol* symbol, int32_t x, int32_t y, int32_t yEnd);
// The name notation's link drawing asks it by.
inline void DrawStemToY(StaffHandle staff, const StaffSymbol* symbol, int32_t x, int32_t y, int32_t yEnd) {
  DrawLinkStem(staff, symbol, x, y, yEnd);
}
