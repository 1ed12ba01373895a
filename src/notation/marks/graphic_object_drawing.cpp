/*
 * Draws the graphic objects of a staff and answers the score model's questions about their size
 * and position. DrawGraphicObjects filters the staff's list by layer, tick span and clip, and
 * hands each remaining object to DrawGraphicObject, which picks an image, a picture, a resource or
 * a line. Decoded images are kept in the object itself, so drawing and measuring share one copy.
 * InstallGraphicObjectHost passes the measuring functions to the model through a table.
 */
#include "notation/marks/graphic_object_drawing.h"

#include <algorithm>
#include <cmath>

#include "engraving/drawing/drawing_helpers.h"
#include "engraving/resolution.h"
#include "engraving/layout/staff_measure_geometry.h"
#include "engraving/drawing/styled_lines.h"
#include "foundation/memory/memory.h"
#include "foundation/resources/resource_file.h"
#include "foundation/saturate.h"
#include "graphics/colors/colors.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/drawing/pen.h"
#include "pictures/picture_player.h"
#include "score/score_record.h"
#include "score/score_resolution.h"

namespace {

constexpr FourCharTag kPictType = MakeTag("PICT");
// A resource of this type under a picture's id holds its size, which ResourceBounds reads in
// preference to the picture.
constexpr FourCharTag kPictSizeType = MakeTag("Tpic");

// Relies on the image kinds being numbered without a foreign kind between the first and the last.
bool IsImageKind(uint32_t kind) { return kind >= kGraphicBmp && kind <= kGraphicTiff; }
bool IsPictureKind(uint32_t kind) { return kind == kGraphicPict || kind == kGraphicFpct; }

// A 'PICT' resource of the current file only, leaving the current file as it was.
Handle ResourcePicture(uint16_t id) { return Get1Resource(kPictType, static_cast<int16_t>(id)); }

// The tick of a by-position value (x in 1/32 units at 72 dpi).
int32_t PositionToTick(ScoreHandle score, int32_t value) {
  // Scaling comes before the division so that the 1/32 fractions still count: 320 at 144 dpi
  // becomes 640, then 20.
  return GetTimeOfX(score, ScaleToScoreResolution(score, value) / 32);
}

void DrawLineObject(const Rect& rect, const GraphicObject& o) {
  RGBColor colour;
  GetIndexedColor(o.colourIndex, &colour);
  RGBForeColor(&colour);
  SetScaledPenSize(72, o.lineWidth, o.lineWidth);
  const float middle = (rect.top + rect.bottom) / 2.0f;
  // The ends lie on the rectangle's left and right edges, each shifted from its middle height: a
  // box from 100 to 120 with startDy -5 starts at 105 at 72 dpi.
  FPoint p1{static_cast<float>(rect.left), std::trunc(middle + ScaleToResolutionF(o.startDy))};
  FPoint p2{static_cast<float>(rect.right), std::trunc(middle + ScaleToResolutionF(o.endDy))};
  const float width = ScaleToResolutionF(o.lineWidth);
  const float size = ScaleToResolutionF(o.endSize);
  // Taken before the caps, which receive the ends by address. Both caps thus see the original
  // direction, and the body is drawn afterwards from whatever the points then hold.
  const float dx = p2.x - p1.x, dy = p2.y - p1.y;
  DrawLineCap(false, o.startEnd, &p1, width, size, dx, dy);
  DrawLineCap(true, o.endEnd, &p2, width, size, dx, dy);
  switch (o.lineStyle) {
    case 0:
      DrawLineWithWidth(p1.x, p1.y, p2.x, p2.y, width);
      break;
    case 1:
      DrawDashedLineF(p1.x, p1.y, p2.x, p2.y, ScaleToResolutionF(16), 0.75f, width);
      break;
    case 2:
      // The dotted and trill routines take whole 16-bit coordinates, so values are truncated and
      // limited first. The dots are at least 1 unit wide, however thin the line.
      DrawDottedLine(SaturateToPlaneInt16(std::trunc(p1.x)), SaturateToPlaneInt16(std::trunc(p1.y)),
                     SaturateToPlaneInt16(std::trunc(p2.x)), SaturateToPlaneInt16(std::trunc(p2.y)),
                     SaturateToPlaneInt16(std::trunc(std::max(width, 1.0f))));
      break;
    case 3:
      DrawTrillLine(SaturateToPlaneInt16(std::trunc(p1.x)), SaturateToPlaneInt16(std::trunc(p1.y)),
                    SaturateToPlaneInt16(std::trunc(p2.x)), SaturateToPlaneInt16(std::trunc(p2.y)),
                    SaturateToPlaneInt16(std::trunc(8 * width)));
      break;
    case 4:
    case 5:
    case 6:
    case 7: {
      // A curve through the control point: solid, dotted, dashed or wavy.
      const float thickness = 8 * width;
      // The middle point is an offset from the midpoint of the ends: ends at x 0 and 100 with a
      // scaled controlDx of 10 put it at 60.
      const BrushPoint points[3] = {
          {p1.x, p1.y, thickness},
          {(p1.x + p2.x) / 2 + ScaleToResolutionF(o.controlDx), (p1.y + p2.y) / 2 + ScaleToResolutionF(o.controlDy),
           thickness},
          {p2.x, p2.y, thickness}};
      // Indexed by line style less 4, so the entries must stay in the order of cases 4 to 7.
      static const int16_t kModes[4] = {0, 4, 6, 7};
      const int16_t mode = kModes[o.lineStyle - 4];
      if (mode == 0) {
        SetStyledLineKind(kLineKindSolid);
        DrawStyledPolyline(points, 3, 1, 6.0f);
      } else {
        DrawPatternedPolyline(mode, 1, points, 3, 6);
      }
      SetScaledPenSize(72, o.lineWidth, o.lineWidth);
      break;
    }
    default:
      break;  // only the end marks
  }
}

// ---- What the score model asks ----

bool DataBounds(GraphicObject* object, Rect* out) {
  // An image has to be decoded before its size is known, so asking for bounds may fill the
  // object's cache. Pictures are measured from their data.
  if (IsImageKind(object->kind)) {
    GWorldPtr image = GraphicObjectImage(object);
    if (!image) return false;
    GetGWorldBounds(image, out);
    return true;
  }
  return QDGetPictureBounds(object->data, out);
}

// Prefers the size resource, two big-endian 16-bit values with the width first: bytes 00 64 00 32
// give width 100 and height 50. If it is absent or shorter than 4 bytes, the picture's own bounds
// are used. The size resource is released in either case.
bool ResourceBounds(uint16_t id, Rect* out) {
  Handle picture = ResourcePicture(id);
  if (!picture) return false;
  if (Handle size = Get1Resource(kPictSizeType, static_cast<int16_t>(id))) {
    const bool whole = GetHandleSize(size) >= 4;
    if (whole) {
      const auto* b = reinterpret_cast<const uint8_t*>(*size);
      const int16_t width = static_cast<int16_t>(b[0] << 8 | b[1]), height = static_cast<int16_t>(b[2] << 8 | b[3]);
      *out = Rect{0, 0, height, width};
    }
    ReleaseResourceWrapper(size);
    if (whole) return true;
  }
  return QDGetPictureBounds(picture, out);
}

void FreeImage(void* image) { DisposeGWorld(static_cast<GWorldPtr>(image)); }

bool ViewRect(DocumentRecord* document, StaffHandle staff, int32_t scrollX, const Rect32& box, const int16_t offsets[2],
              bool byPosition, Rect* out) {
  // The vertical offset is added to the box here, but the horizontal one is passed on separately
  // because left and right may be ticks rather than distances.
  GetAnchoredObjectViewRect(document, staff, scrollX, box.left, box.right, box.top + offsets[1],
                            box.bottom + offsets[1], offsets[0], offsets[0], byPosition, out);
  return true;
}

bool LayoutRect(DocumentRecord* document, StaffHandle staff, const Rect32& box, bool byPosition,
                const int16_t offsets[2], Rect* out) {
  Rect32 layout;
  GetAnchoredObjectLayoutRect(staff, box.left, box.right, box.top + offsets[1], box.bottom + offsets[1], byPosition,
                              offsets[0], offsets[0], &layout);
  // Unlike ViewRect this can fail: the layout rectangle still has to be converted to the view.
  return ScoreRectToViewRect(document, &layout, out) != 0;
}

}  // namespace

GWorldPtr GraphicObjectImage(GraphicObject* object) {
  if (!object || !object->data || !IsImageKind(object->kind)) return nullptr;
  // An image already present is returned without comparing angles, so code that changes the angle
  // must also drop the image. After a failed load the pointer stays null and the next call tries
  // again.
  if (!object->image) object->image = LoadPictureByKind(static_cast<int32_t>(object->kind), object->data, 0, object->angle);
  return static_cast<GWorldPtr>(object->image);
}

// Data stored in the object comes first, then a resource, and the reserved resource number means a
// line. An unknown kind or a missing resource shows as a crossed frame, so the object's place
// remains visible.
void DrawGraphicObject(const Rect* rect, GraphicObject* object) {
  if (!rect || !object) return;
  if (object->whiteBackground) EraseRectWhite(rect);
  if (object->data) {
    if (IsImageKind(object->kind)) DrawImageInRect(GraphicObjectImage(object), rect, true);
    else if (IsPictureKind(object->kind)) DrawScorePicture(object->data, rect, object->colourIndex, object->angle);
    else FrameCrossedRect(rect);
  } else if (object->resourceId != kLineObjectResource) {
    if (Handle picture = ResourcePicture(object->resourceId))
      DrawScorePicture(picture, rect, object->colourIndex, object->angle);
    else FrameCrossedRect(rect);
  } else {
    DrawLineObject(*rect, *object);
  }
  ForeColor(33);
  PenNormal();
}

int32_t DrawGraphicObjects(StaffHandle staff, const Rect* clip, int32_t scrollX, int32_t fromTick, int32_t toTick,
                           int32_t layer) {
  if (!staff || !*staff || !clip) return 1;
  ScoreHandle score = (*staff)->score;
  DocumentRecord* document = score ? (*score)->document : nullptr;
  for (int32_t i = 0; i < CountGraphicObjects(staff); ++i) {
    const GraphicObject* o = GetGraphicObject(staff, i);
    if (layer != 2 && o->layer != layer) continue;
    int32_t s = o->box.left, e = o->box.right;
    if (o->byPosition) s = PositionToTick(score, s), e = PositionToTick(score, e);
    // Keeps spans that start inside the range, end inside it or reach across it. For 100 to 200,
    // the span 50 to 250 is kept, while 20 to 80 and 210 to 250 are dropped. The limits themselves
    // count as inside.
    if ((s < fromTick || s > toTick) && (e < fromTick || (e > toTick && s > fromTick))) continue;
    if (o->hidden || o->id != 0) continue;
    Rect r, met;
    // The intersection only decides whether to draw; the object is then drawn into its full
    // rectangle.
    if (!GetGraphicObjectRect(document, staff, i, scrollX, &r) || !SectRect(&r, clip, &met)) continue;
    // The list may not change while an object draws, so the reference stays good.
    DrawGraphicObject(&r, GetGraphicObject(staff, i));
  }
  return 1;
}

void InstallGraphicObjectHost() {
  // A repeated call leaves the table that is already in place.
  if (GraphicObjectHostTable().IsInstalled()) return;
  GraphicObjectHostTable().Install({.DataBounds = DataBounds,
                                    .ResourceBounds = ResourceBounds,
                                    .FreeImage = FreeImage,
                                    .AnchoredObjectViewRect = ViewRect,
                                    .AnchoredObjectLayoutRect = LayoutRect});
}
