#include "themes/builtin_look.h"

#include "graphics/regions/region.h"
#include "themes/native/native_look.h"

// FIXME: the bevelled built-in look is being written; until it lands these
// draw the native look.
void BuiltInDrawButton(const Rect* bounds, int16_t kind, const ThemeButtonDrawInfo* info, ThemeEraseProc eraseProc,
                       ThemeButtonDrawProc labelProc, void* userData) {
  OxelMacDrawThemeButton(bounds, kind, info, nullptr, eraseProc, labelProc, userData);
}
void BuiltInButtonLabelRect(const Rect* bounds, int16_t kind, const ThemeButtonDrawInfo* info, Rect* out) {
  GetMacButtonRegion(bounds, kind, info, out);
}
void BuiltInButtonContentRect(const Rect* bounds, int16_t kind, const ThemeButtonDrawInfo* info, Rect* out) {
  GetMacButtonContentBounds(bounds, kind, info, out);
}
void BuiltInDrawPopupArrow(const Rect*, uint32_t) {}
void BuiltInDrawElement(const Rect* rect, int16_t element, uint32_t state, uint16_t adornment) {
  OxelMacDrawThemeBox(false, false, rect, false, element, state, adornment);
}
void BuiltInDrawFocusRect(const Rect* rect, bool hasFocus) {
  OxelMacDrawThemeBox(false, false, rect, false, kSkinFocusRing, 1, hasFocus ? kThemeAdornmentFocus : 0);
}
void BuiltInDrawTrack(const ThemeTrackDrawInfo* info) { OxelMacDrawThemeTrack(info); }
void BuiltInDrawScrollArrows(const Rect&, const Rect&, uint8_t, uint8_t, bool) {}
Rect BuiltInWidgetRect(int16_t kind, const Rect& content, uint32_t attributes, int16_t regionCode) {
  Rect r{0, 0, 0, 0};
  RegionHandle region = NewRgn();
  if (!region) return r;
  GetMacWindowRegion(kind, &content, 1, nullptr, attributes, regionCode, region);
  CopyRegionBounds(region, &r);
  DisposeRgn(region);
  return r;
}
void BuiltInDrawWindowFrame(int16_t kind, const Rect* content, uint32_t state, uint32_t attributes,
                            WindowTitleDrawingProc titleProc, void* titleData) {
  OxelMacDrawThemeWindowFrame(kind, content, state, nullptr, attributes, titleProc, titleData);
}
void BuiltInDrawTitleBarWidget(int16_t kind, const Rect* content, uint32_t state, uint32_t attributes, int16_t widget) {
  OxelMacDrawThemeTitleBarWidget(kind, content, state, nullptr, attributes, widget);
}
void BuiltInDrawGrowBox(Point origin, bool small, uint32_t state, bool grip) {
  if (grip)
    DrawMacGrowBox(origin, 10, small, state);
  else
    DrawMacNoGrowBox(origin, 10, small);
}
