// Native events of any kind and content, in any order, through the pump into
// the queue, and taken out again: no crash, no hang, no leak, and the queue
// never holds more than its 20 slots.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/platform_events.h"
#include "ui/events/event_host.h"
#include "ui/events/event_pump.h"
#include "ui/events/event_queue.h"
#include "ui/events/event_wait.h"
#include "ui/events/keyboard.h"

namespace {

struct Reader {
  const uint8_t* at;
  const uint8_t* end;
  uint8_t Byte() { return at < end ? *at++ : 0; }
  uint16_t Word() { return static_cast<uint16_t>(Byte() << 8 | Byte()); }
};

EventHostProcs FuzzHost() {
  EventHostProcs host;
  host.SetKeyMapBit = SetKeyMapBit;
  host.ClearKeyMapBit = ClearKeyMapBit;
  host.LayoutCharacterForKey = [](uint16_t key) -> uint8_t { return static_cast<uint8_t>(key * 7); };
  host.RouteWheelToScrollBar = [](int32_t) { return false; };
  return host;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  ScopedEventHost host(FuzzHost());
  ResetEventQueue();
  ResetEventPump();
  PlatformDiscardInjectedEvents();
  Reader in{data, data + size};
  int events = 0;
  while (in.at < in.end && events < 200) {
    PlatformEvent e;
    e.kind = static_cast<uint16_t>(in.Byte() % (kPlatformOther + 1));
    e.windowId = in.Byte() % 3;
    e.x = static_cast<int16_t>(in.Word());
    e.y = static_cast<int16_t>(in.Word());
    e.modifiers = in.Byte() & 0x1F;
    e.button = in.Byte() % 4;
    e.keyCode = in.Byte() == 0xFF ? kPlatformNoKeyCode : in.Byte();
    const int units = in.Byte() % 4;
    for (int i = 0; i < units; ++i) e.characters.push_back(static_cast<char16_t>(in.Word()));
    e.charactersIgnoringModifiers = e.characters;
    e.wheelY = static_cast<int8_t>(in.Byte());
    if (in.Byte() & 1) SetKeyTargetWindow(1);
    PlatformInjectEvent(e);
    ++events;
  }
  EventRecord event;
  for (int pass = 0; pass < 400 && PlatformHasPendingEvent(); ++pass) {
    CocoaProcessNextEvent();
    EventRecord queued[kEventQueueSlots + 1];
    if (CopyQueuedEvents(queued, kEventQueueSlots + 1) > kEventQueueSlots) std::abort();
    if (pass % 3 == 0) GetNextEvent(everyEvent, &event);
  }
  while (GetNextEvent(everyEvent, &event)) {
  }
  for (uint16_t k = 0; k < 128; ++k) ClearKeyMapBit(k);
  PlatformDiscardInjectedEvents();
  ResetEventQueue();
  ResetEventPump();
  return 0;
}
