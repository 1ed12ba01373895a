/*
 * Checks the integer drawing calls pixel by pixel and opcode by opcode. A fixture makes an
 * offscreen port in integer mode and makes it current, so the drawing calls act on it without
 * naming it. Pixel tests clear the port, draw, and read the buffer back as the set of pixels that
 * are not white. Recording tests put a picture handle and a host hook on the port and compare the
 * opcodes the hook gathers in a global vector. One larger test draws a sheet of shapes at two
 * depths and compares it with reference images.
 */
#include "graphics/drawing/shapes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/memory/memory.h"
#include "graphics/regions/clip_cache.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/frame_rect.h"
#include "graphics/geometry.h"
#include "graphics/graphics_host.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/drawing/pen.h"
#include "graphics/colors/pixel_patterns.h"
#include "graphics/drawing/polygons.h"
#include "graphics/regions/region.h"
#include "graphics/graphics_test_support.h"
#include "graphics/pixel_pattern_fixture.h"

namespace {

// Both carry a top byte of 0xFF because At forces that byte on, so comparisons ignore the alpha in
// the buffer.
constexpr uint32_t kWhite = 0xFFFFFFFFu, kBlack = 0xFF000000u;
using Pixels = std::set<std::pair<int, int>>;  // (x, y) of black pixels

// Owns one region handle for a scope, so an ASSERT that returns early still releases it. Copying
// is deleted because two owners would dispose of the same handle twice.
struct Rgn {
  Rgn() : h(NewRgn()) {}
  ~Rgn() { DisposeRgn(h); }
  Rgn(const Rgn&) = delete;
  Rgn& operator=(const Rgn&) = delete;
  RegionHandle h;
};

class Shapes : public GraphicsTest {
 protected:
  // Replaces world_ without disposing of the old one, so a test that reopens must dispose first.
  // New ports start in float mode; the flag switches this one to integer mode, where edges are
  // whole pixels and exact sets can be compared.
  void Open(int16_t w, int16_t h, int32_t depth = 32, uint16_t scale = 1) {
    world_ = NewOffscreenPort(w, h, depth, scale);
    ASSERT_NE(world_, nullptr);
    SetPort(world_);
    world_->IntegerCoordinatesFlag = 1;
  }
  void SetUp() override {
    GraphicsTest::SetUp();
    Open(40, 40);
  }
  // The base class finishes first, while world_ still exists; only then is the port disposed of.
  void TearDown() override {
    GraphicsTest::TearDown();
    DisposeGWorld(world_);
  }
  // At 32 bits the bytes are set directly, so neither the clip nor the pen state can leave old ink
  // behind. It goes row by row because rowBytes may exceed width * 4. The 8-bit port goes through
  // EraseRect, since its pixels are not four bytes wide.
  void Clear() {
    if (world_->PixelDepth == 8) {
      const Rect all = world_->PortRect;
      EraseRect(&all);
      return;
    }
    for (int32_t y = 0; y < world_->BufferHeight; ++y)
      std::memset(world_->BufferBase + static_cast<size_t>(y) * world_->PortBits.rowBytes, 0xFF,
                  static_cast<size_t>(world_->BufferWidth) * 4);
  }
  // Valid for 32-bit ports only, as the offset is 4 * x. Coordinates are buffer pixels, and a
  // white pixel reads as 0xFFFFFFFF even when its stored alpha is 0.
  uint32_t At(int x, int y) {
    uint32_t w;
    std::memcpy(&w, world_->BufferBase + static_cast<size_t>(y) * world_->PortBits.rowBytes + 4 * x, 4);
    return w | 0xFF000000u;
  }
  Pixels Black() {
    Pixels out;
    for (int y = 0; y < world_->BufferHeight; ++y)
      for (int x = 0; x < world_->BufferWidth; ++x)
        if (At(x, y) != kWhite) out.insert({x, y});
    return out;
  }
  GraphicsPort* world_ = nullptr;
};

// Both ends are included: Span(0, 6, 0, 1) is 7 x 2 = 14 pixels.
Pixels Span(int x0, int x1, int y0, int y1) {
  Pixels p;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) p.insert({x, y});
  return p;
}

struct LineCase {
  const char* what;
  int16_t penW, penH;
  int16_t h1, v1, h2, v2;
  Pixels want;
};

// The minor coordinate is cut down, not rounded: from (0, 0) to (4, 1), x = 3 lies at 0.75 and
// stays in row 0. Drawing backwards must give the same set. The pen hangs right and below its
// position, so a 2 x 2 pen going from 0 to 5 inks columns 0 to 6. The cases share one port, hence
// the clearing and pen size in every round.
TEST_F(Shapes, LinesDrawBothEndsAndEveryPixelBetween) {
  const LineCase cases[] = {
      {"diagonal", 1, 1, 0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {"flat", 1, 1, 0, 0, 4, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}}},
      {"flat backwards", 1, 1, 4, 1, 0, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}}},
      {"steep", 1, 1, 0, 0, 1, 4, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 4}}},
      {"steep leftwards", 1, 1, 5, 0, 4, 4, {{5, 0}, {5, 1}, {5, 2}, {5, 3}, {4, 4}}},
      {"horizontal, 2 x 2 pen", 2, 2, 0, 0, 5, 0, Span(0, 6, 0, 1)},
      {"vertical, 3 x 1 pen", 3, 1, 2, 1, 2, 4, Span(2, 4, 1, 4)},
      {"one point", 1, 1, 7, 7, 7, 7, {{7, 7}}},
      {"diagonal, 2 x 2 pen", 2, 2, 0, 0, 2, 2, {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 1}, {1, 2}, {2, 2}, {3, 2}, {2, 3}, {3, 3}}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.what);
    Clear();
    PenSize(c.penW, c.penH);
    MoveTo(c.h1, c.v1);
    LineTo(c.h2, c.v2);
    EXPECT_EQ(Black(), c.want);
    Point at{};
    GetPen(&at);
    EXPECT_EQ(at.h, c.h2);
    EXPECT_EQ(at.v, c.v2);
  }
  Clear();
  // The last case left a 2 x 2 pen. A hidden pen leaves no ink but must still move to the line's
  // end.
  PenNormal();
  HidePen();
  MoveTo(1, 1);
  LineTo(30, 20);
  ShowPen();
  EXPECT_TRUE(Black().empty());
  Point at{};
  GetPen(&at);
  EXPECT_EQ(at.h, 30);
  EXPECT_EQ(at.v, 20);
}

TEST_F(Shapes, LongLinesKeepTheirSlope) {
  GraphicsPort* wide = NewOffscreenPort(4000, 3, 32, 1);
  ASSERT_NE(wide, nullptr);
  SetPort(wide);
  MoveTo(0, 0);
  LineTo(3999, 2);  // the accumulator passes 32 bits
  Point at{};
  GetPen(&at);
  EXPECT_EQ(at.h, 3999);
  uint32_t last = 0;
  std::memcpy(&last, wide->BufferBase + 2 * wide->PortBits.rowBytes + 4 * 3999, 4);
  EXPECT_EQ(last & 0xFFFFFF, 0u);
  // The wide port is current until here, so world_ is made current before the wide one is disposed
  // of.
  SetPort(world_);
  DisposeGWorld(wide);
}

// Global because the hook is a plain function pointer, and its lambda can capture nothing.
std::vector<std::pair<uint16_t, std::vector<uint8_t>>> gRecorded;

// While one of these lives, the port has a picture open and opcodes go to gRecorded. Only one can
// be used at a time, since each new one empties the shared vector.
struct Recording {
  explicit Recording(GraphicsPort* p) : port(p), host({.PutPicOpcode = [](uint16_t op, const void* data, int32_t n) {
    const auto* b = static_cast<const uint8_t*>(data);
    gRecorded.emplace_back(op, b ? std::vector<uint8_t>(b, b + n) : std::vector<uint8_t>());
  }}) {
    gRecorded.clear();
    picture = NewHandleTagged(0, MakeTag("Apc4"));
    port->PictureSlot = picture;
  }
  ~Recording() {
    // Detach before disposing, so the port never holds a dead handle. The host member is destroyed
    // after this body, so the hook is still in place here.
    port->PictureSlot = nullptr;
    DisposeHandle(picture);
  }
  // Leaves out opcode 2814, so the expected lists need not mention it. Tests that count gRecorded
  // directly do see it.
  std::vector<uint16_t> Opcodes() const {
    std::vector<uint16_t> ops;
    for (const auto& r : gRecorded)
      if (r.first != 2814) ops.push_back(r.first);
    return ops;
  }
  GraphicsPort* port;
  ScopedGraphicsHost host;
  Handle picture = nullptr;
};

// Recording does not depend on ink: a hidden pen or an oval too thin to frame still yields its
// opcode. State comes before the shape that uses it, as with 0x0A ahead of a filled shape.
// InvertOval is the odd one, recorded as a region with 0x83, while InvertArc keeps an arc opcode.
TEST_F(Shapes, PenAndShapeCallsRecordTheirOpcodes) {
  struct Case {
    const char* what;
    void (*draw)();
    std::vector<uint16_t> want;
  };
  // Static because the draw lambdas must convert to plain function pointers and so cannot capture
  // locals.
  static const Rect r{2, 3, 20, 30};
  static const Pattern gray = QDGlobals().gray;
  const Case cases[] = {
      {"pen normal", [] { PenNormal(); }, {0x07, 0x08, 0x09, 0xA1}},
      {"frame oval too thin still records", [] { const Rect thin{0, 0, 10, 2}; FrameOval(&thin); }, {0x50}},
      {"invert oval records the region", [] { InvertOval(&r); }, {0x83}},
      {"fill rect", [] { FillRect(&r, &gray); }, {0x0A, 0x34}},
      {"round rect", [] { PaintRoundRect(&r, 8, 6); }, {0x0B, 0x41}},
      {"filled round rect", [] { FillRoundRect(&r, 8, 6, &gray); }, {0x0B, 0x0A, 0x44}},
      {"arc", [] { FrameArc(&r, 0, 90); }, {0x60}},
      {"filled arc records its pattern", [] { FillArc(&r, 0, 90, &gray); }, {0x0A, 0x64}},
      {"inverted arc is recorded once, as its opcode", [] { InvertArc(&r, 0, 90); }, {0x63}},
      {"hidden pen arc still records", [] { HidePen(); FrameArc(&r, 0, 90); ShowPen(); }, {0x60}},
      {"line", [] { MoveTo(1, 1); LineTo(5, 9); }, {0x21}},
      {"pen size", [] { PenSize(2, 3); }, {0x07}},
      {"hidden pen paint still records", [] { HidePen(); PaintRect(&r); ShowPen(); }, {0x31}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recording rec(world_);
    c.draw();
    EXPECT_EQ(rec.Opcodes(), c.want);
  }
  {
    Recording rec(world_);
    PenSize(2, 3);
    ASSERT_EQ(gRecorded.size(), 1u);
    // Point holds v before h, so PenSize(2, 3), width then height, is recorded as {3, 2}.
    const Point want{3, 2};
    EXPECT_EQ(std::memcmp(gRecorded[0].second.data(), &want, 4), 0);
    PenNormal();
    EXPECT_NE(world_->FgAlpha, 0);
  }
}

TEST_F(Shapes, ClipRectWithTheSameRectangleChangesNothing) {
  const Rect r{1, 2, 30, 31};
  ClipRect(&r);
  // Brings the clip cache up to date first; otherwise the check that it is not stale after the
  // repeated ClipRect would prove nothing.
  UpdateNativeClip();
  {
    Recording rec(world_);
    ClipRect(&r);
    EXPECT_TRUE(rec.Opcodes().empty());
    EXPECT_FALSE(IsClipCacheStale());
    const Rect other{0, 0, 10, 10};
    ClipRect(&other);
    EXPECT_EQ(rec.Opcodes(), std::vector<uint16_t>{0x01});
    EXPECT_TRUE(IsClipCacheStale());
  }
  const Rect all{-32767, -32767, 32767, 32767};
  ClipRect(&all);
}

// Clearing the switch makes the next invert use mode 138, which is 10 + 128, and that call sets
// the switch back to 0x80. The second invert therefore gets plain mode 10. Erasing takes mode 8
// and copies the background pattern into the pen.
TEST_F(Shapes, TheInvertPenUsesHiliteOnceWhenTheSwitchIsCleared) {
  SetHiliteSwitch(0x00);
  ApplyShapeVerbPen(kVerbInvert);
  EXPECT_EQ(world_->PnMode, 138);
  ApplyShapeVerbPen(kVerbInvert);
  EXPECT_EQ(world_->PnMode, 10);
  EXPECT_EQ(GetHiliteSwitch(), 0x80);
  ApplyShapeVerbPen(kVerbErase);
  EXPECT_EQ(world_->PnMode, 8);
  EXPECT_EQ(std::memcmp(&world_->PnPat, &world_->BkPat, sizeof(Pattern)), 0);
}

TEST_F(Shapes, SmallAndDegenerateShapes) {
  Clear();
  const Rect dot{5, 5, 6, 6};
  PaintOval(&dot);
  EXPECT_EQ(Black(), (Pixels{{5, 5}}));
  Clear();
  const Rect sliver{5, 5, 20, 6};  // one wide, fifteen high
  PaintOval(&sliver);
  EXPECT_TRUE(Black().empty());
  Clear();
  const Rect small{0, 0, 3, 3};
  FrameOval(&small);
  const Pixels ring = Black();
  EXPECT_FALSE(ring.empty());
  for (const auto& p : ring) EXPECT_TRUE(p.first < 3 && p.second < 3);
  Clear();
  const Rect thin{0, 0, 10, 2};
  FrameOval(&thin);
  EXPECT_TRUE(Black().empty());

  // Corners of radius (10 + 30) / 4 = 10: the straight edges start past them.
  Clear();
  const Rect box{2, 2, 38, 38};
  FrameRoundRect(&box, 10, 30);
  // The box runs from 2 to 38, so the straight edges lie between 12 and 28, and 13 and 26 are on
  // them. The right and bottom edges draw at 37, one inside the rectangle.
  EXPECT_EQ(At(13, 2), kBlack);
  EXPECT_EQ(At(2, 13), kBlack);
  EXPECT_EQ(At(2, 4), kWhite);
  EXPECT_EQ(At(37, 26), kBlack);
  EXPECT_EQ(At(26, 37), kBlack);
  EXPECT_EQ(At(37, 37), kWhite);
}

TEST_F(Shapes, PolygonsRecordTheirPointsAndBounds) {
  PolygonHandle empty = OpenPoly();
  ASSERT_NE(empty, nullptr);
  ClosePoly();
  Rect b{};
  // The bounds follow the two-byte size word. With no points they stay inside out, 32000 against
  // -32000, so the first point can replace all four sides.
  std::memcpy(&b, *empty + 2, sizeof b);
  EXPECT_EQ(b.top, 32000);
  EXPECT_EQ(b.left, 32000);
  EXPECT_EQ(b.bottom, -32000);
  EXPECT_EQ(b.right, -32000);
  KillPoly(empty);

  Clear();
  PolygonHandle tri = OpenPoly();
  MoveTo(5, 5);
  LineTo(30, 8);
  LineTo(12, 30);
  LineTo(5, 5);
  ClosePoly();
  EXPECT_TRUE(Black().empty());  // nothing drawn while it was open
  ASSERT_EQ(CheckedPolygonPointCount(tri), 4);
  std::memcpy(&b, *tri + 2, sizeof b);
  EXPECT_EQ(b.top, 5);
  EXPECT_EQ(b.left, 5);
  // The largest coordinates are 30; the bounds end one past them.
  EXPECT_EQ(b.bottom, 31);
  EXPECT_EQ(b.right, 31);
  {
    Recording rec(world_);
    FramePoly(tri);  // the last point closes it: three lines
    EXPECT_EQ(rec.Opcodes(), (std::vector<uint16_t>{0x21, 0x21, 0x21, 0x70}));
  }
  // A polygon whose size word says more than its handle holds has no points.
  uint16_t lie = 400;
  // Four points take 10 + 4 * 4 = 26 bytes, so a size of 400 cannot fit the handle. Painting and
  // framing must then draw nothing, and KillPoly must still work.
  std::memcpy(*tri, &lie, 2);
  EXPECT_EQ(CheckedPolygonPointCount(tri), 0);
  Clear();
  PaintPoly(tri);
  FramePoly(tri);
  EXPECT_TRUE(Black().empty());
  KillPoly(tri);
}

// The reference sheet: every shape and verb with three pens, under a clip
// that has a hole.
void DrawShapeSheet(GraphicsPort* world_, int16_t kCell);

struct SheetCase {
  const char* reference;
  int32_t depth;
  uint16_t scale;
};

// Arcs draw through the float layer's path in integer mode too: on a colour
// port their edges are antialiased, on an indexed port they keep pixel ink,
// and a hidden pen leaves the port untouched.
TEST_F(Shapes, IntegerArcsDrawAsAntialiasedPaths) {
  // Black ink on white lets one colour byte stand for coverage. Up to 16 is solid, 17 to 239 is
  // partial, and the rest counts as paper.
  auto count = [&](bool grey) {
    int32_t n = 0;
    for (int32_t y = 0; y < world_->BufferHeight; ++y) {
      const uint8_t* row = world_->BufferBase + static_cast<size_t>(y) * world_->PortBits.rowBytes;
      for (int32_t x = 0; x < world_->BufferWidth; ++x) {
        const uint8_t g = row[x * 4 + 1];
        n += grey ? (g > 16 && g < 240) : (g <= 16);
      }
    }
    return n;
  };
  const Rect r{4, 4, 36, 36};
  Clear();
  ForeColor(33);
  PenSize(3, 3);
  FrameArc(&r, 30, 240);
  PenNormal();
  EXPECT_GT(count(true), 20) << "the frame's edge has partial coverage";
  EXPECT_GT(count(false), 20) << "and solid ink";
  Clear();
  HidePen();
  PaintArc(&r, 0, 180);
  ShowPen();
  EXPECT_EQ(count(true) + count(false), 0);
  Clear();
  PaintArc(&r, 0, 180);
  // Half a disc of radius 16 covers about 402 pixels; the limits leave room for its partly covered
  // edge.
  const int32_t ink = count(false);
  EXPECT_GT(ink, 300) << "a half disc of radius 16";
  EXPECT_LT(ink, 520);
}

TEST_F(Shapes, TheShapeSheetMatchesItsReference) {
  const SheetCase cases[] = {{"shapes-pens-clip-hole", 32, 1}, {"shapes-pens-clip-hole-depth8-scale2", 8, 2}};
  for (const SheetCase& c : cases) {
    SCOPED_TRACE(c.reference);
    // The fixture's port is disposed of before Open overwrites the pointer; TearDown later
    // releases the last one opened.
    DisposeGWorld(world_);
    constexpr int16_t kCell = 44, kColumns = 12;
    Open(kCell * kColumns, kCell * 4, c.depth, c.scale);
    Clear();
    DrawShapeSheet(world_, kCell);
    int32_t w = 0, h = 0;
    const std::string argb = PortPixelsAsArgb(world_, &w, &h);
    EXPECT_TRUE(MatchesReference(c.reference, argb, w, h, 0, 0));
  }
}

// Lays out a grid of 12 columns and 4 rows. The first three rows repeat the same shapes with a
// different pen, and the fourth holds the region calls and a scroll. The port must be open and
// cleared, and its clip is left changed.
void DrawShapeSheet(GraphicsPort* world_, int16_t kCell) {
  Rgn all{}, hole{}, clip{};
  RectRgn(all.h, &world_->PortRect);
  // With 44-pixel cells this cuts through columns 3 and 4 in all three pen rows; the dent below
  // cuts columns 5 and 6 in row 1 only.
  SetRectRgn(hole.h, 160, 30, 200, 100);
  const Rect dent{60, 250, 76, 290};
  RegionHandle second = NewRgn();
  RectRgn(second, &dent);
  UnionRgn(hole.h, second, hole.h);
  DisposeRgn(second);
  DiffRgn(all.h, hole.h, clip.h);
  SetClip(clip.h);
  PixPatHandle tiles = MakeTestPixPat(4, 8, 8);
  ASSERT_NE(tiles, nullptr);
  const int16_t pens[3][2] = {{1, 1}, {2, 2}, {3, 1}};
  for (int row = 0; row < 3; ++row) {
    auto cell = [&](int column) {
      return Rect{static_cast<int16_t>(row * kCell + 3), static_cast<int16_t>(column * kCell + 3),
                  static_cast<int16_t>(row * kCell + kCell - 3), static_cast<int16_t>(column * kCell + kCell - 3)};
    };
    PenNormal();
    PenSize(pens[row][0], pens[row][1]);
    ForeColor(33);
    // Lines: a fan from the corner.
    Rect c = cell(0);
    const int16_t ends[][2] = {{37, 0}, {37, 12}, {37, 37}, {20, 37}, {0, 37}, {8, 30}};
    for (const auto& e : ends) {
      MoveTo(c.left, c.top);
      LineTo(static_cast<int16_t>(c.left + e[0]), static_cast<int16_t>(c.top + e[1]));
    }
    c = cell(1);
    FrameRect(&c);
    c = cell(2);
    FrameOval(&c);
    c = cell(3);
    FrameRoundRect(&c, 16, 12);
    c = cell(4);
    FrameArc(&c, 30, 240);
    c = cell(5);
    // Lines drawn while the polygon is open become its points and leave no ink. The same notched
    // triangle is framed here and, moved four cells right, painted in column 9, so it is killed
    // only there.
    PolygonHandle poly = OpenPoly();
    MoveTo(c.left, c.bottom);
    LineTo(static_cast<int16_t>(c.left + 19), c.top);
    LineTo(c.right, c.bottom);
    LineTo(static_cast<int16_t>(c.left + 19), static_cast<int16_t>(c.top + 25));
    ClosePoly();
    FramePoly(poly);
    ForeColor(205);  // red
    c = cell(6);
    PaintOval(&c);
    c = cell(7);
    PaintRoundRect(&c, 20, 14);
    c = cell(8);
    PaintArc(&c, 45, -135);
    c = cell(9);
    OffsetPoly(poly, 4 * kCell, 0);
    PaintPoly(poly);
    KillPoly(poly);
    ForeColor(33);
    c = cell(10);
    const Pattern lt = QDGlobals().ltGray, gray = QDGlobals().gray;
    FillRect(&c, &gray);
    // The layers depend on their order: a 38-pixel filled square, a 26-pixel inverted square
    // inside it, then a 16-pixel oval.
    InsetRect(&c, 6, 6);
    InvertRect(&c);
    InsetRect(&c, 5, 5);
    FillOval(&c, &lt);
    c = cell(11);
    FillRectWithPixPat(&c, tiles);
    InsetRect(&c, 5, 5);
    InvertOval(&c);
  }
  // The region calls: a union with a hole, framed with each pen, painted,
  // erased over a fill and inverted; a captured rounded rectangle.
  Rgn shape{}, part{}, bite{};
  SetRectRgn(shape.h, 3, 3 * kCell + 3, 30, 3 * kCell + 30);
  SetRectRgn(part.h, 15, 3 * kCell + 15, 41, 3 * kCell + 41);
  UnionRgn(shape.h, part.h, shape.h);
  // The bite lies wholly inside the first square, so the shape gets a true hole and not just a
  // dented edge.
  SetRectRgn(bite.h, 18, 3 * kCell + 8, 26, 3 * kCell + 20);
  DiffRgn(shape.h, bite.h, shape.h);
  const Pattern gray = QDGlobals().gray;
  for (int i = 0; i < 3; ++i) {
    PenNormal();
    PenSize(pens[i][0], pens[i][1]);
    FrameRgn(shape.h);
    // The shape itself moves one cell after each use, so adding or dropping a step shifts every
    // later one. After the loop it stands in column 3.
    OffsetRgn(shape.h, kCell, 0);
  }
  ForeColor(409);  // blue
  PaintRgn(shape.h);
  OffsetRgn(shape.h, kCell, 0);
  ForeColor(33);
  Rect under{static_cast<int16_t>(3 * kCell + 3), static_cast<int16_t>(4 * kCell + 3),
             static_cast<int16_t>(4 * kCell - 3), static_cast<int16_t>(5 * kCell - 3)};
  FillRect(&under, &gray);
  EraseRgn(shape.h);
  OffsetRgn(shape.h, kCell, 0);
  OffsetRect(&under, kCell, 0);
  const Pattern light = QDGlobals().ltGray;
  FillRect(&under, &light);
  InvertRgn(shape.h);
  Rect round{static_cast<int16_t>(3 * kCell + 3), static_cast<int16_t>(6 * kCell + 3),
             static_cast<int16_t>(4 * kCell - 3), static_cast<int16_t>(7 * kCell - 3)};
  RegionHandle captured = NewRgn();
  // Between OpenRgn and CloseRgn the frame's outline goes into the region and not onto the port.
  OpenRgn();
  FrameRoundRect(&round, 18, 18);
  CloseRgn(captured);
  ForeColor(341);  // green
  PaintRgn(captured);
  ForeColor(33);
  OffsetRgn(captured, kCell, 0);
  FrameRgn(captured);
  DisposeRgn(captured);
  // Scrolling a filled area under the clip.
  Rect scrolled{static_cast<int16_t>(3 * kCell + 3), static_cast<int16_t>(8 * kCell + 3),
                static_cast<int16_t>(4 * kCell - 3), static_cast<int16_t>(9 * kCell - 3)};
  const Rect spot{static_cast<int16_t>(3 * kCell + 6), static_cast<int16_t>(8 * kCell + 6),
                  static_cast<int16_t>(3 * kCell + 20), static_cast<int16_t>(8 * kCell + 26)};
  PaintRect(&spot);
  // Moves the spot 9 right and 12 down, which keeps it inside the scrolled rectangle. The null
  // argument means that no update region is asked for.
  ScrollRect(&scrolled, 9, 12, nullptr);
  DisposePixPat(tiles);
}

}  // namespace
