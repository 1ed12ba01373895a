// Path rendering: every float line and shape ends here as a path of curve
// points. DrawFloatPath records it into a text picture, or into a PICT (as
// the exact path comments plus a raster of pen lines that any PICT reader
// shows), and draws it into the current port: solid colours are filled or
// stroked antialiased through the platform; patterns, pixel patterns,
// inversion and the other pen modes go through a coverage composite. Drawing
// is clipped to the port's visible and clip regions (the clip cache), holes
// included. Main thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "foundation/types.h"
#include "graphics/regions/region.h"

struct CurvePoint;
struct GraphicsPort;

// Cap codes: 0 round, 1 square, any other butt. Join codes: 0 miter,
// 1 bevel, any other round. A native path's mode: 0 fill, 1 open stroke,
// 2 closed stroke (verb 0 strokes open, verb 5 closed, the others fill).
constexpr int32_t kPathCapRound = 0, kPathCapSquare = 1, kPathCapButt = 2;
constexpr int32_t kPathJoinMiter = 0, kPathJoinBevel = 1, kPathJoinRound = 2;
constexpr int16_t kPathCommentKind = 5479;
int32_t PathModeOfVerb(int32_t verb);

// The entry point of all float drawing; a width of 0 is the pen's larger side.
void DrawFloatPath(const CurvePoint* points, int32_t count, int32_t verb, int32_t cap, int32_t join,
                   float lineWidth, float miterLimit);
// Draws into a port (no recording). fillRule 1: non-zero winding, else even-odd.
void RenderPathInPort(GraphicsPort* port, const CurvePoint* points, int32_t count, int32_t verb, int32_t fillRule,
                      int32_t cap, float miterLimit, float lineWidth, int32_t join, uint8_t antialias);

struct RGBAColor {
  RGBColor color;
  uint8_t alpha;
};
// Whether the verb draws as one plain colour in the port; the colour is
// filled in either way.
bool GetPatternSolidColor(const GraphicsPort* port, int32_t verb, RGBAColor* out);
// The colour a pattern shows in those colours (the mean by set bits).
RGBColor* MixPatternColor(const Pattern* pattern, const RGBColor* fore, const RGBColor* back, RGBColor* out);
// The integer bounds of the points and controls, grown by half the width.
void GetFloatPathBounds(const CurvePoint* points, int32_t count, Rect* out, float lineWidth);

// Native fill or stroke in one colour, clipped to the port's clip cache
// when the port is current, else to its clip region.
void DrawCurvePathInPort(GraphicsPort* port, const CurvePoint* points, int32_t count, uint16_t red, uint16_t green,
                         uint16_t blue, uint8_t alpha, int32_t mode, int32_t fillRule, int32_t cap, int32_t join,
                         uint8_t antialias, float lineWidth, float miterLimit);
void StrokeLineInPort(GraphicsPort* port, float x0, float y0, float x1, float y1, float lineWidth, uint16_t red,
                      uint16_t green, uint16_t blue, uint8_t alpha, int32_t cap, uint8_t antialias);
// One float line with a cap; a width of 0 or less is the pen's larger side.
void DrawCappedLineF(int32_t cap, uint8_t antialias, float x0, float y0, float x1, float y1, float lineWidth);

// Clip rectangle lists ('sdcr' handles of Rect), local coordinates moved
// by the structure insets (none in structure mode).
Handle RegionToClipRectList(RegionHandle region);
void DisposeClipRectList(Handle list);
// The list's rectangles in a port's device pixels (used by every native
// drawing call of the port; there is no clip state to save).
std::vector<Rect> ClipRectListRects(Handle list);

// The native clip of a port's drawing surface, as a bracket: save, clip to
// a list, draw, restore. The clip intersects the clip cache of every native
// drawing call until it is restored. Nothing for a port without a surface.
struct PlatformSurface;
void SavePortContextState(GraphicsPort* port);
void RestorePortContextState(GraphicsPort* port);
void ClipPortContextToRects(GraphicsPort* port, Handle list);
void SaveContextState(PlatformSurface* context);
void RestoreContextState(PlatformSurface* context);
// scale: device pixels a unit of the list.
void ClipContextToRectList(PlatformSurface* context, Handle list, uint16_t scale);
