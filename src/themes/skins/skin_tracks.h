// Scroll bars and sliders in the skin look: their bounds, hit tests, thumb
// position <-> value mapping and drawing from the theme's glyphs ('tico'
// groups 0x00 to 0x19), with the layer's pictures and plain drawing where
// the theme has no glyphs. The appearance track calls forward here; the
// parts themselves come from GetTrackRects (themes/track_geometry.h).
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "graphics/regions/region_engine.h"
#include "themes/appearance.h"

// Draws a scroll bar, slider or progress bar; the ghost region is not used.
// The erase procedure, when given, is called first with the bounds.
void OxelDrawThemeTrack(const ThemeTrackDrawInfo* info, RegionHandle ghostRgn, ThemeEraseProc eraseProc,
                        void* eraseData);
// The part under the point (thumb 129, pages 22 and 23, swapped when
// reversed); arrows are not tested here. True when a part was hit.
bool HitTestSkinTrack(const ThemeTrackDrawInfo* info, Point point, int16_t* part);
void GetSkinTrackBounds(const ThemeTrackDrawInfo* info, Rect* out);
void GetSkinTrackThumbRgn(const ThemeTrackDrawInfo* info, RegionHandle region);
void GetSkinTrackDragRect(const ThemeTrackDrawInfo* info, Rect* out);
// The thumb's offset for the value, moved by `offset` along the axis and
// clamped to 0 .. L - 1 (L the free length); and back: the value for a
// thumb offset, min .. max.
void GetSkinTrackThumbPosition(const ThemeTrackDrawInfo* info, Point offset, int32_t* position);
void GetSkinTrackLiveValue(const ThemeTrackDrawInfo* info, int32_t position, int32_t* value);

// A scroll bar's arrows, at both ends of `bounds` (the whole bar). The
// press state's bit 0 names the arrow before, bit 6 the arrow after: pressed,
// or under the mouse with bit 7. The track between the arrows, when asked.
void DrawSkinScrollBarArrows(const Rect* bounds, uint8_t enableState, uint8_t pressState, bool horizontal,
                             Rect* trackBounds);
void GetSkinScrollBarTrackRect(const Rect* bounds, uint8_t enableState, uint8_t pressState, bool horizontal,
                               Rect* trackBounds);
// Part 20 for the arrow before, 21 for the arrow after (true), else 0.
bool HitTestSkinScrollBarArrows(const Rect* bounds, uint8_t enableState, uint8_t pressState, bool horizontal,
                                Point point, Rect* trackBounds, int16_t* part);
