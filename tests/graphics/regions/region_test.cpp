#include "graphics/regions/region.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "graphics/regions/clip_cache.h"
#include "graphics/drawing/frame_rect.h"
#include "graphics/geometry.h"
#include "graphics/graphics_host.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/drawing/pen.h"
#include "graphics/pixels/pixel_procs.h"
#include "graphics/drawing/polygons.h"
#include "graphics/regions/region_engine.h"
#include "graphics/drawing/shapes.h"
#include "graphics/graphics_test_support.h"
#include "platform/platform_surface.h"

namespace {

constexpr int16_t kSide = 64;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

using Mask = std::vector<bool>;

// A region handle that frees itself.
struct Rgn {
  Rgn() : h(NewRgn()) {}
  explicit Rgn(Rect r) : h(NewRgn()) { RectRgn(h, &r); }
  ~Rgn() { DisposeRgn(h); }
  Rgn(const Rgn&) = delete;
  Rgn& operator=(const Rgn&) = delete;
  RegionHandle h;
};

std::vector<int16_t> Words(RegionHandle r) {
  uint16_t size = 0;
  std::memcpy(&size, *r, 2);
  std::vector<int16_t> w(size / 2);
  std::memcpy(w.data(), *r, size);
  return w;
}

RegionHandle FromWords(const std::vector<int16_t>& words) {
  RegionHandle r = NewRgn();
  SetHandleSize(r, static_cast<int32_t>(words.size() * 2));
  std::memcpy(*r, words.data(), words.size() * 2);
  return r;
}

class Regions : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    world_ = NewOffscreenPort(kSide, kSide, 32, 1);
    ASSERT_NE(world_, nullptr);
    SetPort(world_);
  }
  void TearDown() override {
    GraphicsTest::TearDown();
    DisposeGWorld(world_);
  }
  void Clear() {
    for (int32_t y = 0; y < world_->BufferHeight; ++y)
      std::memset(world_->BufferBase + static_cast<size_t>(y) * world_->PortBits.rowBytes, 0xFF,
                  static_cast<size_t>(world_->BufferWidth) * 4);
  }
  Mask Black() {
    int32_t w = 0, h = 0;
    const std::string argb = PortPixelsAsArgb(world_, &w, &h);
    Mask m(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < m.size(); ++i) {
      uint32_t p;
      std::memcpy(&p, argb.data() + 4 * i, 4);
      m[i] = p != kWhite;
    }
    return m;
  }
  Mask Painted(RegionHandle r) {
    Clear();
    PaintRgn(r);
    return Black();
  }
  // The mask as the alpha bytes of the world, turned into a region.
  RegionHandle MaskToRegion(const Mask& m) {
    for (int32_t y = 0; y < kSide; ++y)
      for (int32_t x = 0; x < kSide; ++x)
        world_->PixelBase[y * world_->PortBits.rowBytes + 4 * x + kPixelByteA] =
            m[static_cast<size_t>(y) * kSide + x] ? 255 : 0;
    RegionHandle r = BitMapToRegion(world_);
    Clear();
    return r;
  }
  GraphicsPort* world_ = nullptr;
};

// ---- Row arithmetic ----

struct ListCase {
  const char* what;
  std::vector<int16_t> a, b, want;
};

TEST(RegionEngine, RowOperationsOnTables) {
  const ListCase xors[] = {
      {"abutting pairs join", {1, 4}, {4, 7}, {1, 7}},
      {"shared values drop out", {1, 4, 6, 9}, {4, 6}, {1, 9}},
      {"disjoint lists merge", {0, 2}, {5, 8}, {0, 2, 5, 8}},
      {"a list against itself is empty", {3, 5}, {3, 5}, {}},
      {"empty and empty", {}, {}, {}},
  };
  const ListCase unions[] = {
      {"abutting spans join", {0, 5}, {5, 9}, {0, 9}},
      {"overlap", {0, 6}, {4, 9}, {0, 9}},
      {"one covers several", {0, 20}, {2, 3, 5, 6}, {0, 20}},
      {"chain through both lists", {0, 4, 8, 12}, {3, 9}, {0, 12}},
      {"apart", {0, 2}, {4, 6}, {0, 2, 4, 6}},
  };
  const ListCase diffs[] = {
      {"hole in the middle", {0, 10}, {3, 5}, {0, 3, 5, 10}},
      {"cut both ends", {2, 8}, {0, 3, 7, 9}, {3, 7}},
      {"wholly covered", {2, 8}, {0, 10}, {}},
      {"nothing to take", {2, 8}, {}, {2, 8}},
      {"many holes across spans", {0, 10, 20, 30}, {1, 2, 8, 22, 25, 26}, {0, 1, 2, 8, 22, 25, 26, 30}},
  };
  const ListCase sects[] = {
      {"overlap", {0, 6}, {4, 9}, {4, 6}},
      {"abutting share nothing", {0, 5}, {5, 9}, {}},
      {"several pieces", {0, 10, 20, 30}, {5, 25}, {5, 10, 20, 25}},
  };
  const std::pair<RowSpanOperation, const std::vector<ListCase>*> tables[] = {
      {XorInversionLists, new std::vector<ListCase>(std::begin(xors), std::end(xors))},
      {UnionRowSpans, new std::vector<ListCase>(std::begin(unions), std::end(unions))},
      {DiffRowSpans, new std::vector<ListCase>(std::begin(diffs), std::end(diffs))},
      {SectRowSpans, new std::vector<ListCase>(std::begin(sects), std::end(sects))},
  };
  for (const auto& [op, cases] : tables) {
    for (const ListCase& c : *cases) {
      SCOPED_TRACE(c.what);
      std::vector<int16_t> a = c.a, b = c.b, out(64, 0);
      a.push_back(kRowEnd);
      b.push_back(kRowEnd);
      const int32_t n = op(a.data(), b.data(), out.data(), 64);
      ASSERT_EQ(n, static_cast<int32_t>(c.want.size()));
      EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + n), c.want);
      EXPECT_EQ(out[static_cast<size_t>(n)], kRowEnd);
    }
    delete cases;
  }
  // An output too small is reported, never overrun.
  const int16_t a[] = {0, 2, 4, 6, kRowEnd}, b[] = {8, 10, kRowEnd};
  int16_t small[4];
  EXPECT_EQ(UnionRowSpans(a, b, small, 4), -1);
  EXPECT_EQ(XorInversionLists(a, b, small, 4), -1);
}

TEST(RegionEngine, CoalesceMeetAndCover) {
  int16_t spans[] = {0, 5, 5, 9, 12, 20, 20, 32766, 32766, 32766, kRowEnd};
  CoalesceSpans(spans);
  const int16_t want[] = {0, 9, 12, 32766, 32766, 32766, kRowEnd};
  EXPECT_EQ(std::memcmp(spans, want, sizeof want), 0);

  const int16_t upTo5[] = {0, 5, kRowEnd}, upTo9[] = {0, 9, kRowEnd}, upTo8[] = {0, 8, kRowEnd};
  // A span that only ends where the rectangle begins does not meet it.
  EXPECT_FALSE(RowSpansMeet(5, 9, upTo5));
  EXPECT_TRUE(RowSpansMeet(4, 9, upTo5));
  EXPECT_TRUE(RowSpansCover(5, 9, upTo9));
  EXPECT_FALSE(RowSpansCover(5, 9, upTo8));
}

TEST(RegionEngine, AccumulatedRunsAddInversionPairsOnlyAtTheStartOfAStretch) {
  struct Case {
    const char* what;
    std::vector<std::array<int16_t, 4>> runs;  // left, top, right, bottom
    std::vector<int16_t> words;                // the region made of them
  };
  const Case cases[] = {
      {"a run continued on the next line adds nothing",
       {{3, 7, 3, 7}, {3, 8, 3, 8}},
       {20, 7, 3, 8, 4, 7, 3, 4, kRowEnd, kRowEnd}},
      {"the same runs upwards are two stretches (one pixel)",
       {{3, 8, 3, 8}, {3, 7, 3, 7}},
       {10, 7, 3, 8, 4}},
      {"the same run twice cancels, leaving an empty row",
       {{3, 7, 3, 7}, {3, 7, 3, 7}},
       {16, 7, 32766, 8, -32767, 7, kRowEnd, kRowEnd}},
      {"a tall run is one stretch", {{2, 1, 5, 9}}, {20, 1, 2, 2, 6, 1, 2, 6, kRowEnd, kRowEnd}},
      {"a reversed run adds nothing", {{5, 1, 2, 9}}, {10, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BeginRegionRuns();
    for (const auto& r : c.runs) AccumulateRegionRun(r[0], r[1], r[2], r[3], 0, 0);
    RegionHandle region = NewRgn();
    ASSERT_TRUE(FinishRegionRuns(region));
    EXPECT_EQ(Words(region), c.words);
    DisposeRgn(region);
  }
}

// ---- Creation, canonical forms and the sound limits ----

TEST_F(Regions, UnionOfRectanglesFoldsToARectangleOnlyWhenItIsOne) {
  Rgn a(Rect{0, 0, 10, 10}), b(Rect{0, 10, 10, 20}), out;
  ASSERT_TRUE(UnionRgn(a.h, b.h, out.h));
  EXPECT_EQ(Words(out.h), (std::vector<int16_t>{10, 0, 0, 10, 20}));

  Rgn c(Rect{0, 30, 10, 40});
  ASSERT_TRUE(UnionRgn(a.h, c.h, out.h));
  const std::vector<int16_t> w = Words(out.h);
  EXPECT_GT(w[0], 28);
  // The bounds' bottom is one more than the last row's y.
  EXPECT_EQ(w[1], 0);
  EXPECT_EQ(w[3], 11);
  EXPECT_EQ(w[2], 0);
  EXPECT_EQ(w[4], 40);

  Rgn far1(Rect{0, 0, 5, 5}), far2(Rect{20, 20, 30, 30});
  ASSERT_TRUE(SectRgn(far1.h, far2.h, out.h));
  EXPECT_EQ(Words(out.h), (std::vector<int16_t>{10, 0, 0, 0, 0}));
  ASSERT_TRUE(SectRgn(a.h, c.h, out.h));
  EXPECT_TRUE(EmptyRgn(out.h));
}

// 32767 ends a row, so it cannot be an edge: a rectangle one pixel across
// against it has no rows, and combining it still gives well-formed regions.
TEST_F(Regions, RectanglesAgainstTheRowEndCombineIntoWellFormedRegions) {
  const Rect edges[] = {{30, 32766, 32767, 32767}, {32766, 30, 32767, 32767}, {32766, 32766, 32767, 32767},
                        {-32768, -32768, -32767, 5}, {30, 32000, 32767, 32767}};
  for (const Rect& e : edges) {
    SCOPED_TRACE(testing::Message() << e.top << "," << e.left << "," << e.bottom << "," << e.right);
    RegionHandle rect = NewRgn();
    SetHandleSize(rect, 10);
    const int16_t words[5] = {10, e.top, e.left, e.bottom, e.right};
    std::memcpy(*rect, words, sizeof words);
    ASSERT_TRUE(IsRegionWellFormed(rect));
    Rgn other(Rect{3, 4, 20, 17}), out;
    for (auto op : {SectRgn, UnionRgn, DiffRgn, XorRgn}) {
      ASSERT_TRUE(op(rect, other.h, out.h));
      EXPECT_TRUE(IsRegionWellFormed(out.h)) << testing::PrintToString(Words(out.h));
      ASSERT_TRUE(op(other.h, rect, out.h));
      EXPECT_TRUE(IsRegionWellFormed(out.h)) << testing::PrintToString(Words(out.h));
    }
    DisposeRgn(rect);
  }
}

TEST_F(Regions, HitTestsAtTheEdges) {
  Rgn a(Rect{10, 10, 20, 20}), b(Rect{10, 30, 20, 40}), r;
  UnionRgn(a.h, b.h, r.h);
  struct Case {
    int16_t h, v;
    bool inside;
  };
  const Case points[] = {{10, 10, true}, {19, 19, true}, {20, 15, false}, {15, 20, false},
                         {25, 15, false}, {30, 10, true}, {39, 19, true}, {40, 19, false}};
  for (const Case& c : points) EXPECT_EQ(PtInRgn(Point{c.v, c.h}, r.h), c.inside) << c.h << ", " << c.v;
  EXPECT_TRUE(PtInRgn(Point{10, 10}, a.h));
  EXPECT_FALSE(PtInRgn(Point{20, 19}, a.h));

  // Touching the first rectangle's right edge from the gap: no shared pixel.
  const Rect touching{12, 20, 18, 25};
  EXPECT_FALSE(RectInRgn(&touching, r.h));
  EXPECT_FALSE(RectInRgnExact(&touching, r.h));
  // Ending where the second rectangle starts: no shared pixel either.
  const Rect upTo{12, 22, 18, 30};
  EXPECT_FALSE(RectInRgn(&upTo, r.h));
  const Rect oneIn{12, 22, 18, 31};
  EXPECT_TRUE(RectInRgn(&oneIn, r.h));
  const Rect across{12, 18, 18, 32};
  EXPECT_TRUE(RectInRgn(&across, r.h));
  EXPECT_FALSE(RectInRgnExact(&across, r.h));
  const Rect inside{11, 31, 19, 39};
  EXPECT_TRUE(RectInRgnExact(&inside, r.h));
  const Rect lower{25, 0, 30, 50};
  EXPECT_FALSE(RectInRgn(&lower, r.h));
}

TEST_F(Regions, PtInRgnExaminesEverySpanOfARow) {
  // 200 one-pixel columns: far past 127 spans.
  Rgn r;
  std::vector<int16_t> w{0, 0, 0, 0, 0, 0};
  for (int16_t x = 0; x < 400; x += 2) {
    w.push_back(x);
    w.push_back(static_cast<int16_t>(x + 1));
  }
  w.push_back(kRowEnd);
  w.push_back(1);
  for (int16_t x = 0; x < 400; x += 2) {
    w.push_back(x);
    w.push_back(static_cast<int16_t>(x + 1));
  }
  w.push_back(kRowEnd);
  w.push_back(kRowEnd);
  w[0] = static_cast<int16_t>(w.size() * 2);
  RegionHandle columns = FromWords(w);
  ComputeRegionBounds(columns);
  ASSERT_TRUE(IsRegionWellFormed(columns));
  EXPECT_TRUE(PtInRgn(Point{0, 398}, columns));
  EXPECT_FALSE(PtInRgn(Point{0, 399}, columns));
  DisposeRgn(columns);
}

TEST_F(Regions, OffsetMovesRowsAndRefusesToLeaveThePlane) {
  Rgn a(Rect{0, 0, 4, 4}), b(Rect{8, 8, 12, 12}), r;
  UnionRgn(a.h, b.h, r.h);
  const std::vector<int16_t> before = Words(r.h);
  OffsetRgn(r.h, 0, 0);
  EXPECT_EQ(Words(r.h), before);
  OffsetRgn(r.h, 5, -3);
  EXPECT_TRUE(PtInRgn(Point{-3, 5}, r.h));
  EXPECT_TRUE(PtInRgn(Point{8, 16}, r.h));
  EXPECT_FALSE(PtInRgn(Point{0, 0}, r.h));
  const std::vector<int16_t> moved = Words(r.h);
  OffsetRgn(r.h, 32760, 0);  // a row value would pass 32766
  EXPECT_EQ(Words(r.h), moved);
}

TEST_F(Regions, AResultPastSixteenBitsIsRefusedAndTheDestinationKept) {
  // Scattered one-pixel cells: every line changes at many places, so the
  // board grows by a long row per line.
  std::mt19937 random(3);
  Rgn board, line, cell;
  bool refused = false;
  for (int16_t y = 0; y < 400 && !refused; ++y) {
    SetEmptyRgn(line.h);
    for (int16_t x = 0; x < 300; x += 3) {
      if (random() % 2) continue;
      const Rect square{y, x, static_cast<int16_t>(y + 1), static_cast<int16_t>(x + 1)};
      RectRgn(cell.h, &square);
      ASSERT_TRUE(UnionRgn(line.h, cell.h, line.h));
    }
    const std::vector<int16_t> old = Words(board.h);
    if (!UnionRgn(board.h, line.h, board.h)) {
      refused = true;
      EXPECT_EQ(Words(board.h), old);
      EXPECT_TRUE(IsRegionWellFormed(board.h));
      EXPECT_GT(old[0] & 0xFFFF, 30000);
    }
  }
  EXPECT_TRUE(refused);
}

TEST_F(Regions, DamagedRegionsReadAsEmptyAndAreNeverWrittenThrough) {
  const std::vector<std::pair<const char*, std::vector<int16_t>>> damaged = {
      {"size word past the handle", {40, 0, 0, 10, 10, 0, 0, 10, kRowEnd}},
      {"size below ten", {8, 0, 0, 10, 10}},
      {"odd x count", {22, 0, 0, 10, 10, 0, 0, 10, 4, kRowEnd, kRowEnd}},
      {"x values descending", {26, 0, 0, 10, 10, 0, 5, 1, kRowEnd, 9, 1, 5, kRowEnd, kRowEnd}},
      {"rows not ascending", {30, 0, 0, 10, 10, 5, 0, 4, kRowEnd, 2, 0, 4, kRowEnd, kRowEnd}},
      {"no final terminator", {24, 0, 0, 10, 10, 0, 0, 4, kRowEnd, 5, 0, 4, kRowEnd}},
      {"terminator before the size's end", {30, 0, 0, 10, 10, 0, 0, 4, kRowEnd, kRowEnd, 1, 2, 3, 4}},
      {"size word negative", {-2, 0, 0, 10, 10}},
  };
  Rgn good(Rect{0, 0, 10, 10}), out(Rect{1, 2, 3, 4});
  for (const auto& [what, words] : damaged) {
    SCOPED_TRACE(what);
    RegionHandle bad = FromWords(words);
    EXPECT_FALSE(IsRegionWellFormed(bad));
    EXPECT_TRUE(EmptyRgn(bad));
    EXPECT_FALSE(PtInRgn(Point{1, 1}, bad));
    const std::vector<int16_t> before = Words(out.h);
    EXPECT_FALSE(UnionRgn(bad, good.h, out.h));
    EXPECT_FALSE(DiffRgn(good.h, bad, out.h));
    EXPECT_EQ(Words(out.h), before);
    EXPECT_EQ(Painted(bad), Mask(static_cast<size_t>(kSide) * kSide, false));
    OffsetRgn(bad, 3, 3);
    CopyRgn(bad, out.h);
    EXPECT_EQ(Words(out.h), before);
    DisposeRgn(bad);
  }
}

// ---- Set operations against the painted inputs ----

TEST_F(Regions, RandomSetOperationsPaintTheBooleanCombinationAndAreCanonical) {
  std::mt19937 random(20261217);
  auto rect = [&] {
    std::uniform_int_distribution<int> d(-4, kSide + 4);
    int a = d(random), b = d(random), c = d(random), e = d(random);
    return Rect{static_cast<int16_t>(std::min(a, b)), static_cast<int16_t>(std::min(c, e)),
                static_cast<int16_t>(std::max(a, b)), static_cast<int16_t>(std::max(c, e))};
  };
  auto build = [&](Rgn& r, int count) {
    Rgn piece;
    for (int i = 0; i < count; ++i) {
      const Rect p = rect();
      RectRgn(piece.h, &p);
      // Alternate unions and holes, so the inputs are not plain unions.
      if (i % 3 == 2) {
        ASSERT_TRUE(DiffRgn(r.h, piece.h, r.h));
      } else {
        ASSERT_TRUE(UnionRgn(r.h, piece.h, r.h));
      }
    }
  };
  struct Op {
    const char* name;
    bool (*call)(RegionHandle, RegionHandle, RegionHandle);
    std::function<bool(bool, bool)> pixel;
  };
  const Op ops[] = {
      {"union", UnionRgn, [](bool a, bool b) { return a || b; }},
      {"intersection", SectRgn, [](bool a, bool b) { return a && b; }},
      {"difference", DiffRgn, [](bool a, bool b) { return a && !b; }},
      {"xor", XorRgn, [](bool a, bool b) { return a != b; }},
  };
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(trial);
    Rgn a, b;
    build(a, 1 + trial % 7);
    build(b, 1 + (trial / 7) % 6);
    const Mask ma = Painted(a.h), mb = Painted(b.h);
    for (const Op& op : ops) {
      SCOPED_TRACE(op.name);
      Rgn out;
      ASSERT_TRUE(op.call(a.h, b.h, out.h));
      ASSERT_TRUE(IsRegionWellFormed(out.h));
      const Mask got = Painted(out.h);
      Mask want(ma.size());
      for (size_t i = 0; i < want.size(); ++i) want[i] = op.pixel(ma[i], mb[i]);
      ASSERT_EQ(got, want);
      // Canonical: the same pixels always give the same bytes, whichever way
      // they were made.
      RegionHandle again = MaskToRegion(got);
      ASSERT_NE(again, nullptr);
      Rgn clipped(Rect{0, 0, kSide, kSide}), outInPort;
      SectRgn(out.h, clipped.h, outInPort.h);
      EXPECT_TRUE(EqualRgn(outInPort.h, again)) << "not canonical" << ::testing::PrintToString(Words(outInPort.h)) << "\n" << ::testing::PrintToString(Words(again));
      DisposeRgn(again);
      // The destination may be a source.
      Rgn inPlace;
      CopyRgn(a.h, inPlace.h);
      ASSERT_TRUE(op.call(inPlace.h, b.h, inPlace.h));
      EXPECT_TRUE(EqualRgn(inPlace.h, out.h));
    }
  }
}

// The set pixels of the buffer: the alpha byte of 32-bit ports.
TEST_F(Regions, ABitmapTurnedIntoARegionPaintsBackTheBitmap) {
  std::mt19937 random(7);
  GraphicsPort* gray = NewOffscreenPort(kSide, 40, 8, 1);
  ASSERT_NE(gray, nullptr);
  for (int shape = 0; shape < 4; ++shape) {
    SCOPED_TRACE(shape);
    Mask want(static_cast<size_t>(kSide) * 40);
    for (int32_t y = 0; y < 40; ++y)
      for (int32_t x = 0; x < kSide; ++x) {
        bool on = false;
        switch (shape) {
          case 0: on = std::bernoulli_distribution(0.3)(random); break;
          case 1: on = (x - 30) * (x - 30) + (y - 20) * (y - 20) < 300; break;
          case 2: on = y == 39 || x == 0; break;  // the last row and the first column
          default: on = true; break;
        }
        want[static_cast<size_t>(y) * kSide + x] = on;
        gray->PixelBase[y * gray->PortBits.rowBytes + x] = on ? 255 : 0;
      }
    RegionHandle r = BitMapToRegion(gray);
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(IsRegionWellFormed(r));
    if (shape == 3) {
      EXPECT_EQ(Words(r), (std::vector<int16_t>{10, 0, 0, 40, kSide}));
    }
    const Mask got = Painted(r);
    for (int32_t y = 0; y < 40; ++y)
      for (int32_t x = 0; x < kSide; ++x)
        ASSERT_EQ(got[static_cast<size_t>(y) * kSide + x], want[static_cast<size_t>(y) * kSide + x])
            << x << ", " << y;
    for (int32_t y = 40; y < kSide; ++y)
      for (int32_t x = 0; x < kSide; ++x) ASSERT_FALSE(got[static_cast<size_t>(y) * kSide + x]);
    DisposeRgn(r);
  }
  DisposeGWorld(gray);
}

// ---- Capture ----

TEST_F(Regions, CapturedOutlinesBecomeTheShapesPixels) {
  RegionHandle r = NewRgn();
  const Rect box{5, 7, 20, 30};
  OpenRgn();
  FrameRect(&box);
  CloseRgn(r);
  EXPECT_EQ(Words(r), (std::vector<int16_t>{10, 5, 7, 20, 30}));

  // A triangle of lines: closed, well formed, its inside inside.
  OpenRgn();
  MoveTo(10, 10);
  LineTo(50, 10);
  LineTo(30, 40);
  LineTo(10, 10);
  CloseRgn(r);
  ASSERT_TRUE(IsRegionWellFormed(r));
  EXPECT_TRUE(PtInRgn(Point{15, 30}, r));
  EXPECT_FALSE(PtInRgn(Point{38, 15}, r));
  EXPECT_FALSE(PtInRgn(Point{5, 30}, r));

  // Nothing drawn meanwhile reaches the pixels.
  Clear();
  OpenRgn();
  const Rect oval{0, 0, 30, 40};
  PaintOval(&oval);
  FrameRect(&box);
  MoveTo(0, 0);
  LineTo(60, 60);
  CloseRgn(r);
  EXPECT_EQ(Black(), Mask(static_cast<size_t>(kSide) * kSide, false));

  OpenRgn();
  PaintOval(&oval);
  CloseRgn(r);
  EXPECT_TRUE(PtInRgn(Point{15, 20}, r));  // the oval's outline was kept
  EXPECT_FALSE(PtInRgn(Point{1, 1}, r));
  EXPECT_FALSE(PtInRgn(Point{15, 40}, r));
  EXPECT_TRUE(PtInRgn(Point{15, 39}, r));
  DisposeRgn(r);
}

TEST_F(Regions, InvertedOvalCoversThePaintedOval) {
  const Rect rects[] = {{4, 4, 30, 40}, {10, 10, 21, 17}, {0, 0, 64, 64}, {3, 9, 6, 12}};
  for (const Rect& r : rects) {
    Clear();
    PaintOval(&r);
    const Mask painted = Black();
    Clear();
    InvertOval(&r);
    const Mask inverted = Black();
    int differ = 0, outside = 0;
    for (int32_t y = 0; y < kSide; ++y)
      for (int32_t x = 0; x < kSide; ++x) {
        const size_t i = static_cast<size_t>(y) * kSide + x;
        differ += painted[i] != inverted[i];
        outside += inverted[i] && (x < r.left || x >= r.right || y < r.top || y >= r.bottom);
      }
    EXPECT_EQ(outside, 0);
    // The two walks may differ at the outline only.
    EXPECT_LE(differ, (r.right - r.left + r.bottom - r.top) / 2 + 2) << r.left << ", " << r.top;
  }
}

// ---- Drawing ----

TEST_F(Regions, FrameRgnDrawsTheOutlineInsideTheRegion) {
  Rgn a(Rect{10, 10, 20, 21}), b(Rect{15, 15, 30, 30}), r;
  UnionRgn(a.h, b.h, r.h);
  Clear();
  FrameRgn(r.h);
  const Mask m = Black();
  auto at = [&](int x, int y) { return m[static_cast<size_t>(y) * kSide + x]; };
  EXPECT_TRUE(at(10, 10));
  EXPECT_TRUE(at(20, 10));
  EXPECT_TRUE(at(29, 29));  // right and bottom one in from the edges
  EXPECT_FALSE(at(30, 29));
  EXPECT_FALSE(at(29, 30));
  EXPECT_TRUE(at(10, 14));
  EXPECT_FALSE(at(12, 12));  // inside stays clear
  for (int32_t y = 0; y < kSide; ++y) {
    for (int32_t x = 0; x < kSide; ++x) {
      if (at(x, y)) {
        ASSERT_TRUE(PtInRgn(Point{static_cast<int16_t>(y), static_cast<int16_t>(x)}, r.h)) << x << "," << y;
      }
    }
  }
}

std::vector<std::pair<uint16_t, std::vector<uint8_t>>> gRecorded;

TEST_F(Regions, RegionDrawingRecordsTheRegionBytesAlsoWithAHiddenPen) {
  gRecorded.clear();
  ScopedGraphicsHost host({.PutPicOpcode = [](uint16_t op, const void* data, int32_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    gRecorded.emplace_back(op, std::vector<uint8_t>(p, p + n));
  }});
  Handle picture = NewHandleTagged(0, MakeTag("Apc4"));
  world_->PictureSlot = picture;
  world_->IntegerCoordinatesFlag = 1;
  Rgn a(Rect{1, 1, 5, 5}), b(Rect{3, 8, 9, 12}), r;
  UnionRgn(a.h, b.h, r.h);
  HidePen();
  FrameRgn(r.h);
  PaintRgn(r.h);
  EraseRgn(r.h);
  InvertRgn(r.h);
  ShowPen();
  SetClip(a.h);
  SetClip(a.h);  // the same rectangle changes nothing but is recorded
  world_->PictureSlot = nullptr;
  DisposeHandle(picture);
  const uint16_t want[] = {0x80, 0x81, 0x82, 0x83, 0x01, 0x01};
  ASSERT_EQ(gRecorded.size(), 6u);
  const std::vector<int16_t> words = Words(r.h);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(gRecorded[i].first, want[i]);
    if (i < 4) {
      ASSERT_EQ(gRecorded[i].second.size(), words.size() * 2);
      EXPECT_EQ(std::memcmp(gRecorded[i].second.data(), words.data(), words.size() * 2), 0);
    }
  }
  EXPECT_EQ(gRecorded[4].second.size(), 10u);
}

TEST_F(Regions, ScrollRectMovesThePixelsAndErasesWhatIsUncovered) {
  Rgn update;
  SetRectRgn(update.h, 1, 1, 5, 5);
  const Rect area{10, 10, 40, 40};
  ScrollRect(&area, 0, 0, update.h);
  EXPECT_TRUE(EmptyRgn(update.h));

  Clear();
  const Rect dot{12, 12, 16, 18};  // 6 wide, 4 high
  PaintRect(&dot);
  ScrollRect(&area, 5, 3, update.h);
  const Mask m = Black();
  auto at = [&](int x, int y) { return m[static_cast<size_t>(y) * kSide + x]; };
  EXPECT_TRUE(at(17, 15));
  EXPECT_TRUE(at(22, 18));
  EXPECT_FALSE(at(12, 12));
  EXPECT_FALSE(at(23, 15));
  // The uncovered band along the left and top is the update region.
  EXPECT_TRUE(PtInRgn(Point{10, 10}, update.h));
  EXPECT_TRUE(PtInRgn(Point{39, 14}, update.h));
  EXPECT_TRUE(PtInRgn(Point{12, 39}, update.h));
  EXPECT_FALSE(PtInRgn(Point{20, 20}, update.h));
  EXPECT_FALSE(PtInRgn(Point{45, 45}, update.h));
}

TEST_F(Regions, AClipWithAHoleFillsEachSpanOfEachBand) {
  Rgn outer(Rect{0, 0, kSide, kSide}), hole(Rect{20, 20, 30, 40}), clip;
  DiffRgn(outer.h, hole.h, clip.h);
  SetClip(clip.h);
  static std::vector<std::array<int16_t, 4>> fills;
  fills.clear();
  PixelProcTable& table = GetPixelProcTable();
  const FillPixelRectProc saved = table.fillRect;
  table.fillRect = [](int16_t l, int16_t t, int16_t r, int16_t b, int16_t, int16_t) {
    fills.push_back({l, t, r, b});
  };
  FillBitmapRectClipped(10, 10, 50, 50);  // 41 x 41 over the hole
  FillBitmapRectClipped(100, 100, 120, 120);  // outside the clip: nothing
  table.fillRect = saved;
  const std::vector<std::array<int16_t, 4>> want = {
      {10, 10, 50, 19}, {10, 20, 19, 29}, {40, 20, 50, 29}, {10, 30, 50, 50}};
  EXPECT_EQ(fills, want);
}

}  // namespace
