/*
 * Keeps posted events in a linked list threaded through a fixed array of elements, and makes up
 * activate, update and null events when they are asked for. PPostEvent appends at the tail and
 * stamps time, pointer and modifiers; GetNextEventFromQueue copies a match out but leaves it
 * queued until RemoveQueueElement frees it. The button and modifier state that the pump sets here
 * goes into every record as it is posted or made, so it has to be current beforehand.
 */
#include "ui/events/event_queue.h"

#include "foundation/time/time_services.h"
#include "graphics/regions/region.h"
#include "ui/windows/window_record.h"
#include "platform/platform_events.h"
#include "platform/platform_input.h"
#include "ui/events/event_host.h"

const uint16_t SystemEventMask = 0xFFFF;

namespace {

EventQueueElement gElements[kEventQueueSlots];
EventQueueHeader gQueue;
uint32_t gLastKeyUnicode = 0;
uint16_t gButtonState = 0;
uint64_t gLastNativeModifiers = 0;
// Window changes wait here outside the queue, so they take no slot; GetNextEventFromQueue makes
// the events from them.
WindowRecord* gPendingDeactivate = nullptr;
WindowRecord* gPendingActivate = nullptr;

// The value of a queued event when the queue is full and one must go:
// lowest first.
int EventValue(uint16_t kind) {
  // Kind 23 is also above 15, so it has to be tested first to get the higher value.
  if (kind == kHighLevelEvent) return 2;
  if (kind > 15) return 1;
  return 0;
}

void Unlink(EventQueueElement* element) {
  EventQueueElement* previous = nullptr;
  // The links run one way only, so the walk keeps the previous element to close the gap. An
  // element that is not in the list changes nothing.
  for (EventQueueElement* e = gQueue.head; e; previous = e, e = e->link) {
    if (e != element) continue;
    if (previous) previous->link = e->link;
    else gQueue.head = e->link;
    if (gQueue.tail == e) gQueue.tail = previous;
    e->link = nullptr;
    return;
  }
}

void FreeElement(EventQueueElement* element) {
  Unlink(element);
  element->inUse = 0;
}

void FillFromElement(const EventQueueElement& element, EventRecord* event) {
  event->what = element.what;
  event->message = element.message;
  event->when = element.when;
  event->where = element.where;
  event->modifiers = element.modifiers;
}

void CurrentMousePoint(Point* where) {
  if (auto hook = EventHost().MousePosition) {
    hook(where);
    return;
  }
  PlatformMousePosition(&where->h, &where->v);
}

bool IsActivate(const EventQueueElement& element) { return (element.modifiers & activeFlag) != 0; }

// The first queued activate event of the wanted polarity.
EventQueueElement* FirstQueuedActivate(bool activate) {
  for (EventQueueElement* e = gQueue.head; e; e = e->link)
    if (e->what == activateEvt && IsActivate(*e) == activate) return e;
  return nullptr;
}

}  // namespace

uint16_t EventKindMask(uint16_t kind) {
  // Kind 3 gives 0x0008. A shift by more than 15 would be lost in 16 bits, so the higher kinds
  // share bits below.
  if (kind <= 15) return static_cast<uint16_t>(1u << kind);
  if (kind == kMenuCommandEvent || kind == kDeadKeyEvent) return 0x0001;
  return highLevelEventMask;
}

uint16_t GetCocoaModifiers() {
  const uint64_t flags = gLastNativeModifiers;
  uint16_t bits = 0;
  if (flags & kPlatformModCommand) bits |= cmdKey;
  if (flags & kPlatformModShift) bits |= shiftKey;
  if (flags & kPlatformModCapsLock) bits |= alphaLock;
  if (flags & kPlatformModOption) bits |= optionKey;
  if (flags & kPlatformModControl) bits |= controlKey;
  return bits;
}

uint16_t CurrentEventModifiers() {
  // The active flag is set for every event; a deactivation clears it afterwards.
  uint16_t bits = static_cast<uint16_t>(GetCocoaModifiers() | activeFlag);
  if (gButtonState != 0) bits |= btnState;
  // With both buttons down the state is 3, and no Option bit is added.
  if (gButtonState == 2) bits |= optionKey;  // a secondary click reads as an Option-click
  return bits;
}

EventQueueElement* FindFreeQueueElement() {
  for (EventQueueElement& e : gElements)
    if (e.inUse != kQueuedMark) return &e;
  EventQueueElement* victim = gQueue.head;
  for (EventQueueElement* e = gQueue.head; e; e = e->link)
    if (EventValue(e->what) < EventValue(victim->what)) victim = e;
  return victim;
}

int16_t PPostEvent(uint16_t kind, uint64_t message, EventQueueElement** elementOut) {
  // Higher bits are dropped before the mask test: 0x83 is posted as kind 3.
  kind &= 0x7F;
  if ((EventKindMask(kind) & SystemEventMask) == 0) return 1;
  LockEventQueue();
  EventQueueElement* element = FindFreeQueueElement();
  if (element->inUse == kQueuedMark) {
    // The victim leaves the list before it is appended again, or resetting its link below would
    // cut off the events behind it.
    Unlink(element);
    // A high-level event's message is a handle that only its taker frees.
    if (element->what == kHighLevelEvent)
      if (auto discard = EventHost().DiscardHighLevelEvent) discard(element->message);
  }
  element->inUse = kQueuedMark;
  element->link = nullptr;
  if (gQueue.tail) gQueue.tail->link = element;
  else gQueue.head = element;
  gQueue.tail = element;
  element->what = kind;
  element->message = message;
  element->when = TickCount();
  CurrentMousePoint(&element->where);
  element->modifiers = CurrentEventModifiers();
  UnlockEventQueue();
  if (elementOut) *elementOut = element;
  return 0;
}

int16_t PostEvent(uint16_t kind, uint64_t message) { return PPostEvent(kind, message, nullptr); }

void FlushEvents(uint16_t whichMask, uint16_t stopMask) {
  LockEventQueue();
  EventQueueElement* e = gQueue.head;
  while (e) {
    // Read before FreeElement, which clears the link.
    EventQueueElement* next = e->link;
    const uint16_t bit = e->what > 15 ? 0 : EventKindMask(e->what);
    // The stop test comes first, so an event whose bit is in both masks stays and ends the walk.
    if (bit & stopMask) break;
    if (bit & whichMask) FreeElement(e);
    e = next;
  }
  UnlockEventQueue();
}

void MakeEventRecord(uint16_t kind, uint64_t message, EventRecord* event) {
  event->what = kind;
  event->message = message;
  event->when = TickCount();
  CurrentMousePoint(&event->where);
  event->modifiers = CurrentEventModifiers();
}

bool FindUpdateEvent(EventRecord* event) {
  const EventHostProcs& host = EventHost();
  if (!host.FrontWindow) return false;
  // The list is finite, but a damaged link must not hang the queue.
  int guard = 0;
  for (WindowRecord* w = host.FrontWindow(); w && guard < 100000;
       w = host.NextWindow ? host.NextWindow(w) : nullptr, ++guard) {
    if (!host.IsWindowVisible || !host.IsWindowVisible(w)) continue;
    if (!w->updateRgn || EmptyRgn(w->updateRgn)) continue;
    // The update region is left as it is, so the same window answers again until its region has
    // been emptied.
    MakeEventRecord(updateEvt, reinterpret_cast<uint64_t>(w), event);
    return true;
  }
  return false;
}

EventQueueElement* GetNextEventFromQueue(uint16_t mask, EventRecord* event) {
  if (mask & activMask) {
    // Deactivations always go first, pending or queued.
    if (gPendingDeactivate) {
      // The pending window is not cleared here: asking again gives the same event until the
      // pending state is changed.
      MakeEventRecord(activateEvt, reinterpret_cast<uint64_t>(gPendingDeactivate), event);
      // MakeEventRecord sets the active flag, and its absence is what marks a deactivation.
      event->modifiers &= static_cast<uint16_t>(~activeFlag);
      return nullptr;
    }
    if (EventQueueElement* e = FirstQueuedActivate(false)) {
      FillFromElement(*e, event);
      return e;
    }
    if (gPendingActivate) {
      MakeEventRecord(activateEvt, reinterpret_cast<uint64_t>(gPendingActivate), event);
      event->modifiers |= activeFlag;
      return nullptr;
    }
    if (EventQueueElement* e = FirstQueuedActivate(true)) {
      FillFromElement(*e, event);
      return e;
    }
  }
  // The remaining kinds have no priority among themselves: the oldest match wins.
  for (EventQueueElement* e = gQueue.head; e; e = e->link) {
    if ((EventKindMask(e->what) & mask) == 0) continue;
    FillFromElement(*e, event);
    if (e->what == keyDown || e->what == autoKey) {
      // The unit is split off into the last-key state and the caller sees only the low word:
      // 0x1E7E1E gives 0x1E and 0x7E1E. The queued element keeps its full message, so a repeated
      // look gives the same result.
      SetLastKeyUnicode(static_cast<uint32_t>((e->message >> 16) & 0xFFFF));
      event->message &= 0xFFFF;
    }
    return e;
  }
  // Auto-repeat arrives from the pump as ordinary key-downs: nothing to make here.
  if ((mask & updateMask) && FindUpdateEvent(event)) return nullptr;
  MakeEventRecord(nullEvent, 0, event);
  return nullptr;
}

void RemoveQueueElement(EventQueueElement* element) {
  // The mark test makes null and an already freed element harmless to pass, as happens for events
  // that were made up.
  if (element && element->inUse == kQueuedMark) FreeElement(element);
}

int16_t FilterSystemEvent(EventRecord* /*event*/) { return 0; }

uint32_t GetLastKeyUnicode() { return gLastKeyUnicode; }
void SetLastKeyUnicode(uint32_t unicode) { gLastKeyUnicode = unicode; }

uint16_t GetMouseButtonState() { return gButtonState; }
void SetMouseButtonState(uint16_t state) { gButtonState = state; }

void SetLastNativeModifierFlags(uint64_t flags) { gLastNativeModifiers = flags; }
uint64_t GetLastNativeModifierFlags() { return gLastNativeModifiers; }

void SetPendingDeactivateWindow(WindowRecord* window) { gPendingDeactivate = window; }
void SetPendingActivateWindow(WindowRecord* window) { gPendingActivate = window; }
WindowRecord* GetPendingDeactivateWindow() { return gPendingDeactivate; }
WindowRecord* GetPendingActivateWindow() { return gPendingActivate; }

void ForgetPendingActivation(WindowRecord* window) {
  if (gPendingDeactivate == window) gPendingDeactivate = nullptr;
  if (gPendingActivate == window) gPendingActivate = nullptr;
}

void ResetEventQueue() {
  LockEventQueue();
  // High-level messages are given up before the elements are wiped, since the queue holds the
  // pointers needed to free them.
  for (EventQueueElement* e = gQueue.head; e; e = e->link)
    if (e->what == kHighLevelEvent)
      if (auto discard = EventHost().DiscardHighLevelEvent) discard(e->message);
  for (EventQueueElement& e : gElements) e = EventQueueElement{};
  gQueue = EventQueueHeader{};
  UnlockEventQueue();
  gLastKeyUnicode = 0;
  gButtonState = 0;
  gLastNativeModifiers = 0;
  gPendingDeactivate = nullptr;
  gPendingActivate = nullptr;
}

int CopyQueuedEvents(EventRecord* out, int capacity) {
  int count = 0;
  for (EventQueueElement* e = gQueue.head; e; e = e->link) {
    // Counting goes on past the capacity: three queued events and a capacity of 2 fill two records
    // and answer 3. With capacity 0, out is not touched.
    if (count < capacity) FillFromElement(*e, &out[count]);
    ++count;
  }
  return count;
}
