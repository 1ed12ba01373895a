// A theme's fonts, text effects and window attributes from arbitrary
// "Setup.txt" bytes: every font id resolves, the input itself resolves as a
// descriptor, every effect draws into a small port, every window class
// reads its attributes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/memory/collection.h"
#include "graphics/graphics_init.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "themes/effects/text_effects.h"
#include "themes/effects/window_attributes.h"
#include "themes/fonts/theme_fonts.h"
#include "themes/loading/theme_setup.h"
#include "themes/theme_manager.h"

namespace {

void Caption(const Rect*, int16_t, bool, void*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = InitGraphicsLayer();
  static GraphicsPort* port = started ? NewOffscreenPort(40, 20, 32, 1) : nullptr;
  if (!port) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  ThemeCollection theme = NewCollection();
  if (!theme) return 0;
  ParseThemeSetupBytes(bytes.data(), bytes.size(), "Fuzz", theme);
  SetCurrentThemeCollection(theme);
  SetPort(port);
  for (int16_t id : {0, 1, 2, 3, 4, 5, 6, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 150, 200}) {
    char name[kThemeFontNameSize];
    int16_t pixels = 0;
    uint16_t style = 0;
    GetThemeFontDescriptor(theme, id, name, &pixels, &style);
    if (pixels < 0 || name[0] != '~') __builtin_trap();
    SetPortThemeFont(id);
  }
  const std::string text(reinterpret_cast<const char*>(data), size < 2048 ? size : 2048);
  char name[kThemeFontNameSize];
  int16_t pixels = 0;
  ResolveFontDescriptor(text.c_str(), name, &pixels, nullptr);
  if (pixels < 0) __builtin_trap();
  const Rect box{2, 2, 18, 38};
  for (int32_t element : {0, 1, 2, 5, 127, 1000, 1002, 1003, 1004})
    for (int32_t state = 0; state < 6; ++state) {
      ThemeTextEffect effect;
      if (GetThemeTextEffect(element, state, &effect))
        OxelDrawEffectText(&effect, kEffectVectorMenuItem, Caption, &box, nullptr);
    }
  for (int32_t windowClass : {-1, 1, 10, 11, 12, 13, 20, 101, 102, 103, 104, 105, 106, 107}) {
    WindowClassEffects effects;
    GetWindowClassEffects(windowClass, &effects);
    WindowClassShadow shadow;
    GetWindowClassShadow(windowClass, &shadow);
  }
  GetThemeMenuFlashCount();
  SetCurrentThemeCollection(nullptr);
  return 0;
}
