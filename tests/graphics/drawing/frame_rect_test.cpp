/*
 * Verifies the pixels, recorded data and span fills that framing a rectangle produces. The fixture
 * makes a white 20 x 20 offscreen current, and a small predicate states which pixels belong to a
 * frame; most cases compare the whole buffer with it. Further cases limit the drawing by pen
 * visibility, clip region or coordinate range, or repeat it on a port with two device pixels per
 * unit. Two cases use global lists, one filled by a host hook while a picture is recorded and one
 * by a replaced span-fill procedure.
 */
#include "graphics/drawing/frame_rect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "foundation/memory/memory.h"
#include "graphics/regions/clip_cache.h"
#include "graphics/colors/colors.h"
#include "graphics/graphics_host.h"
#include "graphics/graphics_port.h"
#include "graphics/geometry.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/pixels/pixel_procs.h"
#include "graphics/regions/region.h"
#include "graphics/graphics_test_support.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu, kBlack = 0xFF000000u;
constexpr int16_t kSide = 20;

// A white 20 x 20 offscreen made current for the test.
class FrameRectTest : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    // scale_ is read here, so a derived fixture has to set it in its constructor, which runs
    // before SetUp.
    world_ = NewOffscreenPort(kSide, kSide, 32, scale_);
    ASSERT_NE(world_, nullptr);
    SetPort(world_);
    // Several tests rely on this starting pen and draw without setting a size.
    ASSERT_EQ(world_->PnSize.h, 1);
    ASSERT_EQ(world_->PnSize.v, 1);
  }
  void TearDown() override {
    GraphicsTest::TearDown();
    DisposeGWorld(world_);
  }
  void EraseWorldToWhite() {
    // Uses the buffer's own size in device pixels, which is larger than the port's size when the
    // scale is above 1. Filling with 0xFF also makes the alpha byte full, matching kWhite.
    for (int32_t y = 0; y < world_->BufferHeight; ++y)
      std::memset(world_->BufferBase + static_cast<size_t>(y) * world_->PortBits.rowBytes, 0xFF,
                  static_cast<size_t>(world_->BufferWidth) * 4);
  }
  // Returns the pixels row by row in device pixels. The width is needed to find a row when the
  // scale is not 1; at scale 1 it equals kSide.
  std::vector<uint32_t> Pixels(int32_t* width = nullptr) {
    int32_t w = 0, h = 0;
    const std::string argb = PortPixelsAsArgb(world_, &w, &h);
    std::vector<uint32_t> out(static_cast<size_t>(w) * h);
    std::memcpy(out.data(), argb.data(), out.size() * 4);
    if (width) *width = w;
    return out;
  }
  // The frame of `r` with a pen of w x h: inside the rectangle and within the
  // pen's reach of one of its sides.
  static bool InFrame(const Rect& r, int16_t w, int16_t h, int32_t x, int32_t y) {
    if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) return false;
    // The bands of opposite sides may overlap. With left 5, right 9 and a pen 3 wide, the left
    // band covers 5 to 7 and the right one 6 to 8, so the rectangle is filled.
    return x < r.left + w || x >= r.right - w || y < r.top + h || y >= r.bottom - h;
  }
  uint16_t scale_ = 1;
  GraphicsPort* world_ = nullptr;
};

struct FrameCase {
  const char* what;
  Rect rect;  // top, left, bottom, right
  int16_t penWidth, penHeight;
  // Needed besides InFrame: with a pen 0 wide and 1 high, InFrame would still claim the top and
  // bottom rows, while the expected result is no drawing at all.
  bool drawsAnything;
};

TEST_F(FrameRectTest, DrawsExactlyThePenWideFrameInsideTheRectangle) {
  const FrameCase cases[] = {
      {"1x1 pen", {3, 2, 10, 12}, 1, 1, true},
      {"3 wide, 2 high pen", {1, 4, 15, 17}, 3, 2, true},
      {"pen wider than half fills the rectangle", {5, 5, 10, 9}, 3, 1, true},
      {"pen higher than half fills the rectangle", {2, 2, 7, 12}, 1, 3, true},
      {"one pixel wide", {4, 6, 12, 7}, 1, 1, true},
      {"two by two", {0, 0, 2, 2}, 1, 1, true},
      {"hanging past the port's corner", {15, 15, 30, 30}, 2, 2, true},
      {"at the port's edges", {0, 0, kSide, kSide}, 1, 1, true},
      {"empty: right equals left", {3, 5, 10, 5}, 1, 1, false},
      {"empty: bottom equals top", {7, 2, 7, 12}, 1, 1, false},
      {"reversed", {10, 12, 3, 2}, 1, 1, false},
      {"zero pen width", {3, 2, 10, 12}, 0, 1, false},
      {"entirely outside the port", {-10, -10, -2, -2}, 1, 1, false},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.what);
    EraseWorldToWhite();
    // A Point holds the vertical value first, so the height comes before the width.
    world_->PnSize = Point{c.penHeight, c.penWidth};
    FrameRect(&c.rect);
    int32_t width = 0;
    const std::vector<uint32_t> px = Pixels(&width);
    int drawn = 0, wrong = 0;
    for (int32_t y = 0; y < kSide; ++y) {
      for (int32_t x = 0; x < kSide; ++x) {
        const bool want = c.drawsAnything && InFrame(c.rect, c.penWidth, c.penHeight, x, y);
        const uint32_t got = px[static_cast<size_t>(y) * width + x];
        if (got == kBlack) ++drawn;
        if (got != (want ? kBlack : kWhite)) {
          // Reports at most five wrong pixels for a case, so a wholly wrong frame stays readable.
          if (wrong++ < 5) ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << got;
        }
      }
    }
    EXPECT_EQ(drawn > 0, c.drawsAnything);
  }
}

TEST_F(FrameRectTest, UsesTheForegroundAndAnXorPenTouchesEachPixelOnce) {
  ForeColorRGB(0xFFFF, 0, 0);
  const Rect r{2, 3, 9, 11};
  FrameRect(&r);
  // The rectangle's top left corner is column 3 of row 2. Pixel (5, 5) lies inside the one-pixel
  // frame and keeps its white.
  EXPECT_EQ(Pixels()[2 * kSide + 3], 0xFFFF0000u);
  EXPECT_EQ(Pixels()[5 * kSide + 5], kWhite);

  EraseWorldToWhite();
  world_->PnMode = 10;  // pattern xor
  // With a pen of 2 x 2 the corners belong to two sides each. If the sides overlapped, xor would
  // flip the corner pixels twice and leave them white. The expected colour is black although the
  // foreground is still red.
  world_->PnSize = Point{2, 2};
  FrameRect(&r);
  std::vector<uint32_t> px = Pixels();
  for (int32_t y = 0; y < kSide; ++y)
    for (int32_t x = 0; x < kSide; ++x)
      ASSERT_EQ(px[static_cast<size_t>(y) * kSide + x], InFrame(r, 2, 2, x, y) ? kBlack : kWhite)
          << x << ", " << y;
  FrameRect(&r);  // the second frame takes the first away
  px = Pixels();
  for (uint32_t p : px) ASSERT_EQ(p, kWhite);
}

TEST_F(FrameRectTest, HiddenPenAndClipRegionLimitTheDrawing) {
  const Rect r{2, 2, 12, 12};
  // A negative visibility hides the pen.
  world_->PnVis = -1;
  FrameRect(&r);
  for (uint32_t p : Pixels()) ASSERT_EQ(p, kWhite);
  world_->PnVis = 0;

  SetRectRgn(world_->ClipRgn, 0, 0, 7, 20);  // the left part only
  // The region was changed in place, so the cached clip has to be dropped before the next drawing
  // uses it.
  InvalidateClipCache();
  FrameRect(&r);
  const std::vector<uint32_t> px = Pixels();
  EXPECT_EQ(px[2 * kSide + 2], kBlack);
  // Column 6 is the last one inside the clip, as its right side, 7, is exclusive. By the same rule
  // the frame's bottom row is 11, not 12.
  EXPECT_EQ(px[2 * kSide + 6], kBlack);
  EXPECT_EQ(px[2 * kSide + 7], kWhite);   // top edge past the clip
  EXPECT_EQ(px[5 * kSide + 11], kWhite);  // right edge past the clip
  EXPECT_EQ(px[11 * kSide + 2], kBlack);
}

TEST_F(FrameRectTest, MarksTheFrameDirty) {
  // Starting from an empty rectangle, the result must be the frame's bounds alone, not stretched
  // to include the point (0, 0).
  world_->DirtyRect = Rect{0, 0, 0, 0};
  const Rect r{4, 3, 9, 15};
  FrameRect(&r);
  EXPECT_EQ(world_->DirtyRect.top, 4);
  EXPECT_EQ(world_->DirtyRect.left, 3);
  EXPECT_EQ(world_->DirtyRect.bottom, 9);
  EXPECT_EQ(world_->DirtyRect.right, 15);
}

class FrameRectScaledTest : public FrameRectTest {
 protected:
  FrameRectScaledTest() { scale_ = 2; }
};

TEST_F(FrameRectScaledTest, OnePenUnitIsTwoDevicePixels) {
  const Rect r{1, 1, 5, 5};
  FrameRect(&r);
  int32_t width = 0;
  const std::vector<uint32_t> px = Pixels(&width);
  ASSERT_EQ(width, 2 * kSide);
  // Twelve device pixels are six units, one more than the rectangle's far side, so an edge drawn
  // too wide shows. Left side 1 becomes device columns 2 and 3, and halving the position brings
  // both back to unit 1.
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 12; ++x)
      ASSERT_EQ(px[static_cast<size_t>(y) * width + x], InFrame(r, 1, 1, x / 2, y / 2) ? kBlack : kWhite)
          << x << ", " << y;
}

std::vector<std::pair<uint16_t, std::vector<uint8_t>>> gRecorded;

TEST_F(FrameRectTest, RecordsTheFrameWhileAPictureIsRecordedEvenWithAHiddenPen) {
  gRecorded.clear();
  ScopedGraphicsHost host({.PutPicOpcode = [](uint16_t op, const void* data, int32_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    gRecorded.emplace_back(op, std::vector<uint8_t>(p, p + n));
  }});
  const Rect r{2, 3, 9, 11};
  FrameRect(&r);
  EXPECT_TRUE(gRecorded.empty());  // no picture open
  // The call above did draw, and the final check expects a white port.
  EraseWorldToWhite();

  Handle picture = NewHandleTagged(0, MakeTag("Apc4"));
  world_->PictureSlot = picture;
  world_->IntegerCoordinatesFlag = 1;
  // Hiding the pen stops the drawing but not the recording: one record is expected and no pixel
  // changes.
  world_->PnVis = -1;
  FrameRect(&r);
  // Taken out of the port before the handle is disposed of.
  world_->PictureSlot = nullptr;
  DisposeHandle(picture);
  ASSERT_EQ(gRecorded.size(), 1u);
  EXPECT_EQ(gRecorded[0].first, 0x30);
  ASSERT_EQ(gRecorded[0].second.size(), sizeof(Rect));
  Rect back{};
  // The recorded bytes are the Rect as it lies in memory, so copying them back is enough and no
  // byte order is converted.
  std::memcpy(&back, gRecorded[0].second.data(), sizeof back);
  EXPECT_EQ(back.top, 2);
  EXPECT_EQ(back.left, 3);
  EXPECT_EQ(back.bottom, 9);
  EXPECT_EQ(back.right, 11);
  for (uint32_t p : Pixels()) ASSERT_EQ(p, kWhite);
}

TEST_F(FrameRectTest, FrameRect32FramesOnlyRectanglesThatFitSixteenBits) {
  Rect32 inside{};
  // The arguments are left, top, right, bottom, while a Rect lists top, left, bottom, right; both
  // describe the same frame.
  SetRect32(&inside, 2, 3, 12, 10);
  FrameRect32(&inside);
  const Rect same{3, 2, 10, 12};
  std::vector<uint32_t> px = Pixels();
  for (int32_t y = 0; y < kSide; ++y)
    for (int32_t x = 0; x < kSide; ++x)
      ASSERT_EQ(px[static_cast<size_t>(y) * kSide + x], InFrame(same, 1, 1, x, y) ? kBlack : kWhite)
          << x << ", " << y;

  // Clamped, each would frame pixels of the port; none may be drawn.
  const Rect32 tooBig[] = {
      {2, 40000, 3, 10},        // right past the range
      {-40000, 12, 3, 10},      // left below it
      {2, 12, -32768, 10},      // top one below the limit
      {2, 12, 3, INT32_MAX},
  };
  for (const Rect32& r : tooBig) {
    EraseWorldToWhite();
    FrameRect32(&r);
    for (uint32_t p : Pixels()) ASSERT_EQ(p, kWhite) << r.left << ", " << r.right << ", " << r.top;
  }

  EraseWorldToWhite();
  Rect32 atLimit{};
  SetRect32(&atLimit, -32767, 5, 32767, 9);
  FrameRect32(&atLimit);
  px = Pixels();
  EXPECT_EQ(px[5 * kSide + 10], kBlack);  // its top edge crosses the port
  // Row 7 lies between the top edge at 5 and the bottom edge at 8, and the side edges are far
  // outside the port, so nothing is drawn there.
  EXPECT_EQ(px[7 * kSide + 10], kWhite);
  // A null rectangle must simply return.
  FrameRect32(nullptr);
}

}  // namespace

namespace {

struct FillCall {
  // One call of the fill slot: the inclusive sides in bitmap coordinates, then the row in port
  // coordinates and the left side of the bitmap's bounds.
  int16_t left, top, right, bottom, rowInPort, boundsLeft;
};
std::vector<FillCall> gFills;

// The span-fill slot sees each edge once, in bitmap coordinates, so a region
// capture that takes the slot over gets the frame as well.
TEST_F(FrameRectTest, FillsEachEdgeOnceThroughTheSpanSlotInBitmapCoordinates) {
  gFills.clear();
  PixelProcTable& table = GetPixelProcTable();
  // The table is shared by all drawing, so the original procedure is kept to be put back.
  const FillPixelRectProc saved = table.fillRect;
  table.fillRect = [](int16_t l, int16_t t, int16_t r, int16_t b, int16_t row, int16_t bl) {
    gFills.push_back({l, t, r, b, row, bl});
  };
  OffsetRect(&world_->PortBits.bounds, 2, 1);  // local (2, 1) is bitmap (0, 0)
  InvalidateClipCache();
  world_->PnSize = Point{2, 3};
  const Rect r{4, 5, 14, 17};
  FrameRect(&r);
  OffsetRect(&world_->PortBits.bounds, -2, -1);
  InvalidateClipCache();
  // Restored before the first ASSERT, which would leave the test at once on failure and keep the
  // replacement in place.
  table.fillRect = saved;
  ASSERT_EQ(gFills.size(), 4u);
  // In bitmap coordinates the rectangle covers columns 3 to 14 and rows 3 to 12. Top and bottom
  // take the full width, corners included, so the sides cover only rows 5 to 10 and no pixel is
  // filled twice. The port row is the first bitmap row plus the bounds' top of 1: 3 becomes 4 and
  // 11 becomes 12.
  const FillCall want[] = {
      {3, 3, 14, 4, 4, 2},    // top, two rows
      {3, 11, 14, 12, 12, 2}, // bottom
      {3, 5, 5, 10, 6, 2},    // left, three columns
      {12, 5, 14, 10, 6, 2},  // right
  };
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(gFills[i].left, want[i].left);
    EXPECT_EQ(gFills[i].top, want[i].top);
    EXPECT_EQ(gFills[i].right, want[i].right);
    EXPECT_EQ(gFills[i].bottom, want[i].bottom);
    EXPECT_EQ(gFills[i].rowInPort, want[i].rowInPort);
    EXPECT_EQ(gFills[i].boundsLeft, want[i].boundsLeft);
  }
}

}  // namespace
