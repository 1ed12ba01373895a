// Event handlers per target (a window's or a menu's property collection),
// keyed by event class and kind, and the deferred-task queue that runs the
// posted events later, inside the event wait. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/installed_table.h"
#include "foundation/memory/collection.h"
#include "foundation/time/time_services.h"
#include "foundation/types.h"

using OSStatus = int32_t;
constexpr OSStatus eventNotHandledErr = -9874;

struct EventTypeSpec {
  uint32_t eventClass;  // a four-character code, 'menu'
  uint32_t eventKind;
};

// The posted event: its target object (a window or a menu), the target's
// handler collection, and the event type.
struct EventRef {
  void* target;
  Collection targetCollection;
  uint32_t eventClass;
  uint32_t eventKind;
};

// (event reference, parameters, user data) -> result; the layer ignores the
// result (handlers answer -9874 for an event they did not handle).
using EventHandlerProcPtr = OSStatus (*)(EventRef* event, Collection parameters, void* userData);

// A queued task: a pointer block tagged 'acr2' that begins like every layer
// queue element.
struct DeferredEvent {
  QueueElement link;
  int16_t queueType;
  EventHandlerProcPtr handler;
  void* userData;
  EventRef event;
  Collection parameters;  // our own copy, disposed after the handler ran
};

// Stores {handler, user data} in target under each of count event types
// (tag = class, id = kind); installing again replaces. 0, or -50 for a null
// target. handlerRef receives the target.
OSStatus InstallEventHandler(Collection target, EventHandlerProcPtr handler, uint32_t count,
                             const EventTypeSpec* types, void* userData, Collection* handlerRef);

// The handler collections of a window and of a menu (null for null). The
// window and menu records keep them; their managers install these lookups.
struct WindowRecord;
struct MenuRecord;
Collection GetWindowEventTarget(WindowRecord* window);
Collection GetMenuEventTarget(MenuRecord* menu);
struct EventTargetProcs {
  Collection (*WindowTarget)(WindowRecord* window) = nullptr;
  Collection (*MenuTarget)(MenuRecord* menu) = nullptr;
};
InstalledTable<EventTargetProcs>& EventTargetTable();
class ScopedEventTargets : public InstalledTable<EventTargetProcs>::Scoped {
 public:
  explicit ScopedEventTargets(const EventTargetProcs& fake) : Scoped(EventTargetTable(), fake) {}
};

// Event parameters: items of the parameters collection, tag = name, id = type.
OSStatus SetEventParameter(Collection parameters, uint32_t name, uint32_t type, uint32_t size,
                           const void* data);
// Copies up to bufferSize bytes. Found: actualType = type, actualSize = the
// stored size. Absent: actualSize 0 and the buffer untouched (-5751).
OSStatus GetEventParameter(Collection parameters, uint32_t name, uint32_t type,
                           uint32_t* actualType, uint32_t bufferSize, uint32_t* actualSize,
                           void* buffer);

// Queues the target's handler for (class, kind) with a copy of the
// parameters: 0, or -9874 when the reference is null or no handler is
// installed for the type (nothing queued).
OSStatus QueueDeferredTask(EventRef* event, Collection parameters);

// Runs the queued tasks in order, each once. A task queued by a running
// handler runs in the same call, up to a bound: a handler that queues itself
// every time waits for the next call instead of holding the event wait for
// ever. Answers 0.
OSStatus RunDeferredTasks();

// Removes and frees every queued task whose target object is this window (or
// menu).
void PurgeWindowDeferredTasks(void* targetObject);

// A menu item's hierarchical id: GetMenuItemHierarchicalID, ui/menus/menu_manager.h.

// Tasks queued now (tests and diagnostics).
int CountDeferredTasks();
