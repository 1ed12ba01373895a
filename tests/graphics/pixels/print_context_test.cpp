/*
 * Exercises print drawing in two ways. The small tests read back the drawing context that the
 * latest BeginPrintDrawing set up, with its page size, line widths and clip rectangles, and probe
 * the system icon and pixel store calls at their edges. The large one draws the same shapes and
 * image twice, once into a two-page PDF and once into an offscreen port. An external tool turns
 * the PDF into PNG pages, and these are compared with the port pixel by pixel. PageShapes and
 * PageImage feed both renderings, so a difference comes from the drawing paths and not from the
 * input.
 */
#include "graphics/pixels/print_context.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "graphics/pixels/bitmap_transfer.h"
#include "graphics/float/float_drawing.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/regions/region.h"
#include "graphics/graphics_test_support.h"
#include "platform/platform_image.h"
#include "platform/platform_surface.h"
#include "support/test_support.h"

namespace {

class PrintContext : public GraphicsTest {};

TEST_F(PrintContext, TheRecordKeepsThePageAndTheLineWidths) {
  PrintDrawingContext* p = BeginPrintDrawing(nullptr, 600, 800);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->pageWidth, 600);
  EXPECT_EQ(p->pageHeight, 800);
  EXPECT_FLOAT_EQ(p->lineWidths[0], 1.0f);
  SetPrintLineWidth(0.5f, 2);
  EXPECT_FLOAT_EQ(p->lineWidth, 2.0f);
  EXPECT_FLOAT_EQ(p->lineWidths[0], 0.5f);
}

TEST_F(PrintContext, ClipListsSkipTheirBoundsWhenRectanglesFollow) {
  BeginPrintDrawing(nullptr, 100, 100);
  RegionHandle rgn = NewRgn();
  SetRectRgn(rgn, 10, 10, 20, 20);
  // A region that is one rectangle gives a list with nothing after its bounds, so the bounds
  // themselves become the single clip rectangle.
  Handle one = RegionToFRectList(rgn, nullptr, nullptr);
  ClipPrintToFRectList(0, one);
  ASSERT_EQ(GetPrintDrawingContext()->clip.size(), 1u);
  EXPECT_EQ(GetPrintDrawingContext()->clip[0].left, 10);
  RegionHandle other = NewRgn();
  // The gap between x = 20 and x = 30 keeps the union from merging into one rectangle. Its list
  // holds the bounds (10 to 40) and then the two parts, and only the parts may reach the clip:
  // taking the bounds as well would open the gap.
  SetRectRgn(other, 30, 10, 40, 20);
  UnionRgn(rgn, other, rgn);
  Handle three = RegionToFRectList(rgn, nullptr, nullptr);
  ClipPrintToFRectList(0, three);
  ASSERT_EQ(GetPrintDrawingContext()->clip.size(), 2u);
  EXPECT_EQ(GetPrintDrawingContext()->clip[1].left, 30);
  DisposeHandle(one);
  DisposeHandle(three);
  DisposeRgn(rgn);
  DisposeRgn(other);
}

TEST_F(PrintContext, IconsAndPixelStores) {
  GraphicsPort* port = NewOffscreenPort(16, 16, 32, 1);
  EXPECT_EQ(DrawSystemIcon(3, 0, port), 0);
  EXPECT_EQ(DrawSystemIcon(-1, 0, port), 0);
  // The icon is drawn only where the platform has a file for it; elsewhere this part is passed
  // over.
  if (PlatformAlertIconPath(0)) {
    EXPECT_EQ(DrawSystemIcon(0, 0, port), 1);
    uint32_t centre;
    // Row 8, column 8 of the 16 x 16 port, at 4 bytes a pixel.
    std::memcpy(&centre, port->PixelBase + 8 * port->PortBits.rowBytes + 4 * 8, 4);
    EXPECT_NE(centre, 0xFFFFFFFFu);  // the icon covers the port
  }
  DisposeGWorld(port);
  uint8_t* base = nullptr;
  PixelStoreDescriptor store{};
  uint32_t rowBytes = 0;
  // Width 0 still gets a row: one pixel at scale 2 and 8 bits is 2 bytes, and height 5 at scale 2
  // is 10 rows. This store is a plain block, so it is freed through its base pointer, while the
  // 32-bit one below is released through its context.
  ASSERT_EQ(CreatePixelStore(0, 0, 5, 2, 8, &base, &store, &rowBytes), 1);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(rowBytes, 2u);
  EXPECT_EQ(store.context, kPlainBufferMarker);
  std::memset(base, 7, 20);  // the whole 2 x 10 block is writable
  DisposePtr(base);
  ASSERT_EQ(CreatePixelStore(0, 4, 3, 1, 32, &base, &store, &rowBytes), 1);
  EXPECT_EQ(rowBytes, 16u);
  ReleasePixelStore(store.context);
  ReleasePixelStore(0);
  ReleasePixelStore(kPlainBufferMarker);
  // Past the cap the store stays zero.
  ASSERT_EQ(CreatePixelStore(0, 30000, 30000, 2, 32, &base, &store, &rowBytes), 1);
  // The call returned 1 all the same, so a caller has to look at the context too. At scale 2 this
  // store would need 60000 x 60000 x 4 bytes, about 14.4 billion, which does not fit in 32 bits.
  EXPECT_EQ(store.context, 0u);
}

// One page: paths and an offscreen image, either through the print
// context or into a port.
struct PageShape {
  std::vector<CurvePoint> points;
  int32_t mode;
  RGBColor color;
  float width;
};

std::vector<PageShape> PageShapes(int page) {
  // A point carries three coordinate pairs; making them equal leaves nothing to bend the path, so
  // the edges are straight.
  auto corner = [](float x, float y) { return CurvePoint{x, y, x, y, x, y}; };
  std::vector<PageShape> shapes;
  // Only the triangle moves, from x 20..180 on page 0 to 60..220 on page 1, so a repeated or
  // swapped page shows up in the comparison.
  const float dx = page * 40.0f;
  shapes.push_back({{corner(20 + dx, 20), corner(180 + dx, 30), corner(120 + dx, 140)}, 0, {0xC000, 0x2000, 0x2000}, 0});
  CurvePoint curve[2] = {{20, 200, 20, 200, 80, 150}, {220, 200, 160, 250, 220, 200}};
  shapes.push_back({{curve[0], curve[1]}, 1, {0x1000, 0x3000, 0xA000}, 4});
  shapes.push_back({{corner(150, 230), corner(230, 230), corner(230, 280), corner(150, 280)}, 2, {0, 0x8000, 0}, 3});
  return shapes;
}

GraphicsPort* PageImage() {
  GraphicsPort* image = NewOffscreenPort(40, 30, 32, 1);
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      // The factors keep each channel within its byte: 39 * 6 = 234 and 29 * 8 = 232. Red grows
      // with x and green with y, so a flipped or transposed image is noticed.
      const uint32_t w = 0xFF000000u | (static_cast<uint32_t>(x * 6) << 16) | (static_cast<uint32_t>(y * 8) << 8) | 0x80;
      std::memcpy(image->PixelBase + static_cast<size_t>(y) * image->PortBits.rowBytes + 4 * x, &w, 4);
    }
  return image;
}

TEST_F(PrintContext, APrintedPdfMatchesTheScreenRendering) {
  if (std::system("command -v pdftoppm > /dev/null 2>&1") != 0) GTEST_SKIP() << "pdftoppm is not installed";
  // The PDF and its pages go to a temporary folder: the checkout may be read-only.
  const TempFolder folder;
  const std::string dir = folder.path();
  const std::string pdf = dir + "/print-context-test.pdf";
  constexpr int16_t kW = 250, kH = 300;
  PlatformSurface* target = PlatformPdfBegin(pdf.c_str(), kW, kH);
  ASSERT_NE(target, nullptr);
  GraphicsPort* image = PageImage();
  const Rect imageRect{100, 30, 160, 110};  // top, left, bottom, right
  for (int page = 0; page < 2; ++page) {
    // PlatformPdfBegin has already opened the first page, so only later pages ask for a new one.
    // The print context is begun afresh for each page.
    if (page) PlatformPdfNextPage(target);
    BeginPrintDrawing(target, kW, kH);
    SetPrintLineWidth(1, 1);
    for (const PageShape& s : PageShapes(page))
      DrawCurvePathInContext(target, s.points.data(), static_cast<int32_t>(s.points.size()), s.mode, 0, 2, 2, &s.color,
                             1, kH, 1, s.width, 255);
    // On page 0 the image overlaps the triangle, so it has to come after the paths here and in the
    // screen rendering alike.
    EXPECT_EQ(DrawGWorldInPrint(image, &imageRect), 1);
  }
  ASSERT_TRUE(PlatformPdfEnd(target));
  const std::string prefix = dir + "/print-context-test";
  // At 72 dots per inch one point becomes one pixel, which gives pages of 250 x 300 like the port.
  // The quotes keep a folder name with spaces in one piece.
  const std::string command = "pdftoppm -r 72 -png \"" + pdf + "\" \"" + prefix + "\"";
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (int page = 0; page < 2; ++page) {
    SCOPED_TRACE(page);
    GraphicsPort* screen = NewOffscreenPort(kW, kH, 32, 1);
    SetGWorld(screen);
    for (const PageShape& s : PageShapes(page))
      DrawCurvePathInPort(screen, s.points.data(), static_cast<int32_t>(s.points.size()), s.color.red, s.color.green,
                          s.color.blue, 255, s.mode, 1, 2, 2, 1, s.width, 1);
    const Rect source{0, 0, 30, 40};
    CopyBits(GetPortBitMapForCopyBits(image), GetPortBitMapForCopyBits(screen), &source, &imageRect, 0, nullptr);
    int32_t w = 0, h = 0;
    const std::string pixels = PortPixelsAsArgb(screen, &w, &h);
    // The pixels are already copied into a string, and the earlier port is made current before
    // this one goes away.
    SetGWorld(saved_);
    DisposeGWorld(screen);
    const std::string printed = prefix + "-" + std::to_string(page + 1) + ".png";
    int32_t pw = 0, ph = 0;
    uint8_t* paper = PlatformReadPng(printed.c_str(), &pw, &ph);
    ASSERT_NE(paper, nullptr) << printed;
    // The loop below uses one index for both images, so the sizes have to agree before it runs.
    ASSERT_EQ(pw, w);
    ASSERT_EQ(ph, h);
    int64_t bad = 0;
    for (int64_t i = 0; i < int64_t{w} * h; ++i) {
      uint32_t a, b;
      std::memcpy(&a, pixels.data() + 4 * i, 4);
      std::memcpy(&b, paper + 4 * i, 4);
      // Shifts 0, 8 and 16 cover the colour channels and leave out the top byte, alpha. A
      // difference of 48 still passes and 49 does not; the break counts a pixel once however many
      // channels are off. Of 75000 pixels, fewer than 750 may be bad.
      for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 48) {
          ++bad;
          break;
        }
    }
    PlatformFreePixels(paper);
    // Antialiased edges and the image's resampling differ a little between
    // the two rasterisers; nothing else may.
    EXPECT_LT(static_cast<double>(bad) / (static_cast<double>(w) * h), 0.01) << bad << " pixels differ";
  }
  DisposeGWorld(image);
}

}  // namespace
