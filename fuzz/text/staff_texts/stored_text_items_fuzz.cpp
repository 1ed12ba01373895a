// The stored text-item list and lyrics-band block of a staff on arbitrary
// bytes: the first two bytes choose the file version, the rest is read as
// a text list followed by the band block, into a free staff.
#include <cstdint>
#include <cstring>

#include "foundation/host/host_procs.h"
#include "score/staff_record.h"
#include "text/staff_texts/staff_texts.h"
#include "text/staff_texts/stored_text_items.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScopedFoundationHost quiet({.ShowErrorAlert = [](const char*) { return 0; },
                                     .Alert = [](int16_t, void*) -> int16_t { return 1; }});
  if (size < 2) return 0;
  const uint16_t version = static_cast<uint16_t>(data[0] << 8 | data[1]);
  StaffHandle staff = NewStaffRecord();
  if (!staff) return 0;
  InitNewStaff(staff, 1);
  const int32_t used = ReadStaffTextsFromBytes(data + 2, size - 2, version, staff);
  const size_t rest = used > 0 ? static_cast<size_t>(used) : 0;
  ReadStaffBandSettingsFromBytes(data + 2 + rest, size - 2 - rest, version, staff);
  SortStaffTexts(staff);
  DeleteEmptyStaffTexts(staff);
  FreeStaffTexts(staff);
  DisposeStaffContents(staff);
  return 0;
}
