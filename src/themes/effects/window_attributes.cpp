// Reading the theme's window attributes, with the built-in values of each
// window class.
#include "themes/effects/window_attributes.h"

#include <initializer_list>

#include "themes/theme_manager.h"

namespace {

constexpr FourCharTag kWindowEffectsTag = MakeTag("ttra");
constexpr FourCharTag kWindowShadowTag = MakeTag("tsha");
constexpr int32_t kAllClassesItem = -1;
constexpr int32_t kThemeValueMenuFlashes = 7;

// Finds the item for a class in two passes, first under its own id and then under -1. Returns
// false with *out unchanged when neither fits, which lets the callers fill in their own fallback.
template <typename Record>
bool ReadClassItem(FourCharTag tag, int32_t windowClass, Record* out) {
  ThemeCollection theme = GetCurrentThemeCollection();
  for (int32_t id : {windowClass, kAllClassesItem}) {
    int32_t size = 0;
    // The null buffer asks for the size alone. A class item of the wrong size does not end the
    // search: the loop goes on to item -1.
    if (GetCollectionItem(theme, tag, id, &size, nullptr) != noErr || size != static_cast<int32_t>(sizeof(Record)))
      continue;
    // Filled separately and copied out only after a successful read, so a failure cannot leave a
    // half-written result.
    Record record{};
    size = sizeof record;
    if (GetCollectionItem(theme, tag, id, &size, &record) != noErr) continue;
    *out = record;
    return true;
  }
  return false;
}

// Each row gives the opening effect and duration, the closing effect and duration, then the
// transparency. Class 11 opens from the left with duration 200 and closes with no effect, yet
// still carries a closing duration of 100. The last field of the record is 0 for each class.
WindowClassEffects BuiltInEffects(int32_t windowClass) {
  auto e = [](int32_t open, int16_t openDuration, int32_t close, int16_t closeDuration, int16_t transparency) {
    return WindowClassEffects{open, openDuration, close, closeDuration, transparency, 0};
  };
  switch (windowClass) {
    case 10: return e(kWindowEffectFromTop, 100, kWindowEffectNone, 100, 75);
    case 11: case 20: return e(kWindowEffectFromLeft, 200, kWindowEffectNone, 100, 75);
    case 12: return e(kWindowEffectFade, 100, kWindowEffectFade, 100, 75);
    case 13: return e(kWindowEffectNone, 100, kWindowEffectNone, 100, 75);
    case 101: case 102: return e(kWindowEffectFromTop, 100, kWindowEffectFromTop, 100, 85);
    case 103: case 104: return e(kWindowEffectFade, 200, kWindowEffectFade, 200, 0);
    case 105: return e(kWindowEffectFade, 100, kWindowEffectFade, 100, 200);
    case 106: return e(kWindowEffectFade, 300, kWindowEffectFade, 300, 0);
    // Also takes class numbers not listed above, so the function has an answer for whatever it is
    // given.
    default: return e(kWindowEffectNone, 100, kWindowEffectNone, 100, 0);
  }
}

}  // namespace

void GetWindowClassEffects(int32_t windowClass, WindowClassEffects* out) {
  if (!out) return;
  if (!ReadClassItem(kWindowEffectsTag, windowClass, out)) *out = BuiltInEffects(windowClass);
}

void GetWindowClassShadow(int32_t windowClass, WindowClassShadow* out) {
  if (!out) return;
  if (!ReadClassItem(kWindowShadowTag, windowClass, out)) *out = WindowClassShadow{};
}

int32_t GetThemeMenuFlashCount() {
  int32_t count = 0;
  // The status decides, not the variable: a failed lookup gives 0 even if it had written to count.
  return GetThemeValue(kThemeValueMenuFlashes, &count) == noErr ? count : 0;
}
