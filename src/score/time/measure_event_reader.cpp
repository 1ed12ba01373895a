/*
 * Replaces a staff's measure events with a list read from the score stream, and later turns the
 * verse-line events of that list into edits of the verse-line tables. The read fills a separate
 * handle and hands it to the staff as its last step. The conversion gathers one bit set per
 * measure, edits by runs of equal sets and then removes the events it used, so a second call has
 * nothing left to apply.
 */
#include "score/time/measure_event_reader.h"

#include <vector>

#include "score/time/measure_attributes.h"
#include "score/score_handles.h"
#include "score/score_host.h"
#include "score/native/score_stream.h"
#include "score/staff_record.h"

namespace {

constexpr FourCharTag kEventTag = MakeTag("evth");
constexpr uint32_t kVerseLineEvent = 'L';
constexpr int16_t kRenumberVerseMode = 2;
constexpr int32_t kVerseBits = 16;

}  // namespace

bool ReadStaffMeasureEvents(StaffHandle staff) {
  if (!staff) return false;
  // Read as unsigned, so a stored 0xFFFF means 65535 events and not -1.
  const int32_t count = static_cast<uint16_t>(ReadInt16BE());
  if (StreamReadPastEnd()) return false;
  if (count == 0) {
    ClearStaffMeasureEvents(staff);
    return true;
  }
  auto events = NewRecordHandle<StaffMeasureEvent>(count, kEventTag);
  if (!events) return false;
  for (int32_t i = 0; i < count; ++i) {
    StaffMeasureEvent& e = (*events)[i];
    e.eventType = static_cast<uint16_t>(ReadInt16BE());
    e.measure = ReadInt16BE();
    e.value = ReadInt32BE();
    if (StreamReadPastEnd()) {
      DisposeRecordHandle(events);
      return false;
    }
  }
  // No failure return follows, so the old list is given up once the new one is complete. The count
  // is stored capped at 32767.
  ClearStaffMeasureEvents(staff);
  (*staff)->measureEvents = AsHandle(events);
  (*staff)->measureEventCount = static_cast<int16_t>(count > INT16_MAX ? INT16_MAX : count);
  return true;
}

void ApplyVerseLineEvents(StaffHandle staff) {
  if (!staff || !(*staff)->score) return;
  ScoreHandle score = (*staff)->score;
  const int32_t measures = (*score)->targetMeasureCount > 0 ? (*score)->targetMeasureCount : 0;
  // One pass over the events: the first 'L' value of each measure.
  std::vector<uint16_t> verses(static_cast<size_t>(measures), 0);
  // Kept apart from the values because a first value of 0 must still shut out later events of that
  // measure.
  std::vector<bool> seen(static_cast<size_t>(measures), false);
  for (int32_t i = 0; i < CountStaffMeasureEvents(staff); ++i) {
    const StaffMeasureEvent& e = (*reinterpret_cast<StaffMeasureEvent**>((*staff)->measureEvents))[i];
    if (e.eventType != kVerseLineEvent || e.measure < 0 || e.measure >= measures || seen[e.measure]) continue;
    seen[e.measure] = true;
    verses[e.measure] = static_cast<uint16_t>(e.value & 0xFFFF);
  }
  auto edit = ScoreLyrics().EditVerseLineTables;
  // Sets 3, 3, 0, 1 give the runs 0-1, 2 and 3; the run of zeros makes no edit.
  for (int32_t first = 0; edit && first < measures;) {
    int32_t last = first;
    while (last + 1 < measures && verses[last + 1] == verses[first]) ++last;
    if (verses[first] != 0)
      for (int32_t v = 0; v < kVerseBits; ++v)
        if (verses[first] & (1u << v)) edit(staff, first, last, v, kRenumberVerseMode, MapVerseToLineAtMeasure(staff, first, v));
    first = last + 1;
  }
  // Runs from the end so that a removal cannot shift an entry still to be visited.
  for (int32_t i = CountStaffMeasureEvents(staff) - 1; i >= 0; --i)
    if ((*reinterpret_cast<StaffMeasureEvent**>((*staff)->measureEvents))[i].eventType == kVerseLineEvent)
      RemoveStaffMeasureEvent(staff, i);
}
