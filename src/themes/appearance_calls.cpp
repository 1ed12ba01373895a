// The appearance calls' dispatch: the native look while the theme is drawn
// by hand, else the skin engine (themes/skins/: buttons, boxes, frames,
// brushes, tracks, window frames) or, for what it does not draw yet, the
// built-in look (themes/builtin_look.h). Sections:
// buttons and frames; tracks; window frames and regions; menus and tabs;
// brushes, colours and metrics; fonts and text; other calls.
#include "foundation/saturate.h"
#include "themes/appearance.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/memory/memory.h"
#include "foundation/text/text_encoding.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/pen.h"
#include "graphics/fonts/encoded_string.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/regions/region.h"
#include "themes/builtin_look.h"
#include "themes/fonts/theme_fonts.h"
#include "themes/native/native_colors.h"
#include "themes/native/native_look.h"
#include "themes/skins/skin_buttons.h"
#include "themes/skins/skin_menus.h"
#include "themes/skins/skin_pieces.h"
#include "themes/theme_manager.h"
#include "themes/themes_host.h"
#include "themes/skins/skin_tracks.h"
#include "themes/skins/skin_windows.h"
#include "themes/track_geometry.h"

namespace {

// Takes the edges as left, top, right, bottom although Rect stores top, left, bottom, right, so
// the initialiser reorders them. Each edge is saturated to 16 bits, so an oversized coordinate is
// pinned at the limit instead of wrapping to the other side.
Rect R(int left, int top, int right, int bottom) {
  return Rect{SaturateToSymmetricInt16(top), SaturateToSymmetricInt16(left), SaturateToSymmetricInt16(bottom),
              SaturateToSymmetricInt16(right)};
}

}  // namespace

// ---- Buttons and frames ----

int16_t DrawThemeButton(const Rect* bounds, int16_t kind, const ThemeButtonDrawInfo* newInfo,
                        const ThemeButtonDrawInfo* prevInfo, ThemeEraseProc eraseProc, ThemeButtonDrawProc labelProc,
                        void* userData) {
  // Only bounds and newInfo are required. prevInfo, the two callbacks and userData go on to the
  // chosen look as they came, null included.
  if (!bounds || !newInfo) return paramErr;
  // Declared after the argument check, so a rejected call saves nothing, and held until return, so
  // it spans the drawing and the callbacks handed to it.
  ScopedThemeDrawingState saved;
  if (IsThemeDrawnByHand())
    OxelMacDrawThemeButton(bounds, kind, newInfo, prevInfo, eraseProc, labelProc, userData);
  else
    OxelDrawThemeButton(bounds, kind, newInfo, prevInfo, eraseProc, labelProc, userData);
  return noErr;
}

// The result is a rectangle, not a region handle. info is not checked here, so both looks receive
// a null one.
int16_t GetThemeButtonRegion(const Rect* bounds, int16_t kind, const ThemeButtonDrawInfo* info, Rect* out) {
  if (!bounds || !out) return paramErr;
  if (IsThemeDrawnByHand())
    GetMacButtonRegion(bounds, kind, info, out);
  else
    GetSkinButtonLabelRect(bounds, kind, info, out);
  return noErr;
}

int16_t GetThemeButtonContentBounds(const Rect* bounds, int16_t kind, const ThemeButtonDrawInfo* info, Rect* out) {
  if (!bounds || !out) return paramErr;
  if (IsThemeDrawnByHand())
    GetMacButtonContentBounds(bounds, kind, info, out);
  else
    GetSkinButtonContentRect(bounds, kind, info, out);
  return noErr;
}

// The skin draws the arrow for every theme, a hand-drawn one included; there is no native branch
// to keep in step.
int16_t DrawThemePopupArrow(const Rect* bounds, int16_t orientation, int16_t size, uint32_t state,
                            ThemeEraseProc eraseProc, void* userData) {
  if (!bounds) return paramErr;
  ScopedThemeDrawingState saved;
  DrawSkinPopupArrow(bounds, orientation, size, state, eraseProc, userData);
  return noErr;
}

int16_t DrawThemeEditTextFrame(const Rect* rect, uint32_t state) {
  if (!rect) return paramErr;
  ScopedThemeDrawingState saved;
  DrawSkinEditTextFrame(rect, state);
  return noErr;
}

int16_t DrawThemeListBoxFrame(const Rect* rect, uint32_t state) {
  if (!rect) return paramErr;
  ScopedThemeDrawingState saved;
  DrawSkinListBoxFrame(rect, state);
  return noErr;
}

// Called both to show the ring and to remove it. The native look gets one call either way, with
// adornment 0 when there is no focus. Otherwise the ring is drawn by the skin but removed by the
// built-in look, which paints its pixels in the port's current background colour, so that colour
// must match what lies behind the ring.
int16_t DrawThemeFocusRect(const Rect* rect, bool hasFocus) {
  if (!rect) return paramErr;
  ScopedThemeDrawingState saved;
  if (IsThemeDrawnByHand())
    OxelMacDrawThemeBox(false, false, rect, false, kSkinFocusRing, kThemeStateActive,
                        hasFocus ? kThemeAdornmentFocus : 0);
  else if (hasFocus)
    DrawSkinFocusRing(rect);
  else
    BuiltInDrawFocusRect(rect, false);
  return noErr;
}

// A theme that is not drawn by hand gets the built-in frame here, not a skin piece. rect is the
// content rectangle, and the built-in look adds its margins outside it.
int16_t DrawThemePrimaryGroup(const Rect* rect, uint32_t state) {
  if (!rect) return paramErr;
  ScopedThemeDrawingState saved;
  if (IsThemeDrawnByHand())
    OxelMacDrawThemeBox(false, false, rect, false, kSkinPrimaryGroup, state, 0);
  else
    BuiltInDrawElement(rect, kSkinPrimaryGroup, state, 0);
  return noErr;
}

// ---- Tracks ----

int16_t DrawThemeTrack(const ThemeTrackDrawInfo* info, RegionHandle ghostRgn, ThemeEraseProc eraseProc,
                       void* userData) {
  // ghostRgn, eraseProc and userData reach the skin only. The native look draws from info alone,
  // so a caller cannot count on its erase callback being run.
  if (!info) return paramErr;
  ScopedThemeDrawingState saved;
  if (IsThemeDrawnByHand())
    OxelMacDrawThemeTrack(info);
  else
    OxelDrawThemeTrack(info, ghostRgn, eraseProc, userData);
  return noErr;
}

int16_t DrawThemeScrollBarArrows(const Rect* bounds, uint8_t enableState, uint8_t pressState, bool horizontal,
                                 Rect* trackBounds) {
  if (!bounds) return paramErr;
  if (IsThemeDrawnByHand()) {
    // The native call takes no arguments and reports no geometry, so the track rectangle has to
    // come from the skin's calculation.
    DrawMacScrollBarArrows();
    // trackBounds is optional in this call, whereas GetThemeScrollBarTrackRect insists on it. The
    // guard keeps a null from reaching the geometry code.
    if (trackBounds) GetSkinScrollBarTrackRect(bounds, enableState, pressState, horizontal, trackBounds);
  } else {
    ScopedThemeDrawingState saved;
    DrawSkinScrollBarArrows(bounds, enableState, pressState, horizontal, trackBounds);
  }
  return noErr;
}

// Uses the same skin geometry for every theme, so a hand-drawn scroll bar gets the rectangle that
// DrawThemeScrollBarArrows also hands back for it.
int16_t GetThemeScrollBarTrackRect(const Rect* bounds, uint8_t enableState, uint8_t pressState, bool horizontal,
                                   Rect* trackBounds) {
  if (!bounds || !trackBounds) return paramErr;
  GetSkinScrollBarTrackRect(bounds, enableState, pressState, horizontal, trackBounds);
  return noErr;
}

bool HitTestThemeScrollBarArrows(const Rect* bounds, uint8_t enableState, uint8_t pressState, bool horizontal,
                                 Point point, Rect* trackBounds, int16_t* part) {
  // Set before bounds is checked, so a caller that ignores the false result still reads "no part"
  // rather than a leftover value. trackBounds is left untouched when bounds is null.
  if (part) *part = kThemeNoPart;
  if (!bounds) return false;
  return HitTestSkinScrollBarArrows(bounds, enableState, pressState, horizontal, point, trackBounds, part);
}

// Unlike the track queries below, this checks neither info nor part; both go to the skin as given.
bool HitTestThemeTrack(const ThemeTrackDrawInfo* info, Point point, int16_t* part) {
  return HitTestSkinTrack(info, point, part);
}

int16_t GetThemeTrackBounds(const ThemeTrackDrawInfo* info, Rect* out) {
  if (!info || !out) return paramErr;
  GetSkinTrackBounds(info, out);
  return noErr;
}

// The handle is passed by value, so the caller must create the region beforehand and still owns it
// afterwards.
int16_t GetThemeTrackThumbRgn(const ThemeTrackDrawInfo* info, RegionHandle region) {
  if (!info || !region) return paramErr;
  GetSkinTrackThumbRgn(info, region);
  return noErr;
}

int16_t GetThemeTrackDragRect(const ThemeTrackDrawInfo* info, Rect* out) {
  if (!info || !out) return paramErr;
  GetSkinTrackDragRect(info, out);
  return noErr;
}

// Together with GetThemeTrackLiveValue this makes a two-step conversion while a thumb is dragged:
// offset to position here, then position to control value there.
int16_t GetThemeTrackThumbPosition(const ThemeTrackDrawInfo* info, Point offset, int32_t* position) {
  if (!info || !position) return paramErr;
  GetSkinTrackThumbPosition(info, offset, position);
  return noErr;
}

int16_t GetThemeTrackLiveValue(const ThemeTrackDrawInfo* info, int32_t position, int32_t* value) {
  if (!info || !value) return paramErr;
  GetSkinTrackLiveValue(info, position, value);
  return noErr;
}

// ---- Window frames and regions ----

int16_t GetThemeWindowRegion(int16_t kind, const Rect* contentRect, uint32_t state, const ThemeWindowMetrics* metrics,
                             uint32_t attributes, int16_t regionCode, RegionHandle region) {
  if (!contentRect || !region) return paramErr;
  // A result of -1 means the native look has no answer for this request, and the skin supplies the
  // region instead. Every other result counts as success and is dropped in favour of noErr. The
  // order of the two tests matters: the native call must not run for a skinned theme.
  if (IsThemeDrawnByHand() &&
      GetMacWindowRegion(kind, contentRect, state, metrics, attributes, regionCode, region) != -1)
    return noErr;
  GetSkinWindowRegion(kind, contentRect, state, metrics, attributes, regionCode, region);
  return noErr;
}

// contentRect is the content area, not the outer frame; the look works out the frame around it.
// titleProc may arrive null, and it is passed on unchecked.
int16_t DrawThemeWindowFrame(int16_t kind, const Rect* contentRect, uint32_t state, const ThemeWindowMetrics* metrics,
                             uint32_t attributes, WindowTitleDrawingProc titleProc, void* titleData) {
  if (!contentRect) return paramErr;
  ScopedThemeDrawingState saved;
  if (IsThemeDrawnByHand())
    OxelMacDrawThemeWindowFrame(kind, contentRect, state, metrics, attributes, titleProc, titleData);
  else
    DrawSkinWindowFrame(kind, contentRect, state, metrics, attributes, titleProc, titleData);
  return noErr;
}

int16_t DrawThemeTitleBarWidget(int16_t kind, const Rect* contentRect, uint32_t state, const ThemeWindowMetrics* metrics,
                                uint32_t attributes, int16_t widget) {
  if (!contentRect) return paramErr;
  ScopedThemeDrawingState saved;
  if (IsThemeDrawnByHand())
    OxelMacDrawThemeTitleBarWidget(kind, contentRect, state, metrics, attributes, widget);
  else
    DrawSkinTitleBarWidget(kind, contentRect, state, metrics, attributes, widget);
  return noErr;
}

// The skin's hit test serves every theme. The bool result leaves no room for paramErr, so null
// pointers are not reported here but passed on.
bool GetThemeWindowRegionHit(int16_t kind, const Rect* contentRect, uint32_t state, const ThemeWindowMetrics* metrics,
                             uint32_t attributes, Point point, int16_t* regionCode) {
  return HitTestSkinWindow(kind, contentRect, state, metrics, attributes, point, regionCode);
}

// Returns the skin's own result code, where most of the geometry calls here discard it and report
// noErr.
int16_t GetThemeStandaloneGrowBoxBounds(Point origin, int16_t direction, bool small, Rect* out) {
  if (!out) return paramErr;
  return GetSkinGrowBoxBounds(origin, direction, small, out);
}

int16_t DrawThemeStandaloneGrowBox(Point origin, int16_t direction, bool small, uint32_t state) {
  ScopedThemeDrawingState saved;
  if (IsThemeDrawnByHand())
    DrawMacGrowBox(origin, direction, small, state);
  else
    DrawSkinGrowBox(origin, direction, small, state);
  return noErr;
}

// The unnamed last argument is the state, which is ignored: the box looks the same active or
// inactive.
int16_t DrawThemeStandaloneNoGrowBox(Point origin, int16_t direction, bool small, uint32_t) {
  ScopedThemeDrawingState saved;
  if (IsThemeDrawnByHand())
    DrawMacNoGrowBox(origin, direction, small);
  else
    DrawSkinNoGrowBox(origin, direction, small);
  return noErr;
}

int16_t SetThemeWindowBackground(WindowRecord* window, int16_t brush, bool update) {
  int32_t size = 0;
  // The null data pointer means that nothing is copied out; the call only asks whether the current
  // theme holds a 'tbrh' item whose id is the brush number. If it does not, the window keeps the
  // background it had.
  if (GetCollectionItem(GetCurrentThemeCollection(), MakeTag("tbrh"), brush, &size, nullptr) != noErr)
    return themeNoBrushPictureErr;
  SetWindowThemeBrush(window, brush, update);
  return noErr;
}

// Shifts the caller's region in place, using the current port's origin, so the right port must be
// set first. If local (0, 0) lies at global h 100, v 50, the region moves right by 100 and down by
// 50. Calling it twice shifts it twice.
void RegionLocalToGlobal(RegionHandle region) {
  if (!region) return;
  Point origin{0, 0};
  LocalToGlobal(&origin);
  OffsetRgn(region, origin.h, origin.v);
}

// ---- Menus and tabs ----
// Every theme draws them through the skin, a hand-drawn one too.

int16_t DrawThemeMenuBarBackground(const Rect* bounds, uint32_t state) {
  // No argument is checked at this level, and the skin's result code goes straight back to the
  // caller.
  return DrawSkinMenuBarBackground(bounds, state);
}

// The unnamed uint32_t is accepted for the signature's sake and dropped; the skin never sees it.
int16_t DrawThemeMenuTitle(const Rect* menuBarRect, const Rect* titleRect, uint32_t state, uint32_t,
                           MenuTitleDrawingProc titleProc, void* titleData) {
  return DrawSkinMenuTitle(menuBarRect, titleRect, state, titleProc, titleData);
}

int16_t GetThemeMenuBarHeight(int16_t* height) {
  if (!height) return paramErr;
  *height = GetSkinMenuBarHeight();
  return noErr;
}

int16_t DrawThemeMenuBackground(const Rect* menuRect) { return DrawSkinMenuBackground(menuRect); }

int16_t DrawThemeMenuItem(const Rect* menuRect, const Rect* itemRect, int16_t virtualTop, int16_t virtualBottom,
                          uint32_t state, uint16_t itemKind, MenuItemDrawingProc itemProc, void* userData) {
  return DrawSkinMenuItem(menuRect, itemRect, virtualTop, virtualBottom, state, itemKind, itemProc, userData);
}

int16_t DrawThemeMenuSeparator(const Rect* rect) { return DrawSkinMenuSeparator(rect); }

int16_t GetThemeMenuSeparatorHeight(int16_t* height) {
  if (!height) return paramErr;
  *height = GetSkinMenuSeparatorHeight();
  return noErr;
}

// The skin writes the width and returns a code of its own here, unlike the two height calls, which
// store a returned number and report noErr.
int16_t GetThemeMenuTitleExtra(int16_t* width) {
  if (!width) return paramErr;
  return GetSkinMenuTitleExtra(width);
}

int16_t DrawThemeTabPane(const Rect* rect, uint32_t state) { return DrawSkinTabPane(rect, state); }

int16_t DrawThemeTab(const Rect* rect, int16_t style, int16_t direction, ThemeTabTitleDrawProc labelProc,
                     void* userData) {
  return DrawSkinTab(rect, style, direction, labelProc, userData);
}

// ---- Brushes, colours and metrics ----

int16_t GetThemeBrushAsColor(int16_t brush, int16_t depth, bool colorDevice, RGBColor* color) {
  if (!color) return paramErr;
  // A hand-drawn theme ignores brush, depth and colorDevice altogether, so an unknown brush number
  // still yields the window grey.
  if (IsThemeDrawnByHand()) {
    // The native look's window background grey, for every window brush.
    const float grey = NativeColors().windowBackground;
    // Turns a level from 0 to 1 into 16 bits, and the added half rounds to nearest: 0.5 gives
    // 32767.5 + 0.5 = 32768, and 1.0 gives 65535.5, cut to 65535. A level above 1 would not fit
    // the type.
    const auto v = static_cast<uint16_t>(grey * 65535.0f + 0.5f);
    *color = RGBColor{v, v, v};
  } else {
    *color = ThemeBrushColor(brush, depth, colorDevice);
  }
  return noErr;
}

// The result of GetThemeBrushAsColor can be ignored because its one failure is a null colour
// pointer, which cannot happen here. The foreground colour stays changed in the current port; a
// caller that needs the old one must save it.
int16_t SetThemePen(int16_t brush, int16_t depth, bool colorDevice) {
  RGBColor colour;
  GetThemeBrushAsColor(brush, depth, colorDevice, &colour);
  RGBForeColor(&colour);
  return noErr;
}

int16_t GetThemeTextColor(int16_t textColor, int16_t, bool, RGBColor* color) {
  if (!color) return paramErr;
  const NativeLookColors& c = NativeColors();
  const bool dark = IsThemeDark();
  // The starting colour is what a text colour missing from the switch ends up with: white on a
  // dark theme, black on a light one. Active dialog text, for instance, takes this path.
  uint32_t rgb = dark ? 0xFFFFFF : 0x000000;
  switch (textColor) {
    // The native look's table supplies these colours for skinned themes as well; nothing in this
    // call asks whether the theme is drawn by hand.
    case kThemeTextColorDocumentWindowTitleActive: case kThemeTextColorMovableModalWindowTitleActive:
    case kThemeTextColorUtilityWindowTitleActive: case kThemeTextColorPopupWindowTitleActive:
      rgb = c.titleTextActive;
      break;
    case kThemeTextColorDocumentWindowTitleInactive: case kThemeTextColorMovableModalWindowTitleInactive:
    case kThemeTextColorUtilityWindowTitleInactive: case kThemeTextColorPopupWindowTitleInactive:
      rgb = c.titleTextInactive;
      break;
    case kThemeTextColorPushButtonActive: case kThemeTextColorBevelButtonActive:
    case kThemeTextColorPopupButtonActive: case kThemeTextColorPlacardActive:
      rgb = c.labelActive;
      break;
    case kThemeTextColorPushButtonPressed: case kThemeTextColorBevelButtonPressed:
    case kThemeTextColorPopupButtonPressed: case kThemeTextColorPlacardPressed:
      rgb = c.labelPressed;
      break;
    // Inactive and disabled text shares one colour across dialogs, buttons, menus and tabs, so
    // changing labelInactive alters them all at once.
    case kThemeTextColorDialogInactive: case kThemeTextColorAlertInactive:
    case kThemeTextColorModelessDialogInactive: case kThemeTextColorWindowHeaderInactive:
    case kThemeTextColorPlacardInactive: case kThemeTextColorPushButtonInactive:
    case kThemeTextColorBevelButtonInactive: case kThemeTextColorPopupButtonInactive:
    case kThemeTextColorRootMenuDisabled: case kThemeTextColorMenuItemDisabled:
    case kThemeTextColorPopupLabelInactive: case kThemeTextColorTabFrontInactive:
    case kThemeTextColorTabNonFrontInactive:
      rgb = c.labelInactive;
      break;
    case kThemeTextColorRootMenuSelected: case kThemeTextColorMenuItemSelected: case kThemeTextColorTabFrontActive:
      rgb = 0xFFFFFF;  // on the "on" blue
      break;
    default: break;
  }
  // Widens 8 bits to 16 by repeating the byte, since 257 is 0x101: 0x80 becomes 0x8080 and 0xFF
  // becomes 0xFFFF, so full white stays full. The mask drops the higher channels still present
  // after the shift.
  auto channel = [](uint32_t v) { return static_cast<uint16_t>((v & 0xFF) * 257); };
  *color = RGBColor{channel(rgb >> 16), channel(rgb >> 8), channel(rgb)};
  return noErr;
}

int16_t SetThemeTextColor(int16_t textColor, int16_t depth, bool colorDevice) {
  RGBColor colour;
  GetThemeTextColor(textColor, depth, colorDevice, &colour);
  RGBForeColor(&colour);
  return noErr;
}

// Metrics are in pixels. Most are the same for every look; those that test byHand follow the
// differing sizes of the native and skin drawing.
int16_t GetThemeMetric(int16_t metric, int32_t* value) {
  if (!value) return paramErr;
  const bool byHand = IsThemeDrawnByHand();
  // Left unset on purpose of the switch: each case must assign v before its break, and the default
  // returns before v is read.
  int32_t v;
  switch (metric) {
    case kThemeMetricScrollBarWidth: v = 15; break;
    case kThemeMetricSmallScrollBarWidth: v = 11; break;
    case kThemeMetricCheckBoxHeight: case kThemeMetricRadioButtonHeight: v = byHand ? 14 : 12; break;
    case kThemeMetricEditTextWhitespace: v = 3; break;
    // The outsets say how far a frame reaches beyond the rectangle it is drawn around, so they
    // have to follow the look. A focus ring needs 4 pixels by hand but 1 in a skin.
    case kThemeMetricEditTextFrameOutset: v = byHand ? 2 : 3; break;
    case kThemeMetricListBoxFrameOutset: v = byHand ? 1 : 2; break;
    case kThemeMetricFocusRectOutset: v = byHand ? 4 : 1; break;
    case kThemeMetricScrollBarOverlap: v = 0; break;
    case kThemeMetricLargeTabHeight: v = 22; break;
    case kThemeMetricSmallTabHeight: v = 18; break;
    case kThemeMetricPushButtonHeight: v = 20; break;
    case kThemeMetricMenuSeparatorHeight: v = 2; break;
    case kThemeMetricMenuTitleExtra: v = 14; break;
    // A fixed number, while GetThemeMenuBarHeight asks the skin. Changing one does not change the
    // other, and the same goes for the separator height and the title extra above.
    case kThemeMetricMenuBarHeight: v = 22; break;
    case kThemeMetricTitleBarHeight: {
      Rect insets;
      // The title bar height is read from the skin as the top inset of a document window frame,
      // for hand-drawn themes too.
      GetSkinFrameInsets(kThemeDocumentWindow, false, &insets);
      v = insets.top;
      break;
    }
    case kThemeMetricPopupButtonHeight: v = 20; break;
    case kThemeMetricSliderThumbSize: v = 16; break;
    // An unknown metric still writes 0, so a caller that ignores paramErr does not use an
    // uninitialised number.
    default: *value = 0; return paramErr;
  }
  *value = v;
  return noErr;
}

// ---- Fonts and text ----

int16_t GetThemeFont(int16_t fontKind, int16_t, char* name, int32_t nameSize, int16_t* size, uint8_t* style) {
  // These defaults, an empty name at 11 pixels in plain style, are what the caller gets if the
  // descriptor lookup fills nothing in, because its result is not examined.
  char alias[kThemeFontNameSize] = {0};
  int16_t pixels = 11;
  uint16_t face = 0;
  GetThemeFontDescriptor(GetCurrentThemeCollection(), fontKind, alias, &pixels, &face);
  // Cuts a long name to fit and always terminates it. The size test comes first because a negative
  // nameSize would turn into a huge size_t.
  if (name && nameSize > 0) std::snprintf(name, static_cast<size_t>(nameSize), "%s", alias);
  if (size) *size = pixels;
  // Only the low 8 bits of the face fit the caller's style byte: 0x0101 would arrive as 0x01.
  if (style) *style = static_cast<uint8_t>(face);
  return noErr;
}

// kThemeCurrentPortFont means that the port already has the wanted font, so nothing is touched.
// Any other kind changes the port's font for good, which is why the text calls below hold a saved
// state around it.
int16_t UseThemeFont(int16_t fontKind, int16_t) {
  if (fontKind == kThemeCurrentPortFont) return noErr;
  return SetPortThemeFont(fontKind);
}

int16_t DrawThemeTextBox(const uint16_t* text, int32_t length, int16_t fontKind, uint32_t, bool wrapToWidth,
                         const Rect* box, int16_t just, void*) {
  if (!box) return paramErr;
  ScopedThemeDrawingState saved;
  UseThemeFont(fontKind, 0);
  if (!text || length <= 0) return noErr;
  Rect bounds = *box;
  // Unwrapped text with justification 0 gets a right edge far beyond the box, so the line is not
  // broken at the box's width: a box from 10 to 110 becomes 10 to 32000, still within 16 bits.
  // Other justifications keep the real edge, which they need for aligning.
  if (!wrapToWidth && just == 0) bounds.right = 32000;
  // The converter sizes the UTF-8 buffer itself (up to 3 bytes per unit), so
  // text beyond Latin-1 cannot overflow it.
  int32_t bytes = 0;
  char* utf8 = Utf16ToUtf8(text, 0, length, &bytes);
  if (!utf8) return noErr;
  // The host may not provide this entry. Nothing is drawn then, but the call still reports noErr,
  // and the buffer is released either way.
  if (auto draw = ThemeHost().TETextBoxEx) draw(utf8, bytes, nullptr, &bounds, true, true, just, 4);
  ReleaseScratchBuffer(utf8);
  return noErr;
}

namespace {
// Made by the first measurement and reused by later ones. If creating it fails it stays null, so
// the next call tries again.
GraphicsPort* gMeasuringPort = nullptr;  // 1 x 1, kept for the process
}  // namespace

// size is both input and output: on entry its h and v give the box to lay out in, on return the
// measured size. A caller must therefore fill it in before each call, above all h when wrapping.
int16_t GetThemeTextDimensions(const uint16_t* text, int32_t length, int16_t fontKind, uint32_t, bool wrapToWidth,
                               Point* size, int16_t* baseline) {
  if (!size) return paramErr;
  if (!gMeasuringPort) gMeasuringPort = NewOffscreenPort(1, 1, 32, 1);
  if (!gMeasuringPort) return memFullErr;
  // Measuring selects a font, so it is done in the private port and the caller's port keeps its
  // own settings.
  ScopedPort savedWorld(gMeasuringPort);
  {
    // The inner block ends before savedWorld does, so the drawing state is put back while the
    // measuring port is still current. Restoring after the switch would write it into the caller's
    // port.
    ScopedThemeDrawingState saved;
    const Rect box = R(0, 0, size->h, size->v);
    UseThemeFont(fontKind, 0);
    int16_t width = 0, height = 0, base = 0;
    // Null or empty text makes no string, so the zeros set above stand: the height and baseline
    // come back as 0 and the call succeeds.
    EncodedString* string = (text && length > 0) ? NewUnicodeString(0, text, length) : nullptr;
    if (string) {
      LayoutUnicodeTextBox(false, string, wrapToWidth, &box, 0, &width, &height, &base);
      DisposeEncodedString(string);
    }
    // When wrapping, the caller's width stays as given and only the height is measured.
    if (!wrapToWidth) size->h = width;
    size->v = height;
    if (baseline) *baseline = base;
  }
  return noErr;
}

// ---- Other calls ----

int16_t GetDialogItemAsControl(WindowRecord* dialog, int16_t item, Handle* control) {
  // Cleared first, so that a missing host entry leaves a null handle beside paramErr. The host
  // entry itself receives control even when it is null.
  if (control) *control = nullptr;
  if (auto get = ThemeHost().GetDialogItemHandle) return get(dialog, item, control);
  return paramErr;
}

void ThemeIdleHook() {}
