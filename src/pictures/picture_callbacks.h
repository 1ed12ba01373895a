// The procedures through which pictures are played: both the text-picture
// player and the opcode interpreter hand every drawing operation to them,
// in float destination coordinates. Any of them may be null.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "graphics/pixels/offscreen.h"
#include "pictures/fpct_writer.h"

enum BrowseShapeKind : int16_t {
  kShapeRect = 0,
  kShapeRoundRect = 1,
  kShapeArc = 2,
  kShapeOval = 3,
  kShapePolygon = 4,
  kShapeRegion = 5,
  kShapePath = 6,
};
enum BrowseShapeVerb : int16_t {
  kBrowseFrame = 0,
  kBrowsePaint = 1,
  kBrowseErase = 2,
  kBrowseInvert = 3,
  kBrowseFill = 4,
  kBrowseClosedFrame = 5,
};

struct FloatPathShape {
  int32_t verb;  // -1 when only the procedure's argument gives it
  int32_t cap;
  int32_t join;
  float miterLimit;
  float lineWidth;
  int32_t pointCount;
  const FloatPathPoint* points;
};
struct FloatPolygon {
  FRect bounds;
  int32_t pointCount;
  const FPoint* points;
};
struct RoundRectShape {
  FRect rect;
  float ovalWidth, ovalHeight;
};
struct ArcShape {
  FRect rect;
  int16_t startAngle, arcAngle;
};

struct BrowseState;

using BrowseOpcodeProc = void (*)(void* context, uint16_t opcode, uint8_t native, const BrowseState* before,
                                  const BrowseState* after, const void* operand, int32_t length);
using BrowseCommentProc = bool (*)(void* context, int16_t kind, int16_t size, const void* data);
// line: x1, y1, x2, y2 in the FRect's four fields.
using BrowseLineProc = bool (*)(void* context, const FRect* line, const float* colour, const Pattern* pattern,
                                int16_t mode, const float* penSize);
// Called with no list, it answers whether it takes a rotated clip as it is.
using BrowseClipProc = bool (*)(void* context, Handle rects, const FRect* destination, RegionHandle region,
                                float angle);
using BrowseShapeProc = bool (*)(void* context, int16_t kind, int16_t verb, const void* shape,
                                 const float* foreground, const float* background, const Pattern* pattern,
                                 int16_t mode, const float* penSize);
using BrowseTextProc = void (*)(void* context, const char* text, int32_t length, int16_t font, int16_t face,
                                int16_t mode, float x, float y, float size, float spaceExtra, float angle,
                                const float* ratio, const float* colour, uint8_t symbolMapped);
using BrowseBitsProc = void (*)(void* context, GWorldPtr image, const FRect* source, const FRect* destination,
                                float horizontalResolution, float verticalResolution);

struct PictureCallbacks {
  BrowseOpcodeProc opcode = nullptr;
  BrowseCommentProc comment = nullptr;
  BrowseLineProc line = nullptr;
  BrowseClipProc clip = nullptr;
  BrowseShapeProc shape = nullptr;
  BrowseTextProc text = nullptr;
  BrowseBitsProc bits = nullptr;
};

// The path forms of the shapes, for procedures that only take paths.
struct PathPoints {
  FloatPathPoint points[9];
  int32_t count;
};
PathPoints BuildRectPath(const FRect& rect);
PathPoints BuildRoundRectPath(const RoundRectShape& shape);
PathPoints BuildOvalPath(const FRect& rect);
