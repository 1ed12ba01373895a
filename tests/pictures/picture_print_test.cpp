/*
 * Checks that a picture played into a print target matches the same picture drawn into a port. The
 * picture is recorded through an offscreen port, then played twice: by DrawPictureWithTextComments
 * into a second port and by PlayPictureIntoPrint into a surface laid over a byte vector.
 * PrintInkOf reduces both results to bounding boxes and dark-pixel counts, which are compared
 * window by window with some tolerance. Smaller tests cover the colour and width conversions and
 * the arguments that are refused.
 */
#include "pictures/picture_print.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/memory/memory.h"
#include "graphics/drawing/frame_rect.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/shapes.h"
#include "graphics/drawing/text_runs.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_host.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "pictures/picture_player.h"
#include "pictures/picture_recorder.h"
#include "pictures/picture_text_comments.h"
#include "pictures_test_support.h"
#include "platform/platform_surface.h"

namespace {

class PicturePrint : public PicturesTest {};

constexpr int32_t kPrintWidth = 200, kPrintHeight = 100;

// The box starts inverted, so the first dark pixel sets all four edges through min and max. Edges
// are inclusive, and a window without ink keeps count at 0.
struct PrintInk {
  int32_t left = kPrintWidth, top = kPrintHeight, right = -1, bottom = -1, count = 0;
};

// The dark pixels (grey below 128) of a window of a 32-bit block, whatever
// the channel order.
PrintInk PrintInkOf(const uint8_t* pixels, int32_t rowBytes, int32_t x0, int32_t x1) {
  PrintInk ink;
  for (int32_t y = 0; y < kPrintHeight; ++y)
    for (int32_t x = x0; x < x1; ++x) {
      const uint8_t* p = pixels + static_cast<size_t>(y) * rowBytes + 4 * x;
      if ((p[0] + p[1] + p[2]) / 3 >= 128) continue;
      ++ink.count;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
    }
  return ink;
}

// Builds an eight-byte header followed by the text without its terminating zero, so "WWW" yields
// 11 bytes. The last two header bytes are the angle, zero here. The caller owns the handle.
Handle PrintCommentData(const char* utf8) {
  std::vector<uint8_t> b{'G', 'a', 'm', 'l', 1, 0, 0, 0};
  b.insert(b.end(), utf8, utf8 + std::strlen(utf8));
  Handle h = NewHandleTagged(static_cast<int32_t>(b.size()), MakeTag("test"));
  std::memcpy(*h, b.data(), b.size());
  return h;
}

TEST(PrintValues, ColoursAndPenWidths) {
  const struct {
    // Fractions outside 0 to 1 are clamped, and scaling truncates: 0.5 * 65535 = 32767.5 becomes
    // 32767.
    float fraction;
    uint16_t component;
  } colours[] = {{0, 0}, {-0.5f, 0}, {1, 65535}, {2, 65535}, {0.5f, 32767}, {0.25f, 16383}};
  for (const auto& c : colours) EXPECT_EQ(PrintColorComponent(c.fraction), c.component) << c.fraction;
  const struct {
    // Widths round to a whole number, with 2.5 going up to 3, and are held between 1 and 10000.
    float width, drawn;
  } widths[] = {{0, 1}, {0.3f, 1}, {1, 1}, {1.4f, 1}, {1.6f, 2}, {2.5f, 3}, {7.2f, 7}, {1e13f, 10000}};
  for (const auto& w : widths) EXPECT_EQ(PrintLineWidth(w.width), w.drawn) << w.width;
}

// The same picture drawn into a port and played into a print target: each
// kind of drawing lands on the same pixels (a painted rectangle, a frame of a
// 3-pixel pen, a sloped line and a text whose Unicode comment replaces its
// 8-bit form).
TEST_F(PicturePrint, EachDrawingLandsWhereThePortDrawsIt) {
  ScopedGraphicsHost host({.PutPicOpcode = PutPicOpcode});
  GraphicsPort* recorder = NewOffscreenPort(kPrintWidth, kPrintHeight, 32, 1);
  SetGWorld(recorder);
  recorder->IntegerCoordinatesFlag = 1;
  const Rect frame{0, 0, kPrintHeight, kPrintWidth};
  PictureHandle picture = OpenPicture(&frame);
  ASSERT_NE(picture, nullptr);
  const Rect painted{10, 10, 30, 40};
  PaintRect(&painted);
  PenSize(3, 3);
  const Rect framed{50, 10, 90, 60};
  FrameRect(&framed);
  PenSize(1, 1);
  MoveTo(70, 10);
  LineTo(110, 40);
  TextFont(GetFontIdByName("DejaVu Sans"));
  TextSize(14);
  MoveTo(130, 60);
  Handle text = PrintCommentData("WWW");
  PicComment(100, static_cast<int16_t>(GetHandleSize(text)), text);
  DrawText("i", 0, 1);
  ClosePicture();
  // The handle is freed before either playback, so the picture has to hold its own copy of the
  // comment bytes.
  DisposeHandle(text);

  GraphicsPort* drawn = NewOffscreenPort(kPrintWidth, kPrintHeight, 32, 1);
  SetGWorld(drawn);
  DrawPictureWithTextComments(picture, &frame);
  SetGWorld(saved_);

  // Starts white, so dark pixels come from playback. The surface draws into this memory, so the
  // vector must keep its size and outlive the target.
  std::vector<uint8_t> pixels(static_cast<size_t>(kPrintWidth) * kPrintHeight * 4, 0xFF);
  PlatformSurface* target = PlatformSurfaceCreate(pixels.data(), kPrintWidth, kPrintHeight, kPrintWidth * 4);
  ASSERT_NE(target, nullptr);
  const FRect whole{0, 0, static_cast<float>(kPrintWidth), static_cast<float>(kPrintHeight)};
  EXPECT_TRUE(PlayPictureIntoPrint(picture, whole, target, kPrintWidth, kPrintHeight));
  PlatformSurfaceBeginDirect(target);
  PlatformSurfaceEndDirect(target);

  const uint8_t* port = drawn->PixelBase;
  const int32_t portRow = static_cast<int32_t>(drawn->PortBits.rowBytes);
  const struct {
    const char* what;
    // Column ranges are half open and keep the shapes apart: both rectangles end by 60, the line
    // runs from 70 to 110 and the text starts at 130.
    int32_t x0, x1;
  } windows[] = {{"painted and framed", 0, 65}, {"line", 65, 120}, {"text", 120, kPrintWidth}};
  for (const auto& w : windows) {
    const PrintInk a = PrintInkOf(port, portRow, w.x0, w.x1), b = PrintInkOf(pixels.data(), kPrintWidth * 4, w.x0, w.x1);
    ASSERT_GT(a.count, 0) << w.what;
    EXPECT_NEAR(b.left, a.left, 1) << w.what;
    EXPECT_NEAR(b.right, a.right, 1) << w.what;
    EXPECT_NEAR(b.top, a.top, 1) << w.what;
    EXPECT_NEAR(b.bottom, a.bottom, 1) << w.what;
    // The two renderings may differ at the edges, so a port count of 100 accepts 100 / 5 + 4 = 24
    // pixels either way.
    EXPECT_NEAR(b.count, a.count, a.count / 5 + 4) << w.what;
  }
  // The frame is hollow: its middle stays white.
  const uint8_t* middle = pixels.data() + static_cast<size_t>(70) * kPrintWidth * 4 + 4 * 35;
  EXPECT_GT(middle[0] + middle[1] + middle[2], 3 * 200);

  PlatformSurfaceRelease(target);
  KillPicture(picture);
  DisposeGWorld(drawn);
  DisposeGWorld(recorder);
}

TEST_F(PicturePrint, RefusesWhatItCannotPlay) {
  std::vector<uint8_t> pixels(16 * 16 * 4, 0xFF);
  PlatformSurface* target = PlatformSurfaceCreate(pixels.data(), 16, 16, 64);
  ASSERT_NE(target, nullptr);
  Handle empty = NewHandleTagged(0, MakeTag("test"));
  Handle junk = NewHandleTagged(40, MakeTag("test"));
  std::memset(*junk, 0xA5, 40);
  const FRect whole{0, 0, 16, 16}, flat{0, 4, 16, 4};
  // Each refused call has one bad argument. The last call accepts junk, so junk itself can't be
  // what causes the two refusals that use it.
  EXPECT_FALSE(PlayPictureIntoPrint(nullptr, whole, target, 16, 16));
  EXPECT_FALSE(PlayPictureIntoPrint(junk, whole, nullptr, 16, 16));
  EXPECT_FALSE(PlayPictureIntoPrint(junk, flat, target, 16, 16));
  EXPECT_FALSE(PlayPictureIntoPrint(empty, whole, target, 16, 16));
  // Bytes that are no picture draw nothing and do not fail.
  EXPECT_TRUE(PlayPictureIntoPrint(junk, whole, target, 16, 16));
  DisposeHandle(empty);
  DisposeHandle(junk);
  PlatformSurfaceRelease(target);
}

}  // namespace
