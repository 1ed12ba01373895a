// Staff name and group questions that the layers above ask.
#pragma once
#include <cstdint>

#include "score/staff_record.h"

// The plain text of the staff's styled name, at most size - 1 bytes,
// always terminated.
void GetStaffDisplayName(StaffHandle staff, char* out, int32_t size);
// From the staff at the index on, the last staff of its joined run whose
// groupKind is 2; the index itself when there is none.
int32_t FindGroupPrimaryFrom(ScoreHandle score, int32_t index);
