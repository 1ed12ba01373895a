// The image cache: which file names give which numbers, masks, double
// resolution files and the last-read rule, lookups, and the drawing calls
// by number, of indexed images and of one port shrunk into another.
#include "engraving/page_items/image_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engraving/engraving_test_support.h"
#include "foundation/memory/memory.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/shapes.h"
#include "graphics/pixels/offscreen.h"
#include "pictures/gworld_image.h"
#include "pictures/pictures_init.h"
#include "pictures/png_codec.h"
#include "support/test_support.h"

namespace {

struct Rgba {
  uint8_t r, g, b, a;
};

// Takes x before y. The result starts as all zeros, so a channel the read leaves unwritten comes
// back as 0 and not as a stray value.
Rgba PixelOf(GWorldPtr world, int32_t x, int32_t y) {
  Rgba p{};
  GetGWorldPixel(world, x, y, &p.r, &p.g, &p.b, &p.a);
  return p;
}

// The current image cache is shared by the whole program, so each test runs between two swaps:
// SetUp installs null and keeps the earlier cache in saved_, TearDown frees what the test
// installed and puts the earlier one back. A test that hands its cache to SetImageCache therefore
// leaves the release to TearDown; one that keeps a handle to itself must dispose of it.
class ImageCacheTest : public EngravingTest {
 protected:
  void SetUp() override {
    EngravingTest::SetUp();
    InitPicturesLayer();
    saved_ = SetImageCache(nullptr);
  }
  void TearDown() override {
    // This must come before the restore: FreeImageCache acts on the current cache, so in the other
    // order it would free the saved cache and lose hold of the test's own.
    FreeImageCache();
    SetImageCache(saved_);
    EngravingTest::TearDown();
  }

  // A PNG of the size in one colour.
  void Png(const std::string& name, int16_t width, int16_t height, Rgba colour) {
    // A Rect lists top, left, bottom, right, so the height goes in before the width.
    const Rect r{0, 0, height, width};
    GWorldPtr image = NewAlphaGWorld(&r);
    ASSERT_NE(nullptr, image);
    // The fill takes opacity in percent: 255 becomes 100, and 128 becomes 50 after the integer
    // division. The product is computed as int, so it does not overflow the byte.
    FillGWorldRectRGBA(image, &r, colour.r, colour.g, colour.b, static_cast<int16_t>(colour.a * 100 / 255), 2);
    Handle png = WritePNG(image, true, false, "", "", "", "");
    ASSERT_NE(nullptr, png);
    // PNG data contains zero bytes, so the string is built with the handle's size and not up to a
    // terminator. The bytes are copied out before the handle is disposed of.
    WriteWholeFile(folder_.File(name), std::string(*png, static_cast<size_t>(GetHandleSize(png))));
    DisposeHandle(png);
    DisposeGWorld(image);
  }

  // A cache stores no count: the number of entries is the handle's size over the size of one
  // entry. A null cache gives an empty list. The entries are copies, but their image handles still
  // belong to the cache.
  std::vector<ImageCacheEntry> Entries(ImageCache cache) {
    std::vector<ImageCacheEntry> out;
    const int32_t n = cache ? GetHandleSize(reinterpret_cast<Handle>(cache)) / int32_t{sizeof(ImageCacheEntry)} : 0;
    for (int32_t i = 0; i < n; ++i) out.push_back((*cache)[i]);
    return out;
  }
  // Each comparison adds 0 or 1. A null cache counts as 0 for any number.
  int32_t CountOf(ImageCache cache, int16_t id) {
    int32_t n = 0;
    for (const ImageCacheEntry& e : Entries(cache)) n += e.id == id;
    return n;
  }

  TempFolder folder_;
  ImageCache saved_ = nullptr;
};

// Nine files leave four entries: 129, 12, 5 and 7. Text after the leading digits is ignored, so
// "12box" is 12, and "5x" without a 2 stays at scale 1. Number 0, names without leading digits and
// the .pct mask give nothing, while "7mask.png" does count as image 7.
TEST_F(ImageCacheTest, FileNamesGiveTheirNumbersAndOneEntryANumber) {
  Png("129.png", 4, 4, {255, 0, 0, 255});
  Png("129x2.png", 8, 8, {0, 0, 255, 255});
  Png("0.png", 4, 4, {0, 0, 0, 255});
  Png("abc.png", 4, 4, {0, 0, 0, 255});
  WriteWholeFile(folder_.File("xyz.bmp"), "BM not really");
  Png("12box.png", 3, 5, {0, 255, 0, 255});
  Png("5x.png", 6, 2, {0, 255, 0, 255});
  Png("7mask.png", 2, 2, {0, 255, 0, 255});
  WriteWholeFile(folder_.File("8mask.pct"), "FPCTA\nBBOX 4 \t0 0 10 10 \r\nEND 0 \t\r\n");
  ImageCache cache = LoadCommonImages(folder_.path().c_str(), nullptr, true, true);
  ASSERT_NE(nullptr, cache);
  EXPECT_EQ(1, CountOf(cache, 129));
  EXPECT_EQ(0, CountOf(cache, 0));
  EXPECT_EQ(0, CountOf(cache, 8)) << "a mask file is never an image of its own";
  // The loop sees only the entries that exist, so it catches a wrong number or size but not an
  // absent one; the total of four after it covers that.
  for (const ImageCacheEntry& e : Entries(cache)) {
    SCOPED_TRACE(e.id);
    EXPECT_EQ(kCachedPng, e.kind);
    switch (e.id) {
      case 129:  // the double-resolution file, read after the plain one: 4 x 4 units
        EXPECT_EQ(2, e.scale);
        EXPECT_EQ(4, e.bounds.right);
        EXPECT_EQ(4, e.bounds.bottom);
        break;
      case 12:
        EXPECT_EQ(1, e.scale);
        EXPECT_EQ(3, e.bounds.right);
        EXPECT_EQ(5, e.bounds.bottom);
        break;
      case 5:
        EXPECT_EQ(1, e.scale);
        EXPECT_EQ(6, e.bounds.right);
        break;
      case 7: EXPECT_EQ(2, e.bounds.right); break;
      default: ADD_FAILURE() << "unexpected number";
    }
  }
  EXPECT_EQ(4u, Entries(cache).size());
  // SetImageCache returns the cache it replaces, null here because SetUp cleared it.
  // FreeImageCache also resets the current cache to null, so the second call in TearDown starts
  // from no cache.
  ImageCache old = SetImageCache(cache);
  EXPECT_EQ(nullptr, old);
  FreeImageCache();
  EXPECT_EQ(nullptr, GetImageCache());
}

TEST_F(ImageCacheTest, TheFlagsChooseTheNumbersAndALaterFolderReplaces) {
  Png("129.png", 4, 4, {255, 0, 0, 255});
  Png("44.png", 4, 4, {255, 0, 0, 255});
  // The last flag admits 129 and the one before it admits 44. With both off the result is null,
  // not an empty handle.
  ImageCache none = LoadCommonImages(folder_.path().c_str(), nullptr, false, false);
  EXPECT_EQ(nullptr, none);
  ImageCache onlyOthers = LoadCommonImages(folder_.path().c_str(), nullptr, true, false);
  EXPECT_EQ(0, CountOf(onlyOthers, 129));
  EXPECT_EQ(1, CountOf(onlyOthers, 44));
  // A second folder's 44 (double resolution) replaces the first's in place.
  TempFolder second;
  {
    // Written out by hand because Png saves only into folder_. The 16 x 16 pixels at scale 2 must
    // come out as 8 x 8 units.
    const Rect r{0, 0, 16, 16};
    GWorldPtr image = NewAlphaGWorld(&r);
    FillGWorldRectRGBA(image, &r, 0, 0, 255, 100, 2);
    Handle png = WritePNG(image, true, false, "", "", "", "");
    WriteWholeFile(second.File("44x2.png"), std::string(*png, static_cast<size_t>(GetHandleSize(png))));
    DisposeHandle(png);
    DisposeGWorld(image);
  }
  ImageCache same = LoadCommonImages(second.path().c_str(), onlyOthers, true, true);
  // Loading into an existing cache returns the same handle, so both names stand for one cache and
  // only one of them may be installed or freed.
  EXPECT_EQ(onlyOthers, same);
  ASSERT_EQ(1, CountOf(same, 44));
  const ImageCacheEntry e = (*same)[FindCachedImage(same, 44, 1)];
  EXPECT_EQ(2, e.scale);
  EXPECT_EQ(8, e.bounds.right) << "logical size: pixels over the scale";
  SetImageCache(same);
}

// For number 5 at scale 1 the answer is index 3, not 0: a later entry with the wanted scale beats
// the first. Scale 3 matches none, so the first entry for 5, index 0, stands. Number 6 exists only
// at scale 2 and is still found for scale 1; 7 is absent and gives -1.
TEST_F(ImageCacheTest, LookupsTakeTheFirstOfTheNumberUnlessALaterOneHasTheScale) {
  const ImageCacheEntry list[] = {{5, 1, {}, 3, nullptr}, {6, 2, {}, 3, nullptr}, {5, 2, {}, 3, nullptr},
                                  {5, 1, {}, 3, nullptr}};
  // A plain handle of packed entries is a complete cache, so the list can be built by hand. It is
  // never installed, which is why the test disposes of it at the end.
  ImageCache cache = reinterpret_cast<ImageCache>(NewHandleTagged(sizeof list, MakeTag("test")));
  std::memcpy(*cache, list, sizeof list);
  struct Case {
    int16_t id, scale;
    int32_t expected;
  } cases[] = {{5, 1, 3}, {5, 2, 2}, {5, 3, 0}, {6, 1, 1}, {6, 2, 1}, {7, 1, -1}};
  for (const Case& c : cases) EXPECT_EQ(c.expected, FindCachedImage(cache, c.id, c.scale)) << c.id << " " << c.scale;
  EXPECT_EQ(-1, FindCachedImage(nullptr, 5, 1));
  DisposeHandle(reinterpret_cast<Handle>(cache));
}

// A picture's mask file makes its black pixels opaque and white ones
// clear; without one, white is clear.
TEST_F(ImageCacheTest, PictureMasksGiveTheAlpha) {
  // The text form gives left, top, right, bottom, unlike a Rect: 0 0 10 5 paints the full width of
  // rows 0 to 4. The mask's 0 0 5 10 below is the left half at full height.
  const std::string red = "FPCTA\nBBOX 4 \t0 0 10 10 \r\nBRUSH 5 \t65535 0 0 255 \"\" \r\nRECT 5 \tPAINT 0 0 10 5 \r\nEND 0 \t\r\n";
  WriteWholeFile(folder_.File("21.pct"), red);
  WriteWholeFile(folder_.File("22.pct"), red);
  WriteWholeFile(folder_.File("22mask.pct"),
                 "FPCTA\nBBOX 4 \t0 0 10 10 \r\nBRUSH 5 \t0 0 0 255 \"\" \r\nRECT 5 \tPAINT 0 0 5 10 \r\nEND 0 \t\r\n");
  ImageCache cache = LoadCommonImages(folder_.path().c_str(), nullptr, true, true);
  ASSERT_NE(nullptr, cache);
  SetImageCache(cache);
  // Each call unpacks a new GWorld that the test must dispose of; the flattened image stays with
  // the cache. The number must be present, since a lookup result of -1 would index before the
  // first entry.
  auto image = [&](int16_t id) { return UnflattenGWorld((*cache)[FindCachedImage(cache, id, 1)].image); };
  GWorldPtr plain = image(21), masked = image(22);
  ASSERT_NE(nullptr, plain);
  ASSERT_NE(nullptr, masked);
  EXPECT_EQ(kCachedPict, (*cache)[FindCachedImage(cache, 21, 1)].kind);
  // Without a mask: the red top half opaque, the white bottom clear.
  EXPECT_EQ(255, PixelOf(plain, 7, 2).a);
  EXPECT_EQ(255, PixelOf(plain, 7, 2).r);
  EXPECT_EQ(0, PixelOf(plain, 7, 8).a);
  // With one: the left half opaque, red above and white below; the right clear.
  EXPECT_EQ(255, PixelOf(masked, 2, 2).a);
  EXPECT_EQ(255, PixelOf(masked, 2, 2).r);
  EXPECT_EQ(0, PixelOf(masked, 2, 2).g);
  // This pixel is white yet opaque: with a mask file the mask alone decides the alpha, where the
  // same white in image 21 is clear.
  EXPECT_EQ(255, PixelOf(masked, 2, 8).a);
  EXPECT_EQ(255, PixelOf(masked, 2, 8).g);
  EXPECT_EQ(0, PixelOf(masked, 8, 2).a);
  DisposeGWorld(plain);
  DisposeGWorld(masked);
}

TEST_F(ImageCacheTest, PictureFilesByTheirForm) {
  const std::string fpct = "FPCTA\nBBOX 4 \t0 0 10 10 \r\nEND 0 \t\r\n";
  WriteWholeFile(folder_.File("a.pct"), fpct);
  Handle text = ReadPictFile(folder_.File("a.pct").c_str());
  ASSERT_NE(nullptr, text);
  EXPECT_EQ(fpct, std::string(*text, static_cast<size_t>(GetHandleSize(text))));
  DisposeHandle(text);
  // A classic picture after its 512-byte header.
  std::string pict(512, '\0');
  const uint8_t body[] = {0x00, 42, 0, 0, 0, 0, 0, 10, 0, 10, 0x00, 0x11, 0x02, 0xFF, 0x0C, 0x00, 0xFF, 0xFE, 0, 0,
                          0, 0x48, 0, 0, 0, 0x48, 0, 0, 0, 0, 0, 0, 0, 10, 0, 10, 0, 0, 0, 0, 0x00, 0xFF};
  pict.append(reinterpret_cast<const char*>(body), sizeof body);
  WriteWholeFile(folder_.File("b.pct"), pict);
  Handle classic = ReadPictFile(folder_.File("b.pct").c_str());
  ASSERT_NE(nullptr, classic);
  // Only the picture comes back: the 512 header bytes are left out of the handle, while the text
  // form above is returned whole.
  EXPECT_EQ(static_cast<int32_t>(sizeof body), GetHandleSize(classic));
  DisposeHandle(classic);
  // Neither, short or long, and no resource file: nothing.
  WriteWholeFile(folder_.File("c.pct"), std::string(300, 'x'));
  // 300 bytes end inside the 512-byte header, while 2000 reach past it, so here the reader has to
  // reject the content and not just the length.
  WriteWholeFile(folder_.File("d.pct"), std::string(2000, 'x'));
  EXPECT_EQ(nullptr, ReadPictFile(folder_.File("c.pct").c_str()));
  EXPECT_EQ(nullptr, ReadPictFile(folder_.File("d.pct").c_str()));
  EXPECT_EQ(nullptr, ReadPictFile(folder_.File("none.pct").c_str()));
}

TEST_F(ImageCacheTest, DrawingByNumberAtOwnSizeFittedOrMissing) {
  Png("40.png", 4, 4, {255, 0, 0, 255});
  SetImageCache(LoadCommonImages(folder_.path().c_str(), nullptr, true, true));
  GWorldPtr port = NewWhitePort(40, 40);
  ASSERT_NE(nullptr, port);
  // The icon calls take no port and draw into the current one, which NewWhitePort has just set.
  // The image covers columns 2 to 5 and rows 3 to 6, so column 7 is still white.
  DrawIcon32(40, 2, 3);  // its own 4 x 4 at (2, 3)
  EXPECT_EQ(255, PixelOf(port, 3, 4).r);
  EXPECT_EQ(0, PixelOf(port, 3, 4).g);
  EXPECT_EQ(255, PixelOf(port, 7, 4).g) << "nothing past its own size";
  const Rect fitted{10, 10, 30, 30};
  DrawIconFullSize(&fitted, 40, 1);
  // At its own size the image would end at 13; red at (28, 28) shows that it was stretched over
  // the 20 x 20 rectangle.
  EXPECT_EQ(0, PixelOf(port, 28, 28).g);
  // A number with no image paints its square in the foreground.
  DrawIcon32(31999, 0, 32);
  EXPECT_EQ(0, PixelOf(port, 5, 35).r);
  EXPECT_EQ(0, PixelOf(port, 5, 35).g);
  // Disabled: the grey veil alone for number 0.
  const Rect veiled{0, 20, 8, 28};
  // The square is painted black first so that the level read back comes from the veil and not from
  // the white port.
  ForeColorRGB(0, 0, 0);
  PaintRect(&veiled);
  DrawIconEnabled(&veiled, 0, 0, 0);
  const Rgba v = PixelOf(port, 24, 4);
  EXPECT_NEAR(168, v.r, 3);
  EXPECT_EQ(v.r, v.b);
  DisposeGWorld(port);
}

TEST_F(ImageCacheTest, IndexedImagesAreCleanedAndCheckedAgainstTheirSize) {
  std::vector<uint8_t> palette(256 * 4, 0);
  // The fourth byte is 0 in both colours, yet the blue is drawn, so it does not act as an alpha.
  // The near-white 254, 255, 254 is the clear colour, and the blue's red of 1 is cleaned to 0.
  const uint8_t clear[4] = {254, 255, 254, 0}, blue[4] = {1, 128, 255, 0};
  std::memcpy(&palette[4 * 1], clear, 4);
  std::memcpy(&palette[4 * 2], blue, 4);
  // Row by row this is clear, blue, then blue, clear, so (1, 0) is the blue pixel read below.
  const uint8_t pixels[4] = {1, 2, 2, 1};
  GWorldPtr port = NewWhitePort(4, 4);
  ForeColorRGB(0, 65535, 0);
  const Rect all{0, 0, 4, 4};
  PaintRect(&all);
  const Rect destination{0, 0, 2, 2};
  DrawIndexedImage(2, 2, palette.data(), pixels, &destination, 4);
  EXPECT_EQ(255, PixelOf(port, 0, 0).g) << "a clear palette colour leaves the port";
  const Rgba b = PixelOf(port, 1, 0);
  EXPECT_EQ(0, b.r);
  EXPECT_EQ(128, b.g);
  EXPECT_EQ(255, b.b);
  // Fewer pixels than width x height: nothing drawn.
  const Rect other{2, 2, 4, 4};
  // Four pixels are needed and the count says 3. Had it been drawn, (3, 2) would be the blue with
  // a green of 128.
  DrawIndexedImage(2, 2, palette.data(), pixels, &other, 3);
  EXPECT_EQ(255, PixelOf(port, 3, 2).g);
  DisposeGWorld(port);
}

// 100 x 50 is halved to 50 x 25, leaving 25 rows: 12 above and 13 below, so the image fills rows
// 12 to 36 and grey resumes at 37. 20 x 20 already fits and is not enlarged: it stays in the top
// left corner without bars.
TEST_F(ImageCacheTest, APortShrinksIntoARectangleBetweenGreyBars) {
  struct Case {
    int16_t width, height;
    int32_t barsAbove, barsBelow;
  } cases[] = {{100, 50, 12, 13}, {20, 20, 0, 0}, {0, 20, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    GWorldPtr source = c.width > 0 ? NewWhitePort(c.width, c.height) : nullptr;
    if (source) {
      ForeColorRGB(65535, 0, 0);
      const Rect all{0, 0, c.height, c.width};
      PaintRect(&all);
    }
    // Created only after the source is painted: a new port becomes the current one, and PaintRect
    // would otherwise colour the destination.
    GWorldPtr destination = NewWhitePort(50, 50);
    const Rect rect{0, 0, 50, 50};
    if (source) DrawPortScaledIntoRect(source, nullptr, destination, &rect);
    auto row = [&](int32_t y) { return PixelOf(destination, 25, y); };
    if (c.barsAbove > 0) {
      EXPECT_EQ(0xA0, row(c.barsAbove - 1).r) << "grey above";
      EXPECT_EQ(255, row(c.barsAbove).r);
      EXPECT_EQ(0, row(c.barsAbove).g) << "the image below the bar";
      EXPECT_EQ(0, row(49 - c.barsBelow).g);
      EXPECT_EQ(0xA0, row(50 - c.barsBelow).r) << "grey below";
    } else if (source) {
      EXPECT_EQ(0, PixelOf(destination, 19, 19).g) << "drawn at its own size";
      EXPECT_EQ(255, PixelOf(destination, 30, 30).g) << "and nothing painted beyond";
    }
    if (source) DisposeGWorld(source);
    DisposeGWorld(destination);
  }
  // A source without width draws nothing and does not divide by it.
  const Rect none{0, 0, 20, 0};
  GWorldPtr empty = NewAlphaGWorld(&none);
  GWorldPtr destination = NewWhitePort(10, 10);
  const Rect rect{0, 0, 10, 10};
  if (empty) DrawPortScaledIntoRect(empty, nullptr, destination, &rect);
  EXPECT_EQ(255, PixelOf(destination, 5, 5).g);
  if (empty) DisposeGWorld(empty);
  DisposeGWorld(destination);
}

TEST_F(ImageCacheTest, ShadowsOfARectangleFallDownAndRight) {
  GWorldPtr port = NewWhitePort(60, 60);
  // The panel spans columns 10 to 39 and rows 10 to 29, so (25, 32) lies just under its lower
  // edge. The check asks only for clearly darker than white, not for an exact level.
  const Rect panel{10, 10, 30, 40};
  BuildIconMask(&panel, 4, 4, 80, 40);
  EXPECT_LT(PixelOf(port, 25, 32).r, 220) << "below the panel, inside the moved shadow";
  EXPECT_EQ(255, PixelOf(port, 5, 5).r) << "above and left: untouched";
  EXPECT_EQ(255, PixelOf(port, 55, 55).r);
  DisposeGWorld(port);
}

}  // namespace
