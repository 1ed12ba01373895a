// Drawing the player view: the redraw in band order, the page area, the
// band backgrounds (striped or bevelled), flat buttons, icons with a soft
// shadow, the status line and the play-mode button. Everything draws into
// the current port, which the caller makes the view's window port.
// Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"

struct PlayerInstance;

void PlugInDoDraw(PlayerInstance* instance, bool fullRedraw);
void RedrawView(PlayerInstance* instance);
void DrawPageArea(PlayerInstance* instance);
void FillViewBackground(PlayerInstance* instance);
void FillBarBackground(PlayerInstance* instance, const Rect* rect, const RGBColor* colourA, const RGBColor* colourB);
void DrawBevelBar(const Rect* rect, const RGBColor* colour);
void DrawFlatButtonFrame(const Rect* rect, bool raised);
void PaintRectWithPixPat(const Rect* rect, int16_t patternId);
void PlotViewIcon(int16_t iconId, const Rect* rect);
void DrawIconInAireWithShadow(int16_t iconId, int16_t size, bool addTint, const Rect* rect, int16_t blur,
                              int16_t opacity, int16_t shadowDx, int16_t shadowDy, uint8_t red, uint8_t green,
                              uint8_t blue);
// String `index` of the player message list of the interface language.
const char* GetPlayerMessageString(int16_t index);
void DrawStatusLine(PlayerInstance* instance);
void DrawStatusText(PlayerInstance* instance, const char* text);
// The maker's home page address that the status line's link opens.
extern const char* const kHomePageAddress;
bool ClickHomeLink(PlayerInstance* instance, Point point);
void PlayModeButtonRect(PlayerInstance* instance, Rect* rect);
void DrawPlayModeButton(PlayerInstance* instance);
bool ClickPlayModeButton(PlayerInstance* instance, Point point);
// The program's version text shown at the right of the status line.
const char* GetVersionString();
