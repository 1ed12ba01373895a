// The mouse wheel: a window's own wheel handler, else a synthetic click on
// the arrow of the nearest vertical scroll bar.
#include <algorithm>
#include <cstdlib>

#include "foundation/host/window_services.h"
#include "platform/platform_input.h"
#include "ui/events/deferred_events.h"
#include "ui/events/event_host.h"
#include "ui/events/event_queue.h"
#include "ui/windows/window_manager.h"

namespace {

WheelScrollBarSource gWheelSource = nullptr;
int32_t gWheelRepeatCount = 0;

constexpr uint32_t Tag(const char (&t)[5]) { return MakeTag(t); }

Point LayerMouse() {
  Point where{0, 0};
  if (auto hook = EventHost().MousePosition) hook(&where);
  else PlatformMousePosition(&where.h, &where.v);
  return where;
}

void SetLayerMouse(Point where) {
  if (auto set = EventHost().SetLayerMousePoint) set(where);
  PlatformSetMouseState(PlatformMouseButton(), where.h, where.v);
}

bool IsVerticalScrollBar(const WheelScrollBarCandidate& c) {
  const bool kind = c.variant == 16 || c.variant == 384 || c.variant == 386 || (c.features & 0x01000000u) != 0;
  return c.visible && kind && (c.bounds.bottom - c.bounds.top) > (c.bounds.right - c.bounds.left);
}

}  // namespace

void SetWheelScrollBarSource(WheelScrollBarSource source) { gWheelSource = source; }
void SetWheelRepeatCount(int32_t count) { gWheelRepeatCount = count; }
int32_t GetWheelRepeatCount() { return gWheelRepeatCount; }

int32_t ChooseWheelScrollBar(const WheelScrollBarCandidate* candidates, int32_t count, Point mouse, Point origin) {
  int32_t best = -1;
  int64_t bestScore = 0;
  for (int32_t i = 0; candidates && i < count; ++i) {
    const WheelScrollBarCandidate& c = candidates[i];
    if (!IsVerticalScrollBar(c)) continue;
    const int64_t left = int64_t{c.bounds.left} + origin.h, right = int64_t{c.bounds.right} + origin.h;
    const int64_t top = int64_t{c.bounds.top} + origin.v, bottom = int64_t{c.bounds.bottom} + origin.v;
    int64_t score = mouse.h > right ? 1000000 + 1000 * (mouse.h - right) : 1000 * (left - mouse.h);
    if (mouse.v < top || mouse.v > bottom) score += 100000;
    score += std::min(std::llabs(mouse.v - top), std::llabs(mouse.v - bottom));
    if (best < 0 || score < bestScore) {
      best = i;
      bestScore = score;
    }
  }
  return best;
}

bool RouteWheelToScrollBar(int32_t delta) {
  const Point mouse = LayerMouse();
  WindowRecord* window = nullptr;
  FindWindow(mouse, &window);
  if (!window) window = FrontWindow();
  if (!window) return false;
  WheelScrollBarCandidate candidates[64];
  int32_t chosen = -1;
  {
    ScopedPort saved(&window->port);
    // A handler of the window's own takes the wheel, later, from the event wait.
    if (Collection parameters = NewCollection()) {
      const uint32_t modifiers = CurrentEventModifiers();
      const uint16_t axis = 1;
      const int32_t steps = -delta;
      SetEventParameter(parameters, Tag("mloc"), Tag("qdpt"), sizeof mouse, &mouse);
      SetEventParameter(parameters, Tag("kmod"), Tag("magn"), sizeof modifiers, &modifiers);
      SetEventParameter(parameters, Tag("mwax"), Tag("mwax"), sizeof axis, &axis);
      SetEventParameter(parameters, Tag("mwdl"), Tag("long"), sizeof steps, &steps);
      EventRef ref{window, window->handlers, Tag("mous"), 10};
      const OSStatus queued = QueueDeferredTask(&ref, parameters);
      DisposeCollection(parameters);
      if (queued == 0) return true;
    }

    const int32_t n = gWheelSource ? std::min(gWheelSource(window, candidates, 64), 64) : 0;
    chosen = ChooseWheelScrollBar(candidates, n, mouse, window->port.ScreenPosition);
  }
  if (chosen < 0) return false;
  const Rect& b = candidates[chosen].bounds;
  const Point origin = window->port.ScreenPosition;
  const Point click{static_cast<int16_t>(origin.v + (delta < 1 ? b.top + 4 : b.bottom - 4)),
                    static_cast<int16_t>(origin.h + (b.left + b.right) / 2)};
  SetLayerMouse(click);
  SetWheelRepeatCount(std::abs(delta));
  PostEvent(mouseDown, 0);
  PostEvent(mouseUp, 0);
  SetLayerMouse(mouse);
  return true;
}
