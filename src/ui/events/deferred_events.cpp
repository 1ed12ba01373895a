/*
 * Keeps event handlers as items in each target's collection and runs posted events later from a
 * first-in, first-out queue. InstallEventHandler stores a handler under class and kind;
 * QueueDeferredTask looks it up and queues a task with copies of the event and its parameters;
 * RunDeferredTasks calls the handlers and frees the tasks. A task keeps a plain pointer to its
 * target, so PurgeWindowDeferredTasks must run before that object goes away.
 */
#include "ui/events/deferred_events.h"

#include <cstring>

#include "foundation/memory/memory.h"

namespace {

// Handler items hold {procedure, user data}: 16 bytes.
struct StoredHandler {
  EventHandlerProcPtr handler;
  void* userData;
};
static_assert(sizeof(StoredHandler) == 16);

QueueHeader gDeferredQueue;
InstalledTable<EventTargetProcs> gTargets;
constexpr FourCharTag kDeferredEventTag = MakeTag("acr2");
constexpr int16_t kDeferredQueueType = 1;
// Tasks queued by running handlers that one RunDeferredTasks call still runs.
constexpr int kNestedTaskBudget = 256;

void DisposeDeferredEvent(DeferredEvent* task) {
  DisposeCollection(task->parameters);
  DisposePtrTagged(task);
}

// Collection ids are signed. Storing and looking up both convert here, so values above 0x7FFFFFFF
// still match.
int32_t AsSigned(uint32_t value) { return static_cast<int32_t>(value); }

}  // namespace

OSStatus InstallEventHandler(Collection target, EventHandlerProcPtr handler, uint32_t count,
                             const EventTypeSpec* types, void* userData, Collection* handlerRef) {
  if (!target) return paramErr;
  const StoredHandler stored{handler, userData};
  for (uint32_t i = 0; types && i < count; ++i)
    AddCollectionItem(target, types[i].eventClass, AsSigned(types[i].eventKind),
                      sizeof stored, &stored);
  if (handlerRef) *handlerRef = target;
  return noErr;
}

InstalledTable<EventTargetProcs>& EventTargetTable() { return gTargets; }

Collection GetWindowEventTarget(WindowRecord* window) {
  auto target = gTargets.Get().WindowTarget;
  if (!window || !target) return nullptr;
  return target(window);
}

Collection GetMenuEventTarget(MenuRecord* menu) {
  auto target = gTargets.Get().MenuTarget;
  if (!menu || !target) return nullptr;
  return target(menu);
}

OSStatus SetEventParameter(Collection parameters, uint32_t name, uint32_t type, uint32_t size,
                           const void* data) {
  // A larger size would turn negative in the cast below.
  if (size > 0x7FFFFFFF) return paramErr;
  return AddCollectionItem(parameters, name, AsSigned(type), static_cast<int32_t>(size), data);
}

OSStatus GetEventParameter(Collection parameters, uint32_t name, uint32_t type,
                           uint32_t* actualType, uint32_t bufferSize, uint32_t* actualSize,
                           void* buffer) {
  int32_t stored = 0;
  // The type is part of the key, so a parameter stored under another type counts as absent. This
  // first call asks for the size alone.
  const OSErr found = GetCollectionItem(parameters, name, AsSigned(type), &stored, nullptr);
  if (found != noErr) {
    if (actualSize) *actualSize = 0;
    return found;
  }
  if (actualType) *actualType = type;
  if (actualSize) *actualSize = static_cast<uint32_t>(stored);
  if (buffer && bufferSize > 0 && stored > 0) {
    // Limits the copy to the buffer. With 10 bytes stored and room for 4, actualSize still says
    // 10, which tells the caller the data was cut.
    int32_t room = static_cast<int32_t>(bufferSize > 0x7FFFFFFF ? 0x7FFFFFFF : bufferSize);
    GetCollectionItem(parameters, name, AsSigned(type), &room, buffer);
  }
  return noErr;
}

OSStatus QueueDeferredTask(EventRef* event, Collection parameters) {
  if (!event || !event->targetCollection) return eventNotHandledErr;
  StoredHandler stored{};
  int32_t size = sizeof stored;
  if (GetCollectionItem(event->targetCollection, event->eventClass, AsSigned(event->eventKind),
                        &size, &stored) != noErr ||
      size != static_cast<int32_t>(sizeof stored) || !stored.handler)
    return eventNotHandledErr;
  auto* task = reinterpret_cast<DeferredEvent*>(NewPtrClearTagged(sizeof(DeferredEvent), kDeferredEventTag));
  if (!task) return memFullErr;
  task->queueType = kDeferredQueueType;
  // The handler is fixed now: installing another one later does not change tasks already queued.
  task->handler = stored.handler;
  task->userData = stored.userData;
  task->event = *event;
  task->parameters = CopyCollection(parameters, nullptr);
  Enqueue(&task->link, &gDeferredQueue);
  return noErr;
}

OSStatus RunDeferredTasks() {
  // With 3 tasks waiting the bound is 259 runs; whatever is left stays queued for the next call.
  int budget = CountDeferredTasks() + kNestedTaskBudget;
  while (gDeferredQueue.first && budget-- > 0) {
    auto* task = reinterpret_cast<DeferredEvent*>(gDeferredQueue.first);
    // Taken off the queue before the call, so a handler that purges its window or runs the queue
    // again can neither free nor repeat this task.
    Dequeue(&task->link, &gDeferredQueue);
    task->handler(&task->event, task->parameters, task->userData);
    DisposeDeferredEvent(task);
  }
  return noErr;
}

void PurgeWindowDeferredTasks(void* targetObject) {
  QueueElement* element = gDeferredQueue.first;
  while (element) {
    // Read before the task is freed, since the link lies inside it.
    QueueElement* next = element->next;
    auto* task = reinterpret_cast<DeferredEvent*>(element);
    if (task->event.target == targetObject) {
      Dequeue(element, &gDeferredQueue);
      DisposeDeferredEvent(task);
    }
    element = next;
  }
}

int CountDeferredTasks() {
  int count = 0;
  for (QueueElement* e = gDeferredQueue.first; e; e = e->next) ++count;
  return count;
}
