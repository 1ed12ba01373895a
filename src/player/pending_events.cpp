/*
 * Pumps native events, then discards at most one queued event, leaving high-level ones for later
 * readers.
 */
#include "player/pending_events.h"

#include "ui/events/event_queue.h"
#include "ui/events/event_wait.h"
#include "ui/text_editing/te_editing.h"

void FlushPendingEvents() {
  PumpPendingEvents();
  EventRecord event{};
  WaitNextEvent(static_cast<uint16_t>(everyEvent & ~highLevelEventMask), &event, 0, nullptr);
}
