/*
 * Plays back pictures by handing their drawing steps to a set of callbacks, and supplies the
 * standard callbacks that draw into the current port. Pictures starting with "FPCT" are text: they
 * are split into tokens, read record by record, mapped from the picture's box to the destination
 * and turned if asked; other pictures go to OxelBrowsePicture. The reader keeps its running state
 * (pen, colours, patterns) in the current port's fields, so a record depends on those before it.
 * PlayPictureIntoPort therefore plays into a temporary copy of the port. The rest reads a
 * picture's frame and resolution without drawing.
 */
#include "pictures/picture_player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "foundation/saturate.h"
#include "graphics/colors/colors.h"
#include "graphics/fonts/fonts.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/polygons.h"
#include "graphics/fonts/port_text.h"
#include "graphics/regions/region.h"
#include "graphics/float/float_drawing.h"
#include "pictures/gworld_image.h"
#include "pictures/gworld_raster.h"
#include "pictures/pict_interpreter.h"
#include "pictures/port_blit.h"
#include "pictures/region_rects.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// ---- Tokens ----

bool Separator(unsigned char c) { return c < 33 || c >= 128; }

// Skips separators and comments.
int32_t SkipSpace(const char* text, int32_t at, int32_t end) {
  while (at < end) {
    const auto c = static_cast<unsigned char>(text[at]);
    // A comment runs to the next '#' or to the end of its line. A closing '#' is consumed here,
    // while a line break is left for the next turn of the loop, which takes it as a separator.
    if (c == '#') {
      ++at;
      while (at < end && text[at] != '#' && text[at] != '\r' && text[at] != '\n') ++at;
      if (at < end && text[at] == '#') ++at;
    } else if (Separator(c)) {
      ++at;
    } else {
      break;
    }
  }
  return at;
}

// A token of at most `limit` bytes (longer ones are cut).
std::string Token(const char* text, int32_t* at, int32_t end, int32_t limit) {
  std::string out;
  // When a non-separator byte remains, at least one byte is consumed below, so loops that read
  // tokens until `end` finish even on damaged text. An unquoted token runs to the next separator,
  // so a '#' or quote inside it is an ordinary character.
  int32_t i = SkipSpace(text, *at, end);
  auto put = [&](char c) {
    // Bytes beyond the limit are dropped but still passed over, so a cut token leaves the reader
    // at the start of the next one.
    if (static_cast<int32_t>(out.size()) < limit) out += c;
  };
  if (i < end && text[i] == '"') {
    ++i;
    while (i < end && text[i] != '"') {
      // A backslash makes the next byte literal, so \" does not close the string. As the very last
      // byte of the text it stands for itself.
      if (text[i] == '\\' && i + 1 < end) ++i;
      put(text[i++]);
    }
    // An unterminated string simply ends with the text.
    if (i < end) ++i;
  } else {
    while (i < end && !Separator(static_cast<unsigned char>(text[i]))) put(text[i++]);
  }
  *at = i;
  return out;
}

// Damaged pictures carry absurd numbers, and cairo takes minutes (and GBs)
// over a stroke 1e13 wide: numbers, the coordinates they map to and pen
// widths are kept to ranges the drawing handles at once.
constexpr float kMaxPictureNumber = 1e7f;
constexpr float kMaxMappedCoordinate = 1e6f;

float BoundedCoordinate(double v) {
  // NaN has to be caught first: std::clamp compares, every comparison with NaN is false, and the
  // NaN would come through unchanged. Infinities are clamped normally.
  if (std::isnan(v)) return 0;
  return static_cast<float>(std::clamp<double>(v, -kMaxMappedCoordinate, kMaxMappedCoordinate));
}

float Number(const char* text, int32_t* at, int32_t end) {
  const std::string t = Token(text, at, end, 255);
  // Text that is no number reads as 0. "1e9" is cut to 1e7, but "1e99" overflows a float to
  // infinity and becomes 0, not the limit.
  const float v = std::strtof(t.c_str(), nullptr);
  return std::isfinite(v) ? std::clamp(v, -kMaxPictureNumber, kMaxPictureNumber) : 0.0f;
}

// Text sizes a picture may state, in its own units; others are damage.
constexpr float kMinPictureTextSize = 0.1f;
constexpr float kMaxPictureTextSize = 4000;

// Goes through ParseFPCTValue, so a keyword is accepted wherever an integer is expected.
int32_t Integer(const char* text, int32_t* at, int32_t end) {
  int32_t v = 0;
  *at = ParseFPCTValue(text, *at, end, &v);
  return v;
}

// Reads up to 16 hex digits, two per pattern row. Missing or invalid digits count as 0, so "F"
// gives a first row of 0xF0 and seven empty rows. An empty string returns false and leaves `out`
// untouched, which lets callers keep the pattern they have.
bool ParsePattern(const std::string& hex, Pattern* out) {
  if (hex.empty()) return false;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
  };
  for (int i = 0; i < 8; ++i) {
    const int hi = 2 * i < static_cast<int>(hex.size()) ? digit(hex[2 * i]) : 0;
    const int lo = 2 * i + 1 < static_cast<int>(hex.size()) ? digit(hex[2 * i + 1]) : 0;
    out->pat[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return true;
}

int BitCount(const Pattern& p) {
  int n = 0;
  for (uint8_t b : p.pat) n += __builtin_popcount(b);
  return n;
}

// The colour a pattern shows: foreground and background mixed by its set bits.
void GetPatternSolidColor(const GraphicsPort* p, const Pattern& pattern, float out[3]) {
  // A pattern has 64 bits, so f is the share of foreground. With 32 bits set, black on white gives
  // 0 * 0.5 + 65535 * 0.5, divided by 65535, which is 0.5 in each channel.
  const float f = BitCount(pattern) / 64.0f;
  const uint16_t fg[3] = {p->RGBFgColor.red, p->RGBFgColor.green, p->RGBFgColor.blue};
  const uint16_t bg[3] = {p->RGBBkColor.red, p->RGBBkColor.green, p->RGBBkColor.blue};
  for (int k = 0; k < 3; ++k) out[k] = (fg[k] * f + bg[k] * (1 - f)) / 65535.0f;
}

// Maps picture coordinates in two steps: X and Y scale from `box` to `dst`, then Turn rotates
// about the centre of `dst`. Scaling comes first so that a box stretched unevenly is not skewed by
// the rotation. With box 0..100 and dst 50..250, x = 25 becomes 50 + 200 * 25 / 100 = 100.
struct Mapper {
  FRect box, dst;
  double angle;
  double cx() const { return (dst.left + dst.right) / 2; }
  double cy() const { return (dst.top + dst.bottom) / 2; }
  float X(float x) const {
    // A box without width would divide by zero, so every x then lands on the left edge; Y does the
    // same with the top.
    return box.right != box.left
               ? BoundedCoordinate(dst.left + double{dst.right - dst.left} * (x - box.left) / (box.right - box.left))
               : dst.left;
  }
  float Y(float y) const {
    return box.bottom != box.top
               ? BoundedCoordinate(dst.top + double{dst.bottom - dst.top} * (y - box.top) / (box.bottom - box.top))
               : dst.top;
  }
  // A stroke wider than a few times the picture covers nothing more.
  float PenWidth(double width) const {
    // For a 200 by 100 destination the widest pen is 800. The 1.0 keeps a usable limit when the
    // destination is empty.
    const double limit = 4.0 * std::max({double{std::fabs(dst.right - dst.left)}, double{std::fabs(dst.bottom - dst.top)}, 1.0});
    if (std::isnan(width)) return 0;
    return static_cast<float>(std::clamp(width, 0.0, std::min(limit, double{kMaxMappedCoordinate})));
  }
  // A collapsed box scales by 1, so pen and text sizes keep their stated values.
  double ScaleX() const { return box.right != box.left ? (dst.right - dst.left) / (box.right - box.left) : 1; }
  double ScaleY() const { return box.bottom != box.top ? (dst.bottom - dst.top) / (box.bottom - box.top) : 1; }
  FPoint Turn(float x, float y) const {
    if (angle == 0) return FPoint{x, y};
    // The angle is in degrees and negated because y grows downwards, so a positive angle turns
    // anticlockwise on screen. About the centre (50, 50), 90 degrees takes (100, 50) to (50, 0).
    const double t = -angle * kPi / 180, c = std::cos(t), s = std::sin(t);
    return FPoint{static_cast<float>(cx() + (x - cx()) * c - (y - cy()) * s),
                  static_cast<float>(cy() + (x - cx()) * s + (y - cy()) * c)};
  }
  FPoint Map(float x, float y) const { return Turn(X(x), Y(y)); }
};

// The outline that a rectangular pen sweeps along a line.
std::vector<FPoint> BuildPenSweepPath(float x0, float y0, float x1, float y1, float pw, float ph) {
  // The pen hangs to the right of and below each point, so the swept area is a hexagon whose
  // corners depend on the slope. Ordering the ends from left to right leaves two cases: level or
  // rising, and falling. A level line from (0, 0) to (10, 0) with a 1 by 1 pen covers x 0..11 and
  // y 0..1.
  FPoint a{x0, y0}, b{x1, y1};
  if (b.x < a.x) std::swap(a, b);
  if (a.y >= b.y) return {a, b, {b.x + pw, b.y}, {b.x + pw, b.y + ph}, {a.x + pw, a.y + ph}, {a.x, a.y + ph}};
  return {a, {a.x + pw, a.y}, {b.x + pw, b.y}, {b.x + pw, b.y + ph}, {b.x, b.y + ph}, {a.x, a.y + ph}};
}

// Both curve handles lie on the point itself, which makes the adjoining path segments straight.
FloatPathPoint Corner(FPoint p) { return FloatPathPoint{p.x, p.y, p.x, p.y, p.x, p.y}; }

// Runs through the text one record at a time: a name, the number of arguments, then the arguments.
// State records change the port or the mapper; drawing records pass mapped geometry to a callback.
void PlayFPCT(Handle picture, const FRect& destination, void* context, const PictureCallbacks& cb, float angle) {
  GraphicsPort* port = GetQDThePort();
  if (!port) return;
  const int32_t size = GetHandleSize(picture);
  // PlayPicture has checked that the handle holds more than four bytes, so this byte exists. The
  // records begin right after it.
  if ((*picture)[4] != 'A') return;
  // The text is read from a copy: the procedures may record into pictures.
  std::vector<char> copy(*picture, *picture + size);
  const char* text = copy.data();
  const int32_t end = size;

  // The pen state, text size and text angle are put back at the end. Other port fields set below,
  // such as FillPat, FloatLineStyle and ClipFloat, have no restoring code here;
  // PlayPictureIntoPort shields its port from them by making a copy current.
  PenState savedPen;
  GetPenState(&savedPen);
  const float savedSize = port->TxSize;
  const float savedAngle = port->TxAngle;
  port->PnSizeF[0] = port->PnSizeF[1] = 1;
  port->TxSize = 12;
  port->FloatLineStyle = kCapQD;
  const RGBColor black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
  port->RGBFgColor = black;
  port->FgAlpha = 255;
  port->RGBBkColor = white;
  port->BkAlpha = 255;
  port->ClipFloat = 0;
  // With all 64 bits set, a fill shows the plain foreground colour until the picture states
  // another pattern.
  std::memset(&port->FillPat, 0xFF, 8);
  std::string fontName;
  float fontSize = 12, fontAngle = 0;
  int32_t fontFace = 0;
  // Until a BBOX record arrives the box equals the destination, so coordinates map to themselves.
  Mapper m{destination, destination, angle};
  // Turned lines and rectangles are drawn as paths through the shape callback; without one the
  // picture is played unturned.
  const float playAngle = cb.shape ? angle : 0;
  m.angle = playAngle;

  int32_t at = 5;
  while (at < end) {
    at = SkipSpace(text, at, end);
    if (at >= end) break;
    FPCTLineRecord record{};
    record.text = text;
    record.start = at;
    const std::string name = Token(text, &at, end, 9);
    int32_t count = Integer(text, &at, end);
    if (count < 0) count = 0;
    record.declaredCount = count;
    std::snprintf(record.name, sizeof record.name, "%s", name.c_str());
    // A name found in no table entry stays unknown. It falls to the default case, and its declared
    // arguments are skipped after the switch, so playback goes on with the next record.
    int16_t opcode = kFpctUnknown;
    for (int16_t i = 0; i <= kFpctOffscreen; ++i)
      if (name == FPCTOpcodeNames[i]) opcode = i;
    record.opcode = opcode;
    // Counts the arguments taken so far. Each argument must be read through these three lambdas,
    // or the skip after the switch would start from a wrong count and swallow part of the next
    // record.
    int32_t used = 0;
    auto number = [&] { ++used; return Number(text, &at, end); };
    auto integer = [&] { ++used; return Integer(text, &at, end); };
    auto token = [&](int32_t limit) { ++used; return Token(text, &at, end, limit); };
    float fg[3], bg[3];
    const float pen[2] = {port->PnSizeF[0], port->PnSizeF[1]};
    switch (opcode) {
      case kFpctVers: token(99); break;
      case kFpctBbox: {
        // Each initialiser in a declaration finishes before the next begins, so the values are
        // read in text order. Passing the four calls as function arguments would not guarantee
        // that.
        const float l = number(), t = number(), r = number(), b = number();
        m.box = FRect{l, t, r, b};
        break;
      }
      case kFpctClip: {
        const float clipAngle = number();
        std::vector<FRect> rects;
        // The first argument is the angle, the rest come in fours: a count of 9 gives (9 - 1) / 4
        // = 2 rectangles. The test on `at` stops a huge declared count once the text runs out.
        for (int32_t i = 0; i < (count - 1) / 4 && at < end; ++i) {
          const float l = number(), t = number(), r = number(), b = number();
          rects.push_back(FRect{m.X(l), m.Y(t), m.X(r), m.Y(b)});
        }
        if (!cb.clip || rects.empty()) break;
        // The clip's own angle and the playback angle add up. The first rectangle holds the bounds
        // of the whole clip, which is why it alone decides whether the clip is unbounded.
        const float sum = clipAngle + playAngle;
        const FRect& bounds = rects[0];
        const bool unbounded = bounds.left <= -30000 && bounds.top <= -30000 && bounds.right >= 30000 && bounds.bottom >= 30000;
        std::vector<FRect> list = rects;
        // Calling the clip callback without rectangles asks a question: DrawPictureClipProc
        // answers true while an FPCT picture is being recorded. In that case the rectangles go on
        // unturned, together with the angle; otherwise they are turned here. An unbounded clip is
        // left as it is.
        if (!(sum == 0 || cb.clip(context, nullptr, nullptr, nullptr, 0) || unbounded)) {
          // The turned rectangles, each by its bounding box.
          Mapper turn{destination, destination, sum};
          list.clear();
          // Clipping works with upright rectangles, so the result may be larger than the turned
          // shape: a 10 by 10 square at 45 degrees becomes a box about 14.1 wide.
          for (const FRect& r : rects) {
            const FPoint c[4] = {turn.Turn(r.left, r.top), turn.Turn(r.right, r.top), turn.Turn(r.right, r.bottom),
                                 turn.Turn(r.left, r.bottom)};
            FRect b{c[0].x, c[0].y, c[0].x, c[0].y};
            for (const FPoint& q : c)
              b = FRect{std::min(b.left, q.x), std::min(b.top, q.y), std::max(b.right, q.x), std::max(b.bottom, q.y)};
            list.push_back(b);
          }
        }
        // The handle belongs to this case and is freed right after the call, so a callback that
        // needs the rectangles later has to copy them.
        Handle h = NewHandleTagged(static_cast<int32_t>(list.size() * sizeof(FRect)), MakeTag("Acp1"));
        if (h) {
          std::memcpy(*h, list.data(), list.size() * sizeof(FRect));
          cb.clip(context, h, &destination, nullptr, sum);
          DisposeHandle(h);
        }
        break;
      }
      case kFpctPenSize: {
        const float w = number(), h = number();
        // The scale in force now is applied, so a later BBOX does not change a pen size already
        // set.
        port->PnSizeF[0] = m.PenWidth(w * m.ScaleX());
        port->PnSizeF[1] = m.PenWidth(h * m.ScaleY());
        break;
      }
      case kFpctBrush: case kFpctBackBrush: {
        RGBColor c;
        c.red = static_cast<uint16_t>(integer());
        c.green = static_cast<uint16_t>(integer());
        c.blue = static_cast<uint16_t>(integer());
        const auto opacity = static_cast<uint16_t>(integer());
        Pattern pattern;
        // An empty pattern string changes the colour and keeps the current pattern.
        const bool havePattern = ParsePattern(token(16), &pattern);
        if (opcode == kFpctBrush) {
          port->RGBFgColor = c, port->FgAlpha = opacity;
          if (havePattern) port->PnPat = pattern;
        } else {
          port->RGBBkColor = c, port->BkAlpha = opacity;
          if (havePattern) port->BkPat = pattern;
        }
        break;
      }
      case kFpctFillPattern: {
        Pattern pattern;
        if (ParsePattern(token(16), &pattern)) port->FillPat = pattern;
        break;
      }
      // Clamped to 0..3, so a damaged value cannot store a style outside that range.
      case kFpctLineCap: port->FloatLineStyle = static_cast<uint32_t>(std::clamp(integer(), 0, 3)); break;
      case kFpctLine: {
        const float x0 = number(), y0 = number(), x1 = number(), y1 = number();
        GetPatternSolidColor(port, port->PnPat, fg);
        FRect line{m.X(x0), m.Y(y0), m.X(x1), m.Y(y1)};
        // An unturned line is offered to the line callback first. If that returns false, or the
        // picture is turned, the line goes to the shape callback as a path. The FRect carries the
        // two end points here, so left may exceed right.
        if (playAngle == 0 && cb.line && cb.line(context, &line, fg, &port->PnPat, 0, pen)) break;
        if (!cb.shape) break;
        const float pw = port->PnSizeF[0], ph = port->PnSizeF[1];
        std::vector<FloatPathPoint> points;
        int16_t verb = kBrowsePaint;
        // In the kCapQD style the line is painted as the area its pen sweeps. The outline is built
        // before turning, so the pen turns with the picture, and the first point is repeated to
        // close it. Other styles stroke the two end points with the larger pen side as the width.
        if (port->FloatLineStyle == kCapQD) {
          for (const FPoint& q : BuildPenSweepPath(line.left, line.top, line.right, line.bottom, pw, ph))
            points.push_back(Corner(m.Turn(q.x, q.y)));
          points.push_back(points.front());
        } else {
          verb = kBrowseFrame;
          points = {Corner(m.Turn(line.left, line.top)), Corner(m.Turn(line.right, line.bottom))};
        }
        const FloatPathShape shape{verb, 2, 2, 1.0f, std::max(pw, ph), static_cast<int32_t>(points.size()), points.data()};
        GetPatternSolidColor(port, port->BkPat, bg);
        cb.shape(context, kShapePath, verb, &shape, fg, bg, &port->PnPat, 0, pen);
        break;
      }
      case kFpctRect: {
        int32_t verb = integer();
        const float l = number(), t = number(), r = number(), b = number();
        const Pattern& pattern = verb == kBrowseErase ? port->BkPat : verb == kBrowseFill ? port->FillPat : port->PnPat;
        // The pattern is folded into the colour. For an erase with a BkPat that has no set bits
        // the share of foreground is 0, so the result is the background colour, and a plain paint
        // with it has the effect of erasing.
        GetPatternSolidColor(port, pattern, fg);
        GetPatternSolidColor(port, port->BkPat, bg);
        if (verb == kBrowseErase || verb == kBrowseInvert || verb == kBrowseFill) {
          verb = kBrowsePaint;
          if (pattern.pat[0] == 0 && BitCount(pattern) == 0 && &pattern == &port->BkPat) {
          }
        }
        const FRect rect{m.X(l), m.Y(t), m.X(r), m.Y(b)};
        if (!cb.shape) break;
        // The direct call handles an upright rectangle. A callback that returns false, or a turned
        // picture, leads to the same rectangle as a closed path of five points, the last equal to
        // the first.
        if (playAngle == 0 && cb.shape(context, kShapeRect, static_cast<int16_t>(verb), &rect, fg, bg, &port->PnPat, 0, pen))
          break;
        const FPoint c[4] = {m.Turn(rect.left, rect.top), m.Turn(rect.right, rect.top), m.Turn(rect.right, rect.bottom),
                             m.Turn(rect.left, rect.bottom)};
        const FloatPathPoint points[5] = {Corner(c[0]), Corner(c[1]), Corner(c[2]), Corner(c[3]), Corner(c[0])};
        if (verb == kBrowseFrame) verb = kBrowseClosedFrame;
        const FloatPathShape shape{verb, 2, 0, 1.5f, std::max(pen[0], pen[1]), 5, points};
        cb.shape(context, kShapePath, static_cast<int16_t>(verb), &shape, fg, bg, &port->PnPat, 0, pen);
        break;
      }
      case kFpctShape: {
        int32_t verb = integer();
        const float width = number();
        const int32_t join = integer();
        const float miter = number();
        // Four arguments precede the points and each point takes six. Two points make a count of
        // 16, and (16 - 3) / 6 is 2, as the division drops the remainder.
        const int32_t n = std::max(0, (count - 3) / 6);
        std::vector<FloatPathPoint> points;
        for (int32_t i = 0; i < n && at < end; ++i) {
          FloatPathPoint q;
          // The text lists the incoming handle, the point, then the outgoing handle, while
          // FloatPathPoint is filled with the point first. The comma operator keeps the reads in
          // order.
          q.inX = number(), q.inY = number(), q.x = number(), q.y = number(), q.outX = number(), q.outY = number();
          // The handles go through the same mapping as the point, so the curve scales and turns as
          // a whole.
          const FPoint a = m.Map(q.x, q.y), in = m.Map(q.inX, q.inY), out = m.Map(q.outX, q.outY);
          points.push_back(FloatPathPoint{a.x, a.y, in.x, in.y, out.x, out.y});
        }
        const Pattern& pattern = verb == kBrowseErase ? port->BkPat : verb == kBrowseFill ? port->FillPat : port->PnPat;
        GetPatternSolidColor(port, pattern, fg);
        GetPatternSolidColor(port, port->BkPat, bg);
        if (verb == kBrowseErase || verb == kBrowseInvert || verb == kBrowseFill) verb = kBrowsePaint;
        const int32_t cap = port->FloatLineStyle == kCapRound ? 0 : port->FloatLineStyle == kCapSquare ? 1 : 2;
        // A path has a single stroke width, so the larger scale is used: width 10 with scales 2
        // and 3 gives 30.
        const FloatPathShape shape{verb, cap, join, miter,
                                   m.PenWidth(width * std::max(m.ScaleX(), m.ScaleY())),
                                   static_cast<int32_t>(points.size()), points.data()};
        if (cb.shape) cb.shape(context, kShapePath, static_cast<int16_t>(verb), &shape, fg, bg, &port->PnPat, 0, pen);
        break;
      }
      case kFpctTextFont: {
        fontName = token(1022);
        // A size out of range is damage: the texts it governs are skipped.
        const float stated = number();
        // Only the horizontal scale is applied to the size. The 0 set for a rejected size is what
        // the text case tests for.
        fontSize = stated >= kMinPictureTextSize && stated <= kMaxPictureTextSize
                       ? static_cast<float>(stated * m.ScaleX())
                       : 0;
        fontFace = integer();
        fontAngle = number();
        break;
      }
      case kFpctText: {
        const float x = number(), y = number();
        const std::string s = token(4095);
        const int32_t flag = integer();
        GetPatternSolidColor(port, port->PnPat, fg);
        // The arguments have been read by now, so a text that is not drawn still leaves the reader
        // at the next record.
        if (!cb.text || !(fontSize > 0)) break;
        const FPoint p = m.Map(x, y);
        const float ratio[2] = {1, 1};
        // The angle is set on the port as well as passed to the callback, and is put back straight
        // after the call so that it does not reach later records.
        port->TxAngle = fontAngle + playAngle;
        cb.text(context, s.c_str(), static_cast<int32_t>(s.size()), GetFontIdByName(fontName.c_str()),
                static_cast<int16_t>(fontFace), 8, p.x, p.y, fontSize, 0, fontAngle + playAngle, ratio, fg,
                static_cast<uint8_t>(flag));
        port->TxAngle = savedAngle;
        break;
      }
      case kFpctOffscreen: {
        const int32_t w = integer(), h = integer();
        const float l = number(), t = number(), r = number(), b = number();
        integer();  // the transfer mode
        // A base64 character holds 6 bits, or 3/4 byte, and a packed byte yields at most 64, hence
        // the 48 bytes per character below, with 4096 as slack. A string of 100 characters allows
        // 8896 bytes, or 2224 pixels. The limit of 32767 keeps both sides within the int16_t
        // fields of `frame`.
        const std::string pixels = token(1 << 30);
        // Sizes are capped, and an image larger than its pixel text could
        // hold (a run of two bytes gives at most 128) is not made.
        if (w <= 0 || h <= 0 || w > 32767 || h > 32767 || int64_t{w} * h > (int64_t{1} << 24) || !cb.bits ||
            int64_t{w} * h * 4 > int64_t{static_cast<int64_t>(pixels.size())} * 48 + 4096)
          break;
        // The four channels are stored as separate planes, one after the other, each of this size.
        // In an image of 2 by 1 pixels, pixel 0 takes bytes 0, 2, 4 and 6.
        const int64_t planeSize = int64_t{w} * h;
        Handle decoded = DecodeBase64Url(pixels.c_str(), static_cast<int32_t>(pixels.size()));
        Handle planes = decoded ? UnpackRunLength(reinterpret_cast<const uint8_t*>(*decoded), GetHandleSize(decoded),
                                                  4 * planeSize)
                                : nullptr;
        DisposeHandle(decoded);
        if (!planes) break;
        // Missing bytes read as zero.
        std::vector<uint8_t> bytes(static_cast<size_t>(4 * planeSize), 0);
        if (GetHandleSize(planes) > 0)
          std::memcpy(bytes.data(), *planes, static_cast<size_t>(std::min<int64_t>(GetHandleSize(planes), 4 * planeSize)));
        DisposeHandle(planes);
        const Rect frame{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
        GWorldPtr image = NewAlphaGWorld(&frame);
        if (!image) break;
        Image img = MakeImage(w, h, true);
        for (int64_t i = 0; i < planeSize; ++i)
          img.pixels[static_cast<size_t>(i)] = Rgba{bytes[static_cast<size_t>(i)], bytes[static_cast<size_t>(planeSize + i)],
                                                    bytes[static_cast<size_t>(2 * planeSize + i)],
                                                    bytes[static_cast<size_t>(3 * planeSize + i)]};
        WriteImage(image, img);
        FRect src{0, 0, static_cast<float>(w), static_cast<float>(h)};
        FRect dst{m.X(l), m.Y(t), m.X(r), m.Y(b)};
        if (playAngle != 0) {
          // If turning fails, the unturned image is drawn at its upright place. On success the
          // turned image replaces the first, which is disposed here, so one image is left to
          // dispose after the callback.
          GWorldPtr turned = RotateGWorld(image, 0, 0, 0, 0, playAngle);
          if (turned) {
            DisposeGWorld(image);
            image = turned;
            const float tw = static_cast<float>(GWorldPixelWidth(turned)), th = static_cast<float>(GWorldPixelHeight(turned));
            src = FRect{0, 0, tw, th};
            const FPoint c = m.Turn((dst.left + dst.right) / 2, (dst.top + dst.bottom) / 2);
            // The turned image has its own size, so the destination grows or shrinks by the same
            // ratio about its turned centre. If a 100 by 50 image comes back as 50 by 100, a 200
            // by 100 destination becomes 100 by 200.
            const float dw = (dst.right - dst.left) * tw / w, dh = (dst.bottom - dst.top) * th / h;
            dst = FRect{c.x - dw / 2, c.y - dh / 2, c.x + dw / 2, c.y + dh / 2};
          }
        }
        cb.bits(context, image, &src, &dst, 72, 72);
        DisposeGWorld(image);
        break;
      }
      case kFpctEnd: break;
      default: break;
    }
    // The arguments declared but not read are skipped.
    for (int32_t i = used; i < count && at < end; ++i) Token(text, &at, end, 4095);
    // The opcode callback is told after the record has been carried out. Its text pointer refers
    // to the local copy, so it is valid only during the call.
    record.readCount = used;
    record.end = at;
    if (cb.opcode) cb.opcode(context, static_cast<uint16_t>(opcode), 1, nullptr, nullptr, &record, -1);
    // The end record is reported to the callback before the loop stops; any text after it is
    // ignored.
    if (opcode == kFpctEnd) break;
  }
  SetPenState(&savedPen);
  port->TxSize = savedSize;
  port->TxAngle = savedAngle;
}

}  // namespace

// Follows the same rules as Token but writes into the caller's buffer: at most size - 1 bytes and
// a terminating zero. The whole token is passed over even when it is cut, and the position after
// it is returned.
int32_t ReadFPCTToken(const char* text, int32_t position, int32_t end, char* buffer, int32_t size) {
  int32_t at = SkipSpace(text, position, end);
  int32_t n = 0;
  auto put = [&](char c) {
    if (n < size - 1) buffer[n++] = c;
  };
  if (at < end && text[at] == '"') {
    ++at;
    while (at < end && text[at] != '"') {
      if (text[at] == '\\' && at + 1 < end) ++at;
      put(text[at++]);
    }
    if (at < end) ++at;
  } else {
    while (at < end && !Separator(static_cast<unsigned char>(text[at]))) put(text[at++]);
  }
  if (size > 0) buffer[n] = 0;
  return at;
}

int32_t ParseFPCTValue(const char* text, int32_t position, int32_t end, int32_t* value) {
  char buffer[256];
  const int32_t after = ReadFPCTToken(text, position, end, buffer, sizeof buffer);
  const char c = buffer[0];
  // The first character decides: a letter means a keyword to look up, anything else a decimal
  // number. So "-5" gives -5, "12.7" gives 12, and an empty token at the end of the text gives 0.
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
    *value = LookUpFPCTKeyword(buffer);
  else
    *value = static_cast<int32_t>(std::strtol(buffer, nullptr, 10));
  return after;
}

// Chooses the reader by the first four bytes. The size is tested before the comparison so that a
// short handle is not read past its end. The angle affects FPCT pictures only, as
// OxelBrowsePicture is not given it.
void PlayPicture(Handle picture, const FRect* destination, void* context, BrowseOpcodeProc opcode,
                 BrowseCommentProc comment, BrowseLineProc line, float angle, BrowseClipProc clip,
                 BrowseShapeProc shape, BrowseTextProc text, BrowseBitsProc bits) {
  // The structure lists the callbacks in another order than the parameters: line comes before
  // clip, and all are stored by position.
  PictureCallbacks cb{opcode, comment, line, clip, shape, text, bits};
  if (!picture || !*picture || GetHandleSize(picture) <= 4 || std::memcmp(*picture, "FPCT", 4) != 0) {
    OxelBrowsePicture(picture, destination, context, cb);
    return;
  }
  if (!destination) return;
  PlayFPCT(picture, *destination, context, cb, angle);
}

// ---- The standard procedures ----

namespace {

// Takes the pen state when constructed and puts it back when destroyed, so the procedures below
// restore it on every return path.
struct SavedPen {
  SavedPen() { GetPenState(&state); }
  ~SavedPen() { SetPenState(&state); }
  PenState state;
};

void ApplyColours(const float* fg, const float* bg, const Pattern* pattern, int16_t mode, const float* pen) {
  auto c16 = [](float v) { return static_cast<uint16_t>(std::clamp(v, 0.0f, 1.0f) * 65535); };
  if (fg) {
    const RGBColor c{c16(fg[0]), c16(fg[1]), c16(fg[2])};
    RGBForeColor(&c);
  }
  if (bg) {
    const RGBColor c{c16(bg[0]), c16(bg[1]), c16(bg[2])};
    RGBBackColor(&c);
  }
  PenPat(pattern ? pattern : &QDGlobals().black);
  PenMode(static_cast<uint16_t>(mode));
  if (pen) PenSizeF(pen[0], pen[1]);
}

Rect RoundOut(const FRect& r) {
  Rect out{};
  FRectToRect(&r, &out);
  return out;
}

}  // namespace

// Returning true tells PlayFPCT that the line is done; false would make it send the line to the
// shape callback as well.
bool DrawPictureLineProc(void*, const FRect* line, const float* colour, const Pattern* pattern, int16_t mode,
                         const float* penSize) {
  if (!line) return false;
  SavedPen saved;
  ApplyColours(colour, nullptr, pattern, mode, penSize);
  GraphicsPort* p = GetQDThePort();
  const RGBColor fore = p ? p->RGBFgColor : RGBColor{};
  MoveToF(line->left, line->top);
  LineToF(line->right, line->bottom);
  if (p) p->RGBFgColor = fore;
  return true;
}

// With no rectangles this only reports whether an FPCT picture is being recorded. Otherwise it
// builds a region, cuts it with the caller's clip and installs it. It then returns false even on
// success, since true is kept for the recording question.
bool DrawPictureClipProc(void* context, Handle rects, const FRect*, RegionHandle region, float angle) {
  if (!rects) return IsRecordingFPCT();
  GraphicsPort* p = GetQDThePort();
  if (!p) return false;
  p->ClipFloat = angle;
  RegionHandle clip = NewRgn();
  if (!clip) return false;
  if (region) {
    CopyRgn(region, clip);
  } else {
    const int32_t n = GetHandleSize(rects) / static_cast<int32_t>(sizeof(FRect));
    const auto* list = reinterpret_cast<const FRect*>(*rects);
    RegionHandle piece = NewRgn();
    // Of several rectangles the first is the bounds of the others and is left out, or the union
    // would cover everything. With 3 rectangles, 1 and 2 are joined; a single one is used itself.
    for (int32_t i = n > 1 ? 1 : 0; piece && i < n; ++i) {
      const Rect r = RoundOut(list[i]);
      RectRgn(piece, &r);
      UnionRgn(clip, piece, clip);
    }
    DisposeRgn(piece);
  }
  // The context must be the port PlayPictureIntoPort was called on. Its clip stays unchanged
  // during playback, so each new clip is cut by that and not by the one before.
  auto* caller = static_cast<GraphicsPort*>(context);
  if (caller && caller->ClipRgn) SectRgn(clip, caller->ClipRgn, clip);
  SetClip(clip);
  DisposeRgn(clip);
  return false;
}

// `kind` decides what `shape` points to, so the two must match: a wrong pair would read the memory
// as another type.
bool DrawPictureShapeProc(void*, int16_t kind, int16_t verb, const void* shape, const float* foreground,
                          const float* background, const Pattern* pattern, int16_t mode, const float* penSize) {
  if (!shape) return false;
  SavedPen saved;
  ApplyColours(foreground, background, pattern, mode, penSize);
  switch (kind) {
    case kShapeRect: DrawRectVerbF(verb, static_cast<const FRect*>(shape)); return true;
    case kShapeRoundRect: {
      const PathPoints path = BuildRoundRectPath(*static_cast<const RoundRectShape*>(shape));
      // Paths take one stroke width, so the larger pen side is used, or 1 when no pen size is
      // given.
      DrawFloatPath(path.points, path.count, verb, 2, 0, std::max(penSize ? penSize[0] : 1, penSize ? penSize[1] : 1), 1.5f);
      return true;
    }
    case kShapeOval: {
      const PathPoints path = BuildOvalPath(*static_cast<const FRect*>(shape));
      DrawFloatPath(path.points, path.count, verb, 2, 0, std::max(penSize ? penSize[0] : 1, penSize ? penSize[1] : 1), 1.5f);
      return true;
    }
    case kShapePolygon: {
      // Polygons are handled here only while the port has a PictureSlot; otherwise false reports
      // that nothing was drawn. Their points are rounded to whole coordinates, as OpenPoly
      // collects them from MoveTo and LineTo.
      if (!GetQDThePort() || !GetQDThePort()->PictureSlot) return false;
      const auto* poly = static_cast<const FloatPolygon*>(shape);
      if (poly->pointCount < 1) return false;
      PolygonHandle handle = OpenPoly();
      MoveTo(RoundToInt16(poly->points[0].x), RoundToInt16(poly->points[0].y));
      for (int32_t i = 1; i < poly->pointCount; ++i)
        LineTo(RoundToInt16(poly->points[i].x), RoundToInt16(poly->points[i].y));
      ClosePoly();
      if (verb == kBrowseFrame || verb == kBrowseClosedFrame) FramePoly(handle); else PaintPoly(handle);
      KillPoly(handle);
      return true;
    }
    case kShapeRegion: return true;
    case kShapePath: {
      const auto* path = static_cast<const FloatPathShape*>(shape);
      DrawFloatPath(path->points, path->pointCount, verb, path->cap, path->join, path->lineWidth, path->miterLimit);
      return true;
    }
    default: return false;
  }
}

void DrawPictureTextProc(void*, const char* text, int32_t length, int16_t font, int16_t face, int16_t mode, float x,
                         float y, float size, float spaceExtra, float angle, const float*, const float* colour,
                         uint8_t symbolMapped) {
  GraphicsPort* p = GetQDThePort();
  if (!p || !text || length <= 0) return;
  SavedPen saved;
  MoveTo(RoundToInt16(x), RoundToInt16(y));
  // MoveTo takes whole coordinates, so the exact position is written after it; the other way
  // round, the fraction could be lost.
  p->PnLocF[0] = x;
  p->PnLocF[1] = y;
  TextFont(font);
  TextFace(static_cast<uint8_t>(face));
  TextSize(std::max(size, 0.1f));
  TextMode(static_cast<uint16_t>(mode));
  SpaceExtra(static_cast<int32_t>(std::lround(spaceExtra)));
  if (colour) {
    auto c16 = [](float v) { return static_cast<uint16_t>(std::clamp(v, 0.0f, 1.0f) * 65535); };
    const RGBColor c{c16(colour[0]), c16(colour[1]), c16(colour[2])};
    RGBForeColor(&c);
  }
  // This switch outlives the call, so it is turned on again after drawing for the sake of later
  // text.
  EnableSymbolFontMapping(symbolMapped != 0);
  DrawPortText(p, text, 0, length, RoundToInt16(angle));
  EnableSymbolFontMapping(true);
}

void DrawPictureBitsProc(void*, GWorldPtr image, const FRect* source, const FRect* destination, float, float) {
  if (!image || !source || !destination) return;
  const Rect s = RoundOut(*source), d = RoundOut(*destination);
  BackColor(30);
  ForeColor(33);
  DrawImageInCurrentPort(ReadImage(image), s.left, s.top, s.right, s.bottom, d,
                         GWorldHasAlpha(image) ? BlitMode::kBlend : BlitMode::kCopy);
}

// Draws nothing. It keeps the highest resolution among the images as 16.16 fixed point: 72 becomes
// 72 * 65536, or 0x00480000.
void PictInfoBitsProc(void* context, GWorldPtr, const FRect*, const FRect*, float horizontal, float vertical) {
  auto* info = static_cast<PictInfoRecord*>(context);
  if (!info) return;
  info->horizontalResolution = std::max(info->horizontalResolution, static_cast<int32_t>(horizontal * 65536));
  info->verticalResolution = std::max(info->verticalResolution, static_cast<int32_t>(vertical * 65536));
}

void PlayPictureIntoPort(Handle picture, const Rect* destination, float angle, BrowseCommentProc comment,
                         BrowseTextProc text) {
  GraphicsPort* port = GetQDThePort();
  if (!port || !destination) return;
  // Done before the record is copied, so the copy takes over the buffer fields as this call leaves
  // them.
  EnsurePortBuffer(port);
  const FRect dst{static_cast<float>(destination->left), static_cast<float>(destination->top),
                  static_cast<float>(destination->right), static_cast<float>(destination->bottom)};
  // Playback works on a copy of the port record: its pen, colours, text and
  // clip come back as they were, and every clip the picture sets is cut by
  // the port's own, not by the picture's clip before it.
  GraphicsPort copy = *port;
  // Copying the record copies the region handles, not the regions. Without new ones, a clip set by
  // the picture would change the port's own clip.
  copy.VisRgn = NewRgn();
  copy.ClipRgn = NewRgn();
  if (!copy.VisRgn || !copy.ClipRgn) {
    DisposeRgn(copy.VisRgn);
    DisposeRgn(copy.ClipRgn);
    return;
  }
  CopyRgn(port->VisRgn, copy.VisRgn);
  CopyRgn(port->ClipRgn, copy.ClipRgn);
  SetGWorld(&copy);
  // The copy is the current port, while the original is passed as context so that
  // DrawPictureClipProc can cut by its clip.
  PlayPicture(picture, &dst, port, nullptr, comment, DrawPictureLineProc, angle, DrawPictureClipProc,
              DrawPictureShapeProc, text ? text : DrawPictureTextProc, DrawPictureBitsProc);
  // These fields must outlast the playback: the state of a picture being recorded, the pixel
  // patterns and the areas marked as changed. Without this they would be lost with the copy.
  port->PictureSlot = copy.PictureSlot;
  port->pictureRecorder = copy.pictureRecorder;
  port->RecordedStateBits = copy.RecordedStateBits;
  port->RecordingFailed = copy.RecordingFailed;
  port->PnPixPat = copy.PnPixPat;
  port->BkPixPat = copy.BkPixPat;
  port->DirtyRect = copy.DirtyRect;
  std::memcpy(port->DirtyRects, copy.DirtyRects, sizeof port->DirtyRects);
  // The original becomes current again before the copy's regions are freed, so the current port
  // does not refer to disposed regions.
  SetGWorld(port);
  DisposeRgn(copy.VisRgn);
  DisposeRgn(copy.ClipRgn);
}

void DrawPictureScaled(Handle picture, const Rect* destination, float angle) {
  PlayPictureIntoPort(picture, destination, angle, nullptr, nullptr);
}

void DrawPicture(Handle picture, const Rect* destination) { DrawPictureScaled(picture, destination, 0); }

bool QDGetPictureBounds(Handle picture, Rect* frame) { return GetPictureFrame(picture, frame); }

// Finds the frame without playing the picture. On failure it returns false and leaves `frame` as
// it was.
bool GetPictureFrame(Handle picture, Rect* frame) {
  if (!picture || !*picture || !frame) return false;
  const int32_t size = GetHandleSize(picture);
  if (!IsNotFPCT(picture)) {
    // The first BBOX line.
    const char* text = *picture;
    // Walks the records as PlayFPCT does, but skips the arguments of those before BBOX. No
    // callbacks run here, so the text is read in place without a copy.
    for (int32_t at = 5; at < size;) {
      at = SkipSpace(text, at, size);
      char name[16];
      at = ReadFPCTToken(text, at, size, name, sizeof name);
      int32_t count = 0;
      at = ParseFPCTValue(text, at, size, &count);
      if (std::strcmp(name, "BBOX") == 0) {
        float v[4];
        for (float& x : v) x = Number(text, &at, size);
        *frame = RoundOut(FRect{v[0], v[1], v[2], v[3]});
        return true;
      }
      for (int32_t i = 0; i < count && at < size; ++i) Token(text, &at, size, 4095);
      if (std::strcmp(name, "END") == 0) break;
    }
    return false;
  }
  if (size < 12) return false;
  const auto* d = reinterpret_cast<const uint8_t*>(*picture);
  const bool native = d[10] == 0x00 && d[11] == 0x11 && d[12] == 0xCA && d[13] == 0xFE;
  int16_t v[4];
  for (int i = 0; i < 4; ++i) {
    // The four 16-bit values start at byte 2, in the order top, left, bottom, right. Unless the
    // picture is in the machine's own byte order, the high byte comes first: 01 2C reads as 300.
    const uint8_t* q = d + 2 + 2 * i;
    uint16_t u;
    if (native) std::memcpy(&u, q, 2); else u = static_cast<uint16_t>(q[0] << 8 | q[1]);
    v[i] = static_cast<int16_t>(u);
  }
  *frame = Rect{v[0], v[1], v[2], v[3]};
  return true;
}

// Returns 0 on success and -11005 when there is no record to fill or the picture is missing or not
// recognised. The record is cleared first, so after a failure it holds no values from an earlier
// call.
int16_t GetPictInfo(Handle picture, PictInfoRecord* info) {
  if (!info) return -11005;
  *info = PictInfoRecord{};
  if (picture && *picture && !IsNotFPCT(picture)) {
    GetPictureFrame(picture, &info->frame);
    // An FPCT picture is not played; it is reported at 72 dots per inch in both directions.
    info->horizontalResolution = info->verticalResolution = 0x00480000;
    return 0;
  }
  if (!picture || !*picture) return -11005;
  const int32_t size = GetHandleSize(picture);
  const auto* d = reinterpret_cast<const uint8_t*>(*picture);
  // The header is read only when the picture holds it.
  if (size < 12 || (d[0] == 0 && d[1] == 0)) return -11005;
  // Two headers are accepted: 0x1101 by itself, or 0x0011 followed by 0x02FF or 0xCAFE.
  const uint16_t version = static_cast<uint16_t>(d[10] << 8 | d[11]);
  if (version == 0x0011) {
    if (size < 42) return -11005;
    const uint16_t second = static_cast<uint16_t>(d[12] << 8 | d[13]);
    if (second != 0x02FF && second != 0xCAFE) return -11005;
  } else if (version != 0x1101) {
    return -11005;
  }
  GetPictureFrame(picture, &info->frame);
  // The destination equals the picture's own frame, so images are measured at their natural size.
  // An empty frame is passed on as no destination.
  const FRect dst{static_cast<float>(info->frame.left), static_cast<float>(info->frame.top),
                  static_cast<float>(info->frame.right), static_cast<float>(info->frame.bottom)};
  PictureCallbacks cb;
  cb.bits = PictInfoBitsProc;
  OxelBrowsePicture(picture, EmptyFRect(dst) ? nullptr : &dst, info, cb);
  // A picture whose images gave no resolution, or that has no images, counts as 72 dots per inch,
  // decided for each direction separately.
  if (info->horizontalResolution == 0) info->horizontalResolution = 0x00480000;
  if (info->verticalResolution == 0) info->verticalResolution = 0x00480000;
  return 0;
}
