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

// Fills the measuring, placing and pitch slots; the drawing slots and the
// initialiser come with the chord band's settings for button rows.
void InstallRowTablatureHandlers(StaffHandle staff);
void InstallRowTablatureKind();
