// Window frames in the skin look: the frame is the framed skin element of
// the window kind (0 to 9) around the content rectangle; the title-bar
// widgets are the theme's glyphs packed against the far end of the title
// band ('tico' groups 0x1C to 0x20), the grow box its groups 0x1A and 0x1B,
// with the layer's pictures where the theme has none. Rectangles are in the
// coordinates of the content rectangle given; drawing moves them by the
// current port's structure insets and draws in structure mode.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "graphics/regions/region_engine.h"
#include "themes/appearance.h"

// The colour icon ('cicn') a title icon shows when neither the theme nor the
// system has a title icon image; 0 for none.
void SetSkinWindowIconId(int16_t iconId);
int16_t GetSkinWindowIconId();

// Sets the region of a region code (the codes of appearance.h); codes
// without meaning leave it untouched.
void GetSkinWindowRegion(int16_t windowType, const Rect* contentRect, uint32_t state, const ThemeWindowMetrics* metrics,
                         uint32_t attributes, int16_t regionCode, RegionHandle region);
// A widget's rectangle in the title bar `titleBar`, running along x when
// horizontal, else along y: the title icon at the near end, close, zoom and
// collapse widgets packed against the far end; empty (zero length where it
// would start) when the widget is absent or finds no room. The extents are
// 2 for the title icon, else 0; both may be null.
void GetSkinTitleWidgetRect(bool horizontal, bool small, uint32_t attributes, const Rect* titleBar, int16_t widget,
                            uint32_t state, Rect* out, int16_t* nearExtent, int16_t* farExtent);
void DrawSkinWindowFrame(int16_t windowType, const Rect* contentRect, uint32_t state, const ThemeWindowMetrics* metrics,
                         uint32_t attributes, WindowTitleDrawingProc titleProc, void* titleData);
void DrawSkinTitleBarWidget(int16_t windowType, const Rect* contentRect, uint32_t state,
                            const ThemeWindowMetrics* metrics, uint32_t attributes, int16_t widget);
// The region code under the point; false when no region holds it. The
// widget regions are those of the look that draws them (GetThemeWindowRegion).
bool HitTestSkinWindow(int16_t windowType, const Rect* contentRect, uint32_t state, const ThemeWindowMetrics* metrics,
                       uint32_t attributes, Point point, int16_t* regionCode);
// The frame edges under the point of a window that can grow: 1 left, 2 top,
// 4 right, 8 bottom; strips as wide as the smallest frame margin, at least 3.
int16_t HitTestSkinFrameEdges(Point point, uint32_t attributes, const Rect* contentRect, int16_t windowType);
// The content rectangle outset by the frame margins of the kind.
void GetSkinWindowStructureRgn(int16_t windowType, bool addTitleExtra, const Rect* contentRect, RegionHandle region);

// The grow box from its top-left `origin`: the theme's glyph size, 15 x 15
// without it, 12 x 12 when small. Always 0.
int16_t GetSkinGrowBoxBounds(Point origin, int16_t direction, bool small, Rect* out);
void DrawSkinGrowBox(Point origin, int16_t direction, bool small, uint32_t state);
void DrawSkinNoGrowBox(Point origin, int16_t direction, bool small);
