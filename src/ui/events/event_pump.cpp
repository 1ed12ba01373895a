/*
 * Turns native events into queued layer events or direct calls on the event host, one event per
 * pass. PeekCocoaEvent fills the one-event holder gHeld; CocoaProcessNextEvent empties it, records
 * modifiers and pointer, lets Dispatch translate the event, then delivers drops and flushes the
 * windows. The recording has to come first, because PostEvent stamps each event with the modifier
 * and button state of that moment. Typing runs through KeyDown or TextInput to TranslateCocoaKey,
 * with PendingDeadKeyCode carrying a dead key over to the event that completes it.
 */
#include "ui/events/event_pump.h"

#include <cstdio>
#include <optional>

#include "foundation/host/app_settings.h"
#include "foundation/text/text_encoding.h"
#include "foundation/time/time_services.h"
#include "graphics/pixels/screens.h"
#include "graphics/regions/region.h"
#include "platform/platform_input.h"
#include "ui/events/event_host.h"
#include "ui/events/event_queue.h"

namespace {

std::optional<PlatformEvent> gHeld;  // HeldNativeEvent
bool gInPump = false;                // the pump re-entry flag
uint16_t PendingDeadKeyCode = 0;
bool gApplicationActive = false;
// While this is 0, text input that comes without its key and dead-key compositions are dropped;
// ordinary key-downs are still translated.
uint32_t gKeyTargetWindow = 0;
uint32_t gRefusedReentries = 0;

WindowRecord* LayerWindowOf(uint32_t nativeWindowId) {
  if (nativeWindowId == 0) return nullptr;
  if (auto find = EventHost().WindowOfNativeWindow) return find(nativeWindowId);
  return nullptr;
}

uint64_t WindowMessage(WindowRecord* window) { return reinterpret_cast<uint64_t>(window); }

// This also runs on a pass that found no native event, so activation and held launcher requests
// are served while the user is idle.
void DeliverDrops() {
  if (auto deliver = EventHost().DeliverDroppedFiles) deliver();
  if (auto serve = EventHost().ServeActivationRequests) serve();
  if (auto held = EventHost().PostHeldLauncherRequests) held();
}

void FlushWindows() {
  if (auto flush = EventHost().FlushWindowContents) flush();
}

void PostQuit() {
  if (auto quit = EventHost().PostQuitEvent) quit();
}

// Only the pointer's own events move the layer's mouse: a window, focus or
// key event need not carry the pointer (an injected one carries 0, 0), and a
// control being tracked would see the mouse leave its part.
bool CarriesThePointer(uint16_t kind) {
  return kind == kPlatformMouseDown || kind == kPlatformMouseUp || kind == kPlatformMouseMoved ||
         kind == kPlatformWheel;
}

// The scale is a percentage: at 200, a native x of 300 becomes the layer's 150.
void StoreMousePoint(const PlatformEvent& event) {
  if (!CarriesThePointer(event.kind)) return;
  const int32_t scale = UiScale();
  Point where;
  where.h = static_cast<int16_t>(event.x * 100 / scale);
  where.v = static_cast<int16_t>(event.y * 100 / scale);
  if (auto set = EventHost().SetLayerMousePoint) set(where);
  // For a button event this is still the state before the press or release; Dispatch updates it
  // and tells the platform again.
  const uint16_t buttons = GetMouseButtonState();
  PlatformSetMouseState(buttons, where.h, where.v);
}

void Activate() {
  const EventHostProcs& host = EventHost();
  // The resume event is posted before the host calls, so whatever they post lands behind it in the
  // queue.
  PostEvent(osEvt, kResumeMessage);
  if (host.ImportPasteboardToScrap) host.ImportPasteboardToScrap();
  gApplicationActive = true;
  PlatformSetInputFocus(true);
  if (host.ScreensChanged && host.ScreensChanged() && host.RebuildScreensAndRefitWindows)
    host.RebuildScreensAndRefitWindows();
  if (host.ForgetCachedSystemTimes) host.ForgetCachedSystemTimes();
  if (host.ShowApplication) host.ShowApplication();
  if (host.ReadCommandFile) host.ReadCommandFile();
}

void Deactivate() {
  PostEvent(osEvt, kSuspendMessage);
  if (auto exportScrap = EventHost().ExportScrapToPasteboard) exportScrap();
  gApplicationActive = false;
  PlatformSetInputFocus(false);
}

// Focus moving between two of our windows comes as a loss and a gain: only a
// loss that no gain follows deactivates the application.
void FocusChanged(bool gained) {
  if (gained) {
    // A gain while already active is only focus moving between our windows, so no second resume
    // event is posted.
    if (!gApplicationActive) Activate();
    return;
  }
  if (gApplicationActive && !PlatformHasPendingEventOfKind(kPlatformFocusGained)) Deactivate();
}

uint8_t KeyCodeByte(uint16_t keyCode) { return static_cast<uint8_t>(keyCode & 0xFF); }

// The character byte of a typed unit.
uint8_t CharacterByteOf(uint16_t unit) {
  // The single cases have to come before the range test below, which would otherwise turn 0xF700
  // or 0xF728 into something else: 0xF728 lies inside the range and would give 63 instead of 127.
  switch (unit) {
    case 0xF700: return 30;
    case 0xF701: return 31;
    case 0xF702: return 28;
    case 0xF703: return 29;
    case 0xF728: return 127;
    case 0xF72C: return 11;
    case 0xF72D: return 12;
    case 127: return 8;
    default: break;
  }
  if (unit >= 0xF704 && unit <= 0xF72B) return 63;
  return MacRomanCharFromUnicode(unit);
}

void ComposeAfterDeadKey(const PlatformEvent& event) {
  // Cleared before the early returns, so the composition ends even when its text is dropped and
  // the next key starts afresh.
  PendingDeadKeyCode = 0;
  if (gKeyTargetWindow == 0) {
    std::fprintf(stderr, "InsertTypedCharacter : no text field attached\n");
    return;
  }
  if (event.characters.empty()) return;
  // Only the first unit of the composed text is used, and it is sent with key code 0 rather than
  // the dead key's code.
  TranslateCocoaKey(0, event.characters[0]);
}

void KeyDown(const PlatformEvent& event) {
  // The key after a dead key completes the composition, so its characters must not also be typed
  // as an ordinary key.
  if (PendingDeadKeyCode != 0) {
    ComposeAfterDeadKey(event);
    return;
  }
  if (!event.characters.empty()) {
    for (char16_t unit : event.characters) TranslateCocoaKey(event.keyCode, unit);
    return;
  }
  // A key-down without characters is taken as a dead key: its code is kept until the next key-down
  // or text input, and the layer is told through kDeadKeyEvent.
  PendingDeadKeyCode = event.keyCode;
  PostEvent(kDeadKeyEvent, event.keyCode);
}

void KeyUp(const PlatformEvent& event) {
  // Cleared even for a key that typed nothing, or its bit would stay set.
  if (auto clear = EventHost().ClearKeyMapBit) clear(event.keyCode);
  // The message holds the character byte alone, without the key code that a key-down carries.
  for (char16_t unit : event.charactersIgnoringModifiers) PostEvent(keyUp, CharacterByteOf(unit));
}

// Text that came without its key: an input method, or a composition whose
// key-down was already read.
void TextInput(const PlatformEvent& event) {
  if (PendingDeadKeyCode != 0) {
    ComposeAfterDeadKey(event);
    return;
  }
  if (gKeyTargetWindow == 0) return;
  // The host is offered the whole text at once; if it answers false or the slot is empty, each
  // unit becomes a key event of its own.
  if (auto insert = EventHost().InsertTextInNativeWindow;
      insert && insert(gKeyTargetWindow, event.characters.data(), static_cast<int32_t>(event.characters.size())))
    return;
  for (char16_t unit : event.characters) InsertTypedCharacter(unit);
}

void Dispatch(const PlatformEvent& event, WindowRecord* window) {
  uint16_t buttons = GetMouseButtonState();
  switch (event.kind) {
    case kPlatformMouseDown:
      if (event.button != 1 && event.button != 2) return;  // other buttons are not the layer's
      // The buttons are kept as bits: pressing the secondary button while the primary is held
      // gives 1 | 2 = 3. This comes before PostEvent, which derives btnState from it.
      SetMouseButtonState(static_cast<uint16_t>(buttons | (event.button == 1 ? 1 : 2)));
      PlatformSetMouseState(GetMouseButtonState(), static_cast<int16_t>(event.x * 100 / UiScale()),
                            static_cast<int16_t>(event.y * 100 / UiScale()));
      // Only a primary press outside the layer's windows is offered to the menu bar. If the bar
      // takes it, the button state stays recorded and the later mouse-up is still posted.
      if (auto bar = EventHost().TakeMenuBarMouseDown; bar && !window && event.button == 1) {
        // Point holds v before h, so y comes first.
        const Point where{static_cast<int16_t>(event.y * 100 / UiScale()), static_cast<int16_t>(event.x * 100 / UiScale())};
        if (bar(event.windowId, where)) return;
      }
      PostEvent(mouseDown, WindowMessage(window));
      return;
    case kPlatformMouseUp:
      if (event.button != 1 && event.button != 2) return;
      // Only the released button's bit is cleared: from 3, releasing the primary leaves 2.
      SetMouseButtonState(static_cast<uint16_t>(buttons & ~(event.button == 1 ? 1 : 2)));
      PlatformSetMouseState(GetMouseButtonState(), static_cast<int16_t>(event.x * 100 / UiScale()),
                            static_cast<int16_t>(event.y * 100 / UiScale()));
      PostEvent(mouseUp, WindowMessage(window));
      return;
    case kPlatformKeyDown: KeyDown(event); return;
    case kPlatformKeyUp: KeyUp(event); return;
    case kPlatformTextInput: TextInput(event); return;
    case kPlatformFocusGained: FocusChanged(true); return;
    case kPlatformFocusLost: FocusChanged(false); return;
    case kPlatformWheel:
      // The sign is turned because the host counts steps towards the user as positive: a wheelY of
      // 1 is routed as -1.
      if (auto route = EventHost().RouteWheelToScrollBar) route(-event.wheelY);
      return;
    case kPlatformQuit: PostQuit(); return;
    case kPlatformWindowMinimized:
    case kPlatformWindowRestored:
      if (auto minimized = EventHost().SetWindowMinimized; minimized && window)
        minimized(window, event.kind == kPlatformWindowMinimized);
      return;
    case kPlatformDisplayChanged:
      if (auto rebuild = EventHost().RebuildScreensAndRefitWindows) rebuild();
      return;
    case kPlatformDropFile:
      if (event.text.empty()) return;
      if (auto add = EventHost().AddDroppedFile) {
        Point where;
        where.h = static_cast<int16_t>(event.x * 100 / UiScale());
        where.v = static_cast<int16_t>(event.y * 100 / UiScale());
        add(event.text.c_str(), event.windowId, where);
      }
      return;
    default:
      // Motion, window geometry and the rest: the window manager reads the
      // native windows' state when it needs it; nothing is posted.
      return;
  }
}

}  // namespace

bool PeekCocoaEvent() {
  // The stream is not polled while an event is held, so a second peek can neither overwrite it nor
  // change the order.
  if (gHeld) return true;
  PlatformEvent event;
  if (!PlatformPollEvent(&event)) return false;
  gHeld = std::move(event);
  return true;
}

void ReassertLayerCursor() {
  if (auto reassert = EventHost().ReassertCursor) reassert();
}

int16_t CocoaProcessNextEvent() {
  ReassertLayerCursor();
  if (gInPump) {
    // A handler the pump runs pumped again (a modal loop inside it): the
    // outer call still holds its event, so the inner one must not run.
    std::fprintf(stderr, "CocoaProcessNextEvent reeentrance\n");
    ++gRefusedReentries;
    return 0;
  }
  // Both exits below have to clear this flag, or every later call would be refused.
  gInPump = true;
  if (!PeekCocoaEvent()) {
    DeliverDrops();
    FlushWindows();
    gInPump = false;
    return 0;
  }
  const PlatformEvent event = std::move(*gHeld);
  // Moving the event out leaves the optional engaged; without the reset the next peek would report
  // the same event again.
  gHeld.reset();
  SetLastNativeModifierFlags(event.modifiers);
  WindowRecord* window = LayerWindowOf(event.windowId);
  StoreMousePoint(event);
  Dispatch(event, window);
  DeliverDrops();
  FlushWindows();
  gInPump = false;
  return 1;
}

int16_t PumpNativeEvents() { return CocoaProcessNextEvent(); }

void WaitForNativeEvent(int16_t steps) {
  if (steps < 1) return;
  // The peek comes before each sleep, so a pending event costs no wait. Six steps wait about 10
  // milliseconds at most.
  for (int16_t slept = 0; slept < steps && !PeekCocoaEvent(); ++slept)
    PlatformWaitForEvent(kNativeWaitStepMicroseconds);
  // A refused call leaves its event held, so without the break this loop would never end.
  while (PeekCocoaEvent())
    if (CocoaProcessNextEvent() == 0) break;  // refused: the outer pump takes it
}

void TranslateCocoaKey(uint16_t keyCode, uint16_t unit) {
  const EventHostProcs& host = EventHost();
  uint8_t c = CharacterByteOf(unit);
  // The units 127 and 0xF700 to 0xF7FF pass on their translated byte here; any other unit keeps
  // its full 16 bits, which the single character byte may not be able to express.
  const uint16_t high = (unit == 127 || (unit >= 0xF700 && unit <= 0xF7FF)) ? c : unit;
  uint8_t keyByte = KeyCodeByte(keyCode);
  // Set before the shortcut tests, so a key that ends as a shortcut is marked too; KeyUp clears
  // the bit.
  if (host.SetKeyMapBit) host.SetKeyMapBit(keyCode);
  const uint64_t flags = GetLastNativeModifierFlags();
  if (flags & kPlatformModCommand) {
    if (flags & kPlatformModOption) {
      // With Command and Option down, the layout's character replaces both the typed character and
      // the key code byte. An empty slot gives 0, which leads to the palette test below.
      c = host.LayoutCharacterForKey ? host.LayoutCharacterForKey(keyCode) : 0;
      keyByte = c;
    }
    if (c == 0 && (flags & kPlatformModControl)) {
      if (host.ShowCharacterPalette) host.ShowCharacterPalette();
      return;
    }
    // Only lower case matches here and for 'q', so a unit of 'Q' is posted as a key-down.
    if (c == 'h') {
      if (host.HideApplication) host.HideApplication();
      return;
    }
    if (c == 'q') {
      PostQuit();
      return;
    }
  }
  // The message packs the unit above the key code byte and the character byte: unit 0xF700 with
  // key code 0x7E gives 0x1E7E1E.
  PostEvent(keyDown, (static_cast<uint64_t>(high) << 16) | (static_cast<uint64_t>(keyByte) << 8) | c);
}

void InsertTypedCharacter(uint16_t unit) {
  // The pending dead key's code serves as the key code, so it is cleared only after the call.
  TranslateCocoaKey(PendingDeadKeyCode, unit);
  PendingDeadKeyCode = 0;
}

uint16_t GetPendingDeadKeyCode() { return PendingDeadKeyCode; }
bool IsApplicationActive() { return gApplicationActive; }
void SetKeyTargetWindow(uint32_t nativeWindowId) { gKeyTargetWindow = nativeWindowId; }
uint32_t GetKeyTargetWindow() { return gKeyTargetWindow; }
uint32_t CountRefusedPumpReentries() { return gRefusedReentries; }

void ResetEventPump() {
  gHeld.reset();
  gInPump = false;
  PendingDeadKeyCode = 0;
  gApplicationActive = false;
  gKeyTargetWindow = 0;
  gRefusedReentries = 0;
}
