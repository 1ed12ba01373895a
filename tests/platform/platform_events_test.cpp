/*
 * Checks how SDL key, text and focus events come out of PlatformPollEvent. The fixture starts the
 * desktop on the dummy driver and empties the queue, so a test counts only what it pushed itself.
 * Tests push raw SDL events or inject finished ones, then poll them singly or through PollAll and
 * compare kinds, order and fields. The queue and the environment variable outlive a single test,
 * so TearDown clears the one and restores the other.
 */
#include "platform/platform_events.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform_desktop.h"
#include "platform/platform_keys.h"

namespace {

// SDL's dummy video driver: a real event queue without a display.
class PlatformEventsTest : public ::testing::Test {
 protected:
  // The driver is chosen before PlatformStartDesktop, since SDL reads the variable when its video
  // starts. Whatever start-up queued is polled away, or the exact counts in the tests would be
  // off.
  void SetUp() override {
    const char* old = std::getenv("SDL_VIDEODRIVER");
    had_ = old != nullptr;
    if (old) saved_ = old;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_TRUE(PlatformStartDesktop());
    PlatformEvent drain;
    while (PlatformPollEvent(&drain)) {
    }
  }
  void TearDown() override {
    // A test that stops at a failed ASSERT may leave injected events behind.
    PlatformDiscardInjectedEvents();
    PlatformStopDesktop();
    if (had_) setenv("SDL_VIDEODRIVER", saved_.c_str(), 1);
    else unsetenv("SDL_VIDEODRIVER");
  }
  std::vector<PlatformEvent> PollAll() {
    std::vector<PlatformEvent> out;
    PlatformEvent e;
    while (PlatformPollEvent(&e)) out.push_back(e);
    return out;
  }
  // Kept apart from saved_ because a variable that was set but empty must be set again, not unset.
  bool had_ = false;
  std::string saved_;
};

int Scancode(const char* name) { return PlatformScancodeFromName(name); }

TEST_F(PlatformEventsTest, KeysBecomeKeyEventsWithCodesAndCharacters) {
  constexpr uint16_t kCtrl = 0x0040, kShift = 0x0001;  // SDL's KMOD_LCTRL, KMOD_LSHIFT
  struct Case {
    const char* name;
    const char* key;
    uint16_t mod;
    const char* text;  // the text input SDL sends after the key, or null
    uint16_t kind;
    uint16_t keyCode;
    std::u16string characters;
    uint32_t modifiers;
  };
  // A key code of 0 is a real one, that of A, not a sign of none. Ctrl-q pushes Q with 0x0040 and
  // no text, and must come back as one key-down with code 12, the character q and
  // kPlatformModCommand.
  const Case cases[] = {
      {"a typed", "A", 0, "a", kPlatformKeyDown, 0, u"a", 0},
      {"Shift-a typed", "A", kShift, "A", kPlatformKeyDown, 0, u"A", kPlatformModShift},
      {"Ctrl-q: no text, the key's own", "Q", kCtrl, nullptr, kPlatformKeyDown, 12, u"q", kPlatformModCommand},
      {"up arrow", "Up", 0, nullptr, kPlatformKeyDown, 126, u"\uF700", 0},
      {"F5", "F5", 0, nullptr, kPlatformKeyDown, 0x60, u"\uF708", 0},
      {"Escape", "Escape", 0, nullptr, kPlatformKeyDown, 0x35, u"\x1B", 0},
      {"Return", "Return", 0, nullptr, kPlatformKeyDown, 0x24, u"\r", 0},
      {"a dead key types nothing", "'", 0, nullptr, kPlatformKeyDown, 39, u"", 0},
      {"left Ctrl alone is a flag change", "Left Ctrl", kCtrl, nullptr, kPlatformModifiersChanged,
       kPlatformNoKeyCode, u"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GE(Scancode(c.key), 0);
    PlatformPushSdlKeyForTesting(Scancode(c.key), c.mod, true, c.text);
    const std::vector<PlatformEvent> events = PollAll();
    ASSERT_EQ(1u, events.size());  // the text input joined its key
    EXPECT_EQ(c.kind, events[0].kind);
    // A modifier key is compared by kind alone; the other columns of the Left Ctrl row are not
    // looked at.
    if (c.kind != kPlatformKeyDown) continue;
    EXPECT_EQ(c.keyCode, events[0].keyCode);
    EXPECT_EQ(c.characters, events[0].characters);
    EXPECT_EQ(c.modifiers, events[0].modifiers);
  }
}

// B has no text, so the next event in the queue is C's key press, which must not be lost or joined
// to B. C's own text still joins C, which leaves three events.
TEST_F(PlatformEventsTest, AnEventAfterAKeyIsKeptForTheNextPoll) {
  PlatformPushSdlKeyForTesting(Scancode("Up"), 0, false, nullptr);
  PlatformPushSdlKeyForTesting(Scancode("B"), 0, true, nullptr);  // text input off: no text follows
  PlatformPushSdlKeyForTesting(Scancode("C"), 0, true, "c");
  const std::vector<PlatformEvent> events = PollAll();
  ASSERT_EQ(3u, events.size());
  EXPECT_EQ(kPlatformKeyUp, events[0].kind);
  EXPECT_EQ(u"\uF700", events[0].charactersIgnoringModifiers);
  EXPECT_EQ(kPlatformKeyDown, events[1].kind);
  EXPECT_EQ(kPlatformKeyDown, events[2].kind);
  EXPECT_EQ(u"c", events[2].characters);
}

TEST_F(PlatformEventsTest, InjectedEventsComeFirst) {
  PlatformPushSdlKeyForTesting(Scancode("Escape"), 0, true, nullptr);
  PlatformEvent injected;
  injected.kind = kPlatformFocusGained;
  PlatformInjectEvent(injected);
  // Asking for a kind takes nothing out: the poll below still returns both events, the injected
  // one first although Escape was pushed before it.
  EXPECT_TRUE(PlatformHasPendingEventOfKind(kPlatformFocusGained));
  const std::vector<PlatformEvent> events = PollAll();
  ASSERT_EQ(2u, events.size());
  EXPECT_EQ(kPlatformFocusGained, events[0].kind);
  EXPECT_EQ(kPlatformKeyDown, events[1].kind);
  EXPECT_FALSE(PlatformHasPendingEvent());
}

// Events pushed after a poll cycle wait behind SDL's cycle sentinel: they are
// pending, and the next poll takes them.
TEST_F(PlatformEventsTest, EventsBehindTheCycleSentinelAreTaken) {
  PlatformPushSdlFocusForTesting(5, false);
  PlatformPushSdlFocusForTesting(6, true);
  ASSERT_TRUE(PlatformHasPendingEvent());
  PlatformEvent e;
  ASSERT_TRUE(PlatformPollEvent(&e));
  EXPECT_EQ(kPlatformFocusLost, e.kind);
  EXPECT_EQ(5u, e.windowId);
  EXPECT_TRUE(PlatformHasPendingEventOfKind(kPlatformFocusGained));
  ASSERT_TRUE(PlatformPollEvent(&e));
  EXPECT_EQ(kPlatformFocusGained, e.kind);
  EXPECT_FALSE(PlatformHasPendingEventOfKind(kPlatformFocusGained));
  EXPECT_FALSE(PlatformHasPendingEvent());  // only the sentinel is left
  // A key pushed now waits behind the sentinel; a gain read ahead behind it
  // still counts.
  PlatformPushSdlKeyForTesting(Scancode("A"), 0, true, nullptr);
  PlatformPushSdlFocusForTesting(6, true);
  ASSERT_TRUE(PlatformPollEvent(&e));
  EXPECT_EQ(kPlatformKeyDown, e.kind);
  EXPECT_TRUE(PlatformHasPendingEventOfKind(kPlatformFocusGained));
  ASSERT_TRUE(PlatformPollEvent(&e));
  EXPECT_EQ(kPlatformFocusGained, e.kind);
}

}  // namespace
