/*
 * Checks what the layer reports about the mouse, its button and the modifier keys, and when an
 * obscured cursor returns. The tests set positions, button states and native flags directly, then
 * read them back through the layer's calls or the foundation's. That state belongs to the process,
 * so the fixture resets the mouse and the event queue on both sides of each test.
 */
#include "ui/events/mouse.h"

#include <gtest/gtest.h>

#include "foundation/host/modifier_keys.h"
#include "foundation/host/window_services.h"
#include "graphics/graphics_port.h"
#include "platform/platform_cursors.h"
#include "platform/platform_events.h"
#include "platform/platform_input.h"
#include "platform/platform_keys.h"
#include "support/test_support.h"
#include "ui/events/event_host.h"
#include "ui/events/event_pump.h"
#include "ui/events/event_queue.h"
#include "ui/events/keyboard.h"

namespace {

class Mouse : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetMouseForTesting();
    ResetEventQueue();
    ResetEventPump();
    PlatformDiscardInjectedEvents();
  }
  void TearDown() override {
    ResetMouseForTesting();
    ResetEventQueue();
    // The key map is shared with the keyboard tests, so no key set here may stay down.
    for (uint16_t k = 0; k < 128; ++k) ClearKeyMapBit(k);
  }
};

TEST_F(Mouse, AnObscuredCursorComesBackWhenTheMouseMovesAtTheNextEvent) {
  EventHostProcs host;
  // The event code reads the mouse through the same hook as the layer, so PostEvent sees the
  // points set below and can tell whether the mouse has moved.
  host.MousePosition = [](Point* where) { GetMousePositionHook()(where); };
  ScopedEventHost events(host);
  SetLayerMousePoint(Point{10, 20});
  ObscureCursor();
  EXPECT_FALSE(PlatformIsNativeCursorShown());
  PostEvent(keyDown, 0x61);  // the mouse has not moved
  EXPECT_FALSE(PlatformIsNativeCursorShown());
  EXPECT_TRUE(IsCursorObscured());
  SetLayerMousePoint(Point{11, 20});
  EXPECT_FALSE(PlatformIsNativeCursorShown());  // shown by the next event, not by the move
  PostEvent(keyDown, 0x62);
  EXPECT_TRUE(PlatformIsNativeCursorShown());
  EXPECT_FALSE(IsCursorObscured());
  // ShowCursor with no hide count does nothing.
  ObscureCursor();
  ShowCursor();
  EXPECT_FALSE(PlatformIsNativeCursorShown());
}

TEST_F(Mouse, GetMouseAnswersInTheCurrentPortsCoordinates) {
  GraphicsPort port{};
  port.PortRect = Rect{0, 0, 100, 100};
  port.ScreenPosition = Point{50, 200};  // v, h
  GraphicsPort* saved = nullptr;
  GetPort(&saved);
  SetPort(&port);
  // The point is global. LayerGetMouse subtracts the port's position: 60 - 50 = 10 down and 230 -
  // 200 = 30 across.
  SetMousePosition(Point{60, 230}, false);
  Point local{};
  LayerGetMouse(&local);
  EXPECT_EQ(local.v, 10);
  EXPECT_EQ(local.h, 30);
  // The port is a local variable, so the old one must be current again before the test returns.
  SetPort(saved);
  EXPECT_EQ(GetLayerMousePoint().h, 230);
}

TEST_F(Mouse, TheFoundationsCallsAnswerThroughTheLayerOnceInstalled) {
  // Without these entries the foundation's Button and GetKeys would not reach the layer's state.
  ScopedFoundationHost host({.GetKeys = LayerGetKeys, .Button = LayerButton, .GetMouse = LayerGetMouse});
  SetMouseButtonState(2);
  EXPECT_EQ(Button(), 2);
  SetMouseButtonState(3);
  EXPECT_EQ(Button(), 3);
  SetMouseButtonState(0);
  EXPECT_EQ(Button(), 0);
  EXPECT_FALSE(StillDown());

  // Shift follows the native flags, not the key events.
  SetKeyMapBit(0);
  // The Shift bit is set in the map on purpose: GetKeys must still report Shift as up while the
  // native flags lack it.
  SetKeyMapBit(kVirtualKeyShift);
  uint32_t keys[4];
  GetKeys(keys);
  EXPECT_TRUE(KeyMapHasKey(keys, 0));
  EXPECT_FALSE(KeyMapHasKey(keys, kVirtualKeyShift));
  SetLastNativeModifierFlags(kPlatformModShift | kPlatformModCommand);
  GetKeys(keys);
  EXPECT_TRUE(KeyMapHasKey(keys, kVirtualKeyShift));
  EXPECT_TRUE(KeyMapHasKey(keys, kVirtualKeyCommand));
  EXPECT_FALSE(KeyMapHasKey(keys, kVirtualKeyControl));
  // Big-endian words: Shift (56) is bit 24 of word 1.
  const auto* bytes = reinterpret_cast<const uint8_t*>(keys);
  const uint32_t word1 = (uint32_t(bytes[4]) << 24) | (uint32_t(bytes[5]) << 16) | (uint32_t(bytes[6]) << 8) | bytes[7];
  EXPECT_TRUE(word1 & (1u << 24));
  EXPECT_EQ(IsShiftKeyDown() != 0, true);
  SetLastNativeModifierFlags(kPlatformModControl);
  GetKeys(keys);
  EXPECT_FALSE(KeyMapHasKey(keys, kVirtualKeyShift));
  EXPECT_TRUE(KeyMapHasKey(keys, kVirtualKeyControl));
  // Option keeps what the key events left.
  SetKeyMapBit(kVirtualKeyOption);
  GetKeys(keys);
  EXPECT_TRUE(KeyMapHasKey(keys, kVirtualKeyOption));
  // Leaves no modifier flags behind for later tests.
  SetLastNativeModifierFlags(0);
}

TEST_F(Mouse, StillDownEndsWithAQueuedMouseUp) {
  SetMouseButtonState(1);
  EXPECT_TRUE(StillDown());
  PostEvent(mouseUp, 0);
  // The button is reported as down once more, so the false answer can only come from the queued
  // mouse-up.
  SetMouseButtonState(1);
  EXPECT_FALSE(StillDown());
  SetMouseButtonState(0);
}

}  // namespace
