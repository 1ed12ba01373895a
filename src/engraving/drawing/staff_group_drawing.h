// Staff groups on the page: where the bar lines of a staff start and end
// (the bar-line selectors of the groups turned into y positions), where a
// group's bracket stands left of a system, and the drawing of brackets,
// braces, shaded boxes, line brackets and group names. The group records
// and their selectors live with the score model (score/structure/staff_groups.h).
// y values are device units of the current port at the output resolution.
// Main thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "engraving/layout/page_layout.h"
#include "score/document_record.h"
#include "score/structure/staff_groups.h"
#include "score/staff_record.h"

// Bar-line selectors: 0 the frame's top, 1 the top line, 2 the bottom line,
// 3 the frame's bottom, 4 the bottom line of the nearest earlier staff
// whose frame is not empty (the staff's own when there is none); 0 for any
// other selector. A tablature stretches the lines to its own extent.
float GetStaffEdgeY(StaffHandle staff, int32_t selector);
// The staff's four group-dependent edges, its bar-line ends (first top,
// first bottom, second top, second bottom), from the score's groups by
// whether it is the first, the last or inside each; the system line span
// takes the first pair. A staff sharing the band takes its leader's
// (CopyStaffGroupSettings).
void SetStaffGroupEdges(StaffHandle staff);
// The same from a system entry's selectors (first top, first bottom, second
// bottom, second top), which know the staves the system shows; the system
// line span takes the first pair.
void SetStaffBarLineEndsFromJoins(StaffHandle staff, const int32_t joins[4]);

// The staves a system shows, for the group queries; the list stays valid
// while the system does.
struct SystemStaves {
  std::vector<int16_t> staves;
  SystemStaffList list() const { return {staves.data(), static_cast<int32_t>(staves.size())}; }
};
SystemStaves GetSystemStaves(const PageSystemRecord* system);

// The x where a system's staves begin as drawn: every system keeps its
// header (clef, key and, on the first, the time) left of its rectangle.
int16_t GetSystemDrawnLeft(ScoreHandle score, const PageSystemRecord* system);

// The y of the staff's top and bottom line; with a system, in the frame of
// the system's entry for the staff (false when the system does not show it).
bool GetStaffTopBottom(StaffHandle staff, const PageSystemRecord* system, float* top, float* bottom);
// The rectangle of the group's bracket; false when nothing is drawn.
bool GetStaffGroupRect(DocumentRecord* document, const PageSystemRecord* system, int32_t group, Rect* out);
// Every group's bracket and name, in black.
void DrawStaffGroupBrackets(DocumentRecord* document, const PageSystemRecord* system);

// thickness and endSize: the score format's bracket values (quarter points
// and points at 72 dpi); the hooks turn right at both ends.
void DrawGroupBracket(const Rect* rect, int16_t thickness, int16_t endSize);
// thickness in tenths of a point, curl in points (72 dpi); without a hook the
// tip ends straight at the brace's centre line.
void DrawGroupBrace(const Rect* rect, bool topHook, bool bottomHook, int16_t thickness, int16_t curl);
// A square bracket of three lines along the rectangle's left side.
void DrawGroupLineBracket(const Rect* rect);

// The score format's positions we read for groups (see the .cpp).
int16_t GroupBracketThickness();
int16_t GroupBracketEndSize();
int16_t GroupBraceThickness();
int16_t GroupBraceCurl();
