/*
 * Turns the calls of the picture player into drawing on a print target: lines and shapes become
 * filled or stroked paths, text goes to the text drawer, images to a surface copy.
 * PlayPictureIntoPrint checks its input, opens the print drawing record, and plays the picture
 * with these callbacks between that call and the one that resets the record. A PrintPlayback
 * travels through them as the context and carries a Unicode text from its comment to the next text
 * call. The clip takes another way: PrintClip hands it to the print drawing state, and text and
 * images read it back just before they draw.
 */
#include "pictures/picture_print.h"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "foundation/text/text_encoding.h"
#include "graphics/float/float_drawing.h"
#include "graphics/float/path_render.h"
#include "graphics/fonts/fonts.h"
#include "graphics/fonts/port_text.h"
#include "graphics/fonts/text_layout.h"
#include "graphics/pixels/print_context.h"
#include "pictures/picture_player.h"
#include "pictures/picture_text_comments.h"
#include "platform/platform_surface.h"

namespace {

// What the callbacks share during one playback. The flag is kept apart from the string because a
// comment of exactly 8 bytes holds an empty text, which still replaces the 8-bit text after it.
struct PrintPlayback {
  PlatformSurface* target = nullptr;
  bool storedText = false;
  std::string utf8;
  int16_t storedAngle = 0;
};

// The result points into the record's own rectangles, so use it at once and fetch it again after a
// clip change. A clipped record with no rectangles gives a count of 0, which is not the same as
// kPlatformNoClip.
PlatformClip CurrentPrintClip() {
  const PrintDrawingContext* p = GetPrintDrawingContext();
  if (!p->clipped) return kPlatformNoClip;
  return PlatformClip{p->clip.data(), static_cast<int32_t>(p->clip.size())};
}

RGBColor PrintColorOf(const float* c, const RGBColor& otherwise) {
  if (!c) return otherwise;
  return RGBColor{PrintColorComponent(c[0]), PrintColorComponent(c[1]), PrintColorComponent(c[2])};
}

// Curved strokes take a single width, so an uneven pen counts by its larger side: 1 by 3 strokes
// at 3. A null pen is 1.
float PrintPenOf(const float* pen) { return pen ? std::max(pen[0], pen[1]) : 1.0f; }

// Both control points lie on the point itself, which makes the segment between two corners
// straight.
CurvePoint PrintCorner(float x, float y) { return CurvePoint{x, y, x, y, x, y}; }

void FillPrintRect(PlatformSurface* target, float left, float top, float right, float bottom, const RGBColor& c) {
  // Written as negated comparisons so that a NaN edge is turned away along with empty and inverted
  // rectangles.
  if (!(right > left) || !(bottom > top)) return;
  const CurvePoint pts[4] = {PrintCorner(left, top), PrintCorner(right, top), PrintCorner(right, bottom), PrintCorner(left, bottom)};
  DrawCurvePathInContext(target, pts, 4, 0, 0, 2, 0, &c, 1, 0, 10, 1, 255);
}

bool PrintComment(void* context, int16_t kind, int16_t size, const void* data) {
  auto* play = static_cast<PrintPlayback*>(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  // The 8-byte head is the tag, two version bytes and the angle, low byte first: 5A 00 is 90, A6
  // FF is -90. The size test comes first because the bytes after it are read unchecked.
  if (kind == kUnicodeTextCommentKind && size >= 8 && bytes && std::memcmp(bytes, "Gaml", 4) == 0 && bytes[4] == 1 &&
      bytes[5] == 0) {
    play->storedText = true;
    play->storedAngle = static_cast<int16_t>(bytes[6] | bytes[7] << 8);
    play->utf8.assign(reinterpret_cast<const char*>(bytes + 8), static_cast<size_t>(size - 8));
    return true;
  }
  return false;
}

// The port's pen hangs below and right of the line it draws.
bool PrintLine(void* context, const FRect* line, const float* colour, const Pattern*, int16_t, const float* penSize) {
  auto* play = static_cast<PrintPlayback*>(context);
  if (!line) return false;
  const float pw = penSize ? penSize[0] : 1, ph = penSize ? penSize[1] : 1;
  // A pen without width or height leaves no mark, but the line counts as handled.
  if (pw <= 0 || ph <= 0) return true;
  const RGBColor c = PrintColorOf(colour, RGBColor{0, 0, 0});
  const float x1 = line->left, y1 = line->top, x2 = line->right, y2 = line->bottom;
  // A level or upright line sweeps a plain rectangle. From (10,20) to (50,20) with a pen 1 wide
  // and 2 high it fills 10 to 51 across and 20 to 22 down.
  if (x1 == x2 || y1 == y2) {
    FillPrintRect(play->target, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + pw, std::max(y1, y2) + ph, c);
    return true;
  }
  // The trace of the pen's rectangle from one end to the other: the hull of
  // its two places.
  struct P {
    float x, y;
  };
  P all[8] = {{x1, y1}, {x1 + pw, y1}, {x1 + pw, y1 + ph}, {x1, y1 + ph},
              {x2, y2}, {x2 + pw, y2}, {x2 + pw, y2 + ph}, {x2, y2 + ph}};
  // The two passes below build the hull as a monotone chain, which needs the points ordered by x,
  // then y.
  std::sort(std::begin(all), std::end(all), [](const P& a, const P& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  auto cross = [](const P& o, const P& a, const P& b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); };
  P hull[16];
  int32_t k = 0;
  // First chain, left to right. A point that does not make a strict turn is popped, which also
  // removes duplicates and points along an edge.
  for (const P& q : all) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], q) <= 0) --k;
    hull[k++] = q;
  }
  // Second chain, right to left. It starts at 6 because point 7 already ends the first chain, and
  // t keeps the pops from eating into that chain.
  for (int32_t i = 6, t = k + 1; i >= 0; --i) {
    while (k >= t && cross(hull[k - 2], hull[k - 1], all[i]) <= 0) --k;
    hull[k++] = all[i];
  }
  CurvePoint pts[16];
  // The second chain ends on the starting point again, so the last entry is left out. A line from
  // (0,0) to (10,10) with a 1 by 1 pen gives k = 7 and a six-sided outline.
  const int32_t n = k - 1;
  for (int32_t i = 0; i < n; ++i) pts[i] = PrintCorner(hull[i].x, hull[i].y);
  if (n >= 3) DrawCurvePathInContext(play->target, pts, n, 0, 0, 2, 0, &c, 1, 0, 10, 1, 255);
  return true;
}

// Null rectangles leave the clip as it stands.
bool PrintClip(void*, Handle rects, const FRect*, RegionHandle, float) {
  if (!rects) return true;  // a rotated clip is taken as its rectangles
  ClipPrintToFRectList(0, rects);
  return true;
}

void DrawPrintCurves(PlatformSurface* target, const CurvePoint* pts, int32_t count, int16_t verb, const RGBColor& c,
                int32_t cap, int32_t join, float width, float miter) {
  if (count < 1) return;
  // Verbs other than the two frames fill the path; erasing differs from painting just by the
  // colour passed in.
  const int32_t mode = verb == kBrowseFrame ? 1 : verb == kBrowseClosedFrame ? 2 : 0;
  DrawCurvePathInContext(target, pts, count, mode, 0, cap, join, &c, 1, 0, miter > 0 ? miter : 10,
                         mode == 0 ? 1 : PrintLineWidth(width), 255);
}

bool PrintShape(void* context, int16_t kind, int16_t verb, const void* shape, const float* foreground,
           const float* background, const Pattern*, int16_t, const float* penSize) {
  auto* play = static_cast<PrintPlayback*>(context);
  // Inverting draws nothing here and still returns true; a null shape returns false.
  if (!shape || verb == kBrowseInvert) return shape != nullptr;
  const RGBColor fg = PrintColorOf(foreground, RGBColor{0, 0, 0});
  const RGBColor bg = PrintColorOf(background, RGBColor{0xFFFF, 0xFFFF, 0xFFFF});
  const RGBColor& c = verb == kBrowseErase ? bg : fg;
  const float pen = PrintPenOf(penSize);
  switch (kind) {
    case kShapeRect: {
      const auto& r = *static_cast<const FRect*>(shape);
      if (verb == kBrowseFrame || verb == kBrowseClosedFrame) {
        // The frame lies inside the rectangle, one pen wide.
        const float pw = penSize ? penSize[0] : 1, ph = penSize ? penSize[1] : 1;
        // When opposite sides would meet, the frame is the whole rectangle: 10 by 10 with a pen of
        // 5 is filled solid.
        if (r.right - r.left <= 2 * pw || r.bottom - r.top <= 2 * ph) {
          FillPrintRect(play->target, r.left, r.top, r.right, r.bottom, c);
        } else {
          // Top and bottom run the full width and the sides fit between them, so the strips do not
          // overlap. For 0 to 100 with a pen of 2, the sides run from 2 to 98.
          FillPrintRect(play->target, r.left, r.top, r.right, r.top + ph, c);
          FillPrintRect(play->target, r.left, r.bottom - ph, r.right, r.bottom, c);
          FillPrintRect(play->target, r.left, r.top + ph, r.left + pw, r.bottom - ph, c);
          FillPrintRect(play->target, r.right - pw, r.top + ph, r.right, r.bottom - ph, c);
        }
      } else {
        FillPrintRect(play->target, r.left, r.top, r.right, r.bottom, c);
      }
      return true;
    }
    case kShapeRoundRect: {
      const PathPoints path = BuildRoundRectPath(*static_cast<const RoundRectShape*>(shape));
      DrawPrintCurves(play->target, path.points, path.count, verb, c, kPathCapSquare, kPathJoinRound, pen, 1.5f);
      return true;
    }
    case kShapeOval: {
      const PathPoints path = BuildOvalPath(*static_cast<const FRect*>(shape));
      DrawPrintCurves(play->target, path.points, path.count, verb, c, kPathCapSquare, kPathJoinRound, pen, 1.5f);
      return true;
    }
    case kShapePolygon: {
      const auto* poly = static_cast<const FloatPolygon*>(shape);
      if (poly->pointCount < 1 || !poly->points) return false;
      std::vector<CurvePoint> pts;
      pts.reserve(static_cast<size_t>(poly->pointCount));
      for (int32_t i = 0; i < poly->pointCount; ++i) pts.push_back(PrintCorner(poly->points[i].x, poly->points[i].y));
      DrawPrintCurves(play->target, pts.data(), static_cast<int32_t>(pts.size()), verb, c, kPathCapSquare,
                 kPathJoinMiter, pen, 10);
      return true;
    }
    case kShapePath: {
      const auto* path = static_cast<const FloatPathShape*>(shape);
      if (!path->points || path->pointCount < 1) return false;
      // A path may carry its own verb, and a negative one means the caller's. The colour is picked
      // again because the path's verb may erase where the caller's paints.
      const int16_t v = path->verb >= 0 ? static_cast<int16_t>(path->verb) : verb;
      const RGBColor& pc = v == kBrowseErase ? bg : fg;
      DrawPrintCurves(play->target, path->points, path->pointCount, v, pc, path->cap, path->join,
                 path->lineWidth > 0 ? path->lineWidth : pen, path->miterLimit);
      return true;
    }
    // Regions are accepted without drawing; an unknown kind returns false.
    default: return kind == kShapeRegion;
  }
}

void PrintText(void* context, const char* text, int32_t length, int16_t font, int16_t face, int16_t, float x, float y,
          float size, float, float angle, const float*, const float* colour, uint8_t symbolMapped) {
  auto* play = static_cast<PrintPlayback*>(context);
  std::string utf8;
  int16_t drawnAngle = static_cast<int16_t>(std::lround(angle));
  bool fromComment = false;
  if (play->storedText) {
    // Swapping empties the stored string, so a comment's text serves one text call. Its angle
    // replaces the one passed in.
    utf8.swap(play->utf8);
    drawnAngle = play->storedAngle;
    play->storedText = false;
    fromComment = true;
  }
  // The emptiness test is for the 8-bit text alone, since a comment's text is drawn even when the
  // run it replaces is empty.
  if (!fromComment && (!text || length <= 0)) return;
  const RGBColor c = PrintColorOf(colour, RGBColor{0, 0, 0});
  EnableSymbolFontMapping(symbolMapped != 0);
  if (fromComment || IsUnicodeTextMode()) {
    const char* bytes = fromComment ? utf8.data() : text;
    const int32_t count = fromComment ? static_cast<int32_t>(utf8.size()) : length;
    int32_t units = 0;
    uint16_t* utf16 = Utf8ToUtf16(bytes, 0, count, &units);
    if (utf16 && units > 0)
      DrawTextWithCoreText(play->target, CurrentPrintClip(), font, static_cast<uint8_t>(face), utf16, 0, units, &c, true,
                           drawnAngle, 1, std::max(size, 0.1f), x, y);
    ReleaseScratchBuffer(utf16);
  } else {
    DrawTextWithCoreText(play->target, CurrentPrintClip(), font, static_cast<uint8_t>(face), text, 0, length, &c, false,
                         drawnAngle, 1, std::max(size, 0.1f), x, y);
  }
  // Mapping is switched on again after the run, whatever this run asked for.
  EnableSymbolFontMapping(true);
}

void PrintBits(void* context, GWorldPtr image, const FRect* source, const FRect* destination, float, float) {
  auto* play = static_cast<PrintPlayback*>(context);
  if (!image || !source || !destination) return;
  PlatformSurface* pixels = GetPortNativeContext(image);
  // An image without a native context is skipped.
  if (!pixels) return;
  const PlatformRectF src{source->left, source->top, source->right, source->bottom};
  const PlatformRectF dst{destination->left, destination->top, destination->right, destination->bottom};
  PlatformDrawSurface(play->target, CurrentPrintClip(), pixels, src, dst, PlatformFilter::kBilinear, 1.0);
}

}  // namespace

uint16_t PrintColorComponent(float fraction) {
  // The negated test also sends NaN to 0. Further down, 0.5 gives 32767, as 32767.5 is floored.
  if (!(fraction > 0)) return 0;
  if (fraction >= 1) return 0xFFFF;
  return static_cast<uint16_t>(std::floor(fraction * 65535.0f));
}

float PrintLineWidth(float width) {
  // Widths up to 1.5, and NaN, become 1; 1.6 becomes 2, and 10000 is the ceiling.
  if (!(width > 1.5f)) return 1;
  return std::round(std::min(width, 10000.0f));
}

bool PlayPictureIntoPrint(Handle picture, const FRect& destination, PlatformSurface* target, int16_t pageWidth,
                          int16_t pageHeight) {
  if (!picture || !*picture || GetHandleSize(picture) <= 0 || !target || !(destination.right > destination.left) ||
      !(destination.bottom > destination.top))
    return false;
  // Must come before PlayPicture, because the callbacks read the clip from this record.
  BeginPrintDrawing(target, pageWidth, pageHeight);
  PrintPlayback play;
  play.target = target;
  PlayPicture(picture, &destination, &play, nullptr, PrintComment, PrintLine, 0, PrintClip, PrintShape, PrintText,
              PrintBits);
  // Resets the record so that it does not go on naming a surface the caller may release.
  BeginPrintDrawing(nullptr, 0, 0);
  return true;
}
