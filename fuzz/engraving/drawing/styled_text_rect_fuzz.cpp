// Names and texts from score files, plain or styled (a damaged style header
// among them), measured and drawn wrapped in a rectangle of any width: every
// line ends, nothing is read past the text.
#include <cstdint>
#include <cstring>
#include <string>

#include "engraving/drawing/styled_text_rect.h"
#include "graphics/graphics_init.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "score/score_resolution.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = InitGraphicsLayer();
  static GWorldPtr page = NewOffscreenPort(160, 90, 32, 1);
  if (!started || !page || size < 2 || size > 4096) return 0;
  // Two bytes of settings, then the text (a NUL ends it early).
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  const int16_t width = static_cast<int16_t>(data[0] % 150);
  const int16_t justification = static_cast<int16_t>(data[1] % 3) - 1;
  const TextStyle style{0, static_cast<uint8_t>(data[1] & 0x8F), 0, static_cast<int16_t>(data[0] % 48), {0, 0, 0}};
  GraphicsPort* saved = nullptr;
  GetGWorld(&saved);
  SetGWorld(page);
  SetResolution(72);
  int16_t w = 0, h = 0;
  MeasureStyledText(text.data(), static_cast<int32_t>(text.size()), &style, &w, &h, 0);
  if (w < 0 || h < 0) __builtin_trap();
  const Rect rect{5, 5, 85, static_cast<int16_t>(5 + width)};
  DrawStyledTextInRect(text.data(), static_cast<int32_t>(text.size()), &rect, justification, &style,
                       data[1] & 0x40 ? 30 : 0, (data[1] & 0x20) != 0, false);
  SetGWorld(saved);
  return 0;
}
