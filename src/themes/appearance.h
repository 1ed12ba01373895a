// The appearance calls: one call per themed thing to draw or measure. The
// window, control, menu, dialog and list managers and the text editor draw
// their widgets only through these. Each call chooses between the native
// look (themes/native) and the skin engine (themes/skins), which draws the
// built-in look where the theme lacks pieces. Results: 0 for success. Main thread
// only; every drawing call leaves the current port's drawing state as it
// found it.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "graphics/drawing/theme_background.h"  // SetThemeBackground and the brush numbers
#include "graphics/regions/region_engine.h"

struct WindowRecord;  // ui/windows/window_record.h

constexpr int16_t themeNoBrushPictureErr = -30560;

// ---- Theme states and draw records ----

enum : uint32_t {
  kThemeStateInactive = 0,
  kThemeStateActive = 1,
  kThemeStatePressed = 2,
  kThemeStateRollover = 4,  // drawing only: active and under the mouse
};

// Adornment bits of ThemeButtonDrawInfo.
enum : uint16_t {
  kThemeAdornmentDefault = 1 << 0,
  kThemeAdornmentFocus = 1 << 2,
  kThemeAdornmentRollover = 1 << 6,
};

enum : uint16_t { kThemeButtonOff = 0, kThemeButtonOn = 1, kThemeButtonMixed = 2 };

struct ThemeButtonDrawInfo {
  uint32_t state;       // 0 inactive, 1 active, 2 pressed
  uint16_t value;       // 0 off, 1 on, 2 mixed
  uint16_t adornment;   // kThemeAdornment... bits
};

// Button kinds of DrawThemeButton.
enum : int16_t {
  kThemePushButton = 0,
  kThemeCheckBox = 1,
  kThemeRadioButton = 2,
  kThemeBevelButton = 3,
  kThemePopupButton = 5,
  kThemeSmallBevelButton = 8,
  kThemeLargeBevelButton = 9,
  kThemeSmallCheckBox = 13,
  kThemeSmallRadioButton = 14,
  kThemeRoundedBevelButton = 15,
  kThemeNormalPopupButton = 17,  // 17 and 18 draw as 5
  kThemeSmallPopupButton = 18,
  kThemeMiniCheckBox = 19,
  kThemeMiniRadioButton = 20,
  kThemePushButtonSmall = 26,
  kThemePushButtonMini = 27,
  kThemeRoundButton = 34,
};

// Track kinds of ThemeTrackDrawInfo.
enum : int16_t {
  kThemeScrollBar = 0,
  kThemeSmallScrollBar = 1,
  kThemeSlider = 2,
  kThemeProgressBar = 3,
  kThemeSmallSlider = 6,
};

// ThemeTrackDrawInfo attributes and enable states.
enum : uint16_t { kThemeTrackHorizontal = 1 << 0, kThemeTrackRightToLeft = 1 << 1 };
enum : uint8_t { kThemeTrackActive = 0, kThemeTrackDisabled = 1, kThemeTrackNothingToScroll = 2 };

// Scroll bar press state bits (trackInfo.scrollbar.pressState).
enum : uint8_t {
  kThemeLeftOutsideArrowPressed = 0x01,  // the arrow before
  kThemeThumbPressed = 0x08,             // with 0x80: the thumb is under the mouse
  kThemeRightOutsideArrowPressed = 0x40, // the arrow after
  kThemeArrowsUnderMouse = 0x80,         // the bits above name the part under the mouse
};

// Part codes of the track hit tests.
enum : int16_t {
  kThemeNoPart = 0,
  kThemeArrowBeforePart = 20,
  kThemeArrowAfterPart = 21,
  kThemePageBeforePart = 22,
  kThemePageAfterPart = 23,
  kThemeThumbPart = 129,
};

struct ThemeTrackDrawInfo {
  int16_t kind;  // 0, 1 scroll bars; 2, 6 sliders; other kinds other tracks
  Rect bounds;
  int32_t min;
  int32_t max;
  int32_t value;
  uint16_t attributes;  // kThemeTrack... bits
  uint8_t enableState;  // 0 active, 2 nothing to scroll, other values inactive
  union {
    struct {
      int32_t viewsize;
      uint8_t pressState;
    } scrollbar;
    struct {
      uint8_t thumbDir;
      uint8_t pressState;
    } slider;
    uint8_t bytes[8];
  } trackInfo;
};

// Window kinds (the skin element ids 0 to 9) and attributes.
enum : int16_t {
  kThemeDocumentWindow = 0,
  kThemeDialogWindow = 1,
  kThemeMovableDialogWindow = 2,
  kThemeAlertWindow = 3,
  kThemeMovableAlertWindow = 4,
  kThemePlainDialogWindow = 5,
  kThemeShadowDialogWindow = 6,
  kThemePopupWindow = 7,
  kThemeUtilityWindow = 8,
  kThemeUtilitySideWindow = 9,
};
enum : uint32_t {
  kThemeWindowHasGrow = 0x1,
  kThemeWindowHasHorizontalZoom = 0x8,
  kThemeWindowHasVerticalZoom = 0x10,
  kThemeWindowHasFullZoom = 0x18,
  kThemeWindowHasCloseBox = 0x20,
  kThemeWindowHasCollapseBox = 0x40,
  kThemeWindowHasTitleText = 0x80,
  kThemeWindowIsCollapsed = 0x100,
  kThemeWindowAlternateZoom = 0x200,   // draws widget 4 in place of 1
  kThemeWindowCloseBoxModified = 0x400,
  kThemeWindowHasProxyIcon = 0x800,
};
// Title-bar widgets.
enum : int16_t {
  kThemeWidgetCloseBox = 0,
  kThemeWidgetZoomBox = 1,
  kThemeWidgetCollapseBox = 2,
  kThemeWidgetTitleIcon = 3,
  kThemeWidgetAlternateZoom = 4,
};
// Window region codes.
enum : int16_t {
  kThemeTitleBarRgn = 0,
  kThemeTitleTextRgn = 1,
  kThemeCloseBoxRgn = 2,
  kThemeZoomBoxRgn = 3,
  kThemeDragRgn = 5,
  kThemeGrowRgn = 6,
  kThemeCollapseBoxRgn = 7,
  kThemeTitleProxyIconRgn = 8,
  kThemeStructureRgn = 32,
  kThemeContentRgn = 33,
  kThemeUpdateRgn = 34,
};

struct ThemeWindowMetrics {
  uint16_t metricSize;
  int16_t titleHeight;
  int16_t titleWidth;
  int16_t popupTabOffset;
  int16_t popupTabWidth;
  uint16_t popupTabPosition;
};

// Menu states, item kinds and tab styles.
enum : uint32_t { kThemeMenuActive = 0, kThemeMenuSelected = 1, kThemeMenuDisabled = 3 };
enum : uint16_t { kThemeMenuItemPlain = 0, kThemeMenuItemHierarchical = 1, kThemeMenuItemScrollUpArrow = 2,
                  kThemeMenuItemScrollDownArrow = 3 };
enum : int16_t {
  kThemeTabNonFront = 0,
  kThemeTabNonFrontPressed = 1,
  kThemeTabNonFrontInactive = 2,
  kThemeTabFront = 3,
  kThemeTabFrontInactive = 4,
  kThemeTabNonFrontUnavailable = 5,
  kThemeTabFrontUnavailable = 6,
};
enum : int16_t { kThemeTabNorth = 0, kThemeTabSouth = 1, kThemeTabEast = 2, kThemeTabWest = 3 };

// What the skin reads of the menu item it draws: the menu manager's item
// data for DrawThemeMenuItem begins with this record.
struct ThemeMenuItemInfo {
  const char* text;          // UTF-8, or null; a first '-' marks a separator
  Rect rect;                 // where the item is drawn
  uint8_t iconNumber;        // the icon's resource id is iconNumber + 256; 0 none
  uint8_t iconKind;          // the item's key equivalent: 0x1E 'SICN', 0x1D a 16 x 16 icon, 0x1B submenu
  struct GraphicsPort* iconImage;  // an offscreen image of the item, or null
  uint8_t markChar;          // 0 none, 0x12 the check mark
};
enum : uint8_t { kThemeMenuIconSubmenu = 0x1B, kThemeMenuIconReduced = 0x1D, kThemeMenuIconSmall = 0x1E };

// Theme font kinds.
enum : int16_t {
  kThemeSystemFont = 0,
  kThemeSmallSystemFont = 1,
  kThemeSmallEmphasizedSystemFont = 2,
  kThemeViewsFont = 3,
  kThemeEmphasizedSystemFont = 4,
  kThemeApplicationFont = 5,
  kThemeLabelFont = 6,
  kThemeMenuTitleFont = 100,
  kThemeMenuItemFont = 101,
  kThemeMenuItemMarkFont = 102,
  kThemeMenuItemCmdKeyFont = 103,
  kThemeWindowTitleFont = 104,
  kThemePushButtonFont = 105,
  kThemeUtilityWindowTitleFont = 106,
  kThemeAlertHeaderFont = 107,
  kThemeTabTitleFont = 150,
  kThemeCurrentPortFont = 200,
};

// ---- Procedures the callers give ----
// Depth is 24 and the colour flag true on this platform.
using ThemeEraseProc = void (*)(const Rect* bounds, void* userData, int16_t depth, bool colorDevice);
using ThemeButtonDrawProc = void (*)(const Rect* bounds, int16_t kind, const ThemeButtonDrawInfo* info,
                                     void* userData, int16_t depth, bool colorDevice);
// Window titles, menu titles and menu items.
using WindowTitleDrawingProc = void (*)(const Rect* bounds, int16_t depth, bool colorDevice, void* titleData);
using MenuTitleDrawingProc = WindowTitleDrawingProc;
using MenuItemDrawingProc = WindowTitleDrawingProc;
using ThemeTabTitleDrawProc = void (*)(const Rect* bounds, int16_t style, int16_t direction, int16_t depth,
                                       bool colorDevice, void* userData);

// ---- Saved drawing state ----

// A pointer block ('AaP1'): a snapshot of the current port's drawing fields.
struct ThemeDrawingStateRecord {
  uint16_t penMode;
  uint16_t textMode;
  int16_t textFont;
  uint16_t textFace;
  float textSize;  // as the port keeps it
  Pattern backPattern;
  Pattern penPattern;
  Handle backPixPat;  // copies (CopyPixPat), or null
  Handle penPixPat;
  Point penLocation;
  float penLocationF[2];
  float penSizeF[2];
  RGBColor foreColor;
  RGBColor backColor;
  // Beyond the classic record, so that a restore leaves the port exactly as
  // it was: the integer pen size and the colours' classic constants and
  // indices, which the colour calls also change.
  Point penSize;
  int32_t foreConstant;
  int32_t backConstant;
  uint32_t foreIndex;
  uint32_t backIndex;
  uint16_t foreAlpha;
  uint16_t backAlpha;
};
using ThemeDrawingState = ThemeDrawingStateRecord*;

int16_t GetThemeDrawingState(ThemeDrawingState* state);
int16_t SetThemeDrawingState(ThemeDrawingState state, bool dispose);
// White background, black foreground, white back pattern, pen mode 8, pen
// 1 x 1, black pen pattern, text mode 1.
int16_t NormalizeThemeDrawingState();

// Saves the port's drawing state for a scope and puts it back at its end;
// with `normalise` the scope also starts from the normalised state.
class ScopedThemeDrawingState {
 public:
  explicit ScopedThemeDrawingState(bool normalise = false) {
    GetThemeDrawingState(&state_);
    if (normalise) NormalizeThemeDrawingState();
  }
  ~ScopedThemeDrawingState() {
    if (state_) SetThemeDrawingState(state_, true);
  }
  ScopedThemeDrawingState(const ScopedThemeDrawingState&) = delete;
  ScopedThemeDrawingState& operator=(const ScopedThemeDrawingState&) = delete;

 private:
  ThemeDrawingState state_ = nullptr;
};

// ---- Buttons ----
int16_t DrawThemeButton(const Rect* bounds, int16_t kind, const ThemeButtonDrawInfo* newInfo,
                        const ThemeButtonDrawInfo* prevInfo, ThemeEraseProc eraseProc,
                        ThemeButtonDrawProc labelProc, void* userData);
// The label rectangle of a button.
int16_t GetThemeButtonRegion(const Rect* bounds, int16_t kind, const ThemeButtonDrawInfo* info, Rect* out);
int16_t GetThemeButtonContentBounds(const Rect* bounds, int16_t kind, const ThemeButtonDrawInfo* info,
                                    Rect* out);
int16_t DrawThemePopupArrow(const Rect* bounds, int16_t orientation, int16_t size, uint32_t state,
                            ThemeEraseProc eraseProc, void* userData);

// ---- Frames ----
int16_t DrawThemeEditTextFrame(const Rect* rect, uint32_t state);
int16_t DrawThemeListBoxFrame(const Rect* rect, uint32_t state);
// The focus ring around a rectangle (on: drawn; off: the background drawn
// over it).
int16_t DrawThemeFocusRect(const Rect* rect, bool hasFocus);
int16_t DrawThemePrimaryGroup(const Rect* rect, uint32_t state);

// ---- Tracks: scroll bars, sliders, progress bars ----
int16_t DrawThemeTrack(const ThemeTrackDrawInfo* info, RegionHandle ghostRgn, ThemeEraseProc eraseProc,
                       void* userData);
int16_t DrawThemeScrollBarArrows(const Rect* bounds, uint8_t enableState, uint8_t pressState, bool horizontal,
                                 Rect* trackBounds);
bool HitTestThemeTrack(const ThemeTrackDrawInfo* info, Point point, int16_t* part);
int16_t GetThemeTrackBounds(const ThemeTrackDrawInfo* info, Rect* out);
int16_t GetThemeTrackThumbRgn(const ThemeTrackDrawInfo* info, RegionHandle region);
int16_t GetThemeTrackDragRect(const ThemeTrackDrawInfo* info, Rect* out);
// The thumb's pixel offset for the value, moved by `offset`, 0 .. L - 1;
// and back: the value for a thumb offset, min .. max.
int16_t GetThemeTrackThumbPosition(const ThemeTrackDrawInfo* info, Point offset, int32_t* position);
int16_t GetThemeTrackLiveValue(const ThemeTrackDrawInfo* info, int32_t position, int32_t* value);
int16_t GetThemeScrollBarTrackRect(const Rect* bounds, uint8_t enableState, uint8_t pressState, bool horizontal,
                                   Rect* trackBounds);
bool HitTestThemeScrollBarArrows(const Rect* bounds, uint8_t enableState, uint8_t pressState, bool horizontal,
                                 Point point, Rect* trackBounds, int16_t* part);

// ---- Window frames ----
int16_t GetThemeWindowRegion(int16_t kind, const Rect* contentRect, uint32_t state,
                             const ThemeWindowMetrics* metrics, uint32_t attributes, int16_t regionCode,
                             RegionHandle region);
int16_t DrawThemeWindowFrame(int16_t kind, const Rect* contentRect, uint32_t state,
                             const ThemeWindowMetrics* metrics, uint32_t attributes,
                             WindowTitleDrawingProc titleProc, void* titleData);
int16_t DrawThemeTitleBarWidget(int16_t kind, const Rect* contentRect, uint32_t state,
                                const ThemeWindowMetrics* metrics, uint32_t attributes, int16_t widget);
// True when a region was hit; the code in `regionCode`.
bool GetThemeWindowRegionHit(int16_t kind, const Rect* contentRect, uint32_t state,
                             const ThemeWindowMetrics* metrics, uint32_t attributes, Point point,
                             int16_t* regionCode);
int16_t DrawThemeStandaloneGrowBox(Point origin, int16_t direction, bool small, uint32_t state);
int16_t DrawThemeStandaloneNoGrowBox(Point origin, int16_t direction, bool small, uint32_t state);
int16_t GetThemeStandaloneGrowBoxBounds(Point origin, int16_t direction, bool small, Rect* out);
// -30560 when the theme has no brush picture for the brush; the window's
// brush is then left as it was.
int16_t SetThemeWindowBackground(WindowRecord* window, int16_t brush, bool update);
// Offsets the region by the current port's origin in screen coordinates.
void RegionLocalToGlobal(RegionHandle region);

// ---- Menus ----
int16_t DrawThemeMenuBarBackground(const Rect* bounds, uint32_t state);
int16_t DrawThemeMenuTitle(const Rect* menuBarRect, const Rect* titleRect, uint32_t state, uint32_t attributes,
                           MenuTitleDrawingProc titleProc, void* titleData);
int16_t GetThemeMenuBarHeight(int16_t* height);
int16_t DrawThemeMenuBackground(const Rect* menuRect);
// userData: null, or data that begins with a ThemeMenuItemInfo.
int16_t DrawThemeMenuItem(const Rect* menuRect, const Rect* itemRect, int16_t virtualTop, int16_t virtualBottom,
                          uint32_t state, uint16_t itemKind, MenuItemDrawingProc itemProc, void* userData);
int16_t DrawThemeMenuSeparator(const Rect* rect);
int16_t GetThemeMenuSeparatorHeight(int16_t* height);  // 2
int16_t GetThemeMenuTitleExtra(int16_t* width);        // 14

// ---- Tabs ----
int16_t DrawThemeTabPane(const Rect* rect, uint32_t state);
int16_t DrawThemeTab(const Rect* rect, int16_t style, int16_t direction, ThemeTabTitleDrawProc labelProc,
                     void* userData);

// ---- Fonts and text ----
// The theme font of a kind with the built-in fallbacks: name (C string, cut
// to nameSize - 1 bytes), size in points and face. Always 0.
int16_t GetThemeFont(int16_t fontKind, int16_t script, char* name, int32_t nameSize, int16_t* size,
                     uint8_t* style);
// Makes the kind's font, size and face the current port's.
int16_t UseThemeFont(int16_t fontKind, int16_t script);
// `text` is UTF-16 (`length` units). Draws into `box` through the text
// editor's box drawing; a box of one line when not wrapping and justified
// left (just 0).
int16_t DrawThemeTextBox(const uint16_t* text, int32_t length, int16_t fontKind, uint32_t state, bool wrapToWidth,
                         const Rect* box, int16_t just, void* context);
// In: size.h the width to wrap to. Out: size.h the width (unchanged when
// wrapping), size.v the height; the first line's baseline when asked.
int16_t GetThemeTextDimensions(const uint16_t* text, int32_t length, int16_t fontKind, uint32_t state,
                               bool wrapToWidth, Point* size, int16_t* baseline);

// ---- Brushes, text colours and metrics ----
// The brush's colour (the built-in look's greys until themes carry brush
// pictures); SetThemePen makes it the pen's colour.
int16_t GetThemeBrushAsColor(int16_t brush, int16_t depth, bool colorDevice, RGBColor* color);
int16_t SetThemePen(int16_t brush, int16_t depth, bool colorDevice);
// Text colours of the look.
enum : int16_t {
  kThemeTextColorDialogActive = 1,
  kThemeTextColorDialogInactive = 2,
  kThemeTextColorAlertActive = 3,
  kThemeTextColorAlertInactive = 4,
  kThemeTextColorModelessDialogActive = 5,
  kThemeTextColorModelessDialogInactive = 6,
  kThemeTextColorWindowHeaderActive = 7,
  kThemeTextColorWindowHeaderInactive = 8,
  kThemeTextColorPlacardActive = 9,
  kThemeTextColorPlacardInactive = 10,
  kThemeTextColorPlacardPressed = 11,
  kThemeTextColorPushButtonActive = 12,
  kThemeTextColorPushButtonInactive = 13,
  kThemeTextColorPushButtonPressed = 14,
  kThemeTextColorBevelButtonActive = 15,
  kThemeTextColorBevelButtonInactive = 16,
  kThemeTextColorBevelButtonPressed = 17,
  kThemeTextColorPopupButtonActive = 18,
  kThemeTextColorPopupButtonInactive = 19,
  kThemeTextColorPopupButtonPressed = 20,
  kThemeTextColorIconLabel = 21,
  kThemeTextColorListView = 22,
  kThemeTextColorDocumentWindowTitleActive = 23,
  kThemeTextColorDocumentWindowTitleInactive = 24,
  kThemeTextColorMovableModalWindowTitleActive = 25,
  kThemeTextColorMovableModalWindowTitleInactive = 26,
  kThemeTextColorUtilityWindowTitleActive = 27,
  kThemeTextColorUtilityWindowTitleInactive = 28,
  kThemeTextColorPopupWindowTitleActive = 29,
  kThemeTextColorPopupWindowTitleInactive = 30,
  kThemeTextColorRootMenuActive = 31,
  kThemeTextColorRootMenuSelected = 32,
  kThemeTextColorRootMenuDisabled = 33,
  kThemeTextColorMenuItemActive = 34,
  kThemeTextColorMenuItemSelected = 35,
  kThemeTextColorMenuItemDisabled = 36,
  kThemeTextColorPopupLabelActive = 37,
  kThemeTextColorPopupLabelInactive = 38,
  kThemeTextColorTabFrontActive = 39,
  kThemeTextColorTabNonFrontActive = 40,
  kThemeTextColorTabNonFrontPressed = 41,
  kThemeTextColorTabFrontInactive = 42,
  kThemeTextColorTabNonFrontInactive = 43,
};
int16_t GetThemeTextColor(int16_t textColor, int16_t depth, bool colorDevice, RGBColor* color);
int16_t SetThemeTextColor(int16_t textColor, int16_t depth, bool colorDevice);
// Sizes of the look, in pixels; -50 for an unknown metric.
enum : int16_t {
  kThemeMetricScrollBarWidth = 0,
  kThemeMetricSmallScrollBarWidth = 1,
  kThemeMetricCheckBoxHeight = 2,
  kThemeMetricRadioButtonHeight = 3,
  kThemeMetricEditTextWhitespace = 4,
  kThemeMetricEditTextFrameOutset = 5,
  kThemeMetricListBoxFrameOutset = 6,
  kThemeMetricFocusRectOutset = 7,
  kThemeMetricScrollBarOverlap = 9,
  kThemeMetricLargeTabHeight = 10,
  kThemeMetricSmallTabHeight = 15,
  kThemeMetricPushButtonHeight = 19,
  kThemeMetricMenuSeparatorHeight = 40,  // our own numbers from here
  kThemeMetricMenuTitleExtra = 41,
  kThemeMetricMenuBarHeight = 42,
  kThemeMetricTitleBarHeight = 43,
  kThemeMetricPopupButtonHeight = 44,
  kThemeMetricSliderThumbSize = 45,
};
int16_t GetThemeMetric(int16_t metric, int32_t* value);

// ---- Other calls ----
// The dialog's item as a control handle (-50 and null when it has none).
int16_t GetDialogItemAsControl(WindowRecord* dialog, int16_t item, Handle* control);
// The event wait calls it; nothing to do.
void ThemeIdleHook();
