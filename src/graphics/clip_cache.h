// The clip cache of the current port: the intersection of its visible and
// clip regions, in local coordinates, brought up to date lazily.
//
// FIXME: the banded form of the pen layer comes with the region engine; the
// cache holds one rectangle until then, which is exact for rectangular clips.
#pragma once
#include "foundation/types.h"

void InvalidateClipCache();
bool IsClipCacheStale();
void UpdateClipCache();
// The cached clip (brought up to date first); empty without a current port.
Rect GetClipCacheRect();
