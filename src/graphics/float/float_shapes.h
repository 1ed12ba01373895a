// The float twins of the classic shape calls: rectangles, ovals, arcs,
// rounded rectangles, polygons and regions, each drawn with a verb
// (ShapeVerb). In float mode they build a path in the scratch array and hand
// it to DrawFloatPath; in integer mode they convert their geometry (as
// FRectToRect) and call the integer shape calls, which draw and record.
// Arcs are always drawn as paths; regions always through the integer core.
// Every path is drawn with cap square, join round, the pen's width and miter
// limit 1. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "graphics/regions/region.h"

struct FRect;
struct CurvePoint;

void DrawRectVerbF(int32_t verb, const FRect* rect);
void FrameRectF(const FRect* rect);
void PaintRectF(const FRect* rect);
void EraseRectF(const FRect* rect);
void FillRectF(const FRect* rect, const Pattern* pattern);
void InvertRectF(const FRect* rect);

void DrawOvalVerbF(int32_t verb, const FRect* rect);
void FrameOvalF(const FRect* rect);
void PaintOvalF(const FRect* rect);
void EraseOvalF(const FRect* rect);
void FillOvalF(const FRect* rect, const Pattern* pattern);
void InvertOvalF(const FRect* rect);
// The four points of an oval, clockwise from the top.
void BuildOvalPath(const FRect* rect, CurvePoint out[4]);

// Angles in degrees, 0 at twelve o'clock, clockwise; the arc angle may be
// negative.
void DrawArcVerbF(int32_t verb, const FRect* rect, int16_t startAngle, int16_t arcAngle);
void FrameArcF(const FRect* rect, int16_t startAngle, int16_t arcAngle);
void PaintArcF(const FRect* rect, int16_t startAngle, int16_t arcAngle);
void EraseArcF(const FRect* rect, int16_t startAngle, int16_t arcAngle);
void FillArcF(const FRect* rect, int16_t startAngle, int16_t arcAngle, const Pattern* pattern);
void InvertArcF(const FRect* rect, int16_t startAngle, int16_t arcAngle);
// The points of an arc (and the centre for a wedge) into out (room for 8);
// answers the count.
int32_t BuildArcPath(int32_t verb, const FRect* rect, int16_t startAngle, int16_t arcAngle, CurvePoint* out);

// In float mode the oval size is the corner radius.
void DrawRoundRectVerbF(int32_t verb, const FRect* rect, float ovalWidth, float ovalHeight);
void FrameRoundRectF(const FRect* rect, float ovalWidth, float ovalHeight);
void PaintRoundRectF(const FRect* rect, float ovalWidth, float ovalHeight);
void EraseRoundRectF(const FRect* rect, float ovalWidth, float ovalHeight);
void FillRoundRectF(const FRect* rect, float ovalWidth, float ovalHeight, const Pattern* pattern);
void InvertRoundRectF(const FRect* rect, float ovalWidth, float ovalHeight);

void DrawPolyVerbF(int32_t verb, Handle polygon);
void FramePolyF(Handle polygon);
void PaintPolyF(Handle polygon);
void ErasePolyF(Handle polygon);
void FillPolyF(Handle polygon, const Pattern* pattern);
void InvertPolyF(Handle polygon);

void FrameRgnF(RegionHandle region);
void PaintRgnF(RegionHandle region);
void EraseRgnF(RegionHandle region);
void InvertRgnF(RegionHandle region);
