// Track geometry shared by the appearance calls and the native look: a
// scroll bar or slider cut into its parts, and the thumb offset <-> value
// mapping. Kinds other than scroll bars and sliders are reported once and
// give empty parts.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "themes/appearance.h"

// Every result pointer may be null. False for a kind without geometry.
bool GetTrackRects(const ThemeTrackDrawInfo* info, Rect* track, Rect* thumb, Rect* pageBefore, Rect* pageAfter,
                   Rect* arrowBefore, Rect* arrowAfter);
// The free length L along the axis: the bounds' length less the thumb's.
int32_t GetTrackFreeLength(const ThemeTrackDrawInfo* info);
