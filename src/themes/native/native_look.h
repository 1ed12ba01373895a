// The native look: window frames, title-bar widgets, buttons, tracks,
// control frames and grow boxes drawn with antialiased vector shapes in the
// host system's flat style, light and dark. The appearance calls use it
// while the theme is drawn by hand. Everything draws on the current port in
// structure mode (the frame's insets shift content coordinates) and marks
// what it drew dirty. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "graphics/regions/region_engine.h"
#include "themes/appearance.h"
#include "themes/skins/skin_elements.h"

struct WindowRecord;

// Shapes of DrawMacWidgetShape.
enum : int16_t {
  kMacShapePushButton = 0,
  kMacShapeCheckBox = 1,
  kMacShapeRadioButton = 2,
  kMacShapePopupButton = 5,
  kMacShapeRound = 34,
  kMacShapeTab = 35,
};

// 1 for window kinds 0 to 9, else 0.
int16_t OxelMacDrawThemeBox(bool inStructure, bool drawCentre, const Rect* rect, bool addTitleExtra, int16_t kind,
                            uint32_t state, uint16_t adornment);
void OxelMacDrawThemeWindowFrame(int16_t kind, const Rect* rect, uint32_t state, const ThemeWindowMetrics* metrics,
                                 uint32_t attributes, WindowTitleDrawingProc titleProc, void* titleText);
int16_t OxelMacDrawThemeTitleBarWidget(int16_t kind, const Rect* rect, uint32_t state,
                                       const ThemeWindowMetrics* metrics, uint32_t attributes, int16_t widget);
// Whether the widget exists for these attributes; its rectangle in `out`.
bool GetMacTitleBarWidgetRect(int16_t kind, const Rect* rect, uint32_t attributes, int16_t widget, Rect* out);
// Part 6 close, 7 and 8 zoom, 10 collapse; other parts draw nothing.
void RedrawMacTitleBarWidget(WindowRecord* window, int16_t partCode, uint32_t state);
// Region codes 2, 3, 7 and 8 (the widgets), in content coordinates; -1 for
// the other codes, which the frame geometry of the appearance calls answers.
int16_t GetMacWindowRegion(int16_t kind, const Rect* rect, uint32_t state, const ThemeWindowMetrics* metrics,
                           uint32_t attributes, int16_t regionCode, RegionHandle region);

void OxelMacDrawThemeButton(const Rect* bounds, int16_t kind, const ThemeButtonDrawInfo* info,
                            const ThemeButtonDrawInfo* previousInfo, ThemeEraseProc eraseProc,
                            ThemeButtonDrawProc labelProc, void* userData);
void GetMacButtonRegion(const Rect* bounds, int16_t kind, const ThemeButtonDrawInfo* info, Rect* out);
void GetMacButtonContentBounds(const Rect* bounds, int16_t kind, const ThemeButtonDrawInfo* info, Rect* out);

void OxelMacDrawThemeTrack(const ThemeTrackDrawInfo* info);
void DrawMacGrowBox(Point origin, int16_t direction, bool small, uint32_t state);
void DrawMacNoGrowBox(Point origin, int16_t direction, bool small);
void DrawMacScrollBarArrows();  // the native look has no arrows

// Fills with the window background grey and marks it dirty (content
// coordinates).
void EraseMacBackground(const Rect* rect);
// `rect` in structure coordinates. pulsePhase < 0: no pulse; radius < 0:
// the roundest corners (an oval for a square).
void DrawMacWidgetShape(int16_t shape, uint32_t state, int16_t value, const Rect* rect, int32_t pulsePhase,
                        float radius);
// The default button's pulse: phase 0..79 ramps 0 -> 1 -> 0.
float MacPulseFraction(int32_t phase);
void DrawMacProxyIcon(const Rect* rect, bool active);
void GetMacFrameMargins(int16_t kind, SkinFrameMargins* out);

// Progress bars in the native look's colours (menus and tabs are the skin's
// for every theme, themes/skins/skin_menus.h).
void DrawMacProgressBar(const ThemeTrackDrawInfo* info);
