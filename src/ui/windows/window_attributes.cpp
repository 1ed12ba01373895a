// Applying the theme's window attributes to a window record and its native
// window.
#include "foundation/saturate.h"
#include "ui/windows/window_attributes.h"

#include <algorithm>
#include <iterator>

#include "themes/effects/window_attributes.h"
#include "ui/windows/native_window.h"
#include "ui/windows/window_record.h"

namespace {

// The buffer is measured in pixels and the dirty rectangle in port units, hence the division: 3024
// pixels at a scale of 2 give a width of 1512. A scale of 0 or less counts as 1, which also avoids
// dividing by zero.
void MarkWholeBufferForFlush(WindowRecord* window) {
  GraphicsPort& port = window->port;
  const int32_t s = port.PortBits.pixelScale > 0 ? port.PortBits.pixelScale : 1;
  auto c = [](int32_t v) { return SaturateToInt16Between(v, 0, INT16_MAX); };
  port.DirtyRect = Rect{0, 0, c(GetPortBufferHeight(&port) / s), c(GetPortBufferWidth(&port) / s)};
}

// The background brush of a class's windows.
int16_t BrushOfClass(int32_t windowClass) {
  // The answer -1 means that the class has no brush of its own, and the caller then leaves
  // themeBrush as it is.
  switch (windowClass) {
    case 10: case 11: case 12: case 13: return 103;
    case 101: case 102: return 3;
    case 103: return 1;
    case 104: return 5;
    case 105: return 7;
    case 106: return 1;
    default: return -1;
  }
}

}  // namespace

void SetWindowAlpha(WindowRecord* window, int32_t transparency) {
  if (!window) return;
  transparency = std::clamp(transparency, 0, 1000);
  SetNativeWindowTransparency(window->nativeWindow, transparency);
  // A port without pixels yet gets them at the preferred depth.
  const uint16_t depth = window->port.PixelDepth != 0 ? window->port.PixelDepth : GetPreferredPixelDepth();
  // Below 24 bits the record holds 0 whatever was asked, although the native window has already
  // been given the clamped value.
  window->transparency = depth < 24 ? 0 : static_cast<uint16_t>(transparency);
  MarkWholeBufferForFlush(window);
}

void SetWindowFadeLevel(WindowRecord* window, int16_t level) {
  if (!window) return;
  window->fadeLevel = level;
  MarkWholeBufferForFlush(window);
}

void SetWindowUsesThemeEffects(WindowRecord* window, bool flag) {
  if (window) window->noAnimation = flag ? 0 : 1;
}

// Without effects, the open and close animations and the brush keep their values; transparency,
// fade level and shadow are applied either way.
void ApplyWindowClassAttributes(WindowRecord* window, bool effects) {
  if (!window) return;
  WindowClassEffects e{};
  GetWindowClassEffects(window->windowClass, &e);
  if (effects) {
    auto u16 = [](int32_t v) { return static_cast<uint16_t>(std::clamp(v, 0, 65535)); };
    window->showKind = u16(e.openEffect);
    window->showDuration = u16(e.openDuration);
    window->hideKind = u16(e.closeEffect);
    window->hideDuration = u16(e.closeDuration);
    if (const int16_t brush = BrushOfClass(window->windowClass); brush >= 0)
      window->themeBrush = static_cast<uint16_t>(brush);
  }
  SetWindowAlpha(window, e.transparency);
  SetWindowFadeLevel(window, e.fadeLevel);
  WindowClassShadow shadow{};
  GetWindowClassShadow(window->windowClass, &shadow);
  // The record's shadowValues must have room for every value of the class's shadow.
  std::copy(std::begin(shadow.values), std::end(shadow.values), window->shadowValues);
  window->shadowColor = RGBColor{shadow.red, shadow.green, shadow.blue};
  window->shadow = shadow.values[4];
  // This comes last because the call gets only the window, whose shadow fields must already be
  // filled in.
  SetNativeWindowShadow(window);
}
