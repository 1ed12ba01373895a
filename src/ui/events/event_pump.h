// The native event pump: native events (platform/
// platform_events.h) become layer events in the queue, one at a time, and
// after each the windows' changed pixels reach the screen. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "platform/platform_events.h"


// Sleeps 1666 microseconds at a time, at most steps times, while no native
// event is pending; then processes every pending one.
void WaitForNativeEvent(int16_t steps);

constexpr uint32_t kNativeWaitStepMicroseconds = 1666;

// True when a native event is held (taken from the stream, not processed).
bool PeekCocoaEvent();

// Processes one native event: 1 when one was processed, 0 when none was
// pending. A call from inside a handler that the pump itself is running is
// reported and refused (answers 0): nothing is taken, translated or flushed.
int16_t CocoaProcessNextEvent();
int16_t PumpNativeEvents();

// One typed UTF-16 unit of a key: a key-down, or a shortcut.
void TranslateCocoaKey(uint16_t keyCode, uint16_t unit);
// The layer's text view calls it for each unit of inserted text.
void InsertTypedCharacter(uint16_t unit);

// Pushes the layer's cursor again when the system changed it.
void ReassertLayerCursor();

// The key code of a dead key whose composition is under way, 0 when none.
uint16_t GetPendingDeadKeyCode();
// 1 after an activation, 0 after a deactivation.
bool IsApplicationActive();
// The native window that carries the inline text field (0 for none); the
// native window bridge sets it when it attaches and detaches the field.
void SetKeyTargetWindow(uint32_t nativeWindowId);
uint32_t GetKeyTargetWindow();

// Times the pump refused a nested call (diagnostics and tests).
uint32_t CountRefusedPumpReentries();

// Forgets the held event and the pump's state (tests, and a fresh start).
void ResetEventPump();
