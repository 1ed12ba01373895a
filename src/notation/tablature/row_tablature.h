// The button-row tablature (sub-type 3000): each note written as the number
// of a button on one of up to three rows, played with the bellows pushed or
// pulled. The choice keeps the bellows in one direction for a while before
// preferring a change. Main thread only.
#pragma once
#include <cstdint>

#include "score/staff_record.h"

struct RowTablatureBlock;

// Bellows directions.
constexpr int32_t kBellowsNone = 0;
constexpr int32_t kBellowsPush = 1;
constexpr int32_t kBellowsPull = 2;

// The best (button, row) for a pitch; button and row -1 and direction 0 when
// no button plays it. forced and preferred are bellows directions (0 none).
void ChooseRowButton(const RowTablatureBlock& keyboard, int32_t pitch, int32_t forced, int32_t preferred,
                     int16_t* button, int16_t* row, int32_t* direction);
// The pitch of a written button (string byte: row, 16 for pull); -1 none.
int16_t RowPitchOfPosition(StaffHandle staff, int16_t stringByte, int16_t buttonNumber);
// The y of the line under a row's numbers; line receives its index.
float RowLineY(bool output, StaffHandle staff, int32_t row, bool pull, int32_t* line);
void ChooseRowButtons(StaffHandle staff);

void UpdateRowTablatureMetrics(StaffHandle staff);
int16_t GetRowTablatureBodyHeight(StaffHandle staff, uint8_t addHalfSpacing);

// The header at time 0 (row names, or the push and pull labels) and the
// time signature after it on a tablature staff that shows no staff above.
void DrawRowTablatureHeader(StaffHandle staff, const Rect* rect, int32_t tick, int16_t topY, uint8_t drawTime);
// The lines (one per row and one above, or three for push and pull) and bar lines, with show-lines.
void DrawRowTablatureLines(StaffHandle staff, const Rect* clip, const Rect* lines, int16_t topY, uint8_t leftEdge);
void DrawRowTablatureBarLine(StaffHandle staff, int32_t measure, int16_t x, int16_t y1, int16_t y2);
// A chord's numbers with its small notes, line by line and left to right,
// "," between notes and "." between small notes, "?" for no button; pulled
// numbers underlined on one line per row, a "'" per row index on push and
// pull lines. A chord is written once, with its first member.
void DrawRowTablatureNote(StaffHandle staff, int16_t x, int16_t endX, int32_t index, const StaffSymbol* symbol,
                          uint8_t flag);

// A technique mark's place by its code, as on fretted tablatures, the
// button's number as written being the label.
void PlaceRowTechniqueMark(uint8_t outputResolution, StaffHandle staff, const StaffSymbol* symbol, const void* mark,
                           float* x, float* y);

void InstallRowTablatureHandlers(StaffHandle staff);
// Sub-type 3000 with its defaults, handlers and metrics; the staff's chord
// band is switched on 40 points below the rows' top. The keyboard stays
// empty: documents supply it.
void InitRowTablature(StaffHandle staff);
void InstallRowTablatureKind();
