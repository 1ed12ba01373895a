// Drawing for printing and icons. While a page is printed its recorded
// picture is played through callbacks that draw straight into the print
// target (a PDF page of the platform) with what this file holds: the
// process-wide print drawing record, the line width, clipping to a list of
// float rectangles, offscreen pixels drawn as images, and float paths
// filled or stroked in a given target. Coordinates are the page's points,
// y down (no flip). Also: system icons drawn into a port, and a port's
// native pixel store. Main thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "foundation/types.h"
#include "platform/platform_surface.h"

struct CurvePoint;
struct GraphicsPort;
struct PixelStoreDescriptor;

struct PrintDrawingContext {
  PlatformSurface* context;
  uint32_t state;
  int16_t pageHeight;
  int16_t pageWidth;
  uint8_t state2[16];
  float lineWidths[2];
  float lineWidth;                   // the width strokes use: the larger of the two
  std::vector<PlatformRectI> clip;   // empty with clipped false: no clip
  bool clipped;
};

// Clears the record, stores the target and the page size; line widths 1.
PrintDrawingContext* BeginPrintDrawing(PlatformSurface* context, int16_t pageWidth, int16_t pageHeight);
PrintDrawingContext* GetPrintDrawingContext();
void SetPrintLineWidth(float wx, float wy);
// Drops an earlier clip and clips to the list (RegionToFRectList's: the
// bounds first, skipped when rectangles follow).
void ClipPrintToFRectList(int32_t ignored, Handle list);
// The port's pixels drawn as an image into the rectangle; 0 when the port
// has no pixels to draw.
int16_t DrawGWorldInPrint(GraphicsPort* port, const Rect* destination);
// The port's native drawing surface (its pixel store), or null.
PlatformSurface* GetPortNativeContext(GraphicsPort* port);
// mode 0: closed and filled (non-zero), 1 stroked, 2 closed and stroked.
// Cap 1 square, 0 round, other butt; join 1 bevel, 0 miter, other round.
void DrawCurvePathInContext(PlatformSurface* context, const CurvePoint* points, int32_t count, int32_t mode,
                            int32_t ignored, int32_t cap, int32_t join, const RGBColor* color, uint8_t antialias,
                            float height, float miterLimit, float lineWidth, uint8_t alpha);

// Kinds 0 stop, 1 note, 2 caution (the desktop's alert icons), 6 the
// application's and 7 the document's icon; 1 when drawn over the port's
// whole bounds, else 0.
int16_t DrawSystemIcon(int16_t kind, int32_t ignored, GraphicsPort* port);

// The store step of a port's pixels: depth 8 a plain block (the context
// is the marker 1), any other depth a platform surface; 1, and a zero
// descriptor when the surface cannot be made.
int16_t CreatePixelStore(uint16_t portKind, int32_t width, int32_t height, uint16_t scale, uint16_t depth,
                         uint8_t** outBase, PixelStoreDescriptor* outStore, uint32_t* outRowBytes);
void ReleasePixelStore(uintptr_t context);
void PictureDrawHookStub(void* record, int32_t value);
