// Where a staff's symbols stand: x from the measure layout (with
// engraving's corrections when it is installed), y from the staff kind,
// and the stem length that makes a beamed note reach its beam.
#pragma once
#include <cstdint>

#include "score/staff_record.h"

int32_t GetSymbolX(StaffHandle staff, int32_t index);
int32_t GetSymbolLayoutX(StaffHandle staff, int32_t index);
int32_t GetSymbolDisplayX(StaffHandle staff, int32_t index);
int32_t GetSymbolNoteY(StaffHandle staff, int32_t index);
int32_t GetSymbolNoteYLayout(StaffHandle staff, int32_t index);
int32_t GetBeamedStemEnd(StaffHandle staff, int32_t index);
