#include <cstring>

#include <gtest/gtest.h>

#include "engraving/drawing/drawing_helpers.h"
#include "engraving/drawing/styled_text_rect.h"
#include "engraving/drawing/mirror.h"
#include "engraving/music_font/music_font.h"
#include "engraving/engraving_test_support.h"
#include "foundation/memory/memory.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/pixels/screens.h"
#include "graphics/regions/region.h"
#include "graphics/colors/colors.h"
#include "graphics/fonts/port_text.h"
#include "graphics/drawing/shapes.h"
#include "graphics/drawing/theme_background.h"
#include "pictures/png_codec.h"
#include "platform/platform_screens.h"
#include "score/score_resolution.h"

namespace {

class DrawingHelpers : public EngravingTest {};

uint32_t PixelAt(GraphicsPort* port, int32_t x, int32_t y) {
  uint32_t w;
  std::memcpy(&w, port->PixelBase + static_cast<size_t>(y) * port->PortBits.rowBytes + 4 * x, 4);
  return w;
}

TEST_F(DrawingHelpers, QuarterTurnsMoveEveryPixel) {
  GraphicsPort* source = NewOffscreenOfDepth(3, 2, 24);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->PixelDepth, 32);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) {
      const uint32_t w = 0xFF000000u | static_cast<uint32_t>(10 * y + x);
      std::memcpy(source->PixelBase + static_cast<size_t>(y) * source->PortBits.rowBytes + 4 * x, &w, 4);
    }
  struct Case {
    int16_t turn;
    int32_t width, height;
    // where source pixel (x, y) goes
    int32_t (*column)(int32_t x, int32_t y);
    int32_t (*row)(int32_t x, int32_t y);
  };
  const Case cases[] = {
      {1, 2, 3, [](int32_t, int32_t y) { return y; }, [](int32_t x, int32_t) { return 3 - 1 - x; }},
      {2, 3, 2, [](int32_t x, int32_t) { return 3 - 1 - x; }, [](int32_t, int32_t y) { return 2 - 1 - y; }},
      {3, 2, 3, [](int32_t, int32_t y) { return 2 - 1 - y; }, [](int32_t x, int32_t) { return x; }},
  };
  for (const Case& c : cases) {
    GraphicsPort* turned = RotatePixmapQuarter(source, c.turn);
    ASSERT_NE(turned, nullptr) << c.turn;
    EXPECT_EQ(turned->BufferWidth, c.width);
    EXPECT_EQ(turned->BufferHeight, c.height);
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 3; ++x)
        EXPECT_EQ(PixelAt(turned, c.column(x, y), c.row(x, y)) & 0xFF, static_cast<uint32_t>(10 * y + x))
            << "turn " << c.turn << " pixel " << x << "," << y;
    DisposeGWorldRef(&turned);
    EXPECT_EQ(turned, nullptr);
  }
  EXPECT_EQ(RotatePixmapQuarter(source, 0), nullptr);
  EXPECT_EQ(RotatePixmapQuarter(source, 4), nullptr);
  EXPECT_EQ(RotatePixmapQuarter(nullptr, 1), nullptr);
  Rect bounds{};
  GetGWorldBounds(source, &bounds);
  EXPECT_EQ(bounds.right, 3);
  EXPECT_EQ(bounds.bottom, 2);
  GetGWorldBounds(nullptr, &bounds);
  EXPECT_EQ(bounds.right, 0);
  GraphicsPort* negative = NewOffscreenOfDepth(2, 2, -1);
  ASSERT_NE(negative, nullptr);
  EXPECT_EQ(negative->PixelDepth, 32);
  DisposeGWorld(negative);
  DisposeGWorld(source);
}

TEST_F(DrawingHelpers, RotatedRectangles) {
  const Rect r{0, 0, 10, 40};  // 40 wide, 10 high, centred on (20, 5)
  Rect out{};
  GetRotatedRectBounds(&r, 90, &out);
  EXPECT_EQ(out.left, 15);
  EXPECT_EQ(out.right, 25);
  EXPECT_EQ(out.top, -15);
  EXPECT_EQ(out.bottom, 25);
  GetRotatedRectBounds(&r, 0, &out);
  EXPECT_EQ(out.right, 40);
  EXPECT_TRUE(PtInRotatedRect(Point{0, 20}, &r, 90));   // v, h: near the turned top
  EXPECT_FALSE(PtInRotatedRect(Point{5, 2}, &r, 90));   // the left end, turned away
  EXPECT_TRUE(PtInRotatedRect(Point{5, 2}, &r, 0));
  GraphicsPort* port = NewWhitePort(60, 60);
  const Rect box{20, 10, 30, 50};
  PaintRotatedRect(&box, 90);
  const Ink ink = InkOf(port);
  EXPECT_NEAR(ink.left, 25, 1);
  EXPECT_NEAR(ink.right, 34, 1);
  EXPECT_NEAR(ink.top, 5, 1);
  EXPECT_NEAR(ink.bottom, 44, 1);
  DisposeGWorld(port);
}

bool Inked(GraphicsPort* port, int32_t x, int32_t y) {
  const uint32_t w = PixelAt(port, x, y);
  return ((w & 0xFF) + ((w >> 8) & 0xFF) + ((w >> 16) & 0xFF)) / 3 < 128;
}

// A turned rectangle is painted as its region, pixel for pixel, so that what
// is painted is what is hit; framed along its turned outline. Without an
// angle, or while the port draws no Unicode text (its text stays upright),
// both are the plain calls.
TEST_F(DrawingHelpers, TurnedRectanglesArePaintedAsTheirRegion) {
  const Rect box{20, 10, 30, 50};  // 40 wide, 10 high, centred on (30, 25)
  struct Case {
    const char* what;
    int16_t angle;
    bool unicode, turned;
  };
  const Case cases[] = {
      {"a quarter turn", 90, true, true},
      {"a slant", 30, true, true},
      {"no angle", 0, true, false},
      {"no Unicode text", 90, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EnableUnicodeTextComments(c.unicode ? 1 : 0);
    RegionHandle shape = RotatedRectRgn(&box, c.turned ? c.angle : 0);
    ASSERT_NE(shape, nullptr);
    GraphicsPort* port = NewWhitePort(60, 60);
    PaintRectRotated(&box, c.angle);
    int32_t wrong = 0;
    for (int32_t y = 0; y < 60; ++y)
      for (int32_t x = 0; x < 60; ++x)
        wrong += Inked(port, x, y) != PtInRgn(Point{static_cast<int16_t>(y), static_cast<int16_t>(x)}, shape);
    EXPECT_EQ(0, wrong);
    DisposeGWorld(port);

    port = NewWhitePort(60, 60);
    FrameRectRotated(&box, c.angle);
    Rect bounds{};
    GetRotatedRectBounds(&box, c.turned ? c.angle : 0, &bounds);
    // A turned outline's line reaches a pixel or two past the truncated
    // corners.
    const Ink ink = InkOf(port);
    EXPECT_NEAR(ink.left, bounds.left, 2);
    EXPECT_NEAR(ink.right, bounds.right - 1, 2);
    EXPECT_NEAR(ink.top, bounds.top, 2);
    EXPECT_NEAR(ink.bottom, bounds.bottom - 1, 2);
    EXPECT_FALSE(Inked(port, 30, 25));  // an outline only
    DisposeGWorld(port);
    DisposeRgn(shape);
  }
  EnableUnicodeTextComments(1);
  PaintRectRotated(nullptr, 90);
  FrameRectRotated(nullptr, 90);
}

TEST_F(DrawingHelpers, ShortNoteFlagsAndTheSharedPort) {
  GraphicsPort* port = NewWhitePort(100, 100);
  SetResolution(72);
  SetStaffMusicFont(nullptr, 72);
  struct Case {
    int32_t ticks;
    float dx, dy;  // the pen's way after the run
  };
  for (const Case& c : {Case{630, 6 * -5.0f, 6 * -6.0f}, Case{1260, 5 * -5.0f, 5 * -6.0f}}) {
    MoveToF(50, 80);
    DrawShortNoteFlags(c.ticks);
    const float advance = MusicCharWidthF(228);
    const int count = c.ticks < 1260 ? 6 : 5;
    EXPECT_NEAR(port->PnLocF[0] - 50, c.dx + count * advance, 0.05f) << c.ticks;
    EXPECT_NEAR(port->PnLocF[1] - 80, c.dy, 0.01f) << c.ticks;
  }
  GraphicsPort* before = nullptr;
  GetGWorld(&before);
  GraphicsPort* previous = UseSharedOffscreenPort();
  EXPECT_EQ(previous, before);
  GraphicsPort* shared = nullptr;
  GetGWorld(&shared);
  EXPECT_NE(shared, before);
  SetGWorld(previous);
  EXPECT_EQ(UseSharedOffscreenPort(), before);  // the same port every time
  GraphicsPort* again = nullptr;
  GetGWorld(&again);
  EXPECT_EQ(again, shared);
  SetGWorld(previous);
  DisposeGWorld(port);
}

}  // namespace

namespace {

TEST_F(DrawingHelpers, WindowsAreFittedOntoTheScreen) {
  GraphicsPort window{};
  window.StructureInsets[0] = 20;  // a title bar
  window.StructureInsets[1] = window.StructureInsets[2] = window.StructureInsets[3] = 2;
  const Rect screen{0, 0, 1000, 1600};
  const Point least{200, 300};  // v 200 high, h 300 wide
  struct Case {
    Rect in;
    bool minimum;
    Rect out;
  };
  const Case cases[] = {
      {{100, 100, 500, 700}, false, {100, 100, 500, 700}},      // fits: unchanged
      {{5, -50, 405, 550}, false, {20, 2, 420, 602}},           // pushed down and right onto the screen
      {{100, 1400, 500, 1800}, false, {100, 1198, 500, 1598}},  // moved left by the overshoot
      {{100, 1400, 500, 1800}, true, {100, 1302, 500, 1598}},   // pulled in, pushed out to the minimum, moved
      {{100, 1000, 500, 1800}, true, {100, 1000, 500, 1598}},   // pulled in, still wide enough
      {{100, 100, 500, 2000}, false, {100, 2, 500, 1902}},      // wider than the screen: left edge stays
      {{900, 100, 1300, 700}, true, {820, 100, 998, 700}},      // too low: shrunk to the minimum and moved up
  };
  for (const Case& c : cases) {
    Rect r = c.in;
    FitWindowRectOnScreen(&window, &r, &screen, c.minimum ? &least : nullptr);
    EXPECT_EQ(r.top, c.out.top) << c.in.top << "," << c.in.left;
    EXPECT_EQ(r.left, c.out.left) << c.in.top << "," << c.in.left;
    EXPECT_EQ(r.bottom, c.out.bottom) << c.in.top << "," << c.in.left;
    EXPECT_EQ(r.right, c.out.right) << c.in.top << "," << c.in.left;
  }
  Rect found{};
  const Rect far{5000, 5000, 5100, 5100};
  EXPECT_EQ(GetScreenRectForRect(&far, &found), 0);  // none meets it: the main screen
  const Rect near{10, 10, 20, 20};
  EXPECT_EQ(GetScreenRectForRect(&near, &found), 1);
}

}  // namespace

namespace {

// A window's screen is the one its frame meets first, walking from the main
// screen, and the answer is that screen less the desktop's panels.
TEST(WindowScreens, AWindowGetsTheVisibleAreaOfTheScreenItsFrameMeets) {
  // The main screen has a 28-pixel panel at its top; the second reports no
  // usable area of its own (all of it is usable).
  const PlatformScreenInfo screens[] = {{0, 0, 1600, 1000, 100, 0, 28, 1600, 1000},
                                        {1600, 0, 2880, 1024, 100, 0, 0, 0, 0}};
  PlatformSetScreensForTesting(screens, 2);
  ClearScreenDeviceList();
  const Rect mainVisible{28, 0, 1000, 1600}, second{0, 1600, 1024, 2880};
  struct Case {
    int16_t top, left;  // the content's global top-left
    int16_t insetLeft;
    Rect expected;
  } cases[] = {
      {100, 100, 1, mainVisible},
      {100, 1700, 1, second},
      {100, 1605, 10, mainVisible},  // its frame reaches back onto the main screen
      {5000, 5000, 1, mainVisible},  // on no screen
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.top << "," << c.left);
    GraphicsPort window{};
    window.PortRect = Rect{0, 0, 300, 400};
    window.ScreenPosition = Point{c.top, c.left};
    window.StructureInsets[0] = 22;
    window.StructureInsets[1] = c.insetLeft;
    window.StructureInsets[2] = 1;
    window.StructureInsets[3] = 1;
    for (auto get : {GetWindowScreenRect, GetDialogScreenRect}) {
      Rect out{};
      get(&window, &out);
      EXPECT_EQ(c.expected.top, out.top);
      EXPECT_EQ(c.expected.left, out.left);
      EXPECT_EQ(c.expected.bottom, out.bottom);
      EXPECT_EQ(c.expected.right, out.right);
    }
  }
  Rect none{};
  GetWindowScreenRect(nullptr, &none);
  EXPECT_EQ(mainVisible.top, none.top);
  EXPECT_EQ(mainVisible.bottom, none.bottom);
  PlatformSetScreensForTesting(nullptr, -1);
  ClearScreenDeviceList();
}

}  // namespace

namespace {

class DrawingHelperImages : public EngravingTest {};

TEST_F(DrawingHelperImages, RotatedRectRegionHoldsTheTurnedOutline) {
  const Rect rect{10, 10, 30, 50};  // top, left, bottom, right: 40 wide, 20 high
  struct Case {
    int16_t angle;
    Point inside[2];
    Point outside[2];
  };
  // Turned a quarter, the 40 × 20 rectangle stands 20 wide and 40 high about
  // its centre (30, 20).
  const Case cases[] = {
      {0, {{12, 12}, {28, 48}}, {{9, 20}, {20, 51}}},
      {90, {{1, 25}, {38, 34}}, {{20, 12}, {20, 48}}},
  };
  for (const Case& c : cases) {
    RegionHandle region = RotatedRectRgn(&rect, c.angle);
    ASSERT_NE(region, nullptr);
    for (Point p : c.inside) EXPECT_TRUE(PtInRgn(p, region)) << c.angle << " " << p.h << "," << p.v;
    for (Point p : c.outside) EXPECT_FALSE(PtInRgn(p, region)) << c.angle << " " << p.h << "," << p.v;
    DisposeRgn(region);
  }
}

TEST_F(DrawingHelperImages, PicturesLoadByKindAndTurn) {
  GraphicsPort* source = NewOffscreenOfDepth(4, 2, 32);
  ASSERT_NE(source, nullptr);
  Handle png = WritePNG(source, true, false, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(png, nullptr);
  DisposeGWorldRef(&source);

  GWorldPtr plain = LoadPictureByKind(3, png, 0, 0);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->BufferWidth, 4);
  EXPECT_EQ(plain->BufferHeight, 2);
  DisposeGWorld(plain);

  GWorldPtr turned = LoadPictureByKind(3, png, 0, 90);
  ASSERT_NE(turned, nullptr);
  EXPECT_EQ(turned->BufferWidth, 2);
  EXPECT_EQ(turned->BufferHeight, 4);
  DisposeGWorld(turned);

  // The source stays the caller's, and nothing decodes from nothing.
  EXPECT_GT(GetHandleSize(png), 8);
  EXPECT_EQ(LoadPictureByKind(3, nullptr, 0, 0), nullptr);
  DisposeHandle(png);
}

}  // namespace

namespace {

// Texts measured as staff objects are: their widest line, their lines' heights.
TEST_F(DrawingHelpers, StyledTextIsMeasuredByItsLines) {
  SetResolution(72);
  TextStyle style{};
  style.tsFont = 0;
  style.tsSize = 12;
  int16_t oneW = 0, oneH = 0, longW = 0, longH = 0, twoW = 0, twoH = 0;
  MeasureStyledText("Allegro", 7, &style, &oneW, &oneH, 4);
  const std::string wide(200, 'm');
  MeasureStyledText(wide.c_str(), static_cast<int32_t>(wide.size()), &style, &longW, &longH, 4);
  MeasureStyledText("Allegro\rma non troppo", 21, &style, &twoW, &twoH, 4);
  EXPECT_GT(oneW, 1);
  EXPECT_GT(oneH, 0);
  EXPECT_GT(longW, 50 * oneW / 7);  // however long, one line
  EXPECT_EQ(oneH, longH);
  EXPECT_EQ(2 * oneH, twoH);
  EXPECT_GT(twoW, oneW);  // the second line is the wider
  // Twice the size: about twice as wide.
  TextStyle big = style;
  big.tsSize = 24;
  int16_t bigW = 0;
  MeasureStyledText("Allegro", 7, &big, &bigW, nullptr, 4);
  EXPECT_NEAR(2.0 * (oneW - 1), bigW - 1, 2);
  int16_t none = 5;
  MeasureStyledText(nullptr, 0, &style, &none, nullptr, 4);
  EXPECT_EQ(0, none);
  SetResolution(kStartResolution);
}

}  // namespace

namespace {

class RectDrawing : public EngravingTest {
 protected:
  void SetUp() override {
    EngravingTest::SetUp();
    SetResolution(72);
  }
};

uint32_t Rgb(GraphicsPort* port, int32_t x, int32_t y) { return PixelAt(port, x, y) & 0xFFFFFF; }

void SetPixel(GraphicsPort* port, int32_t x, int32_t y, uint32_t rgb) {
  const uint32_t w = 0xFF000000u | rgb;
  std::memcpy(port->PixelBase + static_cast<size_t>(y) * port->PortBits.rowBytes + 4 * x, &w, 4);
}

// A 3 x 2 image with a red top-left pixel tiles the rectangle from its top
// left, each tile its own size, and nothing lands outside the rectangle.
TEST_F(RectDrawing, AnImageTilesTheRectangleFromItsTopLeftAndStaysInside) {
  GraphicsPort* image = NewOffscreenPort(3, 2, 32, 1);
  ASSERT_NE(image, nullptr);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) SetPixel(image, x, y, x == 0 && y == 0 ? 0xFF0000 : 0x00FF00);
  GraphicsPort* port = NewWhitePort(12, 10);
  ASSERT_NE(port, nullptr);
  const Rect rect{1, 2, 6, 10};  // top, left, bottom, right
  TileImageInRect(image, &rect);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 12; ++x) {
      const bool inside = x >= 2 && x < 10 && y >= 1 && y < 6;
      const bool red = inside && (x - 2) % 3 == 0 && (y - 1) % 2 == 0;
      ASSERT_EQ(Rgb(port, x, y), !inside ? 0xFFFFFFu : red ? 0xFF0000u : 0x00FF00u) << x << "," << y;
    }
  // The clip is the caller's again.
  const Rect all{0, 0, 10, 12};
  ForeColorRGB(0, 0, 0);
  PaintRect(&all);
  EXPECT_EQ(Rgb(port, 11, 9), 0u);
  DisposeGWorld(port);
  DisposeGWorld(image);
}

TEST_F(RectDrawing, APortCopiedOntoTheCurrentOneAndTintsAndGreyLeaveThePen) {
  GraphicsPort* source = NewOffscreenPort(2, 2, 32, 1);
  ASSERT_NE(source, nullptr);
  SetPixel(source, 0, 0, 0x123456);
  SetPixel(source, 1, 1, 0xABCDEF);
  GraphicsPort* port = NewWhitePort(8, 8);
  ASSERT_NE(port, nullptr);
  const Rect from{0, 0, 2, 2}, to{3, 4, 5, 6};
  source->GWorldAlphaFlag = 1;
  CopyPortToCurrent(source, &from, &to, false);
  EXPECT_EQ(Rgb(port, 4, 3), 0x123456u);
  EXPECT_EQ(Rgb(port, 5, 4), 0xABCDEFu);
  EXPECT_EQ(source->GWorldAlphaFlag, 1u);  // put back after the copy
  // A pure colour tinted over white shows as itself; the pen and the
  // foreground are the caller's afterwards.
  ForeColorRGB(0, 0, 65535);
  const uint16_t mode = port->PnMode;
  const Rect band{0, 0, 2, 8};
  PaintRectTinted24(&band, 0xFF0000);
  EXPECT_EQ(Rgb(port, 0, 0), 0xFF0000u);
  EXPECT_EQ(Rgb(port, 0, 2), 0xFFFFFFu);
  EXPECT_EQ(port->PnMode, mode);
  EXPECT_EQ(port->RGBFgColor.blue, 65535);
  EXPECT_EQ(port->RGBFgColor.red, 0);
  // The grey pattern paints every other pixel in the appearance colour over black.
  const Rect all{0, 0, 8, 8};
  ForeColorRGB(0, 0, 0);
  PaintRect(&all);
  ForeColorRGB(0, 0, 65535);
  PaintGrayedRect(&all);
  const uint32_t shade = GetAppearanceColorIndex() == 30 ? 0xFFFFFFu : 0u;
  int32_t painted = 0;
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) painted += Rgb(port, x, y) == shade;
  EXPECT_EQ(painted, shade ? 32 : 64);
  EXPECT_EQ(port->PnMode, mode);
  EXPECT_EQ(port->RGBFgColor.blue, 65535);
  DisposeGWorld(port);
  DisposeGWorld(source);
}

// Plain lines in the port's font: flush right ends at the right edge, left
// starts at the left edge, centred sits between; each next line lower by the
// line height plus the extra leading.
TEST_F(RectDrawing, TextLinesAreJustifiedAndSpacedByTheExtraLeading) {
  struct Case {
    int16_t justification;
    const char* name;
  };
  const char text[] = "mmm mmm";  // two lines in a rectangle narrower than both words
  int32_t firstTop[3] = {}, gap[2] = {};
  int32_t index = 0;
  for (const Case c : {Case{kJustifyLeft, "left"}, Case{kJustifyRight, "right"}, Case{kJustifyCentre, "centre"}}) {
    SCOPED_TRACE(c.name);
    for (int16_t leading : {20, 30}) {
      GraphicsPort* port = NewWhitePort(200, 120);
      ASSERT_NE(port, nullptr);
      TextFont(0);
      TextSize(20);
      const Rect rect{10, 20, 110, 120};
      DrawTextLinesInRect(text, 7, &rect, c.justification, leading);
      const Ink first = InkIn(port, 0, 0, 200, 45);
      const Ink second = InkIn(port, 0, 45, 200, 120);
      ASSERT_GT(first.count, 0);
      ASSERT_GT(second.count, 0);
      const float expected = c.justification == kJustifyLeft ? 21.0f : c.justification == kJustifyRight ? 119.0f : 70.0f;
      const float at = c.justification == kJustifyLeft ? first.left : c.justification == kJustifyRight ? first.right : first.CentreX();
      EXPECT_NEAR(at, expected, 3);
      EXPECT_NEAR(first.left, second.left, 1);
      gap[leading == 30 ? 1 : 0] = second.top - first.top;
      firstTop[index] = first.top;
      DisposeGWorld(port);
    }
    EXPECT_EQ(gap[1] - gap[0], 10);
    ++index;
  }
  EXPECT_EQ(firstTop[0], firstTop[1]);  // the first baseline is the same however justified
  {
    // Mirrored about x = 200: the rectangle 20..120 becomes 80..180, flush left.
    GraphicsPort* port = NewWhitePort(200, 120);
    TextFont(0);
    TextSize(20);
    const int16_t saved = GetMirrorAxis();
    SetMirrorAxis(200);
    const Rect rect{10, 20, 110, 120};
    MirrorDrawTextLines(text, 7, &rect, kJustifyLeft, 20);
    SetMirrorAxis(saved);
    EXPECT_NEAR(InkIn(port, 0, 0, 200, 45).left, 81, 3);
    DisposeGWorld(port);
  }
  GraphicsPort* port = NewWhitePort(50, 50);
  const Rect rect{0, 0, 50, 50};
  DrawTextLinesInRect("", 0, &rect, 0, 0);
  EXPECT_EQ(InkOf(port).count, 0);
  DisposeGWorld(port);
}

// Centred in both directions in the port's style; the fitted rectangle is
// the wrapped text's height and its widest line.
TEST_F(RectDrawing, CentredTextAndFittedRectangles) {
  GraphicsPort* port = NewWhitePort(200, 200);
  ASSERT_NE(port, nullptr);
  TextFont(0);
  TextSize(16);
  const Rect rect{40, 20, 160, 180};
  DrawTextCentredInRect("Andante", &rect);
  const Ink ink = InkOf(port);
  ASSERT_GT(ink.count, 0);
  EXPECT_NEAR(ink.CentreX(), 100, 2);
  EXPECT_NEAR(ink.CentreY(), 100, 6);
  DisposeGWorld(port);

  TextStyle style{};
  style.tsSize = 12;
  Rect one{5, 10, 0, 400};
  MeasureStyledTextBounds("Allegro", 7, &style, &one, 0);
  int16_t width = 0, height = 0;
  MeasureStyledText("Allegro", 7, &style, &width, &height, 0);
  EXPECT_EQ(one.right, 10 + width);
  EXPECT_EQ(one.bottom, 5 + height);
  Rect narrow{5, 10, 0, static_cast<int16_t>(10 + width)};
  MeasureStyledTextBounds("Allegro Allegro", 15, &style, &narrow, 0);
  EXPECT_EQ(narrow.bottom, 5 + 2 * height);  // wrapped to the width
  EXPECT_EQ(narrow.right, 10 + width);
  // A justified line ends where it is drawn: flush right at the edge,
  // centred half the room left short of it.
  const int32_t room = 400 - 10 - (width - 1);
  const struct {
    int16_t justification;
    int32_t right;
  } placed[] = {{kJustifyLeft, 10 + width}, {kJustifyRight, 401}, {kJustifyCentre, 10 + width + room / 2}};
  for (const auto& p : placed) {
    Rect r{5, 10, 0, 400};
    MeasureStyledTextBounds("Allegro", 7, &style, &r, p.justification);
    EXPECT_NEAR(r.right, p.right, 1) << p.justification;
    EXPECT_EQ(r.bottom, 5 + height) << p.justification;
  }
}

// A text fitted to a rectangle is laid out from its left edge, wrapped to its
// width: the bottom goes to the text's height below the top, the right edge
// to one past the widest line, however far right the rectangle reached.
TEST_F(RectDrawing, TextIsFittedFromTheRectanglesLeftEdge) {
  TextStyle style{};
  style.tsSize = 12;
  int16_t word = 0, line = 0, twoWidth = 0, twoHeight = 0;
  MeasureStyledText("Allegro", 7, &style, &word, &line, 0);
  MeasureStyledText("Allegro\rma non troppo", 21, &style, &twoWidth, &twoHeight, 0);
  ASSERT_GT(word, 1);
  const int16_t left = 100;
  const struct {
    const char* what;
    const char* text;
    int16_t right;  // of the rectangle given
    int16_t textMode;
    int32_t width, height;
  } cases[] = {
      {"one line", "Allegro", 400, 0, word, line},
      {"one line in UTF-8 mode", "Allegro", 400, 4, word, line},
      {"wrapped to the width", "Allegro Allegro", static_cast<int16_t>(left + word), 0, word, 2 * line},
      {"two lines, the wider second", "Allegro\rma non troppo", 400, 0, twoWidth, twoHeight},
      {"no text", "", 400, 0, 1, 0},
  };
  for (const auto& c : cases) {
    Rect r{5, left, 0, c.right};
    FitRectToStyledText(c.text, static_cast<int32_t>(std::strlen(c.text)), &style, &r, c.textMode);
    EXPECT_EQ(r.left, left) << c.what;
    EXPECT_EQ(r.top, 5) << c.what;
    EXPECT_EQ(r.right, left + c.width) << c.what;
    EXPECT_EQ(r.bottom, 5 + c.height) << c.what;
  }
  FitRectToStyledText("Allegro", 7, &style, nullptr, 0);
}

}  // namespace
