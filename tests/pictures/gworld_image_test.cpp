/*
 * Exercises the offscreen-image operations on tiny worlds whose results can be worked out by hand.
 * Most tests build a world with WorldFromPixels, which takes its pixels row by row, run an
 * operation on it and read single pixels back with PixelAt. WorldOwner holds the worlds under
 * test, including those an operation returns as new images. Worlds with alpha keep their colours
 * premultiplied, so colour checks at partial alpha allow a difference of 1 where alpha is compared
 * exactly. A Rect is written top, left, bottom, right, while pixel calls take x before y.
 */
#include "pictures/gworld_image.h"

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/memory/memory.h"
#include "graphics/geometry.h"
#include "pictures/gworld_access.h"
#include "pictures_test_support.h"

namespace {

class GWorldImage : public PicturesTest {};

// The inner loop stops at p = a because a premultiplied colour cannot exceed its alpha; at alpha 0
// the one valid value is 0. This exactness lets an operation read a pixel and write it back
// without drift, however often it runs.
TEST(PremultipliedStore, EveryStoredValueReadsBackUnchanged) {
  // What the operations read from a buffer they write back bit for bit.
  for (int a = 0; a < 256; ++a)
    for (int p = 0; p <= a; ++p) {
      const uint8_t c = Unpremultiply(static_cast<uint8_t>(p), static_cast<uint8_t>(a));
      ASSERT_EQ(Premultiply(c, static_cast<uint8_t>(a)), p) << "alpha " << a;
    }
}

TEST_F(GWorldImage, AlphaSettersByPercentAndBrightness) {
  struct Case {
    uint8_t percent, alpha;
  };
  // The percentage becomes 255 * percent / 100, rounded down: 50 gives 127.5 and so 127, 10 gives
  // 25.5 and so 25. The world starts without alpha, so the setter must also add it.
  for (const Case c : {Case{50, 127}, Case{100, 255}, Case{0, 0}, Case{10, 25}}) {
    WorldOwner w(WorldFromPixels(1, 1, {{200, 100, 50, 255}}, false));
    SetGWorldAlpha(w.get(), c.percent);
    EXPECT_TRUE(GWorldHasAlpha(w.get()));
    EXPECT_EQ(PixelAt(w.get(), 0, 0).a, c.alpha) << int(c.percent);
  }
  // The third pixel tells a plain mean from a weighted brightness: (30 + 60 + 90) / 3 = 60.
  // Inverting then gives 255 - 60 = 195.
  WorldOwner grey(WorldFromPixels(3, 1, {{0, 0, 0, 255}, {255, 255, 255, 255}, {30, 60, 90, 255}}, false));
  AlphaFromBrightness(grey.get());
  EXPECT_EQ(PixelAt(grey.get(), 0, 0).a, 0);
  EXPECT_EQ(PixelAt(grey.get(), 1, 0).a, 255);
  EXPECT_EQ(PixelAt(grey.get(), 2, 0).a, 60);
  InvertGWorldAlpha(grey.get());
  EXPECT_EQ(PixelAt(grey.get(), 1, 0).a, 0);
  EXPECT_EQ(PixelAt(grey.get(), 2, 0).a, 195);

  // The key is a string of hex digits, red first. The second pixel differs by one in blue and must
  // stay, so the match is exact, with no tolerance.
  WorldOwner keyed(WorldFromPixels(2, 1, {{0x12, 0x34, 0x56, 255}, {0x12, 0x34, 0x57, 255}}, false));
  SetGWorldTransparentColor(keyed.get(), "123456");
  EXPECT_EQ(PixelAt(keyed.get(), 0, 0).a, 0);
  EXPECT_EQ(PixelAt(keyed.get(), 1, 0), (Px{0x12, 0x34, 0x57, 255}));

  WorldOwner faded(WorldFromPixels(1, 1, {{10, 20, 30, 200}}, true));
  // Opacity scales the alpha already there: 200 * 50% = 100. The second call starts from that 100,
  // and 1000% of it is held at 255 instead of wrapping round a byte.
  SetGWorldOpacity(faded.get(), 50.f);
  EXPECT_EQ(PixelAt(faded.get(), 0, 0).a, 100);
  SetGWorldOpacity(faded.get(), 1000.f);
  EXPECT_EQ(PixelAt(faded.get(), 0, 0).a, 255);
}

TEST_F(GWorldImage, PixelAccessOutsideTheImage) {
  WorldOwner w(WorldFromPixels(2, 2, {{1, 2, 3, 255}, {4, 5, 6, 255}, {7, 8, 9, 255}, {10, 11, 12, 255}}, false));
  SetGWorldPixel(w.get(), 2, 0, 99, 99, 99, 255);
  SetGWorldPixel(w.get(), -1, 0, 99, 99, 99, 255);
  EXPECT_EQ(PixelAt(w.get(), 2, 0), (Px{0, 0, 0, 0}));
  EXPECT_EQ(PixelAt(w.get(), 1, 1), (Px{10, 11, 12, 255}));
  // A world without alpha ignores the alpha given.
  SetGWorldPixel(w.get(), 0, 0, 5, 5, 5, 0);
  EXPECT_EQ(PixelAt(w.get(), 0, 0), (Px{5, 5, 5, 255}));
}

// Percent becomes an alpha of 255 * percent / 100. Mode 0 mixes colours by it and keeps the old
// alpha: red at 50% is (10 * 128 + 200 * 127) / 255 = 104. Mode 2 stores colour and alpha
// outright, so 40% gives 102. Mode 1 composites over what is there: alpha 127 + 100 - 49 = 178.
// Mode 3 changes nothing.
TEST_F(GWorldImage, FillModes) {
  struct Case {
    int16_t mode, percent;
    Px before, after;
  };
  const Case cases[] = {
      {0, 100, {10, 20, 30, 100}, {200, 100, 0, 100}},  // colour replaced, alpha kept
      {0, 50, {10, 20, 30, 255}, {(10 * 128 + 200 * 127) / 255, (20 * 128 + 100 * 127) / 255, (30 * 128) / 255, 255}},
      {2, 40, {10, 20, 30, 255}, {200, 100, 0, 102}},
      {1, 50, {0, 0, 0, 100}, {99, 49, 0, 127 + 100 - 100 * 127 / 255}},
      {3, 100, {200, 100, 50, 255}, {200, 100, 50, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    WorldOwner w(WorldFromPixels(2, 1, {c.before, c.before}, true));
    // Read back from the world, not taken from c.before, because the premultiplied store may
    // already have rounded the colour.
    const Px untouched = PixelAt(w.get(), 1, 0);
    const Rect rect{0, 0, 1, 1};
    FillGWorldRectRGBA(w.get(), &rect, 200, 100, 0, c.percent, c.mode);
    const Px got = PixelAt(w.get(), 0, 0);
    // Colours at partial alpha come back through the premultiplied store.
    EXPECT_NEAR(got.r, c.after.r, 1);
    EXPECT_NEAR(got.g, c.after.g, 1);
    EXPECT_NEAR(got.b, c.after.b, 1);
    EXPECT_EQ(got.a, c.after.a);
    EXPECT_EQ(PixelAt(w.get(), 1, 0), untouched) << "outside the rectangle";
  }
  // A rectangle past the edges is clipped, not wrapped.
  WorldOwner w(WorldFromPixels(2, 2, std::vector<Px>(4, Px{0, 0, 0, 255}), false));
  const Rect huge{-100, -100, 100, 100};
  FillGWorldRectRGBA(w.get(), &huge, 9, 9, 9, 100, 0);
  EXPECT_EQ(PixelAt(w.get(), 1, 1), (Px{9, 9, 9, 255}));
}

// The last pixel gets the full far-corner colour, so positions are measured against size - 1. The
// centre takes a quarter of each corner: 255 / 4 = 63.75, cut to 63 in each channel.
TEST_F(GWorldImage, GradientCornersAndThinRectangles) {
  WorldOwner w(WorldFromPixels(3, 3, std::vector<Px>(9, Px{0, 0, 0, 255}), false));
  const uint8_t tl[3] = {0, 0, 0}, tr[3] = {255, 0, 0}, bl[3] = {0, 255, 0}, br[3] = {0, 0, 255};
  const Rect all{0, 0, 3, 3};
  FillGWorldRectGradient(w.get(), &all, tl, tr, bl, br, 100, false);
  EXPECT_EQ(PixelAt(w.get(), 0, 0), (Px{0, 0, 0, 255}));
  EXPECT_EQ(PixelAt(w.get(), 2, 0), (Px{255, 0, 0, 255}));
  EXPECT_EQ(PixelAt(w.get(), 0, 2), (Px{0, 255, 0, 255}));
  EXPECT_EQ(PixelAt(w.get(), 2, 2), (Px{0, 0, 255, 255}));
  EXPECT_EQ(PixelAt(w.get(), 1, 1), (Px{63, 63, 63, 255}));
  // One pixel high: no division by zero, the top colours.
  const Rect row{1, 0, 2, 3};
  FillGWorldRectGradient(w.get(), &row, tl, tr, bl, br, 100, false);
  EXPECT_EQ(PixelAt(w.get(), 2, 1), (Px{255, 0, 0, 255}));
}

// Mode 0 composites by source alpha, 1 copies colour and alpha, 2 copies the colour and makes it
// opaque. Mode 3 adds and stops at 255, 4 takes the source from the destination and stops at 0, 5
// keeps the smaller value and 6 the larger. Mode 7 multiplies: 128 * 100 / 255 = 50. For mode 8
// the first channel is 2 * 100 * 128 / 255 = 100. The unknown mode 9 leaves the destination alone.
TEST_F(GWorldImage, BlendModes) {
  struct Case {
    int16_t mode;
    Px source, destination, result;
  };
  const Case cases[] = {
      {0, {10, 20, 30, 255}, {200, 200, 200, 255}, {10, 20, 30, 255}},
      {0, {10, 20, 30, 0}, {200, 150, 100, 255}, {200, 150, 100, 255}},
      {0, {255, 0, 0, 255}, {0, 0, 255, 0}, {255, 0, 0, 255}},
      {1, {10, 20, 30, 60}, {200, 200, 200, 255}, {10, 20, 30, 60}},
      {2, {10, 20, 30, 60}, {200, 200, 200, 255}, {10, 20, 30, 255}},
      {3, {200, 100, 10, 255}, {100, 100, 100, 255}, {255, 200, 110, 255}},
      {4, {200, 50, 10, 255}, {100, 100, 100, 255}, {0, 50, 90, 255}},
      {5, {200, 50, 10, 255}, {100, 100, 100, 255}, {100, 50, 10, 255}},
      {6, {200, 50, 10, 255}, {100, 100, 100, 255}, {200, 100, 100, 255}},
      {7, {255, 128, 0, 255}, {100, 100, 100, 255}, {100, 50, 0, 255}},
      {8, {128, 255, 0, 255}, {100, 200, 100, 255}, {100, 255, 0, 255}},
      {9, {1, 2, 3, 255}, {100, 100, 100, 255}, {100, 100, 100, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    WorldOwner src(WorldFromPixels(1, 1, {c.source}, true));
    // One pixel wider than the source, so that blending at x = 1 leaves a neighbour which must not
    // change.
    WorldOwner dst(WorldFromPixels(2, 1, {c.destination, c.destination}, true));
    const Px untouched = PixelAt(dst.get(), 0, 0);
    BlendGWorldAt(src.get(), dst.get(), 1, 0, c.mode);
    const Px got = PixelAt(dst.get(), 1, 0);
    EXPECT_NEAR(got.r, c.result.r, 1);
    EXPECT_NEAR(got.g, c.result.g, 1);
    EXPECT_NEAR(got.b, c.result.b, 1);
    EXPECT_EQ(got.a, c.result.a);
    EXPECT_EQ(PixelAt(dst.get(), 0, 0), untouched);
  }
  // Landing partly outside is clipped.
  WorldOwner src(WorldFromPixels(2, 2, std::vector<Px>(4, Px{1, 2, 3, 255}), true));
  WorldOwner dst(WorldFromPixels(2, 2, std::vector<Px>(4, Px{9, 9, 9, 255}), true));
  // At offset (-1, 1) the source covers columns -1 to 0 and rows 1 to 2. Just its top-right pixel
  // falls inside, at (0, 1).
  BlendGWorldAt(src.get(), dst.get(), -1, 1, 1);
  EXPECT_EQ(PixelAt(dst.get(), 0, 1), (Px{1, 2, 3, 255}));
  EXPECT_EQ(PixelAt(dst.get(), 1, 1), (Px{9, 9, 9, 255}));
  EXPECT_EQ(PixelAt(dst.get(), 0, 0), (Px{9, 9, 9, 255}));
}

// The one-pixel source lands at x = (3 - 1) / 2 = 1. Op 0 replaces alpha and clears it beyond the
// source, op 1 keeps the larger, op 2 gives 200 - 100 = 100. Op 3 multiplies, 100 * 200 / 255 =
// 78, yet leaves the edge at 200 instead of multiplying it by nothing.
TEST_F(GWorldImage, CombineAlphaCentresTheSource) {
  WorldOwner src(WorldFromPixels(1, 1, {{0, 0, 0, 100}}, true));
  struct Case {
    int16_t op;
    uint8_t centre, edge;
  };
  for (const Case c : {Case{0, 100, 0}, Case{1, 200, 200}, Case{2, 100, 200}, Case{3, 78, 200}}) {
    WorldOwner dst(WorldFromPixels(3, 1, std::vector<Px>(3, Px{5, 5, 5, 200}), true));
    CombineGWorldAlpha(src.get(), dst.get(), c.op);
    EXPECT_EQ(PixelAt(dst.get(), 1, 0).a, c.centre) << c.op;
    EXPECT_EQ(PixelAt(dst.get(), 0, 0).a, c.edge) << c.op;
  }
}

// Unlike CombineGWorldAlpha, the mask is not centred: its pixel (0, 0) belongs to pixel (0, 0) of
// the target. The target starts without alpha and gains it in mode 0. A null mask must leave the
// target as it was.
TEST_F(GWorldImage, MaskByAlphaTakesTheMasksAlphaAtTheSamePixels) {
  WorldOwner mask(WorldFromPixels(2, 1, {{0, 0, 0, 30}, {0, 0, 0, 220}}, true));
  for (const int16_t mode : {0, 1}) {
    WorldOwner w(WorldFromPixels(3, 1, std::vector<Px>(3, Px{7, 8, 9, 255}), false));
    MaskGWorldByAlpha(mask.get(), w.get(), mode);
    if (mode == 0) {
      EXPECT_EQ(PixelAt(w.get(), 0, 0).a, 30);
      EXPECT_EQ(PixelAt(w.get(), 1, 0).a, 220);
      EXPECT_NEAR(PixelAt(w.get(), 1, 0).g, 8, 1);  // the colour stays (kept premultiplied)
      EXPECT_EQ(PixelAt(w.get(), 2, 0).a, 0);  // beyond the mask
    } else {
      EXPECT_EQ(PixelAt(w.get(), 1, 0), (Px{7, 8, 9, 255}));  // other modes change nothing
    }
  }
  MaskGWorldByAlpha(nullptr, mask.get(), 0);
  EXPECT_EQ(PixelAt(mask.get(), 1, 0).a, 220);
}

TEST_F(GWorldImage, ResizeSizesAndBlockAverages) {
  std::vector<Px> pixels;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) pixels.push_back(Px{static_cast<uint8_t>(x * 40), static_cast<uint8_t>(y * 40), 0, 255});
  WorldOwner w(WorldFromPixels(4, 4, pixels, false));
  WorldOwner same(ResizeGWorld(w.get(), false, 4, 4));
  EXPECT_EQ(AllPixels(same.get()), AllPixels(w.get()));
  // A size of zero still returns a world, with no pixels, so callers can tell it from a failure.
  WorldOwner empty(ResizeGWorld(w.get(), false, 0.f, 0.5f));
  ASSERT_NE(empty.get(), nullptr);
  EXPECT_EQ(GWorldPixelWidth(empty.get()), 0);
  // Each result pixel is the mean of a 2 x 2 block. The first block has columns 0 and 40, mean 20;
  // the last has 80 and 120, mean 100.
  WorldOwner half(ResizeGWorld(w.get(), false, 2, 2));
  ASSERT_EQ(GWorldPixelWidth(half.get()), 2);
  EXPECT_EQ(PixelAt(half.get(), 0, 0), (Px{20, 20, 0, 255}));
  EXPECT_EQ(PixelAt(half.get(), 1, 1), (Px{100, 100, 0, 255}));
  // A single unit is an image of one pixel, the mean of all.
  WorldOwner one(ResizeGWorld(w.get(), false, 1, 1));
  ASSERT_EQ(GWorldPixelWidth(one.get()), 1);
  EXPECT_EQ(PixelAt(one.get(), 0, 0), (Px{60, 60, 0, 255}));
  // With alpha the colour is weighted by it.
  WorldOwner a(WorldFromPixels(2, 1, {{200, 0, 0, 255}, {0, 200, 0, 0}}, true));
  // Red is (200 * 255 + 200 * 0) / 255 at most from the visible pixel, so it stays 200, and the
  // hidden green adds nothing. Alpha is the plain mean, 255 / 2 = 127.
  WorldOwner a1(ResizeGWorld(a.get(), false, 1, 1));
  EXPECT_NEAR(PixelAt(a1.get(), 0, 0).r, 200, 1);
  EXPECT_EQ(PixelAt(a1.get(), 0, 0).g, 0);
  EXPECT_EQ(PixelAt(a1.get(), 0, 0).a, 127);
  // Enlarging keeps the corners.
  WorldOwner big(ResizeGWorld(w.get(), false, 7, 7));
  EXPECT_EQ(PixelAt(big.get(), 0, 0), PixelAt(w.get(), 0, 0));
  EXPECT_NEAR(PixelAt(big.get(), 6, 6).r, 120, 2);
}

TEST_F(GWorldImage, RotationByRightAnglesIsExact) {
  std::vector<Px> pixels;
  for (int i = 0; i < 6; ++i) pixels.push_back(Px{static_cast<uint8_t>(i * 10), 0, 0, 255});
  WorldOwner w(WorldFromPixels(3, 2, pixels, false));
  // The quarter-turn checks do not fix the direction: they ask for swapped sides, the same set of
  // pixels, and that -90 undoes 90.
  WorldOwner r90(RotateGWorld(w.get(), 0, 0, 0, 0, 90));
  ASSERT_EQ(GWorldPixelWidth(r90.get()), 2);
  ASSERT_EQ(GWorldPixelHeight(r90.get()), 3);
  WorldOwner r180(RotateGWorld(w.get(), 0, 0, 0, 0, 180));
  ASSERT_EQ(GWorldPixelWidth(r180.get()), 3);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(PixelAt(r180.get(), 2 - x, 1 - y), PixelAt(w.get(), x, y));
  // Every source pixel appears once after a quarter turn.
  std::vector<int> seen;
  for (const Px& p : AllPixels(r90.get())) seen.push_back(p.r);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<int>{0, 10, 20, 30, 40, 50}));
  WorldOwner back(RotateGWorld(r90.get(), 0, 0, 0, 0, -90));
  EXPECT_EQ(AllPixels(back.get()), AllPixels(w.get()));

  WorldOwner square(WorldFromPixels(10, 10, std::vector<Px>(100, Px{50, 60, 70, 255}), true));
  // The diagonal of a 10-pixel square is 14.14, hence a side of 14. The corners lie outside the
  // turned square and do not show the 1, 2, 3 passed in with a 0.
  WorldOwner r45(RotateGWorld(square.get(), 1, 2, 3, 0, 45));
  EXPECT_EQ(GWorldPixelWidth(r45.get()), 14);
  EXPECT_EQ(PixelAt(r45.get(), 0, 0), (Px{0, 0, 0, 0}));  // the default, transparent
  EXPECT_EQ(PixelAt(r45.get(), 7, 7), (Px{50, 60, 70, 255}));
}

TEST_F(GWorldImage, CropAndFrame) {
  WorldOwner w(WorldFromPixels(3, 3, std::vector<Px>(9, Px{10, 20, 30, 255}), false));
  // The rectangle holds a margin for each side, not a position. Negative margins cut: 3 - 1 - 1 =
  // 1 pixel is left.
  const Rect crop{-1, -1, -1, -1};
  WorldOwner c(CropGWorldOnColor(w.get(), &crop, 0, 0, 0, 100));
  ASSERT_EQ(GWorldPixelWidth(c.get()), 1);
  EXPECT_EQ(PixelAt(c.get(), 0, 0), (Px{10, 20, 30, 255}));
  // Positive margins add a frame: width 3 + 2 + 1 = 6, height 3 + 1 + 0 = 4, with the image
  // starting at (2, 1). Pixel (5, 3) is red through the right margin, since the bottom one is 0.
  const Rect frame{1, 2, 0, 1};
  WorldOwner f(CropGWorldOnColor(w.get(), &frame, 255, 0, 0, 100));
  ASSERT_EQ(GWorldPixelWidth(f.get()), 6);
  ASSERT_EQ(GWorldPixelHeight(f.get()), 4);
  EXPECT_EQ(PixelAt(f.get(), 0, 0), (Px{255, 0, 0, 255}));
  EXPECT_EQ(PixelAt(f.get(), 2, 1), (Px{10, 20, 30, 255}));
  EXPECT_EQ(PixelAt(f.get(), 5, 3), (Px{255, 0, 0, 255}));
}

TEST_F(GWorldImage, BlurAveragesAlphaAcrossAndDown) {
  std::vector<Px> pixels(25, Px{0, 0, 0, 0});
  pixels[12] = Px{0, 0, 0, 255};
  WorldOwner w(WorldFromPixels(5, 5, pixels, true));
  // Radius 1 averages two samples, first across and then down, rounding down each time: 255 / 2 =
  // 127, then 127 / 2 = 63.
  BlurGWorld(w.get(), 1, false);
  // Offsets -1 and 0: the dot spreads right and down by one.
  EXPECT_EQ(PixelAt(w.get(), 2, 2).a, 63);
  EXPECT_EQ(PixelAt(w.get(), 3, 3).a, 63);
  EXPECT_EQ(PixelAt(w.get(), 1, 1).a, 0);
  WorldOwner opaque(WorldFromPixels(3, 1, std::vector<Px>(3, Px{0, 0, 0, 0}), true));
  // With the last argument true, samples beyond the image count as 255. At x = 1 both samples
  // across are inside and give 0, and then the row above adds 255: 255 / 2 = 127.
  BlurGWorld(opaque.get(), 1, true);
  // The edges count as opaque: 127 across, then (255 + 127) / 2 down.
  EXPECT_EQ(PixelAt(opaque.get(), 0, 0).a, 191);
  EXPECT_EQ(PixelAt(opaque.get(), 1, 0).a, 127);
  BlurGWorld(opaque.get(), 0, true);  // no radius, no change
  EXPECT_EQ(PixelAt(opaque.get(), 0, 0).a, 191);
}

TEST_F(GWorldImage, ShadowUnderTheImage) {
  WorldOwner w(WorldFromPixels(2, 2, std::vector<Px>(4, Px{255, 255, 255, 255}), true));
  // Preset to -1 so that the zeros checked below must have been written by the call.
  int16_t xo = -1, yo = -1;
  // The result must hold the image and its shifted shadow: 2 + 2 = 4 wide, 2 + 1 = 3 high. The
  // shadow covers columns 2 to 3 and rows 1 to 2, so (3, 0) is empty. 50% gives the alpha 127.
  WorldOwner s(NewShadowGWorld(w.get(), 2, 1, 0, 0, 255, 0, 50, &xo, &yo));
  EXPECT_EQ(xo, 0);
  EXPECT_EQ(yo, 0);
  ASSERT_EQ(GWorldPixelWidth(s.get()), 4);
  ASSERT_EQ(GWorldPixelHeight(s.get()), 3);
  EXPECT_EQ(PixelAt(s.get(), 0, 0), (Px{255, 255, 255, 255}));
  EXPECT_EQ(PixelAt(s.get(), 3, 2), (Px{0, 0, 255, 127}));  // the shadow keeps its colour
  EXPECT_EQ(PixelAt(s.get(), 3, 0).a, 0);
  // The offsets returned say where the image starts in the new world. A shadow 3 to the left with
  // blur 1 needs 3 + 1 = 4 columns before it and 1 row above.
  WorldOwner left(NewShadowGWorld(w.get(), -3, 0, 0, 0, 0, 1, 100, &xo, &yo));
  EXPECT_EQ(xo, 4);
  EXPECT_EQ(yo, 1);
}

TEST_F(GWorldImage, ColourAdjustment) {
  struct Case {
    float brightness, contrast, saturation;
    Px before, after;
  };
  // Brightness is added and held at 255: 250 + 20 gives 255. Saturation -100 leaves the plain
  // mean, (0 + 128 + 255) / 3, about 128; contrast -100 pulls each channel to the middle value
  // 128.
  const Case cases[] = {
      {0, 0, 0, {10, 128, 250, 255}, {10, 128, 250, 255}},
      {20, 0, 0, {10, 128, 250, 255}, {30, 148, 255, 255}},
      {0, 0, -100, {0, 128, 255, 255}, {128, 128, 128, 255}},
      {0, -100, 0, {0, 50, 255, 255}, {128, 128, 128, 255}},
  };
  for (const Case& c : cases) {
    WorldOwner w(WorldFromPixels(1, 1, {c.before}, false));
    AdjustGWorldColors(w.get(), c.brightness, c.contrast, c.saturation);
    const Px got = PixelAt(w.get(), 0, 0);
    EXPECT_NEAR(got.r, c.after.r, 1);
    EXPECT_NEAR(got.g, c.after.g, 1);
    EXPECT_NEAR(got.b, c.after.b, 1);
  }
}

// Ignores its flag and pointer, so it paints the same two neighbouring pixels on whatever
// background it is called with.
void PaintRedSquare(GWorldPtr world, bool, void*) {
  SetGWorldPixel(world, 1, 1, 255, 0, 0, -1);
  SetGWorldPixel(world, 2, 1, 255, 0, 0, -1);
}

TEST_F(GWorldImage, RenderToAlphaFromBlackAndWhite) {
  // Width is 14 - 10 = 4. The painter's (1, 1) comes back at (1, 1), so the result counts from its
  // own corner. Unpainted pixels become transparent, and the current port must be put back.
  const Rect rect{10, 10, 13, 14};  // not at the origin: the whole world is still filled
  WorldOwner w(RenderToAlphaGWorld(&rect, 1, false, PaintRedSquare, nullptr));
  ASSERT_EQ(GWorldPixelWidth(w.get()), 4);
  EXPECT_EQ(PixelAt(w.get(), 1, 1), (Px{255, 0, 0, 255}));
  EXPECT_EQ(PixelAt(w.get(), 2, 1), (Px{255, 0, 0, 255}));
  EXPECT_EQ(PixelAt(w.get(), 3, 2).a, 0);
  EXPECT_EQ(GetQDThePort(), saved_);
}

TEST_F(GWorldImage, FlattenedRoundTripAndSizes) {
  for (bool alpha : {false, true}) {
    std::vector<Px> pixels;
    for (int i = 0; i < 12; ++i)
      pixels.push_back(Px{static_cast<uint8_t>(i * 20), static_cast<uint8_t>(255 - i), 7,
                          static_cast<uint8_t>(alpha ? 255 - i * 20 : 255)});
    WorldOwner w(WorldFromPixels(4, 3, pixels, alpha));
    Handle flat = FlattenGWorld(w.get());
    ASSERT_NE(flat, nullptr);
    // A header of 32 bytes, then 3 or 4 bytes for each of the 12 pixels: 68 without alpha, 80 with
    // it.
    EXPECT_EQ(GetHandleSize(flat), 32 + (alpha ? 4 : 3) * 12);
    WorldOwner back(UnflattenGWorld(flat));
    ASSERT_NE(back.get(), nullptr);
    EXPECT_EQ(GWorldHasAlpha(back.get()), alpha);
    EXPECT_EQ(AllPixels(back.get()), AllPixels(w.get()));
    DisposeHandle(flat);
  }
  EXPECT_EQ(FlattenGWorld(nullptr), nullptr);
  EXPECT_EQ(UnflattenGWorld(nullptr), nullptr);
}

TEST_F(GWorldImage, DamagedFlattenedImagesAreRefused) {
  WorldOwner w(WorldFromPixels(2, 2, std::vector<Px>(4, Px{1, 2, 3, 4}), true));
  struct Case {
    const char* what;
    int offset;
    uint32_t value;
    int bytes;
  };
  // Each case spoils one header field of an otherwise good image. The real image is 2 x 2 with
  // alpha, so it has 4 pixels and 16 bytes of data; 0xFFFF in a two-byte field reads as -1.
  const Case cases[] = {
      {"scale 0", 8, 0, 2},          {"plane size", 20, 5, 4},   {"data size", 24, 12, 4},
      {"second data size", 28, 0, 4}, {"alpha flag 2", 18, 2, 1}, {"huge width", 6, 30000, 2},
      {"negative bottom", 4, 0xFFFF, 2}, {"left not 0", 2, 1, 2},
  };
  for (const Case& c : cases) {
    Handle flat = FlattenGWorld(w.get());
    auto* p = reinterpret_cast<uint8_t*>(*flat);
    // The fields are stored low byte first, so the value is poked in that order.
    for (int i = 0; i < c.bytes; ++i) p[c.offset + i] = static_cast<uint8_t>(c.value >> (8 * i));
    EXPECT_EQ(UnflattenGWorld(flat), nullptr) << c.what;
    DisposeHandle(flat);
  }
  // The whole image is 32 + 16 = 48 bytes. The sizes try nothing at all, a cut header, a header
  // alone and data one byte short.
  for (int32_t size : {0, 10, 31, 32, 47}) {
    Handle flat = FlattenGWorld(w.get());
    SetHandleSize(flat, size);
    EXPECT_EQ(UnflattenGWorld(flat), nullptr) << size;
    DisposeHandle(flat);
  }
}

TEST_F(GWorldImage, PixelScaleChangesAndDuplicates) {
  WorldOwner w(WorldFromPixels(2, 2, {{0, 0, 0, 255}, {100, 0, 0, 255}, {0, 100, 0, 255}, {0, 0, 100, 255}}, false));
  // Changing the scale keeps the size in units and resamples: 2 units at scale 2 are 4 pixels.
  // Duplicating at another scale does the reverse, keeping the 4 pixels, so at scale 1 the port is
  // 4 units wide.
  WorldOwner twice(ChangeGWorldPixelScale(w.get(), 2));
  ASSERT_NE(twice.get(), nullptr);
  EXPECT_EQ(twice.get()->PortRect.right, 2);
  EXPECT_EQ(GWorldPixelWidth(twice.get()), 4);
  EXPECT_EQ(PixelAt(twice.get(), 0, 0), (Px{0, 0, 0, 255}));
  WorldOwner dup(DuplicateGWorldAtScale(twice.get(), 1));
  EXPECT_EQ(dup.get()->PortRect.right, 4);
  EXPECT_EQ(AllPixels(dup.get()), AllPixels(twice.get()));
  // Blending across scales resamples the source first.
  WorldOwner target(WorldFromPixels(4, 4, std::vector<Px>(16, Px{9, 9, 9, 255}), true));
  // Scale and port rectangle must change together: 2 units at scale 2 still describe the same 4 x
  // 4 pixels.
  target.get()->PortBits.pixelScale = 2;
  target.get()->PortRect = Rect{0, 0, 2, 2};
  BlendGWorldAt(w.get(), target.get(), 0, 0, 1);
  EXPECT_EQ(PixelAt(target.get(), 0, 0), (Px{0, 0, 0, 255}));
  EXPECT_EQ(PixelAt(target.get(), 3, 3), (Px{0, 0, 100, 255}));
}

TEST_F(GWorldImage, ScaledCopyIntoThePort) {
  WorldOwner target(WorldFromPixels(4, 4, std::vector<Px>(16, Px{255, 255, 255, 255}), false));
  WorldOwner source(WorldFromPixels(2, 1, {{255, 0, 0, 255}, {0, 0, 255, 128}}, true));
  // The copy goes to the current port, so the target must be set first. Both sides double, so each
  // source pixel covers a 2 x 2 block; rows 2 and 3 lie below the destination and stay white.
  SetGWorld(target.get());
  const Rect from{0, 0, 1, 2}, to{0, 0, 2, 4};
  CopyGWorldScaled(source.get(), &from, &to, false);
  EXPECT_EQ(PixelAt(target.get(), 1, 1), (Px{255, 0, 0, 255}));
  EXPECT_EQ(PixelAt(target.get(), 3, 0), (Px{0, 0, 255, 255}));  // copied opaque
  EXPECT_EQ(PixelAt(target.get(), 0, 2), (Px{255, 255, 255, 255}));
  const Rect off{100, 100, 110, 110};
  CopyGWorldScaled(source.get(), &from, &off, false);  // outside the port: nothing
}

}  // namespace
