// From the key names xdotool types (SDL's names for the same keys) through the
// scancode table and the pump to the key-down message and the key map.
#include <gtest/gtest.h>

#include "platform/platform_events.h"
#include "platform/platform_input.h"
#include "platform/platform_keys.h"
#include "ui/events/event_host.h"
#include "ui/events/event_pump.h"
#include "ui/events/event_queue.h"
#include "ui/events/event_wait.h"
#include "ui/events/keyboard.h"

namespace {

struct TypedKey {
  const char* xdotoolName;
  const char* sdlName;
  bool shift;
  uint8_t character;
  uint8_t keyCode;
  uint16_t utf16;
};

// What the layer's readers expect, by the classic conventions.
const TypedKey kTyped[] = {
    {"a", "A", false, 'a', 0x00, 'a'},
    {"shift+a", "A", true, 'A', 0x00, 'A'},
    {"q", "Q", false, 'q', 0x0C, 'q'},
    {"Left", "Left", false, 28, 0x7B, 28},
    {"Right", "Right", false, 29, 0x7C, 29},
    {"Up", "Up", false, 30, 0x7E, 30},
    {"Down", "Down", false, 31, 0x7D, 31},
    {"Prior", "PageUp", false, 11, 0x74, 11},
    {"Next", "PageDown", false, 12, 0x79, 12},
    {"Delete", "Delete", false, 127, 0x75, 127},
    {"BackSpace", "Backspace", false, 8, 0x33, 8},
    {"F5", "F5", false, 63, 0x60, 63},
    {"Escape", "Escape", false, 27, 0x35, 27},
    {"Return", "Return", false, 13, 0x24, 13},
    {"Tab", "Tab", false, 9, 0x30, 9},
};

// The key event the platform stream makes of a key press with no text input
// method in the way: the key's own unit, or its US character.
PlatformEvent KeyDownFor(const TypedKey& key) {
  const int scancode = PlatformScancodeFromName(key.sdlName);
  PlatformEvent e;
  e.kind = kPlatformKeyDown;
  e.keyCode = PlatformVirtualKeyForScancode(scancode);
  const uint16_t unit = PlatformSpecialKeyUnit(scancode);
  e.characters.assign(1, static_cast<char16_t>(unit ? unit : PlatformKeyCharacter(scancode, key.shift)));
  e.charactersIgnoringModifiers = e.characters;
  e.modifiers = key.shift ? kPlatformModShift : 0;
  return e;
}

class KeyTable : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEventQueue();
    ResetEventPump();
    PlatformDiscardInjectedEvents();
  }
  void TearDown() override {
    for (uint16_t key = 0; key < 128; ++key) ClearKeyMapBit(key);
    PlatformDiscardInjectedEvents();
    ResetEventQueue();
    ResetEventPump();
  }
  static EventHostProcs Host() {
    EventHostProcs host;
    host.SetKeyMapBit = SetKeyMapBit;
    host.ClearKeyMapBit = ClearKeyMapBit;
    return host;
  }
  ScopedEventHost host_{Host()};
};

TEST_F(KeyTable, TypedKeysGiveTheirCharacterKeyCodeAndUnicode) {
  for (const TypedKey& key : kTyped) {
    SCOPED_TRACE(key.xdotoolName);
    const PlatformEvent down = KeyDownFor(key);
    ASSERT_NE(down.keyCode, kNoVirtualKey);
    PlatformInjectEvent(down);
    EventRecord event{};
    ASSERT_TRUE(GetNextEvent(0x0008, &event));
    EXPECT_EQ(event.what, keyDown);
    EXPECT_EQ(event.message & 0xFF, key.character);
    EXPECT_EQ((event.message >> 8) & 0xFF, key.keyCode);
    EXPECT_EQ(GetLastKeyUnicode(), key.utf16);
    uint32_t words[4];
    PlatformGetKeyMap(words);
    EXPECT_TRUE(KeyMapHasKey(words, key.keyCode));
    ClearKeyMapBit(key.keyCode);
  }
}

TEST_F(KeyTable, CtrlQGivesTheQuitRequestNotAKey) {
  bool quit = false;
  static bool* gQuit = nullptr;
  gQuit = &quit;
  EventHostProcs host = Host();
  host.PostQuitEvent = [] { *gQuit = true; };
  ScopedEventHost withQuit(host);
  PlatformEvent down = KeyDownFor({"ctrl+q", "Q", false, 'q', 0x0C, 'q'});
  down.modifiers = kPlatformModCommand;  // Ctrl is the Command key
  PlatformInjectEvent(down);
  EventRecord event{};
  EXPECT_FALSE(GetNextEvent(0x0008, &event));
  EXPECT_TRUE(quit);
}

}  // namespace
