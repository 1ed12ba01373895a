// The native event stream: SDL's events, read one at a time without waiting,
// turned into plain records the layer's pump understands, with a wait that
// ends when an event arrives or the time is up, and the text-input switch.
//
// Headless (no SDL video, as in tests and CI): the stream is only what was
// injected with PlatformInjectEvent, and a wait sleeps its time unless an
// injected event is pending.
#pragma once
#include <cstdint>
#include <string>

enum PlatformEventKind : uint16_t {
  kPlatformNoEvent = 0,
  kPlatformMouseDown,      // button: 1 primary, 2 secondary, 3 middle
  kPlatformMouseUp,
  kPlatformMouseMoved,
  kPlatformKeyDown,        // keyCode, characters, charactersIgnoringModifiers
  kPlatformKeyUp,
  kPlatformTextInput,      // text: composed text (after a dead key, or an input method)
  kPlatformWheel,          // wheelY: steps, positive away from the user
  kPlatformFocusGained,    // a native window got the keyboard focus
  kPlatformFocusLost,
  kPlatformWindowClose,    // the user asked to close a native window
  kPlatformQuit,           // the session asks the program to quit
  kPlatformDisplayChanged, // a screen was added, removed or changed
  kPlatformDropBegin,
  kPlatformDropFile,       // text: the dropped file's path (UTF-8)
  kPlatformDropComplete,
  kPlatformWindowMoved,
  kPlatformWindowResized,
  kPlatformWindowExposed,
  kPlatformWindowMinimized,
  kPlatformWindowRestored,
  kPlatformModifiersChanged,  // a modifier key (Shift, Ctrl, Alt, Super, Caps Lock) went down or up
  kPlatformOther,          // anything the layer does not read
};

// Modifier flags as the layer reads them: Ctrl is the Command modifier, Alt
// the Option modifier, Super the Control modifier.
constexpr uint32_t kPlatformModShift = 0x01;
constexpr uint32_t kPlatformModCommand = 0x02;
constexpr uint32_t kPlatformModOption = 0x04;
constexpr uint32_t kPlatformModControl = 0x08;
constexpr uint32_t kPlatformModCapsLock = 0x10;

// A key with no classic virtual key code.
constexpr uint16_t kPlatformNoKeyCode = 0xFFFF;

struct PlatformEvent {
  uint16_t kind = kPlatformNoEvent;
  uint32_t windowId = 0;     // the native window's id (PlatformWindowId), 0 for none
  int32_t x = 0, y = 0;      // the pointer in global pixels, origin top left of the main screen
  uint32_t modifiers = 0;    // kPlatformMod* when the event was made
  uint8_t button = 0;
  uint16_t keyCode = kPlatformNoKeyCode;  // classic virtual key code
  // The UTF-16 units the key typed: as typed, and as typed without
  // modifiers. Function keys give the classic function-key units (0xF700 up
  // arrow ... 0xF72D page down), Backspace 127, Return 13, Escape 27, Tab 9.
  // A dead key gives none.
  std::u16string characters;
  std::u16string charactersIgnoringModifiers;
  std::string text;          // UTF-8: composed text or a dropped path
  int32_t wheelY = 0;
};

// Takes the next native event without waiting; false when none is pending.
bool PlatformPollEvent(PlatformEvent* event);
// True when an event is pending (nothing is taken).
bool PlatformHasPendingEvent();
// True when an event of this kind is pending (nothing is taken).
bool PlatformHasPendingEventOfKind(uint16_t kind);
// Waits at most microseconds for a native event; true when one is pending.
bool PlatformWaitForEvent(uint32_t microseconds);

// Tests and the headless stream: the event is read by a later poll, before
// any native event.
void PlatformInjectEvent(const PlatformEvent& event);
void PlatformDiscardInjectedEvents();

// Tests: puts a real SDL key event (and, with text, the text input that
// follows it) into SDL's own queue, so that polling translates it as it
// would a typed key. Needs the video subsystem (the dummy driver will do).
void PlatformPushSdlKeyForTesting(int scancode, uint16_t sdlKeymod, bool down, const char* text);
// The same for a window's focus (gained or lost).
void PlatformPushSdlFocusForTesting(uint32_t windowId, bool gained);

// Text input (input method and dead-key composition) on or off.
void PlatformStartTextInput();
void PlatformStopTextInput();
bool PlatformIsTextInputActive();

// Whether the SDL video subsystem is running (a real or offscreen display).
bool PlatformHasVideo();
