/*
 * Paints the player view's bands and small decorations into the current QuickDraw port.
 * FillBarBackground stripes a band, or hands over to DrawBevelBar when the instance's barStyle is
 * 3; the other routines draw single items such as a button frame, an icon, a shadow, an arrow or a
 * line of dots. The two shadow routines build their picture in an offscreen world, then copy it
 * over, shifted by the offsets that come back with it. Port state is shared with the caller: some
 * routines put its colours back, while others leave black on white.
 */
#include "player/view/band_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <utility>

#include "engraving/drawing/drawing_helpers.h"
#include "foundation/resources/resource_file.h"
#include "graphics/colors/colors.h"
#include "graphics/colors/pixel_patterns.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/polygons.h"
#include "graphics/drawing/shapes.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "pictures/gworld_image.h"
#include "pictures/icons.h"
#include "player/instance/player_instance.h"
#include "player/player_state.h"

namespace {

constexpr RGBColor kWhite{65535, 65535, 65535};
constexpr RGBColor kBlack{0, 0, 0};

// Saves nothing: a caller that must hand back its own colours has to read them before this call.
void NormalPen() {
  PenNormal();
  RGBForeColor(&kBlack);
  RGBBackColor(&kWhite);
}

void PaintIn(const Rect& rect, const RGBColor& colour) {
  RGBForeColor(&colour);
  PaintRect(&rect);
}

// The clamp matters for factors above 1, which DrawBevelBar can reach: a bright channel stops at
// 65535 instead of wrapping round to dark.
RGBColor Scaled(const RGBColor& c, double f) {
  auto one = [f](uint16_t v) { return static_cast<uint16_t>(std::clamp(v * f, 0.0, 65535.0)); };
  return RGBColor{one(c.red), one(c.green), one(c.blue)};
}

void LineIn(const RGBColor& colour, int16_t h0, int16_t v0, int16_t h1, int16_t v1, int16_t h2, int16_t v2) {
  RGBForeColor(&colour);
  MoveTo(h0, v0);
  LineTo(h1, v1);
  LineTo(h2, v2);
}

}  // namespace

// The ground is colourA, with a line of colourB on every third row from top + 1: a band from 0 to
// 22 gets rows 1, 4, 7, 10, 13, 16 and 19. In style 3 colourB plays no part. The caller's two
// colours are restored, its pen settings are not.
void FillBarBackground(PlayerInstance* instance, const Rect* rect, const RGBColor* colourA, const RGBColor* colourB) {
  if (EmptyRect(rect)) return;
  if (instance->barStyle == 3) {
    DrawBevelBar(rect, colourA);
    return;
  }
  RGBColor fore, back;
  GetForeColor(&fore);
  GetBackColor(&back);
  PaintIn(*rect, *colourA);
  RGBForeColor(colourB);
  for (int32_t y = rect->top + 1; y < rect->bottom; y += 3) {
    MoveTo(rect->left, static_cast<int16_t>(y));
    // A line covers its end point too, so right - 1 is the last column inside the rectangle.
    LineTo(static_cast<int16_t>(rect->right - 1), static_cast<int16_t>(y));
  }
  NormalPen();
  // NormalPen has just set black on white, so the saved colours have to go back after it.
  RGBForeColor(&fore);
  RGBBackColor(&back);
}

// Shades a bar from white at the top through the plain colour in the middle to a darker tone at
// the bottom, one line per row, then lays three nested frame lines round it. The caller's colours
// are restored at the end.
void DrawBevelBar(const Rect* rect, const RGBColor* colour) {
  PenNormal();
  RGBColor fore, back;
  GetForeColor(&fore);
  GetBackColor(&back);
  const RGBColor c = *colour;
  Rect r = *rect;
  // The gradient skips the two outermost rows at top and bottom; the frame lines drawn later cover
  // them completely.
  InsetRect(&r, 0, 2);
  const int32_t h = r.bottom - r.top, w = r.right - r.left;
  int32_t i = 0;
  for (; i < h / 2; ++i) {
    // t is the share of white, 1 on the first row and near 0 at the middle. Squaring it on taller
    // bars makes the highlight fall off faster: with h 26 and i 6, t is 0.54, then 0.29, then
    // 0.08, so that row is already about 92 percent colour.
    double t = 1.0 - 2.0 * i / h;
    if (h > 10) t *= t;
    if (h > 20) t *= t;
    const double f = 1.0 - t;
    auto one = [f](uint16_t v) { return static_cast<uint16_t>(65535 - (65535 - v) * f); };
    const RGBColor line{one(c.red), one(c.green), one(c.blue)};
    RGBForeColor(&line);
    MoveTo(r.left, static_cast<int16_t>(r.top + i));
    Line(static_cast<int16_t>(w - 1), 0);
  }
  // Declared outside the loop because the value from the bottom row also tones the lower and right
  // frame lines. A bar with no rows keeps 1.
  double s = 1.0;
  for (; i < h; ++i) {
    const int32_t k = h - i;
    // k counts rows up from the bottom. With h 26 the middle row has k 13 and s 1, the last has k
    // 1 and s about 0.78. An odd h starts just past the middle: h 5, i 2 gives k 3, u -0.2 and s
    // 1.06, which Scaled has to clamp.
    double u = 1.0 - 2.0 * k / h;
    if (h > 10) u *= u;
    if (h > 20) u *= u;
    s = (1.0 - u) * 0.3 + 0.7;
    const RGBColor line = Scaled(c, s);
    RGBForeColor(&line);
    MoveTo(r.left, static_cast<int16_t>(r.top + i));
    Line(static_cast<int16_t>(w - 1), 0);
  }
  const int16_t T = rect->top, L = rect->left, B = rect->bottom, R = rect->right;
  // Three lines run up the left side and along the top, from the outside inwards: half tone, plain
  // colour, almost white.
  LineIn(Scaled(c, 0.5), L, static_cast<int16_t>(B - 1), L, T, static_cast<int16_t>(R - 1), T);
  LineIn(c, static_cast<int16_t>(L + 1), static_cast<int16_t>(B - 2), static_cast<int16_t>(L + 1),
         static_cast<int16_t>(T + 1), static_cast<int16_t>(R - 1), static_cast<int16_t>(T + 1));
  LineIn(RGBColor{65280, 65280, 65280}, static_cast<int16_t>(L + 2), static_cast<int16_t>(B - 3),
         static_cast<int16_t>(L + 2), static_cast<int16_t>(T + 2), static_cast<int16_t>(R - 1),
         static_cast<int16_t>(T + 2));
  // The lower and right lines come second, so they win where both sets meet in the right-hand
  // columns. They lighten inwards, through s / 1.7 and s / 1.2 to s.
  LineIn(Scaled(c, s / 1.7), static_cast<int16_t>(L + 1), static_cast<int16_t>(B - 1), static_cast<int16_t>(R - 1),
         static_cast<int16_t>(B - 1), static_cast<int16_t>(R - 1), static_cast<int16_t>(T + 1));
  LineIn(Scaled(c, s / 1.2), static_cast<int16_t>(L + 2), static_cast<int16_t>(B - 2), static_cast<int16_t>(R - 2),
         static_cast<int16_t>(B - 2), static_cast<int16_t>(R - 2), static_cast<int16_t>(T + 2));
  LineIn(Scaled(c, s), static_cast<int16_t>(L + 3), static_cast<int16_t>(B - 3), static_cast<int16_t>(R - 3),
         static_cast<int16_t>(B - 3), static_cast<int16_t>(R - 3), static_cast<int16_t>(T + 3));
  RGBForeColor(&fore);
  RGBBackColor(&back);
}

// Only the fill depends on raised; the frame has the same four colours either way. Ends with black
// on white, not with the caller's colours.
void DrawFlatButtonFrame(const Rect* rect, bool raised) {
  const int16_t w = static_cast<int16_t>(rect->right - rect->left), h = static_cast<int16_t>(rect->bottom - rect->top);
  PenSize(1, 1);
  RGBColor c;
  GetIndexedColor(raised ? 247 : 252, &c);
  RGBBackColor(&c);
  Rect inner = *rect;
  InsetRect(&inner, 2, 2);
  EraseRect(&inner);
  RGBBackColor(&kWhite);
  // From here a single pen walks the whole frame with relative moves: outer left and top, outer
  // right and bottom, then the same one pixel further in. Each stroke starts where the last ended,
  // so changing one length displaces all that follow.
  MoveTo(rect->left, static_cast<int16_t>(rect->bottom - 1));
  auto colour = [](int32_t index) {
    RGBColor value;
    GetIndexedColor(index, &value);
    RGBForeColor(&value);
  };
  colour(255);
  Line(0, static_cast<int16_t>(-(h - 1)));
  Line(static_cast<int16_t>(w - 1), 0);
  colour(251);
  Move(0, 1);
  Line(0, static_cast<int16_t>(h - 2));
  Line(static_cast<int16_t>(-(w - 2)), 0);
  colour(246);
  Move(0, -1);
  Line(0, static_cast<int16_t>(-(h - 3)));
  Line(static_cast<int16_t>(w - 3), 0);
  colour(249);
  Move(0, 1);
  Line(0, static_cast<int16_t>(h - 4));
  Line(static_cast<int16_t>(-(w - 4)), 0);
  RGBForeColor(&kBlack);
}

// Draws nothing when the pattern cannot be loaded. Otherwise the fore colour ends black.
void PaintRectWithPixPat(const Rect* rect, int16_t patternId) {
  PixPatHandle pattern = GetPixPat(patternId);
  if (!pattern) return;
  PenMode(8);
  SetPenPixPat(pattern);
  PaintRect(rect);
  // Resetting the pen before the disposal keeps it from still holding the pattern when that is
  // released.
  PenNormal();
  RGBForeColor(&kBlack);
  DisposePixPat(pattern);
}

namespace {

// Icons come from the resource file current when the instance was made.
struct ViewResourceFile {
  // Initialised before the constructor body runs, so it holds the caller's file and not the one
  // switched to. The destructor puts it back on every way out of the function.
  int16_t saved = CurResFile();
  ViewResourceFile() {
    // A negative number means there is no such file; lookups then stay with the current one.
    if (ApplicationResourceFile() >= 0) UseResFile(ApplicationResourceFile());
  }
  ~ViewResourceFile() { UseResFile(saved); }
};

}  // namespace

bool PlotViewIcon(int16_t iconId, const Rect* rect) {
  ViewResourceFile file;
  ColorIconHandle icon = GetColorIcon(iconId);
  if (!icon) return false;
  PlotCIcon(rect, icon);
  DisposeColorIcon(icon);
  return true;
}

// Only the top left corner of rect counts; size sets the extent. A tint of 0, 0, 0 leaves the
// icon's own colours.
void DrawIconInAireWithShadow(int16_t iconId, int16_t size, bool addTint, const Rect* rect, int16_t blur,
                              int16_t opacity, int16_t shadowDx, int16_t shadowDy, uint8_t red, uint8_t green,
                              uint8_t blue) {
  ViewResourceFile file;
  const Rect square{rect->top, rect->left, static_cast<int16_t>(rect->top + size),
                    static_cast<int16_t>(rect->left + size)};
  const Rect local{0, 0, size, size};
  GWorldPtr icon = RenderColorIconWithAlpha(iconId, &local);
  if (!icon) {
    std::printf("**** DrawIconInAireWithShadow err, id %d not found\n", iconId);
    return;
  }
  if (red || green || blue) {
    const int32_t pw = GWorldPixelWidth(icon), ph = GWorldPixelHeight(icon);
    for (int32_t y = 0; y < ph; ++y)
      for (int32_t x = 0; x < pw; ++x) {
        uint8_t r, g, b, a;
        GetGWorldPixel(icon, x, y, &r, &g, &b, &a);
        // Fully transparent pixels stay as they are, so the tint follows the icon's shape.
        if (a == 0) continue;
        // Adding keeps the drawing visible and stops at 255; replacing turns it into a flat
        // silhouette, with the alpha still giving soft edges.
        if (addTint) {
          r = static_cast<uint8_t>(std::min(255, r + red));
          g = static_cast<uint8_t>(std::min(255, g + green));
          b = static_cast<uint8_t>(std::min(255, b + blue));
        } else {
          r = red, g = green, b = blue;
        }
        SetGWorldPixel(icon, x, y, r, g, b, a);
      }
  }
  int16_t xo = 0, yo = 0;
  // The division is whole: a blur of 60 becomes 2, while 10 and 20 both become 1.
  GWorldPtr shadowed = NewShadowGWorld(icon, shadowDx, shadowDy, 0, 0, 0, static_cast<int16_t>(blur / 40 + 1),
                                       opacity, &xo, &yo);
  // Without a shadow the bare icon is still drawn.
  GWorldPtr drawn = shadowed ? shadowed : icon;
  Rect source = drawn->PortRect;
  Rect destination = source;
  // Taking off xo and yo keeps the icon itself at the square's corner, whatever room the shadow
  // needs around it.
  OffsetRect(&destination, static_cast<int16_t>(square.left - xo), static_cast<int16_t>(square.top - yo));
  CopyPortToCurrent(drawn, &source, &destination, true);
  if (shadowed) DisposeGWorld(shadowed);
  DisposeGWorld(icon);
}

// Does nothing for a null or empty rectangle or when no port is set. If an offscreen world cannot
// be made, the shadow is simply left out.
void DrawRectShadow(const Rect* rect, int16_t dx, int16_t dy, int16_t blur, int16_t opacity) {
  if (!rect || EmptyRect(rect) || !GetQDThePort()) return;
  const Rect local{0, 0, static_cast<int16_t>(rect->bottom - rect->top), static_cast<int16_t>(rect->right - rect->left)};
  GWorldPtr box = NewAlphaGWorld(&local);
  if (!box) return;
  FillGWorldRectRGBA(box, &local, 0, 0, 0, 100, 2);
  int16_t xo = 0, yo = 0;
  GWorldPtr shadowed = NewShadowGWorld(box, dx, dy, 0, 0, 0, static_cast<int16_t>(blur / 40 + 1), opacity, &xo, &yo);
  if (shadowed) {
    Rect source = shadowed->PortRect;
    Rect destination = source;
    OffsetRect(&destination, static_cast<int16_t>(rect->left - xo), static_cast<int16_t>(rect->top - yo));
    CopyPortToCurrent(shadowed, &source, &destination, true);
    DisposeGWorld(shadowed);
  }
  DisposeGWorld(box);
}

// ---- Page-turn arrows and grip dots

namespace {

// A closed outline from a start and relative moves, each point rounded to
// a whole pixel from its exact place so that the small steps do not drift.
PolygonHandle OutlineFrom(double h, double v, std::initializer_list<std::pair<double, double>> moves) {
  PolygonHandle polygon = OpenPoly();
  const auto start = std::pair{static_cast<int16_t>(std::lround(h)), static_cast<int16_t>(std::lround(v))};
  MoveTo(start.first, start.second);
  for (const auto& [dh, dv] : moves) {
    // h and v stay fractional between steps. Rounding each move instead would lose a step of 0.25
    // entirely, however often it came.
    h += dh;
    v += dv;
    LineTo(static_cast<int16_t>(std::lround(h)), static_cast<int16_t>(std::lround(v)));
  }
  // Returns to the rounded start itself; the lists of moves stop one side short and rely on this
  // line.
  LineTo(start.first, start.second);
  ClosePoly();
  return polygon;
}

}  // namespace

// With rect 800 high, u is 20: the next arrow's shaft runs from right - 120 to right - 60 and its
// tip lies at right - 20. Arrow and cross both stand 3 units high on the bottom edge.
void DrawPageTurnButton(const Rect* rect, int16_t direction, bool cross) {
  const double u = (rect->bottom - rect->top) / 40.0;
  const bool next = direction == 1;
  const double right = rect->right, left = rect->left, bottom = rect->bottom;
  PenNormal();
  PolygonHandle polygon = nullptr;
  if (cross) {
    const double h = u / 2;
    polygon = OutlineFrom(next ? right - 7 * h : left + 4 * h, bottom - 6 * h,
                          {{2 * h, 2 * h}, {2 * h, -2 * h}, {h, h}, {-2 * h, 2 * h}, {2 * h, 2 * h}, {-h, h},
                           {-2 * h, -2 * h}, {-2 * h, 2 * h}, {-h, -h}, {2 * h, -2 * h}, {-2 * h, -2 * h}});
  } else if (next) {
    polygon = OutlineFrom(right - 6 * u, bottom - 2 * u,
                          {{3 * u, 0}, {0, -u}, {2 * u, 1.5 * u}, {-2 * u, 1.5 * u}, {0, -u}, {-3 * u, 0}});
  } else {
    polygon = OutlineFrom(left + u, bottom - 1.5 * u,
                          {{2 * u, -1.5 * u}, {0, u}, {3 * u, 0}, {0, u}, {-3 * u, 0}, {0, u}});
  }
  if (!polygon) return;
  RGBColor back;
  GetBackColor(&back);
  // ErasePoly fills with the background colour, so the light grey goes in there and the caller's
  // colour comes back afterwards.
  const RGBColor light{0xF000, 0xF000, 0xF000};
  RGBBackColor(&light);
  ErasePoly(polygon);
  RGBBackColor(&back);
  KillPoly(polygon);
}

void DrawGripDots(const Rect* rect, int16_t size, bool mirrored, int16_t side) {
  // Spacing, dot radius and stroke width: size 12 gives 10, 2 and 1. Sizes below 2 make s 0, and
  // the return below also protects the division by s.
  const int32_t s = size * 5 / 6, d = size / 6, p = size / 12;
  if (s <= 0) return;
  PenNormal();
  RGBColor fore;
  GetForeColor(&fore);
  const bool column = side == 0 || side == 2;
  enum class Edge { kLeft, kRight, kBottom, kTop };
  Edge edge;
  // Unmirrored, side 0 is left and 2 right, 1 is bottom and 3 top.
  if (column) edge = (side == 2) == mirrored ? Edge::kLeft : Edge::kRight;
  else edge = (side == 3) == mirrored ? Edge::kBottom : Edge::kTop;
  const int32_t length = column ? rect->bottom - rect->top : rect->right - rect->left;
  // With length 100 and s 10 there are 9 dots, at 10 to 90 along the edge; the half-step shift
  // moves them to 15 to 95 on the left and bottom edges. An edge shorter than two steps gets none.
  const int32_t count = (length - s) / s;
  const int32_t shift = edge == Edge::kLeft || edge == Edge::kBottom ? s / 2 : 0;
  const RGBColor dot = column ? RGBColor{0x6000, 0x6000, 0x6000} : RGBColor{0x8000, 0x8000, 0x8000};
  const RGBColor light{0xD000, 0xD000, 0xD000};
  for (int32_t i = 1; i <= count; ++i) {
    const int32_t along = i * s + shift;
    int32_t x = 0, y = 0, dh = 0, dv = 0;
    switch (edge) {
      // The dot's centre lies half a size inside the edge, and its light stroke runs a full size
      // outwards, so it ends half a size beyond the edge.
      case Edge::kLeft: x = rect->left + size / 2, y = rect->top + along, dh = -size, dv = -(s / 2); break;
      case Edge::kRight: x = rect->right - size / 2, y = rect->top + along, dh = size, dv = s / 2; break;
      case Edge::kBottom: x = rect->left + along, y = rect->bottom - size / 2, dh = -(s / 2), dv = size; break;
      case Edge::kTop: x = rect->left + along, y = rect->top + size / 2, dh = s / 2, dv = -size; break;
    }
    // Limits positions to the port's 16-bit range, so a far coordinate sticks at the end instead
    // of wrapping.
    auto at = [](int32_t value) { return static_cast<int16_t>(std::clamp<int32_t>(value, -32768, 32767)); };
    const Rect oval{at(y - d), at(x - d), at(y + d), at(x + d)};
    RGBForeColor(&dot);
    PaintOval(&oval);
    RGBForeColor(&light);
    PenSize(static_cast<int16_t>(p), static_cast<int16_t>(p));
    MoveTo(at(x), at(y));
    Line(at(dh), at(dv));
    PenNormal();
  }
  RGBForeColor(&fore);
}
