// Deferred events on real layer windows (SDL's dummy driver): the window's
// own handler collection is the target, and disposing the window before the
// next event wait drops what was queued for it.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "ui/events/deferred_events.h"
#include "ui/events/event_wait.h"
#include "ui/layer_startup.h"
#include "ui/windows/window_fixture.h"

namespace {

std::vector<WindowRecord*>* gHandled = nullptr;

OSStatus NoteWindow(EventRef* event, Collection, void*) {
  // The pointer is stored and compared but never followed, so it would do no harm to note a window
  // that is already gone.
  gHandled->push_back(static_cast<WindowRecord*>(event->target));
  return 0;
}

class DeferredWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    gHandled = &handled_;
    // The targets go in after the base fixture is up and come out before it is torn down; the
    // optional makes that order possible.
    targets_.emplace(EventTargetProcs{.WindowTarget = [](WindowRecord* w) { return w->handlers; }});
  }
  void TearDown() override {
    targets_.reset();
    gHandled = nullptr;
    WindowTest::TearDown();
  }
  EventRef WheelEventFor(WindowRecord* w) {
    return EventRef{w, GetWindowEventTarget(w), MakeTag("mous"), 10};
  }
  std::vector<WindowRecord*> handled_;
  std::optional<ScopedEventTargets> targets_;
};

TEST_F(DeferredWindowTest, ADisposedWindowRunsNoHandler) {
  WindowRecord* kept = Document(10, 40);
  WindowRecord* gone = Document(300, 40);
  ASSERT_NE(nullptr, kept);
  ASSERT_NE(nullptr, gone);
  const EventTypeSpec wheel{MakeTag("mous"), 10};
  ASSERT_EQ(0, InstallEventHandler(GetWindowEventTarget(kept), NoteWindow, 1, &wheel, nullptr, nullptr));
  ASSERT_EQ(0, InstallEventHandler(GetWindowEventTarget(gone), NoteWindow, 1, &wheel, nullptr, nullptr));
  EventRef toKept = WheelEventFor(kept);
  EventRef toGone = WheelEventFor(gone);
  // The doomed window's task is queued first, so it would run ahead of the other if disposal did
  // not remove it.
  ASSERT_EQ(0, QueueDeferredTask(&toGone, nullptr));
  ASSERT_EQ(0, QueueDeferredTask(&toKept, nullptr));
  DisposeWindow(gone);
  EventRecord event;
  GetNextEvent(everyEvent, &event);
  EXPECT_EQ(std::vector<WindowRecord*>{kept}, handled_);
  EXPECT_EQ(0, CountDeferredTasks());
  // The installed lambda reads w->handlers without a check, so a null window has to be answered
  // before it is called.
  EXPECT_EQ(nullptr, GetWindowEventTarget(nullptr));
}

}  // namespace
