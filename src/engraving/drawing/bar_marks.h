// The texts and signs a score attaches to bar lines (its jump marks) as
// drawn: the "$" macros of their texts, the ordinal suffix of ending numbers
// in the interface language, the bar-line styles 0 to 9 and their widths,
// and a bar's marks placed at it. Output resolution, mirrored calls, the
// current port; main thread.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/rect32.h"
#include "foundation/types.h"
#include "score/objects/jump_marks.h"
#include "score/score_record.h"
#include "score/staff_record.h"

struct MeasureEntry;

// The suffix after an ending number n ("st time", "ere fois", ...): at most
// 9 bytes and the terminator; empty for 0.
void GetRepeatEndingSuffix(int32_t n, char* out);

// The widths and switches of bar styles and ending brackets (quarter
// points at 72 dpi). The score format record has no place for them.
struct BarStyleFormat {
  int16_t thickBar = 12, thinBar = 3, doubleGap = 8, thinToThickGap = 8;
  int16_t dashLength = 12, dashGap = 8, hookLength = 0;
  uint8_t endingBrackets = 1, openEnding = 1;
};
BarStyleFormat& CurrentBarStyleFormat();

// The mark's text from the pen, drawn (draw) or only measured; its width.
// bracketHeight: the corners' height (device units) unless a "$" number sets it.
int16_t DrawTextBlock(ScoreHandle score, StaffHandle staff, JumpMark* mark, float bracketHeight, bool draw,
                      bool suppressBrackets);
// The numbers of a mark's set ending flags, ascending (descending while
// drawing is mirrored), joined by the separator; each followed by it too
// when `after`.
std::string EndingList(const JumpMark& mark, const char* separator, bool after);

// Points (at the output resolution with `output`, else the score's) that
// the bar style takes.
int32_t BarStyleWidth(bool output, ScoreHandle score, const JumpMark* mark);
// The score model's name for it, mode 1 the output resolution.
int32_t GetJumpMarkSignWidth(int32_t mode, ScoreHandle score, const JumpMark* mark);
// The style's bars in the rectangle; y1 == y2 means the rectangle's top and bottom.
void DrawBarStyle(StaffHandle staff, const JumpMark* mark, bool suppress, const Rect* rect, bool draw, int16_t y1,
                  int16_t y2);
// The widest bar style of the marks before the bar (placement 0).
int32_t GetMeasureBarExtraWidth(ScoreHandle score, int32_t bar);

bool ShouldDrawJumpMarks(ScoreHandle score, StaffHandle staff);
// Every coordinate of the rectangle moved by (dx, dy), held in -32000..32000.
void OffsetRectClamped(Rect* rect, int32_t dx, int32_t dy);
// The mark's frame (its bar style) and text rectangle, x relative to the
// bar's x, y to the staff's reference line: at the output resolution
// (`output`), else in the score's layout units. rightAlign: a mark at a
// bar's end ends there.
void ComputeJumpMarkBounds(bool output, bool rightAlign, ScoreHandle score, StaffHandle staff, JumpMark* mark,
                           Rect32* frame, Rect32* text);
// A mark's text x, relative to its bar's x in the base measure table,
// carried into the current table segment by segment: e and eNow are the
// base and current entries of the measure the x is measured in, p and pNow
// those of the measure before it (past joined measures); first: that measure
// is the score's first, which has no measure before it. endOfBar: an x
// exactly at the end of the change signs stays with them.
int32_t CarryJumpMarkX(int32_t x, bool endOfBar, bool first, const MeasureEntry& e, const MeasureEntry& p,
                       const MeasureEntry& eNow, const MeasureEntry& pNow);
// The mark's frame (its bar style) and text rectangle, x relative to the
// bar's x, y relative to the staff's reference line; clamped to 16 bits.
void GetJumpMarkBounds(ScoreHandle score, StaffHandle staff, JumpMark* mark, Rect* frame, Rect* text);
// The same moved to the staff's reference line and the bar line's x.
void GetJumpMarkStaffBounds(ScoreHandle score, StaffHandle staff, JumpMark* mark, int16_t barX, Rect* frame,
                            Rect* text);
// When a document is read: the marks at the bar of mark `index` (and its
// side of the bar) stacked, bar-line signs on the ending's number and the
// other texts above them (vertical offsets at 72 dpi).
void ArrangeJumpMarksAtBar(ScoreHandle score, int32_t index);
// ArrangeJumpMarksAtBar once for each bar (and side) that has marks.
void ArrangeScoreJumpMarks(ScoreHandle score);
// plainBar: whether a mark of the plain bar styles draws its bar (not where
// a system opens, which has no bar line).
void DrawJumpMark(ScoreHandle score, StaffHandle staff, JumpMark* mark, bool placed, int16_t x, int16_t y, int16_t y1,
                  int16_t y2, bool plainBar = true);
// Every mark of the bar (atBar: placed at its start; else at its end) on
// the staff with the bar's x and the reference line's y; *hasBarStyle tells
// whether one draws a bar style in place of the plain bar line.
void DrawMeasureTexts(ScoreHandle score, StaffHandle staff, int32_t bar, bool atBar, bool* hasBarStyle, int16_t x,
                      int16_t y, bool plainBar = true);

// The brackets over the endings whose marks lie on the system drawn: the
// measures first..end at the x of measureX (end's x is the closing bar
// line's). A start whose end lies in a later system gets its hook and a
// line to its bar's end; an end whose start lies before gets its hook and a
// short lead-in in a light tint of its colour.
void DrawEndingBrackets(ScoreHandle score, StaffHandle staff, int32_t first, int32_t end, const int16_t* measureX);
// One bracket of the system drawn (measures first..end at measureX): from
// the start mark's number to the end mark's (hooked down at the end when
// its text holds "$]"), or a start alone, or an end alone; null for none.
void DrawEndingBracket(ScoreHandle score, StaffHandle staff, int32_t first, int32_t end, const int16_t* measureX,
                       JumpMark* start, JumpMark* stop);
