// What every band of the player view is drawn with: the striped or
// bevelled band background, the flat button of bar style 0, pattern fills,
// and icons (plain, or with a soft shadow and a tint) from the resource
// file current when the instance was made. Into the current port; main
// thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"

struct PlayerInstance;

void FillBarBackground(PlayerInstance* instance, const Rect* rect, const RGBColor* colourA, const RGBColor* colourB);
void DrawBevelBar(const Rect* rect, const RGBColor* colour);
void DrawFlatButtonFrame(const Rect* rect, bool raised);
void PaintRectWithPixPat(const Rect* rect, int16_t patternId);
// False, drawing nothing, when the view's resources hold no such icon.
bool PlotViewIcon(int16_t iconId, const Rect* rect);
void DrawIconInAireWithShadow(int16_t iconId, int16_t size, bool addTint, const Rect* rect, int16_t blur,
                              int16_t opacity, int16_t shadowDx, int16_t shadowDy, uint8_t red, uint8_t green,
                              uint8_t blue);
// A soft drop shadow of a rectangle, offset and blurred, at an opacity in
// percent; whatever is drawn in the rectangle afterwards covers its middle.
void DrawRectShadow(const Rect* rect, int16_t dx, int16_t dy, int16_t blur, int16_t opacity);

// The page-turn arrow in a bottom corner of rect, on light grey: direction
// 1 the next page (right corner), any other the previous (left corner); a
// cross in its place when `cross` is set. Its size follows rect's height
// (a unit of height / 40).
void DrawPageTurnButton(const Rect* rect, int16_t direction, bool cross);
// Raised dots along one edge of rect, showing that the edge can be dragged:
// side 0 or 2 a column at the left or right edge, 1 or 3 a row at the
// bottom or top edge; `mirrored` swaps the two edges of each pair. Nothing
// for a size below 2.
void DrawGripDots(const Rect* rect, int16_t size, bool mirrored, int16_t side);
