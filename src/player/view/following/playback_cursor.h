// The playback cursor: a 2-pixel bar drawn by inverting it over the page
// area, so that it is taken away by inverting it again.
#pragma once
#include "graphics/geometry.h"

struct PlayerInstance;

// The page area less the strips of the scroll bars that are shown.
void GetInstanceViewArea(const PlayerInstance* instance, Rect* area);

// The cursor is drawn by inverting it, so drawing it twice takes it away.
void EraseCursor(PlayerInstance* instance);
void DrawCursor(PlayerInstance* instance, const Rect* rect);
// After the page was drawn again under it.
void ReinvertCursor(PlayerInstance* instance);
void ForgetCursor(PlayerInstance* instance);
