/*
 * Peeks at, takes or waits for events, pumping native input before each look at the queue. The
 * queue is read between LockEventQueue and UnlockEventQueue, while the host's callbacks run
 * outside that lock. WaitNextEvent polls through GetNextEvent, so deferred tasks and system
 * filtering also run on each pass of a wait.
 */
#include "ui/events/event_wait.h"

#include "foundation/host/app_settings.h"
#include "foundation/time/time_services.h"
#include "graphics/regions/region.h"
#include "platform/platform_input.h"
#include "ui/events/deferred_events.h"
#include "ui/events/event_host.h"
#include "ui/events/event_pump.h"
#include "ui/events/event_queue.h"

bool EventAvail(uint16_t mask, EventRecord* event) {
  PumpNativeEvents();
  LockEventQueue();
  GetNextEventFromQueue(mask, event);
  UnlockEventQueue();
  return event->what != nullEvent;
}

bool GetNextEvent(uint16_t mask, EventRecord* event) {
  PumpNativeEvents();
  if (auto bar = EventHost().RunPendingMenuBarClick) bar();
  LockEventQueue();
  RunDeferredTasks();
  UnlockEventQueue();
  // An event for which the filter answers non-zero is already out of the queue, so the loop goes
  // on to the next one.
  do {
    LockEventQueue();
    if (EventQueueElement* element = GetNextEventFromQueue(mask, event)) RemoveQueueElement(element);
    UnlockEventQueue();
    if (event->what == activateEvt) {
      if (event->modifiers & activeFlag) SetPendingActivateWindow(nullptr);
      else SetPendingDeactivateWindow(nullptr);
    }
  } while (FilterSystemEvent(event) != 0);
  if (event->what != nullEvent) return true;
  if (auto rollover = EventHost().UpdateRollover) rollover(event);
  return false;
}


bool WaitNextEvent(uint16_t mask, EventRecord* event, uint32_t sleepTicks, Handle mouseRegion) {
  const uint32_t t0 = TickCount();
  if (GetNextEvent(mask, event)) return true;
  if (GetLayerAppSettings().noGui) return false;
  uint32_t now = TickCount();
  if (!mouseRegion) {
    // Unsigned subtraction survives a wrap of the tick counter. With t0 100, sleepTicks 30 and now
    // 110, 20 ticks remain to wait.
    while (now - t0 < sleepTicks) {
      WaitForNativeEvent(static_cast<int16_t>(t0 + sleepTicks - now));
      if (GetNextEvent(mask, event)) return true;
      now = TickCount();
    }
    return false;
  }
  // Queued events go before the region test, and the time is checked last, so sleepTicks 0 still
  // tests the mouse once.
  for (;;) {
    if (GetNextEvent(mask, event)) return true;
    Point where{};
    if (auto position = EventHost().MousePosition) position(&where);
    else PlatformMousePosition(&where.h, &where.v);
    if (PtInRgn(where, mouseRegion)) {
      MakeEventRecord(osEvt, kMouseMovedMessage, event);
      return true;
    }
    if (TickCount() - t0 >= sleepTicks) return false;
  }
}

