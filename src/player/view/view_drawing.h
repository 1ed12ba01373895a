// Drawing the player view: the redraw in band order, the page area, the
// status line and the play-mode button. Everything draws into the current
// port, which the caller makes the view's window port. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "player/view/band_drawing.h"
#include "player/view/player_messages.h"

struct PlayerInstance;
struct Rect;

void PlugInDoDraw(PlayerInstance* instance, bool fullRedraw);
// What floats over the page area (the mixer panel) is drawn after each
// redraw by the procedure set here; it lives above this unit.
void SetPageOverlayDrawer(void (*draw)(PlayerInstance* instance));
void RedrawView(PlayerInstance* instance);
void DrawPageArea(PlayerInstance* instance);
// The karaoke pane over the page area: the chosen lyric staff's text.
void DrawKaraokeText(PlayerInstance* instance, const Rect& area);
void FillViewBackground(PlayerInstance* instance);
void DrawStatusLine(PlayerInstance* instance);
void DrawStatusText(PlayerInstance* instance, const char* text);
// The maker's home page address that the status line's link opens.
extern const char* const kHomePageAddress;
bool ClickHomeLink(PlayerInstance* instance, Point point);
void PlayModeButtonRect(PlayerInstance* instance, Rect* rect);
void DrawPlayModeButton(PlayerInstance* instance);
bool ClickPlayModeButton(PlayerInstance* instance, Point point);
