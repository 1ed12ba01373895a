// The layer's event records and its 20-slot event queue: posting, taking and
// flushing (GetNextEvent and the waits are in event_wait.h), the made-up activate, update and null events, and the small
// process-wide input state the events carry (button state, modifiers, the
// UTF-16 character of the last key taken). Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"

struct WindowRecord;

// Event kinds.
constexpr uint16_t nullEvent = 0;
constexpr uint16_t mouseDown = 1;
constexpr uint16_t mouseUp = 2;
constexpr uint16_t keyDown = 3;
constexpr uint16_t keyUp = 4;
constexpr uint16_t autoKey = 5;
constexpr uint16_t updateEvt = 6;
constexpr uint16_t activateEvt = 8;
constexpr uint16_t osEvt = 15;
constexpr uint16_t kHighLevelEvent = 23;
constexpr uint16_t kMenuCommandEvent = 24;
constexpr uint16_t kDeadKeyEvent = 25;

// Messages of the operating-system event (kind 15).
constexpr uint64_t kResumeMessage = 0x01000001;
constexpr uint64_t kSuspendMessage = 0x01000000;
constexpr uint64_t kMouseMovedMessage = 0xFA000000;

constexpr uint16_t everyEvent = 0xFFFF;
constexpr uint16_t activMask = 0x0100;
constexpr uint16_t updateMask = 0x0040;
constexpr uint16_t autoKeyMask = 0x0020;
constexpr uint16_t highLevelEventMask = 0x0400;

// Modifier bits.
constexpr uint16_t activeFlag = 0x0001;
constexpr uint16_t btnState = 0x0080;
constexpr uint16_t cmdKey = 0x0100;
constexpr uint16_t shiftKey = 0x0200;
constexpr uint16_t alphaLock = 0x0400;
constexpr uint16_t optionKey = 0x0800;
constexpr uint16_t controlKey = 0x1000;

struct EventRecord {
  uint16_t what;
  uint64_t message;
  uint32_t when;        // ticks (1/60 s)
  Point where;          // global coordinates
  uint16_t modifiers;
};

struct EventQueueElement {
  EventQueueElement* link;  // next element (towards the tail), or null
  uint16_t inUse;           // 4 while queued, 0 when free
  uint16_t what;
  uint64_t message;
  uint32_t when;
  Point where;
  uint16_t modifiers;
};

struct EventQueueHeader {
  EventQueueElement* head;  // oldest
  EventQueueElement* tail;  // newest
};

constexpr int kEventQueueSlots = 20;
constexpr uint16_t kQueuedMark = 4;

// All bits set; nothing changes it.
extern const uint16_t SystemEventMask;

// The mask bit of an event kind: 1 << kind up to 15, 0x0001 for kinds 24 and
// 25, 0x0400 for every other kind above 15.
uint16_t EventKindMask(uint16_t kind);

// Posts an event (only the kind's low 7 bits count). 0 when posted, 1 when the
// kind is masked out. A full queue never refuses: see FindFreeQueueElement.
int16_t PPostEvent(uint16_t kind, uint64_t message, EventQueueElement** elementOut);
int16_t PostEvent(uint16_t kind, uint64_t message);

// The first free element of the 20; when all are queued, the element whose
// event is given up for the new one. That is the oldest event of the lowest
// value: input and window events before menu and dead-key events, and those
// before high-level events, so that a burst of input never loses an open,
// print or quit request.
EventQueueElement* FindFreeQueueElement();

// Removes the queued events whose kind's bit is in whichMask, from the oldest
// on, stopping at the first whose bit is in stopMask. Kinds above 15 count as
// mask 0: they are never removed and never stop the walk.
void FlushEvents(uint16_t whichMask, uint16_t stopMask);

// Fills event with the next event of mask and answers the queue element it
// came from (still queued), or null when the event was made up (activate,
// update, null). The caller holds the queue lock.
EventQueueElement* GetNextEventFromQueue(uint16_t mask, EventRecord* event);

// Unlinks a queued element and marks it free (the caller holds the queue lock).
void RemoveQueueElement(EventQueueElement* element);

// An event that is answered directly: kind, message, now, the mouse and the
// modifiers.
void MakeEventRecord(uint16_t kind, uint64_t message, EventRecord* event);

// The first visible window, front to back, whose update region is not empty
// gives an update event.
bool FindUpdateEvent(EventRecord* event);

// The system-event hook: it never consumes an event (answers 0).
int16_t FilterSystemEvent(EventRecord* event);

// The UTF-16 character of the last key event taken.
uint32_t GetLastKeyUnicode();
void SetLastKeyUnicode(uint32_t unicode);

// Bit 0 primary button down, bit 1 secondary button down.
uint16_t GetMouseButtonState();
void SetMouseButtonState(uint16_t state);

// The platform modifier flags of the last native event (PlatformModifier
// bits, platform/platform_events.h), read by GetCocoaModifiers.
void SetLastNativeModifierFlags(uint64_t flags);
uint64_t GetLastNativeModifierFlags();
// The keyboard modifier bits of the last native flags: Command 0x100, Shift
// 0x200, Caps Lock 0x400, Option 0x800, Control 0x1000.
uint16_t GetCocoaModifiers();
// What every event made or posted gets: the keyboard bits, 0x0080 while a
// button is down, 0x0001, and 0x0800 when only the secondary button is down.
uint16_t CurrentEventModifiers();

// The front-window change the window manager announces. The matching
// activate event clears it when taken; a disposed window is forgotten.
void SetPendingDeactivateWindow(WindowRecord* window);
void SetPendingActivateWindow(WindowRecord* window);
WindowRecord* GetPendingDeactivateWindow();
WindowRecord* GetPendingActivateWindow();
void ForgetPendingActivation(WindowRecord* window);

// Empties the queue and the state above (tests, and a fresh start).
void ResetEventQueue();

// The queue as it stands, oldest first (tests and diagnostics): fills up to
// capacity records and answers how many are queued.
int CopyQueuedEvents(EventRecord* out, int capacity);

