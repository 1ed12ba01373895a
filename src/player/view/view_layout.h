// The player view's band stack, top to bottom inside the view: status line,
// control bar, position strip, page area, then the lower panes taken off the
// bottom. Rectangles are in window coordinates; the window's right and
// bottom edges are those of the instance's host view. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"

struct PlayerInstance;

// The keyboard panel's height at the bottom of the view (kept in the
// preferences); 0 while the keyboard is hidden.
constexpr int16_t kMinimumKeyboardPanelHeight = 80;
extern int16_t KeyboardPanelHeight;
int16_t GetKeyboardPanelHeight(const PlayerInstance* instance);

// The window's right and bottom edges; 0 without a window.
int16_t ViewWindowRight(const PlayerInstance* instance);
int16_t ViewWindowBottom(const PlayerInstance* instance);
bool ViewHasWindow(const PlayerInstance* instance);

int16_t StatusLineHeight(const PlayerInstance* instance);
// Control bar height, or 0 when the bar is hidden.
int16_t ControlBarHeight(const PlayerInstance* instance);
int16_t PositionStripHeight(const PlayerInstance* instance);
int16_t TopAreaHeight(const PlayerInstance* instance);
void PositionStripRect(const PlayerInstance* instance, Rect* rect);
void PageAreaRect(const PlayerInstance* instance, Rect* rect);
// The page area without the strips of the view's scroll bars: the vertical
// bar's 14 pixels off the right, the horizontal bar's off the bottom.
void PageAreaInnerRect(const PlayerInstance* instance, Rect* rect);
// Whether the karaoke pane takes the page area's place.
bool IsKaraokeShown(const PlayerInstance& in);
bool PointInStatusLine(const PlayerInstance* instance, Point point);
bool HasViewDocument(const PlayerInstance* instance, Rect* rect);
void ViewDrawingDone(PlayerInstance* instance, Rect* rect);
