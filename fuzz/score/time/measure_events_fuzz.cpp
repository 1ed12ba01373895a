// A staff's stored measure events on arbitrary bytes, then the clean-up
// after reading that drops what lies outside the score and converts the
// verse-line events.
#include "foundation/host/host_procs.h"
#include "foundation/memory/memory.h"
#include "score/document_record.h"
#include "score/time/measure_attributes.h"
#include "score/time/measure_event_reader.h"
#include "score/structure/score_maintenance.h"
#include "score/score_record.h"
#include "score/native/score_stream.h"
#include "score/staff_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScopedFoundationHost quiet({.ShowErrorAlert = [](const char*) { return 0; },
                                     .Alert = [](int16_t, void*) -> int16_t { return 1; }});
  static DocumentRecord document = [] {
    DocumentRecord d;
    InitDocumentRecord(&d);
    return d;
  }();
  ScoreHandle score = NewDefaultScore(&document);
  if (!score) return 0;
  AppendMeasures(score, 12);
  StaffHandle staff = NewStaff(score, 0);
  Handle h = NewHandleTagged(static_cast<int32_t>(size), MakeTag("fuzz"));
  if (staff && (h || size == 0)) {
    for (size_t i = 0; i < size; ++i) (*h)[i] = static_cast<char>(data[i]);
    if (BeginHandleStreamRead(h)) {
      ReadStaffMeasureEvents(staff);
      PopStreamState();
    }
    ValidateStaffMeasureEvents(score);
    FindStaffMeasureEvent(staff, 'G', 0, 11);
  }
  if (h) DisposeHandle(h);
  RemoveScoreObject(&document, score);
  return 0;
}
