// Menus and tabs in the native look's colours. The look gives them no
// colours of their own: backgrounds take the window background, the
// chosen title or item the "on" blue, frames the list-box grey (the dark
// edit-text grey in the dark look, where the list-box grey glares).
#include <algorithm>

#include "graphics/colors/colors.h"
#include "graphics/float/smooth_shapes.h"
#include "graphics/graphics_port.h"
#include "themes/native/native_colors.h"
#include "themes/native/native_look.h"
#include "themes/native/native_support.h"

namespace {

// Multiplying by 257 copies the byte into both halves of the 16-bit channel, so 0x80 becomes
// 0x8080 and 0xFF reaches the full 0xFFFF. The mask drops the higher channels that the shift
// leaves in place.
RGBColor ToRGBColor(uint32_t rgb) {
  auto channel = [](uint32_t v) { return static_cast<uint16_t>((v & 0xFF) * 257); };
  return RGBColor{channel(rgb >> 16), channel(rgb >> 8), channel(rgb)};
}

// Compares addresses, not contents: a copy of the dark table would count as light here.
bool IsDark() { return &NativeColors() == &kNativeDark; }

// The selected state is tested first because its ink must show on the blue of FillSelection in
// both looks. States other than selected and disabled take plain black or white.
uint32_t TextInk(uint32_t state) {
  if (state == kThemeMenuSelected) return 0xFFFFFF;
  if (state == kThemeMenuDisabled) return NativeColors().labelInactive;
  return IsDark() ? 0xFFFFFF : 0x000000;
}

// The text procedures draw in content coordinates with the ink set.
void CallTextProc(WindowTitleDrawingProc proc, const Rect& rect, uint32_t ink, void* data) {
  // Returning before the state is saved leaves the port untouched when there is no text to draw.
  if (!proc) return;
  // Starts null so that the restore below runs only if a state was really handed back. The
  // procedure may change pen and colours freely in between.
  ThemeDrawingState saved = nullptr;
  GetThemeDrawingState(&saved);
  const RGBColor fore = ToRGBColor(ink);
  RGBForeColor(&fore);
  proc(&rect, 24, true, data);
  if (saved) SetThemeDrawingState(saved, true);
}

// Expects structure coordinates, so callers pass the rectangle through ToStructure first. The
// single colour goes to FillNative as a one-element array.
void FillSelection(const Rect& r) {
  const uint32_t blue = NativeColors().widgetActiveOn;
  FillNative(kSmoothRect, r, 0, &blue, 1);
}

}  // namespace

void DrawMacMenuBarBackground(const Rect* bounds, uint32_t) {
  if (!bounds) return;
  NativeDrawScope scope(true);
  const NativeLookColors& c = NativeColors();
  const Rect r = ToStructure(*bounds);
  FillNativeGreys(kSmoothRect, r, 0, &c.windowBackground, 1);
  // Half a pixel up puts the line on the centre of the last row: with bottom 20, y is 19.5 and a
  // line of width 1 covers 19 to 20, inside the bar.
  const float y = float(r.bottom) - 0.5f;
  LineNative(float(r.left), y, float(r.right), y, 1, GreyRGB(c.listBoxFrame));
  MarkDirty(r);
}

// Works in two steps. The background is drawn in structure mode inside the inner block. The
// block's end restores the port, and only then does the title procedure run, with the unshifted
// content rectangle. Dropping the braces would run the procedure while structure mode is still on.
void DrawMacMenuTitle(const Rect* titleRect, uint32_t state, MenuTitleDrawingProc titleProc, void* titleData) {
  if (!titleRect) return;
  {
    NativeDrawScope scope(true);
    const Rect r = ToStructure(*titleRect);
    if (state == kThemeMenuSelected)
      FillSelection(r);
    else
      FillNativeGreys(kSmoothRect, r, 0, &NativeColors().windowBackground, 1);
    MarkDirty(r);
  }
  CallTextProc(titleProc, *titleRect, TextInk(state), titleData);
}

void DrawMacMenuBackground(const Rect* menuRect) {
  if (!menuRect) return;
  NativeDrawScope scope(true);
  const NativeLookColors& c = NativeColors();
  const Rect r = ToStructure(*menuRect);
  // The fill comes before the frame, since both use the same rectangle and the fill would
  // otherwise cover the frame.
  FillNativeGreys(kSmoothRect, r, 0, &c.windowBackground, 1);
  FrameNative(kSmoothRect, r, 0, 1, GreyRGB(IsDark() ? c.editTextInner : c.listBoxFrame));
  MarkDirty(r);
}

// Follows the same two steps as DrawMacMenuTitle: the scope must close before the item procedure
// draws, because that procedure gets itemRect in content coordinates, not r.
void DrawMacMenuItem(const Rect* itemRect, uint32_t state, MenuItemDrawingProc itemProc, void* userData) {
  if (!itemRect) return;
  {
    NativeDrawScope scope(true);
    const Rect r = ToStructure(*itemRect);
    if (state == kThemeMenuSelected)
      FillSelection(r);
    else
      FillNativeGreys(kSmoothRect, r, 0, &NativeColors().windowBackground, 1);
    MarkDirty(r);
  }
  CallTextProc(itemProc, *itemRect, TextInk(state), userData);
}

void DrawMacMenuSeparator(const Rect* rect) {
  if (!rect) return;
  NativeDrawScope scope(true);
  const NativeLookColors& c = NativeColors();
  const Rect r = ToStructure(*rect);
  FillNativeGreys(kSmoothRect, r, 0, &c.windowBackground, 1);
  // The sum is halved as a float to keep the half pixel: top 10 and bottom 21 give 15.5, the
  // centre of the middle row. The line then stops one pixel short of each side.
  const float y = float(r.top + r.bottom) / 2;
  LineNative(float(r.left + 1), y, float(r.right - 1), y, 1, GreyRGB(IsDark() ? c.editTextInner : c.listBoxFrame));
  MarkDirty(r);
}

void DrawMacTabPane(const Rect* rect, uint32_t state) {
  // The rectangle is passed on in content coordinates, and no scope is opened here.
  if (rect) OxelMacDrawThemeBox(false, false, rect, false, kSkinPrimaryGroup, state, 0);
}

void DrawMacTab(const Rect* rect, int16_t style, int16_t direction, ThemeTabTitleDrawProc labelProc,
                void* userData) {
  if (!rect) return;
  // Front and state are worked out separately, so a tab can be both. kThemeTabFrontUnavailable
  // gives front true and state inactive: the shape is drawn with value 1, but the label takes the
  // inactive ink because that test comes first.
  const bool front = style == kThemeTabFront || style == kThemeTabFrontInactive || style == kThemeTabFrontUnavailable;
  uint32_t state = kThemeStateActive;
  if (style == kThemeTabNonFrontPressed) state = kThemeStatePressed;
  // Inactive and unavailable styles share one state, so they look the same here. The label
  // procedure still gets the original style and can tell them apart.
  if (style == kThemeTabNonFrontInactive || style == kThemeTabFrontInactive || style == kThemeTabNonFrontUnavailable ||
      style == kThemeTabFrontUnavailable)
    state = kThemeStateInactive;
  {
    NativeDrawScope scope(true);
    const Rect r = ToStructure(*rect);
    DrawMacWidgetShape(kMacShapeTab, state, front ? 1 : 0, &r, -1, 3);
  }
  if (!labelProc) return;
  const NativeLookColors& c = NativeColors();
  const uint32_t ink = state == kThemeStateInactive ? c.labelInactive
                       : front                      ? 0xFFFFFF  // on the "on" blue
                                                    : c.labelActive;
  ThemeDrawingState saved = nullptr;
  GetThemeDrawingState(&saved);
  const RGBColor fore = ToRGBColor(ink);
  RGBForeColor(&fore);
  // A negative outset shrinks: a tab from 10 to 50 gives a label from 12 to 48. It starts from the
  // content rectangle because the structure scope has already closed.
  const Rect label = Outset(*rect, -2);
  labelProc(&label, style, direction, 24, true, userData);
  if (saved) SetThemeDrawingState(saved, true);
}
