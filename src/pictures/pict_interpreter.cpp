/*
 * Plays a QuickDraw picture by walking its opcodes and handing lines, shapes, text, clips and
 * images to the caller's callbacks. OxelBrowsePicture reads the header, sets up the source and
 * destination frames and starts the Interpreter, whose Run loop fetches an opcode and has Execute
 * read its operands. Operands change the shared BrowseState or are mapped from the picture's frame
 * to the destination and drawn with that state. A shape that the callback declines is offered
 * again as a path. Any read past the end sets ended, which stops the loop, so handlers can read
 * several operands and test once.
 */
#include "pictures/pict_interpreter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/host/error_report.h"
#include "foundation/memory/memory.h"
#include "foundation/text/text_encoding.h"
#include "graphics/colors/colors.h"
#include "graphics/fonts/fonts.h"
#include "graphics/geometry.h"
#include "graphics/regions/region.h"
#include "pictures/gworld_image.h"
#include "pictures/gworld_raster.h"
#include "pictures/region_rects.h"

// Written with negated comparisons so that a NaN side also counts as empty.
bool EmptyFRect(const FRect& r) { return !(r.right > r.left) || !(r.bottom > r.top); }

// Five points, the last repeating the first to close the outline. Both control points sit on their
// own point, which makes the sides straight.
PathPoints BuildRectPath(const FRect& r) {
  PathPoints p{};
  const FPoint c[5] = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}, {r.left, r.top}};
  for (int i = 0; i < 5; ++i) p.points[i] = FloatPathPoint{c[i].x, c[i].y, c[i].x, c[i].y, c[i].x, c[i].y};
  p.count = 5;
  return p;
}

PathPoints BuildRoundRectPath(const RoundRectShape& s) {
  const FRect& r = s.rect;
  // A radius is at most half the side: an oval width of 40 on a rectangle 30 wide gives 15, not
  // 20, so opposite corners never cross.
  const float rx = std::min(s.ovalWidth / 2, (r.right - r.left) / 2), ry = std::min(s.ovalHeight / 2, (r.bottom - r.top) / 2);
  const float kx = 0.62f * rx, ky = 0.62f * ry;
  PathPoints p{};
  auto put = [&](float x, float y, float inX, float inY, float outX, float outY) {
    p.points[p.count++] = FloatPathPoint{x, y, inX, inY, outX, outY};
  };
  // Two points for each corner, going clockwise from the top left, with the first repeated at the
  // end. The control point facing a straight side stays on its point, and the one facing the
  // corner is pulled towards it by kx or ky.
  put(r.left + rx, r.top, r.left + rx - kx, r.top, r.left + rx, r.top);
  put(r.right - rx, r.top, r.right - rx, r.top, r.right - rx + kx, r.top);
  put(r.right, r.top + ry, r.right, r.top + ry - ky, r.right, r.top + ry);
  put(r.right, r.bottom - ry, r.right, r.bottom - ry, r.right, r.bottom - ry + ky);
  put(r.right - rx, r.bottom, r.right - rx + kx, r.bottom, r.right - rx, r.bottom);
  put(r.left + rx, r.bottom, r.left + rx, r.bottom, r.left + rx - kx, r.bottom);
  put(r.left, r.bottom - ry, r.left, r.bottom - ry + ky, r.left, r.bottom - ry);
  put(r.left, r.top + ry, r.left, r.top + ry, r.left, r.top + ry - ky);
  put(r.left + rx, r.top, r.left + rx - kx, r.top, r.left + rx, r.top);
  return p;
}

// One point at the middle of each side, plus the first again. The control distance is 0.31 of the
// full side, which is the 0.62 of a radius used for round rectangles: 31 for an oval 100 wide.
PathPoints BuildOvalPath(const FRect& r) {
  const float w = r.right - r.left, h = r.bottom - r.top, cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  PathPoints p{};
  p.points[0] = FloatPathPoint{cx, r.top, cx - 0.31f * w, r.top, cx + 0.31f * w, r.top};
  p.points[1] = FloatPathPoint{r.right, cy, r.right, cy - 0.31f * h, r.right, cy + 0.31f * h};
  p.points[2] = FloatPathPoint{cx, r.bottom, cx + 0.31f * w, r.bottom, cx - 0.31f * w, r.bottom};
  p.points[3] = FloatPathPoint{r.left, cy, r.left, cy + 0.31f * h, r.left, cy - 0.31f * h};
  p.points[4] = p.points[0];
  p.count = 5;
  return p;
}

namespace {

// The side and pixel limits both apply: 8192 x 2048 is just allowed, 8192 x 8192 is not.
constexpr int32_t kMaxImageSide = 8192;
constexpr int16_t UnicodeTextComment = 5478;
constexpr int16_t FloatPathCommentKind = 5479;
constexpr int64_t kMaxImagePixels = int64_t{1} << 24;

struct Interpreter {
  const uint8_t* data;
  size_t size;
  size_t at;
  // True for pictures whose words are stored low byte first.
  bool native;
  int version;
  bool ended = false;
  // Both must be set before Init, which already scales the pen by their ratio.
  FRect source, destination;
  BrowseState state{};
  // Kept in picture coordinates and shared by rectangles, round rectangles, ovals and arcs. The
  // "same" opcodes of any of these reuse whichever rectangle was read last.
  Rect lastRect{};
  struct FontEntry {
    int16_t picture, local;
  };
  // Maps the picture's font numbers to local ones. It is filled by opcode 0x2C and used by opcode
  // 0x03.
  std::vector<FontEntry> fonts;
  // Set between the START and STOP of a float path comment; line opcodes draw nothing meanwhile.
  bool pathFlag = false;
  void* context;
  const PictureCallbacks& cb;
  // The start of the last text in picture coordinates, to which the relative text opcodes add. It
  // is mapped when the text is drawn.
  float textX = 0, textY = 0;

  Interpreter(const uint8_t* d, size_t n, void* ctx, const PictureCallbacks& callbacks)
      : data(d), size(n), at(0), native(false), version(2), context(ctx), cb(callbacks) {}

  // Subtracts instead of adding n to at, which could wrap. The first test matters because the word
  // alignment in Run can step past the end.
  bool Can(size_t n) const { return at <= size && size - at >= n; }
  // A read past the end ends the picture as its end opcode would.
  bool Need(size_t n) {
    if (Can(n)) return true;
    ended = true;
    return false;
  }
  uint8_t U8() { return Need(1) ? data[at++] : 0; }
  // Returns 0 and leaves the position alone when fewer than two bytes remain.
  uint16_t U16() {
    if (!Need(2)) return 0;
    const uint16_t v = native ? static_cast<uint16_t>(data[at] | data[at + 1] << 8)
                              : static_cast<uint16_t>(data[at] << 8 | data[at + 1]);
    at += 2;
    return v;
  }
  int16_t I16() { return static_cast<int16_t>(U16()); }
  // The word order follows the byte order. The bytes 00 01 00 02 give 0x00010002 normally and
  // 0x02000100 in a native picture.
  uint32_t U32() {
    const uint32_t a = U16(), b = U16();
    return native ? (b << 16 | a) : (a << 16 | b);
  }
  Point ReadPoint() {
    Point p;
    p.v = I16();
    p.h = I16();
    return p;
  }
  Rect ReadRect() {
    Rect r;
    r.top = I16(), r.left = I16(), r.bottom = I16(), r.right = I16();
    return r;
  }
  void Skip(size_t n) {
    if (Need(n)) at += n;
  }

  // The scale from picture to destination. With a source 100 wide and a destination 200 wide it is
  // 2. An extent of zero gives 1, which avoids a division by zero.
  float SX() const { return source.right != source.left ? (destination.right - destination.left) / (source.right - source.left) : 1; }
  float SY() const { return source.bottom != source.top ? (destination.bottom - destination.top) / (source.bottom - source.top) : 1; }
  float MapX(float h) const { return destination.left + (h - source.left) * SX(); }
  float MapY(float v) const { return destination.top + (v - source.top) * SY(); }
  // Adds the origin after mapping, since opcode 0x0C stores it already scaled. MapX and MapY alone
  // leave it out, so other callers add it themselves where they need it.
  FRect MapRect(const Rect& r) const {
    return FRect{MapX(r.left) + state.originX, MapY(r.top) + state.originY, MapX(r.right) + state.originX,
                 MapY(r.bottom) + state.originY};
  }

  void Init() {
    state.lineWidthDivisor = 1;
    state.penWidth = 0.5f * SX();
    state.penHeight = 0.5f * SY();
    // All bits set, a solid pen.
    std::memset(&state.penPattern, 0xFF, 8);
    state.background[0] = state.background[1] = state.background[2] = 1;
    state.symbolMapping = 1;
    state.comment5474 = 1;
  }

  // Points at penWidth. A callback that reads the height as the next float relies on penHeight
  // lying directly after it in BrowseState.
  const float* Pen() const { return &state.penWidth; }

  // Takes mapped coordinates without the origin. The line callback is asked first; if it declines,
  // the line is drawn as the area that the pen covers.
  void DrawBrowseLine(float x1, float y1, float x2, float y2) {
    if (pathFlag) return;
    // Stored before the origin is added below, so that the opcodes that continue from the pen do
    // not add it twice.
    state.penX = x2, state.penY = y2;
    FRect line{x1, y1, x2, y2};
    if (cb.line && cb.line(context, &line, state.foreground, &state.penPattern, state.penMode, Pen())) return;
    if (!cb.shape) return;
    x1 += state.originX, x2 += state.originX, y1 += state.originY, y2 += state.originY;
    const float pw = state.penWidth, ph = state.penHeight;
    // A slanted line covers a hexagon: the pen rectangle at both ends, joined by the outer
    // corners. For (0,0) to (10,10) with a 1 x 1 pen the corners are (0,0), (1,0), (11,10),
    // (11,11), (10,11) and (0,1).
    if (x1 != x2 && y1 != y2) {
      FPoint a{x1, y1}, b{x2, y2};
      // With a on the left, just two cases remain, rising and falling, and they differ in which
      // pen corners are on the outside.
      if (b.x < a.x) std::swap(a, b);
      FPoint pts[6];
      if (a.y >= b.y) {
        const FPoint q[6] = {a, b, {b.x + pw, b.y}, {b.x + pw, b.y + ph}, {a.x + pw, a.y + ph}, {a.x, a.y + ph}};
        std::copy(q, q + 6, pts);
      } else {
        const FPoint q[6] = {a, {a.x + pw, a.y}, {b.x + pw, b.y}, {b.x + pw, b.y + ph}, {b.x, b.y + ph}, {a.x, a.y + ph}};
        std::copy(q, q + 6, pts);
      }
      const FloatPolygon poly{FRect{}, 6, pts};
      if (cb.shape(context, kShapePolygon, kBrowsePaint, &poly, state.foreground, state.background, &state.penPattern,
                   state.penMode, Pen()))
        return;
      FloatPathPoint path[6];
      for (int i = 0; i < 6; ++i) path[i] = FloatPathPoint{pts[i].x, pts[i].y, pts[i].x, pts[i].y, pts[i].x, pts[i].y};
      const FloatPathShape shape{-1, 0, 0, 10.0f, std::max(pw, ph), 6, path};
      cb.shape(context, kShapePath, kBrowsePaint, &shape, state.foreground, state.background, &state.penPattern,
               state.penMode, Pen());
      return;
    }
    // A horizontal or vertical line is a plain rectangle. From (0,5) to (10,5) with a 1 x 1 pen it
    // spans 0 to 11 across and 5 to 6 down.
    const FRect r{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + pw, std::max(y1, y2) + ph};
    Shape(kShapeRect, kBrowsePaint, &r, nullptr);
  }

  // The shape, then its path when the procedure declines.
  void Shape(int16_t kind, int16_t verb, const void* shape, const PathPoints* fallback) {
    if (!cb.shape) return;
    if (cb.shape(context, kind, verb, shape, state.foreground, state.background, &state.penPattern, state.penMode, Pen()))
      return;
    PathPoints path{};
    if (fallback) path = *fallback;
    else if (kind == kShapeRect) path = BuildRectPath(*static_cast<const FRect*>(shape));
    else if (kind == kShapeRoundRect) path = BuildRoundRectPath(*static_cast<const RoundRectShape*>(shape));
    else if (kind == kShapeOval) path = BuildOvalPath(*static_cast<const FRect*>(shape));
    else return;
    // The points belong to the local path, so the callback may use them during the call but must
    // not keep the pointer.
    const FloatPathShape s{-1, 0, 0, 1.5f, std::max(state.penWidth, state.penHeight), path.count, path.points};
    cb.shape(context, kShapePath, verb, &s, state.foreground, state.background, &state.penPattern, state.penMode, Pen());
  }

  void DrawBrowseText(const uint8_t* bytes, int32_t count) {
    const float x = MapX(textX) + state.originX, y = MapY(textY) + state.originY;
    std::string utf8;
    float angle = 0;
    // Text left by a Unicode comment replaces the bytes of this opcode. It serves once: it is
    // freed here, even without a text callback, so that it cannot spill over into the next text.
    if (state.unicodeText) {
      int32_t length = 0;
      char* converted = Utf16ToUtf8(state.unicodeText, 0, state.unicodeCount, &length);
      if (converted) utf8.assign(converted, static_cast<size_t>(std::max(length, 0)));
      ReleaseScratchBuffer(converted);
      angle = state.unicodeAngle;
      DisposePtrTagged(state.unicodeText);
      state.unicodeText = nullptr;
      state.unicodeCount = 0;
    } else {
      if (!cb.text) return;
      int32_t length = 0;
      const char* text = reinterpret_cast<const char*>(bytes);
      // The bytes are read as Mac Roman just for symbol-mapped fonts while the mapping is on,
      // which comments 5476 and 5477 switch; otherwise they are taken as Latin-1.
      char* converted = state.symbolMapping && IsFontSymbolMapped(static_cast<int16_t>(state.textFont))
                            ? MacRomanToUtf8(text, 0, count, &length)
                            : Latin1ToUtf8(text, 0, count, &length);
      if (converted) utf8.assign(converted, static_cast<size_t>(std::max(length, 0)));
      ReleaseScratchBuffer(converted);
    }
    if (cb.text && !utf8.empty())
      cb.text(context, utf8.c_str(), static_cast<int32_t>(utf8.size()), static_cast<int16_t>(state.textFont),
              static_cast<int16_t>(state.textFace), state.textMode, x, y, state.textSize, state.spaceExtra, angle,
              state.textRatio, state.foreground, state.symbolMapping);
  }

  // 0x28 sets an absolute position, 0x29 moves across, 0x2A down and 0x2B both, across first. The
  // moves are unsigned and count from the start of the last text, not its end: 0x28 at h = 10,
  // then 0x29 with 30, starts at 40.
  void TextOpcode(int op) {
    if (op == 0x28) {
      const Point p = ReadPoint();
      textX = p.h, textY = p.v;
    } else {
      const uint8_t dh = op == 0x29 || op == 0x2B ? U8() : 0;
      const uint8_t dv = op == 0x2A || op == 0x2B ? U8() : 0;
      textX += dh, textY += dv;
    }
    const uint8_t count = U8();
    if (!Need(count)) return;
    const uint8_t* bytes = data + at;
    at += count;
    DrawBrowseText(bytes, count);
  }

  // A number that is not in the table leaves the colour as it was.
  static void ClassicColour(int32_t number, float out[3]) {
    static const struct {
      int32_t number;
      float r, g, b;
    } kColours[] = {{30, 1, 1, 1}, {33, 0, 0, 0}, {69, 1, 1, 0}, {137, 1, 0, 1},
                    {205, 1, 0, 0}, {273, 0, 1, 1}, {341, 0, 1, 0}, {409, 0, 0, 1}};
    for (const auto& c : kColours)
      if (c.number == number) out[0] = c.r, out[1] = c.g, out[2] = c.b;
  }

  // A region operand: its size word counts the whole record.
  std::vector<uint8_t> RegionBytes() {
    const size_t start = at;
    const uint16_t n = U16();
    // Ten bytes are the least a region can have: the size word and its bounding rectangle. Two of
    // them have been read by now, hence n - 2.
    if (ended || n < 10 || !Can(n - 2u)) {
      ended = true;
      return {};
    }
    // The position is set from the size word. The opcodes that paint regions call this just to get
    // past their operand.
    at = start + n;
    return std::vector<uint8_t>(data + start, data + start + n);
  }

  void Clip() {
    std::vector<uint8_t> bytes = RegionBytes();
    if (bytes.empty() || !cb.clip) return;
    // The region in memory order, as the graphics core keeps it.
    if (!native)
      for (size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
    RegionHandle region = reinterpret_cast<RegionHandle>(NewHandleTagged(static_cast<int32_t>(bytes.size()), MakeTag("rrgn")));
    if (!region) return;
    std::memcpy(*region, bytes.data(), bytes.size());
    // Checked before the words are walked and converted, since the bytes come straight from the
    // picture.
    if (!IsRegionWellFormed(region)) {
      DisposeHandle(reinterpret_cast<Handle>(region));
      return;
    }
    Handle list = RegionToFRectList(region, &source, &destination);
    // The copy in integer destination coordinates.
    auto* words = reinterpret_cast<int16_t*>(*region);
    const size_t count = bytes.size() / 2;
    // Values beyond 29999 either way are left unmapped, so the extreme coordinates of a wide-open
    // region stay as they are. The clamp keeps the mapped ones within 16 bits.
    auto mapX = [&](int16_t v) -> int16_t {
      return std::abs(v) <= 29999 ? static_cast<int16_t>(std::clamp<float>(MapX(v), -32766, 32766)) : v;
    };
    auto mapY = [&](int16_t v) -> int16_t {
      return std::abs(v) <= 29999 ? static_cast<int16_t>(std::clamp<float>(MapY(v), -32766, 32766)) : v;
    };
    words[1] = mapY(words[1]), words[2] = mapX(words[2]), words[3] = mapY(words[3]), words[4] = mapX(words[4]);
    if (count > 5) {
      size_t i = 5;
      // After the five header words come rows: a vertical position, then horizontal ones up to
      // kRowEnd. The outer loop maps the first, the inner loop the rest, and the end marks are
      // stepped over unchanged.
      while (i < count && words[i] != kRowEnd) {
        words[i] = mapY(words[i]);
        ++i;
        while (i < count && words[i] != kRowEnd) {
          words[i] = mapX(words[i]);
          ++i;
        }
        ++i;
      }
      // The bounds are taken anew from the mapped rows, so that the two agree.
      RecomputeRegionBounds(region);
    }
    if (list) cb.clip(context, list, nullptr, region, 0.0f);
    // Both handles are freed as soon as the callback returns, so it has to copy what it wants to
    // keep.
    DisposeHandle(list);
    DisposeHandle(reinterpret_cast<Handle>(region));
  }

  // A short comment has no data: n stays 0 and bytes null, so the cases below must test n before
  // they touch bytes.
  void Comment(bool isLong) {
    const int16_t kind = I16();
    int16_t n = 0;
    const uint8_t* bytes = nullptr;
    if (isLong) {
      n = I16();
      if (n < 0 || !Need(static_cast<size_t>(n))) return;
      bytes = data + at;
      at += static_cast<size_t>(n);
    }
    if (ended) return;
    // The caller sees the comment first and can suppress the handling below by returning true.
    if (cb.comment && cb.comment(context, kind, n, bytes)) return;
    switch (kind) {
      case 5474: state.comment5474 = 1; break;
      case 5475: state.comment5474 = 0; break;
      case 5476: state.symbolMapping = 0; break;
      case 5477: state.symbolMapping = 1; break;
      case 182:
        if (n >= 4) {
          // The second word of the data, in the picture's byte order, is the new divisor. Zero is
          // taken as 1 because the pen is divided by it.
          int16_t d = static_cast<int16_t>(native ? bytes[2] | bytes[3] << 8 : bytes[2] << 8 | bytes[3]);
          if (d == 0) d = 1;
          state.penWidth *= state.lineWidthDivisor / d;
          state.penHeight *= state.lineWidthDivisor / d;
          state.lineWidthDivisor = d;
        }
        break;
      case UnicodeTextComment:
        // An earlier text that no text opcode has used is dropped here, so at most one is pending.
        if (state.unicodeText) DisposePtrTagged(state.unicodeText);
        state.unicodeText = nullptr;
        state.unicodeCount = 0;
        if (n >= 2) {
          // The angle and the text units are low byte first in this comment, whatever the
          // picture's own order. With n = 12 there is the angle and five units.
          const int16_t a = static_cast<int16_t>(bytes[0] | bytes[1] << 8);
          state.unicodeAngle = a;
          const int32_t units = (n - 2) / 2;
          // Asks for at least one unit, so a comment holding just an angle does not request zero
          // bytes.
          state.unicodeText = reinterpret_cast<uint16_t*>(NewPtrTagged(std::max(units, 1) * 2, MakeTag("wcv4")));
          if (state.unicodeText) {
            for (int32_t i = 0; i < units; ++i)
              state.unicodeText[i] = static_cast<uint16_t>(bytes[2 + 2 * i] | bytes[3 + 2 * i] << 8);
            state.unicodeCount = units;
          }
        }
        break;
      case FloatPathCommentKind: FloatPathComment(bytes, n); break;
      default: break;
    }
  }

  void FloatPathComment(const uint8_t* bytes, int16_t n) {
    if (n >= 4 && std::memcmp(bytes, "STOP", 4) == 0) {
      pathFlag = false;
      return;
    }
    if (n < 7 || std::memcmp(bytes, "START ", 6) != 0) return;
    // Copied into a string because strtof needs a terminating zero, which the comment data need
    // not have.
    const std::string text(reinterpret_cast<const char*>(bytes) + 6, static_cast<size_t>(n - 6));
    const char* p = text.c_str();
    // Reads the next number and moves p past it. On a failure it clears ok and stays put, so a run
    // of calls can be checked once at the end.
    auto next = [&](bool* ok) -> float {
      char* e = nullptr;
      const float v = std::strtof(p, &e);
      if (e == p) {
        *ok = false;
        return 0;
      }
      p = e;
      return v;
    };
    bool ok = true;
    float first = next(&ok);
    int32_t mode = static_cast<int32_t>(first);
    // A first number of up to 254 is the mode itself. With 256 the mode follows, then one number
    // that is read and dropped. Anything else above 254 ends the whole picture.
    if (first > 254) {
      if (first != 256) {
        ended = true;
        return;
      }
      mode = static_cast<int32_t>(next(&ok));
      next(&ok);
    }
    const auto cap = static_cast<int32_t>(next(&ok)), join = static_cast<int32_t>(next(&ok));
    const float miter = next(&ok);
    const auto count = static_cast<int32_t>(next(&ok));
    if (!ok || count < 0 || count > 4096) return;
    std::vector<FloatPathPoint> points;
    for (int32_t i = 0; i < count && ok; ++i) {
      float v[6];
      for (float& x : v) x = next(&ok);
      // Six numbers describe a point in the order incoming control, point, outgoing control, while
      // FloatPathPoint starts with the point; hence the indices 2, 3, 0, 1, 4, 5.
      points.push_back(FloatPathPoint{MapX(v[2]), MapY(v[3]), MapX(v[0]), MapY(v[1]), MapX(v[4]), MapY(v[5])});
    }
    if (!ok) return;
    const int16_t verb = mode == 0 ? kBrowsePaint : mode == 1 ? kBrowseFrame : kBrowseClosedFrame;
    const FloatPathShape shape{-1, cap, join, miter, std::max(state.penWidth, state.penHeight),
                               static_cast<int32_t>(points.size()), points.data()};
    if (cb.shape)
      cb.shape(context, kShapePath, verb, &shape, state.foreground, state.background, &state.penPattern, state.penMode,
               Pen());
    pathFlag = true;
  }

  // One row of PackBits items (bytes, or words for packing type 3).
  bool UnpackRow(size_t packedEnd, uint8_t* row, size_t rowBytes, int itemSize) {
    size_t n = 0;
    while (at + 1 < packedEnd + 1 && at < packedEnd) {
      const auto flag = static_cast<int8_t>(data[at++]);
      if (flag < 0) {
        // A negative flag repeats the next item: 0xFE is -2 and gives three copies. A flag of 0 or
        // more is followed by flag + 1 literal items, so 1 means four bytes when an item is a
        // word.
        const int repeat = 1 - flag;
        if (at + itemSize > packedEnd) break;
        for (int r = 0; r < repeat; ++r)
          for (int k = 0; k < itemSize; ++k)
            if (n < rowBytes) row[n++] = data[at + k];
        at += itemSize;
      } else {
        const size_t bytes = static_cast<size_t>(flag + 1) * itemSize;
        for (size_t k = 0; k < bytes && at < packedEnd; ++k) {
          // Bytes beyond the row are read but not stored, so an overlong row cannot write into the
          // next one.
          if (n < rowBytes) row[n++] = data[at];
          ++at;
        }
      }
    }
    // The position goes to the end of the packed data whatever the items added up to, so one bad
    // row does not shift those after it.
    at = packedEnd;
    return true;
  }

  void ReadPictPixels(int op) {
    bool pixmap = false;
    uint16_t rowBytes = 0, packType = 0, pixelSize = 1, cmpCount = 1;
    Rect bounds{};
    uint32_t hRes = 0, vRes = 0;
    std::vector<Rgba> table;
    // This opcode starts with a 4-byte field and has no colour table, which is why it is treated
    // apart below.
    if (op == 0x9A) Skip(4);
    rowBytes = U16();
    // The top bit of the row length marks a pixel map. Without it this is a one-bit bitmap, and
    // the fields of the pixel map are absent.
    pixmap = (rowBytes & 0x8000) != 0 || op == 0x9A;
    rowBytes &= 0x3FFF;
    bounds = ReadRect();
    if (pixmap) {
      U16();  // version
      packType = U16();
      U32();  // packed size
      hRes = U32(), vRes = U32();
      U16();  // pixel type
      pixelSize = U16();
      cmpCount = U16();
      U16();  // component size
      Skip(12);
      if (op != 0x9A) {
        U32();
        U16();
        const uint16_t highest = U16();
        if (ended || highest > 255 || !Can((highest + 1u) * 8)) {
          ended = true;
          return;
        }
        for (uint32_t i = 0; i <= highest; ++i) {
          // The value word of an entry is dropped; the table is indexed by position.
          U16();
          const uint16_t r = U16(), g = U16(), b = U16();
          table.push_back(Rgba{static_cast<uint8_t>(r >> 8), static_cast<uint8_t>(g >> 8), static_cast<uint8_t>(b >> 8), 255});
        }
      }
    }
    const Rect src = ReadRect(), dst = ReadRect();
    const int16_t mode = I16();
    if (ended) return;
    const int32_t width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
    const int bits = pixmap ? pixelSize : 1;
    // The sizes are checked before anything is made; a row holds at least
    // the bytes its pixels are read from below (planes of a packType-4 row).
    const int64_t rowNeeds = bits <= 8                        ? (int64_t{width} * bits + 7) / 8
                             : bits == 16                     ? int64_t{width} * 2
                             : packType == 4 && cmpCount >= 3 ? int64_t{width} * (cmpCount >= 4 ? 4 : 3)
                                                              : int64_t{width} * 4;
    // These limits bound the allocation below, and the row check covers the unpacking loops. Ten
    // pixels at 4 bits need (40 + 7) / 8 = 5 bytes a row.
    if (rowBytes <= 0 || width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide ||
        int64_t{width} * height > kMaxImagePixels || (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 32) ||
        rowBytes < rowNeeds) {
      ended = true;
      return;
    }
    // Zeroed, so a row that unpacks short ends in zero bytes.
    std::vector<uint8_t> rows(static_cast<size_t>(rowBytes) * height, 0);
    for (int32_t y = 0; y < height && !ended; ++y) {
      uint8_t* row = rows.data() + static_cast<size_t>(y) * rowBytes;
      // Rows under 8 bytes are stored unpacked and have no count in front.
      if (rowBytes < 8) {
        if (!Need(rowBytes)) break;
        std::memcpy(row, data + at, rowBytes);
        at += rowBytes;
        continue;
      }
      size_t packed;
      // The packed length takes two bytes for rows over 250 bytes and one byte for the others. The
      // two-byte form is high byte first.
      if (rowBytes > 250) {
        if (!Need(2)) break;
        packed = static_cast<size_t>(data[at] << 8 | data[at + 1]);
        at += 2;
      } else {
        packed = U8();
      }
      if (!Need(packed)) break;
      UnpackRow(at + packed, row, rowBytes, packType == 3 ? 2 : 1);
    }
    if (ended) return;
    const int32_t sw = std::clamp<int32_t>(src.right - src.left, 0, width), sh = std::clamp<int32_t>(src.bottom - src.top, 0, height);
    if (sw <= 0 || sh <= 0) return;
    Image image = MakeImage(sw, sh, true);
    // Channels run from 0 to 1, and the cast cuts off the fraction: 0.5 becomes 127.
    auto colour255 = [](const float c[3]) {
      return Rgba{static_cast<uint8_t>(c[0] * 255), static_cast<uint8_t>(c[1] * 255), static_cast<uint8_t>(c[2] * 255), 255};
    };
    const Rgba fore = colour255(state.foreground), back = colour255(state.background);
    for (int32_t y = 0; y < sh; ++y) {
      const uint8_t* row = rows.data() + static_cast<size_t>(y) * rowBytes;
      for (int32_t x = 0; x < sw; ++x) {
        Rgba c{0, 0, 0, 255};
        if (bits <= 8) {
          const uint32_t bit = static_cast<uint32_t>(x) * bits;
          const uint32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
          const uint32_t colours = bits == 1 ? 2 : static_cast<uint32_t>(table.size());
          // A one-bit image takes the current colours even when a table was read: 1 bits the
          // foreground, 0 bits the background.
          if (index == colours - 1 && (bits == 1 || table.empty())) {
            c = fore;
          } else if (index == 0 && (bits == 1 || table.empty())) {
            c = back;
            // In mode 1 the background pixels are transparent, so what lies under them shows.
            if (mode == 1) c.a = 0;
          } else if (index < table.size()) {
            c = table[index];
          } else {
            c = back;
          }
        } else if (bits == 16) {
          const uint16_t v = static_cast<uint16_t>(row[2 * x] << 8 | row[2 * x + 1]);
          // Five bits widened to eight.
          auto widen = [](uint32_t f) { return static_cast<uint8_t>(f << 3 | f >> 2); };
          // Copying the top bits into the low ones makes the range full: 31 becomes 255 and 16
          // becomes 132.
          c = Rgba{widen((v >> 10) & 31), widen((v >> 5) & 31), widen(v & 31), 255};
        } else if (packType == 4 && cmpCount >= 3) {
          // The row holds one plane after another, each width bytes long. With four planes the
          // first is alpha, so for width 100 and x = 5 red is at 105, green at 205 and blue at
          // 305.
          const int32_t planes = cmpCount >= 4 ? 4 : 3;
          const int32_t off = planes == 4 ? 1 : 0;
          c = Rgba{row[(off + 0) * width + x], row[(off + 1) * width + x], row[(off + 2) * width + x],
                   static_cast<uint8_t>(planes == 4 ? row[x] : 255)};
        } else {
          // Four bytes a pixel, of which the first is not used.
          c = Rgba{row[4 * x + 1], row[4 * x + 2], row[4 * x + 3], 255};
        }
        image.At(x, y) = c;
      }
    }
    if (!cb.bits) return;
    const Rect frame{0, 0, static_cast<int16_t>(sh), static_cast<int16_t>(sw)};
    GWorldPtr world = NewAlphaGWorld(&frame);
    if (!world) return;
    WriteImage(world, image);
    Rect s = src;
    if (op != 0x9A) OffsetRect(&s, static_cast<int16_t>(-bounds.left), static_cast<int16_t>(-bounds.top));
    const FRect fs{float(s.left), float(s.top), float(s.right), float(s.bottom)};
    const FRect fd = MapRect(dst);
    // Resolutions are 16.16 fixed point, so 0x00480000 arrives as 72. A plain bitmap has none and
    // passes 0.
    cb.bits(context, world, &fs, &fd, pixmap ? hRes / 65536.0f : 0, pixmap ? vRes / 65536.0f : 0);
    // The world lives for the callback alone, which must copy the pixels if it needs them later.
    DisposeGWorld(world);
  }

  // The length of an unknown opcode's operands is not known either, so there is no way to find the
  // next opcode and the picture ends here.
  void Unknown(int op, int previous) {
    char text[96];
    std::snprintf(text, sizeof text, "OxelBrowsePicture : Opcode $%04x inconnu (previous: %04x)", op, previous);
    ShowErrorAlert("%s", text);
    ended = true;
  }

  // Runs until the end opcode, the end of the data or an error. previous is kept just for the
  // message about an unknown opcode.
  void Run() {
    int previous = 0;
    while (!ended) {
      // Version 2 opcodes start on even offsets, so an odd-sized operand is followed by a padding
      // byte. Version 1 uses single bytes without alignment.
      if (version == 2 && (at & 1)) ++at;
      int op;
      const size_t start = at;
      if (version == 2) {
        if (!Can(2)) break;
        op = data[at] << 8 | data[at + 1];
        at += 2;
      } else {
        if (!Can(1)) break;
        op = data[at++];
      }
      // The state is copied just when an opcode callback wants to compare before and after.
      BrowseState before;
      if (cb.opcode) before = state;
      Execute(op, previous);
      // The callback gets the operand bytes, from after the opcode to the current position, cut at
      // the end of the data. It is skipped when the picture was ended with the position already
      // past that end.
      if (cb.opcode && !(ended && op != 0xFF && at > size))
        cb.opcode(context, static_cast<uint16_t>(op), native ? 1 : 0, &before, &state, data + start + (version == 2 ? 2 : 1),
                  static_cast<int32_t>(std::min(at, size) - start - (version == 2 ? 2 : 1)));
      previous = op;
      if (op == 0xFF) break;
    }
    // A Unicode text that no text opcode followed is still held here.
    if (state.unicodeText) DisposePtrTagged(state.unicodeText);
    state.unicodeText = nullptr;
  }

  void Execute(int op, int previous) {
    if (op > 0xFF) {
      Unknown(op, previous);
      return;
    }
    const int low = op & 7;
    // The low three bits of a shape opcode are its verb. 0 is sent as the closed frame, the others
    // unchanged: 0x31 and 0x39 both give verb 1.
    const int16_t verb = static_cast<int16_t>(low == 0 ? kBrowseClosedFrame : low);
    switch (op) {
      case 0x00: case 0x17: case 0x18: case 0x19: case 0x1E: case 0xFF: return;
      case 0x01: Clip(); return;
      case 0x02: if (Need(8)) { std::memcpy(&state.backPattern, data + at, 8); at += 8; } return;
      case 0x09: if (Need(8)) { std::memcpy(&state.penPattern, data + at, 8); at += 8; } return;
      case 0x0A: if (Need(8)) { std::memcpy(&state.fillPattern, data + at, 8); at += 8; } return;
      case 0x03: {
        auto font = static_cast<int16_t>(U16());
        // Numbers up to 255 are used as they are. Higher ones, negative values included, are
        // looked up among the fonts named earlier in the picture and kept when not found.
        if (static_cast<uint16_t>(font) > 255)
          for (const FontEntry& e : fonts)
            if (e.picture == font) font = e.local;
        state.textFont = static_cast<uint16_t>(font);
        return;
      }
      case 0x04: state.textFace = U8(); return;
      case 0x05: state.textMode = I16(); return;
      // A signed 16.16 number: 0x00018000 is 1.5, then scaled to the destination.
      case 0x06: state.spaceExtra = static_cast<float>(static_cast<int32_t>(U32())) / 65536.0f * SX(); return;
      case 0x07: {
        const Point p = ReadPoint();
        state.penWidth = p.h * SX(), state.penHeight = p.v * SY();
        return;
      }
      case 0x08: state.penMode = I16(); return;
      case 0x0B: {
        const Point p = ReadPoint();
        state.ovalWidth = p.h * SX(), state.ovalHeight = p.v * SY();
        return;
      }
      case 0x0C: {
        const int16_t dv = I16(), dh = I16();
        // The vertical offset is read first. Both are scaled here because they are added to
        // coordinates that are already mapped.
        state.originX = dh * SX(), state.originY = dv * SY();
        return;
      }
      case 0x0D: {
        const int16_t s = I16();
        // A size of 0 stands for 12 points, and the height scale applies to it too.
        state.textSize = (s == 0 ? 12 : s) * SY();
        return;
      }
      case 0x0E: ClassicColour(static_cast<int32_t>(U32()), state.foreground); return;
      case 0x0F: ClassicColour(static_cast<int32_t>(U32()), state.background); return;
      case 0x10: {
        const Point numer = ReadPoint(), denom = ReadPoint();
        // A zero denominator gives a ratio of 1 instead of a division by zero.
        state.textRatio[0] = denom.h ? static_cast<float>(numer.h) / denom.h : 1;
        state.textRatio[1] = denom.v ? static_cast<float>(numer.v) / denom.v : 1;
        return;
      }
      case 0x11: Skip(1); return;
      case 0x1A: case 0x1B: {
        float* c = op == 0x1A ? state.foreground : state.background;
        for (int k = 0; k < 3; ++k) c[k] = U16() / 65535.0f;
        return;
      }
      case 0x1F: Skip(6); return;
      case 0x20: {
        const Point a = ReadPoint(), b = ReadPoint();
        // The test matters: operands cut off at the end read as 0 and would otherwise draw a stray
        // line.
        if (!ended) DrawBrowseLine(MapX(a.h), MapY(a.v), MapX(b.h), MapY(b.v));
        return;
      }
      case 0x21: {
        const Point b = ReadPoint();
        if (!ended) DrawBrowseLine(state.penX, state.penY, MapX(b.h), MapY(b.v));
        return;
      }
      case 0x22: {
        const Point a = ReadPoint();
        // The offsets are signed bytes, so 0xFF moves by -1.
        const auto dh = static_cast<int8_t>(U8()), dv = static_cast<int8_t>(U8());
        if (!ended) DrawBrowseLine(MapX(a.h), MapY(a.v), MapX(a.h + dh), MapY(a.v + dv));
        return;
      }
      case 0x23: {
        const auto dh = static_cast<int8_t>(U8()), dv = static_cast<int8_t>(U8());
        // The pen position is already in destination units, so the offsets are scaled but not
        // mapped.
        if (!ended) DrawBrowseLine(state.penX, state.penY, state.penX + dh * SX(), state.penY + dv * SY());
        return;
      }
      case 0x24: case 0x25: case 0x26: case 0x27: case 0x2D: case 0x2E: case 0x2F:
        Skip(U16());
        return;
      case 0x28: case 0x29: case 0x2A: case 0x2B: TextOpcode(op); return;
      case 0x2C: {
        const uint16_t length = U16();
        // The record's end is fixed before its fields are read, and the position goes there
        // afterwards, whatever the name's own length byte says.
        const size_t end = at + length;
        if (!Need(length)) return;
        const auto font = static_cast<int16_t>(U16());
        const uint8_t n = U8();
        std::string name;
        if (at + n <= end) name.assign(reinterpret_cast<const char*>(data + at), n);
        at = end;
        int16_t local = 21;
        if (name.size() < 254 && !name.empty()) {
          const int16_t found = GetFontIdByName(name.c_str());
          // The id is looked up back to a name and has to give the same one. A substitute for an
          // unknown font fails this test, and font 21 is used.
          const char* back = GetFontNameById(found);
          if (back && name == back) local = found;
        }
        // A number that is defined again replaces its entry, so a picture font appears once in the
        // list.
        for (FontEntry& e : fonts)
          if (e.picture == font) {
            e.local = local;
            return;
          }
        fonts.push_back(FontEntry{font, local});
        return;
      }
      case 0x30: case 0x31: case 0x32: case 0x33: case 0x34:
      case 0x38: case 0x39: case 0x3A: case 0x3B: case 0x3C: {
        // 0x30 to 0x34 bring a rectangle, while 0x38 to 0x3C reuse the last one. It is mapped anew
        // each time, so a changed origin takes effect.
        if (op < 0x38) lastRect = ReadRect();
        if (ended) return;
        const FRect r = MapRect(lastRect);
        Shape(kShapeRect, verb, &r, nullptr);
        return;
      }
      case 0x35: case 0x36: case 0x37: case 0x45: case 0x46: case 0x47: case 0x55: case 0x56: case 0x57:
        // Variants without a drawing verb: the rectangle is passed over and lastRect stays
        // unchanged.
        Skip(8);
        return;
      case 0x3D: case 0x3E: case 0x3F: case 0x4D: case 0x4E: case 0x4F: case 0x5D: case 0x5E: case 0x5F: return;
      case 0x40: case 0x41: case 0x42: case 0x43: case 0x44:
      case 0x48: case 0x49: case 0x4A: case 0x4B: case 0x4C: {
        if (op < 0x48) lastRect = ReadRect();
        if (ended) return;
        const RoundRectShape s{MapRect(lastRect), state.ovalWidth, state.ovalHeight};
        Shape(kShapeRoundRect, verb, &s, nullptr);
        return;
      }
      case 0x50: case 0x51: case 0x52: case 0x53: case 0x54:
      case 0x58: case 0x59: case 0x5A: case 0x5B: case 0x5C: {
        if (op < 0x58) lastRect = ReadRect();
        if (ended) return;
        const FRect r = MapRect(lastRect);
        if (!cb.shape) {
          if (!cb.line) return;
          // Without shapes an oval becomes 359 line segments.
          const float l = r.left, t = r.top, rr = r.right - 1, b = r.bottom - 1;
          // Starts at angle 0, the middle of the right side, so the first segment runs from there
          // to 1 degree. The verb plays no part, as lines can give just the outline.
          float px = rr, py = (t + b) / 2;
          for (int a = 1; a < 360; ++a) {
            const double rad = a * 3.14159265358979 / 180;
            const float x = static_cast<float>(((rr - l) * std::cos(rad) + l + rr) / 2);
            const float y = static_cast<float>(((b - t) * std::sin(rad) + t + b) / 2);
            FRect line{px, py, x, y};
            cb.line(context, &line, state.foreground, &state.penPattern, state.penMode, Pen());
            px = x, py = y;
          }
          return;
        }
        Shape(kShapeOval, verb, &r, nullptr);
        return;
      }
      case 0x60: case 0x61: case 0x62: case 0x63: case 0x64:
      case 0x68: case 0x69: case 0x6A: case 0x6B: case 0x6C: {
        if (op < 0x68) lastRect = ReadRect();
        const int16_t start = I16(), arc = I16();
        // Arcs have no path to fall back on, so one that the callback declines is not drawn.
        if (ended || !cb.shape) return;
        const ArcShape s{MapRect(lastRect), start, arc};
        cb.shape(context, kShapeArc, verb, &s, state.foreground, state.background, &state.penPattern, state.penMode, Pen());
        return;
      }
      case 0x65: case 0x66: case 0x67: Skip(12); return;
      case 0x6D: case 0x6E: case 0x6F: Skip(4); return;
      case 0x70: case 0x71: case 0x72: case 0x73: case 0x74: {
        const size_t start = at;
        const uint16_t n = U16();
        if (ended || n < 10 || !Can(n - 2u)) {
          ended = true;
          return;
        }
        Rect bounds = ReadRect();
        // Ten bytes are the size word and the bounds, and a point takes four: n = 26 gives 4
        // points.
        const int32_t count = (n - 10) / 4;
        std::vector<FPoint> points;
        for (int32_t i = 0; i < count; ++i) {
          const Point p = ReadPoint();
          points.push_back(FPoint{MapX(p.h) + state.originX, MapY(p.v) + state.originY});
        }
        // Set from the size word, so leftover bytes that make no whole point are passed over as
        // well.
        at = start + n;
        if (points.empty()) return;
        const FloatPolygon poly{MapRect(bounds), static_cast<int32_t>(points.size()), points.data()};
        if (!cb.shape) return;
        if (cb.shape(context, kShapePolygon, verb, &poly, state.foreground, state.background, &state.penPattern,
                     state.penMode, Pen()))
          return;
        std::vector<FloatPathPoint> path;
        for (const FPoint& p : points) path.push_back(FloatPathPoint{p.x, p.y, p.x, p.y, p.x, p.y});
        const FloatPathShape s{-1, 0, 0, 10.0f, std::max(state.penWidth, state.penHeight),
                               static_cast<int32_t>(path.size()), path.data()};
        cb.shape(context, kShapePath, verb, &s, state.foreground, state.background, &state.penPattern, state.penMode,
                 Pen());
        return;
      }
      case 0x80: case 0x81: case 0x82: case 0x83: case 0x84: RegionBytes(); return;
      case 0x90: case 0x98: case 0x9A: ReadPictPixels(op); return;
      case 0x9B:
        ShowErrorAlert("OxelBrowsePict : opcode 9B unknown");
        ended = true;
        return;
      case 0x92: case 0x93: case 0x94: case 0x95: case 0x96: case 0x97: case 0x9C: case 0x9E: case 0x9F:
        Skip(U16());
        return;
      case 0xA0: Comment(false); return;
      case 0xA1: Comment(true); return;
      default:
        // These opcodes carry a length word, so they can be skipped without being understood.
        if (op >= 0xA2 && op <= 0xAF) {
          Skip(U16());
          return;
        }
        Unknown(op, previous);
        return;
    }
  }
};

}  // namespace

// An empty destination draws nothing, and a null one plays the picture at its own frame. The
// callbacks are held by reference and called before this returns.
void OxelBrowsePicture(Handle picture, const FRect* destination, void* context, const PictureCallbacks& callbacks) {
  if (!picture || !*picture || (destination && EmptyFRect(*destination))) return;
  const auto* d = reinterpret_cast<const uint8_t*>(*picture);
  const size_t size = static_cast<size_t>(GetHandleSize(picture));
  // The size word is not trusted (it is the size modulo 65536): the handle's is.
  if (size < 12) return;
  Interpreter in(d, size, context, callbacks);
  // The fixed start is the size word, the frame at offset 2 and the version at offset 10, 12 bytes
  // in all.
  in.at = 2;
  Rect frame = in.ReadRect();
  const uint16_t version = static_cast<uint16_t>(d[10] << 8 | d[11]);
  in.at = 12;
  if (version == 0x1101) {
    in.version = 1;
  } else if (version == 0x0011) {
    if (size < 14) return;
    const uint16_t second = static_cast<uint16_t>(d[12] << 8 | d[13]);
    in.at = 14;
    if (second == 0xCAFE) {
      in.native = true;
    } else if (second != 0x02FF) {
      ShowErrorAlert("OxelBrowsePicture : Bad version");
      return;
    }
    in.version = 2;
    // The header opcode and its 24 bytes.
    if (!in.Can(26)) return;
    in.at += 2;
    // A version word of -2 marks the extended header, which holds its own frame, used in place of
    // the first one. Both branches advance by the same 26 bytes in total, the opcode included.
    const bool extended = static_cast<int16_t>(d[in.at] << 8 | d[in.at + 1]) == -2;
    in.at += 2;
    if (extended) {
      in.at += 2;
      in.U32();
      in.U32();
      frame = in.ReadRect();
      in.at += 4;
    } else {
      in.at += 22;
    }
    if (in.native) {
      in.native = true;
      // The frame read big-endian above is taken in native order instead.
      if (!extended) {
        int16_t v[4];
        std::memcpy(v, d + 2, 8);
        frame = Rect{v[0], v[1], v[2], v[3]};
      }
    }
  } else {
    ShowErrorAlert("OxelBrowsePicture : type de PICT QD inconnu !");
    return;
  }
  // The order counts from here on: the frames must be set before Init scales the pen with them,
  // and Init must come before Run.
  in.source = FRect{float(frame.left), float(frame.top), float(frame.right), float(frame.bottom)};
  // A picture without extent draws nothing (the mapping divides by it).
  if (EmptyFRect(in.source)) return;
  in.destination = destination ? *destination : in.source;
  in.Init();
  in.Run();
}
