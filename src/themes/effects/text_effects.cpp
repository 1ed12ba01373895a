// Drawing a caption through a theme text effect, and reading the effects.
#include "foundation/saturate.h"
#include "themes/effects/text_effects.h"

#include <algorithm>
#include <cstring>

#include "foundation/host/error_report.h"
#include "graphics/colors/colors.h"
#include "graphics/fonts/encoded_string.h"
#include "graphics/regions/region.h"

namespace {

constexpr FourCharTag kTextEffectTag = MakeTag("ttxe");

// Shared by the four overloads, so the first mismatched kind uses up the alert for all of them
// until the program ends. The error code is still returned on each call.
bool Reported = false;  // once: an alert at every redraw helps nobody

int16_t ReportUnknownKind() {
  if (!Reported) {
    Reported = true;
    ShowErrorAlert("%s", "OxelDrawEffectText : type de vecteur inconnu");
  }
  return paramErr;
}

// Calls draw(moved rectangle) once per layer with the layer's colour and
// the clip narrowed to the moved rectangle.
template <typename Draw>
int16_t DrawLayers(const ThemeTextEffect* effect, const Rect* rect, Draw draw) {
  RegionHandle saved = NewRgn();
  RegionHandle layerClip = NewRgn();
  if (!saved || !layerClip) {
    DisposeRgn(saved);
    DisposeRgn(layerClip);
    return memFullErr;
  }
  // Keeps the caller's own clip. Each layer is cut from it and it is set again at the end, so one
  // layer's narrowing never carries over to the next.
  GetClip(saved);
  // A record read from a collection is bounded by its array, whatever its count says.
  const int count = std::clamp<int>(effect->count, 0, 5);
  for (int i = 0; i < count; ++i) {
    const ThemeTextEffectLayer& layer = effect->layers[i];
    const RGBColor colour{layer.red, layer.green, layer.blue};
    RGBForeColor(&colour);
    // The sum is made in int and then limited to 16 bits. An edge at 32760 moved by 10 gives
    // 32770, which would wrap to a negative coordinate if merely cast.
    auto move = [](int16_t v, int16_t by) { return SaturateToSymmetricInt16(v + by); };
    const Rect moved{move(rect->top, layer.vertical), move(rect->left, layer.horizontal),
                     move(rect->bottom, layer.vertical), move(rect->right, layer.horizontal)};
    RectRgn(layerClip, &moved);
    // RectRgn has just overwritten the scratch region, so this intersects the new rectangle with
    // the caller's clip, not with the previous layer's.
    SectRgn(layerClip, saved, layerClip);
    SetClip(layerClip);
    // The rectangle is a local of this pass, so a drawing procedure may read it during the call
    // but must not keep the pointer.
    draw(&moved);
  }
  SetClip(saved);
  DisposeRgn(layerClip);
  DisposeRgn(saved);
  return noErr;
}

// Must pass before DrawLayers, which dereferences the effect and the rectangle without testing
// them. The procedure comes as a plain pointer so that one test serves four procedure types.
bool Usable(const ThemeTextEffect* effect, const void* proc, const Rect* rect) {
  return effect && proc && rect;
}

}  // namespace

int16_t OxelDrawEffectText(const ThemeTextEffect* effect, int16_t kind, ThemeTabTitleDrawProc proc,
                           const Rect* rect, int32_t a, int32_t b, void* userData) {
  // The kind is tested before the pointers, so a wrong kind raises the alert even when the effect
  // is null. A null argument with the right kind only returns paramErr.
  if (kind != kEffectVectorTabTitle) return ReportUnknownKind();
  if (!Usable(effect, reinterpret_cast<const void*>(proc), rect)) return paramErr;
  return DrawLayers(effect, rect, [&](const Rect* moved) {
    // Both extras arrive as 32 bits and are narrowed to the procedure's 16, so only their low
    // halves get through: 65537 arrives as 1.
    proc(moved, static_cast<int16_t>(a), static_cast<int16_t>(b), 24, true, userData);
  });
}

int16_t OxelDrawEffectText(const ThemeTextEffect* effect, int16_t kind, ThemeButtonDrawProc proc,
                           const Rect* rect, int32_t buttonKind, const ThemeButtonDrawInfo* info,
                           void* userData) {
  if (kind != kEffectVectorButtonLabel) return ReportUnknownKind();
  if (!Usable(effect, reinterpret_cast<const void*>(proc), rect)) return paramErr;
  return DrawLayers(effect, rect, [&](const Rect* moved) {
    // Here the user data goes before the two constants, unlike in the other three procedures.
    proc(moved, static_cast<int16_t>(buttonKind), info, userData, 24, true);
  });
}

int16_t OxelDrawEffectText(const ThemeTextEffect* effect, int16_t kind, WindowTitleDrawingProc proc,
                           const Rect* rect, void* userData) {
  if (kind != kEffectVectorWindowTitle && kind != kEffectVectorMenuTitle && kind != kEffectVectorMenuItem)
    return ReportUnknownKind();
  if (!Usable(effect, reinterpret_cast<const void*>(proc), rect)) return paramErr;
  return DrawLayers(effect, rect, [&](const Rect* moved) { proc(moved, 24, true, userData); });
}

int16_t OxelDrawEffectText(const ThemeTextEffect* effect, int16_t kind, StaticTextEffectDrawProc proc,
                           const Rect* rect, int16_t justification, void* userData) {
  if (kind != kEffectVectorStaticText) return ReportUnknownKind();
  if (!Usable(effect, reinterpret_cast<const void*>(proc), rect)) return paramErr;
  return DrawLayers(effect, rect, [&](const Rect* moved) { proc(moved, justification, 24, true, userData); });
}

void DrawStaticTextEffectBox(const ThemeTextEffect* effect, const char* utf8, const Rect* bounds,
                             int16_t justification) {
  if (!utf8 || !*utf8) return;
  EncodedString* text = NewEncodedString(0, utf8, 0x8000100);
  if (!text) return;
  // The lambda captures nothing, so it converts to a plain function pointer, and the encoded
  // string reaches it as the user data. Drawing ends before the call returns, so the string can be
  // disposed of right after, whatever the result.
  OxelDrawEffectText(
      effect, kEffectVectorStaticText,
      [](const Rect* rect, int16_t just, int16_t, bool, void* data) {
        const int32_t layout = just == 0 ? 0 : just == 1 ? 1 : 0xFFFF;
        int16_t width = 0, height = 0, baseline = 0;
        LayoutUnicodeTextBox(true, static_cast<EncodedString*>(data), true, rect, layout, &width, &height,
                             &baseline);
      },
      bounds, justification, text);
  DisposeEncodedString(text);
}

bool GetThemeTextEffect(int32_t element, int32_t state, ThemeTextEffect* out) {
  if (!out) return false;
  // Read into a zeroed local so that an item shorter than the record leaves zeros in the rest, and
  // a failed read leaves *out untouched.
  ThemeTextEffect effect{};
  int32_t size = sizeof effect;
  // Static text (127) in state 1 reads id 127 * 256 + 1 = 32513. A state above 255 would run into
  // the next element's ids.
  if (GetCollectionItem(GetCurrentThemeCollection(), kTextEffectTag, element * 256 + state, &size, &effect) !=
      noErr)
    return false;
  effect.count = static_cast<int16_t>(std::clamp<int>(effect.count, 0, 5));
  *out = effect;
  return true;
}
