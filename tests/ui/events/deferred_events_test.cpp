/*
 * Queues deferred events for a handler collection and checks which handlers run, in what order and
 * with which parameters. A handler is installed on the target first, because queueing an event
 * that has no handler is refused; RunDeferredTasks or GetNextEvent then runs what is waiting. The
 * handlers are plain functions that append to the list behind gRan, so a test reads the outcome
 * from ran_. The task queue outlives a test, which is why the fixture purges it at the end.
 */
#include "ui/events/deferred_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/events/event_host.h"
#include "ui/events/event_queue.h"
#include "ui/events/event_wait.h"

namespace {

constexpr uint32_t kMenuClass = MakeTag("menu");
constexpr uint32_t kMouseClass = MakeTag("mous");

std::vector<std::string>* gRan = nullptr;

// Notes "label:kind", with the label taken from userData, and adds ":delta" when the event carries
// a wheel amount. It relies on size being 0 for a missing parameter: a wheel event of -3 gives
// "wheel:10:-3", a menu event just "menu:6".
OSStatus Record(EventRef* event, Collection parameters, void* userData) {
  int32_t delta = 0;
  uint32_t size = 0;
  GetEventParameter(parameters, MakeTag("mwdl"), MakeTag("long"), nullptr, sizeof delta, &size, &delta);
  gRan->push_back(std::string(static_cast<const char*>(userData)) + ":" + std::to_string(event->eventKind) +
                  (size ? ":" + std::to_string(delta) : ""));
  return 0;
}

// Queues one more event for the same target the first time it runs.
OSStatus QueueAnother(EventRef* event, Collection, void* userData) {
  gRan->push_back(static_cast<const char*>(userData));
  EventRef next = *event;
  // The kind must differ from the one that brought us here (5 in the test), or this handler would
  // be called again without end.
  next.eventKind = 6;
  QueueDeferredTask(&next, nullptr);
  return 0;
}

OSStatus QueueItselfForEver(EventRef* event, Collection, void*) {
  gRan->push_back("again");
  QueueDeferredTask(event, nullptr);
  return 0;
}

class DeferredEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gRan = &ran_;
    target_ = NewCollection();
    ResetEventQueue();
  }
  void TearDown() override {
    // Waiting tasks refer to target_, so they go before the collection is disposed. The
    // self-queueing test does leave one behind.
    PurgeWindowDeferredTasks(&window_);
    PurgeWindowDeferredTasks(&other_);
    DisposeCollection(target_);
    gRan = nullptr;
  }
  EventRef RefFor(void* object, uint32_t eventClass, uint32_t kind) {
    return EventRef{object, target_, eventClass, kind};
  }
  std::vector<std::string> ran_;
  Collection target_ = nullptr;
  // Only their addresses matter: they tell one target object from another when tasks are purged.
  int window_ = 0, other_ = 0;  // stand-ins for the target objects
  ScopedEventHost host_{EventHostProcs{}};
};

TEST_F(DeferredEventsTest, InstallingAgainReplacesTheHandler) {
  const EventTypeSpec types[] = {{kMenuClass, 6}, {kMouseClass, 10}};
  Collection reference = nullptr;
  ASSERT_EQ(0, InstallEventHandler(target_, Record, 2, types, const_cast<char*>("first"), &reference));
  EXPECT_EQ(target_, reference);
  // The second install names the menu type alone, so the wheel type keeps the first handler.
  ASSERT_EQ(0, InstallEventHandler(target_, Record, 1, types, const_cast<char*>("second"), nullptr));
  EventRef menu = RefFor(&window_, kMenuClass, 6);
  EventRef wheel = RefFor(&window_, kMouseClass, 10);
  ASSERT_EQ(0, QueueDeferredTask(&menu, nullptr));
  ASSERT_EQ(0, QueueDeferredTask(&wheel, nullptr));
  RunDeferredTasks();
  EXPECT_EQ((std::vector<std::string>{"second:6", "first:10"}), ran_);
  EXPECT_EQ(0, CountDeferredTasks());
}

TEST_F(DeferredEventsTest, RefusalsQueueNothing) {
  EXPECT_EQ(paramErr, InstallEventHandler(nullptr, Record, 0, nullptr, nullptr, nullptr));
  EventRef unhandled = RefFor(&window_, kMenuClass, 99);
  // The refusal comes at queueing time, not when tasks run: the target has no handler for kind 99.
  EXPECT_EQ(eventNotHandledErr, QueueDeferredTask(&unhandled, nullptr));
  EXPECT_EQ(eventNotHandledErr, QueueDeferredTask(nullptr, nullptr));
  EventRef noTarget{&window_, nullptr, kMenuClass, 6};
  EXPECT_EQ(eventNotHandledErr, QueueDeferredTask(&noTarget, nullptr));
  EXPECT_EQ(0, CountDeferredTasks());
}

TEST_F(DeferredEventsTest, ParametersAreCopiedAtPostingTime) {
  const EventTypeSpec wheelType{kMouseClass, 10};
  InstallEventHandler(target_, Record, 1, &wheelType, const_cast<char*>("wheel"), nullptr);
  Collection parameters = NewCollection();
  int32_t delta = -3;
  SetEventParameter(parameters, MakeTag("mwdl"), MakeTag("long"), sizeof delta, &delta);
  EventRef wheel = RefFor(&window_, kMouseClass, 10);
  QueueDeferredTask(&wheel, parameters);
  delta = 9;  // changed after posting: the task keeps its copy
  SetEventParameter(parameters, MakeTag("mwdl"), MakeTag("long"), sizeof delta, &delta);
  // The caller may change or dispose its collection as soon as the event is queued. The task must
  // still report -3, neither 9 nor nothing.
  DisposeCollection(parameters);
  RunDeferredTasks();
  EXPECT_EQ(std::vector<std::string>{"wheel:10:-3"}, ran_);
}

TEST_F(DeferredEventsTest, GetEventParameter) {
  Collection parameters = NewCollection();
  const uint16_t axis = 1;
  SetEventParameter(parameters, MakeTag("mwax"), MakeTag("mwax"), sizeof axis, &axis);
  // The 0xEE filler and the size of 77 are there to show which bytes and values the call really
  // writes.
  uint8_t buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  uint32_t type = 0, size = 77;
  // Missing: buffer untouched, size 0.
  EXPECT_NE(0, GetEventParameter(parameters, MakeTag("kmod"), MakeTag("magn"), &type, 4, &size, buffer));
  EXPECT_EQ(0u, size);
  EXPECT_EQ(0xEE, buffer[0]);
  // Found: the stored size, copied up to the buffer's size only.
  EXPECT_EQ(0, GetEventParameter(parameters, MakeTag("mwax"), MakeTag("mwax"), &type, 1, &size, buffer));
  EXPECT_EQ(MakeTag("mwax"), type);
  // The full stored size of 2 is reported although just one byte fitted, so a caller can tell that
  // its buffer was too small.
  EXPECT_EQ(2u, size);
  EXPECT_EQ(1, buffer[0]);
  EXPECT_EQ(0xEE, buffer[1]);
  DisposeCollection(parameters);
}

TEST_F(DeferredEventsTest, PurgingAWindowDropsOnlyItsTasks) {
  const EventTypeSpec type{kMenuClass, 6};
  InstallEventHandler(target_, Record, 1, &type, const_cast<char*>("menu"), nullptr);
  EventRef mine = RefFor(&window_, kMenuClass, 6);
  EventRef theirs = RefFor(&other_, kMenuClass, 6);
  QueueDeferredTask(&mine, nullptr);
  QueueDeferredTask(&theirs, nullptr);
  // The order mine, theirs, mine makes the purge take tasks from both ends and leave the one in
  // between.
  QueueDeferredTask(&mine, nullptr);
  PurgeWindowDeferredTasks(&window_);
  EXPECT_EQ(1, CountDeferredTasks());
  RunDeferredTasks();
  EXPECT_EQ(std::vector<std::string>{"menu:6"}, ran_);
}

TEST_F(DeferredEventsTest, AHandlerThatQueuesAnotherSeesItRunInTheSameCall) {
  const EventTypeSpec types[] = {{kMenuClass, 5}, {kMenuClass, 6}};
  InstallEventHandler(target_, QueueAnother, 1, &types[0], const_cast<char*>("outer"), nullptr);
  InstallEventHandler(target_, Record, 1, &types[1], const_cast<char*>("inner"), nullptr);
  EventRef outer = RefFor(&window_, kMenuClass, 5);
  QueueDeferredTask(&outer, nullptr);
  RunDeferredTasks();
  // The outer handler notes its bare label; the inner one is Record, which adds the kind.
  EXPECT_EQ((std::vector<std::string>{"outer", "inner:6"}), ran_);
}

TEST_F(DeferredEventsTest, AHandlerQueueingItselfDoesNotHoldTheWaitForEver) {
  const EventTypeSpec type{kMenuClass, 5};
  InstallEventHandler(target_, QueueItselfForEver, 1, &type, nullptr, nullptr);
  EventRef event = RefFor(&window_, kMenuClass, 5);
  QueueDeferredTask(&event, nullptr);
  RunDeferredTasks();  // returns
  // More than one run shows that tasks queued meanwhile are taken up in the same call, yet the
  // call has to stop at some point and leave the newest task waiting.
  EXPECT_GT(ran_.size(), 1u);
  EXPECT_EQ(1, CountDeferredTasks());  // the next call takes it up
}

TEST_F(DeferredEventsTest, GetNextEventRunsTasksBeforeTakingAnEvent) {
  const EventTypeSpec type{kMenuClass, 6};
  InstallEventHandler(target_, Record, 1, &type, const_cast<char*>("menu"), nullptr);
  EventRef event = RefFor(&window_, kMenuClass, 6);
  QueueDeferredTask(&event, nullptr);
  EventRecord record;
  // The answer is false because a deferred task is no event record: it runs inside the call and
  // nothing is handed back.
  EXPECT_FALSE(GetNextEvent(everyEvent, &record));
  EXPECT_EQ(std::vector<std::string>{"menu:6"}, ran_);
  EXPECT_EQ(0, CountDeferredTasks());
}

}  // namespace
