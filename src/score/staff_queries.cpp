/*
 * Extracts the readable text of a staff name and finds the primary staff of a joined run.
 */
#include "score/staff_queries.h"

#include <cstring>

namespace {

constexpr char kStyledStringStart = 0x01;
constexpr char kStyledTextStart = 0x02;

}  // namespace

void GetStaffDisplayName(StaffHandle staff, char* out, int32_t size) {
  if (!out || size <= 0) return;
  out[0] = 0;
  if (!staff) return;
  const char* name = (*staff)->name;
  // The scan stops at the end of the field, so a name without a terminator is not read past it.
  const size_t stored = strnlen(name, sizeof(*staff)->name);
  const char* text = name;
  size_t length = stored;
  // A styled string: 0x01 'A', its fields, 0x02, then the text.
  if (stored > 0 && name[0] == kStyledStringStart) {
    const void* mark = std::memchr(name, kStyledTextStart, stored);
    // A styled name without its text mark gives an empty result instead of showing its raw fields.
    text = mark ? static_cast<const char*>(mark) + 1 : name + stored;
    length = stored - static_cast<size_t>(text - name);
  }
  if (length > static_cast<size_t>(size - 1)) length = static_cast<size_t>(size - 1);
  std::memcpy(out, text, length);
  out[length] = 0;
}

int32_t FindGroupPrimaryFrom(ScoreHandle score, int32_t index) {
  StaffHandle staff = GetScoreStaff(score, index);
  if (!staff) return index;
  int32_t primary = (*staff)->groupKind == 2 ? index : -1;
  // A later match replaces an earlier one: with groupKinds 1, 2, 2 at indexes 4 to 6, the answer
  // from 4 is 6.
  for (int32_t i = index; (*staff)->joinedToNext; ) {
    staff = GetScoreStaff(score, ++i);
    if (!staff) break;
    if ((*staff)->groupKind == 2) primary = i;
  }
  return primary >= 0 ? primary : index;
}
