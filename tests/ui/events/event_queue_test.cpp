/*
 * Drives the event queue through its calls and checks what comes out, in which order, and what
 * stays behind. Tests post events or set pending windows, update regions and input state, then
 * take events with GetNextEvent or look at the queue through Queued, which leaves it unchanged.
 * The fake window host finds its windows through one global pointer, so the fixture sets that
 * pointer before each test and clears it afterwards. SetUp also resets the queue and the pump,
 * because their state is shared between tests.
 */
#include "ui/events/event_queue.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/time/time_services.h"
#include "graphics/regions/region.h"
#include "ui/windows/window_record.h"
#include "platform/platform_events.h"
#include "ui/events/event_host.h"
#include "ui/events/event_pump.h"
#include "ui/events/event_wait.h"

namespace {

// The buffer has one record more than the queue's limit, so an overfull queue would show as an
// extra record instead of being cut to the expected size.
std::vector<EventRecord> Queued() {
  EventRecord records[kEventQueueSlots + 1];
  const int count = CopyQueuedEvents(records, kEventQueueSlots + 1);
  return std::vector<EventRecord>(records, records + count);
}

// A window list of up to three fake windows, front to back.
struct FakeWindows {
  WindowRecord windows[3] = {};
  bool visible[3] = {true, true, true};
  // With 0 the host reports no windows, so no update events arise. The array entries can still
  // serve as window addresses in activate events.
  int count = 0;
};
// The host lambdas capture nothing and reach the running test's windows through this pointer.
FakeWindows* gFake = nullptr;

// Compares addresses among the first count windows only; NextWindow turns the -1 into the end of
// the list.
int IndexOf(WindowRecord* w) {
  for (int i = 0; i < gFake->count; ++i)
    if (&gFake->windows[i] == w) return i;
  return -1;
}

EventHostProcs FakeWindowHost() {
  EventHostProcs host;
  host.FrontWindow = []() -> WindowRecord* {
    for (int i = 0; i < gFake->count; ++i)
      if (gFake->visible[i]) return &gFake->windows[i];
    return nullptr;
  };
  host.NextWindow = [](WindowRecord* w) -> WindowRecord* {
    // Unlike FrontWindow, this returns hidden windows too, so whoever walks the list must ask
    // IsWindowVisible. With three windows, index 2 gives 3 < 3, which is false, and null ends the
    // walk.
    const int i = IndexOf(w);
    return i >= 0 && i + 1 < gFake->count ? &gFake->windows[i + 1] : nullptr;
  };
  host.IsWindowVisible = [](WindowRecord* w) { return gFake->visible[IndexOf(w)]; };
  // Point takes the vertical coordinate first: v is 40 and h is 30, as the null event test
  // expects.
  host.MousePosition = [](Point* where) { *where = Point{40, 30}; };
  return host;
}

class EventQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // host_ is already installed when SetUp runs, so the pointer is set before any call that might
    // reach a host proc.
    gFake = &fake_;
    for (WindowRecord& w : fake_.windows) w.updateRgn = NewRgn();
    ResetEventQueue();
    ResetEventPump();
    PlatformDiscardInjectedEvents();
  }
  void TearDown() override {
    // Queued messages can hold window addresses, so the queue is emptied before the windows'
    // regions go.
    ResetEventQueue();
    for (WindowRecord& w : fake_.windows) DisposeRgn(w.updateRgn);
    gFake = nullptr;
  }
  FakeWindows fake_;
  ScopedEventHost host_{FakeWindowHost()};
};

// The 21st post still returns 0 but pushes out message 1. That leaves 2 to 21, so index 0 holds 2
// and index 19 holds 21.
TEST_F(EventQueueTest, TwentyOnePostsLoseTheFirstAndKeepTheRestInOrder) {
  for (uint64_t i = 1; i <= 21; ++i) ASSERT_EQ(0, PostEvent(keyDown, i));
  const std::vector<EventRecord> queued = Queued();
  ASSERT_EQ(20u, queued.size());
  for (size_t i = 0; i < queued.size(); ++i) EXPECT_EQ(i + 2, queued[i].message) << i;
  // And they come out in that order.
  EventRecord event;
  for (uint64_t i = 2; i <= 21; ++i) {
    ASSERT_TRUE(GetNextEvent(everyEvent, &event));
    EXPECT_EQ(i, event.message & 0xFFFF);
  }
  EXPECT_FALSE(GetNextEvent(everyEvent, &event));
}

TEST_F(EventQueueTest, AFullQueueGivesUpInputBeforeRequests) {
  std::vector<uint64_t> discarded;
  // A static can be used in a lambda without a capture; it is pointed at this run's vector before
  // the host is installed.
  static std::vector<uint64_t>* sink;
  sink = &discarded;
  EventHostProcs host = FakeWindowHost();
  // The messages here are plain numbers, not handles, so the proc records them instead of freeing
  // anything.
  host.DiscardHighLevelEvent = [](uint64_t message) { sink->push_back(message); };
  ScopedEventHost withDiscard(host);

  ASSERT_EQ(0, PostEvent(kHighLevelEvent, 0xA0));  // oldest, but an open request
  // One request and 19 mouse-downs make 20, so the next post is the first to overflow.
  for (uint64_t i = 1; i <= 19; ++i) PostEvent(mouseDown, i);
  PostEvent(kMenuCommandEvent, 0xB0);  // pushes out mouse-down 1, not the request
  std::vector<EventRecord> queued = Queued();
  ASSERT_EQ(20u, queued.size());
  EXPECT_EQ(kHighLevelEvent, queued[0].what);
  EXPECT_EQ(2u, queued[1].message);
  EXPECT_EQ(kMenuCommandEvent, queued.back().what);
  EXPECT_TRUE(discarded.empty());

  // A queue of requests only: the oldest request goes, and its handle is freed.
  ResetEventQueue();
  // Cleared so that the count below covers only the overflow of the second queue, whatever the
  // reset reported.
  discarded.clear();
  for (uint64_t i = 1; i <= 21; ++i) PostEvent(kHighLevelEvent, 0x100 + i);
  queued = Queued();
  ASSERT_EQ(20u, queued.size());
  EXPECT_EQ(0x102u, queued[0].message);
  ASSERT_EQ(1u, discarded.size());
  EXPECT_EQ(0x101u, discarded[0]);
}

TEST_F(EventQueueTest, KindMasksAndTheSystemMask) {
  struct Case { uint16_t kind; uint16_t mask; };
  // Kinds 0 to 15 map to their own bit, so 6 gives 1 << 6 = 0x0040. Higher kinds don't fit in 16
  // bits and share one: 23 and 30 give 0x0400, 24 and 25 give the bit of kind 0.
  const Case cases[] = {{0, 0x0001}, {1, 0x0002}, {3, 0x0008}, {6, 0x0040}, {8, 0x0100},
                        {15, 0x8000}, {23, 0x0400}, {24, 0x0001}, {25, 0x0001}, {30, 0x0400}};
  for (const Case& c : cases) EXPECT_EQ(c.mask, EventKindMask(c.kind)) << c.kind;
  // Only the low 7 bits of the kind count.
  ASSERT_EQ(0, PostEvent(0x80 | keyUp, 7));
  const std::vector<EventRecord> queued = Queued();
  ASSERT_EQ(1u, queued.size());
  EXPECT_EQ(keyUp, queued[0].what);
}

TEST_F(EventQueueTest, PendingDeactivateGoesFirstOnlyWhenTheMaskAsksForIt) {
  PostEvent(keyDown, 0x0C61);
  SetPendingDeactivateWindow(&fake_.windows[0]);
  EventRecord event;
  // Leaving out activMask lets the key through and keeps the pending window for a later call.
  ASSERT_TRUE(GetNextEvent(static_cast<uint16_t>(everyEvent & ~activMask), &event));
  EXPECT_EQ(keyDown, event.what);
  EXPECT_EQ(&fake_.windows[0], GetPendingDeactivateWindow());

  PostEvent(keyDown, 0x0C61);
  ASSERT_TRUE(GetNextEvent(everyEvent, &event));
  EXPECT_EQ(activateEvt, event.what);
  EXPECT_EQ(reinterpret_cast<uint64_t>(&fake_.windows[0]), event.message);
  EXPECT_EQ(0, event.modifiers & activeFlag);
  // Delivering the deactivation clears the pending slot, so the next call reaches the key that was
  // queued all along.
  EXPECT_EQ(nullptr, GetPendingDeactivateWindow());
  ASSERT_TRUE(GetNextEvent(everyEvent, &event));
  EXPECT_EQ(keyDown, event.what);
}

// In each case window 1 must go inactive before window 0 becomes active, even when the activation
// was queued first or the two come from different places.
TEST_F(EventQueueTest, DeactivationsAlwaysComeBeforeActivations) {
  struct Case {
    const char* name;
    bool pendingActivate, pendingDeactivate, queuedActivate, queuedDeactivate;
    std::vector<std::pair<int, bool>> expected;  // (window, activate) in order
  };
  const Case cases[] = {
      {"queued activate then queued deactivate", false, false, true, true, {{1, false}, {0, true}}},
      {"pending both", true, true, false, false, {{1, false}, {0, true}}},
      {"pending activate, queued deactivate", true, false, false, true, {{1, false}, {0, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetEventQueue();
    if (c.queuedActivate) PostEvent(activateEvt, reinterpret_cast<uint64_t>(&fake_.windows[0]));
    if (c.queuedDeactivate) {
      EventQueueElement* element = nullptr;
      // Posting sets activeFlag, so a deactivation can only be queued here by clearing the flag in
      // the element that PPostEvent hands back.
      PPostEvent(activateEvt, reinterpret_cast<uint64_t>(&fake_.windows[1]), &element);
      ASSERT_NE(nullptr, element);
      element->modifiers &= static_cast<uint16_t>(~activeFlag);
    }
    if (c.pendingActivate) SetPendingActivateWindow(&fake_.windows[0]);
    if (c.pendingDeactivate) SetPendingDeactivateWindow(&fake_.windows[1]);
    for (const auto& [window, activate] : c.expected) {
      EventRecord event;
      ASSERT_TRUE(GetNextEvent(everyEvent, &event));
      EXPECT_EQ(activateEvt, event.what);
      EXPECT_EQ(reinterpret_cast<uint64_t>(&fake_.windows[window]), event.message);
      EXPECT_EQ(activate, (event.modifiers & activeFlag) != 0);
    }
    EventRecord rest;
    EXPECT_FALSE(GetNextEvent(everyEvent, &rest));
    EXPECT_EQ(nullptr, GetPendingActivateWindow());
    EXPECT_EQ(nullptr, GetPendingDeactivateWindow());
  }
}

TEST_F(EventQueueTest, KeyDownLeavesItsUtf16CharacterInTheRegister) {
  // The message is 0x00410C61: UTF-16 unit 0x41 on top, key code 12, then character 0x61. Taking
  // the event moves the top half to the register and leaves 0x0C61. The two characters differ, so
  // a mix-up would show.
  PostEvent(keyDown, (0x41u << 16) | (12u << 8) | 0x61u);
  EventRecord event;
  // A look leaves the event queued; taking it removes it.
  ASSERT_TRUE(EventAvail(everyEvent, &event));
  ASSERT_TRUE(GetNextEvent(everyEvent, &event));
  EXPECT_EQ((12u << 8) | 0x61u, event.message);
  EXPECT_EQ(0x41u, GetLastKeyUnicode());
  EXPECT_FALSE(EventAvail(everyEvent, &event));
}

TEST_F(EventQueueTest, FlushKeepsHighLevelMenuAndDeadKeyEvents) {
  // Every kind above 15 counts as mask 0, the unnamed ones too.
  const uint16_t kinds[] = {keyDown, kHighLevelEvent, mouseDown, kMenuCommandEvent, keyUp,
                            kDeadKeyEvent, osEvt, 16};
  for (uint16_t kind : kinds) PostEvent(kind, kind);
  // A stop mask of 0 stops at nothing, so the whole queue is scanned; the four survivors keep
  // their order.
  FlushEvents(everyEvent, 0);
  const std::vector<EventRecord> queued = Queued();
  ASSERT_EQ(4u, queued.size());
  EXPECT_EQ(kHighLevelEvent, queued[0].what);
  EXPECT_EQ(kMenuCommandEvent, queued[1].what);
  EXPECT_EQ(kDeadKeyEvent, queued[2].what);
  EXPECT_EQ(16, queued[3].what);
}

TEST_F(EventQueueTest, FlushStopsAtTheFirstEventOfTheStopMask) {
  const uint16_t kinds[] = {keyDown, mouseDown, keyDown, mouseUp, keyDown};
  for (uint16_t kind : kinds) PostEvent(kind, kind);
  // The first two key-downs go and the mouse-down between them is passed over. The mouse-up ends
  // the scan, so the last key-down survives although its kind matches.
  FlushEvents(EventKindMask(keyDown), EventKindMask(mouseUp));
  const std::vector<EventRecord> queued = Queued();
  ASSERT_EQ(3u, queued.size());
  EXPECT_EQ(mouseDown, queued[0].what);
  EXPECT_EQ(mouseUp, queued[1].what);
  EXPECT_EQ(keyDown, queued[2].what);
}

TEST_F(EventQueueTest, NothingToAnswerGivesANullEventAtTheCurrentTick) {
  fake_.count = 0;
  EventRecord event{};
  // The clock may advance during the call, so the event's time is checked against a reading on
  // either side.
  const uint32_t before = TickCount();
  EXPECT_FALSE(GetNextEvent(everyEvent, &event));
  const uint32_t after = TickCount();
  EXPECT_EQ(nullEvent, event.what);
  EXPECT_EQ(0u, event.message);
  EXPECT_GE(event.when, before);
  EXPECT_LE(event.when, after);
  EXPECT_EQ(40, event.where.v);
  EXPECT_EQ(30, event.where.h);
}

// Window 0 is visible but has an empty update region, window 1 has a region but is hidden, so
// window 2 is the one reported.
TEST_F(EventQueueTest, UpdateEventsComeFromTheFirstVisibleWindowNeedingOne) {
  fake_.count = 3;
  fake_.visible[0] = true;
  fake_.visible[1] = false;
  SetRectRgn(fake_.windows[1].updateRgn, 0, 0, 10, 10);  // hidden: never updated
  SetRectRgn(fake_.windows[2].updateRgn, 0, 0, 10, 10);
  EventRecord event;
  ASSERT_TRUE(GetNextEvent(everyEvent, &event));
  EXPECT_EQ(updateEvt, event.what);
  EXPECT_EQ(reinterpret_cast<uint64_t>(&fake_.windows[2]), event.message);
  // Queued events and the mask come first.
  PostEvent(keyUp, 1);
  ASSERT_TRUE(GetNextEvent(everyEvent, &event));
  EXPECT_EQ(keyUp, event.what);
  EXPECT_FALSE(GetNextEvent(static_cast<uint16_t>(everyEvent & ~updateMask), &event));
  // Window 1 still has a region, but being hidden it gives no event.
  SetEmptyRgn(fake_.windows[2].updateRgn);
  EXPECT_FALSE(GetNextEvent(everyEvent, &event));
}

TEST_F(EventQueueTest, ModifiersFollowTheButtonsAndTheNativeFlags) {
  struct Case {
    const char* name;
    // Bit 0 is the primary button and bit 1 the secondary. The secondary adds optionKey only when
    // it is down alone: 2 gives it, 3 does not.
    uint16_t buttons;
    uint64_t nativeFlags;
    uint16_t expected;
  };
  const Case cases[] = {
      {"nothing", 0, 0, activeFlag},
      {"primary down", 1, 0, activeFlag | btnState},
      {"secondary only reads as Option-click", 2, 0, activeFlag | btnState | optionKey},
      {"both buttons", 3, 0, activeFlag | btnState},
      {"Ctrl is Command", 0, kPlatformModCommand, activeFlag | cmdKey},
      {"every key", 0,
       kPlatformModCommand | kPlatformModShift | kPlatformModCapsLock | kPlatformModOption | kPlatformModControl,
       activeFlag | cmdKey | shiftKey | alphaLock | optionKey | controlKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetEventQueue();
    SetMouseButtonState(c.buttons);
    SetLastNativeModifierFlags(c.nativeFlags);
    // The button and key state must be set before the post, because the queued record already
    // carries the modifiers.
    PostEvent(mouseDown, 0);
    const std::vector<EventRecord> queued = Queued();
    ASSERT_EQ(1u, queued.size());
    EXPECT_EQ(c.expected, queued[0].modifiers);
  }
}

}  // namespace
