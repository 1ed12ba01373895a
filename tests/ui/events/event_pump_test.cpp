/*
 * Injects native events into the platform stream, runs the pump over them and checks the event
 * records and host calls that come out. The host table is a fake whose procedures write to the
 * PumpLog behind gLog, so a test reads its results from log_ and from the event queue. Queue, pump
 * state and platform stream outlast a test, and the fixture clears them on both sides. The last
 * part uses the layer's own tables instead, in a child process, and follows Ctrl-Q as far as the
 * quit handler.
 */
#include "ui/events/event_pump.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/time/time_services.h"
#include "graphics/regions/region.h"
#include "ui/windows/window_record.h"
#include "platform/platform_events.h"
#include "platform/platform_keys.h"
#include "ui/events/high_level_events.h"
#include "ui/layer_startup.h"
#include "ui/events/event_host.h"
#include "ui/events/event_queue.h"
#include "ui/events/event_wait.h"

namespace {

// What the fake layer around the pump saw, in order.
struct PumpLog {
  std::vector<std::string> calls;
  std::vector<int32_t> wheel;
  std::vector<uint16_t> keyMapSet, keyMapCleared;
  std::vector<std::string> drops;
  // Written by the fake SetLayerMousePoint and read back by the fake MousePosition, so a test can
  // also place the mouse by setting it.
  Point mouse{0, 0};
  WindowRecord layerWindow{};
  int flushes = 0;
  // Makes the next flush call the pump from inside itself, once.
  bool pumpInsideFlush = false;
};
// The host procedures are lambdas without captures, so this global is their way to the log. They
// follow it unchecked: it has to be set whenever the pump runs.
PumpLog* gLog = nullptr;

// The one native ID that the fake host maps to a window. Tests use 99 for a native window the
// layer does not own.
constexpr uint32_t kLayerWindowId = 7;

EventHostProcs LoggingHost() {
  EventHostProcs host;
  host.WindowOfNativeWindow = [](uint32_t id) -> WindowRecord* {
    return id == kLayerWindowId ? &gLog->layerWindow : nullptr;
  };
  host.FlushWindowContents = [] {
    ++gLog->flushes;
    if (gLog->pumpInsideFlush) {
      // Cleared before the nested call, so that a pump which did let it through would flush once
      // more and stop, not recurse without end.
      gLog->pumpInsideFlush = false;
      gLog->calls.push_back(CocoaProcessNextEvent() == 0 ? "nested refused" : "nested ran");
    }
  };
  host.RouteWheelToScrollBar = [](int32_t delta) {
    gLog->wheel.push_back(delta);
    return true;
  };
  host.SetKeyMapBit = [](uint16_t k) { gLog->keyMapSet.push_back(k); };
  host.ClearKeyMapBit = [](uint16_t k) { gLog->keyMapCleared.push_back(k); };
  // Key 12 is the only key with a layout character here, which is enough for the Command-Option-Q
  // case.
  host.LayoutCharacterForKey = [](uint16_t k) -> uint8_t { return k == 12 ? 'Q' : 0; };
  host.SetLayerMousePoint = [](Point p) { gLog->mouse = p; };
  host.MousePosition = [](Point* p) { *p = gLog->mouse; };
  host.PostQuitEvent = [] { gLog->calls.push_back("quit"); };
  host.AddDroppedFile = [](const char* path, uint32_t, Point) { gLog->drops.push_back(path); };
  host.ReadCommandFile = [] { gLog->calls.push_back("command file"); };
  host.ImportPasteboardToScrap = [] { gLog->calls.push_back("import scrap"); };
  host.ExportScrapToPasteboard = [] { gLog->calls.push_back("export scrap"); };
  host.HideApplication = [] { gLog->calls.push_back("hide"); };
  host.SetWindowMinimized = [](WindowRecord* w, bool minimized) {
    gLog->calls.push_back(std::string(w == &gLog->layerWindow ? "layer window " : "other ") +
                          (minimized ? "minimised" : "restored"));
  };
  return host;
}

// Gives the same text with and without modifiers, so a test that sets modifiers still passes the
// plain letter in both fields.
PlatformEvent Key(uint16_t kind, uint16_t keyCode, std::u16string characters, uint32_t modifiers = 0) {
  PlatformEvent e;
  e.kind = kind;
  e.windowId = kLayerWindowId;
  e.keyCode = keyCode;
  e.characters = characters;
  e.charactersIgnoringModifiers = characters;
  e.modifiers = modifiers;
  return e;
}

PlatformEvent Simple(uint16_t kind, uint32_t windowId = kLayerWindowId) {
  PlatformEvent e;
  e.kind = kind;
  e.windowId = windowId;
  return e;
}

// Copies the waiting events and leaves them in the queue, so a test may call it again and find the
// earlier ones still in front.
std::vector<EventRecord> Queued() {
  EventRecord records[kEventQueueSlots];
  const int count = CopyQueuedEvents(records, kEventQueueSlots);
  return std::vector<EventRecord>(records, records + count);
}

// Stops when the pump answers 0 although something is pending; without that a refusing pump would
// keep the loop going for ever.
void PumpAll() {
  while (PlatformHasPendingEvent())
    if (CocoaProcessNextEvent() == 0) break;
}

class EventPumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fake host is already installed when the fixture is built, so the log must be in place
    // before anything below could call it.
    gLog = &log_;
    ResetEventQueue();
    ResetEventPump();
    PlatformDiscardInjectedEvents();
    // Native events other tests left behind (their closed windows) are not ours.
    PlatformEvent stale;
    while (PlatformPollEvent(&stale)) {
    }
  }
  void TearDown() override {
    PlatformDiscardInjectedEvents();
    ResetEventQueue();
    ResetEventPump();
    // Comes last, after the resets, because the host stays installed until the fixture is
    // destroyed.
    gLog = nullptr;
  }
  PumpLog log_;
  ScopedEventHost host_{LoggingHost()};
};

TEST_F(EventPumpTest, TypedUnitsBecomeKeyDownMessages) {
  struct Case {
    const char* name;
    uint16_t keyCode;
    char16_t unit;
    uint64_t message;  // UTF-16 << 16 | key code << 8 | character byte
  };
  // Left arrow gives (28 << 16) | (123 << 8) | 28 = 0x1C7B1C: the function-key unit 0xF702 is
  // replaced in both places. Keys without a character of their own, such as F1 or home, get 63 in
  // both. For real text the upper part keeps the UTF-16 unit and only the low byte is converted to
  // Mac Roman, so e acute is 0xE9 above and 0x8E below, and a character that Mac Roman lacks has
  // 63 in the low byte alone.
  const Case cases[] = {
      {"a", 0, u'a', (0x61ull << 16) | (0 << 8) | 0x61},
      {"Shift-a", 0, u'A', (0x41ull << 16) | (0 << 8) | 0x41},
      {"left arrow", 123, 0xF702, (28ull << 16) | (123 << 8) | 28},
      {"right arrow", 124, 0xF703, (29ull << 16) | (124 << 8) | 29},
      {"up arrow", 126, 0xF700, (30ull << 16) | (126 << 8) | 30},
      {"down arrow", 125, 0xF701, (31ull << 16) | (125 << 8) | 31},
      {"page up", 116, 0xF72C, (11ull << 16) | (116 << 8) | 11},
      {"page down", 121, 0xF72D, (12ull << 16) | (121 << 8) | 12},
      {"forward delete", 117, 0xF728, (127ull << 16) | (117 << 8) | 127},
      {"F1", 0x7A, 0xF704, (63ull << 16) | (0x7A << 8) | 63},
      {"F5", 0x60, 0xF708, (63ull << 16) | (0x60 << 8) | 63},
      {"end", 119, 0xF72B, (63ull << 16) | (119 << 8) | 63},
      {"home", 115, 0xF729, (63ull << 16) | (115 << 8) | 63},
      {"backspace", 0x33, 127, (8ull << 16) | (0x33 << 8) | 8},
      {"Escape", 0x35, 27, (27ull << 16) | (0x35 << 8) | 27},
      {"Return", 0x24, 13, (13ull << 16) | (0x24 << 8) | 13},
      {"e acute", 14, 0x00E9, (0xE9ull << 16) | (14 << 8) | 0x8E},
      {"euro sign", 14, 0x20AC, (0x20ACull << 16) | (14 << 8) | 0xDB},
      {"no Mac Roman form", 14, 0x4E2D, (0x4E2Dull << 16) | (14 << 8) | 63},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts with an empty queue, so exactly one record must be there afterwards.
    ResetEventQueue();
    PlatformInjectEvent(Key(kPlatformKeyDown, c.keyCode, std::u16string(1, c.unit)));
    PumpAll();
    const std::vector<EventRecord> queued = Queued();
    ASSERT_EQ(1u, queued.size());
    EXPECT_EQ(keyDown, queued[0].what);
    EXPECT_EQ(c.message, queued[0].message);
  }
}

TEST_F(EventPumpTest, CommandShortcuts) {
  // Ctrl is the Command key.
  PlatformInjectEvent(Key(kPlatformKeyDown, 12, u"q", kPlatformModCommand));
  PumpAll();
  // The shortcut is used up by the host call; no key-down may follow, or the program would see the
  // key as well as the quit request.
  EXPECT_TRUE(Queued().empty());
  ASSERT_EQ(1u, log_.calls.size());
  EXPECT_EQ("quit", log_.calls[0]);

  PlatformInjectEvent(Key(kPlatformKeyDown, 4, u"h", kPlatformModCommand));
  PumpAll();
  EXPECT_TRUE(Queued().empty());
  EXPECT_EQ("hide", log_.calls.back());

  // With Option too, both bytes are the layout's capital.
  PlatformInjectEvent(Key(kPlatformKeyDown, 12, u"q", kPlatformModCommand | kPlatformModOption));
  PumpAll();
  std::vector<EventRecord> queued = Queued();
  ASSERT_EQ(1u, queued.size());
  // The key code's place holds the capital too: 'q', 'Q', 'Q' is 0x715151, with no trace of key
  // 12.
  EXPECT_EQ(('q' << 16) | ('Q' << 8) | 'Q', static_cast<int>(queued[0].message));
  EXPECT_EQ(cmdKey | optionKey | activeFlag, queued[0].modifiers);
  // Still the quit and the hide from before: with Option held, the key is no quit shortcut.
  EXPECT_EQ(2u, log_.calls.size());

  // Other Command keys are ordinary key-downs with the Command bit.
  ResetEventQueue();
  PlatformInjectEvent(Key(kPlatformKeyDown, 1, u"s", kPlatformModCommand));
  PumpAll();
  queued = Queued();
  ASSERT_EQ(1u, queued.size());
  EXPECT_EQ(('s' << 16) | (1 << 8) | 's', static_cast<int>(queued[0].message));
  EXPECT_TRUE(queued[0].modifiers & cmdKey);
}

TEST_F(EventPumpTest, CtrlQGivesTheQuitRequestThroughGetNextEvent) {
  // As the main loop meets it: one WaitNextEvent pass pumps the key.
  PlatformInjectEvent(Key(kPlatformKeyDown, 12, u"q", kPlatformModCommand));
  EventRecord event;
  // False, because the fake PostQuitEvent writes to the log and queues nothing.
  EXPECT_FALSE(WaitNextEvent(everyEvent, &event, 1, nullptr));
  ASSERT_EQ(1u, log_.calls.size());
  EXPECT_EQ("quit", log_.calls[0]);
}

TEST_F(EventPumpTest, DeadKeyThenComposedCharacter) {
  SetKeyTargetWindow(kLayerWindowId);
  PlatformInjectEvent(Key(kPlatformKeyDown, 33, u""));   // the accent key types nothing
  PlatformInjectEvent(Key(kPlatformKeyDown, 14, u"\u00E9"));  // then e gives é
  PumpAll();
  std::vector<EventRecord> queued = Queued();
  ASSERT_EQ(2u, queued.size());
  // A key-down without characters is posted as a dead key with the bare key code as its message,
  // 33 here.
  EXPECT_EQ(kDeadKeyEvent, queued[0].what);
  EXPECT_EQ(33u, queued[0].message);
  EXPECT_EQ(keyDown, queued[1].what);
  // The key code byte is 0, not the 14 of the key that finished the composition: 0xE9008E. A
  // reader of the message cannot learn the key from a composed character.
  EXPECT_EQ((0xE9ull << 16) | (0 << 8) | 0x8E, queued[1].message);
  EXPECT_EQ(0, GetPendingDeadKeyCode());

  // Without a text field the composition posts no key-down.
  ResetEventQueue();
  SetKeyTargetWindow(0);
  PlatformInjectEvent(Key(kPlatformKeyDown, 33, u""));
  PlatformInjectEvent(Key(kPlatformKeyDown, 14, u"\u00E9"));
  PumpAll();
  queued = Queued();
  // Only the dead key itself is queued. The pending code is cleared all the same, so the next key
  // is not taken for part of a composition.
  ASSERT_EQ(1u, queued.size());
  EXPECT_EQ(kDeadKeyEvent, queued[0].what);
  EXPECT_EQ(0, GetPendingDeadKeyCode());

  // Composed text that comes on its own (an input method) goes the same way.
  ResetEventQueue();
  SetKeyTargetWindow(kLayerWindowId);
  PlatformInjectEvent(Key(kPlatformKeyDown, 33, u""));
  PlatformEvent text = Simple(kPlatformTextInput);
  text.characters = u"\u00E8";
  PlatformInjectEvent(text);
  PumpAll();
  queued = Queued();
  ASSERT_EQ(2u, queued.size());
  EXPECT_EQ((0xE8ull << 16) | (0 << 8) | 0x8F, queued[1].message);
}

TEST_F(EventPumpTest, KeyUpPostsTheCharacterByteAndClearsTheKeyMap) {
  PlatformInjectEvent(Key(kPlatformKeyDown, 126, u"\uF700"));
  PlatformInjectEvent(Key(kPlatformKeyUp, 126, u"\uF700"));
  PlatformInjectEvent(Key(kPlatformKeyUp, 33, u""));  // a dead key's release
  PumpAll();
  const std::vector<EventRecord> queued = Queued();
  // The dead key's release has no character and so posts no keyUp, but its key map bit is still
  // cleared, as the last check shows.
  ASSERT_EQ(2u, queued.size());
  EXPECT_EQ(keyUp, queued[1].what);
  // Unlike a key-down, a release carries the character byte alone: 30 for the up arrow, without
  // the key code 126.
  EXPECT_EQ(30u, queued[1].message);
  EXPECT_EQ(std::vector<uint16_t>{126}, log_.keyMapSet);
  EXPECT_EQ((std::vector<uint16_t>{126, 33}), log_.keyMapCleared);
}

TEST_F(EventPumpTest, MouseButtonsAndTheirWindows) {
  PlatformEvent down = Simple(kPlatformMouseDown);
  down.button = 2;
  down.x = 120;
  down.y = 45;
  PlatformInjectEvent(down);
  PlatformEvent up = down;
  up.kind = kPlatformMouseUp;
  up.windowId = 99;  // not a layer window
  PlatformInjectEvent(up);
  // Button 3 is to be ignored, which is why four injected events leave three in the queue.
  PlatformEvent middle = down;
  middle.button = 3;
  PlatformInjectEvent(middle);
  PlatformEvent panel = down;  // a click in a native window that is not a layer window
  panel.button = 1;
  panel.windowId = 99;
  PlatformInjectEvent(panel);
  PumpAll();
  const std::vector<EventRecord> queued = Queued();
  ASSERT_EQ(3u, queued.size());
  EXPECT_EQ(mouseDown, queued[2].what);
  EXPECT_EQ(0u, queued[2].message);
  EXPECT_EQ(activeFlag | btnState, queued[2].modifiers);
  EXPECT_EQ(mouseDown, queued[0].what);
  // For a click in a layer window the message is the address of its record; in any other native
  // window it is 0.
  EXPECT_EQ(reinterpret_cast<uint64_t>(&log_.layerWindow), queued[0].message);
  // Button 2 arrives as a click with the Option key. btnState comes with a press and is missing
  // from the release below.
  EXPECT_EQ(activeFlag | btnState | optionKey, queued[0].modifiers);
  EXPECT_EQ(45, queued[0].where.v);
  EXPECT_EQ(120, queued[0].where.h);
  EXPECT_EQ(mouseUp, queued[1].what);
  EXPECT_EQ(0u, queued[1].message);
  EXPECT_EQ(activeFlag, queued[1].modifiers);
  // The last event was a press with no release after it, so the button still counts as down.
  EXPECT_EQ(1, GetMouseButtonState());
}

TEST_F(EventPumpTest, OnlyThePointersOwnEventsMoveTheLayerMouse) {
  PlatformEvent moved = Simple(kPlatformMouseMoved);
  moved.x = 140;
  moved.y = 60;
  PlatformInjectEvent(moved);
  PumpAll();
  EXPECT_EQ(140, log_.mouse.h);
  EXPECT_EQ(60, log_.mouse.v);
  // Window, focus and key events carry no pointer of their own (0, 0 here):
  // a control being tracked must not see the mouse jump to the corner.
  PlatformInjectEvent(Simple(kPlatformFocusGained));
  PlatformInjectEvent(Simple(kPlatformWindowExposed));
  PlatformInjectEvent(Simple(kPlatformWindowMoved));
  PlatformInjectEvent(Key(kPlatformKeyUp, 0, u"a"));
  PumpAll();
  EXPECT_EQ(140, log_.mouse.h);
  EXPECT_EQ(60, log_.mouse.v);
  PlatformEvent wheel = Simple(kPlatformWheel);
  wheel.x = 30;
  wheel.y = 35;
  wheel.wheelY = 1;
  PlatformInjectEvent(wheel);
  // A wheel event does carry a pointer position, so here the mouse follows to (30, 35).
  PumpAll();
  EXPECT_EQ(30, log_.mouse.h);
  EXPECT_EQ(35, log_.mouse.v);
}

TEST_F(EventPumpTest, WheelGoesToTheScrollBarRouterWithItsSignTurned) {
  PlatformEvent wheel = Simple(kPlatformWheel);
  wheel.wheelY = 3;  // away from the user
  PlatformInjectEvent(wheel);
  wheel.wheelY = -1;
  PlatformInjectEvent(wheel);
  PumpAll();
  // The platform's 3 becomes -3 and its -1 becomes 1. The amounts go to the router one by one,
  // without being added up, and no event is queued.
  EXPECT_EQ((std::vector<int32_t>{-3, 1}), log_.wheel);
  EXPECT_TRUE(Queued().empty());
}

TEST_F(EventPumpTest, ActivationIsDebouncedOverTheLayerWindows) {
  PlatformInjectEvent(Simple(kPlatformFocusGained));
  PumpAll();
  EXPECT_TRUE(IsApplicationActive());
  EXPECT_EQ((std::vector<std::string>{"import scrap", "command file"}), log_.calls);
  // Focus moving to another of our windows: a loss, then a gain.
  PlatformInjectEvent(Simple(kPlatformFocusLost));
  // The fake host knows no window by this ID, yet the gain still cancels the loss.
  PlatformInjectEvent(Simple(kPlatformFocusGained, kLayerWindowId + 1));
  PumpAll();
  EXPECT_TRUE(IsApplicationActive());
  // Neither the scrap nor the command file is touched again, since the application never counted
  // as inactive in between.
  EXPECT_EQ(2u, log_.calls.size());
  // A loss that no gain follows deactivates.
  PlatformInjectEvent(Simple(kPlatformFocusLost));
  PumpAll();
  // PumpAll ends as soon as nothing is pending, so the lone loss has to take effect without
  // waiting for a further event.
  EXPECT_FALSE(IsApplicationActive());
  EXPECT_EQ("export scrap", log_.calls.back());
  const std::vector<EventRecord> queued = Queued();
  // One resume and one suspend for the whole test; the loss and gain in the middle left nothing in
  // the queue.
  ASSERT_EQ(2u, queued.size());
  EXPECT_EQ(osEvt, queued[0].what);
  EXPECT_EQ(kResumeMessage, queued[0].message);
  EXPECT_EQ(kSuspendMessage, queued[1].message);
}

TEST_F(EventPumpTest, ReentryIsRefusedAndTheOuterEventStillRuns) {
  log_.pumpInsideFlush = true;
  PlatformInjectEvent(Key(kPlatformKeyDown, 0, u"a"));
  PlatformInjectEvent(Key(kPlatformKeyDown, 11, u"b"));
  // The flush inside this call runs the pump again and is answered 0. The outer call must still
  // handle 'a' and return 1.
  EXPECT_EQ(1, CocoaProcessNextEvent());
  ASSERT_EQ(1u, log_.calls.size());
  EXPECT_EQ("nested refused", log_.calls[0]);
  EXPECT_EQ(1u, CountRefusedPumpReentries());
  // The nested call took nothing: 'b' is still to come, and comes next.
  std::vector<EventRecord> queued = Queued();
  ASSERT_EQ(1u, queued.size());
  EXPECT_EQ('a', static_cast<int>(queued[0].message & 0xFF));
  EXPECT_EQ(1, CocoaProcessNextEvent());
  queued = Queued();
  ASSERT_EQ(2u, queued.size());
  EXPECT_EQ('b', static_cast<int>(queued[1].message & 0xFF));
  // Once out, the pump runs again.
  EXPECT_EQ(0, CocoaProcessNextEvent());
}

TEST_F(EventPumpTest, MinimisingReachesTheWindowManager) {
  PlatformInjectEvent(Simple(kPlatformWindowMinimized));
  PlatformInjectEvent(Simple(kPlatformWindowMinimized, 99));  // not a layer window: nothing
  PlatformInjectEvent(Simple(kPlatformWindowRestored));
  PumpAll();
  // The ID 99 belongs to no window of the fake host, so the second event leaves no entry, not even
  // "other minimised".
  EXPECT_EQ((std::vector<std::string>{"layer window minimised", "layer window restored"}), log_.calls);
  EXPECT_TRUE(Queued().empty());
}

TEST_F(EventPumpTest, EveryPassFlushesWindowsEvenWithNothingPending) {
  EXPECT_EQ(0, CocoaProcessNextEvent());
  // The result 0 means that no event was taken, not that the pass did nothing: windows are still
  // flushed.
  EXPECT_EQ(1, log_.flushes);
  PlatformInjectEvent(Simple(kPlatformMouseMoved));
  EXPECT_EQ(1, CocoaProcessNextEvent());
  EXPECT_EQ(2, log_.flushes);
}

TEST_F(EventPumpTest, DroppedFilesReachTheDropListInOrder) {
  // The empty path among the others is to be skipped without disturbing the order of the rest.
  for (const char* path : {"/tmp/a.mus", "", "/tmp/b.mid", "/tmp/c.xml"}) {
    PlatformEvent drop = Simple(kPlatformDropFile);
    drop.text = path;
    PlatformInjectEvent(drop);
  }
  PumpAll();
  EXPECT_EQ((std::vector<std::string>{"/tmp/a.mus", "/tmp/b.mid", "/tmp/c.xml"}), log_.drops);
}

TEST_F(EventPumpTest, WaitNextEventTimes) {
  EventRecord event;
  // Sleep 0 and nothing to answer: one poll (one pump pass), false.
  EXPECT_FALSE(WaitNextEvent(everyEvent, &event, 0, nullptr));
  EXPECT_EQ(nullEvent, event.what);
  EXPECT_EQ(1, log_.flushes);

  // A queued event answers at once.
  PostEvent(keyDown, 'x');
  // The wait allows 600 ticks, about ten seconds, so an event that failed to end it would make the
  // test visibly slow as well as wrong.
  EXPECT_TRUE(WaitNextEvent(everyEvent, &event, 600, nullptr));
  EXPECT_EQ(keyDown, event.what);

  // A native event arriving during the wait is answered.
  PlatformInjectEvent(Key(kPlatformKeyDown, 0, u"a"));
  EXPECT_TRUE(WaitNextEvent(everyEvent, &event, 600, nullptr));
  EXPECT_EQ('a', static_cast<int>(event.message & 0xFF));

  // Nothing: false once the ticks have passed, not before.
  const uint32_t t0 = TickCount();
  EXPECT_FALSE(WaitNextEvent(everyEvent, &event, 3, nullptr));
  // The unsigned difference stays right even if the tick counter wraps during the wait.
  EXPECT_GE(TickCount() - t0, 3u);
}

TEST_F(EventPumpTest, WaitNextEventWithAMouseRegion) {
  RegionHandle region = NewRgn();
  SetRectRgn(region, 10, 10, 50, 50);
  EventRecord event;
  log_.mouse = Point{20, 20};
  // The mouse at (20, 20) lies inside the region, which ends the wait at once with a mouse-moved
  // event.
  EXPECT_TRUE(WaitNextEvent(everyEvent, &event, 600, region));
  EXPECT_EQ(osEvt, event.what);
  EXPECT_EQ(kMouseMovedMessage, event.message);

  log_.mouse = Point{80, 80};
  const uint32_t t0 = TickCount();
  // From (80, 80), outside the region, nothing answers and the wait runs its full 2 ticks.
  EXPECT_FALSE(WaitNextEvent(everyEvent, &event, 2, region));
  EXPECT_GE(TickCount() - t0, 2u);
  DisposeRgn(region);
}

}  // namespace

namespace {

// The whole road with the layer's own tables: Ctrl-Q from the platform
// stream, through the key table and the pump, to a quit request in the
// queue that reaches the installed quit handler. In a child process: the
// tables installed are process-wide.
bool gQuitHandled = false;
OSErr QuitHandler(const AppleEvent*, AppleEvent*, intptr_t) {
  gQuitHandled = true;
  return noErr;
}

// Never returns: the exit code and the line on stderr are its result, which the death test at the
// end compares. It passes when the quit request was seen and handled and no key-down came through.
[[noreturn]] void CtrlQThroughTheLayer() {
  InstallLayerEventHost();
  AEInstallEventHandler(0, 3, NewAEEventHandlerUPP(QuitHandler));
  PlatformEvent down;
  down.kind = kPlatformKeyDown;
  // The key code is looked up by name and not written as a number, so the platform's key table is
  // part of what is checked.
  down.keyCode = PlatformVirtualKeyForScancode(PlatformScancodeFromName("Q"));
  down.characters = u"q";
  down.charactersIgnoringModifiers = u"q";
  down.modifiers = kPlatformModCommand;
  PlatformInjectEvent(down);
  EventRecord event{};
  bool sawKey = false, sawRequest = false;
  // The quit request may need more than one pass to come out of the queue. The limit of 5 makes a
  // lost request end in a failure rather than a hang.
  for (int pass = 0; pass < 5 && !gQuitHandled; ++pass) {
    if (!WaitNextEvent(everyEvent, &event, 1, nullptr)) continue;
    if (event.what == keyDown) sawKey = true;
    if (event.what == kHighLevelEvent) {
      sawRequest = true;
      // Taking the event from the queue does not call the handler; this call passes the request on
      // to QuitHandler.
      AEProcessEvent(&event);
    }
  }
  std::fprintf(stderr, "key %d request %d handled %d\n", sawKey, sawRequest, gQuitHandled);
  // Ends the child at once, without running static destructors or exit handlers.
  std::_Exit(!sawKey && sawRequest && gQuitHandled ? 0 : 1);
}

TEST(EventPumpDeathTest, CtrlQReachesTheQuitHandlerThroughTheLayersTables) {
  // In this style GoogleTest starts the test program afresh for the child, so the child does not
  // inherit the state or threads of earlier tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(CtrlQThroughTheLayer(), ::testing::ExitedWithCode(0), "key 0 request 1 handled 1");
}

}  // namespace
